#pragma once

// QUAVEX_ASSERT(condition): a guard that can only fail on a bug. It yields the
// condition, so the caller recovers where it stands:
//
//     if (!QUAVEX_ASSERT(frames >= 0))
//         return 0;
//
// A failure is fatal (the location is printed and the process aborts) in debug
// builds and wherever fatal mode is on, as in every test program. Otherwise it is
// counted and its first location kept, without a lock, an allocation or a log
// line, so the guard is safe on an audio thread; a control thread logs what
// was kept (takeAssertionFailures).

#include <string>

#if defined(__GNUC__)
#define QUAVEX_ASSERT_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define QUAVEX_ASSERT_LIKELY(x) (!!(x))
#endif

#define QUAVEX_ASSERT(condition)                                                                        \
    (QUAVEX_ASSERT_LIKELY(condition) ? true                                                             \
                                     : (::dj::platform::assertionFailed(#condition, __FILE__, __LINE__), \
                                        false))

namespace dj::platform {

// Called by QUAVEX_ASSERT when its condition is false. Aborts in fatal mode.
void assertionFailed(const char *condition, const char *file, int line) noexcept;

// Fatal mode: on by default in builds without NDEBUG; the test programs turn it on.
void setAssertionsFatal(bool fatal) noexcept;
bool assertionsFatal() noexcept;

// The failures recorded since the last call, as one line for the log ("" when
// none): their count and the first one's condition and location.
std::string takeAssertionFailures();

} // namespace dj::platform
