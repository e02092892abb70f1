// The loop, slicer and slip actions on decks holding generated tracks, with
// the engine's master output on the no-sound device. The tracks run at
// 120 BPM from 0 s: a beat lasts 0.5 s.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <vector>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// One step of a case: an action with its value, or a move of the deck (UI_NOTHING, number = seconds).
struct Step
{
    UIActionEnum action;
    double number = 0.0;
    ControlValueKind kind = CV_SET;
};

class LoopActions : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        ASSERT_TRUE(load(1, track(QStringLiteral("one.wav"))));
        setSnap(0.0);
    }

    void setSnap(double beats)
    {
        onEngine(engine, [&] { engine->setSnapSize(beats); });
    }

    void run(const Step &step, bool pressed = true, int channel = 1)
    {
        if (step.action == UI_NOTHING) {
            onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(step.number, false, true); });
            return;
        }
        dispatch(engine, step.action, channel, buttonValue(pressed, step.number, step.kind));
    }

    // A held button (temporary value) pressed or released.
    void hold(UIActionEnum action, double number, bool pressed)
    {
        control_value value = buttonValue(pressed, number);
        value.temporary = true;
        dispatch(engine, action, 1, value);
    }

    // Deck 1 paused at seconds without loop, slicer or held lengths, its loop length 4 beats.
    void resetDeck(double seconds)
    {
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(1);
            deck->pause();
            deck->toggleSlicer(-1.0, false);
            deck->removeLoop(false);
            deck->SetLoopLengthInBeats(4.0);
            deck->controlParameter(DeckParameter::LoopLength).saved = -1.0;
            deck->controlParameter(DeckParameter::LoopLength).heldValues.clear();
            deck->setPositionSeconds(seconds, false, true);
        });
        recorder->clear();
    }

    bool looping()
    {
        return ask(1, [](BassStream &d) { return d.isLooping() != 0; });
    }
    double loopStart()
    {
        return ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); });
    }
    double loopSeconds()
    {
        return ask(1, [](BassStream &d) { return d.GetLoopLengthSeconds(); });
    }
    double loopBeats()
    {
        return ask(1, [](BassStream &d) { return d.GetLoopLengthBeats(); });
    }

    std::vector<double> doublesOf(AUDIOEnum code)
    {
        std::vector<double> values;
        for (const test::EngineReport &report : recorder->of(code))
            values.push_back(report.value.toDouble());
        return values;
    }
};

TEST_F(LoopActions, RowsMakeResizeMoveAndLeaveLoops)
{
    const struct
    {
        const char *name;
        double snap;
        double from; // seconds
        std::vector<Step> steps;
        bool looping;
        double start, seconds, beats; // start and seconds only checked while looping
    } cases[] = {
        {"loop 4 loops four beats from here", 0, 2, {{UI_LOOP, 4}}, true, 2, 2, 4},
        {"loop 4 again leaves it", 0, 2, {{UI_LOOP, 4}, {UI_LOOP, 4}}, false, 0, 0, 4},
        {"loop 8 resizes a running loop", 0, 2, {{UI_LOOP, 4}, {UI_LOOP, 8}}, true, 2, 4, 8},
        {"loop + doubles a running loop", 0, 2, {{UI_LOOP, 4}, {UI_LOOP, 1, CV_INCREMENT}}, true, 2, 4, 8},
        {"loop_select 16 sets two beats", 0, 2, {{UI_LOOP_SELECT, 16}}, false, 0, 0, 2},
        {"loop_select resizes a running loop", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_SELECT, 4}}, true, 2, 0.25, 0.5},
        {"loop_double doubles", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_DOUBLE}}, true, 2, 4, 8},
        {"loop_half halves", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_HALF}}, true, 2, 1, 2},
        {"loop_half keeps the minimum", 0, 2, {{UI_LOOP, 0.03125}, {UI_LOOP_HALF}}, true, 2, 0.015625, 0.03125},
        {"loop_double keeps the maximum", 0, 2, {{UI_LOOP_SELECT, 512}, {UI_LOOP_DOUBLE}}, false, 0, 0, 64},
        {"loop_in then loop_out loops between", 0, 2, {{UI_LOOP_IN}, {UI_NOTHING, 3.5}, {UI_LOOP_OUT}}, true, 2, 1.5,
         3},
        {"loop_out leaves a running loop", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_OUT}}, false, 0, 0, 4},
        {"loop_in snaps with a snap size", 1, 2.3, {{UI_LOOP_IN}, {UI_NOTHING, 3.1}, {UI_LOOP_OUT}}, true, 2.5, 0.5, 1},
        {"loop_shift + moves by the loop's length", 1, 2, {{UI_LOOP, 4}, {UI_LOOP_SHIFT, 1, CV_INCREMENT}}, true, 4,
         2, 4},
        {"loop_shift - before the start is refused", 1, 2, {{UI_LOOP, 8}, {UI_LOOP_SHIFT, 1, CV_DECREMENT}}, true, 2,
         4, 8},
        {"loop_shift without snap moves by the number", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_SHIFT, 16383, CV_DECREMENT}},
         true, 1.75, 2, 4},
        {"loop_length - takes a beat off", 1, 2, {{UI_LOOP, 4}, {UI_LOOP_LENGTH, 1, CV_DECREMENT}}, true, 2, 1.5, 3},
        {"loop_length + past the track's end is refused", 0.5, 17.75, {{UI_LOOP, 4}, {UI_LOOP_LENGTH, 1,
         CV_INCREMENT}}, true, 17.75, 2, 4},
        {"loop_length without snap adds the number's share", 0, 2, {{UI_LOOP, 4}, {UI_LOOP_LENGTH, 32766,
         CV_INCREMENT}}, true, 2, 2.5, 5},
        {"autoloop snaps the length", 0, 2, {{UI_LOOP_SELECT, 24}, {UI_AUTOLOOP, 1}}, false, 0, 0, 4},
        {"loop_toggle loops the current length", 0, 2, {{UI_LOOP_SELECT, 24}, {UI_LOOP_TOGGLE}}, true, 2, 1.5, 3},
        {"loop_toggle leaves it and snaps the length", 0, 2, {{UI_LOOP_SELECT, 24}, {UI_LOOP_TOGGLE},
         {UI_LOOP_TOGGLE}}, false, 0, 0, 4},
        {"a loop longer than the rest of the track ends with it", 0, 19, {{UI_LOOP, 8}}, true, 19, 1, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setSnap(c.snap);
        resetDeck(c.from);
        for (const Step &step : c.steps)
            run(step);
        ASSERT_EQ(looping(), c.looping);
        EXPECT_DOUBLE_EQ(loopBeats(), c.beats);
        if (c.looping) {
            EXPECT_NEAR(loopStart(), c.start, 1e-4);
            EXPECT_NEAR(loopSeconds(), c.seconds, 1e-4);
        }
    }
}

TEST_F(LoopActions, ResizingAndMovingReportTheStep)
{
    resetDeck(2.0);
    run({UI_LOOP, 4});
    run({UI_LOOP_LENGTH, 300, CV_INCREMENT});
    run({UI_LOOP_SHIFT, 200, CV_DECREMENT});
    const QVector<test::EngineReport> resized = recorder->of(AUDIO_LOOP_RESIZE);
    const QVector<test::EngineReport> shifted = recorder->of(AUDIO_LOOP_SHIFT);
    ASSERT_EQ(resized.size(), 1);
    ASSERT_EQ(shifted.size(), 1);
    EXPECT_EQ(resized[0].value.value<AudioProp>().position, -300.0);
    EXPECT_EQ(shifted[0].value.value<AudioProp>().position, 200.0);
    EXPECT_EQ(resized[0].channel, 1);

    // Leaving the loop reports the length in beats it had.
    recorder->clear();
    run({UI_LOOP_OUT});
    EXPECT_FALSE(looping());
    EXPECT_FALSE(doublesOf(AUDIO_LOOP_LENGTH).empty());
    const QVector<test::EngineReport> loops = recorder->of(AUDIO_LOOP);
    ASSERT_FALSE(loops.isEmpty());
    EXPECT_EQ(loops.last().value.value<AUDIOLoop>().start, -1.0);
}

TEST_F(LoopActions, HeldLoopLengthsReturnToTheLengthBeforeThem)
{
    resetDeck(2.0);
    hold(UI_LOOP_ROLL, 1.0, true);
    EXPECT_TRUE(looping());
    EXPECT_DOUBLE_EQ(loopBeats(), 1.0);
    hold(UI_LOOP_ROLL, 0.5, true);
    EXPECT_DOUBLE_EQ(loopBeats(), 0.5);
    EXPECT_DOUBLE_EQ(loopSeconds(), 0.25);
    // Letting the shorter one go returns to the one still held.
    hold(UI_LOOP_ROLL, 0.5, false);
    EXPECT_TRUE(looping());
    EXPECT_DOUBLE_EQ(loopBeats(), 1.0);
    EXPECT_DOUBLE_EQ(loopSeconds(), 0.5);
    // The last release leaves the loop; no held length is left.
    hold(UI_LOOP_ROLL, 1.0, false);
    EXPECT_FALSE(looping());
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.controlParameter(DeckParameter::LoopLength).saved; }), -1.0);
    EXPECT_TRUE(ask(1, [](BassStream &d) { return d.controlParameter(DeckParameter::LoopLength).heldValues.isEmpty(); }));
}

// A roll loops while held; at its release the deck plays on where it would
// have been without it.
TEST_F(LoopActions, ALoopRollReturnsToTheTimeline)
{
    resetDeck(2.0);
    holdClock();
    dispatch(engine, UI_PLAY, 1);
    ASSERT_TRUE(isPlaying(1));
    const double pressedAt = position(1);
    hold(UI_LOOP_ROLL, 0.5, true);
    ASSERT_TRUE(looping());
    const double start = loopStart();
    EXPECT_NEAR(loopSeconds(), 0.25, 1e-4);
    // Held for more than a second: the deck stays inside the quarter second.
    playOn(0.1);
    const double heldFrom = position(1);
    EXPECT_GT(heldFrom, start);
    EXPECT_LT(heldFrom, start + 0.25);
    playOn(1.2);
    EXPECT_GE(position(1), start - 1e-3);
    EXPECT_LT(position(1), start + 0.25 + 1e-3);
    hold(UI_LOOP_ROLL, 0.5, false);
    EXPECT_FALSE(looping());
    // Back on the timeline: over a second past where the roll began.
    playOn(0.1);
    EXPECT_GT(position(1), pressedAt + 1.0);
    EXPECT_GT(position(1), heldFrom + 1.0);
    const QVector<test::EngineReport> loops = recorder->of(AUDIO_LOOP);
    ASSERT_FALSE(loops.isEmpty());
    EXPECT_TRUE(loops.first().value.value<AUDIOLoop>().loopRoll);
}

TEST_F(LoopActions, LoopPointMovesTakeTurnsWhileALoopPlays)
{
    const auto moves = [&] {
        return ask(1, [](BassStream &d) { return std::make_pair(d.isLoopInMove(), d.isLoopOutMove()); });
    };
    resetDeck(2.0);
    run({UI_LOOP, 4});
    run({UI_LOOP_IN_MOVE});
    EXPECT_EQ(moves(), std::make_pair(true, false));
    run({UI_LOOP_OUT_MOVE});
    EXPECT_EQ(moves(), std::make_pair(false, true));
    run({UI_LOOP_OUT_MOVE});
    EXPECT_EQ(moves(), std::make_pair(false, false));
    EXPECT_EQ(recorder->of(AUDIO_LOOP_IN_MOVE).size(), 2);
    EXPECT_EQ(recorder->of(AUDIO_LOOP_OUT_MOVE).size(), 2);
    EXPECT_TRUE(looping());

    // Without a loop they set its points; the end made by loop_out_move shows the loop's tempo.
    resetDeck(2.0);
    run({UI_LOOP_IN_MOVE});
    run({UI_NOTHING, 2.5});
    run({UI_LOOP_OUT_MOVE});
    ASSERT_TRUE(looping());
    EXPECT_DOUBLE_EQ(loopBeats(), 1.0);
    // A one-beat loop plays at the track's tempo.
    EXPECT_EQ(doublesOf(AUDIO_LOOP_TEMPO), std::vector<double>{kBpm});
}

// cue_loop stores the hot cue where the deck is when it is new and loops
// the loop length from it as a saved loop.
TEST_F(LoopActions, CueLoopLoopsFromTheHotCue)
{
    resetDeck(3.0);
    run({UI_CUE_LOOP, 2});
    ASSERT_TRUE(looping());
    EXPECT_DOUBLE_EQ(ask(1, [](BassStream &d) { return d.getCuePositionInSeconds(2); }), 3.0);
    EXPECT_NEAR(loopStart(), 3.0, 1e-4);
    EXPECT_NEAR(loopSeconds(), 2.0, 1e-4);
    const QVector<test::EngineReport> loops = recorder->of(AUDIO_LOOP);
    ASSERT_FALSE(loops.isEmpty());
    EXPECT_TRUE(loops.last().value.value<AUDIOLoop>().cueLoop);
}

// Only a hot cue's release returns a slip deck to where it would be: a cue
// loop's pad does it through its loop, and a deck that left the loop
// meanwhile plays on where it is.
TEST_F(LoopActions, ACueLoopReleaseLeavesASlipDeckThatLeftTheLoopWhereItPlays)
{
    resetDeck(2.0);
    onEngine(engine, [&] { engine->getDeck(1)->setSlipMode(true); });
    dispatch(engine, UI_PLAY, 1);
    ASSERT_TRUE(isPlaying(1));
    run({UI_CUE_LOOP, 2});
    ASSERT_TRUE(looping());
    // Out of the loop, the slip position kept.
    onEngine(engine, [&] { engine->getDeck(1)->setPositionSeconds(10.0, false, false); });
    ASSERT_FALSE(looping());
    run({UI_CUE_LOOP, 2}, false);
    playOn(0.3);
    EXPECT_GT(position(1), 9.9);
    onEngine(engine, [&] { engine->getDeck(1)->setSlipMode(false); });
}

TEST_F(LoopActions, ToggleSnapReturnsToTheSizeBefore)
{
    const auto snap = [&] { return ask(1, [](BassStream &d) { return d.snapSize(); }); };
    // No size used yet: one beat.
    dispatch(engine, UI_TOGGLE_SNAP, 1);
    EXPECT_EQ(snap(), 1.0);
    run({UI_SNAP_SIZE, 0.25});
    EXPECT_EQ(snap(), 0.25);
    dispatch(engine, UI_TOGGLE_SNAP, 1);
    EXPECT_EQ(snap(), 0.0);
    dispatch(engine, UI_TOGGLE_SNAP, 1);
    EXPECT_EQ(snap(), 0.25);
    EXPECT_EQ(doublesOf(AUDIO_SNAP).back(), 0.25);
    EXPECT_EQ(recorder->channelsOf(AUDIO_SNAP).back(), 0);
}

TEST_F(LoopActions, SlipModeOnChannelZeroSwitchesEveryDeck)
{
    dispatch(engine, UI_SLIP_MODE, 0);
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_TRUE(ask(deck, [](BassStream &d) { return d.isSlipMode(); })) << deck;
    QVector<int> channels = recorder->channelsOf(AUDIO_SLIP);
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (QVector<int>{0, 1, 2, 3, 4}));

    // A deck channel switches its deck only.
    dispatch(engine, UI_SLIP_MODE, 2);
    EXPECT_FALSE(ask(2, [](BassStream &d) { return d.isSlipMode(); }));
    EXPECT_TRUE(ask(1, [](BassStream &d) { return d.isSlipMode(); }));
}

TEST_F(LoopActions, SavedLoopsAreRefusedWhileLoopingAndOnPlainCues)
{
    resetDeck(2.0);
    run({UI_LOOP, 4});
    run({UI_TOGGLE_SAVED_LOOP, 3});
    run({UI_LOOP, 4});
    run({UI_TOGGLE_SAVED_LOOP, 3});
    const QVector<test::EngineError> errors = recorder->errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0].record.text, QStringLiteral("Exit current loop before set another Saved Loop."));
    EXPECT_EQ(errors[1].record.text, QStringLiteral("Saved loop can be toggled only on a Hot Cue Loop."));
    EXPECT_EQ(errors[1].signalCode, int(DJ_ERROR_TRACK_OPEN));
    EXPECT_EQ(errors[1].record.priority, 95);
    // Each names the deck it is about, on its channel.
    for (const test::EngineError &error : errors) {
        EXPECT_EQ(error.channel, 1);
        EXPECT_EQ(error.record.channel, 1);
    }
}

// An armed saved loop starts when the playing deck reaches it: the monitor
// tick hands each deck its position.
TEST_F(LoopActions, AnArmedSavedLoopEngagesOnTheTick)
{
    resetDeck(1.0);
    onEngine(engine, [&] {
        AudioCue cue;
        cue.number = 3;
        cue.position = 1.5;
        cue.frames = qint64(1.5 * 44100);
        cue.loopLength = 2.0f;
        engine->getDeck(1)->storeCue(cue);
    });
    run({UI_TOGGLE_SAVED_LOOP, 3});
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.getArmedSavedLoop(); }), 3);
    EXPECT_FALSE(looping());
    dispatch(engine, UI_PLAY, 1);
    ASSERT_TRUE(dj::test::waitFor([&] { return looping(); }));
    EXPECT_NEAR(loopStart(), 1.5, 1e-4);
    EXPECT_NEAR(loopSeconds(), 1.0, 1e-4);
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.getArmedSavedLoop(); }), -1);
    // Playing on for more than the loop, the deck stays in it.
    playOn(1.3);
    EXPECT_LT(position(1), 2.5 + 1e-3);
    EXPECT_FALSE(recorder->of(AUDIO_ARMED_SAVED_LOOP).isEmpty());
}

TEST_F(LoopActions, TheSlicerActionsStartSliceAndStopIt)
{
    resetDeck(2.0);
    run({UI_TOGGLE_SLICER, 8});
    EXPECT_TRUE(ask(1, [](BassStream &d) { return d.isSlicing() != 0; }));
    EXPECT_DOUBLE_EQ(loopBeats(), 8.0);
    // Slice 2 of eight one-beat slices from 2 s.
    run({UI_LOOP_SLICE, 2});
    EXPECT_NEAR(ask(1, [](BassStream &d) { return d.GetLoopStartInSeconds(); }), 2.5, 1e-4);
    EXPECT_NEAR(loopSeconds(), 0.5, 1e-4);
    // The slicer's loop is not a loop of the loop buttons.
    EXPECT_FALSE(looping());
    run({UI_TOGGLE_SLICER, 0, CV_RESET});
    EXPECT_FALSE(ask(1, [](BassStream &d) { return d.isSlicing() != 0; }));
    EXPECT_EQ(ask(1, [](BassStream &d) { return d.activeSlices().size(); }), 0);
    EXPECT_FALSE(recorder->of(AUDIO_SLICER).isEmpty());
}

} // namespace
} // namespace dj::audio
