#include "dbase/save_to_database_thread.h"

#include "tests/dbase/saving_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <thread>

namespace dj::dbase {
namespace {

// Each batch inserts new tracks and changes as many tracks of the library,
// all queued at once, so that one pass writes it.
constexpr int NewTracks = 50;
constexpr int ChangedTracks = 50;
constexpr qint64 WriterMilliseconds = 60000;
const char *const HomeVariable = "QUAVEX_CRASH_HOME";
const char *const RoundVariable = "QUAVEX_CRASH_ROUND";
// The size of the library the writer saves into (default DefaultLibraryTracks;
// QUAVEX_CRASH_LIBRARY_TRACKS=100000 for a full-size library, which takes
// seconds to load at each of the writer's starts).
const char *const LibraryVariable = "QUAVEX_CRASH_LIBRARY_TRACKS";
constexpr int DefaultLibraryTracks = 2000;

int libraryTracks()
{
    bool set = false;
    const int tracks = qEnvironmentVariableIntValue(LibraryVariable, &set);
    return set && tracks >= ChangedTracks ? tracks : DefaultLibraryTracks;
}

QString libraryLocator(int index)
{
    return QStringLiteral("SOUNDCLOUD://library/%1").arg(index, 6, 10, QLatin1Char('0'));
}

QString roundPrefix(int round)
{
    return QStringLiteral("SOUNDCLOUD://crash/%1/").arg(round);
}

QString batchPrefix(int round, int batch)
{
    return roundPrefix(round) + QStringLiteral("%1/").arg(batch, 5, 10, QLatin1Char('0'));
}

// The comment a batch gives the library tracks it changes.
QString batchComment(int round, int batch)
{
    return QStringLiteral("crash %1 %2").arg(round).arg(batch);
}

// Rows whose key starts with the prefix, by the index's order.
QString rangeOf(const QString &column)
{
    return column + QStringLiteral(" >= ? AND ") + column + QStringLiteral(" < ?");
}
QVariantList range(const QString &prefix)
{
    return {prefix, prefix + QLatin1Char('~')};
}

// The batch's new tracks, each with two cues and a beat row, and the library
// tracks it changes (distinct ones for each batch of a round).
TrackList batchOf(VPlaylistDatabase *db, int round, int batch)
{
    TrackList tracks;
    for (int i = 0; i < NewTracks; ++i) {
        auto track = TrackPtr::create();
        track->setValue(TrackField::absolutepath, batchPrefix(round, batch) + QString::number(i));
        track->setValue(TrackField::title, QStringLiteral("Crash %1 %2").arg(batch).arg(i));
        track->setCue(1, test::cueAt(1, i));
        track->setCue(2, test::cueAt(2, i + 0.5));
        track->setBeatGrid({0.25});
        tracks.append(track);
    }
    for (int i = 0; i < ChangedTracks; ++i) {
        const TrackPtr track = db->getTrack(libraryLocator(batch * ChangedTracks + i));
        EXPECT_TRUE(track);
        if (!track)
            continue;
        track->setValue(TrackField::comment, batchComment(round, batch));
        tracks.append(track);
    }
    return tracks;
}

// The writer the crash test kills: it keeps the save thread writing batches,
// while a connection of its own watches the file and prints "committed
// <batch>" once the file holds the whole batch for every reader. Run by the
// test below in a process of its own.
TEST(SaveCrash, DISABLED_Writer)
{
    const QByteArray home = qgetenv(HomeVariable);
    ASSERT_FALSE(home.isEmpty());
    qputenv("HOME", home);
    const int round = qEnvironmentVariableIntValue(RoundVariable);
    VPlaylistDatabase *db = VPlaylistDatabase::instance();
    const QString file = db->databaseFolder() + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    db->openDatabase(file);
    db->init(nullptr, nullptr);

    std::atomic<int> committed{0};
    std::atomic<bool> writing{true};
    std::thread watcher([&] {
        test::RawDatabase reader(file);
        for (int batch = 0; writing;) {
            const QVariantList keys = range(batchPrefix(round, batch));
            const QStringList counts = reader.rows(
                QStringLiteral("SELECT (SELECT count(*) FROM tracks WHERE %1), (SELECT count(*) FROM trackCues "
                               "WHERE %2), (SELECT count(*) FROM trackBeats WHERE %3)")
                    .arg(rangeOf(QStringLiteral("absolutepath")), rangeOf(QStringLiteral("trackId")),
                         rangeOf(QStringLiteral("trackId"))),
                keys + keys + keys);
            if (counts != QStringList{QStringLiteral("%1|%2|%1").arg(NewTracks).arg(2 * NewTracks)}) {
                QThread::msleep(2);
                continue;
            }
            std::printf("committed %d\n", batch);
            std::fflush(stdout);
            committed = ++batch;
        }
    });

    // Enough batches ahead that the save thread finds the next ones queued when a pass ends and never idles.
    const int batches = libraryTracks() / ChangedTracks;
    QElapsedTimer timer;
    timer.start();
    for (int batch = 0; timer.elapsed() < WriterMilliseconds; ++batch) {
        if (batch < batches)
            db->saveTracksAsync(batchOf(db, round, batch));
        while (batch - committed >= 12 && timer.elapsed() < WriterMilliseconds)
            QThread::msleep(1);
    }
    writing = false;
    watcher.join();
}

class SaveCrashTest : public test::LibraryTest
{
protected:
    // A library of online tracks, written straight into the main file.
    void generateLibrary(int tracks)
    {
        openLibrary();
        shutdownLibrary();
        test::RawDatabase file(mainFile());
        file.run({QStringLiteral("BEGIN")});
        for (int i = 0; i < tracks; ++i)
            file.insert(QStringLiteral("tracks"),
                        {{QStringLiteral("absolutepath"), libraryLocator(i)},
                         {QStringLiteral("title"), QStringLiteral("Library %1").arg(i)},
                         {QStringLiteral("drive"), QStringLiteral("ONLINE")},
                         {QStringLiteral("filepath"), QStringLiteral("ONLINE")},
                         {QStringLiteral("filename"), QStringLiteral("SOUNDCLOUD_FILE")},
                         {QStringLiteral("filetype"), QStringLiteral("SOUNDCLOUD")}});
        file.run({QStringLiteral("COMMIT")});
    }
    // Runs a writer for the round and kills it (SIGKILL) once it reported
    // `reports` committed batches and a further `delay` passed; the batches
    // it reported.
    QList<int> killWriter(int round, int reports, int delay)
    {
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(HomeVariable), home().home());
        environment.insert(QLatin1String(RoundVariable), QString::number(round));
        writer.setProcessEnvironment(environment);
        writer.setStandardErrorFile(QProcess::nullDevice());
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SaveCrash.DISABLED_Writer"),
                      QStringLiteral("--gtest_also_run_disabled_tests")});
        EXPECT_TRUE(writer.waitForStarted());
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (output.count("committed ") < reports && writer.state() == QProcess::Running && timer.elapsed() < 50000) {
            writer.waitForReadyRead(100);
            output += writer.readAllStandardOutput();
        }
        QThread::msleep(delay);
        writer.kill();
        writer.waitForFinished();
        output += writer.readAllStandardOutput();
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer ended before it was killed";

        QList<int> committed;
        const QRegularExpression line(QStringLiteral("^committed (\\d+)$"), QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromLatin1(output)); match.hasNext();)
            committed.append(match.next().captured(1).toInt());
        EXPECT_GE(committed.size(), reports);
        return committed;
    }
    // What the file holds of the round, batch by batch: its new tracks with
    // their cues and beat rows, and its changed library tracks.
    struct StoredBatch
    {
        int tracks = 0;
        int cues = 0;
        int beats = 0;
        int changed = 0;
    };
    QMap<int, StoredBatch> storedBatches(int round)
    {
        test::RawDatabase file(mainFile());
        QMap<int, StoredBatch> batches;
        const QString prefix = roundPrefix(round);
        const auto batchOfKey = [&prefix](const QString &key) { return key.mid(prefix.size(), 5).toInt(); };
        for (const QString &key : file.rows(QStringLiteral("SELECT absolutepath FROM tracks WHERE ")
                                                + rangeOf(QStringLiteral("absolutepath")),
                                            range(prefix)))
            ++batches[batchOfKey(key)].tracks;
        for (const QString &key :
             file.rows(QStringLiteral("SELECT trackId FROM trackCues WHERE ") + rangeOf(QStringLiteral("trackId")),
                       range(prefix)))
            ++batches[batchOfKey(key)].cues;
        for (const QString &key :
             file.rows(QStringLiteral("SELECT trackId FROM trackBeats WHERE ") + rangeOf(QStringLiteral("trackId")),
                       range(prefix)))
            ++batches[batchOfKey(key)].beats;
        const QString comment = batchComment(round, 0).chopped(1);
        for (const QString &text : file.rows(QStringLiteral("SELECT comment FROM tracks WHERE comment LIKE ?"),
                                             {comment + QLatin1Char('%')}))
            ++batches[text.mid(comment.size()).toInt()].changed;
        return batches;
    }
};

// The file alone tells what was committed: a batch is there whole or not at
// all, and the batches there are the first ones, with none missing before
// the last. Every batch the writer saw in the file survives the kill.
TEST_F(SaveCrashTest, AWriterKilledWhileSavingLeavesEveryCommittedBatchWholeAndNoneInPart)
{
    const int library = libraryTracks();
    generateLibrary(library);
    const struct
    {
        int reports;
        int delay;
    } kills[] = {{1, 5}, {13, 37}, {1, 71}, {25, 113}};
    QStringList committedLocators;
    int storedTracks = 0;
    for (int round = 0; round < int(std::size(kills)); ++round) {
        SCOPED_TRACE(round);
        const QList<int> reported = killWriter(round, kills[round].reports, kills[round].delay);

        EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        const QMap<int, StoredBatch> stored = storedBatches(round);
        storedTracks += stored.size() * NewTracks;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            SCOPED_TRACE(it.key());
            EXPECT_EQ(it->tracks, NewTracks);
            EXPECT_EQ(it->cues, 2 * NewTracks);
            EXPECT_EQ(it->beats, NewTracks);
            EXPECT_EQ(it->changed, ChangedTracks);
        }
        EXPECT_EQ(stored.keys(), [&stored] {
            QList<int> first;
            for (int batch = 0; batch < stored.size(); ++batch)
                first.append(batch);
            return first;
        }()) << "a batch is missing before a later one";
        for (const int batch : reported) {
            EXPECT_TRUE(stored.contains(batch)) << "batch " << batch << " was lost";
            for (int i = 0; i < NewTracks; ++i)
                committedLocators.append(batchPrefix(round, batch) + QString::number(i));
        }
    }

    VPlaylistDatabase *db = openLibrary();
    EXPECT_TRUE(db->databaseProblem().isEmpty());
    EXPECT_TRUE(db->isMainDatabaseWritable());
    EXPECT_EQ(db->trackCount(), library + storedTracks);
    for (const QString &path : committedLocators)
        ASSERT_TRUE(db->containsTrack(path)) << path.toStdString();
}

} // namespace
} // namespace dj::dbase
