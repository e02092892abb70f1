/*
 * Checks the tempo, key and beat helpers against tables of inputs and results, then feeds the
 * measuring object a stereo stream block by block. The helpers keep no state between rows. The
 * object has to be created before blocks are added, and its danceability is read after the last
 * block.
 */
#include "audio/analysis/track_measurements.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace dj::audio {
namespace {

TEST(TrackMeasurements, ATempoTakesItsIntegerNeighbourOnlyWithinATenthOfAPercent)
{
    // 127.9 lies 0.1 from 128, about 0.08 percent, and snaps; 127.8 lies 0.2 away, about 0.16
    // percent, and stays.
    const struct
    {
        double measured;
        double expected;
    } cases[] = {{127.8, 127.8}, {127.9, 128.0}, {128.1, 128.0}, {128.2, 128.2}, {127.5, 127.5}, {90.05, 90.0},
                 {174.9, 175.0}, {60.0, 60.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(snapTempo(c.measured), c.expected) << c.measured;
}

TEST(TrackMeasurements, KeysAreNumberedFromAWithTheMinorKeysAfterTheMajorOnes)
{
    // Tonic 9 is key 0, so tonic 0 gives (0 - 9 + 12) % 12 = 3. Mode 1 adds 12: tonic 2 gives 5 +
    // 12 = 17. A tonic outside 0 to 11 gives -1 in either mode.
    const struct
    {
        int tonic;
        int mode;
        int key;
    } cases[] = {{0, 0, 3}, {9, 1, 12}, {9, 0, 0}, {11, 0, 2}, {8, 1, 23}, {2, 1, 17}, {-1, 0, -1}, {-1, 1, -1},
                 {12, 0, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(keyIndex(c.tonic, c.mode), c.key) << c.tonic << " mode " << c.mode;
}

TEST(TrackMeasurements, TheBeatsAreTheEntriesOfTheReferenceIndexsParity)
{
    QVector<BeatRecord> entries;
    for (int i = 0; i < 10; ++i)
        entries.append({0.25 * i, 120.0, float(i)});
    // Index -1 keeps the even entries, although -1 is itself odd.
    const struct
    {
        int referenceIndex;
        QVector<float> kept; // the value of each kept entry: its index
    } cases[] = {{3, {1, 3, 5, 7, 9}}, {4, {0, 2, 4, 6, 8}}, {-1, {0, 2, 4, 6, 8}}};
    for (const auto &c : cases) {
        QVector<float> kept;
        for (const BeatRecord &beat : keepBeats(entries, c.referenceIndex))
            kept << beat.value;
        EXPECT_EQ(kept, c.kept) << c.referenceIndex;
    }
    // Index 1 lies past the end of an empty list, and the result must still be empty.
    EXPECT_TRUE(keepBeats({}, 1).isEmpty());
}

// The danceability measures the first channel alone: whatever the others
// carry leaves it unchanged.
TEST(TrackMeasurements, TheDanceabilityComesFromTheFirstChannel)
{
    const test::AudioBuffer clicks = test::makeClicks(124.0, 0.1, 20.0, 44100, 1);
    // The fixed seed repeats the same noise on each test run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    double results[2];
    for (int run = 0; run < 2; ++run) {
        TrackMeasurements measurements({ANALYZE_ENERGY}, {44100, 2, clicks.frames()});
        ASSERT_TRUE(measurements.create(0.0f, 1));
        std::vector<float> block(2 * TrackMeasurements::kBlockFrames);
        for (int start = 0; start < clicks.frames(); start += TrackMeasurements::kBlockFrames) {
            // The last block may be shorter than the buffer, so the frames that remain limit it.
            const int frames = std::min(TrackMeasurements::kBlockFrames, clicks.frames() - start);
            for (int f = 0; f < frames; ++f) {
                block[size_t(2 * f)] = clicks.samples[start + f];
                block[size_t(2 * f + 1)] = run == 0 ? 0.0f : noise(random);
            }
            ASSERT_TRUE(measurements.addBlock(block.data(), frames));
        }
        results[run] = measurements.danceability();
    }
    // Two zero results would also be equal, so the comparison needs this check first.
    EXPECT_GT(results[0], 0.0);
    EXPECT_EQ(results[0], results[1]);
}

} // namespace
} // namespace dj::audio
