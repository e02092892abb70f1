// The tempo, pitch, key and beat-grid actions through the engine's
// dispatcher, on decks holding generated 120 BPM tracks.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

// The magnetic snap's clock, moved by the test.
std::atomic<double> g_snapNow{0.0};
// The snap clock is handed over as the address of a plain function, which can carry no state of
// its own, so the time sits in a global. It is atomic because the test thread writes it while the
// engine may read it from its own thread.
double snapNow()
{
    return g_snapNow.load();
}

class TempoActions : public test::EngineWithTracks
{
protected:
    // The base comes first because load() needs the engine it sets up. ASSERT_TRUE ends the set-up
    // if the track fails to load, so no test goes on to measure an empty deck.
    void SetUp() override
    {
        EngineWithTracks::SetUp();
        ASSERT_TRUE(load(1, track(QStringLiteral("one.wav"))));
    }

    // Channel 1 addresses the deck loaded in SetUp. The tests pass 0 for actions aimed at the
    // clock or at the engine as a whole.
    void run(UIActionEnum action, const control_value &value, int channel = 1)
    {
        dispatch(engine, action, channel, value);
    }

    // The track's own tempo, without the pitch. A test that needs the tempo as played reads
    // currentBPM() or works it out from pitch().
    double bpm(int deck = 1)
    {
        return ask(deck, [](BassStream &d) { return d.getBPM(); });
    }

    double pitch(int deck = 1)
    {
        return ask(deck, [](BassStream &d) { return d.pitchPercent(); });
    }

    double key(int deck = 1)
    {
        return ask(deck, [](BassStream &d) { return d.parameter(DeckParameter::KeyShift).current; });
    }

    // The deck pointer is used unchecked, so the number must be that of an existing deck. The
    // change runs in the engine thread, and its captures may refer to locals of the test because
    // onEngine returns after it.
    void onDeck(int deck, const std::function<void(BassStream &)> &change)
    {
        onEngine(engine, [&] { change(*engine->getDeck(deck)); });
    }
};

// UI_EDIT_BPM takes the new tempo from the extra field, not from the button's value.
control_value withExtra(double extra)
{
    control_value value = buttonValue(true);
    value.extra = extra;
    return value;
}

// A row whose expected tempo equals its start is a refused edit: the tempo stays and no history
// entry appears. Results outside 40..300 are refused, not clamped, so doubling 160 leaves 160
// instead of 300, and halving 79 leaves 79 because 39.5 is too low.
TEST_F(TempoActions, BpmEditsKeepTheTrackBetween40And300AndCanBeUndone)
{
    const struct
    {
        const char *name;
        double start;
        UIActionEnum action;
        control_value value;
        // The modify rows spell the step as double(0.1f) because the float lies about 1.5e-9 above
        // 0.1, which is more than the 1e-9 tolerance used below.
        double expected;
    } cases[] = {
        {"edit to 150", 120, UI_EDIT_BPM, withExtra(150.0), 150},
        {"edit below 40", 120, UI_EDIT_BPM, withExtra(39.9), 120},
        {"edit above 300", 120, UI_EDIT_BPM, withExtra(300.1), 120},
        {"double", 120, UI_DOUBLE_BPM, buttonValue(true, 0, CV_SET), 240},
        {"double past 300", 160, UI_DOUBLE_BPM, buttonValue(true, 0, CV_SET), 160},
        {"double of another kind", 120, UI_DOUBLE_BPM, buttonValue(true, 0, CV_INCREMENT), 120},
        {"divide", 120, UI_DIVIDE_BPM, buttonValue(true, 0, CV_SET), 60},
        {"divide below 40", 79, UI_DIVIDE_BPM, buttonValue(true, 0, CV_SET), 79},
        {"modify +", 120, UI_MODIFY_BPM, buttonValue(true, 0, CV_INCREMENT), 120 + double(0.1f)},
        {"modify -", 120, UI_MODIFY_BPM, buttonValue(true, 0, CV_DECREMENT), 120 - double(0.1f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the start tempo this way must add no history entry, as the refused rows expect a
        // size of 0.
        onDeck(1, [&](BassStream &d) {
            d.setTrackBPM(c.start, false);
            d.clearTapTimes();
        });
        run(c.action, c.value);
        EXPECT_NEAR(bpm(), c.expected, 1e-9);
        const bool edited = c.expected != c.start;
        EXPECT_EQ(ask(1, [](BassStream &d) { return d.beatGridHistorySize(); }), edited ? 1 : 0);
        // Undoing also empties the history again, so the next row counts from 0.
        if (edited) {
            run(UI_UNDO_BEATGRID, buttonValue(true));
            EXPECT_NEAR(bpm(), c.start, 1e-9);
        }
    }
}

// Channel 0 steps the clock by the same 0.1f as a deck. CV_SET is no step, so the second action
// must leave the tempo where the first one put it.
TEST_F(TempoActions, ModifyBpmOnChannelZeroStepsTheClock)
{
    double before = 0.0;
    onEngine(engine, [&] { before = engine->tempoClock()->currentBPM(); });
    run(UI_MODIFY_BPM, buttonValue(true, 0, CV_INCREMENT), 0);
    double after = 0.0;
    onEngine(engine, [&] { after = engine->tempoClock()->currentBPM(); });
    EXPECT_NEAR(after, before + double(0.1f), 1e-9);
    run(UI_MODIFY_BPM, buttonValue(true, 0, CV_SET), 0);
    onEngine(engine, [&] { after = engine->tempoClock()->currentBPM(); });
    EXPECT_NEAR(after, before, 1e-9);
}

// Both actions start with the key at 2. UI_KEY counts from there: +1 gives 3, -3 gives -1, and +20
// would give 22 but stops at 12. UI_KEY_SHIFT ignores the 2 and counts from 0, so +1 gives 1.
TEST_F(TempoActions, KeyStepsFromTheKeyAndKeyShiftFromTheDefault)
{
    const struct
    {
        const char *name;
        UIActionEnum action;
        control_value value;
        double expected;
    } cases[] = {
        {"key +1", UI_KEY, buttonValue(true, 1, CV_INCREMENT), 3},
        {"key -3", UI_KEY, buttonValue(true, 3, CV_DECREMENT), -1},
        {"key reset", UI_KEY, buttonValue(true, 0, CV_RESET), 0},
        {"key +20 clamps", UI_KEY, buttonValue(true, 20, CV_INCREMENT), 12},
        {"key_shift +1", UI_KEY_SHIFT, buttonValue(true, 1, CV_INCREMENT), 1},
        {"key_shift -2", UI_KEY_SHIFT, buttonValue(true, 2, CV_DECREMENT), -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        onDeck(1, [](BassStream &d) { d.setKey(2.0f); });
        // Clearing in each round leaves just the last row's reports for the check after the loop,
        // hence the -2 expected there.
        recorder->clear();
        run(c.action, c.value);
        EXPECT_EQ(key(), c.expected);
        EXPECT_EQ(ask(1, [](BassStream &d) { return d.keyShiftFromPitchFactor(); }), float(c.expected));
    }
    // key_shift also reports the key it set.
    const QVector<test::EngineReport> keys = recorder->of(AUDIO_KEY);
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.last().channel, 1);
    EXPECT_EQ(keys.last().value.value<AudioProp>().value, -2.0);
}

// The rows run in order on one deck and build on each other. Key lock starts on, so the first
// toggle reports false and the second true; the first pitch reset starts the reset and the second
// stops it.
TEST_F(TempoActions, SwitchesReportTheirStates)
{
    const struct
    {
        UIActionEnum action;
        control_value value;
        AUDIOEnum code;
        QVariant reported;
    } cases[] = {
        {UI_TOGGLE_KEYLOCK, buttonValue(true), AUDIO_KEY_LOCK, false},
        {UI_TOGGLE_KEYLOCK, buttonValue(true), AUDIO_KEY_LOCK, true},
        {UI_TOGGLE_KEY, buttonValue(true), AUDIO_KEY_MATCH, false},
        {UI_BPM_TAP_LISTEN_TOGGLE, buttonValue(true), AUDIO_TAP_LISTEN, true},
        {UI_PITCH_RESET, buttonValue(true), AUDIO_PITCH_RESET_STARTED, 0},
        {UI_PITCH_RESET, buttonValue(true), AUDIO_PITCH_RESET_STOPPED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.action));
        recorder->clear();
        run(c.action, c.value);
        // Exactly one report may come for the code, on the deck's own channel. Booleans and
        // numbers share the table, so both sides are compared as integers.
        const QVector<test::EngineReport> reports = recorder->of(c.code);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].channel, 1);
        EXPECT_EQ(reports[0].value.toInt(), c.reported.toInt());
    }
}

// Both directions count from the rounded tempo: 126.4 rounds to 126, so a step up lands on 127 and
// a step down on 125, not on the nearer 126.
TEST_F(TempoActions, APitchStepLandsOnWholeBpmsAndRoundBpmRoundsTheTempo)
{
    const struct
    {
        ControlValueKind kind;
        double expectedBpm;
    } cases[] = {{CV_INCREMENT, 127.0}, {CV_DECREMENT, 125.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        // 126.4 BPM effective.
        onDeck(1, [](BassStream &d) { d.setPitchPercent((126.4 / 120.0 - 1.0) * 100.0, false); });
        control_value value = buttonValue(true, 1, c.kind);
        value.rangeMax = 1.0;
        run(UI_PITCH, value);
        // The pitch is turned back into a tempo, since the action is judged by the BPM it reaches:
        // 127 on a 120 BPM track is a pitch of about 5.833 %.
        EXPECT_NEAR(120.0 * (1.0 + pitch() / 100.0), c.expectedBpm, 1e-9);
    }
    onDeck(1, [](BassStream &d) { d.setPitchPercent((126.4 / 120.0 - 1.0) * 100.0, false); });
    run(UI_ROUND_BMP, buttonValue(true));
    EXPECT_NEAR(ask(1, [](BassStream &d) { return d.currentBPM(); }), 126.0, 1e-6);
}

// 30000 lies far from the middle of the 0..32766 fader scale, so a pitch of exactly 0 shows that
// the value was dropped.
TEST_F(TempoActions, APitchValueWithoutTakeoverOrPressIsIgnored)
{
    control_value value = buttonValue(false, 30000);
    run(UI_PITCH, value);
    EXPECT_EQ(pitch(), 0.0);
}

TEST_F(TempoActions, TheFaderSnapsToTheMasterTempoAndHoldsForSevenTenthsOfASecond)
{
    ASSERT_TRUE(load(2, track(QStringLiteral("two.wav"))));
    onEngine(engine, [&] {
        // The test's clock replaces the real one, so the hold time is passed by setting a number
        // instead of by waiting. Both tracks run at 120 BPM, which puts the master's tempo at 0 %
        // on deck 2.
        engine->setPitchSnapClock(&snapNow);
        engine->tempoClock()->setMasterSource(engine->getDeck(1));
        ControlParameter &range = engine->getDeck(2)->controlParameter(DeckParameter::Pitch);
        range.minimum = -8.0;
        range.maximum = 8.0;
    });
    // The master index counts from 0, so deck 1 is 0.
    ASSERT_EQ(engine->masterDeckIndex(), 0);
    // The fader position (0..32766 over -8..+8 %) nearest a pitch.
    const auto fader = [&](double seconds, double percent) {
        // The time is set before the action, which reads it. One fader unit is 16 / 32766, about
        // 0.0005 %, so rounding to a whole unit stays well within the 1e-3 tolerance of the check.
        g_snapNow = seconds;
        run(UI_PITCH, buttonValue(true, std::round((percent + 8.0) / 16.0 * 32766.0)), 2);
        return pitch(2);
    };
    // The order matters, since a step depends on the catch or release before it. At 120 BPM the
    // 0.08 BPM tolerance is about 0.067 %: 0.05 % is 0.06 BPM off and is caught, 1 % is 1.2 BPM
    // off and arms the snap again. The catch at 10.0 still holds at 10.3 and has run out at 10.8.
    const struct
    {
        double seconds, percent, expected;
    } steps[] = {
        {10.0, 0.05, 0.0},   // within 0.08 BPM of the master: caught
        {10.3, 0.04, 0.0},   // held
        {10.8, 0.04, 0.04},  // free after 0.7 s
        {10.9, 0.05, 0.05},  // still free: the fader has not left the tolerance
        {11.0, 1.0, 1.0},    // out of the tolerance: armed again
        {11.1, 0.05, 0.0},   // caught again
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.seconds);
        EXPECT_NEAR(fader(s.seconds, s.percent), s.expected, 1e-3);
    }
}

// The table has the indexes 0..9. Steps wrap at its ends while set values are clamped to them, and
// a fraction is cut off, so 4.7 selects 4. CV_RESET ignores its value and selects 0.
TEST_F(TempoActions, PitchRangeStepsRoundTheTableAndClampsEveryDeck)
{
    const struct
    {
        const char *name;
        int stored;
        control_value value;
        int expected;
    } cases[] = {
        {"+ wraps", 9, buttonValue(true, 0, CV_INCREMENT), 0},
        {"- wraps", 0, buttonValue(true, 0, CV_DECREMENT), 9},
        {"+", 2, buttonValue(true, 0, CV_INCREMENT), 3},
        {"set", 0, buttonValue(true, 4.7, CV_SET), 4},
        {"set past the table", 0, buttonValue(true, 40, CV_SET), 9},
        {"set below it", 5, buttonValue(true, -3, CV_SET), 0},
        {"another kind", 5, buttonValue(true, 3, CV_RESET), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        onEngine(engine, [&] { engine->setPitchRange(c.stored); });
        // Cleared after the stored range is put in place, so the single report counted below is
        // the action's.
        recorder->clear();
        run(UI_PITCH_RANGE, c.value, 0);
        EXPECT_EQ(engine->pitchRangeIndex(), c.expected);
        ASSERT_EQ(recorder->of(AUDIO_PITCH_RANGE).size(), 1);
        EXPECT_EQ(recorder->of(AUDIO_PITCH_RANGE)[0].value.toInt(), c.expected);
    }
    // A deck at +15 % ends at +12 % under the 12 % range, and plays it.
    onEngine(engine, [&] { engine->setPitchRange(9); });
    onDeck(1, [](BassStream &d) { d.setPitchPercent(15.0, false); });
    run(UI_PITCH_RANGE, buttonValue(true, 3, CV_SET), 0);
    EXPECT_EQ(pitch(), 12.0);
    EXPECT_NEAR(ask(1, [](BassStream &d) { return d.getTempoPercent(); }), 12.0, 1e-4);
}

TEST_F(TempoActions, ToggleAutoMasterReportsTheSwitch)
{
    // The switch is compared with its state before the action, so the test does not depend on how
    // the engine starts.
    const bool before = engine->isAutoMaster();
    run(UI_TOGGLE_AUTO_MASTER, buttonValue(true), 0);
    EXPECT_EQ(engine->isAutoMaster(), !before);
    ASSERT_EQ(recorder->of(AUDIO_AUTO_MASTER).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_AUTO_MASTER)[0].value.toBool(), !before);
}

TEST_F(TempoActions, TapsReachEveryListeningDeck)
{
    run(UI_BPM_TAP_LISTEN_TOGGLE, buttonValue(true));
    // Three taps give two reports, because a tempo needs the time between two taps. The taps go to
    // channel 0, yet the reports carry channel 1, the one deck that listens.
    for (int i = 0; i < 3; ++i)
        run(UI_BPM_TAP, buttonValue(true), 0);
    EXPECT_EQ(recorder->of(AUDIO_TAP_BPM).size(), 2);
    EXPECT_EQ(recorder->channelsOf(AUDIO_TAP_BPM), QVector<int>({1, 1}));
}

TEST_F(TempoActions, SelectOnChannelZeroLeavesTheClockWithoutMaster)
{
    onEngine(engine, [&] { engine->tempoClock()->setMasterSource(engine->getDeck(1)); });
    ASSERT_EQ(engine->masterDeckIndex(), 0);
    run(UI_SELECT, buttonValue(true), 0);
    // -1 stands for no master deck.
    EXPECT_EQ(engine->masterDeckIndex(), -1);
}

TEST_F(TempoActions, ThePitchOverviewCarriesTheClockAndEveryDeck)
{
    // Cleared on the engine thread, so no tick from before the change is kept.
    onDeck(1, [this](BassStream &d) {
        d.setPitchPercent(5.0, false);
        recorder->clear();
    });
    // The monitor tick reports it on channel 0.
    FullPitchInfo info;
    // The tick runs on its own timer, so the recorder is polled until a report on channel 0 turns
    // up. Block 0 of that report belongs to the clock and block n to deck n.
    ASSERT_TRUE(dj::test::waitFor([&] {
        for (const test::EngineReport &r : recorder->of(AUDIO_PITCH)) {
            if (r.channel == 0) {
                info = r.value.value<FullPitchInfo>();
                return true;
            }
        }
        return false;
    }));
    double clockBpm = 0.0;
    onEngine(engine, [&] { clockBpm = engine->tempoClock()->currentBPM(); });
    EXPECT_EQ(info.blocks[0].ratio, 1.0);
    EXPECT_EQ(info.blocks[0].tempo, clockBpm);
    EXPECT_EQ(info.blocks[1].pitch.value, 5.0);
    EXPECT_NEAR(info.blocks[1].ratio, 1.05, 1e-9);
    // The block carries the track's own tempo next to the ratio, not their product, so it stays at
    // kBpm although the deck plays 5 % faster.
    EXPECT_EQ(info.blocks[1].tempo, kBpm);
    // Deck 2 holds no track.
    EXPECT_EQ(info.blocks[2].ratio, 1.0);
    EXPECT_EQ(info.blocks[2].tempo, 0.0);
}

} // namespace
} // namespace dj::audio
