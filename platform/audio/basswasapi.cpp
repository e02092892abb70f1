// The WASAPI-like device family over the ALSA devices of the backend.

#include "platform/audio/basswasapi.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/engine/device_registry.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace dj::audiolayer;

namespace {

// The size of the capture scratch buffer in frames; captured() cuts longer blocks into pieces of
// this length.
constexpr int kChunkFrames = 1024;

using WasapiError = OwnErrorCode<struct WasapiFamily>;
// The device the calling thread's calls act on, -1 for none. Init and SetDevice set it for their
// own thread, so another thread must call SetDevice before it can use the same device.
thread_local int t_device = -1;

bool isInput(const DeviceDescription &d)
{
    // A device with both directions counts as an output; only one without output channels is an
    // input.
    return d.channels <= 0;
}

// Every device seen during the run, by number; a device that comes back
// keeps its number.
DeviceRegistry g_registry;

std::vector<DeviceRegistry::Change> refreshTable()
{
    return g_registry.update(deviceBackend().familyDevices(DeviceFamily::Alsa));
}

bool knownDevice(DWORD number, DeviceDescription *out)
{
    const std::vector<DeviceDescription> devices = g_registry.devices();
    if (number >= devices.size())
        return false;
    *out = devices[number];
    // True for a device that has gone as well: its description stays in the registry with present
    // false, which callers must check if they need the device itself.
    return true;
}

// The backend's current index of a known device, -1 when it is gone.
int backendIndex(const DeviceDescription &device)
{
    // A registry number is not a backend index, so the device is searched for in a fresh listing.
    return DeviceRegistry::indexIn(deviceBackend().familyDevices(DeviceFamily::Alsa), device);
}

// An initialised device. Its settings are fixed by Init; the push buffer is
// a single-producer ring read by the device thread.
class WasapiDevice : public OutputSink, public InputSink
{
public:
    // The ring exists only without a procedure and holds at least 0.1 s, rounded up to a power of
    // two. For 48000 Hz stereo and 0.05 s asked: 4800 frames, 9600 samples, so 16384.
    WasapiDevice(const DeviceDescription &description, int rate, int channels, float bufferSeconds,
                 WASAPIPROC *proc, void *user)
        : description(description), rate(rate), channels(channels), input(isInput(description)), m_proc(proc),
          m_user(user), m_scratch(size_t(kChunkFrames) * size_t(channels)),
          m_ring(proc ? 0 : nextPowerOfTwo(size_t(std::max(0.1f, bufferSeconds) * float(rate)) * size_t(channels)))
    {
    }

    // The device thread uses the buffers below: stop it before they go.
    ~WasapiDevice() override { stream.reset(); }

    const DeviceDescription description;
    DWORD initFlags = 0;
    const int rate;
    const int channels;
    const bool input;
    // Null while stopped. After a failure it stays set until Start, Stop or Free, so running means
    // a stream with neither failed nor inputEnded.
    std::unique_ptr<DeviceStream> stream;
    // Linear gain from 0 to 1, stored by SetVolume and read by the device thread for each block.
    std::atomic<float> volume{1.0f};
    std::atomic<bool> failed{false};
    // Keeps the watch from reporting one failure at every poll; Start clears it together with
    // failed.
    std::atomic<bool> failureReported{false};
    // Set on the device thread when an input procedure returns 0. The stream stays open, and
    // captured() drops what still arrives until Start clears this.
    std::atomic<bool> inputEnded{false};

    void render(float *out, int frames) override
    {
        const size_t samples = size_t(frames) * size_t(channels);
        size_t written = 0;
        if (m_proc) {
            const DWORD bytes = DWORD(samples * sizeof(float));
            // The clamp keeps a procedure that returns more than it was asked for from moving the
            // fill below past the buffer. Bytes short of a whole sample are dropped: 10 bytes
            // count as 2 samples.
            written = std::min(bytes, m_proc(out, bytes, m_user)) / sizeof(float);
        } else {
            written = take(out, samples);
        }
        // What was not delivered becomes silence: of 512 stereo frames (1024 samples) with 600
        // samples written, the last 424 are zeroed.
        std::fill(out + written, out + samples, 0.0f);
        // A relaxed load is enough, because no other data is handed over with the volume. The gain
        // goes on after the fill and follows the volume over the block.
        dj::kernels::applyGain(out, frames, channels, m_gain.next(volume.load(std::memory_order_relaxed), frames));
    }

    void captured(const float *in, int frames) override
    {
        if (inputEnded.load(std::memory_order_relaxed))
            return;
        const float gain = volume.load(std::memory_order_relaxed);
        // 2500 frames are handled as 1024, 1024 and 452, since the scratch holds one chunk.
        for (int done = 0; done < frames;) {
            const int n = std::min(kChunkFrames, frames - done);
            const size_t samples = size_t(n) * size_t(channels);
            // The device's block is const, so the gain is applied while copying into the scratch,
            // which the procedure or the ring then reads.
            dj::kernels::copyWithGain(m_scratch.data(), in + size_t(done) * size_t(channels), n, channels,
                                      m_gain.next(gain, n));
            if (!m_proc) {
                // The returned count is not used: when the ring is full, the older samples stay
                // and the new ones that do not fit are left out.
                put(m_scratch.data(), samples);
            } else if (m_proc(m_scratch.data(), DWORD(samples * sizeof(float)), m_user) == 0) {
                // The rest of this block is dropped too, so the procedure is not called again
                // after returning 0.
                inputEnded.store(true);
                return;
            }
            done += n;
        }
    }

    // Only leaves a mark; the stream itself is closed later by Start, Stop or Free, and the watch
    // reports the failure.
    void deviceFailed() override { failed.store(true); }

    // While stopped: the next block starts at the volume, without a ramp.
    void resetGain() { m_gain.reset(); }

    // Push mode, called by the producer (PutData's caller for an output, the
    // device thread for an input); returns the bytes queued.
    DWORD put(const float *samples, size_t count)
    {
        // Relaxed, since only the producer moves this position. The acquire on the read position
        // below pairs with the release in take(): space counts as free only once its samples have
        // been copied out.
        const size_t writePos = m_write.load(std::memory_order_relaxed);
        // Both positions run on without wrapping and their difference is the fill: with 16384
        // samples, write at 20000 and read at 10000, 10000 are queued and 6384 are free.
        const size_t space = m_ring.size() - (writePos - m_read.load(std::memory_order_acquire));
        // Count and space are each cut to whole frames, so that channels never shift in the ring:
        // with 3 channels, 10 samples offered and 8 free, min(9, 6) gives 6.
        const size_t n = std::min(count - count % size_t(channels), space - space % size_t(channels));
        dj::kernels::forEachRingRun(writePos, n, m_ring.size(), [&](size_t offset, size_t done, size_t run) {
            dj::kernels::copySamples(&m_ring[offset], samples + done, run);
        });
        // Published after the copy, so a consumer that sees the new position also sees the
        // samples.
        m_write.store(writePos + n, std::memory_order_release);
        return DWORD(n * sizeof(float));
    }

    // Push mode, called by the consumer (the device thread for an output,
    // GetData's caller for an input): up to `count` samples in whole frames;
    // returns the samples taken.
    size_t take(float *samples, size_t count)
    {
        const size_t readPos = m_read.load(std::memory_order_relaxed);
        const size_t available = m_write.load(std::memory_order_acquire) - readPos;
        // The available count needs no rounding, because put() adds whole frames only and this
        // removes whole frames only.
        const size_t n = std::min(count - count % size_t(channels), available);
        dj::kernels::forEachRingRun(readPos, n, m_ring.size(), [&](size_t offset, size_t done, size_t run) {
            dj::kernels::copySamples(samples + done, &m_ring[offset], run);
        });
        // Released after the copy out; earlier, the producer could overwrite samples still being
        // read.
        m_read.store(readPos + n, std::memory_order_release);
        return n;
    }

    DWORD queuedBytes() const
    {
        // Reached through GetData, whose lock also covers take(), so the read position stands
        // still between the two loads and the difference cannot go below zero.
        return DWORD((m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire)) * sizeof(float));
    }

    DWORD bufferBytes() const { return DWORD(m_ring.size() * sizeof(float)); }

    // Only while stopped.
    void dropQueued() { m_read.store(m_write.load()); }

    bool pushMode() const { return !m_proc; }

private:
    WASAPIPROC *m_proc;
    void *m_user;
    std::vector<float> m_scratch;
    dj::kernels::GainFollower m_gain; // the device thread's
    std::vector<float> m_ring;
    // Running totals of samples rather than offsets into the ring; the ring's power-of-two size
    // keeps offsets right even when a total wraps around.
    std::atomic<size_t> m_read{0};
    std::atomic<size_t> m_write{0};
};

// Guards g_devices and g_watch. It is not recursive, so code holding it must not call anything
// here that locks it again.
std::mutex g_mutex;
// Grows to the highest number initialised; a slot is null when its device is not initialised or
// has been freed.
std::vector<std::unique_ptr<WasapiDevice>> g_devices; // by device number
std::unique_ptr<DeviceWatch> g_watch;

WasapiDevice *current()
{
    // The caller must hold g_mutex, and the pointer is good only while it does. t_device may still
    // name a device that has been freed, in which case the slot gives null.
    if (t_device < 0 || size_t(t_device) >= g_devices.size())
        return nullptr;
    return g_devices[size_t(t_device)].get();
}

template<typename T, typename Operation>
T withDevice(T failure, Operation operation)
{
    // Held until the operation returns, so no other thread can free the device meanwhile.
    // Operations must therefore not call functions that take g_mutex.
    std::lock_guard<std::mutex> lock(g_mutex);
    WasapiDevice *device = current();
    if (!device)
        return WasapiError::fail(BASS_ERROR_INIT, failure);
    return operation(*device);
}

// Runs on the watch thread: reports devices that came or went, then devices
// that failed while running (once each).
void pollDevices(WASAPINOTIFYPROC *proc, void *user)
{
    for (const DeviceRegistry::Change &change : refreshTable())
        proc(change.present ? BASS_WASAPI_NOTIFY_ENABLED : BASS_WASAPI_NOTIFY_DISABLED, change.number, user);
    // Collected under the lock and reported after it: a procedure that calls back into this family
    // would otherwise block on g_mutex.
    std::vector<DWORD> failed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (size_t i = 0; i < g_devices.size(); ++i) {
            WasapiDevice *device = g_devices[i].get();
            // The exchange runs only for a failed device and marks it in the same step, so a later
            // poll passes it over.
            if (device && device->failed.load() && !device->failureReported.exchange(true))
                failed.push_back(DWORD(i));
        }
    }
    for (DWORD device : failed)
        proc(BASS_WASAPI_NOTIFY_FAIL, device, user);
}

// While a watch runs, it alone updates the table so that it sees every change.
void refreshUnlessWatched()
{
    bool watched = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        watched = bool(g_watch);
    }
    // The lock has been released by now, so listing the devices does not hold up calls on running
    // ones.
    if (!watched)
        refreshTable();
}

} // namespace

QUAVEX_AUDIO_API BOOL BASS_WASAPI_GetDeviceInfo(DWORD device, BASS_WASAPI_DEVICEINFO *info)
{
    if (!info)
        return WasapiError::fail(BASS_ERROR_ILLPARAM, FALSE);
    refreshUnlessWatched();
    DeviceDescription d;
    if (!knownDevice(device, &d))
        return WasapiError::fail(BASS_ERROR_DEVICE, FALSE);
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The table may be shorter than the registry, so a known number can lie beyond its end;
        // such a device was not initialised.
        opened = device < g_devices.size() && g_devices[device];
    }
    std::memset(info, 0, sizeof(*info));
    // d is gone when this returns, so info cannot point into its strings and gets interned text
    // instead.
    info->name = internDeviceText(d.name);
    info->id = internDeviceText(deviceIdentifier(d));
    info->flags = (d.present ? BASS_DEVICE_ENABLED : BASS_DEVICE_UNPLUGGED) |
                  (d.isDefault ? BASS_DEVICE_DEFAULT : 0) | (isInput(d) ? BASS_DEVICE_INPUT : 0) |
                  (d.loopback ? BASS_DEVICE_LOOPBACK : 0) |
                  (opened ? BASS_DEVICE_INIT : 0);
    info->minperiod = info->defperiod = float(d.lowLatency);
    // The same fallback as in Init, so the rate listed here is the one a shared device gets.
    info->mixfreq = DWORD(d.defaultRate > 0 ? d.defaultRate : 48000);
    info->mixchans = DWORD(isInput(d) ? d.inputChannels : d.channels);
    return WasapiError::succeed(TRUE);
}

// Device -1 is the default output, -2 the default input. The mix channel
// count is the only one carried; AUTOFORMAT takes it for any other count.
QUAVEX_AUDIO_API BOOL BASS_WASAPI_Init(int device, DWORD freq, DWORD chans, DWORD flags, float buffer, float period,
                                       WASAPIPROC *proc, void *user)
{
    refreshUnlessWatched();
    if (device < 0) {
        const std::vector<DeviceDescription> devices = g_registry.devices();
        const bool wantInput = device == -2;
        // Stops at the first match. Without a default device the number stays negative and the
        // call fails with BASS_ERROR_DEVICE; a negative number other than -2 looks for an output.
        for (size_t i = 0; i < devices.size() && device < 0; ++i) {
            if (devices[i].present && devices[i].isDefault && isInput(devices[i]) == wantInput)
                device = int(i);
        }
    }
    DeviceDescription d;
    if (device < 0 || !knownDevice(DWORD(device), &d) || !d.present)
        return WasapiError::fail(BASS_ERROR_DEVICE, FALSE);
    const int mixChannels = isInput(d) ? d.inputChannels : d.channels;
    // Shared mode runs at the mix rate: another rate is refused, or with
    // AUTOFORMAT replaced by the mix rate (BASS_WASAPI_GetInfo tells which).
    const int mixRate = d.defaultRate > 0 ? d.defaultRate : 48000;
    const bool exclusive = flags & BASS_WASAPI_EXCLUSIVE;
    // A rate of 0 asks for the mix rate and so never counts as another rate.
    const bool otherRate = freq != 0 && int(freq) != mixRate;
    if ((chans != 0 && int(chans) != mixChannels && !(flags & BASS_WASAPI_AUTOFORMAT))
        || (otherRate && !exclusive && !(flags & BASS_WASAPI_AUTOFORMAT)))
        return WasapiError::fail(BASS_ERROR_FORMAT, FALSE);
    // With a mix rate of 48000 and 44100 asked for: exclusive runs at 44100, shared with
    // AUTOFORMAT at 48000, and shared without it was refused above.
    const int rate = otherRate && exclusive ? int(freq) : mixRate;
    if (rate > int(kMaxRate))
        return WasapiError::fail(BASS_ERROR_FORMAT, FALSE);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Checked under the same lock that fills the slot, so of two threads initialising one device,
    // one gets BASS_ERROR_ALREADY.
    if (size_t(device) < g_devices.size() && g_devices[size_t(device)])
        return WasapiError::fail(BASS_ERROR_ALREADY, FALSE);
    if (g_devices.size() <= size_t(device))
        g_devices.resize(size_t(device) + 1);
    // Opens nothing yet: the stream is made by Start, and in push mode an output can be filled
    // before that.
    g_devices[size_t(device)] = std::make_unique<WasapiDevice>(d, rate, mixChannels, buffer, proc, user);
    g_devices[size_t(device)]->initFlags = flags;
    t_device = device;
    return WasapiError::succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_Free(void)
{
    std::unique_ptr<WasapiDevice> freed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!current())
            return WasapiError::fail(BASS_ERROR_INIT, FALSE);
        // The slot is emptied but kept, so the numbers of other devices stay valid and this one
        // can be initialised again.
        freed = std::move(g_devices[size_t(t_device)]);
    }
    // Destroying the device stops its stream; done outside the lock, this does not hold up calls
    // on other devices.
    freed.reset();
    return WasapiError::succeed(TRUE);
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetDevice(DWORD device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (device >= g_devices.size() || !g_devices[device])
        return WasapiError::fail(BASS_ERROR_INIT, FALSE);
    t_device = int(device);
    return WasapiError::succeed(TRUE);
}

QUAVEX_AUDIO_API DWORD BASS_WASAPI_GetDevice(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Goes through current(), so a thread whose device has been freed gets an error and not the
    // old number.
    return current() ? WasapiError::succeed(DWORD(t_device)) : WasapiError::fail(BASS_ERROR_INIT, DWORD(-1));
}

QUAVEX_AUDIO_API int BASS_WASAPI_ErrorGetCode(void)
{
    return WasapiError::last();
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_Start(void)
{
    return withDevice(FALSE, [](WasapiDevice &device) {
        // Starting a running device changes nothing; one that failed or whose input ended is
        // opened anew.
        if (device.stream && !device.failed.load() && !device.inputEnded.load())
            return WasapiError::succeed(TRUE);
        // The old stream goes first, so that no device thread is running while the flags and the
        // gain are reset.
        device.stream.reset();
        const int index = backendIndex(device.description);
        if (index < 0)
            return WasapiError::fail(BASS_ERROR_DEVICE, FALSE);
        // Cleared before opening: the new stream may report a failure at once, and clearing
        // afterwards would erase it.
        device.failed.store(false);
        device.failureReported.store(false);
        device.inputEnded.store(false);
        device.resetGain();
        int error = BASS_OK;
        // One sink is set and the other null, which tells the backend the direction.
        device.stream = deviceBackend().openFamilyDevice(DeviceFamily::Alsa, index, device.rate,
                                                         device.input ? nullptr : &device,
                                                         device.input ? &device : nullptr, &error);
        return device.stream ? WasapiError::succeed(TRUE) : WasapiError::fail(error, FALSE);
    });
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_Stop(BOOL reset)
{
    return withDevice(FALSE, [&](WasapiDevice &device) {
        device.stream.reset();
        // Comes after the stream has gone, as dropQueued() requires. Without reset, the queued
        // samples stay and are taken up after the next Start.
        if (reset && device.pushMode())
            device.dropQueued();
        return WasapiError::succeed(TRUE);
    });
}

// A device that failed, or whose input procedure asked to stop, has stopped.
QUAVEX_AUDIO_API BOOL BASS_WASAPI_IsStarted(void)
{
    return withDevice(FALSE, [](WasapiDevice &device) {
        return WasapiError::succeed(BOOL(device.stream && !device.failed.load() && !device.inputEnded.load()));
    });
}

QUAVEX_AUDIO_API float BASS_WASAPI_GetVolume(DWORD mode)
{
    return withDevice(-1.0f, [&](WasapiDevice &device) {
        const float level = device.volume.load();
        if (mode == BASS_WASAPI_CURVE_LINEAR)
            return WasapiError::succeed(level);
        // A level of 0.5 gives about -6.02 dB; 0 has no logarithm and is given as minus infinity.
        if (mode == BASS_WASAPI_CURVE_DB)
            return WasapiError::succeed(level > 0.0f ? 20.0f * std::log10(level) : -INFINITY);
        return WasapiError::fail(BASS_ERROR_ILLPARAM, -1.0f);
    });
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetVolume(DWORD mode, float volume)
{
    return withDevice(FALSE, [&](WasapiDevice &device) {
        float level = volume;
        // -20 dB becomes 0.1. Anything above 0 dB becomes 2, a value outside the range, so that
        // the check below refuses it.
        if (mode == BASS_WASAPI_CURVE_DB)
            level = volume <= 0.0f ? std::pow(10.0f, volume / 20.0f) : 2.0f;
        else if (mode != BASS_WASAPI_CURVE_LINEAR)
            return WasapiError::fail(BASS_ERROR_ILLPARAM, FALSE);
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(level >= 0.0f && level <= 1.0f))
            return WasapiError::fail(BASS_ERROR_ILLPARAM, FALSE);
        device.volume.store(level);
        return WasapiError::succeed(TRUE);
    });
}

// Null stops the watch. The first poll also reports the devices present now
// that were not listed before.
QUAVEX_AUDIO_API BOOL BASS_WASAPI_SetNotify(WASAPINOTIFYPROC *proc, void *user)
{
    std::unique_ptr<DeviceWatch> old;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Moved out under the lock but ended after it: pollDevices takes g_mutex on the watch
        // thread, so stopping the watch with the lock held could leave both waiting for each
        // other.
        old = std::move(g_watch);
    }
    old.reset();
    refreshTable();
    if (proc) {
        // Created before the lock is taken, as its thread may start polling at once and need
        // g_mutex.
        auto watch = std::make_unique<DeviceWatch>([proc, user] { pollDevices(proc, user); });
        std::lock_guard<std::mutex> lock(g_mutex);
        g_watch = std::move(watch);
    }
    return WasapiError::succeed(TRUE);
}

QUAVEX_AUDIO_API DWORD BASS_WASAPI_PutData(void *buffer, DWORD length)
{
    if (!buffer && length)
        return WasapiError::fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    return withDevice(DWORD(-1), [&](WasapiDevice &device) {
        if (!device.pushMode() || device.input)
            return WasapiError::fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
        // The result may be less than length when the ring is full, and the caller must offer the
        // rest again. Partial frames are not taken: 20 bytes for a stereo device are 5 samples, of
        // which 4 are queued, so 16 is returned. The lock in withDevice keeps callers to one
        // producer at a time.
        return WasapiError::succeed(device.put(static_cast<const float *>(buffer), length / sizeof(float)));
    });
}

QUAVEX_AUDIO_API DWORD BASS_WASAPI_GetData(void *buffer, DWORD length)
{
    return withDevice(DWORD(-1), [&](WasapiDevice &device) {
        if (!device.pushMode() || !device.input)
            return WasapiError::fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
        // Comes before the buffer check, since asking for the queued amount needs no buffer.
        if (length == BASS_DATA_AVAILABLE)
            return WasapiError::succeed(device.queuedBytes());
        if (!buffer)
            return WasapiError::fail(BASS_ERROR_ILLPARAM, DWORD(-1));
        // take() counts samples while put() returns bytes, hence the conversion here.
        return WasapiError::succeed(DWORD(device.take(static_cast<float *>(buffer), length / sizeof(float)) * sizeof(float)));
    });
}

QUAVEX_AUDIO_API BOOL BASS_WASAPI_GetInfo(BASS_WASAPI_INFO *info)
{
    if (!info)
        return WasapiError::fail(BASS_ERROR_ILLPARAM, FALSE);
    return withDevice(FALSE, [&](WasapiDevice &device) {
        std::memset(info, 0, sizeof(*info));
        info->initflags = device.initFlags;
        info->freq = DWORD(device.rate);
        info->chans = DWORD(device.channels);
        info->format = BASS_WASAPI_FORMAT_FLOAT;
        // With a procedure there is no ring, so the length is worked out from the device's low
        // latency: 0.01 s at 48000 Hz in stereo is 480 frames, 3840 bytes.
        info->buflen = device.pushMode() ? device.bufferBytes()
                                         : DWORD(std::lround(device.description.lowLatency * device.rate))
                                               * DWORD(device.channels) * sizeof(float);
        // The top of the linear curve, matching the range SetVolume accepts.
        info->volmax = 1.0f;
        return WasapiError::succeed(TRUE);
    });
}
