/*
 * Builds filter coefficients and runs a cascade of filter sections in place over interleaved
 * audio. A design goes from publish through the triple buffer to process, which picks up the
 * newest set at the start of a block, turns it into glide targets and then runs the sections in
 * order, each on the output of the one before. The audio side owns the running values, the
 * integrator states and the prime flags, so the control side touches none of them. Coefficients
 * move once per frame, before that frame's channels are filtered.
 */
#include "platform/audio/bass_fx_filter_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dj::audiolayer {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Time constant of each smoother stage: a new design is 99 % in place after
// about 20 ms.
constexpr double kGlideSeconds = 0.003;
// The glide ends (and the values snap to their targets) this close to them.
constexpr double kGlideDone = 1e-9;
// States and outputs closer to zero than this become zero, so that silence
// after sound ends in zeros instead of denormal numbers.
constexpr double kTiny = 1e-30;

// A NaN fails the comparison and passes through, which leaves it for the finiteness check at the
// end of processSection.
inline double flushTiny(double v)
{
    return std::abs(v) < kTiny ? 0.0 : v;
}

// The frequency must lie between 0 and half the sample rate, where tan is positive and finite:
// 12000 Hz at 48000 gives g = tan(pi / 4) = 1.
SvfCoefficients basic(double frequency, double sampleRate, double q)
{
    SvfCoefficients c;
    c.g = std::tan(kPi * frequency / sampleRate);
    c.k = 1.0 / q;
    return c;
}

} // namespace

SvfCoefficients SvfCoefficients::lowPass(double frequency, double sampleRate, double q)
{
    SvfCoefficients c = basic(frequency, sampleRate, q);
    c.m0 = 0.0;
    c.m1 = 0.0;
    c.m2 = 1.0;
    return c;
}

SvfCoefficients SvfCoefficients::highPass(double frequency, double sampleRate, double q)
{
    SvfCoefficients c = basic(frequency, sampleRate, q);
    c.m0 = 1.0;
    c.m1 = -c.k;
    c.m2 = -1.0;
    return c;
}

// At the centre the band output is input / k, so the total is 1 + (a * a - 1) = a * a. For 12 dB,
// a is about 1.995 and a * a about 3.98, which is 12 dB. At 0 dB m1 is 0 and the input passes
// unchanged.
SvfCoefficients SvfCoefficients::peaking(double frequency, double sampleRate, double q, double gainDb)
{
    const double a = std::pow(10.0, gainDb / 40.0);
    SvfCoefficients c = basic(frequency, sampleRate, q * a);
    c.m0 = 1.0;
    c.m1 = c.k * (a * a - 1.0);
    c.m2 = 0.0;
    return c;
}

bool SvfCoefficients::isUsable() const
{
    return std::isfinite(g) && std::isfinite(k) && std::isfinite(m0) && std::isfinite(m1)
        && std::isfinite(m2) && g > 0.0 && k > 0.0;
}

// At 48000 the glide factor is 1 - exp(-1 / 144), about 0.0069 per sample. m_published copies
// m_designs, so m_designs must stay declared before it.
FilterBank::FilterBank(int sections, int channels, double sampleRate)
    : m_sections(sections)
    , m_channels(channels)
    , m_glideFactor(1.0 - std::exp(-1.0 / (kGlideSeconds * sampleRate)))
    , m_designs(sections)
    , m_published(m_designs)
    , m_running(sections)
    , m_state(size_t(sections) * channels * 2, 0.0)
    , m_prime(size_t(sections) * channels, 0)
    , m_selected(channels)
{
}

// Sends the full set, so a set the audio thread skips loses nothing: the next one still holds the
// earlier changes. The section index is not checked.
void FilterBank::publish(int section, const FilterDesign &design)
{
    m_designs[section] = design;
    m_published.publish(m_designs);
}

void FilterBank::process(float *buffer, int frames, int chans)
{
    if (!buffer || frames <= 0 || chans <= 0)
        return;
    takeNewDesigns();
    for (int s = 0; s < m_sections; ++s)
        processSection(s, buffer, frames, chans);
}

// A new set retargets its active sections, changed or not; for an unchanged, settled one the glide
// ends with the next block.
void FilterBank::takeNewDesigns()
{
    if (!m_published.update())
        return;
    const std::vector<FilterDesign> &designs = m_published.current();
    for (int s = 0; s < m_sections; ++s) {
        if (designs[s].active)
            retarget(m_running[s], designs[s], s);
    }
}

// A retarget during a glide keeps fast and smooth, so the values continue from where they are. The
// logarithm needs g > 0, which isUsable tests.
void FilterBank::retarget(Running &run, const FilterDesign &design, int section)
{
    const SvfCoefficients &c = design.coefficients;
    const Controls target = {std::log(c.g), c.k, c.m0, c.m1, c.m2};
    std::copy(target, target + kControls, run.target);
    if (!run.active) {
        // Glide in from a transparent section with the new tuning.
        run.active = true;
        const Controls transparent = {target[0], target[1], 1.0, 0.0, 0.0};
        std::copy(transparent, transparent + kControls, run.fast);
        std::copy(transparent, transparent + kControls, run.smooth);
        std::fill_n(&m_prime[size_t(section) * m_channels], m_channels, 1);
    } else {
        for (int c = 0; c < m_channels; ++c) {
            if (selects(design.channelMask, c) && !selects(run.channelMask, c))
                m_prime[size_t(section) * m_channels + c] = 1;
        }
    }
    run.channelMask = design.channelMask;
    run.settling = true;
    updateDerived(run);
}

void FilterBank::glide(Running &run) const
{
    for (int i = 0; i < kControls; ++i) {
        run.fast[i] += m_glideFactor * (run.target[i] - run.fast[i]);
        run.smooth[i] += m_glideFactor * (run.fast[i] - run.smooth[i]);
    }
    updateDerived(run);
}

// Runs once per block. Without the snap the stages would creep towards the target and the
// per-sample exp and division would go on. Both stages must be close, as smooth may cross the
// target while fast is still away from it.
void FilterBank::finishGlide(Running &run)
{
    for (int i = 0; i < kControls; ++i) {
        const double tolerance = kGlideDone * (1.0 + std::abs(run.target[i]));
        if (std::abs(run.fast[i] - run.target[i]) > tolerance || std::abs(run.smooth[i] - run.target[i]) > tolerance)
            return;
    }
    std::copy(run.target, run.target + kControls, run.fast);
    std::copy(run.target, run.target + kControls, run.smooth);
    run.settling = false;
    updateDerived(run);
}

// Solves the feedback loop in advance: with g = 1 and k = 1, a1, a2 and a3 are all 1/3.
void FilterBank::updateDerived(Running &run)
{
    const double g = std::exp(run.smooth[0]);
    const double k = run.smooth[1];
    run.m0 = run.smooth[2];
    run.m1 = run.smooth[3];
    run.m2 = run.smooth[4];
    run.a1 = 1.0 / (1.0 + g * (g + k));
    run.a2 = g * run.a1;
    run.a3 = g * run.a2;
}

bool FilterBank::selects(int mask, int channel)
{
    if (mask == -1)
        return true;
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. Mask
    // 5 selects channels 0 and 2.
    return channel < 32 && (uint32_t(mask) >> channel) & 1u;
}

void FilterBank::processSection(int section, float *buffer, int frames, int chans)
{
    Running &run = m_running[section];
    if (!run.active)
        return;
    int selected = 0;
    const int usable = std::min(chans, m_channels);
    for (int c = 0; c < usable; ++c) {
        if (selects(run.channelMask, c))
            m_selected[selected++] = c;
    }
    // A channel the section starts filtering begins in the steady state of its
    // first sample, as if that value had been there for ever: no start-up jolt.
    for (int i = 0; i < selected; ++i) {
        const int c = m_selected[i];
        char &prime = m_prime[size_t(section) * m_channels + c];
        if (prime && frames > 0) {
            double *s = state(section, c);
            s[0] = 0.0;
            // With s[0] = 0 and s[1] = v0, v3 and v1 are 0 and v2 is v0. A low pass then starts at
            // v0 and a high pass at 0.
            s[1] = std::isfinite(buffer[c]) ? buffer[c] : 0.0;
            prime = 0;
        }
    }

    for (int f = 0; f < frames; ++f) {
        if (run.settling)
            glide(run);
        float *frame = buffer + size_t(f) * chans;
        for (int i = 0; i < selected; ++i) {
            const int c = m_selected[i];
            double *s = state(section, c);
            const double v0 = frame[c];
            const double v3 = v0 - s[1];
            const double v1 = run.a1 * s[0] + run.a2 * v3;
            const double v2 = s[1] + run.a2 * s[0] + run.a3 * v3;
            s[0] = flushTiny(2.0 * v1 - s[0]);
            s[1] = flushTiny(2.0 * v2 - s[1]);
            frame[c] = float(flushTiny(run.m0 * v0 + run.m1 * v1 + run.m2 * v2));
        }
    }
    if (run.settling)
        finishGlide(run);

    // A non-finite input would otherwise poison the section for good.
    for (int i = 0; i < selected; ++i) {
        double *s = state(section, m_selected[i]);
        if (!std::isfinite(s[0]) || !std::isfinite(s[1]))
            s[0] = s[1] = 0.0;
    }
}

} // namespace dj::audiolayer
