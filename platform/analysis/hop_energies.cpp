#include "platform/analysis/hop_energies.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kHopSeconds = 0.01;
constexpr double kLowBandHz = 150.0;
constexpr double kUpperBandHz = 1500.0;
// About the rates the bands are filtered at, on the means of groups of frames.
constexpr double kLowBandRate = 5512.5;
constexpr double kUpperBandRate = 11025.0;

int groupFor(float sampleRate, double bandRate) { return std::max(1, int(std::lround(sampleRate / bandRate))); }

// The coefficient of a one-pole low-pass at `hz` run on every `group`-th frame.
float onePole(double hz, int group, double rate) { return float(1.0 - std::exp(-2.0 * M_PI * hz * group / rate)); }
} // namespace

HopEnergies::HopEnergies(float sampleRate, Upper upper)
    : m_band(upper), m_hop(std::max(1, int(std::lround(kHopSeconds * sampleRate)))),
      m_low(groupFor(sampleRate, kLowBandRate)), m_upper(groupFor(sampleRate, kUpperBandRate)),
      m_lowPass(onePole(kLowBandHz, m_low.frames, sampleRate)),
      m_upperHighPass(onePole(kLowBandHz, m_upper.frames, sampleRate)),
      m_upperLowPass(onePole(kUpperBandHz, m_upper.frames, sampleRate))
{
}

void HopEnergies::process(const float *mono, int frames)
{
    // The filters and sums run in locals: the members could alias the input
    // for all the compiler knows, and would be stored and loaded every frame.
    Group low = m_low, upper = m_upper;
    TwoPoles lowPass = m_lowPass, upperHighPass = m_upperHighPass, upperLowPass = m_upperLowPass;
    double lowSum = m_lowSum, upperSum = m_upperSum;
    int hopFill = m_hopFill;
    for (int i = 0; i < frames; ++i) {
        const float x = mono[i];
        if (low.add(x)) {
            const float y = lowPass.lowPass(low.mean);
            lowSum += double(y) * y * low.frames;
        }
        if (m_band == FullBand) {
            upperSum += double(x) * x;
        } else if (upper.add(x)) {
            const float y = upperLowPass.lowPass(upperHighPass.highPass(upper.mean));
            upperSum += double(y) * y * upper.frames;
        }
        if (++hopFill == m_hop) {
            endHop(lowSum, upperSum);
            lowSum = upperSum = 0.0;
            hopFill = 0;
        }
    }
    m_low = low;
    m_upper = upper;
    m_lowPass = lowPass;
    m_upperHighPass = upperHighPass;
    m_upperLowPass = upperLowPass;
    m_lowSum = lowSum;
    m_upperSum = upperSum;
    m_hopFill = hopFill;
}

void HopEnergies::finish()
{
    if (m_hopFill > 0)
        endHop(m_lowSum, m_upperSum);
    m_lowSum = m_upperSum = 0.0;
    m_hopFill = 0;
}

void HopEnergies::endHop(double lowSum, double upperSum)
{
    m_lowEnergies.push_back(float(lowSum / m_hop));
    m_upperEnergies.push_back(float(upperSum / m_hop));
}

} // namespace dj::analysis
