#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

#include <array>

namespace dj::common {

// English month name for 1..12; an empty text for any other number.
QString monthName(int month);
// 1..12 for an English month name in any letter case, -1 otherwise.
int parseMonthName(const QString &text);

// Energy level 0..6 of a danceability value (0 only for exactly 0).
int levelFromValue(float value);
// A value inside the given level (1..6), so that levelFromValue maps it back; 0 otherwise.
float valueFromLevel(int level);

struct BeatSize
{
    const char *label;
    double beats;
    int index;
};

inline constexpr std::array<BeatSize, 12> beatSizes{{
    {"1/32", 1.0 / 32.0, 1},
    {"1/16", 1.0 / 16.0, 2},
    {"1/8", 1.0 / 8.0, 3},
    {"1/4", 1.0 / 4.0, 4},
    {"1/2", 1.0 / 2.0, 5},
    {"1", 1.0, 6},
    {"2", 2.0, 7},
    {"4", 4.0, 8},
    {"8", 8.0, 9},
    {"16", 16.0, 10},
    {"32", 32.0, 11},
    {"64", 64.0, 12},
}};

// True when the value is exactly one of the loop and snap lengths of beatSizes.
bool isValidBeatSize(double beats);

// Piecewise-linear curve through points sorted by x. With two points or fewer,
// or with x beyond the last point, x itself is returned.
double interpolateCurve(double x, const QVector<QPointF> &points);

// A random identifier in version-4 UUID text form, drawn from the system's
// cryptographically secure source.
QString createUuid();

// Fixed notation with exactly `decimals` decimals and '.' as separator.
// offsetDigits >= 1 first adds 10^-offsetDigits; truncate cuts toward zero
// instead of rounding.
QString formatNumber(double x, int decimals, bool truncate, int offsetDigits);

// 96 divided by the primary screen's logical DPI; 1.0 without a usable screen.
double getDpiScale();

} // namespace dj::common
