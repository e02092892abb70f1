// The encoder family: WAV files and encoder programs fed by a channel's reads,
// queued or written in the reader's thread; stopping, counts and failures.

#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/engine/spawn.h"
#include "tests/platform/audio/encoder_helpers.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_seed.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using dj::test::parseWav;
using dj::test::readFile;
using dj::test::WavContent;

// Every stream here runs at this rate, and it doubles as a frame count: kRate frames are one
// second, which in float stereo is 44100 * 2 * 4 = 352800 bytes.
constexpr int kRate = 44100;

// A decoding push stream holding `frames` frames of noise in its own format.
HSTREAM makeNoiseStream(int chans, bool isFloat, int frames, unsigned seed = 7)
{
    // As a decoding stream it plays nothing by itself: data moves, and an encoder on it is fed,
    // when something reads it, either the test or a mixer above it. Without the float flag its
    // samples are 16-bit.
    const DWORD flags = BASS_STREAM_DECODE | (isFloat ? BASS_SAMPLE_FLOAT : 0);
    const HSTREAM stream = BASS_StreamCreate(kRate, DWORD(chans), flags, STREAMPROC_PUSH, nullptr);
    std::mt19937 random(dj::test::testSeed(seed));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Samples are interleaved, so the count covers every channel: 44100 stereo frames are 88200
    // samples.
    const size_t samples = size_t(frames) * chans;
    if (isFloat) {
        std::vector<float> data(samples);
        for (float &v : data)
            v = noise(random);
        // The whole content is pushed before the first read, and no end marker follows. A reader
        // therefore gets the full data and then 0 bytes, which is where readAll stops; tests can
        // also push more later.
        BASS_StreamPutData(stream, data.data(), DWORD(data.size() * sizeof(float)));
    } else {
        // The noise lies between -1 and 1, so the scaled values stay within -32767 to 32767 and
        // the conversion cannot overflow int16_t.
        std::vector<int16_t> data(samples);
        for (int16_t &v : data)
            v = int16_t(noise(random) * 32767.0f);
        BASS_StreamPutData(stream, data.data(), DWORD(data.size() * sizeof(int16_t)));
    }
    return stream;
}

// Reads the channel in its own format, `block` bytes at a time, until it has
// nothing more or `limit` bytes have been read; returns the bytes read.
QByteArray readAll(DWORD handle, int block = 8192, int limit = -1)
{
    QByteArray all;
    std::vector<char> buffer(static_cast<size_t>(block));
    while (limit < 0 || all.size() < limit) {
        // The last request is cut so that the total does not pass the limit. With a limit of
        // 307200 and blocks of 8192, 37 full blocks give 303104 bytes and the last read asks for
        // 4096.
        const DWORD want = limit < 0 ? DWORD(block) : DWORD(std::min(block, limit - all.size()));
        const DWORD got = BASS_ChannelGetData(handle, buffer.data(), want);
        // A short read does not end the loop, 0 does. The error value DWORD(-1) has to be caught
        // here as well, before it is used as a length for the append.
        if (got == 0 || got == DWORD(-1))
            break;
        all.append(buffer.data(), int(got));
    }
    return all;
}

// Waits (bounded) until the encoder is no longer active; false if it stays.
bool waitInactive(HENCODE encoder)
{
    // 4000 polls with 5 ms pauses give a stuck encoder about 20 seconds before the test fails
    // instead of hanging.
    for (int i = 0; i < 4000; ++i) {
        // This query also sets the BASS error code. A caller that checks the code after a true
        // result relies on this having been the last BASS call made in its thread.
        if (BASS_Encode_IsActive(encoder) == BASS_ACTIVE_STOPPED)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Gives each test an initialised library and a temporary directory of its own, so file names may
// repeat between tests.
class Encoders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dj::test::initNoSound();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write to paths in a directory that was not created.
        ASSERT_TRUE(m_dir.isValid());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A script that copies its standard input to the file named by its first
    // argument, once the file named by its second argument exists.
    QString writeGatedCopyScript()
    {
        // The space in the name forces the command lines built from this path to quote it, so they
        // also exercise the word splitting.
        const QString script = path(QStringLiteral("gated copy.sh"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Until the gate file appears the script leaves its input unread, which lets a test hold
        // back the program for as long as it wants. The exec replaces the shell by cat, so the
        // started process itself sees the end of the input and exits with it.
        file.write("#!/bin/sh\nwhile [ ! -e \"$2\" ]; do sleep 0.01; done\nexec cat > \"$1\"\n");
        // Closing flushes the buffered text and gives up the write handle; Linux refuses to
        // execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }

    // Deletes the directory with its files when the fixture is destroyed, so results must be read
    // inside the test.
    QTemporaryDir m_dir;
};

struct WavCase
{
    // Used both in the file name and as the suffix of the test name, so it must be unique and made
    // of letters, digits and underscores, as GoogleTest demands.
    const char *name;
    int chans;
    bool isFloat;
    // Whether the data goes through the encoder's queue or is written in the thread that reads the
    // channel; the resulting file must be the same.
    bool queued;
};

class WavEncoders : public Encoders, public ::testing::WithParamInterface<WavCase>
{
};

// Reads one second through an encoder and compares the file with the bytes the reads returned, not
// with the generated noise, so the file is held to what the reader really got.
TEST_P(WavEncoders, FileHoldsEveryByteReadWithItsSizes)
{
    const WavCase c = GetParam();
    const HSTREAM stream = makeNoiseStream(c.chans, c.isFloat, kRate);
    ASSERT_NE(stream, 0u);
    // The non-ASCII letter and the space check that the UTF-16 path, announced by BASS_UNICODE,
    // reaches the file system unharmed.
    const QString file = path(QStringLiteral("take ü %1.wav").arg(QLatin1String(c.name)));
    // With BASS_ENCODE_PCM the text given to Start is the path of a file to write; without it, as
    // in the program tests below, it is a command line.
    const DWORD flags = BASS_UNICODE | BASS_ENCODE_PCM | (c.queued ? BASS_ENCODE_QUEUE : 0);
    const HENCODE encoder = BASS_Encode_Start(stream, file.utf16(), flags, nullptr, nullptr);
    ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_PLAYING));

    // Odd block sizes: the encoder sees exactly what each read hands out.
    const QByteArray read = readAll(stream, 1000 * c.chans * (c.isFloat ? 4 : 2));
    ASSERT_EQ(read.size(), kRate * c.chans * (c.isFloat ? 4 : 2));
    // The count has to be taken before the stop, because the handle is gone afterwards.
    EXPECT_EQ(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_IN), QWORD(read.size()));
    EXPECT_TRUE(BASS_Encode_Stop(encoder));
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_STOPPED));
    // An ordinary stop leaves an unknown handle, unlike an encoder ended by a failed write, which
    // still answers with BASS_ERROR_ENDED until it is stopped.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // Reading waits for the stop, since the sizes in the header depend on the final length.
    const QByteArray bytes = readFile(file);
    const WavContent wav = parseWav(bytes);
    ASSERT_TRUE(wav.valid);
    // The RIFF size leaves out the four-byte tag and the size field itself, hence the 8.
    EXPECT_EQ(wav.riffSize, uint32_t(bytes.size() - 8));
    // WAV format tags: 1 is integer PCM, 3 is IEEE float.
    EXPECT_EQ(wav.format, c.isFloat ? 3 : 1);
    EXPECT_EQ(wav.chans, c.chans);
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.bits, c.isFloat ? 32 : 16);
    if (c.isFloat) {
        // The fact chunk counts frames, not samples, so mono and stereo both give 44100 for one
        // second.
        EXPECT_EQ(wav.factFrames, uint32_t(kRate));
    }
    EXPECT_EQ(wav.dataSize, uint32_t(read.size()));
    EXPECT_TRUE(wav.data == read);
    BASS_StreamFree(stream);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavEncoders,
                         ::testing::Values(WavCase{"pcm16_mono", 1, false, false},
                                           WavCase{"pcm16_stereo_queued", 2, false, true},
                                           WavCase{"float_stereo", 2, true, false},
                                           WavCase{"float_mono_queued", 1, true, true}),
                         [](const ::testing::TestParamInfo<WavCase> &info) { return info.param.name; });

// The encoder sits on the source, and nobody reads the source directly: what it records is what
// the mixer fetched while the mixer itself was being read.
TEST_F(Encoders, EncodersSeeWhatAMixerPullsFromItsSource)
{
    const HSTREAM source = makeNoiseStream(2, true, 4096);
    const HSTREAM mixer = dj::test::makeMixer(kRate, 2, 0);
    // Without the ramp-in the first samples pass at full level; a fade would make the mix differ
    // from the recorded source.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer, source, BASS_MIXER_CHAN_NORAMPIN));
    const QString file = path(QStringLiteral("source.wav"));
    const std::string name = file.toStdString();
    const HENCODE encoder = BASS_Encode_Start(source, name.c_str(), BASS_ENCODE_PCM, nullptr, nullptr);
    ASSERT_NE(encoder, 0u);
    // The limit is exactly what the source holds, 4096 frames of 8 bytes, so the comparison covers
    // the source's data and no output from after its end. It takes eight reads of 4096 bytes.
    const QByteArray mixed = readAll(mixer, 4096, 4096 * 8);
    EXPECT_TRUE(BASS_Encode_Stop(encoder));
    const WavContent wav = parseWav(readFile(file));
    ASSERT_TRUE(wav.valid);
    // A single source at full volume mixes to itself.
    EXPECT_TRUE(wav.data == mixed);
    BASS_StreamFree(mixer);
    BASS_StreamFree(source);
}

// Starts and stops encoders while reads are running. A ramp makes a lost, repeated or torn block
// visible, because every frame must be one higher than the one before.
TEST_F(Encoders, EncodersComeAndGoWhileAnotherThreadReads)
{
    dj::test::ProcSource source;
    source.kind = dj::test::ProcSource::Kind::Ramp;
    // The check below needs steps of exactly 1.0f. Floats hold whole numbers without rounding up
    // to 2^24, and 1 << 22 is well below that.
    source.limit = 1 << 22;
    const HSTREAM stream = source.create();
    ASSERT_NE(stream, 0u);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<float> block(512 * 2);
        while (!stop.load()) {
            // Blocks of 512 frames with short pauses let several reads fall into the 3 ms that an
            // encoder lives.
            if (BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float))) == DWORD(-1))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const std::string file = path(QStringLiteral("piece %1.wav").arg(i)).toStdString();
        // Alternates the two ways of writing: even pieces are written in the reader's thread, odd
        // ones go through the queue.
        const DWORD flags = BASS_ENCODE_PCM | (i % 2 ? BASS_ENCODE_QUEUE : 0);
        const HENCODE encoder = BASS_Encode_Start(stream, file.c_str(), flags, nullptr, nullptr);
        ASSERT_NE(encoder, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_TRUE(BASS_Encode_Stop(encoder));
        // Each file holds one unbroken stretch of the ramp.
        const WavContent wav = parseWav(readFile(QString::fromStdString(file)));
        ASSERT_TRUE(wav.valid);
        // The size in the header must match the bytes present, which shows that the stop completed
        // the file although reads went on around it.
        ASSERT_EQ(wav.dataSize, uint32_t(wav.data.size()));
        std::vector<float> samples(size_t(wav.data.size()) / sizeof(float));
        // Copied rather than cast, because the bytes of a QByteArray need not be aligned for
        // float.
        std::memcpy(samples.data(), wav.data.constData(), samples.size() * sizeof(float));
        // Written as f + 1 < n because n - 1 would wrap around for an encoder that saw no read at
        // all; an empty file passes.
        for (size_t f = 0; f + 1 < samples.size() / 2; ++f) {
            ASSERT_EQ(samples[2 * f], samples[2 * f + 1]);
            // A lost block of 512 frames would show up here as a step of 513 instead of 1.
            ASSERT_EQ(samples[2 * f + 2], samples[2 * f] + 1.0f) << f;
        }
    }
    stop.store(true);
    reader.join();
    BASS_StreamFree(stream);
}

// The program encoder's stream: a WAV header of unknown size for the float
// samples, then exactly the bytes read.
void expectStreamedWav(const QByteArray &bytes, const QByteArray &read, int chans)
{
    const WavContent wav = parseWav(bytes);
    // In a helper this assertion leaves the helper alone; the calling test runs on, already marked
    // as failed.
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.format, 3);
    EXPECT_EQ(wav.chans, chans);
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.bits, 32);
    // A pipe cannot be rewound to fill in the length once it is known, so the header carries the
    // largest 32-bit value instead.
    EXPECT_EQ(wav.dataSize, 0xFFFFFFFFu);
    // Compared apart from the content, because a mismatch here prints both sizes while the
    // comparison below reports just false.
    EXPECT_EQ(wav.data.size(), read.size());
    EXPECT_TRUE(wav.data == read);
}

TEST_F(Encoders, ProgramGetsHeaderAndSamplesOnItsInput)
{
    const QString script = writeGatedCopyScript();
    const QString gate = path(QStringLiteral("open"));
    // Opening for writing creates the empty file, and its existence is all the script waits for.
    // Here the gate is open from the start, so the program copies at once.
    QFile(gate).open(QIODevice::WriteOnly);
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued);
        const HSTREAM stream = makeNoiseStream(2, true, kRate / 2);
        const QString out = path(QStringLiteral("copy %1.wav").arg(queued));
        // The first two paths are in double quotes and the gate in single quotes, so both kinds
        // pass through the splitter on the way to a real program.
        const QString line = QStringLiteral("\"%1\" \"%2\" '%3'").arg(script, out, gate);
        const DWORD flags = BASS_UNICODE | (queued ? BASS_ENCODE_QUEUE : 0);
        const HENCODE encoder = BASS_Encode_Start(stream, line.utf16(), flags, nullptr, nullptr);
        ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
        const QByteArray read = readAll(stream);
        // The output is read right after this call, so the stop has to close the program's input
        // and wait until it has written everything.
        EXPECT_TRUE(BASS_Encode_Stop(encoder));
        expectStreamedWav(readFile(out), read, 2);
        BASS_StreamFree(stream);
    }
}

TEST_F(Encoders, QueuedEncoderKeepsTheReaderGoingWhileItsProgramWaits)
{
    const QString script = writeGatedCopyScript();
    const QString gate = path(QStringLiteral("go"));
    const QString out = path(QStringLiteral("late.wav"));
    // Two seconds are 705600 bytes, far more than the 64 KiB a Linux pipe holds by default, so a
    // write without a queue would block.
    const HSTREAM stream = makeNoiseStream(2, true, 2 * kRate);
    const std::string line = QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(script, out, gate).toStdString();
    const HENCODE encoder = BASS_Encode_Start(stream, line.c_str(), BASS_ENCODE_QUEUE, nullptr, nullptr);
    ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();

    // The program reads nothing yet: without the queue these reads would wait
    // for it once its pipe is full.
    const QByteArray read = readAll(stream);
    ASSERT_EQ(read.size(), 2 * kRate * 2 * 4);
    EXPECT_EQ(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_IN), QWORD(read.size()));
    EXPECT_GT(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_QUEUE), 0u);

    // The gate must open before the stop: Stop waits for the program, and the program waits for
    // this file.
    QFile(gate).open(QIODevice::WriteOnly);
    EXPECT_TRUE(BASS_Encode_Stop(encoder));
    expectStreamedWav(readFile(out), read, 2);
    BASS_StreamFree(stream);
}

// More than the queue holds while the program reads nothing: the reader goes
// on, the output stays a whole WAV stream, and Stop tells that data was lost.
TEST_F(Encoders, QueueThatOverflowsReportsTheLoss)
{
    const QString script = writeGatedCopyScript();
    const QString gate = path(QStringLiteral("go"));
    const QString out = path(QStringLiteral("overflow.wav"));
    const HSTREAM stream = makeNoiseStream(2, true, 13 * kRate); // the queue holds about ten seconds
    const std::string line = QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(script, out, gate).toStdString();
    const HENCODE encoder = BASS_Encode_Start(stream, line.c_str(), BASS_ENCODE_QUEUE, nullptr, nullptr);
    ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
    const QByteArray read = readAll(stream);
    // The reader still gets all 4586400 bytes; about three seconds more than the queue takes are
    // missing from the program's input, not from the reads.
    ASSERT_EQ(read.size(), 13 * kRate * 2 * 4);

    QFile(gate).open(QIODevice::WriteOnly);
    // The stop still finishes the stream, but its result is the failure with BASS_ERROR_BUFLOST. A
    // program that died would give BASS_ERROR_ENDED instead.
    EXPECT_FALSE(BASS_Encode_Stop(encoder));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUFLOST);
    const WavContent wav = parseWav(readFile(out));
    ASSERT_TRUE(wav.valid);
    EXPECT_GT(wav.data.size(), 0);
    EXPECT_LT(wav.data.size(), read.size());
    // Data may be dropped in whole frames of 8 bytes only; a partial frame would swap or shift the
    // channels for the rest of the output.
    EXPECT_EQ(wav.data.size() % (2 * 4), 0);
    BASS_StreamFree(stream);
}

// Covers the change from one recording to the next: the old encoder empties its queue in the
// background while a new one takes over the same channel.
TEST_F(Encoders, StopExWritesTheQueueWhileTheNextFileStarts)
{
    const QString script = writeGatedCopyScript();
    const QString gate = path(QStringLiteral("go"));
    const QString first = path(QStringLiteral("part 1.wav"));
    const QString second = path(QStringLiteral("part 2.wav"));
    const HSTREAM stream = makeNoiseStream(2, true, kRate);
    const std::string line = QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(script, first, gate).toStdString();
    const HENCODE encoder = BASS_Encode_Start(stream, line.c_str(), BASS_ENCODE_QUEUE, nullptr, nullptr);
    ASSERT_NE(encoder, 0u);
    // 300 KiB of the second's 352800 bytes go to the first file, which leaves 45600 for the
    // second.
    const QByteArray firstRead = readAll(stream, 8192, 300 * 1024);

    // With TRUE the queue is still written, but the call returns without waiting for it. A waiting
    // stop would hang here, since the gate is still closed.
    ASSERT_TRUE(BASS_Encode_StopEx(encoder, TRUE));
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_PLAYING)); // its program still waits
    const std::string secondName = second.toStdString();
    const HENCODE next = BASS_Encode_Start(stream, secondName.c_str(), BASS_ENCODE_QUEUE | BASS_ENCODE_PCM,
                                           nullptr, nullptr);
    ASSERT_NE(next, 0u);
    const QByteArray secondRead = readAll(stream);
    // The first encoder is still active but detached from the reads: its count stays at what it
    // had before StopEx.
    EXPECT_EQ(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_IN), QWORD(firstRead.size()));

    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitInactive(encoder));
    // Refers to the last poll inside waitInactive, so no other BASS call may come between the two
    // lines.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_TRUE(BASS_Encode_Stop(next));
    expectStreamedWav(readFile(first), firstRead, 2);
    const WavContent wav = parseWav(readFile(second));
    ASSERT_TRUE(wav.valid);
    EXPECT_TRUE(wav.data == secondRead);
    // Together the two parts hold the whole second, so no byte was lost at the change or written
    // to both files.
    EXPECT_EQ(firstRead.size() + secondRead.size(), kRate * 2 * 4);
    BASS_StreamFree(stream);
}

TEST_F(Encoders, BadStartsFailWithTheirError)
{
    const HSTREAM stream = makeNoiseStream(2, true, 1024);
    const std::string missingDir = path(QStringLiteral("no/such/dir/x.wav")).toStdString();
    const std::string missingProgram = path(QStringLiteral("no-such-encoder")).toStdString() + " -b 128 - out.mp3";
    struct Case
    {
        const char *name;
        DWORD channel;
        // A file path in the rows with BASS_ENCODE_PCM and a command line in the others, which is
        // why the blank text and the open quote fail as bad parameters.
        const char *text;
        DWORD flags;
        bool callback;
        // The error expected from Start itself. /dev/full can be opened but refuses writes, so the
        // unqueued start already fails there; with a queue the same path starts and fails later,
        // as the next test shows.
        int error;
    } cases[] = {
        {"unknown channel", 0x12345, "x.wav", BASS_ENCODE_PCM, false, BASS_ERROR_HANDLE},
        {"no path", stream, "", BASS_ENCODE_PCM, false, BASS_ERROR_ILLPARAM},
        {"missing folder", stream, missingDir.c_str(), BASS_ENCODE_PCM, false, BASS_ERROR_FILEOPEN},
        {"full device", stream, "/dev/full", BASS_ENCODE_PCM, false, BASS_ERROR_FILEOPEN},
        {"missing program", stream, missingProgram.c_str(), BASS_ENCODE_QUEUE, false, BASS_ERROR_FILEOPEN},
        {"blank command line", stream, "   ", 0, false, BASS_ERROR_ILLPARAM},
        {"unbalanced quote", stream, "\"/usr/bin/lame -", 0, false, BASS_ERROR_ILLPARAM},
        {"callback", stream, "cat", 0, true, BASS_ERROR_NOTAVAIL},
    };
    // Does nothing, because its mere presence has to make Start refuse.
    ENCODEPROC *proc = [](HENCODE, DWORD, const void *, DWORD, void *) {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BASS_Encode_Start(c.channel, c.text, c.flags, c.callback ? proc : nullptr, nullptr), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    EXPECT_FALSE(BASS_Encode_Stop(0x999));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_Encode_GetCount(0x999, BASS_ENCODE_COUNT_IN), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Reads go on without an encoder.
    EXPECT_EQ(readAll(stream).size(), 1024 * 2 * 4);
    BASS_StreamFree(stream);
}

// A failing encoder has to end by itself while the reads beside it keep returning full blocks.
TEST_F(Encoders, FailedWritesEndTheEncoderWithoutHurtingTheReader)
{
    // A full disk behind a queued WAV encoder, and programs that quit without
    // reading their input (written to directly and through the queue).
    struct Case
    {
        const char *name;
        const char *text;
        DWORD flags;
    } cases[] = {
        {"full disk", "/dev/full", BASS_ENCODE_PCM | BASS_ENCODE_QUEUE},
        {"program quits", "head -c 100", 0},
        {"program quits, queued", "head -c 100", BASS_ENCODE_QUEUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HSTREAM stream = makeNoiseStream(2, true, 1024);
        const HENCODE encoder = BASS_Encode_Start(stream, c.text, c.flags, nullptr, nullptr);
        ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
        std::vector<float> block(2048);
        bool ended = false;
        for (int i = 0; i < 4000 && !ended; ++i) {
            // Pushes as much as the next read takes, 2048 floats or 1024 frames, so the stream
            // keeps its initial stock and a short read cannot be blamed on missing data.
            BASS_StreamPutData(stream, block.data(), DWORD(block.size() * sizeof(float)));
            ASSERT_EQ(BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float))),
                      DWORD(block.size() * sizeof(float)));
            // The failure shows some time after the cause: head takes 100 bytes and quits, and a
            // later write finds the pipe closed. Hence the repeated writes, for up to about 20
            // seconds.
            ended = BASS_Encode_IsActive(encoder) == BASS_ACTIVE_STOPPED;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(ended);
        // Must come after the loop and once per encoder, since its last step stops the encoder and
        // gives up the handle.
        dj::test::expectEncoderEnded(encoder);
        BASS_StreamFree(stream);
    }
}

// Pins the quoting rules of command lines. Quotes and backslashes group text as in a shell, but
// variables, wildcards, semicolons and pipes are plain characters, so a title in a file name
// cannot start anything.
TEST(CommandLine, SplitsWordsWithoutAShell)
{
    using Words = std::vector<std::string>;
    struct Case
    {
        const char *line;
        bool ok;
        // Compared for accepted lines only. Adjacent pieces join, so x"y z"w is the single word
        // "xy zw", while a lone pair of quotes gives an empty word.
        Words words;
    } cases[] = {
        {"\"/usr/bin/lame\" -b 128 - \"My Mix - 21h05m33s to #.mp3\"", true,
         {"/usr/bin/lame", "-b", "128", "-", "My Mix - 21h05m33s to #.mp3"}},
        {"  lame\t-b  320 -  ", true, {"lame", "-b", "320", "-"}},
        {"enc '$HOME/*.wav' \"a \\\"q\\\" \\\\ b\" c\\ d", true, {"enc", "$HOME/*.wav", "a \"q\" \\ b", "c d"}},
        {"enc \"\" x\"y z\"w", true, {"enc", "", "xy zw"}},
        {"enc ; rm -rf / | cat", true, {"enc", ";", "rm", "-rf", "/", "|", "cat"}},
        {"", false, {}},
        {" \t ", false, {}},
        {"enc \"open", false, {}},
        {"enc 'open", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Words words;
        EXPECT_EQ(dj::audiolayer::splitCommandLine(c.line, &words), c.ok);
        if (c.ok) {
            EXPECT_EQ(words, c.words);
        }
    }
}

} // namespace
