#include "audio/analysis/bass_detect_bpm_thread.h"
#include "common/app_settings.h"
#include "tests/audio/analysis/analysis_support.h"
#include "tests/support/rhythm_fixtures.h"
#include "tests/support/tonal_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace dj::audio {
namespace {

using test::makeRequest;

// What one analysis of a file sent.
struct Outcome
{
    AUDIOBPMResults tempo;
    std::vector<AUDIOKeyResults> keys;
    AudioAnalyzeData done;
};

class AnalysisResultsTest : public test::AnalysisTest
{
protected:
    Outcome analyse(const QString &name, const test::AudioBuffer &audio)
    {
        const QString path = m_folder.wav(name, audio);
        BassDetectBPMThread worker;
        test::WorkerRecorder recorder(&worker);
        AnalyzeRequest request = makeRequest(path, allAnalyzeKinds());
        request.overwrite = true;
        worker.advancedAnalyze(request);
        Outcome outcome;
        const std::vector<AUDIOBPMResults> tempo = recorder.tempoResults();
        const std::vector<AudioAnalyzeData> messages = recorder.messages();
        EXPECT_EQ(tempo.size(), 1u);
        EXPECT_FALSE(messages.empty());
        if (tempo.empty() || messages.empty())
            return outcome;
        outcome.tempo = tempo.front();
        outcome.keys = recorder.keyResults();
        outcome.done = messages.back();
        EXPECT_EQ(outcome.done.state, ANALYZE_DONE);
        return outcome;
    }
};

// The distance of a time from the nearest point of a grid, in % of its step.
double gridError(double time, double origin, double step)
{
    const double offset = std::fmod(std::fmod(time - origin, step) + step, step);
    return std::min(offset, step - offset) / step * 100.0;
}

// Drum patterns and a click track written as 16-bit files: the tempo within
// 0.02 BPM, the kept beats on the beats (every other entry of the tracker's
// list), the first beat within 1 % of a beat and, over accented downbeats,
// the bars on the downbeats as cues 1000 and up.
TEST_F(AnalysisResultsTest, TempoBeatsAndBarsOfDrumPatterns)
{
    struct Case
    {
        test::DrumPattern pattern;
        bool clicks;
    } cases[] = {
        {{70.0, 0.4, 60.0, 44100, 2, true, true, 4, 0.0, 0.01f, true}, false},
        {{123.45, 0.21, 45.0, 48000, 2, true, true, 2, 0.2, 0.01f, true}, false},
        {{128.0, 0.05, 40.0, 44100, 2, true, true, 2, 0.0, 0.02f, true}, false},
        {{174.0, 0.3, 40.0, 44100, 1, true, true, 2, 0.25, 0.01f, true}, false},
        // Sixteenth hats a few milliseconds off the grid over a kick that
        // comes in after sixteen beats: read at twice the tempo once.
        {{176.0, 0.35, 40.0, 44100, 2, true, true, 4, 0.0, 0.01f, true, 3, 0.0048, 16}, false},
        {{96.0, 0.37, 40.0, 44100, 2}, true},
    };
    double worstBpm = 0.0, worstBeat = 0.0, worstBar = 0.0; // BPM, % of a beat
    for (const Case &c : cases) {
        const test::DrumPattern &p = c.pattern;
        SCOPED_TRACE(testing::Message() << p.bpm << " BPM from " << p.firstBeatSeconds << " s"
                                        << (c.clicks ? " (clicks)" : ""));
        const Outcome outcome =
            analyse(QStringLiteral("%1.wav").arg(p.bpm),
                    c.clicks ? test::makeClicks(p.bpm, p.firstBeatSeconds, p.seconds, p.sampleRate, p.channels)
                             : test::makeDrumPattern(p));
        const AUDIOBPMResults &tempo = outcome.tempo;
        const double beat = 60.0 / p.bpm;
        EXPECT_NEAR(tempo.bpm, p.bpm, 0.02);
        EXPECT_EQ(outcome.done.bpm, float(tempo.bpm));
        EXPECT_TRUE(tempo.overwrite);
        EXPECT_EQ(tempo.timeSignature, 4);
        ASSERT_GT(tempo.beats.size(), 10);
        EXPECT_EQ(tempo.firstBeat, tempo.beats.first().position);
        EXPECT_LE(gridError(tempo.firstBeat, p.firstBeatSeconds, beat), 1.0) << tempo.firstBeat;
        worstBpm = std::max(worstBpm, std::abs(tempo.bpm - p.bpm));
        worstBeat = std::max(worstBeat, gridError(tempo.firstBeat, p.firstBeatSeconds, beat));
        EXPECT_LT(tempo.firstBeat, beat);
        for (int i = 1; i < tempo.beats.size(); ++i)
            EXPECT_NEAR(tempo.beats[i].position - tempo.beats[i - 1].position, beat, 0.01 * beat) << i;
        EXPECT_GT(outcome.done.danceability, 0.0f);
        if (c.clicks)
            continue;
        ASSERT_GT(tempo.bars.size(), 3);
        for (int i = 0; i < tempo.bars.size(); ++i) {
            const AudioCue &bar = tempo.bars[i];
            EXPECT_EQ(bar.number, 1000 + i);
            EXPECT_EQ(bar.path, outcome.done.path);
            EXPECT_EQ(bar.type, 4);
            EXPECT_EQ(bar.frames, qint64(p.sampleRate * bar.position));
            EXPECT_EQ(bar.name, QString::number(i + 1));
            EXPECT_LE(gridError(bar.position, p.firstBeatSeconds, 4 * beat), 1.0 / 4) << bar.position;
            worstBar = std::max(worstBar, 4 * gridError(bar.position, p.firstBeatSeconds, 4 * beat));
        }
    }
    std::printf("[ accuracy ] tempo within %.4f BPM, first beat within %.3f %% and bars within %.3f %% of a beat\n",
                worstBpm, worstBeat, worstBar);
}

// The library's tempo range folds the tempo after its rounding.
TEST_F(AnalysisResultsTest, TheTempoIsFoldedIntoTheChosenRange)
{
    std::atomic<qint32> &range = app_settings::instance().bpm_range;
    const qint32 saved = range;
    range = 4; // 88..176
    const Outcome outcome = analyse("slow.wav", test::makeClicks(70.0, 0.2, 40.0));
    range = saved;
    EXPECT_NEAR(outcome.tempo.bpm, 140.0, 0.04);
    EXPECT_EQ(outcome.done.bpm, float(outcome.tempo.bpm));
}

// Chord progressions in all 24 keys: the key numbered from A (majors 0..11,
// minors 12..23), at least 90 % exact, any miss a fifth away or the relative
// key; sent in the key result and the done message.
TEST_F(AnalysisResultsTest, KeysOfChordProgressionsInEveryKey)
{
    const auto numberOf = [](int tonicFromC, int minor) { return (tonicFromC + 3) % 12 + 12 * minor; };
    int exact = 0;
    for (int minor = 0; minor < 2; ++minor) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            SCOPED_TRACE(testing::Message() << "tonic " << tonic << (minor ? " minor" : " major"));
            const test::AudioBuffer chords =
                test::makeChords(tonic, minor ? test::Scale::HarmonicMinor : test::Scale::Major, {0, 3, 4, 0});
            const Outcome outcome = analyse(QStringLiteral("key-%1-%2.wav").arg(tonic).arg(minor), chords);
            ASSERT_EQ(outcome.keys.size(), 1u);
            const AUDIOKeyResults &key = outcome.keys.front();
            EXPECT_EQ(outcome.done.key, key.key);
            EXPECT_EQ(key.overwrite, 1);
            EXPECT_NEAR(key.tuning, 440.0f, 2.0f);
            if (key.key == numberOf(tonic, minor)) {
                ++exact;
                continue;
            }
            const QList<int> neighbours = {numberOf(tonic + 5, minor), numberOf(tonic + 7, minor),
                                           minor ? numberOf(tonic + 3, 0) : numberOf(tonic + 9, 1)};
            EXPECT_TRUE(neighbours.contains(key.key)) << key.key;
        }
    }
    EXPECT_GE(exact, 22);
    std::printf("[ accuracy ] %d of 24 keys exact through the whole analysis\n", exact);
}

// A steady 1 kHz tone of peak amplitude a on both channels reads
// 20 log10(a) LUFS (0 dBFS on one channel reads -3.01).
TEST_F(AnalysisResultsTest, TheLoudnessOfTones)
{
    for (double amplitude : {0.5, 0.1, 0.02}) {
        SCOPED_TRACE(amplitude);
        const test::AudioBuffer tone = test::makeToneBursts(1000.0, {{10.0, amplitude}}, 44100, {1.0f, 1.0f});
        const Outcome outcome = analyse(QStringLiteral("tone-%1.wav").arg(amplitude), tone);
        EXPECT_NEAR(outcome.done.loudness, 20.0 * std::log10(amplitude), 0.1);
    }
}

// Audio without a pulse or a key gives neither: a tempo of -1 (the library
// keeps its own) and key -1, never a guess.
TEST_F(AnalysisResultsTest, SilenceAndNoiseGiveNoTempoAndNoKey)
{
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    test::AudioBuffer noise{44100, 2, {}};
    for (int i = 0; i < 44100 * 2 * 20; ++i)
        noise.samples << gauss(random);
    const struct
    {
        const char *name;
        test::AudioBuffer audio;
    } cases[] = {{"silence", test::AudioBuffer{44100, 2, QVector<float>(44100 * 2 * 20, 0.0f)}},
                 {"white noise", noise}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = analyse(QStringLiteral("%1.wav").arg(c.name), c.audio);
        EXPECT_EQ(outcome.tempo.bpm, -1.0);
        EXPECT_TRUE(outcome.tempo.beats.isEmpty());
        EXPECT_FALSE(outcome.tempo.overwrite);
        ASSERT_EQ(outcome.keys.size(), 1u);
        EXPECT_EQ(outcome.keys.front().key, -1);
        EXPECT_EQ(outcome.done.bpm, -1.0f);
        EXPECT_EQ(outcome.done.key, -1);
    }
}

} // namespace
} // namespace dj::audio
