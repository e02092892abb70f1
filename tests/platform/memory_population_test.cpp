/*
 * Checks populateForWriting on real anonymous mappings, with mincore as the witness for which
 * pages are resident. One test expects pages without having written to them; the other expects
 * false for null, empty and unmapped ranges.
 */
#include "platform/memory_population.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace dj::platform {
namespace {

// Pages of the range present in memory, as the kernel reports them.
size_t presentPages(void *address, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // mincore writes one byte per page, so a partial page rounds up: with 4096-byte pages, 4097
    // bytes need two flags.
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    if (mincore(address, bytes, flags.data()) != 0)
        return 0;
    size_t present = 0;
    // Only the lowest bit of a flag tells residency; the other bits are masked off.
    for (unsigned char flag : flags)
        present += flag & 1;
    return present;
}

TEST(MemoryPopulation, APopulatedRangeIsPresentBeforeItsFirstTouch)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = 64 * page;
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_EQ(presentPages(memory, bytes), 0u);
    // From the middle of a page on: the whole first page counts.
    if (!populateForWriting(static_cast<char *>(memory) + page / 2, bytes - page / 2)) {
        munmap(memory, bytes);
        GTEST_SKIP() << "the kernel cannot populate ranges";
    }
    EXPECT_EQ(presentPages(memory, bytes), 64u);
    munmap(memory, bytes);
}

TEST(MemoryPopulation, NothingOrAnUnmappedRangeIsRefused)
{
    EXPECT_FALSE(populateForWriting(nullptr, 4096));
    int value = 0;
    EXPECT_FALSE(populateForWriting(&value, 0));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void *memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    // Unmapping just before the call leaves a page-aligned address with nothing mapped behind it.
    munmap(memory, page);
    EXPECT_FALSE(populateForWriting(memory, page));
}

} // namespace
} // namespace dj::platform
