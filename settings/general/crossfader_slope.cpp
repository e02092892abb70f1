#include "settings/general/crossfader_slope.h"

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

constexpr float kLowestSlope = 0.01f;
constexpr float kHighestSlope = 0.99f;

} // namespace

float crossfaderSlopeOfSlider(int position)
{
    return std::clamp(float(position) / 100.0f, kLowestSlope, kHighestSlope);
}

int crossfaderSliderOfSlope(float slope)
{
    // The small lift keeps a stored 0.29 (28.999998 hundredths as a float) at 29.
    const float hundredths = std::floor(slope * 100.0f + 0.001f);
    return int(std::clamp(hundredths, float(kCrossfaderSlopeSliderMinimum), float(kCrossfaderSlopeSliderMaximum)));
}

QString crossfaderSlopeText(int position)
{
    return QString::number(position) + QStringLiteral(" %");
}

} // namespace dj
