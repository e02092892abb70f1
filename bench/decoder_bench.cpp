// Decoding throughput per format as a real-time factor (seconds of audio per
// second of wall time, counter "rt_factor"), read through the public API the
// way a deck's decoder thread reads: float pages of 32768 stereo frames. The
// files are a minute of stereo pink noise at 44.1 kHz made by ffmpeg.

#include "bench_audio_files.h"
#include "platform/audio/bass.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

namespace {

using dj::bench::kBenchFormats;
constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kPageFrames = 32768;
constexpr DWORD kFlags = BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;

HSTREAM open(benchmark::State &state)
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    const QByteArray path = dj::bench::benchAudioFile(int(state.range(0)));
    const HSTREAM handle = path.isEmpty() ? 0 : BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, kFlags);
    if (!handle)
        state.SkipWithError("no fixture");
    state.SetLabel(kBenchFormats[state.range(0)].name);
    return handle;
}

// Decoding a whole file from its start.
void BM_Decode(benchmark::State &state)
{
    const HSTREAM handle = open(state);
    if (!handle)
        return;
    std::vector<float> page(size_t(kPageFrames) * 2);
    const DWORD pageBytes = DWORD(page.size() * sizeof(float));
    double seconds = 0.0;
    for (auto _ : state) {
        BASS_ChannelSetPosition(handle, 0, BASS_POS_BYTE);
        DWORD got;
        while ((got = BASS_ChannelGetData(handle, page.data(), pageBytes | BASS_DATA_FLOAT)) != DWORD(-1) && got > 0)
            seconds += double(got) / (2 * sizeof(float) * kRate);
    }
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    BASS_StreamFree(handle);
}
BENCHMARK(BM_Decode)->DenseRange(0, int(std::size(kBenchFormats)) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening with PRESCAN: the scan that makes the length exact and the seeks
// sample-exact.
void BM_OpenWithPrescan(benchmark::State &state)
{
    const HSTREAM first = open(state);
    if (!first)
        return;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(first, &info);
    const double seconds =
        double(BASS_ChannelGetLength(first, BASS_POS_BYTE)) / (info.chans * sizeof(float) * info.freq);
    BASS_StreamFree(first);
    const QByteArray path = dj::bench::benchAudioFile(int(state.range(0)));
    for (auto _ : state)
        BASS_StreamFree(BASS_StreamCreateFile(FALSE, path.constData(), 0, 0, kFlags));
    state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OpenWithPrescan)
    ->DenseRange(0, int(std::size(kBenchFormats)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Seeking to a random frame and reading one page, as on a cue jump.
void BM_SeekAndRead(benchmark::State &state)
{
    const HSTREAM handle = open(state);
    if (!handle)
        return;
    const QWORD frames = BASS_ChannelGetLength(handle, BASS_POS_BYTE) / (2 * sizeof(float));
    std::vector<float> page(size_t(kPageFrames) * 2);
    uint64_t x = 88172645463325252ull;
    for (auto _ : state) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        BASS_ChannelSetPosition(handle, (x % (frames - kPageFrames)) * 2 * sizeof(float), BASS_POS_BYTE);
        benchmark::DoNotOptimize(
            BASS_ChannelGetData(handle, page.data(), DWORD(page.size() * sizeof(float)) | BASS_DATA_FLOAT));
    }
    BASS_StreamFree(handle);
}
BENCHMARK(BM_SeekAndRead)
    ->DenseRange(0, int(std::size(kBenchFormats)) - 1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
