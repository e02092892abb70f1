/*
 * Builds a page that edits one controller's mapping as a two-column table, control on the left and
 * action on the right. The bindings live in shared per-device lists, and a table row number is
 * also the index into that list, so whatever changes the list must refill the table. Cell edits go
 * from an editor widget through the delegate into the binding, and the cell is then rewritten from
 * it. Learning runs on an application-wide flag that must be set before the cell editor is
 * created. A snapshot of the page's state lets changes be reverted until they are committed.
 */
#include "settings/controllers/midi_controller_edit.h"

#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "midi/mapping_files.h"
#include "midi/midi_controller.h"
#include "midi/midi_message.h"
#include "settings/controllers/controller_dialog_style.h"
#include "settings/controllers/message_edit.h"
#include "settings/controllers/midi_debug_widget.h"
#include "settings/controllers/value_edit.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace dj {

namespace {

constexpr int kCommandColumnWidth = 250;
// Taken from the table's width to size the second column: the 250 of the first column plus 4
// pixels to spare. A table 600 wide gets 346 for the action, and the two columns together take
// 596.
constexpr int kActionColumnMargin = 254;

// The flag belongs to the whole application, not to one page. Command widgets read it when they
// are built and painted, and the delegate reads it when it commits, so it decides which of two
// paths an edit takes.
bool learnModeOn()
{
    return app_settings::instance().learnModeActive;
}

void setLearnMode(bool on)
{
    app_settings::instance().learnModeActive = on;
}

void announceMidiChange()
{
    emit app_settings::instance().settings_changed(SETTINGS_MIDI);
}

// The first port name, or the key text of a controller without one.
QString shownName(const console_id &controller)
{
    return controller.names.isEmpty() ? controller.toString() : controller.names.first();
}

// Table keys are put in a fixed order for the combo box. QString comparison goes by character
// code, so capitals come first: "Zoom" is listed before "cue".
QStringList sortedNames(const ControlTable &controls)
{
    QStringList names = controls.keys();
    std::sort(names.begin(), names.end());
    return names;
}

// Pads with zeros to four hex digits, which is also the maximum length of the VID and PID fields:
// 2621 becomes "0A3D".
QString usbIdText(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

QLineEdit *readOnlyLine(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    return edit;
}

QPushButton *button(const char *name, const QString &text, QWidget *parent)
{
    auto *pushButton = new QPushButton(text, parent);
    pushButton->setObjectName(QLatin1String(name));
    return pushButton;
}

} // namespace

// An ignored wheel event passes on to the parent, so scrolling with the pointer over the box does
// not change the chosen control.
void MidiComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

// Comes in two forms, chosen once by the learn flag. While learning it has no combo box and only
// waits for a MIDI action; otherwise it offers the known controls and an edit button. Code that
// uses the combo box must therefore check for null first.
MidiCommandWidget::MidiCommandWidget(int row, const console_id &controller, ControlTable *controls, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_controller(controller)
    , m_controls(controls)
{
    if (learnModeOn()) {
        QFont italic = font();
        italic.setItalic(true);
        setFont(italic);
        m_displayText = tr("Waiting for MIDI input...");
        connect(midi::MidiController::instance(), &midi::MidiController::send_midi_action, this,
                &MidiCommandWidget::receive_midi_event);
        return;
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_comboBox = new MidiComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("midiComboBox"));
    m_comboBox->setEditable(true);
    fillNames();
    const QList<midi::ControlMapping> &bindings = midi::mappingsForDevice(midi::deviceMappings, m_controller);
    const QString name = row >= 0 && row < bindings.size() ? bindings.at(row).control.name : QString();
    // findText gives -1 for a name that is not in the table, such as the empty name of a new
    // binding, and the box then starts with nothing chosen.
    m_comboBox->setCurrentIndex(m_comboBox->findText(name));
    layout->addWidget(m_comboBox, 1);
    auto *edit = new QPushButton(tr("Edit"), this);
    edit->setObjectName(QStringLiteral("editPushButton"));
    connect(edit, &QPushButton::clicked, this, &MidiCommandWidget::edit_midi_event);
    layout->addWidget(edit);
    setFocusPolicy(Qt::NoFocus);
    // The view gives focus to the editor widget as a whole; the proxy hands it on to the combo box
    // so that typing works at once.
    setFocusProxy(m_comboBox);
}

void MidiCommandWidget::fillNames()
{
    m_comboBox->clear();
    m_comboBox->addItems(sortedNames(*m_controls));
}

void MidiCommandWidget::paintEvent(QPaintEvent *event)
{
    if (!learnModeOn()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::darkBlue);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_displayText);
}

// The message itself is not looked at here. Ending the edit makes the delegate commit and close
// this widget; the control is put into the binding by
// midi_controller_edit::receive_midi_control_learn.
void MidiCommandWidget::receive_midi_event()
{
    emit editingFinished();
}

// Opens the HID or MIDI dialog on the control whose name is in the box. An unknown name yields a
// default control that takes the typed text as its name, so the same path creates and edits.
// Cancelling leaves the control table as it was.
void MidiCommandWidget::edit_midi_event()
{
    if (!m_comboBox)
        return;
    const QString typed = m_comboBox->currentText();
    midi::MidiControl control = m_controls->value(typed);
    if (control.name.isEmpty())
        control.name = typed;
    bool accepted = false;
    if (m_controller.hid) {
        hid_message_edit editor(control, this);
        accepted = editor.exec() == QDialog::Accepted;
        control = editor.control();
    } else {
        midi_message_edit editor(control, this);
        accepted = editor.exec() == QDialog::Accepted;
        control = editor.control();
    }
    m_comboBox->setFocus();
    if (!accepted)
        return;
    // Stored under the name the dialog returned, which may differ from the typed one. The list is
    // refilled next, which clears the box, so the entry has to be selected again before
    // editingFinished leads to a commit that reads it.
    m_controls->insert(control.name, control);
    fillNames();
    m_comboBox->setCurrentIndex(m_comboBox->findText(control.name));
    emit editingFinished();
}

MidiActionItemDelegate::MidiActionItemDelegate(ControlTable *controls, const console_id &controller, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_controls(controls)
    , m_controller(controller)
{
    // Made before the table connects to it: the binding takes its control before the table writes the cell.
    connect(this, &QAbstractItemDelegate::commitData, this, &MidiActionItemDelegate::commitMidiData);
}

// Looked up at each call instead of being kept, because loading and reverting remove the device's
// list and put another in its place. The reference is writable even from const methods, since
// setModelData has to be const and still changes bindings.
QList<midi::ControlMapping> &MidiActionItemDelegate::bindings() const
{
    return midi::mappingsForDevice(midi::deviceMappings, m_controller);
}

// Column 0 gets the command widget, whose editingFinished is wired to the commit-and-close slot.
// Column 1 gets the standard text editor, so an action can be typed as a string. Other columns
// cannot be edited.
QWidget *MidiActionItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    if (index.column() == 0) {
        auto *editor = new MidiCommandWidget(index.row(), m_controller, m_controls, parent);
        connect(editor, &MidiCommandWidget::editingFinished, this, &MidiActionItemDelegate::commitAndCloseMidiEditor);
        return editor;
    }
    if (index.column() == 1)
        return QStyledItemDelegate::createEditor(parent, option, index);
    return nullptr;
}

// Reads the text shown in the cell, not the binding, so a newly typed string must be in the model
// before this is called. False means the text is not a valid action string.
bool MidiActionItemDelegate::parseCell(const QModelIndex &index, midi::ControlMapping &parsed)
{
    const QString text = index.data().toString();
    qDebug().noquote() << text;
    return midi::parse_action_string(text, parsed.action, parsed.channel, parsed.value, parsed.conditions,
                                     parsed.takeover, parsed.takeoverBuddies);
}

// Starts the dialog from the parsed values and writes to the binding only on acceptance. The
// dialog works on local copies, so cancelling leaves both arguments alone. Takeover settings are
// not part of it; callers copy those from the parsed text themselves.
bool MidiActionItemDelegate::editAction(const QString &title, midi::ControlMapping &binding,
                                        const midi::ControlMapping &parsed) const
{
    int action = parsed.action;
    int channel = parsed.channel;
    control_value value = parsed.value;
    int conditions[4] = {parsed.conditions[0], parsed.conditions[1], parsed.conditions[2], parsed.conditions[3]};
    value_edit editor(action, channel, value, conditions, qobject_cast<QWidget *>(parent()));
    editor.setStyleSheet(QLatin1String(actionEditorStyle));
    editor.setWindowTitle(title);
    if (editor.exec() != QDialog::Accepted)
        return false;
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
    std::copy(std::begin(conditions), std::end(conditions), binding.conditions.begin());
    return true;
}

// Handles the double click on an action by opening the dialog, and returns true so that the view
// does not start its text editor as well. False for column 0 lets the view open the command widget
// in the usual way.
bool MidiActionItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (index.row() < 0 || index.row() >= bindings().size() || index.column() == 0)
        return false;
    if (index.column() != 1) {
        qDebug() << "Unknown column";
        return false;
    }
    midi::ControlMapping parsed;
    parseCell(index, parsed);
    midi::ControlMapping &binding = bindings()[index.row()];
    if (editAction(tr("Edit action"), binding, parsed)) {
        binding.takeover = parsed.takeover;
        binding.takeoverBuddies = parsed.takeoverBuddies;
        announceMidiChange();
    }
    // Runs after a cancel too, so the cell always shows the binding's own text in the form
    // write_action_string gives it.
    model->setData(index, midi::write_action_string(bindings().at(index.row())));
    return true;
}

// Writes an edited cell back to its binding. Typed action text that parses replaces all the action
// fields; text that does not parse opens the dialog, and cancelling that keeps the old binding.
// Either way the cell is rewritten from the binding, so rejected text does not stay in the table.
void MidiActionItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (index.row() < 0 || index.row() >= bindings().size())
        return;
    if (index.column() == 0) {
        QStyledItemDelegate::setModelData(editor, model, index);
        // Replaces what the base class wrote. commitMidiData has already run for this commit, so
        // the binding's name is the result: the chosen control, or the earlier one when the choice
        // was given up.
        model->setData(index, bindings().at(index.row()).control.name);
        return;
    }
    if (index.column() != 1) {
        qDebug() << "Unknown column";
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
    midi::ControlMapping parsed;
    midi::ControlMapping &binding = bindings()[index.row()];
    if (parseCell(index, parsed)) {
        binding.action = parsed.action;
        binding.channel = parsed.channel;
        binding.value = parsed.value;
        binding.conditions = parsed.conditions;
        binding.takeover = parsed.takeover;
        binding.takeoverBuddies = parsed.takeoverBuddies;
    } else if (editAction(tr("Invalid action string"), binding, parsed)) {
        binding.takeover = parsed.takeover;
        binding.takeoverBuddies = parsed.takeoverBuddies;
    }
    model->setData(index, midi::write_action_string(bindings().at(index.row())));
    announceMidiChange();
}

// Gives the binding the control named in the combo box. While learning there is no box to read and
// the page sets the control itself, so nothing is done here.
void MidiActionItemDelegate::commitMidiData(QWidget *editor)
{
    auto *command = qobject_cast<MidiCommandWidget *>(editor);
    if (learnModeOn() || !command || !command->comboBox())
        return;
    QString name = command->comboBox()->currentText();
    if (!m_controls->contains(name)) {
        // An unknown name must first be defined. Accepting the dialog emits editingFinished, which
        // commits again from inside this call, now with a known name; the outer call then assigns
        // the same control once more. The name is read again because the dialog can change it.
        command->edit_midi_event();
        name = command->comboBox()->currentText();
        if (!m_controls->contains(name))
            return;
    }
    QList<midi::ControlMapping> &list = bindings();
    if (command->row() >= 0 && command->row() < list.size())
        list[command->row()].control = m_controls->value(name);
}

// Reached through a command widget's signal, as sender() has to name the editor. The commit comes
// before the close because it still reads the widget.
void MidiActionItemDelegate::commitAndCloseMidiEditor()
{
    auto *editor = qobject_cast<MidiCommandWidget *>(sender());
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    announceMidiChange();
}

namespace midi {
// Holds plain pointers and owns none of the pages; each page removes itself in its destructor so
// that no dead pointer is left behind.
QList<midi_controller_edit *> openMappingEditors;
}

// The order matters: buildForm makes the widgets the rest fills in, and the table is filled only
// once the bindings have been read.
midi_controller_edit::midi_controller_edit(const console_id &controller, const QString &mappingPath, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    buildForm();
    setStyleSheet(QLatin1String(controllerDialogStyle));
    if (m_controller.hid) {
        m_learn->setText(tr("Learn action"));
        m_debug->hide();
    }
    auto *delegate = new MidiActionItemDelegate(&m_controls, m_controller, m_table);
    m_table->setItemDelegate(delegate);
    m_vid->setText(usbIdText(m_controller.vendorId));
    m_pid->setText(usbIdText(m_controller.productId));
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, &midi_controller_edit::receive_closeEditor);
    // The parent may be any widget, so its meta-object is asked whether it has the slot; the
    // signature must be written without spaces to be found. The connection has to exist before
    // loadMapping, which can emit consoleConnected while this constructor is still running.
    if (parent && parent->metaObject()->indexOfSlot("receiveConsoleConnected(QString,QString,console_id*)") >= 0)
        connect(this, SIGNAL(consoleConnected(QString, QString, console_id *)), parent,
                SLOT(receiveConsoleConnected(QString, QString, console_id *)));
    loadMapping(mappingPath, true);
    fillCommandTable();
}

// The learn flag is shared, so m_learning tells whether this page was the one that turned it on. A
// page that did not start learning leaves the mode alone when it goes.
midi_controller_edit::~midi_controller_edit()
{
    midi::openMappingEditors.removeAll(this);
    // A tab closed (its controller unplugged) while it learns: the controllers and the window come back.
    if (m_learning && learnModeOn()) {
        setLearnMode(false);
        settings_manager::instance()->show_settings(false);
    }
}

// Creates all widgets and connects the buttons. fillCommandTable and readMapping use the table,
// the buttons and the refusal label without a null check, so this must run before them.
void midi_controller_edit::buildForm()
{
    setObjectName(QStringLiteral("midi_controller_edit"));
    setWindowTitle(tr("Form"));
    resize(453, 300);
    auto *layout = new QVBoxLayout(this);

    auto *header = new QGridLayout;
    header->addWidget(new QLabel(tr("Mapping name:"), this), 0, 0);
    m_mappingName = readOnlyLine("_mappingNameLineEdit", this);
    header->addWidget(m_mappingName, 0, 1);
    header->addWidget(new QLabel(tr("Mapping description:"), this), 1, 0);
    m_mappingDescription = readOnlyLine("_mappingDescriptionLineEdit", this);
    header->addWidget(m_mappingDescription, 1, 1);
    layout->addLayout(header);

    auto *ids = new QHBoxLayout;
    ids->addWidget(new QLabel(tr("VID:"), this));
    m_vid = readOnlyLine("_VIDLineEdit", this);
    m_vid->setMaxLength(4);
    ids->addWidget(m_vid);
    ids->addWidget(new QLabel(tr("PID:"), this));
    m_pid = readOnlyLine("_PIDLineEdit", this);
    m_pid->setMaxLength(4);
    ids->addWidget(m_pid);
    auto *versionLabel = new QLabel(tr("Version:"), this);
    versionLabel->setObjectName(QStringLiteral("_versionLabel"));
    ids->addWidget(versionLabel);
    m_version = readOnlyLine("_versionLineEdit", this);
    ids->addWidget(m_version);
    ids->addStretch();
    layout->addLayout(ids);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("_midi_table_widget"));
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("Midi command"), tr("Action")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    QPalette palette = m_table->palette();
    // The same colours are set for all three groups so that the selected row looks the same when
    // the table loses focus or is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, QColor(49, 106, 197));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    m_table->setPalette(palette);
    m_table->setColumnWidth(0, kCommandColumnWidth);
    layout->addWidget(m_table, 1);

    auto *edits = new QHBoxLayout;
    edits->addStretch();
    m_add = button("_addMIDIMapPushButton", QStringLiteral("+"), this);
    m_add->setFixedSize(23, 23);
    edits->addWidget(m_add);
    m_delete = button("_delMIDIMapPushButton", QStringLiteral("X"), this);
    m_delete->setFixedSize(23, 23);
    edits->addWidget(m_delete);
    edits->addStretch();
    m_debug = button("_debugPushButton", tr("Debug"), this);
    edits->addWidget(m_debug);
    m_learn = button("_learnMIDIMapPushButton", tr("Midi Learn"), this);
    m_learn->setMinimumWidth(150);
    edits->addWidget(m_learn);
    edits->addStretch();
    layout->addLayout(edits);

    auto *files = new QHBoxLayout;
    files->addStretch();
    auto *factory = button("_factoryMIDIMapPushButton", tr("Factory settings"), this);
    files->addWidget(factory);
    auto *import = button("_ImportMIDIMapPushButton", tr("Import"), this);
    files->addWidget(import);
    m_export = button("_ExportMIDIMapPushButton", tr("Export"), this);
    files->addWidget(m_export);
    files->addStretch();
    layout->addLayout(files);

    // Why the last file named or imported was not read.
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("_mappingRefusedLabel"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #ff6b6b;"));
    m_refusal->hide();
    layout->addWidget(m_refusal);

    connect(m_add, &QPushButton::clicked, this, &midi_controller_edit::on__addMIDIMapPushButton_clicked);
    connect(m_delete, &QPushButton::clicked, this, &midi_controller_edit::on__delMIDIMapPushButton_clicked);
    connect(factory, &QPushButton::clicked, this, &midi_controller_edit::on__factoryMIDIMapPushButton_clicked);
    connect(m_learn, &QPushButton::clicked, this, &midi_controller_edit::on__learnMIDIMapPushButton_clicked);
    connect(m_debug, &QPushButton::clicked, this, &midi_controller_edit::on__debugPushButton_clicked);
    connect(m_export, &QPushButton::clicked, this, &midi_controller_edit::on__ExportMIDIMapPushButton_clicked);
    connect(import, &QPushButton::clicked, this, &midi_controller_edit::on__ImportMIDIMapPushButton_clicked);
}

QList<midi::ControlMapping> &midi_controller_edit::bindings()
{
    return midi::mappingsForDevice(midi::deviceMappings, m_controller);
}

void midi_controller_edit::announceChange()
{
    announceMidiChange();
}

// Reads a mapping and makes the result the state that revertChanges returns to. Import calls
// readMapping directly because it must not move that state.
bool midi_controller_edit::loadMapping(const QString &path, bool withHeader)
{
    const bool loaded = readMapping(path, withHeader);
    keepAsSaved();
    return loaded;
}

// Reads the file named, or the one found for this controller when the path is empty or is not a
// file. Header and master flag are read into local copies that start from the present values, and
// they reach the shared tables only after a successful read. On success the path also becomes
// m_mappingPath, which savePath later starts from.
bool midi_controller_edit::readMapping(const QString &path, bool withHeader)
{
    const QString resolved =
        !path.isEmpty() && QFileInfo(path).isFile() ? path : midi::find_mapping_file(m_controller, false);
    // A file that does not read changes nothing loaded: the bindings are read beside the loaded ones.
    QList<midi::ControlMapping> read;
    ConsoleMapping header = midi::headerForDevice(midi::deviceHeaders, m_controller);
    bool master = midi::flagForDevice(midi::deviceMasterFlags, m_controller);
    QString error;
    const bool loaded = midi::read_mapping_file(m_helpUrl, m_picture, m_sysex, m_onStart, m_onExit, m_colors,
                                                m_controls, read, header, master, m_controller, resolved, withHeader,
                                                &error);
    // A controller without a mapping file yet has nothing to be told.
    m_refusal->setVisible(!loaded && !resolved.isEmpty());
    if (!loaded) {
        m_refusal->setText(tr("%1 was not read: %2. The mapping is unchanged.")
                               .arg(QDir::toNativeSeparators(resolved), error));
        return false;
    }
    midi::removeDevice(midi::deviceMappings, m_controller);
    bindings() = read;
    midi::headerForDevice(midi::deviceHeaders, m_controller) = header;
    midi::flagForDevice(midi::deviceMasterFlags, m_controller) = master;
    // The manager knows the controller's sound card before anyone hears it connected.
    midi::MidiController::instance()->updateDeviceIdentity(console_id(m_controller));
    if (!m_controller.names.isEmpty())
        emit consoleConnected(m_controller.names.last(), m_picture, &m_controller);
    publishParts();
    m_mappingName->setText(header.mapName);
    m_mappingDescription->setText(header.description);
    m_version->setText(header.version);
    m_mappingPath = resolved;
    return true;
}

// Copies the page's own parts into the shared per-device tables. It has to follow any change to
// those members, as after a read or a revert, or the tables would keep the previous values.
void midi_controller_edit::publishParts()
{
    midi::listForDevice(midi::deviceOnStart, m_controller) = m_onStart;
    midi::listForDevice(midi::deviceOnExit, m_controller) = m_onExit;
    midi::textForDevice(midi::deviceHelpUrls, m_controller) = m_helpUrl;
    midi::entryForDevice(midi::deviceColors, m_controller) = m_colors;
}

// Takes the snapshot that revertChanges restores. Bindings and master flag come from the shared
// tables, the rest from the page's members.
void midi_controller_edit::keepAsSaved()
{
    if (!midi::sameControls(m_saved.controls, m_controls))
        m_saved.controls = m_controls;
    m_saved.mappings = bindings();
    m_saved.helpUrl = m_helpUrl;
    m_saved.picture = m_picture;
    m_saved.sysex = m_sysex;
    m_saved.onStart = m_onStart;
    m_saved.onExit = m_onExit;
    m_saved.colors = m_colors;
    m_saved.master = midi::flagForDevice(midi::deviceMasterFlags, m_controller);
}

// Rebuilds the table from the bindings so that row and index agree again. clear() also removes the
// header labels and the selection, so the labels are set anew here and callers that need a
// selected row must set it afterwards.
void midi_controller_edit::fillCommandTable()
{
    const QList<midi::ControlMapping> &list = bindings();
    m_table->clear();
    m_table->setRowCount(list.size());
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("Midi command"), tr("Action")});
    for (int row = 0; row < list.size(); ++row) {
        auto *command = new QTableWidgetItem(list.at(row).control.name);
        command->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(row, 0, command);
        m_table->setItem(row, 1, new QTableWidgetItem(midi::write_action_string(list.at(row))));
    }
    m_table->setColumnWidth(0, kCommandColumnWidth);
    m_delete->setEnabled(m_table->rowCount() > 0);
    m_export->setEnabled(m_table->rowCount() > 0);
}

// Saves over the current file only if it lies in the user's mapping folder; a mapping loaded from
// elsewhere gets a path looked up in the user folder instead. Canonical paths are compared so that
// links and relative parts do not matter. They are empty for a folder that does not exist, hence
// the check before two empty strings could match.
QString midi_controller_edit::savePath() const
{
    const QString userFolder = midi::mappingFolders().user;
    const QString folder = QFileInfo(m_mappingPath).absoluteDir().canonicalPath();
    if (!m_mappingPath.isEmpty() && !folder.isEmpty() && folder == QDir(userFolder).canonicalPath())
        return m_mappingPath;
    return midi::find_mapping_file(m_controller, true, {userFolder, userFolder});
}

// Makes the present state the saved one and writes it to the user's folder. Without controls there
// is nothing to write, and that counts as success.
bool midi_controller_edit::commitChanges()
{
    keepAsSaved();
    if (m_controls.isEmpty())
        return true;
    const QString path = savePath();
    if (!saveMapping(path, QString()))
        return false;
    m_mappingPath = path;
    return true;
}

// Puts the snapshot back into the members and the shared tables, then refills the table from them.
// Learning ends as well, since the row it was meant for may be gone.
void midi_controller_edit::revertChanges()
{
    m_controls = m_saved.controls;
    midi::removeDevice(midi::deviceMappings, m_controller);
    bindings() = m_saved.mappings;
    m_helpUrl = m_saved.helpUrl;
    m_picture = m_saved.picture;
    m_sysex = m_saved.sysex;
    m_onStart = m_saved.onStart;
    m_onExit = m_saved.onExit;
    m_colors = m_saved.colors;
    midi::flagForDevice(midi::deviceMasterFlags, m_controller) = m_saved.master;
    publishParts();
    fillCommandTable();
    setLearnMode(false);
    m_learning = false;
}

// Writes the page's state to the path. The device's header is passed along only when an override
// path is given, and then as a copy carrying that path, so the stored header does not change.
bool midi_controller_edit::saveMapping(const QString &path, const QString &overridePath)
{
    if (m_controls.isEmpty())
        return true;
    ConsoleMapping header = midi::headerForDevice(midi::deviceHeaders, m_controller);
    header.file = overridePath;
    return midi::write_mapping_file(m_helpUrl, m_picture, m_sysex, m_onStart, m_onExit, m_colors, m_controls,
                                    bindings(), midi::flagForDevice(midi::deviceMasterFlags, m_controller),
                                    m_controller, path, overridePath.isEmpty() ? nullptr : &header);
}

// Writes a file with this controller's identity, help, picture, sysex and start and exit parts,
// but with no colours, controls or bindings and the master flag off.
bool midi_controller_edit::writeNewMapping(const QString &path, const ConsoleMapping *header)
{
    return midi::write_mapping_file(m_helpUrl, m_picture, m_sysex, m_onStart, m_onExit, {}, {}, {}, false,
                                    m_controller, path, header);
}

int midi_controller_edit::selectedRow() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

// Adds at the end and selects the new row, which refilling the table would otherwise leave
// unselected. selectedRow depends on that selection when a learned action arrives.
void midi_controller_edit::appendBinding(const midi::ControlMapping &binding, int column)
{
    bindings().append(binding);
    fillCommandTable();
    m_table->setCurrentCell(m_table->rowCount() - 1, column);
}

void midi_controller_edit::on__addMIDIMapPushButton_clicked()
{
    appendBinding(midi::ControlMapping(), 0);
}

void midi_controller_edit::on__delMIDIMapPushButton_clicked()
{
    const int row = selectedRow();
    if (row >= 0 && row < bindings().size())
        bindings().removeAt(row);
    fillCommandTable();
    announceChange();
}

void midi_controller_edit::on__debugPushButton_clicked()
{
    midiDebugWidget monitor(console_id(m_controller), this);
    monitor.exec();
}

void midi_controller_edit::on__factoryMIDIMapPushButton_clicked()
{
    QWidget *window = nativeParentWidget();
    QMessageBox box(QMessageBox::Question, QString(),
                    QStringLiteral("<center style=\"font-weight: bold;color : #E6E6E6\">%1</center>")
                        .arg(tr("Are you sure you want to return to factory settings?")),
                    QMessageBox::Yes | QMessageBox::No, window ? window : this);
    box.setDefaultButton(QMessageBox::No);
    box.setStyleSheet(QStringLiteral("QDialog{ font-weight=bold;border-width: 4px; background:#262626;}")
                      + QLatin1String(controllerDialogStyle) + QStringLiteral("QPushButton { height:23; width: 75;}"));
    if (box.exec() != QMessageBox::Yes)
        return;
    // Looks up the file for a default console_id, not for this controller; if that gives no file,
    // readMapping falls back to this controller's own. As loadMapping is used, the result becomes
    // the saved state.
    loadMapping(midi::find_mapping_file(console_id(), false), true);
    fillCommandTable();
    announceChange();
}

void midi_controller_edit::on__ImportMIDIMapPushButton_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import Midi Configuration File..."),
                                                      common::getAppDataPath(), tr("XML files (*.xml)"));
    if (path.isEmpty())
        return;
    // The mapping is saved where it was: an imported file is only read. What
    // it replaces stays the saved state until the page is applied.
    const QString savedPath = m_mappingPath;
    readMapping(path, false);
    m_mappingPath = savedPath;
    fillCommandTable();
}

void midi_controller_edit::on__ExportMIDIMapPushButton_clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export MIDI Configuration File..."),
                                                      common::getAppDataPath(), tr("XML files (*.xml)"));
    if (!path.isEmpty())
        saveMapping(path, QString());
}

// Selecting the row first lets receive_control_learn find it again through selectedRow, while
// m_learnRow tells receive_midi_control_learn which binding gets the control.
void midi_controller_edit::openCommandEditor(int row)
{
    m_table->setCurrentCell(row, 0);
    m_table->editItem(m_table->item(row, 0));
    m_learnRow = row;
}

// Starts learning in two steps: first the control on the device, then the action for it. The flag
// is set before the cell editor opens because the command widget chooses its form when it is
// built.
void midi_controller_edit::on__learnMIDIMapPushButton_clicked()
{
    setLearnMode(true);
    m_learning = true;
    app_settings &hub = app_settings::instance();
    if (m_controller.hid) {
        // No HID message is learned, so the first step counts as done and only the action is
        // awaited. m_keepLearning keeps the mode on when the cell editor closes.
        m_messageLearned = true;
        m_keepLearning = true;
        settings_manager::instance()->hide_settings();
    } else {
        m_messageLearned = false;
        // Registering the type lets the signal carry a console_id by value over a queued
        // connection.
        qRegisterMetaType<console_id>("console_id");
        connect(&hub, &app_settings::midi_control_learned, this, &midi_controller_edit::receive_midi_control_learn);
        settings_manager::instance()->show_settings(false);
    }
    connect(&hub, &app_settings::control_learned, this, &midi_controller_edit::receive_control_learn);
    const int row = selectedRow();
    if (row < 0) {
        appendBinding(midi::ControlMapping(), 0);
        openCommandEditor(m_table->rowCount() - 1);
    } else {
        openCommandEditor(row);
    }
}

// Returns the known control whose first input matches the message, so touching a mapped control
// again reuses it. Otherwise a new one is made, named after its message text, with the full 0 to
// 127 range of a MIDI data byte in both directions, and added to the table.
midi::MidiControl midi_controller_edit::learnedControl(quint32 message)
{
    for (const midi::MidiControl &control : qAsConst(m_controls)) {
        if (!control.inputs.isEmpty() && control.inputs.first().midi.match(message, -1) >= 0)
            return control;
    }
    midi::ControlInput input;
    input.downFirst = 0;
    input.downLast = 127;
    input.upFirst = 0;
    input.upLast = 127;
    // The mask keeps the low 24 bits, the three bytes of a short MIDI message: 0x12345678 would
    // become 0x345678.
    input.midi.fromReceived(midi::swapMessageBytes(message) & 0xFFFFFFu);
    midi::MidiControl control;
    control.name = input.midi.text();
    control.inputs.append(input);
    m_controls.insert(control.name, control);
    return control;
}

// Takes the first message from this page's controller and ignores later ones. A message from
// another device leaves the connection in place, so the right one can still arrive.
void midi_controller_edit::receive_midi_control_learn(console_id device, qint32 message, qint32 timeStamp)
{
    Q_UNUSED(timeStamp)
    if (m_controller.hid) {
        qDebug() << "learning not implemented for HID";
        return;
    }
    if (!(device == m_controller)) {
        if (!m_messageLearned)
            qWarning().noquote() << "Wrong controller" << shownName(device) << "expecting message from"
                                 << shownName(m_controller);
        return;
    }
    if (m_messageLearned)
        return;
    m_messageLearned = true;
    disconnect(&app_settings::instance(), &app_settings::midi_control_learned, this,
               &midi_controller_edit::receive_midi_control_learn);
    const midi::MidiControl control = learnedControl(quint32(message));
    QList<midi::ControlMapping> &list = bindings();
    if (m_learnRow >= 0 && m_learnRow < list.size())
        list[m_learnRow].control = control;
    // Set so that closing the cell editor does not end learning: the action still has to come.
    m_keepLearning = true;
    settings_manager::instance()->hide_settings();
}

// Ends learning with the chosen action. It disconnects first, so one start of learning takes one
// action. The selected row gets action, channel and value and keeps its conditions and takeover
// settings; with no valid row selected, a new binding is appended.
void midi_controller_edit::receive_control_learn(UIActionEnum action, int channel, control_value value)
{
    disconnect(&app_settings::instance(), &app_settings::control_learned, this,
               &midi_controller_edit::receive_control_learn);
    setLearnMode(false);
    m_learning = false;
    settings_manager::instance()->show_settings(false);
    const int row = selectedRow();
    if (row < 0 || row >= bindings().size()) {
        midi::ControlMapping binding;
        binding.action = action;
        binding.channel = channel;
        binding.value = value;
        appendBinding(binding, 1);
        return;
    }
    midi::ControlMapping &binding = bindings()[row];
    binding.action = action;
    binding.channel = channel;
    binding.value = value;
    m_table->item(row, 1)->setText(midi::write_action_string(binding));
    announceChange();
}

// Closing the cell editor ends learning unless a control was just learned. With m_keepLearning
// true the mode stays on for the action, and the flag is then cleared, so it holds for one closing
// only. An editor closed before any message arrived finds it false and turns the mode off.
void midi_controller_edit::receive_closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    Q_UNUSED(editor)
    Q_UNUSED(hint)
    if (learnModeOn()) {
        setLearnMode(m_keepLearning);
        m_learning = m_keepLearning;
    }
    m_keepLearning = false;
}

// Only the action column follows the width of the page; the command column keeps its fixed width.
void midi_controller_edit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_table->setColumnWidth(1, m_table->width() - kActionColumnMargin);
}

} // namespace dj
