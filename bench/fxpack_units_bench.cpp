// The effect units on 256-frame stereo blocks at 44.1 kHz: the equaliser with
// its parameters fixed and with its frequency set before every frame (as the
// effect chain does while it smooths a knob), the dynamics unit as a
// compressor and as a limiter with 5 ms of look-ahead. Reported as a
// real-time factor (rt_factor: seconds of audio per second of processing).

#include "platform/fxpack/dynamics.h"
#include "platform/fxpack/parametric_eq.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 256;

// A stereo block of two sines, loud enough for the dynamics unit to work on.
struct StereoBlock
{
    StereoBlock() : left(kFrames), right(kFrames)
    {
        for (int i = 0; i < kFrames; ++i) {
            left[size_t(i)] = float(0.7 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
            right[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * 660.0 * i / kRate));
        }
    }
    float **planes() { return pointers; }

    std::vector<float> left, right;
    float *pointers[2] = {left.data(), right.data()};
};

void setRealTimeFactor(benchmark::State &state)
{
    state.counters["rt_factor"] =
        benchmark::Counter(double(kFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// range(0): 0 the parameters fixed, 1 the frequency set before every frame.
void BM_ParametricEqPeakStereo256(benchmark::State &state)
{
    CParametricEqIf *eq = nullptr;
    if (createParametricEqUnit(&eq, kRate, 2) != kFxNoError) {
        state.SkipWithError("no unit");
        return;
    }
    eq->setEqType(CParametricEqIf::kEqPeak2);
    eq->setParam(CParametricEqIf::kEqParamGain, 6.0f);
    const bool everyFrame = state.range(0) != 0;
    StereoBlock block;
    float frequency = 1000.0f;
    for (auto _ : state) {
        if (!everyFrame) {
            eq->process(block.planes(), block.planes(), kFrames);
        } else {
            for (int i = 0; i < kFrames; ++i) {
                frequency = frequency > 5000.0f ? 1000.0f : frequency * 1.0001f;
                eq->setParam(CParametricEqIf::kEqParamFrequency, frequency);
                float *frame[2] = {block.left.data() + i, block.right.data() + i};
                eq->process(frame, frame, 1);
            }
        }
        benchmark::DoNotOptimize(block.left.data());
    }
    setRealTimeFactor(state);
    destroyParametricEqUnit(&eq);
}
BENCHMARK(BM_ParametricEqPeakStereo256)->ArgName("param_every_frame")->Arg(0)->Arg(1);

// range(0): the mode; range(1): the look-ahead in milliseconds.
void BM_DynamicsStereo256(benchmark::State &state)
{
    CDynamicsIf *unit = nullptr;
    if (createDynamicsUnit(&unit, kRate, 2) != kFxNoError) {
        state.SkipWithError("no unit");
        return;
    }
    unit->setMode(int(state.range(0)));
    unit->setParam(CDynamicsIf::kDynParamThreshold, -12.0f);
    unit->setParam(CDynamicsIf::kDynParamRatio, 4.0f);
    unit->setParam(CDynamicsIf::kDynParamLookAhead, float(state.range(1)) / 1000.0f);
    StereoBlock block;
    for (auto _ : state) {
        unit->process(block.planes(), nullptr, block.planes(), kFrames);
        benchmark::DoNotOptimize(block.left.data());
    }
    setRealTimeFactor(state);
    destroyDynamicsUnit(&unit);
}
BENCHMARK(BM_DynamicsStereo256)
    ->ArgNames({"mode", "look_ahead_ms"})
    ->Args({CDynamicsIf::kDynCompressor, 0})
    ->Args({CDynamicsIf::kDynLimiter, 5});

} // namespace
