/*
 * Feeds engine reports to a visual view and checks the pixels it paints, then how often it
 * repaints. Each case pairs a definition string with a Feed, a function that sends reports through
 * the rig, and with Probes, points whose colour is known. The usual path is to build a VisualRig,
 * run the feed, take rig.drawn() and compare with expectProbes. drawn() renders directly, so those
 * tests need neither a shown window nor a tick; the last test shows the view and counts real paint
 * events instead.
 */
#include "tests/view/visuals/visual_rig.h"

#include <gtest/gtest.h>

#include <QtMath>

#include <functional>

using dj::test::cue;
using dj::test::levels;
using dj::test::near;
using dj::test::VisualRig;

namespace {

using Feed = std::function<void(VisualRig &)>;

const QColor kBlack(0, 0, 0);
const QColor kMeterGreen(0x3f, 0xae, 0x49);
const QColor kMeterFull(0x82, 0xca, 0x88);
const QColor kOverload(0xe0, 0x44, 0x3e);
const QColor kLoadBlue(0x60, 0xb1, 0xd6);
const QColor kBatteryGreen(0x6c, 0xc0, 0x4a);
const QColor kRingBlue(0x60, 0xb1, 0xd6);
const QColor kRingRed(0xff, 0x00, 0x00);
const QColor kWheelBackground(0x1f, 0x1f, 0x1f);

// The colour ending this definition is the one kWheelBackground expects outside the disc, so the
// two change together.
const QString kWheel = QStringLiteral(";up;1;rotation;rotation;1;;;#1f1f1f");
const QString kTrack = QStringLiteral("/music/ring.mp3");

// The record is captured by copy because the feed runs later, after the case table has been built
// and the argument is gone.
Feed visuals(const dj::VisualsSource &record)
{
    return [record](VisualRig &rig) { rig.harness.engine.emitVisuals(record); };
}

dj::VisualsSource loadAndBattery(float load, float battery)
{
    dj::VisualsSource v;
    v.load = load;
    v.battery = battery;
    return v;
}

Feed encodedPercent(double percent)
{
    return [percent](VisualRig &rig) {
        dj::AudioEncodeData data;
        data.state = 1;
        data.percent = percent;
        rig.report(dj::AUDIO_ENCODE_PROGRESS, 0, data);
    };
}

// The deck's track: 300 s long, at seconds into it.
Feed turntableAt(double seconds)
{
    // Reports the length before the position, so the deck already has a 300 s track when the
    // position arrives.
    return [seconds](VisualRig &rig) {
        rig.report(dj::AUDIO_LENGTH, 1, dj::test::trackLength(300));
        rig.positionOf(1, seconds);
    };
}

struct Probe
{
    QPoint at;
    QColor colour;
};

// near allows 24 per channel and looks at red, green and blue only, so a test that cares about
// transparency checks alpha itself. Failures are not fatal, so one run lists each wrong point.
void expectProbes(const QImage &drawn, const std::vector<Probe> &probes)
{
    for (const Probe &p : probes) {
        const QColor seen = drawn.pixelColor(p.at);
        EXPECT_TRUE(near(seen, p.colour)) << "at " << p.at.x() << "," << p.at.y() << ": " << seen.name().toStdString()
                                          << " instead of " << p.colour.name().toStdString();
    }
}

} // namespace

// What the engine reports against the pixels the bar shows: the lit look up
// to the level, the background beyond it.
TEST(VisualPainting, BarsDrawTheirLitPartUpToTheLevel)
{
    struct Case
    {
        const char *what;
        QString definition;
        QSize size;
        Feed feed;
        std::vector<Probe> probes;
    };
    // Probes sit well away from the end of the lit part. Half of the 69 wide master meter is 34.5,
    // so x 1 is lit and x 60 is not; 0.3 of the 200 high deck meter is 60 rows from the bottom, so
    // y 199 is lit and y 100 is not. At 1.0 and beyond, the lit part changes colour even at its
    // start. The recording buffer at 0.25 fills 25 of 100 columns, while at x 80 the middle row is
    // still red and row 2 is black.
    const Case cases[] = {
        {"master meter, half", QStringLiteral("title/vol_slider;up;0;linear;level_left;0;horizontal;;"), QSize(69, 5),
         visuals(levels(0.5f, 0.0f)), {{QPoint(1, 2), kMeterGreen}, {QPoint(60, 2), kBlack}}},
        {"deck meter, a third", QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"), QSize(4, 200),
         visuals(levels(0.3f, 0.3f)), {{QPoint(1, 199), kMeterGreen}, {QPoint(1, 100), kBlack}}},
        {"deck meter, full", QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"), QSize(4, 200),
         visuals(levels(1.0f, 1.0f)), {{QPoint(1, 199), kMeterFull}}},
        {"deck meter, past full", QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"), QSize(4, 200),
         visuals(levels(1.4f, 1.2f)), {{QPoint(1, 199), kOverload}, {QPoint(1, 4), kOverload}}},
        {"processor load", QStringLiteral("title/cpu_slider;up;default;linear;cpu;0;horizontal;;"), QSize(48, 6),
         visuals(loadAndBattery(0.5f, 0.0f)), {{QPoint(1, 3), kLoadBlue}, {QPoint(40, 3), kBlack}}},
        {"processor load, full", QStringLiteral("title/cpu_slider;up;default;linear;cpu;0;horizontal;;"),
         QSize(48, 6), visuals(loadAndBattery(1.0f, 0.0f)), {{QPoint(1, 3), kOverload}}},
        {"battery", QStringLiteral("title/battery;up;default;linear;battery;0;horizontal;;"), QSize(25, 13),
         visuals(loadAndBattery(0.0f, 0.5f)), {{QPoint(2, 6), kBatteryGreen}, {QPoint(20, 6), kBlack}}},
        {"encoding progress", QStringLiteral(";up;default;linear;progress;1;horizontal;#191919;#3B3C38"),
         QSize(200, 15), encodedPercent(40), {{QPoint(10, 7), QColor(0x3b, 0x3c, 0x38)}, {QPoint(150, 7), QColor(0x19, 0x19, 0x19)}}},
        {"recording buffer", QStringLiteral(";up;1;linear;recording_buffer;0;horizontal;;"), QSize(100, 10),
         [](VisualRig &rig) { rig.report(dj::AUDIO_DECK_RECORD_BUFFER, 1, dj::AUDIOCircularBufferStatus{0.25}); },
         {{QPoint(10, 2), kRingRed}, {QPoint(80, 5), kRingRed}, {QPoint(80, 2), kBlack}}},
        {"right to left", QStringLiteral(";left;1;linear;position;0;horizontal;#191919;#ffffff"), QSize(100, 10),
         [](VisualRig &rig) {
             // The level is position over length: 30 of 100 s lights 30 of the 100 columns,
             // counted from the right, so x 90 is lit and x 10 is background.
             rig.report(dj::AUDIO_LENGTH, 1, dj::test::trackLength(100));
             rig.positionOf(1, 30);
         },
         {{QPoint(90, 5), QColor(Qt::white)}, {QPoint(10, 5), QColor(0x19, 0x19, 0x19)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case keeps levels and looks from carrying over.
        VisualRig rig(c.definition, c.size);
        c.feed(rig);
        expectProbes(rig.drawn(), c.probes);
    }
}

// Points on the ring at an angle (degrees, counter-clockwise from three
// o'clock) and a distance from the centre of a 120 x 120 turntable.
TEST(VisualPainting, TheTurntableRingTurnsAndShowsProgress)
{
    // The sine is subtracted because y grows downwards in an image: 90 degrees at radius 47 is
    // (60, 13), and -20 degrees is (104, 76), below three o'clock. Radius 47 lies within the ring,
    // 51 on its outer outline.
    const auto onRing = [](double degrees, double radius, const QColor &colour) {
        const double a = qDegreesToRadians(degrees);
        return Probe{QPoint(qRound(60 + radius * std::cos(a)), qRound(60 - radius * std::sin(a))), colour};
    };
    const auto analysed = [](float percent) {
        return Feed([percent](VisualRig &rig) {
            // The deck opens the track first and the analysis record carries the same path, so the
            // progress belongs to the track on the deck.
            rig.report(dj::AUDIO_TRACK_OPENED, 1, kTrack);
            dj::AudioAnalyzeData data;
            data.path = kTrack;
            data.state = 1;
            data.progress = percent;
            rig.report(dj::AUDIO_ANALYZE, 1, data);
        });
    };
    const auto downloaded = [](int percent) {
        return Feed([percent](VisualRig &rig) {
            // The track is reported as opening, not opened, since a download is still under way;
            // the signal then takes the percentage first and the deck second.
            rig.report(dj::AUDIO_TRACK_OPENING, 1, kTrack);
            emit rig.harness.engine.reportDownloadProgress(percent, 1);
        });
    };
    struct Case
    {
        const char *what;
        Feed feed;
        std::vector<Probe> probes;
    };
    // At 33 turns a minute one turn takes 60 / 33 = 1.82 s, so a quarter is about 0.45 s. The gap
    // seen at -20 degrees moves 90 degrees clockwise to -110, which is 250, and the probe at 245
    // falls inside it. The progress cases probe the same angle at both radii to tell a filled ring
    // from its outline.
    const Case cases[] = {
        {"at rest: the gap below three o'clock", [](VisualRig &) {},
         {onRing(90, 47, kRingBlue), onRing(180, 47, kRingBlue), onRing(-20, 47, kBlack),
          {QPoint(1, 1), kWheelBackground}}},
        {"a quarter turn on: the gap moved clockwise", turntableAt(60.0 / 33.0 / 4),
         {onRing(90, 47, kRingBlue), onRing(-20, 47, kRingBlue), onRing(245, 47, kBlack)}},
        {"half analysed: red with the analysed end in blue", analysed(50),
         {onRing(60, 47, kRingRed), onRing(250, 47, kRingBlue), onRing(250, 51, kRingRed)}},
        {"half downloaded: a red outline filled red at its end", downloaded(50),
         {onRing(60, 47, kBlack), onRing(60, 51, kRingRed), onRing(250, 47, kRingRed)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VisualRig rig(kWheel, QSize(120, 120));
        c.feed(rig);
        expectProbes(rig.drawn(), c.probes);
    }
}

// A bar's looks are rendered once each: one view going through them shows each in turn.
TEST(VisualPainting, AVectorBarShowsEachOfItsLooksInTurn)
{
    // One rig serves all the steps, unlike the tables above, because what matters is the change
    // from one look to another.
    VisualRig rig(QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"), QSize(4, 200));
    const struct
    {
        float level;
        std::vector<Probe> probes;
    } steps[] = {
        {0.3f, {{QPoint(1, 199), kMeterGreen}, {QPoint(1, 100), kBlack}}},
        {1.4f, {{QPoint(1, 199), kOverload}, {QPoint(1, 4), kOverload}}},
        {1.0f, {{QPoint(1, 199), kMeterFull}}},
        {0.3f, {{QPoint(1, 199), kMeterGreen}, {QPoint(1, 100), kBlack}}},
    };
    // The last step repeats the first, so the normal look must come back unchanged after the other
    // two have been shown.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.level);
        rig.harness.engine.emitVisuals(levels(step.level, step.level));
        expectProbes(rig.drawn(), step.probes);
    }
}

// The parts that never turn are drawn once, and again when the view's size changes.
TEST(VisualPainting, AResizedTurntableDrawsItsDiscAtItsNewSize)
{
    VisualRig rig(kWheel, QSize(120, 120));
    // Draws once at 120 x 120 so that the parts kept from this size exist and have to be replaced
    // after the resize.
    rig.drawn();
    // The ring keeps its distance from the edge instead of scaling with the view: it is blue 13
    // pixels below the top at this size, as at 120 x 120, where radius 47 above the centre is also
    // y 13.
    rig.view.setFixedSize(200, 200);
    // The disc's rim, the disc inside the circle within the ring, the circle,
    // the ring and the edge between rim and ring.
    expectProbes(rig.drawn(), {{QPoint(100, 4), kBlack},
                               {QPoint(170, 100), kBlack},
                               {QPoint(20, 100), kWheelBackground},
                               {QPoint(100, 13), kRingBlue},
                               {QPoint(100, 194), kWheelBackground}});
}

TEST(VisualPainting, FrameListsShowTheFrameTheirLevelPicks)
{
    struct Case
    {
        const char *what;
        dj::AudioCue cue;
        std::vector<Probe> probes;
    };
    const QColor transparent(0, 0, 0, 0);
    const Case cases[] = {
        {"a green hot cue: a dot", cue(5, 2), {{QPoint(6, 6), QColor(0x3f, 0xbf, 0x4a)}}},
        {"a red saved loop: the loop mark", cue(5, 4, 2.0f), {{QPoint(2, 6), QColor(0xe0, 0x44, 0x3e)}}},
        {"an orange saved loop playing: a filled tab", cue(5, 7, 2.0f, true),
         {{QPoint(1, 6), QColor(0xf0, 0x8c, 0x2a)}, {QPoint(10, 10), QColor(0xf0, 0x8c, 0x2a)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VisualRig rig(QStringLiteral("deck/tab_loop_replay;up;1;custom;cue_loop_onoff;0;horizontal;;"), QSize(12, 12));
        // Must equal the number in the reported cue, 5 in each case, and is set before the report
        // so that the view takes the cue as its own.
        rig.view.cue_number = 5;
        rig.report(dj::AUDIO_CUE, 1, c.cue);
        const QImage drawn = rig.drawn();
        expectProbes(drawn, c.probes);
        // Needed besides the probes because near ignores alpha and would take a transparent corner
        // for a black one.
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "a lamp keeps no background";
    }
}

// Looks for a message in green without depending on the font: the exact glyph pixels may vary, so
// it only counts clearly green ones.
TEST(VisualPainting, AnOnoffVisualSaysItIsNotImplemented)
{
    VisualRig rig(QStringLiteral(";;1;onoff;cpu;0;;;"), QSize(200, 40));
    const QImage drawn = rig.drawn();
    int green = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            green += c.green() > 100 && c.red() < 60 ? 1 : 0;
            // Holds for each pixel, so darker green from antialiased edges passes while anything
            // with noticeable red or blue fails.
            ASSERT_TRUE(c.red() < 60 && c.blue() < 60) << x << "," << y;
        }
    }
    EXPECT_GT(green, 20);
}

// Reports before a tick repaint nothing; the tick repaints only when the
// picture it would draw differs from the last one.
TEST(VisualPainting, TheTickRepaintsOnlyWhatChangesThePicture)
{
    using Step = std::pair<Feed, int>;
    // Sets both channels to the same level, so it serves the deck meter as well as the left-hand
    // master meter.
    const auto meter = [](float level) { return visuals(levels(level, level)); };
    const auto cueOfType = [](int type, float loop) {
        return Feed([=](VisualRig &rig) { rig.report(dj::AUDIO_CUE, 1, cue(3, type, loop)); });
    };
    // A tick with no report before it must leave the picture alone.
    const Feed nothing = [](VisualRig &) {};
    struct Case
    {
        const char *what;
        QString definition;
        QSize size;
        std::vector<Step> steps;
    };
    // Each step holds a feed and the number of paints its tick must cause. On the 200 high meter
    // 0.5 and 0.502 are 100 and 100.4 pixels, the same height, while 0.6 is 120. On the 69 wide
    // one 0.5 and 0.505 give 34.5 and 34.8, and 0.52 gives 35.9. For the turntable 0.1 ms is about
    // 0.02 degrees, too little to move the hand's end by a pixel. In the progress case 20 after
    // 100 counts as growth from empty, but 10 after 20 is a shrink.
    const Case cases[] = {
        {"vertical meter: its height in pixels", QStringLiteral("mixer/level;up;1;linear;level;0;vertical;;"),
         QSize(4, 200), {{meter(0.5f), 1}, {meter(0.502f), 0}, {meter(0.6f), 1}, {nothing, 0}, {meter(0.0f), 1}}},
        {"horizontal meter: its width in pixels", QStringLiteral("title/vol_slider;up;0;linear;level_left;0;horizontal;;"),
         QSize(69, 5), {{meter(0.5f), 1}, {meter(0.505f), 0}, {meter(0.52f), 1}}},
        {"turntable: the hand's end point", kWheel, QSize(120, 120),
         {{turntableAt(0.2), 1}, {turntableAt(0.2001), 0}, {turntableAt(1.0), 1}}},
        {"frame list: the frame", QStringLiteral("deck/tab_loop_replay;up;1;custom;cue_loop_onoff;0;horizontal;;"),
         QSize(12, 12), {{cueOfType(2, 0), 1}, {cueOfType(2, 0), 0}, {cueOfType(2, 4), 1}}},
        {"transparent: the alpha step", QStringLiteral(";;1;transparent;level;0;;;"), QSize(10, 10),
         {{meter(0.5f), 1}, {meter(0.501f), 0}, {meter(0.51f), 1}}},
        // A growing bar of the progress orientation is redrawn with what lies
        // over it; full, it starts again empty; a shrinking one repaints.
        {"progress orientation", QStringLiteral(";up;0;linear;progress;1;;#191919;#3B3C38"), QSize(100, 10),
         {{encodedPercent(30), 0}, {encodedPercent(60), 0}, {encodedPercent(100), 1}, {encodedPercent(20), 0},
          {encodedPercent(10), 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VisualRig rig(c.definition, c.size);
        // Matches the cue number that cueOfType reports; the cases without cues are not affected
        // by it.
        rig.view.cue_number = 3;
        // Stops the display timer, waits until the window is exposed and runs one tick, so the
        // first painting is over before the counter is installed.
        rig.showForTicks();
        dj::test::PaintCounter paints(&rig.view);
        int step = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(step++);
            paints.count = 0;
            s.first(rig);
            // Repaints asked for with update() are only posted, so events are processed before
            // each count. The first count shows that the report alone paints nothing, the second
            // what the tick caused.
            QCoreApplication::processEvents();
            EXPECT_EQ(paints.count, 0);
            rig.harness.tick();
            QCoreApplication::processEvents();
            EXPECT_EQ(paints.count, s.second);
        }
    }
}
