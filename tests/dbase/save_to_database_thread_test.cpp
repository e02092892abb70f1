#include "dbase/save_to_database_thread.h"

#include "tests/dbase/stored_rows.h"
#include "tests/support/wait_for.h"

#include <QSqlQuery>

#include <atomic>
#include <functional>
#include <vector>

namespace dj::dbase {
namespace {

// What a progress function saw, and what it does on each report.
struct ProgressLog
{
    std::vector<int> percents;
    std::function<bool(int report)> onReport = [](int) { return true; };

    static bool record(int percent, void *owner)
    {
        auto *log = static_cast<ProgressLog *>(owner);
        log->percents.push_back(percent);
        return log->onReport(int(log->percents.size()));
    }
};

TrackPtr trackAt(const QString &path)
{
    auto track = TrackPtr::create();
    track->setValue(TrackField::absolutepath, path);
    return track;
}

TrackList tracksAt(const QString &folder, int count)
{
    TrackList tracks;
    for (int i = 0; i < count; ++i)
        tracks.append(trackAt(folder + QStringLiteral("/track%1.mp3").arg(i)));
    return tracks;
}

class SaveToDatabaseThreadTest : public test::StoredRowsTest
{
protected:
    // Sets the stop flag and progress function of a thread that has not
    // started (which returns at once), so that its first pass already
    // reports; then runs it to its end.
    void finishUnstarted(SaveToDatabaseThread &thread, ProgressLog &log)
    {
        thread.finishAndWait(&ProgressLog::record, &log);
        thread.start();
        thread.finishAndWait(&ProgressLog::record, &log);
    }

    QStringList playlistNames() { return column(QStringLiteral("SELECT name FROM playlists2 ORDER BY name")); }
};

TEST_F(SaveToDatabaseThreadTest, StoppingReportsBeforeEachTrackAndTakesLaterTracksInTheNextPass)
{
    SaveToDatabaseThread thread;
    std::atomic<int> passes{0};
    QObject::connect(&thread, &SaveToDatabaseThread::FileSaved, [&passes] { ++passes; });
    thread.enqueueTracks(tracksAt(dataFolder(), 4));
    ProgressLog log;
    log.onReport = [&thread, this](int report) {
        if (report == 1)
            thread.enqueueTrack(trackAt(dataFolder() + QStringLiteral("/late.mp3")));
        return true;
    };
    finishUnstarted(thread, log);
    EXPECT_EQ(log.percents, (std::vector<int>{0, 25, 50, 75, 0}));
    EXPECT_EQ(passes, 2);
}

TEST_F(SaveToDatabaseThreadTest, AFalseProgressAnswerDropsOnlyTheRestOfItsBatch)
{
    SaveToDatabaseThread thread;
    thread.enqueueTracks(tracksAt(dataFolder(), 4));
    ProgressLog log;
    log.onReport = [&thread, this](int report) {
        if (report == 1)
            thread.enqueueTracks(tracksAt(dataFolder() + QStringLiteral("/later"), 2));
        return report != 2;
    };
    finishUnstarted(thread, log);
    // The second report stops the first batch; the next batch is reported whole.
    EXPECT_EQ(log.percents, (std::vector<int>{0, 25, 0, 50}));
}

TEST_F(SaveToDatabaseThreadTest, APassWritesPlaylistsThenTracksThenFolders)
{
    QSqlQuery(QStringLiteral("INSERT INTO tblFolderScan (Scan, FolderID, FolderPath, DisplayName) "
                             "VALUES (0, 7, '/music/a', 'a')"),
              db()->mainConnection());
    SaveToDatabaseThread thread;
    thread.enqueueScanFolder({7, 3, QStringLiteral("/music/a"), QStringLiteral("Renamed")});
    thread.enqueueTrack(trackAt(dataFolder() + QStringLiteral("/one.mp3")));
    thread.enqueuePlaylist(PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Mix"), QString()));
    // The progress report comes between the playlists and the folders of
    // the pass, on the thread's own connection.
    QStringList seenPlaylists, seenFolders;
    ProgressLog log;
    log.onReport = [&](int) {
        seenPlaylists = column(QStringLiteral("SELECT name FROM playlists2"));
        seenFolders = column(QStringLiteral("SELECT DisplayName FROM tblFolderScan"));
        return true;
    };
    finishUnstarted(thread, log);
    EXPECT_EQ(seenPlaylists, QStringList{QStringLiteral("Mix")});
    EXPECT_EQ(seenFolders, QStringList{QStringLiteral("a")});
    EXPECT_EQ(column(QStringLiteral("SELECT DisplayName || Scan FROM tblFolderScan")),
              QStringList{QStringLiteral("Renamed3")});
}

TEST_F(SaveToDatabaseThreadTest, ARunningThreadWritesWhatIsQueuedAndStopsWhenAsked)
{
    SaveToDatabaseThread thread;
    thread.start(QThread::LowPriority);
    thread.enqueuePlaylists({PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("First"), QString()),
                             PlaylistPtr::create(1, QStringLiteral("#"), QStringLiteral("Folder"), QString())});
    EXPECT_TRUE(test::waitFor([this] { return playlistNames().size() == 2; }));
    thread.enqueuePlaylist(PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Last"), QString()));
    thread.finishAndWait(nullptr, nullptr);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(playlistNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Folder"), QStringLiteral("Last")}));
}

TEST_F(SaveToDatabaseThreadTest, SmartPlaylistsAreRecomputedWhenNewOrWhenRefreshIsOn)
{
    // A listed track the library does not hold leaves the playlist when it
    // is recomputed.
    const QString missing = dataFolder() + QStringLiteral("/gone.mp3");
    struct Case
    {
        const char *name;
        bool stored;
        bool refresh;
        bool recomputed;
    };
    const Case cases[] = {
        {"new, refresh off", false, false, true},
        {"new, refresh on", false, true, true},
        {"stored, refresh off", true, false, false},
        {"stored, refresh on", true, true, true},
    };
    SaveToDatabaseThread thread;
    QList<PlaylistPtr> playlists;
    for (const Case &c : cases) {
        auto playlist = PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("#"), QLatin1String(c.name), QString());
        playlist->setRules({SmartRule{0, 5, 0, QString()}});
        playlist->setRefresh(c.refresh);
        playlist->setTracks({missing});
        playlist->markStored(c.stored);
        playlists.append(playlist);
    }
    thread.enqueuePlaylists(playlists);
    thread.start();
    thread.finishAndWait(nullptr, nullptr);
    for (int i = 0; i < playlists.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(playlists[i]->tracks().isEmpty(), cases[i].recomputed);
        EXPECT_TRUE(playlists[i]->isStored());
    }
    EXPECT_EQ(playlistNames(), (QStringList{QStringLiteral("new, refresh off"), QStringLiteral("new, refresh on")}));
}

} // namespace
} // namespace dj::dbase
