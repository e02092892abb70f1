// Saving changed tracks in one write batch, against SQLite's own cost of as
// many plain UPDATEs in one transaction on the same library file.

#include "bench_application.h"

#include "dbase/vplaylist_database.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using dj::dbase::TrackField;
using dj::dbase::TrackList;
using dj::dbase::TrackPtr;
using dj::dbase::VPlaylistDatabase;

// Dividing the two gives the stride of changeTracks: 5000 / 1000 = 5. ChangedTracks must not
// exceed LibraryTracks, or the integer division gives 0 and each pick is track 0.
constexpr int LibraryTracks = 5000;
constexpr int ChangedTracks = 1000;

// A library in a temporary home whose tracks (one-byte files, each with a
// beat grid and three cues) are all stored.
class StoredLibrary
{
public:
    StoredLibrary()
    {
        dj::bench::ensureBenchApplication(m_home);
        // HOME must point into the temporary directory before the library is fetched and asked for
        // its folder, so that a lookup of the home directory from here on lands there.
        qputenv("HOME", m_home.path().toUtf8());
        qInstallMessageHandler(dj::bench::quietMessages);
        m_library = VPlaylistDatabase::instance();
        m_library->openDatabase(databaseFile());
        m_library->init(nullptr, nullptr);
        const QString folder = m_home.filePath(QStringLiteral("Music"));
        QDir().mkpath(folder);
        for (int i = 0; i < LibraryTracks; ++i) {
            QFile file(folder + QStringLiteral("/track%1.mp3").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write("x");
            file.close();
            auto track = TrackPtr::create(QFileInfo(file.fileName()), false, false);
            track->setValue(TrackField::artist, QStringLiteral("Artist %1").arg(i % 300));
            track->setValue(TrackField::bpm, QStringLiteral("124"));
            track->setBeatGrid({0.125});
            for (int cue = 1; cue <= 3; ++cue) {
                dj::AudioCue point;
                point.number = cue;
                // The three cues sit at 16, 32 and 48.
                point.position = cue * 16.0;
                track->setCue(cue, point);
            }
            m_library->addTrackToCache(track->absolutePath(), track);
            m_tracks.append(track);
        }
        // The rows have to exist before either benchmark starts: a plain UPDATE whose path matches
        // no row changes nothing and reports no error.
        saveBatch(m_tracks);
    }
    ~StoredLibrary()
    {
        // Runs before the members are destroyed, so the tracks and the temporary directory still
        // exist during the shutdown, and its messages still go to the quiet handler.
        m_library->shutdown(nullptr, nullptr);
        qInstallMessageHandler(nullptr);
    }

    QString databaseFile() const
    {
        return m_library->databaseFolder() + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    }
    // Every fifth track, ChangedTracks of them, with a new comment.
    TrackList changeTracks(int round)
    {
        TrackList changed;
        for (int i = 0; i < ChangedTracks; ++i) {
            // Picks indices 0, 5, 10 up to 4995, the same tracks in each round.
            const TrackPtr &track = m_tracks.at(i * (LibraryTracks / ChangedTracks));
            // The round number makes the text differ from the one before, so each save has a real
            // change to write.
            track->setValue(TrackField::comment, QStringLiteral("Change %1").arg(round));
            changed.append(track);
        }
        return changed;
    }
    void saveBatch(const TrackList &tracks)
    {
        m_library->beginWriteBatch();
        for (const TrackPtr &track : tracks)
            m_library->saveTrack(track);
        m_library->commitWriteBatch();
    }

private:
    // Declared first and so destroyed last: the directory is deleted only after the track list is
    // gone.
    QTemporaryDir m_home;
    VPlaylistDatabase *m_library = nullptr;
    TrackList m_tracks;
};

void BM_SaveBatch1000ChangedTracks(benchmark::State &state)
{
    StoredLibrary library;
    int round = 0;
    for (auto _ : state) {
        // Setting the new comments is kept out of the measured time, which covers only the batch
        // itself.
        state.PauseTiming();
        const TrackList changed = library.changeTracks(++round);
        state.ResumeTiming();
        library.saveBatch(changed);
    }
    state.SetItemsProcessed(state.iterations() * ChangedTracks);
}
// Repeated, so that the medians of both can be compared on a busy machine.
BENCHMARK(BM_SaveBatch1000ChangedTracks)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// SQLite's own cost: 1,000 prepared single-column UPDATEs keyed by path in one transaction.
void BM_Sqlite1000PlainUpdatesInOneTransaction(benchmark::State &state)
{
    StoredLibrary library;
    QStringList paths;
    // Only the paths are wanted here, so that both benchmarks touch the same tracks; the comment
    // "Change 0" is not saved by this function.
    for (const TrackPtr &track : library.changeTracks(0))
        paths.append(track->absolutePath());
    const QString name = QStringLiteral("plain updates");
    {
        // The inner scope destroys the query and the connection before removeDatabase, which warns
        // about a connection still in use and leaves its queries unusable.
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(library.databaseFile());
        connection.open();
        QSqlQuery(QStringLiteral("PRAGMA synchronous=NORMAL"), connection);
        QSqlQuery update(connection);
        // Prepared once outside the loop, so the passes pay for binding and executing but not for
        // parsing the SQL again.
        update.prepare(QStringLiteral("UPDATE tracks SET comment=:comment WHERE absolutepath=:absolutepath"));
        int round = 0;
        for (auto _ : state) {
            const QString comment = QStringLiteral("Change %1").arg(++round);
            // Without an explicit transaction SQLite would commit each UPDATE on its own, and the
            // commits would dominate the time.
            connection.transaction();
            for (const QString &path : paths) {
                update.bindValue(QStringLiteral(":comment"), comment);
                update.bindValue(QStringLiteral(":absolutepath"), path);
                update.exec();
            }
            connection.commit();
        }
        state.SetItemsProcessed(state.iterations() * ChangedTracks);
    }
    QSqlDatabase::removeDatabase(name);
}
BENCHMARK(BM_Sqlite1000PlainUpdatesInOneTransaction)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace
