// What logging usage events costs the engine thread:
// - BM_UsageEventsFromEngineThread100k: 100,000 events (code, deck, beat, a
//   short label and a number value, as a loop action logs them) logged from a
//   thread of their own while the tracker lives in the GUI thread, so each
//   crosses by a queued signal; the time is the logging thread's alone, per
//   event ("ns_per_event") and as "items_per_second". The GUI thread takes
//   the events in afterwards, outside the measured time.

#include "bench_application.h"

#include "online/usage/tracking_manager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using dj::TrackingManager;

constexpr int kEvents = 100000;

void BM_UsageEventsFromEngineThread100k(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    const QtMessageHandler previous = qInstallMessageHandler(dj::bench::quietMessages);
    TrackingManager *tracker = TrackingManager::instance();
    tracker->setEnabled(true);
    const QString label = QStringLiteral("12.5");
    const QString value = QStringLiteral("4");
    double seconds = 0.0;
    for (auto _ : state) {
        std::thread engine([&] {
            const auto start = Clock::now();
            for (int n = 0; n < kEvents; ++n)
                tracker->logEvent(61, 1, 0, label, value);
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
        engine.join();
        state.SetIterationTime(seconds);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(tracker, QEvent::MetaCall);
        tracker->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents);
    state.counters["ns_per_event"] = seconds * 1e9 / kEvents;
    tracker->setEnabled(false);
    TrackingManager::destroyInstance();
    qInstallMessageHandler(previous);
}
BENCHMARK(BM_UsageEventsFromEngineThread100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
