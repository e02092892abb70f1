// Store track readers over downloads fed as the service would feed them, and
// the managers' creation on first use.

#include "online/store/beatport_manager.h"
#include "online/store/beatsource_manager.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The errorText() of a reader whose service has nothing to offer for the track. A download that is
// still arriving gives an empty text instead, so this is no sign of a slow one.
const QString kNotReady = QStringLiteral("Track is not ready");

// Byte i is seed + i * 7 cut to a char, so pattern(1000, 3) starts 3, 10, 17. The values repeat
// only after 256 bytes, so a read that is off by a few bytes cannot match by chance.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7);
    return bytes;
}

class StoreStreamReader : public ::testing::Test
{
protected:
    // The managers are shared by the whole process and would carry their tracks into the next
    // test; two tests here use track 9. Readers are locals of the test body, so they are closed
    // before this runs.
    void TearDown() override
    {
        BeatportManager::destroyInstance();
        BeatsourceManager::destroyInstance();
    }

    // The reader's answer to a read and the bytes it copied.
    static std::pair<qint64, QByteArray> read(const BeatportStreamReader &reader, qint64 position, qint64 length)
    {
        QByteArray buffer(int(length), '\0');
        const qint64 count = reader.read(buffer.data(), position, length);
        // A failed read answers -1. The clamp makes the copied bytes empty in that case, while the
        // count still hands the -1 to the test.
        return {count, buffer.left(int(std::max<qint64>(count, 0)))};
    }

    // Wraps the reader so that it goes back to the manager that opened it instead of being
    // deleted. Closing is what ends its use of the track, so the manager has to outlive the
    // returned pointer.
    std::unique_ptr<BeatportStreamReader, std::function<void(BeatportStreamReader *)>> open(int trackId)
    {
        StoreStreamingManager *manager = BeatportManager::instance();
        return {manager->openStreamReader(trackId),
                [manager](BeatportStreamReader *reader) { manager->closeStreamReader(reader); }};
    }
};

TEST_F(StoreStreamReader, ReadsCopyWhatHasArrivedAndStopThere)
{
    const QByteArray bytes = pattern(1000, 3);
    BeatportManager *beatport = BeatportManager::instance();
    beatport->beginTrackDownload(21, bytes.size());
    // Only 600 of the 1000 bytes are there, which puts the edge the cases below probe at position
    // 600.
    beatport->appendTrackDownload(21, bytes.left(600));
    const auto reader = open(21);
    EXPECT_EQ(reader->trackId(), 21);
    EXPECT_EQ(reader->totalSize(), 1000);
    EXPECT_EQ(reader->errorText(), QString());

    struct Case
    {
        qint64 position;
        qint64 length;
        qint64 count;
    };
    // A read from 550 for 100 bytes crosses the edge and gets 600 - 550 = 50. Positions 600 and
    // 999 lie inside the track but have not arrived, 1000 is its end and -5 lies before its start;
    // these answer 0 rather than -1.
    const Case cases[] = {
        {0, 100, 100}, {550, 100, 50}, {599, 1, 1}, {600, 10, 0}, {999, 10, 0}, {1000, 10, 0}, {-5, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        const auto [count, copied] = read(*reader, c.position, c.length);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(copied, bytes.mid(int(std::max<qint64>(c.position, 0)), int(c.count)));
    }

    // Bytes arriving later are read by the same reader; what goes past the
    // size is dropped.
    beatport->appendTrackDownload(21, bytes.mid(600) + QByteArray(50, 'x'));
    // The append brought 400 missing bytes and 50 extra. Reading 200 from 900 therefore stops at
    // 1000 and gives 100.
    EXPECT_EQ(read(*reader, 900, 200), std::make_pair(qint64(100), bytes.mid(900)));
}

TEST_F(StoreStreamReader, ATrackWithoutADownloadIsNotReady)
{
    struct Case
    {
        const char *name;
        qint64 size; // -1: no download begun
    };
    // The order matters: the second case begins a download of track 4 that stays, so the case
    // without one has to come first.
    for (const Case &c : {Case{"no download", -1}, Case{"download of no bytes", 0}}) {
        SCOPED_TRACE(c.name);
        if (c.size >= 0)
            BeatportManager::instance()->beginTrackDownload(4, c.size);
        // Opening gives a reader even for a track the manager has never heard of; the reader
        // itself tells that there is nothing to play.
        const auto reader = open(4);
        EXPECT_EQ(reader->totalSize(), 0);
        EXPECT_EQ(reader->errorText(), kNotReady);
        char byte = 0;
        // Either 0 or a negative answer will do here, as long as no byte is claimed.
        EXPECT_LE(reader->read(&byte, 0, 1), 0);
    }
}

TEST_F(StoreStreamReader, AFailedDownloadGivesItsTextAndNoMoreBytes)
{
    BeatportManager *beatport = BeatportManager::instance();
    QSignalSpy failed(beatport, &BeatportManager::failed);
    QSignalSpy loaded(beatport, &BeatportManager::trackLoaded);
    const QByteArray bytes = pattern(400, 9);
    beatport->beginTrackDownload(6, bytes.size());
    beatport->appendTrackDownload(6, bytes.left(100));
    const auto reader = open(6);
    EXPECT_EQ(read(*reader, 0, 50).first, 50);

    beatport->failTrackDownload(6, 12, QStringLiteral("The locker is full."));
    EXPECT_EQ(reader->errorText(), QStringLiteral("The locker is full."));
    // The same 50 bytes were readable a moment ago. A failure withholds what had already arrived
    // too.
    EXPECT_EQ(read(*reader, 0, 50).first, -1);
    // These 300 bytes would complete the track. They must neither revive the failed download nor
    // report it loaded, which the empty spy at the end confirms.
    beatport->appendTrackDownload(6, bytes.mid(100));
    EXPECT_EQ(read(*reader, 0, 50).first, -1);
    // A reader opened after the failure gets the failure's text, not the one for a track that is
    // not ready.
    EXPECT_EQ(open(6)->errorText(), QStringLiteral("The locker is full."));

    ASSERT_EQ(failed.size(), 1);
    // The signal carries the track id, the error number and the text, in that order. The reader
    // shows only the text.
    EXPECT_EQ(failed.at(0), (QList<QVariant>{6, 12, QStringLiteral("The locker is full.")}));
    EXPECT_TRUE(loaded.isEmpty());
}

TEST_F(StoreStreamReader, TheLastByteReportsTheTrackLoadedOnce)
{
    BeatsourceManager *beatsource = BeatsourceManager::instance();
    QSignalSpy loaded(beatsource, &BeatsourceManager::trackLoaded);
    const QByteArray bytes = pattern(300, 1);
    beatsource->beginTrackDownload(11, bytes.size());
    // One byte short of 300, so the signal has to hang on the very last byte and not on an append
    // as such.
    beatsource->appendTrackDownload(11, bytes.left(299));
    EXPECT_TRUE(loaded.isEmpty());
    beatsource->appendTrackDownload(11, bytes.mid(299));
    // Bytes after the end must not report the track a second time.
    beatsource->appendTrackDownload(11, QByteArray("more"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded.at(0).at(0).toInt(), 11);
}

TEST_F(StoreStreamReader, ReadersKeepTheDownloadTheyOpenedUntilTheLastUserLetsGo)
{
    BeatportManager *beatport = BeatportManager::instance();
    const QByteArray first = pattern(200, 1);
    const QByteArray second = pattern(300, 2);
    beatport->beginTrackDownload(9, first.size());
    beatport->appendTrackDownload(9, first);
    const auto early = open(9);

    // A new download of the track: readers opened before keep the old one.
    beatport->endTrackDownload(9);
    // The old download was ended first, so track 9 can begin again with another size while the
    // early reader still holds the first bytes.
    beatport->beginTrackDownload(9, second.size());
    beatport->appendTrackDownload(9, second);
    const auto late = open(9);
    // Asking for 500 bytes exceeds both sizes, so each reader returns its whole track, 200 bytes
    // here and 300 below.
    EXPECT_EQ(read(*early, 0, 500).second, first);
    EXPECT_EQ(read(*late, 0, 500).second, second);
}

TEST_F(StoreStreamReader, TheTrackGoesWithItsLastUser)
{
    BeatportManager *beatport = BeatportManager::instance();
    beatport->beginTrackDownload(9, 10);
    beatport->appendTrackDownload(9, pattern(10, 0));
    auto reader = open(9);
    // The download counts as a user beside the readers. Once it lets go, the open reader alone
    // keeps the track.
    beatport->endTrackDownload(9);
    // This temporary reader is opened and closed within the statement. Its closing must not take
    // the track away from the reader still open.
    EXPECT_EQ(open(9)->errorText(), QString());
    reader.reset();
    EXPECT_EQ(open(9)->errorText(), kNotReady);
}

TEST_F(StoreStreamReader, AReaderSeesOnlyWholeBytesWhileTheDownloadWrites)
{
    const QByteArray bytes = pattern(1 << 20, 5);
    BeatportManager *beatport = BeatportManager::instance();
    beatport->beginTrackDownload(30, bytes.size());
    const auto reader = open(30);
    // Writes 1 MiB in 256 appends of 4096 bytes while the test's thread reads the same track.
    std::thread downloading([&] {
        for (int at = 0; at < bytes.size(); at += 4096)
            beatport->appendTrackDownload(30, bytes.mid(at, 4096));
    });
    qint64 position = 0;
    QByteArray buffer(65536, '\0');
    while (position < bytes.size()) {
        // A count of 0 means nothing new has arrived, and the loop asks again at the same
        // position. The buffer holds 16 appends, so reads can run right up to the moving edge.
        const qint64 count = reader->read(buffer.data(), position, buffer.size());
        ASSERT_GE(count, 0);
        // Comparing each piece as it comes catches a count that is raised before its bytes are in
        // place.
        ASSERT_EQ(buffer.left(int(count)), bytes.mid(int(position), int(count)));
        position += count;
    }
    downloading.join();
}

TEST_F(StoreStreamReader, ServicesKeepTheirTracksApart)
{
    BeatsourceManager::instance()->beginTrackDownload(5, 10);
    BeatsourceManager::instance()->appendTrackDownload(5, pattern(10, 0));
    // The bytes are with Beatsource, while open() asks Beatport for the same id.
    EXPECT_EQ(open(5)->errorText(), kNotReady);
}

TEST(StoreStreamingManagers, ThreadsAskingAtOnceShareOneManagerThatLivesInTheApplicationsThread)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> go{false};
        std::vector<BeatportManager *> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The threads spin until all are started, so that their first calls overlap. Each
            // takes its own copy of i and writes only its own element, which needs no lock.
            threads.emplace_back([&, i] {
                while (!go.load())
                    std::this_thread::yield();
                seen[i] = BeatportManager::instance();
            });
        }
        go.store(true);
        for (std::thread &thread : threads)
            thread.join();
        BeatportManager *manager = BeatportManager::existingInstance();
        ASSERT_NE(manager, nullptr);
        for (BeatportManager *each : seen)
            EXPECT_EQ(each, manager);
        // The manager was created from one of the worker threads, which have all ended by now.
        // Left living there, it would get no more queued calls or events.
        EXPECT_EQ(manager->thread(), QThread::currentThread());
        // Without this the next round would find the manager ready and no longer test its
        // creation.
        BeatportManager::destroyInstance();
        EXPECT_EQ(BeatportManager::existingInstance(), nullptr);
    }
}

} // namespace
