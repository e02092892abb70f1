/*
 * Runs the read loop of one controller, from opening its MIDI stream or HID handle to closing it.
 * Each pass turns what was read into raw values for the bindings that match and hands them to an
 * InputDispatch, whose callback emits send_midi_action; in learn mode MIDI messages are reported
 * instead and HID reports are dropped. The settings slot replaces m_bindings under m_mappingLock
 * while the loop matches against it, and the stop flag, takeover flag and log pointer are atomics.
 * The destructor sets the stop flag before it waits for the loop.
 */
#include "midi/midi_input_thread.h"

#include "common/app_settings.h"
#include "midi/hid_device_provider.h"
#include "midi/input_dispatch.h"
#include "midi/midi_input_log.h"
#include "platform/controllers/controller_devices.h"

#include <QDebug>
#include <mutex>

#include <array>
#include <memory>

namespace dj::midi {

namespace {

constexpr int kEventBufferSize = 200;
constexpr int kStreamBufferSize = 1024;
constexpr int kReportBufferSize = 2048;
// Length of a MIDI pass, timeout of a HID read and step of pause() alike, so it also bounds how
// quickly a stop request is noticed.
constexpr int kPassMilliseconds = 5;
constexpr int kPollMilliseconds = 1;
constexpr int kStartDelayMilliseconds = 200;

// Bindings with inputs, as a thread tests them; with buddies, the copies of
// the bindings each one's takeover names.
QList<ControlMapping> prepareBindings(const QList<ControlMapping> &source, bool resolveBuddies)
{
    QList<ControlMapping> bindings;
    for (const ControlMapping &binding : source) {
        // The matching code calls inputs.first() unchecked, so a binding without inputs must not
        // get into the list.
        if (binding.control.inputs.isEmpty())
            continue;
        ControlMapping copy = binding;
        copy.buddyMappings.clear();
        if ((copy.action >= UI_SET_EFFECT_PARAM1 && copy.action <= UI_SET_LIMITS_PARAM2)
            || copy.action == UI_SAMPLE_VOLUME)
            copy.value.extra = copy.value.value;
        for (const QString &name : copy.takeoverBuddies) {
            if (!resolveBuddies)
                break;
            // Searches the source rather than the list being built, so a buddy may come later in
            // the order; each binding of that name is added.
            for (const ControlMapping &other : source) {
                if (other.control.inputs.isEmpty() || other.control.name != name)
                    continue;
                ControlMapping buddy = other;
                // Buddies carry no buddies of their own, which keeps two bindings that name each
                // other from nesting without end.
                buddy.buddyMappings.clear();
                buddy.value.hasValue = false;
                buddy.value.takeover = true;
                copy.buddyMappings.append(buddy);
            }
        }
        bindings.append(copy);
    }
    return bindings;
}

// The MIDI channel the identity reply names (its 5th and 6th digits), else 0.
int baseChannelOf(const QString &identity)
{
    if (identity.size() < 6)
        return 0;
    // "F07E03" gives "03", so channel 3; digits that are not hexadecimal give 0.
    bool ok = false;
    const int channel = identity.mid(4, 2).toInt(&ok, 16);
    return ok ? channel : 0;
}

quint32 noteOffAsNoteOn(quint32 message)
{
    if ((message & 0xF0u) != 0x80u)
        return message;
    // The mask also clears the velocity: 0x00403C81 becomes 0x00003C91, a note-on with velocity 0,
    // so press and release can match the same binding.
    return (message & 0x0000FF0Fu) | 0x90u;
}

} // namespace

struct MidiInputThread::Input
{
    std::unique_ptr<platform::MidiStream> stream;
    // Shared and owned by the provider: it is given back through closeHIDDevice(), never deleted
    // here.
    platform::HidDevice *hid = nullptr;
    std::array<platform::MidiEvent, kEventBufferSize> events{};
    // 1 while events[0] holds a message waiting for its low half, else 0; the next read is placed
    // behind it.
    int carry = 0;
    int baseChannel = 0;
    std::array<unsigned char, kReportBufferSize> report{};
    // Set while reads keep failing, so that a vanished device logs once.
    bool failing = false;
};

MidiInputThread::MidiInputThread(const console_id &device, RepeaterButtons::Clock clock)
    : m_device(device)
    , m_clock(std::move(clock))
{
    // Called directly to load the first bindings, before the connection brings later changes.
    midi_settings_changed(SETTINGS_MIDI);
    takeMasterSnapshot();
    connect(&app_settings::instance(), &app_settings::settings_changed, this,
            &MidiInputThread::midi_settings_changed);
}

MidiInputThread::~MidiInputThread()
{
    // Must come before wait(), which would otherwise block on a loop that has no reason to end.
    m_stop = true;
    wait();
    // Pairs with the end of run(): wait() orders only through Qt's own lock,
    // which ThreadSanitizer cannot see.
    m_runEnded.load(std::memory_order_acquire);
    qDebug().nospace() << "Midi Input Thread " << this << " stopped!";
}

void MidiInputThread::setTakeoverArmed(bool armed)
{
    m_takeoverArmed = armed;
}

void MidiInputThread::setInputLog(MidiInputLog *log)
{
    // Release pairs with the acquire in processMidi(), so the input thread sees a fully
    // constructed log.
    m_inputLog.store(log, std::memory_order_release);
}

void MidiInputThread::midi_settings_changed(SettingsCategory_enum category)
{
    // A controller that is no longer in the mappings keeps the bindings it had.
    if (category != SETTINGS_MIDI || !containsDevice(deviceMappings, m_device))
        return;
    // Built before the lock is taken, so the input thread waits only for the swap. The old list
    // ends up in this variable, which is declared before the locker and so is freed after the
    // unlock.
    QList<ControlMapping> bindings = prepareBindings(mappingsForDevice(deviceMappings, m_device), true);
    std::lock_guard<std::mutex> locker(m_mappingLock);
    m_bindings.swap(bindings);
}

void MidiInputThread::takeMasterSnapshot()
{
    m_master = containsDevice(deviceMasterFlags, m_device) && flagForDevice(deviceMasterFlags, m_device);
    const console_id master = masterConsole();
    if (m_master && containsDevice(deviceMappings, master))
        m_masterBindings = prepareBindings(mappingsForDevice(deviceMappings, master), false);
}

void MidiInputThread::run()
{
    readUntilStopped();
    m_runEnded.store(true, std::memory_order_release);
}

void MidiInputThread::readUntilStopped()
{
    // A stop during this delay returns before any device has been opened.
    pause(kStartDelayMilliseconds);
    if (m_stop)
        return;
    auto input = std::make_unique<Input>();
    if (m_device.hid ? !openHid(*input) : !openMidi(*input)) {
        m_stop = true;
        return;
    }
    // The callback runs on this thread, so the signal is emitted from here and not from the thread
    // the object lives in.
    InputDispatch dispatch([this](UIActionEnum action, int channel,
                                  const control_value &value) { emit send_midi_action(action, channel, value); },
                           m_clock);
    while (!m_stop) {
        dispatch.sendDueRepeats();
        if (input->hid) {
            // A HID pass waits in its read.
            readHid(*input, dispatch);
        } else {
            // A MIDI pass lasts 5 ms, the held buttons' repeats count them; the port
            // is polled every millisecond of it so that a message waits no longer.
            for (int step = 0; step < kPassMilliseconds && !m_stop; ++step) {
                readMidi(*input, dispatch);
                msleep(kPollMilliseconds);
            }
        }
        dispatch.repeatHeld();
    }
    if (input->hid)
        HIDDeviceProvider::instance().closeHIDDevice(m_device);
    input->stream.reset();
    qDebug().noquote() << (m_device.hid ? "HID" : "MIDI") << "Input device closed";
}

bool MidiInputThread::openHid(Input &input)
{
    input.hid = HIDDeviceProvider::instance().getHIDHandleForDevice(m_device);
    if (!input.hid) {
        qDebug() << "HID Input device failed to open!" << m_device.toString();
        return false;
    }
    return true;
}

bool MidiInputThread::openMidi(Input &input)
{
    platform::MidiBackend &backend = platform::midiBackend();
    // Without a port name, the identity's text is looked for instead.
    const QString wanted = m_device.names.isEmpty() ? m_device.toString() : m_device.names.first();
    const QList<platform::MidiDeviceInfo> devices = backend.devices();
    int index = -1;
    // Stops at the first input of that name; a second one with the same name is not reached.
    for (int i = 0; i < devices.size() && index < 0; ++i) {
        if (devices.at(i).input && devices.at(i).name == wanted)
            index = i;
    }
    if (index < 0) {
        qDebug() << "MIDI Input device could not be found" << wanted;
        return false;
    }
    int error = platform::MidiNoError;
    input.stream = backend.openInput(index, kStreamBufferSize, &error);
    if (!input.stream) {
        qDebug() << "MIDI Input device failed to open!" << error
                 << (error == platform::MidiHostError ? backend.errorText(error) : QString());
        return false;
    }
    qDebug() << "Midi Input opened. Reading Midi messages...";
    emit midi_input_running();
    input.baseChannel = baseChannelOf(m_device.sysex);
    return true;
}

void MidiInputThread::readMidi(Input &input, InputDispatch &dispatch)
{
    const int polled = input.stream->poll();
    // No data is waiting. A carried message stays in events[0] until some arrives.
    if (polled == platform::MidiNoError)
        return;
    if (polled != platform::MidiGotData) {
        if (!input.failing)
            qDebug() << "Pm_Poll returned" << polled;
        input.failing = true;
        return;
    }
    // With one message carried, 199 places are left and the read starts at events[1].
    const int room = kEventBufferSize - input.carry;
    const int read = input.stream->read(input.events.data() + input.carry, room);
    // A failed read passes its negative code on as the count, so no event is handled.
    const int count = read < 0 ? read : input.carry + qMin(read, room);
    if (app_settings::instance().learnModeActive && count > 0) {
        reportLearned(input.events.data(), count);
        input.carry = 0;
    } else {
        processMidi(input, dispatch, count);
    }
    if (read < 0) {
        if (!input.failing)
            qDebug() << "Pm_Read error" << read;
        input.failing = true;
    } else {
        input.failing = false;
    }
}

void MidiInputThread::reportLearned(const platform::MidiEvent *events, int count)
{
    // Messages of this read go out as they came, before noteOffAsNoteOn() has changed them.
    for (int index = 0; index < count; ++index)
        emit app_settings::instance().midi_control_learned(m_device, qint32(events[index].message),
                                                           events[index].timestamp);
}

void MidiInputThread::processMidi(Input &input, InputDispatch &dispatch, int count)
{
    // A message carried over from the last read was recorded then.
    const int carried = input.carry;
    // Cleared before the loop, because matchMidiEvent() may set it again for the last event.
    input.carry = 0;
    const bool armed = m_takeoverArmed;
    // Loaded once per batch: after the log is taken away, a batch already running may still write
    // to it, so it must stay alive.
    MidiInputLog *const log = m_inputLog.load(std::memory_order_acquire);
    for (int index = 0; index < count; ++index) {
        platform::MidiEvent &event = input.events[size_t(index)];
        // Written back to the buffer, so a message carried to the next read is already converted;
        // converting it again changes nothing.
        event.message = noteOffAsNoteOn(event.message);
        if (log && index >= carried)
            log->record(event.message, event.timestamp);
        matchMidiEvent(input, dispatch, index, count, armed);
    }
}

void MidiInputThread::matchMidiEvent(Input &input, InputDispatch &dispatch, int index, int count, bool armed)
{
    const quint32 message = input.events[size_t(index)].message;
    const int channel = int(message & 0x0Fu);
    // Held through dispatch.handle(), since the loop refers to the shared list itself and a swap
    // would replace it underneath.
    std::lock_guard<std::mutex> locker(m_mappingLock);
    // Channels count from 0 here, so 9 to 13 are MIDI channels 10 to 14.
    const QList<ControlMapping> &bindings = m_master && channel >= 9 && channel <= 13 ? m_masterBindings : m_bindings;
    for (const ControlMapping &binding : bindings) {
        qint64 raw = binding.control.inputs.first().midi.match(message, input.baseChannel);
        if (raw < 0)
            continue;
        bool fourteenBit = false;
        if (!binding.control.lsbInputs.isEmpty()) {
            if (index + 1 < count) {
                const int low = binding.control.lsbInputs.first().midi.match(input.events[size_t(index) + 1].message,
                                                                            input.baseChannel);
                if (low >= 0) {
                    // A high half of 64 and a low half of 5 give 64 * 128 + 5 = 8197.
                    raw = raw * 128 + low;
                    fourteenBit = true;
                }
            } else {
                // The low half has not come yet: this message is matched again with the next read.
                input.events[0] = input.events[size_t(index)];
                // Only the last event of a batch gets here, so overwriting events[0] loses nothing
                // still to be matched.
                input.carry = 1;
            }
        }
        dispatch.handle(binding, raw, fourteenBit, armed);
    }
}

void MidiInputThread::readHid(Input &input, InputDispatch &dispatch)
{
    const int read = input.hid->readTimeout(input.report.data(), input.report.size(), kPassMilliseconds);
    if (read < 0) {
        if (!input.failing)
            qDebug() << "dj::midi::MidiInputThread::run" << "Unable to hid_read_timeout()";
        input.failing = true;
        // A device that went away fails at once: keep the pace of a read that waited.
        pause(kPassMilliseconds);
        return;
    }
    input.failing = false;
    // Learn mode has no MIDI message to report for a HID control.
    if (read == 0 || app_settings::instance().learnModeActive)
        return;
    // Copies the bytes, because the buffer is reused by the next read while the report is kept for
    // comparison.
    const QByteArray report(reinterpret_cast<const char *>(input.report.data()), qMin(read, kReportBufferSize));
    matchHidReport(dispatch, report, m_takeoverArmed);
    // Stored only after matching, which needs the earlier report of this id to detect changes.
    m_lastReports.insert(quint8(report.at(0)), report);
}

void MidiInputThread::matchHidReport(InputDispatch &dispatch, const QByteArray &report, bool armed)
{
    // Empty for the first report of an id. Only the input thread uses this table, so it needs no
    // lock.
    const QByteArray previous = m_lastReports.value(quint8(report.at(0)));
    std::lock_guard<std::mutex> locker(m_mappingLock);
    for (const ControlMapping &binding : m_bindings) {
        const qint64 raw = hidInputValue(binding.control.inputs.first(), report, previous);
        if (raw >= 0)
            dispatch.handle(binding, raw, !binding.control.lsbInputs.isEmpty(), armed);
    }
}

qint64 MidiInputThread::readHIDValue(const HIDMessage &field, const QByteArray &report)
{
    if (!field.isValid() || report.isEmpty() || field.reportId() != quint8(report.at(0)))
        return -1;
    // Offsets count from the report id byte: bit 20 lies in byte 2, at shift 4.
    const qint64 byteIndex = field.bitOffset() / 8;
    // Rounded up to whole bytes, so 12 bits take 2.
    const qint64 bytes = (qint64(field.messageLength()) + 7) / 8;
    if (bytes > 4 || byteIndex + bytes > report.size())
        return -1;
    const auto byteAt = [&report](qint64 index) { return qint64(quint8(report.at(int(index)))); };
    // Four bits at offset 20 with byte 2 holding 0xA3 give 0xA3 >> 4 = 10.
    if (field.messageLength() < 8)
        return (byteAt(byteIndex) >> (field.bitOffset() % 8)) & ((qint64(1) << field.messageLength()) - 1);
    qint64 value = 0;
    // The lowest byte comes first in the report, so the loop starts at the last: 0x34, 0x12 gives
    // 0x1234.
    for (qint64 index = bytes - 1; index >= 0; --index)
        value = (value << 8) | byteAt(byteIndex + index);
    return value;
}

qint64 MidiInputThread::hidInputValue(const ControlInput &input, const QByteArray &current, const QByteArray &previous)
{
    const qint64 now = readHIDValue(input.hidField, current);
    // Reports of different lengths are not compared; the earlier reading then counts as absent.
    const qint64 before = previous.size() == current.size() ? readHIDValue(input.hidField, previous) : -1;
    if (now < 0 || now == before)
        return -1;
    if (!input.incremental)
        return now;
    // A counter moves by the difference to its last reading: it needs one.
    if (before < 0)
        return -1;
    const qint64 range = qint64(input.max) - qint64(input.min);
    qint64 delta = now - before;
    // A jump over half the range is taken as a wrap. With 0 to 255, going from 254 to 2 gives 2 +
    // 256 - 254 = 4 steps up, and from 2 to 254 gives 4 steps down.
    if (qAbs(delta) > range * 0.5)
        delta = now > before ? now - (before + range + 1) : now + range + 1 - before;
    // One step up gives upFirst and one step down gives downFirst; larger moves count up or down
    // from there, so 4 steps up give upFirst + 3.
    return delta < 0 ? input.downFirst + 1 + delta : input.upFirst - 1 + delta;
}

void MidiInputThread::pause(int milliseconds) const
{
    // The time is rounded up to whole steps of 5 ms.
    for (int slept = 0; slept < milliseconds && !m_stop; slept += kPassMilliseconds)
        msleep(kPassMilliseconds);
}

} // namespace dj::midi
