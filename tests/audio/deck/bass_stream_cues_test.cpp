/*
 * Drives a deck through its cue operations and checks what they leave behind: the stored cues, the
 * active cue, the armed saved loop, the running loop and the reports sent out. Tests usually load
 * a track, prepare cues, then call clearReports so that the reports counted afterwards belong to
 * the step being checked. Position checks after a jump render a block first. Playback checks go
 * further: frameOf turns a rendered sample back into the track frame it came from, which shows
 * exactly where a jump or a loop wrap landed.
 */
#include "tests/audio/support/bass_stream_cues_fixture.h"

#include "tests/support/log_capture.h"

#include <limits>

namespace dj::audio::test_cues {
namespace {

// The frames heard after a jump or a wrap mix in the old audio's tail for a
// few hundred frames; the start of play fades in.
constexpr qint64 kMixedFrames = 400;

using CueTest = CueDeckTest;

TEST_F(CueTest, ANewHotCueIsNamedColouredAndActive)
{
    loadTrack();
    // The last argument turns snapping on or off; with false the cue stays at exactly the position
    // given.
    deck->setCue(3, 1.25, false);
    ASSERT_TRUE(deck->isCueSet(3));
    const AudioCue cue = deck->cues().value(3);
    EXPECT_EQ(cue.number, 3);
    EXPECT_EQ(cue.name, QStringLiteral("Cue 3"));
    EXPECT_EQ(cue.type, 2);
    EXPECT_DOUBLE_EQ(cue.position, 1.25);
    EXPECT_EQ(cue.frames, qint64(1.25 * kRate));
    EXPECT_EQ(cue.path, deck->scratcherProxy().trackPath());
    EXPECT_EQ(deck->getActiveCue(), 3);
    EXPECT_DOUBLE_EQ(deck->getCuePositionInSeconds(3), 1.25);
    // Setting the cue also makes it active, yet only one AUDIO_CUE report goes out, and it carries
    // the finished cue with its default name.
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].value.value<AudioCue>().name, cue.name);
}

TEST_F(CueTest, EverySetGivesTheCueItsDefaultColour)
{
    loadTrack();
    // Indexed by cue number, so cue 3 gets colour 2. The override 11 appears nowhere in this
    // table, so a colour that was not reset cannot pass for a default.
    const int colours[] = {4, 0, 8, 2, 4, 3, 7, 1, 6, 4};
    for (int number = 0; number <= 9; ++number) {
        deck->setCue(number, 0.1 * number, false);
        ASSERT_TRUE(deck->setCueColor(number, PadColors(11)));
        EXPECT_EQ(deck->cues().value(number).type, 11);
        // Setting it again, even where it is, brings its own colour back; its name stays.
        ASSERT_TRUE(deck->setCueName(number, QStringLiteral("intro")));
        deck->setCue(number, 0.1 * number, false);
        EXPECT_EQ(deck->cues().value(number).type, colours[number]) << number;
        EXPECT_EQ(deck->cues().value(number).name, QStringLiteral("intro")) << number;
    }
}

TEST_F(CueTest, RenamingAndRecolouringNeedAnExistingCue)
{
    loadTrack();
    EXPECT_FALSE(deck->setCueName(2, QStringLiteral("drop")));
    EXPECT_FALSE(deck->setCueColor(2, PadColors(5)));
    // False does not always mean failure here: goToCue also returns false when a quantised jump is
    // accepted but still waiting. The empty report list below is what shows that nothing happened.
    EXPECT_FALSE(deck->goToCue(2));
    EXPECT_TRUE(reports().isEmpty());
    // A position of -1.0 stands for a cue that is not set.
    EXPECT_EQ(deck->getCuePositionInSeconds(2), -1.0);

    deck->setCue(2, 0.5, false);
    clearReports();
    EXPECT_TRUE(deck->setCueName(2, QStringLiteral("drop")));
    EXPECT_TRUE(deck->setCueColor(2, PadColors(5)));
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    ASSERT_EQ(reported.size(), 2);
    // Each report carries the whole cue, so the second one, sent for the colour, also shows the
    // name given just before.
    EXPECT_EQ(reported[1].value.value<AudioCue>().name, QStringLiteral("drop"));
    EXPECT_EQ(reported[1].value.value<AudioCue>().type, 5);
}

TEST_F(CueTest, APositionThatIsNoNumberOfSecondsSetsNoCue)
{
    loadTrack();
    deck->setCue(3, 1.25, false);
    clearReports();
    // A cue also stores its position as a whole frame count, and converting NaN or infinity to an
    // integer is undefined in C++. Cue 3 checks that an existing cue is left untouched, cue 4 that
    // no new one appears, with snapping off and on.
    for (const double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        deck->setCue(3, position, false);
        deck->setCue(4, position, true);
    }
    EXPECT_DOUBLE_EQ(deck->getCuePositionInSeconds(3), 1.25);
    EXPECT_FALSE(deck->isCueSet(4));
    EXPECT_TRUE(reportsOf(AUDIO_CUE).isEmpty());
}

TEST_F(CueTest, WithoutATrackNoCueIsSet)
{
    // Both forms are refused without a track, the one with a position and the one without.
    deck->setCue(1, 1.0, false);
    deck->setCue(0);
    EXPECT_FALSE(deck->isCueSet(1));
    EXPECT_FALSE(deck->isCueSet(0));
    EXPECT_EQ(deck->getActiveCue(), -1);
    EXPECT_TRUE(reports().isEmpty());
}

// Cue 0 given to removeCue stands for the active cue.
TEST_F(CueTest, RemovingCueZeroRemovesTheActiveCue)
{
    // The lowest number left becomes active, not the nearest neighbour: removing 5 from {0, 2, 5}
    // activates 0 rather than 2.
    const struct
    {
        int active, removed;
        QList<int> left;
        int activeAfter;
    } cases[] = {
        {5, 5, {0, 2}, 0},
        {0, 0, {2, 5}, 2},
        {2, 2, {0, 5}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.active);
        // A fresh deck for each case keeps the cues and active cue of the previous case out of
        // this one.
        newDeck();
        loadTrack();
        for (const int number : {0, 2, 5})
            deck->setCue(number, 0.5 + number, false);
        // Setting a cue can change the active one, so the active cue is chosen only after all
        // three are set.
        deck->setActiveCue(c.active);
        clearReports();
        deck->removeCue(0);
        EXPECT_EQ(deck->cues().keys(), c.left);
        EXPECT_EQ(deck->getActiveCue(), c.activeAfter);
        ASSERT_EQ(reports().size(), 2);
        // The first report carries only the number and the second the whole removed cue, which can
        // no longer be looked up in the deck. Receivers may depend on this order.
        EXPECT_EQ(reports()[0].code, AUDIO_CUE_REMOVED);
        EXPECT_EQ(reports()[0].value.toInt(), c.removed);
        EXPECT_EQ(reports()[1].code, AUDIO_REMOVED_CUE);
        EXPECT_EQ(reports()[1].value.value<AudioCue>().number, c.removed);
    }
}

TEST_F(CueTest, RemovingTheLastCueLeavesNoActiveCueAndAMissingOneChangesNothing)
{
    loadTrack();
    deck->setCue(4, 1.0, false);
    clearReports();
    // Only 0 falls back to the active cue. Another number without a cue must leave active cue 4
    // alone and send nothing.
    deck->removeCue(7);
    EXPECT_TRUE(reports().isEmpty());
    deck->removeCue(4);
    EXPECT_EQ(deck->getActiveCue(), -1);
    EXPECT_TRUE(deck->cues().isEmpty());
}

TEST_F(CueTest, RemovingAllCuesReportsOnceAndDisarmsTheSavedLoop)
{
    loadTrack();
    storeSavedLoop(6, 1.0, 4.0f);
    deck->setCue(1, 0.5, false);
    ASSERT_TRUE(deck->setSavedLoopActive(6, false));
    clearReports();
    deck->removeAllCues();
    EXPECT_TRUE(deck->cues().isEmpty());
    EXPECT_EQ(deck->getActiveCue(), -1);
    // The armed loop is kept as a cue number, so clearing the cues must reset it too, or it would
    // still name cue 6.
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    ASSERT_EQ(reportsOf(AUDIO_CUES_CLEARED).size(), 1);
    EXPECT_EQ(reportsOf(AUDIO_CUES_CLEARED)[0].value.toInt(), 0);
}

TEST_F(CueTest, TheFirstCueBecomesActiveAndAllCuesAreSentInOrder)
{
    loadTrack();
    // Set out of order on purpose: the active cue and the sending order must follow the cue
    // numbers, not the order of setting.
    for (const int number : {8, 1, 3})
        deck->setCue(number, number * 0.25, false);
    deck->setActiveCueToFirst();
    EXPECT_EQ(deck->getActiveCue(), 1);
    clearReports();
    deck->sendAllCues();
    QList<int> sent;
    for (const Report &report : reportsOf(AUDIO_CUE))
        sent.append(report.value.value<AudioCue>().number);
    EXPECT_EQ(sent, (QList<int>{1, 3, 8}));

    deck->removeAllCues();
    deck->setActiveCueToFirst();
    EXPECT_EQ(deck->getActiveCue(), -1);
}

TEST_F(CueTest, ArmingASavedLoopFlagsOneCueAtATime)
{
    loadTrack();
    // The number serves twice, as cue number and as start in seconds: cue 2 starts at 2 s and cue
    // 3 at 3 s.
    for (const int number : {2, 3})
        storeSavedLoop(number, number, 2.0f);
    // Arming a number that has no cue is refused and arms nothing.
    EXPECT_FALSE(deck->setSavedLoopActive(7, false));
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);

    EXPECT_TRUE(deck->setSavedLoopActive(2, false));
    // The cue's active flag marks the armed saved loop. It is separate from getActiveCue, which
    // gives the selected cue.
    EXPECT_TRUE(deck->cues().value(2).active);
    clearReports();
    EXPECT_TRUE(deck->setSavedLoopActive(3, false));
    EXPECT_EQ(deck->getArmedSavedLoop(), 3);
    EXPECT_FALSE(deck->cues().value(2).active);
    EXPECT_TRUE(deck->cues().value(3).active);
    // Cue 2 reported disarmed, then cue 3 armed.
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0].value.value<AudioCue>().number, 2);
    EXPECT_FALSE(reported[0].value.value<AudioCue>().active);
    EXPECT_EQ(reported[1].value.value<AudioCue>().number, 3);
    EXPECT_TRUE(reported[1].value.value<AudioCue>().active);

    // The number -1 disarms whatever is armed. This counts as success and also clears the flag on
    // the cue.
    EXPECT_TRUE(deck->setSavedLoopActive(-1, true));
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    EXPECT_FALSE(deck->cues().value(3).active);
}

TEST_F(CueTest, RemovingTheArmedSavedLoopReportsAnEmptyArmedLoop)
{
    loadTrack();
    storeSavedLoop(4, 1.0, 8.0f);
    ASSERT_TRUE(deck->setSavedLoopActive(4, false));
    clearReports();
    deck->removeCue(4);
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    const QVector<Report> armed = reportsOf(AUDIO_ARMED_SAVED_LOOP);
    ASSERT_EQ(armed.size(), 1);
    const AUDIOLoop loop = armed[0].value.value<AUDIOLoop>();
    // An empty loop is recognised by its negative start; its length is 1.0, not 0.
    EXPECT_EQ(loop.start, -1.0);
    EXPECT_EQ(loop.length, 1.0);
    EXPECT_EQ(loop.armedSavedLoop, -1);
    EXPECT_FALSE(loop.cueLoop || loop.loopInPressed || loop.loopInMove || loop.loopOutMove || loop.loopRoll);
}

// A hot cue set while a loop runs saves that loop: at its start, unsnapped, with its length.
TEST_F(CueTest, AHotCueSetInARunningLoopSavesTheLoop)
{
    loadTrack();
    deck->setSnapSize(1.0);
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    // A beat lasts 0.5 s at 120 BPM, so the loop runs from 1.0 s to 3.0 s. The 2.345 asked for
    // below would snap to 2.5, so a stored 1.0 can only come from the loop's start.
    ASSERT_TRUE(deck->SetLoopEnd(1.0 + 4 * deck->GetBeatIntervalInSeconds(), false, false, LOOP_PLAIN));
    deck->setCue(5, 2.345, true);
    const AudioCue saved = deck->cues().value(5);
    EXPECT_FLOAT_EQ(saved.loopLength, 4.0f);
    EXPECT_DOUBLE_EQ(saved.position, 1.0);
    EXPECT_EQ(saved.frames, kRate);
    // The main cue is never a saved loop.
    deck->setCue(0, 2.345, false);
    EXPECT_FLOAT_EQ(deck->cues().value(0).loopLength, 0.0f);
    EXPECT_DOUBLE_EQ(deck->cues().value(0).position, 2.345);
}

TEST_F(CueTest, RemovingAPlayingSavedLoopsCueEndsTheLoop)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_SAVED));
    // The loop is running, so the cue takes its start and length from it and the 0.0 passed here
    // is not used.
    deck->setCue(3, 0.0, false);
    ASSERT_TRUE(deck->isLooping());
    clearReports();
    deck->removeCue(3);
    EXPECT_FALSE(deck->isLooping());
    ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    EXPECT_EQ(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().start, -1.0);

    // A plain loop outlives its cue.
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    // The same steps as above with only the kind of loop changed: that kind, not the cue made from
    // the loop, decides whether removing the cue ends it.
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    deck->setCue(3, 0.0, false);
    deck->removeCue(3);
    EXPECT_TRUE(deck->isLooping());
}

// The grid: 120 BPM, first beat 0.5 s; a snap step is the snap size in beats.
TEST_F(CueTest, ASnappedCueLandsOnTheNearestGridPoint)
{
    // With a snap size of 1.0 the points lie 0.5 s apart: 1.74 is 0.24 from 1.5 and 0.26 from 2.0,
    // so it goes to 1.5, while 1.76 goes to 2.0. The grid also reaches back before the first beat,
    // so 0.2 lands on 0.0. Size 0.5 gives steps of 0.25 s, hence 1.75. Size 0 turns snapping off.
    const struct
    {
        double snapSize, at, landsAt;
    } cases[] = {
        {1.0, 1.74, 1.5}, {1.0, 1.76, 2.0}, {1.0, 0.2, 0.0},  {1.0, 0.3, 0.5},
        {0.5, 1.74, 1.75}, {0.25, 1.74, 1.75}, {0.0, 1.74, 1.74},
    };
    loadTrack();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.snapSize << " at " << c.at);
        deck->setSnapSize(c.snapSize);
        deck->setCue(1, c.at, true);
        const AudioCue cue = deck->cues().value(1);
        EXPECT_EQ(cue.frames, qint64(c.landsAt * kRate));
        // The position must match the whole frame count, so that both name the same spot.
        EXPECT_DOUBLE_EQ(cue.position, double(cue.frames) / kRate);
        // Unsnapped it stays where it was set.
        deck->setCue(1, c.at, false);
        EXPECT_EQ(deck->cues().value(1).frames, qint64(c.at * kRate));
    }
}

TEST_F(CueTest, WithoutATempoASnappedCueStaysAndTheDeckSaysWhy)
{
    loadTrack(0.0);
    deck->setSnapSize(1.0);
    // Capturing starts after the track is loaded, and the whole list is compared, so any further
    // warning from setCue would fail the test.
    dj::test::LogCapture log;
    deck->setCue(1, 1.74, true);
    EXPECT_EQ(deck->cues().value(1).frames, qint64(1.74 * kRate));
    EXPECT_EQ(log.lines(QtWarningMsg), QStringList{QStringLiteral("Could not snap to beat BPM is 0")});
}

TEST_F(CueTest, GoingToACueOfAStoppedDeckMovesThereAtOnce)
{
    loadTrack();
    deck->setCue(2, 1.25, false);
    deck->setCue(3, 0.5, false);
    clearReports();
    // True means the jump was made at once rather than left waiting for a beat.
    EXPECT_TRUE(deck->goToCue(2));
    EXPECT_EQ(deck->getActiveCue(), 2);
    ASSERT_EQ(reportsOf(AUDIO_CUE_JUMP).size(), 1);
    EXPECT_EQ(reportsOf(AUDIO_CUE_JUMP)[0].value.toInt(), 2);
    // The deck is stopped, so rendering a block does not carry it past the cue and the position
    // can be compared exactly.
    render(kBlock);
    EXPECT_TRUE(deck->posIsAtCue(2));
    EXPECT_FALSE(deck->posIsAtCue(3));
    EXPECT_EQ(deck->getPositionFrames(), qint64(1.25 * kRate));
    // Quantising waits for the beat only while the deck plays.
    deck->setQuantize(true);
    EXPECT_TRUE(deck->goToCue(3));
    render(kBlock);
    EXPECT_TRUE(deck->posIsAtCue(3));
}

TEST_F(CueTest, GoingToASavedLoopStartsItsLoop)
{
    loadTrack();
    storeSavedLoop(4, 1.0, 2.0f);
    clearReports();
    EXPECT_TRUE(deck->goToCue(4));
    EXPECT_TRUE(deck->isLooping());
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 2.0); // two beats at 120 BPM
    EXPECT_DOUBLE_EQ(deck->GetLoopLengthBeats(), 2.0);
    ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    EXPECT_TRUE(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().cueLoop);

    startPlaying();
    // One full pass of the one-second loop and half of the next, so that the wrap is heard.
    const std::vector<float> out = render(kRate * 3 / 2);
    // From 1.0 s to 2.0 s, then 1.0 s again.
    for (qint64 i = 0; i < kRate * 3 / 2; ++i) {
        // The loop is kRate frames long, so i % kRate is the place within the pass: 1.25 s into
        // the output must come from 1.25 s of the track. The start of each pass is skipped because
        // it is faded or mixed. Output holds two samples per frame, hence the index 2 * i.
        if (i % kRate >= kMixedFrames) {
            ASSERT_EQ(frameOf(out[size_t(2 * i)]), kRate + i % kRate) << i;
        }
    }
}

// While the deck plays with quantise on, the jump waits for the next beat
// counted from the cue (beats 0.5 s apart), then lands on the cue.
TEST_F(CueTest, AQuantisedJumpWaitsForTheNextBeatCountedFromTheCue)
{
    // Beats are counted from the cue in both directions, not taken from the track's grid. For the
    // cue at 3.05 they fall at 2.55, 2.05 and 1.55, so playing from 1.2 the jump comes at 1.55,
    // although the track has a beat at 1.5.
    const struct
    {
        double cue, playingFrom, jumpAt;
    } cases[] = {
        {1.0, 2.1, 2.5},   // behind the play position
        {3.05, 1.2, 1.55}, // ahead of it
        {1.0, 2.0, 2.5},   // on a beat of the cue: a full beat ahead
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cue);
        newDeck();
        loadTrack();
        deck->setQuantize(true);
        deck->setCue(2, c.cue, false);
        ASSERT_TRUE(deck->setPositionSeconds(c.playingFrom, false, true));
        render(kBlock);
        startPlaying();
        const qint64 from = deck->getPositionFrames();
        // False means the jump is pending. The cue becomes active straight away, while the play
        // position stays where it is.
        EXPECT_FALSE(deck->goToCue(2));
        EXPECT_EQ(deck->getActiveCue(), 2);
        EXPECT_EQ(deck->getPositionFrames(), from); // not moved at once
        const std::vector<float> out = render(kRate);
        // The jump time is rounded because a product such as 1.55 * kRate can fall just below the
        // whole frame. The cue is truncated instead, as its stored frame count is.
        const qint64 jumpAt = std::llround(c.jumpAt * kRate), cue = qint64(c.cue * kRate);
        for (qint64 i = kMixedFrames; i < kRate; ++i) {
            const qint64 source = from + i;
            if (source >= jumpAt && source < jumpAt + kMixedFrames)
                continue;
            // In the first case playback runs from 2.1 s to 2.5 s, then continues from the cue at
            // 1.0 s: what would have been 2.7 s is heard as 1.2 s.
            const qint64 expected = source < jumpAt ? source : cue + (source - jumpAt);
            ASSERT_EQ(frameOf(out[size_t(2 * i)]), expected) << i;
        }
        // A waiting jump is itself held as a loop, so none may remain once it has landed on a
        // plain cue.
        EXPECT_FALSE(deck->isLooping());
    }
}

// A saved loop reached by a quantised jump: the jump waits for the beat, then the loop runs.
TEST_F(CueTest, AQuantisedJumpToASavedLoopLoopsOnceItLands)
{
    loadTrack();
    deck->setQuantize(true);
    storeSavedLoop(5, 1.0, 1.0f);
    ASSERT_TRUE(deck->setPositionSeconds(2.1, false, true));
    render(kBlock);
    startPlaying();
    clearReports();
    EXPECT_FALSE(deck->goToCue(5));
    // The loop is reported when the jump is requested, before playback reaches it.
    ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    EXPECT_TRUE(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().cueLoop);
    EXPECT_DOUBLE_EQ(deck->GetLoopLengthBeats(), 1.0);
    const qint64 from = deck->getPositionFrames();
    const std::vector<float> out = render(kRate * 2);
    // On to 2.5 s, then 1.0 s to 1.5 s over and over.
    const qint64 jumpAt = qint64(2.5 * kRate), cue = kRate, loop = kRate / 2;
    for (qint64 i = kMixedFrames; i < 2 * kRate; ++i) {
        const qint64 source = from + i;
        // Skips the mixed frames after the landing and after each later wrap, which come every
        // half second.
        if (source >= jumpAt && (source - jumpAt) % loop < kMixedFrames)
            continue;
        // One second into the output the source would be 3.1 s, 0.6 s past the jump. One pass of
        // 0.5 s is taken off, leaving 0.1 s into the loop, so 1.1 s is heard.
        const qint64 expected = source < jumpAt ? source : cue + (source - jumpAt) % loop;
        ASSERT_EQ(frameOf(out[size_t(2 * i)]), expected) << i;
    }
    EXPECT_TRUE(deck->isLooping());
}

// Going to a saved loop that is still waiting for its beat keeps that pending jump.
TEST_F(CueTest, AQuantisedJumpReplacesARunningLoopButNotItsOwnPendingJump)
{
    loadTrack();
    deck->setQuantize(true);
    deck->setCue(2, 0.5, false);
    ASSERT_TRUE(deck->setPositionSeconds(2.1, false, true));
    render(kBlock);
    startPlaying();
    ASSERT_TRUE(deck->SetLoopStart(2.0));
    ASSERT_TRUE(deck->SetLoopEnd(3.0, false, false, LOOP_PLAIN));
    clearReports();
    deck->goToCue(2);
    // The plain loop gave way (its report) to the pending jump.
    EXPECT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    // The pending jump is kept as a loop from the cue to the moment of the jump: beats counted
    // from 0.5 s give 2.5 s as the next one after 2.1 s, and wrapping there lands on the cue.
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(deck->GetLoopEndInSeconds(), 2.5);
    clearReports();
    // Asking again must not mistake this pending loop for one to be replaced, or the jump would be
    // cancelled; no loop report shows that it was kept.
    deck->goToCue(2);
    EXPECT_TRUE(reportsOf(AUDIO_LOOP).isEmpty());
    EXPECT_TRUE(deck->isLooping());
}

TEST_F(CueTest, AnArmedSavedLoopEngagesWhenPlaybackEntersIt)
{
    loadTrack();
    storeSavedLoop(6, 1.0, 2.0f); // 1.0 s to 2.0 s
    ASSERT_TRUE(deck->setSavedLoopActive(6, false));
    // The start belongs to the loop and the end does not: 0.99 is just before it, and 2.0 is
    // already outside.
    for (const double outside : {0.99, 2.0}) {
        deck->engageArmedSavedLoop(outside);
        EXPECT_EQ(deck->getArmedSavedLoop(), 6) << outside;
        EXPECT_FALSE(deck->isLooping()) << outside;
    }
    clearReports();
    // Engaging uses up the arming: the number goes back to -1 and the cue's flag is cleared. The
    // loop keeps its stored start of 1.0 s, not the 1.2 s at which playback entered it.
    deck->engageArmedSavedLoop(1.2);
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    EXPECT_FALSE(deck->cues().value(6).active);
    EXPECT_TRUE(deck->isLooping());
    EXPECT_DOUBLE_EQ(deck->GetLoopStartInSeconds(), 1.0);
    EXPECT_EQ(reportsOf(AUDIO_ARMED_SAVED_LOOP).size(), 1);

    // An armed cue that was removed meanwhile is forgotten.
    ASSERT_TRUE(deck->setSavedLoopActive(6, false));
    {
        QMap<int, AudioCue> none;
        deck->replaceCues(none);
    }
    deck->engageArmedSavedLoop(1.2);
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
}

// The start cue: cue 0 at the first beat when the track has none, and the deck waits there.
TEST_F(CueTest, TheStartCueIsTheFirstBeatUnlessTheTrackHasCueZero)
{
    loadTrack();
    // Moved well away first, so that standing on cue 0 later can only be the work of
    // applyStartCue.
    ASSERT_TRUE(deck->setPositionSeconds(3.0, false, true));
    render(kBlock);
    deck->applyStartCue(deck->trackInfo());
    EXPECT_DOUBLE_EQ(deck->getCuePositionInSeconds(0), kFirstBeat);
    render(kBlock);
    EXPECT_TRUE(deck->posIsAtCue(0));

    // An existing cue 0 is used as it is; the first beat must not overwrite it.
    deck->setCue(0, 2.0, false);
    deck->applyStartCue(deck->trackInfo());
    EXPECT_DOUBLE_EQ(deck->getCuePositionInSeconds(0), 2.0);
    render(kBlock);
    EXPECT_TRUE(deck->posIsAtCue(0));

    // A playing deck keeps playing where it is.
    ASSERT_TRUE(deck->setPositionSeconds(3.0, false, true));
    render(kBlock);
    startPlaying();
    deck->reapplyStartCue();
    render(kBlock);
    // Cue 0 is at 2.0 s, so a position beyond 3.0 s shows that the deck did not jump back to it.
    EXPECT_GT(deck->getPlayPosition(), 3.0);
}

// With the automix running and phrase starts on, a track with phrase cues starts at its first phrase.
TEST_F(CueTest, AnAutomixStartGoesToTheFirstPhrase)
{
    loadTrack();
    deck->setCue(0, 2.0, false);
    // A copy of the deck's track details, changed here and handed to applyStartCue; the cue 0 set
    // above comes along with it.
    AUDIOTrackInfo info = deck->trackInfo();
    // 480 BPM from 0 s: a phrase of eight beats lasts 1 s; the earliest phrase cue after the first, at 1.3 s,
    // falls in the phrase that starts at 1 s.
    info.beats.bpm = 480.0;
    info.beats.firstBeat = 0.0;
    // Out of time order, so the earliest cue after the first has to be found by position. Going by
    // number would pick 2.0 instead of 1.3.
    const double phraseCues[] = {0.0, 2.0, 1.3, 3.0};
    for (int i = 0; i < 4; ++i) {
        AudioCue cue;
        cue.number = 1000 + i;
        cue.position = phraseCues[i];
        info.media.cues.insert(cue.number, cue);
    }
    // Both switches are needed for the phrase start. With either one off the deck falls back to
    // cue 0 at 2.0 s.
    const struct
    {
        bool automix, phraseStart;
        double startsAt;
    } cases[] = {{true, true, 1.0}, {false, true, 2.0}, {true, false, 2.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.automix << c.phraseStart);
        deck->setAutomixRunning(c.automix);
        app_settings::instance().current_cfg_general.update(
            [&](cfg_general &general) { general.use_intro_outro = c.phraseStart; });
        deck->applyStartCue(info);
        render(kBlock);
        EXPECT_EQ(deck->getPositionFrames(), qint64(c.startsAt * kRate));
    }
    // The settings object is shared beyond this deck, so the switch is turned off again for later
    // tests. The loop's check is an EXPECT, which carries on after a failure, so this line is
    // still reached.
    app_settings::instance().current_cfg_general.update([](cfg_general &general) { general.use_intro_outro = false; });
}

} // namespace
} // namespace dj::audio::test_cues
