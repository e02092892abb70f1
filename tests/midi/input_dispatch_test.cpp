// How a matched binding's raw value becomes the actions it sends: value
// scales, relative encoders, pads, inversion, takeover, conditions and the
// repeats of held buttons.

#include "midi/input_dispatch.h"

#include "common/engine_types.h"
#include "midi/clamped_int.h"
#include "midi/controller_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace dj::midi {
namespace {

// Feeds raw MIDI values for hand-built bindings to an InputDispatch and checks the actions that
// come out. The fixture's dispatcher gets two callbacks: one appends each action to sent, the
// other reads now, so a test moves time by adding to now instead of sleeping. Tests call handle
// with a binding, a raw value, a 14-bit flag and a takeover flag, then read sent. Held controls
// are followed up in two ways: sendDueRepeats goes by the clock, repeatHeld by how often it is
// called. Condition states are global, so the fixture resets them around each test.
struct Sent
{
    UIActionEnum action;
    int channel;
    control_value value;
};

// The mapping gets exactly one input, which inputOf relies on. Fields not set here keep their
// defaults, and several tests lean on those, such as a value that is not temporary.
ControlMapping binding(int action, int channel, ControlType type, bool incremental = false)
{
    ControlMapping mapping;
    mapping.action = action;
    mapping.channel = channel;
    ControlInput input;
    input.type = type;
    input.incremental = incremental;
    mapping.control.name = QStringLiteral("control");
    mapping.control.inputs.append(input);
    return mapping;
}

// Returns a reference, so a test's change lands in the binding itself. first() needs a non-empty
// list, which binding guarantees.
ControlInput &inputOf(ControlMapping &mapping)
{
    return mapping.control.inputs.first();
}

class InputDispatchTest : public testing::Test
{
protected:
    InputDispatchTest()
        : dispatch([this](UIActionEnum action, int channel,
                          const control_value &value) { sent.push_back({action, channel, value}); },
                   [this] { return now; })
    {
        // Condition states outlive a test, so one left behind could block or open a binding here.
        // The destructor clears them again for whatever runs next.
        resetConditions();
    }
    ~InputDispatchTest() override { resetConditions(); }

    static void resetConditions()
    {
        std::lock_guard<std::mutex> locker(conditionLock);
        // A slot at -1 fails a condition that asks for state 1 but passes one that asks for 0, as
        // the rows of ConditionsGateTheirBindings show.
        conditionStates.fill(-1);
    }

    // The single action sent for raw, checked to be the only one.
    control_value only(const ControlMapping &mapping, qint64 raw, bool fourteenBit = false)
    {
        // Clearing first makes the count cover this one call. A wrong count is an EXPECT, so the
        // test runs on, and the return falls back to a default value because front() on an empty
        // vector is undefined.
        sent.clear();
        dispatch.handle(mapping, raw, fourteenBit, false);
        EXPECT_EQ(sent.size(), 1u) << "raw " << raw;
        return sent.empty() ? control_value() : sent.front().value;
    }

    std::vector<Sent> sent;
    qint64 now = 1000;
    // Declared after sent and now, so it is built after them and destroyed before them; its
    // callbacks reach both through this.
    InputDispatch dispatch;
};

// Full scale is 32766, so a 7-bit step is worth 32766 / 127 = 258 and a 14-bit step 32766 / 16383
// = 2: raw 62 gives 15996 and 8193 gives 16386. The two middle raw values break that rule and both
// land on 16383, exactly half: 63 and 64 would otherwise give 16254 and 16512, 8191 and 8192 would
// give 16382 and 16384.
TEST_F(InputDispatchTest, AbsoluteFadersScaleTheirRawValueWithTheCentreDetent)
{
    const struct
    {
        qint64 raw;
        bool fourteenBit;
        double number;
    } cases[] = {
        {0, false, 0},         {127, false, 32766},   {64, false, 16383},   {63, false, 16383},
        {62, false, 15996},    {65, false, 16770},    {66, false, 17028},   {8192, true, 16383},
        {8191, true, 16383},   {8193, true, 16386},   {8194, true, 16388},  {16383, true, 32766},
        {0, true, 0},
    };
    const ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    for (const auto &c : cases) {
        const control_value value = only(fader, c.raw, c.fourteenBit);
        EXPECT_EQ(value.kind, CV_SET);
        EXPECT_DOUBLE_EQ(value.value, c.number) << "raw " << c.raw << (c.fourteenBit ? " (14-bit)" : "");
        EXPECT_TRUE(value.pressed);
    }
}

// The range is in fractions of full scale: 0.5 * 32766 = 16383 and 1.0 * 32766 = 32766.
TEST_F(InputDispatchTest, AFaderWithARangeValueMapsIntoItsRange)
{
    ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    fader.value.kind = CV_RANGE;
    fader.value.rangeMin = 0.5;
    fader.value.rangeMax = 1.0;
    // raw 0 lands at the range's start (half way), raw 127 at its end.
    EXPECT_DOUBLE_EQ(only(fader, 0).value, 16383);
    EXPECT_DOUBLE_EQ(only(fader, 127).value, 32766);
}

// With min and max both 5, scaling by (raw - min) / (max - min) would divide by zero. The expected
// result is full scale.
TEST_F(InputDispatchTest, AFaderWhoseMinimumEqualsItsMaximumDoesNotDivideByZero)
{
    ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    inputOf(fader).min = 5;
    inputOf(fader).max = 5;
    EXPECT_DOUBLE_EQ(only(fader, 127).value, 32766);
}

// Raw 0x01 to 0x3F counts steps up; 0x40 to 0x7F counts steps down as 128 - raw, so 0x7F is one
// step and 0x41 is 63. A step is worth 32766 / stepsPerTurn. The kind carries the direction and
// the number stays positive; inversion flips the number's sign and leaves the kind alone, so an
// inverted 0x01 is an increment of -255.98.
TEST_F(InputDispatchTest, EncodersStepByTheirRangesAndStepsPerTurn)
{
    const double detent = 32766.0 / 128;
    const struct
    {
        qint64 raw;
        bool inverted;
        int stepsPerTurn;
        ControlValueKind kind;
        double number;
    } cases[] = {
        {0x01, false, 128, CV_INCREMENT, detent},
        {0x3F, false, 128, CV_INCREMENT, 63 * detent},
        {0x7F, false, 128, CV_DECREMENT, detent},
        {0x41, false, 128, CV_DECREMENT, 63 * detent},
        {0x40, false, 128, CV_DECREMENT, 64 * detent},
        {0x01, true, 128, CV_INCREMENT, -detent},
        {0x7F, true, 128, CV_DECREMENT, -detent},
        {0x02, false, 64, CV_INCREMENT, 2 * 32766.0 / 64},
        // A mapping with no steps per turn counts a whole turn per step rather than dividing by zero.
        {0x01, false, 0, CV_INCREMENT, 32766},
    };
    for (const auto &c : cases) {
        ControlMapping jog = binding(UI_SCRATCH, 1, CT_TOGGLE, true);
        inputOf(jog).inverted = c.inverted;
        inputOf(jog).stepsPerTurn = c.stepsPerTurn;
        // handle is called directly instead of through only, so a row passes with more than one
        // action; the checks look at the first.
        sent.clear();
        dispatch.handle(jog, c.raw, false, false);
        ASSERT_FALSE(sent.empty()) << "raw " << c.raw;
        EXPECT_EQ(sent.front().value.kind, c.kind) << "raw " << c.raw;
        EXPECT_NEAR(sent.front().value.value, c.number, 1e-9) << "raw " << c.raw;
        EXPECT_TRUE(sent.front().value.pressed);
    }
    EXPECT_NEAR(detent, 255.98, 0.01);
}

// Raw 0x00 is neither a step up nor a step down, so no step size is worked out and the 7 set on
// the mapping comes through unscaled.
TEST_F(InputDispatchTest, AnEncoderValueOutsideBothRangesSendsTheBindingsOwnValue)
{
    ControlMapping jog = binding(UI_SCRATCH, 1, CT_TOGGLE, true);
    jog.value.kind = CV_INCREMENT;
    jog.value.value = 7;
    const control_value value = only(jog, 0x00);
    EXPECT_EQ(value.kind, CV_INCREMENT);
    EXPECT_DOUBLE_EQ(value.value, 7);
    EXPECT_TRUE(value.pressed);
}

TEST_F(InputDispatchTest, InvertedFadersCountFromTheTop)
{
    ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    inputOf(fader).inverted = true;
    EXPECT_DOUBLE_EQ(only(fader, 127).value, 0);
    EXPECT_DOUBLE_EQ(only(fader, 0).value, 32766);
}

// A release is silent by default: raw 0 sends an action with pressed false once the value is
// marked temporary. Hot cue, scratch and condition buttons have release rules of their own, tested
// further down.
TEST_F(InputDispatchTest, ButtonsPressAtTheirMaximumAndReleaseOnlyWhenTemporary)
{
    ControlMapping button = binding(UI_PLAY, 1, CT_TOGGLE);
    EXPECT_TRUE(only(button, 127).pressed);
    sent.clear();
    dispatch.handle(button, 0, false, false);
    EXPECT_TRUE(sent.empty());
    button.value.temporary = true;
    EXPECT_FALSE(only(button, 0).pressed);
}

// Velocity is raw * 258 with no centre detent, so 64 gives 16512 where a fader would give 16383. A
// play pad carries it when its input asks for it, a hot cue pad even without the flag. A release
// with velocity still has a valid one, of 0.
TEST_F(InputDispatchTest, PadsCarryTheirVelocity)
{
    const struct
    {
        int action;
        bool velocityFlag;
        qint64 raw;
        bool pressed;
        bool hasVelocity;
        int velocity;
    } cases[] = {
        {UI_PLAY, false, 64, true, false, 0},       {UI_PLAY, false, 0, false, false, 0},
        {UI_PLAY, true, 127, true, true, 32766},    {UI_PLAY, true, 64, true, true, 16512},
        {UI_HOT_CUE, false, 127, true, true, 32766}, {UI_HOT_CUE, true, 0, false, true, 0},
    };
    for (const auto &c : cases) {
        ControlMapping pad = binding(c.action, 1, CT_PAD_INTERVAL);
        // The rows with raw 0 need a release to be sent, and a plain button sends one when its
        // value is temporary.
        pad.value.temporary = true;
        inputOf(pad).velocity = c.velocityFlag;
        sent.clear();
        dispatch.handle(pad, c.raw, false, false);
        ASSERT_FALSE(sent.empty());
        const control_value &value = sent.front().value;
        SCOPED_TRACE(testing::Message() << "action " << c.action << " raw " << c.raw);
        EXPECT_EQ(value.pressed, c.pressed);
        EXPECT_EQ(value.extra.canConvert<velocity_data>(), c.hasVelocity);
        if (c.hasVelocity) {
            EXPECT_TRUE(value.extra.value<velocity_data>().valid);
            EXPECT_EQ(value.extra.value<velocity_data>().velocity, c.velocity);
        }
    }
}

// A plain button has no velocity to report, yet the action still carries a velocity_data, marked
// not valid, so a receiver must test valid before using the number. The release is sent although
// the value is not temporary.
TEST_F(InputDispatchTest, AHotCueButtonPlaysWithoutAVelocityAndReleasesOnce)
{
    ControlMapping cue = binding(UI_HOT_CUE, 1, CT_TOGGLE);
    const control_value press = only(cue, 1);
    EXPECT_TRUE(press.pressed);
    ASSERT_TRUE(press.extra.canConvert<velocity_data>());
    EXPECT_FALSE(press.extra.value<velocity_data>().valid);
    EXPECT_FALSE(only(cue, 0).pressed);
}

// The last argument of handle tells whether takeover is already armed. Until then one movement
// sends a plain value followed by one flagged as takeover, in that order; once armed, the flagged
// one goes alone.
TEST_F(InputDispatchTest, TakeoverBindingsSendTwiceUntilArmedAndOnceAfter)
{
    ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    fader.takeover = true;
    dispatch.handle(fader, 100, false, false);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].value.takeover);
    EXPECT_TRUE(sent[1].value.takeover);
    sent.clear();
    dispatch.handle(fader, 100, false, true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].value.takeover);
}

TEST_F(InputDispatchTest, BuddiesAreSentFirst)
{
    ControlMapping fader = binding(UI_LEVEL, 1, CT_INTERVAL);
    ControlMapping buddy = binding(UI_GAIN, 2, CT_INTERVAL);
    // The flag is set on the buddy's own value, not on the fader, and must survive the trip.
    buddy.value.takeover = true;
    fader.buddyMappings.append(buddy);
    dispatch.handle(fader, 10, false, true);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].action, UI_GAIN);
    EXPECT_EQ(sent[0].channel, 2);
    EXPECT_TRUE(sent[0].value.takeover);
    EXPECT_EQ(sent[1].action, UI_LEVEL);
}

// Every slot must hold. A positive requirement needs the same state in its slot, 0 rejects state 1
// but accepts -1, and negative requirements, -2 included, ignore the slot. So {-1, 3, 0, -1}
// passes with states {7, 3, -1, -1} and fails once the third state is 1.
TEST_F(InputDispatchTest, ConditionsGateTheirBindings)
{
    const struct
    {
        std::array<qint32, 4> required;
        std::array<int, 4> states;
        bool sends;
    } cases[] = {
        {{1, -1, -1, -1}, {1, -1, -1, -1}, true},  {{1, -1, -1, -1}, {2, -1, -1, -1}, false},
        {{1, -1, -1, -1}, {-1, -1, -1, -1}, false}, {{0, -1, -1, -1}, {-1, 5, -1, -1}, true},
        {{0, -1, -1, -1}, {1, -1, -1, -1}, false},  {{-1, 3, 0, -1}, {7, 3, -1, -1}, true},
        {{-1, 3, 0, -1}, {7, 3, 1, -1}, false},     {{-2, -1, -1, -1}, {4, 4, 4, 4}, true},
    };
    for (const auto &c : cases) {
        {
            // The inner block frees the lock before handle runs. std::mutex is not recursive, so
            // locking it twice on one thread would be undefined.
            std::lock_guard<std::mutex> locker(conditionLock);
            conditionStates = c.states;
        }
        ControlMapping button = binding(UI_PLAY, 1, CT_TOGGLE);
        button.conditions = c.required;
        sent.clear();
        dispatch.handle(button, 127, false, false);
        EXPECT_EQ(!sent.empty(), c.sends) << c.required[0] << ' ' << c.required[1] << ' ' << c.required[2];
    }
}

TEST_F(InputDispatchTest, ActionsWithTheirOwnSendingRules)
{
    ControlMapping seek = binding(UI_SEEK, 1, CT_TOGGLE);
    // The extra tells the two kinds of seek apart: true from a button, false from an encoder.
    EXPECT_TRUE(only(seek, 127).extra.toBool());
    ControlMapping seekJog = binding(UI_SEEK, 1, CT_TOGGLE, true);
    EXPECT_FALSE(only(seekJog, 1).extra.toBool());

    ControlMapping grid = binding(UI_MOVEGRID, 1, CT_TOGGLE, true);
    // A grid step is an ordinary encoder step divided by a further 127: 255.984375 / 127 =
    // 2.015625.
    EXPECT_NEAR(only(grid, 1).value, 32766.0 / 128 / 127, 1e-9);

    ControlMapping load = binding(UI_SAMPLE_LOAD_PLAY, 1001, CT_TOGGLE);
    // The mapping asks for no takeover; the action itself brings the flag.
    EXPECT_TRUE(only(load, 127).takeover);

    ControlMapping scroll = binding(UI_BROWSER_UP_DOWN, 0, CT_TOGGLE, true);
    EXPECT_EQ(only(scroll, 0x7F).kind, CV_DECREMENT);
    ControlMapping scrollFader = binding(UI_BROWSER_UP_DOWN, 0, CT_INTERVAL);
    sent.clear();
    dispatch.handle(scrollFader, 64, false, false);
    EXPECT_TRUE(sent.empty());

    // Releasing a scratch control sends its value again; a condition button's "auto" release too.
    ControlMapping scratch = binding(UI_SCRATCH, 1, CT_TOGGLE);
    EXPECT_FALSE(only(scratch, 0).pressed);
    ControlMapping condition = binding(UI_CONDITION_TWO, 0, CT_TOGGLE);
    // This relies on a new mapping's value being CV_AUTO. With CV_SET the same release sends
    // nothing.
    EXPECT_EQ(only(condition, 0).kind, CV_AUTO);
    condition.value.kind = CV_SET;
    sent.clear();
    dispatch.handle(condition, 0, false, false);
    EXPECT_TRUE(sent.empty());
}

// The press goes out at once with the interval as its extra. Time then moves in 10 ms steps, so
// "more than 100 ms" is first true at 110 ms: nine repeats fit in the second. A limit of "at least
// 100 ms" would give ten, and the bounds accept both.
TEST_F(InputDispatchTest, AHeldButtonRepeatsAtItsIntervalUntilReleased)
{
    ControlMapping button = binding(UI_LOOP_IN, 1, CT_TOGGLE);
    inputOf(button).repeatInterval = 100;
    dispatch.handle(button, 127, false, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value.extra.toInt(), 100);
    sent.clear();
    // One second held: a repeat each time more than 100 ms have passed since the last.
    for (int step = 0; step < 100; ++step) {
        now += 10;
        dispatch.sendDueRepeats();
    }
    EXPECT_GE(sent.size(), 9u);
    EXPECT_LE(sent.size(), 10u);
    for (const Sent &each : sent) {
        EXPECT_EQ(each.action, UI_LOOP_IN);
        EXPECT_EQ(each.channel, 1);
        EXPECT_TRUE(each.value.pressed);
    }
    sent.clear();
    dispatch.handle(button, 0, false, false);
    now += 1000;
    dispatch.sendDueRepeats();
    EXPECT_TRUE(sent.empty());
}

// The fixture leaves every state at -1, so the condition on state 1 fails. The blocked press must
// not be remembered as held either, or the later sendDueRepeats would send it.
TEST_F(InputDispatchTest, AButtonWhoseConditionFailsDoesNotRepeat)
{
    ControlMapping button = binding(UI_LOOP_IN, 1, CT_TOGGLE);
    inputOf(button).repeatInterval = 100;
    button.conditions = {1, -1, -1, -1};
    dispatch.handle(button, 127, false, false);
    now += 1000;
    dispatch.sendDueRepeats();
    EXPECT_TRUE(sent.empty());
}

// The press itself sends nothing; the first action comes on the 31st call of repeatHeld, the
// second on the 62nd. Deck 3 gets no repeats. The 40 passes after the release are longer than one
// period, so a button still held would show.
TEST_F(InputDispatchTest, PitchButtonsOfDecksOneAndTwoRepeatEveryThirtyOnePasses)
{
    for (int channel = 1; channel <= 3; ++channel) {
        SCOPED_TRACE(channel);
        ControlMapping pitch = binding(UI_PITCH, channel, CT_TOGGLE);
        pitch.value.kind = CV_INCREMENT;
        pitch.value.value = 10;
        sent.clear();
        dispatch.handle(pitch, 127, false, false);
        EXPECT_TRUE(sent.empty());
        std::vector<int> sendingPasses;
        for (int pass = 1; pass <= 62; ++pass) {
            const size_t before = sent.size();
            dispatch.repeatHeld();
            if (sent.size() > before)
                sendingPasses.push_back(pass);
        }
        if (channel == 3) {
            EXPECT_TRUE(sendingPasses.empty());
        } else {
            EXPECT_EQ(sendingPasses, (std::vector<int>{31, 62}));
            EXPECT_EQ(sent.back().action, UI_PITCH);
            EXPECT_EQ(sent.back().channel, channel);
            EXPECT_DOUBLE_EQ(sent.back().value.value, 10);
        }
        dispatch.handle(pitch, 0, false, false);
        sent.clear();
        for (int pass = 0; pass < 40; ++pass)
            dispatch.repeatHeld();
        EXPECT_TRUE(sent.empty());
    }
}

// The press sends one action and the repeats another. Each gap is three passes shorter than the
// one before, from 36 down to 15, where it stays. The first eight repeats take 204 passes, so 400
// leave plenty for the nine gaps compared.
TEST_F(InputDispatchTest, AHeldScrollButtonSpeedsUpToEveryFifteenthPass)
{
    ControlMapping scroll = binding(UI_BROWSER_STEP_UP_DOWN, 0, CT_TOGGLE);
    dispatch.handle(scroll, 127, false, false);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, UI_BROWSER_STEP_UP_DOWN);
    std::vector<int> gaps;
    int last = 0;
    for (int pass = 1; pass <= 400; ++pass) {
        const size_t before = sent.size();
        dispatch.repeatHeld();
        if (sent.size() > before) {
            EXPECT_EQ(sent.back().action, UI_BROWSER_UP_DOWN);
            EXPECT_EQ(sent.back().channel, 0);
            gaps.push_back(pass - last);
            last = pass;
        }
    }
    ASSERT_GE(gaps.size(), 10u);
    const std::vector<int> expected{36, 33, 30, 27, 24, 21, 18, 15, 15};
    EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 9), expected);
    // Released and pressed again: the slow start again.
    dispatch.handle(scroll, 0, false, false);
    dispatch.handle(scroll, 127, false, false);
    // Drops what the press sent, so that first records a repeat.
    sent.clear();
    int first = 0;
    for (int pass = 1; pass <= 40 && first == 0; ++pass) {
        dispatch.repeatHeld();
        if (!sent.empty())
            first = pass;
    }
    EXPECT_EQ(first, 36);
}

// Fractions are cut toward zero, so -3.7 becomes -3. Values beyond int's range stop at its ends
// and NaN becomes 0; a plain cast of those would be undefined behaviour.
TEST(InputValues, DoublesBecomeIntsWithinIntsRange)
{
    EXPECT_EQ(clampedInt(16512.9), 16512);
    EXPECT_EQ(clampedInt(-3.7), -3);
    EXPECT_EQ(clampedInt(1e30), INT_MAX);
    EXPECT_EQ(clampedInt(-1e30), INT_MIN);
    EXPECT_EQ(clampedInt(std::nan("")), 0);
}

} // namespace
} // namespace dj::midi
