#include "platform/triple_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using dj::platform::TripleBuffer;

// A value whose fields all carry the number of the publish that wrote it, so
// a read that mixed two publishes shows.
struct Record
{
    int64_t a = 0, b = 0, c = 0;
    std::array<int64_t, 13> payload{};

    static Record numbered(int64_t n)
    {
        Record r{n, 3 * n, -n, {}};
        r.payload.fill(n);
        return r;
    }
    int64_t number() const { return a; }
    bool whole() const
    {
        bool same = b == 3 * a && c == -a;
        for (int64_t v : payload)
            same = same && v == a;
        return same;
    }
};

// The same as a vector, as the effect filters hand over their designs: a
// copy into a slot of the same size reuses the slot's storage.
struct VectorRecord
{
    std::vector<int64_t> values = std::vector<int64_t>(24, 0);

    static VectorRecord numbered(int64_t n) { return {std::vector<int64_t>(24, n)}; }
    int64_t number() const { return values.front(); }
    bool whole() const
    {
        for (int64_t v : values)
            if (v != values.front())
                return false;
        return values.size() == 24;
    }
};

template<typename T>
class TripleBufferTest : public ::testing::Test
{
};
using Values = ::testing::Types<Record, VectorRecord>;
TYPED_TEST_SUITE(TripleBufferTest, Values);

TYPED_TEST(TripleBufferTest, TheReaderTakesTheNewestPublishOnce)
{
    TripleBuffer<TypeParam> buffer{TypeParam::numbered(0)};
    EXPECT_FALSE(buffer.update());
    EXPECT_EQ(buffer.read().number(), 0);
    buffer.publish(TypeParam::numbered(1));
    buffer.publish(TypeParam::numbered(2));
    EXPECT_TRUE(buffer.update());
    EXPECT_EQ(buffer.current().number(), 2);
    EXPECT_FALSE(buffer.update()); // nothing new: the same value again
    EXPECT_EQ(buffer.read().number(), 2);
    buffer.publish(TypeParam::numbered(3));
    EXPECT_EQ(buffer.read().number(), 3);
    EXPECT_TRUE(buffer.read().whole());
}

// A writer thread publishes while a reader thread reads: every value read is
// one whole publish, never older than the one read before, and the last one
// arrives.
TYPED_TEST(TripleBufferTest, TheReaderNeverSeesATornOrOlderValue)
{
    TripleBuffer<TypeParam> buffer{TypeParam::numbered(0)};
    constexpr int64_t kLast = 100000;
    std::thread writer([&buffer] {
        for (int64_t n = 1; n <= kLast; ++n)
            buffer.publish(TypeParam::numbered(n));
    });
    int64_t seen = 0;
    int64_t torn = 0;
    int64_t older = 0;
    int64_t taken = 0;
    std::thread reader([&] {
        while (seen < kLast) {
            const bool fresh = buffer.update();
            const TypeParam &value = buffer.current();
            torn += !value.whole();
            older += value.number() < seen;
            taken += fresh;
            seen = value.number();
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(older, 0);
    EXPECT_EQ(seen, kLast);
    EXPECT_GT(taken, 0);
}

} // namespace
