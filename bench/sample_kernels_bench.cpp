// The sample kernels on 512-frame blocks, as the output mixers and devices
// run them: a source mixed into a stereo mix with its gain held or ramped,
// through a matrix (stereo into 6 channels), and copied with its gain.
// Reported as frames per second (items_per_second).

#include "platform/audio/kernels/sample_kernels.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using dj::kernels::GainRamp;

constexpr int kFrames = 512;

std::vector<float> block(int channels, float value)
{
    return std::vector<float>(size_t(kFrames) * size_t(channels), value);
}

// range(0): 0 the gain held, 1 a change ramped over the first 128 frames.
GainRamp gainFor(const benchmark::State &state)
{
    return state.range(0) ? GainRamp::change(1.0f, 0.5f, kFrames) : GainRamp::hold(0.8f);
}

// Rounds of `kernel` from a stereo block into another.
template<typename Kernel>
void stereoRounds(benchmark::State &state, Kernel kernel)
{
    const std::vector<float> in = block(2, 0.25f);
    std::vector<float> out = block(2, 0.0f);
    const GainRamp gain = gainFor(state);
    for (auto _ : state) {
        kernel(out.data(), in.data(), kFrames, 2, gain);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_MixStereoWithGain(benchmark::State &state)
{
    stereoRounds(state, dj::kernels::mixWithGain);
}
BENCHMARK(BM_MixStereoWithGain)->Arg(0)->Arg(1);

void BM_CopyStereoWithGain(benchmark::State &state)
{
    stereoRounds(state, dj::kernels::copyWithGain);
}
BENCHMARK(BM_CopyStereoWithGain)->Arg(0)->Arg(1);

void BM_MixStereoThroughMatrixInto6(benchmark::State &state)
{
    const std::vector<float> in = block(2, 0.25f);
    std::vector<float> out = block(6, 0.0f);
    std::vector<float> matrix(6 * 2, 0.0f);
    matrix[0] = matrix[3] = 1.0f; // left to 0, right to 1
    const GainRamp gain = gainFor(state);
    for (auto _ : state) {
        dj::kernels::mixMatrix(out.data(), 6, in.data(), 2, kFrames, matrix.data(), gain);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MixStereoThroughMatrixInto6)->Arg(0)->Arg(1);

} // namespace
