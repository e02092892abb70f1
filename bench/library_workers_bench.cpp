// The library's background workers:
// - BM_FolderScan10kWithTags: a folder scan of 10,000 generated WAV files in
//   nested folders, each tagged with a title, artist, album, genre and BPM,
//   into an empty library, until every track is cached with
//   its tags read (the walk, the cache, the save queue and the tag-reading
//   thread together), as files per second ("items_per_second"); beside it the
//   tag manager's own reads of the same files on one thread
//   ("tag_reads_alone_per_second"), and how many tracks came out with their
//   file's tags ("tracks_with_tags", all 10,000).
// - BM_CoverCacheHit: a view's read of a scaled cover from the cover cache
//   (the fallback key hits, as for a track without a cover file), as reads per
//   second ("items_per_second"; the time column is the time of one read).

#include "bench_application.h"

#include "audio/tags/tags_management.h"
#include "dbase/cover_image_manager.h"
#include "dbase/file_info_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/tags/tag_planting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <taglib/tstring.h>

#include <chrono>

namespace {

using dj::dbase::VPlaylistDatabase;

constexpr int ScanFiles = 10000;

// A mono 16-bit WAV of 50 ms of a quiet saw tooth.
QByteArray wavBytes()
{
    const int frames = 2205;
    QByteArray bytes(44 + frames * 2, '\0');
    char *data = bytes.data();
    memcpy(data, "RIFF", 4);
    qToLittleEndian<quint32>(36 + frames * 2, data + 4);
    memcpy(data + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, data + 16);
    qToLittleEndian<quint16>(1, data + 20);
    qToLittleEndian<quint16>(1, data + 22);
    qToLittleEndian<quint32>(44100, data + 24);
    qToLittleEndian<quint32>(88200, data + 28);
    qToLittleEndian<quint16>(2, data + 32);
    qToLittleEndian<quint16>(16, data + 34);
    memcpy(data + 36, "data", 4);
    qToLittleEndian<quint32>(frames * 2, data + 40);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16((i % 100) * 40 - 2000), data + 44 + 2 * i);
    return bytes;
}

// The tags of the scan's file number i: titles of their own, a hundred
// artists, a thousand albums, ten genres and tempos from 120 to 139.5.
struct PlantedTags
{
    QString title, artist, album, genre;
    float bpm;
};

PlantedTags plantedTags(int i)
{
    static const char *const genres[] = {"House", "Techno", "Trance", "Disco", "Funk",
                                         "Drum & Bass", "Hip-Hop", "Pop", "Electro", "Ambient"};
    return {QStringLiteral("Scanned Track %1").arg(i), QStringLiteral("Artist %1").arg(i % 100),
            QStringLiteral("Album %1").arg(i % 1000), QString::fromLatin1(genres[i % 10]), 120.0f + (i % 40) * 0.5f};
}

// Writes the tags as the ID3v2.4 chunk of a WAV file, as tagging programs do.
void plantTags(const QString &path, const PlantedTags &tags)
{
    using dj::test::setId3Text;
    dj::test::editId3v2(path, dj::test::TagContainer::Wav, 4, [&](TagLib::ID3v2::Tag *tag) {
        setId3Text(tag, "TIT2", tags.title, TagLib::String::UTF8);
        setId3Text(tag, "TPE1", tags.artist, TagLib::String::UTF8);
        setId3Text(tag, "TALB", tags.album, TagLib::String::UTF8);
        setId3Text(tag, "TCON", tags.genre, TagLib::String::UTF8);
        setId3Text(tag, "TBPM", QString::number(double(tags.bpm)), TagLib::String::UTF8);
    });
}

// The generated tree, written once per process.
class ScanTree
{
public:
    ScanTree()
    {
        const QByteArray wav = wavBytes();
        for (int i = 0; i < ScanFiles; ++i) {
            const QString folder = root() + QStringLiteral("/f%1/g%2").arg(i % 20).arg(i % 7);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/track%1.wav").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(wav);
            file.close();
            plantTags(file.fileName(), plantedTags(i));
            m_files.append(file.fileName());
        }
    }
    QString root() const { return m_dir.filePath(QStringLiteral("Music")); }
    const QStringList &files() const { return m_files; }

private:
    QTemporaryDir m_dir;
    QStringList m_files;
};

// Whether the track carries the tags planted in its file (numbered by its name).
bool hasPlantedTags(const dj::dbase::TrackRecord &track)
{
    const QString name = QFileInfo(track.absolutePath()).completeBaseName();
    const PlantedTags tags = plantedTags(name.mid(int(strlen("track"))).toInt());
    return track.title() == tags.title && track.artist() == tags.artist && track.album() == tags.album
        && track.genre() == tags.genre && qFuzzyCompare(track.knownBpm(), tags.bpm);
}

void BM_FolderScan10kWithTags(benchmark::State &state)
{
    static QTemporaryDir home;
    dj::bench::ensureBenchApplication(home);
    qputenv("HOME", home.path().toUtf8());
    qInstallMessageHandler(dj::bench::quietMessages);
    static const ScanTree tree;
    dj::dbase::FileInfoThread::setTagReader(&dj::audio::TagsManagement::readTrackTags);
    for (auto _ : state) {
        VPlaylistDatabase *library = VPlaylistDatabase::instance();
        const QString databaseFile = library->databaseFolder() + QLatin1String(VPlaylistDatabase::DatabaseFileName);
        library->openDatabase(databaseFile);
        library->init(nullptr, nullptr);
        bool tagsDone = false;
        QObject::connect(library, QOverload<QString, bool>::of(&VPlaylistDatabase::updateTracksTable),
                         [&](const QString &path, bool finished) {
                             tagsDone = tagsDone || (path.isEmpty() && finished);
                         });

        // Waits on the events rather than spinning, as the program's event
        // loop does; the timer looks at the track count now and then.
        QTimer poll;
        poll.start(5);
        const auto start = std::chrono::steady_clock::now();
        library->scanFolder(tree.root(), true);
        while (!tagsDone || library->trackCount() < ScanFiles)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());

        int read = 0;
        int tagged = 0;
        for (const dj::dbase::TrackPtr &track : library->allTracks()) {
            read += track->tagsRead ? 1 : 0;
            tagged += hasPlantedTags(*track) ? 1 : 0;
        }
        if (read != ScanFiles)
            state.SkipWithError("not every track had its tags read");
        else if (tagged != ScanFiles)
            state.SkipWithError(QStringLiteral("only %1 of %2 tracks came out with their file's tags")
                                    .arg(tagged)
                                    .arg(ScanFiles)
                                    .toUtf8()
                                    .constData());
        state.counters["tracks_with_tags"] = tagged;
        library->shutdown(nullptr, nullptr);
        QFile::remove(databaseFile);
    }
    state.SetItemsProcessed(state.iterations() * ScanFiles);

    const auto start = std::chrono::steady_clock::now();
    for (const QString &file : tree.files()) {
        dj::AudioMediaInfo info;
        dj::audio::TagsManagement::readTrackTags(file, info, false);
    }
    const std::chrono::duration<double> alone = std::chrono::steady_clock::now() - start;
    state.counters["tag_reads_alone_per_second"] = ScanFiles / alone.count();
    dj::dbase::FileInfoThread::setTagReader(nullptr);
}
BENCHMARK(BM_FolderScan10kWithTags)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CoverCacheHit(benchmark::State &state)
{
    constexpr int Tracks = 1000;
    const QSize size(100, 20);
    dj::CoverImageManager cache{dj::CoverImageManager::Budgets()};
    QImage cover(300, 300, QImage::Format_RGB32);
    cover.fill(qRgb(90, 40, 20));
    QStringList paths;
    for (int i = 0; i < Tracks; ++i) {
        paths.append(QStringLiteral("/home/dj/Music/Artist %1/Album/track %1.mp3").arg(i));
        cache.insertScaled(paths.last(), size, cover, true);
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getImage(QString(), paths[i], size));
        i = (i + 1) % Tracks;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoverCacheHit);

} // namespace
