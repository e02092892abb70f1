// The time-stretcher adapter: unity pass-through, tempo and key, refused
// factors, split steps, unity crossfades, flush, steady flow and no allocation
// per block, for both of Rubber Band's engines.

#include "platform/stretch/time_stretcher.h"

#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using dj::platform::TimeStretcher;
using dj::test::AudioBuffer;
using Quality = TimeStretcher::Quality;

constexpr int kRate = 44100;

std::string qualityName(Quality quality)
{
    return quality == Quality::Faster ? "Faster" : "Finer";
}

// Stereo planes of a fixed length, with the pointers the stretcher takes.
struct Planes
{
    explicit Planes(int frames) : left(size_t(frames)), right(size_t(frames)) {}
    float *const *out() { return pointers; }
    const float *const *in() const { return constPointers; }

    std::vector<float> left, right;
    float *pointers[2] = {left.data(), right.data()};
    const float *constPointers[2] = {left.data(), right.data()};
};

// What came out of a run: interleaved stereo, and for each output frame the
// source frame the stretcher's latency says it stands for.
struct Rendered
{
    std::vector<float> samples;
    std::vector<double> source;
    int frames() const { return int(samples.size() / 2); }
    float at(int frame, int channel) const { return samples[size_t(frame) * 2 + channel]; }
};

class Runner
{
public:
    Runner(TimeStretcher &stretcher, const AudioBuffer &input)
        : m_stretcher(stretcher), m_input(input), m_block(stretcher.maxFramesPerCall()),
          m_output(stretcher.maxOutputFrames())
    {
    }

    // Reads the next frames of the source into the input planes (zeros past its end).
    int read(int frames)
    {
        frames = std::min(frames, m_input.frames() - m_read);
        for (int i = 0; i < frames; ++i) {
            m_block.left[size_t(i)] = m_input.samples[(m_read + i) * 2];
            m_block.right[size_t(i)] = m_input.samples[(m_read + i) * 2 + 1];
        }
        m_read += frames;
        return frames;
    }

    bool done() const { return m_read >= m_input.frames(); }
    int64_t fed() const { return m_read; }

    void fetch(Rendered &into)
    {
        const double sourceStart = double(m_read) - m_stretcher.latency();
        const int frames = m_stretcher.fetch(m_output.out(), m_stretcher.maxOutputFrames());
        keep(into, frames, sourceStart);
    }

    void keep(Rendered &into, int frames, double sourceStart)
    {
        for (int i = 0; i < frames; ++i) {
            into.samples.push_back(m_output.left[size_t(i)]);
            into.samples.push_back(m_output.right[size_t(i)]);
            into.source.push_back(sourceStart + i / m_stretcher.stretch());
        }
    }

    const float *const *input() const { return m_block.in(); }

    // The deck's way: one single-call step, then split steps (run what is
    // pending, fetch, feed what the stretcher needs), then the flush.
    // beforeStep may change the factors; stepsAtOnce false runs one step per fetch.
    Rendered run(const std::function<void(int64_t)> &beforeStep = {}, bool stepsAtOnce = true)
    {
        Rendered out = play(beforeStep, stepsAtOnce);
        flushAll(out);
        return out;
    }

    Rendered play(const std::function<void(int64_t)> &beforeStep = {}, bool stepsAtOnce = true)
    {
        Rendered out;
        if (beforeStep)
            beforeStep(m_read);
        const int first = read(m_stretcher.framesNeeded());
        keep(out, m_stretcher.processSingle(m_block.in(), first, m_output.out(), m_stretcher.maxOutputFrames()),
             0.0);
        while (!done()) {
            if (beforeStep)
                beforeStep(m_read);
            const int frames = read(m_stretcher.framesNeeded());
            m_stretcher.feed(m_block.in(), frames);
            EXPECT_EQ(m_stretcher.pendingSteps(),
                      (frames + m_stretcher.stepFrames() - 1) / m_stretcher.stepFrames());
            while (m_stretcher.pendingSteps() > 0) {
                m_stretcher.step();
                if (!stepsAtOnce)
                    fetch(out);
            }
            fetch(out);
        }
        return out;
    }

    // Flushes in pieces of 1000 frames until nothing is left.
    void flushAll(Rendered &out)
    {
        for (;;) {
            const double sourceStart = double(m_read) - m_stretcher.latency();
            const int frames = m_stretcher.flush(m_output.out(), 1000);
            if (frames == 0)
                break;
            keep(out, frames, sourceStart);
        }
    }

private:
    TimeStretcher &m_stretcher;
    const AudioBuffer &m_input;
    Planes m_block;
    Planes m_output;
    int m_read = 0;
};

std::unique_ptr<TimeStretcher> makeStretcher(Quality quality)
{
    auto stretcher = TimeStretcher::create(2, kRate, quality);
    EXPECT_TRUE(stretcher);
    return stretcher;
}

AudioBuffer mix(const AudioBuffer &a, const AudioBuffer &b)
{
    AudioBuffer out = a;
    for (int i = 0; i < std::min(out.samples.size(), b.samples.size()); ++i)
        out.samples[i] = 0.5f * (out.samples[i] + b.samples[i]);
    return out;
}

// Frames where the level first rises above the threshold after 100 ms of quiet.
std::vector<int> onsets(const float *interleaved, int frames, float threshold)
{
    std::vector<int> found;
    int lastLoud = -kRate;
    for (int i = 0; i < frames; ++i) {
        if (std::abs(interleaved[i * 2]) > threshold) {
            if (int(i) - lastLoud > kRate / 10)
                found.push_back(int(i));
            lastLoud = int(i);
        }
    }
    return found;
}

// The frequency of the left channel between two frames, from its rising zero crossings.
double frequency(const Rendered &out, int from, int to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i) {
        const float a = out.at(i - 1, 0), b = out.at(i, 0);
        if (a < 0.0f && b >= 0.0f) {
            const double at = i - 1 + a / (a - b);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double cents(double ratio)
{
    return 1200.0 * std::log2(ratio);
}

class TimeStretcherTest : public ::testing::TestWithParam<Quality>
{
};

INSTANTIATE_TEST_SUITE_P(Engines, TimeStretcherTest, ::testing::Values(Quality::Faster, Quality::Finer),
                         [](const auto &info) { return qualityName(info.param); });

TEST_P(TimeStretcherTest, UnityIsTheInputSampleForSampleWithHonestLatency)
{
    // Two different channels, clicks and a tone, so that any shift or swap shows.
    AudioBuffer input = mix(dj::test::makeClicks(128, 0.1, 5.0), dj::test::makeSine(331.0, 5.0));
    for (int i = 0; i < input.frames(); ++i)
        input.samples[i * 2 + 1] *= -0.7f;
    auto stretcher = makeStretcher(GetParam());
    const Rendered out = Runner(*stretcher, input).run();

    ASSERT_EQ(out.frames(), input.frames());
    for (int i = 0; i < input.frames(); ++i) {
        ASSERT_EQ(out.at(i, 0), input.samples[i * 2]) << "frame " << i;
        ASSERT_EQ(out.at(i, 1), input.samples[i * 2 + 1]) << "frame " << i;
        // The latency count puts every output frame at its own source frame.
        ASSERT_EQ(out.source[size_t(i)], double(i)) << "frame " << i;
    }
}

struct TempoCase
{
    Quality quality;
    double tempo;
    bool keyLock; // otherwise the pitch follows the tempo, as a deck without key lock plays
    double toleranceMs = 1.0;
};

class TimeStretcherTempoTest : public ::testing::TestWithParam<TempoCase>
{
};

INSTANTIATE_TEST_SUITE_P(Tempos, TimeStretcherTempoTest,
                         // R2's phase vocoder blurs a click's attack a little later as the stretch
                         // moves far from 1: key lock at ±10 % holds 1.5 ms.
                         ::testing::Values(TempoCase{Quality::Faster, 0.9, true, 1.5},
                                           TempoCase{Quality::Faster, 1.1, true, 1.5},
                                           TempoCase{Quality::Faster, 0.97, true},
                                           TempoCase{Quality::Faster, 1.032, true},
                                           TempoCase{Quality::Finer, 0.9, true}, TempoCase{Quality::Finer, 1.1, true},
                                           TempoCase{Quality::Faster, 0.97, false},
                                           TempoCase{Quality::Faster, 1.032, false}),
                         [](const auto &info) {
                             return qualityName(info.param.quality) + "_"
                                    + std::to_string(int(std::lround(info.param.tempo * 1000)))
                                    + (info.param.keyLock ? "_KeyLock" : "_Resampled");
                         });

// Decks in sync rely on this to the millisecond: each click comes where the
// latency count says its source frame plays.
TEST_P(TimeStretcherTempoTest, ClicksComeAtTheNewTempoWhereTheLatencySaysTheyAre)
{
    const TempoCase c = GetParam();
    const double beat = 0.5; // 120 BPM
    const AudioBuffer input = dj::test::makeClicks(120, 0.25, 8.0, kRate, 2, 1000.0);
    auto stretcher = makeStretcher(c.quality);
    const double stretch = 1.0 / c.tempo;
    ASSERT_EQ(stretcher->setFactors(stretch, c.keyLock ? 1.0 : c.tempo), TimeStretcher::kAccepted);
    const Rendered out = Runner(*stretcher, input).run();

    EXPECT_NEAR(out.frames(), input.frames() * stretch, input.frames() * 0.005);
    const std::vector<int> played = onsets(input.samples.constData(), input.frames(), 0.3f);
    const std::vector<int> heard = onsets(out.samples.data(), out.frames(), 0.3f);
    ASSERT_EQ(heard.size(), played.size());
    const double spacing = double(heard.back() - heard.front()) / (heard.size() - 1);
    EXPECT_NEAR(spacing, beat * kRate * stretch, beat * kRate * 0.005);
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(out.source[size_t(heard[i])], played[i], kRate * c.toleranceMs / 1000) << "click " << i;
}

// A deck without key lock moved off its track's tempo while it plays: the
// clicks after the change still come where the latency count says. Slowing
// down moves R2's resampler to the other side of its stretcher, which costs
// about 1.4 ms until the next reset.
TEST(TimeStretcher, ARateChangeWhilePlayingKeepsTheClicksWhereTheCountSays)
{
    const AudioBuffer input = dj::test::makeClicks(120, 0.25, 8.0, kRate, 2, 1000.0);
    const struct
    {
        double tempo, toleranceMs;
    } cases[] = {{1.032, 1.0}, {1.0 / 1.032, 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tempo);
        auto stretcher = makeStretcher(Quality::Faster);
        TimeStretcher *changing = stretcher.get();
        const Rendered out = Runner(*stretcher, input).run([&](int64_t read) {
            if (read > 2 * kRate)
                changing->setFactors(1.0 / c.tempo, c.tempo);
        });
        const std::vector<int> played = onsets(input.samples.constData(), input.frames(), 0.3f);
        const std::vector<int> heard = onsets(out.samples.data(), out.frames(), 0.3f);
        ASSERT_EQ(heard.size(), played.size());
        for (size_t i = 0; i < heard.size(); ++i) {
            if (played[i] > 3 * kRate) { // past the change and the stretcher's window
                EXPECT_NEAR(out.source[size_t(heard[i])], played[i], kRate * c.toleranceMs / 1000) << "click " << i;
            }
        }
    }
}

TEST_P(TimeStretcherTest, TwoSemitonesUpMovesASineWithTheTempoKept)
{
    const AudioBuffer input = dj::test::makeSine(440.0, 4.0);
    auto stretcher = makeStretcher(GetParam());
    const double up = std::pow(2.0, 2.0 / 12.0);
    ASSERT_EQ(stretcher->setFactors(1.0, up), TimeStretcher::kAccepted);
    const Rendered out = Runner(*stretcher, input).run();

    EXPECT_NEAR(out.frames(), input.frames(), input.frames() * 0.005);
    const double heard = frequency(out, kRate, 3 * kRate);
    EXPECT_NEAR(cents(heard / (440.0 * up)), 0.0, 1.0) << heard << " Hz";
}

struct Factors
{
    double stretch;
    double pitch;
};

TEST(TimeStretcher, RefusesFactorsOutsideItsRangeAndKeepsTheOldOnes)
{
    auto stretcher = makeStretcher(Quality::Faster);
    ASSERT_EQ(stretcher->setFactors(1.25, 1.0), TimeStretcher::kAccepted);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Factors refused[] = {{0.09, 1.0}, {10.1, 1.0}, {1.0, 0.24}, {1.0, 4.1}, {0.0, 1.0}, {-1.0, 1.0},
                               {nan, 1.0},  {1.0, inf},  {0.2, 0.25}, {0.1, 0.5}};
    for (const Factors f : refused) {
        EXPECT_EQ(stretcher->setFactors(f.stretch, f.pitch), TimeStretcher::kRefused)
            << f.stretch << " x " << f.pitch;
        EXPECT_EQ(stretcher->stretch(), 1.25);
        EXPECT_EQ(stretcher->pitch(), 1.0);
    }
    // The audio still runs at the factors kept.
    const AudioBuffer input = dj::test::makeSine(300.0, 3.0);
    const Rendered out = Runner(*stretcher, input).run();
    EXPECT_NEAR(out.frames(), input.frames() * 1.25, input.frames() * 0.005);

    const Factors accepted[] = {{0.1, 1.0}, {10.0, 1.0}, {1.0, 0.25}, {1.0, 4.0}, {0.4, 0.25}, {0.1, 4.0}};
    for (const Factors f : accepted) {
        EXPECT_EQ(stretcher->setFactors(f.stretch, f.pitch), TimeStretcher::kAccepted)
            << f.stretch << " x " << f.pitch;
        EXPECT_EQ(stretcher->stretch(), f.stretch);
        EXPECT_EQ(stretcher->pitch(), f.pitch);
    }
}

TEST(TimeStretcher, FinerRefusesCombinedFactorsBelowAnEighth)
{
    auto stretcher = makeStretcher(Quality::Finer);
    EXPECT_EQ(stretcher->setFactors(0.1, 1.0), TimeStretcher::kRefused);
    EXPECT_EQ(stretcher->setFactors(0.2, 0.5), TimeStretcher::kRefused);
    EXPECT_EQ(stretcher->setFactors(0.125, 1.0), TimeStretcher::kAccepted);
    EXPECT_EQ(stretcher->setFactors(0.5, 0.25), TimeStretcher::kAccepted);
}

TEST(TimeStretcher, RefusesToBeMadeOutsideItsLimits)
{
    EXPECT_FALSE(TimeStretcher::create(0, kRate));
    EXPECT_FALSE(TimeStretcher::create(9, kRate));
    EXPECT_FALSE(TimeStretcher::create(2, 0));
    EXPECT_FALSE(TimeStretcher::create(2, kRate, Quality::Faster, 0.0));
    auto made = TimeStretcher::create(2, 96000, Quality::Finer);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->sampleRate(), 96000);
    EXPECT_EQ(made->quality(), Quality::Finer);
}

TEST_P(TimeStretcherTest, StepsSpreadOverBlocksGiveTheSameAudioAsAllAtOnce)
{
    const AudioBuffer input = mix(dj::test::makeClicks(126, 0.05, 4.0), dj::test::makeSine(97.0, 4.0));
    const auto changes = [](TimeStretcher &stretcher) {
        return [&stretcher](int64_t fed) {
            stretcher.setFactors(fed < 2 * kRate ? 1.03 : 0.96, fed < 3 * kRate ? 1.0 : 1.06);
        };
    };
    auto together = makeStretcher(GetParam());
    auto spread = makeStretcher(GetParam());
    const Rendered a = Runner(*together, input).run(changes(*together), true);
    const Rendered b = Runner(*spread, input).run(changes(*spread), false);

    ASSERT_EQ(a.frames(), b.frames());
    EXPECT_EQ(a.samples, b.samples);
}

struct SwitchCase
{
    Quality quality;
    Factors away;
};

class TimeStretcherSwitchTest : public ::testing::TestWithParam<SwitchCase>
{
};

// Key lock, and varispeed (the pitch leaving 1 too), on both engines.
INSTANTIATE_TEST_SUITE_P(Switches, TimeStretcherSwitchTest,
                         ::testing::Values(SwitchCase{Quality::Faster, {1.07, 1.0}},
                                           SwitchCase{Quality::Finer, {1.07, 1.0}},
                                           SwitchCase{Quality::Faster, {1.07, 1.02}},
                                           SwitchCase{Quality::Finer, {1.07, 1.02}}),
                         [](const auto &info) {
                             return qualityName(info.param.quality) + "_"
                                    + std::to_string(int(std::lround(info.param.away.stretch * 100))) + "_"
                                    + std::to_string(int(std::lround(info.param.away.pitch * 100)));
                         });

TEST_P(TimeStretcherSwitchTest, SwitchingBetweenUnityAndStretchingDoesNotClick)
{
    // A 220 Hz sine at 0.5 moves at most 0.016 from one sample to the next;
    // a hard switch between misaligned signals jumps by up to 1.
    const SwitchCase c = GetParam();
    const AudioBuffer input = dj::test::makeSine(220.0, 6.25);
    auto stretcher = makeStretcher(c.quality);
    const Rendered out = Runner(*stretcher, input).run([&](int64_t fed) {
        const bool stretching = (fed / (kRate / 2)) % 2 == 1;
        stretcher->setFactors(stretching ? c.away.stretch : 1.0, stretching ? c.away.pitch : 1.0);
    });

    float largest = 0.0f;
    for (int i = 1; i < out.frames(); ++i)
        largest = std::max(largest, std::abs(out.at(i, 0) - out.at(i - 1, 0)));
    EXPECT_LT(largest, 0.03f);
    // Back at unity for the last quarter second: the input itself again,
    // where the latency says it is.
    for (int i = out.frames() - 2000; i < out.frames(); ++i) {
        const double source = out.source[size_t(i)];
        ASSERT_EQ(source, std::floor(source));
        ASSERT_EQ(out.at(i, 0), input.samples[int(source) * 2]) << "frame " << i;
    }
}

TEST_P(TimeStretcherTest, AKeyShiftWhileStretchingDoesNotClick)
{
    // The key moving between 0 and +1/3 semitone while the tempo stays off unity.
    const AudioBuffer input = dj::test::makeSine(220.0, 4.0);
    auto stretcher = makeStretcher(GetParam());
    const Rendered out = Runner(*stretcher, input).run([&](int64_t fed) {
        const bool shifted = (fed / (kRate / 2)) % 2 == 1;
        stretcher->setFactors(1.07, shifted ? 1.02 : 1.0);
    });
    float largest = 0.0f;
    for (int i = 1; i < out.frames(); ++i)
        largest = std::max(largest, std::abs(out.at(i, 0) - out.at(i - 1, 0)));
    EXPECT_LT(largest, 0.03f);
}

TEST_P(TimeStretcherTest, FlushHandsOutTheTailThenNothingUntilReset)
{
    const AudioBuffer input = dj::test::makeSine(500.0, 2.0);
    auto stretcher = makeStretcher(GetParam());
    ASSERT_EQ(stretcher->setFactors(1.5, 1.0), TimeStretcher::kAccepted);
    Runner runner(*stretcher, input);
    Rendered out = runner.play();
    const int beforeFlush = out.frames();
    EXPECT_GT(stretcher->latency(), 0);

    runner.flushAll(out);
    EXPECT_GT(out.frames(), beforeFlush);
    EXPECT_NEAR(out.frames(), input.frames() * 1.5, input.frames() * 0.005);
    EXPECT_LE(stretcher->latency(), 1);
    Planes output(16);
    EXPECT_EQ(stretcher->flush(output.out(), 16), 0);
    EXPECT_EQ(stretcher->framesNeeded(), 0);

    stretcher->reset();
    EXPECT_EQ(stretcher->latency(), 0);
    EXPECT_EQ(stretcher->inputPosition(), 0);
    EXPECT_NEAR(Runner(*stretcher, input).run().frames(), input.frames() * 1.5, input.frames() * 0.005);
}

// A deck's consumer: per audio block it steps the stretcher until its FIFO
// holds the block, feeding what the stretcher asks for.
struct FlowCase
{
    Quality quality;
    double stretch;
    double pitch;
};

class TimeStretcherFlowTest : public ::testing::TestWithParam<FlowCase>
{
};

INSTANTIATE_TEST_SUITE_P(Ratios, TimeStretcherFlowTest,
                         ::testing::Values(FlowCase{Quality::Faster, 1.0, 1.0}, FlowCase{Quality::Faster, 0.5, 1.0},
                                           FlowCase{Quality::Faster, 2.0, 1.26}, FlowCase{Quality::Faster, 0.1, 1.0},
                                           FlowCase{Quality::Finer, 0.97, 1.0}, FlowCase{Quality::Finer, 4.0, 0.8}),
                         [](const auto &info) {
                             return qualityName(info.param.quality) + "_"
                                    + std::to_string(int(std::lround(info.param.stretch * 100))) + "_"
                                    + std::to_string(int(std::lround(info.param.pitch * 100)));
                         });

TEST_P(TimeStretcherFlowTest, FeedingWhatItNeedsKeepsASteadyFlow)
{
    const FlowCase c = GetParam();
    auto stretcher = makeStretcher(c.quality);
    ASSERT_EQ(stretcher->setFactors(c.stretch, c.pitch), TimeStretcher::kAccepted);
    const int blocks = 1000;
    const int blockFrames = 256;
    const AudioBuffer input = dj::test::makeSine(200.0, blocks * blockFrames / c.stretch / kRate + 2.0);
    Runner runner(*stretcher, input);
    Planes output(stretcher->maxOutputFrames());
    long held = 0, mostHeld = 0;
    int earlyLatency = 0, latestLatency = 0;
    for (int b = 0; b < blocks; ++b) {
        while (held < blockFrames) {
            const int frames = runner.read(stretcher->framesNeeded());
            ASSERT_GT(frames, 0) << "ran out of source in block " << b;
            held += stretcher->processSingle(runner.input(), frames, output.out(), stretcher->maxOutputFrames());
        }
        held -= blockFrames;
        mostHeld = std::max(mostHeld, held);
        if (b > 50) {
            int &most = b < blocks / 2 ? earlyLatency : latestLatency;
            most = std::max(most, stretcher->latency());
        }
    }
    const int mostLatency = std::max(earlyLatency, latestLatency);
    // The source ran at 1 / stretch of the output's pace, within what is held.
    const double expectedFed = double(blocks) * blockFrames / c.stretch;
    EXPECT_NEAR(double(runner.fed()), expectedFed, double(mostLatency) + (mostHeld + 1) / c.stretch + 1);
    // Nothing piles up: beyond its block the consumer holds at most one
    // step's output (and a hop of Rubber Band's), and the latency does not grow.
    EXPECT_LE(mostHeld, blockFrames + long((stretcher->maxFramesPerCall() + 1024) * c.stretch));
    EXPECT_LE(latestLatency, earlyLatency + stretcher->maxFramesPerCall());
}

TEST_P(TimeStretcherTest, PerBlockCallsAllocateNothingAfterCreation)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    auto stretcher = makeStretcher(GetParam());
    const AudioBuffer input = dj::test::makeClicks(124, 0.0, 20.0);
    Runner runner(*stretcher, input);
    Planes output(stretcher->maxOutputFrames());
    const int blockFrames = 256;
    long held = 0;
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        for (int b = 0; b < 1500; ++b) {
            // Key lock riding a tempo fader, with stretches at unity in between.
            const double stretch = (b / 100) % 3 == 0 ? 1.0 : 1.0 + 0.1 * std::sin(b * 0.05);
            stretcher->setFactors(stretch, 1.0);
            if (b == 700) {
                stretcher->flush(output.out(), 100);
                stretcher->reset();
            }
            while (held < blockFrames) {
                const int frames = runner.read(stretcher->framesNeeded());
                stretcher->feed(runner.input(), frames);
                // Spread: half the steps now, the rest after the fetch.
                for (int s = stretcher->pendingSteps() / 2; s > 0; --s)
                    stretcher->step();
                held += stretcher->fetch(output.out(), stretcher->maxOutputFrames());
                while (stretcher->pendingSteps() > 0)
                    stretcher->step();
                held += stretcher->fetch(output.out(), stretcher->maxOutputFrames());
            }
            held -= blockFrames;
            (void)stretcher->latency();
            (void)stretcher->inputPosition();
        }
    }
    EXPECT_EQ(count.total(), 0);
}

} // namespace
