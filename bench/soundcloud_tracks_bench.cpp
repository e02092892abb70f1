// BM_SoundCloudTrackPages10k: a SoundCloud track list of 10,000 tracks in 50
// answer pages of 200, each page parsed from its JSON text into track records
// with their locators and keys, as the client does with every answer.
// "items_per_second" counts tracks; "ms" is one whole list. The JSON parse
// alone ("json_ms") is timed in the same run, so the records' own cost is the
// difference.

#include "online/soundcloud/soundcloud_tracks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 50;
constexpr int kPerPage = 200;
// Passed to the parser as well as written into the pages' links, so both sides agree on the host.
const QString kBase = QStringLiteral("https://partner.test");

// Builds the answers as text before any timing starts, so the loop measures only reading them.
std::vector<QByteArray> makePages()
{
    const char *keys[] = {"D#:maj", "Eb:min", "A:min", "Bb:min", "C:maj", ""};
    std::vector<QByteArray> pages;
    for (int page = 0; page < kPages; ++page) {
        QJsonArray collection;
        for (int i = 0; i < kPerPage; ++i) {
            // Ids run on across the pages, so no track repeats: page 3, i 4 gives 604, and the
            // last is 9999.
            const int id = page * kPerPage + i;
            // The fields vary with the id by different moduli: track 604 gets Artist 22, 124 BPM,
            // the key C:maj, the year 2004 and a null purchase link, since 604 is not a multiple
            // of 5.
            collection.append(QJsonObject{
                {"title", QStringLiteral("Track %1").arg(id)},
                {"user", QJsonObject{{"username", QStringLiteral("Artist %1").arg(id % 97)}}},
                {"audio_analysis", QJsonObject{{"bpm", 120.0 + id % 40}, {"key", QLatin1String(keys[id % 6])}}},
                {"duration", 180000 + id},
                {"genre", "House"},
                {"description", "A long description of the track, as SoundCloud answers carry them."},
                {"artwork_url", QStringLiteral("https://images.test/%1-large.jpg").arg(id)},
                {"media_href", kBase + QStringLiteral("/tracks/soundcloud:tracks:%1/play").arg(id)},
                {"id", id},
                {"release_year", 2000 + id % 25},
                {"purchase_url", id % 5 == 0 ? QStringLiteral("https://shop.test/%1").arg(id) : QString()},
            });
        }
        QJsonObject answer{{"collection", collection}};
        // The last page has no next link; page 0 points to cursor 1, page 48 to cursor 49.
        if (page + 1 < kPages)
            answer.insert("next_href", kBase + QStringLiteral("/search/tracks?cursor=%1").arg(page + 1));
        pages.push_back(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    return pages;
}

void BM_SoundCloudTrackPages10k(benchmark::State &state)
{
    const std::vector<QByteArray> pages = makePages();
    double totalMs = 0;
    double jsonMs = 0;
    for (auto _ : state) {
        // A clock of its own, since the JSON share is measured while the benchmark's timer is
        // paused.
        const auto start = Clock::now();
        dj::dbase::TrackList tracks;
        for (const QByteArray &page : pages)
            tracks += dj::net::parseSoundCloudTracks(QJsonDocument::fromJson(page).object(), kBase).tracks;
        // Uses the result, so that the compiler cannot drop the work that made it.
        benchmark::DoNotOptimize(tracks.size());
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.PauseTiming();
        const auto parseStart = Clock::now();
        // The same text parsed again without building records; subtracting this from the whole
        // gives their cost.
        for (const QByteArray &page : pages)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(page).object().size());
        jsonMs += std::chrono::duration<double, std::milli>(Clock::now() - parseStart).count();
        // Emptied while the timer is paused, so that releasing the list is left out of both
        // measurements.
        tracks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPages * kPerPage);
    // Averages over the iterations, each of which read all 50 pages.
    state.counters["ms"] = totalMs / double(state.iterations());
    state.counters["json_ms"] = jsonMs / double(state.iterations());
}
BENCHMARK(BM_SoundCloudTrackPages10k)->Unit(benchmark::kMillisecond);

} // namespace
