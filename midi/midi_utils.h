#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <functional>

namespace dj::midi {

// Values of the controller maker; neutral until a maker's are known.
namespace maker {
// The three-byte MIDI manufacturer id of SysEx headers.
constexpr std::array<quint8, 3> kManufacturerId{{0x00, 0x00, 0x00}};
constexpr std::array<quint8, 3> kSerialQueryCommand{{0x00, 0x00, 0x00}};
constexpr std::array<quint8, 3> kModelStartCommand{{0x00, 0x00, 0x00}};
// Bytes 5-6 of a serial reply, as upper-case hex.
constexpr char kSerialReplyCode[] = "0000";
// The start value of a display text's checksum.
constexpr std::array<quint8, 2> kDisplayChecksumSeed{{0x00, 0x00}};
// Ports whose name holds this word get the model start message; empty for none.
constexpr char kModelStartWord[] = "";
} // namespace maker

// The clock of the controller queries and of paced SysEx writes; tests install a fake one.
class MidiClock
{
public:
    using Now = std::function<double()>;
    using Sleep = std::function<void(int milliseconds)>;

    // Seconds on a monotonic scale.
    static double now();
    static void sleep(int milliseconds);
    // Empty functions bring the real clock back. Install before the queries run.
    static void install(Now now, Sleep sleep);
};

// Questions to a controller over its MIDI ports. Each call opens and closes its
// own streams and blocks the caller while it waits for the answer.
class MidiUtils
{
public:
    MidiUtils() = delete;

    // The controller's identity reply as upper-case hex ("F07E..F7"), or what
    // arrived instead (possibly empty).
    static QString requestIdentity(int inputPort, int outputPort);
    // The serial number text; firmware gets "major.minor". A model byte of 0x18 or
    // below asks nothing and leaves firmware as it was.
    static QString requestFirmwareAndSerial(int inputPort, int outputPort, const QString &model, QString &firmware);
    // Whether a port of this name wants the model start message.
    static bool wantsModelStartMessage(const QString &portName);
};

// The fixed 15-byte start message of one model; nothing for port -1.
void sendModelStartMessage(int outputPort);

} // namespace dj::midi
