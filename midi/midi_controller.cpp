/*
 * Opens and closes the MIDI inputs and outputs of the controllers in use and passes messages
 * between them and the rest of the program. The watcher thread reports a change, rescanDevices()
 * closes what is open, lists the ports anew and asks for their identities, and updateDevices()
 * then opens those that match activeConsoles. Input threads send user actions out through
 * send_midi_action; audio changes come in through slots that re-emit them to the connected output
 * devices. The device layer must be up before ports are listed and may go down only after threads
 * and outputs are deleted.
 */
#include "midi/midi_controller.h"

#include "common/app_settings.h"
#include "midi/hid_device_provider.h"
#include "midi/mapping_model.h"
#include "midi/midi_input_log.h"
#include "midi/midi_input_thread.h"
#include "midi/midi_monitor_thread.h"
#include "midi/midi_output_device.h"
#include "midi/midi_utils.h"
#include "online/usage/google_analytics.h"
#include "platform/controllers/controller_devices.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <atomic>

namespace dj::midi {

namespace {

std::atomic<MidiController *> s_instance{nullptr};

// In milliseconds, from the first start() to CheckMidiStatus().
constexpr int statusDelay = 4000;

// Removes the first entry that matches id; false when none does.
bool removeFirstMatch(QList<console_id> &list, const console_id &id)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) == id) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace

struct MidiController::MonitoredDevice
{
    // The key under which monitoredDevice() finds the entry; the entry outlives input threads, so
    // a log carries on across a rescan.
    console_id id;
    MidiInputLog log;
    // Calls of openMidiMonitor() not yet matched by closeMidiMonitor(); the log is attached to
    // input threads only while this is above 0.
    int opens = 0;
};

MidiController *MidiController::instance()
{
    MidiController *manager = s_instance.load();
    if (manager)
        return manager;
    auto *created = new MidiController;
    // The manager belongs to the GUI thread whichever thread asked first.
    if (QCoreApplication *app = QCoreApplication::instance())
        created->moveToThread(app->thread());
    // Two threads may both get here with a manager of their own. One exchange wins; the other
    // fails and loads the winner into manager, so the loser deletes its own object and returns the
    // shared one.
    if (s_instance.compare_exchange_strong(manager, created))
        return created;
    delete created;
    return manager;
}

void MidiController::deleteInstance()
{
    // The pointer is cleared before the object is deleted, so a later instance() builds a new
    // manager. Deleting null does nothing.
    delete s_instance.exchange(nullptr);
}

// The timer is made a child of the manager so that moveToThread() in instance() takes it along; a
// QTimer has to be started from the thread it lives in.
MidiController::MidiController()
    : m_statusTimer(this)
{
    m_statusTimer.setObjectName(QStringLiteral("statusTimer"));
    m_statusTimer.setInterval(statusDelay);
    m_statusTimer.setSingleShot(true);
}

MidiController::~MidiController()
{
    // The watcher goes before stopDevices() shuts down the device layer. Input threads are deleted
    // there too, while the logs in m_monitored that they may point to still exist.
    delete m_watch;
    m_watch = nullptr;
    stopDevices();
}

// May be called again: the watcher is created once, unique connections keep signals from arriving
// twice, and the status timer starts only the first time.
void MidiController::start()
{
    initializeBackend();
    if (!m_watch) {
        m_watch = new MidiMonitorThread;
        // Queued, so the rescan runs in the manager's own thread and not in the watcher's.
        connect(m_watch, &MidiMonitorThread::midiChanged, this, &MidiController::receiveMIDIDevChanged,
                Qt::QueuedConnection);
        connect(&m_statusTimer, &QTimer::timeout, this, &MidiController::CheckMidiStatus, Qt::UniqueConnection);
        m_watch->start();
        // Has to follow start(): QThread ignores a priority set on a thread that is not running.
        m_watch->setPriority(QThread::LowestPriority);
    }
    // Runs before m_started is set. Input threads opened here therefore stay unarmed until
    // CheckMidiStatus(), while those opened later are armed in startInputThread().
    updateDevices();
    connect(&app_settings::instance(), &app_settings::settings_changed, this, &MidiController::midi_settings_changed,
            Qt::UniqueConnection);
    connect(this, &MidiController::sendMidiDeviceName, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel, Qt::UniqueConnection);
    if (!m_started) {
        m_started = true;
        m_statusTimer.start();
    }
}

bool MidiController::isStarted() const
{
    return m_started;
}

// Brings the open devices in line with activeConsoles. What is open and still active is left
// running untouched; what is no longer active is deleted; the rest is opened if it was detected.
void MidiController::updateDevices()
{
    const QList<console_id> active = activeConsoles;
    QList<console_id> wanted = active;

    // The index moves on only when an entry stays, because takeAt() shifts the following ones
    // down. A device that stays is struck off wanted, so it is not opened a second time below.
    for (int i = 0; i < m_inputThreads.size();) {
        if (active.contains(m_inputThreads.at(i).first)) {
            removeFirstMatch(wanted, m_inputThreads.at(i).first);
            ++i;
        } else {
            delete m_inputThreads.takeAt(i).second;
        }
    }
    for (int i = 0; i < m_outputDevices.size();) {
        if (active.contains(m_outputDevices.at(i)->device())) {
            removeFirstMatch(wanted, m_outputDevices.at(i)->device());
            ++i;
        } else {
            delete m_outputDevices.takeAt(i);
        }
    }

    bool outputCreated = false;
    for (const console_id &id : qAsConst(wanted)) {
        for (const DetectedPort &port : qAsConst(m_detected)) {
            if (!(port.identity == id))
                continue;
            // The detected identity is handed on rather than the configured one, as it carries
            // what the port query found.
            if (port.hasInput)
                startInputThread(port.identity);
            if (port.hasOutput && startOutputDevice(port))
                outputCreated = true;
        }
    }
    // Sent once after the loop, however many outputs were opened.
    if (outputCreated)
        emit send_midi_action(UI_REFRESH_UI, 0, control_value());
}

// Signals, arming and log are set up before start(), so nothing the thread sends early is lost and
// it never runs without its log while a monitor is open.
void MidiController::startInputThread(const console_id &identity)
{
    auto *thread = new MidiInputThread(identity);
    connect(thread, &MidiInputThread::send_midi_action, this, &MidiController::send_midi_action);
    connect(thread, &MidiInputThread::midi_input_running, this, &MidiController::update_all_controls);
    // A controller plugged in after the status check is armed at once.
    if (m_started)
        thread->setTakeoverArmed(true);
    if (MonitoredDevice *monitored = monitoredDevice(identity); monitored && monitored->opens > 0)
        thread->setInputLog(&monitored->log);
    thread->start();
    thread->setPriority(QThread::LowestPriority);
    m_inputThreads.append(qMakePair(identity, thread));
    // For an identity with gain set, autogain is set to 0 as soon as its input is started.
    if (identity.gain) {
        control_value value;
        value.kind = CV_SET;
        value.value = 0;
        value.takeover = true;
        emit send_midi_action(UI_SET_AUTOGAIN, 0, value);
    }
}

bool MidiController::startOutputDevice(const DetectedPort &port)
{
    const console_id &id = port.identity;
    // containsDevice() is asked first because flagForDevice() would add an entry for a controller
    // that has none.
    const bool master = containsDevice(deviceMasterFlags, id) && flagForDevice(deviceMasterFlags, id);
    auto *device = new MidiOutputDevice(id, int(port.outputPort), listForDevice(deviceOnStart, id),
                                        listForDevice(deviceOnExit, id), entryForDevice(deviceColors, id), master);
    // A port that cannot be opened is dropped before anything is connected to it; false keeps
    // updateDevices() from asking for a refresh on its account.
    if (!device->isOpened()) {
        delete device;
        return false;
    }
    connect(this, &MidiController::send_audio_property_changed, device,
            &MidiOutputDevice::received_audio_property_changed);
    connect(this, &MidiController::send_audio_visuals_changed, device,
            &MidiOutputDevice::receive_audio_visuals_changed);
    connect(this, &MidiController::send_audio_position_changed, device,
            &MidiOutputDevice::received_audio_position_changed);
    m_outputDevices.append(device);
    return true;
}

// Returns false and leaves the open devices alone when the device layer reports no change.
// Otherwise everything is closed first, since the list is read from a freshly initialised layer.
// The mutex is recursive, so a slot reached by a signal sent from here can call
// deviceListChanged() on the same thread.
bool MidiController::rescanDevices()
{
    std::unique_lock<std::recursive_mutex> locker(m_deviceLock);
    if (!platform::midiBackend().deviceListChanged())
        return false;
    stopDevices();
    QList<DetectedPort> ports = enumeratePorts();
    queryIdentities(ports);
    {
        // The list is built locally and published in one step; detectedDevices() thus waits for
        // the assignment only, not for the slow identity queries.
        std::lock_guard<std::mutex> detectedLocker(m_detectedLock);
        m_detected = ports;
    }
    updateDevices();
    // Released before the signal, so that receivers do their work without holding up other threads
    // that need the device lock.
    locker.unlock();
    emit portmidiUpdated();
    return true;
}

void MidiController::initializeBackend()
{
    // A rescan before the start already initialised it, and its streams are open.
    if (m_backendUp)
        return;
    const int result = platform::midiBackend().initialize();
    if (result < 0)
        qWarning() << "MIDI device layer failed to start:" << platform::midiBackend().errorText(result);
    // Set after a failure as well: the warning appears once and the layer is not started again
    // until stopDevices() has cleared the flag.
    m_backendUp = true;
}

// Joins the input and output of a controller into one port by their common name. An input "Deck"
// at index 0 and an output "Deck" at index 1 give one port with inputPort 0 and outputPort 1.
QList<DetectedPort> MidiController::enumeratePorts()
{
    initializeBackend();
    const QList<platform::MidiDeviceInfo> devices = platform::midiBackend().devices();
    QList<DetectedPort> ports;
    for (int index = 0; index < devices.size(); ++index) {
        const platform::MidiDeviceInfo &info = devices.at(index);
        if (info.input)
            emit sendMidiDeviceName(QStringLiteral("midi_detected"), info.name);
        auto known = std::find_if(ports.begin(), ports.end(), [&info](const DetectedPort &port) {
            return port.identity.names.contains(info.name);
        });
        if (known == ports.end()) {
            DetectedPort port;
            port.interfaceName = info.interfaceName;
            port.identity.names = QStringList{info.name};
            ports.append(port);
            // Appending may move the list's storage, which makes the old iterator unusable, so it
            // is taken anew.
            known = ports.end() - 1;
        }
        if (info.input) {
            known->hasInput = true;
            known->inputPort = index;
            known->inputIndex = index;
        }
        if (info.output) {
            known->hasOutput = true;
            known->outputPort = index;
            known->outputIndex = index;
        }
    }
    return ports;
}

void MidiController::queryIdentities(QList<DetectedPort> &ports)
{
    for (DetectedPort &port : ports) {
        // The request goes out through the output and the answer comes back through the input, so
        // a port with one direction keeps an identity of just its name. Input threads are already
        // stopped at this point of a rescan.
        if (!port.hasInput || !port.hasOutput)
            continue;
        if (MidiUtils::wantsModelStartMessage(port.identity.names.value(0)))
            sendModelStartMessage(port.outputIndex);
        port.identity.sysex = MidiUtils::requestIdentity(port.inputIndex, port.outputIndex);
        // mid(20, 2) reads positions 20 and 21, which takes a reply of at least 22. A shorter one
        // leaves serial and firmware version unset.
        if (port.identity.sysex.size() > 21) {
            QString firmware;
            port.identity.serial = MidiUtils::requestFirmwareAndSerial(port.inputIndex, port.outputIndex,
                                                                        port.identity.sysex.mid(20, 2), firmware);
            port.identity.firmwareVersion = firmware;
        }
    }
}

// The order matters: outputs still send while they are deleted, so the device layer is terminated
// last, and only if it was initialised. Clearing the flag makes the next enumeratePorts() start it
// again.
void MidiController::stopDevices()
{
    while (!m_inputThreads.isEmpty())
        delete m_inputThreads.takeFirst().second;
    // Deleting an output device switches its lights off and sends its exit messages.
    qDeleteAll(m_outputDevices);
    m_outputDevices.clear();
    if (m_backendUp)
        platform::midiBackend().terminate();
    m_backendUp = false;
}

QList<DetectedPort> MidiController::detectedDevices() const
{
    std::lock_guard<std::mutex> locker(m_detectedLock);
    return m_detected;
}

// Replaces the whole identity of the first matching port; without a match nothing changes. Threads
// and outputs already running keep the identity they were started with.
void MidiController::updateDeviceIdentity(const console_id &id)
{
    std::lock_guard<std::mutex> locker(m_detectedLock);
    for (DetectedPort &port : m_detected) {
        if (port.identity == id) {
            port.identity = id;
            return;
        }
    }
}

platform::HidDevice *MidiController::getHIDHandle(const console_id &id)
{
    return HIDDeviceProvider::instance().getHIDHandleForDevice(id);
}

bool MidiController::closeHIDDevice(const console_id &id)
{
    return HIDDeviceProvider::instance().closeHIDDevice(id);
}

bool MidiController::deviceListChanged()
{
    std::lock_guard<std::recursive_mutex> locker(m_deviceLock);
    return platform::midiBackend().deviceListChanged();
}

const MidiInputLog &MidiController::openMidiMonitor(const console_id &id)
{
    MonitoredDevice *monitored = monitoredDevice(id);
    if (!monitored) {
        // Entries are held by pointer, so the log's address stays the same when the vector grows.
        // The returned reference and the pointer given to input threads rely on that.
        m_monitored.push_back(std::make_unique<MonitoredDevice>());
        monitored = m_monitored.back().get();
        monitored->id = id;
    }
    if (monitored->opens++ == 0)
        setInputLog(id, &monitored->log);
    return monitored->log;
}

void MidiController::closeMidiMonitor(const console_id &id)
{
    MonitoredDevice *monitored = monitoredDevice(id);
    // With two monitors open on one device, the first close leaves opens at 1 and the log
    // attached; the second reaches 0 and detaches it. The entry itself remains, and a surplus
    // close is ignored.
    if (monitored && monitored->opens > 0 && --monitored->opens == 0)
        setInputLog(id, nullptr);
}

MidiController::MonitoredDevice *MidiController::monitoredDevice(const console_id &id) const
{
    for (const auto &monitored : m_monitored) {
        if (monitored->id == id)
            return monitored.get();
    }
    return nullptr;
}

void MidiController::setInputLog(const console_id &id, MidiInputLog *log)
{
    for (const auto &pair : qAsConst(m_inputThreads)) {
        if (pair.first == id)
            pair.second->setInputLog(log);
    }
}

int MidiController::inputThreadCount() const
{
    return m_inputThreads.size();
}

int MidiController::outputDeviceCount() const
{
    return m_outputDevices.size();
}

void MidiController::midi_settings_changed(SettingsCategory_enum category)
{
    if (category == SETTINGS_MIDI)
        updateDevices();
}

void MidiController::receiveMIDIDevChanged()
{
    rescanDevices();
    // Re-armed whatever the rescan found, so a quick plug and unplug is never missed.
    if (m_watch)
        m_watch->arm();
    // Sent even when the rescan found the list unchanged, unlike portmidiUpdated.
    emit midi_device_changed();
}

// This slot and the next two relay audio changes: outputs are connected to the manager's signals
// as they open, so senders need not know which devices exist.
void MidiController::received_audio_property_changed(AUDIOEnum code, int channel, QVariant value)
{
    emit send_audio_property_changed(code, channel, value);
}

void MidiController::receive_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value)
{
    emit send_audio_visuals_changed(code, channel, value);
}

void MidiController::received_audio_position_changed(AUDIOEnum code, int channel, QVariant value)
{
    emit send_audio_position_changed(code, channel, value);
}

// Sends the full state once in the manager's lifetime, and only while exactly one output is open.
// With none or several the flag stays clear, so a later midi_input_running can still trigger it.
void MidiController::update_all_controls()
{
    if (m_outputDevices.size() != 1 || m_allControlsSent)
        return;
    m_outputDevices.first()->update_all_controls();
    m_allControlsSent = true;
}

// No output is picked here: each gets the message together with the target's identity.
void MidiController::receive_RAW_midi_message(console_id device, int message)
{
    for (MidiOutputDevice *output : qAsConst(m_outputDevices))
        output->writeRawMessage(device, quint32(message));
}

// Has three outcomes: running inputs are armed for takeover and nothing is reported; inputs that
// exist but do not run are reported as in use elsewhere; with no input thread at all the device is
// reported as not present.
void MidiController::CheckMidiStatus()
{
    int running = 0;
    for (const auto &pair : qAsConst(m_inputThreads)) {
        if (pair.second->isRunning()) {
            pair.second->setTakeoverArmed(true);
            ++running;
        }
    }
    if (running > 0)
        return;
    if (!m_inputThreads.isEmpty()) {
        emit send_midi_action(UI_MIDI_STATUS, 0,
                              control_value::text_value(tr("MIDI input device is being used in another application")));
        return;
    }
    emit send_midi_action(UI_MIDI_STATUS, 0, control_value::text_value(tr("MIDI input device not present")));
    qDebug() << "MIDI status checked with no device present ##########";
}

} // namespace dj::midi
