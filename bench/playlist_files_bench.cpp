// Reading playlists brought from other programs:
// - BM_ReadM3u100k, BM_ReadPls100k, BM_ReadXspf100k: the entries of a
//   generated playlist of 100,000 tracks in each format (titles, lengths,
//   paths with spaces and other scripts), as entries per second
//   ("items_per_second"), and the reader's peak resident memory as a multiple
//   of the file's size ("peak_per_file_byte"; the rise of the process's peak
//   over what it held before the read, the entries read included).
// - BM_ITunesLibrary50k: the streaming parse of a generated iTunes library of
//   50,000 tracks in 100 playlists into the import's store, as tracks per
//   second ("items_per_second").

#include "dbase/itunes_importer_worker.h"
#include "dbase/m3u_playlist.h"
#include "dbase/pls_playlist.h"
#include "dbase/xspf_playlist.h"

#include <QFile>
#include <QUrl>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <malloc.h>

namespace {

constexpr int ListEntries = 100000;
constexpr int ITunesTracks = 50000;
constexpr int ITunesPlaylists = 100;

QByteArray trackPath(int n)
{
    return "/music/Ärtist " + QByteArray::number(n % 97) + "/Album 東京/" + QByteArray::number(n) + " Track.mp3";
}

QByteArray titleOf(int n)
{
    return "Artist - Title " + QByteArray::number(n);
}

QByteArray m3uText()
{
    QByteArray text("#EXTM3U\n");
    for (int n = 0; n < ListEntries; ++n)
        text += "#EXTINF:" + QByteArray::number(180 + n % 120) + ',' + titleOf(n) + '\n' + trackPath(n) + '\n';
    return text;
}

QByteArray plsText()
{
    QByteArray text("[playlist]\n");
    for (int n = 1; n <= ListEntries; ++n) {
        const QByteArray i = QByteArray::number(n);
        text += "File" + i + '=' + trackPath(n) + "\nTitle" + i + '=' + titleOf(n) + "\nLength" + i + '=' +
                QByteArray::number(180 + n % 120) + '\n';
    }
    return text + "NumberOfEntries=" + QByteArray::number(ListEntries) + "\nVersion=2\n";
}

QByteArray xspfText()
{
    QByteArray text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                    "xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n");
    for (int n = 0; n < ListEntries; ++n)
        text += "    <track><location>" + QUrl::fromLocalFile(QString::fromUtf8(trackPath(n))).toEncoded() +
                "</location><title>" + titleOf(n) + "</title><duration>" + QByteArray::number((180 + n % 120) * 1000) +
                "</duration></track>\n";
    return text + "  </trackList>\n</playlist>\n";
}

// The kernel's record of the process's peak resident size, set back to what
// it holds now; false where the kernel does not allow it.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// A "VmRSS" or "VmHWM" line of the process's status, in bytes.
qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

template<typename Playlist>
void readList(benchmark::State &state, const char *name, const QByteArray &text)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QLatin1Char('/') + QLatin1String(name);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        state.SkipWithError("cannot write the playlist");
        return;
    }
    out.close();
    Playlist playlist{QFileInfo(file)};
    qint64 peak = -1;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        const bool measured = resetPeakMemory();
        const qint64 before = statusBytes("VmRSS:");
        state.ResumeTiming();
        const dj::dbase::PlaylistEntries entries = playlist.readEntries();
        state.PauseTiming();
        if (measured && before > 0)
            peak = std::max(peak, statusBytes("VmHWM:") - before);
        if (entries.size() != ListEntries)
            state.SkipWithError("entries lost");
        benchmark::DoNotOptimize(entries);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * ListEntries);
    if (peak >= 0)
        state.counters["peak_per_file_byte"] = double(peak) / double(text.size());
}

void BM_ReadM3u100k(benchmark::State &state)
{
    readList<dj::dbase::M3UPlaylist>(state, "list.m3u8", m3uText());
}
BENCHMARK(BM_ReadM3u100k)->Unit(benchmark::kMillisecond);

void BM_ReadPls100k(benchmark::State &state)
{
    readList<dj::dbase::PLSPlaylist>(state, "list.pls", plsText());
}
BENCHMARK(BM_ReadPls100k)->Unit(benchmark::kMillisecond);

void BM_ReadXspf100k(benchmark::State &state)
{
    readList<dj::dbase::XSPFPlaylist>(state, "list.xspf", xspfText());
}
BENCHMARK(BM_ReadXspf100k)->Unit(benchmark::kMillisecond);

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
