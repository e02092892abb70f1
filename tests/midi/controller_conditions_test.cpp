// The shared condition slots as the engine sets them from the condition actions.

#include "midi/controller_conditions.h"

#include <gtest/gtest.h>

#include <mutex>

namespace dj::midi {
namespace {

control_value conditionValue(bool pressed, ControlValueKind kind, double number)
{
    control_value value;
    value.pressed = pressed;
    value.kind = kind;
    value.value = number;
    return value;
}

TEST(ControllerConditions, ActionsSetToggleAndClearTheirSlot)
{
    // -1 stands for a clear slot. A press on a clear slot stores 1 for CV_RESET, 0 for CV_AUTO and
    // the number for CV_SET. CV_SET with 2 clears a slot that already holds 2 but turns 1 into 2,
    // while CV_RESET clears 0 and 3 alike. Without a press the result is -1 whatever the kind, and
    // 1e30, too large for an int, ends at INT_MAX.
    const struct
    {
        int before;
        bool pressed;
        ControlValueKind kind;
        double number;
        int after;
    } cases[] = {
        {-1, true, CV_RESET, 0, 1},  {0, true, CV_RESET, 0, -1},  {3, true, CV_RESET, 0, -1},
        {-1, true, CV_SET, 2, 2},    {2, true, CV_SET, 2, -1},    {1, true, CV_SET, 2, 2},
        {-1, true, CV_AUTO, 0, 0},   {0, true, CV_AUTO, 0, -1},   {4, false, CV_SET, 4, -1},
        {-1, false, CV_RESET, 0, -1}, {-1, true, CV_SET, 1e30, INT_MAX},
    };
    for (const auto &c : cases) {
        for (int slot = 0; slot < 4; ++slot) {
            {
                // The inner block gives the mutex back before the call under test; the check below
                // locks it again on this same thread, which a std::mutex does not allow while it
                // is held.
                std::lock_guard<std::mutex> locker(conditionLock);
                conditionStates.fill(-1);
                conditionStates[size_t(slot)] = c.before;
            }
            EXPECT_EQ(setConditionFromAction(slot, conditionValue(c.pressed, c.kind, c.number)), c.after)
                << "slot " << slot << " from " << c.before;
            std::lock_guard<std::mutex> locker(conditionLock);
            for (int other = 0; other < 4; ++other)
                EXPECT_EQ(conditionStates[size_t(other)], other == slot ? c.after : -1);
        }
    }
    // The slots outlive the test, so they are left clear for whatever runs next in this process.
    std::lock_guard<std::mutex> locker(conditionLock);
    conditionStates.fill(-1);
}

} // namespace
} // namespace dj::midi
