// The crossfader's curves: the gains each side gets at a position, by curve,
// slope, reversed sides, automix and the on/off switch.

#include "audio/crossfader_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dj::audio {
namespace {

// The automix curves the engine builds.
QPolygonF automixFirst()
{
    // The x axis is the fader's travel from 0 to 1 and y is how much is taken away, so the gain is
    // 1 - y. At the centre y is (0.5 - 0.378788) / 0.621212 = 0.19512, which gives the 0.80488
    // expected below.
    return QPolygonF() << QPointF(0, 0) << QPointF(0.378788, 0) << QPointF(1, 1);
}

QPolygonF automixSecond()
{
    // Read the same way: at the centre y is 1 - 0.5 / 0.636364 = 0.214286, so the gain is
    // 0.785714.
    return QPolygonF() << QPointF(0, 1) << QPointF(0.636364, 0) << QPointF(1, 0);
}

CrossfaderGains gainsAt(float position, const CrossfaderSetup &setup, float slope = 0.5f)
{
    // Builds new tables for each call, so these tests do not depend on the slope last published
    // for the program.
    return crossfaderCurveGains(position, setup, makeCrossfaderCurveTables(slope), automixFirst(), automixSecond());
}

// These values are used both as the curve in a CrossfaderSetup and as the index into the tables'
// first and second curves, so the two must agree.
constexpr int kMix = 0;
constexpr int kScratch = 1;

TEST(CrossfaderCurves, GainsAtTheEdgesOfEachCurve)
{
    const struct
    {
        const char *what;
        // The fields are, in order: crossfader on, curve, sides reversed, automix.
        CrossfaderSetup setup;
        float position;
        float first, second;
    } cases[] = {
        {"mix, full left", {true, kMix, false, false}, 0.0f, 1.0f, 0.0f},
        {"mix, full right", {true, kMix, false, false}, 100.0f, 0.0f, 1.0f},
        // y = 0.0414 on both sides by the interpolation rule.
        {"mix, centre", {true, kMix, false, false}, 50.0f, 0.9586f, 0.9586f},
        // The first side bends from 25; the second has risen to 0.9172 by then.
        {"mix, at the first side's bend", {true, kMix, false, false}, 25.0f, 1.0f, 0.9172f},
        {"scratch, first side full at 99.8", {true, kScratch, false, false}, 99.8f, 1.0f, 1.0f},
        {"scratch, first side silent at 100", {true, kScratch, false, false}, 100.0f, 0.0f, 1.0f},
        {"scratch, second side silent at 0", {true, kScratch, false, false}, 0.0f, 1.0f, 0.0f},
        {"scratch, second side full from 0.2", {true, kScratch, false, false}, 0.2f, 1.0f, 1.0f},
        {"reversed mix, full left", {true, kMix, true, false}, 0.0f, 0.0f, 1.0f},
        {"reversed scratch, full right", {true, kScratch, true, false}, 100.0f, 1.0f, 0.0f},
        {"disabled, full left", {false, kMix, false, false}, 0.0f, 1.0f, 1.0f},
        {"disabled scratch, full right", {false, kScratch, false, true}, 100.0f, 1.0f, 1.0f},
        // Automix ignores the configured curve and the reversed sides.
        {"automix, full left", {true, kScratch, true, true}, 0.0f, 1.0f, 0.0f},
        {"automix, centre", {true, kScratch, true, true}, 50.0f, 0.80488f, 0.785714f},
        {"automix, full right", {true, kMix, false, true}, 100.0f, 0.0f, 1.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CrossfaderGains gains = gainsAt(c.position, c.setup);
        // The expected gains are rounded to four to six places, so they are compared within 1e-4.
        EXPECT_NEAR(gains.first, c.first, 1e-4);
        EXPECT_NEAR(gains.second, c.second, 1e-4);
    }
}

TEST(CrossfaderCurves, TheSlopeBendsTheMixCurvesAsMirrorImages)
{
    // For a slope s the first side bends at x = (1 - s) / 2 and again at x = 1 - s * s / 2, y =
    // 0.414 * s * s. With s = 0.5 that is (0.25, 0) and (0.875, 0.1035). The second side has the
    // same points at 1 - x and therefore in reverse order: second1 mirrors first2, and second2
    // mirrors first1.
    const struct
    {
        float slope;
        QPointF first1, first2, second1, second2;
    } cases[] = {
        {0.01f, {0.495, 0}, {0.99995, 0.0000414}, {0.00005, 0.0000414}, {0.505, 0}},
        {0.25f, {0.375, 0}, {0.96875, 0.025875}, {0.03125, 0.025875}, {0.625, 0}},
        {0.5f, {0.25, 0}, {0.875, 0.1035}, {0.125, 0.1035}, {0.75, 0}},
        {0.75f, {0.125, 0}, {0.71875, 0.232875}, {0.28125, 0.232875}, {0.875, 0}},
        {0.99f, {0.005, 0}, {0.50995, 0.4057614}, {0.49005, 0.4057614}, {0.995, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slope);
        const CrossfaderCurveTables tables = makeCrossfaderCurveTables(c.slope);
        const QPolygonF &first = tables.first[kMix];
        const QPolygonF &second = tables.second[kMix];
        // Asserted before the points are indexed. A mix curve has two fixed ends and two points
        // that move with the slope.
        ASSERT_EQ(first.size(), 4);
        ASSERT_EQ(second.size(), 4);
        EXPECT_EQ(first[0], QPointF(0, 0));
        EXPECT_EQ(first[3], QPointF(1, 1));
        EXPECT_EQ(second[0], QPointF(0, 1));
        EXPECT_EQ(second[3], QPointF(1, 0));
        const std::pair<QPointF, QPointF> points[] = {
            {first[1], c.first1}, {first[2], c.first2}, {second[1], c.second1}, {second[2], c.second2}};
        for (const auto &[got, expected] : points) {
            EXPECT_NEAR(got.x(), expected.x(), 1e-6);
            EXPECT_NEAR(got.y(), expected.y(), 1e-6);
        }
    }
}

TEST(CrossfaderCurves, ASmallSlopeKeepsFullLevelAlmostToTheEnd)
{
    const CrossfaderSetup mix{true, kMix, false, false};
    // With slope 0.01 the last bend lies at x = 0.99995. At 99.99 the first side has lost only
    // about 0.00004, and nearly the whole drop falls in the last 0.005 of the travel.
    EXPECT_NEAR(gainsAt(99.99f, mix, 0.01f).first, 1.0f, 1e-4);
    EXPECT_NEAR(gainsAt(100.0f, mix, 0.01f).first, 0.0f, 1e-6);
    EXPECT_NEAR(gainsAt(0.01f, mix, 0.01f).second, 1.0f, 1e-4);
}

TEST(CrossfaderCurves, PositionsOutsideTheTravelTakeItsEnds)
{
    const CrossfaderSetup mix{true, kMix, false, false};
    // The position is held to 0 to 100 before the curve is read, so -20 gives the gains of 0 and
    // 250 those of 100.
    const CrossfaderGains below = gainsAt(-20.0f, mix);
    const CrossfaderGains above = gainsAt(250.0f, mix);
    EXPECT_FLOAT_EQ(below.first, 1.0f);
    EXPECT_FLOAT_EQ(below.second, 0.0f);
    EXPECT_FLOAT_EQ(above.first, 0.0f);
    EXPECT_FLOAT_EQ(above.second, 1.0f);
}

TEST(CrossfaderCurves, APublishedSlopeReplacesTheProgramsMixCurvesWhole)
{
    // Holds the tables across the publish. Publishing puts new tables in their place instead of
    // changing these, so a reader in the middle of its work sees one consistent set.
    const std::shared_ptr<const CrossfaderCurveTables> before = crossfaderCurveTables().get();
    publishCrossfaderSlope(0.25f);
    const std::shared_ptr<const CrossfaderCurveTables> after = crossfaderCurveTables().get();
    // A reader holding the old tables keeps them unchanged.
    EXPECT_NEAR(before->first[kMix][1].x(), 0.25, 1e-6);
    // (1 - 0.25) / 2 = 0.375, where the old tables have (1 - 0.5) / 2 = 0.25. The scratch curves
    // do not depend on the slope.
    EXPECT_NEAR(after->first[kMix][1].x(), 0.375, 1e-6);
    EXPECT_EQ(after->first[kScratch], before->first[kScratch]);
    // The tables belong to the whole program. This restores the slope of 0.5 that the check on the
    // old tables expects at the start.
    publishCrossfaderSlope(0.5f);
}

} // namespace
} // namespace dj::audio
