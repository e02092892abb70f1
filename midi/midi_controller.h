#pragma once

#include "common/audio_enum.h"
#include "common/console_id.h"
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

namespace dj::midi {

// One detected controller port.
struct MidiPort
{
    QString name;
    bool input = false;
    bool output = false;
    int inputPort = -1;
    int outputPort = -1;
    console_id id;
};

// The controller manager. For now it detects no controllers: the device
// layer, input threads and lights come with the controller layer itself.
class MidiController : public QObject
{
    Q_OBJECT
public:
    // The manager, created on first use.
    static MidiController *instance();
    // Deletes the manager (its input threads stop) and clears the instance.
    static void deleteInstance();

    // Starts the device layer, the monitor and the device check.
    void start();
    bool isStarted() const;
    QList<MidiPort> detectedDevices() const;

signals:
    void send_midi_action(UIActionEnum action, int channel, control_value value);
    void midi_device_changed();

public slots:
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    void receive_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum code, int channel, QVariant value);

private:
    MidiController() = default;

    bool m_started = false;
    QList<MidiPort> m_detected;
};

} // namespace dj::midi
