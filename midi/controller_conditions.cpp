/*
 * Keeps the shared condition slots and decides from them whether a control may act. Both functions
 * hold conditionLock for their whole run, so a test never sees the slots in the middle of a
 * change.
 */
#include "midi/controller_conditions.h"

#include "midi/clamped_int.h"

namespace dj::midi {

std::array<int, 4> conditionStates{{-1, -1, -1, -1}};
std::mutex conditionLock;

int setConditionFromAction(int slot, const control_value &value)
{
    std::lock_guard<std::mutex> locker(conditionLock);
    int &state = conditionStates[size_t(slot)];
    // A release turns the slot off. A CV_RESET press switches between off and 1; another press
    // toggles its number: 3 sent to a slot at 2 sets 3, and sent again turns it off.
    if (!value.pressed)
        state = -1;
    else if (value.kind == CV_RESET)
        state = state >= 0 ? -1 : 1;
    else
        state = state == clampedInt(value.value) ? -1 : clampedInt(value.value);
    return state;
}

bool conditionsAllow(const std::array<qint32, 4> &required)
{
    std::lock_guard<std::mutex> locker(conditionLock);
    for (size_t slot = 0; slot < required.size(); ++slot) {
        if (required[slot] == 0 && conditionStates[slot] != -1)
            return false;
        if (required[slot] > 0 && conditionStates[slot] != required[slot])
            return false;
    }
    return true;
}

} // namespace dj::midi
