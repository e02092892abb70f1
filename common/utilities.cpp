/*
 * Stateless helpers that convert between values and their text or level forms, shape curves,
 * create identifiers and derive a display scale. Month and level conversions read the constant
 * tables below in both directions, so an edit to a table changes both. Input outside a function's
 * range yields a fallback value rather than an error.
 */
#include "common/utilities.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>

#include <cmath>

namespace dj::common {

namespace {

constexpr std::array<const char *, 12> monthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Lower bounds of energy levels 2 to 6.
constexpr std::array<float, 5> levelThresholds{
    0.9598263f, 1.10504f, 1.2705076f, 1.51239f, 1.7859912f,
};

} // namespace

QString monthName(int month)
{
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(monthNames[month - 1]);
}

int parseMonthName(const QString &text)
{
    for (int i = 0; i < int(monthNames.size()); ++i) {
        if (text.compare(QLatin1String(monthNames[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return -1;
}

int levelFromValue(float value)
{
    if (value == 0.0f)
        return 0;
    int level = 1;
    // Each threshold reached adds one level, so 1.2 passes the first two and gives 3. Negative
    // values and NaN pass none and stay at 1.
    for (float threshold : levelThresholds) {
        if (value >= threshold)
            ++level;
    }
    return level;
}

float valueFromLevel(int level)
{
    // Levels 1 to 5 sit just below their upper bound: level 2 gives 1.10504 - 0.001 = 1.10404.
    // Level 6 has no upper bound, so it steps above the last threshold instead.
    if (level >= 1 && level <= 5)
        return levelThresholds[level - 1] - 0.001f;
    if (level == 6)
        return levelThresholds[4] + 0.001f;
    return 0.0f;
}

bool isValidBeatSize(double beats)
{
    for (const BeatSize &size : beatSizes) {
        if (size.beats == beats)
            return true;
    }
    return false;
}

double interpolateCurve(double x, const QVector<QPointF> &points)
{
    if (points.size() <= 2)
        return x;
    for (int i = 1; i < points.size(); ++i) {
        const QPointF &end = points.at(i);
        // The first end point at or beyond x picks the segment; an x before the first point
        // extends the first segment backwards.
        if (end.x() < x)
            continue;
        const QPointF &start = points.at(i - 1);
        const double width = end.x() - start.x();
        // Only the first two points can get here with equal x; this avoids dividing by zero.
        if (width == 0.0)
            return start.y();
        return start.y() + (x - start.x()) * (end.y() - start.y()) / width;
    }
    return x;
}

QString createUuid()
{
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), int(words.size()));
    std::array<quint8, 16> bytes;
    for (int i = 0; i < 16; ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    bytes[6] = quint8(0x40 | (bytes[6] & 0x0f));
    bytes[8] = quint8(0x80 | (bytes[8] & 0x0f));

    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return text;
}

QString formatNumber(double x, int decimals, bool truncate, int offsetDigits)
{
    decimals = qMax(decimals, 0);
    if (offsetDigits >= 1)
        x += std::pow(10.0, -offsetDigits);
    // The offset must come first: 0.29 * 100 falls just under 29 and would be cut to 0.28.
    if (truncate) {
        const double factor = std::pow(10.0, decimals);
        const double scaled = x * factor;
        // If scaling overflows, x is left uncut.
        if (std::isfinite(scaled))
            x = std::trunc(scaled) / factor;
    }
    // QString::number ignores the default locale, so the separator is always '.'.
    return QString::number(x, 'f', decimals);
}

double getDpiScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double dpi = screen->logicalDotsPerInch();
    // The negated test also catches NaN.
    if (!(dpi > 0.0))
        return 1.0;
    return 96.0 / dpi;
}

} // namespace dj::common
