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

// The sizes of the skin's marker pictures at ratio 1.
QSizeF pictureSize(int picture)
{
    return picture < 2 ? QSizeF(9, 16) : picture == 2 ? QSizeF(5, 16) : picture == 3 ? QSizeF(14, 9) : QSizeF(32, 32);
}

// A 600 x 100 view at ratio 1 over a texture window of one track (0..1).
MarkerPlan planAt(double viewPosition, bool vertical = false, double inverseZoom = 1.0)
{
    // The waveform area: the long side by the band (0.7878788 of the short side).
    return MarkerPlan(QSizeF(600, 78), 1, vertical, 0, 1, inverseZoom, viewPosition);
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
        const QVector<MarkerDraw> ticks = plan.beatMarkers(c.origin, c.length, 5, pictureSize);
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
    const QPointF across = centreOf(flat.cueMarkers(cues, 0, pictureSize).first());
    const QPointF down = centreOf(upright.cueMarkers(cues, 0, pictureSize).first());
    EXPECT_NEAR(across.x(), 0.5, 1e-4);
    EXPECT_NEAR(across.y(), 0.0, 1e-4);
    EXPECT_NEAR(down.x(), 0.0, 1e-4);
    // y = 1 is the top edge: a later cue lies below the middle.
    EXPECT_NEAR(down.y(), 0.5, 1e-4);
    // The flag's long side runs across the view.
    const QVector4D flagUp = upright.cueMarkers(cues, 0, pictureSize).first().matrix * QVector4D(0, 1, 0, 0);
    EXPECT_NEAR(flagUp.y(), 0.0, 1e-6);
}

TEST(VulkanFramePlan, CuesTakeTheirPlaceInTheListAsSlotsAndTheMainCueIsAnArrow)
{
    const MarkerPlan plan = planAt(0.5);
    const QVector<CueMarker> cues = {{0.5, 0, 0, 3}, {0.5, 0, 1, 4}, {0.5001, 1, 0, 6}, {0.5, 0, 0, 12}};
    const QVector<MarkerDraw> draws = plan.cueMarkers(cues, 3, pictureSize);
    ASSERT_EQ(draws.size(), 4);
    EXPECT_EQ(draws[0].layer, MarkerLayer::CueFlags);
    EXPECT_EQ(draws[0].index, 7.0f);
    EXPECT_EQ(draws[1].layer, MarkerLayer::MainCueArrow);
    EXPECT_EQ(draws[1].index, 3.0f);
    EXPECT_EQ(draws[2].index, 10.0f);
    EXPECT_EQ(draws[3].index, 8.0f); // an unknown colour: red
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(draws[i].slot, 3 + i);
    // As wide as its picture: 32 of the view's 600 pixels.
    const QVector4D across = draws[0].matrix * QVector4D(2, 0, 0, 0);
    EXPECT_NEAR(across.x(), 2.0 * 32 / 600, 1e-6);
}

TEST(VulkanFramePlan, AQuadCoversItsRectangleWithThePictureUpright)
{
    const QMatrix4x4 quad = MarkerPlan::quadOver(QRectF(100, 20, 50, 10), QSizeF(400, 100), -7.9);
    const auto at = [&quad](float x, float y) {
        const QVector4D p = quad * QVector4D(x, y, 0, 1);
        return QPointF(p.x() / p.w(), p.y() / p.w());
    };
    // Vulkan's y runs downwards: the quad's bottom (y -1, the picture's bottom row) is the rectangle's bottom.
    EXPECT_NEAR(at(-1, -1).x(), -0.5, 1e-6);
    EXPECT_NEAR(at(-1, -1).y(), -0.4, 1e-6);
    EXPECT_NEAR(at(1, 1).x(), -0.25, 1e-6);
    EXPECT_NEAR(at(1, 1).y(), -0.6, 1e-6);
}

TEST(VulkanFramePlan, TheBarCounterCountsBarsAndBeatsAlsoBeforeTheFirstBeat)
{
    struct Case
    {
        double position;
        double length;
        const char *text;
    };
    const Case cases[] = {
        {0.0, 0.1, "1.1"},   {0.25, 0.1, "1.3"},  {0.95, 0.1, "3.2"}, {-0.05, 0.1, "-1.4"},
        {-0.15, 0.1, "-1.3"}, {0.5, 0.0, ""},      {0.5, -1.0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(barBeatText(c.position, 0.0, c.length), QString::fromLatin1(c.text));
    }
}

} // namespace
} // namespace dj::view
