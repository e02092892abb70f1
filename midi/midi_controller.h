#pragma once

#include "common/audio_enum.h"
#include "common/console_id.h"
#include "common/control_value.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

namespace dj::platform {
class HidDevice;
}

namespace dj::midi {

class MidiInputLog;
class MidiInputThread;
class MidiMonitorThread;
class MidiOutputDevice;

// One controller port found on the system; an input and an output of the
// same name share one record.
struct DetectedPort
{
    QString interfaceName;
    bool hasInput = false;
    bool hasOutput = false;
    // Port names = [the port name], with what the identity queries answered.
    console_id identity;
    qint64 inputPort = -1;
    qint64 outputPort = -1;
    qint32 inputIndex = -1;
    qint32 outputIndex = -1;
};

// The owner of everything that talks to controllers at run time: the ports
// found on the system, one input thread and one output device for every
// controller in use that is present, and the watch of the device list. It
// relays the threads' actions to the engine and the engine's state to the
// output devices. GUI thread only, except deviceListChanged() and
// detectedDevices().
class MidiController : public QObject
{
    Q_OBJECT
public:
    // The manager, created on first use (on the GUI thread).
    static MidiController *instance();
    // Deletes the manager and clears the instance.
    static void deleteInstance();

    // Starts the device layer, the watch and the devices of the controllers in use.
    void start();
    bool isStarted() const;
    // Follows the controllers in use: drops the threads and devices of those
    // no longer wanted, creates them for the wanted ones that are present.
    void updateDevices();
    // Rebuilds the detected ports and every thread and device when the
    // system's device list changed; true when it did.
    bool rescanDevices();
    // Stops every input thread, switches off every output device and closes the device layer.
    void stopDevices();
    QList<DetectedPort> detectedDevices() const;
    // Gives the first detected port that matches id the identity of its mapping.
    void updateDeviceIdentity(const console_id &id);
    platform::HidDevice *getHIDHandle(const console_id &id);
    bool closeHIDDevice(const console_id &id);
    // The watch's test, under the device lock; any thread.
    bool deviceListChanged();

    // The MIDI monitor: while it is open for a controller, the controller's
    // input threads record their messages in a log of the manager, which the
    // monitor reads when it draws. The log lives as long as the manager.
    const MidiInputLog &openMidiMonitor(const console_id &id);
    void closeMidiMonitor(const console_id &id);

    int inputThreadCount() const;
    int outputDeviceCount() const;

signals:
    void send_midi_action(UIActionEnum action, int channel, control_value value);
    void midi_device_changed();
    void send_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    void send_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value);
    void send_audio_position_changed(AUDIOEnum code, int channel, QVariant value);
    void sendMidiDeviceName(QString notification, QString name);
    void portmidiUpdated();

public slots:
    void midi_settings_changed(SettingsCategory_enum category);
    void receiveMIDIDevChanged();
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    void receive_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum code, int channel, QVariant value);
    void update_all_controls();
    void receive_RAW_midi_message(console_id device, int message);
    void CheckMidiStatus();

private:
    MidiController();
    ~MidiController() override;

    void startInputThread(const console_id &identity);
    // True when the device opened and was kept.
    bool startOutputDevice(const DetectedPort &port);
    void initializeBackend();
    QList<DetectedPort> enumeratePorts();
    void queryIdentities(QList<DetectedPort> &ports);
    struct MonitoredDevice;
    MonitoredDevice *monitoredDevice(const console_id &id) const;
    // Gives the controller's input threads the log, or takes it from them (nullptr).
    void setInputLog(const console_id &id, MidiInputLog *log);

    std::recursive_mutex m_deviceLock;
    QTimer m_statusTimer;
    bool m_started = false;
    bool m_allControlsSent = false;
    bool m_backendUp = false;
    QList<QPair<console_id, MidiInputThread *>> m_inputThreads;
    QList<MidiOutputDevice *> m_outputDevices;
    // Also read by the engine thread.
    mutable std::mutex m_detectedLock;
    QList<DetectedPort> m_detected;
    MidiMonitorThread *m_watch = nullptr;
    // Kept until the destructor has stopped every input thread that writes them.
    std::vector<std::unique_ptr<MonitoredDevice>> m_monitored;
};

} // namespace dj::midi
