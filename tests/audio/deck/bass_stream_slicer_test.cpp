// The deck's slicer, its auto-loop lengths and where its loops wrap, read
// from the rendered ramp: each output sample names the source frame it played.
// The ramp's beat grid runs at 120 BPM from 0.5 s: a beat lasts 0.5 s.

#include "tests/audio/support/bass_stream_cues_fixture.h"

#include <algorithm>

namespace dj::audio::test_cues {
namespace {

using SlicerTest = CueDeckTest;

constexpr double kBeatSeconds = 0.5;

qint64 frames(double seconds)
{
    return qint64(seconds * kRate);
}

TEST(AutoLoopLength, SnapsToTheNearestTableEntryAndTiesGoLonger)
{
    const struct
    {
        double beats, snapped;
    } cases[] = {
        {0.75, 1.0}, {48.0, 64.0}, {40.0, 32.0}, {3.0, 4.0},     {5.9, 4.0},     {100.0, 64.0},
        {0.0, 0.03125}, {0.375, 0.5}, {6.0, 8.0}, {1.0, 1.0},   {0.04, 0.03125}, {24.0, 32.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BassStream::nearestAutoLoopLength(c.beats), c.snapped) << c.beats;
}

TEST_F(SlicerTest, TheLoopLengthSnapsToTheAutoTable)
{
    deck->SetLoopLengthInBeats(0.75);
    deck->setLoopLengthToNearestAutoValue();
    EXPECT_EQ(deck->GetLoopLengthBeats(), 1.0);
    deck->SetLoopLengthInBeats(100.0); // clamped to the parameter's 64 first
    deck->setLoopLengthToNearestAutoValue();
    EXPECT_EQ(deck->GetLoopLengthBeats(), 64.0);
}

// A loop of 13230 frames, played from before its start: every frame after the
// first wrap is start + (elapsed since the wrap) modulo the length, through
// several wraps; only the short crossfade after each wrap mixes two places.
TEST_F(SlicerTest, ALoopWrapsOnItsExactFrames)
{
    const qint64 start = kRate, end = kRate + 13230, from = frames(0.9);
    constexpr qint64 kCrossfade = 400;
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(double(start) / kRate));
    ASSERT_TRUE(deck->SetLoopEnd((double(end) + 0.5) / kRate, false, false, LOOP_PLAIN));
    ASSERT_EQ(deck->GetLoopEndInSeconds(), double(end) / kRate);
    renderer().seekTo(double(from), false);
    startPlaying();
    const std::vector<float> out = render(2 * kRate);
    const qint64 firstWrap = end - from;
    int wraps = 0;
    for (qint64 i = 0; i < 2 * kRate; ++i) {
        // The first frames ride the start of play.
        if (i < 1000)
            continue;
        if (i < firstWrap) {
            ASSERT_EQ(frameOf(out[size_t(2 * i)]), from + i) << i;
            continue;
        }
        const qint64 sinceWrap = (i - firstWrap) % (end - start);
        wraps += sinceWrap == 0;
        if (sinceWrap < kCrossfade)
            continue;
        ASSERT_EQ(frameOf(out[size_t(2 * i)]), start + sinceWrap) << i;
    }
    EXPECT_GE(wraps, 5);
}

TEST_F(SlicerTest, HeldSlicesLoopFromTheFirstSliceToTheLast)
{
    // The slicer starts at 1.26 s, snapped to the beat at 1.5 s; 4 beats make slices of 0.25 s.
    const struct
    {
        bool fixed;
        std::vector<int> added;
        std::vector<int> removed;
        bool loops;
        double start, end;
    } cases[] = {
        {false, {3, 6}, {}, true, 2.0, 3.0},
        {false, {5}, {}, true, 2.5, 2.75},
        {false, {6, 1}, {}, true, 1.5, 3.0},
        {false, {3, 6}, {3, 6}, false, 0, 0},
        {true, {}, {}, true, 1.5, 3.5},
        {true, {3, 6}, {3, 6}, true, 1.5, 3.5},
        {true, {2, 4}, {2}, true, 2.25, 2.5},
    };
    loadTrack();
    deck->setSnapSize(1.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed " << c.fixed << ", " << c.added.size() << " added, "
                                        << c.removed.size() << " removed");
        deck->toggleSlicer(-1.0, false);
        deck->SetLoopLengthInBeats(4.0);
        renderer().seekTo(1.26 * kRate, false);
        ASSERT_TRUE(deck->toggleSlicer(4.0, c.fixed));
        EXPECT_EQ(deck->slicerBounds().start, frames(1.5));
        EXPECT_EQ(deck->slicerBounds().end, frames(1.75));
        for (const int slice : c.added)
            EXPECT_TRUE(deck->toggleSlice(true, slice));
        for (const int slice : c.removed)
            EXPECT_FALSE(deck->toggleSlice(false, slice));
        const bool loops = renderer().renderState().loop.load() != nullptr;
        ASSERT_EQ(loops, c.loops);
        if (loops) {
            EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), c.start);
            EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), c.end);
        }
        // The slicer's loop is its own: the loop buttons see none.
        EXPECT_FALSE(deck->isLooping());
        EXPECT_TRUE(deck->isSlicing());
    }
}

TEST_F(SlicerTest, TheRendererPlaysOnlyTheHeldSlices)
{
    loadTrack();
    deck->setSnapSize(1.0);
    renderer().seekTo(1.5 * kRate, false);
    ASSERT_TRUE(deck->toggleSlicer(4.0, false));
    ASSERT_TRUE(deck->toggleSlice(true, 3));
    ASSERT_TRUE(deck->toggleSlice(true, 4));
    renderer().seekTo(2.1 * kRate, false);
    startPlaying();
    // Slices 3 and 4 are 2.0 .. 2.5 s; each wrap crossfades from just past the end.
    constexpr qint64 kCrossfade = 400;
    const std::vector<float> out = render(kRate);
    qint64 lowest = kTrackFrames, highest = 0;
    for (size_t i = 2000; i < out.size(); i += 2) {
        lowest = std::min(lowest, frameOf(out[i]));
        highest = std::max(highest, frameOf(out[i]));
    }
    EXPECT_GE(lowest, frames(2.0));
    EXPECT_LT(highest, frames(2.5) + kCrossfade);
    EXPECT_GT(highest, frames(2.45));
}

TEST_F(SlicerTest, StartingTheSlicerReportsItsWindowAndShowsItsTab)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(0.5));
    ASSERT_TRUE(deck->SetLoopEnd(1.0, false, false, LOOP_PLAIN));
    renderer().seekTo(2.0 * kRate, false);
    clearReports();
    ASSERT_TRUE(deck->toggleSlicer(8.0, false));
    // The running loop made way for the slicer.
    EXPECT_FALSE(deck->isLooping());
    EXPECT_EQ(renderer().renderState().loop.load(), nullptr);
    const QVector<Report> tabs = reportsOf(AUDIO_TRACK_TAB);
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs[0].value.toInt(), 2);
    const QVector<Report> window = reportsOf(AUDIO_SLICER_LOOP);
    ASSERT_FALSE(window.isEmpty());
    const AUDIOLoop shown = window.last().value.value<AUDIOLoop>();
    EXPECT_DOUBLE_EQ(shown.start, 2.0);
    EXPECT_DOUBLE_EQ(shown.length, kBeatSeconds);
    EXPECT_DOUBLE_EQ(shown.beats, 1.0);
    EXPECT_EQ(reportsOf(AUDIO_LOOP_LENGTH).last().value.toDouble(), 8.0);
}

TEST_F(SlicerTest, ResetStopsTheSlicerAndItsLoop)
{
    loadTrack();
    renderer().seekTo(2.0 * kRate, false);
    ASSERT_TRUE(deck->toggleSlicer(4.0, false));
    ASSERT_TRUE(deck->toggleSlice(true, 2));
    clearReports();
    EXPECT_FALSE(deck->toggleSlicer(-1.0, false));
    EXPECT_FALSE(deck->isSlicing());
    EXPECT_EQ(renderer().renderState().loop.load(), nullptr);
    EXPECT_TRUE(deck->activeSlices().isEmpty());
    const QVector<Report> slices = reportsOf(AUDIO_SLICER);
    ASSERT_EQ(slices.size(), 1);
    EXPECT_TRUE(slices[0].value.value<AUDIOSlicer>().slices.isEmpty());
    const QVector<Report> window = reportsOf(AUDIO_SLICER_LOOP);
    ASSERT_EQ(window.size(), 1);
    EXPECT_EQ(window[0].value.value<AUDIOLoop>().start, -1.0);

    // The same length again stops it too; a loop set while slicing ends the slicer.
    ASSERT_TRUE(deck->toggleSlicer(4.0, false));
    EXPECT_FALSE(deck->toggleSlicer(4.0, false));
    EXPECT_FALSE(deck->isSlicing());
    ASSERT_TRUE(deck->toggleSlicer(4.0, false));
    ASSERT_TRUE(deck->SetLoopStart(0.5));
    ASSERT_TRUE(deck->SetLoopEnd(1.0, false, false, LOOP_PLAIN));
    EXPECT_FALSE(deck->isSlicing());
    EXPECT_TRUE(deck->isLooping());
}

TEST_F(SlicerTest, TheSlicerLengthStaysWithinOneToThirtyTwoBeats)
{
    const struct
    {
        double loopLength, asked, used;
    } cases[] = {
        {4, 8, 8}, {4, 40, 32}, {4, 0.5, 1}, {0.5, 4, 1}, {64, 4, 32}, {0.5, 0, 1},
    };
    loadTrack();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.loopLength << " asked " << c.asked);
        deck->toggleSlicer(-1.0, false);
        deck->SetLoopLengthInBeats(c.loopLength);
        ASSERT_TRUE(deck->toggleSlicer(c.asked, false));
        EXPECT_EQ(deck->GetLoopLengthBeats(), c.used);
        const LoopBounds slicer = deck->slicerBounds();
        EXPECT_EQ(slicer.end - slicer.start, frames(kBeatSeconds * c.used / 8.0));
    }
}

// The loop buttons change the loop length while the slicer runs: its slices follow.
TEST_F(SlicerTest, ALoopLengthChangeResizesARunningSlicer)
{
    loadTrack();
    deck->setSnapSize(1.0);
    renderer().seekTo(1.26 * kRate, false);
    ASSERT_TRUE(deck->toggleSlicer(4.0, true)); // a fixed window of 2 s from 1.5 s
    ASSERT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 3.5);
    clearReports();
    deck->SetLoopLengthInBeats(2.0);
    EXPECT_EQ(deck->slicerBounds().start, frames(1.5));
    EXPECT_EQ(deck->slicerBounds().end, frames(1.5 + 2 * kBeatSeconds / 8));
    // Eight whole slices: the slice's rounding down, eight times.
    EXPECT_NEAR(deck->GetLoopEndInSeconds(), 1.5 + 2 * kBeatSeconds, 8.0 / kRate);
    const QVector<Report> window = reportsOf(AUDIO_SLICER_LOOP);
    ASSERT_EQ(window.size(), 1);
    EXPECT_DOUBLE_EQ(window[0].value.value<AUDIOLoop>().beats, 2.0 / 8);
}

// A jump of the song position while slicing leaves the slicer's window for good.
TEST_F(SlicerTest, ASongPositionJumpSwitchesTheSlicerOff)
{
    loadTrack();
    deck->setSnapSize(1.0);
    renderer().seekTo(1.26 * kRate, false);
    startPlaying();
    ASSERT_TRUE(deck->toggleSlicer(4.0, true)); // loops 1.5 s .. 3.5 s
    render(kBlock);
    // To 0.2 s: two whole beats back.
    ASSERT_EQ(deck->setSongPosition(control_value::fromString(QStringLiteral("1638"))), 1);
    EXPECT_FALSE(deck->isSlicing());
    EXPECT_EQ(renderer().renderState().loop.load(), nullptr);
    render(kRate / 4);
    EXPECT_LT(deck->getPlayPosition(), 1.0);
}

TEST_F(SlicerTest, WithoutATrackTheSlicerOnlyReportsItIsOff)
{
    EXPECT_FALSE(deck->toggleSlicer(4.0, true));
    EXPECT_FALSE(deck->isSlicing());
    const QVector<Report> window = reportsOf(AUDIO_SLICER_LOOP);
    ASSERT_EQ(window.size(), 1);
    EXPECT_EQ(window[0].value.value<AUDIOLoop>().start, -1.0);
    EXPECT_FALSE(deck->toggleSlice(true, 1));
    EXPECT_EQ(reportsOf(AUDIO_SLICER).size(), 1);
}

// Played past its window, a slicer moves by whole windows before it takes a slice.
TEST_F(SlicerTest, TheWindowFollowsThePlayingDeck)
{
    loadTrack();
    renderer().seekTo(0.5 * kRate, false);
    ASSERT_TRUE(deck->toggleSlicer(4.0, false)); // a window of 2 s from 0.5 s
    startPlaying();
    render(frames(2.2));
    ASSERT_TRUE(deck->toggleSlice(true, 1));
    EXPECT_EQ(deck->slicerBounds().start, frames(2.5));
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 2.5);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 2.75);
}

// The track is 4 s long: a loop cannot start past its end, and one that
// would end past it ends with the track and still wraps.
TEST_F(SlicerTest, ALoopPastTheTrackEndIsRefusedOrEndsWithTheTrack)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(5.0));
    EXPECT_FALSE(deck->SetLoopEnd(6.0, false, false, LOOP_PLAIN));
    EXPECT_FALSE(deck->isLooping());

    ASSERT_TRUE(deck->SetLoopStart(3.75));
    ASSERT_TRUE(deck->SetLoopEnd(9.0, false, false, LOOP_PLAIN));
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 4.0);
    renderer().seekTo(3.5 * kRate, false);
    startPlaying();
    // A second of play: still inside the loop, well after the track's end would have come.
    const std::vector<float> out = render(kRate);
    EXPECT_TRUE(deck->isPlaying());
    const qint64 last = frameOf(out[out.size() - 2]);
    EXPECT_GE(last, frames(3.75));
    EXPECT_LT(last, kTrackFrames);
}

} // namespace
} // namespace dj::audio::test_cues
