#include "tests/view/waveform/waveform_rig.h"
#include "view/waveform/waveform_texture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace dj::view {
namespace {

using test::ReaderRecorder;
namespace wf = waveform;

constexpr int kRate = 44100;

// The column of the textures a track fraction falls in, in a window.
int columnOf(double fraction, const ReaderRecorder::Update &update)
{
    return int((fraction - update.start) / (update.end - update.start) * wf::kColumns);
}

class WaveformReader : public ::testing::Test
{
protected:
    QTemporaryDir folder;
};

struct TexelCase
{
    const char *name;
    test::AudioBuffer audio;
    // Expected amplitude codes inside the sound and the band bytes of a column
    // there; -1 where the test does not look.
    int maximum, minimum;
    int low, mid, high, largest;
    // The strongest band (0 low, 1 mid, 2 high), -1 for none.
    int strongest;
};

TEST_F(WaveformReader, ColumnsHoldTheAmplitudeCodesAndBandLevelsOfTheirFrames)
{
    const TexelCase cases[] = {
        // Silence sits at the middle code, with a full low band for "computed".
        {"silence", test::makeSilence(2.0), 32767, 32767, 255, 0, 0, 255, -1},
        // A tone at half scale: its peaks in the codes, its band the high one.
        {"high tone", test::makeSine(3000.0, 2.0, kRate, 2, 0.5f), 49151, 16383, -1, -1, -1, -1, 2},
        {"mid tone", test::makeSine(500.0, 2.0, kRate, 2, 0.5f), 49151, 16383, -1, -1, -1, -1, 1},
        // Bass four times beyond full scale: codes and levels clamp instead of wrapping.
        {"loud bass", test::makeSine(43.0, 2.0, kRate, 2, 4.0f), 65535, 0, 255, -1, -1, 255, 0},
    };
    for (const TexelCase &c : cases) {
        SCOPED_TRACE(c.name);
        WaveformReaderThread reader;
        ReaderRecorder recorder(reader);
        reader.loadTrack(test::writeTrack(folder, QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')), c.audio));
        ASSERT_TRUE(recorder.waitUntilSettled(0));
        const ReaderRecorder::Update last = recorder.updates().back();
        EXPECT_EQ(last.start, 0.0);
        // A column in the middle of the sound (half a second in).
        const int column = columnOf(0.25, last);
        const uint8_t *textures = last.textures.data();
        // The peaks over a few columns, which hold at least a period of each sound.
        int maximum = 0;
        int minimum = 65535;
        for (int k = column; k < column + 12; ++k) {
            maximum = std::max(maximum, wf::amplitudeMaximum(textures, k));
            minimum = std::min(minimum, wf::amplitudeMinimum(textures, k));
        }
        EXPECT_NEAR(maximum, c.maximum, 8);
        EXPECT_NEAR(minimum, c.minimum, 8);
        const int bands[4] = {c.low, c.mid, c.high, c.largest};
        for (int b = 0; b < 4; ++b) {
            if (bands[b] >= 0) {
                EXPECT_EQ(wf::bandLevel(textures, column, b), bands[b]) << "band byte " << b;
            }
        }
        for (int b = 0; b < 3 && c.strongest >= 0; ++b) {
            if (b != c.strongest) {
                EXPECT_GT(wf::bandLevel(textures, column, c.strongest), wf::bandLevel(textures, column, b));
            }
        }
        EXPECT_EQ(wf::bandLevel(textures, column, 3),
                  std::max({wf::bandLevel(textures, column, 0), wf::bandLevel(textures, column, 1),
                            wf::bandLevel(textures, column, 2)}));
    }
}

TEST_F(WaveformReader, ATrackShorterThanTheWindowStartsItAtZeroAndLeavesTheColumnsPastItsEndEmpty)
{
    WaveformReaderThread reader;
    ReaderRecorder recorder(reader);
    reader.loadTrack(test::writeTrack(folder, QStringLiteral("short"), test::makeSine(440.0, 3.0)));
    ASSERT_TRUE(recorder.waitUntilSettled(0));
    const ReaderRecorder::Update last = recorder.updates().back();
    EXPECT_EQ(last.start, 0.0);
    // 262,144 columns of the default scale span 1,101 s: far past the track's 3 s.
    EXPECT_NEAR(last.end, wf::kColumns * test::kDefaultScale / 3.0, 0.01);
    const int lastColumn = columnOf(1.0, last);
    EXPECT_GT(wf::bandLevel(last.textures.data(), lastColumn - 2, 3), 0);
    for (int column : {lastColumn + 2, lastColumn + 600, wf::kColumns - 1})
        EXPECT_EQ(wf::bandLevel(last.textures.data(), column, 3), 0) << column;
}

TEST_F(WaveformReader, PlayingPastNinetyPercentOfTheWindowRebuildsItWithThePositionAtTwentyPercent)
{
    // At the closest zoom a window spans 17.2 s of this 60 s track.
    WaveformReaderThread reader;
    ReaderRecorder recorder(reader);
    reader.setWaveformScale(test::kScaleLevel0);
    reader.loadTrack(test::writeTrack(folder, QStringLiteral("long"), test::makeSine(220.0, 60.0, kRate, 1)));
    ASSERT_TRUE(recorder.waitUntilSettled(0));
    const ReaderRecorder::Update first = recorder.updates().back();
    const double span = first.end - first.start;
    EXPECT_EQ(first.start, 0.0);
    EXPECT_NEAR(span, wf::kColumns * test::kScaleLevel0 / 60.0, 1e-6);

    // Within the window but short of its last tenth: nothing is decoded again.
    const size_t before = recorder.count();
    reader.setPosition(0.85 * span);
    QThread::msleep(100);
    EXPECT_EQ(recorder.count(), before);

    const double position = 0.91 * span;
    reader.setPosition(position);
    ReaderRecorder::Update rebuilt{};
    ASSERT_TRUE(recorder.waitForUpdate(before, [&](const ReaderRecorder::Update &u) { return u.start > 0.0; },
                                       &rebuilt));
    EXPECT_NEAR(rebuilt.start, position - 0.2 * span, 1.0 / (60.0 * kRate));
    // The old picture stays until the new one has passed the position.
    EXPECT_GT(wf::bandLevel(rebuilt.textures.data(), columnOf(position, rebuilt), 3), 0);
}

struct JumpCase
{
    const char *name;
    std::function<void(WaveformReaderThread &)> jump;
    double start; // the new window's start
    double span;  // and length, as fractions of the 60 s track
};

TEST_F(WaveformReader, AZoomChangeOrASeekOutsideTheWindowIsSignalledWithTheFirstColumnsOfTheNewWindow)
{
    const double close = wf::kColumns * test::kScaleLevel0 / 60.0;
    const double wide = wf::kColumns * test::kDefaultScale / 60.0;
    const JumpCase cases[] = {
        {"zoom in", [](WaveformReaderThread &r) { r.setWaveformScale(test::kScaleLevel0); }, 0.0, close},
        {"seek", [](WaveformReaderThread &r) { r.setPosition(0.5); }, 0.0, wide},
    };
    const QString track = test::writeTrack(folder, QStringLiteral("long"), test::makeSine(220.0, 60.0, kRate, 1));
    for (const JumpCase &c : cases) {
        SCOPED_TRACE(c.name);
        WaveformReaderThread reader;
        ReaderRecorder recorder(reader);
        const bool seek = QLatin1String(c.name) == QLatin1String("seek");
        if (seek)
            reader.setWaveformScale(test::kScaleLevel0);
        reader.loadTrack(track);
        ASSERT_TRUE(recorder.waitUntilSettled(0));
        const size_t before = recorder.count();
        c.jump(reader);
        // The first update of the new window (a late one of the old window may
        // come first on a busy machine).
        const double start = seek ? 0.5 - 0.2 * close : c.start;
        const double span = seek ? close : c.span;
        ReaderRecorder::Update next{};
        ASSERT_TRUE(recorder.waitForUpdate(
            before,
            [&](const ReaderRecorder::Update &update) {
                return std::abs(update.start - start) < 1e-6 && std::abs(update.end - update.start - span) < 1e-6;
            },
            &next));
        // Signalled with the first row computed, the rest still to come.
        EXPECT_GT(wf::bandLevel(next.textures.data(), 0, 3), 0);
        EXPECT_EQ(wf::bandLevel(next.textures.data(), 100 * wf::kTextureSide, 3), 0);
    }
}

TEST_F(WaveformReader, UnloadingZeroesTheTexturesAndSignalsTheWholeTrack)
{
    WaveformReaderThread reader;
    ReaderRecorder recorder(reader);
    reader.loadTrack(test::writeTrack(folder, QStringLiteral("tone"), test::makeSine(440.0, 5.0)));
    ASSERT_TRUE(recorder.waitUntilSettled(0));
    const size_t before = recorder.count();
    reader.unloadTrack();
    ReaderRecorder::Update dropped{};
    ASSERT_TRUE(recorder.waitForUpdate(before, [](const ReaderRecorder::Update &) { return true; }, &dropped));
    EXPECT_EQ(dropped.start, 0.0);
    EXPECT_EQ(dropped.end, 1.0);
    EXPECT_TRUE(std::all_of(dropped.textures.begin(), dropped.textures.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(WaveformReader, AFileThatDoesNotDecodeLeavesTheReaderReadyForTheNextTrack)
{
    const QString broken = folder.filePath(QStringLiteral("broken.wav"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF\x10\0\0\0WAVEnot audio at all", 24);
    file.close();
    WaveformReaderThread reader;
    ReaderRecorder recorder(reader);
    reader.loadTrack(broken);
    QThread::msleep(200);
    reader.setPosition(0.1);
    reader.loadTrack(test::writeTrack(folder, QStringLiteral("tone"), test::makeSine(440.0, 2.0)));
    ASSERT_TRUE(recorder.waitUntilSettled(0));
    EXPECT_GT(wf::bandLevel(recorder.updates().back().textures.data(), 10, 3), 0);
}

} // namespace
} // namespace dj::view
