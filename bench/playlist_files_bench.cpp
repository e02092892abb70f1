// Reading playlists brought from other programs:
// - BM_ReadM3u10k: the entries of a generated extended M3U of 10,000 tracks
//   (titles, lengths, paths with spaces and other scripts), as entries per
//   second ("items_per_second").
// - BM_ITunesLibrary50k: the streaming parse of a generated iTunes library of
//   50,000 tracks in 100 playlists into the import's store, as tracks per
//   second ("items_per_second").

#include "dbase/itunes_importer_worker.h"
#include "dbase/m3u_playlist.h"

#include <QFile>
#include <QUrl>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int M3uEntries = 10000;
constexpr int ITunesTracks = 50000;
constexpr int ITunesPlaylists = 100;

QByteArray trackPath(int n)
{
    return "/music/Ärtist " + QByteArray::number(n % 97) + "/Album 東京/" + QByteArray::number(n) + " Track.mp3";
}

void BM_ReadM3u10k(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/list.m3u8");
    QByteArray text("#EXTM3U\n");
    for (int n = 0; n < M3uEntries; ++n)
        text += "#EXTINF:" + QByteArray::number(180 + n % 120) + ",Artist - Title " + QByteArray::number(n) + '\n' +
                trackPath(n) + '\n';
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        state.SkipWithError("cannot write the playlist");
        return;
    }
    out.close();
    dj::dbase::M3UPlaylist playlist{QFileInfo(file)};
    for (auto _ : state) {
        const dj::dbase::PlaylistEntries entries = playlist.readEntries();
        if (entries.size() != M3uEntries)
            state.SkipWithError("entries lost");
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * M3uEntries);
}
BENCHMARK(BM_ReadM3u10k)->Unit(benchmark::kMillisecond);

void BM_ITunesLibrary50k(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/iTunes Library.xml");
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "<key>Major Version</key><integer>1</integer>\n<key>Tracks</key>\n<dict>\n";
    for (int n = 1; n <= ITunesTracks; ++n) {
        const QByteArray id = QByteArray::number(n);
        text += "<key>" + id + "</key>\n<dict>\n<key>Track ID</key><integer>" + id +
                "</integer>\n<key>Name</key><string>Title " + id +
                "</string>\n<key>Artist</key><string>Artist</string>\n<key>Album</key><string>Album</string>\n"
                "<key>Genre</key><string>House</string>\n<key>Total Time</key><integer>245000</integer>\n"
                "<key>BPM</key><integer>124</integer>\n<key>Date Added</key><date>2020-01-02T03:04:05Z</date>\n"
                "<key>Location</key><string>file://localhost" +
                QUrl::toPercentEncoding(QString::fromUtf8(trackPath(n)), "/") + "</string>\n</dict>\n";
    }
    text += "</dict>\n<key>Playlists</key>\n<array>\n";
    for (int p = 0; p < ITunesPlaylists; ++p) {
        text += "<dict>\n<key>Name</key><string>List " + QByteArray::number(p) +
                "</string>\n<key>Playlist Persistent ID</key><string>" + QByteArray::number(0x1000 + p, 16) +
                "</string>\n<key>Playlist Items</key>\n<array>\n";
        for (int i = 1; i <= ITunesTracks / ITunesPlaylists; ++i)
            text += "<dict><key>Track ID</key><integer>" + QByteArray::number(p * 500 + i) + "</integer></dict>\n";
        text += "</array>\n</dict>\n";
    }
    text += "</array>\n</dict>\n</plist>\n";
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        state.SkipWithError("cannot write the library");
        return;
    }
    out.close();
    for (auto _ : state) {
        auto store = std::make_unique<dj::dbase::ITunesLibrary>();
        dj::dbase::ITunesImporterWorker worker(store.get(), file);
        worker.start();
        worker.wait();
        if (store->tracks.size() != ITunesTracks || store->playlists.size() != ITunesPlaylists)
            state.SkipWithError("tracks or playlists lost");
        // The importer keeps its store for the browser to read: freeing the records is no part of the parse.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ITunesTracks);
}
BENCHMARK(BM_ITunesLibrary50k)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
