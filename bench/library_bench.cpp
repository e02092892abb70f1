// The track library with 100,000 tracks, generated once per process straight
// into a library file with SQL (realistic texts, accented names, an 8192-byte
// waveform, a beat row and some cues per track):
// - BM_LibraryLoad100k: init, reading the whole library into the cache, as
//   tracks per second ("items_per_second") and seconds per load; before the
//   timed loads, the memory a cached track takes ("bytes_per_track", malloc
//   statistics before and after one load into an empty cache).
// - BM_LibrarySearchPerKeystroke100k: the search by title and artist as a user
//   types a title and an artist one letter at a time, as the 95th percentile
//   per keystroke in milliseconds ("p95_ms", and the median "p50_ms"), next to
//   SQLite's own LIKE query over the same table and keystrokes
//   ("sqlite_like_p95_ms"). Before the timed keystrokes, one search builds the
//   library's search index: its time ("first_search_ms") and the memory the
//   search keeps per track after it, index and result list
//   ("index_bytes_per_track", malloc statistics).
// - BM_SmartPlaylist100k: a smart playlist of two rules (a genre and a tempo
//   range, all to hold) recomputed over the whole library, in milliseconds,
//   next to SQLite's own query for the same rules ("sqlite_ms").
// - BM_PlayHistory30Days100k: the tracks played in the last 30 days (2 % of
//   the library), as the history view asks for them, next to SQLite's own
//   query on the stored dates ("sqlite_ms").
// With QUAVEX_BENCH_LIBRARY_COPY set to a file path, the generated library is
// also copied there, for measuring the program's own start with it.

#include "bench_application.h"
#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using dj::dbase::TrackList;
using dj::dbase::VPlaylistDatabase;

constexpr int kTracks = 100000;
// What the search benchmark types: a title and an artist that the library holds
// (the artist typed without its accent).
const char *const kTypedTitle = "midnight velvet groove";
const char *const kTypedArtist = "olafur arnalds";

const char *const kFirstNames[] = {"Ólafur", "Björk", "Daft", "Röyksopp", "Sigur", "Zoë", "Amélie", "Moby", "Nina",
                                   "Jean", "Carl", "Laurent", "Tiësto", "Aphex", "Four", "Jon", "Bonobo", "Kölsch",
                                   "Max", "Peggy", "Charlotte", "Dennis", "Honey", "Floating", "Ricardo"};
const char *const kLastNames[] = {"Arnalds", "Guðmundsdóttir", "Punk", "Ensemble", "Rós", "Keating", "Garnier",
                                  "Hopkins", "Kraviz", "Michel", "Cox", "Twin", "Tet", "Solo", "Craig", "Villalobos",
                                  "Gou", "Dijon", "Brothers", "Points", "Richter", "Dixon", "Frahm", "Cöllen"};
const char *const kWords[] = {
    "Midnight", "Velvet", "Groove", "Electric", "Dreams", "Forever", "Sunrise", "Ocean", "Pulse", "Shadow", "Neon",
    "City", "Lights", "Deep", "Inside", "Echo", "Falling", "Rising", "Golden", "Hour", "Moonlight", "Signal",
    "Horizon", "Crystal", "Waves", "Memory", "Lost", "Found", "Desert", "Rain", "Fire", "Silent", "Storm", "Heart",
    "Soul", "Machine", "Dance", "Floor", "Night", "Drive", "Summer", "Winter", "Café", "Mélodie", "Über", "Señorita",
    "Nocturne", "Paradise", "Voyage", "Gravity", "Orbit", "Cosmic", "Tokyo", "Berlin", "Paris", "Detroit", "Chicago",
    "Reflection", "Mirror", "Static", "Analog", "Digital", "Fever", "Tension", "Release", "Breathe", "Wonder"};
const char *const kGenres[] = {"House", "Deep House", "Techno", "Minimal", "Trance", "Drum & Bass", "Dubstep",
                               "Hip-Hop", "R&B", "Pop", "Disco", "Nu Disco", "Ambient", "Downtempo", "Electronica",
                               "Breaks", "Garage", "Afro House", "Melodic Techno", "Progressive House"};

template <size_t N>
QString pick(std::mt19937 &random, const char *const (&words)[N])
{
    return QString::fromUtf8(words[std::uniform_int_distribution<size_t>(0, N - 1)(random)]);
}

QString words(std::mt19937 &random, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(pick(random, kWords));
    return parts.join(QLatin1Char(' '));
}

size_t allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The generated library file, made once per process, and the library opened
// on it (the configured database path points there).
class GeneratedLibrary
{
public:
    static GeneratedLibrary &get()
    {
        static GeneratedLibrary library;
        return library;
    }
    QString file() const { return m_file; }

    // A library object made afresh on the file, its cache still empty.
    VPlaylistDatabase *freshLibrary()
    {
        VPlaylistDatabase::instance()->shutdown(nullptr, nullptr);
        VPlaylistDatabase *library = VPlaylistDatabase::instance();
        library->openDatabase(m_file);
        return library;
    }
    VPlaylistDatabase *loadedLibrary()
    {
        VPlaylistDatabase *library = VPlaylistDatabase::instance();
        if (library->trackCount() != kTracks)
            library->init(nullptr, nullptr);
        return library;
    }

private:
    GeneratedLibrary()
    {
        dj::bench::ensureBenchApplication(m_home);
        qInstallMessageHandler(dj::bench::quietMessages);
        QDir().mkpath(m_home.filePath(QStringLiteral("library")));
        m_file = m_home.filePath(QStringLiteral("library/QUAVEX.db"));
        QFile empty(m_file);
        empty.open(QIODevice::WriteOnly);
        empty.close();
        VPlaylistDatabase::setConfiguredDatabasePath(m_file);
        freshLibrary(); // the tables
        fill();
        copyTo(qEnvironmentVariable("QUAVEX_BENCH_LIBRARY_COPY"));
    }

    // The file alone, its write-ahead log written into it first.
    void copyTo(const QString &copy)
    {
        if (copy.isEmpty() || (QFile::exists(copy) && !QFile::remove(copy)))
            return;
        const QString name = QStringLiteral("bench-checkpoint");
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            connection.setDatabaseName(m_file);
            if (connection.open())
                QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), connection);
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
        QFile::copy(m_file, copy);
    }

    void fill()
    {
        const QString name = QStringLiteral("bench-generate");
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            connection.setDatabaseName(m_file);
            connection.open();
            connection.transaction();
            QSqlQuery track(connection), beat(connection), cue(connection);
            track.prepare(QStringLiteral(
                "INSERT INTO tracks (album, albumartist, artist, bitrate, comment, composer, coverimage, title, bpm, "
                "max_val_gain, tracknumber, drive, filepath, filename, absolutepath, filetype, key, genre, filesize, "
                "length, rating, filedate, year, playcount, first_played, last_played, first_seen, tags_read, "
                "waveform, danceability, samplerate, stores) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            beat.prepare(QStringLiteral("INSERT INTO trackBeats (trackId, beatpos, timesignature) VALUES (?, ?, 4)"));
            cue.prepare(QStringLiteral("INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos, loopLength, "
                                       "cueColor) VALUES (?, ?, ?, ?, 0, 4)"));
            std::mt19937 random(20261215);
            QByteArray waveform(8192, '\0');
            for (int i = 0; i < waveform.size(); ++i)
                waveform[i] = char(random() & 0x7f);
            const QDateTime base(QDate(2015, 1, 1), QTime(0, 0));
            for (int n = 0; n < kTracks; ++n) {
                const bool typed = n == kTracks / 2;
                const QString artist = typed ? QStringLiteral("Ólafur Arnalds")
                                             : pick(random, kFirstNames) + QLatin1Char(' ') + pick(random, kLastNames);
                const QString title = typed ? QStringLiteral("Midnight Velvet Groove")
                                            : words(random, 1 + int(random() % 4));
                const QString album = words(random, 1 + int(random() % 3));
                const QString type = n % 10 == 0 ? QStringLiteral("flac") : QStringLiteral("mp3");
                const QString folder = QStringLiteral("/home/dj/Music/") + artist + QLatin1Char('/') + album;
                const QString fileName = QStringLiteral("%1 - %2 [%3].%4")
                                             .arg(n % 20 + 1, 2, 10, QLatin1Char('0'))
                                             .arg(title)
                                             .arg(n)
                                             .arg(type);
                const QString path = folder + QLatin1Char('/') + fileName;
                const double length = 120.0 + double(random() % 48000) / 100.0;
                const QDateTime seen = base.addSecs(qint64(random() % (10LL * 365 * 86400)));
                waveform[0] = char(n & 0x7f);
                const QVariantList values = {
                    album, n % 3 ? artist : QString(), artist, n % 4 ? 320 : 256,
                    n % 5 ? QStringLiteral("Purchased at Beatport") : QString(), pick(random, kFirstNames),
                    n % 7 ? QString() : folder + QStringLiteral("/cover.jpg"), title,
                    70.0 + double(random() % 1100) / 10.0, -8.5 + double(random() % 60) / 10.0, n % 20 + 1,
                    QStringLiteral("/"), folder, fileName, path, type, int(random() % 24), pick(random, kGenres),
                    int(length * 40000), length, int(random() % 6), seen.toString(Qt::ISODate),
                    1970 + int(random() % 55), int(random() % 40),
                    n % 2 ? seen.addDays(3).toString(Qt::ISODate) : QString(),
                    n % 2 ? seen.addDays(200).toString(Qt::ISODate) : QString(), seen.toString(Qt::ISODate), 1,
                    waveform, 0.9 + double(random() % 100) / 100.0, n % 3 ? 44100 : 48000,
                    n % 9 ? QString() : QStringLiteral("Beatport https://www.beatport.com/track/x/") + QString::number(n)};
                for (int i = 0; i < values.size(); ++i)
                    track.bindValue(i, values.at(i));
                track.exec();
                beat.bindValue(0, path);
                beat.bindValue(1, double(random() % 1000) / 1000.0);
                beat.exec();
                for (int c = 1; n % 3 == 0 && c <= 2; ++c) {
                    cue.bindValue(0, path);
                    cue.bindValue(1, QStringLiteral("Cue %1").arg(c));
                    cue.bindValue(2, c);
                    cue.bindValue(3, 16.0 * c);
                    cue.exec();
                }
            }
            connection.commit();
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir m_home;
    QString m_file;
};

void BM_LibraryLoad100k(benchmark::State &state)
{
    GeneratedLibrary &generated = GeneratedLibrary::get();
    VPlaylistDatabase *library = generated.freshLibrary();
    const size_t before = allocatedBytes();
    library->init(nullptr, nullptr);
    const size_t after = allocatedBytes();
    const int loaded = library->trackCount();

    for (auto _ : state) {
        // Each load starts, as at start-up, with an empty cache.
        state.PauseTiming();
        library = generated.freshLibrary();
        state.ResumeTiming();
        library->init(nullptr, nullptr);
    }

    state.SetItemsProcessed(state.iterations() * loaded);
    state.counters["tracks"] = loaded;
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_track"] = loaded ? double(after - before) / loaded : 0.0;
}
BENCHMARK(BM_LibraryLoad100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * fraction))];
}

void BM_LibrarySearchPerKeystroke100k(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    GeneratedLibrary &generated = GeneratedLibrary::get();
    VPlaylistDatabase *library = generated.loadedLibrary();
    QStringList keystrokes;
    for (const char *typed : {kTypedTitle, kTypedArtist})
        for (int length = 1; length <= int(qstrlen(typed)); ++length)
            keystrokes.append(QString::fromUtf8(typed).left(length));

    // The first search of a library builds its index; the timed keystrokes
    // find it built, as every keystroke after a user's first does.
    const size_t before = allocatedBytes();
    const auto firstStart = Clock::now();
    {
        TrackList out;
        library->searchTracks(out, keystrokes.first(), 0x3);
        state.counters["first_search_ms"] =
            std::chrono::duration<double>(Clock::now() - firstStart).count() * 1000.0;
    }
    state.counters["index_bytes_per_track"] = double(allocatedBytes() - before) / kTracks;

    const QString name = QStringLiteral("bench-like");
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(generated.file());
        connection.open();
        QSqlQuery like(connection);
        like.setForwardOnly(true);
        like.prepare(QStringLiteral("SELECT absolutepath FROM tracks WHERE title LIKE :text OR artist LIKE :text"));

        std::vector<double> ours, sqlite;
        int found = 0;
        for (auto _ : state) {
            double iteration = 0.0;
            for (const QString &text : keystrokes) {
                TrackList out;
                const auto start = Clock::now();
                library->searchTracks(out, text, 0x3);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                iteration += seconds;
                ours.push_back(seconds * 1000.0);
                found = out.size();

                const auto sqlStart = Clock::now();
                like.bindValue(QStringLiteral(":text"), QLatin1Char('%') + text + QLatin1Char('%'));
                like.exec();
                QStringList rows;
                while (like.next())
                    rows.append(like.value(0).toString());
                sqlite.push_back(std::chrono::duration<double>(Clock::now() - sqlStart).count() * 1000.0);
                benchmark::DoNotOptimize(rows);
            }
            state.SetIterationTime(iteration);
        }
        state.SetItemsProcessed(state.iterations() * keystrokes.size());
        state.counters["p50_ms"] = percentile(ours, 0.5);
        state.counters["p95_ms"] = percentile(ours, 0.95);
        state.counters["sqlite_like_p95_ms"] = percentile(sqlite, 0.95);
        state.counters["last_found"] = found;
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}
BENCHMARK(BM_LibrarySearchPerKeystroke100k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The median milliseconds of SQLite's own answer to the statement over the generated file.
double sqliteMilliseconds(const QString &statement, const QVariantList &values, int &rows)
{
    using Clock = std::chrono::steady_clock;
    const QString name = QStringLiteral("bench-sqlite");
    std::vector<double> times;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(GeneratedLibrary::get().file());
        connection.open();
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        query.prepare(statement);
        for (int i = 0; i < 10; ++i) {
            const auto start = Clock::now();
            for (int v = 0; v < values.size(); ++v)
                query.bindValue(v, values.at(v));
            query.exec();
            QStringList paths;
            while (query.next())
                paths.append(query.value(0).toString());
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count() * 1000.0);
            rows = paths.size();
        }
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    return percentile(times, 0.5);
}

void BM_SmartPlaylist100k(benchmark::State &state)
{
    VPlaylistDatabase *library = GeneratedLibrary::get().loadedLibrary();
    const auto playlist = dj::dbase::PlaylistPtr::create(dj::dbase::PlaylistRecord::SmartType, QStringLiteral("#"),
                                                         QStringLiteral("Fast house"), QString());
    playlist->setRules({dj::dbase::SmartRule{4, 0, 0, QStringLiteral("House")},
                        dj::dbase::SmartRule{1, 3, 0, QStringLiteral("120")}});
    for (auto _ : state) {
        playlist->clearTracks();
        library->refreshPlaylist(playlist);
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["matched"] = playlist->tracks().size();
    int rows = 0;
    state.counters["sqlite_ms"] = sqliteMilliseconds(
        QStringLiteral("SELECT absolutepath FROM tracks WHERE genre = ? AND CAST(bpm AS INTEGER) > ?"),
        {QStringLiteral("House"), 120}, rows);
    state.counters["sqlite_matched"] = rows;
}
BENCHMARK(BM_SmartPlaylist100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PlayHistory30Days100k(benchmark::State &state)
{
    VPlaylistDatabase *library = GeneratedLibrary::get().loadedLibrary();
    // Every 50th track played in the last 30 days, as the decks record it.
    const QDateTime now = QDateTime::currentDateTime();
    const TrackList tracks = library->allTracks();
    for (int i = 0; i < tracks.size(); i += 50)
        tracks.at(i)->setDate(dj::dbase::TrackField::last_played, now.addSecs(-qint64(i % 2500) * 1000));
    const QDateTime from = now.addDays(-30);
    // The first look at a loaded date makes it a local time; the history view
    // has done so for every track it ever listed.
    TrackList out;
    int seconds = 0;
    library->getTracksBySource(out, seconds, from, now, 1, QString(), false, false, false);
    int found = 0;
    for (auto _ : state) {
        TrackList played;
        int length = 0;
        found = library->getTracksBySource(played, length, from, now, 1, QString(), false, false, false);
    }
    state.SetItemsProcessed(state.iterations() * kTracks);
    state.counters["played"] = found;
    int rows = 0;
    state.counters["sqlite_ms"] = sqliteMilliseconds(
        QStringLiteral("SELECT absolutepath FROM tracks WHERE last_played >= ?"), {from.toString(Qt::ISODate)}, rows);
}
BENCHMARK(BM_PlayHistory30Days100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
