/*
 * Shows the program's keyboard shortcuts in a table and lets the user add, delete, learn, import,
 * export and reset them. The list itself is shared through app_settings, and table row n stands
 * for list entry n, so a handler changes the list first and then refreshes the table from it. Such
 * edits reach the shared list at once. m_saved keeps the state that revert_settings returns to,
 * and check_settings moves it forward and writes the keyboard file. Learning leaves the page: the
 * settings are hidden until the main interface reports a control.
 */
#include "settings/controllers/settings_keyboard_control.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "midi/keyboard_files.h"
#include "settings/controllers/keyboard_shortcut_editor.h"

#include <QDir>
#include <QFrame>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dj {

namespace {

// The table shows at least this many rows. Those past the end of the list hold no items, which the
// delete and learn handlers rely on to tell them from real entries.
constexpr int kLeastRows = 15;

// The one list behind the table. Other code can read it too, so what is set here counts before
// anything is saved.
common::Published<QList<KeyboardShortcut>> &shortcuts()
{
    return app_settings::instance().keyboardShortcuts;
}

const QString buttonStyle = QStringLiteral(
    "QPushButton{background:#191919;border:1px solid #60b1d6;color:#b3b3b3;font-family:roboto;font-weight:bold;"
    "font-size:12px;min-width:165px;min-height:26px;}"
    "QPushButton:hover{color:#ffffff;}QPushButton:pressed{background:#262626;}");

const QString tableStyle = QStringLiteral(
    "QTableWidget{background:#262626;alternate-background-color:#191919;color:#ffffff;font-weight:bold;border:none;"
    "selection-background-color:rgb(49,106,197);selection-color:#ffffff;}"
    "QHeaderView::section{background:#191919;color:#b3b3b3;border:none;padding-left:6px;font-weight:bold;}"
    "QScrollBar:vertical{background:#191919;width:10px;}QScrollBar::handle:vertical{background:#60b1d6;min-height:20px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}");

const QString dialogStyle = QStringLiteral(
    "QMessageBox{background:#191919;}QLabel{background:transparent;color:#E6E6E6;font-weight:bold;}"
    "QPushButton{background:#191919;border:1px solid #60b1d6;color:#E6E6E6;font-weight:bold;min-width:70px;"
    "min-height:24px;}QPushButton:hover{background:#262626;}QPushButton:disabled{color:#606060;}");

// The object name does more than identify the button: connectSlotsByName finds the click slot by
// it, and helpFor files the help text under it.
QPushButton *pushButton(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(buttonStyle);
    QFont font = button->font();
    // 125 percent widens the letter spacing by a quarter of the normal advance.
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    button->setFont(font);
    return button;
}

// The add and delete buttons: a plus and a minus on a small square.
QPushButton *squareButton(const char *name, const QString &sign, QWidget *parent)
{
    auto *button = new QPushButton(sign, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(26, 26);
    button->setStyleSheet(QStringLiteral("QPushButton{background:#191919;border:1px solid #60b1d6;color:#60b1d6;"
                                         "font-weight:bold;font-size:16px;}QPushButton:hover{color:#ffffff;}"));
    return button;
}

} // namespace

// The form has to exist before the table is filled or a message set. The list just loaded is also
// the first state to revert to.
settings_keyboard_control::settings_keyboard_control(QWidget *parent)
    : settings_panel(SETTINGS_KEYBOARD, parent)
{
    buildForm();
    const KeyboardLoad load = load_keyboard_shortcuts();
    shortcuts().set(load.shortcuts);
    m_saved = load.shortcuts;
    fillTable();
    setMessage(load.message);
}

void settings_keyboard_control::buildForm()
{
    setObjectName(QStringLiteral("settings_keyboard_control"));
    setWindowTitle(QStringLiteral("Form"));
    resize(768, 600);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("keyboardFrame"));
    outer->addWidget(frame);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(frame);
    inner->setObjectName(QStringLiteral("widget_2"));
    inner->setMinimumSize(320, 370);
    frameLayout->addWidget(inner);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(30, 20, 40, 10);

    m_table = new QTableWidget(inner);
    m_table->setMaximumHeight(480);
    m_table->setStyleSheet(tableStyle);
    m_table->setColumnCount(2);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    m_table->setMouseTracking(true);
    m_delegate = new KeyboardShortcutItemDelegate(m_table);
    m_table->setItemDelegate(m_delegate);
    // A learn request from the table's delegate takes the same path as the "Keyboard Learn"
    // button.
    connect(m_delegate, &KeyboardShortcutItemDelegate::sendKeyboardLearn, this,
            &settings_keyboard_control::on__learnKeyboardMapPushButton_clicked);
    // Passing the row makes markConflicts explain a clash in the message line as well as mark it.
    connect(m_delegate, &KeyboardShortcutItemDelegate::shortcutEdited, this,
            [this](int row) { markConflicts(row); });
    column->addWidget(m_table);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // The slot for this name is on__addKeyboardMapPushButton_clicked, with the name's own
    // underscore after "on_". A mismatch compiles but leaves the button without effect.
    QPushButton *add = squareButton("_addKeyboardMapPushButton", QStringLiteral("+"), inner);
    QPushButton *del = squareButton("_delKeyboardMapPushButton", QStringLiteral("-"), inner);
    row->addWidget(add);
    row->addWidget(del);
    row->addStretch(1);
    QPushButton *factory = pushButton("_factoryKeyboardMapPushButton", tr("Factory settings"), inner);
    QPushButton *import = pushButton("_ImportKeyboardMapPushButton", tr("Import"), inner);
    // Not called "export", which is a C++ keyword.
    QPushButton *exporting = pushButton("_ExportKeyboardMapPushButton", tr("Export"), inner);
    QPushButton *learn = pushButton("_learnKeyboardMapPushButton", tr("Keyboard Learn"), inner);
    for (QPushButton *button : {factory, import, exporting, learn})
        row->addWidget(button);
    column->addLayout(row);

    m_message = new QLabel(inner);
    m_message->setObjectName(QStringLiteral("keyboardMessage"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color:#e6a040;font-weight:bold;"));
    // Room for three lines, kept while the line is empty, so that no message moves the table above.
    m_message->setFixedHeight(3 * m_message->fontMetrics().lineSpacing());
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // setMessage hides the empty label, and a layout gives away the room of a hidden widget unless
    // its size policy retains it.
    QSizePolicy keepRoom = m_message->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(keepRoom);
    column->addWidget(m_message);

    // The table's help follows the column under the mouse, which hover events report.
    m_table->setObjectName(QStringLiteral("hKeyboardTable"));
    m_table->setAttribute(Qt::WA_Hover);
    // QT_TRANSLATE_NOOP only marks the text for the translation tools under the named context; the
    // string handed on here is still the untranslated one.
    helpFor(m_table,
            QT_TRANSLATE_NOOP("dj::view::GUIView", "Double click on a cell to assign a Keyboard Key to a command"));
    helpFor(add, QT_TRANSLATE_NOOP("dj::view::GUIView", "Add a Keyboard map"));
    helpFor(del, QT_TRANSLATE_NOOP("dj::view::GUIView", "Delete the selected Keyboard map"));
    helpFor(factory,
            QT_TRANSLATE_NOOP("dj::view::GUIView", "Remove your custom mapping and reset to Factory Settings"));
    helpFor(import, QT_TRANSLATE_NOOP("dj::view::GUIView", "Import a XML Keyboard mapping file from your computer"));
    helpFor(exporting,
            QT_TRANSLATE_NOOP("dj::view::GUIView", "Export the actual mapping to a XML Keyboard mapping file"));
    helpFor(learn, QT_TRANSLATE_NOOP("dj::view::GUIView",
                                     "Press to map the selected Keyboard Line to a function on the main interface"));

    // Comes last, since it connects only children that already exist and carry their names.
    QMetaObject::connectSlotsByName(this);
}

// The text is filed under the widget's object name, so the name must be set before this call and
// must not be shared with another widget that has help.
void settings_keyboard_control::helpFor(QWidget *widget, const char *text)
{
    widget->installEventFilter(this);
    setHelp(widget->objectName(), {text});
}

// Rebuilds every row from the shared list, so it is called after changes that add, remove or
// replace entries.
void settings_keyboard_control::fillTable()
{
    const auto list = shortcuts().get();
    m_table->clearContents();
    // Three shortcuts give 15 rows, 12 of them blank; 20 shortcuts give 20 rows.
    m_table->setRowCount(std::max(int(list->size()), kLeastRows));
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("Key"), tr("Action")});
    // Runs over the blank rows too, so that they are as high as the filled ones.
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->setRowHeight(row, 30);
    for (int row = 0; row < list->size(); ++row) {
        auto *key = new QTableWidgetItem(shownKeyText(list->at(row).key));
        key->setTextAlignment(Qt::AlignCenter);
        // The table takes ownership of the items; the next clearContents deletes them.
        m_table->setItem(row, 0, key);
        m_table->setItem(row, 1, new QTableWidgetItem(write_keyboard_action_string(list->at(row))));
    }
    m_table->setColumnWidth(0, 125);
    m_table->horizontalHeader()->setMinimumWidth(150);
    m_table->horizontalHeader()->setStretchLastSection(true);
    markConflicts();
}

// Two entries clash when they have the same key and channel but different actions. If rows 1 and 4
// bind one key on one channel to two actions, both are marked; the same action bound twice is not
// a clash. Each entry is compared with all the others, so a mark also goes away once its partner
// changes.
void settings_keyboard_control::markConflicts(int editedRow)
{
    const auto list = shortcuts().get();
    QString conflict;
    for (int row = 0; row < list->size(); ++row) {
        const KeyboardShortcut &shortcut = list->at(row);
        bool shared = false;
        // An entry without a key never enters this loop, so freshly added rows do not clash with
        // one another.
        for (int other = 0; other < list->size() && !shortcut.key.isEmpty(); ++other) {
            const KeyboardShortcut &that = list->at(other);
            if (other == row || that.key != shortcut.key || that.channel != shortcut.channel
                || that.action == shortcut.action)
                continue;
            shared = true;
            // Only the first clash of the edited row is put into words, though the marks cover all
            // rows.
            if (row == editedRow && conflict.isEmpty()) {
                // Each later arg() fills the lowest marker still left, so the calls must follow
                // the numbers %3, %4, %5. Rows are counted from 1 for the user: indexes 2 and 5
                // read as rows 3 and 6.
                conflict = tr("%1 is bound to %2 on row %3 as well as to %4 on row %5; both are kept.")
                               .arg(shownKeyText(shortcut.key), common::uiActionKeyword(shortcut.action))
                               .arg(row + 1)
                               .arg(common::uiActionKeyword(that.action))
                               .arg(other + 1);
            }
        }
        // Writes false as well as true, which clears marks left from an earlier pass.
        for (int column = 0; column < 2; ++column) {
            if (QTableWidgetItem *item = m_table->item(row, column))
                item->setData(KeyboardShortcutItemDelegate::ConflictRole, shared);
        }
    }
    // A negative row refreshes the marks alone. For an edited row without a clash the text is
    // empty, which removes an older message.
    if (editedRow >= 0)
        setMessage(conflict);
}

QString settings_keyboard_control::message() const
{
    return m_message->text();
}

// An empty text hides the label; its room in the layout stays.
void settings_keyboard_control::setMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

// Takes the shared list as it stands as the state to revert to. Neither the file nor the table is
// touched.
void settings_keyboard_control::load_settings()
{
    m_saved = *shortcuts().get();
}

// A failed write shows a message but does not hold anything back: m_saved has already moved on,
// the change is announced and the result is true. The shortcuts then stay in use for this run
// without being in the file.
bool settings_keyboard_control::check_settings()
{
    m_saved = *shortcuts().get();
    QString error;
    const QString path = keyboard_file_path(true);
    if (!write_keyboard_file(m_saved, path, &error)) {
        // Both values go into one arg() call, which replaces the markers in a single pass. Chained
        // calls could fill a "%2" that happens to be part of the path.
        setMessage(tr("The keyboard shortcuts could not be saved to %1: %2")
                       .arg(QDir::toNativeSeparators(path), error));
    }
    emit app_settings::instance().settings_changed(SETTINGS_KEYBOARD);
    return true;
}

void settings_keyboard_control::revert_settings()
{
    // The shared list goes back first, because fillTable reads from it.
    shortcuts().set(m_saved);
    fillTable();
    // What it said was about the edits just undone.
    setMessage(QString());
}

void settings_keyboard_control::on__addKeyboardMapPushButton_clicked()
{
    // The new entry is blank and goes to the end, so its index is the new size less one.
    shortcuts().update([](QList<KeyboardShortcut> &list) { list.append(KeyboardShortcut()); });
    fillTable();
    const int row = int(shortcuts().get()->size()) - 1;
    // Makes the new row the selected one, so that a learn started next fills it instead of
    // appending another.
    m_table->setCurrentCell(row, 0);
    m_table->scrollToBottom();
}

void settings_keyboard_control::on__delKeyboardMapPushButton_clicked()
{
    // A blank row has no items, so selecting one gives an empty list here and nothing is deleted.
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (!selected.isEmpty()) {
        const int row = selected.first()->row();
        shortcuts().update([row](QList<KeyboardShortcut> &list) {
            // The row comes from the table, so it is checked against the list itself before the
            // removal.
            if (row >= 0 && row < list.size())
                list.removeAt(row);
        });
    }
    fillTable();
}

void settings_keyboard_control::on__factoryKeyboardMapPushButton_clicked()
{
    QMessageBox box(QMessageBox::Question, QString(),
                    QStringLiteral("<p align=\"center\" style=\"color:#E6E6E6\"><b>%1</b></p>")
                        .arg(tr("Are you sure you want to return to factory settings?")),
                    QMessageBox::Yes | QMessageBox::No, window());
    box.setTextFormat(Qt::RichText);
    // Pressing Enter at once keeps the user's shortcuts.
    box.setDefaultButton(QMessageBox::No);
    box.setStyleSheet(dialogStyle);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Collected apart and then set in one step, so the shared list is not seen half filled.
    // m_saved stays as it was, which lets revert_settings undo the reset.
    QList<KeyboardShortcut> factory;
    keyboard_factory_map(factory);
    shortcuts().set(factory);
    fillTable();
}

void settings_keyboard_control::on__learnKeyboardMapPushButton_clicked()
{
    app_settings &hub = app_settings::instance();
    hub.learnModeActive = true;
    // Drops the connection of a learn that was started but never answered. With two of them in
    // place, one learned control would be handled twice.
    disconnect(m_learning);
    m_learning = connect(&hub, &app_settings::control_learned, this, &settings_keyboard_control::receive_keyboard_learn);
    // Gets the settings out of the way so that the user can reach the control to be learned on the
    // main interface.
    settings_manager::instance()->hide_settings();
}

// Ends the learn mode first, so one start takes exactly one control, then puts the result into the
// selected row or a new one.
void settings_keyboard_control::receive_keyboard_learn(UIActionEnum action, int channel, control_value value)
{
    disconnect(m_learning);
    app_settings::instance().learnModeActive = false;
    settings_manager::instance()->show_settings(false);
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    const int count = int(shortcuts().get()->size());
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    // No selection, or a row outside the list, means there is no entry to change. The control is
    // then appended with its key still empty.
    if (row < 0 || row >= count) {
        KeyboardShortcut learned;
        learned.action = action;
        learned.channel = channel;
        learned.value = value;
        shortcuts().update([&learned](QList<KeyboardShortcut> &list) { list.append(learned); });
        fillTable();
        // count was taken before the append, so it is the index of the new entry: with three
        // entries before, the new one is at index 3. The cell exists only after fillTable.
        m_table->setCurrentCell(count, 1);
        return;
    }
    // The key of the row is kept; only what it triggers is replaced.
    shortcuts().update([&](QList<KeyboardShortcut> &list) {
        list[row].action = action;
        list[row].channel = channel;
        list[row].value = value;
    });
    // Only the action text has changed, so this one cell is refreshed without a rebuild and the
    // selection stays.
    if (QTableWidgetItem *item = m_table->item(row, 1))
        item->setText(write_keyboard_action_string(shortcuts().get()->at(row)));
    markConflicts(row);
}

void settings_keyboard_control::on__ImportKeyboardMapPushButton_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import Keyboard Configuration File..."),
                                                      common::getAppDataPath(), tr("XML files (*.xml)"));
    if (path.isEmpty())
        return;
    // The file is read into a list of its own, and the shared one is replaced only after the
    // checks below have passed.
    QList<KeyboardShortcut> list;
    KeyboardFileReport report;
    const QString shown = QDir::toNativeSeparators(path);
    // A file that gives no shortcut leaves the list as it was.
    if (!read_keyboard_file(list, path, &report)) {
        setMessage(tr("The keyboard file %1 could not be read (%2); the shortcuts are kept.").arg(shown, report.error));
        return;
    }
    if (list.isEmpty()) {
        // Tells a file whose entries were all unreadable, where the first bad one is named, from a
        // file that has no entries.
        setMessage(report.entries > 0
                       ? tr("No entry of the keyboard file %1 could be read, the first: %2; the shortcuts are kept.")
                             .arg(shown, report.firstBad)
                       : tr("The keyboard file %1 holds no shortcut; the shortcuts are kept.").arg(shown));
        return;
    }
    // A file read in part is still used: the good entries replace the list and the message counts
    // the others. The number is filled in first, then path and reason in one pass.
    if (report.skipped > 0)
        setMessage(tr("%1 entries of %2 could not be read, the first: %3").arg(report.skipped).arg(shown, report.firstBad));
    else
        setMessage(QString());
    // Replaces the whole list rather than merging into it. m_saved is untouched, so the import can
    // be reverted until it is saved.
    shortcuts().set(list);
    fillTable();
}

void settings_keyboard_control::on__ExportKeyboardMapPushButton_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Keyboard Configuration File..."),
                                                      common::getAppDataPath(), tr("XML files (*.xml)"));
    // The dialog returns an empty path when it is cancelled.
    if (path.isEmpty())
        return;
    QString error;
    // Writes the list as it is now, including edits not yet saved, and leaves m_saved alone. A
    // message appears only on failure.
    if (!write_keyboard_file(*shortcuts().get(), path, &error))
        setMessage(tr("The keyboard shortcuts could not be exported to %1: %2")
                       .arg(QDir::toNativeSeparators(path), error));
}

} // namespace dj
