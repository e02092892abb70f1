/*
 * Checks a meter of eight segments, four on top for the master's beat and four below for the
 * deck's, against bar positions emitted by a fake engine. A position travels from the engine
 * through the harness hub to the meter, and the test's own tick makes it show. The cases therefore
 * emit first, tick next and then look at the beats, the rendered pixels or the number of paints.
 */
#include "tests/view/skin_harness.h"
#include "view/deck/phrase_meter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <limits>

using dj::view::phrase_meter;

namespace {

// The deck phases count from 0, so index 1 is the deck 2 that Meter selects.
dj::AudioSongPos positions(double master, double deck2)
{
    dj::AudioSongPos snapshot;
    snapshot.masterBarPhase = master;
    snapshot.deckBarPhases[1] = deck2;
    return snapshot;
}

struct Meter
{
    Meter()
        : meter(nullptr)
    {
        // With the display timer stopped, a tick comes from harness.tick() and the paint counts
        // don't depend on timing.
        dj::test::stopDisplayTimer(harness);
        meter.set_deck(2);
        meter.connect_to_view(&harness.hub);
        meter.resize(100, 20);
        meter.show();
        harness.tick();
    }
    QImage picture()
    {
        QImage image(meter.size(), QImage::Format_RGB32);
        meter.render(&image);
        return image;
    }
    // Declared before the meter, so it is destroyed after it: the meter is connected to this
    // harness's hub.
    dj::test::SkinHarness harness;
    phrase_meter meter;
};

} // namespace

TEST(PhraseMeter, SegmentsOfAHundredByTwenty)
{
    Meter m;
    // The centres lie 25 pixels apart, a quarter of the width; segments 23 wide leave a gap of 2.
    const int centres[] = {10, 35, 60, 85};
    for (int i = 0; i < 4; ++i) {
        const QRect top = m.meter.segments()[size_t(i)];
        const QRect bottom = m.meter.segments()[size_t(i + 4)];
        EXPECT_EQ(top.size(), QSize(23, 8));
        EXPECT_EQ(top.center(), QPoint(centres[i], 4));
        EXPECT_EQ(bottom.size(), QSize(23, 8));
        EXPECT_EQ(bottom.center(), QPoint(centres[i], 16));
    }
}

TEST(PhraseMeter, LightsTheBeatsOfMasterAndDeck)
{
    struct Case
    {
        double master, deck;
        int masterBeat, deckBeat;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A phase is cut down to its beat, not rounded: 3.99 lights beat 3. A negative phase, NaN and
    // 7.0, which is past the four beats, give -1.
    const Case cases[] = {{-1, -1, -1, -1}, {3.99, 0.5, 3, 0}, {0.5, 2.0, 0, 2}, {nan, 7.0, -1, -1}};
    Meter m;
    const QColor topLit(202, 132, 30);
    const QColor bottomLit(193, 39, 45);
    // One meter runs through all the cases, so a segment lit by one case must go dark again in the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.master);
        m.harness.engine.emitPositions(positions(c.master, c.deck));
        m.harness.tick();
        EXPECT_EQ(m.meter.master_beat(), c.masterBeat);
        EXPECT_EQ(m.meter.deck_beat(), c.deckBeat);
        const QImage image = m.picture();
        for (int i = 0; i < 4; ++i) {
            // Comparing the two truths also proves the other segments unlit; with beat -1 no i
            // matches, so none may be lit.
            EXPECT_EQ(QColor(image.pixel(m.meter.segments()[size_t(i)].center())) == topLit, i == c.masterBeat);
            EXPECT_EQ(QColor(image.pixel(m.meter.segments()[size_t(i + 4)].center())) == bottomLit, i == c.deckBeat);
        }
    }
}

TEST(PhraseMeter, RepaintsOnTheTickOnlyWhenASegmentChanged)
{
    Meter m;
    m.harness.engine.emitPositions(positions(1.2, 2.5));
    m.harness.tick();
    // Drains the paints still pending from showing the meter and from the first beats, before the
    // counter starts.
    QCoreApplication::processEvents();
    dj::test::PaintCounter paints(&m.meter);
    // The same segments: nothing to draw.
    m.harness.engine.emitPositions(positions(1.7, 2.9));
    m.harness.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    // A new beat waits for the tick.
    m.harness.engine.emitPositions(positions(2.1, 2.9));
    // Events run here without a tick, so a repaint asked for directly by the position signal would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    m.harness.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
}
