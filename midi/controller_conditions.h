#pragma once

#include "common/control_value.h"

#include <array>
#include <mutex>

namespace dj::midi {

// The four condition slots shared by every controller: -1 when the condition
// is off, else the value it was set to. Written by the engine, tested by the
// input threads; guarded by conditionLock, which is taken inside an input
// thread's mapping lock and never the other way round.
extern std::array<int, 4> conditionStates;
extern std::mutex conditionLock;

// Applies a condition action's value to slot (0-3) and returns the slot's new state.
int setConditionFromAction(int slot, const control_value &value);

// True when every required state holds: a negative requirement is ignored, 0
// needs the slot off, a positive number needs the slot to hold exactly it.
bool conditionsAllow(const std::array<qint32, 4> &required);

} // namespace dj::midi
