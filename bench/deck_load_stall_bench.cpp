// How long a track load stops the engine thread: the whole engine on the
// no-sound device, three decks playing, and a track loaded into the fourth
// as the load action loads it. A 16 ms timer in the engine thread notes its
// ticks; "stall_ms" is the longest gap between two ticks during the load less
// the 16 ms, and "control_answer_ms" the longest wait of a control call to
// deck 1 (its position) posted to the engine thread every 4 ms meanwhile;
// "idle_stall_ms" is the same gap over a second without a load (what a busy
// machine alone costs the ticks).
//
// BM_EngineStallLoadingTheFourthDeck loads a track at another rate than the
// deck had before (48 and 44.1 kHz in turn), so the fourth deck needs a
// stretcher it does not have; after the first rounds the process has one of
// each rate. BM_EngineStallLoadingAtARateNeverPlayed loads each time a track
// at a rate nothing in the process has played: a stretcher kit and the deck
// mixer's resampling are made for it, as on a deck's first load of a 48 kHz
// track on a 44.1 kHz engine.

#include "tests/dbase/cached_track.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "bench_audio_files.h"
#include "bench_engine.h"
#include "tests/support/audio_fixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace dj::audio;
using Clock = std::chrono::steady_clock;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kLoadedDeck = 4;
constexpr int kTickMs = 16;

// The engine thread's ticks: the longest gap between two since the last reset.
class TickWatch : public QObject
{
public:
    void start()
    {
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer->start(kTickMs);
    }
    void stop() { delete m_timer; }
    void reset()
    {
        m_last.store(Clock::now().time_since_epoch().count());
        m_longest.store(0);
    }
    double longestGapMs() const { return double(m_longest.load()) / 1e6; }

private:
    void tick()
    {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        const Clock::rep gap = now - m_last.exchange(now);
        if (gap > m_longest.load())
            m_longest.store(gap);
    }

    QTimer *m_timer = nullptr;
    std::atomic<Clock::rep> m_last{0};
    std::atomic<Clock::rep> m_longest{0};
};

// Known to the library as analysed, as a DJ's tracks are: a load reads the
// library and writes nothing.
void cacheAnalysed(const QString &path)
{
    dj::AUDIOTrackInfo info;
    info.media.path = path;
    info.media.fileName = QFileInfo(path).fileName();
    info.analysed = true;
    info.loudness = -9999.0f;
    dj::test::cacheLibraryTrack(info);
}

QString trackAt(const QString &source, const QTemporaryDir &home, int deck)
{
    const QString path = home.path() + QStringLiteral("/stall%1.").arg(deck) + QFileInfo(source).suffix();
    if (!QFileInfo::exists(path) && !QFile::copy(source, path))
        return {};
    cacheAnalysed(path);
    return path;
}

// Tracks of 20 s of sine at the rates, known to the library; empty when one cannot be written.
QStringList writeTracks(const QTemporaryDir &home, const char *name, std::initializer_list<int> rates)
{
    QStringList tracks;
    for (const int rate : rates) {
        const QString path = home.path() + QStringLiteral("/%1%2.wav").arg(QLatin1String(name)).arg(rate);
        if (!dj::test::writeWav(path, dj::test::makeSine(330.0, 20.0, rate)))
            return {};
        cacheAnalysed(path);
        tracks << path;
    }
    return tracks;
}

// Three decks play while the fourth loads the tracks in turn, one per iteration.
void measureLoadStall(benchmark::State &state, const QTemporaryDir &home, const QStringList &tracks)
{
    dj::bench::NoSoundEngine bench(home, kRate);
    BassControl *engine = bench.engine();
    const QString source = QString::fromUtf8(dj::bench::benchAudioFile(0));
    if (source.isEmpty() || tracks.isEmpty() || !bench.running())
        return state.SkipWithError("no track or no no-sound device");
    TickWatch watch;
    watch.moveToThread(engine);
    bench.onEngine([&] { watch.start(); });
    // Back to this thread before it goes, with its timer gone.
    const auto stopWatch = [&](const char *error) {
        if (error)
            state.SkipWithError(error);
        bench.onEngine([&] {
            watch.stop();
            watch.moveToThread(QCoreApplication::instance()->thread());
        });
    };

    std::atomic<int> loads{0};
    QObject context;
    QObject::connect(
        engine, &BassControl::send_audio_property_changed, &context,
        [&loads](dj::AUDIOEnum code, int channel, QVariant) {
            if (code == dj::AUDIO_LOAD_DONE && channel == kLoadedDeck)
                loads.fetch_add(1);
        },
        Qt::DirectConnection);
    for (int number = 1; number < kLoadedDeck; ++number) {
        bench.load(number, trackAt(source, home, number));
        BassStream *deck = engine->getDeck(number);
        if (!dj::bench::waitUntil([&] { return deck->scratcherProxy().bufferedSeconds() >= 2.0; }))
            return stopWatch("the track does not open");
        bench.onEngine([&] {
            deck->SetLoopStart(0.0);
            deck->SetLoopEnd(2.0, false, false, dj::LOOP_PLAIN);
            deck->play(false);
        });
    }

    // What the machine alone does to the ticks: the longest gap over a second without a load.
    bench.onEngine([&] { watch.reset(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double idleGap = 0.0;
    bench.onEngine([&] { idleGap = watch.longestGapMs(); });

    double longestGap = 0.0, longestAnswer = 0.0;
    int iteration = 0;
    for (auto _ : state) {
        const int before = loads.load();
        bench.onEngine([&] { watch.reset(); });
        bench.load(kLoadedDeck, tracks[iteration++ % tracks.size()]);
        // Deck 1's controls while the load runs, and a few ticks after it.
        Clock::time_point settled = Clock::time_point::max();
        while (Clock::now() < settled) {
            const Clock::time_point asked = Clock::now();
            std::atomic<bool> answered{false};
            QMetaObject::invokeMethod(
                engine, [&] { benchmark::DoNotOptimize(engine->getDeck(1)->getPlayPosition()); answered.store(true); },
                Qt::QueuedConnection);
            if (!dj::bench::waitUntil([&] { return answered.load(); }))
                return stopWatch("the engine does not answer");
            longestAnswer = std::max(longestAnswer, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (settled == Clock::time_point::max() && loads.load() > before)
                settled = Clock::now() + std::chrono::milliseconds(4 * kTickMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        bench.onEngine([&] { longestGap = std::max(longestGap, watch.longestGapMs()); });
    }
    state.counters["stall_ms"] = std::max(0.0, longestGap - kTickMs);
    state.counters["control_answer_ms"] = longestAnswer;
    state.counters["idle_stall_ms"] = std::max(0.0, idleGap - kTickMs);
    stopWatch(nullptr);
}

void BM_EngineStallLoadingTheFourthDeck(benchmark::State &state)
{
    static QTemporaryDir home;
    measureLoadStall(state, home, writeTracks(home, "other", {48000, kRate}));
}
BENCHMARK(BM_EngineStallLoadingTheFourthDeck)->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_EngineStallLoadingAtARateNeverPlayed(benchmark::State &state)
{
    static QTemporaryDir home;
    // Rates no other benchmark of the run plays, one per iteration.
    const QStringList tracks = writeTracks(home, "new", {32000, 22050, 24000, 88200, 96000, 16000});
    measureLoadStall(state, home, tracks);
}
BENCHMARK(BM_EngineStallLoadingAtARateNeverPlayed)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace
