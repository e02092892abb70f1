/*
 * Checks how a deck sets, fits, reports and drops its playback loop, and that the renderer plays
 * what the deck was told. A typical test loads a track, gives the loop start with SetLoopStart and
 * then switches the loop on with SetLoopEnd, whose last argument picks the kind of loop. Results
 * are read back from the deck's getters, from the reports the fixture collects, and from rendered
 * samples that frameOf turns back into source frame numbers. Reports add up from call to call, so
 * a test that counts them clears them right before the step it measures.
 */
#include "tests/audio/support/bass_stream_cues_fixture.h"

#include "tests/support/log_capture.h"

namespace dj::audio::test_cues {
namespace {

using LoopTest = CueDeckTest;

// An ordinary loop needs an end after its start. A jump kind has no such rule: its end is where
// playback leaves and its start is where it lands, so the landing point may lie ahead. The ends
// tried are 1.0 s, equal to the start, and 0.5 s, before it.
TEST_F(LoopTest, AnEndAtOrBeforeTheStartIsRefusedExceptForOnePassJumps)
{
    const struct
    {
        LoopTypeEnum kind;
        bool accepted;
    } cases[] = {
        {LOOP_PLAIN, false},          {LOOP_SLICER_REGION, false},   {LOOP_SLICE_SELECTION, false},
        {LOOP_SAVED, false},          {LOOP_KEEP_TYPE, false},       {LOOP_QUANTISED_JUMP, true},
        {LOOP_SAVED_LOOP_JUMP, true},
    };
    loadTrack();
    for (const auto &c : cases) {
        for (const double end : {1.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << c.kind << " end " << end);
            // An accepted jump from the case before would still count as looping, so each case
            // begins by removing it.
            ASSERT_TRUE(deck->removeLoop());
            ASSERT_TRUE(deck->SetLoopStart(1.0));
            EXPECT_EQ(deck->SetLoopEnd(end, false, false, c.kind) != 0, c.accepted);
            EXPECT_EQ(deck->isLooping() != 0, c.accepted);
            // The end is written either way.
            EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), end);
        }
    }
}

TEST_F(LoopTest, TheRendererLoopsUntilTheLoopIsRemoved)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(1.5, false, false, LOOP_PLAIN));
    EXPECT_TRUE(deck->isLooping());
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(deck->GetLoopLengthSeconds(), 0.5);

    // Playback starts a quarter of a second before the loop, which also checks that the renderer
    // enters the loop from outside.
    renderer().seekTo(0.75 * kRate, false);
    startPlaying();
    const std::vector<float> looped = render(kRate);
    // 0.75 s to 1.5 s, then from 1.0 s again: frame i of the output is source frame 0.75 s + i, folded.
    for (qint64 i = 1000; i < kRate; i += 997) {
        qint64 expected = qint64(0.75 * kRate) + i;
        // One second of output runs 0.75 s up to the loop end and 0.25 s into the second pass. An
        // output frame 0.9 s in has the unfolded position 1.65 s, which is 0.15 s past the end and
        // folds back to 1.15 s. The loop is half a second long, hence the modulus kRate / 2.
        if (expected >= qint64(1.5 * kRate))
            expected = kRate + (expected - qint64(1.5 * kRate)) % (kRate / 2);
        // The wraps crossfade over a few hundred frames.
        if (std::abs(expected - kRate) < 400)
            continue;
        // The output is interleaved with two samples a frame, so frame i begins at index 2 * i.
        ASSERT_EQ(frameOf(looped[size_t(2 * i)]), expected) << i;
    }

    ASSERT_TRUE(deck->removeLoop());
    EXPECT_FALSE(deck->isLooping());
    EXPECT_EQ(deck->GetLoopStartInSeconds(), -1.0);
    EXPECT_EQ(renderer().renderState().loop.load(), nullptr);
    // Playback runs on past the old end.
    const std::vector<float> after = render(kRate);
    // The first second left the playhead near 1.25 s, so another second without a loop ends near
    // 2.25 s. Inside the loop no position could pass 1.5 s, which makes 1.6 s a bound that tells
    // the two apart.
    EXPECT_GT(frameOf(after[2 * (kRate - 1)]), qint64(1.6 * kRate));
}

// A quantised jump is a one-pass loop: playback goes on to its end, lands on its start and the loop is gone.
TEST_F(LoopTest, AOnePassJumpLandsOnItsStartBehindOrAhead)
{
    // Playback runs from 1.0 s and leaves at 1.2 s. The half second rendered below therefore holds
    // 0.2 s before the jump and 0.3 s after it.
    const qint64 from = kRate, jumpAt = qint64(1.2 * kRate);
    loadTrack();
    for (const qint64 landing : {qint64(0.5 * kRate), qint64(3.0 * kRate)}) {
        SCOPED_TRACE(landing);
        renderer().seekTo(double(from), false);
        startPlaying();
        // The landing point goes in as the loop start and the place to jump from as the loop end.
        // With the landing at 3.0 s the start lies after the end, which a plain loop would refuse.
        ASSERT_TRUE(deck->SetLoopStart(double(landing) / kRate));
        ASSERT_TRUE(deck->SetLoopEnd(double(jumpAt) / kRate, false, false, LOOP_QUANTISED_JUMP));
        const std::vector<float> out = render(kRate / 2);
        for (qint64 i = 1000; i < kRate / 2; i += 331) {
            const qint64 source = from + i;
            // The jump crossfades over a few hundred frames.
            if (std::abs(source - jumpAt) < 400)
                continue;
            // With a landing at 0.5 s, the output 0.3 s in stands for 1.3 s of straight playback.
            // That is 0.1 s past the jump, so the frame expected is the one at 0.6 s.
            const qint64 expected = source < jumpAt ? source : landing + (source - jumpAt);
            ASSERT_EQ(frameOf(out[size_t(2 * i)]), expected) << i;
        }
        EXPECT_FALSE(deck->isLooping());
        deck->pause();
        render(kBlock);
    }
}

// Snap size 1 beat at 120 BPM: grid points every 0.5 s (22050 frames). An end
// moves up from 0.4 of a step past a grid point on; a loop keeps one step at least.
TEST_F(LoopTest, SnappedLoopPointsLandOnTheBeatGrid)
{
    // A start goes to the nearest grid point: 1.26 s is 0.52 of a step past 1.0 and moves up to
    // 1.5, 1.24 s is 0.48 past it and falls back. For the ends, 2.19 s is 0.38 of a step past 2.0
    // and falls back, while 2.2 s is at 0.4 and moves up. The end 1.6 s would fall onto its start
    // at 1.5 s, so it is put one step later, at 2.0 s.
    const struct
    {
        double start, end, startsAt, endsAt;
    } cases[] = {
        {1.26, 2.1, 1.5, 2.0}, {1.26, 2.2, 1.5, 2.5}, {1.24, 2.19, 1.0, 2.0},
        {1.5, 1.6, 1.5, 2.0},  {0.2, 1.0, 0.0, 1.0},
    };
    loadTrack();
    deck->setSnapSize(1.0);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " - " << c.end);
        ASSERT_TRUE(deck->SetLoopStart(c.start, true));
        EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), c.startsAt);
        ASSERT_TRUE(deck->SetLoopEnd(c.end, true, true, LOOP_PLAIN));
        // The start is read a second time because snapping the end must not shift a start that is
        // already on the grid.
        EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), c.startsAt);
        EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), c.endsAt);
        ASSERT_TRUE(deck->removeLoop());
    }
}

TEST_F(LoopTest, ANewSnapSizeRefitsTheLoopAndATempoOfZeroLeavesIt)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.26));
    ASSERT_TRUE(deck->SetLoopEnd(2.6, false, false, LOOP_PLAIN));
    // The loop was set without snapping, so its points are still off the grid here. The refit
    // moves 1.26 s up to 1.5 s and 2.6 s, only 0.2 of a step past 2.5 s, back to 2.5 s.
    deck->setSnapSize(1.0);
    deck->resizeLoopToBeats();
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 1.5);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 2.5);

    newDeck();
    loadTrack(0.0);
    deck->setSnapSize(1.0);
    // The capture starts after the load, so the single warning expected below comes from the
    // snapped start.
    dj::test::LogCapture log;
    ASSERT_TRUE(deck->SetLoopStart(1.26, true));
    // With no tempo there is no grid step to snap to, so the point stays where it was asked for.
    // The expected value is 1.26 s cut to a whole frame and turned back into seconds.
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), qint64(1.26 * kRate) / double(kRate));
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("Could not resizeLoopToBeats() BPM is 0")});
}

TEST_F(LoopTest, TheLoopPointsCanBeSetWhereTheDeckIs)
{
    loadTrack();
    deck->setSnapSize(0.0);
    // The deck is not playing, so the block rendered after the seek does not carry it on and the
    // loop point is exactly the position sought.
    ASSERT_TRUE(deck->setPositionSeconds(1.0, false, true));
    render(kBlock);
    ASSERT_TRUE(deck->SetLoopStart());
    ASSERT_TRUE(deck->setPositionSeconds(1.7, false, true));
    render(kBlock);
    // No snap size: the end stays where the deck is, and the loop is not synced.
    ASSERT_TRUE(deck->SetLoopEnd(true, LOOP_PLAIN));
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 1.7);
    // An end where the loop starts is refused.
    ASSERT_TRUE(deck->setPositionSeconds(1.0, true, true));
    render(kBlock);
    // The loop start is still 1.0 s and the deck stands there again, which gives an end equal to
    // the start.
    EXPECT_FALSE(deck->SetLoopEnd(false, LOOP_KEEP_TYPE));
}

TEST_F(LoopTest, ASeekMoreThanTwoFramesBeforeOrPastTheLoopEndsIt)
{
    const struct
    {
        qint64 seekFrame; // relative to the loop start at 1 s
        bool keeps;
    } cases[] = {
        {-2, true}, {-3, false}, {0, true}, {kRate / 4, true}, {kRate / 2, true}, {kRate / 2 + 10, false},
    };
    loadTrack();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seekFrame);
        ASSERT_TRUE(deck->SetLoopStart(1.0));
        ASSERT_TRUE(deck->SetLoopEnd(1.5, false, false, LOOP_PLAIN));
        // Setting up the loop may report too, so the count below starts here: a loop that is
        // dropped reports once, one that is kept reports nothing.
        clearReports();
        deck->breakLoopIfSeekOutOfRange(double(kRate + c.seekFrame) / kRate);
        EXPECT_EQ(deck->isLooping() != 0, c.keeps);
        EXPECT_EQ(reportsOf(AUDIO_LOOP).size(), c.keeps ? 0 : 1);
    }
}

TEST_F(LoopTest, WithoutAStreamTheLoopCannotBeSetAndReadsEmpty)
{
    // No track is loaded in this test. Setters answer false, a missing loop point reads as -1 and
    // the length as 0, and a seek has no loop to end and so reports nothing.
    EXPECT_FALSE(deck->SetLoopStart(1.0));
    EXPECT_FALSE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    EXPECT_FALSE(deck->SetLoopEnd(false, LOOP_PLAIN));
    EXPECT_FALSE(deck->removeLoop());
    EXPECT_FALSE(deck->isLooping());
    EXPECT_EQ(deck->GetLoopStartInSeconds(), -1.0);
    EXPECT_EQ(deck->GetLoopEndInSeconds(), -1.0);
    EXPECT_EQ(deck->GetLoopLengthSeconds(), 0.0);
    deck->breakLoopIfSeekOutOfRange(5.0);
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(LoopTest, TheBeatIntervalFollowsTheTrackBpmDownTo40)
{
    const struct
    {
        // The interval is 60 / BPM, so 120 BPM gives 0.5 s and 40 BPM gives 1.5 s. At 30 BPM it
        // would be 2 s, but tempos below 40 are held at the 1.5 s of 40 BPM.
        double bpm, interval;
    } cases[] = {{120, 0.5}, {174, 60.0 / 174}, {40, 1.5}, {30, 1.5}};
    EXPECT_DOUBLE_EQ(deck->GetBeatIntervalInSeconds(), 60.0 / 90); // a new deck's BPM
    for (const auto &c : cases) {
        ASSERT_TRUE(deck->setBPM(c.bpm));
        EXPECT_DOUBLE_EQ(deck->GetBeatIntervalInSeconds(), c.interval) << c.bpm;
    }
}

TEST_F(LoopTest, TheLoopReportCarriesTheLoopAndItsLength)
{
    loadTrack();
    // The length in beats is a value of its own and is not worked out from the loop points: the 2
    // s loop below would be four beats at 120 BPM, yet the report carries the 8 set here.
    deck->SetLoopLengthInBeats(8.0);
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(3.0, false, false, LOOP_PLAIN));
    deck->sendLoopInfo(0);
    ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    const AUDIOLoop plain = reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>();
    EXPECT_DOUBLE_EQ(plain.start, 1.0);
    EXPECT_DOUBLE_EQ(plain.length, 2.0);
    EXPECT_DOUBLE_EQ(plain.beats, 8.0);
    EXPECT_FALSE(plain.cueLoop);
    ASSERT_EQ(reportsOf(AUDIO_LOOP_LENGTH).size(), 1);
    EXPECT_DOUBLE_EQ(reportsOf(AUDIO_LOOP_LENGTH)[0].value.toDouble(), 8.0);
    EXPECT_TRUE(reportsOf(AUDIO_ARMED_SAVED_LOOP).isEmpty());

    // A cue at the loop's start makes it a cue loop.
    deck->removeLoop();
    deck->setCue(2, 1.0, false);
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(3.0, false, false, LOOP_PLAIN));
    clearReports();
    deck->sendLoopInfo(UI_LOOP_ROLL);
    EXPECT_TRUE(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().cueLoop);
    EXPECT_TRUE(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().loopRoll);
}

TEST_F(LoopTest, ALoopActionReleasesTheArmedSavedLoop)
{
    loadTrack();
    storeSavedLoop(3, 2.0, 4.0f);
    ASSERT_TRUE(deck->setBPM(120));

    const struct
    {
        int action;
        bool releases;
    } cases[] = {
        {UI_LOOP, true},        {UI_LOOP_IN, true},       {UI_LOOP_OUT, true},      {UI_LOOP_SELECT, true},
        {UI_LOOP_TOGGLE, true}, {UI_LOOP_ROLL, true},     {UI_LOOP_IN_MOVE, true},  {UI_LOOP_OUT_MOVE, true},
        {0, false},             {UI_LOOP_HALF, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // A case that releases leaves nothing armed, so the saved loop is armed again for each
        // action.
        ASSERT_TRUE(deck->setSavedLoopActive(3, false));
        clearReports();
        deck->sendLoopInfo(c.action);
        EXPECT_EQ(deck->getArmedSavedLoop(), c.releases ? -1 : 3);
        EXPECT_EQ(reportsOf(AUDIO_ARMED_SAVED_LOOP).size(), c.releases ? 1 : 0);
        ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
        EXPECT_EQ(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().armedSavedLoop, c.releases ? -1 : 3);
        EXPECT_EQ(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().loopInPressed,
                  c.action == UI_LOOP_IN || c.action == UI_LOOP_IN_MOVE);
    }
}

TEST_F(LoopTest, TheSavedLoopReportNamesTheArmedLoopOnly)
{
    loadTrack();
    ASSERT_TRUE(deck->setBPM(120));
    storeSavedLoop(3, 2.0, 4.0f);
    ASSERT_TRUE(deck->setSavedLoopActive(3, false));
    clearReports();
    // This action is answered with the armed loop's report alone; the plain AUDIO_LOOP report that
    // other actions bring is left out.
    deck->sendLoopInfo(UI_TOGGLE_SAVED_LOOP);
    ASSERT_EQ(reports().size(), 1);
    ASSERT_EQ(reports()[0].code, AUDIO_ARMED_SAVED_LOOP);
    const AUDIOLoop armed = reports()[0].value.value<AUDIOLoop>();
    EXPECT_DOUBLE_EQ(armed.start, 2.0);
    EXPECT_DOUBLE_EQ(armed.length, 2.0); // four beats at 120 BPM
    EXPECT_EQ(armed.armedSavedLoop, 3);
    EXPECT_EQ(deck->getArmedSavedLoop(), 3);
}

// The jog's loop point moves and the loop tempo end with the loop, each reported once.
TEST_F(LoopTest, RemovingTheLoopEndsItsJogMovesAndItsTempo)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    deck->setLoopInMove(true);
    deck->setLoopOutMove(true);
    deck->sendLoopTempo(true);
    clearReports();
    deck->sendLoopInfo(0);
    const AUDIOLoop moving = reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>();
    EXPECT_TRUE(moving.loopInMove);
    EXPECT_TRUE(moving.loopOutMove);

    clearReports();
    ASSERT_TRUE(deck->removeLoop());
    EXPECT_FALSE(deck->isLoopInMove());
    EXPECT_FALSE(deck->isLoopOutMove());
    EXPECT_FALSE(deck->isLoopTempoShown());
    // The order counts: first the two loop point moves, then the tempo, whose value of -1 says
    // that no loop tempo is shown.
    const QVector<int> expected = {AUDIO_LOOP_IN_MOVE, AUDIO_LOOP_OUT_MOVE, AUDIO_LOOP_TEMPO};
    QVector<int> codes;
    for (const Report &report : reports())
        codes.append(report.code);
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(reportsOf(AUDIO_LOOP_TEMPO)[0].value.toDouble(), -1.0);
    clearReports();
    // Removing a loop that is already gone still succeeds, but with nothing left to end it must
    // stay silent.
    ASSERT_TRUE(deck->removeLoop());
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(LoopTest, ClearingTheLoopRecordEmptiesTheTrackSetsLoop)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    // Clearing also works on a loop that is switched on: it stops, and both points return to -1.
    deck->clearLoopRecord();
    EXPECT_FALSE(deck->isLooping());
    EXPECT_EQ(deck->GetLoopStartInSeconds(), -1.0);
    EXPECT_EQ(deck->GetLoopEndInSeconds(), -1.0);
}

} // namespace
} // namespace dj::audio::test_cues
