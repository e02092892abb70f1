/*
 * Checks the loudness meter against values worked out independently from the standard's formulas.
 * measure runs a buffer through a meter and collects its integrated loudness and its range;
 * expectedLoudness computes the integrated value from the tone's segments and channel gains
 * without touching a sample. Other tests use levels simple enough to work out by hand, and pin
 * what silence reads, that block size changes nothing, that damaged samples do little harm and
 * that feeding allocates nothing.
 */
#include "platform/analysis/loudness_meter.h"

#include "tests/support/allocation_checker.h"
#include "tests/support/tonal_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

namespace dj::analysis {
namespace {

using test::AudioBuffer;
using test::ToneSegment;

// What one run of the meter gives. The minimum and maximum are the two ends of the range, or
// kNoLoudness where nothing was measured.
struct Measured
{
    float loudness;
    float range;
    float minimum;
    float maximum;
};

Measured measure(const AudioBuffer &buffer, int blockFrames = 4096)
{
    // The meter is told the buffer's full length in advance, and its last argument stays 4096 even
    // when the test feeds longer blocks.
    LoudnessMeter meter(buffer.sampleRate, buffer.channels, buffer.frames(), 4096);
    EXPECT_EQ(meter.status(), KIT_OK);
    test::forEachPlanarBlock(buffer, blockFrames,
                             [&](const float *const *channels, int frames) { meter.process(channels, frames); });
    Measured out{meter.programmeLoudness(), 0.0f, 0.0f, 0.0f};
    // Returns the range and writes its two ends into the arguments, so it follows the last block
    // like the loudness above.
    out.range = meter.loudnessRange(out.minimum, out.maximum);
    return out;
}

// The power gain of the K-weighting at a frequency, from the two biquads that
// the standard gives for 48 kHz.
double kWeightingPowerGain(double frequency)
{
    // This is the one-sample delay at that frequency, hence the negative angle; the polynomials
    // below can then use it and its square directly.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * frequency / 48000.0);
    auto biquad = [&](double b0, double b1, double b2, double a1, double a2) {
        // std::norm is the squared magnitude, so each stage gives a power gain, and the two in
        // series multiply.
        return std::norm((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    };
    return biquad(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585) *
           biquad(1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
}

// The integrated loudness of a tone fixture as the standard computes it: the
// K-weighted mean square of each channel, weighted by the channel's place as
// BS.1770 gives it for 7.1 (L, R, C, LFE, Ls, Rs, Lss, Rss; the LFE not
// counted, the four surrounds 1.41), over gating blocks of 400 ms every 100 ms,
// then the absolute gate at -70 LUFS and the relative gate 10 LU below.
double expectedLoudness(double frequency, const QVector<ToneSegment> &segments, const QVector<float> &gains)
{
    static const double placeWeights[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41, 1.41, 1.41};
    double channelPower = 0.0;
    for (int c = 0; c < gains.size() && c < 8; ++c)
        channelPower += placeWeights[c] * gains[c] * gains[c];
    // A sine of amplitude 1 has a mean square of 0.5; each segment's squared amplitude scales it
    // further down.
    const double toneGain = 0.5 * kWeightingPowerGain(frequency) * channelPower;
    double total = 0.0;
    for (const ToneSegment &segment : segments)
        total += segment.seconds;
    QVector<double> blocks;
    // Just whole 400 ms blocks count: 10 s gives 97, the last from 9.6 s to 10 s. The small margin
    // keeps that one from being lost to rounding.
    for (int j = 0; 0.1 * j + 0.4 <= total + 1e-9; ++j) {
        double energy = 0.0, start = 0.0;
        for (const ToneSegment &segment : segments) {
            // The part of the segment inside the block, zero or negative when they do not meet. A
            // tone ending at 2 s fills 0.2 s of the block from 1.8 s to 2.2 s, which gets half its
            // energy.
            const double overlap = std::min(start + segment.seconds, 0.1 * j + 0.4) - std::max(start, 0.1 * j);
            if (overlap > 0.0)
                energy += overlap / 0.4 * segment.amplitude * segment.amplitude * toneGain;
            start += segment.seconds;
        }
        blocks.append(energy);
    }
    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        int count = 0;
        for (double energy : blocks) {
            // Silent blocks are dropped before the logarithm, which has no finite value at zero.
            if (energy > 0.0 && -0.691 + 10.0 * std::log10(energy) > threshold) {
                sum += energy;
                ++count;
            }
        }
        // Averages energies, not decibels. At least one block must pass the threshold, or this
        // divides zero by zero.
        return -0.691 + 10.0 * std::log10(sum / count);
    };
    // The inner pass finds the mean above -70, and the outer starts again from all blocks with a
    // gate 10 LU under it. In both two-level fixtures that gate lies about 12 dB below the loud
    // part, so 25 dB down is left out and 8 dB down stays in.
    return gatedMean(gatedMean(-70.0) - 10.0);
}

// Peak amplitude for a level in dB relative to full scale: -20 gives 0.1.
double amplitudeOf(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

TEST(LoudnessMeter, ToneBurstsReadTheLoudnessTheStandardGivesThem)
{
    const QVector<ToneSegment> steady = {{10.0, amplitudeOf(-12.0)}};
    const QVector<ToneSegment> gaps = {{2.0, amplitudeOf(-18.0)}, {3.0, 0.0}, {2.5, amplitudeOf(-18.0)},
                                       {4.0, 0.0}, {2.0, amplitudeOf(-18.0)}};
    // The quiet part is 25 dB down: the relative gate leaves it out.
    const QVector<ToneSegment> twoLevels = {{6.0, amplitudeOf(-15.0)}, {6.0, amplitudeOf(-40.0)},
                                            {3.0, amplitudeOf(-15.0)}};
    // 8 dB down: the relative gate keeps it.
    const QVector<ToneSegment> closeLevels = {{6.0, amplitudeOf(-15.0)}, {6.0, amplitudeOf(-23.0)}};
    const struct
    {
        const char *name;
        double frequency;
        int rate;
        // One gain per channel, so the length of the list also sets the channel count: six gains
        // make a 5.1 file.
        QVector<float> gains;
        QVector<ToneSegment> segments;
    } cases[] = {
        {"1 kHz mono", 1000.0, 44100, {1.0f}, steady},
        {"1 kHz stereo", 1000.0, 48000, {1.0f, 1.0f}, steady},
        {"1 kHz stereo, right 6 dB down", 1000.0, 44100, {1.0f, 0.5f}, steady},
        {"100 Hz stereo", 100.0, 48000, {1.0f, 1.0f}, steady},
        {"100 Hz mono", 100.0, 44100, {1.0f}, steady},
        {"3 kHz stereo", 3000.0, 44100, {0.7f, 1.0f}, steady},
        {"3 kHz mono", 3000.0, 48000, {1.0f}, steady},
        {"1 kHz stereo at 96 kHz", 1000.0, 96000, {0.5f, 1.0f}, steady},
        {"bursts with silence between, mono", 1000.0, 44100, {1.0f}, gaps},
        {"bursts with silence between, stereo", 1000.0, 48000, {1.0f, 1.0f}, gaps},
        {"two levels 25 dB apart", 1000.0, 44100, {1.0f, 1.0f}, twoLevels},
        {"two levels 25 dB apart, 48 kHz", 500.0, 48000, {1.0f}, twoLevels},
        {"two levels 8 dB apart", 1000.0, 48000, {1.0f, 1.0f}, closeLevels},
        {"5.1: LFE not counted, surrounds weighted", 1000.0, 48000, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, steady},
        {"a tone in the LFE channel only, with the others", 1000.0, 48000, {0.1f, 0.1f, 0.0f, 1.0f}, steady},
        {"7.1: the side surrounds weighted as the others", 1000.0, 44100, {1, 1, 1, 0, 1, 1, 1, 1}, steady},
        {"7.1: a tone in the side surrounds only", 1000.0, 48000, {0, 0, 0, 0, 0, 0, 0.5f, 1}, steady},
    };
    double worst = 0.0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = expectedLoudness(c.frequency, c.segments, c.gains);
        const float measured = measure(test::makeToneBursts(c.frequency, c.segments, c.rate, c.gains)).loudness;
        EXPECT_NEAR(measured, expected, 0.1);
        worst = std::max(worst, std::abs(measured - expected));
    }
    std::printf("[ accuracy ] integrated loudness within %.3f LU of the standard's value\n", worst);
}

TEST(LoudnessMeter, AFullScaleSineReadsMinusThreeLufsPerChannelAtOneKilohertz)
{
    // The standard's -0.691 offset cancels the K-weighting's gain at 1 kHz.
    EXPECT_NEAR(measure(test::makeSine(1000.0, 5.0, 48000, 1, 1.0f)).loudness, -3.01, 0.1);
    // Half the amplitude takes off 6.02 dB and a second equal channel adds 3.01, so -6.02 is
    // expected.
    EXPECT_NEAR(measure(test::makeSine(1000.0, 5.0, 48000, 2, 0.5f)).loudness, -3.01 - 6.02 + 3.01, 0.1);
}

TEST(LoudnessMeter, SilenceAndSoundBelowTheAbsoluteGateAreNotMeasured)
{
    // At -75 dBFS the two channels together read about -75 LUFS, 5 below the absolute gate.
    const AudioBuffer cases[] = {
        AudioBuffer{44100, 2, QVector<float>(44100 * 2 * 5, 0.0f)},
        test::makeSine(1000.0, 5.0, 44100, 2, float(amplitudeOf(-75.0))),
        test::makeSine(1000.0, 0.3, 44100, 2, 0.5f), // shorter than one gating block
    };
    for (const AudioBuffer &buffer : cases) {
        const Measured m = measure(buffer);
        EXPECT_EQ(m.loudness, LoudnessMeter::kNoLoudness);
        EXPECT_EQ(m.range, 0.0f);
        // A steady tone also has a range near 0, so it is the ends that tell an unmeasured
        // programme from an even one.
        EXPECT_EQ(m.minimum, LoudnessMeter::kNoLoudness);
        EXPECT_EQ(m.maximum, LoudnessMeter::kNoLoudness);
    }
    // A length of zero and not a single block: reading the loudness straight away must still give
    // the no-loudness mark.
    LoudnessMeter untouched(44100, 2, 0, 4096);
    EXPECT_EQ(untouched.programmeLoudness(), LoudnessMeter::kNoLoudness);
}

TEST(LoudnessMeter, TheRangeSpansTheQuieterAndTheLouderPart)
{
    // One channel at amplitude 0.5 reads -3.01 - 6.02, about -9.03 LUFS.
    const double loud = -3.01 + 20.0 * std::log10(0.5);
    const struct
    {
        const char *name;
        QVector<ToneSegment> segments;
        double minimum;
        double maximum;
    } cases[] = {
        {"one level", {{20.0, 0.5}}, loud, loud},
        {"two levels 10 dB apart", {{20.0, 0.5}, {20.0, 0.5 * amplitudeOf(-10.0)}}, loud - 10.0, loud},
        {"quiet first", {{20.0, 0.5 * amplitudeOf(-10.0)}, {20.0, 0.5}}, loud - 10.0, loud},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Measured m = measure(test::makeToneBursts(1000.0, c.segments, 44100, {1.0f}));
        EXPECT_NEAR(m.minimum, c.minimum, 0.1);
        EXPECT_NEAR(m.maximum, c.maximum, 0.1);
        EXPECT_NEAR(m.range, c.maximum - c.minimum, 0.1);
        // The range must be the difference of the two ends handed out with it, not a separate
        // estimate that merely comes close.
        EXPECT_FLOAT_EQ(m.range, m.maximum - m.minimum);
    }

    // 30 dB down falls under the range's relative gate, 20 LU below the mean:
    // only the fade between the parts, as the 3 s windows see it, widens the range.
    const Measured m =
        measure(test::makeToneBursts(1000.0, {{40.0, 0.5}, {20.0, 0.5 * amplitudeOf(-30.0)}}, 44100, {1.0f}));
    // With 40 of 60 s loud, the mean lies about 1.8 LU under the loud level and the gate about
    // 21.8 under it, well above the quiet part.
    EXPECT_NEAR(m.maximum, loud, 0.1);
    EXPECT_GT(m.minimum, loud - 3.0);
}

TEST(LoudnessMeter, TheBlockSizeDoesNotChangeTheResults)
{
    const AudioBuffer tone = test::makeToneBursts(
        700.0, {{4.0, 0.3}, {1.0, 0.0}, {5.0, 0.1}, {2.0, 0.4}}, 44100, {1.0f, 0.6f});
    const Measured whole = measure(tone, 4096);
    // The longest block is far above the 4096 given to the constructor, so the meter must cope
    // with more frames at once than that.
    for (int block : {1, 1000, 4410, 100000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        const Measured m = measure(tone, block);
        EXPECT_EQ(m.loudness, whole.loudness);
        EXPECT_EQ(m.range, whole.range);
        EXPECT_EQ(m.minimum, whole.minimum);
        EXPECT_EQ(m.maximum, whole.maximum);
    }
}

TEST(LoudnessMeter, DamagedSamplesCountAsSilence)
{
    AudioBuffer tone = test::makeSine(1000.0, 10.0, 44100, 2, 0.5f);
    const float reference = measure(tone).loudness;
    // Samples are interleaved, so the even index damages the left channel and the odd one below
    // the right. A recursive filter that took in a NaN would never get rid of it, and all later
    // blocks would be lost.
    tone.samples[1000] = std::numeric_limits<float>::quiet_NaN();
    tone.samples[200001] = -std::numeric_limits<float>::infinity();
    const Measured m = measure(tone);
    EXPECT_NEAR(m.loudness, reference, 0.05);
    EXPECT_TRUE(std::isfinite(m.range));
}

// Hours of audio take no more memory than seconds: nothing is kept per block.
TEST(LoudnessMeter, FeedingAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const AudioBuffer tone = test::makeSine(1000.0, 20.0, 44100, 2, 0.5f);
    // Made outside the counted scope, since the meter may take memory here but not while it is
    // fed.
    LoudnessMeter meter(44100, 2, tone.frames(), 4096);
    const test::AllocationCount count;
    test::forEachPlanarBlock(tone, 4096, [&](const float *const *channels, int frames) {
        const test::CountAllocationsHere counting;
        meter.process(channels, frames);
    });
    EXPECT_EQ(count.total(), 0);
    // Confirms that the calls counted above did measure the tone: amplitude 0.5 in two channels
    // reads about -6.02 LUFS.
    EXPECT_NEAR(meter.programmeLoudness(), -3.01 + 20.0 * std::log10(0.5) + 3.01, 0.1);
}

} // namespace
} // namespace dj::analysis
