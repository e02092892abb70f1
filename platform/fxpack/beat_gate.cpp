/*
 * Multiplies audio by an on/off pattern locked to the beat. process turns tempo and phase into a
 * position in beats for each frame, rawGain maps that to a gain, and the mean of the last kHistory
 * gains scales all channels alike. Position and history carry over between blocks, so blocks must
 * arrive in playing order.
 */
#include "platform/fxpack/beat_gate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dj::fxpack {

// Each magnitude cuts a beat into an even number of slices, so the pattern joins up from beat to
// beat.
const double BeatGate::kSliceBeats[kRateCount] = {-0.5, 0.5, 0.25, 0.125, 0.0625, 0.03125};
const char *const BeatGate::kRateTexts[kRateCount] = {"-1/2", "1/2", "1/4", "1/8", "1/16", "1/32"};

namespace {

constexpr double kLongestEdgeMs = 60000.0;

} // namespace

BeatGate::BeatGate(int rate)
    : m_rate(rate)
{
    reset();
}

void BeatGate::reset()
{
    std::fill(std::begin(m_history), std::end(m_history), 0.0);
    m_historyIndex = 0;
    m_gainSum = 0.0;
    m_lastPhase = 0.0;
    m_position = 0.0;
    m_smoothedGain = 1.0;
    m_rateIndex = 2;
    // The setters derive the frame lengths from m_rate, so the rate must be set before reset runs.
    setDecayTime(3.0);
    setRampTime(3.0);
}

int BeatGate::lengthOf(double ms, int rate)
{
    return int(double(rate) * (ms / 1000.0) + 0.5);
}

void BeatGate::setDecayTime(double ms)
{
    m_decayTime = std::isfinite(ms) ? std::clamp(ms, 0.0, kLongestEdgeMs) : 0.0;
    m_decayLength = lengthOf(m_decayTime, m_rate);
}

void BeatGate::setRampTime(double ms)
{
    m_rampTime = std::isfinite(ms) ? std::clamp(ms, 0.0, kLongestEdgeMs) : 0.0;
    m_rampLength = lengthOf(m_rampTime, m_rate);
}

void BeatGate::setRateIndex(int index)
{
    m_rateIndex = std::clamp(index, 0, kRateCount - 1);
}

void BeatGate::setSampleRate(int rate)
{
    m_rate = rate;
    m_decayLength = lengthOf(m_decayTime, rate);
    m_rampLength = lengthOf(m_rampTime, rate);
}

const char *BeatGate::rateText(int index)
{
    return kRateTexts[std::clamp(index, 0, kRateCount - 1)];
}

// Even slices are open. In odd ones the higher edge wins: with s = 24000, slice 0.25 and a
// 144-frame decay, t = 1.2515 is 36 frames into slice 5, so fall is 0.75.
double BeatGate::rawGain(double t, double s, double slice) const
{
    const double k = std::floor(t / slice);
    if (std::fmod(k, 2.0) == 0.0)
        return 1.0;
    const double since = (t - k * slice) * s;
    const double left = slice * s - since;
    // With an infinite s both comparisons fail, leaving 0 rather than NaN.
    const double fall = m_decayLength > since ? (m_decayLength - since) / m_decayLength : 0.0;
    const double rise = m_rampLength > left ? (m_rampLength - left) / m_rampLength : 0.0;
    return rise > fall ? rise : fall;
}

void BeatGate::process(float *const *channels, int channelCount, int frames, double bpm, double phase, bool bypassed)
{
    const double s = std::isfinite(bpm) && bpm > 0.0 ? double(m_rate) * (60.0 / bpm) : INFINITY;
    const double p = std::isfinite(phase) ? phase : -1.0;
    const double b = frames / s;
    double start;
    // A changed phase is the position at the block's end, hence p - b; a repeated one lets the
    // gate run on.
    if (p != m_lastPhase) {
        m_lastPhase = p;
        start = p - b;
    } else {
        start = m_position;
    }
    // The pattern repeats every beat: the position is kept within one.
    m_position = start + b;
    m_position -= std::floor(m_position);
    const double entry = kSliceBeats[m_rateIndex];
    const double slice = std::fabs(entry);
    const double offset = entry < 0.0 ? slice : 0.0;
    for (int i = 0; i < frames; ++i) {
        // The extra beat lifts a slightly negative start above 0 without altering the pattern.
        const double t = i / s + (offset + (start + 1.0));
        const double gain = rawGain(t, s, slice);
        m_historyIndex = (m_historyIndex + 1) % kHistory;
        // The index has just moved to the oldest gain, which leaves the sum before being
        // overwritten.
        m_gainSum -= m_history[m_historyIndex];
        m_history[m_historyIndex] = gain;
        m_gainSum = gain + m_gainSum;
        m_smoothedGain = m_gainSum / kHistory;
        if (bypassed)
            continue;
        for (int c = 0; c < channelCount; ++c) {
            float &sample = channels[c][i];
            sample = std::isfinite(sample) ? float(double(sample) * m_smoothedGain) : 0.0f;
        }
    }
}

} // namespace dj::fxpack
