// The key detector and the loudness meter on one core, each over two minutes
// of chords at 44.1 kHz stereo fed in the analysis's blocks of 4096 frames:
// "rt_factor" (seconds of audio per second of processing) and
// "s_per_audio_min" (seconds of processing per minute of audio). Beside each,
// the library it wraps doing its share of the same work alone: FFTW's
// transforms of the detector's frames, and libebur128 measuring the same audio.

#include "platform/analysis/key_detector.h"
#include "platform/analysis/loudness_meter.h"
#include "tests/support/tonal_fixtures.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <fftw3.h>

#include <vector>

namespace {

using namespace dj::analysis;

constexpr int kRate = 44100;
constexpr int kBlock = 4096;
constexpr double kSeconds = 120.0;

// Two minutes of I-IV-V-I in A major, stereo.
const dj::test::AudioBuffer &chords()
{
    static const dj::test::AudioBuffer buffer = [] {
        dj::test::TonalOptions options;
        options.repeats = int(kSeconds / (4 * options.noteSeconds));
        return dj::test::makeChords(9, dj::test::Scale::Major, {0, 3, 4, 0}, options);
    }();
    return buffer;
}

// The chords as the analysis hands them over: one plane per channel and block.
struct PlanarBlocks
{
    std::vector<std::vector<float>> planes;
    std::vector<std::vector<const float *>> pointers;
    std::vector<int> frames;
};

const PlanarBlocks &planarChords()
{
    static const PlanarBlocks blocks = [] {
        PlanarBlocks out;
        dj::test::forEachPlanarBlock(chords(), kBlock, [&](const float *const *channels, int frames) {
            std::vector<const float *> block;
            for (int c = 0; c < chords().channels; ++c) {
                out.planes.emplace_back(channels[c], channels[c] + frames);
                block.push_back(out.planes.back().data());
            }
            out.pointers.push_back(block);
            out.frames.push_back(frames);
        });
        return out;
    }();
    return blocks;
}

void setAudioCounters(benchmark::State &state)
{
    state.counters["rt_factor"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_audio_min"] = benchmark::Counter(
        kSeconds / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KeyDetectorTwoMinutesStereo44k(benchmark::State &state)
{
    const PlanarBlocks &blocks = planarChords();
    for (auto _ : state) {
        KeyDetector detector(float(kRate), 2);
        for (size_t b = 0; b < blocks.frames.size(); ++b)
            detector.process(blocks.pointers[b].data(), blocks.frames[b]);
        benchmark::DoNotOptimize(detector.result());
    }
    setAudioCounters(state);
}
BENCHMARK(BM_KeyDetectorTwoMinutesStereo44k)->Unit(benchmark::kMillisecond);

// The detector's transforms alone: 8192-point real frames of the audio at
// 11025 Hz, half overlapping.
void BM_FftwFramesOfTwoMinutesForTheKey(benchmark::State &state)
{
    constexpr int kSize = 8192;
    const int frames = int((kSeconds * 11025.0 - kSize) / (kSize / 2)) + 1;
    float *input = fftwf_alloc_real(kSize);
    fftwf_complex *output = fftwf_alloc_complex(kSize / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(kSize, input, output, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            std::copy_n(chords().samples.constData() + f * kSize / 2, kSize, input);
            fftwf_execute(plan);
            benchmark::DoNotOptimize(output);
        }
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
    setAudioCounters(state);
}
BENCHMARK(BM_FftwFramesOfTwoMinutesForTheKey)->Unit(benchmark::kMillisecond);

void BM_LoudnessMeterTwoMinutesStereo44k(benchmark::State &state)
{
    const PlanarBlocks &blocks = planarChords();
    for (auto _ : state) {
        LoudnessMeter meter(kRate, 2, int64_t(kSeconds * kRate), kBlock);
        for (size_t b = 0; b < blocks.frames.size(); ++b)
            meter.process(blocks.pointers[b].data(), blocks.frames[b]);
        float minimum = 0.0f, maximum = 0.0f;
        benchmark::DoNotOptimize(meter.programmeLoudness());
        benchmark::DoNotOptimize(meter.loudnessRange(minimum, maximum));
    }
    setAudioCounters(state);
}
BENCHMARK(BM_LoudnessMeterTwoMinutesStereo44k)->Unit(benchmark::kMillisecond);

// libebur128 alone on the interleaved audio, in the same mode.
void BM_Ebur128AloneTwoMinutesStereo44k(benchmark::State &state)
{
    const QVector<float> &samples = chords().samples;
    const int frames = chords().frames();
    for (auto _ : state) {
        ebur128_state *meter = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
        for (int start = 0; start < frames; start += kBlock)
            ebur128_add_frames_float(meter, samples.constData() + 2 * start, size_t(std::min(kBlock, frames - start)));
        double loudness = 0.0;
        ebur128_loudness_global(meter, &loudness);
        benchmark::DoNotOptimize(loudness);
        ebur128_destroy(&meter);
    }
    setAudioCounters(state);
}
BENCHMARK(BM_Ebur128AloneTwoMinutesStereo44k)->Unit(benchmark::kMillisecond);

} // namespace
