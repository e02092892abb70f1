#include "platform/fxpack/bitcrush.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Range;

constexpr Range kRanges[CBitCrushIf::kNumBitCrushParams] = {
    {1.0f, 32.0f},    // output bits
    {1.0f, 128.0f},   // downsample factor
    {-100.0f, 0.0f},  // clipping threshold, dB
    {0.0f, 1.0f},     // wrap-around
};

// From this word length on the samples keep their own resolution: a 16-bit
// step is far below anything a DJ hears, and a new unit must pass its input
// through bit for bit.
constexpr float kTransparentBits = 16.0f;
// How long the clipping threshold glides to a new value.
constexpr double kThresholdGlideSeconds = 0.005;

// Quantiser: 2^(bits - 1) steps on each side of 0 over -threshold..threshold,
// rounded to the nearest step, so silence stays silent and a ramp through
// 3 bits takes the 9 values -4/4 .. 4/4 of the threshold. Fractional bits give
// a fractional step count; the outermost step is held at the threshold.
// Sample-and-hold: the whole part of the factor, so 2.7 holds every sample for
// 2 frames. Wrap-around folds a value beyond the threshold back into
// -threshold..threshold like an overflowing integer.
class BitCrush final : public CBitCrushIf
{
public:
    BitCrush(float sampleRate, int channels)
        : m_channels(channels)
        , m_held(size_t(channels), 0.0f)
    {
        m_ceiling.setTime(kThresholdGlideSeconds, sampleRate);
        for (int i = 0; i < kNumBitCrushParams; ++i)
            derive(i);
        m_ceiling.snap();
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        for (int i = 0; i < frames; ++i) {
            if (m_sinceHold == 0) {
                for (int c = 0; c < m_channels; ++c)
                    m_held[size_t(c)] = sanitised(in[c][i]);
            }
            m_sinceHold = m_sinceHold + 1 >= m_holdFrames ? 0 : m_sinceHold + 1;
            const double ceiling = m_ceiling.next();
            const double stepsPerUnit = m_levels / ceiling;
            for (int c = 0; c < m_channels; ++c)
                out[c][i] = crushed(m_held[size_t(c)], ceiling, stepsPerUnit);
        }
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumBitCrushParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        derive(index);
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumBitCrushParams ? m_params[index] : 0.0f;
    }

    int setBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return kFxNoError;
    }
    bool getBypass() const override { return m_bypassed; }

    int reset() override
    {
        m_sinceHold = 0;
        return kFxNoError;
    }

private:
    // Infinite, NaN and vanishing inputs count as silence.
    static float sanitised(float sample)
    {
        return std::isfinite(sample) ? dj::fxpack::flushDenormal(sample) : 0.0f;
    }

    float crushed(float sample, double ceiling, double stepsPerUnit) const
    {
        double value = sample;
        if (m_wrap && (value >= ceiling || value < -ceiling)) {
            const double span = 2.0 * ceiling;
            value -= span * std::floor((value + ceiling) / span);
        }
        value = std::clamp(value, -ceiling, ceiling);
        if (m_quantise)
            value = std::clamp(std::round(value * stepsPerUnit) / stepsPerUnit, -ceiling, ceiling);
        return float(value);
    }

    // Updates what the processing derives from parameter `index`.
    void derive(int index)
    {
        const float value = m_params[index];
        switch (index) {
        case kBitCrushOutputBits:
            m_quantise = value < kTransparentBits;
            m_levels = std::exp2(double(value) - 1.0);
            break;
        case kBitCrushDownsampleFactor:
            m_holdFrames = int(value);
            break;
        case kBitCrushClippingThreshold:
            m_ceiling.setTarget(std::pow(10.0, double(value) / 20.0));
            break;
        case kBitCrushWrapAround:
            m_wrap = value >= 0.5f;
            break;
        }
    }

    const int m_channels;
    float m_params[kNumBitCrushParams] = {16.0f, 1.0f, 0.0f, 0.0f};
    bool m_bypassed = false;

    // Derived from the parameters.
    bool m_quantise = false;
    double m_levels = 1.0; // steps on each side of 0
    int m_holdFrames = 1;
    bool m_wrap = false;
    dj::fxpack::SmoothedValue m_ceiling; // the threshold as a linear gain

    // Signal state.
    std::vector<float> m_held; // per channel, the sample being held
    int m_sinceHold = 0;       // frames since it was taken
};

} // namespace

int createBitCrushUnit(CBitCrushIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<BitCrush>(unit, sampleRate, channels);
}

int destroyBitCrushUnit(CBitCrushIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
