// Opening tracks wherever their bytes live, checked by the decoded samples:
// local files, the track loader's memory, streamed media, the Qobuz cache;
// and stream lengths, reported or probed.

#include "audio/tracks/track_stream.h"

#include "audio/tracks/track_load_manager.h"
#include "online/store/beatport_manager.h"
#include "online/store/beatsource_manager.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/soundcloud/soundcloud_streaming.h"
#include "online/tidal/tidal_streaming.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// BASS_STREAM_DECODE means nothing is played and samples are fetched with BASS_ChannelGetData.
// BASS_SAMPLE_FLOAT makes them 32-bit floats, so they can be compared with the generated signal
// directly.
constexpr DWORD kDeckFlags =
    BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
constexpr int kChans = 2;
constexpr int kCompared = 4096;        // frames compared per check
// Two seconds into signals of three seconds, which leaves room for the compared frames: 88200 +
// 4096 is below 132300.
constexpr int kLaterFrame = 2 * 44100; // far from what the opening read
// BASS counts positions and lengths in bytes, so frames are multiplied by these 8 bytes.
constexpr QWORD kFrameBytes = kChans * sizeof(float);

void initNoSound()
{
    // Device 0 is the BASS device without sound output, so no audio hardware is needed.
    // Initialising it a second time in the same process fails, and then it is enough to select it
    // for the calling thread.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

// Two different signals of the same length as float WAV files, whose decoded
// samples equal the generated ones exactly.
struct Tracks
{
    QTemporaryDir dir;
    test::AudioBuffer a = test::makeTestSignal(3.0, 44100, kChans, 11);
    // The last argument is what makes the two signals differ. Since their files are equally long,
    // one can be written over the other in place.
    test::AudioBuffer b = test::makeTestSignal(3.0, 44100, kChans, 12);
    QByteArray aBytes;
    QByteArray bBytes;

    Tracks()
    {
        const QString aPath = dir.filePath(QStringLiteral("a.wav"));
        const QString bPath = dir.filePath(QStringLiteral("b.wav"));
        test::writeWav(aPath, a, test::WavFormat::Float32);
        test::writeWav(bPath, b, test::WavFormat::Float32);
        aBytes = test::readFile(aPath);
        bBytes = test::readFile(bPath);
    }

    // A new file holding `bytes`.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        test::writeFile(path, bytes);
        return path;
    }
};

// Built on first use and shared by the tests, so the signals are generated once. The folder and
// what tests write into it stay until the process ends, which is why the tests use distinct file
// names.
const Tracks &tracks()
{
    static const Tracks made;
    return made;
}

// Up to `frames` frames from the stream's position on.
std::vector<float> decode(HSTREAM stream, int frames)
{
    std::vector<float> out(size_t(frames) * kChans);
    DWORD filled = 0;
    const DWORD wanted = DWORD(out.size() * sizeof(float));
    // BASS may return less than was asked for, so this goes on until the buffer is full.
    while (filled < wanted) {
        const DWORD got =
            BASS_ChannelGetData(stream, reinterpret_cast<char *>(out.data()) + filled, wanted - filled);
        // DWORD(-1) is the BASS error value. Stopping at 0 as well keeps a stream that has run out
        // of data from looping here forever.
        if (got == DWORD(-1) || got == 0)
            break;
        filled += got;
    }
    // Cuts the buffer to what really arrived, so callers can recognise an early end by the size.
    out.resize(filled / sizeof(float));
    return out;
}

// Whether the stream gives the signal's frames from `frame` on (seeking there).
::testing::AssertionResult givesSignal(HSTREAM stream, const test::AudioBuffer &signal, int frame = 0)
{
    if (!stream)
        return ::testing::AssertionFailure() << "no stream";
    // The seek comes first, so a check does not depend on where earlier decoding stopped; for
    // kLaterFrame it goes to byte 705600. On success the stream is left 4096 frames past the given
    // frame.
    if (!BASS_ChannelSetPosition(stream, QWORD(frame) * kFrameBytes, BASS_POS_BYTE))
        return ::testing::AssertionFailure() << "cannot seek to frame " << frame;
    const std::vector<float> got = decode(stream, kCompared);
    // A stream that ends early fails here, even if the samples it did give were right.
    if (got.size() != size_t(kCompared) * kChans)
        return ::testing::AssertionFailure() << "decoded " << got.size() << " samples";
    const float *expected = signal.samples.constData() + size_t(frame) * kChans;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::fabs(got[i] - expected[i]) > 1e-6f)
            return ::testing::AssertionFailure() << "sample " << i << " is " << got[i] << ", not " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

class TrackStream : public ::testing::Test
{
protected:
    void SetUp() override { initNoSound(); }
};

TEST_F(TrackStream, LocalFilesDecodeFromDiskOrFromACopyTakenAtOpening)
{
    const Tracks &t = tracks();
    const auto size = qint64(t.aBytes.size());
    struct Case
    {
        const char *name;
        bool loadIntoMemory;
        qint64 wholeFileLimit;
        bool fromCopy;
    };
    // The limit is exclusive: a file is copied when its size is below it, so size + 1 gives a copy
    // and size leaves the file on disk.
    const Case cases[] = {
        {"plain file", false, kTrackLoadMaxBytes, false},
        {"whole file in memory", true, kTrackLoadMaxBytes, true},
        {"file just below the limit", true, size + 1, true},
        {"file at the limit stays on disk", true, size, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = t.write(QStringLiteral("local-%1.wav").arg(c.name), t.aBytes);
        // The cases with the default limit go through the public function; the others need the
        // variant that takes a limit, which avoids writing a huge file.
        const HSTREAM stream = c.wholeFileLimit == kTrackLoadMaxBytes
                                   ? CreateBassStream(c.loadIntoMemory, path, 0, 0, kDeckFlags)
                                   : createTrackStream(c.loadIntoMemory, path, 0, 0, kDeckFlags, c.wholeFileLimit);
        EXPECT_TRUE(givesSignal(stream, t.a));

        // The file changes under the open stream: a copy does not see it.
        QFile file(path);
        // ReadWrite opens without truncating, so b's bytes replace a's in place and the open
        // stream keeps a file of the same length under it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(t.bBytes), t.bBytes.size());
        file.close();
        // Compared far from the start, because the beginning may already have been buffered before
        // the file changed and would then look like a copy.
        EXPECT_TRUE(givesSignal(stream, c.fromCopy ? t.a : t.b, kLaterFrame));
        BASS_StreamFree(stream);
    }
}

TEST_F(TrackStream, FilesThatCannotBeOpenedGiveNoStream)
{
    const QString missing = tracks().dir.filePath(QStringLiteral("missing.wav"));
    const QString notAudio = tracks().write(QStringLiteral("text.wav"), QByteArray(5000, 't'));
    const QString empty = tracks().write(QStringLiteral("empty.wav"), QByteArray());
    // In memory and on disk alike the result has to be 0, so a caller needs one check for a
    // missing file, a file that is not audio and an empty one.
    for (const QString &path : {missing, notAudio, empty}) {
        for (const int loadIntoMemory : {0, 1}) {
            SCOPED_TRACE(path.toStdString() + (loadIntoMemory ? " in memory" : " on disk"));
            EXPECT_EQ(CreateBassStream(loadIntoMemory, path, 0, 0, kDeckFlags), 0u);
        }
    }
}

TEST_F(TrackStream, AnOffsetSkipsTheStartOfTheFileOnDiskAndInMemory)
{
    // The same header in front of the same signal: skipping the junk before
    // it gives the file's samples.
    const Tracks &t = tracks();
    // If the offset were ignored, the stream would begin with 777 bytes that are no header. If it
    // were off by a few bytes, the header would not be found at the start.
    const QByteArray junk(777, 'j');
    const QString path = t.write(QStringLiteral("with-junk.wav"), junk + t.aBytes);
    for (const int loadIntoMemory : {0, 1}) {
        SCOPED_TRACE(loadIntoMemory ? "in memory" : "on disk");
        const HSTREAM stream = CreateBassStream(loadIntoMemory, path, QWORD(junk.size()), 0, kDeckFlags);
        EXPECT_TRUE(givesSignal(stream, t.a, kLaterFrame));
        BASS_StreamFree(stream);
    }
}

// A source that serves `bytes` one read per permit of `gate` (no gate: freely).
class GatedSource : public QBuffer
{
public:
    // The data is set here because QBuffer ignores setData once it is open, and the loader opens
    // the device later.
    GatedSource(const QByteArray &bytes, QSemaphore *gate) : m_gate(gate) { setData(bytes); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_gate)
            m_gate->acquire();
        return QBuffer::readData(data, maxSize);
    }

private:
    QSemaphore *m_gate;
};

// The loader reads b's bytes for every path, so a stream from its memory
// shows b while the file on disk holds a.
class TrackStreamFromLoader : public TrackStream
{
protected:
    void SetUp() override
    {
        TrackStream::SetUp();
        m_path = tracks().write(QStringLiteral("loaded.wav"), tracks().aBytes);
        // The path is ignored. Content and gating are looked up when the loader calls this
        // function, so a test can change them after SetUp as long as it does so before its
        // request.
        m_loader = std::make_unique<TrackLoadManager>(nullptr, [this](const QString &) {
            return std::make_unique<GatedSource>(m_content, m_gated ? &m_gate : nullptr);
        });
    }

    void TearDown() override
    {
        // The permits come first: a worker still waiting at the gate would keep the loader's
        // destructor from returning.
        m_gate.release(1000000);
        m_loader.reset();
    }

    // Deck 0 holds the file afterwards, so a test has to call release(0) before the path is read
    // from disk again.
    LoadedFilePtr loadCompletely()
    {
        const LoadedFilePtr file = m_loader->request(m_path, 0);
        EXPECT_TRUE(test::waitFor([&] { return file->loaded(); }));
        return file;
    }

    QString m_path;
    QByteArray m_content = tracks().bBytes;
    bool m_gated = false;
    QSemaphore m_gate;
    std::unique_ptr<TrackLoadManager> m_loader;
};

TEST_F(TrackStreamFromLoader, ACompletedCopyIsReadFromMemoryEvenAfterTheLoaderLetsGo)
{
    loadCompletely();
    // A completed copy is used whichever way the caller asks, which the samples prove: the
    // loader's copy is b and the file on disk is a.
    for (const int loadIntoMemory : {0, 1}) {
        SCOPED_TRACE(loadIntoMemory ? "asked for memory" : "asked for disk");
        const HSTREAM stream = CreateBassStream(loadIntoMemory, m_path, 0, 0, kDeckFlags);
        EXPECT_TRUE(givesSignal(stream, tracks().b));
        m_loader->release(0);
        ASSERT_TRUE(test::waitFor([&] { return !m_loader->contains(m_path); }));
        // The loader has dropped the record by now, so the stream itself must be keeping the bytes
        // alive.
        EXPECT_TRUE(givesSignal(stream, tracks().b, kLaterFrame));
        BASS_StreamFree(stream);
        // Puts the copy back for the next round, and after the last round for the release below,
        // which shows that the same path then comes from disk.
        loadCompletely();
    }
    m_loader->release(0);
    ASSERT_TRUE(test::waitFor([&] { return !m_loader->contains(m_path); }));
    const HSTREAM fromDisk = CreateBassStream(0, m_path, 0, 0, kDeckFlags);
    EXPECT_TRUE(givesSignal(fromDisk, tracks().a));
    BASS_StreamFree(fromDisk);
}

TEST_F(TrackStreamFromLoader, ACompletedCopyThatIsNotAudioGivesNoStreamAndALogLine)
{
    // The file on disk is still valid audio, so getting no stream also shows that a bad copy does
    // not fall back to the disk.
    m_content = QByteArray(6000, 'n');
    loadCompletely();
    test::LogCapture log;
    EXPECT_EQ(CreateBassStream(0, m_path, 0, 0, kDeckFlags), 0u);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("CreateBassStream line 385 error:")),
              QStringList{QStringLiteral("CreateBassStream line 385 error: %1").arg(BASS_ERROR_FILEFORM)});
}

TEST_F(TrackStreamFromLoader, ACopyStillLoadingLeavesTheFileToTheDisk)
{
    // Has to be set before the request. No permit is released until TearDown, so the copy cannot
    // be completed while the streams are opened.
    m_gated = true;
    const LoadedFilePtr file = m_loader->request(m_path, 0);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->loaded());
    for (const int loadIntoMemory : {0, 1}) {
        SCOPED_TRACE(loadIntoMemory ? "asked for memory" : "asked for disk");
        const HSTREAM stream = CreateBassStream(loadIntoMemory, m_path, 0, 0, kDeckFlags);
        EXPECT_TRUE(givesSignal(stream, tracks().a));
        BASS_StreamFree(stream);
    }
}

TEST_F(TrackStream, StreamedMediaOpensFromTheClientsSlotsInMemoryOnly)
{
    const auto soundcloud = SoundcloudStreaming::instance();
    const auto tidal = TidalStreaming::instance();
    const QString soundcloudTrack = QStringLiteral("SOUNDCLOUD://tracks/42");
    const QString tidalTrack = QStringLiteral("TIDAL://tracks/77");
    struct Case
    {
        const char *name;
        MediaStreamingClient *client;
        QString held;   // the locator whose media a slot holds
        QString opened; // the locator opened
        int loadIntoMemory;
        bool mediaReuse;
        bool opens;
    };
    // The reuse switch governs SoundCloud alone; TIDAL media opens with it off. The locator has to
    // match as a whole, so media held for track 420 does not serve track 42, and one client's slot
    // does not serve the other's locators.
    const Case cases[] = {
        {"SoundCloud media", soundcloud.get(), soundcloudTrack, soundcloudTrack, 1, true, true},
        {"TIDAL media", tidal.get(), tidalTrack, tidalTrack, 1, true, true},
        {"TIDAL ignores the reuse switch", tidal.get(), tidalTrack, tidalTrack, 1, false, true},
        {"SoundCloud with reuse off", soundcloud.get(), soundcloudTrack, soundcloudTrack, 1, false, false},
        {"another track's media", soundcloud.get(), soundcloudTrack + QLatin1Char('0'), soundcloudTrack, 1, true,
         false},
        {"media of the other client", tidal.get(), soundcloudTrack, soundcloudTrack, 1, true, false},
        {"not asked for memory", soundcloud.get(), soundcloudTrack, soundcloudTrack, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.client->setSlotMedia(2, c.held, tracks().aBytes);
        // Each round starts with SoundCloud reuse on, and the rounds that want it off switch it
        // off for both clients.
        soundcloud->enableMediaReuse();
        if (!c.mediaReuse) {
            soundcloud->disableMediaReuse();
            tidal->disableMediaReuse();
        }
        const HSTREAM stream = CreateBassStream(c.loadIntoMemory, c.opened, 0, 0, kDeckFlags);
        if (c.opens) {
            EXPECT_TRUE(givesSignal(stream, tracks().a));
            // The stream keeps its bytes when the slot takes another track.
            c.client->setSlotMedia(2, QString(), QByteArray());
            EXPECT_TRUE(givesSignal(stream, tracks().a, kLaterFrame));
        } else {
            EXPECT_EQ(stream, 0u);
        }
        BASS_StreamFree(stream);
        // The clients are shared instances that outlive this test, so the slot is emptied and
        // reuse switched on again for whatever runs next.
        c.client->setSlotMedia(2, QString(), QByteArray());
        soundcloud->enableMediaReuse();
        tidal->enableMediaReuse();
    }
}

TEST_F(TrackStream, EmptyStreamedMediaGivesNoStream)
{
    const QString track = QStringLiteral("TIDAL://tracks/5");
    // The slot matches the locator but holds no bytes, so this checks the empty media itself and
    // not a failed look-up.
    TidalStreaming::instance()->setSlotMedia(0, track, QByteArray());
    EXPECT_EQ(CreateBassStream(1, track, 0, 0, kDeckFlags), 0u);
}

class TrackStreamFromQobuz : public TrackStream
{
protected:
    void SetUp() override
    {
        TrackStream::SetUp();
        // The temporary home is a member and thus exists before SetUp runs, so the cache folder is
        // asked for after the home is in place.
        QDir().mkpath(qobuzCacheFolder());
    }

    test::TempHome m_home;
};

TEST_F(TrackStreamFromQobuz, ATrackNotInTheCacheGivesNoStreamAndNoLogLine)
{
    // A track that is not cached is an ordinary answer and not an error, so nothing may be logged
    // for it in either mode.
    test::LogCapture log;
    EXPECT_EQ(CreateBassStream(0, QStringLiteral("QOBUZ~1234"), 0, 0, kDeckFlags), 0u);
    EXPECT_EQ(CreateBassStream(1, QStringLiteral("QOBUZ~1234"), 0, 0, kDeckFlags), 0u);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(TrackStreamFromQobuz, EveryOpenCountsAUseAndTheLastReleaseDeletesTheFile)
{
    const Tracks &t = tracks();
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory entry" : "file entry");
        const QString name = QStringLiteral("QOBUZ~track_%1-9").arg(inMemory);
        const QString file = qobuzCacheFolder() + QLatin1Char('/') + name;
        // The download always writes the file; a memory entry leaves it empty.
        ASSERT_TRUE(test::writeFile(file, inMemory ? QByteArray() : t.aBytes));
        QobuzCacheEntry entry;
        // The setters return 0 on success and 1 when they refuse the name.
        ASSERT_EQ(inMemory ? entry.setMemoryEntry(name, t.aBytes.constData(), t.aBytes.size(), false)
                           : entry.setFileEntry(name),
                  0);
        ASSERT_TRUE(registerQobuzCachedFile(name, entry));

        // Two successful opens count two uses, so two releases are needed before the entry goes.
        const HSTREAM deck = CreateBassStream(0, name, 0, 0, kDeckFlags);
        const HSTREAM waveform = CreateBassStream(1, name, 0, 0, kDeckFlags | BASS_SAMPLE_MONO);
        EXPECT_TRUE(givesSignal(deck, t.a, kLaterFrame));
        // Opened as mono, its samples cannot be compared with the two-channel signal, so it is
        // just checked to exist.
        EXPECT_NE(waveform, 0u);

        BASS_StreamFree(waveform);
        // Freeing a stream does not give back its use; the release is a separate step. If freeing
        // counted too, both uses would be gone here and this call would return true.
        EXPECT_FALSE(releaseQobuzCachedFile(name));
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(givesSignal(deck, t.a));
        BASS_StreamFree(deck);
        // True means this was the last use. The entry and its file are then removed, also for a
        // memory entry, whose file is empty.
        EXPECT_TRUE(releaseQobuzCachedFile(name));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(isQobuzFileCached(name));
        EXPECT_EQ(CreateBassStream(0, name, 0, 0, kDeckFlags), 0u);
    }
}

TEST_F(TrackStreamFromQobuz, ThreadsOpeningAndReleasingAtOnceRemoveTheEntryOnce)
{
    const QString name = QStringLiteral("QOBUZ~shared");
    const QString file = qobuzCacheFolder() + QLatin1Char('/') + name;
    ASSERT_TRUE(test::writeFile(file, tracks().aBytes));
    QobuzCacheEntry entry;
    entry.setFileEntry(name);
    ASSERT_TRUE(registerQobuzCachedFile(name, entry));

    // One stream stays open while the threads come and go.
    const HSTREAM held = CreateBassStream(0, name, 0, 0, kDeckFlags);
    // This stream's use is the base count that keeps the entry alive below. Without it the threads
    // could drop the count to zero between rounds, and later opens would find nothing.
    ASSERT_NE(held, 0u);
    std::atomic<int> removals{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                // Threads 0 and 2 ask for the disk, 1 and 3 for memory, so both ways of opening
                // compete for the same count.
                const HSTREAM stream = CreateBassStream(i % 2, name, 0, 0, kDeckFlags);
                if (!stream || decode(stream, 1024).size() != 1024 * kChans)
                    ++failures;
                BASS_StreamFree(stream);
                // Every round gives back the use its open counted. A true here would mean that the
                // count had lost a use, since the held stream still has one.
                removals += releaseQobuzCachedFile(name) ? 1 : 0;
            }
        });
    }
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(removals.load(), 0);
    BASS_StreamFree(held);
    // After 40 opens and releases exactly one use must be left, so this single call is the one
    // that removes the entry and its file.
    EXPECT_TRUE(releaseQobuzCachedFile(name));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(TrackStreamFromQobuz, AnEntryThatCannotBeReadCountsNoUse)
{
    struct Case
    {
        const char *name;
        QString cacheName;
        bool fileBacked;
        QByteArray content; // of the cache file, or the memory block
    };
    const Case cases[] = {
        {"file missing", QStringLiteral("QOBUZ~missing"), true, QByteArray()},
        {"file not audio", QStringLiteral("QOBUZ~text"), true, QByteArray(3000, 'x')},
        {"no bytes in memory", QStringLiteral("QOBUZ~nothing"), false, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QobuzCacheEntry entry;
        if (c.fileBacked) {
            entry.setFileEntry(c.cacheName);
            // An entry can be registered before its file exists. The "file missing" case relies on
            // that and writes nothing.
            if (!c.content.isEmpty())
                test::writeFile(qobuzCacheFolder() + QLatin1Char('/') + c.cacheName, c.content);
        } else {
            entry.setMemoryEntry(c.cacheName, c.content.constData(), c.content.size(), false);
        }
        ASSERT_TRUE(registerQobuzCachedFile(c.cacheName, entry));
        EXPECT_EQ(CreateBassStream(0, c.cacheName, 0, 0, kDeckFlags), 0u);
        // No use was counted: a release has nothing to give back.
        EXPECT_FALSE(releaseQobuzCachedFile(c.cacheName));
        // The failed open leaves the entry registered, and the release without a use does not
        // remove it either.
        EXPECT_TRUE(isQobuzFileCached(c.cacheName));
    }
}

TEST_F(TrackStreamFromQobuz, IdsThatCannotNameACacheFileAreRefused)
{
    // A file of the bad name's target exists, so only the refusal keeps it out.
    test::writeFile(m_home.dataFolder() + QStringLiteral("/secret.wav"), tracks().aBytes);
    // One id climbs out of the cache folder, one is empty and one has 65 characters, which is too
    // long.
    const QString bad[] = {
        QStringLiteral("QOBUZ~../secret.wav"),
        QStringLiteral("QOBUZ~"),
        QStringLiteral("QOBUZ~") + QString(65, QLatin1Char('7')),
    };
    for (const QString &name : bad) {
        SCOPED_TRACE(name.toStdString());
        QobuzCacheEntry entry;
        EXPECT_EQ(entry.setFileEntry(name), 1);
        EXPECT_EQ(entry.setMemoryEntry(name, tracks().aBytes.constData(), tracks().aBytes.size(), false), 1);
        // The setters refused the name, so the entry was never filled, and registering it under
        // that name is refused as well.
        EXPECT_FALSE(registerQobuzCachedFile(name, entry));
        EXPECT_EQ(CreateBassStream(0, name, 0, 0, kDeckFlags), 0u);
    }
}

// Store tracks fed as their download would feed them.
class TrackStreamFromStore : public TrackStream
{
protected:
    // Destroying the managers drops their downloads, so a track id used in one test is unknown in
    // the next.
    void TearDown() override
    {
        BeatportManager::destroyInstance();
        BeatsourceManager::destroyInstance();
    }

    static void download(StoreStreamingManager *manager, int trackId, const QByteArray &bytes, qint64 size = -1)
    {
        manager->beginTrackDownload(trackId, size < 0 ? bytes.size() : size);
        // The bytes arrive in two pieces split at half the size; mid takes the rest, so an odd
        // length loses nothing. The download is left open, and a test that wants it to let go
        // calls endTrackDownload itself.
        manager->appendTrackDownload(trackId, bytes.left(bytes.size() / 2));
        manager->appendTrackDownload(trackId, bytes.mid(bytes.size() / 2));
    }

    static QStringList openingErrors(const test::LogCapture &log)
    {
        return log.linesStartingWith(QStringLiteral("CreateBassStream line 363 error:"));
    }
};

TEST_F(TrackStreamFromStore, EachServiceOpensItsOwnTracks)
{
    // Both services get the same id with different signals, so a mix-up between them would show in
    // the samples.
    download(BeatportManager::instance(), 5, tracks().bBytes);
    download(BeatsourceManager::instance(), 5, tracks().aBytes);
    struct Case
    {
        QString locator;
        const test::AudioBuffer *signal;
    };
    const Case cases[] = {
        {QStringLiteral("BEATSOURCE://5"), &tracks().a},
        {QStringLiteral("BEATPORT://5"), &tracks().b},
    };
    for (const Case &c : cases) {
        for (const int loadIntoMemory : {0, 1}) {
            SCOPED_TRACE(c.locator.toStdString() + (loadIntoMemory ? " in memory" : ""));
            const HSTREAM stream = CreateBassStream(loadIntoMemory, c.locator, 0, 0, kDeckFlags);
            EXPECT_TRUE(givesSignal(stream, *c.signal, kLaterFrame));
            // Checked after the later frame on purpose: the stream also has to seek back to the
            // beginning.
            EXPECT_TRUE(givesSignal(stream, *c.signal));
            BASS_StreamFree(stream);
        }
    }
}

TEST_F(TrackStreamFromStore, AStreamKeepsItsTrackAfterTheDownloadLetsGo)
{
    BeatportManager *beatport = BeatportManager::instance();
    download(beatport, 8, tracks().aBytes);
    const HSTREAM stream = CreateBassStream(0, QStringLiteral("BEATPORT://8"), 0, 0, kDeckFlags);
    // The download lets go before anything is compared, so the samples below can come only from
    // bytes the stream itself keeps in use.
    beatport->endTrackDownload(8);
    EXPECT_TRUE(givesSignal(stream, tracks().a, kLaterFrame));
    BASS_StreamFree(stream);

    // The stream was the track's last user: its bytes are gone.
    test::LogCapture log;
    EXPECT_EQ(CreateBassStream(0, QStringLiteral("BEATPORT://8"), 0, 0, kDeckFlags), 0u);
    EXPECT_EQ(openingErrors(log).size(), 1);
}

TEST_F(TrackStreamFromStore, ATrackNotReadyGivesNoStreamAndItsReaderIsHandedBack)
{
    test::LogCapture log;
    // No download has begun for this id, so the open fails after the manager has been asked, and
    // the reason goes to the log.
    EXPECT_EQ(CreateBassStream(0, QStringLiteral("BEATPORT://7"), 0, 0, kDeckFlags), 0u);
    EXPECT_EQ(openingErrors(log), QStringList{QStringLiteral("CreateBassStream line 363 error: \"Track is not ready\"")});

    // Had the reader stayed open, it would keep the track's bytes after its
    // download let go of them.
    BeatportManager *beatport = BeatportManager::instance();
    download(beatport, 7, tracks().aBytes);
    beatport->endTrackDownload(7);
    // The finished download has let go and no stream was opened in between, so any bytes still
    // found here would be held by the reader of the first attempt.
    EXPECT_EQ(CreateBassStream(0, QStringLiteral("BEATPORT://7"), 0, 0, kDeckFlags), 0u);
}

TEST_F(TrackStreamFromStore, APartialOrFailedDownloadEndsTheStreamEarly)
{
    const QByteArray &bytes = tracks().aBytes;
    // A third of the file is about one of its three seconds, roughly 44100 of 132300 frames.
    const int arrived = bytes.size() / 3;
    struct Case
    {
        const char *name;
        bool fails;
    };
    for (const Case &c : {Case{"bytes still coming", false}, Case{"download failed", true}}) {
        SCOPED_TRACE(c.name);
        BeatsourceManager *beatsource = BeatsourceManager::instance();
        beatsource->beginTrackDownload(3, bytes.size());
        beatsource->appendTrackDownload(3, bytes.left(arrived));
        const HSTREAM stream = CreateBassStream(0, QStringLiteral("BEATSOURCE://3"), 0, 0,
                                                BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        // These first 4096 frames have arrived in both cases, so the failure reported below hits a
        // stream that already works.
        EXPECT_TRUE(givesSignal(stream, tracks().a));
        if (c.fails)
            beatsource->failTrackDownload(3, 17, QStringLiteral("Connection lost"));
        // Decoding stops where the bytes stop (or at the failure), without waiting.
        std::vector<float> rest;
        // An empty block is the end: decode returns one when BASS has no more data or reports an
        // error.
        for (std::vector<float> block = decode(stream, 8192); !block.empty(); block = decode(stream, 8192))
            rest.insert(rest.end(), block.begin(), block.end());
        // The frames consumed by givesSignal above are added, as this loop continues from where
        // that check stopped.
        const size_t decodedFrames = kCompared + rest.size() / kChans;
        EXPECT_LT(decodedFrames, size_t(tracks().a.frames()));
        // Without a failure at least a quarter of the track must come out of the third that
        // arrived. A failure may cut decoding off earlier, so no lower bound is set for it.
        if (!c.fails) {
            EXPECT_GT(decodedFrames, size_t(tracks().a.frames() / 4));
        }
        BASS_StreamFree(stream);

        test::LogCapture log;
        const HSTREAM again = CreateBassStream(0, QStringLiteral("BEATSOURCE://3"), 0, 0, kDeckFlags);
        // Only the failed download has a fixed outcome for a new stream: none is opened, and the
        // log carries the message given to failTrackDownload.
        if (c.fails) {
            EXPECT_EQ(again, 0u);
            EXPECT_EQ(openingErrors(log),
                      QStringList{QStringLiteral("CreateBassStream line 363 error: \"Connection lost\"")});
        }
        BASS_StreamFree(again);
        // The next round begins a download with the same id and manager, so this one has to be
        // ended first.
        beatsource->endTrackDownload(3);
    }
}

TEST_F(TrackStreamFromStore, LocatorsWithoutANumberNeverReachAManager)
{
    // With no manager left, existingInstance below tells whether an open created one, because it
    // returns null instead of creating it.
    BeatportManager::destroyInstance();
    BeatsourceManager::destroyInstance();
    test::LogCapture log;
    // The whole rest of the locator has to be a number: letters, nothing, a trailing letter and a
    // decimal point are each refused before a manager is created, and without a log line.
    for (const char *locator : {"BEATPORT://abc", "BEATPORT://", "BEATSOURCE://12x", "BEATPORT://5.0"}) {
        SCOPED_TRACE(locator);
        EXPECT_EQ(CreateBassStream(0, QString::fromLatin1(locator), 0, 0, kDeckFlags), 0u);
        EXPECT_EQ(CreateBassStream(1, QString::fromLatin1(locator), 0, 0, kDeckFlags), 0u);
    }
    EXPECT_EQ(BeatportManager::existingInstance(), nullptr);
    EXPECT_EQ(BeatsourceManager::existingInstance(), nullptr);
    EXPECT_TRUE(openingErrors(log).isEmpty());
}

TEST_F(TrackStreamFromStore, ABeatsourceTrackNeverReachesBeatport)
{
    BeatportManager::destroyInstance();
    BeatsourceManager::destroyInstance();
    test::LogCapture log;
    EXPECT_EQ(CreateBassStream(0, QStringLiteral("BEATSOURCE://5"), 0, 0, kDeckFlags), 0u);
    // The open created the Beatsource manager and no Beatport one, which shows where the locator
    // was sent. Its single log line is there because the track was never downloaded.
    EXPECT_NE(BeatsourceManager::existingInstance(), nullptr);
    EXPECT_EQ(BeatportManager::existingInstance(), nullptr);
    EXPECT_EQ(openingErrors(log).size(), 1);
}

TEST_F(TrackStream, ALengthTheStreamReportsIsTakenWithoutMovingIt)
{
    const QString path = tracks().write(QStringLiteral("length.wav"), tracks().aBytes);
    const HSTREAM stream = CreateBassStream(0, path, 0, 0, kDeckFlags);
    ASSERT_NE(stream, 0u);
    // A position away from the start, so that a call which rewinds the stream or leaves it at the
    // end is noticed.
    const QWORD position = 1000 * kFrameBytes;
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, position, BASS_POS_BYTE));
    const QWORD expected = QWORD(tracks().a.frames()) * kFrameBytes;
    EXPECT_EQ(GetChannelLength(stream), expected);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), position);
    // Probing finds the same length and puts the position back.
    EXPECT_EQ(probeStreamLength(stream), expected);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), position);
    // Decoding also has to go on correctly after the probe, not just report the old position.
    EXPECT_TRUE(givesSignal(stream, tracks().a, 1000));
    BASS_StreamFree(stream);
    // The handle is no longer valid after the free, and a length that cannot be found is reported
    // as QWORD(-1).
    EXPECT_EQ(GetChannelLength(stream), QWORD(-1));
}

// A stream that accepts any position up to its end.
struct FakePositions
{
    QWORD end;
    QWORD position = 4096;
    // Switched off, the position query answers QWORD(-1), the BASS value for an error.
    bool positionKnown = true;
    int sets = 0;

    QWORD probe()
    {
        return probeStreamLength([this] { return positionKnown ? position : QWORD(-1); },
                                 [this](QWORD to) {
                                     // Counts refused attempts too, so a test can tell how early
                                     // the probe gave up.
                                     ++sets;
                                     // The end itself is accepted, so the last accepted position
                                     // equals the length.
                                     if (to > end)
                                         return false;
                                     position = to;
                                     return true;
                                 });
    }
};

TEST(StreamLengthProbe, FindsTheLastAcceptedPositionExactlyAndPutsThePositionBack)
{
    // The ends include an empty stream, whose length 0 must differ from the failure value, and
    // values just below, at and just above 1048576, where a search could be off by one.
    for (const QWORD end : {QWORD(3500000), QWORD(0), QWORD(1), QWORD(1048575), QWORD(1048576), QWORD(1048577),
                            QWORD(5 * 1048576 + 12345)}) {
        SCOPED_TRACE(end);
        FakePositions stream{end};
        // The starting position must not lie past the end: it is 0 for the empty stream, 1 for the
        // stream of one byte and 4096 for the longer ones.
        stream.position = std::min<QWORD>(end, 4096);
        const QWORD before = stream.position;
        EXPECT_EQ(stream.probe(), end);
        EXPECT_EQ(stream.position, before);
    }
}

TEST(StreamLengthProbe, GivesUpWhenThePositionIsUnknownOrCannotBeSet)
{
    FakePositions unknown{3500000};
    unknown.positionKnown = false;
    EXPECT_EQ(unknown.probe(), QWORD(-1));
    // A position that cannot be read could not be put back, so the probe has to give up before its
    // first move.
    EXPECT_EQ(unknown.sets, 0);

    // A stream that accepts no position at all, not even its start.
    int sets = 0;
    EXPECT_EQ(probeStreamLength([] { return QWORD(500); },
                                [&sets](QWORD) {
                                    ++sets;
                                    return false;
                                }),
              QWORD(-1));
    // One refused attempt is enough to give up, so a stream that cannot seek is not tried again
    // and again.
    EXPECT_EQ(sets, 1);
}

} // namespace
} // namespace dj::audio
