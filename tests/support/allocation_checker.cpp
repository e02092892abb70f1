/*
 * Replaces the global allocation functions with ones that forward to glibc and, on threads whose
 * thread-local flag is set, add to two process-wide counters. Tests compare the counters with a
 * snapshot taken earlier. They set the flag through a scope object or, for a thread they do not
 * run, through a numbered request which that thread picks up itself. In sanitizer builds the hooks
 * are compiled out and the counters stay at 0.
 */
#include "tests/support/allocation_checker.h"

#include "tests/support/wait_for.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QUAVEX_COUNT_ALLOCATIONS 0
#else
#define QUAVEX_COUNT_ALLOCATIONS 1
#endif

namespace {

// Constant-initialised, so the hooks read them without a guard or a call.
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

} // namespace

#if QUAVEX_COUNT_ALLOCATIONS

// glibc's own allocator under its internal names.
extern "C" {
// Calling these rather than malloc and free keeps the hooks from calling themselves, and makes
// operator new count once instead of twice.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

inline void noteAllocation()
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void release(void *p)
{
    // Freeing null releases nothing, so it is not counted. The flag of the freeing thread decides,
    // whichever thread allocated the block.
    if (t_counting && p)
        g_frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}

void *allocateOrNull(std::size_t size)
{
    noteAllocation();
    // operator new must return a non-null pointer even for size 0, hence the one byte.
    return __libc_malloc(size ? size : 1);
}

void *allocate(std::size_t size)
{
    if (void *p = allocateOrNull(size))
        return p;
    throw std::bad_alloc();
}

void *allocateAligned(std::size_t size, std::align_val_t align)
{
    noteAllocation();
    // Raises small alignments to that of a pointer: with 8-byte pointers, 4 becomes 8.
    if (void *p = __libc_memalign(std::max(sizeof(void *), std::size_t(align)), size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocateOrNull(size); }
void *operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void *operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }

extern "C" {

void *malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size)
{
    noteAllocation();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size)
{
    // Counts as one allocation even when the block stays in place, and never as a free.
    noteAllocation();
    return __libc_realloc(p, size);
}

void *memalign(size_t align, size_t size)
{
    noteAllocation();
    return __libc_memalign(align, size);
}

void *aligned_alloc(size_t align, size_t size)
{
    noteAllocation();
    return __libc_memalign(align, size);
}

int posix_memalign(void **out, size_t align, size_t size)
{
    noteAllocation();
    void *p = __libc_memalign(align, size);
    // posix_memalign reports failure through its return value, and *out stays untouched.
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void *p)
{
    release(p);
}

} // extern "C"

#endif

namespace dj::test {

bool allocationCountingAvailable()
{
    return QUAVEX_COUNT_ALLOCATIONS != 0;
}

void setCountingOnThisThread(bool on)
{
    t_counting = on;
}

CountAllocationsHere::CountAllocationsHere() : m_previous(t_counting)
{
    t_counting = true;
}

CountAllocationsHere::~CountAllocationsHere()
{
    t_counting = m_previous;
}

AllocationCount::AllocationCount() : m_start(g_allocations.load()), m_freesStart(g_frees.load())
{
}

long AllocationCount::total() const
{
    return g_allocations.load() - m_start;
}

long AllocationCount::frees() const
{
    return g_frees.load() - m_freesStart;
}

void CountingSwitch::set(bool on)
{
    // The number above the on bit makes each request differ from the last: from 0, set(true)
    // stores 3 and a second set(true) stores 5. Without it, repeating a setting would let
    // waitUntilApplied() return before apply() had run again.
    const unsigned number = (m_requested.load() >> 1) + 1;
    m_requested.store(number << 1 | (on ? 1u : 0u));
}

bool CountingSwitch::waitUntilApplied() const
{
    return waitFor([this] { return m_applied.load() == m_requested.load(); });
}

void CountingSwitch::apply()
{
    // Read once, so that m_applied names the very request acted on. If set() comes in meanwhile,
    // the two values differ and the wait lasts until the next apply().
    const unsigned requested = m_requested.load();
    t_counting = (requested & 1u) != 0;
    m_applied.store(requested);
}

} // namespace dj::test
