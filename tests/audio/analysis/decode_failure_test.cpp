/*
 * Decodes generated tracks to their end, once intact and once with the file cut to a third after
 * the first block, and compares the error code that ends the reading. Both endings make the read
 * call return the same value, so the code and the byte count are what tell a damaged file from a
 * finished one.
 */
#include "audio/tracks/track_stream.h"
#include "platform/audio/bass.h"
#include "tests/audio/analysis/analysis_support.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace dj::audio {
namespace {

// Float samples match the buffers and byte counts used below, a decoding stream is read by the
// caller instead of being played, and prescanning gives MP3 files an accurate length.
constexpr DWORD kAnalysisFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT;

// Reads the stream to its end; returns the bytes read and the error that ended it.
std::pair<QWORD, int> readToEnd(HSTREAM stream)
{
    std::vector<float> block(2 * 4096);
    QWORD total = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(stream, block.data(), DWORD(block.size() * sizeof(float)));
        // Checked before adding, since the failure value is the largest DWORD and would swamp the
        // total.
        if (got == DWORD(-1))
            return {total, BASS_ErrorGetCode()};
        total += got;
    }
}

// A file that loses its tail while it is decoded ends with a read error, not
// with the end of the stream; one read to its end ends as before.
TEST(DecodeFailure, AFileThatShrinksWhileItIsDecodedEndsWithAnError)
{
    test::initNoSoundDevice();
    QTemporaryDir dir;
    const test::AudioBuffer signal = test::makeTestSignal(20.0, 44100, 2);
    for (test::AudioFileFormat format : {test::AudioFileFormat::Wav16, test::AudioFileFormat::Flac,
                                         test::AudioFileFormat::Mp3Cbr}) {
        SCOPED_TRACE(test::audioFileFormatName(format).toStdString());
        const QString path = test::writeAudioFile(dir.path(), test::audioFileFormatName(format), signal, format);
        ASSERT_FALSE(path.isEmpty());
        for (bool shrink : {false, true}) {
            SCOPED_TRACE(shrink ? "shrinking" : "intact");
            const HSTREAM stream = CreateBassStream(0, path, 0, 0, kAnalysisFlags);
            ASSERT_NE(stream, 0u);
            const QWORD length = GetChannelLength(stream);
            std::vector<float> first(2 * 4096);
            // Decoding is under way before the file changes. These 8192 floats, 32768 bytes, are
            // missing from readToEnd's count and are added back in the comparisons.
            ASSERT_EQ(BASS_ChannelGetData(stream, first.data(), DWORD(first.size() * sizeof(float))),
                      DWORD(first.size() * sizeof(float)));
            const QByteArray bytes = test::readFile(path);
            if (shrink) {
                ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 3));
            }
            const auto [read, error] = readToEnd(stream);
            // The stream is released before the file is written again below.
            BASS_StreamFree(stream);
            if (shrink) {
                EXPECT_EQ(error, BASS_ERROR_FILEFORM);
                EXPECT_LT(read + first.size() * sizeof(float), length);
                ASSERT_TRUE(test::writeFile(path, bytes));
            } else {
                EXPECT_EQ(error, BASS_ERROR_ENDED);
                EXPECT_EQ(read + first.size() * sizeof(float), length);
            }
        }
    }
}

} // namespace
} // namespace dj::audio
