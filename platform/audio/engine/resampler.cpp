#include "platform/audio/engine/resampler.h"

#include "platform/audio/engine/channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace dj::audiolayer {

namespace {

constexpr int kHalfTaps = 24;          // at the lower of the two rates
constexpr double kPassband = 0.91;     // of the lower Nyquist frequency
constexpr double kKaiserBeta = 9.0;    // about 90 dB stop band
constexpr int kInterpolatedPhases = 1024;

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

} // namespace

Resampler::Resampler(int inRate, int outRate, int chans, int maxOutFrames) : m_inRate(inRate), m_chans(chans)
{
    const int64_t g = std::gcd(int64_t(inRate), int64_t(outRate));
    m_up = outRate / g;
    m_down = inRate / g;
    const double scale = std::min(1.0, double(outRate) / inRate); // narrower filter when going down
    m_half = int(std::ceil(kHalfTaps / scale));
    m_taps = 2 * m_half;
    m_exact = m_up <= kInterpolatedPhases;
    m_phases = m_exact ? int(m_up) : kInterpolatedPhases;

    const double cutoff = 0.5 * kPassband * scale; // cycles per input frame
    const double i0Beta = besselI0(kKaiserBeta);
    m_table.resize(size_t(m_phases + 1) * m_taps);
    for (int p = 0; p <= m_phases; ++p) {
        const double fraction = double(p) / m_phases;
        float *row = &m_table[size_t(p) * m_taps];
        double sum = 0.0;
        for (int j = 0; j < m_taps; ++j) {
            const double x = fraction - (j - (m_half - 1)); // distance from the output time
            const double u = x / m_half;
            double h = 0.0;
            if (std::fabs(u) < 1.0) {
                const double arg = 2.0 * cutoff * x;
                const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
                h = 2.0 * cutoff * sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta;
            }
            row[j] = float(h);
            sum += h;
        }
        for (int j = 0; j < m_taps; ++j)
            row[j] = float(row[j] / sum); // unity gain at DC for every phase
    }
    m_coef.resize(m_taps);
    m_capacity = int(std::ceil(double(maxOutFrames) * m_down / m_up)) + 3 * m_half + 4;
    m_buffer.resize(size_t(m_capacity) * m_chans);
    reset();
}

void Resampler::reset()
{
    // History of silence so that the first output lines up with input frame 0.
    m_avail = m_half - 1;
    m_index = m_half - 1;
    m_phase = 0;
    m_flushed = false;
    std::fill_n(m_buffer.begin(), size_t(m_avail) * m_chans, 0.0f);
}

const float *Resampler::coefficients()
{
    if (m_exact)
        return &m_table[size_t(m_phase) * m_taps];
    const double position = double(m_phase) * m_phases / m_up;
    const int p = int(position);
    const float a = float(position - p);
    const float *r0 = &m_table[size_t(p) * m_taps];
    const float *r1 = r0 + m_taps;
    for (int j = 0; j < m_taps; ++j)
        m_coef[j] = r0[j] + a * (r1[j] - r0[j]);
    return m_coef.data();
}

bool Resampler::fill(int64_t need, int remaining, Channel &source)
{
    if (m_flushed)
        return false;
    // Ask for what the rest of the block needs in one pull.
    const int64_t lastNeed = m_index + (m_phase + int64_t(remaining - 1) * m_down) / m_up + m_half + 1;
    const int want = int(std::min<int64_t>(std::max(lastNeed, need), m_capacity) - m_avail);
    const int got = want > 0 ? source.pull(&m_buffer[size_t(m_avail) * m_chans], want) : 0;
    m_avail += std::max(got, 0);
    if (got < want && source.ended()) {
        // The source has ended: silence after it lets the filter's tail out.
        const int pad = std::min(m_half + 1, m_capacity - m_avail);
        std::fill_n(&m_buffer[size_t(m_avail) * m_chans], size_t(pad) * m_chans, 0.0f);
        m_avail += pad;
        m_flushed = true;
    }
    return m_avail >= need;
}

// Taps come in pairs (m_taps is even); two sums per channel shorten the
// dependency chains.
void Resampler::convolveStereo(const float *coef, const float *in, float *out) const
{
    float l0 = 0.0f, l1 = 0.0f, r0 = 0.0f, r1 = 0.0f;
    for (int j = 0; j < m_taps; j += 2) {
        l0 += coef[j] * in[2 * j];
        r0 += coef[j] * in[2 * j + 1];
        l1 += coef[j + 1] * in[2 * j + 2];
        r1 += coef[j + 1] * in[2 * j + 3];
    }
    out[0] = l0 + l1;
    out[1] = r0 + r1;
}

void Resampler::convolve(const float *coef, const float *in, float *out) const
{
    for (int c = 0; c < m_chans; ++c) {
        float a0 = 0.0f, a1 = 0.0f;
        for (int j = 0; j < m_taps; j += 2) {
            a0 += coef[j] * in[size_t(j) * m_chans + c];
            a1 += coef[j + 1] * in[size_t(j + 1) * m_chans + c];
        }
        out[c] = a0 + a1;
    }
}

int Resampler::process(float *out, int frames, Channel &source)
{
    if (m_flushed && !source.ended() && drained())
        reset(); // the source came back (a seek after its end)
    int produced = 0;
    while (produced < frames) {
        const int64_t need = int64_t(m_index) + m_half + 1;
        if (need > m_avail && !fill(need, frames - produced, source))
            break;
        const float *coef = coefficients();
        const float *in = &m_buffer[size_t(m_index - (m_half - 1)) * m_chans];
        float *o = out + size_t(produced) * m_chans;
        if (m_chans == 2)
            convolveStereo(coef, in, o);
        else
            convolve(coef, in, o);
        m_phase += m_down;
        m_index += int(m_phase / m_up);
        m_phase %= m_up;
        ++produced;
    }
    const int drop = m_index - (m_half - 1);
    if (drop > 0) {
        const int keep = m_avail - drop;
        if (keep > 0)
            std::memmove(m_buffer.data(), &m_buffer[size_t(drop) * m_chans], size_t(keep) * m_chans * sizeof(float));
        m_avail = std::max(keep, 0);
        m_index -= drop;
    }
    return produced;
}

} // namespace dj::audiolayer
