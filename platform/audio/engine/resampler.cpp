#include "platform/audio/engine/resampler.h"

#include "platform/audio/engine/channel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <numeric>

namespace dj::audiolayer {

namespace {

constexpr int kHalfTaps = 24;          // at the lower of the two rates
constexpr double kPassband = 0.91;     // of the lower Nyquist frequency
constexpr double kKaiserBeta = 9.0;    // about 90 dB stop band
constexpr int kInterpolatedPhases = 1024;
// Designs kept for later resamplers: every pair of the usual rates, both ways.
constexpr size_t kKeptDesigns = 16;

std::atomic<int> g_designsMade{0};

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

ResamplerDesign::ResamplerDesign(int inRate, int outRate) : inRate(inRate), outRate(outRate)
{
    const int64_t g = std::gcd(int64_t(inRate), int64_t(outRate));
    up = outRate / g;
    down = inRate / g;
    const double scale = std::min(1.0, double(outRate) / inRate); // narrower filter when going down
    half = int(std::ceil(kHalfTaps / scale));
    taps = 2 * half;
    exact = up <= kInterpolatedPhases;
    phases = exact ? int(up) : kInterpolatedPhases;

    const double cutoff = 0.5 * kPassband * scale; // cycles per input frame
    const double i0Beta = besselI0(kKaiserBeta);
    table.resize(size_t(phases + 1) * taps);
    for (int p = 0; p <= phases; ++p) {
        const double fraction = double(p) / phases;
        float *row = &table[size_t(p) * taps];
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const double x = fraction - (j - (half - 1)); // distance from the output time
            const double u = x / half;
            double h = 0.0;
            if (std::fabs(u) < 1.0) {
                const double arg = 2.0 * cutoff * x;
                const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
                h = 2.0 * cutoff * sinc * besselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta;
            }
            row[j] = float(h);
            sum += h;
        }
        for (int j = 0; j < taps; ++j)
            row[j] = float(row[j] / sum); // unity gain at DC for every phase
    }
    g_designsMade.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<const ResamplerDesign> ResamplerDesign::forRates(int inRate, int outRate)
{
    static std::mutex lock;
    static std::deque<std::shared_ptr<const ResamplerDesign>> kept;
    const auto find = [&]() -> std::shared_ptr<const ResamplerDesign> {
        for (const auto &design : kept) {
            if (design->inRate == inRate && design->outRate == outRate)
                return design;
        }
        return nullptr;
    };
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (auto design = find())
            return design;
    }
    // Designed outside the lock: a thread that finds its pair kept never waits for one being designed.
    auto designed = std::make_shared<const ResamplerDesign>(inRate, outRate);
    std::shared_ptr<const ResamplerDesign> dropped;
    const std::lock_guard<std::mutex> guard(lock);
    if (auto design = find())
        return design;
    kept.push_back(designed);
    if (kept.size() > kKeptDesigns) {
        dropped = std::move(kept.front());
        kept.pop_front();
    }
    return designed;
}

int ResamplerDesign::made()
{
    return g_designsMade.load(std::memory_order_relaxed);
}

Resampler::Resampler(int inRate, int outRate, int chans, int maxOutFrames)
    : m_design(ResamplerDesign::forRates(inRate, outRate)), m_filter(*m_design), m_chans(chans)
{
    m_coef.resize(m_filter.taps);
    m_capacity = int(std::ceil(double(maxOutFrames) * m_filter.down / m_filter.up)) + 3 * m_filter.half + 4;
    m_buffer.resize(size_t(m_capacity) * m_chans);
    reset();
}

void Resampler::reset()
{
    // History of silence so that the first output lines up with input frame 0.
    m_avail = m_filter.half - 1;
    m_index = m_filter.half - 1;
    m_zerosFrom = 0;
    m_phase = 0;
    m_flushed = false;
    std::fill_n(m_buffer.begin(), size_t(m_avail) * m_chans, 0.0f);
}

const float *Resampler::coefficients()
{
    if (m_filter.exact)
        return &m_filter.table[size_t(m_phase) * m_filter.taps];
    const double position = double(m_phase) * m_filter.phases / m_filter.up;
    const int p = int(position);
    const float a = float(position - p);
    const float *r0 = &m_filter.table[size_t(p) * m_filter.taps];
    const float *r1 = r0 + m_filter.taps;
    for (int j = 0; j < m_filter.taps; ++j)
        m_coef[j] = r0[j] + a * (r1[j] - r0[j]);
    return m_coef.data();
}

bool Resampler::fill(int64_t need, int remaining, Channel &source)
{
    if (m_flushed)
        return false;
    // Ask for what the rest of the block needs in one pull.
    const int64_t lastNeed = m_index + (m_phase + int64_t(remaining - 1) * m_filter.down) / m_filter.up + m_filter.half + 1;
    const int want = int(std::min<int64_t>(std::max(lastNeed, need), m_capacity) - m_avail);
    float *at = &m_buffer[size_t(m_avail) * m_chans];
    bool silent = false;
    const int got = want > 0 ? source.pull(at, want, silent) : 0;
    if (got > 0 && silent)
        std::fill_n(at, size_t(got) * m_chans, 0.0f); // it may have been left unwritten
    else if (got > 0)
        m_zerosFrom = m_avail + got;
    m_avail += std::max(got, 0);
    if (got < want && source.ended()) {
        // The source has ended: silence after it lets the filter's tail out.
        const int pad = std::min(m_filter.half + 1, m_capacity - m_avail);
        std::fill_n(&m_buffer[size_t(m_avail) * m_chans], size_t(pad) * m_chans, 0.0f);
        m_avail += pad;
        m_flushed = true;
    }
    return m_avail >= need;
}

// Taps come in pairs (their count is even); two sums per channel shorten the
// dependency chains.
void Resampler::convolveStereo(const float *coef, const float *in, float *out) const
{
    float l0 = 0.0f, l1 = 0.0f, r0 = 0.0f, r1 = 0.0f;
    for (int j = 0; j < m_filter.taps; j += 2) {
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
        for (int j = 0; j < m_filter.taps; j += 2) {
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
    bool silent = true;
    while (produced < frames) {
        const int64_t need = int64_t(m_index) + m_filter.half + 1;
        if (need > m_avail && !fill(need, frames - produced, source))
            break;
        const int first = m_index - (m_filter.half - 1);
        float *o = out + size_t(produced) * m_chans;
        if (first >= m_zerosFrom) {
            // Every tap is on silence: the sum is a zero.
            std::fill_n(o, m_chans, 0.0f);
        } else {
            const float *coef = coefficients();
            const float *in = &m_buffer[size_t(first) * m_chans];
            if (m_chans == 2)
                convolveStereo(coef, in, o);
            else
                convolve(coef, in, o);
            silent = false;
        }
        m_phase += m_filter.down;
        if (m_phase >= 2 * m_filter.up) {
            m_index += int(m_phase / m_filter.up);
            m_phase %= m_filter.up;
        } else if (m_phase >= m_filter.up) {
            // One input frame on, the usual step: no division.
            ++m_index;
            m_phase -= m_filter.up;
        }
        ++produced;
    }
    const int drop = m_index - (m_filter.half - 1);
    if (drop > 0) {
        const int keep = m_avail - drop;
        if (keep > 0)
            std::memmove(m_buffer.data(), &m_buffer[size_t(drop) * m_chans], size_t(keep) * m_chans * sizeof(float));
        m_avail = std::max(keep, 0);
        m_zerosFrom = std::clamp(m_zerosFrom - drop, 0, m_avail);
        m_index -= drop;
    }
    m_silent = silent && produced > 0;
    return produced;
}

} // namespace dj::audiolayer
