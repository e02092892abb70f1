/*
 * Drives the lights and displays of one controller, over a MIDI port or a HID handle. Loading the
 * settings splits the device's mappings into a general list and lists for special actions; a value
 * then goes through setMidiOutWithValue() or setColorOutput() to a cached MIDI message, or to a
 * bit in a HID report buffer. m_cache remembers the last value for each status and first data
 * byte, so repeats are not sent. Timers are keyed by the address of a binding, so they must be
 * gone before the lists are replaced.
 */
#include "midi/midi_output_device.h"

#include "common/app_settings.h"
#include "common/ui_actions.h"
#include "midi/hid_device_provider.h"
#include "midi/midi_utils.h"
#include "online/usage/google_analytics.h"
#include "online/usage/tracking_manager.h"
#include "platform/controllers/controller_devices.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace dj::midi {

namespace {

// One entry for each value of a message's low 16 bits, the status byte and first data byte.
constexpr int kCacheSize = 1 << 16;
constexpr int kBlinkMilliseconds = 250;
// Counts payload bytes only; the framing bytes of each SysEx message come on top.
constexpr int kDisplayChunkBytes = 122;
constexpr int kDisplayChunkPause = 40;
// Largest HID output report we build a buffer for.
constexpr int kMaxReportLength = 4096;
constexpr int kMidiEventBuffer = 1024;

// Parses hex texts two digits a byte; blanks between the pairs are allowed.
bool hexBytes(const QString &text, QByteArray &bytes)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0)
        return false;
    // Cleared first, so after a failure the caller may find the pairs read up to the bad one. An
    // empty text succeeds with no bytes, which is why the callers check the size.
    bytes.clear();
    for (int i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const int byte = digits.midRef(i, 2).toInt(&ok, 16);
        if (!ok)
            return false;
        bytes.append(char(byte));
    }
    return true;
}

// A display text's bytes kept to printable 7-bit ASCII: accents come off, other characters become '?'.
QByteArray sevenBitText(const QByteArray &utf8)
{
    // Decomposition splits an accented letter into base letter and mark: "é" becomes "e" and
    // U+0301, and dropping the mark leaves "e".
    const QString decomposed = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KD);
    QByteArray out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const ushort code = c.unicode();
        // The loop walks UTF-16 units, so a character outside the basic plane comes out as two
        // question marks.
        out.append(code >= 0x20 && code <= 0x7E ? char(code) : '?');
    }
    return out;
}

// Tells which actions sortBindings() keeps out of the general list. UI_PLAY and UI_PLAY_PAUSE are
// absent because their bindings belong to both the play list and the general one.
bool isSpecialAction(qint32 action)
{
    switch (action) {
    case UI_CUE_STOP:
    case UI_LEVEL:
    case UI_LEVEL_LEFT:
    case UI_LEVEL_RIGHT:
    case UI_LED_JOG:
    case UI_LED_POS:
    case UI_TRACK_BEAT:
    case UI_TRACK_SPEED:
    case UI_TRACK_PHASE:
    case UI_SAMPLE_PLAY:
    case UI_SAMPLE_PLAY_NOW:
    case UI_LOOP_SLICE:
    case UI_SLICE_POSITION:
        return true;
    default:
        return false;
    }
}

} // namespace

int sendShortFromText(platform::MidiStream *stream, const QString &text)
{
    QByteArray bytes;
    if (!stream)
        return platform::MidiBadPointer;
    // Only the first six characters are read, so the three pairs must stand without blanks between
    // them. The first byte must be a status byte, with its top bit set, and the other two must be
    // 7-bit data.
    if (!hexBytes(text.left(6), bytes) || bytes.size() != 3 || quint8(bytes[0]) < 0x80 || quint8(bytes[1]) > 0x7F
        || quint8(bytes[2]) > 0x7F) {
        qWarning().noquote() << "MIDI short message not sent, malformed text:" << text;
        return platform::MidiBadData;
    }
    // The status byte goes lowest: "90407F" becomes 0x7F4090.
    const quint32 message = quint8(bytes[0]) | quint32(quint8(bytes[1])) << 8 | quint32(quint8(bytes[2])) << 16;
    return stream->writeShort(0, message);
}

int sendSysExFromText(platform::MidiStream *stream, const QString &text)
{
    QByteArray bytes;
    if (!stream)
        return platform::MidiBadPointer;
    // The text must start with F0 and have at least one more byte. "F07E01" passes and is sent as
    // F0 7E 01 F7.
    if (!hexBytes(text, bytes) || bytes.size() < 2 || quint8(bytes[0]) != 0xF0) {
        qWarning().noquote() << "MIDI SysEx message not sent, malformed text:" << text;
        return platform::MidiBadData;
    }
    // The message ends at its first F7; one is added when the text has none.
    QByteArray message(1, char(0xF0));
    // Whatever follows the first F7 is ignored, even bytes that would be refused before it.
    for (int i = 1; i < bytes.size() && quint8(bytes[i]) != 0xF7; ++i) {
        if (quint8(bytes[i]) > 0x7F) {
            qWarning().noquote() << "MIDI SysEx message not sent, data byte above 7F:" << text;
            return platform::MidiBadData;
        }
        message.append(bytes[i]);
    }
    message.append(char(0xF7));
    return stream->writeSysEx(0, message);
}

int sendTextAsSysEx(platform::MidiStream *stream, const QByteArray &bytes)
{
    if (!stream)
        return platform::MidiBadPointer;
    const QByteArray text = sevenBitText(bytes);
    quint8 even = maker::kDisplayChecksumSeed[0];
    quint8 odd = maker::kDisplayChecksumSeed[1];
    // Bytes at even positions are folded into one half of the checksum and bytes at odd positions
    // into the other, so swapping two neighbouring, different characters changes it.
    for (int i = 0; i < text.size(); ++i)
        (i % 2 == 0 ? even : odd) ^= quint8(text[i]);
    const quint16 checksum = quint16(odd << 8 | even);
    // Four hex digits with leading zeros precede the text, so the checksum has a fixed width. They
    // also make the payload non-empty: an empty text still sends one message.
    const QByteArray payload = QByteArray::number(checksum, 16).rightJustified(4, '0') + text;

    int result = platform::MidiNoError;
    // The checksum travels in the first chunk only. A text of 200 characters makes a payload of
    // 204 bytes, sent as 122 and 82.
    for (int start = 0; start < payload.size(); start += kDisplayChunkBytes) {
        QByteArray message(1, char(0xF0));
        for (const quint8 byte : maker::kManufacturerId)
            message.append(char(byte));
        message.append(char(0x7F));
        message.append(payload.mid(start, kDisplayChunkBytes));
        message.append(char(0xF7));
        result = stream->writeSysEx(0, message);
        // The pause follows the last chunk too, which keeps the next text apart from this one.
        MidiClock::sleep(kDisplayChunkPause);
    }
    return result;
}

// Changes one bit in a report buffer and sends nothing. On a false result the buffer is as it was.
bool setHIDValue(QByteArray &buffer, int length, int bitOffset, int bitLength, bool on)
{
    if (bitLength != 1) {
        qWarning() << "dj::midi::setHIDValue" << "Not implemented";
        return false;
    }
    // Offsets count from the start of the buffer, id byte included: bit 13 is in byte 1 with mask
    // 0x20.
    const int byteIndex = bitOffset / 8;
    // Byte 0 holds the report id.
    if (bitOffset < 8 || byteIndex >= length || byteIndex >= buffer.size())
        return false;
    const char mask = char(1 << (bitOffset % 8));
    buffer[byteIndex] = on ? char(buffer[byteIndex] | mask) : char(buffer[byteIndex] & ~mask);
    return true;
}

MidiOutputDevice::MidiOutputDevice(const console_id &device, int outputPort, const QStringList &onStart,
                                   const QStringList &onExit, const QHash<QString, MappingColor> &colors, bool master)
    : m_device(device), m_onStart(onStart), m_onExit(onExit), m_colors(colors), m_master(master),
      m_cache(kCacheSize, qint8(-1))
{
    connect(this, &MidiOutputDevice::sendMidiName, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);
    connect(this, &MidiOutputDevice::sendMidiName, TrackingManager::instance(), &TrackingManager::SendMidiEvent);
    connect(this, &MidiOutputDevice::sendMidiSerial, TrackingManager::instance(), &TrackingManager::SendMidiSerial);

    if (m_device.hid) {
        m_hidHandle = HIDDeviceProvider::instance().getHIDHandleForDevice(m_device);
        m_opened = m_hidHandle != nullptr;
    } else {
        openMidiOutput(outputPort);
        // The id is the third pair of hex digits when the reply is written without blanks:
        // "F07E01" gives 1. If the pair cannot be read, m_deviceId keeps its value and templates
        // use their own channel.
        if (m_device.sysex.size() > 5) {
            bool ok = false;
            const int id = m_device.sysex.midRef(4, 2).toInt(&ok, 16);
            if (ok)
                m_deviceId = id;
        }
        if (m_opened && m_device.sysex.size() > 21)
            sendTextMessages(m_onStart);
    }

    // Called directly for the first load, after the output is open, because sorting the bindings
    // already writes their initial values.
    midi_settings_changed(SETTINGS_MIDI);
    connect(&app_settings::instance(), &app_settings::settings_changed, this,
            &MidiOutputDevice::midi_settings_changed);
}

MidiOutputDevice::~MidiOutputDevice()
{
    // Needed only when something was opened; switchOff() writes to every enabled binding outside
    // the cue list.
    if (m_opened)
        switchOff();
    // Released last: the switch-off above still writes through the handle.
    if (m_hidHandle)
        HIDDeviceProvider::instance().closeHIDDevice(m_device);
}

void MidiOutputDevice::openMidiOutput(int outputPort)
{
    const QString wanted = m_device.names.isEmpty() ? m_device.toString() : m_device.names.first();
    const QList<platform::MidiDeviceInfo> devices = platform::midiBackend().devices();
    qDebug().noquote() << devices.size() << "device count";

    // The manager's port number wins when it names this controller; two controllers may share a name.
    auto fits = [&](int index) {
        return index >= 0 && index < devices.size() && devices.at(index).output && devices.at(index).name == wanted;
    };
    // If the given port carries another name, or is an input, the search takes the first output
    // with the wanted name.
    int port = fits(outputPort) ? outputPort : -1;
    for (int i = 0; port < 0 && i < devices.size(); ++i) {
        if (fits(i))
            port = i;
    }
    if (port < 0) {
        qWarning().noquote() << "MIDI Output device not found:" << wanted;
        return;
    }
    int error = platform::MidiNoError;
    m_midiOut = platform::midiBackend().openOutput(port, kMidiEventBuffer, 0, &error);
    if (!m_midiOut) {
        qWarning().noquote() << "MIDI Output device failed to open!" << error << " " << wanted;
        return;
    }
    qDebug().noquote() << "MIDI Output device opend!" << wanted;
    m_opened = true;
}

void MidiOutputDevice::sendTextMessages(const QStringList &messages)
{
    for (const QString &text : messages) {
        // Six characters hold one short message; anything longer is taken as SysEx. A malformed
        // text is logged by its sender and the remaining texts still go out.
        if (text.size() < 7)
            sendShortFromText(m_midiOut.get(), text);
        else
            sendSysExFromText(m_midiOut.get(), text);
    }
}

void MidiOutputDevice::switchOff()
{
    // The blink timer goes first, or it could light the control again after the 0 is written.
    // Value 0 sends each output's minimum, which need not be 0.
    for (ControlMapping &binding : m_bindings) {
        dropBindingTimer(binding);
        setMidiOutWithValue(0.0f, binding, CT_TOGGLE);
    }
    for (QList<ControlMapping> *list : specialLists()) {
        if (list == &m_cueBindings)
            continue;
        for (ControlMapping &binding : *list)
            setMidiOutWithValue(0.0f, binding, CT_TOGGLE);
    }
    qDeleteAll(m_timers);
    m_timers.clear();
    // The exit texts follow the switch-off and must go out before the port is released below.
    if (!m_device.hid && m_device.sysex.size() > 21)
        sendTextMessages(m_onExit);
    m_midiOut.reset();
    m_opened = false;
}

QList<QList<ControlMapping> *> MidiOutputDevice::specialLists()
{
    // Pointers to the members themselves, so callers can clear or change the lists through them. A
    // new special list must be added here to be cleared on a reload.
    return {&m_levelBindings, &m_jogBindings,  &m_positionBindings, &m_beatBindings, &m_samplerBindings,
            &m_slicerBindings, &m_speedBindings, &m_phaseBindings,    &m_playBindings, &m_cueBindings};
}

void MidiOutputDevice::midi_settings_changed(SettingsCategory_enum category)
{
    if (category != SETTINGS_MIDI)
        return;
    // Timers point at bindings of the lists about to be replaced.
    qDeleteAll(m_timers);
    m_timers.clear();

    m_bindings.clear();
    for (const ControlMapping &binding : mappingsForDevice(deviceMappings, m_device))
        m_bindings.append(binding);
    // The master device also answers to the mappings of the master console, added after its own.
    if (m_master) {
        for (const ControlMapping &binding : mappingsForDevice(deviceMappings, masterConsole()))
            m_bindings.append(binding);
    }
    for (QList<ControlMapping> *list : specialLists())
        list->clear();

    emit sendMidiName(QStringLiteral("midi_opened"), m_device.names.value(0));
    const QString &serial = m_device.serial;
    // From 20 characters on, the serial is cut to positions 6-10, 12-17 and 19, twelve characters
    // in all.
    if (!serial.isEmpty())
        emit sendMidiSerial(serial.size() < 20 ? serial : serial.mid(6, 5) + serial.mid(12, 6) + serial.mid(19, 1));

    sortBindings();
}

// Spreads copies of the loaded bindings over the lists, gathers the HID report sizes on the way
// and writes the starting values.
void MidiOutputDevice::sortBindings()
{
    QHash<int, int> reportSizes;
    auto addReport = [&](const ControlOutput &output) {
        const int id = output.hidField.reportId();
        const int length = output.hidField.reportLength();
        // The id has to fit the single byte at the front of the report, and the length becomes the
        // size of a buffer.
        if (id < 0 || id > 0xFF || length < 1 || length > kMaxReportLength) {
            qWarning() << "dj::midi::MidiOutputDevice::midi_settings_changed" << "HID output report ignored, id" << id
                       << "length" << length;
            return;
        }
        const auto known = reportSizes.constFind(id);
        if (known != reportSizes.constEnd() && known.value() != length) {
            qWarning() << "dj::midi::MidiOutputDevice::midi_settings_changed"
                       << "WARNING HID output reports have inconsistent sizes!";
            // The larger size wins, so that fields of both descriptions fit: 32 and 64 give a
            // buffer of 64.
            reportSizes[id] = std::max(known.value(), length);
        } else {
            reportSizes[id] = length;
        }
    };

    QList<ControlMapping> general;
    for (const ControlMapping &binding : qAsConst(m_bindings)) {
        if (m_device.hid) {
            for (const ControlOutput &output : binding.control.outputs)
                addReport(output);
        }
        switch (binding.action) {
        case UI_PLAY:
        case UI_PLAY_PAUSE: m_playBindings.append(binding); break;
        case UI_CUE_STOP: m_cueBindings.append(binding); break;
        case UI_LEVEL:
        case UI_LEVEL_LEFT:
        case UI_LEVEL_RIGHT: m_levelBindings.append(binding); break;
        case UI_LED_JOG: m_jogBindings.append(binding); break;
        case UI_LED_POS: m_positionBindings.append(binding); break;
        case UI_TRACK_BEAT: m_beatBindings.append(binding); break;
        case UI_TRACK_SPEED: m_speedBindings.append(binding); break;
        case UI_TRACK_PHASE: m_phaseBindings.append(binding); break;
        case UI_SAMPLE_PLAY:
        case UI_SAMPLE_PLAY_NOW: m_samplerBindings.append(binding); break;
        case UI_LOOP_SLICE:
        case UI_SLICE_POSITION: m_slicerBindings.append(binding); break;
        default: break;
        }
        if (!isSpecialAction(binding.action))
            general.append(binding);
    }
    // Assigned before the loop below takes references, since replacing the list would leave
    // earlier ones dangling.
    m_bindings = general;
    for (ControlMapping &binding : m_bindings) {
        // The value is 0 with CT_TOGGLE, so outputs of type CT_SET are left alone here.
        if (binding.outputEnabled && !binding.control.outputs.isEmpty())
            setMidiOutWithValue(0.0f, binding, CT_TOGGLE);
    }
    if (m_device.hid)
        rebuildReportBuffers(reportSizes);
}

// Builds one zeroed buffer for each report, with the id in byte 0. Nothing is sent; a report first
// goes out when one of its bits is written.
void MidiOutputDevice::rebuildReportBuffers(const QHash<int, int> &sizes)
{
    m_reportBuffers.clear();
    for (auto it = sizes.constBegin(); it != sizes.constEnd(); ++it) {
        QByteArray buffer(it.value(), '\0');
        buffer[0] = char(it.key());
        m_reportBuffers.insert(it.key(), buffer);
    }
}

OutputDeckState *MidiOutputDevice::deckState(int deck)
{
    // Decks are numbered from 1; outside 1 to kDecks the result is null, so callers must test it.
    return deck >= 1 && deck <= kDecks ? &m_decks[size_t(deck - 1)] : nullptr;
}

void MidiOutputDevice::setMidiOutWithValue(float x, ControlMapping &binding, int type)
{
    // Held for the whole loop, so the cache, the report buffers and the device see one value at a
    // time.
    QMutexLocker locker(&m_deviceLock);
    if (binding.control.outputs.isEmpty()) {
        qDebug() << "No output message defined";
        return;
    }
    if (!binding.outputEnabled)
        return;
    // Recorded before any output is tried; the blink timer reads it to choose the opposite state.
    binding.lastValue = x;
    for (const ControlOutput &output : qAsConst(binding.control.outputs)) {
        // A toggle also reaches CT_SET outputs, but only when it switches on. With x at 0 those
        // outputs are skipped.
        const bool acts = output.type == type || (type == CT_TOGGLE && output.type == CT_SET && x != 0.0f);
        if (!acts)
            continue;
        if (m_device.hid) {
            writeHidOutput(output, x);
        } else {
            // Maps x from 0-1 to min-max: with 0 and 127, 0.5 gives 63.5 and is sent as 63. The
            // added 0.05 lifts a product that rounding left just under a whole number, such as
            // 99.99999, before the cut to int.
            const float scaled = float(output.max - output.min) * x + float(output.min);
            writeCached(output, int(double(scaled) + 0.05), x > 0.0f, true);
        }
    }
}

void MidiOutputDevice::writeHidOutput(const ControlOutput &output, float x)
{
    const auto found = m_reportBuffers.find(output.hidField.reportId());
    if (found == m_reportBuffers.end())
        return;
    QByteArray &buffer = found.value();
    // x is cut to an integer first, so 0.5 clears the bit and 1.0 sets it. The buffer keeps the
    // other bits of the report, which go out along with this one.
    setHIDValue(buffer, buffer.size(), output.hidField.bitOffset(), output.hidField.messageLength(), int(x) != 0);
    // After a failed write the bit stays in the buffer, so the resend below can deliver it later.
    if (!writeHidReport(buffer))
        return;
    // A device that came back has lost its lights: every report goes out again.
    if (std::exchange(m_hidFailing, false)) {
        // The addresses identify the report just sent, and qAsConst keeps the container from
        // detaching and moving them. If a write fails here, the flag is set again and the next
        // success repeats the round.
        for (const QByteArray &report : qAsConst(m_reportBuffers)) {
            if (&report != &buffer)
                writeHidReport(report);
        }
    }
}

bool MidiOutputDevice::writeHidReport(const QByteArray &report)
{
    if (!m_hidHandle)
        return false;
    // A negative result is a failure; the whole buffer goes out, id byte first.
    if (m_hidHandle->write(reinterpret_cast<const unsigned char *>(report.constData()), size_t(report.size())) >= 0)
        return true;
    // Logged once: while the device is away the handle refuses writes at once.
    if (!std::exchange(m_hidFailing, true))
        qWarning() << "dj::midi::MidiOutputDevice::setMidiOutWithValue" << "error sending HID report";
    return false;
}

quint32 MidiOutputDevice::outputMessage(const ControlOutput &output) const
{
    const MidiMessage &midi = output.midi;
    quint32 message = midi.messageBits();
    // A device id and a channel offset together set the channel: id 3 with "{channel2}", offset 1,
    // gives 4 and turns status B0 into B4. Without either, the template's own channel is used.
    const int channel = m_deviceId >= 0 && midi.channelOffset() >= 0 ? m_deviceId + midi.channelOffset()
                                                                      : midi.channel();
    // A channel outside 0-15 does not fit the status byte's low half, so the template's bits are
    // left unchanged.
    if (channel >= 0 && channel <= 15)
        message = (message & ~0xFu) | quint32(channel);
    return message;
}

void MidiOutputDevice::writeCached(const ControlOutput &output, int value, bool noteOn, bool keepNoteData)
{
    if (!output.midi.isValid())
        return;
    quint32 message = outputMessage(output);
    // Taken before the note bit is changed below, so note-on and note-off for one key share an
    // entry. Otherwise a light switched off and on again would look unchanged.
    const int index = int(message & 0xFFFFu);
    // Entries start at -1, which no value from 0 to 127 equals, so the first write goes out.
    if (int(m_cache[size_t(index)]) == value)
        return;
    m_cache[size_t(index)] = qint8(value);
    // Bit 4 of the status byte separates note-on (0x90) from note-off (0x80).
    if (output.note)
        message = noteOn ? message | 0x10u : message & ~0x10u;
    // With keepNoteData a note keeps the third byte of its template and only goes on or off. In
    // the other cases the value takes that byte, limited to 0-127.
    if (!output.note || !keepNoteData)
        message = (message & 0x00FFFFu) | quint32(std::clamp(value, 0, 0x7F)) << 16;
    if (m_midiOut)
        m_midiOut->writeShort(0, message);
    const int channel = int(message & 0xFu);
    // For the master device the entries on channels 9 to 11, counted from 0, are forgotten at
    // once, so the same value is sent again next time.
    if (m_master && channel >= 9 && channel <= 11)
        m_cache[size_t(index)] = qint8(-1);
}

// Chooses the value by mode: 0 takes the off colour, 1 the on colour, 3 the output's maximum, and
// other modes its minimum. HID devices are skipped.
void MidiOutputDevice::setColorOutput(ControlMapping &binding, const MappingColor &color, int mode)
{
    QMutexLocker locker(&m_deviceLock);
    if (binding.control.outputs.isEmpty()) {
        qDebug() << "No output message defined";
        return;
    }
    if (!binding.outputEnabled || m_device.hid)
        return;
    for (const ControlOutput &output : qAsConst(binding.control.outputs)) {
        if (output.type != CT_COLOR || !output.midi.isValid())
            continue;
        int value = output.min;
        if (mode == 0 || mode == 1) {
            bool ok = false;
            // Colours are hex texts, so "7F" gives 127. One that cannot be read ends the call,
            // since every output would use the same text.
            value = (mode == 0 ? color.off : color.on).toInt(&ok, 16);
            if (!ok)
                return;
        } else if (mode == 3) {
            value = output.max;
        }
        // Mode 4 only records the minimum as already shown: the next request for it is dropped and
        // other values still go out.
        if (mode == 4)
            m_cache[size_t(outputMessage(output) & 0xFFFFu)] = qint8(value);
        else
            writeCached(output, value, value > 0, false);
    }
}

int MidiOutputDevice::sendDisplayText(const QByteArray &bytes)
{
    // The lock is held across every chunk and its pause, so no light message falls between them,
    // and other writers wait until the text is out.
    QMutexLocker locker(&m_deviceLock);
    return sendTextAsSysEx(m_midiOut.get(), bytes);
}

int MidiOutputDevice::sendSysExText(const QString &text)
{
    QMutexLocker locker(&m_deviceLock);
    return sendSysExFromText(m_midiOut.get(), text);
}

void MidiOutputDevice::update_all_controls()
{
    if (m_device.hid || !m_midiOut)
        return;
    MidiMessage update;
    update.parse(QStringLiteral("B{channel1}7F{value}"));
    // The template compiles to 0x007FB0 and the value bits make it 0x7F7FB0. With device id 2 the
    // bytes sent are B2 7F 7F.
    quint32 message = update.messageBits() | 0x7Fu << 16;
    if (m_deviceId >= 0 && m_deviceId <= 15)
        message = (message & ~0xFu) | quint32(m_deviceId);
    QMutexLocker locker(&m_deviceLock);
    // Goes straight to the stream, so a repeated request is not dropped by the cache.
    if (m_midiOut->writeShort(0, message) != platform::MidiNoError)
        qWarning() << "could not send update controls message";
}

void MidiOutputDevice::writeRawMessage(const console_id &device, quint32 message)
{
    // Messages meant for other devices are ignored, so callers need not pick the right one first.
    if (!(device == m_device) || !m_midiOut)
        return;
    QMutexLocker locker(&m_deviceLock);
    m_midiOut->writeShort(0, message);
}

void MidiOutputDevice::setBlink(ControlMapping &binding, bool on)
{
    if (!on) {
        // Stopping writes nothing: the light keeps the state of its last tick.
        dropBindingTimer(binding);
        return;
    }
    // A repeated request leaves the running timer alone, which keeps the blink from restarting and
    // stalling.
    if (hasBindingTimer(binding))
        return;
    // Each tick sends the opposite of lastValue, which setMidiOutWithValue() then updates. At 250
    // ms a tick, a full on-off cycle takes half a second.
    armBindingTimer(binding, kBlinkMilliseconds, true, [this](ControlMapping &blinking) {
        setMidiOutWithValue(blinking.lastValue != 1.0f ? 1.0f : 0.0f, blinking, CT_TOGGLE);
    });
}

bool MidiOutputDevice::hasBindingTimer(const ControlMapping &binding) const
{
    // Bindings are told apart by address, so a copy of a binding does not find its timer.
    return m_timers.contains(&binding);
}

void MidiOutputDevice::armBindingTimer(ControlMapping &binding, int milliseconds, bool repeating,
                                       std::function<void(ControlMapping &)> onTimeout)
{
    // A binding has one timer at most; a new one replaces the old, whatever that was waiting for.
    dropBindingTimer(binding);
    auto *timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    ControlMapping *target = &binding;
    connect(timer, &QTimer::timeout, this, [this, timer, target, repeating, onTimeout]() {
        // A one-shot timer is taken off the map before the callback, which may then arm a new
        // timer for the same binding without losing it. deleteLater() is needed because the timer
        // is still emitting its signal.
        if (!repeating) {
            m_timers.remove(target);
            timer->deleteLater();
        }
        onTimeout(*target);
    });
    m_timers.insert(target, timer);
    timer->start(milliseconds);
}

void MidiOutputDevice::dropBindingTimer(const ControlMapping &binding)
{
    // take() gives null when the binding has no timer, so the call does no harm then. Deletion is
    // deferred because a callback may drop the very timer that called it.
    if (QTimer *timer = m_timers.take(&binding)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace dj::midi
