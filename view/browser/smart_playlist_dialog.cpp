/*
 * Lets the user build or edit a smart playlist as a list of rules made of a field, an operator and
 * a value. The dialog takes a playlist record from the library or creates one, and makes a row
 * widget per rule. A row keeps the field and operator codes current in its own copy of the rule
 * and reads the value text when asked. OK checks the input, then writes name, match mode, refresh
 * flag and the rows' rules to the record. Key names and genres must be loaded before the first row
 * is made, because rows receive them on construction.
 */
#include "view/browser/smart_playlist_dialog.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/browser_dialogs.h"
#include "view/browser/browser_style.h"
#include "view/buttons/svg_button.h"
#include "view/popups/popup_style_sheets.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace dj {

namespace {

// The codes index FieldLabels and are the numbers held in SmartRule::field, so reordering them
// changes what existing rules mean. NoField is both the count of fields and the mark for a rule
// whose field is not chosen yet.
enum Field { Artist, Bpm, Comments, DateAdded, Genre, Key, Rating, Year, Energy, NoField };
// Works like Field: the codes index OperatorLabels and are held in SmartRule::op, with NoOperator
// as count and as "not chosen".
enum Operator { EqualTo, DifferentThan, LessThan, GreaterThan, InTheLast, Contains, NoOperator };

// Sized by NoField, so a surplus label fails to compile, while a forgotten one would leave a null
// pointer at the end.
constexpr std::array<const char *, NoField> FieldLabels{"Artist", "BPM",    "Comments", "Date Added", "Genre",
                                                        "Key",    "Rating", "Year",     "Energy"};
constexpr std::array<const char *, NoOperator> OperatorLabels{"Equal to",     "Different than", "Less than",
                                                              "Greater than", "Is in the last", "Contains"};

// The order here is the order shown, and the first entry is where a row lands when the user picks
// another field. Choosing Date Added therefore starts on InTheLast, which also brings up the
// Days/Months box. Genre, Key and Rating take the default pair.
std::vector<int> operatorsOf(int field)
{
    switch (field) {
    case Artist:
    case Comments:
        return {EqualTo, DifferentThan, Contains};
    case Bpm:
    case Year:
    case Energy:
        return {EqualTo, DifferentThan, LessThan, GreaterThan};
    case DateAdded:
        return {InTheLast, EqualTo, DifferentThan, LessThan, GreaterThan};
    default:
        return {EqualTo, DifferentThan};
    }
}

const char CompleterSheet[] = "QAbstractItemView{ border: 1px solid black; outline: none; font - family: "
                              "\"roboto\";font-size: 13px;background-color: #191919; color:white}";

QComboBox *darkCombo(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setStyleSheet(view::superComboBoxStyleSheet());
    // The styled delegate makes the drop-down entries follow the style sheet; as a child of the
    // box it is destroyed with it.
    box->setItemDelegate(new QStyledItemDelegate(box));
    return box;
}

// The case-insensitive order is a precondition of the completer, which is told its model is sorted
// that way and searches it accordingly. An unsorted list could lose matches.
QStringList sortedCopy(QStringList list)
{
    std::sort(list.begin(), list.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

QFrame *blackLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color:#000000;"));
    return line;
}

view::SvgButton *imageButton(const QString &image, QWidget *parent)
{
    auto *button = new view::SvgButton(parent);
    button->setSvg(image, false, false, 1.0f, true, false);
    // Its picture has a selected look, which would make it a toggle: it is a push button.
    button->setCheckable(false);
    button->setFixedSize(19, 19);
    return button;
}

// A whole base-10 number within the bounds.
bool wholeWithin(const QString &text, int least, int most)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // toInt() clears ok for empty text, for "12a" and for numbers beyond int such as "3000000000",
    // so these fail before the bounds are compared.
    return ok && number >= least && number <= most;
}

} // namespace

// Fills the controls from the stored rule first and connects the signals last, so loading does not
// run the change handlers and alter the rule. The child widgets belong to the row through Qt
// parenting; the calendar popup is the exception.
SmartPlaylistRuleWidget::SmartPlaylistRuleWidget(const dbase::SmartRule &rule, QStringList keys,
                                                 QStringList genreList, QWidget *parent)
    : QWidget(parent)
    , kept(rule)
    , genres(sortedCopy(std::move(genreList)))
    , keyNames(sortedCopy(std::move(keys)))
{
    setObjectName(QStringLiteral("smart_playlist_rule_widget"));
    setFixedHeight(32);
    setMinimumWidth(200);
    setMaximumWidth(1000);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 5, 0);
    comboRuleName = darkCombo(this);
    comboRuleName->setMinimumWidth(100);
    comboRuleParam = darkCombo(this);
    comboRuleParam->setFixedWidth(110);
    comboRuleParam->setMaximumHeight(30);
    textRuleValue = new QLineEdit(this);
    textRuleValue->setMinimumSize(100, 30);
    textRuleValue->setAcceptDrops(false);
    textRuleValue->setContextMenuPolicy(Qt::NoContextMenu);
    comboAditionalRuleParam = darkCombo(this);
    comboAditionalRuleParam->setFixedSize(100, 30);
    buttonDelete = imageButton(QStringLiteral(":/browser/cell_zoomout_library.svg"), this);
    buttonDelete->setToolTip(tr("Remove rule"));
    row->addWidget(comboRuleName);
    row->addWidget(comboRuleParam);
    row->addWidget(textRuleValue);
    row->addWidget(comboAditionalRuleParam);
    row->addStretch(1);
    row->addWidget(buttonDelete);

    // The field code travels as item data, and since codes are added from 0 upwards it also equals
    // the item's index, which the selection below relies on.
    for (int code = 0; code < NoField; ++code)
        comboRuleName->addItem(QLatin1String(FieldLabels[size_t(code)]), code);
    comboAditionalRuleParam->addItem(tr("Days"), 0);
    comboAditionalRuleParam->addItem(tr("Months"), 1);
    comboAditionalRuleParam->hide();
    if (kept.op == InTheLast) {
        comboAditionalRuleParam->show();
        // Zero stands for days and any other stored period selects months.
        comboAditionalRuleParam->setCurrentIndex(kept.period != 0 ? 1 : 0);
    }
    // A code outside the table, such as the NoField of a new rule, falls back to Artist.
    comboRuleName->setCurrentIndex(kept.field >= 0 && kept.field < NoField ? kept.field : Artist);
    // Has to run before the stored text is set, because it clears the value line, and before the
    // connections, because rebuilding the operator box would otherwise overwrite the stored
    // operator.
    applyField();
    // Shown as stored, checked or not.
    textRuleValue->setText(kept.value.toString());

    // The filter lets a mouse press on the value line open the completer or the calendar, and
    // holds back typing where a date must be picked.
    textRuleValue->installEventFilter(this);
    // Created without a parent, so the destructor has to delete it; the calendar inside goes with
    // it.
    popup = new QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    calendarWidget = new QCalendarWidget(popup);
    calendarWidget->setFixedSize(350, 200);

    connect(comboRuleName, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SmartPlaylistRuleWidget::receivedRuleNameChanged);
    connect(comboRuleParam, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SmartPlaylistRuleWidget::receivedRuleParamChanged);
    // The dialog passes its vsyncUpdate to the row's signal of the same name, which drives the
    // button's repaint from here.
    connect(this, &SmartPlaylistRuleWidget::vsyncUpdate, buttonDelete, &view::SvgButton::repaint_if_needed);
    connect(buttonDelete, &view::SvgButton::clicked, this, &SmartPlaylistRuleWidget::deleteButtonPressed);
    connect(textRuleValue, &QLineEdit::textChanged, this, &SmartPlaylistRuleWidget::textChanged);
    connect(textRuleValue, &QLineEdit::editingFinished, this, &SmartPlaylistRuleWidget::textEditingFinished);
    connect(calendarWidget, &QCalendarWidget::activated, this, &SmartPlaylistRuleWidget::dateSelected);
}

SmartPlaylistRuleWidget::~SmartPlaylistRuleWidget()
{
    // The line edit is a child and outlives this destructor body until the base class deletes it,
    // so the filter is taken off while the row is still whole.
    textRuleValue->removeEventFilter(this);
    delete popup;
}

// Field and operator are already current in kept through the handlers; the period and value are
// read from the controls now. The value is stored as text whatever the field, so a BPM of 128
// comes back as "128".
dbase::SmartRule SmartPlaylistRuleWidget::rule() const
{
    dbase::SmartRule rule = kept;
    rule.period = comboAditionalRuleParam->currentData().toInt();
    rule.value = textRuleValue->text();
    return rule;
}

void SmartPlaylistRuleWidget::receivedRuleNameChanged(int)
{
    applyField();
}

// Rebuilds the operators, value line and completer for the selected field. During construction
// nothing is connected, so the stored operator survives. Later, clear() reports index -1 and the
// first addItem() reports index 0 to receivedRuleParamChanged, so the row ends on the new field's
// first operator: going from Bpm with GreaterThan to DateAdded passes through EqualTo to
// InTheLast.
void SmartPlaylistRuleWidget::applyField()
{
    const int code = comboRuleName->currentData().toInt();
    kept.field = code >= 0 && code < NoField ? code : Artist;
    comboRuleParam->clear();
    int shownIndex = 0;
    // A new rule arrives with NoOperator, which has no label, so it becomes EqualTo before the
    // list is searched.
    if (kept.op >= NoOperator || kept.op < 0)
        kept.op = EqualTo;
    const std::vector<int> offered = operatorsOf(kept.field);
    for (size_t i = 0; i < offered.size(); ++i) {
        comboRuleParam->addItem(QLatin1String(OperatorLabels[size_t(offered[i])]), offered[i]);
        // Position and code differ: for Comments the list is 0, 1, 5, so a stored Contains (5) is
        // shown at index 2.
        if (offered[i] == kept.op)
            shownIndex = int(i);
    }
    // Selecting needs no handler: an operator the field lacks stays kept until the user picks one.
    const QSignalBlocker quiet(comboRuleParam);
    comboRuleParam->setCurrentIndex(shownIndex);
    textRuleValue->clear();
    // The old completer holds the previous field's words. Nulling the pointer makes fields without
    // a word list hand a null completer to the line edit below.
    delete completer;
    completer = nullptr;
    if (kept.field == Genre || kept.field == Key) {
        completer = new QCompleter(choices(), this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        // This matches the order made by sortedCopy() and the case-insensitive setting above; the
        // three have to agree for lookups to work.
        completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
        completer->popup()->setStyleSheet(QLatin1String(view::browserVerticalScrollSheet)
                                          + QLatin1String(CompleterSheet));
    }
    textRuleValue->setCompleter(completer);
}

// The value means a count of days or months under InTheLast and something else under the other
// operators, so it is cleared on both entering and leaving InTheLast. A change from LessThan to
// GreaterThan keeps the text. Index -1, sent when the box is emptied, counts as EqualTo.
void SmartPlaylistRuleWidget::receivedRuleParamChanged(int index)
{
    const int code = index >= 0 ? comboRuleParam->itemData(index).toInt() : 0;
    if (kept.op == InTheLast)
        textRuleValue->clear();
    kept.op = code;
    if (code == InTheLast) {
        comboAditionalRuleParam->show();
        textRuleValue->clear();
    } else {
        comboAditionalRuleParam->hide();
    }
}

void SmartPlaylistRuleWidget::deleteButtonPressed()
{
    // The row just asks to be removed; the dialog holds the layout and the list of rows and does
    // the work.
    emit removeRule(this);
}

void SmartPlaylistRuleWidget::dateSelected(const QDate &date)
{
    popup->close();
    textRuleValue->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

// Callers check that the field is Genre or Key first, since any field other than Genre gets the
// key names.
const QStringList &SmartPlaylistRuleWidget::choices() const
{
    return kept.field == Genre ? genres : keyNames;
}

// True for the date operators that compare with a day, where the value comes from the calendar.
// InTheLast takes a typed number instead.
bool SmartPlaylistRuleWidget::isCalendarDate() const
{
    return kept.field == DateAdded && kept.op != InTheLast;
}

// Judges text while it is being typed, so it has to let unfinished input through: "Ho" passes for
// Genre when "House" is in the list. textEditingFinished() makes the stricter check.
bool SmartPlaylistRuleWidget::accepts(const QString &text) const
{
    // Empty text must pass: it lets the user clear the line and ends the shortening in
    // textChanged().
    if (text.isEmpty())
        return true;
    switch (kept.field) {
    case Bpm:
    case Year:
        return wholeWithin(text, 1, INT_MAX);
    case DateAdded:
        // Under the other operators the text is a day written by dateSelected(), which is not a
        // whole number and must not be trimmed.
        return kept.op != InTheLast || wholeWithin(text, 1, INT_MAX);
    case Genre:
    case Key: {
        const QStringList &list = choices();
        return std::any_of(list.begin(), list.end(),
                           [&text](const QString &entry) { return entry.startsWith(text, Qt::CaseInsensitive); });
    }
    case Rating:
        // The length test turns away forms such as "05", which toInt() would read as 5.
        return text.size() == 1 && wholeWithin(text, 0, 5);
    case Energy:
        return wholeWithin(text, 1, 6);
    default:
        return true;
    }
}

void SmartPlaylistRuleWidget::textChanged(const QString &text)
{
    // Setting the shorter text checks it again, so a pasted text shrinks until it passes.
    if (!accepts(text))
        textRuleValue->setText(text.left(text.size() - 1));
}

// Typing accepts a prefix, so a half-typed entry can still be there when editing ends; it is
// cleared unless it equals a list entry. The comparison is case-sensitive, unlike the prefix test.
void SmartPlaylistRuleWidget::textEditingFinished()
{
    if ((kept.field == Genre || kept.field == Key) && !choices().contains(textRuleValue->text()))
        textRuleValue->clear();
}

// Returning true swallows an event, false lets the line edit handle it too. Mouse presses return
// false, so the click still reaches the line edit after a popup was opened.
bool SmartPlaylistRuleWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != textRuleValue)
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
        if (kept.field == Genre || kept.field == Key) {
            popup->close();
            if (QCompleter *shown = textRuleValue->completer()) {
                // The current text becomes the prefix, so a click on an empty line offers the
                // whole list.
                shown->setCompletionPrefix(textRuleValue->text());
                shown->complete();
            }
        } else if (isCalendarDate()) {
            const auto *press = static_cast<QMouseEvent *>(event);
            popup->move(mapToGlobal(QPoint(0, 0)) + press->pos());
            popup->resize(350, 200);
            // Runs its own event loop and holds up this mouse press until the popup closes,
            // normally through dateSelected().
            popup->exec();
        }
    } else if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && isCalendarDate()) {
        // Keeps typed keys out of a calendar date, including Backspace and Tab.
        return true;
    }
    return false;
}

// When editing, path identifies the playlist to load; otherwise it becomes the path of a new,
// unnamed record.
SmartPlaylistDialog::SmartPlaylistDialog(const QString &path, bool edit, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("smart_playlist_dialog"));
    setWindowTitle(tr("Smart Playlist"));
    setFixedSize(590, 370);
    setWindowModality(Qt::WindowModal);
    setStyleSheet(QStringLiteral(
        "QWidget{background-color: #2b2b2b;color:#ffffff;font-family: \"roboto\";font-size: 13px;}"));

    auto *column = new QVBoxLayout(this);
    column->setSpacing(5);
    auto *header = new QLabel(tr("SMARTLIST SETTINGS"), this);
    header->setFixedHeight(30);
    column->addWidget(header);
    column->addWidget(blackLine(this));
    column->addWidget(new QLabel(tr("LIST NAME"), this));
    textName = new QLineEdit(this);
    textName->setFixedSize(250, 25);
    column->addWidget(textName);

    auto *widgetConditions = new QWidget(this);
    widgetConditions->setFixedHeight(150);
    auto *conditions = new QVBoxLayout(widgetConditions);
    conditions->setContentsMargins(0, 0, 0, 0);
    conditions->addWidget(new QLabel(tr("MATCH"), widgetConditions));
    auto *matchRow = new QHBoxLayout;
    comboSmartMatchRule = darkCombo(widgetConditions);
    comboSmartMatchRule->setFixedSize(100, 30);
    matchRow->addWidget(comboSmartMatchRule);
    matchRow->addWidget(new QLabel(tr("following conditions"), widgetConditions));
    matchRow->addStretch(1);
    buttonAddConnections = imageButton(QStringLiteral(":/browser/cell_zoomin_library.svg"), widgetConditions);
    buttonAddConnections->setToolTip(tr("Add new rule"));
    matchRow->addWidget(buttonAddConnections);
    conditions->addLayout(matchRow);
    auto *rulsScrolArea = new QScrollArea(widgetConditions);
    rulsScrolArea->setFrameShape(QFrame::NoFrame);
    rulsScrolArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rulsScrolArea->setWidgetResizable(true);
    rulsScrolArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rulsScrolArea->verticalScrollBar()->setStyleSheet(QLatin1String(view::browserVerticalScrollSheet));
    auto *scrollAreaWidgetContents = new QWidget;
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setStyleSheet(QStringLiteral("QWidget#scrollAreaWidgetContents{background:#1f1f1f;}"));
    rowsLayout = new QVBoxLayout(scrollAreaWidgetContents);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    rowsLayout->setAlignment(Qt::AlignTop);
    // The contents' layout is set before this call, as QScrollArea requires; the scroll area then
    // owns the contents widget.
    rulsScrolArea->setWidget(scrollAreaWidgetContents);
    conditions->addWidget(rulsScrolArea);
    column->addWidget(widgetConditions);
    // What the fixed height leaves goes below the rules, not between the labels.
    column->addStretch(1);

    column->addWidget(blackLine(this));
    auto *refreshRow = new QHBoxLayout;
    refreshRow->addWidget(new QLabel(tr("Live Refresh"), this));
    checkRefresh = new QCheckBox(this);
    refreshRow->addWidget(checkRefresh);
    refreshRow->addStretch(1);
    column->addLayout(refreshRow);
    column->addWidget(blackLine(this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *okButton = new QPushButton(tr("OK"), this);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);

    // Data and position must stay equal: loading selects by index from the record's match value,
    // while OkPressed() writes the data back.
    comboSmartMatchRule->addItem(tr("one of the"), 0);
    comboSmartMatchRule->addItem(tr("all of the"), 1);
    // The notation is read once on opening, so a later change of the setting does not rename the
    // keys in this dialog.
    keyNames = keyNamesInNotation(app_settings::instance().tonality_standard_notation.load());
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    genres = library->getGenres();

    connect(buttonAddConnections, &view::SvgButton::clicked, this, &SmartPlaylistDialog::addNewRule);
    connect(okButton, &QPushButton::clicked, this, &SmartPlaylistDialog::OkPressed);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &SmartPlaylistDialog::vsyncUpdate, buttonAddConnections, &view::SvgButton::repaint_if_needed);

    if (edit) {
        record = library->getPlaylist(path);
        // Leaves record null and the dialog without rows; OkPressed() tests for that before it
        // touches the record.
        if (!record) {
            reject();
            return;
        }
        comboSmartMatchRule->setCurrentIndex(record->match());
        checkRefresh->setChecked(record->refresh());
        textName->setText(record->name());
        for (const dbase::SmartRule &rule : record->rules())
            addRow(rule);
    } else {
        record = dbase::PlaylistPtr::create(dbase::PlaylistRecord::SmartType, path, QString(), QString());
        comboSmartMatchRule->setCurrentIndex(1);
        checkRefresh->setChecked(true);
    }
}

QStringList SmartPlaylistDialog::keyNamesInNotation(bool standard)
{
    QStringList names;
    // Both tables must have the same type, including the length if they are arrays, or the
    // conditional would not give the loop a range.
    for (const char *name : standard ? common::keyNames : common::openKeyNames)
        names.append(QLatin1String(name));
    return names;
}

void SmartPlaylistDialog::addNewRule()
{
    // Both codes are the out-of-range marks, which the row turns into Artist and EqualTo with an
    // empty value.
    addRow(dbase::SmartRule{NoField, NoOperator, 0, QVariant()});
}

void SmartPlaylistDialog::addRow(const dbase::SmartRule &rule)
{
    auto *row = new SmartPlaylistRuleWidget(rule, keyNames, genres, this);
    connect(this, &SmartPlaylistDialog::vsyncUpdate, row, &SmartPlaylistRuleWidget::vsyncUpdate);
    connect(row, &SmartPlaylistRuleWidget::removeRule, this, &SmartPlaylistDialog::removeRule);
    // Layout and list are appended together, so the order on screen is the order in which
    // OkPressed() collects the rules.
    rowsLayout->addWidget(row);
    rows.append(row);
}

// Takes the row out of the layout and the list at once, so OkPressed() no longer counts it, but
// puts off its destruction.
void SmartPlaylistDialog::removeRule(SmartPlaylistRuleWidget *sender)
{
    disconnect(this, &SmartPlaylistDialog::vsyncUpdate, sender, &SmartPlaylistRuleWidget::vsyncUpdate);
    rowsLayout->removeWidget(sender);
    rows.removeAll(sender);
    // The call comes from a signal the row itself is emitting, so an immediate delete would
    // destroy it while its own code is still running.
    sender->deleteLater();
}

void SmartPlaylistDialog::refuse(const QString &text)
{
    QMessageBox box(this);
    box.setWindowTitle(tr("Error"));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setStyleSheet(QStringLiteral("QMessageBox{background:#000000;}QLabel{font-weight:bold;color:#E6E6E6;"
                                     "background:#000000;}"));
    // Blocks until the message is dismissed; the caller then returns with the dialog still open
    // for correction.
    box.exec();
}

// All checks come before the first setter, so refused input leaves the record as it was.
void SmartPlaylistDialog::OkPressed()
{
    // An edit of a playlist the library does not hold has nothing to write into.
    if (!record) {
        reject();
        return;
    }
    const QString name = textName->text();
    if (!isUsableName(name)) {
        refuse(tr("Enter a valid file name first!"));
        return;
    }
    // An unchanged name skips the lookup, so an edit saved under its old name is not refused as a
    // duplicate. A new record has an empty name, so any other name is looked up.
    if (name != record->name()
        && dbase::VPlaylistDatabase::instance()->getPlaylist(record->path() + QLatin1Char('/') + name)) {
        refuse(tr("A playlist with this name already exists!"));
        textName->setFocus();
        textName->selectAll();
        return;
    }
    if (rows.isEmpty()) {
        refuse(tr("Please enter a condition!"));
        return;
    }
    QList<dbase::SmartRule> rules;
    for (const SmartPlaylistRuleWidget *row : qAsConst(rows))
        rules.append(row->rule());
    record->setName(name);
    record->setMatch(comboSmartMatchRule->currentData().toInt());
    record->setRefresh(checkRefresh->isChecked());
    record->setRules(rules);
    accept();
}

} // namespace dj
