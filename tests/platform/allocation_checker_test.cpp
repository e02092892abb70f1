// The test programs' allocation counter: what it counts, on which threads.

#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using dj::test::AllocationCount;
using dj::test::CountAllocationsHere;

// Kept where the compiler cannot drop an allocation it sees freed at once.
void *volatile g_sink = nullptr;

struct alignas(64) Wide
{
    char bytes[64];
};

TEST(AllocationChecker, CountsEveryWayOfAllocating)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const std::vector<std::pair<const char *, std::function<void()>>> ways = {
        {"new", [] { delete static_cast<int *>(g_sink = new int(1)); }},
        {"new[]", [] { delete[] static_cast<char *>(g_sink = new char[100]); }},
        {"nothrow new", [] { delete static_cast<int *>(g_sink = new (std::nothrow) int(1)); }},
        {"aligned new", [] { delete static_cast<Wide *>(g_sink = new Wide()); }},
        {"malloc", [] { std::free(g_sink = std::malloc(32)); }},
        {"calloc", [] { std::free(g_sink = std::calloc(4, 8)); }},
        {"realloc", [] { std::free(g_sink = std::realloc(nullptr, 32)); }},
        {"aligned_alloc", [] { std::free(g_sink = std::aligned_alloc(64, 64)); }},
        {"posix_memalign",
         [] {
             void *p = nullptr;
             if (posix_memalign(&p, 64, 64) == 0)
                 std::free(g_sink = p);
         }},
        // Inside the C library, as C code such as a decoder allocates.
        {"strdup", [] { std::free(g_sink = strdup("text")); }},
        {"std::string", [] { g_sink = std::string(100, 'x').data(); }},
    };
    for (const auto &[name, allocateOnce] : ways) {
        SCOPED_TRACE(name);
        const AllocationCount count;
        {
            const CountAllocationsHere counting;
            allocateOnce();
        }
        EXPECT_EQ(count.total(), 1);
        EXPECT_EQ(count.frees(), 1); // each way frees what it made
        allocateOnce(); // not counting
        EXPECT_EQ(count.total(), 1);
        EXPECT_EQ(count.frees(), 1);
    }
}

TEST(AllocationChecker, ScopesNestAndCountOnlyTheirThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const auto allocateInt = [] { delete static_cast<int *>(g_sink = new int(1)); };
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1)
            std::this_thread::yield();
        delete static_cast<std::vector<int> *>(g_sink = new std::vector<int>(100, 1));
        stage.store(2);
    });
    const AllocationCount count;
    {
        const CountAllocationsHere outer;
        {
            const CountAllocationsHere inner;
            allocateInt();
        }
        // Still counting: the inner scope gave back what it found.
        allocateInt();
        // Meanwhile another thread allocates without counting.
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
    }
    allocateInt();
    other.join();
    EXPECT_EQ(count.total(), 2);
}

// A thread the test does not own, calling apply() once per loop as a DSP would.
TEST(AllocationChecker, SwitchCountsAThreadThatApplies)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    dj::test::CountingSwitch counting;
    std::atomic<bool> stop{false};
    std::atomic<bool> allocate{false};
    std::thread audio([&] {
        while (!stop.load()) {
            counting.apply();
            if (allocate.load())
                delete static_cast<int *>(g_sink = new int(1));
            std::this_thread::yield();
        }
        dj::test::setCountingOnThisThread(false);
    });

    const AllocationCount quiet;
    counting.set(true);
    ASSERT_TRUE(counting.waitUntilApplied());
    counting.set(false);
    ASSERT_TRUE(counting.waitUntilApplied());
    EXPECT_EQ(quiet.total(), 0);

    allocate.store(true);
    const AllocationCount busy;
    counting.set(true);
    ASSERT_TRUE(counting.waitUntilApplied());
    counting.set(false);
    ASSERT_TRUE(counting.waitUntilApplied());
    const long counted = busy.total();
    EXPECT_GT(counted, 0);
    // Off again: the thread goes on allocating uncounted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(busy.total(), counted);

    stop.store(true);
    audio.join();
}

} // namespace
