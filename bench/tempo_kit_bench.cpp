// The tempo and bar trackers on one core, fed a two-minute 44.1 kHz stereo
// drum pattern in the analysis's blocks of 4096 frames: seconds of processing
// per minute of audio ("s_per_audio_min") and the real-time factor, for each
// tracker, for both in one pass, and for aubio's beat tracker alone on the
// mono mix, the library's own share of the tempo tracker's cost.

#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/onset_detector.h"
#include "platform/analysis/tempo_tracker.h"
#include "tests/support/rhythm_fixtures.h"

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace dj::analysis;

constexpr int kBlock = 4096;
constexpr double kMinutes = 2.0;

// The pattern cut into planar blocks once, so that only the trackers are timed.
struct PlanarAudio
{
    int rate = 44100;
    int channels = 2;
    std::vector<std::vector<float>> blocks; // per block: channel after channel
    std::vector<int> frames;

    PlanarAudio()
    {
        dj::test::DrumPattern pattern;
        pattern.bpm = 126.0;
        pattern.firstBeatSeconds = 0.3;
        pattern.seconds = kMinutes * 60.0;
        pattern.swing = 0.2;
        pattern.noiseRms = 0.01f;
        pattern.accentDownbeats = true;
        const dj::test::AudioBuffer audio = dj::test::makeDrumPattern(pattern);
        dj::test::feedPlanar(audio, kBlock, [this](const float *const *planar, int count) {
            std::vector<float> block;
            for (int c = 0; c < channels; ++c)
                block.insert(block.end(), planar[c], planar[c] + count);
            blocks.push_back(std::move(block));
            frames.push_back(count);
            return 0;
        });
    }

    template<typename Process>
    void feed(Process process) const
    {
        for (size_t b = 0; b < blocks.size(); ++b) {
            const float *planar[2] = {blocks[b].data(), blocks[b].data() + frames[b]};
            process(planar, frames[b]);
        }
    }
};

const PlanarAudio &audio()
{
    static const PlanarAudio pattern;
    return pattern;
}

void setCounters(benchmark::State &state)
{
    state.counters["rt_factor"] = benchmark::Counter(kMinutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_audio_min"] =
        benchmark::Counter(kMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void runTempo(TempoTracker &tempo)
{
    tempo.finishInput();
    benchmark::DoNotOptimize(tempo.computeResults());
}

void runBars(BarTracker &bars, const TempoGrid *grid)
{
    std::vector<BarMarker> found;
    bars.finishInput();
    benchmark::DoNotOptimize(bars.setTempo(grid, grid != nullptr, 8));
    benchmark::DoNotOptimize(bars.result(found));
}

void BM_TempoTrackerDrumPattern2MinStereo(benchmark::State &state)
{
    const PlanarAudio &pattern = audio();
    for (auto _ : state) {
        TempoTracker tempo(float(pattern.rate), pattern.channels);
        pattern.feed([&](const float *const *planar, int frames) { tempo.process(planar, frames); });
        runTempo(tempo);
    }
    setCounters(state);
}
BENCHMARK(BM_TempoTrackerDrumPattern2MinStereo)->Unit(benchmark::kMillisecond);

// The bar tracker finding its own beats (no tempo grid given).
void BM_BarTrackerWithoutGridDrumPattern2MinStereo(benchmark::State &state)
{
    const PlanarAudio &pattern = audio();
    for (auto _ : state) {
        BarTracker bars(float(pattern.rate), pattern.channels);
        pattern.feed([&](const float *const *planar, int frames) { bars.process(planar, frames); });
        runBars(bars, nullptr);
    }
    setCounters(state);
}
BENCHMARK(BM_BarTrackerWithoutGridDrumPattern2MinStereo)->Unit(benchmark::kMillisecond);

// What the analysis runs for tempo and bars: both fed in one pass, the bars on the tempo grid.
void BM_TempoAndBarTrackersDrumPattern2MinStereo(benchmark::State &state)
{
    const PlanarAudio &pattern = audio();
    for (auto _ : state) {
        TempoTracker tempo(float(pattern.rate), pattern.channels);
        BarTracker bars(float(pattern.rate), pattern.channels);
        pattern.feed([&](const float *const *planar, int frames) {
            tempo.process(planar, frames);
            bars.process(planar, frames);
        });
        runTempo(tempo);
        TempoGrid grid;
        tempo.fillTempoResult(grid, TempoTracker::Straight);
        runBars(bars, &grid);
    }
    setCounters(state);
}
BENCHMARK(BM_TempoAndBarTrackersDrumPattern2MinStereo)->Unit(benchmark::kMillisecond);

// aubio's beat tracker alone as the tempo tracker runs it: at half the rate, hop 256, window 512.
void BM_AubioTempoAloneDrumPattern2MinMono(benchmark::State &state)
{
    const PlanarAudio &pattern = audio();
    std::vector<float> mono(kBlock);
    for (auto _ : state) {
        aubio_tempo_t *tracker = new_aubio_tempo("default", 512, 256, uint_t(pattern.rate / 2));
        fvec_t *hop = new_fvec(256);
        fvec_t *beat = new_fvec(1);
        uint_t fill = 0;
        pattern.feed([&](const float *const *planar, int frames) {
            mixToMono(planar, pattern.channels, frames, mono.data());
            for (int i = 0; i + 1 < frames; i += 2) {
                hop->data[fill] = 0.5f * (mono[size_t(i)] + mono[size_t(i + 1)]);
                if (++fill == hop->length) {
                    fill = 0;
                    aubio_tempo_do(tracker, hop, beat);
                }
            }
        });
        benchmark::DoNotOptimize(aubio_tempo_get_last(tracker));
        del_fvec(beat);
        del_fvec(hop);
        del_aubio_tempo(tracker);
    }
    setCounters(state);
}
BENCHMARK(BM_AubioTempoAloneDrumPattern2MinMono)->Unit(benchmark::kMillisecond);

} // namespace
