/*
 * Feeds a waveform display through its setters and checks what it works out from them: the bar and
 * beat text, the zoom, the pulse near the end and the layout of a frame. Each test builds its own
 * display, so no state passes from one to the next. The pulse gets its times as arguments or from
 * a clock the test sets, so its levels can be checked without waiting.
 */
#include "view/waveform/waveform_display.h"

#include <gtest/gtest.h>

namespace dj::view {
namespace {

struct BarBeatCase
{
    double beats; // from the first beat
    const char *text;
};

TEST(WaveformDisplay, CountsBarsAndBeatsFromTheFirstBeatAndBackwardsBeforeIt)
{
    WaveformDisplay display{QFont()};
    // Values a double holds exactly, so that whole beats land on whole beats.
    const double first = 0.125;
    const double interval = 1.0 / 64.0;
    display.setBeatGrid(first, interval);
    // Bars have four beats and there is no bar zero. 13.2 beats are 13 whole ones, three bars and
    // one beat, hence "4.2"; -4.5 rounds down to -5, the last beat of the second bar before the
    // first beat, hence "-2.4".
    const BarBeatCase cases[] = {
        {0.0, "1.1"}, {0.5, "1.1"}, {1.0, "1.2"}, {3.9, "1.4"}, {4.0, "2.1"}, {13.2, "4.2"},
        {-0.5, "-1.4"}, {-1.5, "-1.3"}, {-3.5, "-1.1"}, {-4.5, "-2.4"}, {-8.5, "-3.4"},
    };
    for (const BarBeatCase &c : cases) {
        display.setPlayPosition(first + c.beats * interval, 1.0, 0.0);
        EXPECT_EQ(display.barBeatText(), QLatin1String(c.text)) << c.beats;
    }
    // With -1 for both values there is no grid to count on, and the text must be empty.
    display.setBeatGrid(-1.0, -1.0);
    display.setPlayPosition(0.5, 1.0, 0.0);
    EXPECT_TRUE(display.barBeatText().isEmpty());
}

TEST(WaveformDisplay, TheZoomFollowsTheTempoWithinItsLimitsAndStaysWhileHeld)
{
    WaveformDisplay display{QFont()};
    // The zoom is one over the ratio, kept within 0.5 and 10: 1.25 gives 0.8, while 4.0 would give
    // 0.25 and 0.01 would give 100.
    const std::pair<double, double> cases[] = {{1.0, 1.0}, {1.25, 0.8}, {0.5, 2.0}, {4.0, 0.5}, {0.01, 10.0}};
    for (const auto &[ratio, zoom] : cases) {
        display.setZoom(ratio);
        EXPECT_DOUBLE_EQ(display.currentZoom(), zoom) << ratio;
    }
    display.setZoom(1.0);
    display.setPlayPosition(0.3, 1.0, 0.0);
    display.setHold(true);
    display.setZoom(2.0);
    display.setPlayPosition(0.4, 1.0, 0.0);
    // Held: the waveform keeps its place and zoom, only the indicator's position moves.
    EXPECT_DOUBLE_EQ(display.currentZoom(), 1.0);
    EXPECT_DOUBLE_EQ(display.reader()->position(), 0.3);
    EXPECT_DOUBLE_EQ(display.heldPosition(), 0.4);
    // Letting go applies the ratio of 2.0 set during the hold, with no further setZoom call.
    display.setHold(false);
    EXPECT_DOUBLE_EQ(display.currentZoom(), 0.5);
}

TEST(WaveformDisplay, PulsesEveryThreeQuartersOfASecondPastTheAlertStart)
{
    WaveformDisplay display{QFont()};
    display.setPlayPosition(0.5, 0.9, 0.0);
    EXPECT_EQ(display.blink(100.0), 1.0);
    display.setPlayPosition(0.95, 0.9, 0.0);
    // The first call past the alert start sets the pulse's time zero, here 200. Half a period
    // later, at 200.375, the level is 0.
    EXPECT_DOUBLE_EQ(display.blink(200.0), 1.0);
    EXPECT_NEAR(display.blink(200.375), 0.0, 1e-9);
    EXPECT_NEAR(display.blink(200.75 + 0.1875), 0.5, 1e-9);
    display.setPlayPosition(0.5, 0.9, 0.0);
    EXPECT_EQ(display.blink(201.0), 1.0);
    // The next pass starts again at 1, over the display's clock.
    display.setClock([] { return 300.0; });
    display.setPlayPosition(0.95, 0.9, 0.0);
    EXPECT_DOUBLE_EQ(display.blink(), 1.0);
    const struct
    {
        double now;
        double level;
    } pulse[] = {{300.1875, 0.5}, {300.375, 0.0}, {300.5625, 0.5}, {300.75, 1.0}, {301.125, 0.0}};
    for (const auto &c : pulse)
        EXPECT_NEAR(display.blink(c.now), c.level, 1e-9) << c.now;
}

TEST(WaveformDisplay, LaysOutAVerticalViewAlongItsHeightWithTheSlipPositionInTheOtherHalf)
{
    WaveformDisplay display{QFont()};
    display.setVertical(true);
    display.setSlipVisible(true);
    display.setPlayPosition(0.2, 1.0, 0.3);
    // The long side runs along the height of 400, and a pixel ratio of 2 makes the layer 800 wide.
    const WaveformFrame frame = display.frame(QSizeF(48, 400), 2.0);
    EXPECT_EQ(frame.longSide, 400);
    EXPECT_EQ(frame.shortSide, 48);
    EXPECT_EQ(frame.layerWidth, 800);
    ASSERT_EQ(frame.passes.size(), 2);
    EXPECT_EQ(frame.passes[1].position, 0.3);
    // The unrotated top edge is the view's right edge, later positions lie further down.
    EXPECT_EQ(frame.toWidget.map(QPointF(0, 0)), QPointF(48, 0));
    EXPECT_EQ(frame.toWidget.map(QPointF(400, 48)), QPointF(0, 400));
    // The slip half is the left one.
    EXPECT_EQ(frame.toWidget.mapRect(frame.passes[1].clip), QRectF(0, 0, 24, 400));
}

} // namespace
} // namespace dj::view
