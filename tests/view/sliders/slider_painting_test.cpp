/*
 * Checks what a slider draws by reading single pixels from grabbed images of fixture sliders. A
 * typical test builds a SliderRig from a definition string, reports values as the engine would,
 * and compares chosen points with the known fixture colours. Values run from 0 to 32766, so 16383
 * is the middle. Later tests cover learn mode, which changes global state and has to be undone,
 * and the repaint count, which needs a shown window and ticks given by hand. The last one feeds
 * damaged definitions to sliders and watches the log and the actions sent.
 */
#include "common/learn_targets.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"
#include "tests/support/wait_for.h"
#include "tests/view/definition_fuzz.h"
#include "tests/view/slider_rig.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>

using dj::test::audioProp;
using dj::test::SliderRig;

namespace {

// Colours of the fixture images.
const QColor trackNormal(0x20, 0x20, 0x20);
const QColor trackLit(0x60, 0xb1, 0xd6);
// Thumb looks use pure colours, so the tolerance of near() cannot take one look for another or for
// the track.
const QColor thumbNormal(Qt::red);
const QColor thumbHover(Qt::green);
const QColor thumbPressed(Qt::blue);
const QColor thumbShadow(Qt::yellow);

QString fader(const char *kind, const char *direction, const char *action, const char *thumb = "test/slider_thumb")
{
    // The four strings are filled in by a single arg() call, so a percent sign in one of them
    // could not be taken for a later placeholder. The channel is fixed at 1, which is the one
    // showValue() reports on.
    return QStringLiteral("test/slider_track;%1;10;%2;%3;1;0;0;%4;;0 temporary;reset;")
        .arg(QLatin1String(thumb), QLatin1String(direction), QLatin1String(action), QLatin1String(kind));
}

// Reports value as the engine would for the slider's action on channel 1.
void showValue(SliderRig &rig, int value, bool pending = false)
{
    // Sends the value under several codes and lets the slider pick the one that belongs to its
    // action, so callers need not know the action.
    rig.report(dj::AUDIO_DECK_VOLUME, 1, audioProp(value, pending));
    rig.report(dj::AUDIO_GAIN, 1, audioProp(value, pending));
    rig.report(dj::AUDIO_FILTER, 1, audioProp(value, pending));
    dj::FullPitchInfo pitch;
    // Pitch comes as one report for all decks on channel 0, with the deck as the index into
    // blocks.
    pitch.blocks[1].pitch = audioProp(value, pending);
    rig.report(dj::AUDIO_PITCH, 0, pitch);
}

// The tolerance holds for each colour channel by itself and allows for smoothing and rounding when
// an image is scaled.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Delivers the events of the next 50 ms, repaints included.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    // processEvents() comes back as soon as nothing is waiting, so one call could miss a repaint
    // posted a little later. The loop keeps asking until the time is up.
    while (clock.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

::testing::AssertionResult pixelIs(SliderRig &rig, QPoint at, const QColor &expected)
{
    // Returns an assertion result instead of a bool, so a failure names the point and both
    // colours.
    const QColor actual = rig.pixel(at.x(), at.y());
    if (near(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << at.x() << "," << at.y() << ") is "
                                         << actual.name().toStdString()
                                         << ", expected " << expected.name().toStdString();
}

} // namespace

TEST(SliderPainting, FadersLightTheirTrackFromTheThumbExceptThePitch)
{
    struct Case
    {
        const char *kind;
        const char *direction;
        const char *action;
        QSize size;
        QPoint thumb; // inside the thumb at a quarter of the scale
        QPoint lit;
        QPoint dark;
    };
    // In these cases the lit part lies to the right of the thumb or below it, whichever way the
    // scale runs. With "up" a vertical thumb at a quarter stands near 72 and 90 is lit; with
    // "down" it stands near 26 and 90 is lit again. The pitch row probes the same 90 and expects
    // it dark.
    const Case cases[] = {
        {"horizontal", "up", "level", {100, 20}, {26, 10}, {60, 10}, {10, 10}},
        {"horizontal", "left", "level", {100, 20}, {72, 10}, {90, 10}, {40, 10}},
        {"vertical", "up", "level", {20, 100}, {10, 72}, {10, 90}, {10, 40}},
        {"vertical", "down", "level", {20, 100}, {10, 26}, {10, 90}, {10, 10}},
        {"vertical", "down", "pitch", {20, 100}, {10, 26}, {-1, -1}, {10, 90}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.direction + " " + c.action);
        SliderRig rig(fader(c.kind, c.direction, c.action), c.size);
        showValue(rig, 8191);
        EXPECT_TRUE(pixelIs(rig, c.thumb, thumbNormal));
        // A point of -1 marks the row that has no lit part to probe.
        if (c.lit.x() >= 0) {
            EXPECT_TRUE(pixelIs(rig, c.lit, trackLit));
        }
        EXPECT_TRUE(pixelIs(rig, c.dark, trackNormal));
    }
}

TEST(SliderPainting, TheThumbShowsHoverAndPressAndFallsBackWhenALookIsMissing)
{
    SliderRig rig(fader("horizontal", "up", "level"), QSize(100, 20));
    showValue(rig, 16383);
    const QPoint thumb(50, 10);
    EXPECT_TRUE(pixelIs(rig, thumb, thumbNormal));
    // A move with no button held is what makes the thumb hover. The steps below depend on each
    // other: the release returns to hover, not to normal, because the pointer is still over the
    // thumb.
    rig.mouse(QEvent::MouseMove, thumb, rig.slider.mapToGlobal(thumb), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(pixelIs(rig, thumb, thumbHover));
    rig.press(thumb);
    EXPECT_TRUE(pixelIs(rig, thumb, thumbPressed));
    rig.release(thumb);
    EXPECT_TRUE(pixelIs(rig, thumb, thumbHover));
    // A widget learns that the pointer has gone from this event, not from a move outside its area.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rig.slider, &leave);
    EXPECT_TRUE(pixelIs(rig, thumb, thumbNormal));

    // Only "normal" and "hover": pressed looks hovered, the ghost looks normal.
    SliderRig plain(fader("horizontal", "up", "level", "test/slider_thumb_plain"), QSize(100, 20));
    showValue(plain, 16383);
    // The pending value puts a ghost at the far end, while the thumb stays in the middle, where
    // the press below has to hit it.
    showValue(plain, 32766, true);
    EXPECT_TRUE(pixelIs(plain, {95, 10}, thumbNormal));
    plain.press(thumb);
    EXPECT_TRUE(pixelIs(plain, thumb, thumbHover));
}

TEST(SliderPainting, APendingReportDrawsAGhostThumbUntilTheNextReport)
{
    SliderRig rig(fader("horizontal", "up", "level"), QSize(100, 20));
    showValue(rig, 16383);
    showValue(rig, 32766, true);
    EXPECT_TRUE(pixelIs(rig, {95, 10}, thumbShadow));
    EXPECT_TRUE(pixelIs(rig, {50, 10}, thumbNormal));
    // An ordinary report ends the pending state. Pixel 95 then shows the lit track, as it lies to
    // the right of the thumb.
    showValue(rig, 16000);
    EXPECT_TRUE(pixelIs(rig, {95, 10}, trackLit));

    // A bitmap thumb's ghost is the thumb made translucent.
    SliderRig bitmap(fader("horizontal", "up", "level", "test/slider_bitmap_thumb"), QSize(100, 20));
    // No ordinary report came before, so the solid thumb is still at the start of the scale and
    // the ghost at its end.
    showValue(bitmap, 32766, true);
    const QColor ghost = bitmap.pixel(97, 10);
    const QColor solid = bitmap.pixel(2, 10);
    EXPECT_TRUE(near(solid, thumbNormal));
    // Solid red has no green at all. The ghost must stay clearly red and yet let some green of the
    // track through, which proves it is translucent.
    EXPECT_GT(ghost.red(), ghost.green() + 80);
    EXPECT_GT(ghost.green(), 10);
}

TEST(SliderPainting, AHiddenThumbLeavesItsGhost)
{
    SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;10;up;crossfader;0;0;0;horizontal;;;reset;"),
                  QSize(100, 20));
    rig.report(dj::AUDIO_CROSSFADER, 0, audioProp(16383));
    rig.report(dj::AUDIO_CROSSFADER, 0, audioProp(32766, true));
    // Switching the crossfader off hides the thumb but not the pending value. The middle then
    // shows the lit track that was under the thumb.
    rig.report(dj::AUDIO_XFADER_ENABLED, 0, false);
    EXPECT_TRUE(pixelIs(rig, {50, 10}, trackLit));
    EXPECT_TRUE(pixelIs(rig, {95, 10}, thumbShadow));
}

TEST(SliderPainting, DoubleRangesLightTheBandBetweenTheirHandles)
{
    struct Case
    {
        const char *direction;
        QPoint low;
        QPoint high;
        QPoint lit;
        QPoint dark;
    };
    // Low limit 5000 and high limit 20000 on 100 pixels of travel.
    const Case cases[] = {
        {"up", {20, 10}, {75, 10}, {45, 10}, {100, 10}},
        {"down", {100, 10}, {44, 10}, {75, 10}, {30, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.direction);
        SliderRig rig(QStringLiteral("test/slider_track;test/slider_thumb;400;%1;set_limits_param1;1;1;0;"
                                     "horizontal_double;;0 temporary;reset;")
                          .arg(QLatin1String(c.direction)),
                      QSize(120, 20));
        rig.report(dj::AUDIO_MACRO_RANGE, 1, true); // shown with the unit's ranges
        dj::AUDIOEffectLimitInfo limit;
        // The slot matches the "param1" of the action, and lower tells which of the two limits is
        // meant. Each report carries one limit, so the second must leave the low handle where the
        // first put it.
        limit.slot = 1;
        limit.lower = 1;
        limit.limit = 5000;
        rig.report(dj::AUDIO_EFFECT_LIMIT, 1, limit);
        limit.lower = 0;
        limit.limit = 20000;
        rig.report(dj::AUDIO_EFFECT_LIMIT, 1, limit);
        EXPECT_TRUE(pixelIs(rig, c.low, thumbNormal));
        EXPECT_TRUE(pixelIs(rig, c.high, thumbNormal));
        EXPECT_TRUE(pixelIs(rig, c.lit, trackLit));
        EXPECT_TRUE(pixelIs(rig, c.dark, trackNormal));
    }
}

TEST(SliderPainting, KnobArcsStartAtTwelveOrEightOClockAndGreyWhenDisabled)
{
    // Points on the arc of a knob of 100 x 100, the rig's default size. The gap is at six o'clock,
    // where the travel is open.
    const QPoint threeOClock(90, 53);
    const QPoint nineOClock(10, 53);
    const QPoint gap(50, 93);
    // The value arc is a bright blue, and the unlit travel a dark grey with red and blue nearly
    // equal.
    const auto isValue = [](const QColor &c) { return c.blue() > 150 && c.red() < 150 && c.green() > 120; };
    const auto isTravel = [](const QColor &c) { return c.red() < 120 && std::abs(c.red() - c.blue()) < 20; };
    struct Case
    {
        const char *definition;
        int value;
        bool threeLit;
        bool nineLit;
    };
    // A knob marked "up" lights from twelve o'clock: the top value passes three and the bottom
    // value passes nine. One marked "down" lights from its minimum, so half the scale passes nine
    // but ends before three. The last row has its full value reported and still shows grey,
    // because the soft master volume is off.
    const Case cases[] = {
        {"k;29;400;up;gain;1;0;0;circle;;;reset;", 32766, true, false},  // from twelve o'clock clockwise
        {"k;29;400;up;gain;1;0;0;circle;;;reset;", 0, false, true},      // and anticlockwise
        {"k;29;400;down;gain;1;0;0;circle;;;reset;", 16383, false, true}, // from the minimum at eight
        {"k;29;400;down;gain;1;0;0;circle;;;reset;", 32766, true, true},
        {"k;29;400;down;master_volume;1;0;0;circle;;;reset;", 32766, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.definition) + " " + std::to_string(c.value));
        SliderRig rig{QLatin1String(c.definition)};
        // Each case gets the same three reports; the gain knobs take no notice of the master
        // volume ones.
        rig.report(dj::AUDIO_GAIN, 1, audioProp(c.value));
        rig.report(dj::AUDIO_MASTER_VOLUME, 1, audioProp(c.value));
        rig.report(dj::AUDIO_SOFT_MASTER_VOLUME, 1, false);
        const QImage image = rig.image();
        EXPECT_EQ(isValue(image.pixelColor(threeOClock)), c.threeLit);
        EXPECT_EQ(isTravel(image.pixelColor(threeOClock)), !c.threeLit);
        EXPECT_EQ(isValue(image.pixelColor(nineOClock)), c.nineLit);
        EXPECT_EQ(isTravel(image.pixelColor(nineOClock)), !c.nineLit);
        // The corner pixel is plain background, so an equal colour means that no arc is drawn
        // across the gap.
        EXPECT_EQ(image.pixelColor(gap), image.pixelColor(1, 1));
    }

    SliderRig pickup(QStringLiteral("k;29;400;down;gain;1;0;0;circle;;;reset;"));
    pickup.report(dj::AUDIO_GAIN, 1, audioProp(32766, true));
    const QColor ghost = pickup.pixel(threeOClock.x(), threeOClock.y());
    // The pending arc is bluish, with blue well above red, but does not reach the full value
    // colour.
    EXPECT_FALSE(isValue(ghost));
    EXPECT_GT(ghost.blue(), ghost.red() + 60);
}

// The filter knob turns while its filter is off but is heard only once the
// filter is on: its value shows in grey until then, and its tip says why.
TEST(SliderPainting, TheFilterKnobShowsItsValueInGreyWhileTheFilterIsOff)
{
    const QPoint threeOClock(90, 53);
    const auto isValue = [](const QColor &c) { return c.blue() > 150 && c.red() < 150 && c.green() > 120; };
    // The value in grey is told from the value in blue by its channels being nearly equal, and the
    // lower bound on red keeps out darker greys.
    const auto isGrey = [](const QColor &c) {
        return c.red() > 110 && std::abs(c.red() - c.blue()) < 20 && std::abs(c.red() - c.green()) < 20;
    };
    SliderRig rig(QStringLiteral("eq_pot/k;29;400;up;set_pass_filter_amount;1;0;0;circle;;;reset;"));
    // Reported once, before the switching: the filter's state must change the colour without
    // losing the value.
    rig.report(dj::AUDIO_FILTER, 1, audioProp(32766));
    const struct
    {
        bool on;
        bool blue;
        const char *tip;
    } cases[] = {{false, false, "Filter off"}, {true, true, "Filter on"}, {false, false, "Filter off"}};
    // Off comes twice, so the way back from on to off is checked as well.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.on);
        rig.report(dj::AUDIO_FILTER_ON, 1, c.on);
        // Another deck's filter leaves it alone.
        rig.report(dj::AUDIO_FILTER_ON, 2, !c.on);
        const QColor arc = rig.image().pixelColor(threeOClock);
        EXPECT_EQ(isValue(arc), c.blue) << arc.name().toStdString();
        EXPECT_EQ(isGrey(arc), !c.blue) << arc.name().toStdString();
        EXPECT_TRUE(rig.slider.toolTip().startsWith(QLatin1String(c.tip))) << rig.slider.toolTip().toStdString();
    }
}

TEST(SliderPainting, RoundKnobsShowTheFrameOfTheirValue)
{
    // Frame k of the fixture strip has red 50 x k.
    struct Case
    {
        int frames;
        int value;
        bool detent;
        int red;
    };
    // Without the detent flag the expected frames fit value x (frames - 1) / 32766, rounded down,
    // plus one: 8000 of five frames gives 0.98 and frame 1, 20000 of four gives 1.83 and frame 2.
    // With the flag, one step past the middle already shows the next frame: 16383 gives 150, 16384
    // gives 200.
    const Case cases[] = {
        {5, 0, false, 50},      {5, 8000, false, 50},    {5, 16383, false, 150}, {5, 16384, false, 150},
        {5, 32766, false, 250}, {5, 16383, true, 150},   {5, 16384, true, 200},  {4, 12000, false, 100},
        {4, 12000, true, 50},   {4, 16383, true, 100},   {4, 20000, true, 150},  {4, 20000, false, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " " + std::to_string(c.value) + (c.detent ? " detent" : ""));
        SliderRig rig(QStringLiteral("test/slider_round;%1;400;up;set_pass_filter_amount;1;0;0;round;;;reset;")
                          .arg(c.frames),
                      QSize(8, 8));
        dj::AudioProp prop = audioProp(c.value);
        prop.flag = c.detent;
        rig.report(dj::AUDIO_FILTER, 1, prop);
        EXPECT_EQ(rig.slider.size(), QSize(8, 8));
        EXPECT_EQ(rig.pixel(4, 4).red(), c.red);
    }

    SliderRig ghost(QStringLiteral("test/slider_round;5;400;up;gain;1;0;0;round;;;reset;"), QSize(8, 8));
    ghost.report(dj::AUDIO_GAIN, 1, audioProp(32766, true));
    // The last frame at a third of its opacity over the first.
    EXPECT_NEAR(ghost.pixel(4, 4).red(), 250 / 3 + 50 * 2 / 3, 3);
}

TEST(SliderPainting, ARoundKnobWithoutItsFrameWritesWhatIsMissing)
{
    struct Case
    {
        const char *definition;
        int value;
    };
    // The rows lack a frame for different reasons: no strip, a value past the last frame, and a
    // frame count that is not a number.
    const Case cases[] = {
        {"test/no_such_strip;5;400;up;gain;1;0;0;round;;;reset;", 0},
        {"test/slider_round;5;400;up;gain;1;0;0;round;;;reset;", 41000}, // beyond the scale
        {"test/slider_round;many;400;up;gain;1;0;0;round;;;reset;", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        dj::test::LogCapture log;
        SliderRig rig(QLatin1String(c.definition), QSize(200, 60));
        rig.report(dj::AUDIO_GAIN, 1, audioProp(c.value));
        // resize() is held within the minimum and maximum size, so both are set first to give the
        // message its room.
        rig.slider.setMinimumSize(200, 60);
        rig.slider.setMaximumSize(200, 60);
        rig.slider.resize(200, 60);
        const QImage image = rig.image();
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
        int green = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                green += image.pixelColor(x, y).green() > 128 && image.pixelColor(x, y).red() < 100;
        }
        EXPECT_GT(green, 20);
    }
}

TEST(SliderPainting, ARoundStripShorterThanItsCountIsLogged)
{
    for (int count : {5, 7}) {
        // Opened before the rig, because the message is written while the slider is being built.
        dj::test::LogCapture log;
        SliderRig rig(QStringLiteral("test/slider_round;%1;400;up;gain;1;0;0;round;;;reset;").arg(count), QSize(8, 8));
        // The strip holds five frames, so a count of five must stay silent and seven must be
        // logged.
        EXPECT_EQ(log.lines().contains(QStringLiteral("Incorrect number of images for slider(or not enough images)")),
                  count != 5);
    }
}

TEST(SliderPainting, LearnModeTintsEveryKindGreenWhenMappableElseYellow)
{
    struct Case
    {
        const char *definition;
        QSize size;
        QPoint probe; // away from the thumbs and arcs
    };
    const Case cases[] = {
        {"test/slider_track;test/slider_thumb;10;up;gain;1;0;0;horizontal;;;reset;", {100, 20}, {60, 10}},
        {"test/slider_track;test/slider_thumb;10;up;gain;1;0;0;vertical;;;reset;", {20, 100}, {10, 40}},
        {"k;29;400;up;gain;1;0;0;circle;;;reset;", {100, 100}, {2, 2}},
        {"test/slider_round;5;400;up;gain;1;0;0;round;;;reset;", {8, 8}, {2, 2}},
        {"test/slider_track;test/slider_thumb;10;up;gain;1;0;0;horizontal_double;;;reset;", {120, 20}, {60, 10}},
        {"test/slider_track;test/slider_thumb;10;up;gain;1;0;0;progress;;;reset;", {100, 20}, {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        // With an empty catalogue the gain action cannot be mapped, which is the yellow case.
        dj::common::setMappingActionCatalogue({});
        SliderRig rig(QLatin1String(c.definition), c.size);
        const QColor plain = rig.pixel(c.probe.x(), c.probe.y());
        dj::app_settings::instance().learnModeActive = true;
        // The flag was set without a signal; the new grab paints the slider again and picks it up.
        const QColor yellow = rig.pixel(c.probe.x(), c.probe.y());
        // The tints are checked by direction, since each kind has its own background: yellow
        // raises red and green but not blue, and green raises green alone.
        EXPECT_GT(yellow.red(), plain.red());
        EXPECT_GT(yellow.green(), plain.green());
        EXPECT_LE(yellow.blue(), plain.blue());

        dj::common::setMappingActionCatalogue({dj::UI_GAIN});
        // Goes out after the catalogue is set, so a slider that acts on the signal already finds
        // the gain action in it.
        emit dj::app_settings::instance().mapping_mode_changed(nullptr);
        const QColor green = rig.pixel(c.probe.x(), c.probe.y());
        EXPECT_LE(green.red(), plain.red());
        EXPECT_GT(green.green(), plain.green());
        dj::app_settings::instance().learnModeActive = false;
        EXPECT_EQ(rig.pixel(c.probe.x(), c.probe.y()), plain);
    }
    // The catalogue is global, so it is emptied again for the tests that follow.
    dj::common::setMappingActionCatalogue({});
}

TEST(SliderPainting, SeveralReportsWithinATickGiveOneRepaint)
{
    struct Case
    {
        const char *definition;
        int repaints; // after three reports and two ticks
    };
    const Case cases[] = {
        {"k;29;400;up;pitch;1;0;0;circle;;;reset;", 1},
        {"t;t;400;down;pitch;1;0;0;vertical;;0 temporary;reset;", 1},
        {";;900;down;pitch;1;0;0;vertical_hidden;;0 temporary;reset;", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition);
        SliderRig rig(QLatin1String(c.definition), QSize(40, 100));
        // Only the ticks below drive the display.
        dj::test::stopDisplayTimer(rig.harness);
        // Paint events reach only a window that is really on screen. The native window may not
        // exist at first, hence the null check in the wait below.
        rig.slider.show();
        ASSERT_TRUE(dj::test::waitFor([&] {
            return rig.slider.windowHandle() && rig.slider.windowHandle()->isExposed();
        }));
        // Uses up the repaints that showing the slider caused, and the counter is installed after
        // that, so it starts from a quiet slider.
        rig.harness.tick();
        settle();
        dj::test::PaintCounter paints(&rig.slider);

        dj::FullPitchInfo pitch;
        for (int value : {1000, 2000, 3000}) {
            pitch.blocks[1].pitch = audioProp(value);
            rig.report(dj::AUDIO_PITCH, 0, pitch);
        }
        // A report of another kind joins the same repaint and must not add one of its own.
        rig.report(dj::AUDIO_SYNC, 1, true);
        settle();
        EXPECT_EQ(paints.count, 0); // nothing before the tick
        rig.harness.tick();
        settle();
        // The second tick has nothing new to draw; a repaint request that was not cleared by the
        // first would count twice here.
        rig.harness.tick();
        settle();
        EXPECT_EQ(paints.count, c.repaints);
    }
}

// A malformed definition builds a slider that logs why and sends nothing,
// whatever is done to it; one with all its parts sends only the action and
// channel it names, with finite values.
TEST(SliderPainting, FuzzedDefinitionsBuildInertOrSoundSliders)
{
    const QStringList definitions =
        dj::test::fuzzedDefinitions(dj::test::catalogueSliderDefinitions(), dj::test::fuzzCases(300), dj::test::testSeed(0x51d3u));
    // One hub serves all the sliders in turn, so a slider that left a route behind would be called
    // after its end by the next round's reports.
    dj::test::SkinHarness harness;
    QWidget panel;
    dj::AUDIOEffects effects;
    effects.effects.resize(2);
    // 5 and -3 are no positions in a list of two effects, so a slider that uses them unchecked
    // would read outside it.
    effects.slotEffects = {1, 5, -3};
    effects.current = 2;
    dj::AUDIODeckSamplersInfo samplers;
    samplers.samplerSlots.resize(2);
    dj::AUDIOEffectLimitInfo limit;
    limit.slot = 1;
    limit.limit = 40000;
    const dj::AUDIOEnum propCodes[] = {dj::AUDIO_MASTER_VOLUME, dj::AUDIO_CROSSFADER, dj::AUDIO_GAIN,
                                       dj::AUDIO_DECK_VOLUME,   dj::AUDIO_FILTER,     dj::AUDIO_LOOP_RESIZE};
    // Counted so that the end of the test can tell whether both kinds of definition came up.
    int malformed = 0;
    for (const QString &definition : definitions) {
        SCOPED_TRACE(definition.toStdString());
        dj::test::LogCapture log;
        auto slider = std::make_unique<dj::view::slider_view>(&panel, definition);
        QVector<dj::test::SentAction> sent;
        QObject::connect(slider.get(), &dj::view::slider_view::do_action, slider.get(),
                         [&sent](dj::UIActionEnum a, int c, const dj::control_value &v) { sent.append({a, c, v}); });
        slider->resize(60, 40);
        slider->connect_to_view(&harness.hub);
        // The reports go to channels inside and outside the four decks, with values beyond both
        // ends of the scale, a NaN and a text in place of an amount.
        for (int channel : {-1, 0, 1, 4, 4001}) {
            for (dj::AUDIOEnum code : propCodes) {
                harness.property(code, channel, audioProp(40000, true));
                harness.property(code, channel, audioProp(-5));
            }
            harness.property(dj::AUDIO_PITCH, channel, dj::FullPitchInfo());
            harness.property(dj::AUDIO_PITCH_RANGE, channel, 99);
            harness.property(dj::AUDIO_PITCH_BEND, channel, std::nan(""));
            harness.property(dj::AUDIO_EFFECTS, channel, effects);
            // The division turns sampler channel 4001 into deck 4 and the other channels into 0.
            harness.property(dj::AUDIO_DECK_SAMPLERS, channel / 1000, samplers);
            harness.property(dj::AUDIO_EFFECT_LIMIT, channel, limit);
            harness.property(dj::AUDIO_MACRO_AMOUNT, channel, QStringLiteral("loud"));
        }
        harness.tick();
        slider->grab();
        const QPoint middle(30, 20);
        QMouseEvent press(QEvent::MouseButtonPress, middle, slider->mapToGlobal(middle), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider.get(), &press);
        QMouseEvent move(QEvent::MouseMove, QPoint(90, -30), slider->mapToGlobal(QPoint(90, -30)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider.get(), &move);
        // Sent twice on purpose: the first move of a drag puts the cursor at the screen's centre,
        // as in SliderRig::dragBy(), and a later one moves the value.
        QCoreApplication::sendEvent(slider.get(), &move);
        slider->grab();
        QMouseEvent release(QEvent::MouseButtonRelease, middle, slider->mapToGlobal(middle), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider.get(), &release);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, middle, slider->mapToGlobal(middle), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider.get(), &doubleClick);
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(slider.get(), &deactivate);
        // Ten notches down at once, by Qt's 120 for each.
        QWheelEvent wheel(QPointF(middle), QPointF(slider->mapToGlobal(middle)), QPoint(), QPoint(0, -1200),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider.get(), &wheel);

        // Reads the definition with the same class a slider's strings are written for, to know
        // which action and channel it names.
        const dj::view::SkinDefinition parts(definition);
        QString warning = dj::test::missingPartsWarning("slider", definition, 12);
        // The frame count is looked at only when there are enough parts, so a definition is
        // expected to give one warning, not two.
        if (warning.isEmpty() && parts.text(8) == QLatin1String("round") && !parts.isNumber(1))
            warning = QStringLiteral("slider: a round slider needs its frame count: ") + definition;
        if (!warning.isEmpty()) {
            ++malformed;
            // Exactly one line: the reports, paints and clicks above must not repeat the warning.
            EXPECT_EQ(log.lines().count(warning), 1);
            EXPECT_TRUE(sent.isEmpty());
        }
        // For a malformed definition the list is empty, and the loop has nothing to check.
        for (const dj::test::SentAction &action : qAsConst(sent)) {
            EXPECT_EQ(action.action, parts.action(4));
            EXPECT_EQ(action.channel, parts.channel(5));
            EXPECT_TRUE(std::isfinite(action.value.value));
        }
        // Comes after the checks, so an action it might cause is not compared with the channel in
        // the definition. The slider has to get through a change of deck and one more paint.
        slider->set_deck(3);
        slider->set_value_extra(-7);
        harness.tick();
        slider->grab();
    }
    // If the fuzzing broke no definition or broke them all, one half of the checks above would not
    // have run.
    EXPECT_GT(malformed, 0);
    EXPECT_LT(malformed, definitions.size());
}
