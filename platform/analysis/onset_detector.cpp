/*
 * Turns blocks of planar audio into a time-ordered list of onsets. The input is checked and mixed
 * to mono, then the detector copies the mono samples into a ring and sums their energy per hop.
 * Each finished hop compares the newest four hops with the four before them, and the strongest
 * rise waits as the single pending candidate until a gap has passed since it. Placing it goes back
 * to the ring to find the exact sample, so the ring has to outlast that wait. finish() must follow
 * the last block, or an onset still pending is lost.
 */
#include "platform/analysis/onset_detector.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kHopSeconds = 64.0 / 44100.0;
constexpr int kWindowHops = 4;       // the compared windows, in hops (4 hops of the 8 kept)
constexpr double kGapSeconds = 0.03; // rises closer than this are one onset
constexpr double kRise = 2.0;        // energy ratio of an onset (3 dB)
constexpr double kFloor = 1e-8;      // mean square of -80 dBFS
constexpr double kAccentHz = 1500.0;
constexpr double kHighShare = 0.1; // how much of the full band's rise counts towards the accent

// A power of two lets a frame number become a ring index with a plain mask; 5206 frames, the need
// at 44.1 kHz, give 8192.
size_t ringSizeFor(int64_t frames)
{
    size_t size = 1024;
    while (size < size_t(frames))
        size <<= 1;
    return size;
}
} // namespace

void mixToMono(const float *const *channels, int channelCount, int frames, float *mono)
{
    std::copy_n(channels[0], frames, mono);
    for (int c = 1; c < channelCount; ++c) {
        const float *in = channels[c];
        for (int i = 0; i < frames; ++i)
            mono[i] += in[i];
    }
    if (channelCount > 1) {
        const float scale = 1.0f / float(channelCount);
        for (int i = 0; i < frames; ++i)
            mono[i] *= scale;
    }
}

// The buffer only grows, so past `frames` it may still hold an earlier, longer block. A refused
// block leaves both the mix and the frame count as they were.
int MonoInput::mix(const float *const *channels, int frames)
{
    if (m_closed)
        return KIT_NOT_READY;
    if (!channels || frames < 0 || std::any_of(channels, channels + m_channels, [](auto c) { return !c; }))
        return KIT_INVALID_ARGUMENT;
    if (m_mono.size() < size_t(frames))
        m_mono.resize(size_t(frames));
    mixToMono(channels, m_channels, frames, m_mono.data());
    // A broken decoder's NaN or infinity would stay in every filter and sum after it.
    std::replace_if(m_mono.begin(), m_mono.begin() + frames, [](float x) { return !std::isfinite(x); }, 0.0f);
    m_frames += frames;
    return KIT_OK;
}

// Relies on the declaration order of the members: the window needs the hop, the gap needs the
// window. At 44.1 kHz they are 64, 256 and 1323 frames. The gap is at least eight hops and placing
// moves an onset by two at most, so onsets stay in time order.
OnsetDetector::OnsetDetector(float sampleRate)
    : m_hop(std::max(4, int(std::lround(kHopSeconds * sampleRate)))), m_window(kWindowHops * m_hop),
      m_gap(std::max<int64_t>(2 * m_window, std::llround(kGapSeconds * sampleRate))), m_floor(kFloor),
      m_lowPass(float(1.0 - std::exp(-2.0 * M_PI * kAccentHz / sampleRate)))
{
    // A pending onset is placed a gap after it, looking a window and two hops either side.
    m_ring.assign(ringSizeFor(2 * (m_gap + 4 * m_window + 4 * m_hop)), 0.0f);
    m_ringMask = m_ring.size() - 1;
}

void OnsetDetector::process(const float *mono, int frames)
{
    while (frames > 0) {
        // Stops at the hop's end, so hops start at multiples of m_hop however the input is cut
        // into blocks.
        const int count = std::min(frames, m_hop - m_hopFill);
        const size_t at = size_t(m_frames) & m_ringMask;
        const size_t head = std::min(size_t(count), m_ring.size() - at);
        std::copy_n(mono, head, m_ring.begin() + ptrdiff_t(at));
        std::copy_n(mono + head, size_t(count) - head, m_ring.begin());
        // Four running sums, so that the additions do not wait for each other.
        double sums[4] = {};
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += double(mono[i + lane]) * mono[i + lane];
        }
        for (; i < count; ++i)
            sums[0] += double(mono[i]) * mono[i];
        m_hopEnergy += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        m_frames += count;
        m_hopFill += count;
        mono += count;
        frames -= count;
        if (m_hopFill == m_hop)
            endHop();
    }
}

void OnsetDetector::finish()
{
    if (m_pending.frame >= 0)
        place(m_pending);
    m_pending = {};
}

void OnsetDetector::endHop()
{
    // The mask keeps eight hops, just the two windows of four; longer windows need a larger array
    // and mask.
    m_hopEnergies[m_hops & 7] = m_hopEnergy;
    m_hopEnergy = 0.0;
    m_hopFill = 0;
    if (++m_hops < 2 * kWindowHops)
        return;
    const int64_t last = m_hops - 1;
    double after = 0.0;
    double before = 0.0;
    for (int k = 0; k < kWindowHops; ++k) {
        after += m_hopEnergies[(last - k) & 7];
        before += m_hopEnergies[(last - kWindowHops - k) & 7];
    }
    // When the first eight hops are in, `last` is 7: hops 4 to 7 are held against 0 to 3, and the
    // boundary is frame 4 * 64 = 256 at 44.1 kHz.
    const int64_t boundary = (last - kWindowHops + 1) * m_hop;
    // Added to both sides, the floor avoids a division by zero in silence and damps the ratio of
    // very faint sounds.
    const double quiet = m_floor * m_window;
    const double ratio = (after + quiet) / (before + quiet);
    // Comes before the new rise is judged, so that a rise beyond the gap starts its own onset
    // instead of competing with the old one.
    if (m_pending.frame >= 0 && boundary - m_pending.frame >= m_gap) {
        place(m_pending);
        m_pending = {};
    }
    // A stronger rise within the gap replaces the pending one and restarts the wait from its own
    // boundary; a weaker one is dropped.
    if (ratio > kRise && after - before > quiet && (m_pending.frame < 0 || ratio > m_pending.ratio))
        m_pending = {boundary, ratio};
}

void OnsetDetector::place(const Candidate &candidate)
{
    const int64_t oldest = std::max<int64_t>(0, m_frames - int64_t(m_ring.size()));
    // Both ends are clamped so that the window before and the window after lie within samples the
    // ring still holds.
    const int64_t first = std::max(candidate.frame - 2 * m_hop, oldest + m_window);
    const int64_t last = std::min(candidate.frame + 2 * m_hop, m_frames - m_window);
    if (first > last)
        return; // the input ended on the rise
    double before = 0.0;
    double after = 0.0;
    for (int64_t f = first - m_window; f < first; ++f)
        before += double(sample(f)) * sample(f);
    for (int64_t f = first; f < first + m_window; ++f)
        after += double(sample(f)) * sample(f);
    const double quiet = m_floor * m_window;
    Onset best{double(first), 0.0f};
    double bestRatio = -1.0;
    for (int64_t f = first;; ++f) {
        const double ratio = (after + quiet) / (before + quiet);
        // Strictly greater, so the earliest of equally good positions wins.
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = {double(f), float(std::sqrt(std::max(0.0, after - before) / m_window))};
        }
        // Leaves before the windows slide once more: after the last position the next sample may
        // not have been fed yet.
        if (f == last)
            break;
        const double x = sample(f);
        const double gone = sample(f - m_window);
        const double next = sample(f + m_window);
        // The sample at f passes from the later window to the earlier one, which saves summing
        // both again for each position.
        before += x * x - gone * gone;
        after += next * next - x * x;
    }
    // The accent's band only around the onset: two one-pole low-passes, settled
    // over a hop (many time constants) before the windows.
    const int64_t at = int64_t(best.frame);
    float low1 = 0.0f, low2 = 0.0f;
    double lowBefore = 0.0, lowAfter = 0.0;
    for (int64_t f = std::max(oldest, at - m_window - m_hop); f < at + m_window; ++f) {
        low1 += m_lowPass * (sample(f) - low1);
        low2 += m_lowPass * (low1 - low2);
        if (f >= at)
            lowAfter += double(low2) * low2;
        else if (f >= at - m_window)
            lowBefore += double(low2) * low2;
    }
    const double lowRise = std::max(0.0, lowAfter - lowBefore) / m_window;
    // With strength 0.5 and no rise in the low band this gives sqrt(0.1 * 0.25), about 0.16, so a
    // hat keeps roughly a third of its strength.
    best.accent = float(std::sqrt(lowRise + kHighShare * double(best.strength) * best.strength));
    m_onsets.push_back(best);
}

} // namespace dj::analysis
