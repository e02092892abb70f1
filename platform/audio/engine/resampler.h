#pragma once

// Rate conversion of a mixer source: a polyphase windowed-sinc filter (Kaiser
// window) with an exact phase table for rate ratios of up to 1024 phases and
// linear interpolation between 1024 phases otherwise. All buffers are sized at
// construction; process() neither allocates nor locks. A source that says its
// blocks are silence is not convolved once the filter holds nothing else: the
// output is the zeros the convolution would give.

#include <cstdint>
#include <memory>
#include <vector>

namespace dj::audiolayer {

class Channel;

// The filter of one pair of rates, shared by every resampler of the pair.
// Designing one takes milliseconds; the last few designed are kept.
class ResamplerDesign
{
public:
    // Any thread: the kept design of the pair, or one designed now and kept.
    static std::shared_ptr<const ResamplerDesign> forRates(int inRate, int outRate);
    // Any thread: how many designs this process has made.
    static int made();

    ResamplerDesign(int inRate, int outRate);

    const int inRate;
    const int outRate;
    int64_t up;   // output rate / gcd
    int64_t down; // input rate / gcd
    int half;     // taps on each side of the centre
    int taps;
    int phases;
    bool exact;   // one table row per phase of the ratio
    std::vector<float> table; // (phases + 1) rows of taps
};

class Resampler
{
public:
    // Takes the pair's design (kept, or made now).
    Resampler(int inRate, int outRate, int chans, int maxOutFrames);

    // Real-time path: up to `frames` (at most maxOutFrames) output frames
    // into `out`, pulling the source as needed. Fewer when the source has no
    // more for now or has ended (then, once the filter's tail is out, drained()).
    int process(float *out, int frames, Channel &source);
    bool drained() const { return m_flushed && m_avail < m_index + m_filter.half + 1; }
    // Real-time path: the last process() gave only silence (zeros).
    bool silent() const { return m_silent; }
    // Forgets the history (after the source seeks).
    void reset();
    int inRate() const { return m_filter.inRate; }
    int chans() const { return m_chans; }

private:
    bool fill(int64_t need, int remaining, Channel &source);
    const float *coefficients();
    void convolveStereo(const float *coef, const float *in, float *out) const;
    void convolve(const float *coef, const float *in, float *out) const;

    const std::shared_ptr<const ResamplerDesign> m_design;
    const ResamplerDesign &m_filter;
    int m_chans;
    std::vector<float> m_coef;
    std::vector<float> m_buffer; // m_capacity frames
    int m_capacity;
    int m_avail = 0;  // frames held
    int m_zerosFrom = 0; // the held frames from here on are known silence
    int m_index = 0;  // buffer frame at or before the next output's time
    int64_t m_phase = 0; // next output's time past m_index, in 1/m_up frames
    bool m_flushed = false;
    bool m_silent = false;
};

} // namespace dj::audiolayer
