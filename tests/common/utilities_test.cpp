/*
 * Runs the shared helpers against fixed tables of inputs and results, many of them on or right
 * beside a boundary. Helpers that come in pairs are also run through each other, so a month name
 * or a level must survive the trip there and back. The tests are independent of each other; the
 * one that changes the process-wide default locale puts it back before it checks anything.
 */
#include "common/utilities.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

namespace dj::common {
namespace {

TEST(UtilitiesTest, MonthNames)
{
    EXPECT_TRUE(monthName(0).isEmpty());
    EXPECT_TRUE(monthName(13).isEmpty());
    EXPECT_TRUE(monthName(-1).isEmpty());
    EXPECT_EQ(monthName(1), QStringLiteral("January"));
    EXPECT_EQ(monthName(9), QStringLiteral("September"));
    EXPECT_EQ(monthName(12), QStringLiteral("December"));
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(parseMonthName(monthName(month)), month) << month;
        EXPECT_EQ(parseMonthName(monthName(month).toUpper()), month) << month;
    }

    // Only the full name matches, in any letter case: an abbreviation, a leading space, an extra
    // letter and the empty text all give -1.
    const struct
    {
        const char *text;
        int month;
    } cases[] = {
        {"march", 3}, {"MaRcH", 3}, {"Mar", -1}, {"", -1}, {" March", -1}, {"Marchx", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseMonthName(QString::fromLatin1(c.text)), c.month) << c.text;
}

TEST(UtilitiesTest, LevelFromValue)
{
    // A level includes its lower threshold: 0.9598262 is still level 1 and 0.9598263 already level
    // 2. Zero of either sign is a level of its own, while a negative value falls into level 1.
    const struct
    {
        float value;
        int level;
    } cases[] = {
        {0.0f, 0},        {-0.0f, 0},       {-1.0f, 1},       {0.5f, 1},
        {0.9598262f, 1},  {0.9598263f, 2},  {1.10504f, 3},    {1.2f, 3},
        {1.2705076f, 4},  {1.51239f, 5},    {1.7859911f, 5},  {1.7859912f, 6},
        {5.0f, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(levelFromValue(c.value), c.level) << c.value;
}

TEST(UtilitiesTest, ValueFromLevel)
{
    // Levels 1 to 5 give a value 0.001 under the threshold of the next level, so level 2 gives
    // 1.10504 - 0.001 = 1.10404. Level 6 has no next threshold and gives 1.7859912 + 0.001.
    // Keeping off the thresholds lets each value map back to its own level.
    const float expected[] = {0.9588263f, 1.10404f, 1.2695076f, 1.51139f, 1.7849912f, 1.7869912f};
    for (int level = 1; level <= 6; ++level) {
        EXPECT_FLOAT_EQ(valueFromLevel(level), expected[level - 1]) << level;
        EXPECT_EQ(levelFromValue(valueFromLevel(level)), level);
    }
    EXPECT_EQ(valueFromLevel(0), 0.0f);
    EXPECT_EQ(valueFromLevel(7), 0.0f);
    EXPECT_EQ(valueFromLevel(-3), 0.0f);
}

TEST(UtilitiesTest, BeatSizes)
{
    ASSERT_EQ(beatSizes.size(), 12u);
    for (size_t i = 0; i < beatSizes.size(); ++i) {
        const BeatSize &size = beatSizes[i];
        EXPECT_EQ(size.index, int(i) + 1);
        // The sizes double from entry to entry: index 0 is 2^-5 = 1/32, index 5 is 1 and index 11
        // is 2^6 = 64.
        EXPECT_DOUBLE_EQ(size.beats, std::pow(2.0, int(i) - 5)) << size.label;
        EXPECT_TRUE(isValidBeatSize(size.beats)) << size.label;
    }
    EXPECT_STREQ(beatSizes[0].label, "1/32");
    EXPECT_STREQ(beatSizes[4].label, "1/2");
    EXPECT_STREQ(beatSizes[11].label, "64");

    // 1/64 and 128 lie one doubling outside the table and 3 lies between two entries. NaN equals
    // nothing, so it has to be refused as well.
    for (double beats : {0.0, 0.3, 128.0, 3.0, -1.0, 1.0 / 64.0, std::nan("")})
        EXPECT_FALSE(isValidBeatSize(beats)) << beats;
}

TEST(UtilitiesTest, InterpolateCurve)
{
    const QVector<QPointF> twoPoints{{0, 0}, {1, 1}};
    const QVector<QPointF> knee{{0, 0}, {0.5, 1}, {1, 1}};
    const QVector<QPointF> step{{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}};
    const struct
    {
        // On the knee curve the first segment has slope 2, which takes x = -0.5 down to -1. Fewer
        // than two points make no segment, and x comes back unchanged.
        double x;
        QVector<QPointF> points;
        double y;
    } cases[] = {
        {0.5, {}, 0.5},
        {0.7, {{0, 1}}, 0.7},
        {0.5, {{0, 1}, {1, 0}}, 0.5},
        {0.5, knee, 1.0},
        {0.25, knee, 0.5},
        {0.75, knee, 1.0},
        {0.0, knee, 0.0},
        {-0.5, knee, -1.0},  // extrapolates the first segment
        {1.0, knee, 1.0},
        {1.5, knee, 1.5},    // beyond the last point: x unchanged
        {0.5, step, 0.2},    // closed by the first point at 0.5
        {0.75, step, 0.9},   // segment after the vertical step
        {0.5, {{0.5, 0.3}, {0.5, 0.6}, {1, 1}}, 0.3}, // zero-width segment
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(interpolateCurve(c.x, c.points), c.y) << c.x << " over " << c.points.size();
    EXPECT_DOUBLE_EQ(interpolateCurve(0.25, twoPoints), 0.25);
}

TEST(UtilitiesTest, CreateUuidForm)
{
    // The version digit is fixed at 4 and the variant digit at 8, which is narrower than the 8, 9,
    // a or b the UUID standard allows.
    const QRegularExpression form(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString uuid = createUuid();
        ASSERT_TRUE(form.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(UtilitiesTest, FormatNumber)
{
    // Truncation cuts toward zero, so -2.7 gives -2. With an offset of 1, 1.999 gives 2.09 where
    // plain truncation would give 1.99; an offset of -1 adds nothing. Negative decimals count as
    // 0.
    const struct
    {
        double x;
        int decimals;
        bool truncate;
        int offsetDigits;
        const char *text;
    } cases[] = {
        {1.239, 2, true, 0, "1.23"},
        {1.239, 2, false, 0, "1.24"},
        {1.2, 1, false, 2, "1.2"},
        {1.999, 2, true, 1, "2.09"},
        {1.25, 1, true, -1, "1.2"},
        {-1.239, 2, true, 0, "-1.23"},
        {-1.239, 2, false, 0, "-1.24"},
        {-2.7, 0, true, 0, "-2"},
        {2.7, 0, false, 0, "3"},
        {3.0, 3, false, 0, "3.000"},
        {128.5, 1, true, 0, "128.5"},
        {0.7, -2, false, 0, "1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatNumber(c.x, c.decimals, c.truncate, c.offsetDigits).toStdString(),
                  std::string(c.text))
                << c.x << " decimals " << c.decimals << " truncate " << c.truncate;
    }
}

TEST(UtilitiesTest, FormatNumberIgnoresDefaultLocale)
{
    // A default-constructed QLocale copies the current default, which is what gets restored. A
    // format that followed the German default would write 1.234,50.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = formatNumber(1234.5, 2, false, 0);
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("1234.50"));
}

TEST(UtilitiesTest, DpiScaleIsPositive)
{
    const double scale = getDpiScale();
    EXPECT_GT(scale, 0.0);
    EXPECT_TRUE(std::isfinite(scale));
}

} // namespace
} // namespace dj::common
