#pragma once

#include <functional>

namespace dj::test {

// Polls `done`, delivering the test thread's Qt events meanwhile, until it
// holds or a generous ten seconds (a minute under the thread checker) have
// passed; returns its last answer.
bool waitFor(const std::function<bool()> &done);

} // namespace dj::test
