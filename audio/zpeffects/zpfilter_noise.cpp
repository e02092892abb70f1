/*
 * Cross-fades the signal with generated noise directly in the audio block, without an external
 * unit. Parameters sit in atomics that control calls write and inlineProcess reads frame by frame,
 * with out-of-range values bounded at the point of use. Each block reserves its stretch of one
 * shared random sequence up front and then steps through it locally. The wetness passes through a
 * ring-buffer mean, so a sudden change becomes a short ramp.
 */
#include "audio/zpeffects/zpfilter_noise.h"

#include "platform/runtime_assert.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

constexpr FilterParamRow kRows[MFilterNoise::kParamCount] = {
    {0, 1.0f, 3.0f, 500.0f, false, false},
    {1, 0.0f, 0.5f, 1.0f, false, false},
    {2, 0.0f, 0.5f, 1.0f, false, false},
};

constexpr FilterParamInfo kInfo[MFilterNoise::kParamCount] = {
    {0, UnitMilliseconds, "kDecay", "how fast should the audio decay in miliseconds (1...500)"},
    {1, UnitPercent, "kVolume", "Noise volume 0%..100%"},
    {2, UnitPercent, "kWetness", "Noise wetness 0%..100%"},
};

// With wetness 0 the mix is the input alone, so full volume here is not heard until the wetness is
// raised.
constexpr float kStartValues[MFilterNoise::kParamCount] = {3.0f, 1.0f, 0.0f};
enum : int { kVolume = 1, kWetness = 2 };

// What the mix takes of the level and the wetness, whatever was set: a stored
// file's wild number stays a stored number, the output stays bounded.
constexpr float kLoudestNoise = 4.0f;
// The range reaches beyond 0..1 on both sides. At a settled wetness of 2 the output is twice the
// noise minus the signal.
constexpr float kWetnessLow = -1.0f;
constexpr float kWetnessHigh = 2.0f;

float usable(float value, float low, float high)
{
    // The finite test comes before the clamp because std::clamp does not turn a NaN into a bound;
    // NaN and infinities count as 0.
    return std::isfinite(value) ? std::clamp(value, low, high) : 0.0f;
}

std::atomic<uint32_t> g_noiseState{22222u};

// The affine map of `steps` generator steps: state -> multiplier x state + increment.
struct NoiseJump
{
    uint32_t multiplier = 1u;
    uint32_t increment = 0u;
};

NoiseJump jumpOf(uint32_t steps)
{
    // Starts as the identity map, so zero steps leave the state unchanged. `power` covers 1, 2, 4,
    // ... steps in turn, and the set bits of `steps` pick which of them are combined: 5 steps are
    // the 1-step and the 4-step map. A block of 512 frames needs 10 passes instead of 512.
    // Unsigned arithmetic wraps modulo 2^32 exactly as single steps would.
    NoiseJump result;
    NoiseJump power{96314165u, 907633515u};
    while (steps != 0u) {
        if (steps & 1u)
            result = {power.multiplier * result.multiplier, power.multiplier * result.increment + power.increment};
        // Applying x -> m*x + c twice gives m*m*x + m*c + c, which doubles the steps covered.
        power = {power.multiplier * power.multiplier, power.multiplier * power.increment + power.increment};
        steps >>= 1;
    }
    return result;
}

// Takes `frames` steps of the program-wide sequence for this block; the state before them.
uint32_t reserveNoise(int frames)
{
    const NoiseJump jump = jumpOf(uint32_t(frames));
    uint32_t state = g_noiseState.load(std::memory_order_relaxed);
    // A failed exchange loads the current value into `state`, so the retry jumps from there.
    // Filters running at the same time thus take successive stretches, not the same one.
    while (!g_noiseState.compare_exchange_weak(state, jump.multiplier * state + jump.increment,
                                               std::memory_order_relaxed)) {
    }
    return state;
}

} // namespace

uint32_t MFilterNoise::generatorState()
{
    return g_noiseState.load(std::memory_order_relaxed);
}

MFilterNoise::MFilterNoise(float rate, int channels) : ZPPaneFilter(Processing::Inline)
{
    setFormat(rate, channels);
    initParams(kRows, kInfo, kParamCount);
    setStartValues();
}

MFilterNoise::MFilterNoise(MFilterNoise &source) : MFilterNoise(source.sampleRate(), source.channels())
{
    copyFrom(source);
    loadSettingsOf(source);
    sharePaneOf(source);
}

void MFilterNoise::setStartValues()
{
    for (int i = 0; i < kParamCount; ++i)
        m_params[size_t(i)].store(kStartValues[i]);
}

void MFilterNoise::receiveParam4Changed(bool) {}

float MFilterNoise::unitGetParam(int index) const
{
    return index >= 0 && index < kParamCount ? m_params[size_t(index)].load() : 0.0f;
}

int MFilterNoise::unitSetParam(int index, float value)
{
    if (index >= 0 && index < kParamCount)
        m_params[size_t(index)].store(value);
    // Storing a value cannot fail, so the last status is returned unchanged; an index outside the
    // parameters is ignored.
    return lastResult();
}

int MFilterNoise::unitReset()
{
    setStartValues();
    setInlineBypassed(false);
    m_clearHistory.store(true, std::memory_order_release);
    return lastResult();
}

void MFilterNoise::inlineProcess(float **block, int frames, bool write)
{
    // The exchange takes the request and clears it in one step, so one reset empties the history
    // once. The index and the sum must be cleared together with the array, or the running sum
    // would no longer match its contents.
    if (m_clearHistory.exchange(false, std::memory_order_acquire)) {
        m_history.fill(0.0);
        m_historyIndex = 0;
        m_wetnessSum = 0.0;
    }
    const int channelCount = channels();
    uint32_t state = reserveNoise(frames);
    for (int i = 0; i < frames; ++i) {
        const double w = usable(m_params[kWetness].load(), kWetnessLow, kWetnessHigh);
        state = nextNoiseState(state);
        const float v = noiseValue(state) * usable(m_params[kVolume].load(), -kLoudestNoise, kLoudestNoise);
        // The index moves on to the oldest entry, which leaves the sum before the new wetness
        // takes its place. A jump from 0 to 1 raises the mean by 1/40 = 0.025 per frame and
        // arrives after 40 frames.
        m_historyIndex = (m_historyIndex + 1) % kSmoothingFrames;
        m_wetnessSum -= m_history[size_t(m_historyIndex)];
        m_history[size_t(m_historyIndex)] = w;
        m_wetnessSum = w + m_wetnessSum;
        const double m = m_wetnessSum / kSmoothingFrames;
        // Without writing, the block stays untouched, but the smoothing and the noise sequence
        // have still moved on by this frame.
        if (!write)
            continue;
        for (int c = 0; c < channelCount; ++c) {
            // A NaN or infinite sample is silence.
            const float x = std::isfinite(block[c][i]) ? block[c][i] : 0.0f;
            block[c][i] = float(double(x) * (1.0 - m) + double(v) * m);
        }
    }
}

} // namespace dj::audio
