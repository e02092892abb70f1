// BM_AutomixSmartNext100k: the smart automix choosing its next track from a
// queue of the whole generated library (generated_library.h), in
// milliseconds per choice. The generated tracks name files that do not
// exist, which the automix never queues: each takes part as a streamed twin
// (same tempo, key and length, an energy of 1 to 6), whose choice scores
// every least played candidate fully. "queue" is the queue's length; the
// start, which builds the queue and reads every queued record
// ("start_ms"), and the first choice after it ("first_choice_ms") are
// measured apart.

#include "generated_library.h"

#include "common/app_settings.h"
#include "dbase/automix_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using dj::dbase::AutoMixManager;
using dj::dbase::TrackField;
using dj::dbase::TrackList;
using dj::dbase::TrackPtr;
using dj::dbase::VPlaylistDatabase;

constexpr int kBenchView = 7;

QString twinLocator(int n)
{
    return QStringLiteral("SOUNDCLOUD://bench/%1").arg(n);
}

// Publishes the streamed twins of every cached track as the bench's view.
void publishTwins(VPlaylistDatabase *library)
{
    const TrackList tracks = library->allTracks();
    TrackList twins;
    twins.reserve(tracks.size());
    for (int n = 0; n < tracks.size(); ++n) {
        const TrackPtr &track = tracks.at(n);
        const TrackPtr twin = TrackPtr::create(true);
        const QString locator = twinLocator(n);
        twin->setValue(TrackField::absolutepath, locator);
        for (TrackField field : {TrackField::bpm, TrackField::key, TrackField::length, TrackField::title})
            twin->setValue(field, track->value(field));
        twin->setEnergy(1 + n % 6);
        library->addTrackToCache(locator, twin);
        twins.append(twin);
    }
    library->setCurrentTracks(twins, kBenchView);
}

void BM_AutomixSmartNext100k(benchmark::State &state)
{
    VPlaylistDatabase *library = dj::bench::GeneratedLibrary::get().loadedLibrary();
    // The library loads its cache afresh when it holds more than the
    // generated tracks (as with the twins): they are published again then.
    if (!library->containsTrack(twinLocator(0)))
        publishTwins(library);
    dj::cfg_mixer mixer = *dj::app_settings::instance().current_cfg_mixer.get();
    mixer.automix_fader_duration = 16;
    dj::app_settings::instance().current_cfg_mixer.set(mixer);
    const auto msSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const auto start = std::chrono::steady_clock::now();
    AutoMixManager manager(*library, kBenchView, true, QString());
    state.counters["start_ms"] = msSince(start);
    const auto first = std::chrono::steady_clock::now();
    manager.advance();
    state.counters["first_choice_ms"] = msSince(first);
    for (auto _ : state) {
        manager.advance();
        benchmark::DoNotOptimize(manager.next());
    }
    state.counters["queue"] = manager.queue().size();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutomixSmartNext100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
