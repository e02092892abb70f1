// The filters' audio-thread paths: processing, parameter application and chain
// resets allocate nothing, and run safely beside control-thread edits and unit
// swaps.

#include "audio/zpeffects/mfilter_dynamics.h"
#include "audio/zpeffects/mfilter_gater.h"
#include "audio/zpeffects/zpfilter_agc.h"
#include "audio/zpeffects/zpfilter_dynamics.h"
#include "audio/zpeffects/zpfilter_parameq.h"
#include "audio/zpeffects/zpfilter_delay.h"
#include "audio/zpeffects/zpfilter_looproll.h"
#include "audio/zpeffects/zpfilter_noise.h"
#include "audio/zpeffects/zpfilter_reverb.h"
#include "audio/zpeffects/zpfilter_wahwah.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace dj::audio {
namespace {

// An equaliser sweeping on effect parameter 1, a delay stand-in and a limiter.
struct Chain
{
    // Mapping numbers in the XML count from 1, while applyEffectParamToChain counts from 0. Index
    // 0 therefore moves the equaliser's frequency and the delay's third parameter, and index 1
    // moves the limiter's first.
    Chain()
    {
        test::loadXml(eq, QStringLiteral("<filter eq-type=\"1\"><paramFC value=\"1000\" min=\"80\" max=\"15000\" "
                                         "mappings=\"1\" intermediate-points=\"0=0:0.5=0.1:1=1\"/>"
                                         "<paramQ value=\"0.8\"/></filter>"));
        test::loadXml(delay, QStringLiteral("<filter><param3 value=\"2\" min=\"0\" max=\"6\" mappings=\"1\"/></filter>"));
        test::loadXml(limiter, QStringLiteral("<filter mode=\"1\"><param1 value=\"-6\" mappings=\"2\"/></filter>"));
        eq.setNextFilter(&delay);
        delay.setNextFilter(&limiter);
    }

    // One block at a knob position.
    int run(test::PlanarBlock &block, int position)
    {
        // The two knobs move against each other, for example 300 on the first and 700 on the
        // second, so rows on both parameters change in the same block.
        eq.applyEffectParamToChain(0, float(position));
        eq.applyEffectParamToChain(1, float(1000 - position));
        // Input and output are the same buffers, so the chain works in place. The callers count a
        // result other than 0 as a failed block.
        return eq.Process(block.channels, block.channels, int(block.left.size()));
    }

    ZPFilterPramEQ eq{44100.0f, 2};
    ZPFilterDelay delay{44100.0f, 2};
    ZPFilterDynamics limiter{44100.0f, 2};
};

// A loop roll whose length follows effect parameter 1, noise mixed in on 2,
// and a reverb whose wetness and time follow 1; the roll waits for the beat.
struct LaterChain
{
    LaterChain()
    {
        test::loadXml(roll, QStringLiteral("<filter crossfader-type=\"2\"><param1 value=\"1\" min=\"1\" max=\"8\" "
                                           "mappings=\"1\"/><param2 value=\"10\"/></filter>"));
        test::loadXml(noise, QStringLiteral("<filter><param3 value=\"0\" min=\"0\" max=\"0.5\" mappings=\"2\"/></filter>"));
        test::loadXml(reverb, QStringLiteral("<filter><param1 mappings=\"1\"/><param6 min=\"0.5\" max=\"5\" "
                                             "mappings=\"1\"/></filter>"));
        roll.setBeatSource(&beat);
        roll.setNextFilter(&noise);
        noise.setNextFilter(&reverb);
        // Preparing happens in the constructor, before a test starts to count allocations or to
        // run a second thread.
        roll.PrepareToRun();
        reverb.PrepareToRun();
    }

    int run(test::PlanarBlock &block, int position)
    {
        roll.applyEffectParamToChain(0, float(position));
        roll.applyEffectParamToChain(1, float(1000 - position));
        return roll.Process(block.channels, block.channels, int(block.left.size()));
    }

    // Declared before the roll, so it is built first and destroyed last, and the pointer given to
    // setBeatSource stays valid for the roll's whole life.
    test::FakeBeatSource beat{124.0};
    ZPFilterLoopRoll roll{44100.0f, 2};
    MFilterNoise noise{44100.0f, 2};
    ZPFilterReverb reverb{44100.0f, 2, 0};
};

// A gain control on effect parameter 2, a wah-wah and a beat gate on 1, then
// the RMS compressor.
struct ControlChain
{
    ControlChain()
    {
        test::loadXml(agc, QStringLiteral("<filter><param1 value=\"3\" min=\"-6\" max=\"12\" mappings=\"2\"/></filter>"));
        test::loadXml(wah, QStringLiteral("<filter><param1 min=\"0\" max=\"1\" mappings=\"1\"/></filter>"));
        // The range runs downwards, with min 1 above max 0.25, so the gate's first parameter is
        // also exercised with a reversed range.
        test::loadXml(gater, QStringLiteral("<filter enabled=\"1\"><param1 value=\"0.5\" min=\"1\" max=\"0.25\" "
                                            "mappings=\"1\"/></filter>"));
        test::loadXml(compressor, QStringLiteral("<filter mode=\"1\"><param1 value=\"-20\"/></filter>"));
        gater.setBeatSource(&beat);
        agc.setNextFilter(&wah);
        wah.setNextFilter(&gater);
        gater.setNextFilter(&compressor);
        // The casts give the list one element type. Without them the four different pointer types
        // could not form one initializer list.
        for (ZPFilterBase *filter : {static_cast<ZPFilterBase *>(&agc), static_cast<ZPFilterBase *>(&wah),
                                     static_cast<ZPFilterBase *>(&gater), static_cast<ZPFilterBase *>(&compressor)})
            filter->PrepareToRun();
    }

    int run(test::PlanarBlock &block, int position)
    {
        agc.applyEffectParamToChain(0, float(position));
        agc.applyEffectParamToChain(1, float(1000 - position));
        return agc.Process(block.channels, block.channels, int(block.left.size()));
    }

    // Declared ahead of the filters so that it outlives the gater, which is given a pointer to it.
    test::FakeBeatSource beat{120.0};
    ZPFilterAGC agc{44100.0f, 2};
    ZPFilterWahWah wah{44100.0f, 2};
    MFilterGater gater{44100.0f, 2};
    MFilterDynamics compressor{44100.0f, 2};
};

// `start` is the position of the block's first frame in the whole signal. Block 1 of 256 frames
// starts at 256, right after frame 255 of block 0, so the sine runs on without a jump at the seam.
void fillSine(test::PlanarBlock &block, int start)
{
    for (size_t i = 0; i < block.left.size(); ++i)
        block.left[i] = block.right[i] = 0.8f * float(std::sin(0.05 * double(start + int(i))));
}

// Blocks through a chain after a warm-up, its knobs moving, the beat's phase
// stepping and the chain reset now and then: the allocations counted meanwhile.
template <typename FilterChain>
long allocationsWhileRunning(FilterChain &chain, ZPFilterBase &first, test::FakeBeatSource *beat = nullptr)
{
    test::PlanarBlock block(256);
    // The warm-up runs before counting starts, so anything the chain allocates in its first 20
    // blocks is not held against it.
    for (int i = 0; i < 20; ++i)
        chain.run(block, i * 7);
    const test::AllocationCount count;
    int failedBlocks = 0;
    {
        // Counting ends with this inner scope, which keeps the expectation below, and whatever it
        // allocates, out of the total.
        const test::CountAllocationsHere counting;
        for (int i = 0; i < 400; ++i) {
            fillSine(block, i * 256);
            // The phase steps 0, 0.1 up to 0.9 and then falls back to 0, so a new beat begins
            // every ten blocks.
            if (beat)
                beat->setPhase((i % 10) / 10.0);
            // Failures are only tallied here and checked after counting has ended. The position
            // climbs by 13 a block and returns to 0 at block 77, since 77 * 13 = 1001.
            failedBlocks += chain.run(block, (i * 13) % 1001) != 0;
            if (i % 50 == 0)
                first.ResetChain();
        }
    }
    EXPECT_EQ(failedBlocks, 0);
    return count.total();
}

TEST(FilterRealtime, ProcessingAndParameterChangesAllocateNothing)
{
    // Where allocations cannot be counted the test is skipped, because a total of 0 would then
    // prove nothing.
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    Chain chain;
    EXPECT_EQ(allocationsWhileRunning(chain, chain.eq), 0);
}

TEST(FilterRealtime, TheLaterFiltersProcessResetAndReArmWithoutAllocating)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    LaterChain chain;
    EXPECT_EQ(allocationsWhileRunning(chain, chain.roll, &chain.beat), 0);
}

TEST(FilterRealtime, TheGainWahGateAndCompressorProcessAndResetWithoutAllocating)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ControlChain chain;
    EXPECT_EQ(allocationsWhileRunning(chain, chain.agc, &chain.beat), 0);
}

TEST(FilterRealtime, ControlEditsAndUnitSwapsBesideTheAudioThread)
{
    Chain chain;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        test::PlanarBlock block(128);
        // The loop ends only when stop is set and 200 blocks are done. If the control thread
        // finishes early, the audio thread still completes its 200, which the check on `blocks`
        // relies on.
        for (int i = 0; !stop.load() || i < 200; ++i) {
            fillSine(block, i * 128);
            if (chain.run(block, i % 1001) != 0)
                failures.fetch_add(1);
            if (i % 64 == 0)
                chain.eq.ResetChain();
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Round 0 asks for the rate the filters already have. From round 1 on each call flips
        // between 48000 and 44100, so the rate really changes.
        chain.eq.SampleRateChanged(round % 2 ? 48000 : 44100);
        chain.limiter.SampleRateChanged(round % 2 ? 48000 : 44100);
        chain.delay.SampleRateChanged(round % 2 ? 48000 : 44100);
        chain.eq.receiveEQTypeChanged(round % 13);
        chain.eq.receiveParam2Changed(1.0f + float(round % 5), 0.1f, 24.0f, 0, {});
        chain.limiter.receiveParam1MappingChanged(round % 3);
        chain.delay.receiveUseBPM(round % 4 != 0);
        // The saved text is thrown away. The call matters because it reads the settings while the
        // audio thread is changing them.
        test::savedXml(chain.eq);
        test::savedXml(chain.limiter);
    }
    // Stop is set only after the last edit, so the audio thread stays in its loop throughout the
    // edits. The join must come before the locals go out of scope, since the thread uses them by
    // reference and destroying a joinable std::thread ends the program.
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(failures.load(), 0);
}

TEST(FilterRealtime, TheLaterFiltersTakeEditsAndNewRatesBesideTheAudioThread)
{
    LaterChain chain;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        test::PlanarBlock block(128);
        for (int i = 0; !stop.load() || i < 200; ++i) {
            fillSine(block, i * 128);
            if (chain.run(block, i % 1001) != 0)
                failures.fetch_add(1);
            if (i % 64 == 0)
                chain.roll.ResetChain();
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 100; ++round) {
        const int rate = round % 2 ? 48000 : 44100;
        // Only the roll and the reverb get new rates here. The noise filter is disturbed by an
        // edit and a unit reset further down.
        for (ZPFilterBase *filter : {static_cast<ZPFilterBase *>(&chain.roll), static_cast<ZPFilterBase *>(&chain.reverb)})
            filter->SampleRateChanged(rate);
        chain.roll.TempoChanged();
        chain.roll.receiveFadeTypeChanged(round % 3);
        chain.reverb.receiveLoadPreset(round % 7);
        chain.reverb.receiveHoldChanged(round % 3);
        // The value steps through 0, 0.25, 0.5, 0.75 and 1, which covers the given range of 0 to 1
        // with both ends.
        chain.noise.receiveParam2Changed(float(round % 5) / 4.0f, 0.0f, 1.0f, 0, {});
        chain.noise.ResetUnit();
        test::savedXml(chain.roll);
        test::savedXml(chain.reverb);
    }
    stop.store(true);
    audio.join();
    // The loop condition in the audio thread guarantees this count, so a lower one would mean that
    // the thread ended early.
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace dj::audio
