/*
 * Checks the bar tracker on synthetic drum patterns whose downbeats follow from the tempo and the
 * first beat. findBars feeds the same blocks to a tempo tracker and a bar tracker, closes both
 * inputs, then gives the bar tracker the tempo grid or none and reads the bars. The tests hold
 * these against the pattern's arithmetic, against an empty result for audio without a pulse, and
 * against the same audio cut into other blocks. The last test drives a tracker by hand to pin the
 * order of calls: process, finishInput, setTempo, result.
 */
#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/tempo_tracker.h"

#include "tests/support/rhythm_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>

namespace dj::analysis {
namespace {

using test::AudioBuffer;
using test::DrumPattern;

struct Bars
{
    // Not ready until a tracker has answered, so a result that was never filled cannot pass for a
    // success.
    int status = KIT_NOT_READY;
    std::vector<BarMarker> bars;
};

// Feeds both trackers in one pass, as the analysis does, and hands the bar
// tracker the tempo tracker's grid (or none).
Bars findBars(const AudioBuffer &audio, bool withGrid, int block = 4096)
{
    TempoTracker tempo(float(audio.sampleRate), audio.channels);
    BarTracker bars(float(audio.sampleRate), audio.channels);
    Bars out;
    out.status = test::feedPlanar(audio, block, [&](const float *const *channels, int frames) {
        const int status = tempo.process(channels, frames);
        // A refusal by the tempo tracker is handed back before the bar tracker sees the block;
        // while the status is KIT_OK both have heard the same audio.
        return status != KIT_OK ? status : bars.process(channels, frames);
    });
    if (out.status != KIT_OK)
        return out;
    tempo.finishInput();
    // The input must be closed first: until then setTempo answers KIT_NOT_READY.
    EXPECT_EQ(bars.finishInput(), KIT_OK);
    TempoGrid grid;
    // Without a grid the tempo results are not even computed, so nothing the tempo tracker found
    // can leak into the bars.
    if (withGrid) {
        EXPECT_EQ(tempo.computeResults(), KIT_OK);
        EXPECT_EQ(tempo.fillTempoResult(grid, TempoTracker::Straight), KIT_OK);
    }
    // Pointer and flag change together, because the flag set with a null grid is an invalid
    // argument.
    out.status = bars.setTempo(withGrid ? &grid : nullptr, withGrid, 8);
    // Reading the bars after a refused setTempo would overwrite the status that tells why; this
    // way the first failure survives and the list stays empty.
    if (out.status == KIT_OK)
        out.status = bars.result(out.bars);
    return out;
}

DrumPattern accented(double bpm, double firstBeat, double seconds)
{
    DrumPattern pattern;
    pattern.bpm = bpm;
    pattern.firstBeatSeconds = firstBeat;
    pattern.seconds = seconds;
    pattern.accentDownbeats = true;
    pattern.noiseRms = 0.01f;
    return pattern;
}

// Every bar lies on a downbeat of the pattern; the bars count from 1 in time order.
void expectDownbeats(const Bars &found, const DrumPattern &pattern, double tolerance, double &worst)
{
    // A fatal failure leaves just this helper, so the caller goes on with its next case. Together
    // with the check for an empty list it guards front() and back() below.
    ASSERT_EQ(found.status, KIT_OK);
    // At 120 BPM a beat is 0.5 s and a bar 2 s, so a tolerance of 0.01 allows 5 ms.
    const double beat = 60.0 / pattern.bpm;
    const double bar = 4.0 * beat;
    ASSERT_FALSE(found.bars.empty());
    for (size_t i = 0; i < found.bars.size(); ++i) {
        const double t = found.bars[i].time;
        // The signed distance to the nearest downbeat, early or late. With a 2 s bar and the first
        // beat at 2.25 s, a bar at 4.249 s gives -0.001, where fmod would give 1.999.
        const double offset = std::remainder(t - pattern.firstBeatSeconds, bar);
        EXPECT_LE(std::abs(offset), tolerance * beat) << "bar " << i + 1 << " at " << t << " s";
        worst = std::max(worst, std::abs(offset) / beat * 100.0);
        EXPECT_EQ(found.bars[i].label, int(i) + 1);
        if (i > 0) {
            // A skipped bar would still leave the others on downbeats; the spacing catches it.
            EXPECT_NEAR(t - found.bars[i - 1].time, bar, tolerance * beat);
        }
    }
    // Steps the first beat back by whole bars to the earliest downbeat not before zero: 2.25 s
    // with a 2 s bar becomes 0.25 s, and the first marker is expected there.
    const double firstDownbeat = pattern.firstBeatSeconds - std::floor(pattern.firstBeatSeconds / bar) * bar;
    EXPECT_NEAR(found.bars.front().time, firstDownbeat, tolerance * beat + 1e-3);
    // The last bar must start within about one bar of the end, so bars that stop early fail.
    EXPECT_GT(found.bars.back().time, pattern.seconds - bar - tolerance * beat);
}

// The bars land on the accented downbeats within 1 % of a beat, with the tempo
// tracker's grid and with the beats the bar tracker finds itself.
TEST(BarTracker, BarsStartOnTheAccentedDownbeats)
{
    // bpm, first beat, seconds, rate, channels, kick on every beat, snare, hats per beat, swing, noise, accents
    const DrumPattern cases[] = {
        {84.0, 0.3, 60.0, 44100, 2, true, true, 4, 0.0, 0.01f, true},
        {120.0, 2.25, 45.0, 48000, 1, true, true, 2, 0.2, 0.01f, true},
        {128.5, 0.05, 60.0, 44100, 2, true, true, 2, 0.0, 0.01f, true},
        {174.0, 4.1, 40.0, 48000, 2, true, true, 2, 0.3, 0.01f, true},
        {101.0, 0.6, 50.0, 44100, 2, false, true, 4, 0.1, 0.02f, true},
    };
    double worstWithGrid = 0.0, worstWithout = 0.0;
    for (const DrumPattern &pattern : cases) {
        SCOPED_TRACE(testing::Message() << pattern.bpm << " BPM from " << pattern.firstBeatSeconds << " s at "
                                        << pattern.sampleRate << " Hz");
        const AudioBuffer audio = test::makeDrumPattern(pattern);
        {
            SCOPED_TRACE("with the tempo grid");
            expectDownbeats(findBars(audio, true), pattern, 0.01, worstWithGrid);
        }
        {
            SCOPED_TRACE("without a grid");
            expectDownbeats(findBars(audio, false), pattern, 0.01, worstWithout);
        }
    }
    // Printed and recorded even when the test passes, so a slow loss of accuracy shows before it
    // reaches the limit.
    std::cout << "bars: largest distance from a downbeat " << worstWithGrid << " % of a beat with the tempo grid, "
              << worstWithout << " % without" << std::endl;
    RecordProperty("max_bar_error_percent", std::to_string(worstWithGrid));
    RecordProperty("max_bar_error_without_grid_percent", std::to_string(worstWithout));
}

// Audio without a pulse gives no bars when the tracker must find the beats itself.
TEST(BarTracker, SilenceAndNoiseWithoutAGridGiveNoBars)
{
    AudioBuffer noise{44100, 2, {}};
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    // Thirty seconds of interleaved stereo; the fixed seed repeats the same noise on each run.
    for (int i = 0; i < 44100 * 2 * 30; ++i)
        noise.samples << gauss(random);
    const struct
    {
        const char *name;
        AudioBuffer audio;
    } cases[] = {{"silence", AudioBuffer{44100, 2, QVector<float>(44100 * 2 * 30, 0.0f)}}, {"white noise", noise}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bars found = findBars(c.audio, false);
        // Finding nothing has its own status; an empty list with KIT_OK would fail here.
        EXPECT_EQ(found.status, KIT_NO_RESULT);
        EXPECT_TRUE(found.bars.empty());
    }
}

// The bars do not depend on how the audio was cut into blocks.
TEST(BarTracker, BlocksOfAnyLengthGiveTheSameBars)
{
    const AudioBuffer audio = test::makeDrumPattern(accented(125.0, 0.4, 30.0));
    for (bool withGrid : {true, false}) {
        SCOPED_TRACE(withGrid ? "with the tempo grid" : "without a grid");
        const Bars reference = findBars(audio, withGrid, 4096);
        ASSERT_EQ(reference.status, KIT_OK);
        for (int block : {1, 1000}) {
            const Bars found = findBars(audio, withGrid, block);
            ASSERT_EQ(found.bars.size(), reference.bars.size()) << "blocks of " << block;
            // Exact equality on purpose: a time that shifts by one rounding step with the block
            // edges is a failure. The sizes were asserted equal, so the index stays within both
            // lists.
            for (size_t i = 0; i < found.bars.size(); ++i)
                EXPECT_EQ(found.bars[i].time, reference.bars[i].time) << "blocks of " << block << ", bar " << i;
        }
    }
}

// Out-of-order calls are refused; no bars before they were looked for.
TEST(BarTracker, CallsOutOfOrderAreRefused)
{
    BarTracker tracker(48000.0f, 1);
    float block[64] = {};
    const float *channels[] = {block};
    // Holds a marker beforehand, so the check for an empty list below proves that result() clears
    // what it was given even when it has nothing to report.
    std::vector<BarMarker> bars{{1.0f, 1}};
    EXPECT_EQ(tracker.process(channels, 64), KIT_OK);
    EXPECT_EQ(tracker.process(channels, -1), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(tracker.setTempo(nullptr, false, 8), KIT_NOT_READY);
    EXPECT_EQ(tracker.finishInput(), KIT_OK);
    // Closing the input is final: the same block that was accepted before is now refused.
    EXPECT_EQ(tracker.process(channels, 64), KIT_NOT_READY);
    EXPECT_EQ(tracker.result(bars), KIT_NO_RESULT);
    EXPECT_TRUE(bars.empty());
    EXPECT_EQ(tracker.setTempo(nullptr, true, 8), KIT_INVALID_ARGUMENT);
    // Five beats 0.5 s apart, which agrees with the 120 BPM beside them.
    const TempoGrid grid{120.0, {0.0, 0.5, 1.0, 1.5, 2.0}};
    EXPECT_EQ(tracker.setTempo(&grid, true, 0), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(tracker.setTempo(&grid, true, 8), KIT_OK);
    EXPECT_EQ(tracker.result(bars), KIT_OK);
    // The tracker has heard 64 silent frames, about 1.3 ms, so these bars come from the grid and
    // not from the sound.
    EXPECT_FALSE(bars.empty());
    EXPECT_STRNE(BarTracker::version(), "");
    EXPECT_STRNE(BarTracker::buildDate(), "");
}

} // namespace
} // namespace dj::analysis
