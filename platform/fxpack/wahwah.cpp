#include "platform/fxpack/wahwah.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Range;

constexpr Range kRanges[CWahWahIf::kNumWahParams] = {
    {0.0f, 1.0f},    // mid frequency
    {0.0f, 1.0f},    // modulation range
    {0.0f, 20.0f},   // LFO rate, Hz
    {0.0f, 0.9999f}, // feedback
    {0.0f, 1.0f},    // feed-forward
    {0.0f, 1.0f},    // blend
    {0.0f, 0.9999f}, // low pass in the feedback path
    {0.0f, 1.0f},    // cross-channel mix
    {0.0f, 1.0f},    // wet
};
constexpr float kStartValues[CWahWahIf::kNumWahParams] = {0.13f, 0.5f, 1.0f, 0.0f, 0.8f, 0.2f, 0.0f, 0.5f, 1.0f};

constexpr double kLowestCentre = 200.0;
constexpr double kHighestCentre = 8000.0;
// The band pass's own Q, before the feedback sharpens it.
constexpr double kBandQ = 2.5;
// Centre and coefficients are recomputed every this many frames.
constexpr int kSubBlock = 32;
constexpr double kSmoothingSeconds = 0.01;
// Finite inputs are held within this magnitude (60 dB above full scale).
constexpr float kInputLimit = 1000.0f;
// The fed-back signal saturates above this level, so that the loop (gain below
// 1) can ring but never grow without bound.
constexpr float kFeedbackKnee = 1.0f;
constexpr float kFeedbackCeiling = 4.0f;
constexpr double kPi = 3.14159265358979323846;

// The signal memory of one channel: the band pass (a trapezoidal state
// variable filter), the feedback low pass and the last output.
struct ChannelState
{
    double ic1 = 0.0, ic2 = 0.0;
    double lowPass = 0.0;
    double lastBand = 0.0;

    void flush()
    {
        for (double *v : {&ic1, &ic2, &lowPass, &lastBand}) {
            *v = dj::fxpack::flushDenormal(*v);
            if (!std::isfinite(*v))
                *this = ChannelState{};
        }
    }
};

class WahWah final : public dj::fxpack::LfoUnitSettings<CWahWahIf>
{
public:
    WahWah(float sampleRate, int channels)
        : m_rate(sampleRate)
        , m_channels(channels)
        , m_state(size_t(channels))
        , m_wet(size_t(channels) * kSubBlock)
    {
        const double controlRate = double(sampleRate) / kSubBlock;
        for (dj::fxpack::Glide &glide : m_glides)
            glide.setTime(kSmoothingSeconds, controlRate);
        for (int i = 0; i < kNumWahParams; ++i) {
            m_params[i] = kStartValues[i];
            applyParam(i);
        }
        snapSmoothing();
        m_lfo.setType(kLfoSine);
        m_lfo.setPhaseStep(0);
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        for (int start = 0; start < frames; start += kSubBlock)
            processSubBlock(in, out, start, std::min(kSubBlock, frames - start));
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumWahParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        m_params[index] = value;
        applyParam(index);
        return kFxNoError;
    }
    float getParam(int index) const override { return index >= 0 && index < kNumWahParams ? m_params[index] : 0.0f; }

    int reset() override
    {
        std::fill(m_state.begin(), m_state.end(), ChannelState{});
        m_lfo.reset();
        snapSmoothing();
        return kFxNoError;
    }

private:
    void applyParam(int index)
    {
        if (index == kWahParamLfoFreqInHz)
            m_lfo.setRate(m_params[index], m_rate);
        else
            m_glides[index].setTarget(m_params[index]);
    }

    void snapSmoothing()
    {
        for (dj::fxpack::Glide &glide : m_glides)
            glide.snap();
    }

    // The glides step once per sub-block: the band's coefficients take the
    // step's end, the gains ramp across it frame by frame.
    void processSubBlock(float **in, float **out, int start, int frames)
    {
        for (dj::fxpack::Glide &glide : m_glides)
            glide.step();
        const float perFrame = 1.0f / float(frames);
        const double k = 1.0 / kBandQ;
        const double mid = m_glides[kWahParamMidFreq].at(1.0f);
        const double range = m_glides[kWahParamLfoDepthRel].at(1.0f);
        for (int c = 0; c < m_channels; ++c) {
            const double position = sweepPosition(mid, range, m_lfo.unipolar(c));
            const double centre = std::min(centreFrequency(position), 0.45 * m_rate);
            const double g = std::tan(kPi * centre / m_rate);
            const double a1 = 1.0 / (1.0 + g * (g + k));
            const double a2 = g * a1;
            const double a3 = g * a2;
            ChannelState s = m_state[size_t(c)];
            const float *src = in[c] + start;
            float *wetOut = &m_wet[size_t(c) * kSubBlock];
            for (int i = 0; i < frames; ++i) {
                const float share = float(i + 1) * perFrame;
                const double feedback = m_glides[kWahParamFeedbackRel].at(share);
                const double lowPass = m_glides[kWahParamLpInFeedbackRel].at(share);
                float x = std::isfinite(src[i]) ? std::clamp(src[i], -kInputLimit, kInputLimit) : 0.0f;
                if (!std::isfinite(src[i]))
                    s = ChannelState{};
                if (m_noiseAddition)
                    x += m_noise.next();
                // The fed-back band, low-passed and saturated, joins the input.
                s.lowPass = s.lowPass + (1.0 - lowPass) * (s.lastBand - s.lowPass);
                const float back = dj::fxpack::softLimit(float(feedback * s.lowPass), kFeedbackKnee, kFeedbackCeiling);
                const double v0 = double(x) + double(back);
                const double v3 = v0 - s.ic2;
                const double v1 = a1 * s.ic1 + a2 * v3;
                const double v2 = s.ic2 + a2 * s.ic1 + a3 * v3;
                s.ic1 = 2.0 * v1 - s.ic1;
                s.ic2 = 2.0 * v2 - s.ic2;
                // k x band: unity gain at the centre.
                s.lastBand = k * v1;
                wetOut[i] = float(m_glides[kWahParamFeedForwardRel].at(share) * s.lastBand
                                  + m_glides[kWahParamBlendRel].at(share) * v0);
            }
            s.flush();
            m_state[size_t(c)] = s;
        }
        mixOut(in, out, start, frames);
        m_lfo.advance(frames);
    }

    // Each channel's processed samples take half the cross-channel mix of the
    // others' mean, then mix with the dry input by the wet amount.
    void mixOut(float **in, float **out, int start, int frames)
    {
        const float perFrame = 1.0f / float(frames);
        for (int i = 0; i < frames; ++i) {
            const float share = float(i + 1) * perFrame;
            const double cross = m_channels > 1 ? 0.5 * m_glides[kWahParamStereoFadeRel].at(share) : 0.0;
            const double wet = m_glides[kWahParamWetnessRel].at(share);
            double sum = 0.0;
            for (int c = 0; c < m_channels; ++c)
                sum += m_wet[size_t(c) * kSubBlock + size_t(i)];
            for (int c = 0; c < m_channels; ++c) {
                const double own = m_wet[size_t(c) * kSubBlock + size_t(i)];
                const double others = m_channels > 1 ? (sum - own) / (m_channels - 1) : own;
                const double processed = own + cross * (others - own);
                const float raw = in[c][start + i];
                const double dry = std::isfinite(raw) ? std::clamp(raw, -kInputLimit, kInputLimit) : 0.0f;
                out[c][start + i] = float(dry + wet * (processed - dry));
            }
        }
    }

    const double m_rate;
    const int m_channels;
    float m_params[kNumWahParams] = {};
    dj::fxpack::Glide m_glides[kNumWahParams]; // the LFO rate's is unused
    dj::fxpack::DenormalNoise m_noise;
    std::vector<ChannelState> m_state;
    // One sub-block of processed samples per channel, before the cross mix.
    std::vector<float> m_wet;
};

} // namespace

double CWahWahIf::centreFrequency(double position)
{
    return kLowestCentre * std::pow(kHighestCentre / kLowestCentre, std::clamp(position, 0.0, 1.0));
}

double CWahWahIf::sweepPosition(double mid, double range, double lfo)
{
    return mid + lfo * range * (1.0 - mid);
}

int createWahWahUnit(CWahWahIf **unit, float sampleRate, int channels)
{
    return dj::fxpack::createUnit<WahWah>(unit, sampleRate, channels);
}

int destroyWahWahUnit(CWahWahIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
