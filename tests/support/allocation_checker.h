#pragma once

// Counts heap allocations and frees, so that a test can show a real-time path
// allocates (or frees) nothing. Every test program carries the counter: it replaces the global
// operator new/delete and interposes malloc and its kin (so C code such as
// FFmpeg is counted too). A thread's allocations are counted only while
// counting is on for that thread; otherwise the hooks cost one thread-local
// test. Under the sanitizers, which bring their own allocator, nothing is
// replaced and every count stays 0.
//
// A test of a new audio-thread path, run on the test's own thread:
//
//     QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
//     runBlocks(50); // warm-up: the first blocks may size their buffers
//     const dj::test::AllocationCount count;
//     {
//         const dj::test::CountAllocationsHere counting;
//         runBlocks(400);
//     }
//     EXPECT_EQ(count.total(), 0);
//
// On a thread the test does not own (a device callback, the no-sound clock),
// either wrap a callback the test installs itself with CountAllocationsHere,
// or give that thread a CountingSwitch: a DSP or stream procedure the test
// adds calls apply() once per block, and the test turns counting on and off
// with set(), waiting with waitUntilApplied() each time. Everything the thread
// does between the two applies is counted, its whole block loop included.

#include <gtest/gtest.h>

#include <atomic>

// Skips the calling test in a build that counts nothing.
#define QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING()                                                  \
    if (!::dj::test::allocationCountingAvailable())                                              \
    GTEST_SKIP() << "allocation counting is off under sanitizers"

namespace dj::test {

// False in sanitizer builds, where nothing is counted.
bool allocationCountingAvailable();

// Counting on the calling thread, on or off, until changed again.
void setCountingOnThisThread(bool on);

// Turns counting on for the calling thread while it lives (restoring what
// was there before, so scopes nest).
class CountAllocationsHere
{
public:
    CountAllocationsHere();
    ~CountAllocationsHere();
    CountAllocationsHere(const CountAllocationsHere &) = delete;
    CountAllocationsHere &operator=(const CountAllocationsHere &) = delete;

private:
    const bool m_previous;
};

// The allocations counted since construction, on every thread with counting
// on, and the blocks freed there (a free of a large block can hand its pages
// back to the system, a wait a real-time thread must not meet either).
class AllocationCount
{
public:
    AllocationCount();
    long total() const;
    long frees() const;

private:
    const long m_start;
    const long m_freesStart;
};

// Turns counting on or off for a thread that calls apply() regularly.
class CountingSwitch
{
public:
    // Test thread: asks for counting on or off from the next apply() on.
    void set(bool on);
    // Test thread: whether apply() took the last setting (waits up to the
    // usual test timeout, delivering Qt events meanwhile).
    bool waitUntilApplied() const;
    // The counted thread: takes the latest setting. Allocates and waits for nothing.
    void apply();

private:
    // A request number times two, plus one while counting is asked for.
    std::atomic<unsigned> m_requested{0};
    std::atomic<unsigned> m_applied{0};
};

} // namespace dj::test
