// The crossfader's curves: the gains each side gets at a position, by curve,
// slope, reversed sides, automix and the on/off switch; and the same curves
// and the decks' crossfader sides heard in the master mix of two decks.

#include "audio/engine/crossfader_curves.h"

#include "tests/audio/support/master_capture_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dj::audio {
namespace {

// The automix curves the engine builds.
QPolygonF automixFirst()
{
    // Points run over the travel from 0 to 1, and y is what is taken off the gain, so a side's
    // gain is 1 - y. At half travel y = (0.5 - 0.378788) / 0.621212 = 0.19512, which leaves the
    // first side a gain of 0.80488.
    return QPolygonF() << QPointF(0, 0) << QPointF(0.378788, 0) << QPointF(1, 1);
}

// Full attenuation at the left end falls to none at 0.636364: half travel gives y = 1 - 0.5 /
// 0.636364 = 0.214286, a gain of 0.785714. The bend does not mirror the first curve's, so the two
// gains differ at the centre.
QPolygonF automixSecond()
{
    return QPolygonF() << QPointF(0, 1) << QPointF(0.636364, 0) << QPointF(1, 0);
}

// Takes the position in percent of the travel and builds its own tables for the slope, so the
// result does not depend on the slope last published.
CrossfaderGains gainsAt(float position, const CrossfaderSetup &setup, float slope = 0.5f)
{
    return crossfaderCurveGains(position, setup, makeCrossfaderCurveTables(slope), automixFirst(), automixSecond());
}

// These numbers serve both as the curve in CrossfaderSetup and as the index into the tables' first
// and second curves, so the two must stay in step.
constexpr int kMix = 0;
constexpr int kScratch = 1;

TEST(CrossfaderCurves, GainsAtTheEdgesOfEachCurve)
{
    const struct
    {
        const char *what;
        // In order: switched on, curve, sides reversed, automix. Being switched off outranks the
        // rest: the disabled scratch row has automix set as well, yet both gains are 1 where
        // automix would silence the first side.
        CrossfaderSetup setup;
        // In percent. The mix centre lies between the points (0.25, 0) and (0.875, 0.1035), so y =
        // 0.25 / 0.625 * 0.1035 = 0.0414 and the gain is 0.9586.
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
        // The first scratch curve goes from 0 to 1 over the last 0.2 % of the travel, so a
        // rounding error in 99.8 / 100 grows about 500 times; the tolerance has to leave room for
        // that.
        EXPECT_NEAR(gains.first, c.first, 1e-4);
        EXPECT_NEAR(gains.second, c.second, 1e-4);
    }
}

// For a slope s the first side's inner points are ((1 - s) / 2, 0) and (1 - s * s / 2, 0.414 * s *
// s); the second side has the same heights at 1 - x. With s = 0.5 that is (0.25, 0) and (0.875,
// 0.1035), mirrored to (0.75, 0) and (0.125, 0.1035). The end points stay put for each slope.
TEST(CrossfaderCurves, TheSlopeBendsTheMixCurvesAsMirrorImages)
{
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
        // These stop the test on a wrong point count, since the lines below index up to point 3.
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

TEST(CrossfaderCurves, TheProgramStartsWithSlopeHalfAndFixedScratchCurves)
{
    // Reads the tables the whole program shares, so the test holds only while slope 0.5 is in
    // force; a test that publishes another slope has to put this one back.
    const CrossfaderCurveTables &start = *crossfaderCurveTables().get();
    const struct
    {
        const char *what;
        const QPolygonF &curve;
        QPolygonF expected;
    } cases[] = {
        {"first mix", start.first[kMix],
         QPolygonF() << QPointF(0, 0) << QPointF(0.25, 0) << QPointF(0.875, 0.1035) << QPointF(1, 1)},
        {"second mix", start.second[kMix],
         QPolygonF() << QPointF(0, 1) << QPointF(0.125, 0.1035) << QPointF(0.75, 0) << QPointF(1, 0)},
        // Single-precision fractions widened to double.
        {"first scratch", start.first[kScratch],
         QPolygonF() << QPointF(0, 0) << QPointF(double(0.99f), 0) << QPointF(double(0.998f), 0) << QPointF(1, 1)},
        {"second scratch", start.second[kScratch],
         QPolygonF() << QPointF(0, 1) << QPointF(double(0.002f), 0) << QPointF(double(0.01f), 0) << QPointF(1, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.curve, c.expected);
    }
    // No slope reshapes the scratch curves.
    EXPECT_EQ(makeCrossfaderCurveTables(0.01f).first[kScratch], start.first[kScratch]);
    EXPECT_EQ(makeCrossfaderCurveTables(0.99f).second[kScratch], start.second[kScratch]);
}

// With slope 0.01 the first curve's last bend is at (0.99995, 0.0000414). Position 99.99 is still
// before it, so only about 0.00004 is lost, and the whole drop to silence happens in the last
// 0.005 % of the travel.
TEST(CrossfaderCurves, ASmallSlopeKeepsFullLevelAlmostToTheEnd)
{
    const CrossfaderSetup mix{true, kMix, false, false};
    EXPECT_NEAR(gainsAt(99.99f, mix, 0.01f).first, 1.0f, 1e-4);
    EXPECT_NEAR(gainsAt(100.0f, mix, 0.01f).first, 0.0f, 1e-6);
    EXPECT_NEAR(gainsAt(0.01f, mix, 0.01f).second, 1.0f, 1e-4);
}

// Without the clamp, -20 and 250 would fall outside the curves' x range of 0 to 1; they must give
// the same gains as 0 and 100.
TEST(CrossfaderCurves, PositionsOutsideTheTravelTakeItsEnds)
{
    const CrossfaderSetup mix{true, kMix, false, false};
    const CrossfaderGains below = gainsAt(-20.0f, mix);
    const CrossfaderGains above = gainsAt(250.0f, mix);
    EXPECT_FLOAT_EQ(below.first, 1.0f);
    EXPECT_FLOAT_EQ(below.second, 0.0f);
    EXPECT_FLOAT_EQ(above.first, 0.0f);
    EXPECT_FLOAT_EQ(above.second, 1.0f);
}

TEST(CrossfaderCurves, APublishedSlopeReplacesTheProgramsMixCurvesWhole)
{
    // Holding the pointer keeps the old tables alive after the next publish. Publishing swaps in a
    // new set and leaves the old one untouched, so a reader never sees a half-changed curve.
    const std::shared_ptr<const CrossfaderCurveTables> before = crossfaderCurveTables().get();
    publishCrossfaderSlope(0.25f);
    const std::shared_ptr<const CrossfaderCurveTables> after = crossfaderCurveTables().get();
    // A reader holding the old tables keeps them unchanged.
    EXPECT_NEAR(before->first[kMix][1].x(), 0.25, 1e-6);
    // The first bend is at (1 - slope) / 2: 0.375 for slope 0.25, against 0.25 before.
    EXPECT_NEAR(after->first[kMix][1].x(), 0.375, 1e-6);
    EXPECT_EQ(after->first[kScratch], before->first[kScratch]);
    // Puts the starting slope back, because the shared tables outlive this test and others expect
    // their initial shape.
    publishCrossfaderSlope(0.5f);
}

} // namespace
} // namespace dj::audio

// Heard at the master output -------------------------------------------------

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

constexpr qint64 kTrackFrames = 5 * 44100;
constexpr float kLevel = 0.5f;

// A track of a constant level on one channel and silence on the other.
dj::test::AudioBuffer oneSidedTrack(bool left)
{
    dj::test::AudioBuffer buffer;
    // Samples are interleaved, left then right. The new elements start at zero, so the loop fills
    // one channel and the other stays silent.
    buffer.samples.resize(int(2 * kTrackFrames));
    for (qint64 f = 0; f < kTrackFrames; ++f)
        buffer.samples[int(2 * f + (left ? 0 : 1))] = kLevel;
    return buffer;
}

// Deck 1 plays on the master's left channel only and deck 2 on its right
// channel only, so each channel carries one deck's crossfader gain.
class CrossfaderHeard : public test::MasterCaptureEngine
{
protected:
    void SetUp() override
    {
        MasterCaptureEngine::SetUp();
        // A fatal failure in the base SetUp returns only from that call, so it has to be checked
        // here before the engine is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(load(1, writeTrack(QStringLiteral("left.wav"), oneSidedTrack(true)), kTrackFrames));
        ASSERT_TRUE(load(2, writeTrack(QStringLiteral("right.wav"), oneSidedTrack(false)), kTrackFrames));
        // Both decks get the same volume, so a difference between the two master channels comes
        // from the crossfader.
        onEngine(engine, [&] {
            engine->getDeck(1)->setVolume(100.0f);
            engine->getDeck(2)->setVolume(100.0f);
        });
        holdClock();
        dispatch(engine, UI_PLAY, 1, buttonValue(true));
        dispatch(engine, UI_PLAY, 2, buttonValue(true));
    }

    // The levels of both master channels once the fades have settled.
    std::pair<float, float> listen()
    {
        // This pull is thrown away: it carries the gain ramps set off by the last action, which
        // would skew the mean taken from the next one.
        pullMaster(4096);
        const std::vector<float> heard = pullMaster(1024);
        double left = 0.0;
        double right = 0.0;
        for (size_t f = 0; f < heard.size() / 2; ++f) {
            left += heard[2 * f];
            right += heard[2 * f + 1];
        }
        const double frames = double(heard.size() / 2);
        // The track is constant, so a channel's mean is kLevel times its deck's gain. An empty
        // pull would give 0 / 0, a NaN that fails EXPECT_NEAR.
        return {float(left / frames), float(right / frames)};
    }
};

// The number is on the control scale, not in percent. If the scale ends at 32766, 66 is 0.2014 %
// of the travel, just past the 0.2 % where the second scratch curve reaches full level.
control_value at(double number, ControlValueKind kind = CV_SET)
{
    return buttonValue(true, number, kind);
}

// The order of the steps matters. Switching to scratch happens at full right, where both curves
// give 0 and 1; deck 2 changes sides at full left, where the left side is open, so both decks
// sound; the move to full right then silences both, and switching the crossfader off brings them
// back.
TEST_F(CrossfaderHeard, CurvesAndRoutingShapeTheMix)
{
    // Each step acts on the state the steps before it left.
    const struct
    {
        const char *what;
        UIActionEnum action;
        // 0 for actions on the crossfader itself; the side action names the deck it moves.
        int channel;
        control_value value;
        float left, right; // gains of deck 1 and deck 2
    } steps[] = {
        {"mix curve, full left", UI_CROSSFADER, 0, at(0), 1.0f, 0.0f},
        {"mix curve, centre", UI_CROSSFADER, 0, at(common::controlScaleCentre), 0.9586f, 0.9586f},
        {"mix curve, full right", UI_CROSSFADER, 0, at(common::controlScaleMaximum), 0.0f, 1.0f},
        {"scratch curve, full right", UI_SET_CROSSFADER_MODE, 0, at(1), 0.0f, 1.0f},
        {"scratch curve, 0.2 % from the left", UI_CROSSFADER, 0, at(66), 1.0f, 1.0f},
        {"scratch curve, full left", UI_CROSSFADER, 0, at(0), 1.0f, 0.0f},
        {"deck 2 moved to the left", UI_CROSSFADER_TOGGLE_SOURCE_LEFT, 2, at(0), 1.0f, 1.0f},
        {"both on the left, full right", UI_CROSSFADER, 0, at(common::controlScaleMaximum), 0.0f, 0.0f},
        {"crossfader switched off", UI_SET_CROSSFADER_ENABLED, 0, at(0), 1.0f, 1.0f},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        dispatch(engine, step.action, step.channel, step.value);
        const auto [left, right] = listen();
        // The centre step, for instance, expects 0.5 * 0.9586 = 0.4793 on each channel.
        EXPECT_NEAR(left, kLevel * step.left, 1e-3);
        EXPECT_NEAR(right, kLevel * step.right, 1e-3);
    }
}

} // namespace
} // namespace dj::audio
