// BM_AutomixSmartNext100k: the smart automix choosing its next track from a
// queue of the whole generated library (generated_library.h), in
// milliseconds per choice. The generated tracks name files that do not
// exist, which the automix never queues: each takes part as a streamed twin
// (same tempo, key and length, an energy of 1 to 6), whose choice scores
// every least played candidate fully. "queue" is the queue's length; the
// first choice, which reads every queued record ("first_choice_ms"), is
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

// Publishes the streamed twins of every cached track as the bench's view.
void publishTwins(VPlaylistDatabase *library)
{
    const TrackList tracks = library->allTracks();
    TrackList twins;
    twins.reserve(tracks.size());
    for (int n = 0; n < tracks.size(); ++n) {
        const TrackPtr &track = tracks.at(n);
        const TrackPtr twin = TrackPtr::create(true);
        const QString locator = QStringLiteral("SOUNDCLOUD://bench/%1").arg(n);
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
    static const bool published = (publishTwins(library), true);
    (void)published;
    dj::cfg_mixer mixer = *dj::app_settings::instance().current_cfg_mixer.get();
    mixer.automix_fader_duration = 16;
    dj::app_settings::instance().current_cfg_mixer.set(mixer);
    AutoMixManager manager(*library, kBenchView, true, QString());
    // The first choice after a change of the queue or the cache reads every record.
    const auto start = std::chrono::steady_clock::now();
    manager.advance();
    state.counters["first_choice_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        manager.advance();
        benchmark::DoNotOptimize(manager.next());
    }
    state.counters["queue"] = manager.queue().size();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutomixSmartNext100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
