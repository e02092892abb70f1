// The chorus/flanger unit's sound: the modulated delay swings by the set depth
// at the set rate with the set phase between channels, the flanger's comb sits
// where its delay puts it and sweeps, the output stays bounded and finite for
// the worst settings, and knob moves glide.

#include "platform/fxpack/chorus_flanger.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kInvSqrt2 = 0.70710677f;

using Planes = std::vector<std::vector<float>>;

// The nine parameters in unit order.
struct Settings
{
    // Left at these defaults, blend is 0 and feed-forward and wet are 1, so the output is the
    // delayed signal alone. The ramp tests rely on this: they give only depth, rate and delay and
    // let the rest default.
    float depth = 0.0f;
    float rate = 0.0f;
    float delay = 0.0f;
    float feedback = 0.0f;
    float feedForward = 1.0f;
    float blend = 0.0f;
    float lowPass = 0.0f;
    float cross = 0.0f;
    float wet = 1.0f;
};

// Owns one unit for the length of a test. The arrow operator reaches the unit's interface while
// the dot reaches the helpers here, so unit->reset() and unit.run() go to different objects.
// Copying is deleted because two owners would destroy the same unit.
class Unit
{
public:
    explicit Unit(float sampleRate = 44100.0f, int channels = 2) : m_channels(channels)
    {
        // EXPECT is used because the ASSERT macros return from the enclosing function, which a
        // constructor does not allow.
        EXPECT_EQ(createChorusFlangerUnit(&m_unit, sampleRate, channels), 0);
    }
    ~Unit() { destroyChorusFlangerUnit(&m_unit); }
    Unit(const Unit &) = delete;
    Unit &operator=(const Unit &) = delete;

    CChorusFlangerIf *operator->() const { return m_unit; }

    void apply(const Settings &s)
    {
        // The position in this array is the parameter's index in the unit, so the order must stay
        // that of the unit and not just that of the struct.
        const float values[] = {s.depth, s.rate, s.delay, s.feedback, s.feedForward, s.blend, s.lowPass, s.cross,
                                s.wet};
        // A refused value leaves apply() early but does not stop the calling test, which goes on
        // with the failure recorded.
        for (int i = 0; i < CChorusFlangerIf::kNumChFlParams; ++i)
            ASSERT_EQ(m_unit->setParam(i, values[i]), 0) << i;
    }

    // Processes the planes in place, in blocks of 256 frames.
    void run(Planes &planes)
    {
        // The first plane sets the length for all, so the planes must be equally long and there
        // must be at least as many as the unit has channels.
        const int frames = int(planes[0].size());
        std::vector<float *> pointers(static_cast<size_t>(m_channels));
        for (int start = 0; start < frames; start += 256) {
            for (int c = 0; c < m_channels; ++c)
                pointers[size_t(c)] = planes[size_t(c)].data() + start;
            // Input and output are the same pointers, so the unit is also tested for working in
            // place. The last block is shorter if the length is no multiple of 256: 22050 frames
            // give 86 full blocks and one of 34.
            ASSERT_EQ(m_unit->process(pointers.data(), pointers.data(), std::min(256, frames - start)), 0);
        }
    }

private:
    CChorusFlangerIf *m_unit = nullptr;
    int m_channels;
};

Planes sinePlanes(double hertz, double seconds, float sampleRate, int channels = 2, float amplitude = 0.5f)
{
    // The frame count is truncated, so 0.5 seconds at 44100 Hz give 22050 frames. The channels all
    // get the same tone.
    std::vector<float> tone(size_t(seconds * sampleRate));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = amplitude * float(std::sin(2.0 * kPi * hertz * double(i) / sampleRate));
    return Planes(size_t(channels), tone);
}

// A ramp rising by one a frame: through a pure delay line, n - out[n] is the delay in frames.
Planes rampPlanes(int frames, int channels = 2)
{
    std::vector<float> ramp(static_cast<size_t>(frames));
    // A float holds whole numbers exactly up to 16777216, and the longest ramp here, 2.8 seconds
    // at 96000 Hz, ends below 268800, so the input carries no rounding.
    for (int i = 0; i < frames; ++i)
        ramp[size_t(i)] = float(i);
    return Planes(size_t(channels), ramp);
}

double rms(const std::vector<float> &samples, size_t from, size_t to)
{
    // The range includes from and excludes to; from must be the smaller, or the division has no
    // valid count.
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// The delay in frames each output sample of a ramp shows.
std::vector<double> delays(const std::vector<float> &out, size_t from)
{
    std::vector<double> result;
    // The first entry belongs to frame from, not to frame 0. A sample at frame 1000 that reads
    // 911.8 shows a delay of 88.2 frames, which is 2 ms at 44100 Hz.
    for (size_t i = from; i < out.size(); ++i)
        result.push_back(double(i) - double(out[i]));
    return result;
}

TEST(ChorusFlangerUnit, TheDelaySwingsByTheDepthAtTheRate)
{
    struct Case
    {
        float sampleRate;
        Settings settings;
        int lfoType;
    };
    // The three numbers of each case are depth, rate and delay, in seconds, hertz and seconds.
    const Case cases[] = {
        {44100.0f, {0.002f, 1.5f, 0.002f}, CLfoUnitIf::kLfoSine},
        {44100.0f, {0.02f, 4.0f, 0.01f}, CLfoUnitIf::kLfoTriangle},
        {48000.0f, {0.005f, 0.5f, 0.0f}, CLfoUnitIf::kLfoSaw},
        {96000.0f, {0.1f, 2.0f, 0.15f}, CLfoUnitIf::kLfoSine},
        {44100.0f, {0.01f, 3.0f, 0.004f}, CLfoUnitIf::kLfoNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, LFO " << c.lfoType);
        Unit unit(c.sampleRate);
        unit.apply(c.settings);
        unit->setLfoType(c.lfoType);
        unit->setNoiseAddition(false);
        const double seconds = 2.5;
        // The start is left out because the delay line still holds silence there. The longest
        // delay in the table is 0.15 + 0.1 = 0.25 seconds, so 0.3 is enough, and the ramp is made
        // longer by the same amount.
        const size_t settle = size_t(0.3 * c.sampleRate);
        Planes planes = rampPlanes(int((seconds + 0.3) * c.sampleRate));
        unit.run(planes);
        const std::vector<double> measured = delays(planes[0], settle);
        const auto [low, high] = std::minmax_element(measured.begin(), measured.end());
        const double start = double(c.settings.delay) * c.sampleRate;
        // The delay moves upward from its set value and not around it: 2 ms of delay and 2 ms of
        // depth at 44100 Hz run from 88.2 to 176.4 frames. Without an LFO it stands still whatever
        // the depth.
        const double swing = c.lfoType == CLfoUnitIf::kLfoNone ? 0.0 : double(c.settings.depth) * c.sampleRate;
        EXPECT_NEAR(*low, start, 0.5);
        // Half a frame is allowed for small swings, half a percent for large ones: 0.1 seconds at
        // 96000 Hz is a swing of 9600 frames with 48 of tolerance.
        EXPECT_NEAR(*high - *low, swing, std::max(0.5, 0.005 * swing));
        if (swing == 0.0)
            continue;
        // One upward pass through the middle per LFO cycle.
        const double middle = start + swing / 2.0;
        int cycles = 0;
        // Two thresholds keep small wobbles around the middle from counting twice. In the first
        // case the middle is 132.3, so a pass counts above 154.35 and the next can count only
        // after the delay has been below 110.25.
        bool below = measured.front() < middle;
        for (double delay : measured) {
            if (below && delay > middle + swing / 4.0) {
                ++cycles;
                below = false;
            } else if (delay < middle - swing / 4.0) {
                below = true;
            }
        }
        // The measured stretch need not start or end on a cycle, so one pass more or less is
        // allowed: 1.5 Hz over 2.5 seconds is 3.75 cycles, and 3 or 4 passes are accepted.
        EXPECT_NEAR(cycles, c.settings.rate * seconds, 1.0);
    }
}

TEST(ChorusFlangerUnit, ChannelsRunThePhaseStepApart)
{
    const float sampleRate = 44100.0f;
    const Settings settings{0.004f, 2.5f, 0.003f};
    const int quarter = 4410; // a quarter cycle of 2.5 Hz
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        Unit unit(sampleRate);
        unit.apply(settings);
        ASSERT_EQ(unit->setPhase(step), 0);
        unit->setNoiseAddition(false);
        Planes planes = rampPlanes(int(1.5 * sampleRate));
        unit.run(planes);
        const size_t settle = size_t(0.2 * sampleRate);
        const std::vector<double> left = delays(planes[0], settle);
        const std::vector<double> right = delays(planes[1], settle);
        // The right channel now is where the left one will be step quarters later.
        const size_t lead = size_t(step * quarter);
        double worst = 0.0;
        // The end is shortened by the lead so that the left index stays in range. At step 3 the
        // lead is 13230 of 57330 measured frames, which still compares 44100 frames, or two and a
        // half cycles.
        for (size_t i = 0; i + lead < left.size(); ++i)
            worst = std::max(worst, std::fabs(right[i] - left[i + lead]));
        // Half a frame is strict against a swing of 176.4 frames; a wrong quarter would miss by
        // far more.
        EXPECT_LT(worst, 0.5);
    }
}

TEST(ChorusFlangerUnit, TheCombSitsWhereTheDelayPutsIt)
{
    // 1 ms of delay with blend and feed-forward at 1/sqrt(2): notches at 500 Hz
    // and its odd multiples, peaks of sqrt(2) at multiples of 1 kHz.
    struct Case
    {
        double hertz;
        float wet;
        double gain;
    };
    // At 250 Hz the 1 ms delay is a quarter cycle, so two parts of 1/sqrt(2) add up to a gain of
    // 1. At 500 Hz they cancel; with wet at 0.5 the untouched half of the input is left, and with
    // wet at 0 the whole of it.
    const Case cases[] = {
        {500.0, 1.0f, 0.0}, {1500.0, 1.0f, 0.0}, {1000.0, 1.0f, std::sqrt(2.0)},
        {250.0, 1.0f, 1.0}, {500.0, 0.5f, 0.5},  {500.0, 0.0f, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hertz << " Hz, wet " << c.wet);
        Unit unit;
        // The depth of 2 ms has no effect on the result, because the LFO is switched off below and
        // the delay then stays at 1 ms.
        Settings settings{0.002f, 1.0f, 0.001f, 0.0f, kInvSqrt2, kInvSqrt2};
        settings.wet = c.wet;
        unit.apply(settings);
        unit->setLfoType(CLfoUnitIf::kLfoNone);
        Planes planes = sinePlanes(c.hertz, 0.5, 44100.0f);
        unit.run(planes);
        const double in = 0.5 / std::sqrt(2.0);
        // The first 0.1 seconds are skipped as settling time. The remaining 17640 frames hold
        // whole cycles of each tested tone, 100 of them at 250 Hz, so the level does not depend on
        // where the window starts.
        EXPECT_NEAR(rms(planes[0], 4410, planes[0].size()) / in, c.gain, 0.02);
        EXPECT_NEAR(rms(planes[1], 4410, planes[1].size()) / in, c.gain, 0.02);
    }
}

TEST(ChorusFlangerUnit, TheFlangerSweepsItsNotchesThroughATone)
{
    Unit unit;
    ASSERT_EQ(unit->setPreset(2), 0);
    Planes planes = sinePlanes(3000.0, 5.0, 44100.0f);
    unit.run(planes);
    // 10 ms windows over one LFO cycle: the tone falls into a notch and rises on a peak.
    double quietest = 1e9;
    double loudest = 0.0;
    // A window of 441 frames holds exactly 30 cycles of the 3 kHz tone, so a level change between
    // windows comes from the sweep and not from cutting a cycle. The condition admits only full
    // windows.
    for (size_t start = 0; start + 441 <= planes[0].size(); start += 441) {
        const double level = rms(planes[0], start, start + 441);
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    const double in = 0.5 / std::sqrt(2.0);
    EXPECT_LT(quietest, 0.1 * in);
    EXPECT_GT(loudest, 1.3 * in);
}

TEST(ChorusFlangerUnit, WorstSettingsStayBoundedAndFinite)
{
    struct Case
    {
        int channels;
        float sampleRate;
        Settings settings;
    };
    const Case cases[] = {
        {2, 44100.0f, {0.0f, 0.0f, 0.0f, 0.9999f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}},
        {2, 44100.0f, {0.0f, 0.0f, 0.0f, -0.9999f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}},
        {2, 44100.0f, {0.1f, 20.0f, 0.15f, 0.9999f, 1.0f, 1.0f, 0.9999f, 0.5f, 1.0f}},
        {2, 96000.0f, {0.1f, 20.0f, 0.0f, -0.9999f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f}},
        {1, 48000.0f, {0.001f, 7.0f, 0.0001f, 0.9999f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f}},
        {6, 44100.0f, {0.002f, 0.3f, 0.001f, 0.9999f, 1.0f, 1.0f, 0.5f, 1.0f, 1.0f}},
    };
    // One generator serves the cases in turn, so adding, removing or reordering a case changes the
    // noise that the later ones get.
    std::mt19937 random(dj::test::testSeed(7));
    std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, feedback " << c.settings.feedback);
        Unit unit(c.sampleRate, c.channels);
        unit.apply(c.settings);
        // Loud noise, then a loud square wave, then silence; a few NaN and infinite samples on the way.
        const int frames = int(4.0f * c.sampleRate);
        Planes planes(size_t(c.channels), std::vector<float>(size_t(frames)));
        for (auto &plane : planes) {
            for (int i = 0; i < frames; ++i) {
                // The sign flips every 40 frames, which makes a period of 80 frames, or about 551
                // Hz at 44100 Hz.
                const float square = (i / 40) % 2 ? 4.0f : -4.0f;
                plane[size_t(i)] = i < frames / 3 ? noise(random) : (i < 2 * frames / 3 ? square : 0.0f);
            }
            // A fifth of the way lies in the noise and the middle lies in the square wave, so both
            // the NaN and the infinities arrive while the feedback path is loaded, and much of the
            // signal follows them.
            plane[size_t(frames / 5)] = std::nanf("");
            plane[size_t(frames / 2)] = INFINITY;
            plane[size_t(frames / 2 + 1)] = -INFINITY;
        }
        unit.run(planes);
        float peak = 0.0f;
        bool finite = true;
        for (const auto &plane : planes) {
            for (float sample : plane) {
                // Tracked apart from the peak because std::max(peak, NaN) returns peak: a NaN in
                // the output would leave the peak looking normal.
                finite = finite && std::isfinite(sample);
                peak = std::max(peak, std::fabs(sample));
            }
        }
        EXPECT_TRUE(finite);
        // The input reaches 4, so the bound is five times that. A plain linear loop with feedback
        // 0.9999 could build up towards 10000 times its input, so this fails if nothing holds the
        // loop back.
        EXPECT_LT(peak, 20.0f);
    }
}

TEST(ChorusFlangerUnit, ResetSilencesTheTailAndBypassPassesTheInput)
{
    Unit unit;
    unit.apply({0.01f, 1.0f, 0.05f, 0.9f, 1.0f, 1.0f, 0.2f, 0.3f, 1.0f});
    // The silence is compared with exactly 0 below, which added noise would spoil.
    unit->setNoiseAddition(false);
    Planes loud = sinePlanes(440.0, 0.5, 44100.0f);
    unit.run(loud);
    // With feedback 0.9 around a delay of about 50 ms, the echoes would still be clearly there in
    // the half second of silence that follows; only the reset makes it quiet from its first frame.
    ASSERT_EQ(unit->reset(), 0);
    Planes silence(2, std::vector<float>(22050, 0.0f));
    unit.run(silence);
    EXPECT_EQ(*std::max_element(silence[0].begin(), silence[0].end()), 0.0f);
    EXPECT_EQ(*std::min_element(silence[1].begin(), silence[1].end()), 0.0f);

    ASSERT_EQ(unit->setBypass(true), 0);
    EXPECT_TRUE(unit->getBypass());
    const Planes input = sinePlanes(440.0, 0.1, 44100.0f);
    Planes planes = input;
    unit.run(planes);
    // Bypass is compared bit for bit, without a tolerance, so even a gain of almost 1 would fail.
    EXPECT_EQ(planes, input);
}

TEST(ChorusFlangerUnit, KnobMovesGlide)
{
    // A 100 Hz tone 5 ms late is the tone upside down: switching the wet
    // amount or the feed-forward at once would jump by the whole difference.
    struct Case
    {
        int index;
        float from;
        float to;
    };
    const Case cases[] = {
        {CChorusFlangerIf::kChFlParamWetnessRel, 0.0f, 1.0f},
        {CChorusFlangerIf::kChFlParamFeedForwardRel, 0.0f, 1.0f},
        {CChorusFlangerIf::kChFlParamBlendRel, 1.0f, 0.0f},
        {CChorusFlangerIf::kChFlParamFeedbackRel, 0.0f, -0.9f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        Unit unit;
        unit.apply({0.0f, 0.0f, 0.005f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f});
        unit->setParam(c.index, c.from);
        Planes planes = sinePlanes(100.0, 0.6, 44100.0f, 2, 1.0f);
        // The cut at 13312 frames is 52 blocks of 256, so run() ends the first part on a full
        // block and the parameter changes exactly between two blocks.
        Planes first = {std::vector<float>(planes[0].begin(), planes[0].begin() + 13312),
                        std::vector<float>(planes[1].begin(), planes[1].begin() + 13312)};
        Planes second = {std::vector<float>(planes[0].begin() + 13312, planes[0].end()),
                         std::vector<float>(planes[1].begin() + 13312, planes[1].end())};
        unit.run(first);
        // At this frame the undelayed tone stands at about 0.92, so switching the wet amount in
        // one step would show as a jump of about that size, well above the limit of 0.15.
        ASSERT_EQ(unit->setParam(c.index, c.to), 0);
        unit.run(second);
        first[0].insert(first[0].end(), second[0].begin(), second[0].end());
        float steepest = 0.0f;
        // The window reaches 2000 frames, about 45 ms, to either side of the join, so it covers
        // the step at the join itself and the beginning of the glide.
        for (size_t i = 13312 - 2000; i < 13312 + 2000; ++i)
            steepest = std::max(steepest, std::fabs(first[0][i + 1] - first[0][i]));
        // The tone itself moves by at most 0.03 a frame at these levels.
        EXPECT_LT(steepest, 0.15f);
    }
}

TEST(ChorusFlangerUnit, RefusesWhatItCannotTake)
{
    CChorusFlangerIf *unit = nullptr;
    EXPECT_EQ(createChorusFlangerUnit(&unit, 44100.0f, 0), 2);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(createChorusFlangerUnit(&unit, 0.0f, 2), 2);
    EXPECT_EQ(createChorusFlangerUnit(nullptr, 44100.0f, 2), 2);
    // The pointer is still null after the refused creations, so this checks destroying nothing;
    // the next line checks a missing address.
    EXPECT_EQ(destroyChorusFlangerUnit(&unit), 2);
    EXPECT_EQ(destroyChorusFlangerUnit(nullptr), 2);

    Unit good;
    float sample = 0.0f;
    float *two[2] = {&sample, nullptr};
    EXPECT_EQ(good->process(nullptr, nullptr, 16), 2);
    EXPECT_EQ(good->process(two, two, 1), 2); // the second channel is missing
    float left[4] = {};
    float right[4] = {};
    float *planes[2] = {left, right};
    EXPECT_EQ(good->process(planes, planes, 0), 2);
    // Presets run from 0 to 4, so 5 is the first number past the end; for the LFO types, 0 to 3,
    // it is 4.
    EXPECT_EQ(good->setPreset(5), 2);
    EXPECT_EQ(good->setPreset(-1), 2);
    EXPECT_EQ(good->setLfoType(4), 2);
    EXPECT_EQ(good->setPhase(-1), 2);
    // A refused call must leave the state alone: the type and the phase step are still those of a
    // new unit, 0 and 1.
    EXPECT_EQ(good->getLfoType(), 0);
    EXPECT_EQ(good->getPhase(), 1);
}

} // namespace
