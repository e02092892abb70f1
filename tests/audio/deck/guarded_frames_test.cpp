#include "audio/deck/guarded_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// Copies what covers position; the frames' left samples, or empty.
std::vector<float> leftSamples(const GuardedFrames &block, qint64 position, int count)
{
    std::vector<float> left;
    block.read(position, count, [&left](const float *src, int frames) {
        for (int i = 0; i < frames; ++i)
            left.push_back(src[2 * i]);
    });
    return left;
}

void fill(float *data, int frames, float first)
{
    for (int i = 0; i < frames; ++i) {
        data[2 * i] = first + float(i);
        data[2 * i + 1] = -(first + float(i));
    }
}

TEST(GuardedFrames, AReaderGetsOnlyThePublishedFramesAtTheirPositions)
{
    GuardedFrames block(100);
    EXPECT_TRUE(leftSamples(block, 0, 10).empty());
    fill(block.data(), 100, 1000.0f);
    block.publish(1000, 40);
    EXPECT_EQ(block.key(), 1000);
    EXPECT_EQ(block.frames(), 40);
    const struct
    {
        qint64 position;
        int count;
        std::vector<float> expected;
    } cases[] = {
        {999, 5, {}},                        // before the content
        {1000, 3, {1000, 1001, 1002}},       // at its start
        {1038, 5, {1038, 1039}},             // cut at its end
        {1040, 5, {}},                       // after it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(leftSamples(block, c.position, c.count), c.expected);
    }
    // Growing under the same key: the frames written after the count show.
    block.publish(1000, 42);
    EXPECT_EQ(leftSamples(block, 1038, 5), (std::vector<float>{1038, 1039, 1040, 1041}));
    EXPECT_EQ(block.endIfCovers(1041), 1042);
    EXPECT_EQ(block.endIfCovers(1042), -1);
    block.withdraw();
    EXPECT_EQ(block.key(), -1);
    EXPECT_TRUE(leftSamples(block, 1000, 5).empty());
}

// A filler that keeps replacing the content and a reader that keeps copying
// it: every copy is one whole published block, never a mix.
TEST(GuardedFrames, ACopyNeverMixesTwoFillings)
{
    constexpr int kFrames = 4096;
    GuardedFrames block(kFrames);
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::thread filler([&] {
        auto scratch = std::make_unique<float[]>(size_t(kFrames) * 2);
        for (int round = 0; copies.load() < 2000 && round < 1000000; ++round) {
            const qint64 key = qint64(round) * kFrames;
            fill(scratch.get(), kFrames, float(round));
            block.replace(key, kFrames / 2, scratch);
            // The second half is written in place while readers copy the first.
            for (int i = kFrames / 2; i < kFrames; ++i) {
                block.data()[2 * i] = float(round);
                block.data()[2 * i + 1] = -float(round);
            }
            block.publish(key, kFrames);
        }
        done = true;
    });
    std::vector<float> copy(size_t(kFrames) * 2);
    qint64 mixedAt = -1;
    while (!done && mixedAt < 0) {
        const qint64 key = block.key();
        if (key < 0)
            continue;
        const int got = block.read(key, kFrames, [&copy](const float *src, int frames) {
            std::copy(src, src + 2 * frames, copy.begin());
        });
        if (got == 0)
            continue;
        copies.fetch_add(1);
        const float round = float(key / kFrames);
        for (int i = 0; i < got && mixedAt < 0; ++i) {
            const float left = i < kFrames / 2 ? round + float(i) : round;
            if (copy[size_t(2 * i)] != left || copy[size_t(2 * i + 1)] != -left)
                mixedAt = key + i;
        }
    }
    filler.join();
    EXPECT_EQ(mixedAt, -1);
    EXPECT_GE(copies.load(), 2000);
}

} // namespace
} // namespace dj::audio
