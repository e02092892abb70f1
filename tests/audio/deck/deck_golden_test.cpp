// Two playing decks heard at the master output, compared with a stored
// reference of the mix: any change to what the deck, its chain or the output
// mixers do to the sound shows here.
//
// The reference is tests/audio/data/deck_golden_master.f32: the first
// kCaptureFrames stereo frames of the master mix after both decks start, as
// raw little-endian 32-bit floats, left and right interleaved. After an
// intended change of the sound, renew it and commit the new file:
//
//   QUAVEX_RENEW_GOLDEN=1 build/tests/audio/deck/quavex_tests_audio_deck --gtest_filter='DeckGolden.*'

#include "tests/support/golden_reference_support.h"
#include "tests/audio/support/master_capture_support.h"

#include <cmath>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;

constexpr int kCaptureFrames = 8192;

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

    test::GoldenReference(QStringLiteral("deck_golden_master.f32")).check(master);
}

} // namespace
} // namespace dj::audio
