// The assistant's suggestions over the generated library of 100,000 tracks
// (generated_library.h), for one reference track:
// - BM_MatchSuggestions100k/<count>: the library's matcher over the entire
//   collection asked for 5 or 20 suggestions (it stops once that many score
//   10), or 0 for a scan that never stops early; milliseconds per request and
//   the tracks scored per second ("items_per_second").
// - BM_MatchSuggestionsWorker100k: the same request of 20 made through the
//   assistant's worker thread, from the request to its answer on the worker.
// - BM_MatchSuggestionsAfterChange100k/<change>: the full scan right after a
//   track's played mark changed (0: the matcher looks at every record again)
//   or a track left the library and came back (1: it reads them all anew).

#include "generated_library.h"

#include "browser/match_thread.h"

#include <QSemaphore>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using dj::bench::GeneratedLibrary;
using dj::dbase::TrackPtr;
using dj::dbase::VPlaylistDatabase;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An analysed track of the loaded library as the reference.
QString referencePath(VPlaylistDatabase *library)
{
    for (const TrackPtr &track : library->allTracks()) {
        if (track->isAnalysed())
            return track->absolutePath();
    }
    return {};
}

void BM_MatchSuggestions100k(benchmark::State &state)
{
    VPlaylistDatabase *library = GeneratedLibrary::get().loadedLibrary();
    const QString reference = referencePath(library);
    const int count = int(state.range(0));
    int answered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QMap<int, QString> scores = library->getMatchingTracks(reference, -1, count, 0, true, false, {});
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        answered = scores.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * answered);
    state.counters["scored"] = answered;
    if (reference.isEmpty())
        state.SkipWithError("the generated library holds no analysed track");
}
BENCHMARK(BM_MatchSuggestions100k)->Arg(5)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MatchSuggestionsAfterChange100k(benchmark::State &state)
{
    VPlaylistDatabase *library = GeneratedLibrary::get().loadedLibrary();
    const QString reference = referencePath(library);
    const TrackPtr changed = library->allTracks().value(7);
    const bool cacheChange = state.range(0) == 1;
    for (auto _ : state) {
        if (cacheChange) {
            library->removeFromCache(changed->absolutePath());
            library->addTrackToCache(changed->absolutePath(), changed);
        } else {
            changed->setPlayedMark(!changed->playedMark());
        }
        const auto start = Clock::now();
        const QMap<int, QString> scores = library->getMatchingTracks(reference, -1, 0, 0, true, false, {});
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
        benchmark::DoNotOptimize(scores);
    }
    changed->setPlayedMark(false);
}
BENCHMARK(BM_MatchSuggestionsAfterChange100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MatchSuggestionsWorker100k(benchmark::State &state)
{
    VPlaylistDatabase *library = GeneratedLibrary::get().loadedLibrary();
    const QString reference = referencePath(library);
    dj::MatchThread worker(nullptr);
    QSemaphore answered;
    QObject::connect(
        &worker, &dj::MatchThread::resultsReady, &worker, [&answered](const QMap<int, QString> &) { answered.release(); },
        Qt::DirectConnection);
    worker.start(QThread::LowPriority);
    for (auto _ : state) {
        const auto start = Clock::now();
        worker.setRequest(reference, -1, 20, 0, true, false);
        answered.acquire();
        state.SetIterationTime(millisecondsSince(start) / 1000.0);
    }
}
BENCHMARK(BM_MatchSuggestionsWorker100k)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
