#pragma once

// Pieces of a deck's processing chain that hold no deck of their own: the
// smoothing of the deck's gain and volume, the frame count of a master
// output block with the countdown of a delayed start, and the sampler deck's
// step clock.

#include "platform/audio/bass.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QtGlobal>

#include <atomic>

namespace dj::audio {

// A frame of the deck mixer's stereo 32-bit float samples.
inline constexpr int kBytesPerStereoFrame = 8;

// The chain's smoothing coefficient per sample frame: e^(-1 / (rate × 5 ms)).
float chainSmoothingCoefficient(int sampleRate);

// A factor of the chain (the deck's gain or volume) that the engine thread
// sets and the chain's DSP follows frame by frame.
struct SmoothedFactor
{
    explicit SmoothedFactor(const std::atomic<float> *target) : target(target) {}

    const std::atomic<float> *target;
    kernels::OnePoleFollower follower;
    int channels = 2;

    // Engine thread, while the DSP is not installed.
    void reset(float current, float coefficient)
    {
        follower.value = current;
        follower.coefficient = coefficient;
    }
};

// The gain and volume DSP procedure (it rests on silence); user data: a
// SmoothedFactor.
void gainVolumeDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

// The frames in a block of `bytes` of 32-bit float samples on a master
// output of `channels` channels.
qint64 masterBlockFrames(DWORD bytes, int channels);

// One master block of a delayed start: takes `frames` off a counter that is 0
// or more (-1: no start waits). True when the deck starts now; the counter is
// then -1 again. A value the engine thread stores meanwhile wins.
bool countDownDelayedStart(std::atomic<qint64> &counter, qint64 frames);

// The sampler deck's step clock: sixteenth notes counted, the bytes of the
// deck mixer played into the current one and the beat phase. The deck's beat
// clock DSP advances it once per block of the deck mixer; any thread reads it.
class SamplerStepClock
{
public:
    // What the clock needs to know of one block.
    struct Block
    {
        qint64 bytes = 0;
        bool samplerDeck = false;  // deck mode 1 with its samplers enabled
        bool slotPlays = false;    // one of the deck's sampler slots plays
        double bpm = 0.0;          // the deck's current tempo
        int sampleRate = 44100;    // the deck mixer's
        bool clockRuns = false;    // a tempo clock that hears a deck or follows Link
        bool sync = false;         // the deck's sync
    };

    // The bytes of a sixteenth note at the rate and tempo; 0 without a tempo.
    static qint64 sixteenthBytes(int sampleRate, double bpm);

    // Audio thread (the deck mixer's).
    void advance(const Block &block);
    // Audio thread (the master output's): a pending realignment of a clock
    // that counts moves its beat to the master's phase (0..1), keeping the
    // step's whole beat. True when it moved.
    bool realignToMaster(double masterPhase, int sampleRate, double bpm);

    qint32 step() const { return m_step.load(std::memory_order_relaxed); }
    qint64 byteOffset() const { return m_byteOffset.load(std::memory_order_relaxed); }
    double beatPhase() const { return m_beatPhase.load(std::memory_order_relaxed); }
    bool realignmentPending() const { return m_realign.load(std::memory_order_relaxed); }
    // The clock counts its blocks (it is not held at its reset).
    bool isCounting() const { return m_counting.load(std::memory_order_relaxed); }
    void setRealignmentPending(bool pending) { m_realign.store(pending, std::memory_order_relaxed); }

private:
    // The fractional part of ((step mod 4) + offset / sixteenth) / 4.
    static double phaseOf(qint32 step, qint64 offset, qint64 sixteenth);

    std::atomic<qint32> m_step{0};
    std::atomic<qint64> m_byteOffset{0};
    std::atomic<double> m_beatPhase{0.0};
    std::atomic<bool> m_realign{true};
    std::atomic<bool> m_counting{false};
};

} // namespace dj::audio
