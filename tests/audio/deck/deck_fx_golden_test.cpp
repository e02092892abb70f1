// One playing deck through its sound controls, heard at the master output and
// compared with a stored reference: the bass band turned down, the filter
// knob off-centre on the low-pass side, and the built-in "PhoneVOX" effect
// (three ParamEQ filters) on in effect unit 0 at half wetness. Any change to
// what the bands, the knob's filter, the unit's wet/dry frame or the effect
// do to the sound shows here.
//
// The reference is tests/audio/data/deck_fx_golden_master.f32: the first
// kCaptureFrames stereo frames of the master mix after the deck starts, as
// raw little-endian 32-bit floats, left and right interleaved. After an
// intended change of the sound, renew it and commit the new file:
//
//   QUAVEX_RENEW_GOLDEN=1 build/tests/audio/deck/quavex_tests_audio_deck --gtest_filter='DeckFxGolden.*'

#include "tests/support/golden_reference_support.h"
#include "tests/audio/support/master_capture_support.h"

#include "common/control_parameter.h"

#include <cmath>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

constexpr int kCaptureFrames = 8192;
constexpr int kUnit = 0;
const QString kEffect = QStringLiteral("PhoneVOX");

// Three tones of 0.2 each: one in each EQ band.
constexpr double kLow = 100.0, kMid = 1000.0, kHigh = 8000.0;
constexpr float kToneLevel = 0.2f;
// The deck's channel fader: the dry tones reach the master at 0.8 of their level.
constexpr float kVolume = 80.0f;

dj::test::AudioBuffer threeTones(double seconds, int rate)
{
    dj::test::AudioBuffer sum = dj::test::makeSine(kLow, seconds, rate, 2, kToneLevel);
    for (const double frequency : {kMid, kHigh}) {
        const dj::test::AudioBuffer tone = dj::test::makeSine(frequency, seconds, rate, 2, kToneLevel);
        for (int i = 0; i < sum.samples.size(); ++i)
            sum.samples[i] += tone.samples[i];
    }
    return sum;
}

// The amplitude of one frequency in the left channel (a single-bin DFT over
// whole periods, so the other tones fall between its zeros only roughly: it
// is a level to compare against a few dB, not a measurement).
double toneLevel(const std::vector<float> &stereo, double frequency, int rate, int from, int frames)
{
    double re = 0.0, im = 0.0;
    for (int f = 0; f < frames; ++f) {
        const double phase = 2.0 * M_PI * frequency * f / rate;
        re += stereo[size_t(2 * (from + f))] * std::cos(phase);
        im += stereo[size_t(2 * (from + f))] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio + 1e-12);
}

class DeckFxGolden : public test::MasterCaptureEngine
{
protected:
    // The index of the effect in the deck's unit, or -1.
    int effectIndex(int deck, const QString &name)
    {
        return ask(deck, [&](BassStream &d) {
            for (int index = 0; index < d.effectCount(kUnit); ++index) {
                const BassStream::DeckEffectSlot *slot = d.effectSlot(kUnit, index);
                if (slot && slot->info.name == name)
                    return index;
            }
            return -1;
        });
    }
};

TEST_F(DeckFxGolden, ADeckThroughEqFilterKnobAndAnEffectMixesToTheStoredMaster)
{
    const double seconds = 2.0;
    const QString track = writeTrack(QStringLiteral("tones.wav"), threeTones(seconds, kRate));
    ASSERT_FALSE(track.isEmpty());
    const int effect = effectIndex(1, kEffect);
    ASSERT_GE(effect, 0) << "no " << kEffect.toStdString() << " in the deck's unit";

    // The controls first: their smoothing and the effects' on ramps run out
    // while the track loads and the clock runs on.
    setLevels(1, kVolume, 1.0f);
    onEngine(engine, [&] {
        BassStream *deck = engine->getDeck(1);
        ASSERT_TRUE(deck->setBass(-0.5f));
        // About -0.5 on the knob's -1 .. 1: the low-pass side.
        control_value knob;
        knob.kind = CV_SET;
        knob.value = 8000.0;
        knob.hasValue = true;
        deck->setFilterAmount(knob);
        deck->enableFilterEffect(1);
        deck->setEffectBankActive(kUnit, true, false);
        deck->setEffectBankWetness(kUnit, 0.5f);
        deck->setCurrentEffectIndex(effect);
        // An effect number outside the order list addresses the current effect.
        ASSERT_TRUE(deck->setEffectEnabled(0, true, kUnit));
    });
    ASSERT_TRUE(ask(1, [](BassStream &d) { return d.isFilterEffectOn(); }));
    ASSERT_TRUE(ask(1, [&](BassStream &d) { return d.effectSlot(kUnit, effect)->info.enabled; }));
    ASSERT_TRUE(load(1, track, qint64(seconds * kRate)));

    holdClock();
    dispatch(engine, UI_PLAY, 1, buttonValue(true));
    ASSERT_TRUE(ask(1, [](BassStream &d) { return d.isPlaying(); }));
    const std::vector<float> master = pullMaster(kCaptureFrames);

    // Whatever the reference holds, the controls are heard: measured over the
    // capture's last 0.1 s, the bass band (and the effect's band pass) take
    // the low tone, the low-pass knob (and the band pass) the high tone far
    // below their dry level (about -23 dB each), while the band pass keeps the
    // middle tone near it (about -3 dB).
    const int frames = 4410; // 0.1 s
    const int from = kCaptureFrames - frames;
    const double dry = kToneLevel * kVolume / 100.0;
    EXPECT_LT(db(toneLevel(master, kLow, kRate, from, frames) / dry), -12.0);
    EXPECT_LT(db(toneLevel(master, kHigh, kRate, from, frames) / dry), -12.0);
    EXPECT_GT(db(toneLevel(master, kMid, kRate, from, frames) / dry), -6.0);

    test::GoldenReference(QStringLiteral("deck_fx_golden_master.f32")).check(master);
}

} // namespace
} // namespace dj::audio
