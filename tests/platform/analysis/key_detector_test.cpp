/*
 * Checks the key detector against chords and scales generated on known tonics, alone, over drums,
 * detuned, encoded to files, damaged and in many formats. Most tests go through detectKey, which
 * feeds a fresh detector block by block and reads its result once at the end. A table of chord
 * progressions and scales is run through all twelve tonics, and the misses are judged by
 * isNeighbourKey. Other tests pin what counts as no key, that results do not depend on block size
 * or on other threads, and that feeding and reading allocate nothing.
 */
#include "platform/analysis/key_detector.h"

#include "tests/support/allocation_checker.h"
#include "tests/support/audio_files.h"
#include "tests/support/tonal_fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace dj::analysis {
namespace {

using test::AudioBuffer;
using test::Scale;

KeyResult detectKey(const AudioBuffer &buffer, int blockFrames = 4096)
{
    // A fresh detector for each call, so nothing heard in one case can colour the next.
    KeyDetector detector(float(buffer.sampleRate), buffer.channels);
    test::forEachPlanarBlock(buffer, blockFrames, [&](const float *const *channels, int frames) {
        EXPECT_EQ(detector.process(channels, frames), KIT_OK);
    });
    return detector.result();
}

// The misses a listener forgives: the key a fifth up or down in the same mode,
// or the relative key.
bool isNeighbourKey(int tonic, int mode, const KeyResult &found)
{
    // Without this, the -1 of a missing key could pass for a fifth: on tonic 4, (-1 - 4 + 12) % 12
    // is 7.
    if (found.tonic < 0)
        return false;
    // Semitones upwards from the true tonic; the added 12 keeps the result from going negative.
    // From A (9) to E (4) it is 7, a fifth up; from A to D (2) it is 5, a fifth down.
    const int shift = (found.tonic - tonic + 12) % 12;
    if (found.mode == mode)
        return shift == 5 || shift == 7;
    // The mode differs, so just the relative key is forgiven: from C major (0) up 9 to A minor, or
    // from A minor (9) up 3 to C major.
    return shift == (mode == 0 ? 9 : 3);
}

// One kind of test music. The degrees count from 0, so {0, 3, 4, 0} is I-IV-V-I.
struct Family
{
    const char *name;
    Scale scale;
    QVector<int> degrees; // chords on these degrees; empty: the scale itself
};

// The minor progressions use the harmonic scale, whose raised seventh makes the chord on the fifth
// degree major, as the capital V in their names says.
const Family kFamilies[] = {
    {"I-IV-V-I", Scale::Major, {0, 3, 4, 0}},
    {"I-vi-IV-V", Scale::Major, {0, 5, 3, 4}},
    {"i-iv-V-i", Scale::HarmonicMinor, {0, 3, 4, 0}},
    {"i-VI-iv-V", Scale::HarmonicMinor, {0, 5, 3, 4}},
    {"major scale", Scale::Major, {}},
    {"natural minor scale", Scale::NaturalMinor, {}},
    {"harmonic minor scale", Scale::HarmonicMinor, {}},
};

// An empty degree list selects the plain scale; the tonic counts semitones from C, so 4 is E and 9
// is A.
AudioBuffer makeFamilyMember(const Family &family, int tonic, const test::TonalOptions &options = {})
{
    return family.degrees.isEmpty() ? test::makeScale(tonic, family.scale, options)
                                    : test::makeChords(tonic, family.scale, family.degrees, options);
}

// Natural and harmonic minor both count as mode 1; the tests expect no finer distinction from the
// detector.
int modeOf(const Family &family) { return family.scale == Scale::Major ? 0 : 1; }

// Without a key the whole result must be neutral, the concert pitch included, so that no
// half-trusted tuning is left beside a missing tonic.
void expectNoKey(const KeyResult &result)
{
    EXPECT_EQ(result.tonic, -1);
    EXPECT_STREQ(result.name, "none");
    EXPECT_EQ(result.value, 0.0f);
    EXPECT_EQ(result.tuning, 0.0f);
}

// The level is the standard deviation of the samples, which for noise around zero is its RMS.
AudioBuffer whiteNoise(double seconds, float level)
{
    std::mt19937 random(106);
    std::normal_distribution<float> normal(0.0f, level);
    AudioBuffer out{44100, 2, {}};
    // Cutting to whole frames before doubling keeps the count even, so the stereo buffer never
    // ends in half a frame.
    for (int i = 0; i < int(seconds * 44100) * 2; ++i)
        out.samples.append(normal(random));
    return out;
}

// A kick sweeping down to 50 Hz on every beat, a noise snare on every other
// and a short noise hat between: rhythm without a key.
AudioBuffer drumLoop(double seconds)
{
    std::mt19937 random(107);
    std::normal_distribution<float> normal(0.0f, 0.2f);
    // Filled with zeros up front because the drums are added on top of each other: the hat starts
    // while the kick is still sounding.
    AudioBuffer out{44100, 1, QVector<float>(int(seconds * 44100), 0.0f)};
    for (int beat = 0; beat * 0.5 < seconds; ++beat) {
        // A beat every 22050 samples is half a second, or 120 BPM.
        const int start = beat * 22050;
        double phase = 0.0;
        // The kick lasts 15000 samples, less than the 22050 of a beat, so it never runs into the
        // next one. The second condition stops the last beat at the end of the buffer.
        for (int i = 0; i < 15000 && start + i < out.samples.size(); ++i) {
            const double t = i / 44100.0;
            // The phase is summed sample by sample because the frequency falls from 150 Hz towards
            // 50 Hz; the sine of the current frequency times t would sweep through other pitches.
            phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-30.0 * t)) / 44100.0;
            out.samples[start + i] += float(0.8 * std::exp(-8.0 * t) * std::sin(phase));
            if (beat % 2)
                out.samples[start + i] += float(0.3 * std::exp(-20.0 * t)) * normal(random);
        }
        // The hat starts 11025 samples after the beat, halfway to the next.
        for (int i = 0; i < 2000 && start + 11025 + i < out.samples.size(); ++i)
            out.samples[start + 11025 + i] += float(0.1 * std::exp(-i / 300.0)) * normal(random);
    }
    return out;
}

// Every family in all 12 keys: at least 90 % exact, every miss a fifth away or
// the relative key. Prints the share found for the report.
void expectKeysOfEveryFamily(const char *setting, const std::function<AudioBuffer(const Family &, int)> &make)
{
    for (const Family &family : kFamilies) {
        int exact = 0;
        for (int tonic = 0; tonic < 12; ++tonic) {
            const KeyResult found = detectKey(make(family, tonic));
            SCOPED_TRACE(testing::Message() << family.name << " on tonic " << tonic << ": found " << found.name);
            if (found.tonic == tonic && found.mode == modeOf(family)) {
                ++exact;
                // The confidence is checked on exact hits; a miss has to be a neighbour key,
                // whatever its confidence.
                EXPECT_GT(found.value, 0.0f);
                EXPECT_LE(found.value, 1.0f);
            } else {
                EXPECT_TRUE(isNeighbourKey(tonic, modeOf(family), found));
            }
        }
        std::printf("[ accuracy ] %s, %s: %d of 12 keys exact\n", family.name, setting, exact);
        // 11 of 12 is 0.917 and passes, 10 of 12 is 0.833 and fails, so each family may miss one
        // key.
        EXPECT_GE(exact / 12.0, 0.9) << family.name << ", " << setting;
    }
}

TEST(KeyDetector, ChordsAndScalesInEveryKeyAreFoundOrMissedByAFifthOrTheRelativeKey)
{
    expectKeysOfEveryFamily("alone", [](const Family &family, int tonic) { return makeFamilyMember(family, tonic); });
}

// Dance music: the chords under a drum loop as loud as they are, a single line
// (a scale) over drums 6 dB below it.
TEST(KeyDetector, ChordsAndScalesOverDrumsKeepTheirKey)
{
    // Made once and shared by all the mixes, which read it but leave it unchanged.
    const AudioBuffer drums = drumLoop(8.0);
    expectKeysOfEveryFamily("over drums", [&drums](const Family &family, int tonic) {
        // Asks for 44100 Hz mono like the drum loop, since the two are added sample by sample.
        AudioBuffer mix = makeFamilyMember(family, tonic, {44100, 1, 440.0, 0.5, 2});
        // Power is compared, and drums are added, over the stretch both have; music beyond the end
        // of the drums stays as it is.
        const int shared = std::min(mix.samples.size(), drums.samples.size());
        double musicPower = 0.0, drumPower = 0.0;
        for (int i = 0; i < shared; ++i) {
            musicPower += mix.samples[i] * mix.samples[i];
            drumPower += drums.samples[i] * drums.samples[i];
        }
        const double level = family.degrees.isEmpty() ? 0.5 : 1.0;
        // Gain applies to amplitude, hence the root of the power ratio. Music with four times the
        // drums' power gives 2, so both end equally loud; for a scale the factor 0.5 makes it 1,
        // which leaves the drums 6 dB below.
        const float gain = float(level * std::sqrt(musicPower / drumPower));
        for (int i = 0; i < shared; ++i)
            mix.samples[i] += gain * drums.samples[i];
        return mix;
    });
}

// Chords over a bass line of four plucked notes per chord: the bass's
// repeated notes must not make the tuning read as noise, in the file itself
// or after a lossy codec (which smears the peaks a little more).
TEST(KeyDetector, ChordsOverABassLineKeepTheirKeyInEveryFormat)
{
    QTemporaryDir dir;
    test::TonalOptions options;
    options.repeats = 4;
    options.bassGain = 0.4f;
    const QVector<int> progressions[] = {{0, 5, 3, 4}, {0, 3, 4, 0}};
    for (const QVector<int> &degrees : progressions) {
        // Both progressions stand on tonic 4 in minor, so one expected name, E minor, serves for
        // all the files.
        const AudioBuffer chords = test::makeChords(4, Scale::HarmonicMinor, degrees, options);
        for (test::AudioFileFormat format :
             {test::AudioFileFormat::Wav16, test::AudioFileFormat::Mp3Cbr, test::AudioFileFormat::OggVorbis}) {
            SCOPED_TRACE(testing::Message() << "degrees " << degrees[1] << degrees[2] << " as "
                                            << test::audioFileFormatName(format).toStdString());
            const QString path = test::writeAudioFile(dir.path(), QStringLiteral("e_minor"), chords, format);
            ASSERT_FALSE(path.isEmpty());
            // The WAV goes through the decoder as well, so the formats differ in their encoding
            // and not in the way they reach the detector.
            const KeyResult found = detectKey(test::decodeWithFfmpeg(path));
            EXPECT_STREQ(found.name, "E minor");
        }
    }
}

// 432 Hz lies about 32 cents below 440 and 446 about 23 above. Both are under half a semitone, so
// the nearest key is still the intended one, and an exact match is demanded here instead of a
// neighbour.
TEST(KeyDetector, DetunedInputKeepsItsKeyAndReadsItsConcertPitch)
{
    double worst = 0.0;
    for (double concertA : {432.0, 440.0, 446.0}) {
        for (const Family &family : kFamilies) {
            for (int tonic : {0, 4, 9}) {
                test::TonalOptions options;
                options.concertA = concertA;
                const KeyResult found = detectKey(makeFamilyMember(family, tonic, options));
                SCOPED_TRACE(testing::Message() << family.name << " on " << tonic << " at A = " << concertA);
                EXPECT_EQ(found.tonic, tonic);
                EXPECT_EQ(found.mode, modeOf(family));
                EXPECT_NEAR(found.tuning, concertA, 2.0);
                worst = std::max(worst, std::abs(found.tuning - concertA));
            }
        }
    }
    std::printf("[ accuracy ] concert pitch read within %.2f Hz\n", worst);
}

TEST(KeyDetector, SampleRateChannelsAndBlockSizeDoNotChangeTheKey)
{
    struct Case
    {
        int rate;
        int channels;
    } cases[] = {{8000, 1}, {22050, 2}, {44100, 1}, {44100, 2}, {48000, 6}, {96000, 2}, {192000, 2}};
    // The same chords at each rate and channel count, so a frequency scaled by the wrong rate
    // would show as another key or tuning.
    for (const Case &c : cases) {
        test::TonalOptions options;
        options.sampleRate = c.rate;
        options.channels = c.channels;
        const KeyResult found = detectKey(test::makeChords(2, Scale::HarmonicMinor, {0, 3, 4, 0}, options));
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        EXPECT_STREQ(found.name, "D minor");
        EXPECT_NEAR(found.tuning, 440.0f, 1.0f);
    }

    const AudioBuffer scale = test::makeScale(7, Scale::Major);
    const KeyResult whole = detectKey(scale);
    EXPECT_STREQ(whole.name, "G major");
    for (int block : {1, 1000, 4096, 10000}) {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        const KeyResult found = detectKey(scale, block);
        EXPECT_STREQ(found.name, whole.name);
        // Exact equality: cutting the audio elsewhere may not move even the last bit. The 4096
        // case repeats the reference's own block size and so checks that a second run agrees with
        // the first.
        EXPECT_EQ(found.value, whole.value);
        EXPECT_EQ(found.tuning, whole.tuning);
    }
}

TEST(KeyDetector, SilenceNoiseDrumsAndALoneToneHaveNoKey)
{
    AudioBuffer faint = test::makeChords(0, Scale::Major, {0, 3, 4, 0});
    // A factor of 1e-5 takes 100 dB off whatever level the chords had, leaving their harmony
    // intact but far too faint to count.
    for (float &v : faint.samples)
        v *= 1e-5f;
    // The cases fail to have a key for different reasons: too little level, no steady pitch, a
    // single pitch that fits many keys, or too little music.
    const struct
    {
        const char *name;
        AudioBuffer buffer;
    } cases[] = {
        {"silence", AudioBuffer{44100, 2, QVector<float>(44100 * 2 * 10, 0.0f)}},
        {"chords at -110 dB", faint},
        {"a second of white noise", whiteNoise(1.0, 0.2f)},
        {"a minute of white noise", whiteNoise(60.0, 0.2f)},
        {"drums", drumLoop(30.0)},
        {"a lone 440 Hz tone", test::makeSine(440.0, 10.0)},
        {"half a second of chords", test::makeChords(0, Scale::Major, {0}, {44100, 2, 440.0, 0.5, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectNoKey(detectKey(c.buffer));
    }
}

TEST(KeyDetector, DamagedSamplesCountAsSilence)
{
    AudioBuffer chords = test::makeChords(5, Scale::Major, {0, 3, 4, 0});
    // The odd step makes the index alternate between even and odd, so infinities and NaNs take
    // turns: 1000 gets an infinity, 21011 a NaN.
    for (int i = 1000; i < chords.samples.size(); i += 20011)
        chords.samples[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    // One NaN let into a running sum would spoil all that follows, so a right key and tuning show
    // that the damage stayed local.
    const KeyResult found = detectKey(chords);
    EXPECT_STREQ(found.name, "F major");
    EXPECT_TRUE(std::isfinite(found.value));
    EXPECT_NEAR(found.tuning, 440.0f, 1.0f);
}

TEST(KeyDetector, ABlockWithoutChannelsOrWithANegativeLengthIsRefused)
{
    KeyDetector detector(44100.0f, 2);
    const float silence[4] = {};
    const float *channels[2] = {silence, silence};
    EXPECT_EQ(detector.process(nullptr, 4), KIT_INVALID_ARGUMENT);
    EXPECT_EQ(detector.process(channels, -1), KIT_INVALID_ARGUMENT);
    // An empty block is fine; a negative length or a missing channel list is not.
    EXPECT_EQ(detector.process(channels, 0), KIT_OK);
    EXPECT_EQ(detector.process(channels, 4), KIT_OK);

    // Zero channels do not stop the constructor; the refusal shows on process(), and the result
    // stays the neutral one.
    KeyDetector refused(44100.0f, 0);
    EXPECT_EQ(refused.process(channels, 4), KIT_INVALID_ARGUMENT);
    expectNoKey(refused.result());
}

// Analysis threads make and drop detectors at the same time; their transform
// plans must not trip over each other.
TEST(KeyDetector, DetectorsOnSeveralThreadsAtOnceAgree)
{
    const AudioBuffer chords = test::makeChords(4, Scale::Major, {0, 3, 4, 0}, {22050, 1, 440.0, 0.5, 1});
    const KeyResult alone = detectKey(chords);
    // Sized before the threads start, because each thread keeps a reference to its own slot and a
    // growing vector would move them.
    std::vector<KeyResult> results(8);
    std::vector<std::thread> threads;
    for (KeyResult &result : results) {
        threads.emplace_back([&chords, &result] {
            // Each temporary detector is dropped at once. The rates run from 22050 Hz up to 2.9
            // times that, so detectors of many sizes come and go while others are at work.
            for (int round = 0; round < 20; ++round)
                KeyDetector(float(chords.sampleRate) * (1.0f + round / 10.0f), 1);
            result = detectKey(chords);
        });
    }
    // The results may be read only after all threads have finished writing them.
    for (std::thread &thread : threads)
        thread.join();
    for (const KeyResult &result : results) {
        EXPECT_STREQ(result.name, "E major");
        EXPECT_EQ(result.value, alone.value);
        EXPECT_EQ(result.tuning, alone.tuning);
    }
}

// The detector keeps no audio: its memory is all taken when it is made.
TEST(KeyDetector, FeedingAndReadingAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    const AudioBuffer chords = test::makeChords(9, Scale::NaturalMinor, {0, 3, 4, 0});
    // Built before any counting starts: taking memory here is allowed, taking it later is not.
    KeyDetector detector(44100.0f, 2);
    const test::AllocationCount count;
    test::forEachPlanarBlock(chords, 4096, [&](const float *const *channels, int frames) {
        // Counting covers the detector's call alone, so whatever the block splitter allocates for
        // itself stays out of the total.
        const test::CountAllocationsHere counting;
        detector.process(channels, frames);
    });
    KeyResult found;
    {
        const test::CountAllocationsHere counting;
        found = detector.result();
    }
    EXPECT_EQ(count.total(), 0);
    // Guards against a hollow pass: the detector really worked on the chords while it allocated
    // nothing.
    EXPECT_STREQ(found.name, "A minor");
}

} // namespace
} // namespace dj::analysis
