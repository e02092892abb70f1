/*
 * Lets the user pick a connected controller, then choose, import, create, duplicate, rename, edit
 * or delete mapping files for it. Showing the page starts at the device step; a worker thread then
 * scans for the mappings, and its queued result fills the second table. The list inside
 * m_mappingDelegate is the model, and the table is rebuilt from it after a change. m_rowStates
 * notes by row index which entries were renamed or imported, for check_settings to act on. An edit
 * hides the settings window, passes a MappingData through the app_settings signals and is
 * completed when the finished signal comes back.
 */
#include "settings/controllers/settings_mapping.h"

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/dialog_styles.h"
#include "common/learn_targets.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "midi/mapping_actions.h"
#include "midi/mapping_files.h"
#include "midi/midi_controller.h"
#include "online/usage/tracking_manager.h"
#include "settings/controllers/midi_controller_edit.h"
#include "settings/controllers/mapping_headers.h"
#include "settings/controllers/mapping_table_delegates.h"
#include "settings/controllers/midi_finder_thread.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace dj {

namespace {

const char *tableStyle =
    "QTableWidget{border:1px solid black;background:#262626;alternate-background-color:#191919;color:white;"
    "font-weight:bold;}"
    "QHeaderView::section{height:25px;background:#3f3f3f;color:#b3b3b3;font-weight:bold;padding-left:15px;"
    "border:none;border-bottom:1px solid black;border-right:1px solid black;}"
    "QHeaderView::section:last{border-right:none;}"
    "QTableWidget::item{padding-left:10px;}"
    "QScrollBar:vertical{width:14px;background:url(:/browser/scroll_bgnd.svg);}"
    "QScrollBar:horizontal{height:14px;background:url(:/browser/h_scroll_bgnd.svg);}"
    "QScrollBar::handle{border-image:url(:/browser/scroll_thumb.svg);}";

const char *deleteBoxStyle = "QMessageBox{ font-weight=bold;border-width: 4px;background:transparent;}"
                             "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}";

// The order of the rules matters: at equal specificity the later rule wins in a style sheet, so
// the pressed picture has to come after the hover one, because a button under the mouse is in both
// states at once.
const char *deleteButtonStyle =
    "QPushButton{border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled{border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover{border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed{border-image:url(:/closeDialog/res/btn_pressed.png);}";

// Shared by makeTable and by the two places that refill a table, so that the first column returns
// to the same width; the second column stretches over the rest.
constexpr int kNameColumnWidth = 265;

// The object name is more than a label: connectSlotsByName in buildForm uses it to find the slot,
// so renaming a button here without renaming its slot silently disconnects it.
QPushButton *makeButton(const QString &name, const QString &text, int width, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(width, 30);
    button->setStyleSheet(QString::fromLatin1(common::darkButtonStyle));
    QFont font = button->font();
    // With percentage spacing 100 is the font's normal spacing, so 125 adds a quarter of each
    // character's width after it.
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    button->setFont(font);
    return button;
}

// Sets up what both tables share. Single selection of whole rows lets the other methods treat
// currentRow() as the chosen entry. The edit triggers apply to both tables, so read-only cells
// have to drop their editable flag themselves.
QTableWidget *makeTable(const QString &name, const QStringList &labels, QWidget *parent)
{
    auto *table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setMinimumSize(408, 483);
    // Equal to the minimum height above, which fixes the height at 483 while the width may still
    // grow.
    table->setMaximumHeight(483);
    table->setStyleSheet(QString::fromLatin1(tableStyle));
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels(labels);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    table->setColumnWidth(0, kNameColumnWidth);
    return table;
}

QFrame *makeFrame(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setMinimumSize(320, 240);
    frame->setStyleSheet(QStringLiteral("QFrame{border: 0px solid #333333;}"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

QString userMappingFolder()
{
    return midi::mappingFolders().user;
}

// A path in the user's mapping folder itself (not below it, not elsewhere).
bool inUserFolder(const QString &path)
{
    // Canonical paths have links and ".." resolved, so two spellings of one folder compare equal.
    // For "/u/midi/a.xml" the parent "/u/midi" is compared; for "/u/midi/sub/a.xml" it is
    // "/u/midi/sub", which does not match.
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath()
           == QFileInfo(userMappingFolder()).canonicalFilePath();
}

// Tells the listeners of app_settings that MIDI data changed. Callers update the shared headers or
// mappings first, since directly connected slots run inside this call.
void announceMidiChange()
{
    emit app_settings::instance().settings_changed(SETTINGS_MIDI);
}

} // namespace

// The delegates are created without a parent and are deleted in the destructor, while the finder
// thread object belongs to this page.
settings_mapping::settings_mapping(QWidget *parent)
    : settings_panel(SETTINGS_MAPPING, parent)
    , m_finder(new MidiFinderThread(this))
    , m_deviceDelegate(new device_table_item_delegate)
    , m_mappingDelegate(new mapping_table_item_delegate)
{
    // Has to come first: the connections, the event filters and the findChild lookup below all
    // need the widgets it creates.
    buildForm();
    // A queued connection stores its arguments in an event, which Qt can only do for a registered
    // type; without this the finder's result would not be delivered.
    qRegisterMetaType<QList<ConsoleMapping>>("QList<ConsoleMapping>");
    connect(m_mappingTable, &QTableWidget::itemSelectionChanged, this, &settings_mapping::selection_changed);
    connect(&app_settings::instance(), &app_settings::mapping_mode_finished, this,
            &settings_mapping::receivedMappingEditFinished);
    // Queued, so the slot runs in the event loop of the page's own thread, where widgets may be
    // touched, and not in the worker.
    connect(m_finder, &MidiFinderThread::midi_finder_finished, this, &settings_mapping::midi_list_populate_finished,
            Qt::QueuedConnection);
    // The first scan then finds every header in the cache.
    for (const QString &path : MidiFinderThread::mappingFiles())
        readConsoleMapping(common::normalizePath(path));
    midi::loadMappingActions();
    for (QWidget *watched : {static_cast<QWidget *>(m_mappingTable), static_cast<QWidget *>(m_delete),
                             static_cast<QWidget *>(findChild<QPushButton *>(QStringLiteral("_btnImport")))})
        watched->installEventFilter(this);
    setHelp(QStringLiteral("_mapping_table"), {"Select a mapping for your controller"});
    setHelp(QStringLiteral("_btnDelete"), {"Delete the selected mapping file"});
    setHelp(QStringLiteral("_btnImport"), {"Import a mapping file from any place on your computer into &laquo; "
                                           "Documents/QUAVEX/midi &raquo; folder"});
}

// Waits for a running scan because destroying a QThread object that still runs aborts the program;
// wait() returns at once if the thread was never started. The delegates are deleted by hand
// because setItemDelegate does not take ownership.
settings_mapping::~settings_mapping()
{
    m_finder->wait();
    delete m_deviceDelegate;
    delete m_mappingDelegate;
}

// Builds both steps of the page side by side in one row: the device frame and the mapping frame.
// Only one of them is shown at a time, and the other methods switch between them with hide() and
// show().
void settings_mapping::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *root = new QWidget(this);
    root->setObjectName(QStringLiteral("settings_mapping"));
    root->resize(934, 600);
    root->setStyleSheet(QStringLiteral("QWidget{  border: 0px solid #333333;}"));
    root->setWindowTitle(tr("Form"));
    outer->addWidget(root);
    auto *row = new QHBoxLayout(root);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(30, 20, 30, 0);

    m_deviceFrame = makeFrame(QStringLiteral("device_selection_frame"), root);
    auto *deviceColumn = new QVBoxLayout(m_deviceFrame);
    deviceColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    deviceColumn->setSpacing(0);
    deviceColumn->setContentsMargins(0, 0, 0, 0);
    deviceColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_deviceTable = makeTable(QStringLiteral("_device_table"), {tr("Controller"), tr("Picture")}, m_deviceFrame);
    deviceColumn->addWidget(m_deviceTable);
    auto *deviceButtons = new QHBoxLayout;
    deviceButtons->setObjectName(QStringLiteral("horizontalLayout_3"));
    deviceButtons->setSpacing(0);
    deviceButtons->setContentsMargins(0, 20, 0, 0);
    deviceButtons->addStretch();
    m_selectOk = makeButton(QStringLiteral("_btnSelectOK"), tr("Next"), 90, m_deviceFrame);
    m_selectOk->setMinimumWidth(90);
    deviceButtons->addWidget(m_selectOk);
    deviceButtons->addStretch();
    deviceColumn->addLayout(deviceButtons);
    row->addWidget(m_deviceFrame, 0, Qt::AlignTop);

    m_mappingFrame = makeFrame(QStringLiteral("mapping_frame"), root);
    m_mappingFrame->setLineWidth(0);
    auto *mappingColumn = new QVBoxLayout(m_mappingFrame);
    mappingColumn->setObjectName(QStringLiteral("verticalLayout"));
    mappingColumn->setSpacing(0);
    mappingColumn->setContentsMargins(0, 0, 0, 0);
    mappingColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_mappingTable = makeTable(QStringLiteral("_mapping_table"), {tr("Name"), tr("Description")}, m_mappingFrame);
    m_mappingTable->horizontalHeader()->setMinimumWidth(150);
    mappingColumn->addWidget(m_mappingTable);
    auto *mappingButtons = new QHBoxLayout;
    mappingButtons->setObjectName(QStringLiteral("horizontalLayout_2"));
    mappingButtons->setSpacing(10);
    mappingButtons->setContentsMargins(0, 20, 0, 0);
    mappingButtons->addStretch();
    // New and Duplicate need no member pointer: their enabled state is not changed later, and
    // their slots are found through the object names.
    mappingButtons->addWidget(makeButton(QStringLiteral("_btnNew"), tr("New"), 90, m_mappingFrame));
    mappingButtons->addWidget(makeButton(QStringLiteral("_btnDuplicate"), tr("Duplicate"), 90, m_mappingFrame));
    m_delete = makeButton(QStringLiteral("_btnDelete"), tr("Delete"), 105, m_mappingFrame);
    mappingButtons->addWidget(m_delete);
    QPushButton *import = makeButton(QStringLiteral("_btnImport"), tr("Import"), 105, m_mappingFrame);
    import->setMinimumWidth(90);
    mappingButtons->addWidget(import);
    // Edit opens the mapping in the window's learn editor.
    m_edit = makeButton(QStringLiteral("_btnEdit"), tr("Edit"), 90, m_mappingFrame);
    mappingButtons->addWidget(m_edit);
    mappingButtons->addStretch();
    mappingColumn->addLayout(mappingButtons);
    row->addWidget(m_mappingFrame, 0, Qt::AlignTop);
    // Starts hidden because the device step comes first; on__btnSelectOK_pressed or
    // midi_list_populate_finished shows it.
    m_mappingFrame->hide();

    m_deviceTable->setItemDelegate(m_deviceDelegate);
    m_mappingTable->setItemDelegate(m_mappingDelegate);
    // Runs after all children exist, as it searches them by object name. The name "_btnNew" and
    // the signal pressed lead to the slot on__btnNew_pressed, hence the double underscore.
    QMetaObject::connectSlotsByName(this);
}

QList<ConsoleMapping> settings_mapping::listedMappings() const
{
    return m_mappingDelegate->mappings;
}

// Restarts the page at the device step each time it is shown. Rows follow midi::activeConsoles,
// and a row gets a name only if a detected port has the same identity and at least one name. The
// number of matches then decides whether the user must choose.
void settings_mapping::showEvent(QShowEvent *event)
{
    settings_panel::showEvent(event);
    m_mappingFrame->hide();
    m_deviceFrame->show();
    // Both lists are rebuilt from empty; otherwise every showing of the page would add the same
    // devices again.
    m_deviceDelegate->devices.clear();
    m_deviceDelegate->pictures.clear();
    const QList<midi::DetectedPort> detected = midi::MidiController::instance()->detectedDevices();
    m_deviceTable->setRowCount(midi::activeConsoles.size());
    for (int row = 0; row < midi::activeConsoles.size(); ++row) {
        const console_id &active = midi::activeConsoles.at(row);
        QString name;
        for (const midi::DetectedPort &port : detected) {
            if (!(port.identity == active) || port.identity.names.isEmpty())
                continue;
            m_deviceDelegate->devices.append(port.identity);
            QImage picture;
            for (const midi_controller_edit *editor : midi::openMappingEditors) {
                if (editor->controller() == port.identity) {
                    // The editor keeps the picture as base64 text of a PNG. If it cannot be
                    // decoded the image stays null with a width of 0, so the scaling below is
                    // skipped.
                    picture.loadFromData(QByteArray::fromBase64(editor->picture().toLatin1()), "PNG");
                    // Larger pictures are shrunk to fit 80 by 45 with their proportions kept: 160
                    // by 60 becomes 80 by 30. Smaller ones keep their size.
                    if (picture.width() > 80 || picture.height() > 45)
                        picture = picture.scaled(80, 45, Qt::KeepAspectRatio, Qt::FastTransformation);
                    break;
                }
            }
            // Appended even when no editor supplied a picture, so that pictures and devices keep
            // matching indexes.
            m_deviceDelegate->pictures.append(picture);
            name = port.identity.names.first();
        }
        auto *nameItem = new QTableWidgetItem(name);
        nameItem->setTextAlignment(Qt::AlignCenter);
        // Without this a double click would open a text editor in the cell, because makeTable
        // enables editing for the whole table.
        nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
        m_deviceTable->setItem(row, 0, nameItem);
        auto *pictureItem = new QTableWidgetItem(QString());
        pictureItem->setFlags(pictureItem->flags() & ~Qt::ItemIsEditable);
        m_deviceTable->setItem(row, 1, pictureItem);
        // Leaves room for a picture of the largest height, 45.
        m_deviceTable->setRowHeight(row, 50);
    }
    m_deviceTable->setColumnWidth(0, kNameColumnWidth);
    const int found = m_deviceDelegate->devices.size();
    // With a single device there is nothing to choose, so the scan starts at once. The device
    // frame stays visible until midi_list_populate_finished swaps the frames.
    if (found == 1) {
        m_selectedDevice = midi::activeConsoles.first();
        startFinder(m_selectedDevice);
        return;
    }
    // Next is offered only for two or more devices. With none found no scan is started from here.
    m_selectOk->setVisible(found > 1);
    m_deviceTable->selectRow(0);
}

// The device field is written only while the thread is not running, so the worker never reads it
// during a change. A call during a scan does nothing.
void settings_mapping::startFinder(const console_id &device)
{
    if (m_finder->isRunning())
        return;
    m_finder->device = device;
    m_finder->start();
}

void settings_mapping::on__btnSelectOK_pressed()
{
    const int row = m_deviceTable->currentRow();
    // currentRow() is -1 without a selection, and the table has a row for each active console
    // while devices holds only the detected ones, so both ends are checked.
    if (row < 0 || row >= m_deviceDelegate->devices.size())
        return;
    m_selectedDevice = m_deviceDelegate->devices.at(row);
    m_deviceFrame->hide();
    m_mappingFrame->show();
    startFinder(m_selectedDevice);
}

// Receives the finder's result in the page's thread and replaces the model with it. It also
// reveals the mapping frame, which covers the single device case where Next was never pressed.
void settings_mapping::midi_list_populate_finished(QList<ConsoleMapping> mapping_list)
{
    m_deviceFrame->hide();
    m_mappingFrame->show();
    m_mappingDelegate->mappings = mapping_list;
    for (int i = 0; i < mapping_list.size(); ++i)
        m_rowStates.append(0);
    // The delegate's currentRow is the row whose file the device uses now, not the selected row.
    // It stays -1 if no listed file matches, and selection_changed then blocks no row from
    // deletion on this account.
    m_mappingDelegate->currentRow = -1;
    const QString current = midi::headerForDevice(midi::deviceHeaders, m_selectedDevice).file;
    for (int row = 0; row < mapping_list.size(); ++row) {
        if (mapping_list.at(row).file == current)
            m_mappingDelegate->currentRow = row;
    }
    fillMappingTable();
    // An import or an edit leaves a path here to be selected once the list arrives. It is cleared
    // only when found, so an unmatched path is tried again after the next scan.
    if (m_pathToSelect.isEmpty() || mapping_list.isEmpty())
        return;
    // Searches from the end, so if a file is listed twice the later row is selected.
    for (int row = mapping_list.size() - 1; row >= 0; --row) {
        if (mapping_list.at(row).file == m_pathToSelect) {
            m_mappingTable->selectRow(row);
            m_pathToSelect.clear();
            return;
        }
    }
}

// Rebuilds the whole table from the delegate's list; edits must be in that list before the call or
// they are lost.
void settings_mapping::fillMappingTable()
{
    // setItem emits cellChanged, whose slot calls this method again, so the connection is taken
    // down while filling and made anew at the end. On the first call there is nothing to
    // disconnect, which does no harm.
    disconnect(m_mappingTable, &QTableWidget::cellChanged, this, &settings_mapping::mapping_table_cell_changed);
    m_mappingTable->clear();
    const QList<ConsoleMapping> &mappings = m_mappingDelegate->mappings;
    m_mappingTable->setRowCount(mappings.size());
    for (int row = 0; row < mappings.size(); ++row) {
        auto *name = new QTableWidgetItem(mappings.at(row).mapName);
        name->setTextAlignment(Qt::AlignCenter);
        m_mappingTable->setItem(row, 0, name);
        m_mappingTable->setItem(row, 1, new QTableWidgetItem(mappings.at(row).description));
    }
    // clear() removed the header texts together with the cells, so they are set again.
    m_mappingTable->setHorizontalHeaderLabels({tr("Name"), tr("Description")});
    m_mappingTable->setColumnWidth(0, kNameColumnWidth);
    m_mappingTable->horizontalHeader()->setMinimumWidth(150);
    m_mappingTable->resizeRowsToContents();
    m_mappingTable->horizontalHeader()->setStretchLastSection(true);
    connect(m_mappingTable, &QTableWidget::cellChanged, this, &settings_mapping::mapping_table_cell_changed);
}

// Compares the part before the last slash with the built-in folder: "/app/midi/x.xml" is tested as
// "/app/midi". Both sides are made absolute, but links are not resolved as they are in
// inUserFolder.
bool settings_mapping::isFactoryFile(const QString &path) const
{
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    return QFileInfo(folder).absoluteFilePath() == QFileInfo(midi::mappingFolders().builtIn).absoluteFilePath();
}

void settings_mapping::selection_changed()
{
    const int row = m_mappingTable->currentRow();
    const QList<ConsoleMapping> &mappings = m_mappingDelegate->mappings;
    if (row < 0 || row >= mappings.size())
        return;
    const bool factory = isFactoryFile(mappings.at(row).file);
    // A mapping can be deleted only if it is neither a factory file nor the one the device uses
    // now.
    m_delete->setEnabled(!factory && row != m_mappingDelegate->currentRow);
    // Editing writes back to the same file, so factory files and rows the delegate reports as not
    // writable are excluded.
    m_edit->setEnabled(!factory && m_mappingDelegate->writable(row));
    TrackingManager::instance()->logEvent(24, 0, 0, mappings.at(row).mapName, QString());
}

// Takes a cell edit over into the model. The file is not touched here; its header is written later
// by check_settings or on__btnEdit_pressed.
void settings_mapping::mapping_table_cell_changed(int row, int column)
{
    Q_UNUSED(column)
    if (row < 0 || row >= m_mappingDelegate->mappings.size())
        return;
    if (row < m_rowStates.size()) {
        int &state = m_rowStates[row];
        // The states are 0 for unchanged, 1 for edited, 2 for imported and 3 for imported and
        // edited. An edit moves 0 to 1 and 2 to 3, while 1 and 3 stay, so repeated edits lose
        // nothing.
        state = state == 0 ? 1 : state == 2 ? 3 : state;
    }
    ConsoleMapping &mapping = m_mappingDelegate->mappings[row];
    // Both columns are read back whichever one changed; a cell without an item counts as empty
    // text.
    mapping.mapName = m_mappingTable->item(row, 0) ? m_mappingTable->item(row, 0)->text() : QString();
    mapping.description = m_mappingTable->item(row, 1) ? m_mappingTable->item(row, 1)->text() : QString();
    fillMappingTable();
}

// Finds the open editor that belongs to the chosen device. The result is null if there is none,
// and the callers have to test for that.
midi_controller_edit *settings_mapping::selectedEditor() const
{
    for (midi_controller_edit *editor : midi::openMappingEditors) {
        if (editor->controller() == m_selectedDevice)
            return editor;
    }
    return nullptr;
}

// Applies the page in two steps: first the pending headers are written and imports announced, then
// the selected row becomes the device's mapping. Every path returns true, so this page never
// reports a failure.
bool settings_mapping::check_settings()
{
    midi_controller_edit *editor = selectedEditor();
    const QList<ConsoleMapping> &mappings = m_mappingDelegate->mappings;
    for (int position = 0; position < m_rowStates.size(); ++position) {
        const int state = m_rowStates.at(position);
        // A state may have no mapping at its position, so the index is checked before the header
        // is written.
        if ((state == 1 || state == 3) && position < mappings.size())
            writeMappingHeader(mappings.at(position));
        if (state == 2 || state == 3)
            announceMidiChange();
    }
    const int row = m_mappingTable->currentRow();
    // Having no selection is normal here: the renamed headers above are already written, and the
    // device keeps its mapping.
    if (row < 0 || row >= mappings.size()) {
        qDebug() << "new mapping not set, there was no selection!";
        return true;
    }
    // A reference into the shared headers, so the assignment to header.file below changes the
    // entry itself before the pairs are saved.
    ConsoleMapping &header = midi::headerForDevice(midi::deviceHeaders, m_selectedDevice);
    // The device already uses this file, so the reload, the announcement and the save are skipped.
    if (header.file == mappings.at(row).file)
        return true;
    header.file = mappings.at(row).file;
    if (editor) {
        editor->loadMapping(mappings.at(row).file, true);
        editor->commitChanges();
    }
    announceMidiChange();
    saveDeviceMappingPairs();
    return true;
}

void settings_mapping::on__btnImport_pressed()
{
    // A cancelled dialog gives an empty path, which importMidiMappingFile ignores.
    importMidiMappingFile(QFileDialog::getOpenFileName(this, tr("Import Midi Configuration File..."),
                                                       common::getAppDataPath(),
                                                       tr("DJM files (*.djm);;XML files (*.xml)")));
}

// Tests the file before anything is changed: it must be readable and belong to the device. Then it
// is copied to the user's folder, added to the list, selected through a new scan and loaded into
// the device's open editor.
void settings_mapping::importMidiMappingFile(QString path)
{
    if (path.isEmpty())
        return;
    // Only serves to test that the file can be read; the header is read separately below.
    QDomDocument document;
    QString error;
    if (!midi::load_mapping_document(path, document, &error)) {
        QMessageBox box(QMessageBox::NoIcon, tr("Import"),
                        tr("%1 is not a mapping file that can be read: %2.").arg(QFileInfo(path).fileName(), error),
                        QMessageBox::Ok, this);
        box.setStyleSheet(QString::fromLatin1(common::blackDialogStyle) + QString::fromLatin1(common::darkButtonStyle));
        box.exec();
        return;
    }
    const ConsoleMapping header = readConsoleMapping(path);
    // A default console_id means no device has been chosen yet. The file is then compared with the
    // first active console, and if there is no active console a file for any device is accepted.
    const bool chosen = !(m_selectedDevice == console_id());
    const bool belongs = chosen ? header.id == m_selectedDevice
                                : midi::activeConsoles.isEmpty() || header.id == midi::activeConsoles.first();
    if (!belongs) {
        QMessageBox box(QMessageBox::NoIcon, tr("File doesn't corespond!"),
                        tr("XML file does not corespond to the currently selected device!"), QMessageBox::Ok, this);
        box.setStyleSheet(QString::fromLatin1(common::blackDialogStyle) + QString::fromLatin1(common::darkButtonStyle));
        box.button(QMessageBox::Ok)->setFixedSize(75, 23);
        box.exec();
        return;
    }
    // Only the file name is kept: the copy lands in the user's mapping folder whatever the source path held.
    const QString fileName = QFileInfo(path).fileName();
    // A path ending in a slash has no file name, and "." or ".." would make the target a folder.
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return;
    QDir().mkpath(userMappingFolder());
    const QString target = common::normalizePath(userMappingFolder() + QLatin1Char('/') + fileName);
    TrackingManager::instance()->logEvent(25, 0, 0, fileName, QString());
    // If the chosen file already is the target there is nothing to copy, and going on would remove
    // the source itself before the copy.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        if (QFileInfo::exists(target)) {
            const auto answer = QMessageBox::question(this, tr("Import"),
                                                      fileName + tr(" already exists. Do you want to overwrite it?"),
                                                      QMessageBox::Yes | QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
            // QFile::copy does not overwrite, so the old file has to go first.
            QFile::remove(target);
        }
        QFile::copy(path, target);
    }
    m_mappingDelegate->mappings.append(header);
    // State 2 marks the new entry as imported, which makes check_settings announce a MIDI change.
    m_rowStates.append(2);
    // Set before the scan starts, so that midi_list_populate_finished can select the imported
    // file.
    m_pathToSelect = target;
    if (!midi::activeConsoles.isEmpty()) {
        m_selectedDevice = midi::activeConsoles.first();
        startFinder(m_selectedDevice);
    }
    for (midi_controller_edit *editor : midi::openMappingEditors) {
        if (editor->controller() == header.id) {
            editor->loadMapping(target, true);
            editor->fillCommandTable();
            break;
        }
    }
}

void settings_mapping::on__btnDelete_pressed()
{
    const int row = m_mappingTable->currentRow();
    if (row < 0 || row >= m_mappingDelegate->mappings.size())
        return;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("QUAVEX"));
    box.setText(QStringLiteral("<center style =\"font-weight: bold;color : #E6E6E6 \">%1</center>")
                    .arg(tr("Are you sure you want to delete the selected midi mapping?")));
    box.setIconPixmap(QPixmap(QStringLiteral(":/closeDialog/res/warning_sign.png")));
    box.setStyleSheet(QString::fromLatin1(deleteBoxStyle));
    QPushButton *remove = box.addButton(tr("Delete"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    // The buttons are at least as large as their background picture, since a border image is
    // stretched to the size of the button.
    const QSize buttonSize = QPixmap(QStringLiteral(":/closeDialog/res/btn_normal.png")).size();
    for (QPushButton *button : {remove, cancel}) {
        button->setMinimumSize(buttonSize);
        button->setStyleSheet(QString::fromLatin1(deleteButtonStyle));
    }
    box.setDefaultButton(remove);
    // Makes Escape and closing the box count as Cancel, so the test after exec() covers them too.
    // Enter triggers the default button, Delete.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == cancel)
        return;
    // Copied out before the entry is removed from the list.
    const QString file = m_mappingDelegate->mappings.at(row).file;
    // Only files of the user's folder are removed, whatever a list holds.
    if (inUserFolder(file))
        QFile::remove(file);
    m_mappingDelegate->mappings.removeAt(row);
    // The state goes together with its mapping; otherwise the states of all later rows would shift
    // to the wrong entries.
    if (row < m_rowStates.size())
        m_rowStates.removeAt(row);
    fillMappingTable();
}

// Supplies the name used in the descriptions of new and duplicated mappings, with a fixed text if
// no editor is open or its controller has no name.
QString settings_mapping::selectedControllerName() const
{
    const midi_controller_edit *editor = selectedEditor();
    if (!editor || editor->controller().names.isEmpty())
        return QStringLiteral("Current Device");
    return editor->controller().names.first();
}

// Selects an entry just appended to the model; the table must be refilled first, because the entry
// has no row until then.
void settings_mapping::selectLastRow()
{
    fillMappingTable();
    m_mappingTable->selectRow(m_mappingTable->rowCount() - 1);
}

// Adds a list entry only; writing the file is left to the caller. With prefix "Mapping" and number
// 3 the name is "Mapping 3" and the file "Mapping 3.xml" in the user's folder. It returns false,
// with the list unchanged, if a list that has entries would need number 100 or more.
bool settings_mapping::appendNumbered(const QString &prefix, const QString &descriptionPrefix)
{
    const int number = nextMappingNumber(m_mappingDelegate->mappings, prefix);
    if (!m_mappingDelegate->mappings.isEmpty() && number >= 100) {
        qDebug() << "can't create midi mapping higher than 99, rename some of the others";
        return false;
    }
    ConsoleMapping mapping;
    mapping.mapName = prefix + QLatin1Char(' ') + QString::number(number);
    mapping.file =
        common::normalizePath(userMappingFolder() + QLatin1Char('/') + mapping.mapName + QStringLiteral(".xml"));
    mapping.id = m_selectedDevice;
    mapping.description = descriptionPrefix + selectedControllerName();
    m_mappingDelegate->mappings.append(mapping);
    // State 0, as a later edit in the table is what makes a header write pending.
    m_rowStates.append(0);
    return true;
}

void settings_mapping::on__btnNew_pressed()
{
    if (!appendNumbered(QStringLiteral("Mapping"), QStringLiteral("New mapping for ")))
        return;
    if (midi_controller_edit *editor = selectedEditor()) {
        QDir().mkpath(userMappingFolder());
        // The pointer refers into the list and holds only until the list changes, so it must not
        // be kept beyond this step.
        editor->writeNewMapping(QString(), &m_mappingDelegate->mappings.last());
    }
    selectLastRow();
}

void settings_mapping::on__btnDuplicate_pressed()
{
    const int row = m_mappingTable->currentRow();
    if (row < 0 || row >= m_mappingDelegate->mappings.size())
        return;
    // Read before appendNumbered adds the entry; the text is a copy of its own and does not depend
    // on the list afterwards.
    const QString source = m_mappingDelegate->mappings.at(row).file;
    if (!appendNumbered(QStringLiteral("Duplicate"), QStringLiteral("Duplicate mapping for ")))
        return;
    const ConsoleMapping &copy = m_mappingDelegate->mappings.last();
    QDir().mkpath(userMappingFolder());
    // A copy never replaces an existing file.
    QFile::copy(source, copy.file);
    // The copied file still carries the name and description of its source, so the header is
    // written after the copy, not before.
    writeMappingHeader(copy);
    selectLastRow();
}

// Starts an edit that ends in receivedMappingEditFinished. Pending names and descriptions are
// written first, because the mapping is then read from the file and would otherwise show the old
// header.
void settings_mapping::on__btnEdit_pressed()
{
    const QList<ConsoleMapping> &mappings = m_mappingDelegate->mappings;
    for (int position = 0; position < m_rowStates.size(); ++position) {
        const int state = m_rowStates.at(position);
        if ((state == 1 || state == 3) && position < mappings.size())
            writeMappingHeader(mappings.at(position));
    }
    const int row = m_mappingTable->currentRow();
    app_settings &hub = app_settings::instance();
    // One learn session at a time: the flag set below is cleared again only when the edit is
    // finished.
    if (row < 0 || row >= mappings.size() || hub.learnModeActive)
        return;
    hub.learnModeActive = true;
    settings_manager::instance()->hide_settings();
    // The page owns this data, while the signal below passes a bare pointer to it. It therefore
    // has to live until the finished signal arrives.
    m_editedMapping = std::make_unique<MappingData>();
    m_editedRow = row;
    MappingData &edited = *m_editedMapping;
    // A local copy, so that the read cannot alter the chosen device.
    console_id device = m_selectedDevice;
    if (midi::read_mapping_file(edited.helpUrl, edited.picture, edited.sysex, edited.onStart, edited.onExit,
                                edited.colors, edited.controls, edited.mappings, edited.header, edited.master, device,
                                mappings.at(row).file, true))
        edited.device = m_selectedDevice;
    m_pathToSelect = edited.header.file;
    QList<int> actions;
    for (const midi::ControlMapping &binding : edited.mappings)
        actions.append(binding.action);
    // Set before the signal, so that its receivers already find the actions of this mapping; they
    // are cleared when the edit ends.
    common::setEditedMappingActions(actions);
    emit hub.mapping_mode_changed(m_editedMapping.get());
}

// Ends an edit started by on__btnEdit_pressed. A completed edit is written to the file, reloaded
// by the open editor, put into the shared mappings and announced, in that order; a cancelled one
// only restores the window and the learn state.
void settings_mapping::receivedMappingEditFinished(bool complete)
{
    // The signal comes from the shared app_settings object, so it is ignored if this page has no
    // edit in progress.
    if (!m_editedMapping)
        return;
    MappingData &edited = *m_editedMapping;
    const QList<ConsoleMapping> &mappings = m_mappingDelegate->mappings;
    // The list may have been replaced during the edit, so the row is looked up again by file.
    // Without a match the row remembered by on__btnEdit_pressed stays in use.
    for (int row = mappings.size() - 1; row >= 0; --row) {
        if (mappings.at(row).file == edited.header.file) {
            m_editedRow = row;
            break;
        }
    }
    // Done before complete is tested, so that a cancelled edit leaves learn mode as well.
    app_settings::instance().learnModeActive = false;
    common::setEditedMappingActions({});
    settings_manager::instance()->show_settings(false);
    if (complete) {
        if (m_editedRow >= 0 && m_editedRow < mappings.size()) {
            // The row's file is the target, also when reading it left the header without one.
            ConsoleMapping header = edited.header;
            header.file = mappings.at(m_editedRow).file;
            midi::write_mapping_file(edited.helpUrl, edited.picture, edited.sysex, edited.onStart, edited.onExit,
                                     edited.colors, edited.controls, edited.mappings, edited.master, m_selectedDevice,
                                     header.file, &header);
            m_editedRow = -1;
        }
        for (midi_controller_edit *editor : midi::openMappingEditors) {
            // The editor takes the edited controls over by reading back the file just written.
            if (editor->controller() == edited.device && editor->mappingFilePath() == edited.header.file) {
                editor->loadMapping(edited.header.file, true);
                break;
            }
        }
        // mappingsForDevice gives access to the stored entry itself, so this assignment replaces
        // the device's bindings before the announcement goes out.
        midi::mappingsForDevice(midi::deviceMappings, edited.device) = edited.mappings;
        announceMidiChange();
    }
    // Comes last because edited refers to this object. Once it is gone, a further finished signal
    // returns at the first test.
    m_editedMapping.reset();
}

} // namespace dj
