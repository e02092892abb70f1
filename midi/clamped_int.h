#pragma once

#include <QtGlobal>

#include <climits>
#include <cmath>

namespace dj::midi {

// A double of the controllers' value scales as an int: truncated, clamped to
// int's range, 0 for NaN (mapping files and devices may hand us anything).
inline int clampedInt(double number)
{
    if (std::isnan(number))
        return 0;
    return int(qBound(double(INT_MIN), number, double(INT_MAX)));
}

} // namespace dj::midi
