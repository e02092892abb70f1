#include "platform/fxpack/delay.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

using dj::fxpack::DenormalNoise;
using dj::fxpack::FractionalDelayLine;
using dj::fxpack::LfoUnitSettings;
using dj::fxpack::Range;
using dj::fxpack::SmoothedValue;

// Index 0 (the modulation depth) is held against the unit's own maximum instead.
constexpr Range kRanges[CDelayIf::kNumDelParams] = {
    {0.0f, 0.0f},    // modulation depth, relative to the delay
    {0.0f, 20.0f},   // LFO rate, Hz
    {0.0f, 60.0f},   // delay, s
    {0.0f, 0.9999f}, // feedback
    {0.0f, 1.0f},    // dry (input + feedback) path
    {0.0f, 1.0f},    // feed-forward (wet) path
    {0.0f, 0.9999f}, // low pass in the feedback
    {0.0f, 1.0f},    // cross feedback
    {0.0f, 1.0f},    // wetness
};

// A new unit: no modulation, a half-second echo at half feedback, everything mixed half and half.
constexpr float kDefaults[CDelayIf::kNumDelParams] = {0.0f, 0.7f, 0.5f, 0.49995f, 0.5f, 0.5f, 0.49995f, 0.5f, 0.5f};

// Knob moves and the bypass settle in a few milliseconds; the delay time glides
// more slowly, so that a jump sounds as a short pitch sweep, never a click.
constexpr double kSmoothingSeconds = 0.005;
constexpr double kTimeGlideSeconds = 0.05;
// Lines longer than this many frames are not allocated (an absurd maximum delay).
constexpr double kMaxLineFrames = double(1 << 24);

// What enters the delay line passes unchanged up to kKnee and saturates towards
// kCeiling above it: with the loop gain below 1 the echoes already decay, and
// this bounds what loud input can pile up in the loop.
constexpr float kKnee = 2.0f;
constexpr float kCeiling = 4.0f;

class Delay final : public LfoUnitSettings<CDelayIf>
{
public:
    Delay(float sampleRate, int channels, float maxDelay, float maxDepth)
        : m_rate(sampleRate),
          m_channels(channels),
          m_maxDelay(maxDelay),
          m_maxDepth(maxDepth),
          m_lowPass(size_t(channels), 0.0f),
          m_echo(size_t(channels), 0.0f)
    {
        const double frames = std::ceil(double(maxDelay) * (1.0 + double(maxDepth)) * double(sampleRate)) + 2.0;
        if (frames > kMaxLineFrames)
            throw std::bad_alloc();
        m_lines.reserve(size_t(channels));
        for (int c = 0; c < channels; ++c)
            m_lines.emplace_back(int(frames));
        std::copy(std::begin(kDefaults), std::end(kDefaults), m_params);
        for (int i = 0; i < kNumDelParams; ++i)
            m_smoothed[i].setTime(i == kDelParamDelayInS ? kTimeGlideSeconds : kSmoothingSeconds, sampleRate);
        m_active.setTime(kSmoothingSeconds, sampleRate);
        m_active.setTarget(1.0);
        m_lfo.setRate(kDefaults[kDelParamLfoFreqInHz], sampleRate);
        for (int i = 0; i < kNumDelParams; ++i)
            m_smoothed[i].setTarget(m_params[i]);
        reset();
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_fresh) {
            snapSmoothing();
            m_fresh = false;
        }
        if (m_bypassed && m_active.current() == 0.0) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        // Settled settings hold for the whole block; moving ones step every frame.
        if (settled()) {
            const Settings now = current();
            for (int i = 0; i < frames; ++i)
                processFrame(in, out, i, now);
        } else {
            for (int i = 0; i < frames; ++i)
                processFrame(in, out, i, step());
        }
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumDelParams)
            return kFxInvalidArgument;
        const Range range = index == kDelParamLfoDepthRel ? Range{0.0f, m_maxDepth} : kRanges[index];
        if (!range.accepts(value))
            return kFxInvalidArgument;
        // The longest delay a modulated time reaches must fit the line.
        if (index == kDelParamDelayInS
            && (1.0 + double(m_params[kDelParamLfoDepthRel])) * double(value)
                   > (1.0 + double(m_maxDepth)) * double(m_maxDelay))
            return kFxInvalidArgument;
        m_params[index] = value;
        m_smoothed[index].setTarget(value);
        if (index == kDelParamLfoFreqInHz)
            m_lfo.setRate(value, m_rate);
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumDelParams ? m_params[index] : 0.0f;
    }

    int setBypass(bool bypassed) override
    {
        // Switched on again after a full bypass, the unit starts from silence
        // rather than from the echoes it held when it went off.
        if (m_bypassed && !bypassed && m_active.current() == 0.0)
            clearSignal();
        m_bypassed = bypassed;
        m_active.setTarget(bypassed ? 0.0 : 1.0);
        return kFxNoError;
    }

    void commitMemory() override
    {
        for (const FractionalDelayLine &line : m_lines)
            line.commit();
    }

    int reset() override
    {
        clearSignal();
        m_lfo.reset();
        m_fresh = true;
        return kFxNoError;
    }

private:
    void clearSignal()
    {
        for (FractionalDelayLine &line : m_lines)
            line.clear();
        std::fill(m_lowPass.begin(), m_lowPass.end(), 0.0f);
    }

    // Settings made before the first block (or since a reset) apply at once:
    // there is nothing in the lines yet to glide over.
    void snapSmoothing()
    {
        for (SmoothedValue &value : m_smoothed)
            value.snap();
        m_active.snap();
    }

    // One frame's settings, as the frame loop uses them.
    struct Settings
    {
        double delayFrames;
        double depth;
        float feedback;
        float cross;
        float lowPassGain;
        float dry;
        float wet;
        float wetness;
        float active;
    };

    bool settled() const
    {
        for (const SmoothedValue &value : m_smoothed) {
            if (value.current() != value.target())
                return false;
        }
        return m_active.current() == m_active.target();
    }

    Settings current() const
    {
        double now[kNumDelParams];
        for (int p = 0; p < kNumDelParams; ++p)
            now[p] = m_smoothed[p].current();
        return settingsOf(now, m_active.current());
    }

    // Moves every setting one frame on.
    Settings step()
    {
        double now[kNumDelParams];
        for (int p = 0; p < kNumDelParams; ++p)
            now[p] = m_smoothed[p].next();
        return settingsOf(now, m_active.next());
    }

    Settings settingsOf(const double *now, double active) const
    {
        return {now[kDelParamDelayInS] * double(m_rate),
                now[kDelParamLfoDepthRel],
                float(now[kDelParamFeedbackRel]),
                float(now[kDelParamStereoFadeRel]),
                float(1.0 - now[kDelParamLpInFeedbackRel]),
                float(now[kDelParamBlendRel]),
                float(now[kDelParamFeedForwardRel]),
                float(now[kDelParamWetnessRel]),
                float(active)};
    }

    void processFrame(float **in, float **out, int i, const Settings &now)
    {
        for (int c = 0; c < m_channels; ++c) {
            double delay = now.delayFrames;
            if (now.depth != 0.0)
                delay *= 1.0 + now.depth * m_lfo.unipolar(c);
            // A zero delay still has the one frame the loop needs.
            m_echo[size_t(c)] = m_lines[size_t(c)].read(std::max(delay, 1.0) - 1.0);
        }
        for (int c = 0; c < m_channels; ++c) {
            // Non-finite input counts as silence; denormal input would slow every product it enters.
            const float input = std::isfinite(in[c][i]) ? dj::fxpack::flushDenormal(in[c][i]) : 0.0f;
            // Channels cross-feed in pairs; own and cross share one gain, so the loop stays below 1.
            const int partner = (c ^ 1) < m_channels ? (c ^ 1) : c;
            const float echo = m_echo[size_t(c)];
            const float fed = (1.0f - now.cross) * echo + now.cross * m_echo[size_t(partner)];
            float &lowPass = m_lowPass[size_t(c)];
            lowPass = dj::fxpack::flushDenormal(lowPass + now.lowPassGain * (fed - lowPass));
            float loop = input + now.feedback * lowPass;
            if (m_noiseAddition)
                loop += m_noise.next();
            loop = dj::fxpack::softLimit(loop, kKnee, kCeiling);
            m_lines[size_t(c)].push(loop);
            const float mixed = now.dry * loop + now.wet * echo;
            const float processed = input + now.wetness * (mixed - input);
            out[c][i] = input + now.active * (processed - input);
        }
        m_lfo.advance();
    }

    const float m_rate;
    const int m_channels;
    const float m_maxDelay;
    const float m_maxDepth;
    std::vector<FractionalDelayLine> m_lines;
    std::vector<float> m_lowPass;
    std::vector<float> m_echo; // this frame's read of each line
    float m_params[kNumDelParams] = {};
    SmoothedValue m_smoothed[kNumDelParams];
    SmoothedValue m_active; // 1 processing, 0 bypassed
    DenormalNoise m_noise;
    bool m_fresh = true;
};

} // namespace

int createDelayUnit(CDelayIf **unit, float sampleRate, int channels, float maxDelay, float maxDepth)
{
    if (unit)
        *unit = nullptr;
    if (!(std::isfinite(maxDelay) && maxDelay >= 0.0f && std::isfinite(maxDepth) && maxDepth >= 0.0f))
        return kFxInvalidArgument;
    return dj::fxpack::createUnit<Delay>(unit, sampleRate, channels, maxDelay, maxDepth);
}

int destroyDelayUnit(CDelayIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
