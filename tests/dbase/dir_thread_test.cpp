/*
 * Runs a real folder-listing thread and checks which listings it hands over, in what order, and
 * that it rests when there is nothing to do. Jobs go in through addJob and results come back
 * through the itemReady signal on the worker's own thread, where a recorder collects them under a
 * lock. The tests therefore wait for a number of listings before comparing. A gate can hold the
 * worker inside that signal so that jobs pile up behind it.
 */
#include "dbase/dir_thread.h"
#include "platform/volumes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/thread_wakes.h"
#include "tests/support/wait_for.h"
#include "tests/support/worker_gate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace dj::dbase {
namespace {

// The listings a thread handed over, in order.
class ListingRecorder
{
public:
    // The connection names no receiving object, so the function runs directly on the thread that
    // emits, which is why the append takes the lock.
    void watch(DirThread &thread)
    {
        QObject::connect(&thread, &DirThread::itemReady, [this](const BrowserTreeInfoPtr &info) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_listings.append(info);
        });
    }
    // Returns a copy made under the lock, so a caller can walk it while the worker keeps adding.
    QList<BrowserTreeInfoPtr> listings() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_listings;
    }
    QStringList paths() const
    {
        QStringList paths;
        for (const BrowserTreeInfoPtr &info : listings())
            paths.append(info->path);
        return paths;
    }

private:
    mutable std::mutex m_lock;
    QList<BrowserTreeInfoPtr> m_listings;
};

constexpr QDir::Filters AllEntries = QDir::AllEntries | QDir::NoDotAndDotDot;

TEST(DirThread, FoldersQueuedWhileItIsBusyAreListedLastFirstAndOnce)
{
    QTemporaryDir dir;
    QStringList folders;
    for (const char *name : {"busy", "P", "Q", "R"}) {
        folders.append(dir.filePath(QLatin1String(name)));
        QDir().mkpath(folders.last());
    }
    ASSERT_TRUE(test::writeFile(folders[1] + QStringLiteral("/song.mp3"), "audio"));
    ASSERT_TRUE(test::writeFile(folders[1] + QStringLiteral("/notes.txt"), "text"));
    DirThread thread;
    ListingRecorder recorder;
    recorder.watch(thread);
    test::WorkerGate busy;
    // Connected after the recorder, and slots run in the order of connection, so the busy folder
    // is already recorded when the worker stops here.
    QObject::connect(&thread, &DirThread::itemReady, [&](const BrowserTreeInfoPtr &info) {
        if (info->path == folders[0])
            busy.hold();
    });
    thread.startRun(QThread::LowPriority);
    thread.addJob(folders[0], AllEntries, QDir::Name, {});
    ASSERT_TRUE(busy.waitUntilHeld());
    // P, Q, R and again P are queued while the worker is held. The newest goes first, but the
    // repeated P neither adds a job nor moves forward, so the order is R, Q, P.
    for (const QString &folder : {folders[1], folders[2], folders[3], folders[1]})
        thread.addJob(folder, QDir::Files, QDir::Name, {QStringLiteral("*.mp3")});
    busy.open();
    EXPECT_TRUE(test::waitFor([&] { return recorder.listings().size() >= 4; }));
    EXPECT_EQ(recorder.paths(), QStringList({folders[0], folders[3], folders[2], folders[1]}));
    const BrowserTreeInfoPtr listing = recorder.listings().value(3);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->entries.size(), 1) << "the job's own filters";
    EXPECT_EQ(listing->entries.first().fileName(), QStringLiteral("song.mp3"));
    EXPECT_EQ(listing->lastModified, QFileInfo(folders[1]).lastModified());
}

TEST(DirThread, DrivesAndMissingFoldersAreListedToo)
{
    QTemporaryDir dir;
    platform::setFakeVolumes({{QStringLiteral("/"), false, false}, {QStringLiteral("/media/u/USB"), true, false}});
    DirThread thread;
    ListingRecorder recorder;
    recorder.watch(thread);
    thread.startRun(QThread::LowPriority);
    thread.addJob(QStringLiteral("Drives2"), QDir::Drives, QDir::NoSort, {});
    thread.addJob(dir.filePath(QStringLiteral("gone")), AllEntries, QDir::Name, {});
    EXPECT_TRUE(test::waitFor([&] { return recorder.listings().size() >= 2; }));
    ASSERT_EQ(recorder.listings().size(), 2);
    // The two listings are told apart by path, because their order depends on whether the worker
    // took the first job before the second was queued.
    for (const BrowserTreeInfoPtr &listing : recorder.listings()) {
        if (listing->path == QLatin1String("Drives2")) {
            QStringList drives;
            for (const QFileInfo &entry : listing->entries)
                drives.append(entry.absoluteFilePath());
            EXPECT_EQ(drives, (QStringList{"/", "/media/u/USB"}));
            // A list of drives belongs to no folder and so has no time of change.
            EXPECT_FALSE(listing->lastModified.isValid());
        } else {
            EXPECT_TRUE(listing->entries.isEmpty());
        }
    }
    platform::clearFakeVolumes();
}

TEST(DirThread, AnIdleThreadSleepsUntilAJobOrAStopComes)
{
    DirThread thread;
    // The name must be set before the start, when Qt passes it to the system thread that the test
    // then looks up.
    thread.setObjectName(QStringLiteral("idle listing"));
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(test::waitFor([] { return test::threadsNamed("idle listing").size() == 1; }));
    const pid_t worker = test::threadsNamed("idle listing").front();
    QThread::msleep(50);
    // A thread that goes to sleep of its own accord adds one such switch. The 50 ms before this
    // let it settle; polling every 100 ms would then add about seven in the 700 ms window, where
    // one is allowed.
    const long before = test::voluntarySwitches(worker);
    QThread::msleep(700);
    const long after = test::voluntarySwitches(worker);
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 1) << "the idle thread kept waking with nothing to list";
    // The stop has to wake the sleeping worker, or this wait would not succeed.
    EXPECT_TRUE(thread.stopAndWait());
}

} // namespace
} // namespace dj::dbase
