/*
 * Drives FileInfoThread over a FakeTagReader and checks the order of reads, the countdown, the
 * batches of records and the fields built from the media information. In each test the reader is
 * made before the thread and a Recorder is connected before the run starts, so nothing emitted is
 * missed. The final checks come after the run has been waited for. The last two tests use
 * semaphores to catch the worker at a known point, once inside a read and once in its last
 * hand-over.
 */
#include "dbase/file_info_thread.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/support/wait_for.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

// What a thread emitted, in order: "n<remaining>" for updateReadTagsNumber
// and "t<size>" for updateTracks, with the records handed over.
class Recorder
{
public:
    // The connections have no receiver object, so the lambdas run directly on the emitting thread,
    // hence the lock. Nothing but the end of the thread object breaks them, so the recorder has to
    // outlive the thread it watches.
    void watch(FileInfoThread &thread)
    {
        QObject::connect(&thread, &FileInfoThread::updateReadTagsNumber, [this](int remaining) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.append(QStringLiteral("n%1").arg(remaining));
        });
        QObject::connect(&thread, &FileInfoThread::updateTracks, [this](const TrackList &tracks, bool onlyCover) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.append(QStringLiteral("t%1").arg(tracks.size()));
            m_records += tracks;
            // Latches: one cover-only batch among many keeps sawOnlyCover() true.
            m_onlyCover = m_onlyCover || onlyCover;
        });
    }
    QStringList events() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    TrackList records() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }
    QStringList recordPaths() const
    {
        QStringList paths;
        // Walks the copy that records() returns. Taking m_lock here as well would deadlock, since
        // std::mutex is not recursive.
        for (const TrackPtr &track : records())
            paths.append(track->absolutePath());
        return paths;
    }
    bool sawOnlyCover() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_onlyCover;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_events;
    TrackList m_records;
    bool m_onlyCover = false;
};

// Turns "a" into "/music/a.mp3". An empty name stays empty, so that a test can queue an empty
// path.
QStringList musicPaths(const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(name.isEmpty() ? name : QStringLiteral("/music/") + name + QStringLiteral(".mp3"));
    return paths;
}

// ASSERT_TRUE leaves only this helper: after a timeout the failure is recorded, but the calling
// test goes on.
void runToEnd(FileInfoThread &thread)
{
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(thread.wait(test::patienceMs()));
}

TEST(FileInfoThread, AFirstRequestOf25PathsCountsDownAndHandsOverInBatchesOf11)
{
    test::FakeTagReader reader;
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("track%1").arg(i));
    Recorder recorder;
    FileInfoThread thread(musicPaths(names), false);
    recorder.watch(thread);
    runToEnd(thread);

    QStringList expected;
    // The count goes out before the batch: read 11 gives n14 and then t11, read 22 gives n3 and
    // then t11.
    for (int read = 1; read <= 25; ++read) {
        expected.append(QStringLiteral("n%1").arg(25 - read));
        if (read == 11 || read == 22)
            expected.append(QStringLiteral("t11"));
    }
    // Read 25 has already sent n0. The end of the run sends it once more and then hands over the
    // 25 - 22 = 3 records still held.
    expected << QStringLiteral("n0") << QStringLiteral("t3");
    EXPECT_EQ(recorder.events(), expected);
    EXPECT_EQ(recorder.recordPaths(), musicPaths(names));
    EXPECT_FALSE(recorder.sawOnlyCover());
}

TEST(FileInfoThread, RequestsMoveTheReadingPositionOrQueueAtTheFront)
{
    // The orders follow from a reading position that wraps round the queue. A jump to X reads X,
    // Y, Z and then W, and V from the same request is dropped. A lone Y is read first and the
    // position returns to W. With Y and then W requested, W is read, the position returns to Y, Z
    // follows, and X comes last after the wrap.
    const struct
    {
        const char *name;
        QStringList queued;
        std::vector<QStringList> requests; // each before the run starts
        QStringList read;
    } cases[] = {
        {"a single queued path is read next, then reading goes back", {"W", "X", "Y", "Z"}, {{"Y"}},
         {"Y", "W", "X", "Z"}},
        {"a request whose first queued path is X makes X next and queues nothing", {"W", "X", "Y", "Z"},
         {{"X", "V"}}, {"X", "Y", "Z", "W"}},
        {"new paths go to the front in request order", {"W", "X", "Y", "Z"}, {{"U", "V"}},
         {"U", "V", "W", "X", "Y", "Z"}},
        {"a second jump goes back to the path the first one left next", {"W", "X", "Y", "Z"}, {{"Y"}, {"W"}},
         {"W", "Y", "Z", "X"}},
        {"a path twice in one request is read once", {"A", "A", "B"}, {}, {"A", "B"}},
        {"an empty path is skipped", {"", "A"}, {}, {"A"}},
    };
    for (const auto &c : cases) {
        // A fresh reader for each case, so that opened() starts empty. It ends with the loop body,
        // before the next one registers itself.
        test::FakeTagReader reader;
        Recorder recorder;
        FileInfoThread thread(musicPaths(c.queued), false);
        recorder.watch(thread);
        // No worker is running yet, so the order depends on the requests alone and not on timing.
        for (const QStringList &request : c.requests)
            thread.addTracks(musicPaths(request), false);
        runToEnd(thread);
        EXPECT_EQ(reader.opened(), musicPaths(c.read)) << c.name;
        EXPECT_EQ(recorder.recordPaths(), musicPaths(c.read)) << c.name;
    }
}

TEST(FileInfoThread, ADeliverNowRequestHandsOverTheNextRecordAtOnceAndTheRestAtTheEnd)
{
    test::FakeTagReader reader;
    Recorder recorder;
    FileInfoThread thread(musicPaths({"a", "b", "c"}), false);
    recorder.watch(thread);
    thread.addTracks(musicPaths({"deck"}), true);
    runToEnd(thread);
    // The deck path goes to the front of four: its read sends n3 and its record leaves alone as
    // t1. The other three stay below a batch of 11, so they are held until the end, where n0 is
    // repeated and t3 follows.
    EXPECT_EQ(recorder.events(), QStringList({"n3", "t1", "n2", "n1", "n0", "n0", "t3"}));
    EXPECT_EQ(recorder.recordPaths(), musicPaths({"deck", "a", "b", "c"}));
}

TEST(FileInfoThread, OnlineLocatorsAreNotOpenedAndStillComeBackTitledByTheirLastPart)
{
    const struct
    {
        const char *path;
        bool opened;
        const char *title;
    } cases[] = {
        {"TIDAL://123456", false, "123456"},
        {"BEATPORT://track/42", false, "42"},
        {"BEATSOURCE://track/43", false, "43"},
        {"SOUNDCLOUD://free/44", false, "44"},
        {"QOBUZ~45", false, "QOBUZ~45"},
        {"tidal://46", true, "46"}, // the prefixes are compared case-sensitively
    };
    test::FakeTagReader reader;
    QStringList paths;
    for (const auto &c : cases)
        paths.append(QLatin1String(c.path));
    Recorder recorder;
    FileInfoThread thread(paths, false);
    recorder.watch(thread);
    runToEnd(thread);
    const TrackList records = recorder.records();
    // Stops the test before records[i] could run past the end. The loop also relies on the records
    // coming back in queue order.
    ASSERT_EQ(records.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reader.opened().contains(QLatin1String(cases[i].path)), cases[i].opened) << cases[i].path;
        EXPECT_EQ(records[int(i)]->title(), QLatin1String(cases[i].title)) << cases[i].path;
    }
}

TEST(FileInfoThread, TheRecordIsBuiltFromTheMediaInformation)
{
    test::FakeTagReader reader;
    AudioMediaInfo full;
    full.artist = QStringLiteral("Artist");
    full.title = QStringLiteral("Title");
    full.album = QStringLiteral("Album");
    full.genre = QStringLiteral("House");
    full.year = QStringLiteral("2021");
    full.comment = QStringLiteral("Comment");
    full.trackNumber = QStringLiteral("7");
    full.composer = QStringLiteral("Composer");
    full.albumArtist = QStringLiteral("Album Artist");
    full.bpm = 128.0f;
    full.duration = 215.5;
    full.bitrate = 320.0;
    full.sampleRate = 44100;
    full.keyResults.key = 5;
    full.waveform = QByteArray(8192, '\x11');
    full.firstBeat = 0.25;
    // The cue names another file. The built track has to carry its own path in the cue instead,
    // which is checked below.
    full.cues.insert(1, AudioCue{QStringLiteral("/elsewhere.mp3"), 1, 10.0, 441000, QStringLiteral("drop")});
    full.rating = 4;
    full.loudness = -3.5f;
    full.danceability = 1.2f;
    // Has no title, so the title comes from the file name, which loses its last suffix only: "My
    // Song.v2.mp3" gives "My Song.v2". A length of 1/3 is written with six digits.
    AudioMediaInfo odd;
    odd.bpm = 120.3f;
    odd.duration = 1.0 / 3.0;
    AudioMediaInfo packKey;
    // Key 0 is a key like the others and is written "0". A .djz or .DJS file without a key gives
    // "none", in either letter case, and an mp3 without one gives an empty text.
    packKey.keyResults.key = 0;

    const QString fullPath = QStringLiteral("/music/full.mp3");
    const QString oddPath = QStringLiteral("/music/My Song.v2.mp3");
    reader.set(fullPath, full);
    reader.set(oddPath, odd);
    reader.set(QStringLiteral("/music/keyed.djz"), packKey);
    const struct
    {
        QString path;
        TrackField field;
        const char *text;
    } cases[] = {
        {fullPath, TrackField::artist, "Artist"},
        {fullPath, TrackField::title, "Title"},
        {fullPath, TrackField::album, "Album"},
        {fullPath, TrackField::genre, "House"},
        {fullPath, TrackField::year, "2021"},
        {fullPath, TrackField::comment, "Comment"},
        {fullPath, TrackField::tracknumber, "7"},
        {fullPath, TrackField::composer, "Composer"},
        {fullPath, TrackField::albumartist, "Album Artist"},
        {fullPath, TrackField::bpm, "128"},
        {fullPath, TrackField::length, "215.5"},
        {fullPath, TrackField::bitrate, "320"},
        {fullPath, TrackField::samplerate, "44100"},
        {fullPath, TrackField::rating, "4"},
        {fullPath, TrackField::key, "5"},
        {oddPath, TrackField::title, "My Song.v2"},
        {oddPath, TrackField::bpm, "120.3"},
        {oddPath, TrackField::length, "0.333333"},
        {oddPath, TrackField::key, ""},
        {QStringLiteral("/music/pack.djz"), TrackField::key, "none"},
        {QStringLiteral("/music/pack.DJS"), TrackField::key, "none"},
        {QStringLiteral("/music/keyed.djz"), TrackField::key, "0"},
        // A file the reader knows nothing of: the fresh media information's values.
        {QStringLiteral("/music/unread.mp3"), TrackField::title, "unread"},
        {QStringLiteral("/music/unread.mp3"), TrackField::bpm, "0"},
        {QStringLiteral("/music/unread.mp3"), TrackField::length, "0"},
        {QStringLiteral("/music/unread.mp3"), TrackField::bitrate, "0"},
        {QStringLiteral("/music/unread.mp3"), TrackField::rating, "0"},
        {QStringLiteral("/music/unread.mp3"), TrackField::samplerate, "0"},
        {QStringLiteral("/music/unread.mp3"), TrackField::key, ""},
    };
    // Several cases share a path. Each path is queued once, or paths.size() would exceed the
    // number of distinct records in byPath.
    QStringList paths;
    for (const auto &c : cases)
        if (!paths.contains(c.path))
            paths.append(c.path);
    Recorder recorder;
    FileInfoThread thread(paths, false);
    recorder.watch(thread);
    runToEnd(thread);
    QHash<QString, TrackPtr> byPath;
    for (const TrackPtr &track : recorder.records())
        byPath.insert(track->absolutePath(), track);
    // Needed before the loop: for a missing path, byPath[...] would insert an empty pointer and
    // the call through it would crash.
    ASSERT_EQ(byPath.size(), paths.size());
    for (const auto &c : cases)
        EXPECT_EQ(byPath[c.path]->value(c.field), QLatin1String(c.text)) << c.path.toStdString() << " " << int(c.field);

    const TrackPtr built = byPath[fullPath];
    EXPECT_EQ(built->waveform(), full.waveform);
    ASSERT_FALSE(built->beatGrid().isEmpty());
    EXPECT_DOUBLE_EQ(built->beatGrid().first(), 0.25);
    // The cue keeps its number as the key, here 1.
    ASSERT_EQ(built->cues().keys(), QList<int>({1}));
    EXPECT_EQ(built->cues().value(1).path, fullPath);
    EXPECT_EQ(built->cues().value(1).name, QStringLiteral("drop"));
    EXPECT_FLOAT_EQ(built->maxValGain, -3.5f);
    EXPECT_FLOAT_EQ(built->danceability(), 1.2f);
    // Without an entry in the reader, maxValGain is -9999 and not 0, so an unknown loudness can be
    // told from a loudness of 0.
    const TrackPtr unread = byPath[QStringLiteral("/music/unread.mp3")];
    EXPECT_FLOAT_EQ(unread->maxValGain, -9999.0f);
    EXPECT_FLOAT_EQ(unread->danceability(), 0.0f);
    EXPECT_FALSE(unread->hasWaveform());
}

TEST(FileInfoThread, AStopKeepsUnreadPathsAndHeldRecordsForTheNextRun)
{
    test::FakeTagReader reader;
    QStringList names;
    for (int i = 0; i < 15; ++i)
        names.append(QStringLiteral("track%1").arg(i));
    const QStringList paths = musicPaths(names);
    // The fifth read is the one held. The reader notes a path before it waits, so opened() then
    // has five entries.
    reader.holdAt(paths[4]);
    Recorder recorder;
    FileInfoThread thread(paths, false);
    recorder.watch(thread);
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(reader.waitUntilHeld());
    // The stop has to be asked for before release(): the other way round, the worker could go on
    // to the sixth path first. The held read still finishes and sends its count, 15 - 5 = 10.
    thread.stop_thread_recieved();
    reader.release();
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    EXPECT_EQ(reader.opened(), paths.mid(0, 5));
    EXPECT_TRUE(recorder.records().isEmpty()) << "five records are held, none handed over";
    EXPECT_EQ(recorder.events().last(), QStringLiteral("n10")) << "no final count after a stop";

    runToEnd(thread);
    EXPECT_EQ(reader.opened(), paths);
    EXPECT_EQ(recorder.recordPaths(), paths);
    // The five held records and the ten unread paths carry over. Six more reads fill a batch of
    // 11, and 15 - 11 = 4 are left for the end, after the count of the last read and the final
    // count.
    EXPECT_EQ(recorder.events().mid(recorder.events().size() - 3), QStringList({"n0", "n0", "t4"}));
}

TEST(FileInfoThread, ARequestThatComesWhileTheRunEndsIsReadByTheNextRun)
{
    test::FakeTagReader reader;
    Recorder recorder;
    FileInfoThread thread(musicPaths({"first"}), false);
    recorder.watch(thread);
    // The last batch is handed over after the run found its queue empty: hold it there.
    QSemaphore inTail;
    QSemaphore leaveTail;
    // Connected after the recorder, and slots run in the order of connection, so the recorder
    // already has the batch when the worker is stopped here.
    QObject::connect(&thread, &FileInfoThread::updateTracks, [&](const TrackList &, bool) {
        // Holds only hand-overs made before "late" was read. The next run's batch finds it in
        // opened() and passes.
        if (!reader.opened().contains(musicPaths({"late"}).first())) {
            inTail.release();
            // The wait is bounded, because nobody releases leaveTail if the assertion on inTail
            // fails; the worker then goes on by itself after the time is up.
            leaveTail.tryAcquire(1, test::patienceMs());
        }
    });
    thread.startRun(QThread::LowPriority);
    ASSERT_TRUE(inTail.tryAcquire(1, test::patienceMs()));
    thread.addTracks(musicPaths({"late"}), true);
    // Releases from another thread, so that this one can call startRun while the first run is
    // still in its tail, even if that call has to wait for the run to end.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        leaveTail.release();
    });
    thread.startRun(QThread::LowPriority);
    releaser.join();
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    EXPECT_EQ(reader.opened(), musicPaths({"first", "late"}));
    EXPECT_EQ(recorder.recordPaths(), musicPaths({"first", "late"}));
}

} // namespace
} // namespace dj::dbase
