/*
 * Runs MIDI input and output on PortMidi behind one lock shared by the backend and its streams.
 * Initialising lists the usable devices and takes a digest of the ports present; opening then maps
 * a device number to PortMidi's id and wraps the stream in an object. That object registers itself
 * in the shared state, so a terminate can close it while its owner still holds it. From then on
 * its calls return an error instead of reaching PortMidi.
 */
#include "platform/controllers/sequencer_ports.h"
#include "platform/controllers/system_backends.h"

#include <portmidi.h>
#include <porttime.h>

#include <QVector>

#include <algorithm>
#include <mutex>

namespace dj::platform {

// Results go back to callers as plain ints without translation, which works only while both sets
// of codes agree.
static_assert(int(MidiNoError) == pmNoError && int(MidiGotData) == pmGotData && int(MidiHostError) == pmHostError
                  && int(MidiInvalidDeviceId) == pmInvalidDeviceId
                  && int(MidiInsufficientMemory) == pmInsufficientMemory
                  && int(MidiBufferTooSmall) == pmBufferTooSmall && int(MidiBufferOverflow) == pmBufferOverflow
                  && int(MidiBadPointer) == pmBadPtr && int(MidiBadData) == pmBadData
                  && int(MidiInternalError) == pmInternalError && int(MidiBufferMaxSize) == pmBufferMaxSize,
              "the device layer's codes are PortMidi's");

namespace {

constexpr int inputFilter = PM_FILT_ACTIVE | PM_FILT_SYSEX | PM_FILT_CLOCK;
constexpr int sysExInputFilter = PM_FILT_ACTIVE;
constexpr int readChunk = 64;

// Both open calls hand this to PortMidi as the time source, so event timestamps and time() run on
// the same clock.
PmTimestamp clockTime(void *)
{
    return Pt_Time();
}

// PortMidi is not made for calls from several threads: every call into it
// holds this lock. A terminate closes the streams still open, so each stream
// remembers the generation it was opened in and is inert after it.
struct PortMidiState
{
    std::mutex lock;
    int generation = 0;
    bool initialized = false;
    // Device numbers of this layer (system ports left out) to PortMidi's.
    QVector<PmDeviceID> ids;
    // Streams a terminate still has to close; a stream deleted earlier takes itself out.
    QVector<PortMidiStream *> open;
};

// The caller owns this object, but the PortMidi stream inside may be closed before it by a
// terminate.
class OpenStream final : public MidiStream
{
public:
    OpenStream(PortMidiState &state, PortMidiStream *stream)
        : m_state(state)
        , m_stream(stream)
        , m_generation(state.generation)
    {
        // Runs with the lock already held by openInput or openOutput; taking it here would
        // deadlock.
        m_state.open.append(stream);
    }

    ~OpenStream() override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        // After a terminate the stream is already closed, and closing it again would use a dead
        // pointer.
        if (alive()) {
            m_state.open.removeOne(m_stream);
            Pm_Close(m_stream);
        }
    }

    int poll() override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        return alive() ? Pm_Poll(m_stream) : pmBadPtr;
    }

    int read(MidiEvent *buffer, int length) override
    {
        if (!buffer || length <= 0) {
            return pmBadPtr;
        }
        PmEvent events[readChunk];
        std::lock_guard<std::mutex> locker(m_state.lock);
        if (!alive()) {
            return pmBadPtr;
        }
        // One call gives at most 64 events: a caller asking for 200 has to call again for the
        // rest. A negative count is an error code; the loop then copies nothing and the code is
        // returned.
        const int count = Pm_Read(m_stream, events, std::min(length, readChunk));
        for (int i = 0; i < count; ++i) {
            buffer[i] = {quint32(events[i].message), events[i].timestamp};
        }
        return count;
    }

    int writeShort(qint32 when, quint32 message) override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        return alive() ? Pm_WriteShort(m_stream, when, PmMessage(message)) : pmBadPtr;
    }

    int writeSysEx(qint32 when, const QByteArray &message) override
    {
        // PortMidi reads up to the first F7: one missing would run past the message.
        if (!isWholeSysEx(message)) {
            return MidiBadData;
        }
        // Pm_WriteSysEx wants a non-const pointer; data() detaches this copy, so the caller's
        // array is left alone.
        QByteArray bytes = message;
        std::lock_guard<std::mutex> locker(m_state.lock);
        if (!alive()) {
            return pmBadPtr;
        }
        return Pm_WriteSysEx(m_stream, when, reinterpret_cast<unsigned char *>(bytes.data()));
    }

    int abort() override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        return alive() ? Pm_Abort(m_stream) : pmBadPtr;
    }

private:
    // The flag alone is not enough, as it is true again after a new initialise. A stream opened in
    // generation 0 stays dead then, because the state is at generation 1.
    bool alive() const { return m_state.initialized && m_state.generation == m_generation; }

    PortMidiState &m_state;
    PortMidiStream *const m_stream;
    const int m_generation;
};

class PortMidiBackend final : public MidiBackend
{
public:
    PortMidiBackend()
        : m_ports(&SequencerPortDigest::readProcClients)
    {
        // The millisecond clock runs from the first use on, so every thread may read it.
        Pt_Start(1, nullptr, nullptr);
    }

    int initialize() override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        // Initialising twice closes the streams of the first round, so callers must open theirs
        // again.
        if (m_state.initialized) {
            terminateLocked();
        }
        const int result = Pm_Initialize();
        m_state.initialized = result == pmNoError;
        m_state.ids.clear();
        // After a failed start the condition stops the loop before PortMidi is asked for its
        // devices. If PortMidi's id 0 is a system port and 1 and 2 are not, ids holds 1 and 2, and
        // device 0 opens id 1.
        for (PmDeviceID id = 0; m_state.initialized && id < Pm_CountDevices(); ++id) {
            const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
            if (info && info->name && !isSystemPortName(QString::fromUtf8(info->name))) {
                m_state.ids.append(id);
            }
        }
        // Taken at the same point as the device list, so that deviceListChanged() compares later
        // ports with this registration.
        m_ports.take();
        return result;
    }

    int terminate() override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        return m_state.initialized ? terminateLocked() : MidiNoError;
    }

    QList<MidiDeviceInfo> devices() const override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        QList<MidiDeviceInfo> list;
        for (const PmDeviceID id : m_state.ids) {
            const PmDeviceInfo *info = Pm_GetDeviceInfo(id);
            if (!info) {
                continue;
            }
            list.append({QString::fromUtf8(info->interf), QString::fromUtf8(info->name), info->input != 0,
                         info->output != 0, info->opened != 0});
        }
        return list;
    }

    std::unique_ptr<MidiStream> openInput(int device, int bufferSize, int *error, bool keepSysEx) override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        PortMidiStream *stream = nullptr;
        int result = knows(device) ? Pm_OpenInput(&stream, m_state.ids.at(device), nullptr, std::max(bufferSize, 1),
                                                  &clockTime, nullptr)
                                   : pmInvalidDeviceId;
        // The filter can only be set on an open stream; if that fails, opened() closes the stream
        // and reports the error.
        if (result == pmNoError) {
            result = Pm_SetFilter(stream, keepSysEx ? sysExInputFilter : inputFilter);
        }
        return opened(stream, result, error);
    }

    std::unique_ptr<MidiStream> openOutput(int device, int bufferSize, qint32 latency, int *error) override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        PortMidiStream *stream = nullptr;
        const int result = knows(device) ? Pm_OpenOutput(&stream, m_state.ids.at(device), nullptr,
                                                         std::max(bufferSize, 0), &clockTime, nullptr, latency)
                                         : pmInvalidDeviceId;
        return opened(stream, result, error);
    }

    // Does not take the state lock: it compares the port list text and makes no PortMidi call.
    bool deviceListChanged() override { return m_ports.changed(); }

    qint32 time() const override { return Pt_Time(); }

    QString errorText(int error) const override
    {
        std::lock_guard<std::mutex> locker(m_state.lock);
        // A host error's text comes from the system below PortMidi, so it is fetched by its own
        // call and not looked up by code.
        if (error != pmHostError) {
            return QString::fromUtf8(Pm_GetErrorText(PmError(error)));
        }
        char text[PM_HOST_ERROR_MSG_LEN] = {};
        Pm_GetHostErrorText(text, sizeof text);
        return QString::fromUtf8(text);
    }

private:
    // The caller holds the lock. Streams are closed before Pm_Terminate, and the new generation
    // makes the objects still holding them inert.
    int terminateLocked()
    {
        for (PortMidiStream *stream : qAsConst(m_state.open)) {
            Pm_Close(stream);
        }
        m_state.open.clear();
        ++m_state.generation;
        m_state.initialized = false;
        m_state.ids.clear();
        return Pm_Terminate();
    }

    bool knows(int device) const { return m_state.initialized && device >= 0 && device < m_state.ids.size(); }

    // Shared end of both open calls, run under their lock. The code is stored on success too, so
    // *error is 0 then. With an unknown device the stream is still null and there is nothing to
    // close.
    std::unique_ptr<MidiStream> opened(PortMidiStream *stream, int result, int *error)
    {
        if (error) {
            *error = result;
        }
        if (result != pmNoError) {
            if (stream) {
                Pm_Close(stream);
            }
            return nullptr;
        }
        return std::make_unique<OpenStream>(m_state, stream);
    }

    // Mutable because the const devices() and errorText() must lock it too. Streams keep a
    // reference to it, so they must be deleted before the backend goes.
    mutable PortMidiState m_state;
    SequencerPortDigest m_ports;
};

} // namespace

MidiBackend &portMidiBackend()
{
    static PortMidiBackend backend;
    return backend;
}

} // namespace dj::platform
