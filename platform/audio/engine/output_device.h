#pragma once

// Output devices and the channels they play.
//
// Device 0 is the no-sound device: a channel played on it is pulled by a
// clock thread in real time, in blocks of the update period, and its data is
// dropped. Devices 1.. are the backend's outputs; their backend callback
// pulls every playing channel and mixes it into the device's block, through a
// resampler when the channel's rate is not the device's. A device that fails
// stops its channels (they report BASS_ACTIVE_STOPPED).
//
// Control calls (init, play, stop, pause) lock; the render and clock paths
// read the playing slots lock-free and follow the real-time rules.

#include "platform/audio/engine/api_types.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audiolayer {

class Channel;
class Resampler;

class OutputDevice : public OutputSink
{
public:
    static constexpr int kMaxPlaying = 64;

    // Device 0 (no backend stream) runs the clock thread once something plays.
    OutputDevice(int number, DWORD freq, int channels);
    ~OutputDevice() override;

    int number() const { return m_number; }
    // Control path: the update period changed; the clock thread starts its
    // next period now instead of finishing the old one.
    void replanClock();
    DWORD freq() const { return m_freq; }
    int channels() const { return m_channels; }

    // Takes ownership of the backend stream that calls render().
    void attach(std::unique_ptr<DeviceStream> stream) { m_stream = std::move(stream); }
    double latency() const { return m_stream ? m_stream->latency() : 0.0; }

    // BASS_ChannelPlay / Pause of a channel on this device: false with a BASS
    // error code in *error.
    bool play(DWORD handle, bool restart, int *error);
    bool pause(DWORD handle, int *error);
    void stop(DWORD handle);
    // BASS_ACTIVE_* of a channel on this device, -1 when it never played here.
    int activity(DWORD handle) const;
    // Drops a channel that is being freed (no pull of it runs any more).
    void forget(DWORD handle);

    void render(float *out, int frames) override;
    void deviceFailed() override;
    bool failed() const { return m_failed.load(std::memory_order_acquire); }

private:
    enum State : int { Idle, Playing, Paused, Stalled, Ended, Failed };
    struct Slot
    {
        std::atomic<DWORD> handle{0};
        std::atomic<int> state{Idle};
        std::atomic<unsigned> serial{0}; // bumped when playing (re)starts
        // Set while the channel's rate differs from the device's; owned by
        // m_resamplers. The render path resets it when resetResampler is set.
        std::atomic<Resampler *> resampler{nullptr};
        std::atomic<bool> resetResampler{false};
        // The channel's volume as the render path applies it; a new serial
        // starts it at the volume, a change ramps over the next block.
        kernels::GainFollower gain;
        unsigned gainSerial = 0;
    };
    struct ClockSlot
    {
        unsigned serial = 0;
        int64_t startNs = 0;
        int64_t frames = 0; // device time consumed since startNs, channel frames
    };

    Slot *slotOf(DWORD handle);
    const Slot *slotOf(DWORD handle) const;
    // Pulls `frames` of a playing slot into m_scratch, mixing into `out` when
    // given, and updates its state.
    void pullSlot(Slot &slot, Channel &channel, float *out, int frames);
    void runClock();
    void startClock();
    // Control path: gives the slot a resampler from the channel's rate to the
    // device's, or none when they match. A replaced one is freed once no
    // render can still be using it. False, changing nothing, inside a pull.
    bool fitResampler(size_t slot, const Channel &channel);
    void waitForRenderPass();

    const int m_number;
    const DWORD m_freq;
    const int m_channels;
    std::array<Slot, kMaxPlaying> m_slots;
    // How a channel's channels go to the device's: a mono channel to every
    // one, others each to the same one (extra ones dropped).
    std::vector<int> m_monoMap;
    std::vector<int> m_sameMap;
    std::mutex m_controlMutex;
    std::vector<float> m_scratch;
    int m_scratchFrames;
    std::unique_ptr<DeviceStream> m_stream;
    std::atomic<bool> m_failed{false};
    std::array<std::unique_ptr<Resampler>, kMaxPlaying> m_resamplers; // m_controlMutex
    std::atomic<unsigned> m_renderPasses{0}; // odd while render() runs

    std::array<ClockSlot, kMaxPlaying> m_clockSlots; // clock thread only
    std::thread m_clock;
    std::mutex m_clockMutex;
    std::condition_variable m_clockWake;
    bool m_clockStop = false; // m_clockMutex
    bool m_clockReplan = false; // m_clockMutex: the update period changed
};

// Configuration (BASS_SetConfig / GetConfig).
int updatePeriodMs();
bool setConfigValue(DWORD option, DWORD value, int *error);
bool configValue(DWORD option, DWORD *value, int *error);

// The output device list: index 0 is "No sound", then the backend's outputs.
std::vector<DeviceDescription> outputDeviceList();

// The opened device a channel plays on: the device current when it was
// created (noteChannelDevice), else the calling thread's current device.
// Null with a BASS error code in *error.
std::shared_ptr<OutputDevice> deviceForChannel(DWORD handle, int *error);
void noteChannelDevice(DWORD handle, int device);
// Every opened device, for queries that look a channel up on all of them.
std::vector<std::shared_ptr<OutputDevice>> openDevices();
// The calling thread's current device, opened; null when none.
std::shared_ptr<OutputDevice> currentOutputDevice();
// The handle is being freed: stops it everywhere and forgets its device.
void forgetChannel(DWORD handle);

} // namespace dj::audiolayer
