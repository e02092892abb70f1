#pragma once

#include <functional>

class QSignalSpy;

namespace dj::test {

// How long a test waits for another thread's work before it gives up. It is
// no measure of speed but a net against a hang: far beyond what a machine
// busy with many parallel builds needs (a first deck load took 16 s at a load
// of 50), so that only work that never comes fails the test. Every wait for
// another thread's work (a thread's end, a semaphore, a signal) takes it.
int patienceMs();

// Polls `done`, delivering the test thread's Qt events meanwhile, until it
// holds or the patience has run out; returns its last answer.
bool waitFor(const std::function<bool()> &done);

// Waits until the spy holds at least `count` signals, within the patience.
bool waitForSignals(QSignalSpy &spy, int count = 1);

} // namespace dj::test
