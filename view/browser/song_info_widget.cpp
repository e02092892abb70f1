/*
 * Shows one track in two nested tables and carries the user's edits back into its record. The
 * constructor builds the tables, and buildItems fills them with cells, the key list and three
 * checked number fields. setTrack decides whether the record on show has changed and refresh
 * copies it into the cells; applyChanges goes the other way, queues the record for saving and
 * signals the file's path. The modified mark of the number fields links both directions: refresh
 * clears it and typing sets it.
 */
#include "view/browser/song_info_widget.h"

#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/dialog_styles.h"
#include "common/utilities.h"
#include "dbase/cover_image_manager.h"
#include "dbase/vplaylist_database.h"
#include "view/popups/super_view.h"

#include <QDoubleValidator>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>

namespace dj {

namespace {

// The last rule is more specific than the general one for vertical scroll bars and replaces its 10
// px top margin by 35 px, the 25 px header height plus those 10 px.
const char kTableSheet[] =
    "QTableWidget {border: 1px solid #000000; background-color: #262626; alternate-background-color: #191919; "
    "color: white; font-family: \"roboto\"; font-weight: bold; font-size: 11px;}"
    "QHeaderView {background-color: transparent; text-transform: uppercase;}"
    "QHeaderView::section {height: 25px; border: none; border-bottom: 1px solid #000000; background-color: #3f3f3f; "
    "color: #b3b3b3; padding-left: 15px;}"
    "QHeaderView::section:last {border-right: 1px solid #000000;}"
    "QTableWidget::item {background-color: transparent; border-right: 1px solid #000000; color: #b3b3b3;}"
    "QTableWidget::item:selected {color: #b3b3b3;}"
    "QTableWidget QLineEdit {color: #b3b3b3; border: none; selection-background-color: #3f3f3f; "
    "font-family: \"Open Sans\"; font-weight: 600; font-size: 12px;}"
    "QScrollBar:vertical {background: #000000; width: 11px; margin: 10px 0 10px 0;}"
    "QScrollBar:horizontal {background: #000000; height: 11px; margin: 0 10px 0 10px;}"
    "QScrollBar::handle {background: #262626; border: 1px solid #000000;}"
    "QScrollBar::sub-line:vertical {height: 10px; subcontrol-position: top; subcontrol-origin: margin; "
    "image: url(:/browser/scroll_top_arrow.svg);}"
    "QScrollBar::sub-line:vertical:hover {image: url(:/browser/scroll_top_arrow_hover.svg);}"
    "QScrollBar::add-line:vertical {height: 10px; subcontrol-position: bottom; subcontrol-origin: margin; "
    "image: url(:/browser/scroll_bottom_arrow.svg);}"
    "QScrollBar::add-line:vertical:hover {image: url(:/browser/scroll_bottom_arrow_hover.svg);}"
    "QScrollBar::sub-line:horizontal {width: 10px; subcontrol-position: left; subcontrol-origin: margin; "
    "image: url(:/browser/h_scroll_left_arrow.svg);}"
    "QScrollBar::sub-line:horizontal:hover {image: url(:/browser/h_scroll_left_hover.svg);}"
    "QScrollBar::add-line:horizontal {width: 10px; subcontrol-position: right; subcontrol-origin: margin; "
    "image: url(:/browser/h_scroll_right_arrow.svg);}"
    "QScrollBar::add-line:horizontal:hover {image: url(:/browser/h_scroll_right_arrow_hover.svg);}"
    "QScrollBar::add-page, QScrollBar::sub-page {background: none;}"
    "QTableWidget QScrollBar:vertical {margin-top: 35px;}";

const char kSummarySheet[] =
    "QTableWidget {border: none; background-color: #191919; alternate-background-color: #262626; color: white; "
    "font-family: \"roboto\"; font-weight: bold; font-size: 11px;}QTableWidget::item {background-color: "
    "transparent;}";

const QColor kLabelColour(QStringLiteral("#808080"));
const QColor kValueColour(QStringLiteral("#b3b3b3"));

QFont spacedFont(const QString &family, int pixels, int weight)
{
    QFont font(family);
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    font.setPixelSize(pixels);
    if (weight >= 0)
        font.setWeight(weight);
    return font;
}

QFont labelFont()
{
    return spacedFont(QStringLiteral("Roboto Bold"), 11, -1);
}

QFont valueFont()
{
    return spacedFont(QStringLiteral("Open Sans"), 12, 63);
}

// The flags of a label or read-only value: not selectable, editable nor enabled.
Qt::ItemFlags readOnlyFlags()
{
    return QTableWidgetItem().flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
}

// The service whose track a locator names, shown in place of the path.
QString serviceName(const QString &path)
{
    // The names are stored untranslated and merely marked for the translation tools; tr() looks
    // them up on each call, so the context given here must stay that of SongInfoWidget.
    static const std::array<std::pair<const char *, const char *>, 5> services{{
        {"BEATPORT://", QT_TRANSLATE_NOOP("dj::SongInfoWidget", "Beatport")},
        {"BEATSOURCE://", QT_TRANSLATE_NOOP("dj::SongInfoWidget", "Beatsource")},
        {"QOBUZ~", QT_TRANSLATE_NOOP("dj::SongInfoWidget", "QOBUZ")},
        {"SOUNDCLOUD://", QT_TRANSLATE_NOOP("dj::SongInfoWidget", "SoundCloud")},
        {"TIDAL://", QT_TRANSLATE_NOOP("dj::SongInfoWidget", "TIDAL")},
    }};
    for (const auto &[prefix, name] : services) {
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return SongInfoWidget::tr(name);
    }
    return QString();
}

// A field still as the record has it is the record's own; one the user
// changed must be empty or hold a value its validator accepts.
bool fieldAccepted(const QLineEdit *edit)
{
    // Typing can leave an unfinished value in spite of the validator: a tempo of 12 may stand on
    // the way to 125, but it lies below 40 and is not acceptable yet. setText clears the modified
    // mark, so a record's own odd value does not block OK.
    return !edit->isModified() || edit->text().isEmpty() || edit->hasAcceptableInput();
}

// Takes ownership of the validator by making the field its parent, since setValidator alone does
// not; callers therefore pass a freshly created one.
QLineEdit *valueEdit(QWidget *parent, QValidator *validator)
{
    auto *edit = new QLineEdit(parent);
    edit->setFont(valueFont());
    edit->setStyleSheet(QStringLiteral("QLineEdit {background-color: transparent;}"));
    validator->setParent(edit);
    edit->setValidator(validator);
    return edit;
}

} // namespace

SongInfoWidget::SongInfoWidget(QWidget *parent)
    : QWidget(parent)
{
    table = new QTableWidget(this);
    table->setStyleSheet(QLatin1String(kTableSheet));
    styleTable(table);
    table->setColumnCount(2);
    table->setRowCount(13);

    coverLabel = new QLabel(table);
    coverLabel->setStyleSheet(QStringLiteral("background-color: none;"));
    // The side of 144 px equals the summary's six rows of 24 px, so the two cells of row 0 line
    // up.
    coverLabel->setFixedSize(144, 144);
    coverLabel->setScaledContents(true);
    table->setCellWidget(0, 0, coverLabel);
    // Gives row 0 the height of the cover placed just before; the loop further down starts at row
    // 1 so as not to undo this.
    table->resizeRowsToContents();
    table->setColumnWidth(0, 144);

    summaryTable = new QTableWidget(table);
    styleTable(summaryTable);
    summaryTable->setColumnCount(1);
    summaryTable->setRowCount(6);
    summaryTable->horizontalHeader()->hide();
    for (int row = 0; row < 6; ++row)
        summaryTable->setRowHeight(row, 24);
    summaryTable->setStyleSheet(QLatin1String(kSummarySheet));
    summaryTable->horizontalScrollBar()->setEnabled(false);
    summaryTable->verticalScrollBar()->setEnabled(false);
    summaryTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summaryTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 1; row < 13; ++row)
        table->setRowHeight(row, 24);
    table->setCellWidget(0, 1, summaryTable);

    buildItems();

    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setAutoScroll(false);
    summaryTable->setAutoScroll(false);

    auto *grid = new QGridLayout(this);
    grid->setSpacing(10);
    grid->addWidget(table, 0, 0, 1, 2);
    // Shares a grid cell with the table, which spans both columns, so this small widget lies over
    // the table's top right corner.
    auto *corner = new QWidget(table);
    corner->setFixedSize(25, 25);
    corner->setStyleSheet(QStringLiteral("QWidget {background-color: none;}"));
    grid->addWidget(corner, 0, 1, Qt::AlignRight | Qt::AlignTop);
    okButton = new QPushButton(tr("OK"), this);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    for (QPushButton *button : {okButton, cancelButton}) {
        button->setFixedSize(90, 30);
        button->setStyleSheet(QLatin1String(common::darkButtonStyle));
    }
    grid->addWidget(okButton, 1, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(cancelButton, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    // qOverload<>() picks the slot without arguments, because a signal of the same name takes a
    // control_value.
    connect(okButton, &QPushButton::clicked, this, qOverload<>(&SongInfoWidget::applyChanges));
    connect(cancelButton, &QPushButton::clicked, this, [this] { emit cancelChanges(); });
    for (QLineEdit *edit : {bpmEdit, yearEdit, energyEdit})
        connect(edit, &QLineEdit::textChanged, this, &SongInfoWidget::updateOkButton);
}

void SongInfoWidget::updateOkButton()
{
    // applyChanges does not look at the validators again, so this button state is what keeps an
    // unfinished number out of the record.
    okButton->setEnabled(fieldAccepted(bpmEdit) && fieldAccepted(yearEdit) && fieldAccepted(energyEdit));
}

void SongInfoWidget::buildItems()
{
    const QFont labels = labelFont();
    const QFont values = valueFont();
    const Qt::ItemFlags editable = QTableWidgetItem().flags();
    table->horizontalHeader()->setFont(labels);
    auto *summaryHead = new QTableWidgetItem;
    styleItem(summaryHead, kValueColour, labels, readOnlyFlags(), tr("SUMMARY"));
    table->setHorizontalHeaderItem(0, summaryHead);
    auto *emptyHead = new QTableWidgetItem;
    styleItem(emptyHead, kValueColour, labels, readOnlyFlags(), QString());
    table->setHorizontalHeaderItem(1, emptyHead);

    // Puts the label at the given row and its editable value one below: row 2 gives ARTIST in row
    // 2 and artistItem in row 3. Hence the callers step by two.
    const auto summaryRow = [&](int row, const QString &label) {
        auto *head = new QTableWidgetItem;
        styleItem(head, kLabelColour, labels, readOnlyFlags(), label);
        summaryTable->setItem(row, 0, head);
        auto *value = new QTableWidgetItem;
        styleItem(value, kValueColour, values, editable, QString());
        summaryTable->setItem(row + 1, 0, value);
        return value;
    };
    titleItem = summaryRow(0, tr("TRACK'S TITLE"));
    artistItem = summaryRow(2, tr("ARTIST"));
    albumItem = summaryRow(4, tr("ALBUM"));

    const auto row = [&](int at, const QString &label, bool canEdit) {
        auto *head = new QTableWidgetItem;
        styleItem(head, kLabelColour, labels, readOnlyFlags(), label);
        table->setItem(at, 0, head);
        auto *value = new QTableWidgetItem;
        styleItem(value, kValueColour, values, canEdit ? editable : readOnlyFlags(), QString());
        table->setItem(at, 1, value);
        return value;
    };
    // The value items of rows 1, 3, 4 and 5 are not kept, because widgets placed in those cells
    // further down show the values instead.
    row(1, tr("KEY"), false);
    timeItem = row(2, tr("TIME"), false);
    row(3, tr("BPM"), false);
    row(4, tr("YEAR"), false);
    row(5, tr("ENERGY"), false);
    genreItem = row(6, tr("GENRE"), true);
    fileTypeItem = row(7, tr("FILE TYPE"), false);
    sizeItem = row(8, tr("SIZE"), false);
    sampleRateItem = row(9, tr("SAMPLE RATE"), false);
    bitrateItem = row(10, tr("BITRATE"), false);
    locationItem = row(11, tr("LOCATION"), false);
    commentItem = row(12, tr("COMMENT"), true);

    keyBox = new view::SuperViewComboBox(table);
    table->setCellWidget(1, 1, keyBox);
    // Set to the opposite of the setting on purpose: syncKeyNotation returns early when the two
    // agree, and the list would stay empty.
    keyNotationShown = !app_settings::instance().tonality_standard_notation.load();
    syncKeyNotation();

    // Accepts 40 to 300 with up to six decimals. Standard notation refuses exponents such as 1e2,
    // and the C locale takes a dot as the decimal sign whatever the system's language.
    auto *bpmCheck = new QDoubleValidator(40, 300, 6);
    bpmCheck->setNotation(QDoubleValidator::StandardNotation);
    QLocale neutral = QLocale::c();
    neutral.setNumberOptions(QLocale::OmitGroupSeparator);
    bpmCheck->setLocale(neutral);
    bpmEdit = valueEdit(table, bpmCheck);
    yearEdit = valueEdit(table, new QIntValidator(-3000, 3000));
    // One digit from 1 to 6; anything else is refused while typing.
    energyEdit = valueEdit(table, new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-6]"))));
    table->setCellWidget(3, 1, bpmEdit);
    table->setCellWidget(4, 1, yearEdit);
    table->setCellWidget(5, 1, energyEdit);
    fitColumns();
}

// Sizes the summary to its texts first, then widens the outer column to match, plus 10 px: a
// summary of 150 px asks for at least 160. A wider column is left alone.
void SongInfoWidget::fitColumns()
{
    summaryTable->resizeColumnsToContents();
    summaryTable->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setStretchLastSection(true);
    const int wanted = summaryTable->columnWidth(0) + 10;
    if (table->columnWidth(1) < wanted)
        table->setColumnWidth(1, wanted);
}

void SongInfoWidget::styleItem(QTableWidgetItem *item, const QColor &colour, const QFont &font, Qt::ItemFlags flags,
                               const QString &text)
{
    item->setText(text);
    item->setForeground(colour);
    item->setFont(font);
    item->setFlags(flags);
}

QString SongInfoWidget::tableSheet()
{
    return QLatin1String(kTableSheet);
}

QString SongInfoWidget::summarySheet()
{
    return QLatin1String(kSummarySheet);
}

// Shared by both tables. Editing starts on a double click or on a click into a selected row, and
// then just in cells whose flags allow it.
void SongInfoWidget::styleTable(QTableView *view)
{
    QHeaderView *header = view->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
}

// Refills the key list when the setting differs from the notation shown. Each entry carries its
// number from 0 to 23 as data, so applyChanges can store the key whatever the notation.
void SongInfoWidget::syncKeyNotation()
{
    const bool standard = app_settings::instance().tonality_standard_notation.load();
    if (keyNotationShown == standard)
        return;
    keyNotationShown = standard;
    keyBox->clear();
    for (int key = 0; key < 24; ++key)
        keyBox->addItem(QIcon(), QLatin1String(standard ? common::keyNames[size_t(key)] : common::openKeyNames[size_t(key)]),
                        key);
    // Adding the first entry to an empty box selects it, so the choice is cleared again; refresh
    // sets the track's key afterwards.
    keyBox->setCurrentIndex(-1);
}

// A null track is ignored and the last one stays on show. Records are compared by identity and
// file dates with a tolerance: a shift of 400 ms is ignored, one of 1000 ms refreshes. A repeated
// call for an unchanged track thus keeps the user's unsaved typing.
void SongInfoWidget::setTrack(dbase::TrackPtr shown)
{
    if (!shown)
        return;
    const qint64 date = shown->date(dbase::TrackField::filedate).toMSecsSinceEpoch();
    if (shown != track || std::llabs(date - trackDateMs) > 999) {
        track = shown;
        trackDateMs = date;
        refresh();
    }
}

QString SongInfoWidget::currentTrackPath() const
{
    return track ? track->value(dbase::TrackField::absolutepath) : QString();
}

void SongInfoWidget::refresh()
{
    // Comes before the test for a track, so that the key list follows the setting even in an empty
    // panel.
    syncKeyNotation();
    if (!track)
        return;
    // The key box gets its fixed width once, at the first refresh with a track, and must take it
    // before the column is set to 0 below.
    if (keyBox->maximumWidth() != keyBox->minimumWidth())
        keyBox->setFixedWidth(table->columnWidth(1));
    // Starting from 0 lets the column shrink after a track with long texts, since the last step
    // here can only widen it.
    table->setColumnWidth(1, 0);

    titleItem->setText(track->title());
    artistItem->setText(track->artist());
    albumItem->setText(track->album());
    summaryTable->resizeColumnsToContents();
    int widest = summaryTable->columnWidth(0);

    const QString path = track->value(dbase::TrackField::absolutepath);
    const bool precise = app_settings::instance().bpm_high_precision.load();
    const int energy = track->energy();
    const QString service = serviceName(path);
    timeItem->setText(track->lengthText());
    // A track without a tempo shows none.
    const double bpm = double(track->knownBpm());
    // setText clears the modified mark, so the tempo counts as the record's own until the user
    // types; applyChanges then leaves the stored value alone instead of writing back this
    // formatted text.
    bpmEdit->setText(bpm <= 0.0         ? QString()
                     : precise ? common::formatNumber(bpm, 2, false, 4)
                               : common::formatNumber(bpm, 1, true, 3));
    yearEdit->setText(track->year());
    // An energy of 0 is shown as an empty field, which applyChanges in turn does not write.
    energyEdit->setText(energy == 0 ? QString() : QString::number(energy));
    genreItem->setText(track->genre());
    fileTypeItem->setText(track->fileTypeUpper());
    sizeItem->setText(track->fileSizeText());
    sampleRateItem->setText(track->sampleRateText());
    bitrateItem->setText(track->bitrateText());
    // This cell is for display: applyChanges takes the path from the record, not from here.
    locationItem->setText(service.isEmpty() ? path : service);
    commentItem->setText(track->comment());
    const QFontMetrics metrics(timeItem->font());
    for (const QString &text : {timeItem->text(), bpmEdit->text(), yearEdit->text(), energyEdit->text(),
                                genreItem->text(), fileTypeItem->text(), sizeItem->text(), sampleRateItem->text(),
                                bitrateItem->text(), locationItem->text(), commentItem->text()})
        widest = std::max(widest, metrics.horizontalAdvance(text));

    bool isNumber = false;
    // An empty, negative or non-numeric key fails the conversion, and numbers from 24 up lie
    // beyond the name tables; both leave the box without a choice.
    const uint key = track->value(dbase::TrackField::key).toUInt(&isNumber);
    if (!isNumber || key >= 24)
        keyBox->setCurrentIndex(-1);
    else
        keyBox->setCurrentIndex(keyBox->findText(QLatin1String(
            keyNotationShown ? common::keyNames[key] : common::openKeyNames[key])));

    // If the manager has no picture, the label is cleared so that the previous track's cover does
    // not stay, and the library, if there is one, is asked for it.
    CoverImageManager *covers = CoverImageManager::instance();
    const QImage picture = covers->getImage(track->coverImage(), path, coverLabel->size());
    if (!picture.isNull()) {
        coverLabel->setPixmap(QPixmap::fromImage(picture));
    } else {
        coverLabel->clear();
        if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
            library->requestCover(track, coverLabel->size(), QVariant());
    }

    // With a widest text of 210 px the column needs 220: it grows from 180 to 220 but stays at
    // 300.
    const int wanted = std::max(widest, summaryTable->columnWidth(0)) + 10;
    if (table->columnWidth(1) < wanted)
        table->setColumnWidth(1, wanted);
}

// Without a track there is nothing to write, so the panel is left through the same signal as
// Cancel.
void SongInfoWidget::applyChanges()
{
    if (!track) {
        emit cancelChanges();
        return;
    }
    track->setValue(dbase::TrackField::title, titleItem->text());
    track->setValue(dbase::TrackField::year, yearEdit->text());
    // An empty field keeps the energy the track has; converting the empty text would give 0.
    if (!energyEdit->text().isEmpty())
        track->setEnergy(energyEdit->text().toInt());
    track->setValue(dbase::TrackField::artist, artistItem->text());
    track->setValue(dbase::TrackField::album, albumItem->text());
    track->setValue(dbase::TrackField::genre, genreItem->text());
    // Only a tempo the user typed is written, with a grid from it: an empty
    // box leaves the track without one.
    const bool writeTempo = bpmEdit->isModified() && !bpmEdit->text().isEmpty();
    if (writeTempo)
        track->setValue(dbase::TrackField::bpm, bpmEdit->text());
    track->setValue(dbase::TrackField::comment, commentItem->text());
    // No choice in the box, as for a stored key that is no valid number, leaves the stored key
    // untouched.
    if (keyBox->currentIndex() >= 0)
        track->setValue(dbase::TrackField::key, QString::number(keyBox->currentData().toInt()));

    track->modified = true;
    // Must follow the writing of the new tempo, from which the grid is built.
    if (writeTempo)
        track->buildBeatGrid(0.0);
    const QFileInfo file(track->value(dbase::TrackField::absolutepath));
    track->setDate(dbase::TrackField::filedate, file.lastModified());
    if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance()) {
        library->addTrackToCache(file.absoluteFilePath(), track);
        library->saveTrackAsync(track);
    }
    // The control_value argument selects the signal rather than this slot. It goes out last, so
    // receivers find the record already changed.
    emit applyChanges(control_value::text_value(file.absoluteFilePath(), 1));
}

} // namespace dj
