#pragma once

// Fake MIDI ports and HID devices behind the controllers' device layer. Each
// fake installs itself as the process-wide backend while it lives. Ports and
// devices are scripted by the test thread while the program's threads read
// and write them: every call is thread-safe.

#include "platform/controllers/controller_devices.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace dj::test {

// A short MIDI message packed as PortMidi packs it: status in the lowest byte.
quint32 shortMessage(int status, int data1 = 0, int data2 = 0);

class FakeMidiBackend final : public platform::MidiBackend
{
public:
    // Called with every SysEx written to a port's output, outside the fake's lock,
    // so it may push the device's answer into the port's input.
    using SysExResponder = std::function<void(const QByteArray &sysex)>;

    FakeMidiBackend();
    ~FakeMidiBackend() override;
    FakeMidiBackend(const FakeMidiBackend &) = delete;
    FakeMidiBackend &operator=(const FakeMidiBackend &) = delete;

    // The ports plugged in now. initialize() registers them, an input before
    // the output of the same port; deviceListChanged() compares with them.
    void addPort(const QString &name, bool input = true, bool output = true);
    // Unplugs the port: it leaves the device list and its open streams fail.
    void removePort(const QString &name);
    // Makes a port's open streams fail (or work again) like an unplugged cable.
    void setVanished(const QString &name, bool vanished);
    // Makes opening the port fail with a host error.
    void setOpenFails(const QString &name, bool fails);

    // Input of a port; events wait until a stream of the port reads them. While an
    // input is open, events beyond its buffer size are lost and its next read
    // returns MidiBufferOverflow, as with PortMidi.
    void push(const QString &port, quint32 message, qint32 timestamp = 0);
    // Sends a SysEx message split over events of up to bytesPerEvent (1-4) bytes, lowest byte first.
    void pushSysEx(const QString &port, const QByteArray &sysex, qint32 timestamp = 0, int bytesPerEvent = 4);
    int pendingInput(const QString &port) const;
    void setSysExResponder(const QString &port, SysExResponder responder);
    // Answers the MIDI identity request written to the plugged-in port with
    // reply (a whole SysEx message), as a controller does.
    void answerIdentity(const QString &port, const QByteArray &reply);

    // What was written to a port's outputs, in order.
    QList<quint32> shortMessages(const QString &port) const;
    QList<QByteArray> sysExMessages(const QString &port) const;
    void clearWritten(const QString &port);
    // Streams of the port open now, and abort() calls on them so far.
    int openStreams(const QString &port) const;
    int aborts(const QString &port) const;
    // initialize() calls so far and whether the backend is initialised now. As
    // with PortMidi, streams opened before a terminate (or a second initialize) fail.
    int initializations() const;
    bool initialized() const;

    // The MIDI clock; it moves only when the test sets it.
    void setTime(qint32 milliseconds);

    int initialize() override;
    int terminate() override;
    QList<platform::MidiDeviceInfo> devices() const override;
    std::unique_ptr<platform::MidiStream> openInput(int device, int bufferSize, int *error,
                                                    bool keepSysEx = false) override;
    std::unique_ptr<platform::MidiStream> openOutput(int device, int bufferSize, qint32 latency, int *error) override;
    bool deviceListChanged() override;
    qint32 time() const override;
    QString errorText(int error) const override;

    struct Port;
    struct Core;

private:
    // An input when inputBuffer > 0.
    std::unique_ptr<platform::MidiStream> open(int device, int inputBuffer, bool keepSysEx, int *error);

    std::shared_ptr<Core> m_core;
    std::atomic<qint32> m_time{0};
};

class FakeHidBackend final : public platform::HidBackend
{
public:
    FakeHidBackend();
    ~FakeHidBackend() override;
    FakeHidBackend(const FakeHidBackend &) = delete;
    FakeHidBackend &operator=(const FakeHidBackend &) = delete;

    // Plugs in a device; returns its number for the calls below.
    int addDevice(quint16 vendorId, quint16 productId, const QString &serial = {});
    // Makes the device's handles fail (or work again) like an unplugged device; open() no longer finds it.
    void setVanished(int device, bool vanished);
    // An input report; a read waiting on the device wakes up.
    void pushReport(int device, const QByteArray &report);
    int pendingReports(int device) const;
    QList<QByteArray> reportsWritten(int device) const;
    // Handles of the device open now, and open() calls that found it so far.
    int openHandles(int device) const;
    int opens(int device) const;
    bool nonblocking(int device) const;
    // Reads and writes that failed because the device was away.
    int failedCalls(int device) const;
    // Calls made on one of the device's handles while another call on it was running.
    int overlappingCalls(int device) const;

    std::unique_ptr<platform::HidDevice> open(quint16 vendorId, quint16 productId, const QString &serial) override;

    struct Device;
    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace dj::test
