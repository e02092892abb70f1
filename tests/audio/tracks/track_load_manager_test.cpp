/*
 * Drives TrackLoadManager through a fixture that replaces its source opener, so a test decides by
 * the path alone whether a read runs whole, ends short, breaks or waits at a semaphore. Gated
 * reads block until the test releases permits, which freezes a load at a known chunk while decks
 * request and release it. Signal spies collect done and progress, and the returned record tells
 * loaded, failed or abandoned. A test that leaves a gated read waiting has to release permits
 * before the loader is destroyed, because destruction waits for the worker.
 */
#include "audio/tracks/track_load_manager.h"

#include "audio/tags/tags_management.h"

#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace dj::audio {
namespace {

const QString kCannotOpen = QStringLiteral("File could not be open");
const QString kTooBig = QStringLiteral("File to big to be loaded in RAM");

// A source of `size` bytes that delivers only its first `deliverable` bytes,
// then the end of data (or a read error when `broken`). A gated source
// delivers one read per permit of the gate.
class FakeSource : public QIODevice
{
public:
    FakeSource(qint64 size, qint64 deliverable, bool broken, QSemaphore *gate,
               std::atomic<qint64> *delivered)
        : m_size(size)
        , m_deliverable(deliverable)
        , m_broken(broken)
        , m_gate(gate)
        , m_delivered(delivered)
    {
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The permit is taken before the amount is worked out, so the read that finds the end of
        // the data needs a permit too.
        if (m_gate)
            m_gate->acquire();
        // With "short:1000:600" this reaches zero after 600 bytes although size() still says 1000,
        // which is how a file that shrinks during the read looks to the loader.
        const qint64 count = qMin(maxSize, m_deliverable - m_offset);
        if (count <= 0)
            return m_broken ? -1 : 0;
        std::memset(data, 0x5A, size_t(count));
        m_offset += count;
        *m_delivered += count;
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
    qint64 m_deliverable;
    bool m_broken;
    QSemaphore *m_gate;
    // Atomic and owned by Sources, because the worker adds to it while the test thread compares
    // it, and because the source itself is gone once its read is over.
    std::atomic<qint64> *m_delivered;
    qint64 m_offset = 0;
};

// Paths "gated:SIZE", "short:SIZE:DELIVERABLE" and "broken:SIZE:DELIVERABLE"
// open fake sources; every other path opens the file.
struct Sources
{
    std::atomic<int> opens{0};
    std::atomic<qint64> delivered{0};
    QSemaphore gate;

    // The returned function captures this object, so the Sources must outlive the loader that
    // calls it.
    TrackSourceOpener opener()
    {
        return [this](const QString &path) -> std::unique_ptr<QIODevice> {
            ++opens;
            const QStringList parts = path.split(QLatin1Char(':'));
            // A path without a colon is a real file. Otherwise the first part picks the behaviour,
            // and a kind other than "gated" or "broken", such as "short", just ends early; parts
            // after the third are ignored.
            if (parts.size() < 2)
                return std::make_unique<QFile>(path);
            const qint64 size = parts[1].toLongLong();
            const qint64 deliverable = parts.size() > 2 ? parts[2].toLongLong() : size;
            const bool gated = parts[0] == QLatin1String("gated");
            return std::make_unique<FakeSource>(size, deliverable, parts[0] == QLatin1String("broken"),
                                                gated ? &gate : nullptr, &delivered);
        };
    }
};

class TrackLoader : public ::testing::Test
{
protected:
    // The spies are attached before a test can make its first request, so no early signal is
    // missed.
    void SetUp() override
    {
        m_loader = std::make_unique<TrackLoadManager>(nullptr, m_sources.opener());
        m_done = std::make_unique<QSignalSpy>(m_loader.get(), &TrackLoadManager::done);
        m_progress = std::make_unique<QSignalSpy>(m_loader.get(), &TrackLoadManager::progress);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home.path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file of `size` bytes that takes no disk space.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = m_home.path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // Counts the signals since the spy was last cleared, so a test that loads twice without
    // clearing has to ask for 2.
    bool waitForDone(int count = 1)
    {
        return test::waitFor([&] { return m_done->count() >= count; });
    }

    // The last `done` as (path, success, message).
    QList<QVariant> lastDone() const { return m_done->isEmpty() ? QList<QVariant>() : m_done->last(); }

    QList<float> progressValues() const
    {
        QList<float> values;
        for (const QList<QVariant> &signal : *m_progress)
            values << signal.at(1).toFloat();
        return values;
    }

    // The order of these members matters: they are destroyed from the bottom up, so the loader
    // goes before the sources its worker may still be reading and before the home folder that
    // holds the files.
    test::TempHome m_home;
    Sources m_sources;
    std::unique_ptr<TrackLoadManager> m_loader;
    std::unique_ptr<QSignalSpy> m_done;
    std::unique_ptr<QSignalSpy> m_progress;
};

TEST_F(TrackLoader, ReadsWholeFilesAndReportsInTheLoadersThread)
{
    std::atomic<bool> otherThread{false};
    // A direct connection runs the lambda in whichever thread emits, so a done sent straight from
    // the worker is caught. A queued one would run in the loader's thread and hide it.
    QObject::connect(m_loader.get(), &TrackLoadManager::done, m_loader.get(),
            [&] { otherThread = otherThread || QThread::currentThread() != m_loader->thread(); },
            Qt::DirectConnection);

    for (const int size : {0, 1, 199, 200, 12345}) {
        SCOPED_TRACE(size);
        m_done->clear();
        m_progress->clear();
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, so a chunk copied to the wrong offset changes the
        // result.
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 % 251);
        const QString path = writeFile(QStringLiteral("track%1.bin").arg(size), bytes);

        const LoadedFilePtr file = m_loader->request(path, 0);
        ASSERT_TRUE(file);
        ASSERT_TRUE(waitForDone());
        EXPECT_EQ(lastDone(), (QList<QVariant>{path, true, QString()}));
        EXPECT_TRUE(file->loaded());
        EXPECT_FALSE(file->failed());
        ASSERT_EQ(file->size(), size);
        // This holds for the empty file as well: a loaded record has a non-null pointer even with
        // size 0, while a failed or abandoned one has null.
        ASSERT_NE(file->data(), nullptr);
        EXPECT_EQ(QByteArray(file->data(), size), bytes);
        EXPECT_TRUE(m_loader->contains(path));

        const QList<float> progress = progressValues();
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_FLOAT_EQ(progress.last(), 1.0f);
        EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
        // Chunks of size / 200 bytes (a small file in one), each reported, then 1.0.
        const qint64 chunk = size >= 200 ? size / 200 : size;
        // For 12345 bytes the chunk is 61 and the count rounds up to 203, the last one holding 23
        // bytes, so 204 values are expected. The empty file has no chunks and reports just the
        // final 1.0.
        const qint64 chunks = chunk > 0 ? (size + chunk - 1) / chunk : 0;
        EXPECT_EQ(progress.size(), chunks + 1);
        for (const QList<QVariant> &signal : *m_progress)
            EXPECT_EQ(signal.at(0).toString(), path);
        m_loader->release(0);
    }
    EXPECT_FALSE(otherThread);
}

TEST_F(TrackLoader, DecksLoadingTheSameFileShareOneReadUntilTheLastLetsGo)
{
    const QString path = writeFile(QStringLiteral("shared.bin"), QByteArray(5000, 'x'));
    const LoadedFilePtr first = m_loader->request(path, 0);
    const LoadedFilePtr second = m_loader->request(path, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(m_sources.opens, 1);
    // Asking again from a deck that already holds the file must not add a second hold, or the
    // single release(1) below would leave the record in place. The same goes for the look-up with
    // -1.
    EXPECT_EQ(m_loader->request(path, 1), first);
    EXPECT_EQ(m_loader->request(path, -1), first);

    m_loader->release(0);
    EXPECT_TRUE(m_loader->contains(path));
    EXPECT_FALSE(first->abandoned());

    m_loader->release(1);
    EXPECT_FALSE(m_loader->contains(path));
    EXPECT_EQ(m_loader->request(path, -1), nullptr);
    // Whoever still holds the record keeps its bytes.
    EXPECT_TRUE(first->loaded());
    EXPECT_EQ(QByteArray(first->data(), int(first->size())), QByteArray(5000, 'x'));

    // Gives a second done that might be queued the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_done->count(), 1);
    EXPECT_EQ(m_sources.opens, 1);
}

TEST_F(TrackLoader, LookUpsAndUnknownDecksStartNothing)
{
    const QString path = writeFile(QStringLiteral("lookup.bin"), QByteArray(300, 'y'));
    // Decks run from 0 to 3, so 4 is the first index past the end; -1 is a pure look-up. Releasing
    // such an index must do nothing.
    for (const int index : {-1, 4, -2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(m_loader->request(path, index), nullptr);
        m_loader->release(index);
    }
    EXPECT_FALSE(m_loader->contains(path));
    EXPECT_EQ(m_sources.opens, 0);
}

TEST_F(TrackLoader, UnloadingDuringTheReadStopsItAfterTheCurrentChunk)
{
    const QString path = QStringLiteral("gated:2000");
    const qint64 chunk = 2000 / 200;
    const LoadedFilePtr file = m_loader->request(path, 2);
    // One permit lets through one read of 10 bytes, after which the worker blocks at the gate. The
    // release below therefore happens in the middle of the load.
    m_sources.gate.release(1);
    ASSERT_TRUE(test::waitFor([&] { return m_progress->count() >= 1; }));

    m_loader->release(2);
    EXPECT_TRUE(file->abandoned());
    EXPECT_FALSE(m_loader->contains(path));
    m_sources.gate.release(1000);
    ASSERT_TRUE(waitForDone());

    // An abandoned read still ends with done, and with success: false is kept for files that could
    // not be read. Whether the bytes are there has to be asked of the record.
    EXPECT_EQ(lastDone(), (QList<QVariant>{path, true, QString()}));
    EXPECT_FALSE(file->loaded());
    EXPECT_FALSE(file->failed());
    EXPECT_EQ(file->data(), nullptr);
    // The worker was already waiting inside its second read when the deck let go, so up to 20
    // bytes may be delivered. That second chunk is not reported: progress goes from 10 / 2000 =
    // 0.005 straight to 1.0.
    EXPECT_LE(m_sources.delivered, 2 * chunk);
    EXPECT_EQ(progressValues(), (QList<float>{0.005f, 1.0f}));

    // Loading the file again starts a fresh read.
    const LoadedFilePtr again = m_loader->request(path, 2);
    EXPECT_NE(again, file);
    // The new read takes its 200 chunks from the permits left over from the 1000 released above.
    ASSERT_TRUE(waitForDone(2));
    EXPECT_TRUE(again->loaded());
    EXPECT_EQ(m_sources.opens, 2);
}

// The read keeps tag writes away from the file; the write that waited is carried out once the read is done.
TEST_F(TrackLoader, TagWritesWaitForTheReadAndFollowIt)
{
    const QString path = QStringLiteral("gated:2000");
    TagsManagement *tags = TagsManagement::instance();
    m_loader->request(path, 1);
    // Polled, since the mark need not be set yet when request returns. With no permit released the
    // read then stays in progress, and the write below is bound to meet it.
    ASSERT_TRUE(test::waitFor([&] { return tags->isFileInUse(path); }));

    EXPECT_FALSE(tags->writeTags(path, QVector<QString>(36)));
    EXPECT_TRUE(tags->hasPendingWrite(path));
    m_sources.gate.release(1000);
    ASSERT_TRUE(waitForDone());
    // Both conditions are polled because done may arrive before the mark is cleared and the
    // waiting write is carried out.
    EXPECT_TRUE(test::waitFor([&] { return !tags->isFileInUse(path) && !tags->hasPendingWrite(path); }));
}

TEST_F(TrackLoader, ADeckLoadingAnotherFileLetsGoOfItsFirst)
{
    for (const bool sharedWithDeck4 : {false, true}) {
        SCOPED_TRACE(sharedWithDeck4);
        // The fourth part is ignored by the opener and only gives each round its own path. No
        // permit is released during the rounds, so the first file is still being read when the
        // deck changes over.
        const QString first = QStringLiteral("gated:1000:1000:%1").arg(sharedWithDeck4);
        const LoadedFilePtr file = m_loader->request(first, 0);
        if (sharedWithDeck4)
            m_loader->request(first, 3);
        const QString second = writeFile(QStringLiteral("second.bin"), QByteArray(10, 'z'));
        EXPECT_TRUE(m_loader->request(second, 0));

        EXPECT_EQ(m_loader->contains(first), sharedWithDeck4);
        EXPECT_EQ(file->abandoned(), !sharedWithDeck4);
        // In the unshared round deck 3 holds nothing, and releasing it must have no effect.
        m_loader->release(3);
        m_loader->release(0);
        EXPECT_FALSE(m_loader->contains(first));
        EXPECT_FALSE(m_loader->contains(second));
    }
    // The abandoned workers still wait at the gate; without these permits the loader's destructor
    // would wait for them forever.
    m_sources.gate.release(1000);
}

TEST_F(TrackLoader, RefusesFilesOf500MiBOrMore)
{
    struct Case
    {
        qint64 size;
        bool refused;
    };
    // 524288000 is 500 * 1024 * 1024. The limit itself is refused and one byte less is accepted.
    for (const Case &c : {Case{524288000, true}, Case{524288001, true}, Case{524287999, false}}) {
        SCOPED_TRACE(c.size);
        m_done->clear();
        m_progress->clear();
        const QString path = sparseFile(QStringLiteral("big%1.bin").arg(c.size), c.size);
        const LoadedFilePtr file = m_loader->request(path, 0);
        // A file under the limit is read; letting go stops the read early.
        ASSERT_TRUE(test::waitFor([&] { return !m_done->isEmpty() || !m_progress->isEmpty(); }));
        m_loader->release(0);
        ASSERT_TRUE(waitForDone());

        EXPECT_EQ(file->failed(), c.refused);
        if (c.refused) {
            EXPECT_EQ(lastDone(), (QList<QVariant>{path, false, kTooBig}));
            EXPECT_FALSE(file->loaded());
            EXPECT_EQ(file->data(), nullptr);
        } else {
            EXPECT_EQ(lastDone(), (QList<QVariant>{path, true, QString()}));
            // The size is known even though the read was abandoned and no bytes were kept.
            EXPECT_EQ(file->size(), c.size);
        }
        QFile::remove(path);
    }
}

TEST_F(TrackLoader, FilesThatCannotBeReadWholeFailWithTheLoadersMessage)
{
    const QString vanished = writeFile(QStringLiteral("vanished.mp3"), "data");
    QFile::remove(vanished);
    ASSERT_TRUE(QDir(m_home.home()).mkpath(QStringLiteral("folder.mp3")));
    struct Case
    {
        const char *name;
        QString path;
    };
    // The last two deliver 600 of 1000 bytes and then report the end or an error. Either way the
    // load fails as a whole, and the part that arrived is not offered through data().
    const Case cases[] = {
        {"vanished", vanished},
        {"folder", m_home.path(QStringLiteral("folder.mp3"))},
        {"empty path", QString()},
        {"shrank while read", QStringLiteral("short:1000:600")},
        {"read error", QStringLiteral("broken:1000:600")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_done->clear();
        const LoadedFilePtr file = m_loader->request(c.path, 1);
        ASSERT_TRUE(waitForDone());
        EXPECT_EQ(lastDone(), (QList<QVariant>{c.path, false, kCannotOpen}));
        EXPECT_TRUE(file->failed());
        EXPECT_FALSE(file->loaded());
        EXPECT_EQ(file->data(), nullptr);
        // A deck asking again gets the failed record and reads from disk itself.
        EXPECT_EQ(m_loader->request(c.path, 2), file);
        // A failed record can still be handed out by request, yet contains says no, so callers
        // that check it first do not count on the bytes. The record goes once both decks have
        // released it.
        EXPECT_FALSE(m_loader->contains(c.path));
        m_loader->release(1);
        m_loader->release(2);
        EXPECT_EQ(m_loader->request(c.path, -1), nullptr);
    }
}

TEST_F(TrackLoader, ReadingThreadsSeeLoadedBytesWhileDecksComeAndGo)
{
    const QString path = writeFile(QStringLiteral("busy.bin"), QByteArray(4000, 'b'));
    std::atomic<bool> stop{false};
    std::atomic<int> wholeReads{0};
    // What the analysis thread and the waveform reader do.
    std::thread reader([&] {
        while (!stop) {
            if (!m_loader->contains(path))
                continue;
            // The deck may let go between contains and this look-up, hence the null check. A
            // record obtained here keeps its bytes for as long as this pointer lives.
            const LoadedFilePtr file = m_loader->request(path, -1);
            if (file && file->loaded() && QByteArray(file->data(), int(file->size())) == QByteArray(4000, 'b'))
                ++wholeReads;
        }
    });
    for (int round = 0; round < 20; ++round) {
        m_done->clear();
        m_loader->request(path, round % 4);
        ASSERT_TRUE(waitForDone());
        m_loader->release(round % 4);
    }
    // The rounds above may be too brief for the reader to catch a loaded record, so this load is
    // held until it has compared at least one.
    m_loader->request(path, 0);
    ASSERT_TRUE(test::waitFor([&] { return wholeReads > 0; }));
    stop = true;
    reader.join();
}

TEST_F(TrackLoader, DestructionStopsRunningReadsAndClearsTheInstance)
{
    EXPECT_EQ(TrackLoadManager::instance(), m_loader.get());
    const LoadedFilePtr file = m_loader->request(QStringLiteral("gated:100000"), 0);
    m_sources.gate.release(1);
    ASSERT_TRUE(test::waitFor([&] { return m_progress->count() >= 1; }));

    // The destructor waits for the worker, which waits for the gate until the
    // destructor has abandoned the read.
    std::thread opener([&] {
        // The abandoned flag is the sign that the destructor has begun. Releasing permits earlier
        // would let the read run on and could break the limit on delivered bytes checked below.
        while (!file->abandoned())
            std::this_thread::yield();
        m_sources.gate.release(1000);
    });
    m_loader.reset();
    opener.join();

    EXPECT_EQ(TrackLoadManager::instance(), nullptr);
    EXPECT_FALSE(file->loaded());
    // Two chunks of 500 bytes: the one reported before destruction and the one the worker was
    // waiting for.
    EXPECT_LE(m_sources.delivered, 2 * 100000 / 200);
}

} // namespace
} // namespace dj::audio
