#include "platform/fxpack/dynamics.h"

#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Range;

constexpr Range kRanges[CDynamicsIf::kNumDynParams] = {
    {-120.0f, 0.0f},  // threshold, dB
    {1.0f, 100.0f},   // ratio
    {1e-12f, 0.1f},   // attack, s
    {0.001f, 4.0f},   // release, s
    {-80.0f, 80.0f},  // post gain, dB
    {0.0f, 0.01f},    // look-ahead, s
};

// The longest look-ahead, in seconds; the delay line is sized for it at creation.
constexpr float kMaxLookAhead = 0.01f;
// Gains and levels below this (-400 dB) are taken as 0, so that neither they
// nor the samples they scale decay into denormal numbers.
constexpr double kTiny = 1e-20;
// The limiter keeps this far below its ceiling, so that rounding to float never
// lands a sample above it.
constexpr double kCeilingMargin = 1.0 - 1e-6;
// With look-ahead the limiter's gain settles within the look-ahead: its attack
// time constant is at most a fifth of it (the gain covers 99 % of the way).
constexpr double kLookAheadTimeConstants = 5.0;

// The running minimum of the values pushed over the last `window` + 1 frames:
// a monotonic queue in a ring allocated by its owner.
class WindowMinimum
{
public:
    WindowMinimum(long long *frames, double *values, int capacity)
        : m_frames(frames), m_values(values), m_capacity(capacity)
    {
    }

    double push(long long frame, double value, int window)
    {
        while (m_count > 0 && m_frames[m_head] < frame - window) {
            m_head = (m_head + 1) % m_capacity;
            --m_count;
        }
        while (m_count > 0 && m_values[slot(m_count - 1)] >= value)
            --m_count;
        m_frames[slot(m_count)] = frame;
        m_values[slot(m_count)] = value;
        ++m_count;
        return m_values[m_head];
    }

    void clear() { m_head = m_count = 0; }

private:
    int slot(int i) const { return (m_head + i) % m_capacity; }

    long long *m_frames;
    double *m_values;
    int m_capacity;
    int m_head = 0;
    int m_count = 0;
};

// A NaN or infinite sample counts as silence, so that neither the envelopes
// nor the look-ahead line ever hold one.
float finiteOrSilence(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

// One-pole coefficient of a time constant in seconds (0 for an instant one).
double poleFor(double seconds, double rate)
{
    return std::exp(-1.0 / (seconds * rate));
}

class Dynamics final : public CDynamicsIf
{
public:
    Dynamics(float sampleRate, int channels)
        : m_rate(sampleRate),
          m_channels(channels),
          m_ringSize(int(std::lround(double(kMaxLookAhead) * double(sampleRate))) + 1),
          m_ring(size_t(channels) * size_t(m_ringSize)),
          m_leaving(size_t(channels)),
          m_envelope(size_t(channels)),
          m_gain(size_t(channels)),
          m_minFrames(size_t(channels) * size_t(m_ringSize)),
          m_minValues(size_t(channels) * size_t(m_ringSize))
    {
        m_minima.reserve(size_t(channels));
        for (int c = 0; c < channels; ++c) {
            const size_t at = size_t(c) * size_t(m_ringSize);
            m_minima.emplace_back(&m_minFrames[at], &m_minValues[at], m_ringSize);
        }
        for (int i = 0; i < kNumDynParams; ++i)
            derive(i);
        m_postGain = m_postTarget;
        reset();
    }

    int process(float **in, float **sideChain, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames)
            || (sideChain && !dj::fxpack::channelsPresent(sideChain, m_channels)))
            return kFxInvalidArgument;
        if (m_bypassed) {
            for (int i = 0; i < frames; ++i)
                delayFrame(in, i);
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        float **detected = sideChain ? sideChain : in;
        const int groups = m_linked ? 1 : m_channels;
        const bool limiting = m_mode == kDynLimiter;
        const double attack = limiting ? m_limiterAttackPole : m_attackPole;
        const double postStep = (m_postTarget - m_postGain) / frames;
        for (int i = 0; i < frames; ++i) {
            for (int g = 0; g < groups; ++g) {
                double level = std::fabs(double(finiteOrSilence(detected[g][i])));
                for (int c = 1; m_linked && c < m_channels; ++c)
                    level = std::max(level, std::fabs(double(finiteOrSilence(detected[c][i]))));
                followLevel(g, level, limiting, attack);
            }
            delayFrame(in, i);
            if (limiting)
                capToCeiling(groups);
            const double post = m_postGain + postStep * (i + 1);
            for (int c = 0; c < m_channels; ++c)
                out[c][i] = float(double(m_leaving[size_t(c)]) * m_gain[size_t(m_linked ? 0 : c)] * post);
            ++m_frame;
        }
        m_postGain = m_postTarget;
        return kFxNoError;
    }

    int setMode(int mode) override
    {
        m_mode = mode;
        return kFxNoError;
    }
    int getMode() const override { return m_mode; }

    int setChannelLink(bool linked) override
    {
        m_linked = linked;
        return kFxNoError;
    }
    bool getChannelLink() const override { return m_linked; }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumDynParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        derive(index);
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumDynParams ? m_params[index] : 0.0f;
    }

    int setBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

    int reset() override
    {
        std::fill(m_ring.begin(), m_ring.end(), 0.0f);
        std::fill(m_envelope.begin(), m_envelope.end(), 0.0);
        std::fill(m_gain.begin(), m_gain.end(), 1.0);
        for (WindowMinimum &minimum : m_minima)
            minimum.clear();
        m_write = 0;
        return kFxNoError;
    }

private:
    // The static curve: the gain a detected level calls for in the current mode.
    double targetGain(double level) const
    {
        switch (m_mode) {
        case kDynCompressor: // T + (in - T) / ratio above the threshold
            return level > m_threshold ? std::pow(level / m_threshold, m_compressorExponent) : 1.0;
        case kDynLimiter:
            return level > m_threshold ? m_threshold / level : 1.0;
        case kDynExpander: // T + (in - T) · ratio below it
            return level < m_threshold ? std::pow(level / m_threshold, m_expanderExponent) : 1.0;
        case kDynNoiseGate:
            return level < m_threshold ? 0.0 : 1.0;
        }
        return 1.0;
    }

    // Moves gain group g's envelope and gain one frame on for a detected level.
    void followLevel(int g, double level, bool limiting, double attackPole)
    {
        double &envelope = m_envelope[size_t(g)];
        envelope = std::max(level, envelope * m_releasePole);
        if (envelope < kTiny)
            envelope = 0.0;
        double target = targetGain(envelope);
        if (limiting && m_delayFrames > 0) // reach the window's lowest gain as its peak leaves the delay
            target = m_minima[size_t(g)].push(m_frame, target, m_delayFrames);
        double &gain = m_gain[size_t(g)];
        // A compressor or limiter attacks as its gain falls; an expander or gate as it opens.
        const bool opensOnAttack = m_mode == kDynExpander || m_mode == kDynNoiseGate;
        const bool attacking = (target < gain) != opensOnAttack;
        gain = target + (attacking ? attackPole : m_releasePole) * (gain - target);
        if (gain < kTiny)
            gain = 0.0;
    }

    // Writes frame i of the input into the delay line and takes the frame
    // that leaves it into m_leaving.
    void delayFrame(float *const *in, int i)
    {
        const int read = (m_write - m_delayFrames + m_ringSize) % m_ringSize;
        for (int c = 0; c < m_channels; ++c) {
            float *ring = &m_ring[size_t(c) * size_t(m_ringSize)];
            ring[m_write] = finiteOrSilence(in[c][i]);
            m_leaving[size_t(c)] = ring[read];
        }
        m_write = (m_write + 1) % m_ringSize;
    }

    // Lowers each gain so that the frame leaving the delay stays under the ceiling.
    void capToCeiling(int groups)
    {
        const double ceiling = m_threshold * kCeilingMargin;
        for (int g = 0; g < groups; ++g) {
            double peak = std::fabs(double(m_leaving[size_t(g)]));
            for (int c = 1; m_linked && c < m_channels; ++c)
                peak = std::max(peak, std::fabs(double(m_leaving[size_t(c)])));
            double &gain = m_gain[size_t(g)];
            if (peak * gain > ceiling)
                gain = ceiling / peak;
        }
    }

    // Updates what the processing derives from parameter `index`.
    void derive(int index)
    {
        const double value = m_params[index];
        switch (index) {
        case kDynParamThreshold:
            m_threshold = std::pow(10.0, value / 20.0);
            break;
        case kDynParamRatio:
            m_compressorExponent = 1.0 / value - 1.0;
            m_expanderExponent = value - 1.0;
            break;
        case kDynParamAttack:
        case kDynParamLookAhead: {
            const double lookAhead = m_params[kDynParamLookAhead];
            m_delayFrames = std::min(int(std::lround(lookAhead * m_rate)), m_ringSize - 1);
            const double attack = m_params[kDynParamAttack];
            m_attackPole = poleFor(attack, m_rate);
            m_limiterAttackPole = m_delayFrames > 0
                ? poleFor(std::min(attack, lookAhead / kLookAheadTimeConstants), m_rate)
                : m_attackPole;
            break;
        }
        case kDynParamRelease:
            m_releasePole = poleFor(value, m_rate);
            break;
        case kDynParamGain:
            m_postTarget = std::pow(10.0, value / 20.0);
            break;
        }
    }

    const double m_rate;
    const int m_channels;
    const int m_ringSize; // the longest look-ahead in frames, plus one
    float m_params[kNumDynParams] = {-6.0f, 2.0f, 0.001f, 0.2f, 0.0f, 0.0f};
    int m_mode = kDynCompressor;
    bool m_linked = false;
    bool m_bypassed = false;

    // Derived from the parameters.
    double m_threshold = 1.0; // linear
    double m_compressorExponent = 0.0;
    double m_expanderExponent = 0.0;
    double m_attackPole = 0.0;
    double m_limiterAttackPole = 0.0;
    double m_releasePole = 0.0;
    double m_postTarget = 1.0;
    int m_delayFrames = 0;

    // Signal state; a gain group is one channel, or all of them when linked.
    std::vector<float> m_ring; // per channel, m_ringSize frames
    int m_write = 0;
    std::vector<float> m_leaving;
    std::vector<double> m_envelope; // per gain group
    std::vector<double> m_gain;     // per gain group
    std::vector<long long> m_minFrames;
    std::vector<double> m_minValues;
    std::vector<WindowMinimum> m_minima; // per gain group, over m_minFrames and m_minValues
    double m_postGain = 1.0; // reached at the end of the last block
    long long m_frame = 0;
};

} // namespace

int createDynamicsUnit(CDynamicsIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<Dynamics>(unit, sampleRate, channels);
}

int destroyDynamicsUnit(CDynamicsIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
