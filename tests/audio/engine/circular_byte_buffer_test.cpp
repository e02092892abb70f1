#include "audio/engine/circular_byte_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using dj::audio::CircularByteBuffer;

// Bytes first, first + 1, ... (wrapping at 256): each byte tells where it came from.
std::vector<unsigned char> sequence(size_t count, int first = 0)
{
    std::vector<unsigned char> bytes(count);
    std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(first));
    return bytes;
}

std::vector<unsigned char> readAll(CircularByteBuffer &ring)
{
    std::vector<unsigned char> out(ring.bytesAvailable());
    out.resize(ring.read(out.data(), uint32_t(out.size())));
    return out;
}

TEST(CircularByteBuffer, EmptyReadTakesNothing)
{
    CircularByteBuffer ring(64);
    unsigned char byte = 7;
    EXPECT_EQ(ring.read(&byte, 1), 0u);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(ring.bytesFree(), 64u);
    EXPECT_FALSE(ring.write(&byte, 0));
    EXPECT_EQ(ring.bytesAvailable(), 0u);
}

// Each case: the buffer's capacity, the blocks written (sizes, numbered on from
// one block to the next), bytes read (or skipped) in between, and what the
// buffer then holds.
struct Case
{
    const char *name;
    uint32_t capacity;
    std::vector<int> steps; // > 0 write that many bytes, < 0 read that many (discarded)
    std::vector<unsigned char> expected;
};

class CircularByteBufferCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(CircularByteBufferCases, HoldsTheNewestBytesInOrder)
{
    const Case &c = GetParam();
    CircularByteBuffer ring(c.capacity);
    int next = 0;
    for (int step : c.steps) {
        if (step > 0) {
            const auto block = sequence(size_t(step), next);
            next += step;
            EXPECT_TRUE(ring.write(block.data(), uint32_t(block.size())));
        } else {
            ring.read(nullptr, uint32_t(-step));
        }
    }
    EXPECT_EQ(ring.bytesAvailable() + ring.bytesFree(), c.capacity);
    EXPECT_EQ(readAll(ring), c.expected);
}

std::vector<unsigned char> range(int first, int count) { return sequence(size_t(count), first); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CircularByteBufferCases,
    ::testing::Values(
        // A read that crosses the end of the storage gives the bytes in order.
        Case{"ReadAcrossTheEnd", 16, {12, -10, 8}, range(10, 10)},
        // 30 bytes into 20 free drop exactly the 10 oldest.
        Case{"ShortfallDropsOldest", 50, {30, 30}, range(10, 50)},
        // A block larger than the buffer replaces everything with its tail.
        Case{"OversizedBlockKeepsItsTail", 200, {100, 210}, range(110, 200)},
        // Exactly the capacity into a buffer holding data: only the new block.
        Case{"CapacityBlockReplaces", 32, {5, 32}, range(5, 32)},
        // Skipping with a null destination moves on exactly like a read.
        Case{"NullReadSkips", 16, {10, -4}, range(4, 6)},
        Case{"SkipMoreThanHeld", 16, {3, -10, 2}, range(3, 2)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CircularByteBuffer, ClearEmptiesAndKeepsTheStorage)
{
    CircularByteBuffer ring(32);
    const auto block = sequence(20);
    ring.write(block.data(), 20);
    ring.clear();
    EXPECT_EQ(ring.bytesAvailable(), 0u);
    EXPECT_EQ(ring.bytesFree(), 32u);
    ring.write(block.data(), 20);
    EXPECT_EQ(readAll(ring), block);
}

} // namespace
