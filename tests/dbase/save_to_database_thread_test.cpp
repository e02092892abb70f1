/*
 * Runs the save thread against a real library file and checks what its passes write, in which
 * order, and what becomes of work queued while a pass is under way. Several tests fill the queues
 * before the thread starts, so that the first pass holds a known set of records. Where a test has
 * to act inside a pass, a ProgressLog is called back before each track and can queue more work,
 * look at the open batch or refuse the rest. Results are read from the records' stored flags and
 * from the main file, mostly after finishAndWait has returned.
 */
#include "dbase/save_to_database_thread.h"

#include "tests/dbase/saving_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace dj::dbase {
namespace {

// What a progress function saw, and what it does on each report.
struct ProgressLog
{
    // One entry per report over all passes, so a fall back to 0 marks the start of another pass.
    std::vector<int> percents;
    // Gets the number of the report, counted from 1 across passes; its answer goes back to the
    // save thread, and false drops the rest of the batch.
    std::function<bool(int report)> onReport = [](int) { return true; };

    // Static because finishAndWait takes a plain function and an owner pointer; the log has to
    // come back through that pointer. The percent is appended before onReport runs, so the first
    // report is number 1.
    static bool record(int percent, void *owner)
    {
        auto *log = static_cast<ProgressLog *>(owner);
        log->percents.push_back(percent);
        return log->onReport(int(log->percents.size()));
    }
};

std::vector<bool> storedFlags(const TrackList &tracks)
{
    std::vector<bool> flags;
    for (const TrackPtr &track : tracks)
        flags.push_back(track->isStoredInDatabase());
    return flags;
}

class SaveToDatabaseThreadTest : public test::SavingTest
{
protected:
    // Numbers the files from 0, so two calls in one test need different prefixes to name different
    // tracks.
    TrackList musicTracks(const QString &prefix, int count)
    {
        TrackList tracks;
        for (int i = 0; i < count; ++i)
            tracks.append(musicTrack(prefix + QString::number(i) + QStringLiteral(".mp3")));
        return tracks;
    }
    // Sets the stop flag and progress function of a thread that has not
    // started (which returns at once), so that its first pass already
    // reports; then runs it to its end.
    static void finishUnstarted(SaveToDatabaseThread &thread, ProgressLog &log)
    {
        // Both calls pass the same log, which must outlive the thread's run. Without this first
        // call, the pass could begin before a progress function is set, and the reports would
        // depend on timing.
        thread.finishAndWait(&ProgressLog::record, &log);
        thread.start();
        thread.finishAndWait(&ProgressLog::record, &log);
    }
    QStringList playlistNames() const
    {
        // Rows of type 3 are the entries of a playlist, one per track, and not playlists
        // themselves.
        return test::storedRows(mainFile(),
                                QStringLiteral("SELECT name FROM playlists2 WHERE type != 3 ORDER BY name"));
    }
    // The first column of a statement's rows on the calling thread's own
    // connection, which sees the writes of its open batch.
    QStringList ownRows(const QString &statement)
    {
        // The constructor already executes the statement. Called from a progress function, this
        // runs on the save thread, so mainConnection() gives the connection that holds the
        // uncommitted rows.
        QSqlQuery query(statement, db()->mainConnection());
        QStringList texts;
        while (query.next())
            texts.append(query.value(0).toString());
        return texts;
    }
};

TEST_F(SaveToDatabaseThreadTest, StoppingReportsBeforeEachTrackAndTakesLaterTracksInTheNextPass)
{
    const TrackList first = musicTracks(QStringLiteral("first"), 4);
    const TrackPtr late = musicTrack(QStringLiteral("late.mp3"));
    SaveToDatabaseThread thread;
    std::atomic<int> passes{0};
    // Connected without a receiver object, the lambda runs on the save thread, which is why the
    // counter is atomic.
    QObject::connect(&thread, &SaveToDatabaseThread::FileSaved, [&passes] { ++passes; });
    thread.enqueueTracks(first);
    ProgressLog log;
    log.onReport = [&thread, &late](int report) {
        if (report == 1)
            thread.enqueueTrack(late);
        return true;
    };
    finishUnstarted(thread, log);
    // Four tracks report 0, 25, 50 and 75. The late track was queued during the first report, yet
    // it doesn't join that pass: it makes a second one of a single track, which reports 0.
    EXPECT_EQ(log.percents, (std::vector<int>{0, 25, 50, 75, 0}));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(storedFlags(first + TrackList{late}), std::vector<bool>(5, true));
}

TEST_F(SaveToDatabaseThreadTest, AFalseProgressAnswerDropsOnlyTheRestOfItsBatch)
{
    const TrackList first = musicTracks(QStringLiteral("first"), 4);
    const TrackList later = musicTracks(QStringLiteral("later"), 2);
    SaveToDatabaseThread thread;
    thread.enqueueTracks(first);
    ProgressLog log;
    log.onReport = [&thread, &later](int report) {
        if (report == 1)
            thread.enqueueTracks(later);
        // The second report comes before the second track, so first0 is already written and the
        // other three are dropped. The two later tracks form the next batch and report 0 and 50.
        return report != 2;
    };
    finishUnstarted(thread, log);
    EXPECT_EQ(log.percents, (std::vector<int>{0, 25, 0, 50}));
    EXPECT_EQ(storedFlags(first), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(storedFlags(later), (std::vector<bool>{true, true}));
}

TEST_F(SaveToDatabaseThreadTest, APassWritesPlaylistsThenTracksThenFolders)
{
    // Gives the folder a row with its old name, so that a look during the pass can tell whether
    // the folder has been written yet.
    test::storedRows(mainFile(), QStringLiteral("INSERT INTO tblFolderScan (Scan, FolderID, FolderPath, DisplayName) "
                                                "VALUES (0, 7, '/music/a', 'a')"));
    SaveToDatabaseThread thread;
    // Queued in the reverse of the expected order, so the order seen can only come from the pass
    // itself.
    thread.enqueueScanFolder({7, 3, QStringLiteral("/music/a"), QStringLiteral("Renamed")});
    thread.enqueueTrack(musicTrack(QStringLiteral("one.mp3")));
    thread.enqueuePlaylist(PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Mix"), QString()));
    // The progress report before the track comes after the playlists and
    // before the folders of the same pass.
    QStringList seenPlaylists, seenFolders, seenTracks;
    ProgressLog log;
    // Runs once, for the single track. The lists need no lock, since the test thread waits in
    // finishAndWait and reads them only after the save thread has ended.
    log.onReport = [&](int) {
        seenPlaylists = ownRows(QStringLiteral("SELECT name FROM playlists2"));
        seenTracks = ownRows(QStringLiteral("SELECT filename FROM tracks"));
        seenFolders = ownRows(QStringLiteral("SELECT DisplayName FROM tblFolderScan"));
        return true;
    };
    finishUnstarted(thread, log);
    EXPECT_EQ(seenPlaylists, QStringList{QStringLiteral("Mix")});
    EXPECT_EQ(seenTracks, QStringList());
    EXPECT_EQ(seenFolders, QStringList{QStringLiteral("a")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filename FROM tracks")),
              QStringList{QStringLiteral("one.mp3")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT DisplayName, Scan FROM tblFolderScan")),
              QStringList{QStringLiteral("Renamed|3")});
}

TEST_F(SaveToDatabaseThreadTest, ARunningThreadWritesWhatIsQueuedAndFinishesEverythingWithoutAProgressFunction)
{
    const TrackList tracks = musicTracks(QStringLiteral("queued"), 2);
    SaveToDatabaseThread thread;
    thread.start(QThread::LowPriority);
    thread.enqueuePlaylists({PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("First"), QString()),
                             PlaylistPtr::create(1, QStringLiteral("#"), QStringLiteral("Folder"), QString())});
    // Waiting here makes sure the thread has written one lot before the next is queued, so the
    // rest reaches a thread that is already at work.
    EXPECT_TRUE(test::waitFor([this] { return playlistNames().size() == 2; }));
    thread.enqueuePlaylist(PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Last"), QString()));
    thread.enqueueTracks(tracks);
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(playlistNames(),
              (QStringList{QStringLiteral("First"), QStringLiteral("Folder"), QStringLiteral("Last")}));
    EXPECT_EQ(storedFlags(tracks), (std::vector<bool>{true, true}));
}

TEST_F(SaveToDatabaseThreadTest, TheDestructorWritesWhatIsStillQueued)
{
    const TrackPtr track = musicTrack(QStringLiteral("last.mp3"));
    {
        // The inner scope ends the thread's life without a call to finishAndWait, leaving the
        // destructor to write the queue before the check below.
        SaveToDatabaseThread thread;
        thread.start();
        thread.enqueueTrack(track);
    }
    EXPECT_TRUE(track->isStoredInDatabase());
}

TEST_F(SaveToDatabaseThreadTest, SamplesAndRecordingsAreRegisteredBeforeTheirSave)
{
    const TrackList tracks = musicTracks(QStringLiteral("kind"), 3);
    tracks[0]->setSample(true);
    tracks[1]->setRecording(true);
    // A track with both marks is registered as a sample only: the third one is expected in samples
    // and is absent from recordings.
    tracks[2]->setSample(true);
    tracks[2]->setRecording(true);
    SaveToDatabaseThread thread;
    thread.enqueueTracks(tracks);
    thread.start();
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT sampleId FROM samples ORDER BY sampleId")),
              (QStringList{tracks[0]->absolutePath(), tracks[2]->absolutePath()}));
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT recordId FROM recordings")),
              QStringList{tracks[1]->absolutePath()});
    EXPECT_EQ(storedFlags(tracks), std::vector<bool>(3, true));
}

TEST_F(SaveToDatabaseThreadTest, ARecordRefusedForGoodIsDroppedAndHoldsNothingBack)
{
    // Two records of one new file: the second INSERT meets the row of the
    // first, in every pass it would be tried in.
    const TrackPtr stored = musicTrack(QStringLiteral("twice.mp3"));
    // Built from the same path as the first record but a separate object, so each carries its own
    // stored flag.
    const auto duplicate = TrackPtr::create(QFileInfo(stored->absolutePath()), false, false);
    const TrackPtr later = musicTrack(QStringLiteral("later.mp3"));
    // A pause no test outlasts: a record kept for a retry would hold the later one.
    SaveToDatabaseThread thread(std::chrono::hours(1));
    std::atomic<int> passes{0};
    QObject::connect(&thread, &SaveToDatabaseThread::FileSaved, [&passes] { ++passes; });
    test::LogCapture log;
    thread.enqueueTracks({stored, duplicate});
    thread.start();
    // Once the first pass is over, the later track needs another one. Had the duplicate stayed
    // queued, that pass would try it again and log a second failed insert.
    ASSERT_TRUE(test::waitFor([&passes] { return passes > 0; }));
    thread.enqueueTrack(later);
    EXPECT_TRUE(test::waitFor([&later] { return later->isStoredInDatabase(); }));
    thread.finishAndWait(nullptr, nullptr);

    EXPECT_TRUE(stored->isStoredInDatabase());
    EXPECT_FALSE(duplicate->isStoredInDatabase());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Unable to insert database entry for file")).size(), 1)
        << "the refused record is tried once";
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("The library dropped the record of ") + stored->absolutePath())
                  .size(),
              1);
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("The library could not save")).isEmpty());
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filename FROM tracks ORDER BY filename")),
              (QStringList{QStringLiteral("later.mp3"), QStringLiteral("twice.mp3")}));
}

TEST_F(SaveToDatabaseThreadTest, SmartPlaylistsAreRecomputedWhenNewOrWhenRefreshIsOn)
{
    // A listed track the library does not hold leaves the playlist when it
    // is recomputed.
    const QString missing = home().path(QStringLiteral("gone.mp3"));
    const struct
    {
        const char *name;
        bool stored;
        bool refresh;
        // Expected to be true unless the playlist is stored and its refresh is off.
        bool recomputed;
    } cases[] = {
        {"new, refresh off", false, false, true},
        {"new, refresh on", false, true, true},
        {"stored, refresh off", true, false, false},
        {"stored, refresh on", true, true, true},
    };
    SaveToDatabaseThread thread;
    QList<PlaylistPtr> playlists;
    for (const auto &c : cases) {
        auto playlist =
            PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("#"), QLatin1String(c.name), QString());
        playlist->setRules({SmartRule{2, 5, 0, QString()}});
        playlist->setRefresh(c.refresh);
        playlist->setTracks({missing});
        // Sets the flag on the record alone; no row is inserted for the playlists that claim to be
        // stored.
        playlist->markStored(c.stored);
        playlists.append(playlist);
    }
    thread.enqueuePlaylists(playlists);
    thread.start();
    thread.finishAndWait(nullptr, nullptr);
    for (int i = 0; i < playlists.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The missing track is the only one listed, so an empty list shows that the rules were
        // run, and a full one that the list was left alone.
        EXPECT_EQ(playlists[i]->tracks().isEmpty(), cases[i].recomputed);
        EXPECT_TRUE(playlists[i]->isStored());
    }
    // Just the new playlists gain a row. The two marked as stored never had one, and saving them
    // does not create it.
    EXPECT_EQ(playlistNames(), (QStringList{QStringLiteral("new, refresh off"), QStringLiteral("new, refresh on")}));
}

} // namespace
} // namespace dj::dbase
