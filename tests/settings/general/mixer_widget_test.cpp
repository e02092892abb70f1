// The crossfader preview: the curves it is handed (the engine's, sides
// swapped with hamster), read-only and editable curves under the mouse, and
// its shading across a resize.

#include "audio/engine/crossfader_curves.h"
#include "settings/general/mixer_widget.h"
#include "tests/settings/general/curve_rig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace dj {
namespace {

// A single move between press and release, so a drag that takes hold changes the curve once.
void drag(QWidget &widget, QPoint from, QPoint to)
{
    test::sendMouse(widget, QEvent::MouseButtonPress, from);
    test::sendMouse(widget, QEvent::MouseMove, to);
    test::sendMouse(widget, QEvent::MouseButtonRelease, to);
}

class Preview : public ::testing::Test
{
protected:
    // The tests' pixel positions rely on this size: with 6 pixels left free on each side the
    // curves get 318 x 168.
    void SetUp() override { preview.resize(330, 180); }
    // The published slope outlives the fixture, so it is set to 0.5 for whichever test runs next.
    void TearDown() override { audio::publishCrossfaderSlope(0.5f); }

    MixerWidget preview;
    // Declared after the preview, because members are built in this order and the spy connects to
    // it.
    QSignalSpy changed{&preview, &MixerWidget::colorsChanged};
};

TEST_F(Preview, StartsWithStraightDefaultCurves)
{
    // Each curve is level for the first third, runs straight to the other level by the second and
    // stays there. A rises while B falls.
    const qreal third = 1.0 / 3.0;
    EXPECT_EQ(preview.curveA(), test::curve({{0, 0}, {third, 0}, {2 * third, 1}, {1, 1}}));
    EXPECT_EQ(preview.curveB(), test::curve({{0, 1}, {third, 1}, {2 * third, 0}, {1, 0}}));
    EXPECT_EQ(preview.sizeHint(), QSize(250, 100));
    EXPECT_EQ(preview.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(preview.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

TEST_F(Preview, ShowsTheEnginesCurvesOfTheTypeSwappedWithHamster)
{
    // Published before the tables are fetched, so they are the ones made for this slope.
    audio::publishCrossfaderSlope(0.25f);
    // Holding the pointer keeps the tables alive, which the references in the cases below depend
    // on.
    const std::shared_ptr<const audio::CrossfaderCurveTables> engine = audio::crossfaderCurveTables().get();
    const struct
    {
        // The mix type is compared with index 0 of the engine's pairs and the scratch type with
        // index 1.
        int curve;
        bool hamster;
        const QPolygonF &a;
        const QPolygonF &b;
    } cases[] = {
        {cfg_mixer::CROSSFADER_MIX, false, engine->first[0], engine->second[0]},
        {cfg_mixer::CROSSFADER_MIX, true, engine->second[0], engine->first[0]},
        {cfg_mixer::CROSSFADER_SCRATCH, false, engine->first[1], engine->second[1]},
        {cfg_mixer::CROSSFADER_SCRATCH, true, engine->second[1], engine->first[1]},
    };
    // The same preview serves all the cases, so each one has to replace the curves of the one
    // before.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << (c.hamster ? ", hamster" : ""));
        cfg_mixer values;
        values.crossfader_curve = c.curve;
        values.hamster_enabled = c.hamster;
        showCrossfaderCurves(preview, values);
        EXPECT_EQ(preview.curveA(), c.a);
        EXPECT_EQ(preview.curveB(), c.b);
    }
    // The engine's curves of the published slope.
    EXPECT_NEAR(engine->first[0][1].x(), 0.375, 1e-6);
    // Curves set from code are not announced as a change.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Preview, ReadOnlyCurvesNeitherMoveNorGrow)
{
    // Default settings are enough here, as showCrossfaderCurves hands over read-only curves. Pixel
    // 85 is (85 - 6) / 318, about 0.25 across.
    cfg_mixer values;
    showCrossfaderCurves(preview, values);
    const QPolygonF a = preview.curveA();
    const QPolygonF b = preview.curveB();
    // The curves span (6, 6) .. (324, 174). A's bend at (0.25, 0) and a point
    // on A's slope between its last two points.
    drag(preview, {85, 6}, {160, 120});
    drag(preview, {305, 102}, {300, 60});
    EXPECT_EQ(preview.curveA(), a);
    EXPECT_EQ(preview.curveB(), b);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Preview, EditableCurvesKeepTheirEndsOnTheEdges)
{
    const std::shared_ptr<const audio::CrossfaderCurveTables> engine = audio::crossfaderCurveTables().get();
    // The last argument makes the curves editable, the one difference from the read-only case that
    // matters to the mouse.
    preview.setCurves(engine->first[0], engine->second[0], true);
    EXPECT_EQ(changed.count(), 0);
    // The curves span (6, 6) .. (324, 174).
    drag(preview, {6, 6}, {200, 90});
    // The end keeps its x of 1 although the mouse goes far left, and takes (48 - 6) / 168 = 0.25
    // as its y. The first point likewise gets 84 / 168 = 0.5.
    drag(preview, {324, 174}, {10, 48});
    const QPolygonF a = preview.curveA();
    // first() and last() need points to read, so a wrong size stops the test here.
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a.first(), QPointF(0, 0.5));
    EXPECT_EQ(a.last(), QPointF(1, 0.25));
    // Both drags start on A's ends, so B must come out untouched.
    EXPECT_EQ(preview.curveB(), engine->second[0]);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Preview, AResizeKeepsTheCurvesAndReshadesTheBackground)
{
    const QPolygonF a = preview.curveA();
    const QImage large = preview.grab().toImage();
    // Black at the top, the background's light end at the bottom.
    EXPECT_LT(large.pixelColor(60, 3).green(), 10);
    EXPECT_GT(large.pixelColor(60, 176).green(), 50);
    preview.resize(200, 100);
    const QImage small = preview.grab().toImage();
    // Row 96 is close to the new bottom edge. In a shading still made for 180 rows it would be
    // only about halfway down.
    EXPECT_GT(small.pixelColor(60, 96).green(), 50);
    EXPECT_EQ(preview.curveA(), a);
}

} // namespace
} // namespace dj
