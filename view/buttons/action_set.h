#pragma once

#include "common/ui_actions.h"

#include <bitset>
#include <initializer_list>

namespace dj::view {

// A set of user actions, for the tables that say which buttons a rule concerns.
using ActionSet = std::bitset<UI_ACTION_COUNT>;

inline ActionSet actionSet(std::initializer_list<UIActionEnum> actions)
{
    ActionSet set;
    for (UIActionEnum action : actions)
        set.set(action);
    return set;
}

inline bool inSet(const ActionSet &set, UIActionEnum action)
{
    return action >= 0 && action < UI_ACTION_COUNT && set.test(action);
}

} // namespace dj::view
