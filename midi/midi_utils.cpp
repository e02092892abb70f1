/*
 * Asks a connected controller over SysEx who it is and which firmware and serial number it has,
 * and sends a one-way start message to certain models. Both queries open an input and output pair,
 * discard old input, send a request and collect the answer as uppercase hex text, from which
 * fields are picked by byte index. They block the calling thread, for up to about four seconds
 * when nothing answers. Time and sleep go through a replaceable clock that the whole program
 * shares.
 */
#include "midi/midi_utils.h"

#include "common/time_profile.h"
#include "platform/controllers/controller_devices.h"

#include <QByteArray>
#include <QDebug>
#include <QThread>

#include <memory>

namespace dj::midi {

namespace {

constexpr int kInputBuffer = 512;
constexpr int kQueryOutputBuffer = 7;
constexpr int kSends = 2;
constexpr int kWindowsPerSend = 2;
// Events read per poll, and the most events dropped before a query.
constexpr int kReadBatch = 64;
// Together with the batch size this bounds the draining to 1024 * 64 = 65536 events, so a device
// that never stops sending can't hold up the query.
constexpr int kMaxDrainReads = 1024;
// A reply is never longer than this; a device that streams more is cut off.
constexpr int kMaxReplyBytes = 256;

// Plain globals without a lock: install must not run while another thread uses the clock.
MidiClock::Now s_now;
MidiClock::Sleep s_sleep;

using StreamPtr = std::unique_ptr<platform::MidiStream>;

struct QueryStreams
{
    StreamPtr input;
    StreamPtr output;

    // The abort runs while both streams are still open, because members are destroyed after this
    // body, output before input. The output is null when opening failed.
    ~QueryStreams()
    {
        if (output)
            output->abort();
    }
};

// Old bytes have to go before the request is sent, since a leftover F0 would be taken for the
// start of the reply. An error or an empty read ends the draining.
void dropWaitingInput(platform::MidiStream &input)
{
    platform::MidiEvent events[kReadBatch];
    for (int i = 0; i < kMaxDrainReads && input.poll() == platform::MidiGotData; ++i) {
        if (input.read(events, kReadBatch) <= 0)
            break;
    }
}

// Padding to two digits, 5 giving "05", keeps byte k at character 2 * k, which replyByte relies
// on.
QString hexByte(quint8 byte)
{
    return QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Collects one SysEx reply, from F0 to F7, until the next whole second of the clock.
QString readReply(platform::MidiStream &input)
{
    QString text;
    // A window started at 12.3 lasts 0.7 s, one started at 12.95 only 0.05 s. The loop needs a
    // clock that moves on, so an installed one must advance too.
    const double end = double(qint64(MidiClock::now())) + 1.0;
    platform::MidiEvent events[kReadBatch];
    while (MidiClock::now() < end) {
        if (input.poll() != platform::MidiGotData) {
            MidiClock::sleep(1);
            continue;
        }
        const int count = input.read(events, kReadBatch);
        if (count < 0) {
            qWarning() << "MIDI reply read failed:" << count;
            return text;
        }
        for (int e = 0; e < count; ++e) {
            // An event packs four SysEx bytes, lowest first: 0x067F7EF0 yields F0, 7E, 7F, 06.
            for (int shift = 0; shift < 32; shift += 8) {
                const quint8 byte = quint8(events[e].message >> shift);
                if (text.isEmpty() && byte != 0xF0) {
                    qDebug().noquote() << "a valid sysex must start with F0 but" << hexByte(byte) << "was received";
                    continue;
                }
                if (text.size() >= 2 * kMaxReplyBytes) {
                    qWarning() << "MIDI reply longer than" << kMaxReplyBytes << "bytes, cut off";
                    return text;
                }
                text += hexByte(byte);
                // Whatever follows F7 in this event or batch is discarded.
                if (byte == 0xF7)
                    return text;
            }
        }
    }
    return text;
}

// Sends request up to twice and waits two reply windows after each send.
QString askForReply(QueryStreams &streams, const QByteArray &request, const std::function<bool(const QString &)> &accept,
                    const std::function<void(const QString &)> &logWaiting)
{
    // If no window brings an accepted text, the text of the last one is returned, which may be
    // empty or partial. Callers must not take a non-empty result as accepted.
    QString reply;
    for (int send = 0; send < kSends; ++send) {
        qDebug().noquote() << "Sending" << request.size() << "byte sysex message.\n";
        streams.output->writeSysEx(0, request);
        for (int window = 0; window < kWindowsPerSend; ++window) {
            reply = readReply(*streams.input);
            if (accept(reply))
                return reply;
            logWaiting(reply);
        }
    }
    return reply;
}

bool openStreams(QueryStreams &streams, int inputPort, int outputPort, bool report)
{
    int error = platform::MidiNoError;
    streams.input = platform::midiBackend().openInput(inputPort, kInputBuffer, &error, true);
    if (!streams.input) {
        if (report)
            qWarning() << "failed opening MIDI input" << error;
        return false;
    }
    streams.output = platform::midiBackend().openOutput(outputPort, kQueryOutputBuffer, 0, &error);
    if (!streams.output) {
        if (report)
            qWarning() << "failed opening MIDI output" << error;
        // The input is closed again, so a failed call leaves no half-open pair behind.
        streams.input.reset();
        return false;
    }
    dropWaitingInput(*streams.input);
    return true;
}

QByteArray makerMessage(const std::array<quint8, 3> &command, const QByteArray &middle, int zeros)
{
    // The order is F0, manufacturer id, middle, command, zeros, F7; the middle part stands before
    // the command.
    QByteArray message(1, char(0xF0));
    for (const quint8 byte : maker::kManufacturerId)
        message.append(char(byte));
    message.append(middle);
    for (const quint8 byte : command)
        message.append(char(byte));
    message.append(QByteArray(zeros, '\0'));
    message.append(char(0xF7));
    return message;
}

// Byte k of a hex reply text, 0 when missing or not hex.
quint32 replyByte(const QString &text, int k)
{
    bool ok = false;
    const uint value = text.midRef(2 * k, 2).toUInt(&ok, 16);
    return ok && text.size() >= 2 * k + 2 ? value : 0;
}

// Four seven-bit bytes into a 16-bit word.
quint32 word(const QString &text, int k)
{
    // Each pair of bytes carries eight bits, the low seven and then the top one, with the low pair
    // first. Bytes 34 01 12 00 give 52 + 128 + 18 * 256 = 4788, or 0x12B4.
    return (replyByte(text, k) + 128 * replyByte(text, k + 1) + 256 * replyByte(text, k + 2)
            + 32768 * replyByte(text, k + 3))
           % 65536;
}

QString serialText(quint32 s, quint32 u)
{
    // The top two bits of s choose the serial format.
    switch (s >> 30) {
    case 2: {
        // The low four bits of u are the last decimal digit, so 10 and above can't be printed and
        // yield the all-zero serial. With number 123456 and digit 7 the text is 0-00012-34567.
        if (u % 16 >= 10)
            return QStringLiteral("0-00000-00000");
        const quint32 number = s & 0x7FFFFFFFu;
        return QString::asprintf("0-%.5d-%.5d", int(number / 10000), int((number % 10000) * 10 + u % 16));
    }
    case 1: {
        // The low 30 bits hold the first three groups: 123456789 splits into 12, 34 and 56789. The
        // low 24 bits of u hold the rest: 1234562 gives n = 123456 and check digit v = 2.
        const quint32 low = s % (1u << 30);
        const quint32 w = low % 100000;
        const quint32 unit = u % (1u << 24);
        const quint32 v = unit % 10;
        const quint32 n = (unit / 10) % 1000000;
        // The digits of w then n, weighted 3 and 1 alternately from the right (the last weighs 3).
        quint32 sum = 0;
        quint32 weight = 3;
        // The weight flips between 3 and 1 and carries on into the second loop. For n = 123456 and
        // w = 56789 the sums are 45 and 77, together 122, so v = 2 matches and the text ends in a
        // space; another digit ends it in F.
        for (quint32 rest = n, i = 0; i < 6; ++i, rest /= 10, weight = 4 - weight)
            sum += weight * (rest % 10);
        for (quint32 rest = w, i = 0; i < 5; ++i, rest /= 10, weight = 4 - weight)
            sum += weight * (rest % 10);
        const char mark = sum % 10 == v ? ' ' : 'F';
        return QString::asprintf("%.2d-%.2d-%.5d-%.6d-%.1d%c", int(low / 10000000 % 100), int(low / 100000 % 100),
                                 int(w), int(n), int(v), mark);
    }
    default: return QString();
    }
}

} // namespace

double MidiClock::now()
{
    return s_now ? s_now() : common::getTimeSeconds();
}

void MidiClock::sleep(int milliseconds)
{
    if (s_sleep)
        s_sleep(milliseconds);
    else
        QThread::msleep(ulong(milliseconds));
}

// Empty functions bring back the real clock and sleep.
void MidiClock::install(Now now, Sleep sleep)
{
    s_now = std::move(now);
    s_sleep = std::move(sleep);
}

QString MidiUtils::requestIdentity(int inputPort, int outputPort)
{
    if (inputPort < 0 || outputPort < 0)
        return QString();
    QueryStreams streams;
    if (!openStreams(streams, inputPort, outputPort, true))
        return QString();
    // The universal MIDI identity request, addressed to all devices. Its reply carries 06 02 in
    // bytes 3 and 4, hence character 6 in the check below.
    const QByteArray request = QByteArray::fromHex("F07E7F0601F7");
    const QString reply = askForReply(
        streams, request,
        [](const QString &text) {
            if (text.size() < 16 || text.midRef(6, 4) != QLatin1String("0602"))
                return false;
            qDebug().noquote() << "Controller responded with Sysex" << text << "\n";
            return true;
        },
        [](const QString &text) { qDebug().noquote() << "Waiting for Sysex Response  " << text << "\n"; });
    return reply.toUpper();
}

QString MidiUtils::requestFirmwareAndSerial(int inputPort, int outputPort, const QString &model, QString &firmware)
{
    bool ok = false;
    const uint modelByte = model.toUInt(&ok, 16);
    // The model must fit one MIDI data byte, so "80" is refused. On this return firmware keeps its
    // old value.
    if (model.isEmpty() || !ok || modelByte <= 0x18 || modelByte > 0x7F)
        return QString();

    QString reply;
    QueryStreams streams;
    // Failing to open doesn't end the call: the reply stays empty, its bytes all read as 0,
    // firmware becomes "0.0" and the serial is empty.
    if (inputPort >= 0 && outputPort >= 0 && openStreams(streams, inputPort, outputPort, false)) {
        const QByteArray request = makerMessage(maker::kSerialQueryCommand, QByteArray(1, char(modelByte)), 6);
        reply = askForReply(
            streams, request,
            [](const QString &text) {
                if (text.size() < 16 || text.mid(10, 4).toUpper() != QLatin1String(maker::kSerialReplyCode))
                    return false;
                qDebug().noquote() << "Controller responded with Serial.\n";
                return true;
            },
            [](const QString &) { qDebug().noquote() << "Waiting for Serial Response.\n"; });
    }

    // Version numbers are split like the words: bytes 05 01 give 5 + 128 = 133.
    const quint32 major = (replyByte(reply, 10) + 128 * replyByte(reply, 11)) % 256;
    const quint32 minor = (replyByte(reply, 12) + 128 * replyByte(reply, 13)) % 256;
    qDebug().noquote() << QString::asprintf("Controller firmware version %.2d.%.2d", int(major), int(minor));
    firmware = QStringLiteral("%1.%2").arg(major).arg(minor);

    // The low word comes first in the reply, so the high half is taken from the later bytes.
    const quint32 s = word(reply, 18) * 65536u + word(reply, 14);
    const quint32 g = (replyByte(reply, 26) + 128 * replyByte(reply, 27)) % 65536;
    const quint32 u = g * 65536u + word(reply, 22);
    const quint32 makerCode = (replyByte(reply, 28) + 128 * replyByte(reply, 29)) % 65536;
    qDebug().noquote() << QString::asprintf("Manufacturer %.2x", makerCode);

    const QString serial = serialText(s, u);
    qDebug().noquote() << "Controller Serial " << serial << ".\n";
    return serial;
}

bool MidiUtils::wantsModelStartMessage(const QString &portName)
{
    const QLatin1String word(maker::kModelStartWord);
    // contains() is true for an empty word, so the size test keeps that from matching every port.
    return word.size() > 0 && portName.contains(word);
}

void sendModelStartMessage(int outputPort)
{
    if (outputPort < 0)
        return;
    int error = platform::MidiNoError;
    StreamPtr output = platform::midiBackend().openOutput(outputPort, 0, 0, &error);
    if (!output) {
        qWarning() << "failed opening MIDI output" << error;
        return;
    }
    // No answer is awaited, so only an output is opened.
    output->writeSysEx(0, makerMessage(maker::kModelStartCommand, QByteArray(), 7));
}

} // namespace dj::midi
