// The analysis's own numerics on one core: the 1024-point transform (forward
// and reordering, transforms per second, each on a fresh copy of the same
// random block) and the danceability of a five-minute envelope of 30,000
// frames (tracks per second).

#include "audio/analysis/danceability.h"
#include "audio/analysis/fft1024.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace dj::audio;

void BM_Fft1024ForwardAndBitReverse(benchmark::State &state)
{
    fftInitTables();
    QRandomGenerator random(1024);
    std::vector<float> input(2 * kFftPoints);
    for (float &value : input)
        value = float(random.bounded(2.0) - 1.0);
    std::vector<float> data(input.size());
    for (auto _ : state) {
        std::memcpy(data.data(), input.data(), input.size() * sizeof(float));
        fftForward(kFftPoints, data.data());
        fftBitReverse(kFftPoints, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fft1024ForwardAndBitReverse);

// A kick every half second over a noise floor, one deviation per 10 ms frame.
void BM_DanceabilityFiveMinuteEnvelope(benchmark::State &state)
{
    QRandomGenerator random(21107);
    QVector<double> deviations(30000);
    for (int i = 0; i < deviations.size(); ++i)
        deviations[i] = 0.1 * random.bounded(1.0) + 0.8 * std::exp(-double(i % 50) / 8.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(danceability(deviations));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DanceabilityFiveMinuteEnvelope)->Unit(benchmark::kMillisecond);

} // namespace
