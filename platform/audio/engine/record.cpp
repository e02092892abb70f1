/*
 * Captured audio is cut into blocks of one period and handed to each recording's callback on a
 * thread of its own. captured() writes into a ring, deliver() polls, and fillBlock() drains the
 * ring, directly or through RingSource and the resampler, until a block is full. Initialised
 * devices live in a map under g_recordMutex, and each thread has a current device that falls back
 * to a shared one. A device must be initialised before startRecording() can find its capture.
 */
#include "platform/audio/engine/record.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/device_registry.h"
#include "platform/audio/engine/record_capture.h"
#include "platform/audio/engine/resampler.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>

namespace dj::audiolayer {

namespace {

constexpr int kDefaultPeriodMs = 100;
constexpr int kMinPeriodMs = 5;
constexpr int kMaxPeriodMs = 1000;
constexpr int kRingSeconds = 2;

struct RecordDevice
{
    DeviceDescription description;
    std::shared_ptr<RecordCapture> capture;
};

std::mutex g_recordMutex;
std::map<int, RecordDevice> g_recordDevices;
// Fallback for threads that have not chosen a device themselves.
std::atomic<int> g_lastRecordInitialised{-1};
thread_local int t_recordDevice = -1;
thread_local const RecordChannel *t_delivering = nullptr;

// A recording's ring as the resampler's source: it gives what the capture
// has queued so far.
class RingSource : public Channel
{
public:
    RingSource(CaptureRing &ring, int rate)
        : Channel(DWORD(rate), DWORD(ring.chans()), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE), m_ring(ring)
    {
    }

protected:
    int produce(float *out, int frames) override { return m_ring.read(out, frames); }

private:
    // Not owned: RecordChannel declares its ring before this source, so the ring is destroyed
    // after it.
    CaptureRing &m_ring;
};

} // namespace

CaptureRing::CaptureRing(size_t minFrames, int chans)
    : m_chans(chans), m_frames(nextPowerOfTwo(minFrames)), m_firstChannels(size_t(std::max(chans, 0))),
      m_samples(m_frames * size_t(chans))
{
    std::iota(m_firstChannels.begin(), m_firstChannels.end(), 0);
}

void CaptureRing::write(const float *in, int frames, int inChans)
{
    // Both counters only grow and are not wrapped to the ring size, so their difference is the
    // fill level: 1000 written and 400 read leave 600 held. The acquire load of m_read pairs with
    // the release in read(), so a slot is overwritten only after its samples were copied out.
    const uint64_t write = m_write.load(std::memory_order_relaxed);
    const uint64_t room = m_frames - (write - m_read.load(std::memory_order_acquire));
    const size_t count = std::min<size_t>(size_t(std::max(frames, 0)), size_t(room));
    const size_t chans = size_t(m_chans);
    kernels::forEachRingRun(write, count, m_frames, [&](size_t offset, size_t done, size_t n) {
        kernels::convertChannels(m_samples.data() + offset * chans, m_chans, in + done * size_t(inChans), inChans,
                                 int(n), m_firstChannels.data());
    });
    // Published after the copy, so a reader that sees the new count also sees the samples.
    m_write.store(write + count, std::memory_order_release);
}

int CaptureRing::read(float *out, int frames)
{
    const uint64_t read = m_read.load(std::memory_order_relaxed);
    const uint64_t held = m_write.load(std::memory_order_acquire) - read;
    const size_t count = std::min<size_t>(size_t(std::max(frames, 0)), size_t(held));
    const size_t chans = size_t(m_chans);
    kernels::forEachRingRun(read, count, m_frames, [&](size_t offset, size_t done, size_t n) {
        kernels::copySamples(out + done * chans, m_samples.data() + offset * chans, n * chans);
    });
    m_read.store(read + count, std::memory_order_release);
    return int(count);
}

// At 44100 Hz and 100 ms a block is 4410 frames; very low rates still get one frame. The ring
// takes the larger of two seconds and four periods at the capture rate: 48000 Hz and 100 ms ask
// for max(96000, 19200) frames, before rounding up to a power of two.
RecordChannel::RecordChannel(DWORD freq, DWORD chans, DWORD flags, int periodMs, int captureRate, RECORDPROC *proc,
                             void *user)
    : Channel(freq, chans, flags), m_proc(proc), m_user(user),
      m_periodFrames(std::max(1, int(int64_t(freq) * periodMs / 1000))),
      m_ring(std::max<size_t>(size_t(captureRate) * kRingSeconds, size_t(int64_t(captureRate) * periodMs / 1000) * 4),
             int(chans)),
      m_paused((flags & BASS_RECORD_PAUSE) != 0)
{
    m_block.resize(size_t(m_periodFrames) * chans);
    // Left empty for float recordings, which is how deliver() later picks the format.
    if (!(flags & BASS_SAMPLE_FLOAT))
        m_block16.resize(m_block.size());
    if (captureRate != int(freq)) {
        m_ringSource = std::make_unique<RingSource>(m_ring, captureRate);
        m_resampler = std::make_unique<Resampler>(captureRate, int(freq), int(chans), m_periodFrames);
    }
}

// Leaves the capture first, then stops and joins the thread before the members it uses are
// destroyed. Because of the join, this must not run on the recording's own delivery thread.
RecordChannel::~RecordChannel()
{
    if (m_capture)
        m_capture->leave(this);
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void RecordChannel::start(std::shared_ptr<RecordCapture> capture)
{
    m_capture = std::move(capture);
    m_thread = std::thread([this] { deliver(); });
}

int RecordChannel::activity() const
{
    if (m_finished.load(std::memory_order_acquire))
        return BASS_ACTIVE_STOPPED;
    return m_paused.load(std::memory_order_acquire) ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

void RecordChannel::captured(const float *in, int frames, int inChans)
{
    // Pausing only stops new frames from entering the ring; what was queued before is still
    // delivered.
    if (m_paused.load(std::memory_order_acquire) || m_finished.load(std::memory_order_acquire))
        return;
    m_ring.write(in, frames, inChans);
}

bool onRecordingThread()
{
    return t_delivering != nullptr;
}

bool recordingHeldByCaller(const Channel *channel)
{
    return t_delivering && dynamic_cast<const RecordChannel *>(channel);
}

bool RecordChannel::fillBlock()
{
    // Appends after what earlier calls gathered: with a period of 4410 and 3000 frames held, 1410
    // are asked for. A short read keeps its frames for the next pass.
    float *at = m_block.data() + size_t(m_blockFrames) * chans();
    const int want = m_periodFrames - m_blockFrames;
    m_blockFrames += m_resampler ? m_resampler->process(at, want, *m_ringSource) : m_ring.read(at, want);
    if (m_blockFrames < m_periodFrames)
        return false;
    m_blockFrames = 0;
    return true;
}

void RecordChannel::deliver()
{
    t_delivering = this;
    AudioThreadScope audioThread;
    // A quarter of the period, at least 1 ms: 4410 frames at 44100 Hz give 25 ms. captured() does
    // not signal m_wake, so this interval decides how soon a full block is noticed.
    const auto wait = std::chrono::milliseconds(std::max(1, int(int64_t(m_periodFrames) * 1000 / freq() / 4)));
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_stop) {
        m_wake.wait_for(lock, wait, [this] { return m_stop; });
        // Hands over every full block already queued, so a late wake-up catches up.
        while (!m_stop && !m_finished.load(std::memory_order_acquire) && fillBlock()) {
            void *buffer = m_block.data();
            DWORD bytes = DWORD(m_block.size() * sizeof(float));
            if (!m_block16.empty()) {
                // Full scale 1.0 becomes 32768, one more than int16_t holds, hence the clamp to
                // 32767; -1.0 fits exactly.
                for (size_t i = 0; i < m_block.size(); ++i)
                    m_block16[i] = int16_t(std::lrint(std::clamp(m_block[i] * 32768.0f, -32768.0f, 32767.0f)));
                buffer = m_block16.data();
                bytes = DWORD(m_block16.size() * sizeof(int16_t));
            }
            // Released during the callback so that the destructor can set m_stop meanwhile; it
            // then waits in join() until the callback returns.
            lock.unlock();
            const BOOL more = m_proc(handle(), buffer, bytes, m_user);
            lock.lock();
            // Ends delivery but not the thread, which keeps waking idly until the destructor stops
            // it.
            if (!more)
                m_finished.store(true, std::memory_order_release);
        }
    }
}

std::vector<DeviceDescription> recordDeviceList()
{
    static DeviceRegistry registry;
    registry.update(deviceBackend().inputs());
    return registry.devices();
}

bool initRecordDevice(int device, int *error)
{
    const std::vector<DeviceDescription> list = recordDeviceList();
    if (device == -1) {
        const auto def = std::find_if(list.begin(), list.end(),
                                      [](const DeviceDescription &d) { return d.isDefault && d.present; });
        // Without a present default the index becomes the list size, which the range check below
        // rejects.
        device = def == list.end() ? int(list.size()) : int(def - list.begin());
    }
    if (device < 0 || device >= int(list.size()) || !list[size_t(device)].present) {
        *error = BASS_ERROR_DEVICE;
        return false;
    }
    std::lock_guard<std::mutex> lock(g_recordMutex);
    if (g_recordDevices.count(device)) {
        *error = BASS_ERROR_ALREADY;
        return false;
    }
    RecordDevice &opened = g_recordDevices[device];
    opened.description = list[size_t(device)];
    opened.capture = std::make_shared<RecordCapture>(opened.description);
    g_lastRecordInitialised.store(device);
    t_recordDevice = device;
    *error = BASS_OK;
    return true;
}

bool freeRecordDevice(int *error)
{
    const int device = currentRecordDevice();
    std::shared_ptr<RecordCapture> capture;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        const auto it = g_recordDevices.find(device);
        if (it == g_recordDevices.end()) {
            *error = BASS_ERROR_INIT;
            return false;
        }
        if (onRecordingThread()) {
            *error = BASS_ERROR_NOTAVAIL;
            return false;
        }
        // Taken out so that close() and the frees run after the lock is released: a RECORDPROC
        // still running may call functions here that take g_recordMutex, and destroying its
        // recording joins that thread.
        capture = std::move(it->second.capture);
        g_recordDevices.erase(it);
        // The highest number left becomes the fallback: with 0 and 2 still open, it is 2.
        g_lastRecordInitialised.store(g_recordDevices.empty() ? -1 : g_recordDevices.rbegin()->first);
    }
    // The last recording to go closes the device.
    for (const HSTREAM recording : capture->close())
        freeChannel(recording);
    *error = BASS_OK;
    return true;
}

// Changes the calling thread only. A listed but uninitialised device gives BASS_ERROR_INIT, a
// number past the list BASS_ERROR_DEVICE.
bool setCurrentRecordDevice(DWORD device, int *error)
{
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        if (g_recordDevices.count(int(device))) {
            t_recordDevice = int(device);
            *error = BASS_OK;
            return true;
        }
    }
    *error = device < recordDeviceList().size() ? BASS_ERROR_INIT : BASS_ERROR_DEVICE;
    return false;
}

int currentRecordDevice()
{
    return t_recordDevice >= 0 ? t_recordDevice : g_lastRecordInitialised.load();
}

bool recordDeviceReady()
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return g_recordDevices.count(currentRecordDevice()) != 0;
}

HSTREAM startRecording(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user, int *error)
{
    DeviceDescription description;
    std::shared_ptr<RecordCapture> capture;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        const auto it = g_recordDevices.find(currentRecordDevice());
        if (it == g_recordDevices.end()) {
            *error = BASS_ERROR_INIT;
            return 0;
        }
        description = it->second.description;
        // The shared pointer keeps the capture alive if another thread frees the device after the
        // lock is released.
        capture = it->second.capture;
    }
    if (!proc) {
        *error = BASS_ERROR_ILLPARAM;
        return 0;
    }
    const DWORD lowFlags = flags & 0xFFFF;
    if (freq == 0)
        freq = DWORD(description.defaultRate ? description.defaultRate : 44100);
    if (chans == 0)
        chans = DWORD(std::max(1, description.channels));
    if (freq > kMaxRate || chans > kMaxChannels || (lowFlags & BASS_SAMPLE_8BITS)) {
        *error = BASS_ERROR_FORMAT;
        return 0;
    }
    // The high 16 bits of the flags carry the period in milliseconds, 0 meaning the default: 2 is
    // raised to 5, and 2000 is cut to 1000.
    const int period = flags >> 16 ? std::clamp(int(flags >> 16), kMinPeriodMs, kMaxPeriodMs) : kDefaultPeriodMs;
    return capture->startRecording(freq, chans, lowFlags, period, proc, user, error);
}

} // namespace dj::audiolayer
