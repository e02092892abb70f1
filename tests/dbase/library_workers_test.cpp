/*
 * Runs the library's background work for real: folder scans, tag reading, cover search and folder
 * listing, with the fake tag reader standing where files would be opened. Work is started through
 * VPlaylistDatabase or directly on a worker, and results come back later as signals or changed
 * records, so the tests poll with waitFor() before they check. Two tests shut the library down and
 * open it again to see what was saved.
 */
#include "dbase/cover_image_manager.h"
#include "dbase/cover_provider_thread.h"
#include "dbase/dir_thread.h"
#include "dbase/file_info_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/cover_fixtures.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/scan_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>

namespace dj::dbase {
namespace {

// A library with a fake tag reader; the scan's progress reports are kept.
class LibraryWorkers : public test::LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
    }
    // Called again after shutdownLibrary(), which is why the connection is made here: it belongs
    // to one library object and has to be renewed for the next.
    void open()
    {
        m_library = openLibrary();
        QObject::connect(m_library, &VPlaylistDatabase::send_ui_action,
                         [this](UIActionEnum action, int, const control_value &value) {
                             // The text of this action is the number of files a scan found; other
                             // actions are dropped.
                             if (action == UI_UPDATE_TRACKS_INDEXES)
                                 m_indexed.append(value.text);
                         });
    }
    // True for an empty library as well, so callers pair it with a track count.
    bool allTagsRead() const
    {
        for (const TrackPtr &track : m_library->allTracks()) {
            if (!track->tagsRead)
                return false;
        }
        return true;
    }

    test::FakeTagReader m_tags;
    VPlaylistDatabase *m_library = nullptr;
    QStringList m_indexed;
};

TEST_F(LibraryWorkers, ScannedFoldersEnterTheLibraryOnceWithTheirTagsAndAreSaved)
{
    const QString root = QFileInfo(home().path(QStringLiteral("music"))).absoluteFilePath();
    const QString other = QFileInfo(home().path(QStringLiteral("more"))).absoluteFilePath();
    ASSERT_EQ(test::writeTracks(root, 1000).size(), 1000);
    ASSERT_EQ(test::writeTracks(other, 3).size(), 3);
    m_library->scanFolder(root, true);
    m_library->scanFolder(other, true); // while the first one is walked
    // Records may be counted before their tags are read, hence both conditions: 1000 + 3 files
    // present and each one read.
    ASSERT_TRUE(test::waitFor([&] { return m_library->trackCount() == 1003 && allTagsRead(); }));
    // Each scan reports its own total, not a joint 1003.
    EXPECT_TRUE(m_indexed.contains(QStringLiteral("1000")));
    EXPECT_TRUE(m_indexed.contains(QStringLiteral("3")));
    EXPECT_EQ(m_tags.opened().size(), 1003);

    // Without this the "1000" of the first scan would end the wait below at once.
    m_indexed.clear();
    m_library->scanFolder(root, true);
    ASSERT_TRUE(test::waitFor([&] { return m_indexed.contains(QStringLiteral("1000")); }));
    EXPECT_EQ(m_library->trackCount(), 1003) << "known files are not added twice";
    EXPECT_EQ(m_tags.opened().size(), 1003) << "nor read again";

    shutdownLibrary();
    open();
    EXPECT_EQ(m_library->trackCount(), 1003);
}

TEST_F(LibraryWorkers, AFoundCoverReachesTheViewsAndTheTrackIsSavedWithIt)
{
    const QString path = home().path(QStringLiteral("music/song.mp3"));
    QDir().mkpath(home().path(QStringLiteral("music")));
    ASSERT_TRUE(test::writeFile(path, "audio"));
    // The picture carries the name of the album set on the track below and lies in the track's
    // folder, which is how the search finds it.
    ASSERT_TRUE(test::writeFile(home().path(QStringLiteral("music/Album.jpg")), test::pictureBytes(qRgb(0, 0, 200))));
    TrackPtr track(new TrackRecord(QFileInfo(path), false, false));
    track->setValue(TrackField::album, QStringLiteral("Album"));
    m_library->addTrackToCache(track->absolutePath(), track);

    QList<QSize> answers;
    QObject::connect(m_library, &VPlaylistDatabase::updateCoverForTrack,
                     [&](const QString &answered, QSize size, const QVariant &) {
                         if (answered == track->absolutePath())
                             answers.append(size);
                     });
    m_library->requestCover(track, QSize(32, 32), QVariant());
    // The test never sets a cover itself, so the cover checked after reopening comes from this
    // search.
    ASSERT_TRUE(test::waitFor([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QList<QSize>({QSize(32, 32)}));
    EXPECT_FALSE(CoverImageManager::instance()->getImage(track->coverImage(), track->absolutePath(), QSize(32, 32))
                     .isNull());

    shutdownLibrary();
    open();
    const TrackPtr stored = m_library->getTrack(track->absolutePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->coverImage(), home().path(QStringLiteral("music/Album.jpg")));
}

TEST_F(LibraryWorkers, TheFolderListingRunsFromTheStartAndAnswersInTheLibrarysThread)
{
    ASSERT_TRUE(m_library->dirThread());
    QDir().mkpath(home().path(QStringLiteral("music/inner")));
    BrowserTreeInfoPtr answer;
    // With m_library as the context object the lambda runs in that object's thread, not in the
    // worker that emits.
    QObject::connect(m_library->dirThread(), &DirThread::itemReady, m_library,
                     [&](const BrowserTreeInfoPtr &info) { answer = info; });
    m_library->dirThread()->addJob(home().path(QStringLiteral("music")), QDir::Dirs | QDir::NoDotAndDotDot,
                                   QDir::Name, {});
    ASSERT_TRUE(test::waitFor([&] { return bool(answer); }));
    ASSERT_EQ(answer->entries.size(), 1);
    EXPECT_EQ(answer->entries.first().fileName(), QStringLiteral("inner"));
}

TEST_F(LibraryWorkers, AWorkerThatDoesNotStopInTimeIsReportedAndLeftRunning)
{
    const QString path = home().path(QStringLiteral("stuck.mp3"));
    // The hold is placed before the start, and the wait below makes sure the worker is inside the
    // read when it is told to stop.
    m_tags.holdAt(path);
    FileInfoThread reader({path}, false);
    reader.startRun(QThread::LowPriority);
    ASSERT_TRUE(m_tags.waitUntilHeld());
    test::LogCapture log;
    EXPECT_FALSE(reader.stopAndWait(std::chrono::milliseconds(1200)));
    EXPECT_TRUE(reader.isRunning());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Waiting for the tag reading thread to stop")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("The tag reading thread did not stop within 1200 ms")).size(), 1);
    // The worker has to end before reader leaves the scope, since a QThread must not be destroyed
    // while it runs.
    m_tags.release();
    EXPECT_TRUE(reader.stopAndWait());
}

} // namespace
} // namespace dj::dbase
