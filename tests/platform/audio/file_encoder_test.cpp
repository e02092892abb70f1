// The file encoders of the encoder family (WAV, MP3, FLAC): what they write
// decodes back through the layer's own decoder, a full disk ends them with a
// playable file, and a process killed while writing leaves a playable file.

#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/bassenc_flac.h"
#include "platform/audio/bassenc_mp3.h"
#include "tests/platform/audio/encoder_helpers.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_seed.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChans = 2;
// FLAC keeps 24-bit samples: half a step is the most a sample may move.
constexpr float kFlacTolerance = 1.0f / float(1 << 24);
// MP3 frames hold 1152 samples; LAME's start delay is under one more frame.
constexpr int kMp3Slack = 2 * 1152;

enum class Format { Wav, Mp3, Flac };

// A stereo tone (440 Hz left, 660 Hz right) under noise, at most 0.6 in level.
std::vector<float> makeSignal(double seconds)
{
    std::mt19937 random(dj::test::testSeed(11));
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    const size_t frames = size_t(seconds * kRate);
    std::vector<float> samples(frames * kChans);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        samples[2 * i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * t)) + noise(random);
        samples[2 * i + 1] = float(0.5 * std::sin(2.0 * M_PI * 660.0 * t)) + noise(random);
    }
    return samples;
}

HENCODE startEncoder(Format format, DWORD channel, const std::string &path, DWORD flags)
{
    switch (format) {
    case Format::Wav:
        return BASS_Encode_Start(channel, path.c_str(), flags | BASS_ENCODE_PCM, nullptr, nullptr);
    case Format::Mp3:
        return BASS_Encode_MP3_StartFile(channel, "-b 192", flags, path.c_str());
    case Format::Flac:
        return BASS_Encode_FLAC_StartFile(channel, "", flags, path.c_str());
    }
    return 0;
}

// A decoding float push stream holding `samples`.
HSTREAM makePushStream(const std::vector<float> &samples)
{
    const HSTREAM stream = BASS_StreamCreate(kRate, kChans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                             STREAMPROC_PUSH, nullptr);
    BASS_StreamPutData(stream, samples.data(), DWORD(samples.size() * sizeof(float)));
    return stream;
}

// Reads the stream to its end in blocks of 4096 frames, as fast as it goes.
void readToEnd(HSTREAM stream)
{
    std::vector<float> block(4096 * kChans);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        if (got == 0 || got == DWORD(-1))
            return;
    }
}

// The file's samples through the layer's decoder; empty when it does not open.
std::vector<float> decodeFile(const std::string &path)
{
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<float> samples;
    if (!stream)
        return samples;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(stream, &info);
    EXPECT_EQ(info.freq, DWORD(kRate));
    EXPECT_EQ(info.chans, DWORD(kChans));
    std::vector<float> block(4096 * kChans);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        if (got == 0 || got == DWORD(-1))
            break;
        samples.insert(samples.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    BASS_StreamFree(stream);
    return samples;
}

double rmsDb(const float *samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / double(count));
}

// Checks that `decoded` holds the first `frames` frames of `source`, at least
// as the format keeps them: WAV exactly, FLAC within half a 24-bit step, MP3
// by length (give or take a frame and the encoder's delay) and level.
void expectDecodesTo(Format format, const std::vector<float> &decoded, const std::vector<float> &source,
                     size_t frames)
{
    const size_t count = frames * kChans;
    ASSERT_LE(count, source.size());
    if (format == Format::Mp3) {
        EXPECT_NEAR(double(decoded.size() / kChans), double(frames), kMp3Slack);
        const size_t common = std::min(decoded.size(), count);
        ASSERT_GT(common, 0u);
        EXPECT_NEAR(rmsDb(decoded.data(), common), rmsDb(source.data(), common), 1.0);
        return;
    }
    ASSERT_EQ(decoded.size(), count);
    const float tolerance = format == Format::Flac ? kFlacTolerance : 0.0f;
    for (size_t i = 0; i < count; ++i)
        ASSERT_NEAR(decoded[i], source[i], tolerance) << "sample " << i;
}

struct FormatCase
{
    const char *name;
    Format format;
    const char *extension;
    bool queued;
};

class FileEncoders : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        dj::test::initNoSound();
        ASSERT_TRUE(m_dir.isValid());
    }

    std::string path(const char *stem) const
    {
        return m_dir
            .filePath(QStringLiteral("%1 ü.%2").arg(QLatin1String(stem), QLatin1String(GetParam().extension)))
            .toStdString();
    }

    QTemporaryDir m_dir;
};

TEST_P(FileEncoders, WhatIsReadDecodesBack)
{
    const FormatCase c = GetParam();
    const std::vector<float> source = makeSignal(3.0);
    const HSTREAM stream = makePushStream(source);
    const std::string file = path("take");
    const HENCODE encoder = startEncoder(c.format, stream, file, c.queued ? BASS_ENCODE_QUEUE : 0);
    ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_PLAYING));

    readToEnd(stream);
    EXPECT_EQ(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_IN), QWORD(source.size() * sizeof(float)));
    EXPECT_TRUE(BASS_Encode_Stop(encoder)) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_STOPPED));
    BASS_StreamFree(stream);

    expectDecodesTo(c.format, decodeFile(file), source, source.size() / kChans);
}

// The disk fills part way: the encoder ends, and the file plays what it holds.
TEST_P(FileEncoders, FullDiskEndsTheEncoderWithAPlayableFile)
{
    const FormatCase c = GetParam();
    const std::vector<float> source = makeSignal(3.0);
    const HSTREAM stream = makePushStream(source);
    const std::string file = path("full");
    // About a second of each format.
    const rlim_t room = c.format == Format::Wav ? 350000 : c.format == Format::Flac ? 200000 : 24000;
    HENCODE encoder = 0;
    {
        dj::test::FileSizeLimit full(room);
        encoder = startEncoder(c.format, stream, file, c.queued ? BASS_ENCODE_QUEUE : 0);
        ASSERT_NE(encoder, 0u) << BASS_ErrorGetCode();
        readToEnd(stream);
        EXPECT_TRUE(dj::test::waitFor([&] { return BASS_Encode_IsActive(encoder) == BASS_ACTIVE_STOPPED; }));
    }
    dj::test::expectEncoderEnded(encoder);
    BASS_StreamFree(stream);

    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), qint64(room));
    const std::vector<float> decoded = decodeFile(file);
    const size_t frames = decoded.size() / kChans;
    if (c.format == Format::Wav) {
        // Every whole frame that fitted after the 58-byte float header.
        EXPECT_EQ(frames, (room - 58) / (kChans * sizeof(float)));
    }
    EXPECT_GT(frames, size_t(kRate / 2));
    EXPECT_LT(frames, source.size() / kChans);
    expectDecodesTo(c.format, decoded, source, std::min(frames, source.size() / kChans));
}

// The folder the kill test writes into: the test's own, which the death
// test's child (a fresh run of the same test) finds in the environment.
QString sharedFolder(const QTemporaryDir &own)
{
    static const char *const name = "QUAVEX_ENCODER_KILL_FOLDER";
    if (const char *inherited = std::getenv(name))
        return QString::fromLocal8Bit(inherited);
    setenv(name, own.path().toLocal8Bit().constData(), 1);
    return own.path();
}

// Encodes `source` as fast as the encoder takes it and, once it has taken
// everything, dies as a killed process does: nothing is completed.
[[noreturn]] void encodeThenDie(const FormatCase &c, const std::string &file, const std::vector<float> &source)
{
    const HSTREAM stream = makePushStream(source);
    const HENCODE encoder = startEncoder(c.format, stream, file, c.queued ? BASS_ENCODE_QUEUE : 0);
    if (encoder) {
        readToEnd(stream);
        QElapsedTimer patience;
        patience.start();
        while (BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_QUEUE) != 0
               && patience.elapsed() < dj::test::patienceMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::raise(SIGKILL);
    std::abort();
}

TEST_P(FileEncoders, KilledWhileWritingLeavesAPlayableFile)
{
    const FormatCase c = GetParam();
    const std::vector<float> source = makeSignal(5.0);
    const std::string file =
        (sharedFolder(m_dir) + QStringLiteral("/killed.") + QLatin1String(c.extension)).toStdString();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(encodeThenDie(c, file, source), ::testing::KilledBySignal(SIGKILL), "");
    unsetenv("QUAVEX_ENCODER_KILL_FOLDER");

    const std::vector<float> decoded = decodeFile(file);
    const size_t frames = decoded.size() / kChans;
    EXPECT_GE(frames, size_t(3 * kRate));
    EXPECT_LE(frames, source.size() / kChans);
    expectDecodesTo(c.format, decoded, source, std::min(frames, source.size() / kChans));
}

INSTANTIATE_TEST_SUITE_P(Formats, FileEncoders,
                         ::testing::Values(FormatCase{"wav", Format::Wav, "wav", false},
                                           FormatCase{"wav_queued", Format::Wav, "wav", true},
                                           FormatCase{"mp3", Format::Mp3, "mp3", false},
                                           FormatCase{"mp3_queued", Format::Mp3, "mp3", true},
                                           FormatCase{"flac", Format::Flac, "flac", false},
                                           FormatCase{"flac_queued", Format::Flac, "flac", true}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) { return info.param.name; });

TEST(FileEncoderStarts, BadStartsFailWithTheirError)
{
    dj::test::initNoSound();
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("x")).toStdString();
    const std::string missingFolder = dir.filePath(QStringLiteral("no/such/x")).toStdString();
    const HSTREAM stereo = BASS_StreamCreate(kRate, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH,
                                             nullptr);
    const HSTREAM surround = BASS_StreamCreate(kRate, 3, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH,
                                               nullptr);
    const HSTREAM fast = BASS_StreamCreate(96000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH,
                                           nullptr);
    struct Case
    {
        const char *name;
        Format format;
        DWORD channel;
        const char *options;
        const char *file;
        int error;
    } cases[] = {
        {"mp3 unknown channel", Format::Mp3, 0x12345, "", file.c_str(), BASS_ERROR_HANDLE},
        {"flac unknown channel", Format::Flac, 0x12345, "", file.c_str(), BASS_ERROR_HANDLE},
        {"mp3 no file name", Format::Mp3, stereo, "", nullptr, BASS_ERROR_ILLPARAM},
        {"flac empty file name", Format::Flac, stereo, "", "", BASS_ERROR_ILLPARAM},
        {"mp3 bitrate MP3 lacks", Format::Mp3, stereo, "-b 100", file.c_str(), BASS_ERROR_ILLPARAM},
        {"mp3 other option", Format::Mp3, stereo, "-V 2", file.c_str(), BASS_ERROR_ILLPARAM},
        {"flac level beyond 8", Format::Flac, stereo, "--compression-level-9", file.c_str(), BASS_ERROR_ILLPARAM},
        {"flac other option", Format::Flac, stereo, "--fast", file.c_str(), BASS_ERROR_ILLPARAM},
        {"mp3 three channels", Format::Mp3, surround, "", file.c_str(), BASS_ERROR_FORMAT},
        {"flac three channels", Format::Flac, surround, "", file.c_str(), BASS_ERROR_FORMAT},
        {"mp3 at 96 kHz", Format::Mp3, fast, "", file.c_str(), BASS_ERROR_FORMAT},
        {"mp3 missing folder", Format::Mp3, stereo, "-b 320", missingFolder.c_str(), BASS_ERROR_FILEOPEN},
        {"flac missing folder", Format::Flac, stereo, "--compression-level-0", missingFolder.c_str(),
         BASS_ERROR_FILEOPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HENCODE encoder = c.format == Format::Mp3
                                    ? BASS_Encode_MP3_StartFile(c.channel, c.options, 0, c.file)
                                    : BASS_Encode_FLAC_StartFile(c.channel, c.options, 0, c.file);
        EXPECT_EQ(encoder, 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
    }
    // A format or option refused leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    BASS_StreamFree(stereo);
    BASS_StreamFree(surround);
    BASS_StreamFree(fast);
}

} // namespace
