/*
 * Plays channels on sound cards and on a device that makes no sound. An OutputDevice has a fixed
 * set of slots, one per channel being played: play(), pause() and stop() change a slot's state
 * under the control mutex, while pullSlot() takes the audio without that mutex and moves the state
 * on by compare-and-swap. A card gets its blocks through render(); device 0 runs a clock thread
 * that pulls and discards instead. Below the class, a map of opened devices, a current device per
 * thread and a record of each channel's device tie the slots to the BASS-style calls.
 */
#include "platform/audio/engine/output_device.h"

#include "platform/audio/engine/api_result.h"
#include "platform/audio/engine/channel.h"
#include "platform/audio/engine/device_registry.h"
#include "platform/audio/engine/handles.h"
#include "platform/audio/engine/resampler.h"

#include <algorithm>
#include <utility>
#include <chrono>
#include <map>
#include <numeric>
#include <thread>

#include <pthread.h>
#include <unordered_map>

namespace dj::audiolayer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kScratchFrames = 2048;
constexpr DWORD kNoSoundChannels = 2;

std::atomic<int> g_updatePeriod{5}; // ms
std::atomic<int> g_bufferMs{500};

// Opened devices and the device each stream was created on.
std::mutex g_devicesMutex;
// Shared pointers let a caller go on using a device that freeDevice() has meanwhile taken out of
// the map.
std::map<int, std::shared_ptr<OutputDevice>> g_devices;
std::unordered_map<DWORD, int> g_channelDevice;
std::atomic<int> g_lastInitialised{-1};
thread_local int t_device = -1;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::shared_ptr<OutputDevice> openedDevice(int number)
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    const auto it = g_devices.find(number);
    return it == g_devices.end() ? nullptr : it->second;
}

} // namespace

OutputDevice::OutputDevice(int number, DWORD freq, int channels)
    : m_number(number), m_freq(freq), m_channels(channels),
      m_monoMap(size_t(std::max(channels, 0)), 0), m_sameMap(size_t(std::max(channels, 0))),
      m_scratch(size_t(kScratchFrames) * kMaxChannels), m_scratchFrames(kScratchFrames)
{
    // Each map tells which source channel feeds a device channel: 0, 0, ... for mono, so that it
    // is heard everywhere, and 0, 1, 2, ... for the rest.
    std::iota(m_sameMap.begin(), m_sameMap.end(), 0);
}

OutputDevice::~OutputDevice()
{
    // The stream goes first, while the slots and buffers it renders from still exist.
    m_stream.reset();
    if (m_clock.joinable()) {
        {
            // Set under the mutex, so the clock thread cannot check the flag, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> lock(m_clockMutex);
            m_clockStop = true;
        }
        m_clockWake.notify_all();
        m_clock.join();
    }
}

OutputDevice::Slot *OutputDevice::slotOf(DWORD handle)
{
    for (Slot &slot : m_slots) {
        if (slot.handle.load(std::memory_order_acquire) == handle)
            return &slot;
    }
    return nullptr;
}

const OutputDevice::Slot *OutputDevice::slotOf(DWORD handle) const
{
    return const_cast<OutputDevice *>(this)->slotOf(handle);
}

bool OutputDevice::play(DWORD handle, bool restart, int *error)
{
    if (failed()) {
        *error = BASS_ERROR_START;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_controlMutex);
    Slot *slot = slotOf(handle);
    if (!slot) {
        for (Slot &candidate : m_slots) {
            const int state = candidate.state.load();
            // A slot is free when its playback is over or its channel no longer exists. A paused
            // one stays reserved.
            if (state == Idle || state == Ended || state == Failed || !ChannelRef(candidate.handle.load())) {
                slot = &candidate;
                break;
            }
        }
        if (!slot) {
            *error = BASS_ERROR_MEM;
            return false;
        }
        // Idle before the handle changes: the pull side skips the slot until everything below is
        // set up.
        slot->state.store(Idle);
        slot->handle.store(handle, std::memory_order_release);
        slot->resetResampler.store(true, std::memory_order_release); // no history of the slot's last channel
    }
    ChannelRef channel(handle);
    if (!channel) {
        *error = BASS_ERROR_HANDLE;
        return false;
    }
    if (m_number != 0 && !fitResampler(size_t(slot - m_slots.data()), *channel)) {
        *error = BASS_ERROR_NOTAVAIL; // a pull may not wait for the device's render
        return false;
    }
    if (restart) {
        if (!channel->seek(0)) {
            *error = BASS_ERROR_POSITION;
            return false;
        }
        slot->resetResampler.store(true, std::memory_order_release);
    }
    // A new serial tells the pull side that playback starts afresh: pullSlot() resets the gain and
    // runClock() counts time from zero, so a pause is not made up for. It must change before the
    // state, whose release store makes it visible to whoever sees Playing.
    slot->serial.fetch_add(1, std::memory_order_relaxed);
    slot->state.store(Playing, std::memory_order_release);
    if (m_number == 0)
        startClock();
    *error = BASS_OK;
    return true;
}

bool OutputDevice::pause(DWORD handle, int *error)
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    Slot *slot = slotOf(handle);
    const int state = slot ? slot->state.load() : Idle;
    if (state != Playing && state != Stalled) {
        *error = BASS_ERROR_NOTAVAIL; // not playing
        return false;
    }
    // A pull's own state change compares with what it saw before, so it
    // cannot undo this.
    slot->state.store(Paused);
    *error = BASS_OK;
    return true;
}

void OutputDevice::stop(DWORD handle)
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    // The slot keeps its handle, so activity() reports stopped rather than -1 until another
    // channel takes the slot.
    if (Slot *slot = slotOf(handle))
        slot->state.store(Idle);
}

int OutputDevice::activity(DWORD handle) const
{
    const Slot *slot = slotOf(handle);
    if (!slot)
        return -1;
    switch (slot->state.load(std::memory_order_acquire)) {
    case Playing:
        return BASS_ACTIVE_PLAYING;
    case Paused:
        return BASS_ACTIVE_PAUSED;
    case Stalled:
        return BASS_ACTIVE_STALLED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

void OutputDevice::forget(DWORD handle)
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    if (Slot *slot = slotOf(handle)) {
        slot->state.store(Idle);
        slot->handle.store(0, std::memory_order_release);
    }
}

bool OutputDevice::fitResampler(size_t index, const Channel &channel)
{
    Slot &slot = m_slots[index];
    std::unique_ptr<Resampler> &owned = m_resamplers[index];
    const bool wanted = channel.freq() != m_freq;
    // Already right when a needed resampler has this input rate and channel count, or when none is
    // needed and none is there. On a 48000 Hz device, one 44100 Hz stereo channel can take over
    // the resampler of another; a 48000 Hz channel needs none.
    if (wanted ? owned && owned->inRate() == int(channel.freq()) && owned->chans() == int(channel.chans()) : !owned)
        return true;
    if (insidePull())
        return false;
    std::unique_ptr<Resampler> fitted;
    if (wanted)
        fitted = std::make_unique<Resampler>(int(channel.freq()), int(m_freq), int(channel.chans()), m_scratchFrames);
    // The order matters: show the new pointer, wait for a render that may have loaded the old one,
    // then destroy the old one by the move.
    slot.resampler.store(fitted.get(), std::memory_order_release);
    if (owned)
        waitForRenderPass();
    owned = std::move(fitted);
    return true;
}

// A render that started before the caller's change may still hold the old
// state; one that starts after it sees the new one.
void OutputDevice::waitForRenderPass()
{
    // render() adds one on entry and one on exit, so an odd count means a pass is running. If 7 is
    // seen, the wait ends once the count has moved on to 8 or beyond.
    const unsigned seen = m_renderPasses.load(std::memory_order_acquire);
    if (!(seen & 1u))
        return;
    while (m_renderPasses.load(std::memory_order_acquire) == seen)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Pulls `frames` frames from the channel, in pieces that fit the scratch buffer, and adds them to
// `out`. A null `out` comes from the no-sound clock: the frames are pulled at the channel's own
// rate and dropped, with no gain or resampling.
void OutputDevice::pullSlot(Slot &slot, Channel &channel, float *out, int frames)
{
    int state = slot.state.load(std::memory_order_acquire);
    const int chans = int(channel.chans());
    const float volume = channel.volume();
    const int *map = chans == 1 ? m_monoMap.data() : m_sameMap.data();
    if (out) {
        const unsigned serial = slot.serial.load(std::memory_order_acquire);
        if (serial != slot.gainSerial) {
            slot.gain.reset();
            slot.gainSerial = serial;
        }
    }
    Resampler *resampler = out ? slot.resampler.load(std::memory_order_acquire) : nullptr;
    // A slot being handed to another channel: skip the block rather than
    // pull it through a resampler made for another format.
    if (resampler && (resampler->inRate() != int(channel.freq()) || resampler->chans() != chans))
        return;
    if (resampler && slot.resetResampler.exchange(false, std::memory_order_acq_rel))
        resampler->reset();
    int done = 0;
    while (done < frames) {
        const int want = std::min(frames - done, m_scratchFrames);
        const int got = resampler ? resampler->process(m_scratch.data(), want, channel)
                                  : channel.pull(m_scratch.data(), want);
        if (out)
            kernels::mixChannels(out + size_t(done) * m_channels, m_channels, m_scratch.data(), chans, got, map,
                                 slot.gain.next(volume, got));
        done += got;
        if (got < want)
            break;
    }
    // The channel can end while the resampler still holds its last frames; the slot is not Ended
    // until these are out too.
    const bool ended = channel.ended() && (!resampler || resampler->drained());
    // A full block means Playing, which also brings a stalled slot back. With 700 of 1024 frames
    // the slot becomes Ended if the channel is finished, otherwise Stalled, and a stalled slot is
    // pulled again next time.
    const int next = done == frames ? Playing : ended ? Ended : Stalled;
    if (next != state)
        slot.state.compare_exchange_strong(state, next, std::memory_order_acq_rel);
}

void OutputDevice::render(float *out, int frames)
{
    m_renderPasses.fetch_add(1, std::memory_order_acq_rel);
    std::fill_n(out, size_t(frames) * m_channels, 0.0f);
    for (Slot &slot : m_slots) {
        const int state = slot.state.load(std::memory_order_acquire);
        if (state != Playing && state != Stalled)
            continue;
        // Holding the reference keeps freeChannel() waiting until the pull is done; a channel
        // already freed gives an empty one and is skipped.
        ChannelRef channel(slot.handle.load(std::memory_order_acquire));
        if (channel)
            pullSlot(slot, *channel, out, frames);
    }
    m_renderPasses.fetch_add(1, std::memory_order_release);
}

void OutputDevice::deviceFailed()
{
    m_failed.store(true, std::memory_order_release);
    for (Slot &slot : m_slots) {
        int state = slot.state.load(std::memory_order_acquire);
        // A failed exchange reloads `state`, so the loop decides again on the newest value; Idle
        // and Ended slots stay as they are.
        while ((state == Playing || state == Stalled || state == Paused)
               && !slot.state.compare_exchange_weak(state, Failed, std::memory_order_acq_rel)) {
        }
    }
}

void OutputDevice::startClock()
{
    // play() calls this with the control mutex held, so two calls cannot start two threads. The
    // thread then runs until the destructor stops it.
    if (!m_clock.joinable()) {
        m_clock = std::thread([this] { runClock(); });
        pthread_setname_np(m_clock.native_handle(), "no-sound clock");
    }
}

// Each playing channel is owed its rate times the time since it started; every
// tick pulls what is owed, so late ticks catch up and the rate stays exact.
void OutputDevice::runClock()
{
    AudioThreadScope audioThread;
    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> lock(m_clockMutex);
    while (!m_clockStop) {
        // Deadlines build on each other, not on the time of waking, so small delays do not add up.
        // After a long delay the missed ticks are skipped: what is owed depends on the time
        // passed, not on the number of ticks.
        next += std::chrono::milliseconds(updatePeriodMs());
        const Clock::time_point now = Clock::now();
        if (next < now)
            next = now;
        m_clockWake.wait_until(lock, next, [this] { return m_clockStop || m_clockReplan; });
        if (m_clockStop)
            break;
        // A new period counts from this tick on.
        if (std::exchange(m_clockReplan, false))
            next = Clock::now();
        const int64_t tick = nowNs();
        for (int i = 0; i < kMaxPlaying; ++i) {
            Slot &slot = m_slots[size_t(i)];
            const int state = slot.state.load(std::memory_order_acquire);
            if (state != Playing && state != Stalled)
                continue;
            ClockSlot &clock = m_clockSlots[size_t(i)];
            const unsigned serial = slot.serial.load(std::memory_order_acquire);
            if (clock.serial != serial) {
                clock = {serial, tick, 0};
                continue;
            }
            ChannelRef channel(slot.handle.load(std::memory_order_acquire));
            if (!channel)
                continue;
            // Counted from the start each time, so rounding does not build up. At 44100 Hz and
            // ticks of 5 ms, 220.5 frames are due after the first and 441 after the second, so 220
            // and then 221 are pulled.
            const int64_t owed = (tick - clock.startNs) * int64_t(channel->freq()) / 1000000000 - clock.frames;
            if (owed <= 0)
                continue;
            // The whole debt counts as paid even if the channel gives less, so a stall is not
            // followed by a burst.
            clock.frames += owed;
            pullSlot(slot, *channel, nullptr, int(owed));
        }
    }
}

void OutputDevice::replanClock()
{
    {
        std::lock_guard<std::mutex> lock(m_clockMutex);
        m_clockReplan = true;
    }
    m_clockWake.notify_all();
}

namespace {

// A clock asleep for the old period takes the new one at once.
void replanClocks()
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    for (const auto &entry : g_devices)
        entry.second->replanClock();
}

} // namespace

int updatePeriodMs()
{
    return g_updatePeriod.load(std::memory_order_relaxed);
}

bool setConfigValue(DWORD option, DWORD value, int *error)
{
    switch (option) {
    case BASS_CONFIG_UPDATEPERIOD:
        if (value < 1 || value > 100) {
            *error = BASS_ERROR_ILLPARAM;
            return false;
        }
        g_updatePeriod.store(int(value));
        replanClocks();
        break;
    case BASS_CONFIG_BUFFER:
        // Unlike the update period, a length out of range is not refused but brought into 10 to
        // 5000 ms: 9000 becomes 5000 and the call succeeds.
        g_bufferMs.store(int(std::clamp<DWORD>(value, 10, 5000)));
        break;
    case BASS_CONFIG_UNICODE:
        // Device names are always UTF-8.
        if (!value) {
            *error = BASS_ERROR_NOTAVAIL;
            return false;
        }
        break;
    default:
        *error = BASS_ERROR_ILLTYPE;
        return false;
    }
    *error = BASS_OK;
    return true;
}

bool configValue(DWORD option, DWORD *value, int *error)
{
    switch (option) {
    case BASS_CONFIG_UPDATEPERIOD:
        *value = DWORD(g_updatePeriod.load());
        break;
    case BASS_CONFIG_BUFFER:
        *value = DWORD(g_bufferMs.load());
        break;
    case BASS_CONFIG_UNICODE:
        *value = 1;
        break;
    default:
        *error = BASS_ERROR_ILLTYPE;
        return false;
    }
    *error = BASS_OK;
    return true;
}

std::vector<DeviceDescription> outputDeviceList()
{
    std::vector<DeviceDescription> list;
    DeviceDescription noSound;
    noSound.name = "No sound";
    noSound.channels = int(kNoSoundChannels);
    noSound.defaultRate = 44100;
    // The no-sound entry comes first, so a position in this list is the device number.
    list.push_back(noSound);
    static DeviceRegistry registry;
    registry.update(deviceBackend().outputs());
    for (DeviceDescription &device : registry.devices())
        list.push_back(std::move(device));
    return list;
}

bool initDevice(int device, DWORD freq, int *error)
{
    if (freq > kMaxRate) {
        *error = BASS_ERROR_FORMAT;
        return false;
    }
    std::vector<DeviceDescription> list;
    if (device != 0) {
        list = outputDeviceList();
        if (device == -1) {
            const auto def = std::find_if(list.begin() + 1, list.end(),
                                          [](const DeviceDescription &d) { return d.isDefault && d.present; });
            // Without a default device that is present, the number is set just past the list, so
            // the range check below fails with BASS_ERROR_DEVICE.
            device = def == list.end() ? int(list.size()) : int(def - list.begin());
        }
        if (device < 0 || device >= int(list.size()) || !list[size_t(device)].present) {
            *error = BASS_ERROR_DEVICE;
            return false;
        }
    }
    // Held from the check to the insertion, so two threads cannot open the same device twice.
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    if (g_devices.count(device)) {
        *error = BASS_ERROR_ALREADY;
        return false;
    }
    std::shared_ptr<OutputDevice> opened;
    if (device == 0) {
        opened = std::make_shared<OutputDevice>(0, freq ? freq : 44100, int(kNoSoundChannels));
    } else {
        const DeviceDescription &description = list[size_t(device)];
        int rate = int(freq ? freq : DWORD(description.defaultRate ? description.defaultRate : 44100));
        // Device numbers are not backend indices, as device 0 exists only here, so the card is
        // looked up by its description.
        const int index = DeviceRegistry::indexIn(deviceBackend().outputs(), description);
        if (index < 0) {
            *error = BASS_ERROR_DEVICE;
            return false;
        }
        // A card that cannot run at the asked rate runs at its own (BASS_GetInfo
        // tells it); channels played on it are resampled.
        std::unique_ptr<DeviceStream> stream = openAtRateOrOwn(description, &rate, error, [&](int at) {
            // Built anew for each rate tried, since the device is given its rate on construction
            // and the stream needs the object to render from.
            opened = std::make_shared<OutputDevice>(device, DWORD(at), description.channels);
            return deviceBackend().openOutput(index, at, description.channels, opened.get(), error);
        });
        if (!stream)
            return false;
        opened->attach(std::move(stream));
    }
    g_devices[device] = opened;
    g_lastInitialised.store(device);
    t_device = device;
    *error = BASS_OK;
    return true;
}

bool freeDevice(int *error)
{
    const int device = currentDevice();
    std::shared_ptr<OutputDevice> closing;
    std::vector<DWORD> channels;
    {
        std::lock_guard<std::mutex> lock(g_devicesMutex);
        const auto it = g_devices.find(device);
        if (it == g_devices.end()) {
            *error = BASS_ERROR_INIT;
            return false;
        }
        // Taken out of the map here but let go after the lock is released, as the destructor may
        // have to wait for the clock thread.
        closing = std::move(it->second);
        g_devices.erase(it);
        if (device != 0) {
            for (const auto &entry : g_channelDevice) {
                // Collected first, as freeChannel() ends up in forgetChannel(), which locks the
                // same mutex and erases from this map.
                if (entry.second == device)
                    channels.push_back(entry.first);
            }
        }
        // The fallback becomes the highest-numbered device left, not the one opened before: with
        // 0, 1 and 3 open, freeing 3 leaves 1. A thread that chose the freed device keeps its
        // number and has no ready device until it chooses another or that one is initialised
        // again.
        g_lastInitialised.store(g_devices.empty() ? -1 : g_devices.rbegin()->first);
    }
    closing.reset(); // stops its callback or clock
    if (device == 0) {
        freeAllChannels();
        releaseDeviceBackend();
    }
    for (DWORD handle : channels)
        freeChannel(handle);
    *error = BASS_OK;
    return true;
}

bool setCurrentDevice(DWORD device, int *error)
{
    // A device that exists but is not open gives BASS_ERROR_INIT, an unknown number
    // BASS_ERROR_DEVICE.
    if (!openedDevice(int(device))) {
        *error = device == 0 || device < outputDeviceList().size() ? BASS_ERROR_INIT : BASS_ERROR_DEVICE;
        return false;
    }
    t_device = int(device);
    *error = BASS_OK;
    return true;
}

int currentDevice()
{
    return t_device >= 0 ? t_device : g_lastInitialised.load();
}

bool currentDeviceReady()
{
    return openedDevice(currentDevice()) != nullptr;
}

std::shared_ptr<OutputDevice> currentOutputDevice()
{
    return openedDevice(currentDevice());
}

void noteChannelDevice(DWORD handle, int device)
{
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_channelDevice[handle] = device;
}

std::shared_ptr<OutputDevice> deviceForChannel(DWORD handle, int *error)
{
    int device;
    {
        std::lock_guard<std::mutex> lock(g_devicesMutex);
        const auto it = g_channelDevice.find(handle);
        device = it != g_channelDevice.end() ? it->second : currentDevice();
    }
    // Outside the block above, because openedDevice() locks the same mutex, which is not
    // recursive.
    std::shared_ptr<OutputDevice> opened = openedDevice(device);
    *error = opened ? BASS_OK : BASS_ERROR_INIT;
    return opened;
}

std::vector<std::shared_ptr<OutputDevice>> openDevices()
{
    // The result is a copy, so callers can call into the devices without holding this mutex.
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    std::vector<std::shared_ptr<OutputDevice>> list;
    for (const auto &entry : g_devices)
        list.push_back(entry.second);
    return list;
}

void forgetChannel(DWORD handle)
{
    // Each open device is asked, not just the recorded one, so none of their slots keeps the
    // handle.
    for (const std::shared_ptr<OutputDevice> &device : openDevices())
        device->forget(handle);
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_channelDevice.erase(handle);
}

} // namespace dj::audiolayer
