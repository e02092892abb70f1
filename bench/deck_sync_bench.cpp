// The engine's master block with four decks looping, as a real-time factor
// ("rt_factor": seconds of output per second of processing): the whole engine
// on the no-sound device, whose device mixer the benchmark pulls in blocks of
// 256 frames, so each block runs the four decks' chains and the master DSP
// (tempo clock, synchronised starts, block snapshot). The tracks carry beat
// grids at 120, 122, 124 and 126 BPM and loop four seconds each; the plain
// case plays them unsynced, the synced case makes deck 1 the master and syncs
// decks 2 to 4 to it, and the realigning case arms every synced deck's
// alignment again before each block (a jump per deck and block: the worst
// case). Read the figures next to deck_render_bench.cpp's four plain decks.

#include "tests/dbase/cached_track.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "bench_audio_files.h"
#include "bench_engine.h"
#include "dbase/vplaylist_database.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>

namespace {

using namespace dj::audio;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kBlock = 256;
constexpr int kDecks = 4;
constexpr double kLoopStart = 1.0, kLoopEnd = 5.0; // seconds, inside the ring's decoded window
constexpr std::array<double, kDecks> kTrackTempi{{120.0, 122.0, 124.0, 126.0}};

enum class Sync { Off, Synced, RealignEveryBlock };

// A copy of the bench track per deck, each with its beat grid in the library.
QString trackAt(const QString &source, const QTemporaryDir &home, int deck, double bpm)
{
    const QString path = home.path() + QStringLiteral("/deck%1.").arg(deck) + QFileInfo(source).suffix();
    if (!QFileInfo::exists(path) && !QFile::copy(source, path))
        return {};
    dj::AUDIOTrackInfo info;
    info.media.path = path;
    info.media.fileName = QFileInfo(path).fileName();
    info.media.sampleRate = kRate;
    info.beats.bpm = bpm;
    info.beats.firstBeat = 0.0;
    for (double t = 0.0; t < dj::bench::kBenchFileSeconds; t += 60.0 / bpm)
        info.beats.beats.append(dj::BeatRecord{t, bpm, 0.0f});
    info.analysed = true;
    info.loudness = -9999.0f;
    dj::test::cacheLibraryTrack(info);
    return path;
}

void runEngine(benchmark::State &state, Sync sync)
{
    static QTemporaryDir home;
    dj::bench::NoSoundEngine bench(home, kRate);
    BassControl *engine = bench.engine();
    const QString source = QString::fromUtf8(dj::bench::benchAudioFile(0));
    if (source.isEmpty() || !bench.running())
        return state.SkipWithError("no track or no no-sound device");

    // Loaded as the load action loads them: done when the engine reports it.
    std::array<std::atomic<int>, kDecks> opened{};
    QObject context;
    QObject::connect(
        engine, &BassControl::send_audio_property_changed, &context,
        [&opened](dj::AUDIOEnum code, int channel, QVariant) {
            if (code == dj::AUDIO_LOAD_DONE && channel >= 1 && channel <= kDecks)
                opened[size_t(channel - 1)].store(1);
        },
        Qt::DirectConnection);
    for (int number = 1; number <= kDecks; ++number)
        bench.load(number, trackAt(source, home, number, kTrackTempi[size_t(number - 1)]));
    for (int number = 1; number <= kDecks; ++number) {
        BassStream *deck = engine->getDeck(number);
        if (!dj::bench::waitUntil([&] { return opened[size_t(number - 1)].load() != 0; })
            || !dj::bench::waitUntil([&] { return deck->scratcherProxy().bufferedSeconds() >= kLoopEnd; }))
            return state.SkipWithError("the track does not open");
    }
    bench.onEngine([&] {
        for (int number = 1; number <= kDecks; ++number) {
            BassStream *deck = engine->getDeck(number);
            deck->SetLoopStart(kLoopStart);
            deck->SetLoopEnd(kLoopEnd, false, false, dj::LOOP_PLAIN);
            deck->play(false);
            if (sync != Sync::Off && number > 1)
                engine->SyncDeck(deck, true);
        }
    });

    bench.pullBlocks(state, kBlock, 200, [&] {
        if (sync == Sync::RealignEveryBlock) {
            for (int number = 2; number <= kDecks; ++number)
                engine->getDeck(number)->setPendingSyncStart(true);
        }
    });
}

void BM_EngineMasterFourDecksLooping256(benchmark::State &state)
{
    runEngine(state, Sync::Off);
}
BENCHMARK(BM_EngineMasterFourDecksLooping256)->Unit(benchmark::kMicrosecond);

void BM_EngineMasterFourDecksSyncedLooping256(benchmark::State &state)
{
    runEngine(state, Sync::Synced);
}
BENCHMARK(BM_EngineMasterFourDecksSyncedLooping256)->Unit(benchmark::kMicrosecond);

void BM_EngineMasterFourDecksRealignedEveryBlock256(benchmark::State &state)
{
    runEngine(state, Sync::RealignEveryBlock);
}
BENCHMARK(BM_EngineMasterFourDecksRealignedEveryBlock256)->Unit(benchmark::kMicrosecond);

} // namespace
