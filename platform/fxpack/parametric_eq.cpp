#include "platform/fxpack/parametric_eq.h"

#include "platform/fxpack/eq_section.h"
#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Biquad;
using dj::fxpack::Range;
using dj::fxpack::SvfSection;

constexpr Range kRanges[CParametricEqIf::kNumEqParams] = {
    {10.0f, 20000.0f}, // frequency
    {0.1f, 24.0f},     // Q
    {-96.0f, 24.0f},   // gain
};

// Added to the input with an alternating sign while noise addition is on: far
// below anything audible, far above the smallest normal numbers.
constexpr double kAntiDenormal = 1e-18;
// State below this is flushed to zero at the end of a block.
constexpr double kFlushBelow = 1e-30;
// A new setting is reached in this time, so that a knob move never steps the
// section; while it glides, the section is redesigned every kGlideStep frames.
constexpr double kGlideSeconds = 0.005;
constexpr int kGlideStep = 16;

struct SectionState
{
    double ic1 = 0.0, ic2 = 0.0;
};

class ParametricEq final : public CParametricEqIf
{
public:
    ParametricEq(float sampleRate, int channels)
        : m_rate(sampleRate), m_channels(channels), m_state(size_t(channels))
    {
        for (int i = 0; i < kNumEqParams; ++i) {
            m_glides[i].setTime(kGlideSeconds, double(sampleRate));
            m_glides[i].setTarget(glideValue(i, m_params[i]));
        }
        snapGlides();
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed || !dj::fxpack::isEqType(m_type)) {
            // Nothing to glide from when the section comes back.
            if (m_gliding)
                snapGlides();
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        for (int done = 0; done < frames;) {
            int count = frames - done;
            if (m_gliding) {
                count = std::min(kGlideStep, count);
                glide(count);
            }
            processPart(in, out, done, count);
            done += count;
        }
        m_primed = true;
        return kFxNoError;
    }

    int setEqType(int type) override
    {
        m_type = type;
        m_gliding = true;
        return kFxNoError;
    }
    int getEqType() const override { return m_type; }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumEqParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        if (m_params[index] == value) // a smoothing chain repeats values: no redesign
            return kFxNoError;
        m_params[index] = value;
        if (index == kEqParamGain)
            m_amplitude = dj::fxpack::shelfAmplitude(value);
        m_glides[index].setTarget(glideValue(index, value));
        // Settings made before the first block take effect at once.
        if (!m_primed)
            m_glides[index].snap();
        m_gliding = true;
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumEqParams ? m_params[index] : 0.0f;
    }

    float getMagnitudeDb(float frequency) const override
    {
        return float(dj::fxpack::magnitudeDb(design(), double(frequency) / double(m_rate)));
    }

    int setNoiseAddition(bool on) override
    {
        m_noiseAddition = on;
        return kFxNoError;
    }
    bool getNoiseAddition() const override { return m_noiseAddition; }

    int setBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

    int reset() override
    {
        for (SectionState &s : m_state)
            s = SectionState{};
        snapGlides();
        m_primed = false;
        return kFxNoError;
    }

private:
    Biquad design() const
    {
        return dj::fxpack::designSection(m_type, double(m_params[kEqParamFrequency]) / double(m_rate),
                                         m_params[kEqParamQ], m_amplitude);
    }
    // A parameter as the section takes it and glides: the prewarped frequency,
    // Q and the gain's amplitude.
    double glideValue(int index, float value) const
    {
        if (index == kEqParamFrequency)
            return dj::fxpack::prewarpedFrequency(double(value) / double(m_rate));
        return index == kEqParamGain ? m_amplitude : double(value);
    }

    void snapGlides()
    {
        for (dj::fxpack::SmoothedValue &value : m_glides)
            value.snap();
        redesign();
    }

    // The section from the gliding values; gliding stays on until they arrive.
    void redesign()
    {
        m_section = dj::fxpack::designSvfSection(m_type, m_glides[kEqParamFrequency].current(),
                                                 m_glides[kEqParamQ].current(), m_glides[kEqParamGain].current());
        m_gliding = false;
        for (const dj::fxpack::SmoothedValue &value : m_glides)
            m_gliding = m_gliding || value.current() != value.target();
    }

    // The values still on their way `frames` frames on, and the section they give.
    void glide(int frames)
    {
        for (dj::fxpack::SmoothedValue &value : m_glides) {
            for (int n = 0; value.current() != value.target() && n < frames; ++n)
                value.next();
        }
        redesign();
    }

    // Frames [first, first + count) of every channel through the section.
    void processPart(float **in, float **out, int first, int count)
    {
        const SvfSection k = m_section;
        const double noise = m_noiseAddition ? kAntiDenormal : 0.0;
        for (int c = 0; c < m_channels; ++c) {
            SectionState s = m_state[size_t(c)];
            const float *src = in[c] + first;
            float *dst = out[c] + first;
            double sign = m_noiseSign;
            if (k.firstOrder) {
                for (int i = 0; i < count; ++i) {
                    const double x = double(src[i]) + sign * noise;
                    const double v = (x - s.ic1) * k.a1;
                    const double lp = v + s.ic1;
                    s.ic1 = lp + v;
                    dst[i] = float(k.m0 * x + k.m2 * lp);
                    sign = -sign;
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    const double x = double(src[i]) + sign * noise;
                    const double v3 = x - s.ic2;
                    const double v1 = k.a1 * s.ic1 + k.a2 * v3;
                    const double v2 = s.ic2 + k.a2 * s.ic1 + k.a3 * v3;
                    s.ic1 = 2.0 * v1 - s.ic1;
                    s.ic2 = 2.0 * v2 - s.ic2;
                    dst[i] = float(k.m0 * x + k.m1 * v1 + k.m2 * v2);
                    sign = -sign;
                }
            }
            for (double *v : {&s.ic1, &s.ic2}) {
                if (std::fabs(*v) < kFlushBelow)
                    *v = 0.0;
            }
            // A NaN or infinite input spreads through the state; checked once
            // per part rather than per frame.
            if (!std::isfinite(s.ic1 + s.ic2))
                recoverFromNonFinite(s, dst, count);
            m_state[size_t(c)] = s;
        }
        if (count % 2)
            m_noiseSign = -m_noiseSign;
    }

    // The section starts again from silence, and from the non-finite input on
    // the part's output is silence. Out of line: the frame loops stay tight.
    [[gnu::cold, gnu::noinline]] static void recoverFromNonFinite(SectionState &state, float *samples, int count)
    {
        state = SectionState{};
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
        }
    }

    const float m_rate;
    const int m_channels;
    std::vector<SectionState> m_state;
    float m_params[kNumEqParams] = {1000.0f, 1.0f, 0.0f};
    double m_amplitude = 1.0; // of the gain, as the design takes it
    int m_type = kEqLowPass2;
    bool m_noiseAddition = true;
    bool m_bypassed = false;
    double m_noiseSign = 1.0;
    // Frequency, Q and gain on their way to the set values.
    dj::fxpack::SmoothedValue m_glides[kNumEqParams];
    bool m_gliding = false; // the section is to be redesigned before the next frames
    bool m_primed = false;  // a block was processed since creation or reset
    SvfSection m_section;
};

} // namespace

int createParametricEqUnit(CParametricEqIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<ParametricEq>(unit, sampleRate, channels);
}

int destroyParametricEqUnit(CParametricEqIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
