// The tempo and bar trackers on one core, fed a two-minute 44.1 kHz stereo
// drum pattern in the analysis's blocks of 4096 frames: seconds of processing
// per minute of audio ("s_per_audio_min") and the real-time factor, for each
// tracker, for both in one pass, and for aubio's beat tracker alone on the
// mono mix, the library's own share of the tempo tracker's cost. A three-hour
// stream (one minute of the pattern over and over) shows that the cost per
// minute stays and what the trackers keep ("kept_mb", heap in use at the end).

#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/onset_detector.h"
#include "platform/analysis/tempo_tracker.h"
#include "tests/support/rhythm_fixtures.h"

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <vector>

namespace {

using namespace dj::analysis;

constexpr int kBlock = 4096;
constexpr double kMinutes = 2.0;
size_t keptBytes = 0; // heap in use when both trackers have their results

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // small blocks and mapped ones
}

// The pattern cut into planar blocks once, so that only the trackers are timed.
struct PlanarAudio
{
    int rate = 44100;
    int channels = 2;
    std::vector<std::vector<float>> blocks; // per block: channel after channel
    std::vector<int> frames;

    PlanarAudio(double bpm, double firstBeat, double minutes)
    {
        dj::test::DrumPattern pattern;
        pattern.bpm = bpm;
        pattern.firstBeatSeconds = firstBeat;
        pattern.seconds = minutes * 60.0;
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
    static const PlanarAudio pattern(126.0, 0.3, kMinutes);
    return pattern;
}

void setCounters(benchmark::State &state, double minutes = kMinutes)
{
    state.counters["rt_factor"] = benchmark::Counter(minutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_audio_min"] =
        benchmark::Counter(minutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

// What the analysis runs for tempo and bars: both fed in one pass, the bars on
// the tempo grid; the pattern `repeats` times.
void runBoth(const PlanarAudio &pattern, int repeats)
{
    TempoTracker tempo(float(pattern.rate), pattern.channels);
    BarTracker bars(float(pattern.rate), pattern.channels);
    for (int r = 0; r < repeats; ++r) {
        pattern.feed([&](const float *const *planar, int frames) {
            tempo.process(planar, frames);
            bars.process(planar, frames);
        });
    }
    runTempo(tempo);
    TempoGrid grid;
    tempo.fillTempoResult(grid, TempoTracker::Straight);
    runBars(bars, &grid);
    benchmark::DoNotOptimize(keptBytes = heapInUse());
}

void BM_TempoAndBarTrackersDrumPattern2MinStereo(benchmark::State &state)
{
    for (auto _ : state)
        runBoth(audio(), 1);
    setCounters(state);
}
BENCHMARK(BM_TempoAndBarTrackersDrumPattern2MinStereo)->Unit(benchmark::kMillisecond);

void BM_TempoAndBarTrackersThreeHourStreamStereo(benchmark::State &state)
{
    static const PlanarAudio minute(125.0, 0.0, 1.0); // 125 beats: the repeats join on the beat
    const size_t before = heapInUse();
    for (auto _ : state)
        runBoth(minute, 180);
    setCounters(state, 180.0);
    state.counters["kept_mb"] = double(keptBytes - before) / 1e6;
}
BENCHMARK(BM_TempoAndBarTrackersThreeHourStreamStereo)->Unit(benchmark::kSecond)->Iterations(1);

// aubio's beat tracker alone as the tempo tracker runs it: on the means of
// groups of eight frames (5.5 kHz), hop 64, window 128.
void BM_AubioTempoAloneDrumPattern2MinMono(benchmark::State &state)
{
    constexpr int kGroup = 8;
    constexpr uint_t kHop = 64;
    const PlanarAudio &pattern = audio();
    std::vector<float> mono(kBlock);
    for (auto _ : state) {
        aubio_tempo_t *tracker = new_aubio_tempo("default", 2 * kHop, kHop, uint_t(pattern.rate / kGroup));
        fvec_t *hop = new_fvec(kHop);
        fvec_t *beat = new_fvec(1);
        uint_t fill = 0;
        pattern.feed([&](const float *const *planar, int frames) {
            mixToMono(planar, pattern.channels, frames, mono.data());
            for (int i = 0; i + kGroup <= frames; i += kGroup) {
                float sum = 0.0f;
                for (int g = 0; g < kGroup; ++g)
                    sum += mono[size_t(i + g)];
                hop->data[fill] = sum / kGroup;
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
