#include "platform/runtime_assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace dj::platform {

namespace {

#ifdef NDEBUG
std::atomic<bool> s_fatal{false};
#else
std::atomic<bool> s_fatal{true};
#endif

// The first failure since the last take; the strings are the literals the macro
// passes, so keeping their addresses is safe.
struct Failure
{
    const char *condition;
    const char *file;
    int line;
};
std::atomic<int> s_count{0};
std::atomic<bool> s_firstClaimed{false};
std::atomic<bool> s_firstReady{false};
Failure s_first{nullptr, nullptr, 0};

} // namespace

void assertionFailed(const char *condition, const char *file, int line) noexcept
{
    if (s_fatal.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
        std::fflush(stderr);
        std::abort();
    }
    s_count.fetch_add(1, std::memory_order_relaxed);
    if (!s_firstClaimed.exchange(true, std::memory_order_acq_rel)) {
        s_first = Failure{condition, file, line};
        s_firstReady.store(true, std::memory_order_release);
    }
}

void setAssertionsFatal(bool fatal) noexcept
{
    s_fatal.store(fatal, std::memory_order_relaxed);
}

bool assertionsFatal() noexcept
{
    return s_fatal.load(std::memory_order_relaxed);
}

std::string takeAssertionFailures()
{
    // Until the first failure's record is complete, leave everything for the next take.
    if (!s_firstReady.load(std::memory_order_acquire))
        return {};
    const Failure first = s_first;
    const int count = s_count.exchange(0, std::memory_order_relaxed);
    s_firstReady.store(false, std::memory_order_relaxed);
    s_firstClaimed.store(false, std::memory_order_release);
    return "Assertion failed " + std::to_string(count) + (count == 1 ? " time: " : " times, first: ") +
           first.condition + " (" + first.file + ":" + std::to_string(first.line) + ")";
}

} // namespace dj::platform
