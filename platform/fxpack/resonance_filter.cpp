#include "platform/fxpack/resonance_filter.h"

#include "platform/fxpack/modulation.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using dj::fxpack::Range;

constexpr Range kRanges[CResonanceFilterIf::kNumRFilterParams] = {
    {20.0f, 19980.0f}, // LFO depth in Hz
    {0.0f, 20.0f},     // LFO rate in Hz
    {20.0f, 20000.0f}, // cutoff in Hz
    {0.0f, 4.0f},      // resonance
    {0.0f, 3.0f},      // order
};

// Coefficients are recomputed every this many frames, from smoothed values.
constexpr int kSubBlock = 16;
constexpr double kSmoothingSeconds = 0.01;
// An order change crossfades from the old cascade to the new one over this long.
constexpr double kOrderFadeSeconds = 0.006;
// The swept cutoff stays below this fraction of the rate, where tan() still behaves.
constexpr double kHighestCutoff = 0.49;
// Inputs are held within this magnitude (60 dB above full scale) and NaN reads
// as silence, so no input can drive the state out of the finite numbers.
constexpr float kInputLimit = 1000.0f;
constexpr double kPi = 3.14159265358979323846;

enum class FirstSection { None, OnePole, StateVariable };

// One order's cascade: an optional first section at the cutoff, then the last
// section, which carries the resonance. Without resonance every order is a
// Butterworth response, 3 dB down at the cutoff. Order 0 has no second-order
// section to peak, so its last section is a bell at the cutoff.
struct OrderDesign
{
    FirstSection first;
    double firstQ;
    double lastQ;
    bool lastIsBell;
};

constexpr OrderDesign kOrders[4] = {
    {FirstSection::OnePole, 0.0, 0.7071067811865476, true},
    {FirstSection::None, 0.0, 0.7071067811865476, false},
    {FirstSection::OnePole, 0.0, 1.0, false},
    {FirstSection::StateVariable, 0.5411961001461971, 1.3065629648763766, false},
};

// The resonance 0..4 scales the last section's Q by 10^(r/4): the gain at the
// cutoff rises by 5 dB per step, to a finite peak of about +17 dB at 4.
double resonanceScale(double resonance)
{
    return std::pow(10.0, resonance / 4.0);
}

// A trapezoidal state-variable section: y = m0·x + m1·band + m2·low.
struct SvfCoefficients
{
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;

    void design(double g, double k)
    {
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
};

struct SvfState
{
    double ic1 = 0.0, ic2 = 0.0;
};

// A trapezoidal one-pole section: y = c0·x + c1·low.
struct OnePoleCoefficients
{
    double gain = 0.0;
    double c0 = 0.0, c1 = 1.0;
};

// Both run on local copies of state and coefficients, which the compiler keeps
// in registers (the sample buffer could alias them otherwise).
void runSvf(const SvfCoefficients &coefficients, SvfState &state, double *samples, int frames)
{
    const SvfCoefficients c = coefficients;
    SvfState s = state;
    for (int i = 0; i < frames; ++i) {
        const double v0 = samples[i];
        const double v3 = v0 - s.ic2;
        const double v1 = c.a1 * s.ic1 + c.a2 * v3;
        const double v2 = s.ic2 + c.a2 * s.ic1 + c.a3 * v3;
        s.ic1 = 2.0 * v1 - s.ic1;
        s.ic2 = 2.0 * v2 - s.ic2;
        samples[i] = c.m0 * v0 + c.m1 * v1 + c.m2 * v2;
    }
    state = s;
}

void runOnePole(const OnePoleCoefficients &coefficients, double &state, double *samples, int frames)
{
    const OnePoleCoefficients c = coefficients;
    double s = state;
    for (int i = 0; i < frames; ++i) {
        const double v = (samples[i] - s) * c.gain;
        const double low = v + s;
        s = low + v;
        samples[i] = c.c0 * samples[i] + c.c1 * low;
    }
    state = s;
}

// The signal memory of one channel's cascade.
struct ChannelState
{
    double onePole = 0.0;
    SvfState first;
    SvfState last;

    void flush()
    {
        for (double *v : {&onePole, &first.ic1, &first.ic2, &last.ic1, &last.ic2}) {
            *v = dj::fxpack::flushDenormal(*v);
            if (!std::isfinite(*v))
                *this = ChannelState{};
        }
    }
};

// The coefficients of one order's cascade for one sub-block of one channel.
struct Cascade
{
    OnePoleCoefficients onePole;
    SvfCoefficients first;
    SvfCoefficients last;
    FirstSection firstKind = FirstSection::None;

    void design(int order, bool highPass, double g, double scale)
    {
        const OrderDesign &d = kOrders[order];
        firstKind = d.first;
        onePole.gain = g / (1.0 + g);
        onePole.c0 = highPass ? 1.0 : 0.0;
        onePole.c1 = highPass ? -1.0 : 1.0;
        if (d.first == FirstSection::StateVariable) {
            const double k = 1.0 / d.firstQ;
            first.design(g, k);
            setPassMix(first, highPass, k);
        }
        const double k = 1.0 / (d.lastQ * scale);
        last.design(g, k);
        if (d.lastIsBell) {
            // Gain `scale` at the cutoff, as wide as the other orders' peaks.
            last.m0 = 1.0;
            last.m1 = k * (scale - 1.0);
            last.m2 = 0.0;
        } else {
            setPassMix(last, highPass, k);
        }
    }

    void run(ChannelState &s, double *samples, int frames) const
    {
        if (firstKind == FirstSection::OnePole)
            runOnePole(onePole, s.onePole, samples, frames);
        else if (firstKind == FirstSection::StateVariable)
            runSvf(first, s.first, samples, frames);
        runSvf(last, s.last, samples, frames);
    }

    static void setPassMix(SvfCoefficients &c, bool highPass, double k)
    {
        c.m0 = highPass ? 1.0 : 0.0;
        c.m1 = highPass ? -k : 0.0;
        c.m2 = highPass ? -1.0 : 1.0;
    }
};

class ResonanceFilter : public dj::fxpack::LfoUnitSettings<CResonanceFilterIf>
{
public:
    ResonanceFilter(float sampleRate, int channels, bool highPass)
        : m_rate(sampleRate)
        , m_channels(channels)
        , m_highPass(highPass)
        , m_active(size_t(channels))
        , m_fading(size_t(channels))
        , m_fadeFrames(std::max(1, int(kOrderFadeSeconds * sampleRate)))
    {
        m_params[kRFilterParamLfoDepthInHz] = std::min(5000.0f, 0.5f * sampleRate);
        m_params[kRFilterParamLfoFreqInHz] = 0.2f;
        m_params[kRFilterParamFrequencyInHz] = std::min(1000.0f, 0.5f * sampleRate);
        m_params[kRFilterParamResonance] = 3.0f;
        m_params[kRFilterParamFilterOrder] = 0.0f;
        const double controlRate = double(sampleRate) / kSubBlock;
        for (dj::fxpack::SmoothedValue *value : {&m_depth, &m_cutoff, &m_resonance})
            value->setTime(kSmoothingSeconds, controlRate);
        m_lfo.setType(kLfoNone);
        m_lfo.setPhaseStep(1);
        for (int i = 0; i < kNumRFilterParams; ++i)
            applyParam(i);
    }

    int process(float **in, float **out, int frames) override
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kFxInvalidArgument;
        if (m_bypassed) {
            dj::fxpack::copyPlanes(in, out, m_channels, frames);
            return kFxNoError;
        }
        // Settings made before the first block (a new unit's, a file's) sound at once.
        if (!m_started) {
            snapSmoothing();
            m_activeOrder = m_order;
            m_started = true;
        }
        for (int start = 0; start < frames; start += kSubBlock)
            processSubBlock(in, out, start, std::min(kSubBlock, frames - start));
        return kFxNoError;
    }

    int setParam(int index, float value) override
    {
        if (index < 0 || index >= kNumRFilterParams || !kRanges[index].accepts(value))
            return kFxInvalidArgument;
        if ((index == kRFilterParamLfoDepthInHz || index == kRFilterParamFrequencyInHz) && value > 0.5f * m_rate)
            return kFxInvalidArgument;
        m_params[index] = index == kRFilterParamFilterOrder ? std::floor(value) : value;
        applyParam(index);
        return kFxNoError;
    }
    float getParam(int index) const override
    {
        return index >= 0 && index < kNumRFilterParams ? m_params[index] : 0.0f;
    }

    int reset() override
    {
        std::fill(m_active.begin(), m_active.end(), ChannelState{});
        m_fadeLeft = 0;
        m_lfo.reset();
        m_started = false;
        return kFxNoError;
    }

private:
    void applyParam(int index)
    {
        const double value = m_params[index];
        switch (index) {
        case kRFilterParamLfoDepthInHz:
            m_depth.setTarget(std::log(value));
            break;
        case kRFilterParamLfoFreqInHz:
            m_lfo.setRate(value, m_rate);
            break;
        case kRFilterParamFrequencyInHz:
            m_cutoff.setTarget(std::log(value));
            break;
        case kRFilterParamResonance:
            m_resonance.setTarget(value);
            break;
        default:
            m_order = int(value);
            break;
        }
    }

    void snapSmoothing()
    {
        for (dj::fxpack::SmoothedValue *value : {&m_depth, &m_cutoff, &m_resonance})
            value->snap();
    }

    // The cutoff of channel c now: the LFO moves it between the cutoff and the
    // depth on a logarithmic scale, which the ear hears as an even sweep.
    double sweptCutoff(int channel, double logCutoff, double logDepth) const
    {
        const double at = logCutoff + m_lfo.unipolar(channel) * (logDepth - logCutoff);
        return std::min(std::exp(at), kHighestCutoff * m_rate);
    }

    void processSubBlock(float **in, float **out, int start, int frames)
    {
        const double logCutoff = m_cutoff.next();
        const double logDepth = m_depth.next();
        const double scale = resonanceScale(m_resonance.next());
        // An order change waits for a running fade to end, so the sound never jumps.
        if (m_order != m_activeOrder && m_fadeLeft == 0) {
            std::copy(m_active.begin(), m_active.end(), m_fading.begin());
            m_fadingOrder = m_activeOrder;
            m_activeOrder = m_order;
            m_fadeLeft = m_fadeFrames;
        }
        const int fadeStart = m_fadeLeft;
        for (int c = 0; c < m_channels; ++c) {
            double samples[kSubBlock];
            const float *src = in[c] + start;
            for (int i = 0; i < frames; ++i) {
                const float x = std::isfinite(src[i]) ? std::clamp(src[i], -kInputLimit, kInputLimit) : 0.0f;
                samples[i] = double(x);
            }
            if (m_noiseAddition) {
                dj::fxpack::DenormalNoise noise = m_noise; // in a register, not behind the samples
                for (int i = 0; i < frames; ++i)
                    samples[i] += double(noise.next());
                m_noise = noise;
            }
            const double g = std::tan(kPi * sweptCutoff(c, logCutoff, logDepth) / m_rate);
            Cascade cascade;
            cascade.design(m_activeOrder, m_highPass, g, scale);
            double faded[kSubBlock];
            if (fadeStart > 0) {
                std::copy(samples, samples + frames, faded);
                Cascade old;
                old.design(m_fadingOrder, m_highPass, g, scale);
                old.run(m_fading[size_t(c)], faded, frames);
                m_fading[size_t(c)].flush();
            }
            cascade.run(m_active[size_t(c)], samples, frames);
            m_active[size_t(c)].flush();
            float *dst = out[c] + start;
            if (fadeStart > 0) {
                for (int i = 0; i < frames; ++i) {
                    const double w = std::max(0, fadeStart - i) / double(m_fadeFrames);
                    dst[i] = float(samples[i] + w * (faded[i] - samples[i]));
                }
            } else {
                for (int i = 0; i < frames; ++i)
                    dst[i] = float(samples[i]);
            }
        }
        m_fadeLeft = std::max(0, m_fadeLeft - frames);
        m_lfo.advance(frames);
    }

    const double m_rate;
    const int m_channels;
    const bool m_highPass;
    float m_params[kNumRFilterParams] = {};
    dj::fxpack::SmoothedValue m_depth;  // log Hz
    dj::fxpack::SmoothedValue m_cutoff; // log Hz
    dj::fxpack::SmoothedValue m_resonance;
    dj::fxpack::DenormalNoise m_noise;
    int m_order = 0;
    std::vector<ChannelState> m_active;
    std::vector<ChannelState> m_fading;
    int m_activeOrder = 0;
    int m_fadingOrder = 0;
    const int m_fadeFrames;
    int m_fadeLeft = 0;
    bool m_started = false;
};

} // namespace

int createResonanceFilterUnit(CResonanceFilterIf **unit, float sampleRate, int channels, int highPass)
{
    return dj::fxpack::createUnit<ResonanceFilter>(unit, sampleRate, channels, highPass != 0);
}

int destroyResonanceFilterUnit(CResonanceFilterIf **unit)
{
    return dj::fxpack::destroyUnit(unit);
}
