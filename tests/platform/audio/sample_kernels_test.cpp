// The sample kernels: gains held and ramped, copy, mix and channel conversion.

#include "platform/audio/kernels/sample_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using dj::kernels::GainFollower;
using dj::kernels::GainRamp;

// Interleaved frames whose frame f holds f + 1 + c / 10 in channel c.
std::vector<float> numberedFrames(int frames, int channels)
{
    // Each value tells its own frame and channel: frame 0 of a stereo block is 1.0, 1.1 and frame
    // 1 is 2.0, 2.1. With the channel counts used here, at most 8, no two samples are equal and
    // none is 0, so a sample read from the wrong place or left silent shows up in a comparison.
    std::vector<float> block(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            block[size_t(f) * size_t(channels) + size_t(c)] = float(f + 1) + float(c) / 10.0f;
    }
    return block;
}

TEST(GainRampShape, EndpointsAndEqualSteps)
{
    struct Case
    {
        float from, to;
        int blockFrames, maxFrames;
        // The expected length is the smaller of blockFrames and maxFrames, or 0 when the gain
        // doesn't move. From 0.2 to 0.8 in a 64-frame block, the cap of 128 doesn't bind, so each
        // of the 64 frames moves by 0.6 / 64 = 0.009375.
        int rampFrames; // 0: held
    };
    const Case cases[] = {
        {1.0f, 0.0f, 512, 128, 128}, // down, over the longest ramp
        {0.0f, 1.0f, 512, 128, 128}, // up
        {0.2f, 0.8f, 64, 128, 64},   // a short block takes the whole change
        {0.5f, 0.25f, 300, 100, 100},
        {0.7f, 0.7f, 512, 128, 0},   // no change: held
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.blockFrames);
        const GainRamp ramp = GainRamp::change(c.from, c.to, c.blockFrames, c.maxFrames);
        ASSERT_EQ(ramp.frames, c.rampFrames);
        // The max keeps the held case from dividing by zero; its numerator is 0 as well, so its
        // step is 0.
        const float step = (c.to - c.from) / float(std::max(c.rampFrames, 1));
        if (c.rampFrames > 0) {
            EXPECT_FLOAT_EQ(ramp.at(0), c.from + step) << "the first frame has moved one step";
            EXPECT_EQ(ramp.at(c.rampFrames - 1), c.to) << "the ramp's last frame is at the target";
        }
        for (int f = 1; f < c.blockFrames; ++f) {
            const float change = ramp.at(f) - ramp.at(f - 1);
            // Frames past the ramp must not move at all, so the expected change drops to 0 there.
            // The tolerance absorbs float rounding between neighbouring gains.
            ASSERT_NEAR(change, f < c.rampFrames ? step : 0.0f, 1e-6f) << f;
            // The product is negative only when the gain moves away from the target, so one check
            // serves both rising and falling ramps. Held frames give 0 and pass.
            ASSERT_GE(change * (c.to - c.from), 0.0f) << "monotonic, frame " << f;
        }
        // Compared exactly: a rounding remainder at the end of the block would become a small jump
        // when the next block starts from the target.
        EXPECT_EQ(ramp.at(c.blockFrames - 1), c.to);
        // reached(n) is the gain once n frames have been handled, which is the gain of frame n -
        // 1. In the first case reached(64) equals at(63), 1 - 64 / 128 = 0.5.
        EXPECT_FLOAT_EQ(ramp.reached(c.rampFrames / 2), ramp.at(c.rampFrames / 2 - 1));
        EXPECT_EQ(ramp.reached(c.blockFrames), c.to);
    }
}

// A block handled in two parts gets the gains it would get in one.
TEST(GainRampShape, AfterContinuesTheRamp)
{
    const GainRamp ramp = GainRamp::change(0.9f, 0.1f, 512);
    // A split of 0 must leave the ramp whole, and the larger splits leave less and less of it for
    // the second part.
    for (int split : {0, 1, 50, 127, 128, 300}) {
        const GainRamp rest = ramp.after(split);
        // Frame f of the whole block is frame f - split of the remainder: with a split of 50,
        // rest.at(10) must match ramp.at(60).
        for (int f = split; f < 512; ++f)
            ASSERT_NEAR(rest.at(f - split), ramp.at(f), 1e-6f) << split << " " << f;
    }
}

TEST(GainFollowerBlocks, StartsAtTheTargetThenRampsEachChange)
{
    // The follower carries its gain from one call to the next, so the calls below depend on their
    // order.
    GainFollower follower;
    EXPECT_EQ(follower.next(0.5f, 64).frames, 0) << "the first block starts at its target";
    EXPECT_EQ(follower.next(0.5f, 64).to, 0.5f);

    // The follower stands at 0.5 after the two blocks above, and the whole change has to fit in
    // these 64 frames.
    const GainRamp change = follower.next(1.0f, 64);
    EXPECT_EQ(change.from, 0.5f);
    EXPECT_EQ(change.to, 1.0f);
    EXPECT_EQ(change.frames, 64);
    EXPECT_EQ(follower.next(1.0f, 512).frames, 0) << "the ramp ended with its block";

    EXPECT_EQ(follower.next(0.0f, 0).to, 1.0f) << "an empty block changes nothing";
    // The follower stood at 1.0, so without this call a target of 1.0 would give a held gain and
    // no fade.
    follower.startFrom(0.0f);
    const GainRamp fadeIn = follower.next(1.0f, 512);
    EXPECT_EQ(fadeIn.from, 0.0f);
    EXPECT_EQ(fadeIn.frames, dj::kernels::kGainRampFrames);

    // After a reset the next block counts as a first one again: it takes 0.25 at once instead of
    // ramping down from 1.0.
    follower.reset();
    EXPECT_EQ(follower.next(0.25f, 64).frames, 0);
}

// The smoothing of a deck's gain lands on its target, from above and below
// and down to 0, instead of stalling where a step no longer changes the float;
// a block after that is the plain gain.
TEST(OnePoleFollowerSteps, LandOnTheTarget)
{
    // A time constant of 5 ms is 220.5 frames at 44.1 kHz, which makes the coefficient about
    // 0.9955.
    const float coefficient = std::exp(-1.0f / (44100.0f * 0.005f));
    for (const auto &[from, to] : {std::pair{0.0f, 1.0f}, {1.0f, 0.5f}, {0.2f, 0.7f}, {1.0f, 0.0f}, {0.5f, 0.316f}}) {
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        dj::kernels::OnePoleFollower follower{from, coefficient};
        // One second is 200 time constants, ample for the value to settle, so the check below can
        // ask for exact equality.
        follower.follow(to, 44100);
        EXPECT_EQ(follower.value, to);

        std::vector<float> block(64, 0.5f);
        // 32 stereo frames fill the 64 samples. The follower is already on its target, so the
        // product must be exact from the first sample on.
        dj::kernels::applyFollowedGain(block.data(), 32, 2, to, follower);
        for (float sample : block)
            ASSERT_EQ(sample, 0.5f * to);
    }
}

// Every frame of a block gets one gain on all its channels, whichever kernel
// applies it.
TEST(GainKernels, ApplyCopyAndMixUseTheFramesGain)
{
    constexpr int kFrames = 200;
    for (int channels : {1, 2, 6}) {
        // The three shapes are a held gain, a fade to 0 under the default ramp limit, and a
        // 16-frame ramp followed by 184 held frames.
        for (const GainRamp &gain : {GainRamp::hold(0.5f), GainRamp::change(1.0f, 0.0f, kFrames),
                                     GainRamp::change(0.25f, 0.75f, kFrames, 16)}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << gain.from << " -> " << gain.to);
            const std::vector<float> in = numberedFrames(kFrames, channels);
            std::vector<float> applied = in;
            dj::kernels::applyGain(applied.data(), kFrames, channels, gain);
            // The expected values are not negative, so a sample the copy skips still holds -1 and
            // fails.
            std::vector<float> copied(in.size(), -1.0f);
            dj::kernels::copyWithGain(copied.data(), in.data(), kFrames, channels, gain);
            // Starting from 2 rather than 0 tells adding to the destination apart from overwriting
            // it.
            std::vector<float> mixed(in.size(), 2.0f);
            dj::kernels::mixWithGain(mixed.data(), in.data(), kFrames, channels, gain);
            for (size_t i = 0; i < in.size(); ++i) {
                // Dividing the sample index by the channel count gives its frame: with 6 channels,
                // sample 13 belongs to frame 2 and takes gain.at(2).
                const float expected = in[i] * gain.at(int(i / size_t(channels)));
                ASSERT_FLOAT_EQ(applied[i], expected) << i;
                ASSERT_FLOAT_EQ(copied[i], expected) << i;
                ASSERT_FLOAT_EQ(mixed[i], 2.0f + expected) << i;
            }
        }
    }
}

TEST(GainKernels, CopyChannelWithGainTouchesOneChannel)
{
    const std::vector<float> in = numberedFrames(8, 3);
    std::vector<float> out(8 * 4, -1.0f);
    // Channel 2 of the 3-channel frames to channel 1 of 4-channel ones, fading out.
    const GainRamp gain = GainRamp::change(1.0f, 0.0f, 8, 4);
    // The pointer offsets pick the channels and the strides step over whole frames, so frame f
    // goes from in[3f + 2] to out[4f + 1]. Frame 1 reads 2.2, has a gain of 0.5 and writes 1.1.
    dj::kernels::copyChannelWithGain(out.data() + 1, 4, in.data() + 2, 3, 8, gain);
    for (int f = 0; f < 8; ++f) {
        for (int c = 0; c < 4; ++c) {
            const float expected = c == 1 ? in[size_t(f) * 3 + 2] * gain.at(f) : -1.0f;
            EXPECT_FLOAT_EQ(out[size_t(f) * 4 + size_t(c)], expected) << f << " " << c;
        }
    }
}

TEST(ChannelKernels, ConversionByMap)
{
    struct Case
    {
        const char *name;
        int inChannels;
        // Entry d names the input channel that feeds output channel d, so the map's length is also
        // the output channel count.
        std::vector<int> map;
    };
    const Case cases[] = {
        {"mono to stereo", 1, {0, 0}},
        {"stereo to mono (left)", 2, {0}},
        {"stereo swapped", 2, {1, 0}},
        {"6 to stereo (the first pair)", 6, {0, 1}},
        {"stereo to 6, the rest silent", 2, {0, 1, -1, -1, -1, -1}},
        {"stereo to 4, channels it lacks silent", 2, {0, 1, 2, 3}},
        {"8 to 4, a pair from the middle", 8, {4, 5, 6, 7}},
    };
    constexpr int kFrames = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int outChannels = int(c.map.size());
        const std::vector<float> in = numberedFrames(kFrames, c.inChannels);
        // Silent outputs have to be written as 0; one that is merely skipped keeps its -1 and
        // fails.
        std::vector<float> converted(size_t(kFrames * outChannels), -1.0f);
        dj::kernels::convertChannels(converted.data(), outChannels, in.data(), c.inChannels, kFrames, c.map.data());
        std::vector<float> mixed(converted.size(), 1.0f);
        const GainRamp gain = GainRamp::change(0.0f, 1.0f, kFrames);
        dj::kernels::mixChannels(mixed.data(), outChannels, in.data(), c.inChannels, kFrames, c.map.data(), gain);
        for (int f = 0; f < kFrames; ++f) {
            for (int d = 0; d < outChannels; ++d) {
                const int source = c.map[size_t(d)];
                // An index past the input counts as silence just as -1 does: with stereo input and
                // the map 0, 1, 2, 3, outputs 2 and 3 are silent. In the mix such an output keeps
                // its 1.0.
                const bool heard = source >= 0 && source < c.inChannels;
                const float value = heard ? in[size_t(f * c.inChannels + source)] : 0.0f;
                const size_t at = size_t(f * outChannels + d);
                ASSERT_FLOAT_EQ(converted[at], value) << f << " " << d;
                ASSERT_FLOAT_EQ(mixed[at], 1.0f + gain.at(f) * value) << f << " " << d;
            }
        }
    }
}

TEST(ChannelKernels, MixThroughAMatrix)
{
    struct Case
    {
        const char *name;
        int inChannels, outChannels;
        std::vector<float> matrix; // rows: output channels
    };
    const Case cases[] = {
        {"stereo to mono, averaged", 2, 1, {0.5f, 0.5f}},
        {"mono to stereo", 1, 2, {1.0f, 1.0f}},
        {"stereo identity", 2, 2, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"4 folded onto 2", 4, 2, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f}},
    };
    constexpr int kFrames = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = numberedFrames(kFrames, c.inChannels);
        std::vector<float> out(size_t(kFrames * c.outChannels), 0.5f);
        // Three of the six frames ramp and the other three hold 0.5, so both parts go through the
        // matrix.
        const GainRamp gain = GainRamp::change(1.0f, 0.5f, kFrames, 3);
        dj::kernels::mixMatrix(out.data(), c.outChannels, in.data(), c.inChannels, kFrames, c.matrix.data(), gain);
        for (int f = 0; f < kFrames; ++f) {
            for (int r = 0; r < c.outChannels; ++r) {
                // In the 4 to 2 case, output 0 of frame 0 sums 0.5 * 1.0 + 0.5 * 1.2 = 1.1. The
                // gain there is 5/6, so the output ends near 0.5 + 0.917 = 1.417.
                float sum = 0.0f;
                for (int k = 0; k < c.inChannels; ++k)
                    sum += c.matrix[size_t(r * c.inChannels + k)] * in[size_t(f * c.inChannels + k)];
                EXPECT_FLOAT_EQ(out[size_t(f * c.outChannels + r)], 0.5f + gain.at(f) * sum) << f << " " << r;
            }
        }
    }
}

TEST(CopyKernels, RingRunsAndOverlappingCopies)
{
    struct Run
    {
        // offset is the place in the ring, done is how many items earlier runs covered, and n is
        // the length of this run.
        size_t offset, done, n;
        bool operator==(const Run &o) const { return offset == o.offset && done == o.done && n == o.n; }
    };
    struct Case
    {
        // A running position that may lie beyond the ring's size; it is wrapped to find the
        // offset.
        uint64_t at;
        size_t count;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {0, 5, {{0, 0, 5}}},
        {13, 3, {{13, 0, 3}}},          // up to the end exactly
        {14, 5, {{14, 0, 2}, {0, 2, 3}}}, // split by the end
        {35, 16, {{3, 0, 13}, {0, 13, 3}}},
        {7, 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<Run> runs;
        // The ring holds 16 items. Position 35 wraps to 3, leaving 13 items up to the end and 3
        // more from the start; a count of 0 must produce no run.
        dj::kernels::forEachRingRun(c.at, c.count, 16,
                                    [&](size_t offset, size_t done, size_t n) { runs.push_back({offset, done, n}); });
        EXPECT_TRUE(runs == c.runs) << c.at << " " << c.count;
    }

    std::vector<float> history = numberedFrames(10, 1);
    // Items 2 to 7 move to 0 to 5, so places 2 to 5 are both read and written. The copy must read
    // each of them before overwriting it; the last four items stay as they were.
    dj::kernels::copySamples(history.data(), history.data() + 2, 6); // an overlapping shift
    EXPECT_EQ(history, (std::vector<float>{3, 4, 5, 6, 7, 8, 7, 8, 9, 10}));
}

} // namespace

// The silence scan: one sound anywhere among the samples asked for (in a full
// run or in the tail, a NaN too) makes the block loud; a magnitude at the limit
// and samples outside the stride do not.
TEST(SilenceKernel, OneSoundAnywhereAmongTheScannedSamples)
{
    // The limit is passed as a float's bit pattern. With the sign bit cleared, IEEE floats order
    // like their bits as integers, and NaNs come above infinity, so an integer comparison can
    // catch a NaN that a float comparison would miss.
    constexpr uint32_t kLimitBits = 0x358637bdu; // 1e-6f
    float limit;
    std::memcpy(&limit, &kLimitBits, sizeof limit);
    struct Case
    {
        const char *name;
        // count is the number of samples scanned, not the block's length: the scan looks at
        // indices 0, stride, 2 * stride and so on.
        size_t count, stride;
        long sound; // index of the one sound in the block, -1: none
        float value;
        bool quiet;
    };
    // With 300 samples at stride 2 the last index scanned is 598, and index 201 belongs to the
    // other channel. With 150 at stride 4 it is 596, so a sound at 597 goes unheard.
    const Case cases[] = {
        {"all zeros", 300, 1, -1, 0.0f, true},
        {"empty", 0, 1, -1, 0.0f, true},
        {"at the limit", 300, 1, 130, -limit, true},
        {"in the first run", 300, 1, 5, 0.5f, false},
        {"last of a full run", 300, 1, 255, -2e-6f, false},
        {"in the tail", 300, 1, 299, 1e-3f, false},
        {"a NaN", 300, 1, 70, std::nanf(""), false},
        {"an infinity", 300, 1, 200, -INFINITY, false},
        {"beside the strided channel", 300, 2, 201, 0.9f, true},
        {"on the strided channel", 300, 2, 200, 0.9f, false},
        {"the strided channel's last frame", 300, 2, 598, 0.9f, false},
        {"after the last strided sample", 150, 4, 597, 0.9f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // At least one element is kept so that the empty case still passes a pointer to real
        // storage.
        std::vector<float> block(std::max<size_t>(c.count * c.stride, 1), 0.0f);
        if (c.sound >= 0)
            block[size_t(c.sound)] = c.value;
        EXPECT_EQ(dj::kernels::allQuiet(block.data(), c.count, kLimitBits, c.stride), c.quiet);
    }
}
