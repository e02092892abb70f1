/*
 * Checks the plain functions that turn pointer places into seek values and engine snapshots into
 * positions, without making a widget. Bars map x straight onto a scale ending at kSongPosScale,
 * while the ring goes from a point to an angle with ringAngle(), and from an angle to a seek value
 * or one of 96 steps. Angles grow counter-clockwise but the ring fills clockwise, so 270 degrees
 * stands for a quarter of the track.
 */
#include "common/engine_types.h"
#include "view/positions/songpos_maths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dj::view {
namespace {

TEST(SongPosMaths, LinearSeekIsLimitedToTheScale)
{
    const struct
    {
        int x;
        int width;
        int value;
    } cases[] = {
        {0, 487, 0},
        {487, 487, kSongPosScale},
        {-40, 487, 0},
        {900, 487, kSongPosScale},
        {243, 487, int(243.0f / 487.0f * 32766.0f)},
        {10, 0, 0}, // a bar without width seeks nowhere
    };
    for (const auto &c : cases)
        EXPECT_EQ(linearSeekValue(c.x, c.width), c.value) << c.x << " of " << c.width;
}

TEST(SongPosMaths, RingAngleRunsCounterClockwiseFromTwelveOClock)
{
    const struct
    {
        QPoint point;
        double angle;
    } cases[] = {
        {{80, 40}, 0.0}, {{40, 80}, 90.0}, {{80, 120}, 180.0}, {{120, 80}, 270.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(ringAngle(160, 160, c.point), c.angle, 1e-9) << c.point.x() << "," << c.point.y();
}

TEST(SongPosMaths, RingSeeksToWholeSeconds)
{
    const double length = 200.5;
    const struct
    {
        double angle;  // counter-clockwise from 12 o'clock
        int seconds;   // where the ring seeks
    } cases[] = {
        {270.0, 50},   // 3 o'clock: a quarter of the track, cut to the second
        {180.0, 100},  // 6 o'clock
        {90.0, 150},   // 9 o'clock
        {359.9, 0},    // just past 12 o'clock: the start
        {0.0, 200},    // 12 o'clock itself: the whole ring, cut to the last whole second
    };
    for (const auto &c : cases) {
        const int value = ringSeekValue(length, c.angle);
        EXPECT_EQ(value, int(float(c.seconds) * 32766.0f / float(length))) << c.angle;
        // Cutting to a whole number loses less than one unit of the scale, about 0.006 s of 200.5
        // s, hence the tolerance of 0.01.
        EXPECT_NEAR(value * length / kSongPosScale, c.seconds, 0.01) << c.angle;
    }
    EXPECT_EQ(ringSeekValue(0.0, 270.0), 0);
}

TEST(SongPosMaths, RingStepsFillClockwise)
{
    EXPECT_EQ(ringStep(0.0), 96);
    EXPECT_EQ(ringStep(270.0), 24);
    EXPECT_EQ(ringStep(359.99), 0);
    EXPECT_EQ(ringStep(400.0), 0);
}

TEST(SongPosMaths, SnapshotEntriesOfDecksAndCells)
{
    AudioSongPos snapshot;
    snapshot.deckPositions[1] = 12.5;
    snapshot.samplerProgress[2 * 4 + 2] = 3.25; // deck 3, cell 3
    // Cells run from 1 to 4 within a deck's thousand, so 3000 and 3005 give -1.0, as do decks and
    // cells the snapshot leaves unset.
    const struct
    {
        int channel;
        double position;
    } cases[] = {
        {2, 12.5}, {1, -1.0}, {3003, 3.25}, {3004, -1.0}, {3000, -1.0}, {3005, -1.0},
        {5001, -1.0}, {5, -1.0}, {0, -1.0}, {100001, -1.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(snapshotPosition(snapshot, c.channel), c.position) << c.channel;
}

} // namespace
} // namespace dj::view
