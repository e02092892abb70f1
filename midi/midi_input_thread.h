#pragma once

#include "common/console_id.h"
#include "common/control_value.h"
#include "common/repeater_buttons.h"
#include "common/settings_category.h"
#include "common/ui_actions.h"
#include "midi/mapping_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QThread>

#include <atomic>
#include <mutex>

namespace dj::platform {
class HidDevice;
class MidiStream;
struct MidiEvent;
} // namespace dj::platform

namespace dj::midi {

class InputDispatch;
class MidiInputLog;

// Reads one controller's messages on a thread of its own, matches them against
// its copy of the controller's bindings and sends the actions they make. While
// learn mode is on it reports the raw messages instead.
class MidiInputThread : public QThread
{
    Q_OBJECT

public:
    // Takes its copies of the bindings (and of the "Master" ones when the
    // controller adds them) now, on the GUI thread. clock: milliseconds of a
    // monotonic clock for the held buttons' repeats; empty for the real one.
    explicit MidiInputThread(const console_id &device, RepeaterButtons::Clock clock = {});
    // Stops the loop and waits for it.
    ~MidiInputThread() override;

    void setTakeoverArmed(bool armed);
    // While a log is set, every MIDI message read is recorded in it too; the
    // log outlives the thread.
    void setInputLog(MidiInputLog *log);

    // A field's value in a report (its report id byte first), or -1 when the
    // field is not valid, not in this report or wider than 4 bytes.
    static qint64 readHIDValue(const HIDMessage &field, const QByteArray &report);
    // The raw value of a HID input from the report just read and the last one
    // of the same report id (empty when none): -1 when the field did not change.
    static qint64 hidInputValue(const ControlInput &input, const QByteArray &current, const QByteArray &previous);

signals:
    void send_midi_action(UIActionEnum action, int channel, control_value value);
    void midi_input_running();

public slots:
    void midi_settings_changed(SettingsCategory_enum category);

protected:
    void run() override;

private:
    // The input side of the loop: the PortMidi stream or the shared HID handle.
    struct Input;

    void readUntilStopped();
    bool openMidi(Input &input);
    bool openHid(Input &input);
    // Reads and handles one batch.
    void readMidi(Input &input, InputDispatch &dispatch);
    void readHid(Input &input, InputDispatch &dispatch);
    void reportLearned(const platform::MidiEvent *events, int count);
    void processMidi(Input &input, InputDispatch &dispatch, int count);
    void matchMidiEvent(Input &input, InputDispatch &dispatch, int index, int count, bool armed);
    void matchHidReport(InputDispatch &dispatch, const QByteArray &report, bool armed);
    void takeMasterSnapshot();
    // Sleeps in short steps so that a stop request is seen within one of them.
    void pause(int milliseconds) const;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_takeoverArmed{false};
    std::atomic<bool> m_runEnded{false};
    std::atomic<MidiInputLog *> m_inputLog{nullptr};
    const console_id m_device;
    QList<ControlMapping> m_bindings;
    // A standard mutex, which ThreadSanitizer follows (Qt's are hidden from it).
    std::mutex m_mappingLock;
    // Read once at creation: the loop's list for MIDI channels 10-14 when the controller adds "Master".
    bool m_master = false;
    QList<ControlMapping> m_masterBindings;
    QHash<int, QByteArray> m_lastReports;
    RepeaterButtons::Clock m_clock;
};

} // namespace dj::midi
