/*
 * Matches the configured controllers against the ports now detected, opens a tab with a mapping
 * editor for those found and publishes them in midi::activeConsoles. The configured list is
 * gathered at start from stored keys, identity patterns and mapping files. Adding a controller or
 * closing a tab edits that list and then runs update_midi_device_list, which brings the tabs,
 * midi::openMappingEditors and the active consoles in line with it. check_settings commits the
 * editors and stores the list.
 */
#include "settings/controllers/settings_hardware_control.h"

#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "midi/mapping_files.h"
#include "midi/mapping_model.h"
#include "settings/controllers/controller_dialog_style.h"
#include "settings/controllers/mapping_headers.h"
#include "settings/controllers/midi_controller_edit.h"
#include "settings/controllers/midi_finder_thread.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace dj {

namespace {

// Holds console keys joined by ";" and then percent-encoded as a whole, so it must go through
// decodeSetting before it is split.
const QString devicesKey = QStringLiteral("midi-devices");
// Holds "key;path" pairs joined by "|", percent-encoded as a whole. Decoded, "A;x.xml|B;y.xml"
// gives controller A the file x.xml and B the file y.xml.
const QString pairsKey = QStringLiteral("midi-device-map-pairs");
// The maker's controllers, each named by its identity reply pattern ("F0 7E ?? 06 02 ...",
// "?" a digit that does not count), separated by ";". Empty unless configured;
// the controllers of the mapping folders' files are configured beside them.
const QString patternsKey = QStringLiteral("controller-identity-patterns");
// Tabs are added while at most this many are open: the update can open a fifth.
constexpr int kTabsBeforeLast = 4;
// Bounds adding by hand: with four editors open the "+" button does nothing. The update has its
// own limit above.
constexpr int kMaxEditors = 4;

const char *tabStyleSheet =
    "QTabWidget::pane{background:black;border:2px solid #333333;}"
    "QTabWidget::tab-bar{top:5px;}"
    "QTabBar::tab{background:black;border:2px solid #333333;border-top-left-radius:2px;"
    "border-bottom-left-radius:2px;padding:2px;color:white;}"
    "QTabBar::tab:selected{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #1c1a1e,stop:1 #499eb5);}";

const char *menuStyleSheet =
    "QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}"
    "QMenu::item:selected{background:#2b2b2b;}QMenu::item:disabled{background:#191919;color:darkgray;}";

settings_manager *store()
{
    return settings_manager::instance();
}

void announceMidiChange()
{
    emit app_settings::instance().settings_changed(SETTINGS_MIDI);
}

// The text shown for a controller; one without names falls back to its key, so a tab or menu entry
// still has a label.
QString firstNameOrKey(const console_id &id)
{
    return id.names.isEmpty() ? id.toString() : id.names.first();
}

} // namespace

// The form comes first because reload ends by adding tabs to m_tabs, which buildForm creates.
settings_hardware_control::settings_hardware_control(QWidget *parent)
    : settings_panel(SETTINGS_MIDI, parent)
{
    buildForm();
    reload(true);
    loadMasterMapping();
}

// Percent-encoding turns the separators and non-ASCII text into plain ASCII, so fromLatin1 loses
// nothing: "A;B" is stored as "A%3BB".
QString settings_hardware_control::encodeSetting(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString settings_hardware_control::decodeSetting(const QString &stored)
{
    return QUrl::fromPercentEncoding(stored.toLatin1());
}

void settings_hardware_control::buildForm()
{
    setObjectName(QStringLiteral("settings_hardware_control"));
    setWindowTitle(tr("Form"));
    resize(797, 526);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    // Equal expanding spacers in columns 0 and 2 keep the frame centred as the page grows.
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumWidth(290);
    grid->addWidget(frame, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);

    auto *column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setContentsMargins(1, 1, 1, 1);
    auto *title = new QLabel(tr("MIDI Controller"), frame);
    title->setObjectName(QStringLiteral("label_4"));
    title->setFixedHeight(30);
    // Through its own style sheet: the page's label rule would override a font.
    title->setStyleSheet(QStringLiteral("QLabel{font-size:16pt;font-weight:bold;}"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_9"));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto *add = new QPushButton(QStringLiteral("+"), frame);
    // The name has to match the slot on__buttonAddMidi_clicked: "on_", the object name with its
    // own underscore, then "_clicked". Renaming one side alone leaves the button dead.
    add->setObjectName(QStringLiteral("_buttonAddMidi"));
    add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add->setMaximumWidth(23);
    row->addWidget(add);
    auto *hint = new QLabel(tr("add a midi controller up to 4 different ones"), frame);
    hint->setObjectName(QStringLiteral("label_5"));
    row->addWidget(hint);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(row);

    auto *elements = new QVBoxLayout;
    elements->setObjectName(QStringLiteral("_midiComboElements"));
    m_tabs = new QTabWidget(frame);
    m_tabs->setObjectName(QStringLiteral("_midiTabWidget"));
    m_tabs->setTabPosition(QTabWidget::West);
    m_tabs->setTabShape(QTabWidget::Triangular);
    m_tabs->setTabsClosable(true);
    // Tabs stay where they were added. midi::openMappingEditors is filled in the same order, which
    // is what lets configuredControllers return tab order.
    m_tabs->setMovable(false);
    m_tabs->setDocumentMode(false);
    m_tabs->setStyleSheet(QString::fromLatin1(tabStyleSheet));
    elements->addWidget(m_tabs);
    column->addLayout(elements);

    setStyleSheet(QLatin1String(controllerDialogStyle));
    // Queued, because delDevice can delete the very page whose tab sent the signal; the tab widget
    // is then done with its own click handling.
    connect(m_tabs, &QTabWidget::tabCloseRequested, this, &settings_hardware_control::delDevice,
            Qt::QueuedConnection);
    // Finds the children by object name, so it has to run after they are created and named.
    QMetaObject::connectSlotsByName(this);
}

QList<settings_hardware_control::ConfiguredController> settings_hardware_control::configuredControllers()
{
    QList<ConfiguredController> controllers;
    for (const midi_controller_edit *editor : midi::openMappingEditors) {
        const console_id &id = editor->controller();
        // Takes the last name, while the tab title uses the first; a controller without names gets
        // an empty one.
        controllers.append({id, id.names.isEmpty() ? QString() : id.names.last(), editor->picture()});
    }
    return controllers;
}

// An entry that matches an earlier one is dropped, so the first keeps its place. That order
// counts, as the update opens tabs in the order of this list.
void settings_hardware_control::configure(const console_id &id)
{
    for (const console_id &known : m_configured) {
        if (known == id)
            return;
    }
    m_configured.append(id);
}

// Looking up an unknown controller adds an empty choice for it. The returned reference points into
// m_choices, so use it at once: a later lookup may append and move the entries.
QString &settings_hardware_control::choiceFor(const console_id &id)
{
    for (auto &choice : m_choices) {
        if (choice.first == id)
            return choice.second;
    }
    m_choices.append(qMakePair(id, QString()));
    return m_choices.last().second;
}

// Compares position by position, so the same consoles in another order count as a change: {A, B}
// differs from {B, A}.
bool settings_hardware_control::sameConsoles(const QList<console_id> &a, const QList<console_id> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

// Gathers keys first and configures them in one pass: patterns, then stored controllers, then
// those of the mapping files. The constructor passes true; revert_settings passes false and so
// reads the stored keys and choices alone.
void settings_hardware_control::reload(bool withIdentityPatterns)
{
    const QList<console_id> before = midi::activeConsoles;
    QStringList keys;
    if (withIdentityPatterns) {
        const QStringList patterns =
            store()->get_value(SETTINGS_MIDI, patternsKey).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &pattern : patterns) {
            console_id id;
            id.sysex = QString(pattern).remove(QLatin1Char(' ')).trimmed().toUpper();
            if (!id.sysex.isEmpty())
                keys.append(id.toString());
        }
    }
    // The user's own controllers stay in use from one start to the next.
    keys += decodeSetting(store()->get_value(SETTINGS_MIDI, devicesKey)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A key that fromString rejects is passed over, and the rest are still configured.
    for (const QString &key : keys) {
        console_id id;
        if (console_id::fromString(key, id))
            configure(id);
    }
    // Every controller a mapping file is there for, the program's files first:
    // plugged in, it is taken into use without being added by hand.
    if (withIdentityPatterns) {
        for (const QString &path : MidiFinderThread::mappingFiles()) {
            const console_id id = readConsoleMapping(path).id;
            // A file that names no controller (or does not read) configures nothing.
            const bool named = !id.names.isEmpty() || id.vendorId != 0 || id.productId != 0 || !id.sysex.isEmpty();
            // The master console is kept out of the list here; loadMasterMapping loads its mapping
            // without a tab.
            if (named && !(id == midi::masterConsole()))
                configure(id);
        }
    }

    // An empty setting still splits into one empty pair. It has a single field, so the size check
    // below drops it.
    const QStringList pairs = decodeSetting(store()->get_value(SETTINGS_MIDI, pairsKey)).split(QLatin1Char('|'));
    for (const QString &pair : pairs) {
        const QStringList fields = pair.split(QLatin1Char(';'));
        if (fields.size() < 2)
            continue;
        console_id id;
        console_id::fromString(fields.at(0), id);
        // A stored path is used only when it names a file of the mapping folders.
        choiceFor(id) = midi::inMappingFolder(fields.at(1)) ? fields.at(1) : QString();
    }

    // Runs after the choices are filled in, since a new editor is handed its mapping path when it
    // is constructed.
    update_midi_device_list();
    if (!sameConsoles(before, midi::activeConsoles))
        announceMidiChange();
}

void settings_hardware_control::loadMasterMapping()
{
    MappingData master;
    master.device = midi::masterConsole();
    midi::load_device_mapping(master, midi::find_mapping_file(master.device, false), true);
}

void settings_hardware_control::update_midi_device_list()
{
    midi::MidiController *manager = midi::MidiController::instance();
    manager->rescanDevices();
    // Read after the rescan, and kept because the "+" menu offers its entries from this list.
    m_detected = manager->detectedDevices();
    QList<console_id> detected;
    for (const midi::DetectedPort &port : m_detected)
        detected.append(port.identity);
    const auto matchesAny = [](const QList<console_id> &list, const console_id &id) {
        return std::any_of(list.cbegin(), list.cend(), [&id](const console_id &entry) { return entry == id; });
    };

    // Closes editors whose controller is gone or no longer configured. It runs from the end
    // because removeAt shifts the later entries down.
    for (int i = midi::openMappingEditors.size() - 1; i >= 0; --i) {
        midi_controller_edit *editor = midi::openMappingEditors.at(i);
        if (matchesAny(detected, editor->controller()) && matchesAny(m_configured, editor->controller()))
            continue;
        // removeTab takes the page out without deleting it, hence the delete below. The mapping is
        // removed before that, as the identity is read from the editor.
        m_tabs->removeTab(m_tabs->indexOf(editor));
        midi::removeDevice(midi::deviceMappings, editor->controller());
        midi::openMappingEditors.removeAt(i);
        delete editor;
    }
    QList<console_id> tabs;
    for (const midi_controller_edit *editor : midi::openMappingEditors)
        tabs.append(editor->controller());
    int open = tabs.size();

    const QList<console_id> before = midi::activeConsoles;
    // Rebuilt from nothing in the order of m_configured; the copy taken above shows afterwards
    // whether the result differs.
    midi::activeConsoles.clear();
    for (const console_id &configured : m_configured) {
        if (open > kTabsBeforeLast)
            break;
        // Of several ports that match one entry, the first is taken. From here on the detected
        // identity is used instead of the configured one, which may be just a pattern with "?"
        // digits.
        const auto found = std::find_if(detected.cbegin(), detected.cend(),
                                        [&configured](const console_id &id) { return id == configured; });
        if (found == detected.cend())
            continue;
        // A controller whose tab survived the loop above keeps its editor and is merely published
        // again.
        if (!matchesAny(tabs, configured)) {
            auto *editor = new midi_controller_edit(*found, choiceFor(*found), this);
            midi::openMappingEditors.append(editor);
            m_tabs->setUpdatesEnabled(false);
            m_tabs->addTab(editor, firstNameOrKey(*found));
            m_tabs->setUpdatesEnabled(true);
            ++open;
        }
        midi::activeConsoles.append(*found);
    }
    if (!sameConsoles(before, midi::activeConsoles))
        announceMidiChange();
}

void settings_hardware_control::on__buttonAddMidi_clicked()
{
    // Also stops when there are as many editors as detected ports: with two ports and two editors
    // there is nothing left to offer.
    if (midi::openMappingEditors.size() >= kMaxEditors || midi::openMappingEditors.size() >= m_detected.size())
        return;
    QMenu menu(this);
    menu.setStyleSheet(QString::fromLatin1(menuStyleSheet));
    for (const midi::DetectedPort &port : m_detected) {
        const console_id id = port.identity;
        if (std::any_of(m_configured.cbegin(), m_configured.cend(), [&id](const console_id &c) { return c == id; }))
            continue;
        const QString kind = id.hid ? tr(" (HID)") : tr(" (MIDI)");
        QAction *entry = menu.addAction(firstNameOrKey(id) + kind);
        // The lambda holds its own copy of the identity, because the update it starts replaces
        // m_detected.
        connect(entry, &QAction::triggered, this, [this, id] {
            m_configured.append(id);
            update_midi_device_list();
        });
    }
    menu.exec(QCursor::pos());
}

void settings_hardware_control::delDevice(int idx)
{
    // The call is queued, so the tab may have gone by now. widget() then returns null, and the
    // cast passes that on.
    auto *editor = qobject_cast<midi_controller_edit *>(m_tabs->widget(idx));
    if (!editor)
        return;
    // Must be a copy: the update below can delete the editor, and the identity is needed after it.
    const console_id id = editor->controller();
    for (int i = 0; i < m_configured.size(); ++i) {
        if (m_configured.at(i) == id) {
            m_configured.removeAt(i);
            break;
        }
    }
    // The entry is out of m_configured by now, which is what makes the update close its tab.
    update_midi_device_list();
    midi::removeDevice(midi::deviceMappings, id);
}

void settings_hardware_control::receiveConsoleConnected(QString name, QString picture, console_id *devId)
{
    emit consoleConnected(name, picture, devId);
}

void settings_hardware_control::load_settings()
{
    update_midi_device_list();
}

// Stores every configured controller, connected or not, so an unplugged one is known at the next
// start. The change is announced even if the list is the same.
bool settings_hardware_control::check_settings()
{
    for (midi_controller_edit *editor : midi::openMappingEditors)
        editor->commitChanges();
    QString keys;
    // Each key is followed by ";", as in "A;B;". reload skips the empty part this leaves at the
    // end, but a key that itself held ";" would come back as two.
    for (const console_id &id : m_configured)
        keys += id.toString() + QLatin1Char(';');
    store()->set_value(SETTINGS_MIDI, devicesKey, encodeSetting(keys));
    announceMidiChange();
    return true;
}

void settings_hardware_control::save_settings()
{
    for (midi_controller_edit *editor : midi::openMappingEditors)
        editor->revertChanges();
}

void settings_hardware_control::revert_settings()
{
    reload(false);
}

} // namespace dj
