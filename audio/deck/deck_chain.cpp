/*
 * Smooths a deck's gain and volume, counts down a delayed start in master output frames and tracks
 * the sampler deck's position in sixteenths. The deck mixer's blocks go to advance(), which moves
 * step, byte offset and beat phase through atomics; realignToMaster(), called for the master
 * output, shifts the same values onto the master's beat. A flag joins the two: advance() arms it
 * while the deck is no sampler deck, and a successful realignment clears it.
 */
#include "audio/deck/deck_chain.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {
constexpr double kSmoothingSeconds = 0.005;
// The sixteenth the clock waits on after a reset: one before a bar line.
constexpr qint32 kResetStep = 127;
} // namespace

// At 44100 Hz, 5 ms are 220.5 frames, so the result is about 0.9955. A rate of 0 or less counts as
// 1, which keeps the divisor above zero.
float chainSmoothingCoefficient(int sampleRate)
{
    return float(std::exp(-1.0 / (double(std::max(sampleRate, 1)) * kSmoothingSeconds)));
}

void gainVolumeDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *factor = static_cast<SmoothedFactor *>(user);
    const int frames = int(length / (sizeof(float) * DWORD(factor->channels)));
    const float target = factor->target->load(std::memory_order_relaxed);
    // Without a buffer the DSP rests on silence: the factor follows all the same.
    if (!buffer)
        factor->follower.follow(target, frames);
    else
        kernels::applyFollowedGain(static_cast<float *>(buffer), frames, factor->channels, target, factor->follower);
}

qint64 masterBlockFrames(DWORD bytes, int channels)
{
    // bytes / (4 × channels): the block's bytes as stereo float bytes, in frames.
    return qint64(bytes) / (qint64(sizeof(float)) * std::max(channels, 1));
}

bool countDownDelayedStart(std::atomic<qint64> &counter, qint64 frames)
{
    qint64 count = counter.load(std::memory_order_acquire);
    if (count < 0)
        return false;
    // With 1000 frames waiting and blocks of 512, the first call leaves 488 and the second starts
    // the deck; a count of 0 starts it on the first block.
    const qint64 left = count - frames;
    if (left > 0) {
        counter.compare_exchange_strong(count, left, std::memory_order_acq_rel);
        return false;
    }
    return counter.compare_exchange_strong(count, -1, std::memory_order_acq_rel);
}

// At 44100 Hz and 120 BPM a beat has 22050 frames, so a sixteenth is 44100 bytes. The beat is cut
// to whole frames first, but its quarter need not end on a frame.
qint64 SamplerStepClock::sixteenthBytes(int sampleRate, double bpm)
{
    if (!(bpm > 0.0))
        return 0;
    // A quarter of a beat of stereo float frames.
    return qint64(std::floor(std::floor(double(sampleRate) * 60.0 / bpm) * kBytesPerStereoFrame * 0.25));
}

double SamplerStepClock::phaseOf(qint32 step, qint64 offset, qint64 sixteenth)
{
    // Without a sixteenth the offset adds nothing to the step's phase.
    const double within = sixteenth != 0 ? double(offset) / double(sixteenth) : 0.0;
    const double phase = (double(step % 4) + within) * 0.25;
    return phase - std::floor(phase);
}

void SamplerStepClock::advance(const Block &block)
{
    if (!block.samplerDeck) {
        m_realign.store(true, std::memory_order_relaxed);
        m_counting.store(false, std::memory_order_relaxed);
        return;
    }
    const qint64 sixteenth = sixteenthBytes(block.sampleRate, block.bpm);
    m_counting.store(block.slotPlays || (block.clockRuns && block.sync), std::memory_order_relaxed);
    if (!block.slotPlays && (!block.clockRuns || !block.sync)) {
        // Computed in 32 bits, as the clock's readers expect.
        const qint32 offset = qint32(128 * sixteenth) - 8;
        m_step.store(kResetStep, std::memory_order_relaxed);
        m_byteOffset.store(offset, std::memory_order_relaxed);
        m_beatPhase.store(phaseOf(kResetStep, offset, sixteenth), std::memory_order_relaxed);
        return;
    }
    qint32 step = m_step.load(std::memory_order_relaxed);
    qint64 offset = m_byteOffset.load(std::memory_order_relaxed) + block.bytes;
    if (block.bpm > 0.0)
        m_beatPhase.store(phaseOf(step, offset, sixteenth), std::memory_order_relaxed);
    // At most one sixteenth comes off per block and the rest carries over. The phase stored above
    // stays right, since a full sixteenth of offset and one more step give the same fraction of a
    // beat.
    if (sixteenth != 0 && offset >= sixteenth) {
        offset -= sixteenth;
        ++step;
    }
    m_step.store(step, std::memory_order_relaxed);
    m_byteOffset.store(offset, std::memory_order_relaxed);
}

bool SamplerStepClock::realignToMaster(double masterPhase, int sampleRate, double bpm)
{
    const qint64 sixteenth = sixteenthBytes(sampleRate, bpm);
    const qint32 step = m_step.load(std::memory_order_relaxed);
    if (!m_realign.load(std::memory_order_relaxed) || !isCounting() || step <= 0 || sixteenth <= 0
        || !(masterPhase >= 0.0 && masterPhase < 1.0))
        return false;
    // Step 10 with a master phase of 0.6 keeps the beat at 8 and adds 2, with 0.4 of a sixteenth
    // as offset, so the phase becomes 0.6.
    const qint32 aligned = step / 4 * 4 + qint32(masterPhase * 4.0);
    const auto offset = qint64(std::fmod(masterPhase, 0.25) * 4.0 * double(sixteenth));
    m_step.store(aligned, std::memory_order_relaxed);
    m_byteOffset.store(offset, std::memory_order_relaxed);
    m_beatPhase.store(phaseOf(aligned, offset, sixteenth), std::memory_order_relaxed);
    m_realign.store(false, std::memory_order_relaxed);
    return true;
}

} // namespace dj::audio
