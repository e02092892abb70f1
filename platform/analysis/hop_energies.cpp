#include "platform/analysis/hop_energies.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kHopSeconds = 0.01;
constexpr double kLowBandHz = 150.0;
constexpr double kUpperBandHz = 1500.0;
constexpr double kLowBandRate = 5512.5; // about the rate the low band is filtered at

// The coefficient of a one-pole low-pass at `hz` run on every `group`-th frame.
float onePole(double hz, int group, double rate) { return float(1.0 - std::exp(-2.0 * M_PI * hz * group / rate)); }
} // namespace

HopEnergies::HopEnergies(float sampleRate, Upper upper)
    : m_band(upper), m_hop(std::max(1, int(std::lround(kHopSeconds * sampleRate)))),
      m_group(std::max(1, int(std::lround(sampleRate / kLowBandRate)))),
      m_low(onePole(kLowBandHz, m_group, sampleRate)), m_upperHigh(onePole(kLowBandHz, 1, sampleRate)),
      m_upperLow(onePole(kUpperBandHz, 1, sampleRate))
{
}

void HopEnergies::process(const float *mono, int frames)
{
    // The filters and sums run in locals: the members could alias the input
    // for all the compiler knows, and would be stored and loaded every frame.
    TwoPoles low = m_low, upperHigh = m_upperHigh, upperLow = m_upperLow;
    float groupSum = m_groupSum;
    int groupFill = m_groupFill;
    double lowSum = m_lowSum, upperSum = m_upperSum;
    int hopFill = m_hopFill;
    for (int i = 0; i < frames; ++i) {
        const float x = mono[i];
        if (m_band == FullBand) {
            upperSum += double(x) * x;
        } else {
            const float band = upperLow.lowPass(upperHigh.highPass(x));
            upperSum += double(band) * band;
        }
        groupSum += x;
        if (++groupFill == m_group) {
            const float y = low.lowPass(groupSum / float(m_group));
            lowSum += double(y) * y * m_group;
            groupSum = 0.0f;
            groupFill = 0;
        }
        if (++hopFill == m_hop) {
            endHop(lowSum, upperSum);
            lowSum = upperSum = 0.0;
            hopFill = 0;
        }
    }
    m_low = low;
    m_upperHigh = upperHigh;
    m_upperLow = upperLow;
    m_groupSum = groupSum;
    m_groupFill = groupFill;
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
