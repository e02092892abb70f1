// The chain effect: defaults, the on and off ramps, parameter smoothing, the
// mixing of wet and dry, its XML, and copies following their template.

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/zpfilterbase.h"
#include "common/app_settings.h"
#include "tests/audio/zpeffects/effect_xml_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QDomDocument>
#include <QSignalSpy>
#include <QThread>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// The fixture stores this as the output rate. One millisecond is then 48 ramp steps, and since
// ramps step per interleaved sample, those are 24 stereo frames.
constexpr int kRate = 48000;

// A gain stage: its one parameter (0..1000) is the gain in thousandths. It
// counts what the effect asks of it.
class GainFilter : public ZPFilterBase
{
public:
    // Sets up one parameter at 48 kHz stereo, the format the tests feed in.
    GainFilter()
    {
        setFormat(float(kRate), 2);
        initParams(kRows, kInfo, 1);
    }

    QString GetName() const override { return QStringLiteral("Gain"); }
    int GetTypeId() const override { return 0; }
    bool SampleRateChanged(int) override { return true; }

    // The counters are atomic because unitProcess may run on an audio thread of the test while the
    // test's own thread uses the filter.
    std::atomic<int> calls{0};
    // Smoothing sends one frame per step through the chain, so this counts the smoothing steps.
    std::atomic<int> singleFrameCalls{0};
    std::atomic<long long> frames{0};
    // Counts accepted values; a refused one returns before it gets here.
    std::atomic<int> applications{0};
    std::atomic<int> resets{0};

protected:
    bool hasUnit() const override { return true; }
    // The chain hands over one buffer per channel, not interleaved samples. At the default of 1000
    // the gain is 1 and the signal passes unchanged; 500 halves it.
    int unitProcess(float **in, float **out, int count) override
    {
        calls.fetch_add(1);
        singleFrameCalls.fetch_add(count == 1 ? 1 : 0);
        frames.fetch_add(count);
        const float gain = m_gain / 1000.0f;
        for (int c = 0; c < channels(); ++c) {
            for (int f = 0; f < count; ++f)
                out[c][f] = in[c][f] * gain;
        }
        return 0;
    }
    float unitGetParam(int) const override { return m_gain; }
    // Zero means accepted and any other result refused. Both ends of 0..1000 are allowed, and a
    // refused value leaves the gain as it was.
    int unitSetParam(int index, float value) override
    {
        if (index != 0 || value < 0.0f || value > 1000.0f)
            return 2;
        m_gain = value;
        applications.fetch_add(1);
        return 0;
    }
    int unitSetBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        return 0;
    }
    bool unitGetBypass() const override { return m_bypassed; }
    int unitReset() override { return 0; }
    // The effect calls this when its off ramp has played out, which a test expects to happen once
    // per switch-off.
    void clearChainState() override { resets.fetch_add(1); }

private:
    static constexpr FilterParamRow kRows[] = {{0, 0.0f, 1000.0f, 1000.0f, false, false}};
    static constexpr FilterParamInfo kInfo[] = {{0, UnitNumber, "kGain", "is the gain in thousandths"}};
    float m_gain = 1000.0f;
    bool m_bypassed = false;
};

// Plays its input back one second later and nothing else: a chain with a tail.
class EchoFilter : public GainFilter
{
protected:
    int unitProcess(float **in, float **out, int count) override
    {
        // Called for its counters. What it writes to the output is replaced below.
        GainFilter::unitProcess(in, out, count);
        for (int f = 0; f < count; ++f) {
            for (int c = 0; c < 2; ++c) {
                // The new sample is read before the output is written, and the old one leaves the
                // line before its place is taken.
                const float sample = in[c][f];
                out[c][f] = m_line[c][m_at];
                m_line[c][m_at] = sample;
            }
            // Moves on once per frame, after both channels, so they share one position. A line of
            // kRate samples comes round after 48000 frames, which is the one second of delay.
            m_at = (m_at + 1) % kRate;
        }
        return 0;
    }

private:
    // The lines start as zeros, so the first second of output is silence.
    std::vector<float> m_line[2] = {std::vector<float>(kRate), std::vector<float>(kRate)};
    int m_at = 0;
};

// Interleaved stereo frames whose left and right samples differ.
std::vector<float> stereoBlock(int frames, float left = 0.5f, float right = -0.25f)
{
    // The default values and their halves are exact in binary: at a gain of 0.5 they become 0.25
    // and -0.125, so tests can compare whole blocks with EXPECT_EQ.
    std::vector<float> block(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        block[size_t(f) * 2] = left;
        block[size_t(f) * 2 + 1] = right;
    }
    return block;
}

// Calls the DSP callback as the audio library would, with no stream or device: the length is in
// bytes (512 stereo frames are 4096) and the effect comes in as the user pointer. The block is
// processed in place.
void runDsp(CAudioEffectZPEffect &effect, std::vector<float> &block)
{
    CAudioEffectZPEffect::dspProc(0, 0, block.data(), DWORD(block.size() * sizeof(float)), &effect);
}

// The output rate is an application-wide setting that effects read when they time their ramps, so
// it is fixed before a test makes its effects and put back afterwards for other tests in the
// process.
class EffectChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedRate = app_settings::instance().outputSampleRate.load();
        app_settings::instance().outputSampleRate.store(kRate);
    }
    void TearDown() override { app_settings::instance().outputSampleRate.store(m_savedRate); }

    // An effect with one gain filter on knob 1. SetChannel(0) installs nothing
    // but allocates the scratch buffer, as a deck's first install does.
    std::unique_ptr<CAudioEffectZPEffect> gainEffect(GainFilter **filter)
    {
        // The two numbers are the priorities for levels 0 and 1.
        auto effect = std::make_unique<CAudioEffectZPEffect>(12000, 100);
        // The effect takes the filter over in addFilter. The pointer handed out is for reading
        // counters and setting expectations, and the tests do not delete it.
        auto *gain = new GainFilter;
        gain->setParamMapping(1, 1);
        effect->addFilter(gain);
        effect->SetChannel(0);
        *filter = gain;
        return effect;
    }

    int m_savedRate = 44100;
};

TEST_F(EffectChain, ANewEffectHasTheDefaults)
{
    CAudioEffectZPEffect effect(12000, 100);
    EXPECT_TRUE(effect.isAllwayEnabled());
    EXPECT_FALSE(effect.isHidden());
    // Being always on and being switched on are separate flags: a new effect sounds because of the
    // first, although the second is off.
    EXPECT_FALSE(effect.isEnabled());
    EXPECT_FALSE(effect.isCopy());
    EXPECT_EQ(effect.level(), 0.0f);
    EXPECT_EQ(effect.getOnTransitionTime(), 1000);
    EXPECT_EQ(effect.getOffTransitionTime(), 1000);
    EXPECT_TRUE(effect.isSmoothingEnabled());
    EXPECT_EQ(effect.getSmoothFactor(), 0.0f);
    EXPECT_EQ(effect.priorityLevel(), 0);
    EXPECT_EQ(effect.priority(), 12000);
    EXPECT_EQ(effect.priorityValue(1), 100);
    EXPECT_EQ(effect.GetParamCount(), 6);
    // The scratch buffer is not made by the constructor but later, when the effect gets its
    // channel or is switched on.
    EXPECT_EQ(effect.scratchSize(), 0);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(effect.getParamValue(i), 0.0f);
        EXPECT_EQ(effect.currentParamValue(i), 0.0);
        EXPECT_EQ(effect.GetParamMin(i), 0.0f);
        EXPECT_EQ(effect.GetParamMax(i), 1000.0f);
        EXPECT_EQ(effect.GetParamDefault(i), 0.0f);
        EXPECT_EQ(effect.effectText(i), EffectText());
        EXPECT_TRUE(effect.GetParamName(i).startsWith(QStringLiteral("Param ")));
        // The last round asks for the name of index 6, one past the end, which must still differ
        // from the name of index 5.
        EXPECT_NE(effect.GetParamName(i), effect.GetParamName(i + 1));
    }
    // An index outside the six yields 100000 as minimum and as maximum, while its default and its
    // value read as 0.
    EXPECT_EQ(effect.GetParamMin(6), 100000.0f);
    EXPECT_EQ(effect.GetParamMax(-1), 100000.0f);
    EXPECT_EQ(effect.GetParamDefault(6), 0.0f);
}

TEST_F(EffectChain, RangesAndTargetsIgnoreIndexesOutsideTheSix)
{
    CAudioEffectZPEffect effect(12000, 100);
    // The first argument picks what is set: 0 the minimum, 1 the maximum, 2 the default. A 3
    // there, or a parameter index of 6, is ignored.
    effect.SetParamRange(0, 2, 10.0f);
    effect.SetParamRange(1, 2, 20.0f);
    effect.SetParamRange(2, 2, 15.0f);
    effect.SetParamRange(3, 2, 99.0f);
    effect.SetParamRange(0, 6, 99.0f);
    effect.SetParam(6, 99.0f);
    effect.SetParam(2, 17.0f);
    EXPECT_EQ(effect.GetParamMin(2), 10.0f);
    EXPECT_EQ(effect.GetParamMax(2), 20.0f);
    EXPECT_EQ(effect.GetParamDefault(2), 15.0f);
    EXPECT_EQ(effect.getParamValue(2), 17.0f);
    EXPECT_EQ(effect.getParamValue(6), 0.0f);
    effect.ResetParamRanges();
    EXPECT_EQ(effect.GetParamMin(2), 0.0f);
    EXPECT_EQ(effect.GetParamMax(2), 1000.0f);
    EXPECT_EQ(effect.GetParamDefault(2), 0.0f);
    // Resetting the ranges leaves the knob's target alone.
    EXPECT_EQ(effect.getParamValue(2), 17.0f);
}

// Ramps are timed at the output rate, but at least 44100; a time of 0 is a jump.
TEST_F(EffectChain, TheRampStepsFollowTheOutputRate)
{
    struct Case
    {
        int rate;
        int ms;
        float step;
    };
    // The step is one over the number of samples in the ramp: 10 ms at 48000 are 480 samples, so
    // 1/480. At 32000 the floor of 44100 applies, so the step is 1/44100 and not 1/32000.
    const Case cases[] = {
        {48000, 1000, 1.0f / 48000.0f}, {32000, 1000, 1.0f / 44100.0f}, {96000, 1000, 1.0f / 96000.0f},
        {48000, 10, 1.0f / 480.0f},     {48000, 0, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        app_settings::instance().outputSampleRate.store(c.rate);
        CAudioEffectZPEffect effect(12000, 100);
        effect.setOnTransitionTime(c.ms);
        effect.setOffTransitionTime(c.ms);
        EXPECT_FLOAT_EQ(effect.onStep(), c.step);
        EXPECT_FLOAT_EQ(effect.offStep(), c.step);
        // The floor is for the ramps alone; the effect still reports the real rate, 32000
        // included.
        EXPECT_EQ(effect.sampleRate(), double(c.rate));
    }
}

// A step is worked out when a time is set, so a new rate has to set both times again. 100 ms at
// 96000 are 9600 samples.
TEST_F(EffectChain, ASampleRateChangeRetimesTheRamps)
{
    CAudioEffectZPEffect effect(12000, 100);
    QSignalSpy onTimes(&effect, &CAudioEffectZPEffect::notifySetOnTransitionTime);
    QSignalSpy offTimes(&effect, &CAudioEffectZPEffect::notifySetOffTransitionTime);
    effect.setOnTransitionTime(100);
    app_settings::instance().outputSampleRate.store(96000);
    EXPECT_TRUE(effect.SampleRateChanged(96000));
    EXPECT_FLOAT_EQ(effect.onStep(), 1.0f / 9600.0f);
    EXPECT_FLOAT_EQ(effect.offStep(), 1.0f / 96000.0f);
    // One signal comes from setting the time and one from the rate change. The off time was never
    // set here, so it has just the second.
    EXPECT_EQ(onTimes.count(), 2);
    EXPECT_EQ(offTimes.count(), 1);
}

TEST_F(EffectChain, EveryEffectTakesANewIdAndACopyItsTemplates)
{
    CAudioEffectZPEffect first(12000, 100);
    CAudioEffectZPEffect second(12000, 100);
    EXPECT_NE(first.getUniqueId(), second.getUniqueId());
    // Clone hands over a raw pointer that the caller owns.
    std::unique_ptr<IAudioEffect> copy(first.Clone());
    EXPECT_EQ(copy->getUniqueId(), first.getUniqueId());
}

// A deck that plays nothing costs nothing: its chain rests once nothing went
// in or came out for longer than any tail lasts, and wakes with the next
// sound. An echo still under way is never cut.
TEST_F(EffectChain, AQuietChainRestsAfterItsTailAndWakesWithTheNextSound)
{
    CAudioEffectZPEffect effect(12000, 100);
    effect.addFilter(new EchoFilter);
    effect.SetChannel(0);
    effect.setOnTransitionTime(0);
    // Blocks of 10 ms, so 100 of them are one second.
    const int frames = kRate / 100;
    const std::vector<float> silence = stereoBlock(frames, 0.0f, 0.0f);
    std::vector<float> block = silence;
    // Processing overwrites the block, so silence is copied in again before each run. The loudest
    // sample of all runs tells whether an echo came out.
    auto silentBlocks = [&](int blocks) {
        float loudest = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            std::copy(silence.begin(), silence.end(), block.begin());
            runDsp(effect, block);
            for (const float sample : block)
                loudest = std::max(loudest, std::fabs(sample));
        }
        return loudest;
    };
    const std::vector<float> loud = stereoBlock(frames);
    std::vector<float> sound = loud;
    // The totals are read after the counted part, because the test's own checks may allocate.
    const dj::test::AllocationCount count;
    float echo = 0.0f, resumedEcho = 0.0f;
    long long resting = 0, restingAfter = 0, woken = 0;
    {
        // Resting and waking are audio-thread paths: neither allocates.
        const dj::test::CountAllocationsHere counting;
        runDsp(effect, sound);
        // One and a half seconds, long enough for the echo of the block above to come out at its
        // full 0.5.
        echo = silentBlocks(150);
        silentBlocks(1010); // ten seconds of silence after the echo
        resting = effect.processedBlocks();
        // The count of processed blocks must stand still over these two seconds, which shows that
        // the chain is resting.
        silentBlocks(200);
        restingAfter = effect.processedBlocks();
        // The first run replaced the contents with the chain's output, so the sound has to be
        // filled in again.
        std::copy(loud.begin(), loud.end(), sound.begin());
        runDsp(effect, sound);
        woken = effect.processedBlocks();
        // The echo lies exactly 100 blocks behind its sound, so it arrives in the last of these.
        // It shows that the block that woke the chain went into the filter and was not lost.
        resumedEcho = silentBlocks(100);
    }
    EXPECT_FLOAT_EQ(echo, 0.5f) << "the echo comes a second later";
    EXPECT_EQ(restingAfter, resting);
    EXPECT_EQ(woken, resting + 1);
    EXPECT_EQ(sound, silence) << "the chain played it: the echo holds it back";
    EXPECT_FLOAT_EQ(resumedEcho, 0.5f);
    // Not all builds can count allocations, so a zero means something just where counting is
    // available.
    if (dj::test::allocationCountingAvailable()) {
        EXPECT_EQ(count.total(), 0);
    }
}

// With no filter there is no wet signal to fade in, so the level stays at 0 in all four
// combinations of the two flags, and a moved knob changes nothing.
TEST_F(EffectChain, WithoutFiltersTheSignalIsUntouched)
{
    for (const bool always : {true, false}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(testing::Message() << "always " << always << ", enabled " << enabled);
            CAudioEffectZPEffect effect(12000, 100);
            effect.SetChannel(0);
            effect.setAllwayEnabled(always);
            effect.SetEnabled(enabled);
            effect.SetParam(0, 700.0f);
            std::vector<float> block = stereoBlock(512);
            runDsp(effect, block);
            EXPECT_EQ(block, stereoBlock(512));
            EXPECT_EQ(effect.level(), 0.0f);
        }
    }
}

// A time of 0 gives a step of 1, so the level is at its end before the first sample is mixed and
// no dry sample slips through.
TEST_F(EffectChain, AnOnTimeOfZeroMakesTheFirstSampleWet)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setOnTransitionTime(0);
    effect->setSmoothingEnabled(false);
    effect->SetParam(0, 500.0f);
    std::vector<float> block = stereoBlock(64);
    runDsp(*effect, block);
    EXPECT_EQ(block, stereoBlock(64, 0.25f, -0.125f));
    EXPECT_EQ(effect->level(), 1.0f);
}

// The level moves once per sample, left and right of a frame in turn.
TEST_F(EffectChain, TheOnRampMixesWetIntoDrySampleBySample)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setOnTransitionTime(1); // 48 samples at 48 kHz
    effect->setSmoothingEnabled(false);
    effect->SetParam(0, 500.0f); // wet is half the dry signal
    // The block is 64 samples long, more than the 48 of the ramp, so its tail checks that the
    // level stops at 1. Both channels carry 1.0 so that the expected output depends on the sample
    // number alone.
    std::vector<float> block = stereoBlock(32, 1.0f, 1.0f);
    runDsp(*effect, block);
    for (int sample = 0; sample < 64; ++sample) {
        SCOPED_TRACE(sample);
        // The level moves before it is used, hence the + 1: sample 0 is mixed at 1/48 and gives
        // about 0.9896, sample 47 is the first at full level and gives 0.5.
        const float level = std::min((sample + 1) / 48.0f, 1.0f);
        EXPECT_NEAR(block[size_t(sample)], 1.0f - 0.5f * level, 1e-5f);
    }
    EXPECT_EQ(effect->level(), 1.0f);
}

TEST_F(EffectChain, WetAndDryAreExactAtLevelOneAndZero)
{
    // The values include a tiny one and one beyond full scale. Mixing as dry plus a share of the
    // difference could lose their last bits, so the two ends of the ramp must give the wet and the
    // dry sample bit for bit.
    const float samples[] = {0.1f, -0.7f, 1e-20f, 0.333333f, -1.0f, 3.5f};
    for (const float value : samples) {
        SCOPED_TRACE(value);
        GainFilter *gain = nullptr;
        auto effect = gainEffect(&gain);
        effect->setSmoothingEnabled(false);
        effect->setOnTransitionTime(0);
        effect->setOffTransitionTime(0);
        // While an effect is always on, switching it off would not fade it out, so the flag is
        // cleared for the second half of the test.
        effect->setAllwayEnabled(false);
        effect->SetEnabled(true);
        effect->SetParam(0, 300.0f);
        std::vector<float> block = stereoBlock(16, value, -value);
        runDsp(*effect, block);
        const float wet = value * 0.3f;
        EXPECT_EQ(block, stereoBlock(16, wet, -wet));

        effect->SetEnabled(false);
        block = stereoBlock(16, value, -value);
        runDsp(*effect, block);
        EXPECT_EQ(block, stereoBlock(16, value, -value));
        EXPECT_EQ(effect->level(), 0.0f);
    }
}

// SetParam sets a target; the current value follows when a block is processed. Without smoothing
// it jumps there before the chain runs, so the whole block is one call.
TEST_F(EffectChain, WithoutSmoothingAMoveIsAppliedOncePerBlock)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setSmoothingEnabled(false);
    effect->SetParam(0, 1000.0f);
    std::vector<float> block = stereoBlock(512);
    runDsp(*effect, block);
    EXPECT_EQ(effect->currentParamValue(0), 1000.0);
    EXPECT_EQ(gain->GetParam(0), 1000.0f);
    EXPECT_EQ(gain->calls.load(), 1);
    EXPECT_EQ(gain->frames.load(), 512);
    // The same target again applies nothing.
    const int applied = gain->applications.load();
    runDsp(*effect, block);
    // An unchanged knob must not set the filter's parameter again with each block.
    EXPECT_EQ(gain->applications.load(), applied);
}

// 0 to 1000 at a factor of 0.01 is 100000 steps of one frame each; then the
// rest of the block goes through at once.
TEST_F(EffectChain, ASmoothedMoveStepsOneFactorPerFrame)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setSmoothFactor(0.01f);
    effect->SetParam(0, 1000.0f);
    std::vector<float> block = stereoBlock(4096);
    int blocks = 0;
    // The move needs 25 blocks, since 100000 / 4096 is about 24.4. The limit of 100 makes a knob
    // that never arrives fail the checks below instead of hanging the test.
    while (effect->currentParamValue(0) != 1000.0 && blocks < 100) {
        block = stereoBlock(4096);
        runDsp(*effect, block);
        ++blocks;
    }
    EXPECT_EQ(effect->currentParamValue(0), 1000.0);
    EXPECT_EQ(gain->singleFrameCalls.load(), 100000);
    // No frame is skipped or run twice when a block is split. In the 25th block 1696 single frames
    // finish the move, and the other 2400 go through in one call.
    EXPECT_EQ(gain->frames.load(), 4096LL * blocks);
    EXPECT_EQ(gain->GetParam(0), 1000.0f);
    // Once there, a block is one chain call again.
    const int calls = gain->calls.load();
    runDsp(*effect, block);
    EXPECT_EQ(gain->calls.load(), calls + 1);
}

// A target no further away than one step is not approached at all, so here the knob stays at 0 and
// the filter hears nothing.
TEST_F(EffectChain, ATargetWithinTheFactorWaitsUntilItMovesFurther)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setSmoothFactor(10.0f);
    effect->SetParam(0, 5.0f);
    std::vector<float> block = stereoBlock(64);
    runDsp(*effect, block);
    EXPECT_EQ(effect->currentParamValue(0), 0.0);
    EXPECT_EQ(gain->applications.load(), 0);

    // One step of 10, then the remaining 5 at once.
    effect->SetParam(0, 15.0f);
    runDsp(*effect, block);
    EXPECT_EQ(effect->currentParamValue(0), 15.0);
    EXPECT_EQ(gain->GetParam(0), 15.0f);
    // The first application sets 10 and covers one frame, the second sets 15 for the other 63.
    EXPECT_EQ(gain->applications.load(), 2);
    EXPECT_EQ(gain->singleFrameCalls.load(), 1);
}

TEST_F(EffectChain, SwitchingOffDuringASmoothedMoveEndsDryAndResetsOnce)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setAllwayEnabled(false);
    effect->setOnTransitionTime(0);
    effect->setOffTransitionTime(1); // 48 samples: 24 frames
    effect->setSmoothFactor(0.01f);
    effect->SetEnabled(true);
    effect->SetParam(0, 1000.0f);
    // Both blocks are made before counting starts, as creating them allocates.
    std::vector<float> block = stereoBlock(256);
    std::vector<float> fading = stereoBlock(256);
    {
        // The frame-by-frame smoothing, the off ramp and the chain reset allocate nothing.
        const dj::test::AllocationCount count;
        runDsp(*effect, block);
        ASSERT_EQ(effect->level(), 1.0f);
        effect->SetEnabled(false);
        // The knob is still at about 2.56 of 1000, so in this block the smoothing and the off ramp
        // run at the same time.
        runDsp(*effect, fading);
        EXPECT_EQ(count.total(), 0);
    }
    block = fading;
    EXPECT_EQ(effect->level(), 0.0f);
    EXPECT_EQ(gain->resets.load(), 1);
    // The off ramp takes 48 samples (give or take the rounding of its step);
    // dry from then on.
    const std::vector<float> dry = stereoBlock(256);
    // Starts two samples after the nominal end of the ramp, to leave room for that rounding.
    EXPECT_TRUE(std::equal(block.begin() + 50, block.end(), dry.begin() + 50));
    // The first sample is mixed at a level of about 47/48, so it is still almost wholly wet.
    EXPECT_NE(block[0], dry[0]);

    // Off and silent: blocks pass without reaching the filters.
    const int calls = gain->calls.load();
    block = stereoBlock(256);
    runDsp(*effect, block);
    EXPECT_EQ(block, dry);
    EXPECT_EQ(gain->calls.load(), calls);
    // The chain was cleared when the ramp ended, and a block passing through an effect that is off
    // must not clear it again.
    EXPECT_EQ(gain->resets.load(), 1);
}

// A block larger than the scratch buffer goes through in pieces, without allocating.
TEST_F(EffectChain, ABlockLargerThanTheScratchBufferGoesThroughInPieces)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setSmoothingEnabled(false);
    effect->setOnTransitionTime(0);
    effect->SetParam(0, 500.0f);
    const int scratch = effect->scratchSize();
    // The size counts floats, so the buffer holds 4800 stereo frames, and the 9600 frames below
    // need exactly two passes.
    ASSERT_EQ(scratch, 9600);
    const int frames = scratch; // twice the scratch buffer's stereo frames
    std::vector<float> block = stereoBlock(frames);
    {
        const dj::test::AllocationCount count;
        runDsp(*effect, block);
        EXPECT_EQ(count.total(), 0);
    }
    // Every frame is halved, so the two pieces meet without a gap or an overlap.
    EXPECT_EQ(block, stereoBlock(frames, 0.25f, -0.125f));
    EXPECT_EQ(gain->calls.load(), 2);
    EXPECT_EQ(effect->scratchSize(), scratch);
}

// A decoding float stream of the no-sound device whose every frame holds the
// same values, one per channel.
class ConstantStream
{
public:
    explicit ConstantStream(std::vector<float> frame) : m_frame(std::move(frame))
    {
        // Device 0 is the library's no-sound device. Initialising it again fails when an earlier
        // stream has done so already, and then it just has to be selected for this thread.
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        // A decoding stream plays nowhere: its data is produced when it is pulled, and DSPs on the
        // channel run within that pull, on the calling thread.
        m_stream = BASS_StreamCreate(DWORD(kRate), DWORD(m_frame.size()), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                     &ConstantStream::proc, this);
    }
    ~ConstantStream() { BASS_StreamFree(m_stream); }
    // The stream keeps this object's address as its user pointer, so a copy would leave the
    // callback reading the wrong object and would free the stream twice.
    ConstantStream(const ConstantStream &) = delete;
    ConstantStream &operator=(const ConstantStream &) = delete;

    HSTREAM stream() const { return m_stream; }
    // The result is cut to what was delivered, so callers check its size before trusting the
    // contents.
    std::vector<float> pull(int frames) const
    {
        std::vector<float> out(size_t(frames) * m_frame.size());
        const DWORD got = BASS_ChannelGetData(m_stream, out.data(), DWORD(out.size() * sizeof(float)));
        out.resize(got / sizeof(float));
        return out;
    }

private:
    // Static because the library takes a plain function pointer. Filling starts at the first
    // channel in each call, which is right as long as whole frames are asked for.
    static DWORD proc(HSTREAM, void *buffer, DWORD length, void *user)
    {
        const auto *self = static_cast<ConstantStream *>(user);
        auto *out = static_cast<float *>(buffer);
        const size_t samples = length / sizeof(float);
        for (size_t i = 0; i < samples; ++i)
            out[i] = self->m_frame[i % self->m_frame.size()];
        return DWORD(samples * sizeof(float));
    }

    std::vector<float> m_frame;
    HSTREAM m_stream = 0;
};

// The stereo chain on channels of other widths: the channels of a wider one
// from the chosen first one go through it and the rest pass dry (an output
// whose signal sits on channels 3 and 4, or on the last one); a mono channel
// feeds both of its inputs.
TEST_F(EffectChain, TheChainRunsOnItsChannelsOfAWiderChannel)
{
    struct Case
    {
        std::vector<float> frame;
        int first;
        std::vector<float> expected;
    };
    // At half gain, starting at channel index 2 halves 0.75 and 1.0 and leaves the first two dry.
    // From index 3 just the last channel remains, and it is treated like a mono one: it feeds both
    // inputs, and 1.0 becomes 0.5.
    const Case cases[] = {
        {{0.5f, -0.25f, 0.75f, 1.0f}, 0, {0.25f, -0.125f, 0.75f, 1.0f}},
        {{0.5f, -0.25f, 0.75f, 1.0f}, 2, {0.5f, -0.25f, 0.375f, 0.5f}},
        {{0.5f, -0.25f, 0.75f, 1.0f}, 3, {0.5f, -0.25f, 0.75f, 0.5f}},
        {{0.5f, -0.25f}, 0, {0.25f, -0.125f}},
        {{0.5f}, 0, {0.25f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.size() << " from " << c.first);
        ConstantStream stream(c.frame);
        ASSERT_NE(stream.stream(), 0u);
        GainFilter *gain = nullptr;
        auto effect = gainEffect(&gain);
        effect->setFirstChannel(c.first);
        effect->setSmoothingEnabled(false);
        effect->setOnTransitionTime(0);
        effect->SetParam(0, 500.0f);
        effect->SetChannel(stream.stream());
        // Guards the rest: with no DSP on the channel the pull would give the dry frame.
        ASSERT_NE(effect->dsp(), 0u);
        const std::vector<float> out = stream.pull(256);
        ASSERT_EQ(out.size(), 256 * c.frame.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], c.expected[i % c.expected.size()]) << i;
        // One chain frame per stream frame, whatever the number of channels.
        EXPECT_EQ(gain->frames.load(), 256);
        // The effect leaves the channel while the stream still exists.
        effect->SetChannel(0);
    }
}

// An effect holds a DSP on its channel only while it sounds: from being
// switched on until its off ramp has played out, or while it is always on.
TEST_F(EffectChain, AnEffectHoldsItsChannelDspOnlyWhileItSounds)
{
    ConstantStream stream({0.5f, -0.25f});
    ASSERT_NE(stream.stream(), 0u);
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->setAllwayEnabled(false);
    effect->setSmoothingEnabled(false);
    effect->setOnTransitionTime(0);
    // 5 ms are 240 samples, or 120 stereo frames.
    effect->setOffTransitionTime(5);
    effect->SetParam(0, 500.0f);
    effect->SetChannel(stream.stream());
    // An empty result counts as a failure, so a pull that delivered nothing cannot pass for the
    // expected signal.
    const auto allAre = [](const std::vector<float> &out, float left, float right) {
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != (i % 2 == 0 ? left : right))
                return false;
        }
        return !out.empty();
    };
    // Giving an effect that is off a channel installs no DSP, so the stream comes out dry.
    EXPECT_EQ(effect->dsp(), 0u);
    EXPECT_TRUE(allAre(stream.pull(256), 0.5f, -0.25f));

    effect->SetEnabled(true);
    ASSERT_NE(effect->dsp(), 0u);
    EXPECT_TRUE(allAre(stream.pull(256), 0.25f, -0.125f));

    effect->SetEnabled(false);
    EXPECT_NE(effect->dsp(), 0u) << "the off ramp still sounds";
    stream.pull(1024); // longer than the 5 ms ramp
    // The DSP is taken off some time after the pull that ended the ramp, not within it, hence the
    // wait.
    ASSERT_TRUE(dj::test::waitFor([&] { return effect->dsp() == 0u; }));
    EXPECT_TRUE(allAre(stream.pull(256), 0.5f, -0.25f));

    effect->setAllwayEnabled(true);
    // The channel was remembered while the effect was off, so turning the flag on installs the DSP
    // without another SetChannel.
    EXPECT_NE(effect->dsp(), 0u);
    effect->SetChannel(0);
}

// No block runs in this test, yet the text shows 500.00: it follows the knob's target, not the
// smoothed value that processing has reached.
TEST_F(EffectChain, TheValueTextComesFromTheNamedFilterParameter)
{
    GainFilter *gain = nullptr;
    auto effect = gainEffect(&gain);
    effect->SetParam(0, 500.0f);
    // Until a source is chosen the text is empty.
    EXPECT_EQ(effect->GetParamText(0), QString());
    struct Case
    {
        EffectText source;
        QString text;
    };
    // The pair names a filter in the chain and a parameter of it, both from 0. The chain has one
    // filter with one parameter, so anything but 0;0 finds nothing and gives an empty text.
    const Case cases[] = {
        {{0, 0}, QStringLiteral("500.00")},
        {{1, 0}, QString()},
        {{0, 1}, QString()},
        {{-1, -1}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source.filterIndex << ";" << c.source.paramIndex);
        effect->setCurrentEffectText(0, c.source);
        EXPECT_EQ(effect->GetParamText(0), c.text);
    }
    EXPECT_EQ(effect->GetParamText(6), QString());
}

// Processing goes from filter to filter through nextFilter, so the links must agree with the list
// after each edit, and the last filter must link to nothing.
TEST_F(EffectChain, ChainEditsRelinkTheFilters)
{
    CAudioEffectZPEffect effect(12000, 100);
    auto *a = new GainFilter;
    auto *b = new GainFilter;
    auto *c = new GainFilter;
    EXPECT_TRUE(effect.addFilter(a));
    EXPECT_TRUE(effect.addFilter(b));
    // A filter already in the chain is refused; linked twice, it would make the chain a loop.
    EXPECT_FALSE(effect.addFilter(a));
    EXPECT_TRUE(effect.addFilter(c));
    EXPECT_EQ(effect.getFilters(), (QVector<ZPFilterBase *>{a, b, c}));
    EXPECT_EQ(a->nextFilter(), b);
    EXPECT_EQ(c->nextFilter(), nullptr);

    EXPECT_TRUE(effect.swapFilters(0, 2));
    EXPECT_EQ(effect.getFilters(), (QVector<ZPFilterBase *>{c, b, a}));
    EXPECT_EQ(c->nextFilter(), b);
    EXPECT_EQ(b->nextFilter(), a);
    EXPECT_EQ(a->nextFilter(), nullptr);

    EXPECT_FALSE(effect.removeFilter(-1));
    // Taking out the middle one has to join its neighbours, so c now leads to a.
    EXPECT_TRUE(effect.removeFilter(1));
    EXPECT_EQ(effect.getFilters(), (QVector<ZPFilterBase *>{c, a}));
    EXPECT_EQ(c->nextFilter(), a);
    EXPECT_TRUE(effect.removeFilter(0));
    // The indexes move up after a removal, so the same index removes the next filter.
    EXPECT_TRUE(effect.removeFilter(0));
    EXPECT_TRUE(effect.getFilters().isEmpty());
}

// A filter may have missed tempo changes while the effect was off, so switching on tells it and
// switching off does not.
TEST_F(EffectChain, SwitchingOnTellsTheFiltersTheTempo)
{
    struct TempoFilter : GainFilter
    {
        int tempoChanges = 0;
        void TempoChanged() override { ++tempoChanges; }
    };
    CAudioEffectZPEffect effect(12000, 100);
    auto *filter = new TempoFilter;
    effect.addFilter(filter);
    EXPECT_TRUE(effect.SetEnabled(true));
    EXPECT_TRUE(effect.SetEnabled(false));
    EXPECT_EQ(filter->tempoChanges, 1);
}

TEST_F(EffectChain, PriorityLevels)
{
    CAudioEffectZPEffect effect(12000, 100);
    QSignalSpy spy(&effect, &CAudioEffectZPEffect::notifySetPriority);
    effect.setPriorityLevel(1);
    EXPECT_EQ(effect.priorityLevel(), 1);
    EXPECT_EQ(effect.priority(), 100);
    effect.setPriorityLevel(2);
    effect.setPriorityLevel(-5);
    // Levels other than 0 and 1 are ignored, and the level stays where it was.
    EXPECT_EQ(effect.priorityLevel(), 1);
    effect.setPriorityValue(1, 250);
    EXPECT_EQ(effect.priority(), 250);
    // One signal for the one change of level: the two ignored calls and the new value for level 1
    // send none.
    EXPECT_EQ(spy.count(), 1);
}

// The caller supplies the document, since the element is a node of it. Both texts go into one
// arg() call, so a percent sign within the first is not taken for a placeholder.
QDomElement effectElement(QDomDocument &document, const QString &attributes, const QString &children = QString())
{
    return test::parsedElement(document, QStringLiteral("<effect %1>%2</effect>").arg(attributes, children));
}

TEST_F(EffectChain, LoadXmlReadsTheEffectAttributes)
{
    QDomDocument document;
    // The attribute numbers count from 1, so effect-param-text1 is the text of knob index 0. Any
    // positive number, such as the 3 for hidden, counts as set.
    QDomElement element = effectElement(
        document, QStringLiteral("name=\"Echo\" priority=\"1\" always=\"0\" hidden=\"3\" on-transition-time=\"2\" "
                                 "off-transition-time=\"500\" effect-param-text1=\"0;2\" smooth-factor=\"0.5\""));
    CAudioEffectZPEffect effect(12000, 100);
    QSignalSpy texts(&effect, &CAudioEffectZPEffect::notifyTextParamChanged);
    QSignalSpy factors(&effect, &CAudioEffectZPEffect::notifySetSmoothFactor);
    effect.LoadXml(element, false);
    EXPECT_EQ(effect.getName(), QStringLiteral("Echo"));
    EXPECT_EQ(effect.priorityLevel(), 1);
    EXPECT_FALSE(effect.isAllwayEnabled());
    EXPECT_TRUE(effect.isHidden());
    EXPECT_EQ(effect.getOnTransitionTime(), 2);
    EXPECT_EQ(effect.getOffTransitionTime(), 500);
    EXPECT_EQ(effect.effectText(0), (EffectText{0, 2}));
    EXPECT_TRUE(effect.isSmoothingEnabled());
    EXPECT_EQ(effect.getSmoothFactor(), 0.5f);
    // One of the six texts is given in the XML, and the signal comes for that one alone.
    EXPECT_EQ(texts.count(), 1);
    // Fatal, because the next line reads the first signal.
    ASSERT_EQ(factors.count(), 1);
    EXPECT_EQ(factors.at(0).at(0).toFloat(), 0.5f);
}

// Ramp times outside the settings' -30 s..30 s: read from a file they are taken
// as the longest ramp; set on the effect, switching off still schedules the
// DSP's release (a negative time releases it at once).
TEST_F(EffectChain, TransitionTimesBeyondTheRangeAreBoundedAndSwitchingOffStillReleases)
{
    QDomDocument document;
    // The first number is the largest int and the second does not fit one at all; both must end at
    // 30000 and neither may wrap to a negative time.
    QDomElement element =
        effectElement(document, QStringLiteral("on-transition-time=\"2147483647\" off-transition-time=\"4294967295\""));
    CAudioEffectZPEffect read(12000, 100);
    read.LoadXml(element, false);
    EXPECT_EQ(read.getOnTransitionTime(), 30000);
    EXPECT_EQ(read.getOffTransitionTime(), 30000);

    // The longest int would be a ramp of almost 25 days, so that case checks just that the release
    // is scheduled. The negative time is the one whose release can be awaited.
    const struct
    {
        int ms;
        bool releasedAtOnce;
    } cases[] = {{INT_MAX, false}, {-500, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        ConstantStream stream({0.5f, -0.25f});
        ASSERT_NE(stream.stream(), 0u);
        GainFilter *gain = nullptr;
        auto effect = gainEffect(&gain);
        effect->setAllwayEnabled(false);
        effect->setOnTransitionTime(0);
        effect->setOffTransitionTime(c.ms);
        effect->SetChannel(stream.stream());
        effect->SetEnabled(true);
        ASSERT_NE(effect->dsp(), 0u);
        dj::test::LogCapture log;
        effect->SetEnabled(false);
        // Qt logs a warning with this word when a timer gets a negative interval, which is what an
        // overflow in adding to the ramp time would lead to.
        EXPECT_TRUE(log.lines().filter(QStringLiteral("negative")).isEmpty()) << log.lines().join('\n').toStdString();
        if (c.releasedAtOnce) {
            stream.pull(256);
            EXPECT_TRUE(dj::test::waitFor([&] { return effect->dsp() == 0u; }));
        }
        effect->SetChannel(0);
    }
}

TEST_F(EffectChain, LoadXmlFallsBackAttributeByAttribute)
{
    struct Case
    {
        const char *attributes;
        int priorityLevel;
        EffectText text1;
        EffectText text2;
        bool smoothing;
        float factor;
    };
    // A text needs exactly two parts, so "1" and "1;2;3" leave it unset, while an unreadable part
    // within a pair becomes 0: "2;x" is {2, 0} and ";" is {0, 0}. A readable smooth-factor turns
    // smoothing on even at 0 or -3; a missing or unreadable one turns it off, although a new
    // effect starts with it on.
    const Case cases[] = {
        {"priority=\"-5\" effect-param-text1=\"2;x\" effect-param-text2=\"1\"", 0, {2, 0}, {-1, -1}, false, 0.0f},
        {"priority=\"2\" effect-param-text1=\"1;2;3\" smooth-factor=\"0\"", 0, {-1, -1}, {}, true, 0.0f},
        {"priority=\"x\" effect-param-text1=\";\" smooth-factor=\"abc\"", 0, {0, 0}, {}, false, 0.0f},
        {"priority=\"1\" effect-param-text1=\"\" smooth-factor=\"-3\"", 1, {}, {}, true, -3.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        QDomDocument document;
        QDomElement element = effectElement(document, QString::fromLatin1(c.attributes));
        CAudioEffectZPEffect effect(12000, 100);
        effect.LoadXml(element, false);
        EXPECT_EQ(effect.priorityLevel(), c.priorityLevel);
        EXPECT_EQ(effect.effectText(0), c.text1);
        EXPECT_EQ(effect.effectText(1), c.text2);
        EXPECT_EQ(effect.isSmoothingEnabled(), c.smoothing);
        EXPECT_EQ(effect.getSmoothFactor(), c.factor);
        EXPECT_TRUE(effect.isAllwayEnabled());
        EXPECT_FALSE(effect.isHidden());
        EXPECT_EQ(effect.getOnTransitionTime(), 1000);
    }
}

// Waits, yielding, until `done` says so; false after a second in vain.
template<typename Done>
bool waitBriefly(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The condition is asked before the clock, so one that is already met returns at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A gain stage whose block n lasts until the engine has made knob change n:
// each change, and the reading of its text, falls inside a block the audio
// thread is processing. A block that waited in vain ends the pacing.
class PacedFilter : public GainFilter
{
public:
    // Blocks started, raised before the wait, so the test's thread knows that a block is under
    // way.
    std::atomic<int> entered{0};
    // Knob changes finished, text read included, raised by the test's thread to let a block go.
    std::atomic<int> changes{0};
    // Set when a block gave up after its second of waiting.
    std::atomic<bool> waitedInVain{false};

protected:
    int unitProcess(float **in, float **out, int count) override
    {
        // Blocks count from 0, so block 0 waits for the count of changes to reach 1. After one
        // wait in vain the others are skipped, as a thousand waits of a second each would stall
        // the test.
        const int block = entered.fetch_add(1);
        if (!waitedInVain.load() && !waitBriefly([&] { return changes.load() > block; }))
            waitedInVain.store(true);
        return GainFilter::unitProcess(in, out, count);
    }
};

// A thousand knob moves during playback, each with its value text read as the
// deck does on every change: the reads wait for no block and no block passes
// unprocessed.
TEST_F(EffectChain, KnobMovesAndTheirTextsSkipNoBlock)
{
    auto effect = std::make_unique<CAudioEffectZPEffect>(12000, 100);
    auto *paced = new PacedFilter;
    paced->setParamMapping(1, 1);
    effect->addFilter(paced);
    // The text is tied to the paced filter's parameter, so each read has to ask the very filter
    // that is processing.
    effect->setCurrentEffectText(0, EffectText{0, 0});
    effect->setSmoothingEnabled(false); // one chain call per block
    effect->SetChannel(0);
    constexpr int kChanges = 1000;
    std::atomic<int> blocks{0};
    // Plays the audio thread, which runs exactly as many blocks as there are knob changes.
    std::thread audio([&] {
        std::vector<float> block = stereoBlock(256);
        for (int n = 0; n < kChanges; ++n) {
            runDsp(*effect, block);
            blocks.fetch_add(1);
        }
    });
    QString text;
    for (int n = 0; n < kChanges; ++n) {
        // Holds change n back until block n is inside the filter. If the read below waited for the
        // block to end, the two threads would wait for each other until the block gave up, and
        // that shows in waitedInVain.
        waitBriefly([&] { return paced->entered.load() > n; });
        effect->SetParam(0, float(n));
        text = effect->GetParamText(0);
        paced->changes.fetch_add(1);
    }
    // The counters are compared after the thread has ended, when none of them can still move.
    audio.join();
    EXPECT_FALSE(paced->waitedInVain.load()) << "a text read waited for a block";
    // With smoothing off a processed block is one chain call, so a block passed through
    // unprocessed would leave calls behind blocks.
    EXPECT_EQ(paced->calls.load(), blocks.load());
    EXPECT_EQ(text, QStringLiteral("999.00"));
}

// A factor that is not finite or steps past the knobs' travel falls back to the
// default step: a knob move still reaches the filters.
TEST_F(EffectChain, AnUnusableSmoothFactorStepsByTheDefault)
{
    for (const char *factor : {"nan", "inf", "-inf", "1e30", "1001"}) {
        SCOPED_TRACE(factor);
        QDomDocument document;
        QDomElement element = effectElement(document, QStringLiteral("smooth-factor=\"%1\"").arg(factor));
        auto effect = std::make_unique<CAudioEffectZPEffect>(12000, 100);
        effect->LoadXml(element, false);
        EXPECT_TRUE(std::isfinite(effect->getSmoothFactor()));
        auto *gain = new GainFilter;
        gain->setParamMapping(1, 1);
        // The filter is added after LoadXml, which leaves an effect that has filters as it is and
        // would ignore the factor.
        effect->addFilter(gain);
        effect->SetChannel(0);
        effect->SetParam(0, 500.0f);
        std::vector<float> block = stereoBlock(4096);
        runDsp(*effect, block);
        // 0.01 per frame: 40.96 of the 500 in the first block.
        EXPECT_NEAR(effect->currentParamValue(0), 40.96, 1e-6);
        // The move needs 13 blocks at 40.96 each; 20 more leave room to spare.
        for (int n = 0; n < 20; ++n)
            runDsp(*effect, block);
        EXPECT_EQ(gain->GetParam(0), 500.0f);
    }
}

// The attributes are read into an empty effect or not at all. Each of them differs here from what
// the effect has, so one taken over would show.
TEST_F(EffectChain, LoadXmlOnAnEffectWithFiltersChangesNothing)
{
    CAudioEffectZPEffect effect(12000, 100);
    effect.setName(QStringLiteral("Mine"));
    effect.addFilter(new GainFilter);
    QDomDocument document;
    QDomElement element = effectElement(
        document, QStringLiteral("name=\"Other\" priority=\"1\" always=\"0\" on-transition-time=\"5\" "
                                 "effect-param-text1=\"0;0\" smooth-factor=\"2\""));
    effect.LoadXml(element, true);
    EXPECT_EQ(effect.getName(), QStringLiteral("Mine"));
    EXPECT_EQ(effect.priorityLevel(), 0);
    EXPECT_TRUE(effect.isAllwayEnabled());
    EXPECT_EQ(effect.getOnTransitionTime(), 1000);
    EXPECT_EQ(effect.effectText(0), EffectText());
    EXPECT_EQ(effect.getSmoothFactor(), 0.0f);
    // The second argument of LoadXml, true here, is not taken over either.
    EXPECT_FALSE(effect.createsPanes());
    EXPECT_EQ(effect.getFilters().size(), 1);
}

// Unknown filters, garbage attributes and stray nodes give the defaults.
TEST_F(EffectChain, BadEffectXmlGivesTheDefaults)
{
    // Among them are a number too large for an int, words where numbers belong, a text number
    // beyond the six knobs, a parameter outside a filter and an effect inside an effect. Reading
    // goes on past each of them.
    const char *const inputs[] = {
        "<effect/>",
        "<effect name=\"X\"><filter name=\"NoSuchFilter\"/><filter/><filter name=\"bitcrush\"/></effect>",
        "<effect priority=\"99999999999999\" always=\"yes\" hidden=\"-1\" on-transition-time=\"-4\" "
        "off-transition-time=\"1e3\" effect-param-text7=\"0;0\" smooth-factor=\"nan-ish\"><!-- a comment -->"
        "text<param1 value=\"3\"/></effect>",
        "<effect on-transition-time=\"4294967295\"><effect name=\"nested\"/></effect>",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        QDomDocument document;
        QDomElement element = test::parsedElement(document, QString::fromLatin1(input));
        CAudioEffectZPEffect effect(12000, 100);
        effect.LoadXml(element, false);
        EXPECT_TRUE(effect.getFilters().isEmpty());
        EXPECT_EQ(effect.priorityLevel(), 0);
        EXPECT_TRUE(effect.isAllwayEnabled());
        EXPECT_FALSE(effect.isHidden());
        // Not the same for all inputs, so just its sign is checked: an effect without the
        // attribute keeps 1000, the oversized number is taken as the longest ramp, 30000.
        EXPECT_GT(effect.getOnTransitionTime(), 0);
        EXPECT_EQ(effect.getOffTransitionTime(), 1000);
        EXPECT_FALSE(effect.isSmoothingEnabled());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(effect.effectText(i), EffectText());
    }
}

TEST_F(EffectChain, SaveXmlWritesTheEffectVocabulary)
{
    CAudioEffectZPEffect effect(12000, 100);
    effect.setName(QStringLiteral("Echo"));
    effect.setPriorityLevel(1);
    effect.setAllwayEnabled(false);
    effect.setOnTransitionTime(2);
    effect.setOffTransitionTime(500);
    effect.setCurrentEffectText(0, EffectText{0, 2});
    // Half a source, with a filter but no parameter. It is not written, which the count of
    // attributes below checks.
    effect.setCurrentEffectText(3, EffectText{1, -1});
    effect.setSmoothFactor(0.25f);
    effect.addFilter(new GainFilter);

    QDomDocument document;
    // The root lends its document. The new element belongs to that document but is not attached,
    // so the caller decides where it goes.
    QDomElement root = document.createElement(QStringLiteral("effects"));
    const QDomElement element = effect.SaveXml(root);
    EXPECT_EQ(element.tagName(), QStringLiteral("effect"));
    EXPECT_TRUE(element.parentNode().isNull());
    EXPECT_EQ(element.ownerDocument(), document);
    const std::pair<const char *, const char *> expected[] = {
        {"name", "Echo"},
        {"priority", "1"},
        {"always", "0"},
        {"hidden", "0"},
        {"on-transition-time", "2"},
        {"off-transition-time", "500"},
        {"effect-param-text1", "0;2"},
        {"smooth-factor", "0.25"},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(element.attribute(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
    // Looking up the expected names would not notice an extra attribute; the count does.
    EXPECT_EQ(element.attributes().count(), int(std::size(expected)));
    const QDomElement filter = element.firstChildElement();
    EXPECT_EQ(filter.tagName(), QStringLiteral("filter"));
    EXPECT_EQ(filter.attribute(QStringLiteral("name")), QStringLiteral("Gain"));
    EXPECT_EQ(filter.attribute(QStringLiteral("enabled")), QStringLiteral("1"));
    EXPECT_FALSE(filter.firstChildElement(QStringLiteral("param1")).isNull());

    effect.setSmoothingEnabled(false);
    // Leaving the attribute out is how smoothing off is saved, since LoadXml turns smoothing off
    // when it is missing.
    EXPECT_FALSE(effect.SaveXml(root).hasAttribute(QStringLiteral("smooth-factor")));
}

// The loaded effect is saved again and the texts compared, which covers all that is written
// without listing it. The factor 0.125 is exact in decimal and in binary, so it survives being
// printed.
TEST_F(EffectChain, SaveAndLoadGiveTheSameEffect)
{
    CAudioEffectZPEffect effect(12000, 100);
    effect.setName(QStringLiteral("Round"));
    effect.setPriorityLevel(1);
    effect.setHidden(true);
    effect.setOnTransitionTime(7);
    effect.setOffTransitionTime(3000);
    effect.setCurrentEffectText(5, EffectText{2, 3});
    effect.setSmoothFactor(0.125f);
    const QString saved = test::savedText(effect);
    // Without this, two equally empty texts would pass the comparison at the end.
    EXPECT_TRUE(saved.contains(QStringLiteral("name=\"Round\"")));
    QDomDocument document;
    QDomElement element = test::parsedElement(document, saved).firstChildElement();
    CAudioEffectZPEffect loaded(12000, 100);
    loaded.LoadXml(element, false);
    EXPECT_EQ(test::savedText(loaded), saved);
}

// Copies act on these signals, so a refused edit must send none: otherwise a copy would add or
// remove a filter that its template did not.
TEST_F(EffectChain, ATemplateTellsItsCopiesOnlyWhatIsValid)
{
    CAudioEffectZPEffect effect(12000, 100);
    QSignalSpy removed(&effect, &CAudioEffectZPEffect::notifyRemoveFilter);
    QSignalSpy added(&effect, &CAudioEffectZPEffect::notifyAddFilter);
    auto *gain = new GainFilter;
    effect.addFilter(gain);
    effect.addFilter(gain);
    EXPECT_FALSE(effect.removeFilter(-1));
    ASSERT_EQ(added.count(), 1);
    // The signal carries the filter's type and its XML as text, not a pointer, so a copy in
    // another thread can build a filter of its own.
    EXPECT_EQ(added.at(0).at(0).toInt(), gain->GetTypeId());
    QDomDocument filterXml;
    ASSERT_TRUE(filterXml.setContent(added.at(0).at(1).toString()));
    EXPECT_EQ(filterXml.documentElement().attribute(QStringLiteral("name")), QStringLiteral("Gain"));
    EXPECT_EQ(removed.count(), 0);
}

// A copy living in another thread follows its template's edits, delivered
// queued in the copy's thread.
class EffectCopies : public EffectChain
{
protected:
    void SetUp() override
    {
        // The base sets the output rate, from which the effect below times its ramps.
        EffectChain::SetUp();
        m_template = std::make_unique<CAudioEffectZPEffect>(12000, 100);
        m_template->setName(QStringLiteral("Template"));
        m_template->SetParam(2, 640.0f);
        m_template->SetParamRange(1, 2, 800.0f);
        m_template->setOnTransitionTime(20);
        m_template->setSmoothFactor(0.5f);
        m_template->setCurrentEffectText(1, EffectText{0, 1});
        ZPFilterBase *eq = ZPFilterBase::CreateFilterInstanceFromName(QStringLiteral("ParamEQ"), float(kRate), 2);
        eq->setParamMapping(1, 1);
        m_template->addFilter(eq);
        // Cloned after all settings are made, so the copy's first state comes from Clone and not
        // from signals.
        m_copy.reset(static_cast<CAudioEffectZPEffect *>(m_template->Clone()));
        m_thread.start();
        // An object can be moved just from the thread it lives in, so this happens here, where the
        // copy was made.
        m_copy->moveToThread(&m_thread);
    }
    void TearDown() override
    {
        QThread *main = QThread::currentThread();
        // The copy now lives in the worker thread, so it has to be sent back from there. That
        // needs the worker's event loop, hence before quit().
        dj::test::runInThreadOf(m_copy.get(), [this, main] { m_copy->moveToThread(main); });
        m_copy.reset();
        m_thread.quit();
        // Destroying a QThread that is still running ends the program, so the test waits for it.
        m_thread.wait();
        EffectChain::TearDown();
    }

    static QString filterText(ZPFilterBase *filter)
    {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("filter"));
        filter->SaveXml(element);
        // The element has to be in the document to be printed. An indent of -1 prints it without
        // line breaks.
        document.appendChild(element);
        return document.toString(-1);
    }
    // The names of the copy's filters, read in its thread, with the chain's links checked.
    QStringList copyChain()
    {
        return inCopy<QStringList>([this](CAudioEffectZPEffect &copy) {
            QStringList names;
            const QVector<ZPFilterBase *> filters = copy.getFilters();
            for (int i = 0; i < filters.size(); ++i) {
                names.append(filters[i]->GetName());
                // Checked on each poll, so the links must agree with the list after every edit
                // already delivered, not just at the end.
                EXPECT_EQ(filters[i]->nextFilter(), i + 1 < filters.size() ? filters[i + 1] : nullptr);
                // A shared filter would be processed and edited by two effects at once.
                EXPECT_FALSE(m_template->getFilters().contains(filters[i]));
            }
            return names;
        });
    }

    // Reads the copy in its own thread.
    template<typename T>
    T inCopy(const std::function<T(CAudioEffectZPEffect &)> &read)
    {
        // Filled by the other thread while this one waits, so T must have a default value.
        T value{};
        dj::test::runInThreadOf(m_copy.get(), [&] { value = read(*m_copy); });
        return value;
    }
    bool copyReaches(const std::function<bool(CAudioEffectZPEffect &)> &check)
    {
        // Edits arrive queued, so the state is polled until it fits.
        return dj::test::waitFor([&] { return inCopy<bool>(check); });
    }

    std::unique_ptr<CAudioEffectZPEffect> m_template;
    std::unique_ptr<CAudioEffectZPEffect> m_copy;
    QThread m_thread;
};

// The copy is read before any edit of the template, so all of this came with the clone.
TEST_F(EffectCopies, ACopyStartsAsItsTemplate)
{
    EXPECT_TRUE(m_copy->isCopy());
    EXPECT_EQ(m_copy->getName(), QStringLiteral("Template"));
    EXPECT_EQ(m_copy->getUniqueId(), m_template->getUniqueId());
    EXPECT_EQ(m_copy->getParamValue(2), 640.0f);
    EXPECT_EQ(m_copy->GetParamMax(2), 800.0f);
    EXPECT_EQ(m_copy->getOnTransitionTime(), 20);
    // 20 ms at 48000 are 960 samples. The step is not stored in the template's XML or settings as
    // such, so this shows that the copy timed its own ramp.
    EXPECT_FLOAT_EQ(m_copy->onStep(), 1.0f / 960.0f);
    EXPECT_EQ(m_copy->getSmoothFactor(), 0.5f);
    EXPECT_EQ(m_copy->effectText(1), (EffectText{0, 1}));
    // The template is always on, so its copy starts with its buffer made.
    EXPECT_EQ(m_copy->scratchSize(), 9600);
    EXPECT_EQ(m_copy->level(), 0.0f);
    const QVector<ZPFilterBase *> filters = m_copy->getFilters();
    ASSERT_EQ(filters.size(), 1);
    // An object of its own with the same settings, as the equal XML below shows.
    EXPECT_NE(filters[0], m_template->getFilters()[0]);
    EXPECT_TRUE(filters[0]->isCopy());
    EXPECT_EQ(filterText(filters[0]), filterText(m_template->getFilters()[0]));
}

// A copy that starts off (as the decks' copies do) makes its buffer only when
// it is switched on, before its DSP can run, and processes as the others.
TEST_F(EffectCopies, ACopyThatStartsOffMakesItsBufferWhenSwitchedOn)
{
    m_template->setAllwayEnabled(false);
    std::unique_ptr<IAudioEffect> clone(m_template->Clone());
    auto *copy = static_cast<CAudioEffectZPEffect *>(clone.get());
    EXPECT_EQ(copy->scratchSize(), 0);
    // A channel alone does not make the buffer while the copy is off.
    copy->SetChannel(0);
    EXPECT_EQ(copy->scratchSize(), 0);
    copy->setOnTransitionTime(0);
    copy->SetEnabled(true);
    EXPECT_EQ(copy->scratchSize(), 9600);
    std::vector<float> block = stereoBlock(64);
    {
        const dj::test::AllocationCount count;
        runDsp(*copy, block);
        // The buffer must be there before the first block, since the audio thread may not
        // allocate.
        EXPECT_EQ(count.total(), 0);
    }
    EXPECT_EQ(copy->level(), 1.0f);
}

TEST_F(EffectCopies, ACopyFollowsItsTemplatesSettings)
{
    m_template->setAllwayEnabled(false);
    m_template->setHidden(true);
    m_template->setPriorityLevel(1);
    m_template->setOnTransitionTime(0);
    m_template->setOffTransitionTime(250);
    m_template->setSmoothingEnabled(false);
    m_template->setSmoothFactor(2.0f);
    m_template->setCurrentEffectText(4, EffectText{3, 1});
    // All settings are asked for together, so the wait ends when the last of the edits has
    // arrived.
    EXPECT_TRUE(copyReaches([](CAudioEffectZPEffect &copy) {
        return !copy.isAllwayEnabled() && copy.isHidden() && copy.priorityLevel() == 1
               && copy.getOnTransitionTime() == 0 && copy.getOffTransitionTime() == 250
               && !copy.isSmoothingEnabled() && copy.getSmoothFactor() == 2.0f
               && copy.effectText(4) == EffectText{3, 1};
    }));
    // A copy's own edits reach nobody.
    QSignalSpy spy(m_copy.get(), &CAudioEffectZPEffect::notifySetHidden);
    // Runs in the copy's thread and returns when it is done, so a signal would have been counted
    // by the next line.
    dj::test::runInThreadOf(m_copy.get(), [this] { m_copy->setHidden(false); });
    EXPECT_EQ(spy.count(), 0);
}

// Filters travel to the copy as their type and XML; the copy builds its own in its thread.
TEST_F(EffectCopies, ACopyFollowsItsTemplatesChain)
{
    ZPFilterBase *dynamics = ZPFilterBase::CreateFilterInstanceFromName(QStringLiteral("Dynamics"), float(kRate), 2);
    // Set before the filter joins the chain, so the copy can learn the value just from the XML
    // sent with it.
    ASSERT_EQ(dynamics->SetParam(0, -12.0f), 0);
    m_template->addFilter(dynamics);
    m_template->addFilter(ZPFilterBase::CreateFilterInstanceFromName(QStringLiteral("Gater"), float(kRate), 2));
    const QStringList added{QStringLiteral("ParamEQ"), QStringLiteral("Dynamics"), QStringLiteral("Gater")};
    EXPECT_TRUE(dj::test::waitFor([&] { return copyChain() == added; }));
    EXPECT_EQ(inCopy<float>([](CAudioEffectZPEffect &copy) { return copy.getFilters()[1]->GetParam(0); }), -12.0f);
    EXPECT_EQ(inCopy<QString>([](CAudioEffectZPEffect &copy) { return filterText(copy.getFilters()[1]); }),
              filterText(dynamics));

    // The order shows in the result: the swap gives Gater, Dynamics, ParamEQ, and then index 1
    // removes Dynamics. Done the other way round, other filters would remain.
    m_template->swapFilters(0, 2);
    m_template->removeFilter(1);
    const QStringList edited{QStringLiteral("Gater"), QStringLiteral("ParamEQ")};
    EXPECT_TRUE(dj::test::waitFor([&] { return copyChain() == edited; }));
    m_template->removeFilter(0);
    m_template->removeFilter(0);
    EXPECT_TRUE(dj::test::waitFor([&] { return copyChain().isEmpty(); }));
}

// A copy processes with its own filters while its template is edited.
TEST_F(EffectCopies, ACopyProcessesWhileItsTemplateChanges)
{
    std::atomic<bool> stop{false};
    std::atomic<long long> blocks{0};
    // Processes the copy without a pause while its own thread builds, swaps and removes its
    // filters.
    std::thread audio([&] {
        std::vector<float> block = stereoBlock(256);
        while (!stop.load()) {
            runDsp(*m_copy, block);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        m_template->SetParam(0, float(i * 50));
        m_copy->SetParam(0, float(i * 50));
        // Each round puts a new filter at the end, swaps it to the front and removes it there, so
        // the chain is back to the first filter alone.
        m_template->addFilter(ZPFilterBase::CreateFilterInstanceFromName(QStringLiteral("ParamEQ"), float(kRate), 2));
        m_template->swapFilters(0, m_template->getFilters().size() - 1);
        m_template->removeFilter(0);
    }
    // More than ten blocks must have run, so that the test does not pass without any processing.
    EXPECT_TRUE(dj::test::waitFor([&] { return copyChain().size() == 1 && blocks.load() > 10; }));
    stop.store(true);
    // The thread uses the copy and the local counters, so it has to end before the test does.
    audio.join();
}

} // namespace
} // namespace dj::audio
