#include "dbase/save_to_database_thread.h"

#include "tests/dbase/saving_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

namespace dj::dbase {
namespace {

constexpr int BatchSize = 100;
constexpr qint64 WriterMilliseconds = 60000;
const char *const HomeVariable = "QUAVEX_CRASH_HOME";
const char *const RoundVariable = "QUAVEX_CRASH_ROUND";

QString locatorPrefix(int round)
{
    return QStringLiteral("SOUNDCLOUD://crash/%1/").arg(round);
}

QString locator(int round, int batch, int index)
{
    return locatorPrefix(round) + QStringLiteral("%1/%2").arg(batch).arg(index);
}

// New online tracks (no file needed), each with two cues and a beat row.
TrackList batchOf(int round, int batch)
{
    TrackList tracks;
    for (int i = 0; i < BatchSize; ++i) {
        auto track = TrackPtr::create();
        track->setValue(TrackField::absolutepath, locator(round, batch, i));
        track->setValue(TrackField::title, QStringLiteral("Crash %1 %2").arg(batch).arg(i));
        track->setCue(1, test::cueAt(1, i));
        track->setCue(2, test::cueAt(2, i + 0.5));
        track->setBeatGrid({0.25});
        tracks.append(track);
    }
    return tracks;
}

// The writer the crash test kills: it keeps the save thread writing batches of
// new tracks and prints "committed <batch>" once a committed pass holds the
// whole batch. Run by the test below in a process of its own.
TEST(SaveCrash, DISABLED_Writer)
{
    const QByteArray home = qgetenv(HomeVariable);
    ASSERT_FALSE(home.isEmpty());
    qputenv("HOME", home);
    const int round = qEnvironmentVariableIntValue(RoundVariable);
    VPlaylistDatabase *db = VPlaylistDatabase::instance();
    db->openDatabase(db->databaseFolder() + QLatin1String(VPlaylistDatabase::DatabaseFileName));
    db->init(nullptr, nullptr);

    std::mutex lock;
    std::deque<std::pair<int, TrackList>> pending;
    const auto uncommitted = [&lock, &pending] {
        const std::lock_guard<std::mutex> locker(lock);
        return pending.size();
    };
    // Runs on the save thread between passes: every stored record's insert is committed.
    QObject::connect(
        db->saveThread(), &SaveToDatabaseThread::FileSaved, db->saveThread(),
        [&lock, &pending] {
            const std::lock_guard<std::mutex> locker(lock);
            while (!pending.empty()
                   && std::all_of(pending.front().second.cbegin(), pending.front().second.cend(),
                                  [](const TrackPtr &track) { return track->isStoredInDatabase(); })) {
                std::printf("committed %d\n", pending.front().first);
                std::fflush(stdout);
                pending.pop_front();
            }
        },
        Qt::DirectConnection);

    QElapsedTimer timer;
    timer.start();
    for (int batch = 0; timer.elapsed() < WriterMilliseconds; ++batch) {
        const TrackList tracks = batchOf(round, batch);
        {
            const std::lock_guard<std::mutex> locker(lock);
            pending.emplace_back(batch, tracks);
        }
        db->saveTracksAsync(tracks);
        // Enough batches ahead that the thread finds the next ones queued when a pass ends and never idles.
        while (uncommitted() >= 12 && timer.elapsed() < WriterMilliseconds)
            QThread::msleep(1);
    }
}

class SaveCrashTest : public test::LibraryTest
{
protected:
    // Runs a writer for the round, kills it (SIGKILL) after it reported
    // `reports` committed batches and a further `delay`; the batches it
    // reported committed.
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
        while (output.count("committed ") < reports && writer.state() == QProcess::Running && timer.elapsed() < 30000) {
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
};

TEST_F(SaveCrashTest, AWriterKilledWhileSavingLeavesAnIntactLibraryWithEveryCommittedBatch)
{
    const QString file = dataFolder() + QLatin1Char('/') + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    const struct
    {
        int reports;
        int delay;
    } kills[] = {{1, 5}, {13, 37}, {1, 71}, {25, 113}};
    QStringList committedLocators;
    for (int round = 0; round < int(std::size(kills)); ++round) {
        SCOPED_TRACE(round);
        const QList<int> committed = killWriter(round, kills[round].reports, kills[round].delay);

        EXPECT_EQ(test::storedRows(file, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        const QString pattern = locatorPrefix(round) + QLatin1Char('%');
        const QStringList stored =
            test::storedRows(file, QStringLiteral("SELECT absolutepath FROM tracks WHERE absolutepath LIKE ?"), {pattern});
        const QSet<QString> storedSet(stored.cbegin(), stored.cend());
        for (const int batch : committed)
            for (int i = 0; i < BatchSize; ++i) {
                committedLocators.append(locator(round, batch, i));
                EXPECT_TRUE(storedSet.contains(committedLocators.last())) << committedLocators.last().toStdString();
            }
        // A pass is one transaction: whole batches, each track with its cues and beat row.
        EXPECT_EQ(stored.size() % BatchSize, 0);
        EXPECT_EQ(test::storedRows(file,
                                   QStringLiteral("SELECT (SELECT count(*) FROM trackCues WHERE trackId LIKE ?), "
                                                  "(SELECT count(*) FROM trackBeats WHERE trackId LIKE ?)"),
                                   {pattern, pattern}),
                  QStringList{QStringLiteral("%1|%2").arg(2 * stored.size()).arg(stored.size())});
    }

    VPlaylistDatabase *db = openLibrary();
    EXPECT_TRUE(db->databaseProblem().isEmpty());
    EXPECT_TRUE(db->isMainDatabaseWritable());
    for (const QString &path : committedLocators)
        ASSERT_TRUE(db->containsTrack(path)) << path.toStdString();
}

} // namespace
} // namespace dj::dbase
