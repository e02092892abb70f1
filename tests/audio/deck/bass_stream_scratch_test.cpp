#include "tests/audio/support/bass_stream_cues_fixture.h"

namespace dj::audio::test_cues {
namespace {

double g_now = 0.0;
double fakeClock()
{
    return g_now;
}

class ScratchTest : public CueDeckTest
{
protected:
    void SetUp() override
    {
        CueDeckTest::SetUp();
        g_now = 50.0;
        deck->setScratchClock(&fakeClock);
        setDeckSettings(50, true);
    }

    bool scratching() { return deck->scratcherProxy().getScratchFlag(); }

    // A new deck with the track, on the test's clock, under these deck settings.
    void loadedDeck(int sensitivity, bool cueReturn)
    {
        newDeck();
        deck->setScratchClock(&fakeClock);
        loadTrack();
        setDeckSettings(sensitivity, cueReturn);
    }
};

TEST_F(ScratchTest, AFullWheelTurnMovesTheTargetBySensitivity)
{
    const struct
    {
        int sensitivity;
        double value, seconds;
    } cases[] = {
        {50, 32766, 1.8181818181818181},
        {50, -16383, -0.9090909090909090},
        {100, 32766, 4 * 1.8181818181818181},
        {25, 32766, 1.8181818181818181 / 4},
        {0, 32766, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sensitivity);
        loadedDeck(c.sensitivity, true);
        renderer().seekTo(2.0 * kRate, false);
        render(kBlock); // the paused deck stands at 2 s
        deck->scratchTo(0, false, true); // touching the wheel starts the scratch where the deck is
        ASSERT_TRUE(scratching());
        render(kBlock);
        deck->scratchTo(c.value, false, true);
        // The renderer follows its target; after a second it stands on it.
        render(kRate);
        EXPECT_NEAR(renderer().positionFrames(), (2.0 + c.seconds) * kRate, 1.0);
    }
}

TEST_F(ScratchTest, AReleasingScratchEndsAfterItsTimeOutAndAHeldOneLasts)
{
    loadTrack();
    deck->scratchTo(100, true, true);
    EXPECT_TRUE(scratching());
    EXPECT_TRUE(deck->isScratchStillActive());
    // Each movement restarts the time-out; it ends the scratch once the wheel rests.
    deck->scratchTo(100, true, true);
    ASSERT_TRUE(dj::test::waitFor([&] { return !scratching(); }));
    EXPECT_FALSE(deck->isScratchStillActive());

    deck->scratchTo(100, false, true);
    EXPECT_TRUE(scratching());
    EXPECT_FALSE(deck->isScratchStillActive());
    // The updates of a paused deck never end a held scratch.
    for (int update = 0; update < 10; ++update)
        deck->updateScratch();
    EXPECT_TRUE(scratching());
    deck->scratchStop(); // the renderer has stood still since its first update
    EXPECT_FALSE(scratching());
}

TEST_F(ScratchTest, StoppingWhileTheRendererStillMovesLetsItCoastOut)
{
    loadTrack();
    deck->scratchTo(0, false, true);
    render(kBlock);
    deck->scratchTo(5000, false, true);
    render(kBlock);
    deck->updateScratch();
    ASSERT_NE(renderer().scratchSpeed(), 0.0);
    deck->scratchStop();
    EXPECT_TRUE(scratching());
    EXPECT_TRUE(deck->isScratchStillActive());
    ASSERT_TRUE(dj::test::waitFor([&] { return !scratching(); }));
}

TEST_F(ScratchTest, WithoutATrackTheScratchSlotsChangeNothing)
{
    deck->scratchTo(32766, true, true);
    deck->scratchTo(32766, false, true);
    deck->updateScratch();
    EXPECT_FALSE(scratching());
    EXPECT_FALSE(deck->isScratchStillActive());
    deck->scratchStop();
    EXPECT_FALSE(deck->isScratchStillActive());
    EXPECT_TRUE(reports().isEmpty());
}

// Letting go of a wheel that never scratched leaves the playing deck alone.
TEST_F(ScratchTest, AReleaseWithoutAScratchDoesNotMoveThePlayback)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    renderer().seekTo(1.2 * kRate, false);
    startPlaying();
    render(kRate / 4);
    deck->scratchStop();
    ASSERT_TRUE(dj::test::waitFor([&] { return !deck->isScratchStillActive(); }));
    const std::vector<float> out = render(kRate / 4);
    for (size_t i = 1; 2 * i < out.size(); ++i)
        ASSERT_EQ(frameOf(out[2 * i]), frameOf(out[2 * i - 2]) + 1) << i;
}

// The estimator averages the last two wheel speeds, each normal speed when a scratch starts.
TEST_F(ScratchTest, TheSpeedEstimateAveragesTheLastTwoWheelSpeeds)
{
    loadTrack();
    deck->scratchTo(0, true, true);
    g_now += 0.1;
    // 32766 in 0.1 s: 1.8181818 s of track in 0.1 s.
    const double fast = 1.8181818181818181 / 0.1;
    EXPECT_NEAR(deck->scratchSpeedEstimator(32766), (1.0 + fast) / 2, 1e-9);
    EXPECT_NEAR(deck->scratchSpeedEstimator(16383), (fast + fast / 2) / 2, 1e-9);
    // A turn reported at the very instant of the last movement counts as no speed.
    deck->scratchTo(10, true, true);
    EXPECT_NEAR(deck->scratchSpeedEstimator(16383), (fast / 2) / 2, 1e-9);
}

TEST_F(ScratchTest, TheEndOfAScratchAsksASyncedDeckForSync)
{
    int requests = 0;
    QObject::connect(deck, &BassStream::syncRequested, [&](BassStream *from, bool enabled) {
        EXPECT_EQ(from, deck);
        EXPECT_TRUE(enabled);
        ++requests;
    });
    loadTrack();
    deck->scratchTo(0, false, true);
    deck->receive_scratch_timed_out();
    EXPECT_EQ(requests, 0);
    deck->setSyncMaster(true);
    deck->scratchTo(0, false, true);
    deck->receive_scratch_timed_out();
    EXPECT_EQ(requests, 1);
}

// Setting the main cue during a scratch makes it the place the scratch returns to.
TEST_F(ScratchTest, ACueSetWhileScratchingIsWhereTheScratchReturns)
{
    const struct
    {
        bool cueReturn;
        double returnsTo; // seconds; -1: stays where the scratch left it
    } cases[] = {{true, 1.5}, {false, -1.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cueReturn);
        loadedDeck(50, c.cueReturn);
        renderer().seekTo(2.0 * kRate, false);
        render(kBlock); // the paused deck stands at 2 s
        deck->scratchTo(0, false, false);
        render(kBlock);
        deck->setCue(0, 1.5, false);
        deck->scratchTo(32766, false, false);
        render(kRate);
        deck->receive_scratch_timed_out();
        render(kBlock);
        const double expected = c.returnsTo >= 0 ? c.returnsTo : 2.0 + 1.8181818181818181;
        EXPECT_NEAR(renderer().positionFrames(), expected * kRate, 2.0);
    }
}

// A scratch that starts on a cue of the paused deck goes back to that cue when it ends.
TEST_F(ScratchTest, AScratchStartedOnACueOfAPausedDeckReturnsThere)
{
    const struct
    {
        const char *name;
        bool cueReturn, fromController, playing, onTheCue;
        bool returns;
    } cases[] = {
        {"on hot cue 2", true, true, false, true, true},
        {"switch off", false, true, false, true, false},
        {"from the screen", true, false, false, true, false},
        {"beside the cue", true, true, false, false, false},
        {"playing", true, true, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadedDeck(50, c.cueReturn);
        deck->setCue(1, 0.75, false);
        deck->setCue(2, 1.25, false);
        ASSERT_TRUE(deck->goToCue(c.onTheCue ? 2 : 1));
        if (!c.onTheCue) {
            ASSERT_TRUE(deck->setPositionSeconds(1.5, false, true));
        }
        render(kBlock);
        if (c.playing)
            startPlaying();
        deck->scratchTo(0, false, c.fromController);
        render(kBlock);
        deck->scratchTo(32766, false, c.fromController);
        render(kRate / 2);
        const double scratchedTo = renderer().positionFrames();
        deck->scratchStop();
        ASSERT_TRUE(dj::test::waitFor([&] { return !scratching(); }));
        if (c.returns) {
            render(kBlock);
            EXPECT_EQ(deck->getPositionFrames(), qint64(1.25 * kRate));
            EXPECT_TRUE(deck->posIsAtCue(2));
        } else {
            EXPECT_GT(scratchedTo, 1.8 * kRate);
            EXPECT_FALSE(deck->posIsAtCue(2));
        }
    }
}

// A wheel held while its track closes belongs to that track: the next one
// neither goes on scratching nor returns to the old track's cue.
TEST_F(ScratchTest, AScratchHeldThroughACloseLeavesTheNextTrackAlone)
{
    loadedDeck(50, true);
    deck->setCue(2, 1.25, false);
    ASSERT_TRUE(deck->goToCue(2));
    render(kBlock);
    deck->scratchTo(0, false, true); // held on hot cue 2 of the paused deck
    render(kBlock);
    ASSERT_TRUE(scratching());
    deck->close();
    loadTrack();
    render(kBlock);
    EXPECT_FALSE(deck->isScratchStillActive());
    deck->scratchStop();
    ASSERT_TRUE(dj::test::waitFor([&] { return !deck->isScratchStillActive(); }));
    render(kBlock);
    EXPECT_EQ(deck->getPositionFrames(), 0);
    EXPECT_FALSE(scratching());
}

} // namespace
} // namespace dj::audio::test_cues
