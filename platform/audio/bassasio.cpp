// The ASIO-like device family over the JACK devices of the backend.

#include "platform/audio/bassasio.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace dj::audiolayer;

namespace {

// Both the number of device slots and the limit on the index that Init accepts.
constexpr int kMaxDevices = 8;
constexpr int kMaxAsioChannels = 64;
// The longest part handed to a channel procedure in one call; it also sizes the scratch buffer, so
// render and captured must split longer periods.
constexpr int kChunkFrames = 1024;

using AsioError = OwnErrorCode<struct AsioFamily>;
// Holds an index and not a pointer, because another thread may free the device. current() looks
// the slot up again for each call.
thread_local int t_device = -1;

// A null proc means disabled. A channel with joinedTo >= 0 travels in the buffer of the channel it
// names, and its own proc is not called. The volume is atomic because it may change while the
// device thread runs; proc, user and joinedTo are plain and must stay fixed while started.
struct AsioChannel
{
    ASIOPROC *proc = nullptr;
    void *user = nullptr;
    int joinedTo = -1;
    std::atomic<float> volume{1.0f};
    dj::kernels::GainFollower gain; // the device thread's
};

// One side (outputs or inputs) of a device. Enabling and joining happen
// while stopped; the sink reads them on the device thread while started.
class AsioSide : public OutputSink, public InputSink
{
public:
    // m_count keeps the device's real channel count, the stride of its interleaved frames, while
    // m_channels stops at the limit. A device with 80 channels has 64 that can be used, but each
    // frame still spans 80 samples.
    AsioSide(bool input, int channels, std::atomic<float> &master, std::atomic<bool> &failed)
        : m_input(input), m_count(channels), m_master(master), m_failed(failed),
          m_channels(size_t(std::min(channels, kMaxAsioChannels)))
    {
    }

    int count() const { return int(m_channels.size()); }
    AsioChannel &channel(int n) { return m_channels[size_t(n)]; }
    // Counts a joined channel too if it has a procedure of its own.
    bool anyEnabled() const
    {
        return std::any_of(m_channels.begin(), m_channels.end(), [](const AsioChannel &c) { return c.proc; });
    }

    // Called while stopped: the groups of joined channels and their scratch space.
    void prepare()
    {
        // Builds one group per enabled channel that is not joined, with that channel first and its
        // joined channels after it in ascending order. If channel 1 is joined to channel 0, the
        // group is {0, 1} and its buffer is interleaved in that order.
        m_groups.clear();
        for (int c = 0; c < count(); ++c) {
            if (!m_channels[size_t(c)].proc || m_channels[size_t(c)].joinedTo >= 0)
                continue;
            std::vector<int> group{c};
            for (int j = 0; j < count(); ++j) {
                if (m_channels[size_t(j)].joinedTo == c)
                    group.push_back(j);
            }
            m_groups.push_back(group);
        }
        size_t widest = 1;
        for (const auto &group : m_groups)
            widest = std::max(widest, group.size());
        // Allocating here keeps allocation out of render and captured. Two channels in the widest
        // group need 2 * 1024 = 2048 floats; the groups share this space, one after the other.
        m_scratch.assign(widest * kChunkFrames, 0.0f);
        // The first period plays at the volumes set, without a ramp.
        for (AsioChannel &channel : m_channels)
            channel.gain.reset();
    }

    // The gain of one channel for a part of `frames` frames.
    dj::kernels::GainRamp gainOf(int channel, float master, int frames)
    {
        // Advances the channel's gain follower, so it must be called once per channel and part. A
        // master of 0.5 and a channel volume of 0.8 aim at 0.4. Relaxed loads are enough, since
        // the volumes guard no other data.
        AsioChannel &c = m_channels[size_t(channel)];
        return c.gain.next(master * c.volume.load(std::memory_order_relaxed), frames);
    }

    // Runs on the device thread without the control lock. It relies on the groups and scratch
    // space from prepare staying unchanged while the stream runs.
    void render(float *out, int frames) override
    {
        // The device's frames hold all its channels, also those past the ones we serve.
        std::fill(out, out + size_t(frames) * size_t(m_count), 0.0f);
        for (int done = 0; done < frames;) {
            // A period of 2500 frames is served in parts of 1024, 1024 and 452, so a procedure may
            // be called several times per period.
            const int n = std::min(kChunkFrames, frames - done);
            for (const auto &group : m_groups) {
                const AsioChannel &first = m_channels[size_t(group[0])];
                const size_t width = group.size();
                const DWORD bytes = DWORD(n * width * sizeof(float));
                // The cap keeps a returned count larger than the request from pushing the fill
                // below past the part. Two channels of 1024 frames ask for 8192 bytes.
                const DWORD written = std::min(bytes, first.proc(FALSE, DWORD(group[0]), m_scratch.data(), bytes, first.user));
                // A short answer is completed with silence, which also removes what the previous
                // group left in the scratch space. If 6000 of 8192 bytes were written, floats 1500
                // to 2047 become zero.
                std::fill(m_scratch.begin() + written / sizeof(float), m_scratch.begin() + bytes / sizeof(float), 0.0f);
                const float master = m_master.load(std::memory_order_relaxed);
                // Takes the group apart: sample k of each scratch frame goes to device channel
                // group[k], and each joined channel has its own volume.
                for (size_t k = 0; k < width; ++k)
                    dj::kernels::copyChannelWithGain(out + size_t(done) * size_t(m_count) + size_t(group[k]), m_count,
                                                     m_scratch.data() + k, int(width), n, gainOf(group[k], master, n));
            }
            done += n;
        }
    }

    // The mirror of render: the channels of a group are gathered into one interleaved block, with
    // the gain already applied when the procedure sees it. The next group or part overwrites the
    // block, so a procedure must copy what it wants to keep.
    void captured(const float *in, int frames) override
    {
        for (int done = 0; done < frames;) {
            const int n = std::min(kChunkFrames, frames - done);
            for (const auto &group : m_groups) {
                const size_t width = group.size();
                const float master = m_master.load(std::memory_order_relaxed);
                for (size_t k = 0; k < width; ++k)
                    dj::kernels::copyChannelWithGain(m_scratch.data() + k, int(width),
                                                     in + size_t(done) * size_t(m_count) + size_t(group[k]), m_count,
                                                     n, gainOf(group[k], master, n));
                const AsioChannel &first = m_channels[size_t(group[0])];
                first.proc(TRUE, DWORD(group[0]), m_scratch.data(), DWORD(n * width * sizeof(float)), first.user);
            }
            done += n;
        }
    }

    // Raises the flag that both sides of the device share and leaves the stream in place. Stop,
    // Start or Free drops the stream later.
    void deviceFailed() override { m_failed.store(true); }

private:
    bool m_input;
    int m_count;
    std::atomic<float> &m_master;
    std::atomic<bool> &m_failed;
    std::vector<AsioChannel> m_channels;
    std::vector<std::vector<int>> m_groups;
    std::vector<float> m_scratch;
};

// The member order matters. The sides hold references to the master volumes and to failed, so
// these come first. Destruction runs backwards: the watch goes before the flag it reads, and the
// stream before the sides it was given. The device must not move in memory while they are in use.
struct AsioDevice
{
    explicit AsioDevice(const DeviceDescription &d)
        : description(d), rate(d.defaultRate > 0 ? d.defaultRate : 48000), outputs(false, d.channels, outputMaster, failed),
          inputs(true, d.inputChannels, inputMaster, failed)
    {
    }

    DeviceDescription description;
    int index = 0;
    int rate;
    std::atomic<float> outputMaster{1.0f};
    std::atomic<float> inputMaster{1.0f};
    std::atomic<bool> failed{false};
    AsioSide outputs;
    AsioSide inputs;
    std::unique_ptr<DeviceStream> stream;
    bool hasOutput = false; // the stream has an output side
    bool started = false;
    std::unique_ptr<DeviceWatch> watch;

    AsioSide &side(BOOL input) { return input ? inputs : outputs; }
    // The stream goes first, because started == false is what lets ChannelEnable and ChannelJoin
    // change the channels. The failed flag is left for Start to clear.
    void stop()
    {
        stream.reset();
        started = false;
    }
};

// Guards the device slots and the control state of the devices. The sinks do not take it; what may
// change while they run reaches them through atomics.
std::mutex g_mutex;
std::array<std::unique_ptr<AsioDevice>, kMaxDevices> g_devices;

// The calling thread's device, with the control lock held by the caller.
AsioDevice *current()
{
    // Returns null both when the thread has chosen no device and when the chosen one has been
    // freed.
    if (t_device < 0 || t_device >= kMaxDevices)
        return nullptr;
    return g_devices[size_t(t_device)].get();
}

// Holds the lock for the whole operation, so the operation must not take g_mutex again. Without a
// current device it returns `failure`, and the thread's error becomes BASS_ERROR_INIT.
template<typename T, typename Operation>
T withDevice(T failure, Operation operation)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    AsioDevice *device = current();
    if (!device)
        return AsioError::fail(BASS_ERROR_INIT, failure);
    return operation(*device);
}

// The callers cast DWORD channels to int; a huge value such as 0xFFFFFFFF becomes -1 and is
// refused here.
bool validChannel(AsioDevice &device, BOOL input, int channel)
{
    return channel >= 0 && channel < device.side(input).count();
}

} // namespace

QUAVEX_AUDIO_API BOOL BASS_ASIO_GetDeviceInfo(DWORD device, BASS_ASIO_DEVICEINFO *info)
{
    if (!info)
        return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
    // Needs no lock and no initialised device, since it asks the backend for a new list and leaves
    // g_devices alone.
    const std::vector<DeviceDescription> list = deviceBackend().familyDevices(DeviceFamily::Jack);
    if (device >= list.size())
        return AsioError::fail(BASS_ERROR_DEVICE, FALSE);
    // The list dies on return, so the caller gets interned text and not pointers into it.
    info->name = internDeviceText(list[device].name);
    info->driver = internDeviceText(deviceIdentifier(list[device]));
    return AsioError::succeed(TRUE);
}

// Creates the device's state and makes it current for this thread; the stream is opened later, by
// Start. -1 stands for the first device. If the device exists already, the call fails and leaves
// the thread's current device as it was.
QUAVEX_AUDIO_API BOOL BASS_ASIO_Init(int device, DWORD flags)
{
    const std::vector<DeviceDescription> list = deviceBackend().familyDevices(DeviceFamily::Jack);
    if (device == -1)
        device = 0;
    if (device < 0 || device >= int(list.size()) || device >= kMaxDevices)
        return AsioError::fail(BASS_ERROR_DEVICE, FALSE);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_devices[size_t(device)])
        return AsioError::fail(BASS_ERROR_ALREADY, FALSE);
    g_devices[size_t(device)] = std::make_unique<AsioDevice>(list[size_t(device)]);
    g_devices[size_t(device)]->index = device;
    t_device = device;
    return AsioError::succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_Free(void)
{
    // Taken out of its slot under the lock but stopped and destroyed after the lock is released,
    // so a procedure that calls into this family during the teardown can still get the lock.
    // Threads that had this device selected find an empty slot from then on.
    std::unique_ptr<AsioDevice> freed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!current())
            return AsioError::fail(BASS_ERROR_INIT, FALSE);
        freed = std::move(g_devices[size_t(t_device)]);
    }
    freed->stop();
    return AsioError::succeed(TRUE);
}

// Selects a device that Init has created, on this or another thread. There is no default here: -1
// arrives as a huge DWORD and fails the range check.
QUAVEX_AUDIO_API BOOL BASS_ASIO_SetDevice(DWORD device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (device >= DWORD(kMaxDevices))
        return AsioError::fail(BASS_ERROR_DEVICE, FALSE);
    if (!g_devices[device])
        return AsioError::fail(BASS_ERROR_INIT, FALSE);
    t_device = int(device);
    return AsioError::succeed(TRUE);
}

QUAVEX_AUDIO_API DWORD BASS_ASIO_GetDevice(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A device index that is still set does not suffice; after a Free the slot is empty and the
    // call fails.
    return current() ? AsioError::succeed(DWORD(t_device)) : AsioError::fail(BASS_ERROR_INIT, DWORD(-1));
}

QUAVEX_AUDIO_API int BASS_ASIO_ErrorGetCode(void)
{
    return AsioError::last();
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_GetInfo(BASS_ASIO_INFO *info)
{
    if (!info)
        return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
    return withDevice(FALSE, [&](AsioDevice &device) {
        // Clears the fields not set below and also provides the terminator for the name, of which
        // at most 31 characters are copied.
        std::memset(info, 0, sizeof(*info));
        std::strncpy(info->name, device.description.name.c_str(), sizeof(info->name) - 1);
        info->inputs = DWORD(device.inputs.count());
        info->outputs = DWORD(device.outputs.count());
        // Seconds to frames: 0.01 s at 48000 gives 480. The three equal sizes tell the caller that
        // there is no range to choose from.
        const DWORD preferred = DWORD(std::lround(device.description.lowLatency * device.rate));
        info->bufmin = info->bufmax = info->bufpref = preferred;
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_Start(DWORD buflen, DWORD threads)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        // A device that failed may be started again without a Stop in between.
        if (device.started && !device.failed.load())
            return AsioError::fail(BASS_ERROR_ALREADY, FALSE);
        // The old stream must be gone before the flag is cleared; otherwise it could raise the
        // flag again and make the new stream look failed.
        device.stop();
        device.failed.store(false);
        // Inputs and outputs run on one duplex stream: each period's input
        // procedures run before its output procedures, on one thread.
        const bool out = device.outputs.anyEnabled();
        const bool in = device.inputs.anyEnabled();
        if (!out && !in)
            return AsioError::fail(BASS_ERROR_NOCHAN, FALSE);
        // Must come before the stream is opened, as the device thread may call the sinks as soon
        // as it exists.
        device.outputs.prepare();
        device.inputs.prepare();
        int error = BASS_OK;
        // A side without an enabled channel is passed as null. With outputs alone enabled, the
        // stream gets no input sink.
        device.stream = deviceBackend().openFamilyDevice(DeviceFamily::Jack, device.index, device.rate,
                                                         out ? &device.outputs : nullptr,
                                                         in ? &device.inputs : nullptr, &error);
        // The backend's error code is passed on. started is still false after the stop above, so
        // the channels can be changed before another try.
        if (!device.stream)
            return AsioError::fail(error, FALSE);
        device.hasOutput = out;
        device.started = true;
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_Stop(void)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        // Tests started alone, so a device that failed while running can still be stopped,
        // although IsStarted already reports FALSE for it.
        if (!device.started)
            return AsioError::fail(BASS_ERROR_START, FALSE);
        device.stop();
        return AsioError::succeed(TRUE);
    });
}

// A device that failed while running counts as stopped.
QUAVEX_AUDIO_API BOOL BASS_ASIO_IsStarted(void)
{
    // FALSE can mean stopped or no current device; the error code tells them apart, as the first
    // case is recorded as a success.
    return withDevice(FALSE, [&](AsioDevice &device) {
        return AsioError::succeed(BOOL(device.started && !device.failed.load()));
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_SetRate(double rate)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        // The server's rate is fixed while it runs.
        if (std::lround(rate) != device.rate)
            return AsioError::fail(BASS_ERROR_FORMAT, FALSE);
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API double BASS_ASIO_GetRate(void)
{
    return withDevice(-1.0, [&](AsioDevice &device) { return AsioError::succeed(double(device.rate)); });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_CheckRate(double rate)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        return std::lround(rate) == device.rate ? AsioError::succeed(TRUE) : AsioError::fail(BASS_ERROR_FORMAT, FALSE);
    });
}

// The procedure hears BASS_ASIO_NOTIFY_RESET, from the layer's watch thread,
// once when the running device fails or its server goes away.
QUAVEX_AUDIO_API BOOL BASS_ASIO_SetNotify(ASIONOTIFYPROC *proc, void *user)
{
    // Declared before the lock and so destroyed after it is released. The replaced watch may be in
    // the middle of a notification whose procedure calls into this family and waits for the lock.
    std::unique_ptr<DeviceWatch> old;
    std::lock_guard<std::mutex> lock(g_mutex);
    AsioDevice *device = current();
    if (!device)
        return AsioError::fail(BASS_ERROR_INIT, FALSE);
    old = std::move(device->watch);
    // A null procedure just removes the watch.
    if (proc) {
        // The device is looked for by its driver text, since its position in the list can change.
        // The copy belongs to the callback; the pointer to failed stays valid because the device
        // owns the watch and destroys it first.
        const std::string driver = device->description.driver;
        std::atomic<bool> *failed = &device->failed;
        device->watch = std::make_unique<DeviceWatch>([proc, user, driver, failed, reported = false]() mutable {
            const auto list = deviceBackend().familyDevices(DeviceFamily::Jack);
            const bool present = std::any_of(list.begin(), list.end(),
                                             [&](const DeviceDescription &d) { return d.driver == driver; });
            // reported keeps its value between checks. Three checks in a row without the device
            // give one notification; a check that finds it present and not failed arms the next
            // one. After a stream failure that takes a new Start, which clears the flag.
            if (present && !failed->load()) {
                reported = false;
            } else if (!reported) {
                reported = true;
                proc(BASS_ASIO_NOTIFY_RESET, user);
            }
        });
    }
    return AsioError::succeed(TRUE);
}

QUAVEX_AUDIO_API DWORD BASS_ASIO_GetLatency(BOOL input)
{
    return withDevice(DWORD(-1), [&](AsioDevice &device) {
        const DeviceStream *stream = device.stream.get();
        // Without a stream, the description's figure serves as the estimate. It also serves for
        // the output side of a stream that has inputs alone.
        double seconds = device.description.lowLatency;
        if (stream && input)
            seconds = stream->inputLatency();
        else if (stream && device.hasOutput)
            seconds = stream->latency();
        return AsioError::succeed(DWORD(std::lround(seconds * device.rate)));
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelEnable(BOOL input, DWORD channel, ASIOPROC *proc, void *user)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        if (!validChannel(device, input, int(channel)))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // The device thread reads proc and user without a lock, so they may not change under it. A
        // failed device still counts as started here and needs a Stop first.
        if (device.started)
            return AsioError::fail(BASS_ERROR_START, FALSE);
        AsioChannel &c = device.side(input).channel(int(channel));
        c.proc = proc;
        c.user = user;
        // Enabling or disabling undoes a join, so a channel that is to be joined must be joined
        // after this call.
        c.joinedTo = -1;
        return AsioError::succeed(TRUE);
    });
}

// Joining to -1 (or to itself) undoes a join.
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelJoin(BOOL input, DWORD channel, int channel2)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        if (!validChannel(device, input, int(channel)) || (channel2 >= 0 && !validChannel(device, input, channel2)))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        if (device.started)
            return AsioError::fail(BASS_ERROR_START, FALSE);
        AsioSide &side = device.side(input);
        AsioChannel &c = side.channel(int(channel));
        if (channel2 < 0 || channel2 == int(channel)) {
            c.joinedTo = -1;
            return AsioError::succeed(TRUE);
        }
        // prepare collects the channels that name the head of a group directly. If 1 is joined to
        // 0, joining 2 to 1 is refused; 2 has to name 0.
        if (side.channel(channel2).joinedTo >= 0)
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        c.joinedTo = channel2;
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetFormat(BOOL input, DWORD channel, DWORD format)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        if (!validChannel(device, input, int(channel)))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // Nothing is stored: the call just confirms the one format that the procedures receive.
        return format == BASS_ASIO_FORMAT_FLOAT ? AsioError::succeed(TRUE) : AsioError::fail(BASS_ERROR_FORMAT, FALSE);
    });
}

// Channels run at the server's rate; there is no per-channel resampling.
QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetRate(BOOL input, DWORD channel, double rate)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        if (!validChannel(device, input, int(channel)))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // The same rounded comparison as for the device rate, and likewise without any effect on
        // the channel.
        return std::lround(rate) == device.rate ? AsioError::succeed(TRUE) : AsioError::fail(BASS_ERROR_FORMAT, FALSE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelReset(BOOL input, int channel, DWORD flags)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        if (channel != -1 && !validChannel(device, input, channel))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // Procedures and joins are fixed while started, but a reset of the volume alone is allowed
        // at any time.
        if (device.started && (flags & (BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN)))
            return AsioError::fail(BASS_ERROR_START, FALSE);
        AsioSide &side = device.side(input);
        for (int c = 0; c < side.count(); ++c) {
            if (channel != -1 && c != channel)
                continue;
            AsioChannel &ch = side.channel(c);
            if (flags & BASS_ASIO_RESET_ENABLE) {
                ch.proc = nullptr;
                ch.user = nullptr;
            }
            if (flags & (BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN))
                ch.joinedTo = -1;
            // With channel -1 this resets the volume of each channel on the side; the master
            // volume keeps its value.
            if (flags & BASS_ASIO_RESET_VOLUME)
                ch.volume.store(1.0f);
        }
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_ASIO_ChannelSetVolume(BOOL input, int channel, float volume)
{
    return withDevice(FALSE, [&](AsioDevice &device) {
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well.
        if ((channel != -1 && !validChannel(device, input, channel)) || !(volume >= 0.0f && volume <= 1.0f))
            return AsioError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // Takes the lock but does not stop the stream: the sinks load the volumes again for each
        // part and pick the change up there.
        if (channel == -1)
            (input ? device.inputMaster : device.outputMaster).store(volume);
        else
            device.side(input).channel(channel).volume.store(volume);
        return AsioError::succeed(TRUE);
    });
}

QUAVEX_AUDIO_API float BASS_ASIO_ChannelGetVolume(BOOL input, int channel)
{
    // Failure gives -1, which lies outside the valid range of 0 to 1. The value returned is the
    // volume set, not how far the device thread has got towards it.
    return withDevice(-1.0f, [&](AsioDevice &device) {
        if (channel != -1 && !validChannel(device, input, channel))
            return AsioError::fail(BASS_ERROR_ILLPARAM, -1.0f);
        if (channel == -1)
            return AsioError::succeed((input ? device.inputMaster : device.outputMaster).load());
        return AsioError::succeed(device.side(input).channel(channel).volume.load());
    });
}
