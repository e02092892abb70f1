// Neither unit allocates while it processes: blocks, single frames with a
// parameter set before each (as the effect chain smooths a knob), type, mode,
// link, look-ahead and bypass changes in between.

#include "tests/platform/fxpack/unit_fixture.h"
#include "tests/support/allocation_checker.h"

#include <gtest/gtest.h>

namespace {

using namespace dj::test_fxpack;
using dj::test::AllocationCount;
using dj::test::CountAllocationsHere;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

TEST(FxUnitAllocation, TheEqualiserAllocatesNothingWhileItRuns)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const EqUnit eq = makeEq(kRate);
    Planes signal = Planes::generated(2, kBlock, sine(440.0, kRate, 0.5));
    float **p = signal.pointers.data();
    // Everything that allocates by design, such as the unit, the planes and their pointer array,
    // is built above, outside the scope that counts. The scope closes before the expectation runs,
    // so gtest's own work stays out of the total as well.
    const AllocationCount count;
    {
        const CountAllocationsHere counting;
        // One value below the kinds and one past them are included. Return codes go unchecked
        // here.
        for (int type = -1; type <= CParametricEqIf::kNumEqTypes; ++type) {
            eq->setEqType(type);
            eq->setNoiseAddition(type % 2 == 0);
            eq->process(p, p, kBlock);
            for (int i = 0; i < kBlock; ++i) {
                // Both pointers move on to frame i, so each call processes one stereo frame in
                // place. The frequency climbs from 100 to 12850 Hz and the gain cycles from -12 to
                // +11 dB.
                float *frame[2] = {signal[0].data() + i, signal[1].data() + i};
                eq->setParam(CParametricEqIf::kEqParamFrequency, 100.0f + 50.0f * float(i));
                eq->setParam(CParametricEqIf::kEqParamGain, float(i % 24) - 12.0f);
                eq->process(frame, frame, 1);
            }
            eq->getMagnitudeDb(1000.0f);
            // Set after type 3 has run, so it is type 4 that runs bypassed; the end of that pass
            // lifts it again.
            eq->setBypass(type == 3);
            eq->reset();
        }
    }
    EXPECT_EQ(count.total(), 0);
}

TEST(FxUnitAllocation, TheDynamicsUnitAllocatesNothingWhileItRuns)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const DynamicsUnit unit = makeDynamics(kRate);
    Planes signal = Planes::generated(2, kBlock, sine(440.0, kRate, 0.9));
    Planes key = Planes::generated(2, kBlock, sine(50.0, kRate, 0.5));
    float **p = signal.pointers.data();
    const AllocationCount count;
    {
        const CountAllocationsHere counting;
        for (int mode = -1; mode <= 4; ++mode) {
            unit->setMode(mode);
            unit->setParam(CDynamicsIf::kDynParamThreshold, -12.0f);
            // From none up to the longest accepted look-ahead, then back to a shorter one, so the
            // delay both grows and shrinks between blocks.
            for (float lookAhead : {0.0f, 0.01f, 0.003f}) {
                unit->setParam(CDynamicsIf::kDynParamLookAhead, lookAhead);
                for (bool linked : {false, true}) {
                    unit->setChannelLink(linked);
                    unit->process(p, nullptr, p, kBlock);
                    unit->process(p, key.pointers.data(), p, kBlock);
                    // Acts on the next pass: the linked blocks run at -6 dB, the unlinked ones of
                    // the next look-ahead at +6 dB.
                    unit->setParam(CDynamicsIf::kDynParamGain, linked ? 6.0f : -6.0f);
                }
            }
            unit->setBypass(mode == 2);
            unit->reset();
        }
    }
    EXPECT_EQ(count.total(), 0);
}

} // namespace
