// The effects family: a low/high-pass biquad and a peaking equaliser, which
// it hands to the core as they are asked for by BASS_ChannelSetFX.

#include "platform/audio/bass_fx.h"

#include "platform/audio/engine/dsp_chain.h"
#include "platform/audio/bass_fx_filter_bank.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace dj::audiolayer {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kButterworthQ = 0.70710678118654752;
constexpr double kMinQ = 1e-3;
constexpr double kMaxQ = 1e3;
constexpr double kMinFrequency = 1.0;
constexpr int kMaxPeakBands = 16;

bool finite(float v)
{
    return std::isfinite(v);
}

// The centre frequency in use. Near half the rate the poles of a low-pass
// crowd towards -1 and ring for a long time whenever a parameter moves; at
// 0.49 times the rate they are well damped and the response below 20 kHz
// differs by less than 0.02 dB.
double clampFrequency(double frequency, double sampleRate)
{
    return std::clamp(frequency, kMinFrequency, std::max(kMinFrequency, sampleRate * 0.49));
}

// The Q that puts the lower edge of a band of the given width in octaves,
// fCenter * 2^(-BW/2), exactly at half the band's gain in dB (the -3 dB point
// of a band-pass). Mapped through the bilinear transform's frequency warping,
// so it holds up to half the rate; the cookbook's sinh formula is the same at
// low frequencies but makes high bands far too wide.
double qFromBandwidth(double octaves, double frequency, double sampleRate)
{
    const double w0 = 2.0 * kPi * frequency / sampleRate;
    const double edge = std::tan(w0 * std::exp2(-octaves / 2.0) / 2.0) / std::tan(w0 / 2.0);
    return edge / (1.0 - edge * edge);
}

double clampQ(double q)
{
    return std::isnan(q) ? kMinQ : std::clamp(q, kMinQ, kMaxQ);
}

// An effect over a bank of filter sections. Parameter calls serialise on
// the mutex, so the bank's designs have one publisher at a time.
class FilterBankFx : public FxProcessor
{
public:
    FilterBankFx(DWORD freq, DWORD chans, int sections)
        : m_rate(freq)
        , m_bank(sections, int(chans), freq)
    {
    }

    void process(float *buffer, int frames, int chans) override
    {
        m_bank.process(buffer, frames, chans);
    }
    // Second-order sections hold only their last samples.
    bool restsOnSilence() const override { return true; }

protected:
    const double m_rate;
    mutable std::mutex m_mutex;
    FilterBank m_bank;
};

class BiquadFilterFx : public FilterBankFx
{
public:
    BiquadFilterFx(DWORD freq, DWORD chans) : FilterBankFx(freq, chans, 1) {}

    bool setParameters(const void *params) override
    {
        if (!params)
            return false;
        const auto &p = *static_cast<const BASS_BFX_BQF *>(params);
        if (p.lFilter != BASS_BFX_BQF_LOWPASS && p.lFilter != BASS_BFX_BQF_HIGHPASS)
            return false;
        if (!finite(p.fCenter) || !finite(p.fGain) || !finite(p.fBandwidth) || !finite(p.fQ)
            || !finite(p.fS))
            return false;
        if (p.fCenter <= 0.0f || p.fBandwidth < 0.0f || p.fQ < 0.0f || p.fS < 0.0f)
            return false;

        const double frequency = clampFrequency(p.fCenter, m_rate);
        double q = kButterworthQ;
        if (p.fQ > 0.0f)
            q = p.fQ;
        else if (p.fBandwidth > 0.0f)
            q = qFromBandwidth(p.fBandwidth, frequency, m_rate);
        else if (p.fS > 0.0f)
            q = std::sqrt(p.fS / 2.0);
        q = std::max(clampQ(q), kButterworthQ);

        FilterDesign design;
        design.active = true;
        design.channelMask = p.lChannel;
        design.coefficients = p.lFilter == BASS_BFX_BQF_LOWPASS
            ? SvfCoefficients::lowPass(frequency, m_rate, q)
            : SvfCoefficients::highPass(frequency, m_rate, q);
        if (!design.coefficients.isUsable())
            return false;

        std::lock_guard<std::mutex> lock(m_mutex);
        m_params = p;
        m_bank.publish(0, design);
        return true;
    }

    bool getParameters(void *params) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!params || !m_params)
            return false;
        *static_cast<BASS_BFX_BQF *>(params) = *m_params;
        return true;
    }

private:
    std::optional<BASS_BFX_BQF> m_params;
};

class PeakingEqFx : public FilterBankFx
{
public:
    PeakingEqFx(DWORD freq, DWORD chans) : FilterBankFx(freq, chans, kMaxPeakBands) {}

    bool setParameters(const void *params) override
    {
        if (!params)
            return false;
        const auto &p = *static_cast<const BASS_BFX_PEAKEQ *>(params);
        if (p.lBand < 0 || p.lBand >= kMaxPeakBands)
            return false;
        if (!finite(p.fBandwidth) || !finite(p.fQ) || !finite(p.fCenter) || !finite(p.fGain))
            return false;
        if (p.fCenter <= 0.0f || p.fBandwidth < 0.0f || p.fQ < 0.0f)
            return false;
        if (p.fQ == 0.0f && p.fBandwidth == 0.0f)
            return false;

        const double frequency = clampFrequency(p.fCenter, m_rate);
        const double q = clampQ(p.fQ > 0.0f ? p.fQ : qFromBandwidth(p.fBandwidth, frequency, m_rate));

        FilterDesign design;
        design.active = true;
        design.channelMask = p.lChannel;
        design.coefficients = SvfCoefficients::peaking(frequency, m_rate, q, p.fGain);
        if (!design.coefficients.isUsable())
            return false;

        std::lock_guard<std::mutex> lock(m_mutex);
        m_bands[p.lBand] = p;
        m_bank.publish(p.lBand, design);
        return true;
    }

    bool getParameters(void *params) const override
    {
        if (!params)
            return false;
        auto &p = *static_cast<BASS_BFX_PEAKEQ *>(params);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (p.lBand < 0 || p.lBand >= kMaxPeakBands || !m_bands[p.lBand])
            return false;
        p = *m_bands[p.lBand];
        return true;
    }

private:
    std::optional<BASS_BFX_PEAKEQ> m_bands[kMaxPeakBands];
};

std::unique_ptr<FxProcessor> createFilterFx(DWORD type, DWORD freq, DWORD chans)
{
    if (freq == 0 || chans == 0)
        return nullptr;
    switch (type) {
    case BASS_FX_BFX_BQF:
        return std::make_unique<BiquadFilterFx>(freq, chans);
    case BASS_FX_BFX_PEAKEQ:
        return std::make_unique<PeakingEqFx>(freq, chans);
    default:
        return nullptr;
    }
}

// The core creates these effects while this family is loaded.
struct Registration
{
    Registration() { setFxFactory(&createFilterFx); }
    ~Registration() { setFxFactory(nullptr); }
} g_registration;

} // namespace

} // namespace dj::audiolayer
