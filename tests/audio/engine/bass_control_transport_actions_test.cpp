// The transport, cue and jog actions on decks holding generated tracks, with
// the engine's master output on the no-sound device.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "tests/audio/support/engine_actions_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// Each test starts with one.wav on deck 1 and follows one pattern: moveTo or setLoop arranges the
// deck, press and release send actions as a controller button would, and the outcome is read back
// from the deck through ask or from the reports kept in recorder. Reports pile up until recorder
// is cleared, so a test that must see the effect of one press clears it just before.
class TransportActions : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        // The base goes first: engine, load and track are inherited from it.
        EngineWithTracks::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a deck
        // that failed to load.
        ASSERT_TRUE(load(1, track(QStringLiteral("one.wav"))));
    }

    // The number is read by the action: a cue index for the cue actions, an amount or a place for
    // seeks and jog events. Nothing releases the button afterwards; a test of a held button has to
    // send the matching release itself.
    void press(UIActionEnum action, double number = 0.0, ControlValueKind kind = CV_SET, int channel = 1)
    {
        dispatch(engine, action, channel, buttonValue(true, number, kind));
    }

    // For hot cues, pass the number used in the press, since several can be held at once and each
    // release names its own.
    void release(UIActionEnum action, double number = 0.0, ControlValueKind kind = CV_SET, int channel = 1)
    {
        dispatch(engine, action, channel, buttonValue(false, number, kind));
    }

    void moveTo(double seconds)
    {
        // The lambda holds seconds by reference, so this relies on onEngine having run it before
        // returning.
        onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(seconds, false, true); });
    }

    // A running loop on deck 1 from start (seconds) over beats.
    void setLoop(double start, double beats)
    {
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(1);
            deck->SetLoopStart(start, false);
            // The deck takes its loop end in seconds, so beats are converted here: start 8.0 with
            // 4 beats ends at 8.0 + 4 * kBeat.
            deck->SetLoopEnd(start + beats * kBeat, false, false, LOOP_PLAIN);
        });
    }

    bool looping()
    {
        return ask(1, [](BassStream &d) { return d.isLooping() != 0; });
    }

    double cuePosition(int cue)
    {
        return ask(1, [cue](BassStream &d) { return d.getCuePositionInSeconds(cue); });
    }

    bool atCue(int cue)
    {
        return ask(1, [cue](BassStream &d) { return d.posIsAtCue(cue) != 0; });
    }

    // The last cue-held state reported, false when none was.
    bool cueHeldShown()
    {
        // The newest report decides. After a press and a release the list still holds the earlier
        // true, followed by the false.
        const QVector<test::EngineReport> held = recorder->of(AUDIO_CUE_HELD);
        return !held.isEmpty() && held.last().value.toBool();
    }
};

TEST_F(TransportActions, CueButtonHeldOnTheCuePointPlaysUntilReleased)
{
    moveTo(2.0);
    press(UI_SET_CUE, 0);
    // The press below previews because the deck stands on cue 0. Away from it, the same button
    // would move the cue instead.
    ASSERT_TRUE(atCue(0));
    press(UI_CUE_STOP);
    EXPECT_TRUE(isPlaying(1));
    EXPECT_TRUE(cueHeldShown());

    release(UI_CUE_STOP);
    EXPECT_FALSE(isPlaying(1));
    EXPECT_FALSE(cueHeldShown());
    EXPECT_TRUE(atCue(0));
}

TEST_F(TransportActions, CueButtonAwayFromTheCueMovesTheCue)
{
    moveTo(4.0);
    // The deck is not moved between the rounds, so the second action meets a cue already at 4.0
    // and must leave it there without starting the deck.
    for (const UIActionEnum action : {UI_CUE_STOP, UI_CUE_PLAY}) {
        SCOPED_TRACE(action);
        press(action);
        EXPECT_DOUBLE_EQ(cuePosition(0), 4.0);
        EXPECT_FALSE(isPlaying(1));
        EXPECT_TRUE(atCue(0));
    }
    // Stopped on the cue now: cue_play does not preview; the deck starts at its release.
    press(UI_CUE_PLAY);
    EXPECT_FALSE(isPlaying(1));
    release(UI_CUE_PLAY);
    EXPECT_TRUE(isPlaying(1));
    EXPECT_FALSE(cueHeldShown());
    // cue_stop's release starts nothing.
    press(UI_PAUSE);
    release(UI_CUE_STOP);
    EXPECT_FALSE(isPlaying(1));
}

TEST_F(TransportActions, CueButtonsOfAPlayingDeckGoBackToTheCue)
{
    // The deck plays only what the test pulls: it is where the jump left it.
    holdClock();
    const struct
    {
        UIActionEnum action;
        bool playsAfterPress;
    } cases[] = {{UI_CUE_PLAY, true}, {UI_CUE_STOP, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // Both rounds put cue 0 at 2.0 and play from 8.0, so a jump back is easy to tell from
        // staying put: the 4.0 limit below lies between the two.
        moveTo(2.0);
        press(UI_SET_CUE, 0);
        moveTo(8.0);
        press(UI_PLAY);
        ASSERT_TRUE(isPlaying(1));
        press(c.action);
        EXPECT_EQ(isPlaying(1), c.playsAfterPress);
        EXPECT_LT(position(1), 4.0);
        release(c.action);
        // cue_play goes on playing at its release; cue_stop was not holding.
        EXPECT_EQ(isPlaying(1), c.playsAfterPress);
        // cue_play leaves the deck playing, so it is paused here and the next round can set its
        // cue on a stopped deck.
        press(UI_PAUSE);
    }
}

TEST_F(TransportActions, PlayPauseTogglesAndTurnsAHotCuePreviewIntoPlay)
{
    press(UI_PLAY_PAUSE);
    EXPECT_TRUE(isPlaying(1));
    press(UI_PLAY_PAUSE);
    EXPECT_FALSE(isPlaying(1));

    moveTo(3.0);
    press(UI_HOT_CUE, 2); // unset: stored here
    moveTo(6.0);
    press(UI_HOT_CUE, 2); // held: previews from the cue
    ASSERT_TRUE(isPlaying(1));
    EXPECT_TRUE(ask(1, [](BassStream &d) { return d.isHotCueing(); }));
    // Ends the hot cue preview but not the playback, so the release that follows finds no preview
    // to stop.
    press(UI_PLAY_PAUSE);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isHotCueing(); }));
    release(UI_HOT_CUE, 2);
    EXPECT_TRUE(isPlaying(1)) << "the preview became play";
}

TEST_F(TransportActions, HotCuesHeldOnAStoppedDeckPlayUntilTheLastRelease)
{
    // Both cues are unset, so each press stores the current position: cue 2 at 2.0 and cue 3 at
    // 6.0.
    for (const double at : {2.0, 6.0}) {
        moveTo(at);
        press(UI_HOT_CUE, at == 2.0 ? 2 : 3);
    }
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.getCuePositionInSeconds(2); }), 2.0);
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.getCuePositionInSeconds(3); }), 6.0);
    EXPECT_FALSE(isPlaying(1));

    // One hot cue: plays while held, back to it on release.
    moveTo(10.0);
    press(UI_HOT_CUE, 2);
    EXPECT_TRUE(isPlaying(1));
    release(UI_HOT_CUE, 2);
    EXPECT_FALSE(isPlaying(1));
    EXPECT_TRUE(atCue(2));

    // Two held: the first release keeps playing, the second returns to its own cue.
    press(UI_HOT_CUE, 2);
    // The second press comes while cue 2 is still held, so two holds overlap and the deck must
    // keep playing until both are gone.
    press(UI_HOT_CUE, 3);
    release(UI_HOT_CUE, 2);
    EXPECT_TRUE(isPlaying(1));
    release(UI_HOT_CUE, 3);
    EXPECT_FALSE(isPlaying(1));
    EXPECT_TRUE(atCue(3));
}

TEST_F(TransportActions, HotCueOfAPlayingDeckJumpsAndPlaysOn)
{
    // The deck plays only what the test pulls: it is where the jump left it.
    holdClock();
    moveTo(2.0);
    // Cue 1 is unset, so this stores it at 2.0; the later press on the playing deck finds it set
    // and jumps.
    press(UI_HOT_CUE, 1);
    moveTo(8.0);
    press(UI_PLAY);
    press(UI_HOT_CUE, 1);
    release(UI_HOT_CUE, 1);
    EXPECT_TRUE(isPlaying(1));
    EXPECT_LT(position(1), 4.0);
    // "auto" names the active cue: the one just used.
    press(UI_PAUSE);
    moveTo(8.0);
    // With CV_AUTO the 0 does not pick the cue. The deck leaves 8.0 for cue 1 at 2.0, which the
    // 4.0 limit confirms.
    press(UI_HOT_CUE, 0, CV_AUTO);
    EXPECT_LT(position(1), 4.0);
}

TEST_F(TransportActions, SeeksMoveByBeatsOrToAPlaceInTheTrack)
{
    // Read from the deck so that the expected middle of the track follows the length the engine
    // itself uses.
    const double length = ask(1, [](BassStream &d) { return d.getTrackLengthSeconds(); });
    const struct
    {
        double from;
        double number;
        ControlValueKind kind;
        // The kind decides how number is read: increments and decrements are relative, at 132
        // units a beat, so 264 is two beats. CV_SET is a place in the whole track, where 16383 is
        // the middle. The 0.2 case tests the limit at the start as long as a beat is longer than
        // 0.2 s.
        double to;
    } cases[] = {
        {4.0, 132, CV_INCREMENT, 4.0 + kBeat},      // 132 units: one beat
        {4.0, 264, CV_DECREMENT, 4.0 - 2 * kBeat},
        {0.2, 132, CV_DECREMENT, 0.0},              // not before the start
        {4.0, 16383, CV_SET, length / 2},
        {4.0, 0, CV_SET, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.kind << " " << c.number);
        moveTo(c.from);
        press(UI_SEEK, c.number, c.kind);
        EXPECT_NEAR(position(1), c.to, 1e-4);
    }
}

TEST_F(TransportActions, SeekWaitsWhileTheDeckPlaysUnlessTheValueInsists)
{
    moveTo(10.0);
    press(UI_PLAY);
    control_value value = buttonValue(true, 0, CV_SET); // to the start
    // The deck stays near 10.0 although the value asks for the start. The limits here and below
    // are loose because the playing deck keeps moving.
    dispatch(engine, UI_SEEK, 1, value);
    EXPECT_GT(position(1), 9.0);
    // The same value with extra set is carried out even while the deck plays.
    value.extra = true;
    dispatch(engine, UI_SEEK, 1, value);
    EXPECT_LT(position(1), 1.0);
}

TEST_F(TransportActions, TemporarySeekRepeatsUntilReleased)
{
    moveTo(4.0);
    control_value value = buttonValue(true, 132, CV_INCREMENT);
    // Makes the held button repeat its step until a value with pressed false arrives.
    value.temporary = true;
    dispatch(engine, UI_SEEK, 1, value);
    // The first step is made at once.
    EXPECT_NEAR(position(1), 4.0 + kBeat, 1e-4);
    // Steps land on whole beats, so passing 2.5 beats means the third step: the immediate one and
    // two repeats. The half beat keeps rounding out of the comparison.
    ASSERT_TRUE(dj::test::waitFor([&] { return position(1) > 4.0 + 2.5 * kBeat; }));
    value.pressed = false;
    dispatch(engine, UI_SEEK, 1, value);
    const double released = position(1);
    // Three more repeat periods (200 ms each) pass without another step.
    QElapsedTimer waited;
    waited.start();
    dj::test::waitFor([&] { return waited.elapsed() >= 600; });
    // Exact equality is fair here because the deck is stopped, so just another seek step could
    // change its position.
    EXPECT_DOUBLE_EQ(position(1), released);
}

TEST_F(TransportActions, BeatSkipsMoveWholeBeatsUnlessAShortLoopPlays)
{
    moveTo(4.0);
    press(UI_SKIP_BEAT, 4);
    EXPECT_NEAR(position(1), 4.0 + 4 * kBeat, 1e-4);
    press(UI_SKIP_BEAT, 2, CV_DECREMENT);
    EXPECT_NEAR(position(1), 4.0 + 2 * kBeat, 1e-4);

    // A loop of 4 beats at 8 s: a jump of 4 or more beats is the loop's to make.
    setLoop(8.0, 4);
    onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(8.5, true, true); });
    // The position was set to 8.5, inside the loop, and the loop has to be running still, or the
    // skip below would be an ordinary one.
    ASSERT_TRUE(looping());
    press(UI_SKIP_BEAT, 4);
    EXPECT_NEAR(position(1), 8.5, 1e-4);
    // One beat is shorter than the 4-beat loop, so this skip is carried out.
    press(UI_SKIP_BEAT, 1);
    EXPECT_NEAR(position(1), 8.5 + kBeat, 1e-4);
}

TEST_F(TransportActions, SongPositionLeavesARunningLoop)
{
    setLoop(2.0, 4);
    ASSERT_TRUE(looping());
    // Drops what setLoop may have reported, so the AUDIO_LOOP found below comes from leaving the
    // loop.
    recorder->clear();
    press(UI_SONG_POS, 16383);
    EXPECT_FALSE(looping());
    EXPECT_FALSE(recorder->of(AUDIO_LOOP).isEmpty());
    EXPECT_NEAR(position(1), ask(1, [](BassStream &d) { return d.getTrackLengthSeconds(); }) / 2, 0.01);
}

TEST_F(TransportActions, SeekLoopMovesARunningLoopOrJumpsByItsLength)
{
    // No loop: the deck jumps by the loop length (4 beats).
    moveTo(2.0);
    press(UI_SEEK_LOOP, 1, CV_INCREMENT);
    EXPECT_NEAR(position(1), 2.0 + 4 * kBeat, 1e-4);

    setLoop(8.0, 4);
    recorder->clear();
    press(UI_SEEK_LOOP, 3, CV_INCREMENT);
    // The loop moves by one length of its own, not by three: 4 beats on from 8.0, not 12. The
    // number 3 shows up in the report instead.
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); }), 8.0 + 4 * kBeat);
    const QVector<test::EngineReport> shift = recorder->of(AUDIO_LOOP_SHIFT);
    ASSERT_EQ(shift.size(), 1);
    EXPECT_EQ(shift.first().channel, 1);
    // The reported shift has the opposite sign to the move: an increment of 3 gives -3, the
    // decrement below gives 3.
    EXPECT_DOUBLE_EQ(shift.first().value.value<AudioProp>().position, -3.0);

    press(UI_SEEK_LOOP, 3, CV_DECREMENT);
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); }), 8.0);
    EXPECT_DOUBLE_EQ(recorder->of(AUDIO_LOOP_SHIFT).last().value.value<AudioProp>().position, 3.0);

    // A loop that would leave the track stays.
    setLoop(1.0, 4);
    // Four beats before 1.0 would lie ahead of the track's start, so the loop is left where it is.
    press(UI_SEEK_LOOP, 1, CV_DECREMENT);
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); }), 1.0);
}

TEST_F(TransportActions, ReverseTogglesAndUnloadEmptiesTheDeck)
{
    press(UI_REVERSE);
    press(UI_REVERSE);
    const QVector<test::EngineReport> reverse = recorder->of(AUDIO_REVERSE);
    // Fatal, because the lines below index both reports.
    ASSERT_EQ(reverse.size(), 2);
    EXPECT_EQ(reverse[0].value.toInt(), 1);
    EXPECT_EQ(reverse[1].value.toInt(), 0);

    press(UI_UNLOAD_DECK);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isTrackLoaded(); }));
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).last().value.toInt(), 0);
    // Without a track there is nothing to reverse.
    recorder->clear();
    press(UI_REVERSE);
    EXPECT_TRUE(recorder->of(AUDIO_REVERSE).isEmpty());
}

TEST_F(TransportActions, CueNamesColoursAndRemoval)
{
    moveTo(2.0);
    press(UI_SET_CUE, 4);
    // For both the name and the colour, the number picks the cue; the name travels in text and the
    // colour in extra, which the deck stores as the cue's type.
    control_value name = buttonValue(true, 4);
    name.text = QStringLiteral("Drop");
    dispatch(engine, UI_SET_CUE_NAME, 1, name);
    control_value colour = buttonValue(true, 4);
    colour.extra = 7;
    dispatch(engine, UI_SET_CUE_COLOR, 1, colour);
    const QMap<int, AudioCue> cues = ask(1, [](BassStream &d) { return d.cues(); });
    ASSERT_TRUE(cues.contains(4));
    EXPECT_EQ(cues[4].name, QStringLiteral("Drop"));
    EXPECT_EQ(cues[4].type, 7);

    moveTo(9.0);
    press(UI_GOTO_CUE, 4);
    EXPECT_NEAR(position(1), 2.0, 1e-4);
    press(UI_DELETE_CUE, 4);
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isCueSet(4) != 0; }));
}

// Has the shape ask expects of a query, so the tests can pass it by name.
bool scratching(BassStream &deck)
{
    return deck.scratcherProxy().getScratchFlag();
}

TEST_F(TransportActions, ScratchModeTogglesPerDeckOrForAll)
{
    press(UI_SCRATCH_MODE, 0, CV_SET, 2);
    press(UI_SCRATCH_MODE, 0, CV_SET, 2);
    press(UI_SCRATCH_MODE, 0, CV_SET, 0);
    press(UI_SCRATCH_MODE, 0, CV_SET, 5);
    const QVector<test::EngineReport> modes = recorder->of(AUDIO_SCRATCH_MODE);
    // The first two reports are deck 2 going off and then on, which also shows that the mode
    // starts switched on. The other four come from the presses on channels 0 and 5, and carry
    // channel 0 and the off state.
    ASSERT_EQ(modes.size(), 6);
    EXPECT_EQ(modes[0].channel, 2);
    EXPECT_FALSE(modes[0].value.toBool());
    EXPECT_EQ(modes[1].channel, 2);
    EXPECT_TRUE(modes[1].value.toBool());
    for (int i = 2; i < 6; ++i) {
        EXPECT_EQ(modes[i].channel, 0);
        EXPECT_FALSE(modes[i].value.toBool());
    }
}

TEST_F(TransportActions, ScratchModeSwitchedOffEndsAScratch)
{
    press(UI_TOUCH_WHEEL, 1);
    ASSERT_TRUE(ask(1, scratching));
    press(UI_SCRATCH_MODE);
    // Polled rather than checked at once, as the scratch may end some time after the press.
    EXPECT_TRUE(dj::test::waitFor([&] { return !ask(1, scratching); }));
}

TEST_F(TransportActions, TheWheelScratchesWhenTouchedAndNudgesOtherwise)
{
    const struct
    {
        bool scratchMode;
        bool touched;
        bool playing;
        // In these rows the wheel scratches when the deck is stopped, or when scratch mode is on
        // and the wheel is touched. A playing deck missing either of those is nudged.
        bool scratches;
    } cases[] = {
        {true, true, true, true},    {true, false, true, false}, {true, true, false, true},
        {false, true, true, false},  {false, true, false, true},
        // Untouched, the pitch bend hands a stopped deck's wheel on to a scratch.
        {false, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "scratch mode " << c.scratchMode << ", touched " << c.touched
                                        << ", playing " << c.playing);
        // The mode is on when a round begins, so one press switches it off and the press at the
        // end of the round restores it.
        if (!c.scratchMode)
            press(UI_SCRATCH_MODE);
        press(c.playing ? UI_PLAY : UI_PAUSE);
        if (c.touched)
            press(UI_TOUCH_WHEEL, 0);
        press(UI_TURN_WHEEL, 40, CV_INCREMENT);
        EXPECT_EQ(ask(1, scratching), c.scratches);

        release(UI_TOUCH_WHEEL);
        // The next round needs a deck that is not scratching, or a leftover scratch would be taken
        // for its own result.
        ASSERT_TRUE(dj::test::waitFor([&] { return !ask(1, scratching); }));
        if (!c.scratchMode)
            press(UI_SCRATCH_MODE);
    }
}

TEST_F(TransportActions, JogActionsNeedADeckChannel)
{
    // None of these channels is a deck, and deck 1 must not be scratched in their place.
    for (const int channel : {0, -1, 100001}) {
        SCOPED_TRACE(channel);
        press(UI_SCRATCH, 10, CV_INCREMENT, channel);
        press(UI_TOUCH_WHEEL, 0, CV_SET, channel);
        EXPECT_FALSE(ask(1, scratching));
    }
}

// The deck settings' jog sensitivity, set for one test.
class ScratchSensitivity
{
public:
    // The whole settings value is saved before anything changes; the copy written back differs
    // from it in the sensitivity alone. The settings are shared through a single instance, so the
    // change reaches beyond the object that makes it.
    explicit ScratchSensitivity(int percent)
        : m_saved(app_settings::instance().current_deck_settings.value())
    {
        deck_settings changed = m_saved;
        changed.scratch_sensitivity = percent;
        app_settings::instance().current_deck_settings.set(changed);
    }
    // Running in the destructor, the restore also happens when a failed ASSERT leaves the test
    // early.
    ~ScratchSensitivity() { app_settings::instance().current_deck_settings.set(m_saved); }

private:
    const deck_settings m_saved;
};

TEST_F(TransportActions, JogMovesALoopPointInItsMoveMode)
{
    // At 50 % an event of number 1 covers the whole jog range.
    const ScratchSensitivity sensitivity(50);
    // One jog step is 1/32 beat, or 0.03125.
    const double step = 1.0 / 32;
    const struct
    {
        bool moveStart;
        ControlValueKind kind;
        double beats;
        // Moving the end later lengthens the loop, while moving the start later shortens it, hence
        // the opposite signs. From 4.02 a plain step down would give 3.98875, passing 4.0, so the
        // result is 4.0; from 4.5 it gives 4.46875, with no whole beat near.
        double expectedBeats;
    } cases[] = {
        {false, CV_INCREMENT, 4.0, 4.0 + step},
        {false, CV_DECREMENT, 4.0, 4.0 - step},
        {true, CV_INCREMENT, 4.0, 4.0 - step},
        {true, CV_DECREMENT, 4.0, 4.0 + step},
        // Near a whole number of beats, the step lands on it.
        {false, CV_DECREMENT, 4.02, 4.0},
        {false, CV_INCREMENT, 3.98, 4.0},
        {true, CV_INCREMENT, 4.02, 4.0},
        // Farther off, the plain step.
        {false, CV_DECREMENT, 4.5, 4.5 - step},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.moveStart ? "loop in " : "loop out ") << c.kind << " " << c.beats);
        // Leaves the play position well after the loop start at 4.0, so a start moving later is
        // not held back by it.
        moveTo(5.0);
        setLoop(4.0, c.beats);
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(1);
            deck->SetLoopLengthInBeats(c.beats);
            // Both modes are written each time because the previous case may have left the other
            // one on.
            deck->setLoopInMove(c.moveStart);
            deck->setLoopOutMove(!c.moveStart);
        });
        recorder->clear();
        // Where the accumulator stands after the last case, one or two events make a step.
        for (int event = 0; event < 2 && recorder->of(AUDIO_LOOP_TEMPO).isEmpty(); ++event)
            press(UI_SCRATCH_TOUCHWHEEL, 1, c.kind);
        EXPECT_NEAR(ask(1, [](BassStream &d) { return d.GetLoopLengthBeats(); }), c.expectedBeats, 1e-3);
        EXPECT_NEAR(ask(1, [](BassStream &d) { return d.GetLoopLengthSeconds(); }), c.expectedBeats * kBeat, 1e-3);
        EXPECT_EQ(recorder->channelsOf(AUDIO_LOOP_TEMPO), QVector<int>{1});
        EXPECT_FALSE(recorder->of(AUDIO_LOOP).isEmpty());
        // In a move mode the jog never scratches.
        press(UI_SCRATCH_TOUCHWHEEL, 1, CV_SET);
        EXPECT_FALSE(ask(1, scratching));
    }
}

TEST_F(TransportActions, JogEventsAddUpToOneLoopStep)
{
    // At 50 % an event of number 2 covers half the jog range: the third one runs over.
    const ScratchSensitivity sensitivity(50);
    setLoop(4.0, 4);
    onEngine(engine, [&] { engine->getDeck(1)->setLoopOutMove(true); });
    for (int event = 1; event <= 3; ++event) {
        press(UI_SCRATCH_TOUCHWHEEL, 2, CV_INCREMENT);
        // Two halves fill the range exactly, which is not yet a step; the third event exceeds it.
        // The count depends on an accumulator that starts empty.
        EXPECT_EQ(recorder->of(AUDIO_LOOP_TEMPO).size(), event == 3 ? 1 : 0) << event;
    }
    EXPECT_NEAR(ask(1, [](BassStream &d) { return d.GetLoopEndInSeconds(); }), 4.0 + (4 + 1.0 / 32) * kBeat, 1e-4);
}

TEST_F(TransportActions, LoopStartDoesNotJogPastThePlayPosition)
{
    const ScratchSensitivity sensitivity(50);
    // The play position equals the loop start, so even one step later would pass it.
    moveTo(4.0);
    setLoop(4.0, 4);
    onEngine(engine, [&] { engine->getDeck(1)->setLoopInMove(true); });
    // One event may just fill the range, so two are sent to be sure a step falls due and is
    // refused.
    for (int event = 0; event < 2; ++event)
        press(UI_SCRATCH_TOUCHWHEEL, 1, CV_INCREMENT);
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); }), 4.0);
    // A refused step is not reported either.
    EXPECT_TRUE(recorder->of(AUDIO_LOOP_TEMPO).isEmpty());
}

} // namespace
} // namespace dj::audio
