// The generated track library with 100,000 tracks (generated_library.h):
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
// - BM_LibraryIntegrityCheck100k: SQLite's integrity check of the library
//   file that the library runs at start (its added start time), in
//   milliseconds, on a connection opened afresh each time and without the
//   start's time limit ("limit_ms"), and the file's size ("file_mb").
// With QUAVEX_BENCH_LIBRARY_COPY set to a file path, the generated library is
// also copied there, for measuring the program's own start with it.

#include "generated_library.h"

#include "dbase/database_health.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <vector>

namespace {

using dj::bench::GeneratedLibrary;
using dj::bench::kGeneratedTracks;
using dj::bench::kTypedArtist;
using dj::bench::kTypedTitle;
using dj::bench::percentile;
using dj::dbase::TrackList;
using dj::dbase::VPlaylistDatabase;

size_t allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_LibraryLoad100k(benchmark::State &state)
{
    GeneratedLibrary &generated = GeneratedLibrary::get();
    // SQLite's check of the file, which the load waits for, is measured on
    // its own (BM_LibraryIntegrityCheck100k): its verdict is in before each load.
    const auto checkedLibrary = [&generated] {
        VPlaylistDatabase *fresh = generated.freshLibrary();
        fresh->databaseProblem();
        return fresh;
    };
    VPlaylistDatabase *library = checkedLibrary();
    const size_t before = allocatedBytes();
    library->init(nullptr, nullptr);
    const size_t after = allocatedBytes();
    const int loaded = library->trackCount();

    for (auto _ : state) {
        // Each load starts, as at start-up, with an empty cache.
        state.PauseTiming();
        library = checkedLibrary();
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

void BM_LibraryIntegrityCheck100k(benchmark::State &state)
{
    const QString file = GeneratedLibrary::get().file();
    const QString name = QStringLiteral("bench-integrity-check");
    for (auto _ : state) {
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            dj::dbase::configureReadOnly(connection, file, false);
            connection.open();
            const QString problem = dj::dbase::integrityProblem(connection, std::chrono::hours(1));
            if (!problem.isEmpty())
                state.SkipWithError(qPrintable(problem));
            connection.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    state.counters["file_mb"] = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    state.counters["limit_ms"] = double(dj::dbase::IntegrityCheckTimeLimit.count());
}
BENCHMARK(BM_LibraryIntegrityCheck100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
    state.counters["index_bytes_per_track"] = double(allocatedBytes() - before) / kGeneratedTracks;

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
    state.SetItemsProcessed(state.iterations() * kGeneratedTracks);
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
    state.SetItemsProcessed(state.iterations() * kGeneratedTracks);
    state.counters["played"] = found;
    int rows = 0;
    state.counters["sqlite_ms"] = sqliteMilliseconds(
        QStringLiteral("SELECT absolutepath FROM tracks WHERE last_played >= ?"), {from.toString(Qt::ISODate)}, rows);
}
BENCHMARK(BM_PlayHistory30Days100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
