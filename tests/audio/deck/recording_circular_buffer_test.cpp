/*
 * Exercises a disk-backed recording ring by feeding it bytes that can be computed from their
 * absolute position, so each byte read back proves where it came from. Most tests call the storing
 * slot directly on the test thread, which makes its results and signals visible as soon as the
 * call returns. The tests of the push path go through the queue instead, so they wait for the
 * ring's thread to catch up, or park that thread to fix what is still queued. The fixture owns one
 * ring at a time and publishes its callback log through a global that has to outlive the ring.
 */
#include "audio/deck/recording_circular_buffer.h"

#include "tests/support/allocation_checker.h"
#include "tests/support/temp_home.h"
#include "tests/support/thread_wakes.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

constexpr qint64 kMiB = 1048576;

// The byte recorded at an absolute position: differs between laps of any
// ring size used here, so a byte read from the wrong lap shows.
char byteAt(qint64 position)
{
    // The product wraps modulo 2^64, which is defined for unsigned values, and the shift keeps its
    // top byte: position 0 gives 0x00, position 1 gives 0x9E, position 2 gives 0x3C.
    return char(quint64(position) * 0x9E3779B97F4A7C15ull >> 56);
}

// The bytes depend on the absolute position alone, so a stream cut into blocks of any size joins
// up to the same content as one long pattern.
QByteArray pattern(qint64 start, qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[int(i)] = byteAt(start + i);
    return bytes;
}

// The first position where `bytes` differs from the pattern from `start`, or -1.
qint64 firstMismatch(const QByteArray &bytes, qint64 start)
{
    // An empty array also gives -1, so callers that expect data check the size as well.
    for (qint64 i = 0; i < bytes.size(); ++i) {
        if (bytes[int(i)] != byteAt(start + i))
            return start + i;
    }
    return -1;
}

// What the ring told its deck.
struct Reports : QObject
{
    explicit Reports(RecordingCircularBuffer &ring)
    {
        // The emitting thread decides how a signal is delivered. When a test calls the ring on its
        // own thread, these lambdas run before that call returns, so the counts can be checked at
        // once without an event loop. With `this` as context, the connections end with the Reports
        // object.
        connect(&ring, &RecordingCircularBuffer::recordingCanceled, this, [this] { ++canceled; });
        connect(&ring, &RecordingCircularBuffer::recordingBufferLevel, this,
                [this](double level) { levels.push_back(level); });
    }
    int canceled = 0;
    std::vector<double> levels;
};

// The blocks the ring passed to its callback, in order.
struct CallbackLog
{
    // Guards the fields below, because pushed blocks are logged from the ring's thread while the
    // test body runs on another.
    std::mutex mutex;
    std::vector<qint64> sizes;
    std::vector<qint64> stagingFills;
    QByteArray bytes;
    std::vector<BassStream *> owners;
};
// The ring takes a plain function as its callback, which cannot capture a fixture, so the current
// log is reached through this pointer.
CallbackLog *g_callbackLog = nullptr;

void logBlock(QByteArray block, qint64 size, qint64 stagingFill, BassStream *owner)
{
    std::lock_guard<std::mutex> lock(g_callbackLog->mutex);
    g_callbackLog->sizes.push_back(size);
    g_callbackLog->stagingFills.push_back(stagingFill);
    g_callbackLog->bytes += block;
    g_callbackLog->owners.push_back(owner);
}

// Keeps the ring's thread busy until destroyed, so nothing queued is taken.
// The queued call carries no data: its state is handed over under a mutex,
// which ThreadSanitizer sees (it cannot see inside Qt's event queue).
class HoldRingThread
{
public:
    // Returns only once the ring's thread is parked inside the queued call. The ring must live in
    // another thread with a running event loop, otherwise this waits forever.
    explicit HoldRingThread(QObject *ring)
    {
        // Held until the wait below gives it up, so the queued call cannot announce itself before
        // this constructor is ready to look.
        std::unique_lock<std::mutex> lock(s_mutex);
        // Each hold gets its own number. The second one in the process is number 2: it waits for
        // s_started to reach 2, and its queued call stays until s_released reaches 2.
        const int held = ++s_requested;
        QMetaObject::invokeMethod(
            ring,
            [] {
                std::unique_lock<std::mutex> lock(s_mutex);
                const int mine = ++s_started;
                s_changed.notify_all();
                // Waiting gives up the mutex, so the constructor and destructor can take it while
                // the ring's thread stays blocked here.
                s_changed.wait(lock, [mine] { return s_released >= mine; });
            },
            Qt::QueuedConnection);
        s_changed.wait(lock, [held] { return s_started >= held; });
    }
    // Lets the thread go without waiting for it to resume, so work that was queued meanwhile is
    // finished some time after this returns.
    ~HoldRingThread()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        ++s_released;
        s_changed.notify_all();
    }

private:
    // Static, because the queued call captures nothing and may still be using the mutex and
    // counters after the object that posted it is gone. The counters only grow, which keeps the
    // numbers of successive holds matched.
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_requested = 0;
    static inline int s_started = 0;
    static inline int s_released = 0;
};

class RecordingCircularBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { g_callbackLog = &m_log; }
    void TearDown() override
    {
        // The ring goes first: until it is destroyed, its thread may still call logBlock, which
        // dereferences the global cleared next.
        m_ring.reset();
        g_callbackLog = nullptr;
    }

    // A recording ring of the given size (the default size for 0).
    RecordingCircularBuffer &makeRing(qint64 capacityMiB,
                                      const QString &name = QStringLiteral("CircularRecordingDeck1"))
    {
        // On a repeated call the new ring is built before the assignment destroys the old one, so
        // references from earlier calls dangle afterwards.
        m_ring = std::make_unique<RecordingCircularBuffer>(name, &logBlock, owner(), nullptr);
        if (capacityMiB > 0) {
            EXPECT_TRUE(m_ring->setCapacityMiB(capacityMiB));
        }
        // Has to follow the capacity change, which leaves the ring stopped.
        m_ring->setRecording(true);
        return *m_ring;
    }

    // Hands blocks of `blockSize` bytes of the pattern to the storing slot
    // until `total` bytes went in or recording stopped; returns the next position.
    static qint64 feed(RecordingCircularBuffer &ring, qint64 from, qint64 total, qint64 blockSize)
    {
        qint64 position = from;
        // A block that only partly fits still counts in full here. With a full 2 MiB ring and
        // blocks of 6000, the result is 2100000 while the ring holds 2097152 bytes. Callers that
        // want to go on after a stop must start from writtenBytes() instead.
        while (position < from + total && ring.isRecording()) {
            const qint64 size = std::min(blockSize, from + total - position);
            ring.receiveRecordBuffer(pattern(position, size));
            position += size;
        }
        return position;
    }

    // Reads `size` bytes from `position` on.
    static QByteArray readAt(RecordingCircularBuffer &ring, qint64 position, qint64 size)
    {
        // This moves the ring's one reader, and with it the limit up to which the ring may write.
        EXPECT_TRUE(ring.seek(position)) << position;
        QByteArray bytes(int(size), Qt::Uninitialized);
        // Shrinks the array to what was really read, so a short read shows up in its size.
        bytes.resize(int(ring.read(bytes.data(), size)));
        return bytes;
    }

    // The address of an int serves as an identity to pass through and compare; it must never be
    // dereferenced.
    BassStream *owner() { return reinterpret_cast<BassStream *>(&m_ownerTag); }

    // Declared before the ring, so the folder that holds the ring's file is set up first and
    // outlives it.
    test::TempHome m_home;
    CallbackLog m_log;
    int m_ownerTag = 0;
    std::unique_ptr<RecordingCircularBuffer> m_ring;
};

TEST_F(RecordingCircularBufferTest, StopsWhenFullUpToAnUnmovedReader)
{
    RecordingCircularBuffer &ring = makeRing(2);
    Reports reports(ring);

    // Blocks of an odd size: the last one only partly fits.
    feed(ring, 0, 3 * kMiB, 6000);

    EXPECT_FALSE(ring.isRecording());
    // 349 blocks of 6000 make 2094000 bytes, so just 3152 bytes of the next block are taken.
    EXPECT_EQ(ring.writtenBytes(), 2097152);
    EXPECT_EQ(reports.canceled, 1);
    ASSERT_FALSE(reports.levels.empty());
    EXPECT_EQ(reports.levels.back(), 1.0);
    // The full level comes only with the last report; the one before it still describes a ring
    // with room left.
    EXPECT_LT(reports.levels[reports.levels.size() - 2], 1.0);
    // Everything recorded stays readable, the newest piece included.
    const QByteArray all = readAt(ring, 0, 2 * kMiB);
    EXPECT_EQ(all.size(), 2 * kMiB);
    EXPECT_EQ(firstMismatch(all, 0), -1);
}

TEST_F(RecordingCircularBufferTest, ReaderKeepsItsAudioFromBeingOverwritten)
{
    RecordingCircularBuffer &ring = makeRing(2);
    Reports reports(ring);
    feed(ring, 0, 3 * kMiB / 2, 4096);
    // A reader in the middle of a piece: the ring fills up to it, not to the
    // next piece boundary.
    const qint64 reader = kMiB + 1000;
    ASSERT_TRUE(ring.seek(reader));
    feed(ring, 3 * kMiB / 2, 4 * kMiB, 4096);

    EXPECT_EQ(reports.canceled, 1);
    // The reader stands at 1049576, so writing ends at 3146728. That is 1000 bytes into a
    // 4096-byte block, which shows that the limit is exact to the byte.
    EXPECT_EQ(ring.writtenBytes(), reader + 2 * kMiB);
    EXPECT_EQ(firstMismatch(readAt(ring, reader, 2 * kMiB), reader), -1);

    // Once the reader moved on, recording can go on from where it stopped.
    const qint64 written = ring.writtenBytes();
    ASSERT_TRUE(ring.seek(written - kMiB / 2));
    ring.setRecording(true);
    // Continues from writtenBytes(), since the previous feed was cut inside a block. The reader is
    // now 512 KiB behind, which leaves room for 1.5 MiB of the 3 MiB offered.
    feed(ring, written, 3 * kMiB, 5000);
    EXPECT_EQ(ring.writtenBytes(), written - kMiB / 2 + 2 * kMiB);
    EXPECT_EQ(firstMismatch(readAt(ring, written - kMiB / 2, 2 * kMiB), written - kMiB / 2), -1);
}

TEST_F(RecordingCircularBufferTest, FollowingReaderGetsEveryByteAcrossLaps)
{
    RecordingCircularBuffer &ring = makeRing(2);
    const qint64 total = 5 * kMiB + 12345;
    QByteArray received;
    qint64 next = 0;
    qint64 position = 0;
    while (next < total) {
        ASSERT_TRUE(ring.isRecording()) << next;
        // Each round stores 7001 bytes and reads 5000, so the reader falls 2001 bytes further
        // behind. After 751 rounds 3755000 bytes are read and 1500225 are left, still below 2 MiB,
        // so the recording never fills up.
        next = feed(ring, next, std::min<qint64>(7001, total - next), 7001);
        // The reader frees what it has read, and falls behind the writer: its
        // reads move from the staging piece to the file and across its end.
        ASSERT_TRUE(ring.seek(position));
        QByteArray chunk(5000, Qt::Uninitialized);
        chunk.resize(int(ring.read(chunk.data(), chunk.size())));
        received += chunk;
        position += chunk.size();
    }
    QByteArray rest(int(total), Qt::Uninitialized);
    // Goes on without a seek, from where the last read ended.
    rest.resize(int(ring.read(rest.data(), rest.size())));
    received += rest;

    EXPECT_EQ(received.size(), total);
    EXPECT_EQ(firstMismatch(received, 0), -1);
}

TEST_F(RecordingCircularBufferTest, ReadsTheRetainedAudioAcrossTheEndOfTheRing)
{
    // A ring made smaller keeps its longer file: the bytes past the new end
    // are stale and never read.
    for (const bool shrunk : {false, true}) {
        RecordingCircularBuffer &ring = makeRing(shrunk ? 4 : 2);
        if (shrunk) {
            // Bytes that differ from what the ring records after the resize.
            feed(ring, 12345, 3 * kMiB, 65536);
            // Emptying the ring restarts its positions at 0, so the recording below can use the
            // pattern from 0 as well.
            ASSERT_TRUE(ring.setCapacityMiB(2));
            ring.setRecording(true);
        }

        const qint64 total = 7 * kMiB / 2 + 777;
        // The reader follows the writer at a distance, then the recording stops.
        for (qint64 next = 0; next < total;) {
            next = feed(ring, next, std::min<qint64>(kMiB / 4, total - next), 3000);
            // The reader trails by at most 1 MiB plus one 256 KiB step, so the ring never stops
            // during the loop.
            ASSERT_TRUE(ring.seek(std::max<qint64>(0, next - kMiB)));
        }
        ring.setRecording(false);

        // This lies behind the place where the reader was last: audio already read can still be
        // reached while it is within the last 2 MiB.
        const qint64 oldest = total - 2 * kMiB;
        const QByteArray retained = readAt(ring, oldest, 3 * kMiB);
        // 3 MiB were asked for, but the read ends at the newest byte.
        EXPECT_EQ(retained.size(), 2 * kMiB) << shrunk;
        EXPECT_EQ(firstMismatch(retained, oldest), -1) << shrunk;
        // A read in small steps crosses the end the same way.
        ASSERT_TRUE(ring.seek(oldest));
        QByteArray stepped;
        char buffer[4099];
        // 4099 does not divide the ring size, so steps fall across its boundaries: 511 full reads,
        // then one of 2563 bytes, then 0 ends the loop.
        for (qint64 got; (got = ring.read(buffer, sizeof buffer)) > 0;)
            stepped.append(buffer, int(got));
        EXPECT_EQ(stepped, retained) << shrunk;
    }
}

TEST_F(RecordingCircularBufferTest, SeekAcceptsOnlyTheLastCapacityBytes)
{
    RecordingCircularBuffer &ring = makeRing(2);
    for (qint64 next = 0; next < 3 * kMiB;) {
        next = feed(ring, next, 65536, 65536);
        // The newest byte is the furthest position a seek accepts, so this frees as much room as
        // possible on each round.
        ASSERT_TRUE(ring.seek(next - 1));
    }
    const qint64 written = ring.writtenBytes();
    ASSERT_EQ(written, 3 * kMiB);
    const qint64 capacity = 2 * kMiB;

    const struct
    {
        qint64 position;
        bool accepted;
    } cases[] = {
        {written - capacity - 1, false}, {written - capacity, true}, {written - 1, true},
        {written, false},                {-1, false},               {0, false},
    };
    for (const auto &c : cases) {
        // Puts the reader on a position that no accepted case uses, so a refused seek is seen to
        // leave it alone.
        ASSERT_TRUE(ring.seek(written - 2));
        EXPECT_EQ(ring.seek(c.position), c.accepted) << c.position;
        EXPECT_EQ(ring.readPosition(), c.accepted ? c.position : written - 2) << c.position;
        char byte = 0;
        EXPECT_EQ(ring.read(&byte, 1), 1) << c.position;
        EXPECT_EQ(byte, byteAt(c.accepted ? c.position : written - 2)) << c.position;
    }
}

TEST_F(RecordingCircularBufferTest, RecentWindowServesTheLatest512KiB)
{
    RecordingCircularBuffer &ring = makeRing(0);
    const qint64 written = feed(ring, 0, 600 * 1024, 7000);
    ASSERT_EQ(ring.writtenBytes(), 600 * 1024);

    // The window starts at 614400 - 524288 = 90112. A request that begins one byte earlier gets
    // nothing, not the 99 bytes of it that lie inside, whereas a request running past the newest
    // byte is shortened.
    const struct
    {
        qint64 position;
        qint64 length;
        qint64 expected;
    } cases[] = {
        {0, 100, 0},                                    // the first byte received
        {written - 524288 - 1, 100, 0},                 // just before the window
        {written - 524288, 524288, 524288},             // the whole window
        {written - 524288, 2 * 524288, 524288},         // cut at the newest byte
        {written - 100, 1000, 100},                     // the newest bytes
        {written, 100, 0},                              // not recorded yet
        {written - 300000, 4096, 4096},                 // inside
    };
    for (const auto &c : cases) {
        QByteArray bytes(int(c.length), Qt::Uninitialized);
        const qint64 got = ring.readRecent(bytes.data(), c.position, c.length);
        EXPECT_EQ(got, c.expected) << c.position;
        bytes.resize(int(std::max<qint64>(0, got)));
        EXPECT_EQ(firstMismatch(bytes, c.position), -1) << c.position;
    }
}

TEST_F(RecordingCircularBufferTest, RecentWindowHoldsOnlyRecordedAudio)
{
    RecordingCircularBuffer &ring = makeRing(1);
    feed(ring, 0, 2 * kMiB, 5000);
    ASSERT_FALSE(ring.isRecording());
    // Blocks arriving while the ring does not record leave the window alone.
    ring.receiveRecordBuffer(QByteArray(5000, 'x'));

    QByteArray newest(1000, Qt::Uninitialized);
    ASSERT_EQ(ring.readRecent(newest.data(), kMiB - 1000, 1000), 1000);
    EXPECT_EQ(firstMismatch(newest, kMiB - 1000), -1);
    // The ring filled up 3576 bytes into a 5000-byte block; the 1424 bytes that were refused must
    // not show up behind the recorded ones.
    EXPECT_EQ(ring.readRecent(newest.data(), kMiB, 1000), 0);
}

TEST_F(RecordingCircularBufferTest, PositionForFraction)
{
    RecordingCircularBuffer &ring = makeRing(2);
    EXPECT_EQ(ring.positionForFraction(1.0), 0);
    EXPECT_EQ(ring.positionForFraction(0.0), 0);

    feed(ring, 0, 1500000, 10000);
    // Below one lap the fraction spans 0 to the written bytes. Fractions outside 0 to 1 are
    // clamped, and NaN counts as 0.
    const struct
    {
        double fraction;
        qint64 expected;
    } early[] = {{1.0, 1500000}, {0.0, 0}, {0.5, 750000}, {2.0, 1500000}, {-1.0, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto &c : early)
        EXPECT_EQ(ring.positionForFraction(c.fraction), c.expected) << c.fraction;

    // Past one lap only the last capacity bytes count.
    for (qint64 next = 1500000; next < 5 * kMiB;) {
        next = feed(ring, next, 10000, 10000);
        ASSERT_TRUE(ring.seek(next - 1));
    }
    const qint64 written = ring.writtenBytes();
    EXPECT_EQ(ring.positionForFraction(1.0), written);
    EXPECT_EQ(ring.positionForFraction(0.0), written - 2 * kMiB);
    // The loop ends at 5250000 written, so the retained range starts at 3152848. A quarter of 2
    // MiB further on is 3677136, which is 1.5 MiB before the end.
    EXPECT_EQ(ring.positionForFraction(0.25), written - 3 * kMiB / 2);
}

TEST_F(RecordingCircularBufferTest, SetCapacityEmptiesTheRingAndSizesItIn64Bits)
{
    // 2048 MiB is 2^31, one more than a signed 32-bit integer holds, and 4096 MiB is 2^32, which
    // would become 0 in 32 bits.
    const struct
    {
        qint64 mib;
        qint64 bytes;
    } cases[] = {{50, 52428800}, {2047, 2146435072}, {2048, 2147483648}, {4096, 4294967296}};
    for (const auto &c : cases) {
        RecordingCircularBuffer &ring = makeRing(0);
        Reports reports(ring);
        feed(ring, 0, kMiB + 100, 4096);

        EXPECT_TRUE(ring.setCapacityMiB(c.mib));
        EXPECT_EQ(ring.capacityMiB(), c.mib);
        EXPECT_EQ(ring.writtenBytes(), 0);
        EXPECT_FALSE(ring.isRecording());
        EXPECT_EQ(reports.canceled, 1);
        EXPECT_EQ(reports.levels.back(), 0.0);

        // The level tells the capacity in bytes.
        ring.setRecording(true);
        feed(ring, 0, kMiB, kMiB);
        // For 50 MiB, one recorded MiB is a level of 0.02; a byte count cut to 32 bits would give
        // another ratio for the two largest sizes.
        EXPECT_DOUBLE_EQ(reports.levels.back(), double(kMiB) / double(c.bytes)) << c.mib;
        EXPECT_EQ(ring.positionForFraction(0.0), 0);
    }
}

TEST_F(RecordingCircularBufferTest, RefusesACapacityOutOfRange)
{
    RecordingCircularBuffer &ring = makeRing(3);
    feed(ring, 0, 1000, 1000);
    // The largest qint64 has no byte count that fits 64 bits, so it has to be refused as a number
    // of MiB, before any multiplication.
    for (const qint64 mib : {qint64(0), qint64(-1), RecordingCircularBuffer::kMaxCapacityMiB + 1,
                             std::numeric_limits<qint64>::max()}) {
        EXPECT_FALSE(ring.setCapacityMiB(mib)) << mib;
        EXPECT_EQ(ring.capacityMiB(), 3);
        EXPECT_EQ(ring.writtenBytes(), 1000);
        EXPECT_TRUE(ring.isRecording());
    }
}

TEST_F(RecordingCircularBufferTest, CancelsWhenTheFileCannotBeOpened)
{
    const struct
    {
        const char *what;
        bool tmpIsAFile;
    } cases[] = {{"the tmp folder is a file", true}, {"the file's path is a folder", false}};
    for (const auto &c : cases) {
        const QString tmp = m_home.dataFolder() + QStringLiteral("/tmp");
        // The previous case may have left either a folder or a plain file at this path, and each
        // of the two removals deals with one of them.
        QDir(tmp).removeRecursively();
        QFile::remove(tmp);
        if (c.tmpIsAFile) {
            QFile blocker(tmp);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else {
            // The folder name has to match the default ring name of makeRing, or it would block
            // nothing.
            ASSERT_TRUE(QDir().mkpath(tmp + QStringLiteral("/CircularRecordingDeck1.tmp")));
        }
        RecordingCircularBuffer &ring = makeRing(2);
        Reports reports(ring);

        ring.receiveRecordBuffer(pattern(0, 4096));

        // The reports were connected after recording had been switched on, so this cancel comes
        // from the first block.
        EXPECT_EQ(reports.canceled, 1) << c.what;
        EXPECT_FALSE(ring.isRecording()) << c.what;
        EXPECT_EQ(ring.writtenBytes(), 0) << c.what;
        char byte = 0;
        EXPECT_EQ(ring.read(&byte, 1), 0) << c.what;
    }
}

TEST_F(RecordingCircularBufferTest, DestructionRemovesTheFile)
{
    const struct
    {
        const char *how;
        bool byParent;
    } cases[] = {{"deleted", false}, {"its parent destroyed", true}};
    for (const auto &c : cases) {
        auto parent = std::make_unique<QObject>();
        // A raw pointer, because in the second case the parent deletes the ring and a smart
        // pointer would delete it again.
        auto *ring = new RecordingCircularBuffer(QStringLiteral("CircularRecordingDeck2"), nullptr, nullptr,
                                                 c.byParent ? parent.get() : nullptr);
        const QPointer<RecordingCircularBuffer> alive = ring;
        const QString path = ring->filePath();
        EXPECT_EQ(path, m_home.dataFolder() + QStringLiteral("/tmp/CircularRecordingDeck2.tmp"));
        ring->setRecording(true);
        ring->receiveRecordBuffer(pattern(0, kMiB + 10));
        ASSERT_TRUE(QFileInfo::exists(path)) << c.how;

        if (c.byParent)
            parent.reset();
        else
            delete ring;

        EXPECT_TRUE(alive.isNull()) << c.how;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.how;
    }
}

TEST_F(RecordingCircularBufferTest, NameCannotLeaveTheTmpFolder)
{
    // Dots, slashes and backslashes each become one underscore, and an empty name becomes a single
    // one, so the file name has no separator or parent step left.
    const struct
    {
        QString name;
        QString file;
    } cases[] = {
        {QStringLiteral("CircularRecordingDeck3"), QStringLiteral("CircularRecordingDeck3.tmp")},
        {QStringLiteral("../../evil"), QStringLiteral("______evil.tmp")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c.tmp")},
        {QStringLiteral(".."), QStringLiteral("__.tmp")},
        {QString(), QStringLiteral("_.tmp")},
    };
    for (const auto &c : cases) {
        RecordingCircularBuffer &ring = makeRing(1, c.name);
        EXPECT_EQ(ring.filePath(), m_home.dataFolder() + QStringLiteral("/tmp/") + c.file) << c.name.toStdString();
        ring.receiveRecordBuffer(pattern(0, 100));
        EXPECT_TRUE(QFileInfo::exists(ring.filePath())) << c.name.toStdString();
    }
}

TEST_F(RecordingCircularBufferTest, BlocksPushedFromAnotherThreadLandInOrder)
{
    RecordingCircularBuffer &ring = makeRing(0);
    std::vector<qint64> sizes;
    qint64 total = 0;
    for (int i = 0; i < 1500; ++i) {
        // 37 and 1500 share no factor, so the 1500 sizes are 512 to 2011, each once, in mixed
        // order. They add up to 1892250 bytes.
        sizes.push_back(512 + (i * 37) % 1500);
        total += sizes.back();
    }
    // Leaves enough room for every block even if the ring's thread takes none while they are
    // pushed, so the zero drops expected below do not depend on timing.
    ASSERT_LT(total, qint64(RecordingCircularBuffer::kQueueBytes) / 2);

    std::thread audio([&] {
        qint64 position = 0;
        for (const qint64 size : sizes) {
            // The array is gone after each pass, so pushBlock must have copied the bytes by the
            // time it returns.
            const QByteArray block = pattern(position, size);
            ring.pushBlock(block.constData(), size);
            position += size;
        }
    });
    audio.join();
    ASSERT_TRUE(test::waitFor([&] { return ring.writtenBytes() == total; })) << ring.writtenBytes();

    EXPECT_EQ(ring.droppedBlocks(), 0u);
    EXPECT_EQ(firstMismatch(readAt(ring, 0, total), 0), -1);
    // The callback saw every block, whole and in order, with the staging fill.
    std::lock_guard<std::mutex> lock(m_log.mutex);
    EXPECT_EQ(m_log.sizes, sizes);
    EXPECT_EQ(m_log.bytes, pattern(0, total));
    // 1892250 bytes are one full piece of 1 MiB and 843674 bytes more.
    EXPECT_EQ(m_log.stagingFills.back(), total % kMiB);
    EXPECT_EQ(m_log.owners.front(), owner());
}

// A ring that does not record lets its thread sleep, and takes blocks again
// once recording starts anew.
TEST_F(RecordingCircularBufferTest, AnIdleRingSleepsUntilRecordingStartsAgain)
{
    RecordingCircularBuffer &ring = makeRing(0);
    const QByteArray first = pattern(0, 4096);
    ring.pushBlock(first.constData(), first.size());
    ASSERT_TRUE(test::waitFor([&] { return ring.writtenBytes() == first.size(); }));
    ring.setRecording(false);

    std::atomic<pid_t> thread{0};
    // Runs on the ring's thread to learn its id, and blocks until it is stored; a ring living in
    // the calling thread would deadlock here.
    QMetaObject::invokeMethod(&ring, [&thread] { thread = pid_t(syscall(SYS_gettid)); }, Qt::BlockingQueuedConnection);
    QThread::msleep(50); // the drain that was under way ends
    const long before = test::voluntarySwitches(thread);
    QThread::msleep(300);
    const long after = test::voluntarySwitches(thread);
    ASSERT_GE(before, 0);
    // One wake is tolerated as a stray; a thread polling every 10 ms would show about 30.
    EXPECT_LE(after - before, 1) << "the ring's thread kept waking while idle";

    ring.setRecording(true);
    // Stopping did not empty the ring, so the second block continues the pattern at 4096.
    const QByteArray second = pattern(first.size(), 4096);
    ring.pushBlock(second.constData(), second.size());
    ASSERT_TRUE(test::waitFor([&] { return ring.writtenBytes() == first.size() + second.size(); }));
    EXPECT_EQ(firstMismatch(readAt(ring, 0, first.size() + second.size()), 0), -1);
}

TEST_F(RecordingCircularBufferTest, FullQueueDropsBlocksAndKeepsTheOrder)
{
    RecordingCircularBuffer &ring = makeRing(0);
    const qint64 block = 65536;
    // The queue holds at most kQueueBytes / 65536 of these blocks, so with the thread parked at
    // least the 16 extra ones must be dropped.
    const int pushed = int(RecordingCircularBuffer::kQueueBytes / block) + 16;
    {
        const HoldRingThread hold(&ring);
        for (int i = 0; i < pushed; ++i) {
            const QByteArray bytes = pattern(i * block, block);
            ring.pushBlock(bytes.constData(), block);
        }
    }
    const qint64 dropped = qint64(ring.droppedBlocks());
    EXPECT_GE(dropped, 16);
    // All blocks are the same size and nothing is taken out meanwhile, so once one is refused the
    // later ones are too, and those kept form an unbroken start of the pattern.
    const qint64 kept = (pushed - dropped) * block;
    ASSERT_TRUE(test::waitFor([&] { return ring.writtenBytes() == kept; })) << ring.writtenBytes();
    // The blocks that fitted are the first ones.
    EXPECT_EQ(firstMismatch(readAt(ring, 0, kept), 0), -1);
}

TEST_F(RecordingCircularBufferTest, ResetDropsQueuedBlocks)
{
    RecordingCircularBuffer &ring = makeRing(0);
    {
        const HoldRingThread hold(&ring);
        // Blocks of another size than the one pushed after the reset.
        const QByteArray before = pattern(0, 1000);
        for (int i = 0; i < 10; ++i)
            ring.pushBlock(before.constData(), before.size());
        // The ring's thread is still parked, so all ten blocks are certain to be waiting in the
        // queue at this point.
        ring.reset();
        ring.setRecording(true);
        const QByteArray after = pattern(0, 4096);
        ring.pushBlock(after.constData(), after.size());
    }
    // Waits for at least 4096 bytes, so that leftover blocks, which would bring the total to
    // 14096, end the wait and fail the exact check below.
    ASSERT_TRUE(test::waitFor([&] { return ring.writtenBytes() >= 4096; }));
    EXPECT_EQ(ring.writtenBytes(), 4096);
    EXPECT_EQ(firstMismatch(readAt(ring, 0, 4096), 0), -1);
}

TEST_F(RecordingCircularBufferTest, PushBlockAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    RecordingCircularBuffer &ring = makeRing(0);
    const QByteArray bytes = pattern(0, 4096);
    for (int i = 0; i < 20; ++i)
        ring.pushBlock(bytes.constData(), bytes.size());

    const test::AllocationCount count;
    {
        // Made before counting starts, because posting the queued call may allocate; being
        // destroyed in reverse order, the counting also ends before the thread is released.
        const HoldRingThread hold(&ring);
        const test::CountAllocationsHere counting;
        // Enough to fill the queue: the dropping path is counted too.
        for (int i = 0; i < 2000; ++i)
            ring.pushBlock(bytes.constData(), bytes.size());
    }
    EXPECT_EQ(count.total(), 0);
    // Confirms that the 2000 pushes really overran the queue, so the zero above covers refused
    // blocks too.
    EXPECT_GT(ring.droppedBlocks(), 0u);
}

} // namespace
} // namespace dj::audio
