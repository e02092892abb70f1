#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace dj::platform {

// The device layer under the controllers: MIDI ports through PortMidi, HID
// devices through hidapi. The program calls these interfaces only, so tests
// put fake devices behind them.

// One MIDI port as the device list gives it; its index in devices() is its device number.
struct MidiDeviceInfo
{
    QString interfaceName;
    QString name;
    bool input = false;
    bool output = false;
    bool opened = false;
};

// A short message (status byte lowest) and its time in milliseconds of the MIDI clock.
struct MidiEvent
{
    quint32 message = 0;
    qint32 timestamp = 0;
};

// Error codes as PortMidi gives them: 0 no error, negative values failures.
enum MidiResult : int {
    MidiNoError = 0,
    MidiGotData = 1,
    MidiHostError = -10000,
    MidiInvalidDeviceId = -9999,
    MidiInsufficientMemory = -9998,
    MidiBufferTooSmall = -9997,
    MidiBufferOverflow = -9996,
    MidiBadPointer = -9995,
    MidiBadData = -9994,
    MidiInternalError = -9993,
    MidiBufferMaxSize = -9992,
};

// One open MIDI port.
class MidiStream
{
public:
    virtual ~MidiStream() = default;
    // MidiGotData when events wait, MidiNoError when none, else an error.
    virtual int poll() = 0;
    // Up to length events into buffer; the number read or an error.
    virtual int read(MidiEvent *buffer, int length) = 0;
    virtual int writeShort(qint32 when, quint32 message) = 0;
    // A whole SysEx message, F0 to F7.
    virtual int writeSysEx(qint32 when, const QByteArray &message) = 0;
    // Drops what waits to be sent; the stream is closed when deleted.
    virtual int abort() = 0;
};

class MidiBackend
{
public:
    virtual ~MidiBackend() = default;
    // Registers the system's MIDI ports; the program's own and the system's
    // built-in ports are left out. Terminate before initialising again.
    virtual int initialize() = 0;
    virtual int terminate() = 0;
    virtual QList<MidiDeviceInfo> devices() const = 0;
    // Inputs drop active sensing and clock messages, and SysEx unless keepSysEx
    // (identity replies need it); failures leave the error code in *error.
    virtual std::unique_ptr<MidiStream> openInput(int device, int bufferSize, int *error, bool keepSysEx = false) = 0;
    virtual std::unique_ptr<MidiStream> openOutput(int device, int bufferSize, qint32 latency, int *error) = 0;
    // True when the ports present differ from those registered at the last initialize().
    virtual bool deviceListChanged() = 0;
    // Milliseconds of the MIDI clock.
    virtual qint32 time() const = 0;
    virtual QString errorText(int error) const = 0;
};

// One open HID device.
class HidDevice
{
public:
    virtual ~HidDevice() = default;
    virtual int setNonblocking(bool nonblocking) = 0;
    // Bytes read, 0 on time-out, -1 on error (the device went away).
    virtual int readTimeout(unsigned char *buffer, size_t length, int milliseconds) = 0;
    // Bytes written or -1.
    virtual int write(const unsigned char *data, size_t length) = 0;
};

class HidBackend
{
public:
    virtual ~HidBackend() = default;
    // serial empty: the first device with these ids. Null when it cannot be opened.
    virtual std::unique_ptr<HidDevice> open(quint16 vendorId, quint16 productId, const QString &serial) = 0;
};

// F0, data and a single F7 at the end: what writeSysEx takes.
bool isWholeSysEx(const QByteArray &message);

// The process-wide backends: PortMidi and hidapi unless a test installed others.
MidiBackend &midiBackend();
HidBackend &hidBackend();
// Installs backends for tests; nullptr goes back to the real ones. Not owned.
void installMidiBackend(MidiBackend *backend);
void installHidBackend(HidBackend *backend);

} // namespace dj::platform
