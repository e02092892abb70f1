#include "dbase/save_to_database_thread.h"

#include "tests/dbase/full_disk.h"
#include "tests/dbase/saving_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace dj::dbase {
namespace {

// What the save thread told the user.
struct SavingReports
{
    explicit SavingReports(SaveToDatabaseThread &thread)
    {
        QObject::connect(&thread, &SaveToDatabaseThread::SavingFailed, [this](const QString &text) {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_problems.append(text);
        });
        QObject::connect(&thread, &SaveToDatabaseThread::SavingResumed, [this] { ++resumed; });
    }
    QStringList problems() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_problems;
    }
    std::atomic<int> resumed{0};

private:
    mutable std::mutex m_lock;
    QStringList m_problems;
};

// Waits until the save thread has logged at least passes commits it could not make.
bool waitForFailedPasses(const test::LogCapture &log, int passes)
{
    return test::waitFor(
        [&log, passes] { return log.linesStartingWith(QStringLiteral("Write batch not committed")).size() >= passes; });
}

// Saves that meet a full disk: nothing of them may be lost once space returns.
class SaveFailures : public test::SavingTest
{
protected:
    void SetUp() override
    {
        // Before the library opens its first connection.
        test::FullDisk::install();
        test::SavingTest::SetUp();
    }
    QStringList rows(const QString &statement) const { return test::storedRows(mainFile(), statement); }
};

TEST_F(SaveFailures, APassThatCannotCommitStaysQueuedAndIsWrittenWholeOnceTheDiskHasRoomAgain)
{
    const TrackPtr moved = musicTrack(QStringLiteral("before.mp3"));
    moved->setCue(1, test::cueAt(1, 4.0));
    db()->saveTrack(moved);
    const TrackPtr changed = musicTrack(QStringLiteral("changed.mp3"));
    db()->saveTrack(changed);
    const auto kept = PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Kept"), QString());
    kept->setTracks({QStringLiteral("/m/a.mp3")});
    db()->insertPlaylist(kept);
    ASSERT_TRUE(moved->isStoredInDatabase() && changed->isStoredInDatabase() && kept->isStored());

    const QString before = moved->absolutePath();
    const QString after = musicTrack(QStringLiteral("after.mp3"))->absolutePath();
    moved->setNewAbsolutePath(after);
    changed->setValue(TrackField::title, QStringLiteral("Changed"));
    const TrackPtr fresh = musicTrack(QStringLiteral("fresh.mp3"));
    kept->setName(QStringLiteral("Renamed"));
    kept->setTracks({QStringLiteral("/m/b.mp3"), QStringLiteral("/m/c.mp3")});
    const auto added = PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Added"), QString());
    added->setTracks({QStringLiteral("/m/d.mp3")});
    const QStringList storedBefore = rows(QStringLiteral("SELECT absolutepath, title FROM tracks ORDER BY id"));
    const QStringList playlistsBefore =
        rows(QStringLiteral("SELECT name, type, data FROM playlists2 ORDER BY type, order_in_list"));

    SaveToDatabaseThread thread;
    std::atomic<int> saved{0};
    QObject::connect(&thread, &SaveToDatabaseThread::FileSaved, [&saved] { ++saved; });
    test::LogCapture log;
    {
        test::FullDisk disk;
        thread.start();
        thread.enqueuePlaylists({kept, added});
        thread.enqueueTracks({moved, changed, fresh});
        // Two failed commits: the first pass and its retry are over.
        ASSERT_TRUE(waitForFailedPasses(log, 2));
        EXPECT_GT(disk.refusedWrites(), 0);
        EXPECT_EQ(saved, 0) << "no pass was saved";
        EXPECT_EQ(moved->absolutePath(), before);
        EXPECT_EQ(moved->newAbsolutePath(), after);
        EXPECT_FALSE(fresh->isStoredInDatabase());
        EXPECT_EQ(kept->oldName(), QStringLiteral("Kept"));
        EXPECT_FALSE(added->isStored());
        EXPECT_EQ(rows(QStringLiteral("SELECT absolutepath, title FROM tracks ORDER BY id")), storedBefore);
        EXPECT_EQ(rows(QStringLiteral("SELECT name, type, data FROM playlists2 ORDER BY type, order_in_list")),
                  playlistsBefore);
    }
    // The disk has room again: the next pass writes everything.
    EXPECT_TRUE(test::waitFor([&saved] { return saved > 0; }));
    thread.finishAndWait(nullptr, nullptr);

    EXPECT_EQ(moved->absolutePath(), after);
    EXPECT_TRUE(moved->newAbsolutePath().isEmpty());
    EXPECT_TRUE(fresh->isStoredInDatabase());
    EXPECT_TRUE(added->isStored());
    EXPECT_EQ(kept->oldName(), QStringLiteral("Renamed"));
    EXPECT_EQ(rows(QStringLiteral("SELECT absolutepath, title FROM tracks ORDER BY absolutepath")),
              (QStringList{after + QStringLiteral("|before"), changed->absolutePath() + QStringLiteral("|Changed"),
                           fresh->absolutePath() + QStringLiteral("|fresh")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT trackId FROM trackCues")), QStringList{after});
    EXPECT_EQ(rows(QStringLiteral("SELECT name, type, data FROM playlists2 ORDER BY name, type, order_in_list")),
              (QStringList{QStringLiteral("Added|0|"), QStringLiteral("Added|3|/m/d.mp3"),
                           QStringLiteral("Renamed|0|"), QStringLiteral("Renamed|3|/m/b.mp3"),
                           QStringLiteral("Renamed|3|/m/c.mp3")}));
}

TEST_F(SaveFailures, ADiskThatFillsInTheMiddleOfAPassLosesNothingOfIt)
{
    // More waveform bytes than SQLite keeps in memory: the pass has to write
    // some of them before its commit, and the full disk stops it there.
    TrackList tracks;
    for (int i = 0; i < 400; ++i) {
        const TrackPtr track = musicTrack(QStringLiteral("wave%1.mp3").arg(i));
        track->setWaveform(QByteArray(8192, char('a' + i % 26)));
        tracks.append(track);
    }
    SaveToDatabaseThread thread;
    std::atomic<int> saved{0};
    QObject::connect(&thread, &SaveToDatabaseThread::FileSaved, [&saved] { ++saved; });
    test::LogCapture log;
    {
        test::FullDisk disk;
        thread.start();
        thread.enqueueTracks(tracks);
        // A write failed in two passes: the first pass and its retry are over.
        ASSERT_TRUE(test::waitFor([&log] {
            return log.linesStartingWith(QStringLiteral("Unable to insert database entry for file")).size() >= 2;
        }));
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(std::count_if(tracks.cbegin(), tracks.cend(),
                                [](const TrackPtr &track) { return track->isStoredInDatabase(); }),
                  0);
        EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM tracks")), QStringList{"0"});
    }
    EXPECT_TRUE(test::waitFor([&saved] { return saved > 0; }));
    thread.finishAndWait(nullptr, nullptr);

    for (const TrackPtr &track : tracks)
        EXPECT_TRUE(track->isStoredInDatabase()) << track->absolutePath().toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*), sum(length(waveform)) FROM tracks")),
              QStringList{QStringLiteral("400|%1").arg(400 * 8192)});
}

TEST_F(SaveFailures, NewWorkCutsTheRetryPauseShort)
{
    const TrackPtr first = musicTrack(QStringLiteral("first.mp3"));
    const TrackPtr cue = musicTrack(QStringLiteral("cue.mp3"));
    // A pause no test outlasts: only the new work can end it.
    SaveToDatabaseThread thread(std::chrono::hours(1));
    test::LogCapture log;
    {
        test::FullDisk disk;
        thread.start();
        thread.enqueueTrack(first);
        ASSERT_TRUE(waitForFailedPasses(log, 1));
    }
    cue->setCue(1, test::cueAt(1, 2.0));
    thread.enqueueTrack(cue);
    EXPECT_TRUE(test::waitFor([&] { return first->isStoredInDatabase() && cue->isStoredInDatabase(); }));
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_EQ(rows(QStringLiteral("SELECT trackId FROM trackCues")), QStringList{cue->absolutePath()});
}

TEST_F(SaveFailures, TheUserIsToldOnceWhenSavingFailsAndOnceWhenItWorksAgain)
{
    const TrackPtr first = musicTrack(QStringLiteral("first.mp3"));
    const TrackPtr second = musicTrack(QStringLiteral("second.mp3"));
    SaveToDatabaseThread thread(std::chrono::milliseconds(10));
    SavingReports reports(thread);
    test::LogCapture log;
    {
        test::FileSizeLimit full;
        thread.start();
        thread.enqueueTrack(first);
        // Several failed passes: the first one and its retries.
        ASSERT_TRUE(waitForFailedPasses(log, 3));
        thread.enqueueTrack(second);
        ASSERT_TRUE(waitForFailedPasses(log, 5));
        EXPECT_TRUE(thread.hasUnsavedChanges());
        EXPECT_EQ(reports.resumed, 0);
        EXPECT_FALSE(first->isStoredInDatabase());
    }
    ASSERT_EQ(reports.problems().size(), 1) << "told once, not at every retry";
    EXPECT_TRUE(reports.problems().constFirst().contains(QStringLiteral("the disk is full")))
        << reports.problems().constFirst().toStdString();
    // Space returns: the retries save everything and the user hears of it once.
    EXPECT_TRUE(test::waitFor([&] { return first->isStoredInDatabase() && second->isStoredInDatabase(); }));
    EXPECT_TRUE(test::waitFor([&reports] { return reports.resumed > 0; }));
    EXPECT_FALSE(thread.hasUnsavedChanges());
    thread.enqueueTrack(musicTrack(QStringLiteral("third.mp3")));
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_EQ(reports.resumed, 1);
    EXPECT_EQ(reports.problems().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM tracks")), QStringList{"3"});
}

// What a retry took from the queues is unsaved until the pass saves it or
// puts it back: asked in the middle of one (here from its report before each
// track while the program closes), the thread says changes may be lost.
TEST_F(SaveFailures, WhatARetryHoldsCountsAsUnsavedWhileItRuns)
{
    const TrackPtr track = musicTrack(QStringLiteral("held.mp3"));
    // A pause no test outlasts: the stop ends it.
    SaveToDatabaseThread thread(std::chrono::hours(1));
    test::LogCapture log;
    test::FileSizeLimit full;
    thread.start();
    thread.enqueueTrack(track);
    ASSERT_TRUE(waitForFailedPasses(log, 1));
    struct Answers
    {
        SaveToDatabaseThread *thread;
        int asked = 0;
        int unsaved = 0;
    } answers{&thread};
    thread.finishAndWait(
        [](int, void *owner) {
            auto *seen = static_cast<Answers *>(owner);
            ++seen->asked;
            seen->unsaved += seen->thread->hasUnsavedChanges() ? 1 : 0;
            return true;
        },
        &answers);
    EXPECT_GT(answers.asked, 0);
    EXPECT_EQ(answers.unsaved, answers.asked);
    EXPECT_FALSE(track->isStoredInDatabase());
}

TEST_F(SaveFailures, ALibraryFileDamagedWhileRunningIsCheckedThenOnlyRead)
{
    const TrackPtr track = musicTrack(QStringLiteral("stored.mp3"));
    db()->saveTrack(track);
    ASSERT_TRUE(track->isStoredInDatabase());
    // Everything in the main file, then its tracks table damaged under the program.
    test::RawDatabase(mainFile()).run({QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
    test::damageTableRoot(mainFile(), QStringLiteral("tracks"));
    const QByteArray damaged = test::readFile(mainFile());

    SaveToDatabaseThread thread(std::chrono::milliseconds(10));
    SavingReports reports(thread);
    thread.start();
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    thread.enqueueTrack(track);
    ASSERT_TRUE(test::waitFor([&reports] { return !reports.problems().isEmpty(); }));
    EXPECT_FALSE(db()->isMainDatabaseWritable());
    EXPECT_TRUE(db()->databaseProblem().contains(QStringLiteral("is damaged"))) << db()->databaseProblem().toStdString();
    EXPECT_TRUE(db()->databaseProblem().contains(QDir::toNativeSeparators(mainFile())));
    EXPECT_EQ(reports.problems().constFirst(), db()->databaseProblem());
    // No more tries at writing the damaged file: the queue empties, nothing is written.
    thread.enqueueTrack(musicTrack(QStringLiteral("later.mp3")));
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_EQ(reports.problems().size(), 1);
    EXPECT_EQ(reports.resumed, 0);
    EXPECT_EQ(test::readFile(mainFile()), damaged) << "the damaged file is left as it was";
}

} // namespace
} // namespace dj::dbase
