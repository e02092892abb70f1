/*
 * Runs folder scans on a SystemDirsThread over temporary folders and checks the tracks, progress
 * counts, log lines and queue slots they leave behind. ScanRecorder turns the thread's signals
 * into short event texts. Most connections made here have no receiver object, so they run on the
 * scan thread itself; tests use that to delete files or to hold the scan at an exact point through
 * a WorkerGate. The results are read after the run has been waited for.
 */
#include "dbase/supported_suffixes.h"
#include "dbase/system_dirs_thread.h"
#include "dbase/thread_queue.h"
#include "tests/dbase/scan_tree.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/permissions_enforced.h"
#include "tests/support/worker_gate.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace dj::dbase {
namespace {

// Builds the patterns from the program's own suffix list, "mp3" becoming "*.mp3", so the scans
// look for what the program accepts.
QStringList nameFilters()
{
    QStringList filters;
    for (const QString &suffix : supportedSuffixes())
        filters.append(QStringLiteral("*.") + suffix);
    return filters;
}

// What a scan thread emitted, in order: "n<count>" for the progress and
// "d<size><flag>" for a finished folder; and the one-track lists.
class ScanRecorder
{
public:
    // The lambdas are connected without a receiver object and so are called directly on the scan
    // thread, which is why they and the getters below take the lock. Nothing disconnects them when
    // the recorder goes, so a run must have ended before that.
    void watch(SystemDirsThread &thread)
    {
        QObject::connect(&thread, &SystemDirsThread::saveFilesToDB, [this](const TrackList &list) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_saved.append(list);
        });
        QObject::connect(&thread, &SystemDirsThread::indexedFilesNumbersSignal, [this](int number) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.append(QStringLiteral("n%1").arg(number));
        });
        QObject::connect(&thread, &SystemDirsThread::dirTracksPopulated, [this](const TrackList &list, bool flag) {
            std::lock_guard<std::mutex> lock(m_lock);
            // Three tracks with the flag unset are noted as "d3a", two with the flag set as "d2i".
            m_events.append(QStringLiteral("d%1%2").arg(list.size()).arg(flag ? "i" : "a"));
            m_populated.append(list);
        });
    }
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    QList<TrackList> saved() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_saved;
    }
    QList<TrackList> populated() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_populated;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_events;
    QList<TrackList> m_saved;
    QList<TrackList> m_populated;
};

QStringList pathsOf(const TrackList &tracks)
{
    QStringList paths;
    for (const TrackPtr &track : tracks)
        paths.append(track->absolutePath());
    return paths;
}

// The recorder's slots run inside the scan thread, so once wait() returns nothing is still under
// way and no event loop is needed.
void runToEnd(SystemDirsThread &thread)
{
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(thread.wait(test::patienceMs()));
}

TEST(SystemDirsThread, AThousandNestedFilesAmongOtherEntriesGiveAThousandTracksOnce)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QStringList tracks = test::writeTracks(root, 1000);
    ASSERT_TRUE(test::writeFile(root + QStringLiteral("/a0/notes.txt"), "text"));
    ASSERT_TRUE(test::writeFile(root + QStringLiteral("/a1/clip.mp4"), "video"));
    // Two traps for counting twice: a link back to the top, which would repeat the whole tree, and
    // a link to a track already there, which would give 1001. The folders a2 and a3 that hold them
    // come from writeTracks().
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/a2/loop")));
    ASSERT_TRUE(QFile::link(tracks[0], root + QStringLiteral("/a3/link.mp3")));
    QDir().mkpath(root + QStringLiteral("/locked"));
    ASSERT_TRUE(test::writeFile(root + QStringLiteral("/locked/inside.mp3"), "audio"));
    // The rights go only after the file inside is written. A folder that cannot be listed and a
    // file that cannot be opened must cost one log line each and not end the scan.
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/locked"), {}));
    ASSERT_TRUE(test::writeFile(root + QStringLiteral("/unreadable.mp3"), "audio"));
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/unreadable.mp3"), {}));
    // The bytes 0xff and 0xfe do not occur in UTF-8, so the file is made with the system call and
    // raw bytes instead of a QString path.
    const QByteArray badName = QFile::encodeName(root) + "/bad\xff\xfe.mp3";
    const int bad = ::open(badName.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(bad, 0);
    ::close(bad);

    ThreadQueue queue(10);
    SystemDirsThread thread(queue);
    thread.setup(root, nameFilters(), true);
    ScanRecorder recorder;
    recorder.watch(thread);
    test::LogCapture log;
    bool enforced = false;
    {
        // A user such as root is not held back by file modes, so the scan runs only while this
        // object reports that they hold, and inside its scope.
        const test::PermissionsEnforced permissions;
        enforced = permissions.holds();
        if (enforced)
            runToEnd(thread);
    }
    // Done before the skip below, so the temporary folder can be removed on either way out.
    QFile::setPermissions(root + QStringLiteral("/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::unlink(badName.constData()); // a name Qt does not list, so the folder's removal would miss it
    if (!enforced)
        GTEST_SKIP() << "file permissions cannot be made to hold";

    const QList<TrackList> saved = recorder.saved();
    ASSERT_EQ(saved.size(), 1000);
    QStringList savedPaths;
    for (const TrackList &list : saved) {
        ASSERT_EQ(list.size(), 1);
        savedPaths.append(list.first()->absolutePath());
    }
    // The order of the walk is left open, so sets are compared. Together with the count of 1000
    // above, equal sets also rule out a track sent twice.
    EXPECT_EQ(QSet<QString>(savedPaths.begin(), savedPaths.end()), QSet<QString>(tracks.begin(), tracks.end()));
    const QStringList events = recorder.events();
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), QStringLiteral("n1"));
    // The last count has to come directly before the finished folder. How often progress is told
    // in between is not fixed.
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({"n1000", "d1000i"}));
    ASSERT_EQ(recorder.populated().size(), 1);
    EXPECT_EQ(pathsOf(recorder.populated().first()), savedPaths);
    EXPECT_EQ(queue.freeSlots(), 10);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Folder scan: skipped a folder that cannot be read:")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Folder scan: skipped a file that cannot be read:")).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Folder scan: skipped a name that is not valid")).size(), 1);
}

// A scan thread on a queue of its own, with folders of small files in a
// temporary folder.
class SystemDirsThreadTest : public ::testing::Test
{
protected:
    // A folder of `count` tracks below the temporary folder; its canonical path.
    QString folder(const QString &name, int count)
    {
        const QString path = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        test::writeTracks(path, count);
        return path;
    }
    void setup(const QString &first, bool importOnly)
    {
        thread.setup(first, nameFilters(), importOnly);
        // Direct slots are called in the order they were connected. Watching here, before a test
        // adds its own hook, means the hook finds the current signal already recorded.
        recorder.watch(thread);
    }

    QTemporaryDir m_dir;
    // The thread refers to the queue and so is declared after it and destroyed before it. Recorder
    // and gate go before the thread does, which is one more reason to wait for the run in each
    // test.
    ThreadQueue queue{10};
    SystemDirsThread thread{queue};
    ScanRecorder recorder;
    test::WorkerGate gate;
};

TEST_F(SystemDirsThreadTest, AMissingFolderGivesAnEmptyResultAndALogLine)
{
    setup(m_dir.filePath(QStringLiteral("gone")), false);
    test::LogCapture log;
    runToEnd(thread);
    // Even a folder that cannot be read is reported as finished, with no tracks, so a listener is
    // not left waiting.
    EXPECT_EQ(recorder.events(), QStringList({"n0", "d0a"}));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Folder scan: skipped a folder that cannot be read:")).size(), 1);
}

TEST_F(SystemDirsThreadTest, FilesThatVanishDuringTheWalkAreSkippedWithALogLine)
{
    const QString root = folder(QStringLiteral("music"), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(test::writeFile(root + QStringLiteral("/t%1.mp3").arg(i), "audio"));
    setup(root, false);
    // The first file found: the others go while the folder is being read.
    QObject::connect(&thread, &SystemDirsThread::saveFilesToDB, [&](const TrackList &list) {
        // Runs on the scan thread, which cannot go on until the removal is done. Of five files the
        // one just reported stays, which leaves four to be missed and logged.
        for (const QString &name : QDir(root).entryList(QDir::Files)) {
            if (name != list.first()->value(TrackField::filename))
                QFile::remove(root + QLatin1Char('/') + name);
        }
    });
    test::LogCapture log;
    runToEnd(thread);
    ASSERT_EQ(recorder.populated().size(), 1);
    EXPECT_EQ(recorder.populated().first().size(), 1);
    EXPECT_EQ(recorder.saved().size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Folder scan: skipped a file that is gone:")).size(), 4);
}

TEST_F(SystemDirsThreadTest, FoldersQueuedDuringAWalkAreWalkedByTheSameRunAndKeepTheirFirstFlag)
{
    const QString first = folder(QStringLiteral("first"), 3);
    const QString second = folder(QStringLiteral("second"), 2);
    setup(first, false);
    // The recorder has noted the signal by now, so a size of 1 means the first file. The scan
    // thread then stays inside this call until the gate opens.
    QObject::connect(&thread, &SystemDirsThread::saveFilesToDB, [&](const TrackList &) {
        if (recorder.saved().size() == 1)
            gate.hold();
    });
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(gate.waitUntilHeld());
    // The folder being walked is queued again with the other flag. The expected "d3a" shows that
    // its first flag, false, is kept, while the new folder gets its own and ends as "d2i".
    thread.addFolder(first, true);
    thread.addFolder(second, true);
    // Called while the run is still going: it must not take another slot or start a second walk.
    thread.startRun(QThread::LowPriority);
    gate.open();
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    const QStringList events = recorder.events();
    EXPECT_TRUE(events.contains(QStringLiteral("d3a"))) << events.join(' ').toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("d2i"))) << events.join(' ').toStdString();
    EXPECT_EQ(queue.freeSlots(), 10);
}

TEST_F(SystemDirsThreadTest, AFolderQueuedWhileTheRunEndsIsWalkedByTheNextRun)
{
    setup(folder(QStringLiteral("first"), 1), false);
    const QString late = folder(QStringLiteral("late"), 2);
    // The run found its queue empty and is ending: hold it there.
    QObject::connect(
        &thread, &QThread::finished, &thread,
        [&] {
            if (recorder.populated().size() == 1)
                gate.hold();
        },
        Qt::DirectConnection);
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(gate.waitUntilHeld());
    thread.addFolder(late, false);
    // This thread is about to enter startRun() while the old run is still held, so somebody else
    // has to open the gate. The pause gives startRun() time to meet the ending run first.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    thread.startRun(QThread::LowPriority);
    opener.join();
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    EXPECT_EQ(recorder.events().filter(QRegularExpression(QStringLiteral("^d"))), QStringList({"d1a", "d2a"}));
    EXPECT_EQ(queue.freeSlots(), 10);
}

TEST_F(SystemDirsThreadTest, AStopLeavesTheFolderQueuedWithoutItsFinalReportsAndFreesTheSlot)
{
    setup(folder(QStringLiteral("music"), 20), true);
    // Held at the report of the first file.
    QObject::connect(&thread, &SystemDirsThread::indexedFilesNumbersSignal, [&](int) {
        if (recorder.populated().isEmpty() && recorder.events().size() == 1)
            gate.hold();
    });
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(gate.waitUntilHeld());
    // Asked for while the scan is held, so the stop is already in place when the scan goes on
    // after its first file.
    thread.stop_thread_recieved();
    gate.open();
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    EXPECT_EQ(recorder.events(), QStringList({"n1"})) << "neither the final count nor the folder's tracks";
    EXPECT_EQ(recorder.saved().size(), 1);
    EXPECT_EQ(queue.freeSlots(), 10);

    // No folder is added again; this run has only what the stopped one left in the queue.
    runToEnd(thread);
    ASSERT_EQ(recorder.populated().size(), 1);
    EXPECT_EQ(recorder.populated().first().size(), 20) << "the stopped folder is walked again from its start";
}

} // namespace
} // namespace dj::dbase
