// Two playing decks heard at the master output, compared with a stored
// reference of the mix: any change to what the deck, its chain or the output
// mixers do to the sound shows here.
//
// The reference is tests/audio/data/deck_golden_master.f32: the first
// kCaptureFrames stereo frames of the master mix after both decks start, as
// raw little-endian 32-bit floats, left and right interleaved. After an
// intended change of the sound, renew it and commit the new file:
//
//   QUAVEX_RENEW_GOLDEN=1 build/tests/audio/quavex_tests_audio --gtest_filter='DeckGolden.*'

#include "tests/audio/master_capture_support.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <optional>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;

constexpr int kCaptureFrames = 8192;
// The reference was made by this code on one machine; another compiler or CPU
// may round the generated tracks and the sums of the mix a little
// differently (fused multiply-adds, vector paths, libm). Such differences
// stay near the float resolution of signals of this size (about 1e-7); 1e-4
// (-80 dB) lies far above them and far below any real change: moving the
// 440 Hz sine by a single frame already changes samples by up to 0.03.
constexpr float kTolerance = 1e-4f;

QString referencePath()
{
    return QStringLiteral(QUAVEX_AUDIO_TEST_DATA "/deck_golden_master.f32");
}

bool renewing()
{
    return qEnvironmentVariableIntValue("QUAVEX_RENEW_GOLDEN") == 1;
}

bool writeReference(const std::vector<float> &samples)
{
    QFile file(referencePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes(int(samples.size() * sizeof(float)), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + i * sizeof(float));
    return file.write(bytes) == bytes.size();
}

std::optional<std::vector<float>> readReference()
{
    QFile file(referencePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<float>(bytes.constData() + i * sizeof(float));
    return samples;
}

// The largest level of the left channel in frames [from, to).
float peak(const std::vector<float> &stereo, int from, int to)
{
    float p = 0.0f;
    for (int f = from; f < to; ++f)
        p = std::max(p, std::fabs(stereo[size_t(2 * f)]));
    return p;
}

// The largest change of the left channel from one frame to the next in [from, to).
float largestStep(const std::vector<float> &stereo, int from, int to)
{
    float step = 0.0f;
    for (int f = from + 1; f < to; ++f)
        step = std::max(step, std::fabs(stereo[size_t(2 * f)] - stereo[size_t(2 * f - 2)]));
    return step;
}

class DeckGolden : public test::MasterCaptureEngine
{
};

TEST_F(DeckGolden, TwoPlayingDecksMixToTheStoredMaster)
{
    // Deck 1 a 440 Hz sine; deck 2 clicks at 120 BPM, the first at 50 ms, so
    // the capture holds a click's onset on top of the sine: a deck starting a
    // frame early or late moves it against the other.
    const double seconds = 2.0;
    const QString sine = writeTrack(QStringLiteral("sine.wav"), dj::test::makeSine(440.0, seconds, kRate));
    const QString clicks = writeTrack(QStringLiteral("clicks.wav"), dj::test::makeClicks(120.0, 0.05, seconds, kRate));
    ASSERT_FALSE(sine.isEmpty());
    ASSERT_FALSE(clicks.isEmpty());
    // Levels first: their smoothing runs out while the tracks load.
    setLevels(1, 80.0f, 1.0f);
    setLevels(2, 60.0f, 0.5f);
    ASSERT_TRUE(load(1, sine, qint64(seconds * kRate)));
    ASSERT_TRUE(load(2, clicks, qint64(seconds * kRate)));

    holdClock();
    dispatch(engine, UI_PLAY, 1, buttonValue(true));
    dispatch(engine, UI_PLAY, 2, buttonValue(true));
    ASSERT_TRUE(ask(1, [](BassStream &d) { return d.isPlaying(); }));
    ASSERT_TRUE(ask(2, [](BassStream &d) { return d.isPlaying(); }));
    const std::vector<float> master = pullMaster(kCaptureFrames);

    // Whatever the reference holds, both decks are heard: the sine (0.5 at
    // 0.8) moves less than 0.03 a frame; the click (0.9 at 0.6 x 0.5) flips
    // its sign every frame.
    const int click = int(std::lround(0.05 * kRate));
    EXPECT_NEAR(peak(master, click - 400, click), 0.4f, 0.01f);
    EXPECT_LT(largestStep(master, click - 400, click), 0.03f);
    EXPECT_GT(largestStep(master, click, click + 20), 0.4f);

    if (renewing()) {
        ASSERT_TRUE(writeReference(master)) << referencePath().toStdString();
        GTEST_SKIP() << "wrote the reference " << referencePath().toStdString();
    }
    const std::optional<std::vector<float>> reference = readReference();
    ASSERT_TRUE(reference) << "no reference at " << referencePath().toStdString()
                           << "; make it with QUAVEX_RENEW_GOLDEN=1";
    ASSERT_EQ(reference->size(), master.size());
    size_t worst = 0;
    size_t firstOff = master.size();
    for (size_t i = 0; i < master.size(); ++i) {
        const float difference = std::fabs(master[i] - (*reference)[i]);
        if (difference > std::fabs(master[worst] - (*reference)[worst]))
            worst = i;
        if (difference > kTolerance && firstOff == master.size())
            firstOff = i;
    }
    EXPECT_EQ(firstOff, master.size()) << "first frame off: " << firstOff / 2 << " (channel " << firstOff % 2
                                       << "), heard " << master[firstOff] << ", reference " << (*reference)[firstOff];
    EXPECT_LE(std::fabs(master[worst] - (*reference)[worst]), kTolerance)
        << "largest difference at frame " << worst / 2 << " (channel " << worst % 2 << ")";
}

} // namespace
} // namespace dj::audio
