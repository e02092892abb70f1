/*
 * Tests the ring that a deck plays from: a window of four pages of decoded audio, filled by a
 * decoder thread while a reader takes frames out of it. Most tests write a track whose samples
 * tell their own position, open it, seek, wait until enough is decoded, then check each frame they
 * read. The wait matters, because a seek returns before the decoder has caught up and a read does
 * not wait but gives silence for what is not there yet. Cue blocks and the reserve hold audio
 * apart from the window, so they outlast a jump. The last tests run reader and decoder against
 * each other.
 */
#include "audio/deck/bass_circular_buffer.h"

#include "audio/deck/recording_circular_buffer.h"
#include "audio/tags/tags_management.h"
#include "online/store/beatport_manager.h"
#include "audio/tracks/track_load_manager.h"
#include "platform/audio/bass.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"
#include "tests/support/thread_wakes.h"
#include "tests/support/test_seed.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QStringList>

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// Window positions in these tests are counted in pages, because the window moves by whole pages.
constexpr qint64 kPage = BassCircularBuffer::kPageFrames;
constexpr int kRate = 44100;

// The counter signal: frame f holds counterAt(f) on the left and its negative
// on the right, so every frame tells its position and silence is told apart.
float counterAt(qint64 frame)
{
    // Frame 0 gives 1 / 2^21, not zero, and the largest value is 0.5. Both are exact in a float,
    // so frames can be compared with ==. The signal repeats after 1,048,576 frames, which is
    // longer than the longest track here, so no two frames of a track are alike.
    return float((frame % (1 << 20)) + 1) / float(1 << 21);
}

test::AudioBuffer counter(qint64 frames, int channels = 2)
{
    test::AudioBuffer buffer;
    buffer.sampleRate = kRate;
    buffer.channels = channels;
    buffer.samples.resize(int(frames * channels));
    for (qint64 f = 0; f < frames; ++f) {
        // Even channels carry the counter and odd ones its negative. A mono file has the positive
        // side only.
        for (int c = 0; c < channels; ++c)
            buffer.samples[int(f * channels + c)] = c % 2 == 0 ? counterAt(f) : -counterAt(f);
    }
    return buffer;
}

bool isSilence(const float *frame)
{
    return frame[0] == 0.0f && frame[1] == 0.0f;
}

bool isFrame(const float *frame, qint64 position, bool mono = false)
{
    // A mono track comes out with the same value on both channels, so the sign on the right is not
    // turned.
    return frame[0] == counterAt(position) && frame[1] == (mono ? 1 : -1) * counterAt(position);
}

// Each of count frames is the track's frame at its position, or (when
// allowed) silence; frames outside the track are always silence.
::testing::AssertionResult framesAre(const std::vector<float> &frames, qint64 first, int count, qint64 length,
                                     bool silenceAllowed = false, bool mono = false)
{
    // Stops at the first wrong frame and names it. With first = -100 and count = 300, the first
    // 100 frames must be silent and the rest must be frames 0 to 199. The length need not be the
    // real one: 0 demands silence throughout, and a smaller value demands silence from there on.
    for (int i = 0; i < count; ++i) {
        const float *frame = frames.data() + 2 * i;
        const qint64 position = first + i;
        const bool inTrack = position >= 0 && position < length;
        if (inTrack ? isFrame(frame, position, mono) || (silenceAllowed && isSilence(frame)) : isSilence(frame))
            continue;
        return ::testing::AssertionFailure() << "frame " << position << " holds " << frame[0] << ", " << frame[1]
                                             << (inTrack ? "" : " outside the track");
    }
    return ::testing::AssertionSuccess();
}

// Gives each test its own directory, ring and list of file errors, with helpers that write a
// track, open it, seek and read.
class BassCircularBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 is BASS's "no sound" device, so no sound card is needed. BASS_Init fails when
        // an earlier test has already initialised it, and then it only has to be selected.
        if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        // Queued to the test's thread, as to a deck.
        QObject::connect(&ring, &BassCircularBuffer::sendFileError, &m_receiver,
                         [this](const QString &message) { fileErrors << message; });
    }

    QString write(const QString &name, const test::AudioBuffer &buffer)
    {
        const QString path = home.path(name);
        // 32-bit float samples come back from the file bit for bit, which the exact comparisons
        // need.
        EXPECT_TRUE(test::writeWav(path, buffer, test::WavFormat::Float32));
        return path;
    }

    // Opens a counter track of `frames` frames.
    void openCounter(qint64 frames, int channels = 2)
    {
        m_path = write(QStringLiteral("counter.wav"), counter(frames, channels));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(ring.open(m_path, false)) << ring.errorText().toStdString();
    }

    // Moves the reader and waits until `frames` frames from there are decoded.
    void seekAndWait(qint64 position, qint64 frames = 1)
    {
        // The second argument says whether the audio at the old position is kept in the reserve.
        // The wait can succeed only for frames that lie inside both the window and the track, so
        // near the end a caller must ask for no more than are left.
        ring.seekTo(position, false);
        ASSERT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() >= frames; }))
            << "nothing decoded at " << position;
    }

    std::vector<float> read(int count)
    {
        // Filled with 1.0, which is neither silence nor a counter value, since those stop at 0.5.
        // A frame that the ring leaves unwritten therefore fails the check.
        std::vector<float> frames(size_t(count) * 2, 1.0f);
        EXPECT_EQ(ring.readFrames(frames.data(), count), count);
        return frames;
    }

    test::TempHome home;
    QObject m_receiver;
    // Filled only while the test's thread handles its events, so a test has to wait for an error
    // and not look right after a read.
    QStringList fileErrors;
    // Declared after the directory, the receiver and the error list, so it is destroyed before
    // them.
    BassCircularBuffer ring;
    QString m_path;
};

TEST_F(BassCircularBufferTest, OpensATrackAndPlaysItForwardsThroughTheWindow)
{
    const qint64 length = 400000;
    openCounter(length);
    EXPECT_EQ(ring.lengthInFrames(), length);
    EXPECT_EQ(ring.sampleRate(), kRate);
    EXPECT_EQ(ring.channels(), 2);
    EXPECT_EQ(ring.path(), m_path);

    const int block = 4410;
    qint64 lastWindow = 0;
    for (qint64 position = 0; position < length; position += block) {
        // The last block is shorter: 90 blocks cover 396,900 frames, which leaves 3,100.
        const int count = int(std::min<qint64>(block, length - position));
        ASSERT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() >= count; })) << position;
        // Taken before the read, because the read itself may move the window.
        const qint64 window = ring.windowStart();
        ASSERT_TRUE(framesAre(read(count), position, count, length));
        // Forward play never goes back; a read in the last page moves the
        // window on while three pages still fit before the end.
        EXPECT_GE(ring.windowStart(), lastWindow);
        // Pages in the window count from 0, so 3 is the last. It is the last frame of the block
        // that decides.
        const bool inLastPage = (position + count - 1 - window) / kPage == 3;
        EXPECT_EQ(ring.windowStart(), inLastPage && window + 3 * kPage < length ? window + kPage : window)
            << position;
        lastWindow = ring.windowStart();
    }
    // From page 3 the window could still move, since six pages end before 400,000 frames. From
    // page 4 it could not, since seven pages do not.
    EXPECT_EQ(lastWindow, 4 * kPage);
}

TEST_F(BassCircularBufferTest, ReadsBeforeTheStartAndPastTheEndAreSilence)
{
    const qint64 length = 100000;
    openCounter(length);
    // The reader may stand before the track. The frames up to the start count as buffered, and
    // reading 300 from -100 ends at 200.
    seekAndWait(-100, 200);
    EXPECT_TRUE(framesAre(read(300), -100, 300, length));
    EXPECT_EQ(ring.readPosition(), 200);

    seekAndWait(length - 50, 50);
    EXPECT_TRUE(framesAre(read(100), length - 50, 100, length));
    // The position stops at the track's end: 100 frames read from 50 before it do not carry it 50
    // beyond. Further reads give silence and leave it there.
    EXPECT_EQ(ring.readPosition(), length);
    EXPECT_TRUE(framesAre(read(100), length, 100, length));
    EXPECT_EQ(ring.readPosition(), length);
    EXPECT_EQ(ring.framesBufferedAhead(), 0);
}

TEST_F(BassCircularBufferTest, AFarJumpRecentresTheWindowAndANearOneMovesItPageByPage)
{
    const qint64 length = 1000000;
    openCounter(length);
    // Each case starts from a window just opened at the track's start.
    const struct
    {
        // The window is where windowStart() must stand after both seeks. In a short move it
        // follows page by page until the reader is in its second page, so a reader in page 14
        // gives window 13. Page 15 would ask for window 14, but three pages on from 13 is already
        // past the end, so it stays. A far jump starts over at the target's own page, which is how
        // the last case reaches 15.
        qint64 from, to, window;
    } cases[] = {
        {0, 4 * kPage, 4 * kPage},             // four pages away: starts over there
        {0, 4 * kPage - 1, 2 * kPage},         // within reach: two pages on, the reader in the second
        {4 * kPage, 4 * kPage - 1, 3 * kPage}, // one page back
        {8 * kPage, 5 * kPage, 5 * kPage},     // three pages back
        {8 * kPage, 4 * kPage, 4 * kPage},     // four pages back: starts over there
        {4 * kPage, -500, 0},                  // before the track: the window holds its start
        {12 * kPage, 14 * kPage + 5, 13 * kPage},
        {13 * kPage, 15 * kPage + 5, 13 * kPage}, // the window never moves past the end
        {0, length - 10, 15 * kPage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ASSERT_TRUE(ring.open(m_path, false));
        ring.seekTo(c.from, false);
        ring.seekTo(c.to, false);
        // Checked without a wait, because seekTo() moves the window itself and only the decoding
        // comes later.
        EXPECT_EQ(ring.windowStart(), c.window);
        // Ten frames before the end only ten can be buffered, so waiting for 100 would run out of
        // time.
        seekAndWait(c.to, std::min<qint64>(100, length - c.to));
        EXPECT_TRUE(framesAre(read(10), c.to, 10, length));
    }
}

TEST_F(BassCircularBufferTest, AMonoTrackPlaysOnBothChannels)
{
    const qint64 length = 150000;
    openCounter(length, 1);
    EXPECT_EQ(ring.channels(), 1);
    EXPECT_EQ(ring.lengthInFrames(), length);
    // The 1,000 frames lie half before and half after a page border, so both pages must have been
    // filled from the mono file.
    seekAndWait(kPage - 500, 1000);
    EXPECT_TRUE(framesAre(read(1000), kPage - 500, 1000, length, false, true));
}

TEST_F(BassCircularBufferTest, ATrackThatCannotBePlayedIsRefusedWithItsReason)
{
    // Valid audio, refused only for its number of channels. The other two files cannot be read as
    // audio at all and share one message.
    const QString sixChannels = write(QStringLiteral("surround.wav"), counter(1000, 6));
    const QString garbage = home.path(QStringLiteral("garbage.mp3"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const struct
    {
        QString path;
        const char *error;
    } cases[] = {
        {sixChannels, "Channels number not supported."},
        {garbage, "Unsupported file format."},
        {home.path(QStringLiteral("missing.wav")), "Unsupported file format."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(ring.open(c.path, false));
        EXPECT_EQ(ring.errorText().toStdString(), c.error);
        float frames[20];
        // A ring without a track delivers 0 frames, where an open one fills the whole block, with
        // silence if need be. Seeking is refused as well.
        EXPECT_EQ(ring.readFrames(frames, 10), 0);
        EXPECT_FALSE(ring.seekTo(0, false));
        EXPECT_EQ(ring.lengthInFrames(), 0);
        // A failed open holds nothing: tag writes may go to the file.
        EXPECT_FALSE(TagsManagement::instance()->isFileInUse(c.path));
    }
}

TEST_F(BassCircularBufferTest, APlayingFileIsInUseUntilClosedUnlessHeldInMemory)
{
    openCounter(1000);
    // Opening marks the file as in use and closing gives it free again, which is what tells
    // TagsManagement whether tags may be written to it.
    EXPECT_TRUE(TagsManagement::instance()->isFileInUse(m_path));
    ring.close();
    EXPECT_FALSE(TagsManagement::instance()->isFileInUse(m_path));
    EXPECT_EQ(ring.path(), QString());
    EXPECT_EQ(ring.lengthInFrames(), 0);

    TrackLoadManager loader;
    bool loaded = false;
    QObject::connect(&loader, &TrackLoadManager::done, [&](const QString &, bool success, const QString &) {
        loaded = success;
    });
    loader.request(m_path, 0);
    ASSERT_TRUE(loader.contains(m_path));
    // The loader reads the file on its own thread; once it is in memory the file is free.
    ASSERT_TRUE(test::waitFor([&] { return loaded; }));
    // With true the ring may play the copy that the loader holds in memory. It then has no need of
    // the file, which stays free for tag writes.
    ASSERT_TRUE(ring.open(m_path, true));
    EXPECT_FALSE(TagsManagement::instance()->isFileInUse(m_path));
    ring.close();
    // Released only after the ring is closed, so the loader's copy stays for as long as the ring
    // may read from it.
    loader.release(0);
}

TEST_F(BassCircularBufferTest, ACueBlockPlaysAtOnceAfterAJump)
{
    const qint64 length = 600000;
    const qint64 cue = 500000;
    openCounter(length);
    // The length counts to each side of the cue. With the cue at 500,000 the block covers frames
    // 499,488 to 500,511, which are the 1,024 frames read below.
    ring.setCueBlockLength(512);
    // Cue blocks are numbered from 0 to kCueBlocks - 1, so kCueBlocks itself is refused.
    EXPECT_FALSE(ring.requestCueBlock(cue, BassCircularBuffer::kCueBlocks));
    EXPECT_TRUE(ring.requestCueBlock(cue, 3));
    ASSERT_TRUE(test::waitFor([&] { return ring.cueBlockReady(3); }));
    // Asking for the audio the block holds changes nothing.
    EXPECT_FALSE(ring.requestCueBlock(cue, 3));
    EXPECT_TRUE(ring.cueBlockReady(3));

    // The pages around the cue can no longer be decoded: what plays there
    // comes from the cue block alone, and after it silence.
    QFile::resize(m_path, 100);
    ring.seekTo(cue - 512, false);
    EXPECT_TRUE(framesAre(read(1024), cue - 512, 1024, length));
    // Silence is allowed here, not demanded: each frame after the block is either the right one or
    // silent.
    EXPECT_TRUE(framesAre(read(1024), cue + 512, 1024, length, true));
}

// Cue requests made together are all served; with nothing left to decode the
// decoder then sleeps until the next request or read.
TEST_F(BassCircularBufferTest, CueRequestsMadeTogetherAreAllServedAndTheDecoderThenSleeps)
{
    openCounter(600000);
    // Waits for the whole window, so that the cue blocks are the only work left for the decoder.
    seekAndWait(0, BassCircularBuffer::kWindowFrames);
    ring.setCueBlockLength(512);
    const int requests = 5;
    // All five are asked for before the first wait, with cues from 300,000 to 500,000, so that
    // requests come in while the decoder is still busy with others. One that got lost would let
    // the wait below run out.
    for (int i = 0; i < requests; ++i)
        EXPECT_TRUE(ring.requestCueBlock(300000 + 50000 * i, i));
    ASSERT_TRUE(test::waitFor([&] {
        for (int i = 0; i < requests; ++i) {
            if (!ring.cueBlockReady(i))
                return false;
        }
        return true;
    }));

    const std::vector<pid_t> decoders = test::threadsNamed("dj::audio::BassCircularBuffer");
    // The thread is found by its name, and only this test's ring may have one. With two, the count
    // below could belong to the wrong decoder.
    ASSERT_EQ(decoders.size(), 1u);
    // Gives the decoder time to go to sleep after the last block, before the first count is taken.
    QThread::msleep(50);
    const long before = test::voluntarySwitches(decoders.front());
    QThread::msleep(300);
    const long after = test::voluntarySwitches(decoders.front());
    ASSERT_GE(before, 0);
    // A thread gives up the processor of its own accord each time it goes to sleep. One such
    // switch in 300 ms is let through, while a decoder polling every 10 ms would make about 30.
    EXPECT_LE(after - before, 1) << "the decoder kept waking with nothing to do";
}

TEST_F(BassCircularBufferTest, AJumpKeepsTheOldAudioInTheReserve)
{
    const qint64 length = 600000;
    openCounter(length);
    const qint64 from = kPage + 1000;
    // The window still starts at page 0, so 3 * kPage - 1000 frames reach from the reader to its
    // end. All of them must be decoded before the jump, because the reserve can keep only what is
    // there.
    seekAndWait(from, 3 * kPage - 1000);
    EXPECT_FALSE(ring.hasReserve());
    ASSERT_TRUE(ring.seekTo(400000, true));
    EXPECT_EQ(ring.readPosition(), 400000);
    ASSERT_TRUE(ring.hasReserve());
    // A second jump keeps the reserve it has.
    ring.seekTo(450000, true);

    std::vector<float> frames(2 * 1000);
    // Follows the reserve from the old position. The reader itself is at the new one by now, and
    // reading the reserve does not depend on it.
    qint64 position = from;
    int got = 0;
    // readReserve() returns how many frames it gave, and 0 once the reserve is used up. By then
    // hasReserve() is false too.
    while ((got = ring.readReserve(frames.data(), 1000)) > 0) {
        ASSERT_TRUE(framesAre(frames, position, got, length));
        position += got;
    }
    // The rest of the window from the old position: three pages less 1000 frames.
    EXPECT_EQ(position, 4 * kPage);
    EXPECT_FALSE(ring.hasReserve());

    seekAndWait(from, 1000);
    // A jump of 5,000 frames stays inside the window and still makes a reserve when asked to.
    // clearReserve() then drops it unread.
    ring.seekTo(from + 5000, true);
    EXPECT_TRUE(ring.hasReserve());
    ring.clearReserve();
    EXPECT_FALSE(ring.hasReserve());
    EXPECT_EQ(ring.readReserve(frames.data(), 1000), 0);
}

TEST_F(BassCircularBufferTest, FramesBufferedAheadCountsTheDecodedFramesFromTheReader)
{
    const qint64 length = 300000;
    openCounter(length);
    // The count runs from the reader to the end of the window or of the track, whichever comes
    // first. Frames before the start are included, so -200 gives 200 more than the whole window.
    // Past the end it is 0, not negative.
    const struct
    {
        qint64 position, ahead;
    } cases[] = {
        {0, 4 * kPage},
        {1000, 4 * kPage - 1000},
        {-200, 4 * kPage + 200},
        {length - 100, 100},
        {length, 0},
        {length + 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        ring.seekTo(c.position, false);
        EXPECT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() == c.ahead; }))
            << ring.framesBufferedAhead();
    }
}

TEST_F(BassCircularBufferTest, ReadingAtAFractionalPositionInterpolates)
{
    const double frequency = 440.0;
    const float amplitude = 0.5f;
    const QString path = write(QStringLiteral("sine.wav"), test::makeSine(frequency, 5.0, kRate, 2, amplitude));
    ASSERT_TRUE(ring.open(path, false));
    for (const double position : {1000.0, 1000.25, 1000.5, 1000.75, 70000.1, 131071.6, 131072.49}) {
        SCOPED_TRACE(position);
        // Starting ten frames early with 20 decoded puts frames on both sides of the position: for
        // 1000.25 these are 990 to 1009.
        seekAndWait(qint64(position) - 10, 20);
        float out[2] = {9.0f, 9.0f};
        ASSERT_TRUE(ring.readFrameAt(out, position));
        const double expected = amplitude * std::sin(2.0 * M_PI * frequency * position / kRate);
        // The sine changes by up to 0.031 from one frame to the next, so taking the nearest frame
        // could be off by nearly 0.016. The limit of 1e-3 is met only by a value worked out
        // between frames.
        EXPECT_NEAR(out[0], expected, 1e-3);
        EXPECT_NEAR(out[1], expected, 1e-3);
    }
    ring.close();
    float out[2];
    EXPECT_FALSE(ring.readFrameAt(out, 1000.0));
}

TEST_F(BassCircularBufferTest, AVanishedFileIsReportedAndPlaysSilence)
{
    const qint64 length = 600000;
    openCounter(length);
    seekAndWait(0, 4 * kPage);
    // Emptied before it is removed, because on Unix a removed file can still be read through a
    // handle that is already open.
    QFile::resize(m_path, 0);
    QFile::remove(m_path);

    // Far outside the decoded window, so the decoder has to go back to the file.
    ring.seekTo(500000, false);
    ASSERT_TRUE(test::waitFor([&] { return !fileErrors.isEmpty(); }));
    // Exactly one message, although more than one page can no longer be read.
    EXPECT_EQ(fileErrors, QStringList{QStringLiteral("File %1 could not be read").arg(m_path)});
    // A length of 0 makes the check demand silence in each of the 4,096 frames.
    EXPECT_TRUE(framesAre(read(4096), 500000, 4096, 0));
    // What was decoded before stays playable.
    ring.seekTo(1000, false);
    // No wait comes before this read: the pages at the start must have outlasted the jump away and
    // back.
    EXPECT_TRUE(framesAre(read(4096), 1000, 4096, length));
}

TEST_F(BassCircularBufferTest, AFileCutShortWhilePlayingPlaysSilenceForWhatItNoLongerHolds)
{
    const qint64 length = 600000;
    // One length cuts the file inside its first page, the other far into the track.
    for (const qint64 held : {qint64(1000), qint64(300000)}) {
        SCOPED_TRACE(held);
        openCounter(length);
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const test::WavContent wav = test::parseWav(file.readAll());
        file.close();
        ASSERT_TRUE(wav.valid);
        // Decoded far from the start, then the file loses all but `held` frames.
        seekAndWait(500000, length - 500000);
        // A frame is two floats, 8 bytes, so 1,000 frames keep 8,000 bytes after the header. The
        // header stays as it was, and the ring goes on giving the full length.
        ASSERT_TRUE(QFile::resize(m_path, wav.dataOffset + held * 8));
        EXPECT_EQ(ring.lengthInFrames(), length);
        for (const qint64 position : {qint64(0), held - 1000, held + 1000}) {
            SCOPED_TRACE(position);
            ring.seekTo(position, false);
            // With 300,000 frames held, position 299,000 has 1,000 left to decode and 301,000 has
            // none. Without the clamp the second would be negative, and the first position would
            // ask for far more than the 4,096 that are read.
            const qint64 decodable = std::clamp<qint64>(held - position, 0, 4096);
            ASSERT_TRUE(test::waitFor([&] { return ring.framesBufferedAhead() >= decodable; }));
            // What the file still holds plays; after it, silence.
            EXPECT_TRUE(framesAre(read(4096), position, 4096, held));
        }
        // A file that is only shorter is not reported, unlike the emptied and removed one in the
        // test above.
        EXPECT_TRUE(fileErrors.isEmpty());
    }
}

TEST_F(BassCircularBufferTest, AStreamedTrackWhoseBytesStopPlaysSilenceWithoutWaiting)
{
    const QByteArray bytes = test::readFile(write(QStringLiteral("streamed.wav"), counter(300000)));
    BeatportManager *beatport = BeatportManager::instance();

    // A download that has a size but never delivers a byte cannot be opened.
    beatport->beginTrackDownload(41, bytes.size());
    // The size is known but no bytes have come. The open has to fail and not wait for them.
    EXPECT_FALSE(ring.open(QStringLiteral("BEATPORT://41"), false));
    EXPECT_EQ(ring.errorText(), QStringLiteral("Unsupported file format."));
    beatport->endTrackDownload(41);

    // One that fails after its first third plays what arrived, then silence.
    beatport->beginTrackDownload(42, bytes.size());
    // About the first 100,000 of the 300,000 frames arrive, header included, which is enough to
    // open the track and play its start.
    beatport->appendTrackDownload(42, bytes.left(bytes.size() / 3));
    ASSERT_TRUE(ring.open(QStringLiteral("BEATPORT://42"), false)) << ring.errorText().toStdString();
    const qint64 length = ring.lengthInFrames();
    EXPECT_GT(length, 0);
    seekAndWait(0, 4096);
    EXPECT_TRUE(framesAre(read(4096), 0, 4096, length));
    beatport->failTrackDownload(42, 17, QStringLiteral("Connection lost"));
    // Half of the 4,096 frames belong to the part that never came and half lie past the end. The
    // first half may be silent, the second must be.
    ring.seekTo(length - 2048, false);
    EXPECT_TRUE(framesAre(read(4096), length - 2048, 4096, length, true));
    // The ring reads from the download, so it is closed before the download is ended and the
    // manager destroyed.
    ring.close();
    beatport->endTrackDownload(42);
    BeatportManager::destroyInstance();
    EXPECT_TRUE(fileErrors.isEmpty());
}

TEST_F(BassCircularBufferTest, PlaysTheDeckRecordingWhileItGoesOn)
{
    RecordingCircularBuffer recorder(QStringLiteral("CircularRecordingDeck1"), nullptr, nullptr);
    recorder.setRecording(true);
    const test::AudioBuffer audio = counter(400000);
    // Feeds the recorder frames from up to but not including to, in blocks of 4,096 as a running
    // deck would. A frame is 8 bytes, and the last block is shorter: the first 300,000 frames end
    // with one of 992.
    const auto record = [&](qint64 from, qint64 to) {
        for (qint64 f = from; f < to; f += 4096) {
            const qint64 frames = std::min<qint64>(4096, to - f);
            recorder.receiveRecordBuffer(
                QByteArray(reinterpret_cast<const char *>(audio.samples.constData() + 2 * f), int(frames * 8)));
        }
    };
    record(0, 300000);
    ring.openRecording(QStringLiteral("CircularRecordingDeck1"), &recorder, 48000);
    EXPECT_EQ(ring.path(), QStringLiteral("CircularRecordingDeck1"));
    // The rate is the one handed to openRecording(), not the 44,100 of the counter signal.
    EXPECT_EQ(ring.sampleRate(), 48000);
    EXPECT_EQ(ring.channels(), 2);
    EXPECT_EQ(ring.lengthInFrames(), 300000);
    // Older audio comes back from the recorder's file, the latest from its memory.
    for (const qint64 position : {qint64(1000), 2 * kPage + 7, qint64(300000 - 1000)}) {
        SCOPED_TRACE(position);
        seekAndWait(position, 1000);
        // At the last position only 1,000 frames are left, so the second half of this read must be
        // silent.
        EXPECT_TRUE(framesAre(read(2000), position, 2000, 300000));
    }
    // What is recorded meanwhile becomes playable, also in a page read in part before.
    seekAndWait(4 * kPage + 1000, 300000 - 4 * kPage - 1000);
    record(300000, 400000);
    // The length follows the recorder without the ring being opened again.
    EXPECT_EQ(ring.lengthInFrames(), 400000);
    for (const qint64 position : {qint64(4 * kPage + 1000), qint64(320000), qint64(400000 - 500)}) {
        SCOPED_TRACE(position);
        seekAndWait(position, std::min<qint64>(4000, 400000 - position));
        EXPECT_TRUE(framesAre(read(4000), position, 4000, 400000));
    }
    // The recorder is local to this test and is destroyed before the ring, which belongs to the
    // fixture. The ring has to let go of it first.
    ring.close();
    EXPECT_EQ(ring.lengthInFrames(), 0);
}

TEST_F(BassCircularBufferTest, AStopRampSlowsTheTrackToStandstillAtItsOwnRate)
{
    // 500 ms at 48 kHz: the speed falls as sqrt(1 - t / T) over 24,000 frames,
    // which moves the track by two thirds of them, and the end fades out.
    const int rate = 48000;
    const QString path = write(QStringLiteral("sine48.wav"), test::makeSine(440.0, 1.0, rate));
    ASSERT_TRUE(ring.open(path, false));
    // The ramp passes over 16,000 frames from frame 1,000, so 30,000 decoded frames keep it from
    // running into silence.
    seekAndWait(0, 30000);
    // Moves the reader to 1,000, so the end position shows that the ramp starts where the reader
    // is and not at 0.
    read(1000);
    setBrakingTimes(0, 500);
    ring.setRampState(true);

    std::vector<float> out;
    std::vector<float> block(512 * 2);
    // 24,000 frames fill 47 blocks of 512. The limit of 100 keeps a ramp that does not finish from
    // hanging the test.
    for (int i = 0; i < 100 && ring.isRamping(false); ++i) {
        ASSERT_EQ(ring.readRamped(block.data(), 512, false), 512);
        out.insert(out.end(), block.begin(), block.end());
    }
    // The braking times are set outside the ring, so they are put back for the tests that follow.
    setBrakingTimes(0, 0);
    EXPECT_FALSE(ring.isRamping(false));
    // 1,000 + 16,000 = 17,000, give or take two frames.
    EXPECT_NEAR(double(ring.readPosition()), 1000 + 24000 * 2.0 / 3.0, 2.0);
    ASSERT_GE(out.size(), size_t(24000 * 2));
    float tail = 0.0f;
    // Starts at the last frame of the ramp, number 23,999, and runs to the end of the last block,
    // so it covers the frames after standstill as well.
    for (size_t i = 2 * 24000 - 2; i < out.size(); ++i)
        tail = std::max(tail, std::abs(out[i]));
    EXPECT_LT(tail, 1e-3f);

    ring.close();
    EXPECT_EQ(ring.readRamped(block.data(), 512, false), 0);
}

TEST_F(BassCircularBufferTest, ReadsAllocateNothingOnceDecoding)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const qint64 length = 600000;
    openCounter(length);
    ring.setCueBlockLength(1024);
    seekAndWait(0, 4 * kPage);
    std::vector<float> frames(2 * 2048);
    // Makes the calls a playing deck makes, at positions from 1,000 frames before the track to
    // nearly 1,000 after it. The seed fixes the order, so a run can be repeated.
    const auto readAround = [&](int seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < 200; ++i) {
            const qint64 position = qint64(random() % (length + 2000)) - 1000;
            ring.seekTo(position, i % 3 == 0);
            ring.readFrames(frames.data(), 2048);
            float out[2];
            ring.readFrameAt(out, position + 0.3);
            ring.readReserve(frames.data(), 512);
            if (i % 7 == 0)
                ring.clearReserve();
            ring.requestCueBlock(position, i % BassCircularBuffer::kCueBlocks);
            ring.framesBufferedAhead();
            ring.hasReserve();
            ring.lengthInFrames();
            // The braking ramp's reads go through the ring too.
            ring.setRampState(i % 2 == 1);
            ring.readRamped(frames.data(), 1024, i % 2 == 0);
            ring.isRamping(i % 2 == 0);
            ring.averageRampSpeed(512, i % 2 == 0);
        }
    };
    setBrakingTimes(300, 300);
    // A first round outside the count, so that whatever is set up only once is already done. The
    // second round takes another seed and so other positions.
    readAround(1);
    const test::AllocationCount count;
    {
        // Counts until the end of this block, which keeps the setup before it and the checks after
        // it out of the total.
        const test::CountAllocationsHere counting;
        readAround(2);
    }
    setBrakingTimes(0, 0);
    EXPECT_EQ(count.total(), 0);
}

// The decoder and a reader that jumps at random meet for a few seconds: every
// frame read is the track's frame at its position, or silence.
TEST_F(BassCircularBufferTest, AReaderJumpingAtRandomGetsTheRightAudioOrSilence)
{
    // Printed at the end with the totals, so that a failing run can be repeated with the same
    // jumps.
    const quint32 seed = test::testSeed();
    const qint64 length = 700000;
    openCounter(length);
    ring.setCueBlockLength(1024);

    std::atomic<bool> failed{false};
    std::atomic<qint64> audioFrames{0};
    std::atomic<qint64> silentFrames{0};
    std::thread reader([&] {
        std::mt19937 random(seed);
        std::vector<float> frames(2 * 8192);
        // Silence is accepted from the window, which may not be decoded yet, but not from the
        // reserve, which holds only audio that was there at the jump. Only the first wrong frame
        // is reported, since one mistake could spoil thousands.
        const auto check = [&](qint64 first, int count, bool reserve) {
            for (int i = 0; i < count; ++i) {
                const float *frame = frames.data() + 2 * i;
                const qint64 position = first + i;
                const bool inTrack = position >= 0 && position < length;
                if (inTrack && isFrame(frame, position))
                    audioFrames.fetch_add(1, std::memory_order_relaxed);
                else if (isSilence(frame) && !reserve)
                    silentFrames.fetch_add(1, std::memory_order_relaxed);
                else if (!failed.exchange(true))
                    ADD_FAILURE() << "frame " << position << " holds " << frame[0] << ", " << frame[1];
            }
        };
        // The track position of the next frame the reserve will give. Reserve reads do not tell
        // their position, so the test has to count along.
        qint64 reserveNext = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < deadline && !failed) {
            // Read before the seek, because the reserve starts at the place being left. A reserve
            // that already exists is kept by the jump, and reserveNext then stays as well.
            const qint64 from = ring.readPosition();
            const qint64 to = qint64(random() % (length + 20000)) - 10000;
            const bool keep = random() % 2 == 0;
            if (keep && !ring.hasReserve() && from >= 0 && from < length)
                reserveNext = from;
            ring.seekTo(to, keep);
            if (random() % 4 == 0)
                ring.requestCueBlock(qint64(random() % length), int(random() % BassCircularBuffer::kCueBlocks));
            // Play on from there for a while, in blocks of varying size.
            const int blocks = int(random() % 64);
            for (int b = 0; b < blocks; ++b) {
                // Read before readFrames(), which moves the position on by what it gives.
                const qint64 first = ring.readPosition();
                const int count = 1 + int(random() % 8192);
                ring.readFrames(frames.data(), count);
                check(first, count, false);
                if (random() % 8 == 0) {
                    // Without a reserve this gives 0 frames, so check() does nothing and
                    // reserveNext does not move.
                    const int got = ring.readReserve(frames.data(), 1 + int(random() % 4096));
                    check(reserveNext, got, true);
                    reserveNext += got;
                }
            }
            if (random() % 8 == 0) {
                // The value itself is not checked here. The call is made so that it also meets the
                // decoder at work.
                const double position = double(random() % length) + 0.25;
                float out[2];
                ring.readFrameAt(out, position);
            }
            if (random() % 16 == 0) {
                ring.clearReserve();
                reserveNext = -1;
            }
        }
    });
    reader.join();
    std::printf("seed %u: %lld frames of audio, %lld of silence\n", seed, qlonglong(audioFrames.load()),
                qlonglong(silentFrames.load()));
    EXPECT_FALSE(failed);
    // Silence alone would pass every check above, so some real audio must have come through.
    EXPECT_GT(audioFrames.load(), 0);
}

// A reader that goes on reading while the ring is closed and opened again
// gets whole runs of consecutive frames or silence, and never waits.
TEST_F(BassCircularBufferTest, ClosingWaitsForTheReaderAndReadsThenStop)
{
    const qint64 length = 300000;
    openCounter(length);
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        std::vector<float> frames(2 * 512);
        while (!stop) {
            std::fill(frames.begin(), frames.end(), 0.0f);
            // Gives 0 while the ring is closed, and the loop below then checks nothing.
            const int got = ring.readFrames(frames.data(), 512);
            for (int i = 1; i < got; ++i) {
                const float *previous = frames.data() + 2 * (i - 1);
                const float *frame = frames.data() + 2 * i;
                // Neighbouring frames differ by exactly 1 / 2^21, without rounding, and the track
                // is too short for the counter to wrap. The positions are not compared, because
                // the other thread may reopen the ring between the read and the question.
                const bool follows = frame[0] == previous[0] + 1.0f / float(1 << 21) && frame[1] == -frame[0];
                if (!follows && !isSilence(frame) && !isSilence(previous) && !failed.exchange(true))
                    ADD_FAILURE() << "frame " << i << " holds " << frame[0] << " after " << previous[0];
            }
            // Goes back to the start at the end of the track, as the reader would otherwise get
            // nothing but silence from there on.
            if (got > 0 && ring.readPosition() >= length)
                ring.seekTo(0, false);
            // Counts empty reads too, so it goes on rising while the ring is closed and shows that
            // the reader is not stuck.
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const int before = reads.load();
        // At least 11 more passes must happen before each close, so that each of the 20 closes
        // meets a reader that is running.
        ASSERT_TRUE(test::waitFor([&] { return reads.load() > before + 10; }));
        ring.close();
        ASSERT_TRUE(ring.open(m_path, false));
    }
    // Set before the join, since the reader's loop ends only on this flag.
    stop = true;
    reader.join();
    EXPECT_FALSE(failed);
}

} // namespace
} // namespace dj::audio
