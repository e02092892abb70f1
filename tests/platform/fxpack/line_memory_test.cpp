// A delay line's memory costs nothing until it is written or committed, and
// committing it maps every page without changing what the line holds.

#include "platform/fxpack/line_memory.h"
#include "platform/fxpack/modulation.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace dj::fxpack {
namespace {

// How many pages of the memory are resident.
size_t residentPages(const LineMemory &memory)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = memory.size() * sizeof(float);
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    EXPECT_EQ(mincore(memory.data(), bytes, resident.data()), 0);
    size_t count = 0;
    for (unsigned char flags : resident)
        count += flags & 1;
    return count;
}

TEST(LineMemory, IsZeroAndUntouchedUntilCommittedThenWhollyResidentWithItsContent)
{
    const size_t floats = size_t(1) << 20; // 4 MiB, as an 8 s line
    const size_t pages = floats * sizeof(float) / size_t(sysconf(_SC_PAGESIZE));
    LineMemory memory(floats);
    EXPECT_EQ(residentPages(memory), 0u);
    memory.data()[12345] = 0.5f;
    EXPECT_LE(residentPages(memory), 1u + pages / 512); // the written page, or its huge page
    memory.commit();
    EXPECT_EQ(residentPages(memory), pages);
    EXPECT_EQ(memory.data()[12345], 0.5f);
    EXPECT_EQ(memory.data()[0], 0.0f);
    EXPECT_EQ(memory.data()[floats - 1], 0.0f);
}

TEST(FractionalDelayLine, ClearSilencesWhatWasWritten)
{
    FractionalDelayLine line(44100 * 8);
    line.clear();
    EXPECT_EQ(line.read(100.0), 0.0f);
    for (int i = 0; i < 1000; ++i)
        line.push(1.0f);
    EXPECT_EQ(line.read(500.0), 1.0f);
    line.clear();
    EXPECT_EQ(line.read(500.0), 0.0f);
    EXPECT_EQ(line.read(0.0), 0.0f);
}

TEST(LineMemory, AnEmptyLineIsRefused)
{
    EXPECT_THROW(LineMemory(0), std::bad_alloc);
}

} // namespace
} // namespace dj::fxpack
