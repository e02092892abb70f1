// The braking ramp read through a stand-in for the decoding ring that plays
// generated audio.

#include "audio/deck/braking_ramp.h"

#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr qint64 kBlock = 512;

// Frame n holds signal(n, channel), with silence before frame 0; a new signal
// stands for another track opened. A read delivers all it is asked for, as
// the decoding ring does, or nothing while the source is dry.
class GeneratedSource : public RampSource
{
public:
    using Signal = std::function<float(qint64 frame, int channel)>;

    GeneratedSource(int rate, Signal signal, qint64 position)
        : signal(std::move(signal)), m_rate(rate), m_position(position)
    {
    }

    qint64 readFrames(float *dst, qint64 count) override
    {
        if (dry)
            return 0;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 frame = m_position + i;
            for (int channel = 0; channel < 2; ++channel)
                dst[2 * i + channel] = frame < 0 ? 0.0f : signal(frame, channel);
        }
        m_position += count;
        return count;
    }

    qint64 readPosition() const override { return m_position; }
    void setReadPosition(qint64 position) override { m_position = position; }
    int sampleRate() const override { return m_rate; }

    Signal signal;
    bool dry = false;

private:
    const int m_rate;
    qint64 m_position;
};

GeneratedSource::Signal constant(float value)
{
    return [value](qint64, int) { return value; };
}

// A sine on the left, the cosine on the right, at half scale.
GeneratedSource::Signal tone(double hz, int rate)
{
    return [hz, rate](qint64 frame, int channel) {
        const double angle = 2.0 * kPi * hz * double(frame) / rate;
        return float(0.5 * (channel == 0 ? std::sin(angle) : std::cos(angle)));
    };
}

// The most a half-scale tone moves from one frame to the next.
double toneStep(double hz, int rate)
{
    return 0.5 * 2.0 * kPi * hz / rate;
}

std::vector<float> readRamped(BrakingRamp &ramp, qint64 frames, bool starting)
{
    std::vector<float> out(size_t(frames) * 2, -9.0f);
    EXPECT_EQ(ramp.readRamped(out.data(), frames, starting), frames);
    return out;
}

float leftAt(const std::vector<float> &frames, qint64 frame)
{
    return frames[size_t(frame) * 2];
}

// The largest step between neighbouring frames of either channel in [from, to).
double largestStep(const std::vector<float> &frames, qint64 from, qint64 to)
{
    double largest = 0.0;
    for (qint64 n = from + 1; n < to; ++n) {
        for (int channel = 0; channel < 2; ++channel)
            largest = std::max(largest, double(std::abs(frames[size_t(n) * 2 + channel] - frames[size_t(n - 1) * 2 + channel])));
    }
    return largest;
}

class BrakingRampTest : public ::testing::Test
{
protected:
    void TearDown() override { setBrakingTimes(0, 0); }
};

// A ramp of 500 ms at the source's rate, read block by block as the deck's
// renderer does, on a constant signal: the speed after n frames is
// sqrt(1 - n / R) (stopping) or sqrt(n / R) (starting) for a ramp of R frames;
// each block moves the source by its mean speed; the whole ramp moves it by
// two thirds of R; and the 500 frames next to standstill fade.
class BrakingRampCourse : public BrakingRampTest, public ::testing::WithParamInterface<int>
{
protected:
    // Returns the frames rendered.
    std::vector<float> run(bool starting)
    {
        const int rate = GetParam();
        const double rampFrames = rate * 0.5;
        GeneratedSource source(rate, constant(0.5f), 1000000);
        BrakingRamp ramp(source);
        ramp.setRampState(!starting);
        setBrakingTimes(starting ? 500 : 0, starting ? 0 : 500);

        std::vector<float> output;
        qint64 rendered = 0;
        while (ramp.isRamping(starting) && rendered < 2 * rampFrames) {
            const qint64 before = source.readPosition();
            const std::vector<float> block = readRamped(ramp, kBlock, starting);
            output.insert(output.end(), block.begin(), block.end());
            rendered += kBlock;

            const double progress = std::min(1.0, double(rendered) / rampFrames);
            EXPECT_NEAR(ramp.rampRoot(), std::sqrt(starting ? progress : 1.0 - progress), 1e-7) << rendered;
            // (The mean looks back from the present speed: it holds for
            // blocks that end while the ramp still runs.)
            if (ramp.isRamping(starting)) {
                const double moved = double(source.readPosition() - before);
                EXPECT_NEAR(moved, ramp.averageRampSpeed(kBlock, starting) * kBlock, 1.5) << rendered;
            }
        }
        // The ramp ends in the block that holds its last frame.
        EXPECT_GE(rendered, rampFrames);
        EXPECT_LT(rendered, rampFrames + kBlock);
        EXPECT_EQ(ramp.rampRoot(), starting ? 1.0 : 0.0);
        // Two thirds of the ramp, and a start plays on at full speed to the
        // end of its last block.
        const double fullSpeed = starting ? double(rendered) - rampFrames : 0.0;
        EXPECT_NEAR(double(source.readPosition() - 1000000), rampFrames * 2.0 / 3.0 + fullSpeed, 1.0);
        return output;
    }
};

TEST_P(BrakingRampCourse, StopSlowsToStandstillAndFadesOut)
{
    const std::vector<float> output = run(false);
    const qint64 rampFrames = GetParam() / 2;
    for (qint64 n = 0; n < rampFrames - 500; n += 7)
        ASSERT_NEAR(leftAt(output, n), 0.5f, 1e-4f) << n;
    for (qint64 left = 500; left >= 0; left -= 50)
        EXPECT_NEAR(leftAt(output, rampFrames - left), 0.5 * double(left) / 500.0, 2e-3) << left;
    const qint64 rendered = qint64(output.size() / 2);
    for (qint64 n = rampFrames + 16; n < rendered; ++n)
        ASSERT_NEAR(leftAt(output, n), 0.0f, 1e-6f) << n;
}

TEST_P(BrakingRampCourse, StartMirrorsTheStop)
{
    const std::vector<float> output = run(true);
    const qint64 rampFrames = GetParam() / 2;
    for (qint64 n = 0; n <= 500; n += 50)
        EXPECT_NEAR(leftAt(output, n), 0.5 * double(n) / 500.0, 2e-3) << n;
    const qint64 rendered = qint64(output.size() / 2);
    for (qint64 n = 520; n < rendered; n += 7)
        ASSERT_NEAR(leftAt(output, n), 0.5f, 1e-4f) << n;
    EXPECT_GE(rendered, rampFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, BrakingRampCourse, ::testing::Values(44100, 48000, 96000),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "Hz"; });

TEST_F(BrakingRampTest, WithoutEndTimeAStopIsSilentAtOnce)
{
    GeneratedSource source(44100, tone(440, 44100), 5000);
    BrakingRamp ramp(source);
    ramp.setRampState(true);
    setBrakingTimes(500, 0);
    EXPECT_FALSE(ramp.isRamping(false));
    const std::vector<float> out = readRamped(ramp, kBlock, false);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_EQ(ramp.rampRoot(), 0.0);
    EXPECT_FALSE(ramp.isRamping(false));
    EXPECT_EQ(source.readPosition(), 5000);
    EXPECT_EQ(ramp.averageRampSpeed(kBlock, false), 1.0);
}

TEST_F(BrakingRampTest, WithoutBrakingTimesAStartIsAPlainRead)
{
    GeneratedSource source(44100, tone(440, 44100), -100);
    GeneratedSource twin(44100, tone(440, 44100), -100);
    BrakingRamp ramp(source);
    EXPECT_FALSE(ramp.isRamping(true));
    const std::vector<float> out = readRamped(ramp, 1000, true);
    std::vector<float> plain(out.size());
    twin.readFrames(plain.data(), 1000);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(source.readPosition(), 900);
    EXPECT_EQ(ramp.rampRoot(), 1.0);
    EXPECT_EQ(ramp.averageRampSpeed(kBlock, true), 1.0);
}

// Without a start time but with an end time, a start reaches full speed at
// once and plays through the filters: the position moves frame for frame and
// the tone keeps its level.
TEST_F(BrakingRampTest, WithoutStartTimeAStartIsAtFullSpeedAtOnce)
{
    GeneratedSource source(48000, tone(1000, 48000), 7000);
    BrakingRamp ramp(source);
    setBrakingTimes(0, 500);
    const std::vector<float> out = readRamped(ramp, 4800, true);
    EXPECT_EQ(ramp.rampRoot(), 1.0);
    EXPECT_FALSE(ramp.isRamping(true));
    EXPECT_EQ(source.readPosition(), 7000 + 4800);
    double power = 0.0;
    for (qint64 n = 0; n < 4800; ++n)
        power += double(out[size_t(n) * 2]) * out[size_t(n) * 2] + double(out[size_t(n) * 2 + 1]) * out[size_t(n) * 2 + 1];
    EXPECT_NEAR(10.0 * std::log10(power / (4800 * 2) / 0.125), 0.0, 0.1);
    EXPECT_LE(largestStep(out, 0, 4800), toneStep(1000, 48000) * 1.01);
}

TEST_F(BrakingRampTest, AverageSpeedAtEitherEnd)
{
    GeneratedSource source(44100, constant(0.1f), 0);
    BrakingRamp ramp(source);
    setBrakingTimes(300, 300);
    ramp.setRampState(true);
    EXPECT_EQ(ramp.averageRampSpeed(kBlock, true), 1.0);
    EXPECT_EQ(ramp.averageRampSpeed(0, true), 1.0);
    ramp.setRampState(false);
    EXPECT_EQ(ramp.averageRampSpeed(kBlock, false), 0.0);
    // A start from standstill has passed levels 0 to 512 / R: mean speed
    // 2/3 sqrt(512 / R).
    readRamped(ramp, kBlock, true);
    EXPECT_NEAR(ramp.averageRampSpeed(kBlock, true), 2.0 / 3.0 * std::sqrt(512.0 / 13230.0), 1e-9);
}

// A stop begun from plain playback goes on from the audio just played: the
// filters start settled, not from zero or from an old ramp, so the first
// frames step no further than the tone itself does.
TEST_F(BrakingRampTest, StopFromPlaybackStartsWithoutAClick)
{
    for (double hz : {100.0, 1000.0}) {
        SCOPED_TRACE(hz);
        GeneratedSource source(44100, tone(hz, 44100), 3000);
        BrakingRamp ramp(source);
        setBrakingTimes(0, 500);
        // An earlier ramp elsewhere in the track leaves its filters behind.
        ramp.setRampState(true);
        readRamped(ramp, kBlock, false);
        ramp.setRampState(true);
        source.setReadPosition(50000);
        std::vector<float> played(size_t(kBlock) * 2);
        source.readFrames(played.data(), kBlock);

        std::vector<float> out = readRamped(ramp, kBlock, false);
        out.insert(out.begin(), played.end() - 2, played.end());
        EXPECT_LE(largestStep(out, 0, 2), 2.0 * toneStep(hz, 44100));
        EXPECT_LE(largestStep(out, 1, 100), 1.05 * toneStep(hz, 44100));
    }
}

// After a seek the ramp keeps nothing of the old position: neither the
// oversampled frames carried between reads nor the filter histories. It
// renders exactly what a ramp that never read elsewhere renders.
TEST_F(BrakingRampTest, RampReadAfterASeekStartsAfresh)
{
    setBrakingTimes(0, 2000);
    GeneratedSource travelled(44100, tone(440, 44100), 5000);
    BrakingRamp ramp(travelled);
    ramp.setRampState(true);
    for (int i = 0; i < 3; ++i)
        readRamped(ramp, kBlock, false);
    travelled.setReadPosition(400000);
    ramp.setRampState(true);

    GeneratedSource fresh(44100, tone(440, 44100), 400000);
    BrakingRamp freshRamp(fresh);
    freshRamp.setRampState(true);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readRamped(ramp, kBlock, false), readRamped(freshRamp, kBlock, false));
        EXPECT_EQ(travelled.readPosition(), fresh.readPosition());
    }
}

// Reset, as at every open, forgets the old track: a ramp read at the very
// position where the old track's last one left off does not reuse its audio.
TEST_F(BrakingRampTest, ResetForgetsTheOldTrack)
{
    setBrakingTimes(8000, 500);
    GeneratedSource source(44100, tone(440, 44100), 0);
    BrakingRamp ramp(source);
    readRamped(ramp, 64, true); // so slow a start that the position stays at 0
    ASSERT_EQ(source.readPosition(), 0);
    ramp.reset();
    EXPECT_EQ(ramp.rampRoot(), 0.0);
    source.signal = tone(3000, 44100);

    GeneratedSource fresh(44100, tone(3000, 44100), 0);
    BrakingRamp freshRamp(fresh);
    EXPECT_EQ(readRamped(ramp, kBlock, true), readRamped(freshRamp, kBlock, true));
}

// However the renderer cuts its reads, the ramp runs the same course: the
// carry-over picks up where the last read left, without a seam. A request
// above the chunk size is the same as the chunks read one by one.
TEST_F(BrakingRampTest, ReadsOfAnySizeRunTheSameCourse)
{
    setBrakingTimes(0, 2000);
    const qint64 total = 3 * BrakingRamp::kChunkFrames + 100;
    const auto render = [total](const std::vector<qint64> &sizes, qint64 *position, double *root) {
        GeneratedSource source(44100, tone(1000, 44100), 20000);
        BrakingRamp ramp(source);
        ramp.setRampState(true);
        std::vector<float> out;
        for (size_t i = 0; qint64(out.size() / 2) < total; ++i) {
            const qint64 size = std::min(sizes[i % sizes.size()], total - qint64(out.size() / 2));
            const std::vector<float> block = readRamped(ramp, size, false);
            out.insert(out.end(), block.begin(), block.end());
        }
        *position = source.readPosition();
        *root = ramp.rampRoot();
        return out;
    };
    qint64 position = 0;
    double root = 0.0;
    const std::vector<float> reference = render({kBlock}, &position, &root);

    const std::vector<std::vector<qint64>> cuts = {{total}, {1000, 64, 3, 700, 5000}, {BrakingRamp::kChunkFrames + 1}};
    for (const auto &sizes : cuts) {
        SCOPED_TRACE(sizes.front());
        qint64 otherPosition = 0;
        double otherRoot = 0.0;
        const std::vector<float> other = render(sizes, &otherPosition, &otherRoot);
        ASSERT_EQ(other.size(), reference.size());
        for (size_t i = 0; i < other.size(); ++i)
            ASSERT_NEAR(other[i], reference[i], 1e-5f) << i / 2;
        EXPECT_EQ(otherPosition, position);
        EXPECT_NEAR(otherRoot, root, 1e-12);
    }
    qint64 chunkedPosition = 0;
    const std::vector<float> chunked = render({BrakingRamp::kChunkFrames}, &chunkedPosition, &root);
    qint64 wholePosition = 0;
    EXPECT_EQ(render({total}, &wholePosition, &root), chunked);
    EXPECT_EQ(wholePosition, chunkedPosition);
}

// A source with nothing to give ends the ramp where it was heading: a stop at
// standstill, a start under way at full speed. The position stays.
TEST_F(BrakingRampTest, ARampWithNothingToReadEnds)
{
    setBrakingTimes(500, 500);
    for (bool starting : {false, true}) {
        SCOPED_TRACE(starting);
        GeneratedSource source(44100, constant(0.5f), 1000);
        BrakingRamp ramp(source);
        ramp.setRampState(!starting);
        readRamped(ramp, kBlock, starting);
        ASSERT_TRUE(ramp.isRamping(starting));
        const qint64 position = source.readPosition();
        source.dry = true;
        std::vector<float> out(size_t(kBlock) * 2);
        EXPECT_EQ(ramp.readRamped(out.data(), kBlock, starting), 0);
        EXPECT_EQ(ramp.rampRoot(), starting ? 1.0 : 0.0);
        EXPECT_FALSE(ramp.isRamping(starting));
        EXPECT_EQ(source.readPosition(), position);
    }
}

// The engine thread asks whether a deck still brakes or runs up (before a
// synchronised start) while the deck's stream thread ramps.
TEST_F(BrakingRampTest, AnotherThreadReadsTheRampStateWhileItRuns)
{
    setBrakingTimes(100, 100);
    GeneratedSource source(44100, tone(440, 44100), 0);
    BrakingRamp ramp(source);
    std::atomic<bool> sawRamp{false};
    std::atomic<bool> done{false};
    // Starts and stops, until the other thread has seen one run (bounded).
    std::thread stream([&] {
        std::vector<float> out(size_t(kBlock) * 2);
        for (int ramps = 0; ramps < 20 || (!sawRamp.load() && ramps < 2000); ramps += 2) {
            for (const bool starting : {true, false}) {
                ramp.setRampState(!starting);
                while (ramp.isRamping(starting))
                    ramp.readRamped(out.data(), kBlock, starting);
            }
        }
        done.store(true);
    });
    while (!done.load()) {
        const bool braking = ramp.isRamping(false);
        const double root = ramp.rampRoot();
        EXPECT_GE(root, 0.0);
        EXPECT_LE(root, 1.0);
        const double speed = ramp.averageRampSpeed(kBlock, false);
        EXPECT_GE(speed, 0.0);
        EXPECT_LE(speed, 1.0);
        if (braking && root > 0.0 && root < 1.0)
            sawRamp.store(true);
    }
    stream.join();
    EXPECT_TRUE(sawRamp.load());
    // The last ramp was a stop: standstill, from which a start runs up.
    EXPECT_EQ(ramp.rampRoot(), 0.0);
    EXPECT_FALSE(ramp.isRamping(false));
    EXPECT_TRUE(ramp.isRamping(true));
}

TEST_F(BrakingRampTest, ReadingAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    setBrakingTimes(8000, 8000);
    GeneratedSource source(96000, tone(440, 96000), 0);
    BrakingRamp ramp(source);
    std::vector<float> out(size_t(3 * BrakingRamp::kChunkFrames) * 2);
    ramp.readRamped(out.data(), kBlock, true);
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        for (int i = 0; i < 50; ++i) {
            ramp.readRamped(out.data(), i % 5 == 0 ? 3 * BrakingRamp::kChunkFrames : kBlock, i % 2 == 0);
            if (i % 7 == 0)
                source.setReadPosition(i * 1000);
            ramp.averageRampSpeed(kBlock, true);
        }
        ramp.reset();
    }
    EXPECT_EQ(count.total(), 0);
}

} // namespace
} // namespace dj::audio
