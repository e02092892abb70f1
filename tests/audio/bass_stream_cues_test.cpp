/*
 * Drives a deck's cue list and checks two things after each step: the state the deck gives back
 * and the reports it sent. Tests that need a track call loadTrack() first, and many clear the
 * collected reports just before the step under test, so that report counts cover that step alone.
 * Cues, the active cue and the armed saved loop hang together: removing a cue can move the active
 * cue, disarm a saved loop or end a loop that is playing. The value -1 stands for no active cue,
 * no armed loop and no position.
 */
#include "tests/audio/bass_stream_cues_fixture.h"

namespace dj::audio::test_cues {
namespace {

using CueTest = CueDeckTest;

TEST_F(CueTest, ANewHotCueIsNamedColouredAndActive)
{
    loadTrack();
    deck->setCue(3, 1.25, false);
    ASSERT_TRUE(deck->isCueSet(3));
    const AudioCue cue = deck->cues().value(3);
    EXPECT_EQ(cue.number, 3);
    EXPECT_EQ(cue.name, QStringLiteral("Cue 3"));
    EXPECT_EQ(cue.type, 2);
    EXPECT_DOUBLE_EQ(cue.position, 1.25);
    // The frame count is the position times the sample rate, cut to a whole number.
    EXPECT_EQ(cue.frames, qint64(1.25 * kRate));
    EXPECT_EQ(cue.path, deck->scratcherProxy().trackPath());
    EXPECT_EQ(deck->getActiveCue(), 3);
    EXPECT_DOUBLE_EQ(deck->getCuePositionInSeconds(3), 1.25);
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    // Setting the cue sends one AUDIO_CUE report, and it already carries the default name.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].payload<AudioCue>().name, cue.name);
}

TEST_F(CueTest, EverySetGivesTheCueItsDefaultColour)
{
    loadTrack();
    // Indexed by cue number: cue 3 gets 2, the type the test above expects. Cues 0, 4 and 9 share
    // colour 4.
    const int colours[] = {4, 0, 8, 2, 4, 3, 7, 1, 6, 4};
    for (int number = 0; number <= 9; ++number) {
        deck->setCue(number, 0.1 * number, false);
        // 11 is no entry of the table, so a colour left over from this call cannot pass for a
        // default.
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
    // Cue 2 does not exist yet. Each call is refused with false and sends no report.
    EXPECT_FALSE(deck->setCueName(2, QStringLiteral("drop")));
    EXPECT_FALSE(deck->setCueColor(2, PadColors(5)));
    EXPECT_FALSE(deck->goToCue(2));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(deck->getCuePositionInSeconds(2), -1.0);

    deck->setCue(2, 0.5, false);
    // Drops the report of setCue, which leaves one for the new name and one for the new colour.
    // Each carries the whole cue, so the second shows both changes.
    reports.clear();
    EXPECT_TRUE(deck->setCueName(2, QStringLiteral("drop")));
    EXPECT_TRUE(deck->setCueColor(2, PadColors(5)));
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].payload<AudioCue>().name, QStringLiteral("drop"));
    EXPECT_EQ(reported[1].payload<AudioCue>().type, 5);
}

TEST_F(CueTest, WithoutATrackNoCueIsSet)
{
    // loadTrack() has not run here, so both forms of setCue, with and without a position, must
    // leave the list and the reports empty.
    deck->setCue(1, 1.0, false);
    deck->setCue(0);
    EXPECT_FALSE(deck->isCueSet(1));
    EXPECT_FALSE(deck->isCueSet(0));
    EXPECT_EQ(deck->getActiveCue(), -1);
    EXPECT_TRUE(reports.isEmpty());
}

// Cue 0 given to removeCue stands for the active cue.
TEST_F(CueTest, RemovingCueZeroRemovesTheActiveCue)
{
    // The active cue falls to the lowest number left: removing 0 from 0, 2 and 5 makes 2 active,
    // while removing 5 or 2 makes 0 active.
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
        // Each case takes a cue away, so the next one needs a new deck with all three.
        newDeck();
        loadTrack();
        for (const int number : {0, 2, 5})
            deck->setCue(number, 0.5 + number, false);
        // Setting a cue can make it active, so the case chooses its own active cue after all three
        // are set.
        deck->setActiveCue(c.active);
        reports.clear();
        deck->removeCue(0);
        EXPECT_EQ(deck->cues().keys(), c.left);
        EXPECT_EQ(deck->getActiveCue(), c.activeAfter);
        // The number goes out first, then the whole removed cue. Both name the cue that was really
        // removed, not the 0 that was passed in.
        ASSERT_EQ(reports.size(), 2);
        EXPECT_EQ(reports[0].property, AUDIO_CUE_REMOVED);
        EXPECT_EQ(reports[0].value.toInt(), c.removed);
        EXPECT_EQ(reports[1].property, AUDIO_REMOVED_CUE);
        EXPECT_EQ(reports[1].payload<AudioCue>().number, c.removed);
    }
}

TEST_F(CueTest, RemovingTheLastCueLeavesNoActiveCueAndAMissingOneChangesNothing)
{
    loadTrack();
    deck->setCue(4, 1.0, false);
    reports.clear();
    deck->removeCue(7);
    EXPECT_TRUE(reports.isEmpty());
    deck->removeCue(4);
    EXPECT_EQ(deck->getActiveCue(), -1);
    EXPECT_TRUE(deck->cues().isEmpty());
}

TEST_F(CueTest, RemovingAllCuesReportsOnceAndDisarmsTheSavedLoop)
{
    loadTrack();
    storeSavedLoop(6, 1.0, 4.0f);
    deck->setCue(1, 0.5, false);
    // Arms the loop so that removeAllCues() has one to disarm.
    ASSERT_TRUE(deck->setSavedLoopActive(6, false));
    reports.clear();
    deck->removeAllCues();
    EXPECT_TRUE(deck->cues().isEmpty());
    EXPECT_EQ(deck->getActiveCue(), -1);
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    ASSERT_EQ(reportsOf(AUDIO_CUES_CLEARED).size(), 1);
    EXPECT_EQ(reportsOf(AUDIO_CUES_CLEARED)[0].value.toInt(), 0);
}

TEST_F(CueTest, TheFirstCueBecomesActiveAndAllCuesAreSentInOrder)
{
    loadTrack();
    // Set out of order, so 1, 3, 8 below can only come from sorting by number. The lowest cue is
    // not the last one set either, so setActiveCueToFirst() has to find it.
    for (const int number : {8, 1, 3})
        deck->setCue(number, number * 0.25, false);
    deck->setActiveCueToFirst();
    EXPECT_EQ(deck->getActiveCue(), 1);
    reports.clear();
    deck->sendAllCues();
    QList<int> sent;
    for (const Report &report : reportsOf(AUDIO_CUE))
        sent.append(report.payload<AudioCue>().number);
    EXPECT_EQ(sent, (QList<int>{1, 3, 8}));

    deck->removeAllCues();
    // With no cues there is no first one, and the active cue stays -1.
    deck->setActiveCueToFirst();
    EXPECT_EQ(deck->getActiveCue(), -1);
}

TEST_F(CueTest, ArmingASavedLoopFlagsOneCueAtATime)
{
    loadTrack();
    for (const int number : {2, 3})
        storeSavedLoop(number, number, 2.0f);
    // Cue 7 does not exist, so arming it fails and nothing becomes armed.
    EXPECT_FALSE(deck->setSavedLoopActive(7, false));
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);

    EXPECT_TRUE(deck->setSavedLoopActive(2, false));
    EXPECT_TRUE(deck->cues().value(2).active);
    reports.clear();
    EXPECT_TRUE(deck->setSavedLoopActive(3, false));
    EXPECT_EQ(deck->getArmedSavedLoop(), 3);
    EXPECT_FALSE(deck->cues().value(2).active);
    EXPECT_TRUE(deck->cues().value(3).active);
    // Cue 2 reported disarmed, then cue 3 armed.
    const QVector<Report> reported = reportsOf(AUDIO_CUE);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0].payload<AudioCue>().number, 2);
    EXPECT_FALSE(reported[0].payload<AudioCue>().active);
    EXPECT_EQ(reported[1].payload<AudioCue>().number, 3);
    EXPECT_TRUE(reported[1].payload<AudioCue>().active);

    // The number -1 disarms whatever is armed and counts as success, unlike the missing cue 7
    // above.
    EXPECT_TRUE(deck->setSavedLoopActive(-1, true));
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    EXPECT_FALSE(deck->cues().value(3).active);
}

TEST_F(CueTest, RemovingTheArmedSavedLoopReportsAnEmptyArmedLoop)
{
    loadTrack();
    storeSavedLoop(4, 1.0, 8.0f);
    ASSERT_TRUE(deck->setSavedLoopActive(4, false));
    reports.clear();
    deck->removeCue(4);
    EXPECT_EQ(deck->getArmedSavedLoop(), -1);
    const QVector<Report> armed = reportsOf(AUDIO_ARMED_SAVED_LOOP);
    ASSERT_EQ(armed.size(), 1);
    const AUDIOLoop loop = armed[0].value.value<AUDIOLoop>();
    // An empty loop is told by its start of -1.0. Its length is 1.0, not zero, so the length
    // cannot be used to detect it.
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
    // The end lies four beat intervals after the start, so the saved loopLength, counted in beats,
    // must come out as 4.
    ASSERT_TRUE(deck->SetLoopEnd(1.0 + 4 * deck->GetBeatIntervalInSeconds(), false, false, LOOP_PLAIN));
    deck->setCue(5, 2.345, true);
    const AudioCue saved = deck->cues().value(5);
    EXPECT_FLOAT_EQ(saved.loopLength, 4.0f);
    EXPECT_DOUBLE_EQ(saved.position, 1.0);
    EXPECT_EQ(saved.frames, kRate);
    // The main cue is never a saved loop.
    deck->setCue(0, 2.345, false);
    // A loopLength of 0 marks a cue without a loop. The position is the requested 2.345, although
    // the loop from 1.0 is still running.
    EXPECT_FLOAT_EQ(deck->cues().value(0).loopLength, 0.0f);
    EXPECT_DOUBLE_EQ(deck->cues().value(0).position, 2.345);
}

TEST_F(CueTest, RemovingAPlayingSavedLoopsCueEndsTheLoop)
{
    loadTrack();
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    // LOOP_SAVED is what ties the loop to its cue. The same steps with LOOP_PLAIN further down
    // leave the loop running.
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_SAVED));
    deck->setCue(3, 0.0, false);
    ASSERT_TRUE(deck->isLooping());
    reports.clear();
    deck->removeCue(3);
    EXPECT_FALSE(deck->isLooping());
    ASSERT_EQ(reportsOf(AUDIO_LOOP).size(), 1);
    // The end of the loop is reported once, as a loop whose start is -1.0.
    EXPECT_EQ(reportsOf(AUDIO_LOOP)[0].value.value<AUDIOLoop>().start, -1.0);

    // A plain loop outlives its cue.
    ASSERT_TRUE(deck->SetLoopStart(1.0));
    ASSERT_TRUE(deck->SetLoopEnd(2.0, false, false, LOOP_PLAIN));
    deck->setCue(3, 0.0, false);
    deck->removeCue(3);
    EXPECT_TRUE(deck->isLooping());
}

} // namespace
} // namespace dj::audio::test_cues
