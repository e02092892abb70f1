#include "platform/analysis/tempo_tracker.h"

#include "tests/support/rhythm_fixtures.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <random>

namespace dj::analysis {
namespace {

using test::AudioBuffer;
using test::DrumPattern;

// What the track analysis takes from the tracker: the tempo after its rounding
// rule and the first beat after thinning the list to every other entry.
struct Reading
{
    int status = KIT_NOT_READY;
    double bpm = 0.0;
    double measuredBpm = 0.0; // before the rounding
    double firstBeat = -1.0; // seconds
    std::vector<TempoBeat> entries;
    int reference = -1;
};

double roundedLikeTheAnalysis(double t)
{
    const double r = std::floor(t + 0.5);
    return r > t - 0.001 * t && r < t + 0.001 * t ? r : t;
}

Reading read(const AudioBuffer &audio, int mode = TempoTracker::Straight, int block = 4096, float hint = 0.0f)
{
    TempoTracker tracker(float(audio.sampleRate), audio.channels);
    if (hint > 0.0f)
        tracker.setTempoHint(hint);
    Reading out;
    out.status = test::feedPlanar(audio, block, [&](const float *const *channels, int frames) {
        return tracker.process(channels, frames);
    });
    if (out.status != KIT_OK)
        return out;
    tracker.finishInput();
    out.status = tracker.computeResults();
    out.measuredBpm = tracker.tempo(mode);
    out.bpm = roundedLikeTheAnalysis(out.measuredBpm);
    out.reference = tracker.referenceIndex(mode);
    for (int i = 0; i < tracker.beatCount(mode); ++i)
        out.entries.push_back(tracker.beat(i, mode));
    const size_t first = size_t(std::max(0, out.reference) % 2);
    if (first < out.entries.size())
        out.firstBeat = double(out.entries[first].frame) / audio.sampleRate;
    return out;
}

// The first beat at or after 0 of a grid whose first sounding beat is at `firstBeat`.
double firstGridBeat(double bpm, double firstBeat)
{
    const double beat = 60.0 / bpm;
    return firstBeat - std::floor(firstBeat / beat) * beat;
}

struct Accuracy
{
    double bpm = 0.0;      // largest |BPM error|
    double measured = 0.0; // the same before the rounding
    double beat = 0.0;     // largest first-beat error, % of a beat

    void print(const char *what) const
    {
        std::cout << what << ": largest tempo error " << bpm << " BPM (" << measured
                  << " before the rounding), largest first-beat error " << beat << " % of a beat" << std::endl;
        testing::Test::RecordProperty("max_bpm_error", std::to_string(bpm));
        testing::Test::RecordProperty("max_first_beat_error_percent", std::to_string(beat));
    }
};

void expectTempoAndFirstBeat(const Reading &reading, double bpm, double firstBeat, Accuracy &accuracy)
{
    ASSERT_EQ(reading.status, KIT_OK);
    const double beatError = std::abs(reading.firstBeat - firstGridBeat(bpm, firstBeat)) / (60.0 / bpm) * 100.0;
    EXPECT_NEAR(reading.bpm, roundedLikeTheAnalysis(bpm), 0.02);
    EXPECT_LE(beatError, 1.0) << "first beat at " << reading.firstBeat << " s";
    accuracy.bpm = std::max(accuracy.bpm, std::abs(reading.bpm - roundedLikeTheAnalysis(bpm)));
    accuracy.measured = std::max(accuracy.measured, std::abs(reading.measuredBpm - bpm));
    accuracy.beat = std::max(accuracy.beat, beatError);
}

// Click tracks: the tempo within 0.02 BPM and the first beat within 1 % of a beat.
TEST(TempoTracker, ClickTracksGiveTheirTempoAndFirstBeat)
{
    struct Case
    {
        double bpm;
        double firstBeat;
        int rate;
        int channels;
        double seconds;
        double toneHz;
    } cases[] = {
        {70.0, 0.25, 44100, 2, 60.0, 0.0},   {87.5, 0.61, 48000, 1, 45.0, 0.0},  {99.9, 0.05, 44100, 1, 60.0, 1000.0},
        {120.0, 0.3, 48000, 2, 30.0, 0.0},   {123.45, 1.7, 44100, 2, 90.0, 0.0}, {128.0, 0.0123, 44100, 2, 40.0, 0.0},
        {140.0, 0.2, 48000, 2, 120.0, 800.0}, {174.0, 0.1, 44100, 1, 30.0, 0.0}, {180.0, 0.33, 48000, 2, 60.0, 0.0},
        {95.5, 0.4, 8000, 1, 40.0, 0.0},     {133.0, 0.27, 96000, 2, 30.0, 0.0}, {150.0, 0.05, 192000, 1, 20.0, 0.0},
        {110.0, 0.5, 8000, kMaxKitChannels, 20.0, 0.0},
    };
    Accuracy accuracy;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM from " << c.firstBeat << " s at " << c.rate << " Hz");
        const AudioBuffer audio = test::makeClicks(c.bpm, c.firstBeat, c.seconds, c.rate, c.channels, c.toneHz);
        expectTempoAndFirstBeat(read(audio), c.bpm, c.firstBeat, accuracy);
    }
    accuracy.print("click tracks");
}

// Drum patterns with hats, swing and a noise floor: the same accuracy.
TEST(TempoTracker, DrumPatternsGiveTheirTempoAndFirstBeat)
{
    // bpm, first beat, seconds, rate, channels, kick on every beat, snare, hats per beat, swing, noise
    const DrumPattern cases[] = {
        {70.0, 0.4, 90.0, 44100, 2, true, true, 4, 0.0, 0.0f},
        {87.5, 0.05, 60.0, 48000, 2, false, true, 2, 0.2, 0.01f},
        {99.9, 0.7, 120.0, 44100, 1, true, true, 2, 0.0, 0.02f},
        {120.0, 0.0, 30.0, 48000, 2, false, true, 4, 0.1, 0.0f},
        {123.45, 2.1, 60.0, 44100, 2, true, true, 2, 0.33, 0.01f},
        {128.0, 0.2, 60.0, 44100, 2, true, false, 2, 0.0, 0.03f},
        {140.0, 0.15, 45.0, 48000, 1, false, true, 2, 0.0, 0.0f},
        {174.0, 0.3, 60.0, 44100, 2, true, true, 2, 0.25, 0.02f},
        {180.0, 0.1, 40.0, 48000, 2, true, true, 2, 0.0, 0.01f},
    };
    Accuracy accuracy;
    for (const DrumPattern &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM from " << c.firstBeatSeconds << " s at " << c.sampleRate
                                        << " Hz, " << c.hatsPerBeat << " hats, swing " << c.swing << ", noise "
                                        << c.noiseRms);
        expectTempoAndFirstBeat(read(test::makeDrumPattern(c)), c.bpm, c.firstBeatSeconds, accuracy);
    }
    accuracy.print("drum patterns");
}

// Tallies of one class of generated patterns.
struct Tally
{
    const char *name;
    int patterns = 0;
    int tempoRight = 0;  // within 0.02 BPM of the truth, both rounded as the analysis rounds
    int octaveWrong = 0; // at half or twice the tempo
    int beatRight = 0;   // the first beat within 10 ms of a true beat

    void add(bool tempo, bool octave, bool beat)
    {
        ++patterns;
        tempoRight += tempo;
        octaveWrong += octave;
        beatRight += beat;
    }
    void print() const
    {
        if (patterns > 0)
            std::printf("  %-20s %5d %8.1f %% %10d %12.1f %%\n", name, patterns, 100.0 * tempoRight / patterns,
                        octaveWrong, 100.0 * beatRight / patterns);
    }
};

// Drum patterns of the kind DJs play, drawn from a printed seed (hats on the
// eighths or sixteenths, timing jitter, intros without the kick, swing, tempos
// over 70..180 BPM, a kick on one and three in some): nearly all get their
// tempo and a first beat on a beat, and none with a kick on every beat is
// read at half or twice its tempo. Misses are listed, then a table by class.
TEST(TempoTracker, GeneratedDrumPatternsGiveTheirTempoOctaveAndFirstBeat)
{
    std::mt19937 random(test::testSeed(41));
    const int count = test::fuzzCases(40);
    Tally all{"all"}, kick{"kick on every beat"}, kickHalf{"kick on 1 and 3"}, intro{"intro without kick"},
        jitter{"timing jitter"}, swing{"swing"}, sixteenths{"hats on sixteenths"}, slow{"below 90 BPM"},
        fast{"above 160 BPM"};
    for (int i = 0; i < count; ++i) {
        const DrumPattern p = test::randomDrumPattern(random, 30.0);
        const Reading reading = read(test::makeDrumPattern(p));
        const double truth = roundedLikeTheAnalysis(p.bpm);
        const double beat = 60.0 / p.bpm;
        const double offset = std::fmod(std::fmod(reading.firstBeat - p.firstBeatSeconds, beat) + beat, beat);
        const bool found = reading.status == KIT_OK;
        const bool tempoRight = found && std::abs(reading.bpm - truth) <= 0.02;
        const bool octaveWrong = found && (std::abs(reading.bpm / truth - 2.0) < 0.01 ||
                                           std::abs(reading.bpm / truth - 0.5) < 0.01);
        const bool beatRight = found && std::min(offset, beat - offset) <= 0.010;
        char pattern[240];
        std::snprintf(pattern, sizeof pattern,
                      "pattern %d: %.2f BPM from %.3f s, kick %s, intro %d beats, jitter %.1f ms, %d hats a beat, "
                      "swing %.2f, kick/snare/hat gains %.2f/%.2f/%.2f, kick decay %.0f ms",
                      i, p.bpm, p.firstBeatSeconds, p.kickOnEveryBeat ? "on every beat" : "on 1 and 3", p.introBeats,
                      p.jitterSeconds * 1e3, p.hatsPerBeat, p.swing, p.kickGain, p.snareGain, p.hatGain,
                      p.kickDecaySeconds * 1e3);
        if (!tempoRight || !beatRight)
            std::printf("  missed %s: read %.4f BPM, first beat at %.4f s\n", pattern, reading.measuredBpm,
                        reading.firstBeat);
        if (p.kickOnEveryBeat)
            EXPECT_FALSE(octaveWrong) << pattern << ": read " << reading.measuredBpm << " BPM";
        for (Tally *tally : {&all, p.kickOnEveryBeat ? &kick : &kickHalf, p.introBeats > 0 ? &intro : nullptr,
                             p.jitterSeconds > 0.0 ? &jitter : nullptr, p.swing > 0.0 ? &swing : nullptr,
                             p.hatsPerBeat == 4 ? &sixteenths : nullptr, p.bpm < 90.0 ? &slow : nullptr,
                             p.bpm > 160.0 ? &fast : nullptr}) {
            if (tally)
                tally->add(tempoRight, octaveWrong, beatRight);
        }
    }
    std::printf("  %-20s %5s %10s %10s %14s\n", "patterns", "count", "tempo", "half/twice", "first beat");
    for (const Tally *tally : {&all, &kick, &kickHalf, &intro, &jitter, &swing, &sixteenths, &slow, &fast})
        tally->print();
    std::fflush(stdout);
    testing::Test::RecordProperty("tempo_right_percent", std::to_string(100.0 * all.tempoRight / all.patterns));
    testing::Test::RecordProperty("first_beat_right_percent", std::to_string(100.0 * all.beatRight / all.patterns));
    EXPECT_GE(all.tempoRight, 0.95 * all.patterns);
    EXPECT_GE(all.beatRight, 0.95 * all.patterns);
    EXPECT_EQ(kick.octaveWrong, 0);
}

// A weak kick under a loud snare, its beat candidates at two fifths of the
// beat: the beat the energies repeat at wins over them.
TEST(TempoTracker, BeatCandidatesOffTheBeatGiveWayToIt)
{
    // bpm, first beat, seconds, rate, channels, kick on every beat, snare, hats per beat, swing, noise,
    // accented downbeats, seed, jitter, intro beats, kick gain, kick decay, snare gain, hat gain
    const DrumPattern pattern{162.0, 0.56466, 30.0, 48000, 2, true, true, 2, 0.0, 0.014576477f, false, 2837881864u,
                              0.0056024787, 8, 0.439778447f, 0.132318127, 1.00334167f, 0.134258434f};
    Accuracy accuracy;
    expectTempoAndFirstBeat(read(test::makeDrumPattern(pattern)), pattern.bpm, pattern.firstBeatSeconds, accuracy);
    accuracy.print("candidates off the beat");
}

// House: a kick on every beat and a bass note on every off-beat, as strong
// below 150 Hz as the kick. The beat stays on the kicks, at the tempo.
TEST(TempoTracker, AnOffBeatBassLineKeepsTheTempoOnTheKicks)
{
    Accuracy accuracy;
    for (const double bpm : {118.0, 122.0, 124.0, 126.0, 128.0, 132.0}) {
        for (const float bass : {0.3f, 0.6f}) {
            DrumPattern pattern;
            pattern.bpm = bpm;
            pattern.firstBeatSeconds = 0.31;
            pattern.hatsPerBeat = bass > 0.5f ? 4 : 2;
            pattern.bassGain = bass;
            pattern.noiseRms = 0.01f;
            SCOPED_TRACE(testing::Message() << bpm << " BPM, bass " << bass);
            expectTempoAndFirstBeat(read(test::makeDrumPattern(pattern)), bpm, pattern.firstBeatSeconds, accuracy);
        }
    }
    accuracy.print("house");
}

DrumPattern drums(double bpm, double firstBeat, double seconds)
{
    DrumPattern pattern;
    pattern.bpm = bpm;
    pattern.firstBeatSeconds = firstBeat;
    pattern.seconds = seconds;
    pattern.noiseRms = 0.01f;
    return pattern;
}

// A long set keeps one grid: the fit spans the whole input, not its start.
TEST(TempoTracker, ATwentyMinuteSetKeepsItsGrid)
{
    DrumPattern pattern = drums(126.37, 0.21, 20 * 60.0);
    pattern.swing = 0.2;
    Accuracy accuracy;
    expectTempoAndFirstBeat(read(test::makeDrumPattern(pattern)), pattern.bpm, pattern.firstBeatSeconds, accuracy);
    accuracy.print("twenty minutes");
}

// A breakdown without drums under a held chord: the grid runs on through it
// and meets the drums again where they come back.
TEST(TempoTracker, ABreakdownWithoutDrumsKeepsTheGrid)
{
    const DrumPattern pattern = drums(124.6, 0.35, 75.0);
    AudioBuffer audio = test::makeDrumPattern(pattern);
    const int rate = audio.sampleRate;
    for (int f = 0; f < audio.frames(); ++f) {
        const double t = double(f) / rate;
        float pad = 0.0f;
        for (double hz : {220.0, 261.63, 329.63})
            pad += 0.08f * float(std::sin(2.0 * M_PI * hz * t));
        for (int c = 0; c < audio.channels; ++c) {
            float &v = audio.samples[f * audio.channels + c];
            v = (t >= 30.0 && t < 45.0 ? 0.0f : v) + pad;
        }
    }
    Accuracy accuracy;
    expectTempoAndFirstBeat(read(audio), pattern.bpm, pattern.firstBeatSeconds, accuracy);
    accuracy.print("breakdown");
}

// Audio without a steady pulse gives no tempo rather than a guess.
TEST(TempoTracker, SilenceNoiseAndASteadyToneGiveNoTempo)
{
    const auto noise = [](bool pink) {
        AudioBuffer audio{44100, 2, {}};
        std::mt19937 random(5);
        std::normal_distribution<float> gauss(0.0f, 0.1f);
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (int f = 0; f < 44100 * 30; ++f) {
            float v = gauss(random);
            if (pink) { // three one-pole sections approximate a 1/f spectrum
                b0 = 0.99765 * b0 + v * 0.0990460;
                b1 = 0.96300 * b1 + v * 0.2965164;
                b2 = 0.57000 * b2 + v * 1.0526913;
                v = float(b0 + b1 + b2 + v * 0.1848);
            }
            audio.samples << v << v;
        }
        return audio;
    };
    const struct
    {
        const char *name;
        AudioBuffer audio;
    } cases[] = {
        {"silence", AudioBuffer{48000, 2, QVector<float>(48000 * 2 * 30, 0.0f)}},
        {"white noise", noise(false)},
        {"pink noise", noise(true)},
        {"a steady sine", test::makeSine(440.0, 30.0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempoTracker tracker(float(c.audio.sampleRate), c.audio.channels);
        ASSERT_EQ(test::feedPlanar(c.audio, 4096, [&](const float *const *channels, int frames) {
                      return tracker.process(channels, frames);
                  }),
                  KIT_OK);
        tracker.finishInput();
        EXPECT_EQ(tracker.computeResults(), KIT_NO_RESULT);
        TempoGrid grid;
        for (int mode : {TempoTracker::Dynamic, TempoTracker::Straight}) {
            EXPECT_EQ(tracker.tempo(mode), 0.0f);
            EXPECT_EQ(tracker.beatCount(mode), 0);
            EXPECT_EQ(tracker.fillTempoResult(grid, mode), KIT_NO_RESULT);
            EXPECT_TRUE(grid.beats.empty());
        }
    }
}

// Samples that are not numbers (a broken decoder) neither crash the trackers
// nor spoil what follows them.
TEST(TempoTracker, SamplesThatAreNotNumbersCountAsSilence)
{
    AudioBuffer audio = test::makeDrumPattern(drums(118.0, 0.2, 30.0));
    const Reading clean = read(audio);
    for (int i = 0; i < 50; ++i)
        audio.samples[50000 * i + 7] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : -INFINITY;
    const Reading spoilt = read(audio);
    ASSERT_EQ(spoilt.status, KIT_OK);
    EXPECT_NEAR(spoilt.bpm, clean.bpm, 0.001);
    EXPECT_NEAR(spoilt.firstBeat, clean.firstBeat, 0.001);
}

// The analysis hands over blocks of any length; the result does not depend on them.
TEST(TempoTracker, BlocksOfAnyLengthGiveTheSameResult)
{
    const AudioBuffer audio = test::makeDrumPattern(drums(131.5, 0.37, 30.0));
    const Reading reference = read(audio, TempoTracker::Straight, 4096);
    ASSERT_EQ(reference.status, KIT_OK);
    for (int block : {1, 1000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        const Reading reading = read(audio, TempoTracker::Straight, block);
        EXPECT_EQ(reading.bpm, reference.bpm);
        EXPECT_EQ(reading.reference, reference.reference);
        ASSERT_EQ(reading.entries.size(), reference.entries.size());
        for (size_t i = 0; i < reading.entries.size(); ++i) {
            EXPECT_EQ(reading.entries[i].frame, reference.entries[i].frame) << i;
            EXPECT_EQ(reading.entries[i].value2, reference.entries[i].value2) << i;
        }
    }
}

// The list holds every half beat from the first at or after 0 to the end; the
// reference index marks a beat, and the grid handed to the bars holds the beats.
TEST(TempoTracker, TheBeatListHoldsEveryHalfBeatFromTheStartToTheEnd)
{
    const double bpm = 128.0;
    const double beat = 60.0 / bpm;
    for (double firstBeat : {0.1, 0.3, 1.0}) {
        SCOPED_TRACE(testing::Message() << "first kick at " << firstBeat << " s");
        const AudioBuffer audio = test::makeDrumPattern(drums(bpm, firstBeat, 40.0));
        const double rate = audio.sampleRate;
        TempoTracker tracker(float(rate), audio.channels);
        test::feedPlanar(audio, 4096, [&](const float *const *c, int n) { return tracker.process(c, n); });
        tracker.finishInput();
        ASSERT_EQ(tracker.computeResults(), KIT_OK);
        const int mode = TempoTracker::Straight;
        const int count = tracker.beatCount(mode);
        const int reference = tracker.referenceIndex(mode);
        const double firstEntry = firstGridBeat(bpm * 2.0, firstBeat);
        EXPECT_EQ(reference, firstGridBeat(bpm, firstBeat) >= beat / 2.0 ? 1 : 0);
        ASSERT_GT(count, 2);
        EXPECT_NEAR(tracker.beat(0, mode).frame / rate, firstEntry, 0.01 * beat);
        EXPECT_GT(audio.frames() - tracker.beat(count - 1, mode).frame, 0);
        EXPECT_LE(audio.frames() - tracker.beat(count - 1, mode).frame, beat / 2.0 * rate);
        EXPECT_EQ(tracker.timeSignature(mode), 4);
        double onBeats = 0.0, between = 0.0;
        for (int i = 0; i < count; ++i) {
            const TempoBeat entry = tracker.beat(i, mode);
            if (i > 0) {
                EXPECT_NEAR((entry.frame - tracker.beat(i - 1, mode).frame) / rate, beat / 2.0, 1e-4) << i;
            }
            EXPECT_FLOAT_EQ(entry.value, tracker.tempo(mode));
            EXPECT_GE(entry.value2, 0.0f);
            EXPECT_LE(entry.value2, 1.0f);
            ((i - reference) % 2 == 0 ? onBeats : between) += entry.value2;
        }
        EXPECT_GT(onBeats, 2.0 * between) << "kicks on the beats, hats between";
        TempoGrid grid;
        ASSERT_EQ(tracker.fillTempoResult(grid, mode), KIT_OK);
        EXPECT_FLOAT_EQ(float(grid.bpm), tracker.tempo(mode));
        ASSERT_EQ(int(grid.beats.size()), (count - reference + 1) / 2);
        for (size_t b = 0; b < grid.beats.size(); ++b)
            EXPECT_DOUBLE_EQ(grid.beats[b], tracker.beat(reference + 2 * int(b), mode).frame / rate);
    }
}

// Out-of-order calls and bad blocks are refused; queries without results are empty.
TEST(TempoTracker, CallsOutOfOrderAreRefused)
{
    TempoTracker tracker(44100.0f, 2);
    float left[16] = {}, right[16] = {};
    const float *channels[] = {left, right};
    const float *missing[] = {left, nullptr};
    EXPECT_EQ(tracker.computeResults(), KIT_NOT_READY);
    EXPECT_EQ(tracker.process(nullptr, 16), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(tracker.process(missing, 16), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(tracker.process(channels, -1), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(tracker.process(channels, 0), KIT_OK);
    EXPECT_EQ(tracker.process(channels, 16), KIT_OK);
    EXPECT_EQ(tracker.tempo(TempoTracker::Straight), 0.0f);
    tracker.finishInput();
    EXPECT_EQ(tracker.process(channels, 16), KIT_NOT_READY);
    EXPECT_EQ(tracker.computeResults(), KIT_NO_RESULT);
    EXPECT_EQ(tracker.beat(0, TempoTracker::Straight).frame, 0);
    EXPECT_EQ(tracker.tempo(7), 0.0f);
    EXPECT_STRNE(TempoTracker::version(), "");
    EXPECT_STRNE(TempoTracker::buildDate(), "");
}

// Clicks whose every other one is much softer could be read at either tempo:
// the beats stand out from the points between them as much at one as at the
// other. Without a hint the beat tracker's own reading stands; a hint near
// either tempo takes that one.
TEST(TempoTracker, TheHintDecidesBetweenTwoReadingsTheAccentsLeaveOpen)
{
    const double bpm = 160.0;
    AudioBuffer audio = test::makeClicks(bpm / 2.0, 0.2, 40.0, 44100, 2);
    const AudioBuffer soft = test::makeClicks(bpm / 2.0, 0.2 + 60.0 / bpm, 40.0, 44100, 2);
    for (int i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] += 0.33f * soft.samples[i];
    const struct
    {
        float hint;
        double expected;
    } cases[] = {{0.0f, bpm / 2.0}, {150.0f, bpm}, {170.0f, bpm}, {85.0f, bpm / 2.0}, {70.0f, bpm / 2.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "hint " << c.hint);
        const Reading reading = read(audio, TempoTracker::Straight, 4096, c.hint);
        ASSERT_EQ(reading.status, KIT_OK);
        EXPECT_NEAR(reading.bpm, c.expected, 0.02);
        EXPECT_NEAR(reading.firstBeat, 0.2, 0.002);
    }
}

// The dynamic mode follows a change of tempo that the straight grid cannot.
TEST(TempoTracker, TheDynamicModeFollowsAChangeOfTempo)
{
    const double first = 120.0, second = 126.0, change = 30.0;
    AudioBuffer audio = test::makeClicks(first, 0.25, change, 44100, 2);
    const double resume = 0.25 + std::ceil((change - 0.25) / (60.0 / first)) * (60.0 / first);
    audio.samples += test::makeClicks(second, resume - change, 30.0, 44100, 2).samples;
    std::vector<double> truth;
    for (double t = 0.25; t < change; t += 60.0 / first)
        truth.push_back(t);
    for (double t = resume; t < change + 30.0 - 0.01; t += 60.0 / second)
        truth.push_back(t);

    const Reading dynamic = read(audio, TempoTracker::Dynamic);
    ASSERT_EQ(dynamic.status, KIT_OK);
    std::vector<double> beats;
    for (size_t i = size_t(dynamic.reference % 2); i < dynamic.entries.size(); i += 2)
        beats.push_back(double(dynamic.entries[i].frame) / audio.sampleRate);
    double worst = 0.0;
    for (double t : truth) {
        const auto nearest = std::min_element(beats.begin(), beats.end(), [t](double a, double b) {
            return std::abs(a - t) < std::abs(b - t);
        });
        worst = std::max(worst, std::abs(*nearest - t) / (60.0 / first));
    }
    EXPECT_LE(worst, 0.02) << "largest distance of a click from a beat, in beats";
    EXPECT_NEAR(beats.size(), truth.size(), 1.0);
    EXPECT_GT(dynamic.bpm, first - 0.5);
    EXPECT_LT(dynamic.bpm, second + 0.5);
}

} // namespace
} // namespace dj::analysis
