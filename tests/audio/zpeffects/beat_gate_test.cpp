// The beat gate at 120 BPM and 44.1 kHz: its on/off pattern to the sample for
// every rate, against a reference computed frame by frame from the beat, both
// when the beat source reports a phase with every block and when it stands
// still and the gate keeps time by itself; edges, smoothing and odd inputs.

#include "platform/fxpack/beat_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dj::fxpack {
namespace {

constexpr int kRate = 44100;
constexpr double kBpm = 120.0;
constexpr double kBeat = 22050.0; // frames per beat at 120 BPM
constexpr int kBlock = 256;

// The gain before smoothing of frame n after a beat, straight from the slice
// pattern: slice k of length L beats, shifted by one slice for a negative entry.
double referenceRaw(long n, int rateIndex, int edge)
{
    const double entry = BeatGate::kSliceBeats[rateIndex];
    const double slice = std::fabs(entry) * kBeat; // frames
    const double position = n + (entry < 0.0 ? slice : 0.0);
    const long k = long(std::floor(position / slice));
    if (k % 2 == 0)
        return 1.0;
    const double since = position - k * slice;
    const double left = slice - since;
    const double fall = edge > since ? (edge - since) / edge : 0.0;
    const double rise = edge > left ? (edge - left) / edge : 0.0;
    return std::max(fall, rise);
}

// The smoothed reference: the mean of the last 40 raw gains, zeros before the start.
std::vector<double> referenceGains(int rateIndex, int frames, int edge = 132)
{
    std::vector<double> gains(static_cast<size_t>(frames));
    double sum = 0.0;
    std::vector<double> raw(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        raw[size_t(n)] = referenceRaw(n, rateIndex, edge);
        sum += raw[size_t(n)] - (n >= 40 ? raw[size_t(n - 40)] : 0.0);
        gains[size_t(n)] = sum / 40.0;
    }
    return gains;
}

// The gains the gate puts on a signal of ones over `frames` frames starting
// on a beat; `reportPhase` gives the beat phase at each block's end, else the
// phase stands at 0 (the gate then runs by itself).
std::vector<double> gateGains(int rateIndex, int frames, bool reportPhase)
{
    BeatGate gate(kRate);
    gate.setRateIndex(rateIndex);
    std::vector<double> gains;
    for (int at = 0; at < frames; at += kBlock) {
        std::vector<float> ones(kBlock, 1.0f), twos(kBlock, 2.0f);
        float *channels[2] = {ones.data(), twos.data()};
        const double end = (at + kBlock) / kBeat;
        gate.process(channels, 2, kBlock, kBpm, reportPhase ? end - std::floor(end) : 0.0, false);
        for (int i = 0; i < kBlock; ++i) {
            EXPECT_FLOAT_EQ(twos[size_t(i)], 2.0f * ones[size_t(i)]);
            gains.push_back(ones[size_t(i)]);
        }
    }
    gains.resize(size_t(frames));
    return gains;
}

TEST(BeatGate, PatternAt120BpmMatchesTheBeatToTheSample)
{
    const int frames = int(2 * kBeat);
    for (int rate = 0; rate < BeatGate::kRateCount; ++rate) {
        const std::vector<double> expected = referenceGains(rate, frames);
        for (bool reportPhase : {true, false}) {
            const std::vector<double> got = gateGains(rate, frames, reportPhase);
            int wrong = 0;
            for (int n = 0; n < frames; ++n) {
                if (std::fabs(got[size_t(n)] - expected[size_t(n)]) > 1e-6 && ++wrong < 4)
                    ADD_FAILURE() << BeatGate::rateText(rate) << (reportPhase ? " reported" : " free") << " frame "
                                  << n << ": " << got[size_t(n)] << " instead of " << expected[size_t(n)];
            }
        }
    }
}

// Landmarks of "1/4" at 120 BPM: a slice is 5512.5 frames; the first mutes at
// frame 5513 and falls to silence over 132 frames (3 ms), the next opens at 11025.
TEST(BeatGate, QuarterSlicesOpenMuteAndOpenAtTheirFrames)
{
    const std::vector<double> gains = gateGains(2, int(kBeat), true);
    const struct
    {
        int frame;
        double gain;
    } cases[] = {{39, 1.0},   {5512, 1.0},  {5513 + 39, 1.0 - (0.5 + 39 / 2.0) / 132.0},
                 {5700, 0.0}, {10900, 0.0}, {11064, 1.0},   {17000, 0.0}, {22049, (132.0 - 20.5) / 132.0}};
    for (const auto &c : cases)
        EXPECT_NEAR(gains[size_t(c.frame)], c.gain, 0.02) << c.frame;
}

TEST(BeatGate, StartsFromSilenceAndEdgesFollowTheRate)
{
    BeatGate gate(kRate);
    EXPECT_EQ(gate.decayLength(), 132);
    EXPECT_EQ(gate.rampLength(), 132);
    EXPECT_EQ(gate.rateIndex(), 2);
    gate.setSampleRate(48000);
    EXPECT_EQ(gate.decayLength(), 144);
    gate.setSampleRate(44100);
    EXPECT_EQ(gate.decayLength(), 132);
    const struct
    {
        double ms;
        double time;
        int length;
    } cases[] = {{0.0, 0.0, 0}, {0.01, 0.01, 0}, {500.0, 500.0, 22050}, {-5.0, 0.0, 0}, {1e30, 60000.0, 2646000},
                 {std::nan(""), 0.0, 0}};
    for (const auto &c : cases) {
        gate.setDecayTime(c.ms);
        EXPECT_EQ(gate.decayTime(), c.time) << c.ms;
        EXPECT_EQ(gate.decayLength(), c.length) << c.ms;
    }
    for (int index : {-3, 9}) {
        gate.setRateIndex(index);
        EXPECT_EQ(gate.rateIndex(), index < 0 ? 0 : 5);
    }
    // The first 40 gains climb in fortieths: the history starts at zero.
    const std::vector<double> gains = gateGains(2, 64, true);
    for (int n = 0; n < 40; ++n)
        EXPECT_NEAR(gains[size_t(n)], (n + 1) / 40.0, 1e-6) << n;
}

// Without a tempo the gate stands: open rates pass, the shifted half mutes;
// odd phases and samples stay finite; a bypassed gate leaves the block.
TEST(BeatGate, OddTemposPhasesAndSamples)
{
    const struct
    {
        int rate;
        double bpm;
        double phase;
        double gain;
    } cases[] = {{2, 0.0, 0.0, 1.0},       {0, 0.0, 0.0, 0.0},  {2, -5.0, 0.0, 1.0},
                 {2, std::nan(""), 0.3, 0.0}, {1, 0.0, std::nan(""), 1.0}, {3, INFINITY, 0.5, 1.0}};
    for (const auto &c : cases) {
        BeatGate gate(kRate);
        gate.setRateIndex(c.rate);
        std::vector<float> block(2048, 0.5f);
        block[100] = std::numeric_limits<float>::quiet_NaN();
        float *channels[1] = {block.data()};
        gate.process(channels, 1, 2048, c.bpm, c.phase, false);
        for (float v : block)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(block.back(), 0.5 * c.gain, 1e-6) << c.rate << " " << c.bpm << " " << c.phase;
    }
    BeatGate gate(kRate);
    std::vector<float> block(kBlock, 0.5f);
    float *channels[1] = {block.data()};
    gate.process(channels, 1, kBlock, kBpm, 0.7, true);
    EXPECT_EQ(block, std::vector<float>(kBlock, 0.5f));
}

} // namespace
} // namespace dj::fxpack
