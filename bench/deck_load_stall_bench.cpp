// How long a track load stops the engine thread: the whole engine on the
// no-sound device, three decks playing, and a track loaded into the fourth
// as the load action loads it. A 16 ms timer in the engine thread notes its
// ticks; "stall_ms" is the longest gap between two ticks during the load less
// the 16 ms, and "control_answer_ms" the longest wait of a control call to
// deck 1 (its position) posted to the engine thread every 4 ms meanwhile;
// "idle_stall_ms" is the same gap over a second without a load (what a busy
// machine alone costs the ticks). Each
// iteration loads a track at another rate than the deck had before (48 and
// 44.1 kHz in turn), so the fourth deck needs a stretcher it does not have.

#include "tests/dbase/cached_track.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "bench_application.h"
#include "bench_audio_files.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "tests/support/audio_fixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace dj::audio;
using Clock = std::chrono::steady_clock;

constexpr int kRate = dj::bench::kBenchFileRate;
constexpr int kLoadedDeck = 4;
constexpr int kTickMs = 16;

void onEngine(BassControl *engine, const std::function<void()> &fn)
{
    QMetaObject::invokeMethod(engine, fn, Qt::BlockingQueuedConnection);
}

bool waitUntil(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

void BM_EngineStallLoadingTheFourthDeck(benchmark::State &state)
{
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    const QString source = QString::fromUtf8(dj::bench::benchAudioFile(0));
    // The track the fourth deck loads, at two rates.
    const QString tracks[2] = {home.path() + QStringLiteral("/other48.wav"), home.path() + QStringLiteral("/other.wav")};
    const bool written = dj::test::writeWav(tracks[0], dj::test::makeSine(330.0, 20.0, 48000))
                         && dj::test::writeWav(tracks[1], dj::test::makeSine(330.0, 20.0, kRate));
    for (const QString &path : tracks)
        cacheAnalysed(path);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    BassControl *engine = BassControl::instance();
    TickWatch watch;
    watch.moveToThread(engine);
    const auto finish = [&](const char *error) {
        if (error)
            state.SkipWithError(error);
        onEngine(engine, [&] {
            watch.stop();
            engine->CloseMixers();
        });
        watch.moveToThread(QThread::currentThread());
        BassControl::deleteInstance();
        dj::settings_manager::save_and_close();
        qInstallMessageHandler(previous);
    };
    QSharedPointer<AudioDevice> device(new AudioDevice(QStringLiteral("No sound"), QStringLiteral("No sound"),
                                                       QString(), DeviceFamilyBass, -1, false));
    AudioElement master;
    master.device = device;
    onEngine(engine, [&] {
        engine->applyOutputsSettings({master});
        watch.start();
    });
    if (source.isEmpty() || !written || !waitUntil([&] { return device->callbackCount() > 5; }))
        return finish("no track or no no-sound device");

    std::atomic<int> loads{0};
    QObject context;
    QObject::connect(
        engine, &BassControl::send_audio_property_changed, &context,
        [&loads](dj::AUDIOEnum code, int channel, QVariant) {
            if (code == dj::AUDIO_LOAD_DONE && channel == kLoadedDeck)
                loads.fetch_add(1);
        },
        Qt::DirectConnection);
    const auto load = [&](int deck, const QString &path) {
        dj::control_value value;
        value.kind = dj::CV_STRING;
        value.text = path;
        onEngine(engine, [&] { engine->received_ui_action(dj::UI_LOAD, deck, value); });
    };
    for (int number = 1; number < kLoadedDeck; ++number) {
        load(number, trackAt(source, home, number));
        BassStream *deck = engine->getDeck(number);
        if (!waitUntil([&] { return deck->scratcherProxy().bufferedSeconds() >= 2.0; }))
            return finish("the track does not open");
        onEngine(engine, [&] {
            deck->SetLoopStart(0.0);
            deck->SetLoopEnd(2.0, false, false, dj::LOOP_PLAIN);
            deck->play(false);
        });
    }

    // What the machine alone does to the ticks: the longest gap over a second without a load.
    onEngine(engine, [&] { watch.reset(); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double idleGap = 0.0;
    onEngine(engine, [&] { idleGap = watch.longestGapMs(); });

    double longestGap = 0.0, longestAnswer = 0.0;
    int iteration = 0;
    for (auto _ : state) {
        const int before = loads.load();
        onEngine(engine, [&] { watch.reset(); });
        load(kLoadedDeck, tracks[iteration++ % 2]);
        // Deck 1's controls while the load runs, and a few ticks after it.
        Clock::time_point settled = Clock::time_point::max();
        while (Clock::now() < settled) {
            const Clock::time_point asked = Clock::now();
            std::atomic<bool> answered{false};
            QMetaObject::invokeMethod(
                engine, [&] { benchmark::DoNotOptimize(engine->getDeck(1)->getPlayPosition()); answered.store(true); },
                Qt::QueuedConnection);
            if (!waitUntil([&] { return answered.load(); }))
                return finish("the engine does not answer");
            longestAnswer = std::max(longestAnswer, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (settled == Clock::time_point::max() && loads.load() > before)
                settled = Clock::now() + std::chrono::milliseconds(4 * kTickMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        onEngine(engine, [&] { longestGap = std::max(longestGap, watch.longestGapMs()); });
    }
    state.counters["stall_ms"] = std::max(0.0, longestGap - kTickMs);
    state.counters["control_answer_ms"] = longestAnswer;
    state.counters["idle_stall_ms"] = std::max(0.0, idleGap - kTickMs);
    finish(nullptr);
}
BENCHMARK(BM_EngineStallLoadingTheFourthDeck)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace
