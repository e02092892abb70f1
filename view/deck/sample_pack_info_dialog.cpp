/*
 * Edits a sample pack's summary and its sixteen cells, and applies the edits only when Ok is
 * pressed. Two parallel arrays, m_cells and m_buttons, hold the cells and their buttons under the
 * index sampler * 4 + cell. An event filter on the application turns a click on a button into the
 * cell editor and a drag into a swap of two records, both marked modified. apply_info() then
 * updates the library and sends the actions for the modified cells, while Cancel and New Sample
 * Pack drop the edits.
 */
#include "view/deck/sample_pack_info_dialog.h"

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/text_utils.h"
#include "dbase/sample_pack_file.h"
#include "dbase/vplaylist_database.h"
#include "view/browser/song_info_widget.h"
#include "view/deck/sample_info_dialog.h"
#include "view/popups/super_view.h"

#include <QApplication>
#include <QDir>
#include <QDoubleValidator>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dj::dbase {

namespace {

// Marks a drag as one of this dialog's own; the data is empty, since the source cell is kept in
// m_sourceSampler and m_sourceCell.
const QString kMoveType = QStringLiteral("application/quavex-move-sample");
// Each value is 0 or a power of two, which a float holds exactly, so the stored quantization can
// be compared with ==.
const std::array<std::pair<const char *, float>, 9> kQuantizations = {
    {{"OFF", 0.0f}, {"1/ 4", 0.25f}, {"1/ 2", 0.5f}, {"1", 1.0f}, {"2", 2.0f}, {"4", 4.0f}, {"8", 8.0f},
     {"16", 16.0f}, {"32", 32.0f}}};

// Accepts only the names in the table, with exact case; an empty or other name gives grey.
QColor cellColor(const QString &name)
{
    for (const char *known : common::sampleColorNames) {
        if (name == QLatin1String(known))
            return QColor(name);
    }
    return QColor(77, 77, 77);
}

QString cellStyle(const QString &colorName)
{
    return QStringLiteral("QPushButton {text-align: left; border: none; border-left: 2px solid %1;"
                          " background-color: #191919; padding-left: 6px;}")
        .arg(cellColor(colorName).name());
}

QString numberText(double value)
{
    // Six significant digits without trailing zeros: 128 stays 128, and 127.51234 becomes 127.512.
    return QString::number(value, 'g', 6);
}

} // namespace

SamplePackInfoDialog::SamplePackInfoDialog(const AUDIOPackInfo &pack, const QVector<SamplerSlotInfo> &samplers,
                                           int deck, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_pack(pack)
    , m_deck(deck)
    , songInfo(new QTableWidget(7, 2, this))
    , m_coverButton(new QPushButton(this))
    , m_keyBox(new view::SuperViewComboBox(this))
    , m_bpmEdit(new QLineEdit(this))
    , m_yearEdit(new QLineEdit(this))
    , m_quantBox(new view::SuperViewComboBox(this))
    , m_dropBox(new view::SuperViewComboBox(this))
{
    setWindowTitle(tr("Edit Sample Pack"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 640);
    setAcceptDrops(true);
    setStyleSheet(QLatin1String(kPackEditorBackground) + QLatin1String(kPackControlsStyle));
    // Installed on the application, the filter sees events of objects outside this dialog too, so
    // eventFilter() has to pick out the cell buttons itself.
    qApp->installEventFilter(this);

    auto *outer = new QVBoxLayout(this);
    buildSummary();
    outer->addWidget(songInfo);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    for (int sampler = 0; sampler < 4; ++sampler) {
        for (int cell = 0; cell < 4; ++cell) {
            auto *button = new QPushButton(this);
            button->setObjectName(QStringLiteral("pushButtonSample%1_%2").arg(sampler + 1).arg(cell + 1));
            button->setMaximumSize(150, 25);
            button->setAcceptDrops(true);
            // Samplers are columns and cells are rows: sampler 2, cell 1, counted from 0, is index
            // 9, named pushButtonSample3_2, in grid row 1, column 2.
            m_buttons[size_t(sampler * 4 + cell)] = button;
            grid->addWidget(button, cell, sampler);
        }
    }
    // Needs the buttons made above, as it writes titles and colours to them.
    buildCells(samplers);
    outer->addStretch();
    auto *bottom = new QHBoxLayout;
    auto *newPack = new QPushButton(tr("New Sample Pack"), this);
    newPack->setObjectName(QStringLiteral("butonNewEmpty"));
    newPack->setMinimumSize(90, 30);
    auto *apply = new QPushButton(tr("Ok"), this);
    apply->setObjectName(QStringLiteral("apply"));
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    for (QPushButton *button : {apply, cancel})
        button->setFixedSize(90, 30);
    bottom->addWidget(newPack);
    bottom->addStretch();
    bottom->addWidget(apply);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);

    connect(apply, &QPushButton::pressed, this, &SamplePackInfoDialog::apply_info);
    connect(cancel, &QPushButton::pressed, this, &SamplePackInfoDialog::close_info);
    connect(newPack, &QPushButton::pressed, this, &SamplePackInfoDialog::new_samplePack);
    connect(m_coverButton, &QPushButton::pressed, this, &SamplePackInfoDialog::change_cover);
}

SamplePackInfoDialog::~SamplePackInfoDialog()
{
    // The body runs before the child widgets are destroyed, so the filter no longer gets their
    // last events.
    qApp->removeEventFilter(this);
}

void SamplePackInfoDialog::buildSummary()
{
    songInfo->setObjectName(QStringLiteral("songInfo"));
    songInfo->setFixedHeight(316);
    songInfo->setHorizontalHeaderLabels({tr("SUMMARY"), QString()});
    songInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    songInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    songInfo->setStyleSheet(SongInfoWidget::tableSheet());
    SongInfoWidget::styleTable(songInfo);
    // The header keeps the dark look inside the dialog's own sheet.
    songInfo->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section {height: 25px; border: none; border-bottom: 1px solid #000000;"
        " background-color: #3f3f3f; color: #b3b3b3; padding-left: 15px; font: bold 11px 'roboto';}"));
    songInfo->setColumnWidth(0, 144);
    songInfo->horizontalHeader()->setStretchLastSection(true);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(11);
    font.setBold(true);
    const QColor labelColour(0x80, 0x80, 0x80);
    const QColor valueColour(0xb3, 0xb3, 0xb3);
    const auto label = [&](const QString &text) {
        auto *item = new QTableWidgetItem;
        SongInfoWidget::styleItem(item, labelColour, font, Qt::NoItemFlags, text);
        return item;
    };
    const auto value = [&](const QString &text) {
        auto *item = new QTableWidgetItem;
        SongInfoWidget::styleItem(item, valueColour, font, Qt::ItemIsEnabled | Qt::ItemIsEditable, text);
        return item;
    };

    m_coverButton->setFixedSize(144, 144);
    m_coverButton->setIconSize(QSize(144, 144));
    showCover(m_pack.coverPath);
    songInfo->setCellWidget(0, 0, m_coverButton);
    // Six rows of 24 make 144, the height of the cover beside them.
    auto *texts = new QTableWidget(6, 1, songInfo);
    texts->setStyleSheet(SongInfoWidget::summarySheet());
    SongInfoWidget::styleTable(texts);
    texts->horizontalHeader()->hide();
    texts->horizontalHeader()->setStretchLastSection(true);
    texts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleItem = value(m_pack.media.title);
    m_artistItem = value(m_pack.media.artist);
    m_albumItem = value(m_pack.media.album);
    const QList<QTableWidgetItem *> rows = {label(tr("TRACK'S TITLE")), m_titleItem, label(tr("ARTIST")),
                                            m_artistItem, label(tr("ALBUM")), m_albumItem};
    for (int row = 0; row < rows.size(); ++row) {
        texts->setItem(row, 0, rows.at(row));
        texts->setRowHeight(row, 24);
    }
    songInfo->setCellWidget(0, 1, texts);
    songInfo->setRowHeight(0, 144);

    // The notation changes only the texts shown; the item data stays the key number 0-23.
    const bool standard = app_settings::instance().tonality_standard_notation.load();
    m_keyBox->addItem(tr("None"), -1);
    for (int key = 0; key < 24; ++key)
        m_keyBox->addItem(QLatin1String(standard ? common::keyNames[size_t(key)] : common::openKeyNames[size_t(key)]),
                          key);
    const int key = m_pack.media.keyResults.key;
    // None takes index 0, so key 5 is at index 6; a key outside 0-23 selects None.
    m_keyBox->setCurrentIndex(key >= 0 && key < 24 ? key + 1 : 0);

    m_bpmEdit->setText(numberText(m_pack.media.bpm));
    auto *bpmValidator = new QDoubleValidator(40.0, 300.0, 6, m_bpmEdit);
    bpmValidator->setNotation(QDoubleValidator::StandardNotation);
    bpmValidator->setLocale(QLocale::c());
    m_bpmEdit->setValidator(bpmValidator);
    m_yearEdit->setText(m_pack.media.year);
    m_yearEdit->setValidator(new QIntValidator(-3000, 3000, m_yearEdit));

    for (const auto &[text, size] : kQuantizations)
        m_quantBox->addItem(QLatin1String(text), size);
    // Index 0 is OFF, which stays selected when quantization is off or its value isn't in the
    // table.
    int quant = 0;
    if (m_pack.quantizationOn != 0) {
        for (int i = 0; i < int(kQuantizations.size()); ++i) {
            if (kQuantizations[size_t(i)].second == m_pack.quantization)
                quant = i;
        }
    }
    m_quantBox->setCurrentIndex(quant);
    fillPlayModes(m_dropBox, m_pack.defaultSampleType);

    // Used by the line below whose widget is nullptr. There can be just one such line, as a table
    // item has only one place.
    m_genreItem = value(m_pack.media.genre);
    const QList<std::pair<QString, QWidget *>> lines = {{tr("KEY"), m_keyBox},       {tr("BPM"), m_bpmEdit},
                                                        {tr("YEAR"), m_yearEdit},    {tr("GENRE"), nullptr},
                                                        {tr("QUANTIFICATION"), m_quantBox}, {tr("Default Drop"), m_dropBox}};
    for (int row = 1; row <= lines.size(); ++row) {
        songInfo->setItem(row, 0, label(lines.at(row - 1).first));
        if (QWidget *field = lines.at(row - 1).second)
            songInfo->setCellWidget(row, 1, field);
        else
            songInfo->setItem(row, 1, m_genreItem);
        songInfo->setRowHeight(row, 24);
    }
}

void SamplePackInfoDialog::buildCells(const QVector<SamplerSlotInfo> &samplers)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    for (int sampler = 0; sampler < 4; ++sampler) {
        // value() gives an empty default for an index past the end, so short or empty vectors
        // still fill all sixteen cells.
        const SamplerSlotInfo state = samplers.value(sampler);
        const QVector<PackSample> samples = m_pack.samples.value(sampler);
        for (int cell = 0; cell < 4; ++cell) {
            const PackSample sample = samples.value(cell);
            SamplePackCell &record = m_cells[size_t(sampler * 4 + cell)];
            record.file = sample.file;
            record.title = sample.title;
            record.bpmText = numberText(sample.bpm);
            record.info = {cell, state.cellValues.value(cell), sample.color};
            // The length comes from the library; without a library, a file or a known track the
            // text stays empty.
            const TrackPtr track = library && !sample.file.isEmpty() ? library->getTrack(sample.file) : TrackPtr();
            if (track)
                record.lengthText = track->value(TrackField::length);
            showCell(sampler * 4 + cell);
            // The cell's colour as the deck shows it.
            m_buttons[size_t(sampler * 4 + cell)]->setStyleSheet(cellStyle(state.cellNames.value(cell)));
        }
    }
}

void SamplePackInfoDialog::showCover(const QString &path)
{
    QPixmap picture(path);
    // A pack without a cover shows the program's own artwork.
    if (picture.isNull())
        picture.load(QStringLiteral(":/sampler/QUAVEX_DefaultArtWork.png"));
    m_coverButton->setIcon(QIcon(picture.scaled(144, 144, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// Has to be called after a change to a record, since the button keeps its own copy of title and
// colour.
void SamplePackInfoDialog::showCell(int index)
{
    QPushButton *button = m_buttons[size_t(index)];
    button->setText(m_cells[size_t(index)].title);
    button->setStyleSheet(cellStyle(m_cells[size_t(index)].info.name));
}

// Compares addresses only, so it takes whatever object the event filter hands it; -1 means no cell
// button.
int SamplePackInfoDialog::cellOf(const QObject *button) const
{
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        if (m_buttons[size_t(i)] == button)
            return i;
    }
    return -1;
}

float SamplePackInfoDialog::quantization() const
{
    return m_quantBox->currentData().toFloat();
}

// Applies change to the library's record of path and saves it; does nothing without a library,
// with an empty path or for an unknown track. change runs before this returns, so it may capture
// locals by reference.
void SamplePackInfoDialog::updateRecord(const QString &path, const std::function<void(TrackRecord &)> &change)
{
    VPlaylistDatabase *library = VPlaylistDatabase::instance();
    const TrackPtr track = library && !path.isEmpty() ? library->getTrack(path) : TrackPtr();
    if (!track)
        return;
    change(*track);
    track->modified = true;
    // Runs after change, so that the grid is built with any new tempo in place.
    track->buildBeatGrid(0.0);
    const QFileInfo file(track->value(TrackField::absolutepath));
    track->setDate(TrackField::filedate, file.lastModified());
    library->addTrackToCache(file.absoluteFilePath(), track);
    library->saveTrackAsync(track);
}

// Writes the pack's own record first, then sends the default play mode, then handles each modified
// cell in turn: its record, a database action, its settings and, if its file changed, a load.
void SamplePackInfoDialog::apply_info()
{
    updateRecord(m_pack.media.path, [this](TrackRecord &record) {
        record.setValue(TrackField::title, m_titleItem->text());
        record.setValue(TrackField::year, m_yearEdit->text());
        record.setValue(TrackField::artist, m_artistItem->text());
        record.setValue(TrackField::album, m_albumItem->text());
        record.setValue(TrackField::genre, m_genreItem->text());
        record.setValue(TrackField::bpm, m_bpmEdit->text());
        record.setValue(TrackField::key, QString::number(m_keyBox->currentData().toInt()));
        record.setValue(TrackField::coverimage, m_pack.coverPath);
    });
    control_value defaultType = control_value::auto_value();
    defaultType.extra = QVariant::fromValue(SampleType(m_dropBox->currentIndex() >= 0 ? m_dropBox->currentData().toInt() : 0));
    emit send_ui_action(UI_SAMPLER_DEFAULT_TYPE, m_deck, defaultType);

    for (int index = 0; index < int(m_cells.size()); ++index) {
        const SamplePackCell &cell = m_cells[size_t(index)];
        if (!cell.modified)
            continue;
        // Undoes the index: 9 gives sampler 2 and place 1, and on deck 2 the channel below is
        // 2003.
        const int sampler = index / 4;
        const int place = index % 4;
        updateRecord(cell.file, [&cell](TrackRecord &record) {
            record.setValue(TrackField::title, cell.title);
            // Text that isn't a tempo from 40 to 300 leaves the record's tempo alone.
            if (isPackTempo(cell.bpmText))
                record.setValue(TrackField::bpm, cell.bpmText);
        });
        const int channel = 1000 * m_deck + sampler + 1;
        if (VPlaylistDatabase *library = VPlaylistDatabase::instance())
            library->sendUiAction(UI_DATABASE, channel, control_value::text_value(cell.file, 1));
        control_value config;
        config.kind = CV_STRING;
        config.value = place + 1;
        config.hasValue = config.pressed = true;
        config.extra = QVariant::fromValue(cell.info);
        emit send_ui_action(UI_SAMPLE_CELL_CONFIG, channel, config);
        // Compares with the pack as it was opened. A swap can change a cell's file but the cell
        // editor can't, so a plain edit sends no load; an empty cell swapped in for a filled one
        // sends an empty path.
        const QString before = m_pack.samples.value(sampler).value(place).file;
        if (cell.file.compare(before, Qt::CaseInsensitive) != 0) {
            control_value load = config;
            load.extra = cell.file;
            emit send_ui_action(UI_SAMPLE_LOAD, channel, load);
        }
    }
    accept();
}

void SamplePackInfoDialog::close_info()
{
    reject();
}

void SamplePackInfoDialog::change_cover()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Select new cover"), QString(), tr("Images (*.png *.jpg)"));
    if (file.isEmpty())
        return;
    // Kept in m_pack until apply_info() writes it, so Cancel discards it.
    m_pack.coverPath = file;
    showCover(file);
}

void SamplePackInfoDialog::editSample(QObject *sender)
{
    const int index = cellOf(sender);
    if (index < 0 || m_cells[size_t(index)].file.isEmpty())
        return;
    // Works on a copy, so a cancelled editor leaves the record as it was.
    SampleInfoDialog editor(m_cells[size_t(index)], this);
    if (editor.exec() != QDialog::Accepted)
        return;
    m_cells[size_t(index)] = editor.cell();
    m_cells[size_t(index)].modified = true;
    showCell(index);
}

void SamplePackInfoDialog::new_samplePack()
{
    const QString base = common::getSamplesPath() + QLatin1Char('/') + tr("New sample pack");
    QString folder = base;
    // Takes the first free name: if the plain one and _1 exist, the folder gets _2.
    for (int n = 1; QFileInfo::exists(folder); ++n)
        folder = base + QStringLiteral("_%1").arg(n);
    QDir().mkpath(folder);
    AudioMediaInfo info;
    info.title = QFileInfo(folder).fileName();
    const QString description = common::normalizePath(folder + QStringLiteral("/default.djs"));
    // The new pack has four empty samplers and takes over the quantization and default play mode
    // now chosen in this dialog.
    saveDJSToXML(description, info, QVector<QVector<PackSample>>(4), QString(), quantization(), true,
                 m_dropBox->currentIndex() >= 0 ? m_dropBox->currentData().toInt() : 0);
    // Sent after the file is written, because the deck is told to load it by path.
    emit send_ui_action(UI_LOAD, m_deck, control_value::text_value(description));
    // Closes as a cancel, so edits to the old pack are not applied.
    reject();
}

void SamplePackInfoDialog::startDrag()
{
    const SamplePackCell &source = m_cells[size_t(m_sourceSampler * 4 + m_sourceCell)];
    QPixmap picture(150, 35);
    picture.fill(QColor(0, 0, 0, 102));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font;
    font.fromString(QStringLiteral("Arial Condensed,12,-1,5,50,0,0,0,0,0"));
    painter.setFont(font);
    painter.drawText(QRect(10, 0, 150, 35), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, source.title);
    painter.setPen(QPen(cellColor(source.info.name), 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(picture.rect(), 5, 5);
    // Painting must end before the pixmap is handed to the drag.
    painter.end();
    auto *data = new QMimeData;
    data->setData(kMoveType, QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    // Blocks until the drag ends; meanwhile eventFilter() keeps running and does the swap itself,
    // so the result is not needed.
    drag->exec(Qt::MoveAction);
}

// Returning true keeps the event from its object, so whatever isn't a press, drag or drop
// concerning a cell has to get false.
bool SamplePackInfoDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const int index = cellOf(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        if (index < 0 || press->button() != Qt::LeftButton)
            return false;
        // Arms a possible drag and remembers its source; a later move or release decides between
        // drag and click. The press ends here, so the button itself doesn't see it.
        m_dragArmed = true;
        m_pressPosition = press->globalPos();
        m_sourceSampler = index / 4;
        m_sourceCell = index % 4;
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A release on a cell counts as a click. The editor runs its own event loop inside this
        // call, and its events pass through this filter as well.
        if (cellOf(watched) >= 0)
            editSample(watched);
        m_dragArmed = false;
        return false;
    case QEvent::Leave:
        m_dragArmed = false;
        return false;
    case QEvent::MouseMove:
        // The distance is the sum of both axes: 6 right and 5 down count as 11.
        if (m_dragArmed && (static_cast<QMouseEvent *>(event)->globalPos() - m_pressPosition).manhattanLength()
                               >= QApplication::startDragDistance()) {
            // Disarmed first, as startDrag() processes events while it waits and a further move
            // must not start a second drag.
            m_dragArmed = false;
            startDrag();
            return true;
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!drag->mimeData()->hasFormat(kMoveType))
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        event->accept();
        return false;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (m_sourceSampler < 0 || !drop->mimeData()->hasFormat(kMoveType))
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // The position is relative to the object that got the event, so it is made global for a
        // test against each button. An object that is no widget gives the point 0, 0.
        const QPoint point = widget ? widget->mapToGlobal(drop->pos()) : QPoint();
        for (int target = 0; target < int(m_buttons.size()); ++target) {
            QPushButton *button = m_buttons[size_t(target)];
            if (!QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(point))
                continue;
            const int source = m_sourceSampler * 4 + m_sourceCell;
            // The records trade places while the buttons stay. Both are marked, so apply_info()
            // sends both, even after a drop onto the source itself.
            std::swap(m_cells[size_t(source)], m_cells[size_t(target)]);
            m_cells[size_t(source)].modified = m_cells[size_t(target)].modified = true;
            showCell(source);
            showCell(target);
            m_dragArmed = false;
            drop->acceptProposedAction();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace dj::dbase
