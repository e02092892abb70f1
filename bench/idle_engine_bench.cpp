// The engine at rest, as a real-time factor ("rt_factor": seconds of output
// per second of processing): the whole engine on the no-sound device with
// nothing playing, whose device mixer the benchmark pulls in the long blocks
// the device renders while the engine is quiet (100 ms), after the effect
// chains have come to rest. Nothing loaded, and two decks loaded and paused:
// the render that bench/idle_cpu.py sees on the no-sound clock thread of the
// idle program, without the noise of timing the whole process.

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "bench_audio_files.h"
#include "bench_engine.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>

namespace {

using namespace dj::audio;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kBlock = kRate * kIdleUpdatePeriodMs / 1000;
// Twenty seconds of silence: the effect chains rest after ten.
constexpr int kSettleBlocks = 20 * 1000 / kIdleUpdatePeriodMs;

void runIdleEngine(benchmark::State &state, int loadedDecks)
{
    static QTemporaryDir home;
    dj::bench::NoSoundEngine bench(home, kRate);
    BassControl *engine = bench.engine();
    const QString source = QString::fromUtf8(dj::bench::benchAudioFile(0));
    if ((loadedDecks > 0 && source.isEmpty()) || !bench.running())
        return state.SkipWithError("no track or no no-sound device");

    std::array<std::atomic<int>, 4> opened{};
    QObject context;
    QObject::connect(
        engine, &BassControl::send_audio_property_changed, &context,
        [&opened](dj::AUDIOEnum code, int channel, QVariant) {
            if (code == dj::AUDIO_LOAD_DONE && channel >= 1 && channel <= int(opened.size()))
                opened[size_t(channel - 1)].store(1);
        },
        Qt::DirectConnection);
    for (int number = 1; number <= loadedDecks; ++number) {
        bench.load(number, source);
        if (!dj::bench::waitUntil([&] { return opened[size_t(number - 1)].load() != 0; }))
            return state.SkipWithError("the track does not open");
    }

    bench.pullBlocks(state, kBlock, kSettleBlocks);
}

void BM_IdleEngineNothingLoaded(benchmark::State &state)
{
    runIdleEngine(state, 0);
}
BENCHMARK(BM_IdleEngineNothingLoaded)->Unit(benchmark::kMicrosecond);

void BM_IdleEngineTwoDecksPaused(benchmark::State &state)
{
    runIdleEngine(state, 2);
}
BENCHMARK(BM_IdleEngineTwoDecksPaused)->Unit(benchmark::kMicrosecond);

} // namespace
