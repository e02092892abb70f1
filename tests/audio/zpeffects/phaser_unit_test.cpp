// The phaser unit's sound: notch positions against the all-pass theory, the
// sweep between the depth's ends, glides instead of steps, bounded output at
// the worst settings, and its refusals.

#include "platform/fxpack/phaser.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kRate = 44100.0f;
// The middle of the sweep range 200 Hz .. 4 kHz and its spread to either end.
const double kMiddle = std::sqrt(200.0 * 4000.0);
// The spread is a ratio, not a distance in hertz: the middle is about 894.4 Hz and the spread
// about 4.472, so dividing gives 200 Hz and multiplying gives 4000 Hz.
const double kSpread = std::sqrt(4000.0 / 200.0);

struct UnitDeleter
{
    // The destroy function takes the address of a pointer, so it gets that of the local parameter.
    // unique_ptr does not call the deleter for null.
    void operator()(CPhaserIf *unit) const { destroyPhaserUnit(&unit); }
};
using Unit = std::unique_ptr<CPhaserIf, UnitDeleter>;

Unit makeUnit(int channels, float rate = kRate)
{
    CPhaserIf *unit = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(createPhaserUnit(&unit, rate, channels), kFxNoError);
    return Unit(unit);
}

// The neutral starting point of the tests: no oscillator, no feedback and no cross-channel share,
// with feed-forward and blend at one half each so that the processed and the direct signal can
// cancel. These are not the unit's own defaults, so apply() writes every one of them.
struct Settings
{
    int stages = 4;
    int lfoType = CLfoUnitIf::kLfoNone;
    int phase = 0;
    float depth = 0.0f;
    float rate = 0.0f;
    float feedback = 0.0f;
    float feedForward = 0.5f;
    float blend = 0.5f;
    float lowPass = 0.0f;
    float cross = 0.0f;
    float wetness = 1.0f;
};

void apply(CPhaserIf &unit, const Settings &s)
{
    // The position in this array is the parameter index, so the order must match the unit's
    // numbering: depth is 0, rate 1, feedback 2, and so on up to wetness at 7.
    const float values[CPhaserIf::kNumPhParams] = {s.depth, s.rate,  s.feedback, s.feedForward,
                                                   s.blend, s.lowPass, s.cross, s.wetness};
    for (int i = 0; i < CPhaserIf::kNumPhParams; ++i)
        ASSERT_EQ(unit.setParam(i, values[i]), kFxNoError) << i;
    ASSERT_EQ(unit.setNumberOfStages(s.stages), kFxNoError);
    ASSERT_EQ(unit.setLfoType(s.lfoType), kFxNoError);
    ASSERT_EQ(unit.setPhase(s.phase), kFxNoError);
    // Noise is switched off so that results repeat and tests can demand exact zeros. A failed
    // ASSERT leaves apply() but not the test that called it.
    ASSERT_EQ(unit.setNoiseAddition(false), kFxNoError);
}

// Runs planar channels through the unit in blocks of `block` frames, in place.
void run(CPhaserIf &unit, std::vector<std::vector<float>> &channels, int block = 256)
{
    // The length is taken from the first channel, so there must be at least one and all must be
    // equally long.
    const int frames = int(channels[0].size());
    std::vector<float *> planes(channels.size());
    for (int start = 0; start < frames; start += block) {
        for (size_t c = 0; c < channels.size(); ++c)
            planes[c] = channels[c].data() + start;
        // Input and output are the same planes, so the signal is overwritten. The last block may
        // be shorter: 220500 frames make 861 blocks of 256 and one of 84. The unit keeps its state
        // between the calls.
        ASSERT_EQ(unit.process(planes.data(), planes.data(), std::min(block, frames - start)), kFxNoError);
    }
}

// The unit's impulse response per channel, after its glides have settled.
std::vector<std::vector<float>> impulseResponses(CPhaserIf &unit, int channels, int length = 16384)
{
    // 8192 silent frames, about 0.19 s, let the settings reach their targets. An impulse sent
    // earlier would measure coefficients that are still moving.
    std::vector<std::vector<float>> settle(size_t(channels), std::vector<float>(8192, 0.0f));
    run(unit, settle);
    std::vector<std::vector<float>> response(size_t(channels), std::vector<float>(size_t(length), 0.0f));
    for (auto &channel : response)
        channel[0] = 1.0f;
    // All channels get their impulse at frame 0, so differences between the responses come from
    // the unit.
    run(unit, response);
    return response;
}

// Evaluates the Fourier sum at one frequency, which need not lie on the grid of an FFT. Since the
// impulse has height 1, a result of 1.0 means unchanged level.
double magnitudeAt(const std::vector<float> &response, double hertz)
{
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hertz / kRate);
    std::complex<double> turn = 1.0;
    for (float sample : response) {
        sum += double(sample) * turn;
        // Turning a unit vector by a fixed angle replaces a sine and cosine per sample. At 10 Hz
        // the angle is about 0.0014 radians.
        turn *= step;
    }
    return std::abs(sum);
}

// The deepest point of the response within ±20 % of `near`, in 0.1 % steps.
double deepestAround(const std::vector<float> &response, double near, double *depth)
{
    double best = near;
    double lowest = 1e9;
    // The steps are ratios, so the resolution is the same at 200 Hz and at 4 kHz; one search takes
    // about 400 evaluations. If no notch lies in the range, the lowest point found is returned
    // anyway, so callers judge by position or depth.
    for (double f = near * 0.8; f <= near * 1.2; f *= 1.001) {
        const double magnitude = magnitudeAt(response, f);
        if (magnitude < lowest) {
            lowest = magnitude;
            best = f;
        }
    }
    *depth = lowest;
    return best;
}

// Where N identical first-order all-passes at `breakHz`, mixed half and half
// with their input, cancel it: the total phase is an odd multiple of 180°.
std::vector<double> theoreticalNotches(int stages, double breakHz)
{
    std::vector<double> notches;
    // The tangent accounts for the frequency warping of a digital first-order all-pass, which
    // matters more the closer the break comes to half the sample rate.
    const double t = std::tan(kPi * breakHz / kRate);
    // Each notch needs N equal phase shifts that add up to an odd multiple of 180°. Four stages at
    // 894 Hz give tan(22.5°) and tan(67.5°), hence about 371 Hz and 2145 Hz. The condition leaves
    // out 2k + 1 = N, where the tangent has its pole: three stages yield one notch.
    for (int k = 0; 2 * k + 1 < stages; ++k)
        notches.push_back(kRate / kPi * std::atan(t * std::tan((2 * k + 1) * kPi / (2.0 * stages))));
    return notches;
}

TEST(PhaserUnit, NotchesSitWhereTheAllPassTheoryPutsThem)
{
    for (int stages : {2, 3, 4, 6, 10}) {
        SCOPED_TRACE(stages);
        Unit unit = makeUnit(1);
        Settings settings;
        settings.stages = stages;
        settings.depth = 1.0f; // without an oscillator the sweep holds the middle
        apply(*unit, settings);
        const std::vector<float> response = impulseResponses(*unit, 1)[0];
        const std::vector<double> notches = theoreticalNotches(stages, kMiddle);
        // Integer division matches the loop in theoreticalNotches: 3 stages have 1 notch and 10
        // have 5. The fatal check keeps an empty list from passing unnoticed.
        ASSERT_EQ(int(notches.size()), stages / 2);
        for (double expected : notches) {
            double depth = 0.0;
            const double found = deepestAround(response, expected, &depth);
            // Position is compared as a ratio, so the 5 % allowance is equally strict for low and
            // high notches.
            EXPECT_NEAR(found / expected, 1.0, 0.05) << expected << " Hz";
            EXPECT_LT(depth, 0.03) << expected << " Hz"; // deeper than -30 dB
        }
        // Away from the notches the mix passes the signal.
        EXPECT_NEAR(magnitudeAt(response, 10.0), 1.0, 0.01);
    }
}

TEST(PhaserUnit, TheSweepReachesTheEndsOfItsDepth)
{
    // A standing triangle LFO (rate 0) sits at its low end; a half-cycle phase
    // step puts the second channel at its high end. Two stages notch at the
    // break frequency itself.
    for (float depth : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(depth);
        Unit unit = makeUnit(2);
        Settings settings;
        settings.stages = 2;
        settings.lfoType = CLfoUnitIf::kLfoTriangle;
        // Step 2 is the half cycle between the two channels, so one run measures both ends.
        settings.phase = 2;
        settings.depth = depth;
        apply(*unit, settings);
        const auto responses = impulseResponses(*unit, 2);
        // Depth works as an exponent on the spread. At 1 the ends are 200 Hz and 4000 Hz, at 0.5
        // about 423 Hz and 1891 Hz, and at 0 both fall on the middle.
        const double low = kMiddle / std::pow(kSpread, depth);
        const double high = kMiddle * std::pow(kSpread, depth);
        // Takes the magnitude that deepestAround has to store; this test looks at the position
        // alone.
        double depthDb = 0.0;
        EXPECT_NEAR(deepestAround(responses[0], low, &depthDb) / low, 1.0, 0.05);
        EXPECT_NEAR(deepestAround(responses[1], high, &depthDb) / high, 1.0, 0.05);
    }
}

// Levels over 10 ms windows of a steady sine through the unit.
std::vector<double> windowLevels(CPhaserIf &unit, double hertz, double seconds)
{
    const int frames = int(seconds * kRate);
    std::vector<std::vector<float>> signal(1, std::vector<float>(size_t(frames)));
    for (int i = 0; i < frames; ++i)
        signal[0][size_t(i)] = float(0.5 * std::sin(2.0 * kPi * hertz * i / kRate));
    run(unit, signal);
    std::vector<double> levels;
    // 441 frames hold exactly seven cycles of the 700 Hz tone used below, so the level of a steady
    // tone does not wobble with its phase and the tight 0.1 dB limit can hold.
    const int window = int(0.01 * kRate);
    // The first quarter is skipped while the settings settle. Of the 2 s signal 66150 frames
    // remain, which make 150 windows and cover three sweeps at 2 Hz.
    for (int start = frames / 4; start + window <= frames; start += window) {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
            sum += double(signal[0][size_t(i)]) * signal[0][size_t(i)];
        levels.push_back(std::sqrt(sum / window));
    }
    return levels;
}

// The tone must lie in the path of a notch. With four stages the lower one travels from about 83
// Hz to about 1.7 kHz at full depth and so crosses 700 Hz. Zero depth or no oscillator must leave
// the level still.
TEST(PhaserUnit, TheLfoMovesTheNotchOverASteadyTone)
{
    struct Case
    {
        float depth;
        int lfoType;
        bool swept;
    };
    const Case cases[] = {
        {1.0f, CLfoUnitIf::kLfoSine, true},
        {1.0f, CLfoUnitIf::kLfoSaw, true},
        {0.0f, CLfoUnitIf::kLfoSine, false},
        {1.0f, CLfoUnitIf::kLfoNone, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.lfoType);
        Unit unit = makeUnit(1);
        Settings settings;
        settings.depth = c.depth;
        settings.rate = 2.0f;
        settings.lfoType = c.lfoType;
        apply(*unit, settings);
        const std::vector<double> levels = windowLevels(*unit, 700.0, 2.0);
        const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
        // 20 dB means the loudest window has ten times the level of the quietest, while 0.1 dB is
        // a difference of about one percent.
        const double swingDb = 20.0 * std::log10(*loudest / *quietest);
        if (c.swept)
            EXPECT_GT(swingDb, 20.0);
        else
            EXPECT_LT(swingDb, 0.1);
    }
}

TEST(PhaserUnit, WorstSettingsStayBoundedOnLoudNoise)
{
    struct Case
    {
        int stages;
        int lfoType;
        float rate;
        float lowPass;
        float cross;
    };
    const Case cases[] = {
        {10, CLfoUnitIf::kLfoSine, 20.0f, 0.0f, 0.0f},  {10, CLfoUnitIf::kLfoSaw, 20.0f, 0.0f, 1.0f},
        {1, CLfoUnitIf::kLfoTriangle, 20.0f, 0.9999f, 1.0f}, {0, CLfoUnitIf::kLfoNone, 0.0f, 0.0f, 0.0f},
        {2, CLfoUnitIf::kLfoNone, 0.0f, 0.5f, 0.5f},
    };
    std::mt19937 random(dj::test::testSeed());
    // The generator lives outside the loop, so each case gets a different stretch of full-scale
    // noise.
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stages << " stages, LFO " << c.lfoType);
        Unit unit = makeUnit(2);
        Settings settings;
        settings.stages = c.stages;
        settings.lfoType = c.lfoType;
        settings.rate = c.rate;
        settings.depth = 1.0f;
        // The highest feedback used here, just under the 1.0 that the unit refuses.
        settings.feedback = 0.9999f;
        settings.feedForward = 1.0f;
        settings.blend = 1.0f;
        settings.lowPass = c.lowPass;
        settings.cross = c.cross;
        apply(*unit, settings);
        // Has to follow apply(), which has just set the phase to 0. The two channels now sweep out
        // of step.
        unit->setPhase(1);
        const int seconds = 5;
        std::vector<std::vector<float>> signal(2, std::vector<float>(size_t(seconds * kRate)));
        for (auto &channel : signal) {
            for (float &sample : channel)
                sample = noise(random);
        }
        run(*unit, signal);
        double peak = 0.0;
        std::vector<double> energy(seconds, 0.0);
        for (auto &channel : signal) {
            for (size_t i = 0; i < channel.size(); ++i) {
                // The finite check comes first because std::max(peak, NaN) returns peak, so a NaN
                // would not show in the peak.
                ASSERT_TRUE(std::isfinite(channel[i])) << i;
                peak = std::max(peak, double(std::fabs(channel[i])));
                // Dividing the frame index by 44100 gives the second, from 0 to 4. The energy of
                // both channels goes into the same sum.
                energy[i / size_t(kRate)] += double(channel[i]) * channel[i];
            }
        }
        EXPECT_LT(peak, 24.0); // the loop's resonance tops out near 20 dB
        // Second 1 is the yardstick because second 0 contains the start-up. The factor 1.5 leaves
        // room for the noise and the sweep to vary.
        EXPECT_LT(energy[seconds - 1], 1.5 * energy[1]); // nothing builds up
    }
}

TEST(PhaserUnit, NonFiniteInputNeverLeavesTheUnit)
{
    Unit unit = makeUnit(2);
    // The last value is finite but close to the float limit of about 3.4e38, so it can overflow
    // inside the unit even though it passes a finite check at the input.
    const float wild[] = {std::nanf(""), INFINITY, -INFINITY, 3e38f};
    std::vector<std::vector<float>> signal(2, std::vector<float>(512, 0.25f));
    for (int i = 0; i < 4; ++i)
        signal[size_t(i % 2)][size_t(10 + i)] = wild[i];
    // The four values land at frames 10 to 13, alternating between the channels, all within the
    // first block. A bad value kept in the filter state would spoil the second block too.
    run(*unit, signal);
    for (auto &channel : signal) {
        for (float sample : channel)
            ASSERT_TRUE(std::isfinite(sample));
    }
    // Silencing the output for good would also be finite; the last frame shows that the constant
    // 0.25 still gets through.
    EXPECT_NE(signal[0][511], 0.0f);
}

// The largest sample-to-sample move of a slow sine through the unit while
// `change` is applied halfway, and how far the settled output moved.
struct ChangeResult
{
    double largestStep;
    double settledShift;
};

// Two units get the same settings and the same first half, and one of them is changed in between.
// Any later difference between their outputs is therefore due to the change.
ChangeResult runAcrossChange(const Settings &before, const std::function<void(CPhaserIf &)> &change)
{
    Unit unit = makeUnit(1);
    apply(*unit, before);
    const int half = 16384;
    std::vector<std::vector<float>> first(1, std::vector<float>(half));
    std::vector<std::vector<float>> second(1, std::vector<float>(half));
    std::vector<std::vector<float>> reference(1, std::vector<float>(half));
    // One sine runs across both halves without a break in phase, so the input itself adds no jump
    // at the seam.
    for (int i = 0; i < 2 * half; ++i) {
        const float sample = float(0.5 * std::sin(2.0 * kPi * 100.0 * i / kRate));
        (i < half ? first : second)[0][size_t(i % half)] = sample;
    }
    reference = second;
    Unit unchanged = makeUnit(1);
    apply(*unchanged, before);
    // A copy is needed because run() works in place and the untouched first half is used again for
    // the unit under test.
    std::vector<std::vector<float>> warm = first;
    run(*unchanged, warm);
    run(*unchanged, reference);

    run(*unit, first);
    change(*unit);
    run(*unit, second);
    ChangeResult result{0.0, 0.0};
    // Starting from the last output before the change makes a jump exactly at the seam count.
    float last = first[0].back();
    for (int i = 0; i < half; ++i) {
        result.largestStep = std::max(result.largestStep, double(std::fabs(second[0][size_t(i)] - last)));
        last = second[0][size_t(i)];
    }
    // Comparison starts 8192 frames after the change, when the glide should be over.
    for (int i = half / 2; i < half; ++i)
        result.settledShift = std::max(result.settledShift,
                                       double(std::fabs(second[0][size_t(i)] - reference[0][size_t(i)])));
    return result;
}

TEST(PhaserUnit, SettingChangesGlideInsteadOfStepping)
{
    struct Case
    {
        const char *what;
        Settings before;
        std::function<void(CPhaserIf &)> change;
    };
    // Each base is chosen so that its change is audible: going from dry to wet needs stages that
    // alter the signal, and the other two leave out the direct signal so that the processed path
    // is heard alone.
    Settings dryMix;
    dryMix.stages = 10;
    dryMix.wetness = 0.0f;
    Settings stages;
    stages.stages = 0;
    stages.blend = 0.0f;
    stages.feedForward = 1.0f;
    Settings plain;
    plain.stages = 6;
    plain.blend = 0.0f;
    plain.feedForward = 1.0f;
    const Case cases[] = {
        {"wetness", dryMix, [](CPhaserIf &u) { u.setParam(CPhaserIf::kPhParamWetnessRel, 1.0f); }},
        {"stage count", stages, [](CPhaserIf &u) { u.setNumberOfStages(10); }},
        {"feed-forward", plain, [](CPhaserIf &u) { u.setParam(CPhaserIf::kPhParamFeedForwardRel, 0.0f); }},
        {"blend", plain, [](CPhaserIf &u) { u.setParam(CPhaserIf::kPhParamBlendRel, 1.0f); }},
        {"feedback", plain, [](CPhaserIf &u) { u.setParam(CPhaserIf::kPhParamFeedbackRel, 0.9999f); }},
        {"cross-channel", plain, [](CPhaserIf &u) { u.setParam(CPhaserIf::kPhParamStereoFadeRel, 1.0f); }},
        {"depth", plain,
         [](CPhaserIf &u) {
             // Depth alone would change nothing, because without an oscillator the sweep holds the
             // middle. At rate 0 the triangle stands at its low end, so the break glides from the
             // middle down to 200 Hz.
             u.setLfoType(CLfoUnitIf::kLfoTriangle);
             u.setParam(CPhaserIf::kPhParamLfoDepthRel, 1.0f);
         }},
    };
    // A 100 Hz sine at 0.5 moves at most 0.007 per sample; a step in any of
    // these settings would move it by a tenth or more at once.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ChangeResult result = runAcrossChange(c.before, c.change);
        // About four times the sine's own largest step, yet well below what a sudden change would
        // cause.
        EXPECT_LT(result.largestStep, 0.03);
        if (std::string(c.what) != "cross-channel") { // one channel: nothing to fade across
            // Proves that the change took effect; otherwise a setting that was ignored would pass
            // as perfectly smooth.
            EXPECT_GT(result.settledShift, 0.05);
        }
    }
}

TEST(PhaserUnit, RefusesWhatIsOutsideItsRanges)
{
    Unit unit = makeUnit(2);
    struct Case
    {
        int index;
        float value;
    };
    // Most entries lie just past one end of a range. NaN is listed because it compares false with
    // both limits, so a check that merely rejects "too low" and "too high" would let it in.
    // Indexes 8 and -1 lie outside the eight parameters.
    const Case refused[] = {{0, -0.01f}, {0, 1.01f},    {1, 20.5f},  {2, 1.0f},  {3, -1.0f}, {4, 2.0f},
                            {5, 1.0f},   {6, 1.5f},     {7, NAN},    {1, INFINITY}, {8, 5.0f}, {-1, 0.0f}};
    for (const Case &c : refused) {
        const float before = unit->getParam(c.index);
        EXPECT_EQ(unit->setParam(c.index, c.value), kFxInvalidArgument) << c.index << " " << c.value;
        // A refused call must leave the old value in place. For the two bad indexes this asks that
        // getParam gives the same answer both times.
        EXPECT_EQ(unit->getParam(c.index), before);
    }
    for (int stages : {-1, 11})
        EXPECT_EQ(unit->setNumberOfStages(stages), kFxInvalidArgument);
    // Still the starting count, so neither refused call was clamped to 0 or 10. Both of those ends
    // are accepted below.
    EXPECT_EQ(unit->getNumberOfStages(), 5);
    EXPECT_EQ(unit->setLfoType(4), kFxInvalidArgument);
    EXPECT_EQ(unit->setPhase(-1), kFxInvalidArgument);
    EXPECT_EQ(unit->setNumberOfStages(0), kFxNoError);
    EXPECT_EQ(unit->setNumberOfStages(10), kFxNoError);

    float *none[2] = {nullptr, nullptr};
    std::vector<float> left(8), right(8);
    float *planes[2] = {left.data(), right.data()};
    EXPECT_EQ(unit->process(none, planes, 8), kFxInvalidArgument);
    // An empty block is an error and not a silent success, so callers must skip it themselves.
    EXPECT_EQ(unit->process(planes, planes, 0), kFxInvalidArgument);

    CPhaserIf *made = nullptr;
    EXPECT_EQ(createPhaserUnit(&made, kRate, 0), kFxInvalidArgument);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(createPhaserUnit(&made, 0.0f, 2), kFxInvalidArgument);
    // After the refused creations there is no unit, and destroying null is reported as an error.
    EXPECT_EQ(destroyPhaserUnit(&made), kFxInvalidArgument);
}

TEST(PhaserUnit, StartsWithItsDocumentedSettings)
{
    Unit unit = makeUnit(2);
    // Listed by parameter index, in the same order as in apply(). Hosts that set nothing get these
    // values.
    const float expected[] = {0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f};
    for (int i = 0; i < CPhaserIf::kNumPhParams; ++i)
        EXPECT_FLOAT_EQ(unit->getParam(i), expected[i]) << i;
    EXPECT_EQ(unit->getNumberOfStages(), 5);
    EXPECT_EQ(unit->getPhase(), 1);
    EXPECT_TRUE(unit->getNoiseAddition());
    EXPECT_FALSE(unit->getBypass());
}

TEST(PhaserUnit, BypassPassesAndResetSilences)
{
    Unit unit = makeUnit(2);
    Settings settings;
    // Strong feedback fills the loop with energy, so anything left over after the reset would be
    // heard.
    settings.feedback = 0.9f;
    apply(*unit, settings);
    std::vector<std::vector<float>> signal(2, std::vector<float>(1024, 0.3f));
    run(*unit, signal);

    unit->setBypass(true);
    std::vector<float> left(64, 0.7f), right(64, -0.2f), outLeft(64), outRight(64);
    float *in[2] = {left.data(), right.data()};
    float *out[2] = {outLeft.data(), outRight.data()};
    // Separate output buffers keep the input intact for the comparison, which demands equality bit
    // for bit: bypass may not scale or filter.
    ASSERT_EQ(unit->process(in, out, 64), kFxNoError);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);

    // After a reset, silence in is silence out (noise addition off).
    unit->setBypass(false);
    // Leaving bypass alone would not be enough, since the loop was filled by the 0.3 signal before
    // it.
    unit->reset();
    std::vector<std::vector<float>> silence(2, std::vector<float>(1024, 0.0f));
    run(*unit, silence);
    for (auto &channel : silence)
        EXPECT_EQ(*std::max_element(channel.begin(), channel.end()), 0.0f);

    // The noise addition stays far below anything audible.
    unit->setNoiseAddition(true);
    run(*unit, silence);
    for (auto &channel : silence) {
        for (float sample : channel)
            EXPECT_LT(std::fabs(sample), 1e-15f);
    }
}

TEST(PhaserUnit, TheCrossChannelAmountFadesProcessedSamplesAcross)
{
    for (float cross : {0.0f, 1.0f}) {
        Unit unit = makeUnit(2);
        Settings settings;
        // With no direct signal in the mix and silence on the right input, whatever the right
        // channel carries must have come across from the left.
        settings.blend = 0.0f;
        settings.feedForward = 1.0f;
        settings.cross = cross;
        apply(*unit, settings);
        std::vector<std::vector<float>> signal(2, std::vector<float>(4096, 0.0f));
        for (size_t i = 0; i < signal[0].size(); ++i)
            signal[0][i] = float(std::sin(0.05 * double(i)));
        run(*unit, signal);
        double rightEnergy = 0.0;
        double difference = 0.0;
        // The first 2048 frames are left out while the settings glide to their targets.
        for (size_t i = 2048; i < 4096; ++i) {
            rightEnergy += double(signal[1][i]) * signal[1][i];
            difference += std::fabs(signal[0][i] - signal[1][i]);
        }
        // Exact zero can be demanded because the right input is silent and apply() has switched
        // the noise off.
        if (cross == 0.0f)
            EXPECT_EQ(rightEnergy, 0.0);
        else
            EXPECT_LT(difference, 1e-3); // both channels carry the same processed mix
    }
}

} // namespace
