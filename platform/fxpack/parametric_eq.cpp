#include "platform/fxpack/parametric_eq.h"

#include "platform/fxpack/eq_section.h"
#include "platform/fxpack/unit_support.h"

#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Biquad;
using dj::fxpack::Range;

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

struct SectionState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

class ParametricEq final : public CParametricEqIf
{
public:
    ParametricEq(float sampleRate, int channels)
        : m_rate(sampleRate), m_channels(channels), m_state(size_t(channels))
    {
        m_coefficients = design();
    }

    int process(float **in, float **out, int frames) override
    {
        if (frames <= 0 || !dj::fxpack::channelsPresent(in, m_channels)
            || !dj::fxpack::channelsPresent(out, m_channels))
            return kFxInvalidArgument;
        if (m_bypassed || !dj::fxpack::isEqType(m_type)) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        if (m_dirty) {
            m_coefficients = design();
            m_dirty = false;
        }
        const Biquad k = m_coefficients;
        const double noise = m_noiseAddition ? kAntiDenormal : 0.0;
        for (int c = 0; c < m_channels; ++c) {
            SectionState s = m_state[size_t(c)];
            const float *src = in[c];
            float *dst = out[c];
            double sign = m_noiseSign;
            for (int i = 0; i < frames; ++i) {
                const double x = double(src[i]) + sign * noise;
                const double y = k.b0 * x + k.b1 * s.x1 + k.b2 * s.x2 - k.a1 * s.y1 - k.a2 * s.y2;
                s.x2 = s.x1;
                s.x1 = x;
                s.y2 = s.y1;
                s.y1 = y;
                dst[i] = float(y);
                sign = -sign;
            }
            for (double *v : {&s.x1, &s.x2, &s.y1, &s.y2}) {
                if (std::fabs(*v) < kFlushBelow)
                    *v = 0.0;
            }
            m_state[size_t(c)] = s;
        }
        if (frames % 2)
            m_noiseSign = -m_noiseSign;
        return kFxNoError;
    }

    int setEqType(int type) override
    {
        m_type = type;
        m_dirty = true;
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
        m_dirty = true;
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
        return kFxNoError;
    }

private:
    Biquad design() const
    {
        return dj::fxpack::designSection(m_type, double(m_params[kEqParamFrequency]) / double(m_rate),
                                         m_params[kEqParamQ], m_amplitude);
    }

    const float m_rate;
    const int m_channels;
    std::vector<SectionState> m_state;
    float m_params[kNumEqParams] = {1000.0f, 1.0f, 0.0f};
    double m_amplitude = 1.0; // of the gain, as the design takes it
    int m_type = kEqLowPass2;
    bool m_noiseAddition = true;
    bool m_bypassed = false;
    bool m_dirty = false;
    double m_noiseSign = 1.0;
    Biquad m_coefficients;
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
