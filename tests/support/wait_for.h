#pragma once

#include <functional>

namespace dj::test {

// Polls `done`, delivering the test thread's Qt events meanwhile, until it
// holds or a generous half minute (a minute under the thread checker) has
// passed, enough for a machine busy with many parallel builds; returns its
// last answer.
bool waitFor(const std::function<bool()> &done);

} // namespace dj::test
