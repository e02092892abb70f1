// The deck's decoding ring. The audio thread's read cost per 256-frame block,
// plain (readFrames) and interpolated (one readFrameAt per frame, as a
// varispeed renderer reads), and the decoder thread's refill of a whole
// window after a far jump, each as a real-time factor ("rt_factor", seconds
// of audio per second). Beside the refill, the layer's own decode of the same
// four pages at the same positions: the cost the refill wraps.

#include "audio/deck/bass_circular_buffer.h"
#include "bench_audio_files.h"
#include "platform/audio/bass.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using dj::audio::BassCircularBuffer;
using dj::bench::kBenchFormats;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kBlock = 256;
constexpr qint64 kPage = BassCircularBuffer::kPageFrames;
// Two jump targets more than a window apart: each jump decodes four new pages.
constexpr qint64 kTargets[2] = {10 * kRate, 40 * kRate};

void initLayer()
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

// Polls until `frames` frames from the reader on are decoded; false after 30 s.
bool waitDecoded(const BassCircularBuffer &ring, qint64 frames)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ring.framesBufferedAhead() < frames) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Opens the format's file in the ring with its first window decoded.
bool openRing(BassCircularBuffer &ring, benchmark::State &state, int format)
{
    initLayer();
    state.SetLabel(kBenchFormats[format].name);
    const QByteArray path = dj::bench::benchAudioFile(format);
    if (path.isEmpty() || !ring.open(QString::fromUtf8(path), false) || !waitDecoded(ring, 4 * kPage)) {
        state.SkipWithError("no fixture");
        return false;
    }
    return true;
}

void setRealTimeFactor(benchmark::State &state, double framesPerIteration)
{
    state.counters["rt_factor"] =
        benchmark::Counter(double(state.iterations()) * framesPerIteration / kRate, benchmark::Counter::kIsRate);
}

// Reading on through three decoded pages, then back to their start (the
// window stays where it is).
void BM_RingReadFrames(benchmark::State &state)
{
    BassCircularBuffer ring;
    if (!openRing(ring, state, 0))
        return;
    std::vector<float> block(2 * kBlock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.readFrames(block.data(), kBlock));
        if (ring.readPosition() + kBlock > 3 * kPage)
            ring.seekTo(0, false);
    }
    setRealTimeFactor(state, kBlock);
}
BENCHMARK(BM_RingReadFrames);

// One interpolated frame per output frame at 1.0156 times the speed, inside
// the window's first two pages.
void BM_RingReadFrameAtVarispeed(benchmark::State &state)
{
    BassCircularBuffer ring;
    if (!openRing(ring, state, 0))
        return;
    std::vector<float> block(2 * kBlock);
    const double step = 1.0 + 1.0 / 64;
    double position = 10.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i, position += step)
            ring.readFrameAt(block.data() + 2 * i, position);
        benchmark::DoNotOptimize(block.data());
        if (position > 2 * kPage - 10)
            position = 10.0;
    }
    setRealTimeFactor(state, kBlock);
}
BENCHMARK(BM_RingReadFrameAtVarispeed);

// A jump far away, then the wait until the decoder has filled the window.
void BM_RingRefillAfterJump(benchmark::State &state)
{
    BassCircularBuffer ring;
    if (!openRing(ring, state, int(state.range(0))))
        return;
    int target = 0;
    for (auto _ : state) {
        const qint64 position = kTargets[target];
        target ^= 1;
        ring.seekTo(position, false);
        if (!waitDecoded(ring, position / kPage * kPage + 4 * kPage - position)) {
            state.SkipWithError("the window was not decoded");
            return;
        }
    }
    setRealTimeFactor(state, 4 * kPage);
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RingRefillAfterJump)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The layer alone: the same seeks and four page reads.
void BM_LayerDecodeWindow(benchmark::State &state)
{
    initLayer();
    const int format = int(state.range(0));
    state.SetLabel(kBenchFormats[format].name);
    const QByteArray path = dj::bench::benchAudioFile(format);
    const HSTREAM stream = path.isEmpty() ? 0
                                          : BASS_StreamCreateFile(FALSE, path.constData(), 0, 0,
                                                                  BASS_STREAM_DECODE | BASS_STREAM_PRESCAN
                                                                      | BASS_SAMPLE_FLOAT);
    if (!stream) {
        state.SkipWithError("no fixture");
        return;
    }
    std::vector<float> page(2 * kPage);
    int target = 0;
    for (auto _ : state) {
        BASS_ChannelSetPosition(stream, QWORD(kTargets[target] / kPage * kPage) * 8, BASS_POS_BYTE);
        target ^= 1;
        for (int p = 0; p < 4; ++p)
            benchmark::DoNotOptimize(
                BASS_ChannelGetData(stream, page.data(), DWORD(page.size() * sizeof(float)) | BASS_DATA_FLOAT));
    }
    BASS_StreamFree(stream);
    setRealTimeFactor(state, 4 * kPage);
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_LayerDecodeWindow)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
