#include "platform/audio/engine/record.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/device_registry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace dj::audiolayer {

namespace {

constexpr int kDefaultPeriodMs = 100;
constexpr int kMinPeriodMs = 5;
constexpr int kMaxPeriodMs = 1000;
constexpr int kRingSeconds = 2;

struct RecordDevice
{
    DeviceDescription description;
    HSTREAM recording = 0;
};

std::mutex g_recordMutex;
std::map<int, RecordDevice> g_recordDevices;
std::atomic<int> g_lastRecordInitialised{-1};
thread_local int t_recordDevice = -1;
thread_local const RecordChannel *t_delivering = nullptr;

} // namespace

RecordChannel::RecordChannel(DWORD freq, DWORD chans, DWORD flags, int periodMs, RECORDPROC *proc, void *user)
    : Channel(freq, chans, flags), m_proc(proc), m_user(user),
      m_periodFrames(std::max(1, int(int64_t(freq) * periodMs / 1000))),
      m_ringFrames(nextPowerOfTwo(std::max<size_t>(size_t(freq) * kRingSeconds, size_t(m_periodFrames) * 4))),
      m_paused((flags & BASS_RECORD_PAUSE) != 0)
{
    m_ring.resize(m_ringFrames * chans);
    m_block.resize(size_t(m_periodFrames) * chans);
    if (!(flags & BASS_SAMPLE_FLOAT))
        m_block16.resize(m_block.size());
}

RecordChannel::~RecordChannel()
{
    m_stream.reset();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void RecordChannel::start(std::unique_ptr<DeviceStream> stream)
{
    m_stream = std::move(stream);
    m_thread = std::thread([this] { deliver(); });
}

int RecordChannel::activity() const
{
    if (m_finished.load(std::memory_order_acquire))
        return BASS_ACTIVE_STOPPED;
    return m_paused.load(std::memory_order_acquire) ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

void RecordChannel::captured(const float *in, int frames)
{
    if (m_paused.load(std::memory_order_acquire) || m_finished.load(std::memory_order_acquire))
        return;
    const size_t chans = this->chans();
    const uint64_t write = m_write.load(std::memory_order_relaxed);
    const uint64_t room = m_ringFrames - (write - m_read.load(std::memory_order_acquire));
    const size_t count = std::min<size_t>(size_t(frames), size_t(room)); // overflow drops the rest
    for (size_t i = 0; i < count; ++i) {
        const size_t at = size_t((write + i) & (m_ringFrames - 1)) * chans;
        std::copy_n(in + i * chans, chans, m_ring.data() + at);
    }
    m_write.store(write + count, std::memory_order_release);
}

void RecordChannel::deviceFailed()
{
    finish();
}

bool RecordChannel::onDeliveryThread() const
{
    return t_delivering == this;
}

bool onRecordingThread()
{
    return t_delivering != nullptr;
}

bool deliveringOn(const Channel *channel)
{
    return t_delivering && t_delivering == dynamic_cast<const RecordChannel *>(channel);
}

void RecordChannel::deliver()
{
    t_delivering = this;
    AudioThreadScope audioThread;
    const size_t chans = this->chans();
    const auto wait = std::chrono::milliseconds(std::max(1, int(int64_t(m_periodFrames) * 1000 / freq() / 4)));
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_stop) {
        m_wake.wait_for(lock, wait, [this] { return m_stop; });
        while (!m_stop && !m_finished.load(std::memory_order_acquire)) {
            const uint64_t read = m_read.load(std::memory_order_relaxed);
            if (m_write.load(std::memory_order_acquire) - read < uint64_t(m_periodFrames))
                break;
            for (int i = 0; i < m_periodFrames; ++i) {
                const size_t at = size_t((read + uint64_t(i)) & (m_ringFrames - 1)) * chans;
                std::copy_n(m_ring.data() + at, chans, m_block.data() + size_t(i) * chans);
            }
            m_read.store(read + uint64_t(m_periodFrames), std::memory_order_release);
            void *buffer = m_block.data();
            DWORD bytes = DWORD(m_block.size() * sizeof(float));
            if (!m_block16.empty()) {
                for (size_t i = 0; i < m_block.size(); ++i)
                    m_block16[i] = int16_t(std::lrint(std::clamp(m_block[i] * 32768.0f, -32768.0f, 32767.0f)));
                buffer = m_block16.data();
                bytes = DWORD(m_block16.size() * sizeof(int16_t));
            }
            lock.unlock();
            const BOOL more = m_proc(handle(), buffer, bytes, m_user);
            lock.lock();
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
    g_recordDevices[device].description = list[size_t(device)];
    g_lastRecordInitialised.store(device);
    t_recordDevice = device;
    *error = BASS_OK;
    return true;
}

bool freeRecordDevice(int *error)
{
    const int device = currentRecordDevice();
    HSTREAM recording = 0;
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
        recording = it->second.recording;
        g_recordDevices.erase(it);
        g_lastRecordInitialised.store(g_recordDevices.empty() ? -1 : g_recordDevices.rbegin()->first);
    }
    if (recording)
        freeChannel(recording);
    *error = BASS_OK;
    return true;
}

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
    const int device = currentRecordDevice();
    DeviceDescription description;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        const auto it = g_recordDevices.find(device);
        if (it == g_recordDevices.end()) {
            *error = BASS_ERROR_INIT;
            return 0;
        }
        if (it->second.recording && ChannelRef(it->second.recording)) {
            *error = BASS_ERROR_ALREADY;
            return 0;
        }
        description = it->second.description;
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
    const int period = flags >> 16 ? std::clamp(int(flags >> 16), kMinPeriodMs, kMaxPeriodMs) : kDefaultPeriodMs;
    auto channel = std::make_unique<RecordChannel>(freq, chans, lowFlags, period, proc, user);
    RecordChannel *recording = channel.get();
    const HSTREAM handle = registerChannel(std::move(channel));
    if (!handle) {
        *error = BASS_ERROR_MEM;
        return 0;
    }
    // Captured frames queue in the ring until start() runs the delivery.
    const int index = DeviceRegistry::indexIn(deviceBackend().inputs(), description);
    std::unique_ptr<DeviceStream> stream;
    if (index < 0)
        *error = BASS_ERROR_DEVICE;
    else
        stream = deviceBackend().openInput(index, int(freq), int(chans), recording, error);
    if (!stream) {
        const int openError = *error;
        freeChannel(handle);
        *error = openError;
        return 0;
    }
    recording->start(std::move(stream));
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        const auto it = g_recordDevices.find(device);
        if (it != g_recordDevices.end())
            it->second.recording = handle;
    }
    *error = BASS_OK;
    return handle;
}

} // namespace dj::audiolayer
