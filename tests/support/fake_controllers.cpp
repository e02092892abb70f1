/*
 * Simulates MIDI ports and HID devices in memory, so a test can script what arrives and inspect
 * what was sent. Each backend keeps its state in a shared Core, which its streams or handles hold
 * too, together with their own port or device. One mutex per Core guards queues, flags and
 * counters. A MIDI port has to be added and then registered by initialize() before its device
 * number opens, while an HID device is found by its ids as soon as it is added. Pushed input waits
 * in the port's or device's queue, and reads take it from the front.
 */
#include "tests/support/fake_controllers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace dj::test {

using platform::MidiDeviceInfo;
using platform::MidiEvent;

// Each part is cut to eight bits so that a larger value cannot spill into its neighbour: 0x90,
// 0x3c, 0x7f gives 0x7f3c90.
quint32 shortMessage(int status, int data1, int data2)
{
    return quint32(status & 0xff) | quint32(data1 & 0xff) << 8 | quint32(data2 & 0xff) << 16;
}

namespace {

// Matches timing clock (0xf8) and active sensing (0xfe) only; other real-time messages, such as
// start (0xfa), pass through to the reader.
bool isRealTimeNoise(quint32 message)
{
    const quint32 status = message & 0xff;
    return status == 0xf8 || status == 0xfe;
}

} // namespace

// One named port with both its directions. All its streams share this state, so it is read and
// changed under the Core's lock.
struct FakeMidiBackend::Port
{
    QString name;
    bool input = false;
    bool output = false;
    // present decides whether the port is listed, vanished whether its streams fail; setVanished()
    // changes the second alone.
    bool present = true;
    bool vanished = false;
    bool openFails = false;
    struct Event
    {
        MidiEvent event;
        // Needed because the later events of a split SysEx hold plain data bytes and cannot be
        // told from their message value.
        bool sysEx = false;
    };
    QList<Event> pending;
    // Events an open input holds at most; pushed beyond that they are lost and its next read says so.
    int inputBuffer = 0;
    bool overflowed = false;
    QList<quint32> shorts;
    QList<QByteArray> sysEx;
    SysExResponder responder;
    int openStreams = 0;
    int aborts = 0;

    void arrive(const Event &event)
    {
        // A limit of 0 means no input is open, and then the queue has no bound. With a limit of 2
        // and two events waiting, a third is dropped and sets the flag, while the first two stay
        // readable.
        if (inputBuffer > 0 && pending.size() >= inputBuffer) {
            overflowed = true;
        } else {
            pending.append(event);
        }
    }
};

struct FakeMidiBackend::Core
{
    // The helpers below do not lock: their callers already hold this mutex, which is not
    // recursive, so locking again would deadlock.
    mutable std::mutex lock;
    // Every port ever added, plugged or not, so open streams keep theirs.
    std::vector<std::shared_ptr<Port>> ports;
    // What initialize() registered: the port and the direction of each device number.
    struct Registered
    {
        std::shared_ptr<Port> port;
        bool input = false;
    };
    // The index is the device number. The list is a snapshot, so plugging and unplugging do not
    // renumber anything until initialize() runs again.
    QList<Registered> registered;
    bool initialized = false;
    // Streams opened before the last terminate() fail, as the real ones do.
    int generation = 0;
    int initializations = 0;

    std::shared_ptr<Port> find(const QString &name) const
    {
        for (const auto &port : ports) {
            if (port->name == name) {
                return port;
            }
        }
        return nullptr;
    }

    // The port must have been added before; only a debug assertion checks it.
    Port &port(const QString &name) const
    {
        const auto found = find(name);
        Q_ASSERT_X(found, "FakeMidiBackend", "no such port");
        return *found;
    }

    // Numbers follow the order in which ports were added. With A in both directions and B as
    // output only, 0 is A's input, 1 is A's output and 2 is B's output.
    QList<Registered> present() const
    {
        QList<Registered> list;
        for (const auto &port : ports) {
            if (!port->present) {
                continue;
            }
            if (port->input) {
                list.append({port, true});
            }
            if (port->output) {
                list.append({port, false});
            }
        }
        return list;
    }
};

namespace {

class FakeMidiStream final : public platform::MidiStream
{
public:
    // Runs inside open(), which holds the lock and has already counted the stream, so it must not
    // lock. Reading m_core in the last initializer works because m_core is declared before
    // m_generation.
    FakeMidiStream(std::shared_ptr<FakeMidiBackend::Core> core, std::shared_ptr<FakeMidiBackend::Port> port,
                   int inputBuffer, bool keepSysEx)
        : m_core(std::move(core))
        , m_port(std::move(port))
        , m_input(inputBuffer > 0)
        , m_keepSysEx(keepSysEx)
        , m_generation(m_core->generation)
    {
        // An output leaves the limit alone, or opening one would lift the bound of an input open
        // on the same port.
        if (m_input) {
            m_port->inputBuffer = inputBuffer;
        }
    }

    // Must run without the lock held, as it takes it. Events still queued stay in the port for the
    // next input stream.
    ~FakeMidiStream() override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        --m_port->openStreams;
        if (m_input) {
            m_port->inputBuffer = 0;
        }
    }

    int poll() override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        if (const int error = failure()) {
            return error;
        }
        // Filtered events go first, so that poll() does not announce data that read() would then
        // skip.
        dropFiltered();
        // A pending overflow counts as data; otherwise a caller that polls before reading might
        // not learn of the loss.
        return m_port->pending.isEmpty() && !m_port->overflowed ? platform::MidiNoError : platform::MidiGotData;
    }

    int read(MidiEvent *buffer, int length) override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        if (const int error = failure()) {
            return error;
        }
        if (!buffer || length <= 0) {
            return platform::MidiBadPointer;
        }
        // The overflow is reported once and takes no events; the next read returns those that were
        // kept.
        if (m_port->overflowed) {
            m_port->overflowed = false;
            return platform::MidiBufferOverflow;
        }
        int count = 0;
        // The filter runs again after each event taken, because noise can sit between two notes:
        // note, clock, note read with length 4 returns 2.
        for (dropFiltered(); count < length && !m_port->pending.isEmpty(); dropFiltered()) {
            buffer[count++] = m_port->pending.takeFirst().event;
        }
        return count;
    }

    int writeShort(qint32, quint32 message) override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        if (const int error = failure()) {
            return error;
        }
        m_port->shorts.append(message);
        return platform::MidiNoError;
    }

    int writeSysEx(qint32, const QByteArray &message) override
    {
        FakeMidiBackend::SysExResponder responder;
        {
            std::lock_guard<std::mutex> locker(m_core->lock);
            if (const int error = failure()) {
                return error;
            }
            // A message refused here is neither recorded nor answered.
            if (!platform::isWholeSysEx(message)) {
                return platform::MidiBadData;
            }
            m_port->sysEx.append(message);
            // Copied under the lock, so that replacing the port's responder from another thread
            // cannot disturb the call below.
            responder = m_port->responder;
        }
        // Called after the inner block has released the lock: a responder that calls pushSysEx()
        // takes the same mutex and would deadlock inside it.
        if (responder) {
            responder(message);
        }
        return platform::MidiNoError;
    }

    int abort() override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        // Counted before the check, so aborting a stream that already fails is counted as well.
        ++m_port->aborts;
        return failure();
    }

private:
    // Drops, from the front of the queue, what this stream's filter would not let through.
    void dropFiltered()
    {
        auto &pending = m_port->pending;
        // Stops at the first event that passes. Noise further back stays queued, and counts
        // towards the buffer limit and pendingInput(), until the events before it are read.
        while (!pending.isEmpty()
               && (isRealTimeNoise(pending.front().event.message) || (pending.front().sysEx && !m_keepSysEx))) {
            pending.removeFirst();
        }
    }

    const std::shared_ptr<FakeMidiBackend::Core> m_core;
    const std::shared_ptr<FakeMidiBackend::Port> m_port;
    // Under the lock: the error a call fails with, or MidiNoError.
    int failure() const
    {
        // Checked first because it is final: the generation only grows, so plugging the port back
        // in does not revive a stream from an earlier one.
        if (m_generation != m_core->generation) {
            return platform::MidiBadPointer;
        }
        return m_port->vanished ? platform::MidiHostError : platform::MidiNoError;
    }

    const bool m_input;
    const bool m_keepSysEx;
    const int m_generation;
};

} // namespace

FakeMidiBackend::FakeMidiBackend()
    : m_core(std::make_shared<Core>())
{
    // The Core already exists here, so a call arriving through the installed backend finds its
    // state.
    platform::installMidiBackend(this);
}

FakeMidiBackend::~FakeMidiBackend()
{
    platform::installMidiBackend(nullptr);
}

void FakeMidiBackend::addPort(const QString &name, bool input, bool output)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    // A known name is plugged back in as the same Port, keeping its records, responder and
    // openFails. Streams of the current generation work again, and names stay unique for find().
    if (const auto known = m_core->find(name)) {
        known->input = input;
        known->output = output;
        known->present = true;
        known->vanished = false;
        return;
    }
    auto port = std::make_shared<Port>();
    port->name = name;
    port->input = input;
    port->output = output;
    m_core->ports.push_back(std::move(port));
}

// The Port object stays in the Core. Until the next initialize() its numbers remain registered,
// and opening one gives a host error.
void FakeMidiBackend::removePort(const QString &name)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    Port &port = m_core->port(name);
    port.present = false;
    port.vanished = true;
    // Unread input must not turn up after the port is plugged in again; what was written to it is
    // kept for the test.
    port.pending.clear();
}

// The port stays present, so deviceListChanged() does not notice this, unlike removePort().
void FakeMidiBackend::setVanished(const QString &name, bool vanished)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->port(name).vanished = vanished;
}

void FakeMidiBackend::setOpenFails(const QString &name, bool fails)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->port(name).openFails = fails;
}

void FakeMidiBackend::push(const QString &port, quint32 message, qint32 timestamp)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->port(port).arrive({{message, timestamp}, false});
}

void FakeMidiBackend::pushSysEx(const QString &port, const QByteArray &sysex, qint32 timestamp, int bytesPerEvent)
{
    // An event carries at most four bytes in its 32 bits, and a step of 0 would keep the loop from
    // advancing.
    const int step = std::clamp(bytesPerEvent, 1, 4);
    // Held for the whole message, so pushes from other threads cannot land between its parts.
    std::lock_guard<std::mutex> locker(m_core->lock);
    Port &target = m_core->port(port);
    for (int at = 0; at < sysex.size(); at += step) {
        quint32 message = 0;
        for (int i = 0; i < step && at + i < sysex.size(); ++i) {
            // The cast to quint8 stops a byte such as 0xf0 from being sign-extended over the
            // higher bytes. F0 7E 7F 06 01 F7 in steps of four becomes 0x067f7ef0 and 0x0000f701.
            message |= quint32(quint8(sysex.at(at + i))) << (8 * i);
        }
        // Every part counts against the input buffer, so a long message can lose its tail to an
        // overflow.
        target.arrive({{message, timestamp}, true});
    }
}

// Counts events, not messages: a six-byte SysEx pushed four bytes at a time counts as 2.
int FakeMidiBackend::pendingInput(const QString &port) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->port(port).pending.size();
}

void FakeMidiBackend::setSysExResponder(const QString &port, SysExResponder responder)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->port(port).responder = std::move(responder);
}

void FakeMidiBackend::answerIdentity(const QString &port, const QByteArray &reply)
{
    // Replaces any earlier responder of the port. It keeps a plain pointer to this backend, which
    // must therefore outlive the streams that write requests to the port.
    setSysExResponder(port, [this, port, reply](const QByteArray &sysex) {
        // Matches only the request sent to all devices (id 7F); one addressed to a single device
        // id gets no reply.
        if (sysex == QByteArray::fromHex("F07E7F0601F7"))
            pushSysEx(port, reply);
    });
}

// Returns a copy taken under the lock, so the test can examine it while other threads keep
// writing.
QList<quint32> FakeMidiBackend::shortMessages(const QString &port) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->port(port).shorts;
}

QList<QByteArray> FakeMidiBackend::sysExMessages(const QString &port) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->port(port).sysEx;
}

// Forgets the output records only; queued input and the counters stay.
void FakeMidiBackend::clearWritten(const QString &port)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    Port &target = m_core->port(port);
    target.shorts.clear();
    target.sysEx.clear();
}

int FakeMidiBackend::openStreams(const QString &port) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->port(port).openStreams;
}

int FakeMidiBackend::aborts(const QString &port) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->port(port).aborts;
}

int FakeMidiBackend::initializations() const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->initializations;
}

bool FakeMidiBackend::initialized() const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->initialized;
}

void FakeMidiBackend::setTime(qint32 milliseconds)
{
    // Atomic and outside the Core, so the clock needs no lock.
    m_time = milliseconds;
}

int FakeMidiBackend::initialize()
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    // A repeated call ends the streams of the previous one. After terminate() nothing is added, as
    // that call has already raised the generation: both init, init and init, terminate, init end
    // at 1.
    if (m_core->initialized) {
        ++m_core->generation;
    }
    m_core->registered = m_core->present();
    m_core->initialized = true;
    ++m_core->initializations;
    return platform::MidiNoError;
}

// With the list cleared, every device number is invalid until the next initialize(). Ports, their
// queues and their records survive.
int FakeMidiBackend::terminate()
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->registered.clear();
    m_core->initialized = false;
    ++m_core->generation;
    return platform::MidiNoError;
}

QList<MidiDeviceInfo> FakeMidiBackend::devices() const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    QList<MidiDeviceInfo> list;
    for (const auto &entry : m_core->registered) {
        MidiDeviceInfo info;
        info.interfaceName = QStringLiteral("ALSA");
        info.name = entry.port->name;
        info.input = entry.input;
        info.output = !entry.input;
        // Counted per port, not per direction: an open input also marks the output entry of the
        // same port as opened.
        info.opened = entry.port->openStreams > 0;
        list.append(info);
    }
    return list;
}

std::unique_ptr<platform::MidiStream> FakeMidiBackend::openInput(int device, int bufferSize, int *error,
                                                                 bool keepSysEx)
{
    // Raised to at least 1, since open() takes a size of 0 as a request for an output.
    return open(device, std::max(bufferSize, 1), keepSysEx, error);
}

std::unique_ptr<platform::MidiStream> FakeMidiBackend::openOutput(int device, int, qint32, int *error)
{
    return open(device, 0, false, error);
}

std::unique_ptr<platform::MidiStream> FakeMidiBackend::open(int device, int inputBuffer, bool keepSysEx, int *error)
{
    const bool input = inputBuffer > 0;
    std::lock_guard<std::mutex> locker(m_core->lock);
    int result = platform::MidiNoError;
    std::unique_ptr<platform::MidiStream> stream;
    // The range is checked before at() is used. The direction must match too: if 0 is an input,
    // openOutput(0) gets an invalid device id.
    if (device < 0 || device >= m_core->registered.size() || m_core->registered.at(device).input != input) {
        result = platform::MidiInvalidDeviceId;
    } else if (const auto &port = m_core->registered.at(device).port; port->vanished || port->openFails) {
        result = platform::MidiHostError;
    } else {
        // Raised here under the lock and lowered in the stream's destructor, so the two must stay
        // paired.
        ++port->openStreams;
        stream = std::make_unique<FakeMidiStream>(m_core, port, inputBuffer, keepSysEx);
    }
    // The result is optional, and is written on success as well.
    if (error) {
        *error = result;
    }
    return stream;
}

bool FakeMidiBackend::deviceListChanged()
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    const auto now = m_core->present();
    const auto &then = m_core->registered;
    // Compares ports by identity, in order, and the lengths as well. A port removed and added
    // again with the same directions is the same object in the same place, so the list counts as
    // unchanged.
    return !std::equal(now.begin(), now.end(), then.begin(), then.end(), [](const auto &a, const auto &b) {
        return a.port == b.port && a.input == b.input;
    });
}

qint32 FakeMidiBackend::time() const
{
    return m_time;
}

QString FakeMidiBackend::errorText(int error) const
{
    return error == platform::MidiHostError ? QStringLiteral("Host error: fake port unplugged")
                                            : QStringLiteral("fake PortMidi error %1").arg(error);
}

// State of one simulated device, shared by all its handles and guarded by the Core's lock.
struct FakeHidBackend::Device
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serial;
    bool vanished = false;
    // Recorded for the test only; read() goes by its time-out argument.
    bool nonblocking = false;
    QList<QByteArray> reports;
    QList<QByteArray> written;
    int openHandles = 0;
    int opens = 0;
    // Calls given a null buffer are counted here too.
    int failedCalls = 0;
    int overlappingCalls = 0;
};

struct FakeHidBackend::Core
{
    mutable std::mutex lock;
    // Shared by all devices, so a waiting read can be woken for another device and has to check
    // its own again.
    std::condition_variable reportArrived;
    // Entries are only appended, so a number from addDevice() stays a valid index.
    std::vector<std::shared_ptr<Device>> devices;

    Device &device(int number) const
    {
        Q_ASSERT_X(number >= 0 && size_t(number) < devices.size(), "FakeHidBackend", "no such device");
        return *devices[size_t(number)];
    }
};

namespace {

// hidapi allows one call at a time on a handle: the fake counts calls that
// overlap, and keeps a last-error field written by every call without a lock,
// as hidapi does, so that the thread checker sees handles shared unguarded.
class FakeHidHandle final : public platform::HidDevice
{
    // Marks a call as running for as long as it lives, and passes its return value through
    // result().
    class Call
    {
    public:
        explicit Call(FakeHidHandle &handle)
            : m_handle(handle)
        {
            // fetch_add() returns the count before this call: 0 means it is alone, 1 or more that
            // another is still running. The lock is taken only in that second case.
            if (m_handle.m_calls.fetch_add(1) > 0) {
                std::lock_guard<std::mutex> locker(m_handle.m_core->lock);
                ++m_handle.m_device->overlappingCalls;
            }
        }
        ~Call() { m_handle.m_calls.fetch_sub(1); }

        int result(int value)
        {
            m_handle.m_lastError = value < 0 ? value : 0;
            return value;
        }

    private:
        FakeHidHandle &m_handle;
    };

public:
    FakeHidHandle(std::shared_ptr<FakeHidBackend::Core> core, std::shared_ptr<FakeHidBackend::Device> device)
        : m_core(std::move(core))
        , m_device(std::move(device))
    {
    }

    ~FakeHidHandle() override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        --m_device->openHandles;
    }

    int setNonblocking(bool nonblocking) override
    {
        std::lock_guard<std::mutex> locker(m_core->lock);
        m_device->nonblocking = nonblocking;
        return m_device->vanished ? -1 : 0;
    }

    int readTimeout(unsigned char *buffer, size_t length, int milliseconds) override
    {
        Call call(*this);
        // read() has released the lock by the time result() stores the last error.
        return call.result(read(buffer, length, milliseconds));
    }

    int write(const unsigned char *data, size_t length) override
    {
        // Comes before the lock, which its constructor may take itself; the wait for the lock then
        // also counts as part of the call.
        Call call(*this);
        std::lock_guard<std::mutex> locker(m_core->lock);
        if (m_device->vanished || !data) {
            ++m_device->failedCalls;
            return call.result(-1);
        }
        // Copies the bytes, so the caller may reuse its buffer afterwards.
        m_device->written.append(QByteArray(reinterpret_cast<const char *>(data), int(length)));
        return call.result(int(length));
    }

private:
    int read(unsigned char *buffer, size_t length, int milliseconds)
    {
        // Has to be a unique_lock: the wait releases it, which lets pushReport() and setVanished()
        // in.
        std::unique_lock<std::mutex> locker(m_core->lock);
        // A negative time-out waits for good in hidapi; here a test would hang, so it is capped.
        const auto wait = std::chrono::milliseconds(milliseconds < 0 ? 10000 : milliseconds);
        // The predicate absorbs spurious wake-ups and reports for other devices. With 0
        // milliseconds it is checked without waiting.
        m_core->reportArrived.wait_for(locker, wait, [&] { return m_device->vanished || !m_device->reports.isEmpty(); });
        // Being away wins over queued reports, which stay for when the device works again.
        if (m_device->vanished || !buffer) {
            ++m_device->failedCalls;
            return -1;
        }
        if (m_device->reports.isEmpty()) {
            // No report within the time-out is not an error, so it is not counted as a failed
            // call.
            return 0;
        }
        const QByteArray report = m_device->reports.takeFirst();
        // The report has already left the queue, so what does not fit is lost: 64 bytes read into
        // a buffer of 8 return 8.
        const size_t count = std::min(length, size_t(report.size()));
        std::memcpy(buffer, report.constData(), count);
        return int(count);
    }

    const std::shared_ptr<FakeHidBackend::Core> m_core;
    const std::shared_ptr<FakeHidBackend::Device> m_device;
    std::atomic<int> m_calls{0};
    // Must stay a plain int: an atomic would hide unguarded sharing from the thread checker.
    int m_lastError = 0;
};

} // namespace

FakeHidBackend::FakeHidBackend()
    : m_core(std::make_shared<Core>())
{
    platform::installHidBackend(this);
}

FakeHidBackend::~FakeHidBackend()
{
    platform::installHidBackend(nullptr);
}

int FakeHidBackend::addDevice(quint16 vendorId, quint16 productId, const QString &serial)
{
    auto device = std::make_shared<Device>();
    device->vendorId = vendorId;
    device->productId = productId;
    device->serial = serial;
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->devices.push_back(std::move(device));
    // Read under the same lock as the append, so devices added at once get different numbers; the
    // first is 0.
    return int(m_core->devices.size()) - 1;
}

void FakeHidBackend::setVanished(int device, bool vanished)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->device(device).vanished = vanished;
    // Wakes a waiting read, so that it fails at once instead of sitting out its time-out.
    m_core->reportArrived.notify_all();
}

void FakeHidBackend::pushReport(int device, const QByteArray &report)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    m_core->device(device).reports.append(report);
    // All waiters are woken, because a single wake-up could go to a read on another device, which
    // would just sleep again.
    m_core->reportArrived.notify_all();
}

int FakeHidBackend::pendingReports(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).reports.size();
}

QList<QByteArray> FakeHidBackend::reportsWritten(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).written;
}

int FakeHidBackend::openHandles(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).openHandles;
}

int FakeHidBackend::opens(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).opens;
}

int FakeHidBackend::failedCalls(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).failedCalls;
}

int FakeHidBackend::overlappingCalls(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).overlappingCalls;
}

bool FakeHidBackend::nonblocking(int device) const
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    return m_core->device(device).nonblocking;
}

// Takes the first match in the order of adding; without a serial, the first of two equal devices
// wins. A device already open can be opened again, and its handles then draw on one report queue.
// Returns null when nothing matches.
std::unique_ptr<platform::HidDevice> FakeHidBackend::open(quint16 vendorId, quint16 productId, const QString &serial)
{
    std::lock_guard<std::mutex> locker(m_core->lock);
    for (const auto &device : m_core->devices) {
        if (!device->vanished && device->vendorId == vendorId && device->productId == productId
            && (serial.isEmpty() || device->serial == serial)) {
            ++device->opens;
            // The handle's destructor lowers this again, while opens keeps growing.
            ++device->openHandles;
            return std::make_unique<FakeHidHandle>(m_core, device);
        }
    }
    return nullptr;
}

} // namespace dj::test
