/*
 * Checks how control messages on a scale of 0 to 32766 become parameter values, first through the
 * conversion functions and then through ControlParameter::apply. apply returns the new value and
 * leaves current for the caller to store, so the multi-step tests write each result back before
 * the next step, because pick-up and hold both depend on what earlier messages left in the
 * parameter. Two such states are followed: takeover, where input is ignored until it meets the
 * current value, and temporary holds, where a press saves the value that its release restores. In
 * the state fields -1 stands for nothing recorded.
 */
#include "common/control_parameter.h"

#include "tests/support/log_capture.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using dj::control_value;
using dj::ControlParameter;
using namespace dj::common;

namespace {

// Expected values are rounded to about five decimals, 24.99847 for example, so the comparisons
// need this slack.
constexpr double floatTolerance = 1e-4;

// The unipolar scale is linear: position = (value - minimum) / (maximum - minimum) * 32766, so 25
// in 0..100 gives 8191.5, a fraction that is returned unrounded. Values outside the range stop at
// the ends, and the empty range 5..5 gives 0 instead of dividing by zero.
TEST(ControlRange, UnipolarConversions)
{
    const struct
    {
        double value, minimum, maximum, position;
    } cases[] = {
        {0.5, 0, 1, 16383},
        {0, 0, 1, 0},
        {1, 0, 1, 32766},
        {-1, 0, 1, 0},
        {2, 0, 1, 32766},
        {25, 0, 100, 8191.5},
        {5, 5, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(toControlRange(c.value, c.minimum, c.maximum), c.position, floatTolerance);
    }

    // Positions are whole numbers on the way back, so 8191 in 0..100 comes out as 24.99847 and not
    // 25. The empty range 5..5 yields 5 even at the top position.
    const struct
    {
        qint32 position;
        double minimum, maximum, value;
    } back[] = {
        {16383, 0, 1, 0.5},
        {0, 0, 1, 0},
        {32766, 0, 1, 1},
        {8191, 0, 100, 24.99847},
        {32766, 5, 5, 5},
    };
    for (const auto &c : back) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(fromControlRange(c.position, c.minimum, c.maximum), c.value, floatTolerance);
    }
}

// Two linear halves meet at the default: minimum to default fills 0..16383, default to maximum
// fills 16383..32766. For 1 in 0..10 with default 8 the lower half gives 1 / 8 * 16383 = 2047.875.
TEST(ControlRange, BipolarConversions)
{
    const struct
    {
        double value, minimum, maximum, defaultValue, position;
    } cases[] = {
        {0, -12, 12, 0, 16383},
        {-12, -12, 12, 0, 0},
        {12, -12, 12, 0, 32766},
        {6, -12, 12, 0, 24574.5},
        {-6, -12, 12, 0, 8191.5},
        {1, 0, 10, 8, 2047.875},
        // An empty half: the default's side of the scale ends at the centre.
        {0, 0, 10, 0, 16383},
        {-1, 0, 10, 0, 0},
        {5, 0, 10, 10, 8191.5},
        {11, 0, 10, 10, 32766},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.minimum << ".." << c.maximum
                                          << " default " << c.defaultValue);
        const double position =
            toBipolarControlRange(c.value, c.minimum, c.maximum, c.defaultValue);
        EXPECT_NEAR(position, c.position, floatTolerance);
    }

    // When the default equals the minimum the lower half has no width, so positions 0 and 8000
    // both return 0. In the upper half of -12..12, 24574 gives (24574 - 16383) / 16383 * 12 =
    // 5.99963.
    const struct
    {
        qint32 position;
        double minimum, maximum, defaultValue, value;
    } back[] = {
        {0, -12, 12, 0, -12},
        {32766, -12, 12, 0, 12},
        {24574, -12, 12, 0, 5.99963},
        {0, 0, 10, 0, 0},
        {8000, 0, 10, 0, 0},
        {32766, 0, 10, 0, 10},
        {32766, 0, 10, 10, 10},
    };
    for (const auto &c : back) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(fromBipolarControlRange(c.position, c.minimum, c.maximum, c.defaultValue),
                    c.value, floatTolerance);
    }
    // The centre must return the default exactly, hence no tolerance. A fraction such as 0.3 can
    // pick up a rounding error when it is computed from an end of the range.
    EXPECT_EQ(fromBipolarControlRange(controlScaleCentre, -12, 12, 0), 0.0);
    EXPECT_EQ(fromBipolarControlRange(controlScaleCentre, -12, 12, 0.3), 0.3);
}

TEST(ControlRange, Steps)
{
    // A step is scaled by the width of the range alone: 3277 / 32766 * 100 = 10.00122. The sign
    // carries through.
    EXPECT_NEAR(controlStepToDelta(3277, 0, 100), 10.00122, floatTolerance);
    EXPECT_NEAR(controlStepToDelta(-32766, 0, 10), -10, floatTolerance);

    // bipolarStep takes the step, the current value, the range and the default, and returns the
    // new value, not a difference. The move is made on the position scale: 0 sits at 16383, and
    // adding 8191 gives 24574, which reads back as 5.99963.
    EXPECT_NEAR(bipolarStep(16383, 0, -12, 12, 0), 12, floatTolerance);
    EXPECT_NEAR(bipolarStep(8191, 0, -12, 12, 0), 5.99963, floatTolerance);
    // Steps that leave the scale stop at its ends: 16383 + 40000 is held at 32766, and from 6,
    // position 24574.5, a step of -40000 is held at 0.
    EXPECT_NEAR(bipolarStep(40000, 0, -12, 12, 0), 12, floatTolerance);
    EXPECT_NEAR(bipolarStep(-40000, 6, -12, 12, 0), -12, floatTolerance);
}

// hasValue has to be set, since a takeover message without it means the end of a touch. The
// takeover, temporary and pressed flags keep their defaults for the tests to change.
control_value makeValue(dj::ControlValueKind kind, double value)
{
    control_value v;
    v.kind = kind;
    v.value = value;
    v.hasValue = true;
    return v;
}

// One message applied to a fresh parameter. value is a position or step on the control scale,
// while current and expected are in the parameter's own units. matching is used by CV_AUTO, with
// -1 for no match.
struct ApplyCase
{
    const char *name;
    dj::ControlValueKind kind;
    double value;
    double matching;
    bool bipolar;
    double minimum, maximum, defaultValue, current;
    double expected;
};

// CV_AUTO takes a match as it is, so 0.7 is kept although the maximum is 0.5, and keeps current
// when there is none. Fractions of a step or position are dropped first: 1.9 over 0..32766 adds 1.
// On the descending range 100..0 an increment lowers the value, 95 - 10.00122 = 84.99878. Kinds
// that apply does not handle return 0, not the current value.
const ApplyCase applyCases[] = {
    {"reset", dj::CV_RESET, 0, -1, false, 0, 1, 0.5, 0.2, 0.5},
    {"auto without match", dj::CV_AUTO, 0, -1, false, 0, 1, 0.5, 0.2, 0.2},
    {"auto beyond range", dj::CV_AUTO, 0, 0.7, false, 0, 0.5, 0.25, 0.2, 0.7},
    {"cut", dj::CV_CUT, 0, -1, true, -12, 12, 0, 3, -12},
    {"boost", dj::CV_BOOST, 0, -1, true, -12, 12, 0, 3, 12},
    {"increment clamps at maximum", dj::CV_INCREMENT, 3277, -1, false, 0, 100, 50, 95, 100},
    {"increment", dj::CV_INCREMENT, 3277, -1, false, 0, 100, 50, 50, 60.00122},
    {"increment truncates step", dj::CV_INCREMENT, 1.9, -1, false, 0, 32766, 0, 0, 1},
    {"decrement clamps at minimum", dj::CV_DECREMENT, 3277, -1, false, 0, 100, 50, 5, 0},
    {"increment of descending range", dj::CV_INCREMENT, 3277, -1, false, 100, 0, 50, 95, 84.99878},
    {"bipolar increment", dj::CV_INCREMENT, 16383, -1, true, -12, 12, 0, 0, 12},
    {"bipolar decrement clamps", dj::CV_DECREMENT, 40000, -1, true, -12, 12, 0, 0, -12},
    {"set middle", dj::CV_SET, 16383, -1, false, 0, 1, 0.5, 0.2, 0.5},
    {"set top", dj::CV_SET, 32766, -1, false, 0, 1, 0.5, 0.2, 1},
    {"set truncates position", dj::CV_SET, 0.9, -1, false, 0, 1, 0.5, 0.2, 0},
    {"bipolar set centre", dj::CV_SET, 16383, -1, true, -12, 12, 0, 3, 0},
    {"bipolar set bottom", dj::CV_SET, 0, -1, true, -12, 12, 0, 3, -12},
    {"bipolar set top", dj::CV_SET, 32766, -1, true, -12, 12, 0, 3, 12},
    {"bipolar set below default at minimum", dj::CV_SET, 9000, -1, true, 0, 10, 0, 3, 0},
    {"string kind", dj::CV_STRING, 3, -1, false, 0, 1, 0.5, 0.2, 0},
    {"range kind", dj::CV_RANGE, 3, -1, false, 0, 1, 0.5, 0.2, 0},
    {"temporary kind", dj::CV_TEMPORARY, 3, -1, false, 0, 1, 0.5, 0.2, 0},
    {"undefined kind", dj::ControlValueKind(42), 3, -1, false, 0, 1, 0.5, 0.2, 0},
};

class ControlParameterApply : public ::testing::TestWithParam<ApplyCase>
{
};

TEST_P(ControlParameterApply, GivesTheKindsResult)
{
    const ApplyCase &c = GetParam();
    ControlParameter p(c.minimum, c.maximum, c.defaultValue);
    p.current = c.current;
    // Leftovers of an earlier takeover, so that the checks below can see what apply clears.
    p.pickedUp = true;
    p.lastInput = 500;
    p.uncaughtPosition = 500;

    const double result = ControlParameter::apply(makeValue(c.kind, c.value), p, c.matching,
                                                  c.bipolar);
    EXPECT_NEAR(result, c.expected, floatTolerance);
    EXPECT_EQ(p.current, c.current);
    // Each kind in the table drops the uncaught position, but only for CV_SET does this test also
    // require pickedUp and lastInput to be reset.
    EXPECT_EQ(p.uncaughtPosition, -1);
    if (c.kind == dj::CV_SET) {
        EXPECT_FALSE(p.pickedUp);
        EXPECT_EQ(p.lastInput, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlParameterApply, ::testing::ValuesIn(applyCases));

TEST(ControlParameterApply, LogsAnUnknownKind)
{
    ControlParameter p(0, 1, 0.5);
    // Has to exist before apply runs to catch its message.
    dj::test::LogCapture log;
    ControlParameter::apply(makeValue(dj::CV_STRING, 2.5), p, -1, false);
    // The kind is logged as its number, so the expected text changes if CV_STRING moves from 8 in
    // the enum.
    EXPECT_EQ(log.lines(QtDebugMsg), QStringList{QStringLiteral("Unknown value type received 8 value = 2.5")});
}

// PlainSet clears the takeover flag. TouchEnd keeps it but carries no value, which is how apply
// learns that the touch is over.
enum class Input { TakeoverSet, PlainSet, TouchEnd };

struct TakeoverStep
{
    Input input;
    double position;
    double expected;
    bool pickedUp;
    // Position of the input while it has not met the value, -1 once it has or after a touch end.
    qint32 uncaught;
    // Empty where the step does not check lastInput.
    std::optional<qint32> lastInput;
};

// On 0..32766 value and position are the same number. With current at 10000, input at 20000 is
// held off, and 5000 after 25000 has crossed 10000 and takes over. Input within 1638 positions of
// the value takes over as well, so 11638 is picked up and 11639 is not. That is why 29000 after
// 5000 catches 30000 without passing it.
struct TakeoverScript
{
    const char *name;
    bool bipolar;
    double minimum, maximum, defaultValue, current;
    std::vector<TakeoverStep> steps;
};

// Each step's result is stored as the new current value, as the dispatcher does.
const TakeoverScript takeoverScripts[] = {
    {"moves away, crosses, holds until the touch ends", false, 0, 32766, 0, 10000,
     {
         {Input::TakeoverSet, 20000, 10000, false, 20000, 20000},
         {Input::TakeoverSet, 25000, 10000, false, 25000, 25000},
         {Input::TakeoverSet, 5000, 5000, true, -1, {}},
         {Input::TakeoverSet, 30000, 30000, true, -1, {}},
         {Input::TouchEnd, 0, 30000, false, -1, -1},
         {Input::TakeoverSet, 5000, 30000, false, 5000, 5000},
         {Input::TakeoverSet, 29000, 29000, true, -1, {}},
         {Input::PlainSet, 100, 100, false, -1, -1},
     }},
    {"crosses back towards the value", false, 0, 32766, 0, 10000,
     {
         {Input::TakeoverSet, 20000, 10000, false, 20000, 20000},
         {Input::TakeoverSet, 9000, 9000, true, -1, {}},
     }},
    {"lands in the pick-up band", false, 0, 32766, 0, 10000,
     {
         {Input::TakeoverSet, 20000, 10000, false, 20000, 20000},
         {Input::TakeoverSet, 11000, 11000, true, -1, {}},
     }},
    {"band edge", false, 0, 32766, 0, 10000,
     {
         {Input::TakeoverSet, 11639, 10000, false, 11639, 11639},
         {Input::TakeoverSet, 11638, 11638, true, -1, {}},
     }},
    {"first message does not count as a crossing", false, 0, 32766, 0, 10000,
     {
         {Input::TakeoverSet, 0, 10000, false, 0, 0},
     }},
    {"bipolar crossing of the default", true, -12, 12, 0, 0,
     {
         {Input::TakeoverSet, 0, 0, false, 0, 0},
         {Input::TakeoverSet, 32766, 12, true, -1, {}},
     }},
};

class ControlParameterTakeover : public ::testing::TestWithParam<TakeoverScript>
{
};

// In the bipolar script current 0 is the default and so sits at 16383: input at 0 is held off,
// then 32766 has crossed it and sets the maximum, 12.
TEST_P(ControlParameterTakeover, FollowsTheScript)
{
    const TakeoverScript &script = GetParam();
    ControlParameter p(script.minimum, script.maximum, script.defaultValue);
    p.current = script.current;
    int index = 0;
    for (const TakeoverStep &step : script.steps) {
        SCOPED_TRACE(::testing::Message() << "step " << index++);
        control_value v = makeValue(dj::CV_SET, step.position);
        v.takeover = step.input != Input::PlainSet;
        v.hasValue = step.input != Input::TouchEnd;
        p.current = ControlParameter::apply(v, p, -1, script.bipolar);
        EXPECT_NEAR(p.current, step.expected, 1e-3);
        EXPECT_EQ(p.pickedUp, step.pickedUp);
        EXPECT_EQ(p.uncaughtPosition, step.uncaught);
        if (step.lastInput) {
            EXPECT_EQ(p.lastInput, *step.lastInput);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ControlParameterTakeover, ::testing::ValuesIn(takeoverScripts));

struct HoldStep
{
    double position;
    bool temporary;
    bool pressed;
    double expected;
    // Value kept for the coming release, -1 when nothing is held.
    double saved;
};

// A release with something saved ignores its own position: 32766 on release gives 0.2, not 1. A
// second press must not save again, or the release would restore the 1 set by the first press. A
// release with no press before it acts as an ordinary set, 16383 giving 0.5.
struct HoldScript
{
    const char *name;
    std::vector<HoldStep> steps;
};

// Parameter 0..1, default 0.5, starting at 0.2; results are stored as current.
const HoldScript holdScripts[] = {
    {"press and release",
     {
         {32766, true, true, 1, 0.2},
         {32766, true, false, 0.2, -1},
     }},
    {"second press keeps the first saved value",
     {
         {32766, true, true, 1, 0.2},
         {0, true, true, 0, 0.2},
         {0, true, false, 0.2, -1},
     }},
    {"release without press",
     {
         {16383, true, false, 0.5, -1},
     }},
    {"plain messages while held leave the saved value",
     {
         {32766, true, true, 1, 0.2},
         {16383, false, false, 0.5, 0.2},
         {32766, true, false, 0.2, -1},
     }},
};

class ControlParameterHold : public ::testing::TestWithParam<HoldScript>
{
};

TEST_P(ControlParameterHold, RestoresOnRelease)
{
    ControlParameter p(0, 1, 0.5);
    p.current = 0.2;
    int index = 0;
    for (const HoldStep &step : GetParam().steps) {
        SCOPED_TRACE(::testing::Message() << "step " << index++);
        control_value v = makeValue(dj::CV_SET, step.position);
        v.temporary = step.temporary;
        v.pressed = step.pressed;
        // Storing the result makes current differ from saved. Without it a second press would see
        // 0.2 again and a repeated save would go unnoticed.
        p.current = ControlParameter::apply(v, p, -1, false);
        EXPECT_NEAR(p.current, step.expected, floatTolerance);
        EXPECT_NEAR(p.saved, step.saved, floatTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ControlParameterHold, ::testing::ValuesIn(holdScripts));

// The state fields start with values that differ from what reinit should leave, so a field it
// skips shows up. current moves to the new default, and heldValues alone survives.
TEST(ControlParameter, ReinitKeepsOnlyHeldValues)
{
    ControlParameter p(0, 1, 0.5);
    p.saved = 0.3;
    p.current = 0.9;
    p.pickedUp = true;
    p.uncaughtPosition = 7;
    p.lastInput = 8;
    p.heldValues = {1, 2};

    p.reinit(-1, 2, 1);
    EXPECT_EQ(p.minimum, -1);
    EXPECT_EQ(p.maximum, 2);
    EXPECT_EQ(p.defaultValue, 1);
    EXPECT_EQ(p.current, 1);
    EXPECT_EQ(p.saved, -1.0);
    EXPECT_FALSE(p.pickedUp);
    EXPECT_EQ(p.uncaughtPosition, -1);
    EXPECT_EQ(p.lastInput, -1);
    EXPECT_EQ(p.heldValues, (QVector<double>{1, 2}));
}

} // namespace
