#include "view/waveform/vulkan_frame_plan.h"

#include <QVector4D>

#include <gtest/gtest.h>

#include <vector>

namespace dj::view {
namespace {

// Where a quad's centre lands on the screen, -1..1 each way.
QPointF centreOf(const MarkerDraw &draw)
{
    const QVector4D at = draw.matrix * QVector4D(0, 0, 0, 1);
    return QPointF(at.x() / at.w(), at.y() / at.w());
}

// A 600 x 100 view at ratio 1 over a texture window of one track (0..1).
MarkerPlan planAt(double viewPosition, bool vertical = false, double inverseZoom = 1.0)
{
    return MarkerPlan(MarkerPlan::frameSizeOf(vertical ? QSizeF(100, 600) : QSizeF(600, 100), 1, vertical), 1,
                      vertical, 0, 1, inverseZoom, viewPosition);
}

TEST(VulkanFramePlan, TheWaveformAreaIsTheBandOfTheLongSideInDevicePixels)
{
    struct Case
    {
        QSizeF window;
        double ratio;
        bool vertical;
        QSizeF frame;
    };
    const Case cases[] = {
        {{600, 100}, 1, false, {600, 78.78788}},
        {{100, 600}, 1, true, {600, 78.78788}},
        {{300, 50}, 2, false, {600, 78.78788}},
        {{0, 100}, 1, false, {}},
    };
    for (const Case &c : cases) {
        const QSizeF frame = MarkerPlan::frameSizeOf(c.window, c.ratio, c.vertical);
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-4);
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-4);
    }
}

TEST(VulkanFramePlan, ThePlayPositionIsInTheMiddleAndTheZoomWidensTheSpan)
{
    for (double zoom : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        const MarkerPlan plan = planAt(0.4, false, zoom);
        // Within a hundredth of a pixel: the matrices are of floats.
        EXPECT_NEAR(plan.toScreen(0.4), 0.0, 1e-4);
        // 600 columns of the 262,144 each side at zoom 1, half as many at 2.
        EXPECT_NEAR(plan.halfSpan(), 600.0 / 262144 / zoom, 1e-7);
        EXPECT_NEAR(plan.toScreen(0.4 + plan.halfSpan() / 2), 1.0, 1e-4);
        EXPECT_NEAR(plan.fractionAt(-1.0), 0.4 - plan.halfSpan() / 2, 1e-6);
    }
}

TEST(VulkanFramePlan, BeatTicksAreNumberedFromTheFirstBeatAndOnlyOnTheScreen)
{
    const MarkerPlan plan = planAt(0.001);
    const double span = plan.halfSpan(); // a view shows the fraction span of the track
    struct Case
    {
        const char *name;
        double origin;
        double length;
        std::vector<float> beats;
    };
    const Case cases[] = {
        {"four beats on the screen, the first at the left", 0.001 - span / 2 + span / 8, span / 4, {0, 1, 2, 3}},
        {"before the first beat the numbers are negative", 0.001 + span / 4, span / 4, {-3, -2, -1, 0, 1}},
        {"no grid", 0.0, 0.0, {}},
        {"a negative length", 0.0, -0.01, {}},
        {"a grid too dense to draw", 0.0, 1e-12, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVector<MarkerDraw> ticks = plan.beatMarkers(c.origin, c.length, 5);
        std::vector<float> beats;
        for (const MarkerDraw &tick : ticks) {
            beats.push_back(tick.index);
            EXPECT_EQ(tick.layer, MarkerLayer::BeatMarkers);
            EXPECT_EQ(tick.slot, 5 + int(beats.size()) - 1);
            EXPECT_LE(std::abs(centreOf(tick).x()), 1.0);
        }
        EXPECT_EQ(beats, c.beats);
    }
}

TEST(VulkanFramePlan, AVerticalViewTurnsTheMarkersAndRunsThemDownwards)
{
    const MarkerPlan flat = planAt(0.4);
    const MarkerPlan upright = planAt(0.4, true);
    const double later = 0.4 + flat.halfSpan() / 4;
    const QVector<CueMarker> cues = {{later, 0, 0, 2}};
    const QPointF across = centreOf(flat.cueMarkers(cues, 0).first());
    const QPointF down = centreOf(upright.cueMarkers(cues, 0).first());
    EXPECT_NEAR(across.x(), 0.5, 1e-4);
    EXPECT_NEAR(across.y(), 0.0, 1e-4);
    EXPECT_NEAR(down.x(), 0.0, 1e-4);
    // y = 1 is the top edge: a later cue lies below the middle.
    EXPECT_NEAR(down.y(), 0.5, 1e-4);
    // The flag's long side runs across the view.
    const QVector4D flagUp = upright.cueMarkers(cues, 0).first().matrix * QVector4D(0, 1, 0, 0);
    EXPECT_NEAR(flagUp.y(), 0.0, 1e-6);
}

TEST(VulkanFramePlan, CuesTakeTheirPlaceInTheListAsSlotsAndTheMainCueIsAnArrow)
{
    const MarkerPlan plan = planAt(0.5);
    const QVector<CueMarker> cues = {{0.5, 0, 0, 3}, {0.5, 0, 1, 4}, {0.5001, 1, 0, 6}};
    const QVector<MarkerDraw> draws = plan.cueMarkers(cues, 3);
    ASSERT_EQ(draws.size(), 3);
    EXPECT_EQ(draws[0].layer, MarkerLayer::CueFlags);
    EXPECT_EQ(draws[0].index, 7.0f);
    EXPECT_EQ(draws[1].layer, MarkerLayer::MainCueArrow);
    EXPECT_EQ(draws[1].index, 3.0f);
    EXPECT_EQ(draws[2].index, 10.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(draws[i].slot, 3 + i);
    const QVector<MarkerDraw> labels = plan.cueLabels(cues, QSizeF(15, 15), 15.0 / 1024, 100, 4);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_FLOAT_EQ(labels[0].index, float(1 - 15.0 / 1024));
    EXPECT_FLOAT_EQ(labels[2].index, float(1 - 3 * 15.0 / 1024));
    EXPECT_EQ(labels[2].slot, 6);
}

TEST(VulkanFramePlan, SliceNumbersFollowTheCycleThatHoldsThePosition)
{
    const MarkerPlan plan = planAt(0.5);
    const double slice = plan.halfSpan() / 16;
    // The second cycle of eight slices holds the position.
    const double start = 0.5 - 8 * slice - 3.5 * slice;
    const QVector<MarkerDraw> numbers = plan.sliceNumbers(0.5, start, slice, QSizeF(20, 30), 0.05);
    ASSERT_EQ(numbers.size(), 8);
    EXPECT_NEAR(centreOf(numbers[3]).x(), 0.0, 1e-3);
    EXPECT_FLOAT_EQ(numbers[0].index, 0.25f);
    EXPECT_FLOAT_EQ(numbers[7].index, 0.6f);
    EXPECT_TRUE(plan.sliceNumbers(0.5, start, 0, QSizeF(20, 30), 0.05).isEmpty());
}

TEST(VulkanFramePlan, TheIndicatorStaysInTheMiddleHangingFromTheEdgeAndTurnsRedWhenHighlighted)
{
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        const MarkerPlan plan = planAt(0.7, vertical);
        const MarkerDraw plain = plan.positionIndicator(QSizeF(11, 90), 0.1, false);
        const QPointF centre = centreOf(plain);
        // Half its height (90 of the view's 100 pixels) in from the top edge
        // (y -1 in Vulkan), the right one when vertical.
        EXPECT_NEAR(vertical ? centre.y() : centre.x(), 0.0, 1e-4);
        EXPECT_NEAR(vertical ? 1 - centre.x() : centre.y() + 1, 0.9, 1e-4);
        EXPECT_FLOAT_EQ(plain.index, 0.3f);
        EXPECT_FLOAT_EQ(plan.positionIndicator(QSizeF(11, 90), 0.1, true).index, 0.4f);
    }
}

TEST(VulkanFramePlan, TheBarCounterCountsBarsAndBeatsAlsoBeforeTheFirstBeat)
{
    struct Case
    {
        double position;
        double length;
        bool vertical;
        const char *text;
    };
    const Case cases[] = {
        {0.0, 0.1, false, "1.1 Bars"}, {0.25, 0.1, true, "1.3"},  {0.95, 0.1, true, "3.2"},
        {-0.05, 0.1, true, "-1.4"},    {-0.15, 0.1, true, "-1.3"}, {0.5, 0.0, false, ""},
        {0.5, -1.0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(barCounterText(c.position, 0.0, c.length, c.vertical), QString::fromLatin1(c.text));
    }
}

} // namespace
} // namespace dj::view
