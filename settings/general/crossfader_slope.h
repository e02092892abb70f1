#pragma once

// The mixer page's slope slider: its positions (1 .. 100, percent) and the
// slope of the mix curves they stand for.

#include <QString>

namespace dj {

constexpr int kCrossfaderSlopeSliderMinimum = 1;
constexpr int kCrossfaderSlopeSliderMaximum = 100;

// position / 100, held to 0.01 .. 0.99: the slider's ends give 0.01 and 0.99.
float crossfaderSlopeOfSlider(int position);

// The slider position that shows slope: its whole hundredths, within the
// slider's range.
int crossfaderSliderOfSlope(float slope);

// The slider's value as its label shows it: "55 %".
QString crossfaderSlopeText(int position);

} // namespace dj
