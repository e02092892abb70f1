// The parametric equaliser: each section kind's magnitude response against
// the analog prototype it is designed from (through the bilinear transform a
// digital section at f answers what its prototype answers at
// tan(pi·f/rate) / tan(pi·f0/rate)), both as the unit reports it and as a sine
// comes out; the frequency held below half the rate; pass-through, bypass,
// reset, noise addition and denormals.

#include "tests/platform/fxpack/unit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

namespace {

using namespace dj::test_fxpack;
using cd = std::complex<double>;

// The normalised analog prototype of each kind (s in units of the section's
// frequency; a = 10^(gain/40)): the audio-EQ cookbook's for the second-order
// kinds, the textbook first-order sections for the others.
cd prototype(int type, cd s, double q, double a)
{
    const double sa = std::sqrt(a);
    const cd poles = s * s + s / q + 1.0;
    switch (type) {
    case CParametricEqIf::kEqLowPass1:
        return 1.0 / (s + 1.0);
    case CParametricEqIf::kEqHighPass1:
        return s / (s + 1.0);
    case CParametricEqIf::kEqAllPass1:
        return (1.0 - s) / (1.0 + s);
    case CParametricEqIf::kEqLowShelf1: // a² below, 1 above, a at the frequency
        return (s + a) / (s + 1.0 / a);
    case CParametricEqIf::kEqHighShelf1:
        return (a * s + 1.0) / (s / a + 1.0);
    case CParametricEqIf::kEqLowPass2:
        return 1.0 / poles;
    case CParametricEqIf::kEqHighPass2:
        return s * s / poles;
    case CParametricEqIf::kEqBandPass2: // 0 dB at the centre
        return (s / q) / poles;
    case CParametricEqIf::kEqNotch2:
        return (s * s + 1.0) / poles;
    case CParametricEqIf::kEqAllPass2:
        return (s * s - s / q + 1.0) / poles;
    case CParametricEqIf::kEqPeak2:
        return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
    case CParametricEqIf::kEqLowShelf2:
        return a * (s * s + s * (sa / q) + a) / (a * s * s + s * (sa / q) + 1.0);
    case CParametricEqIf::kEqHighShelf2:
        return a * (a * s * s + s * (sa / q) + 1.0) / (s * s + s * (sa / q) + a);
    }
    return 1.0;
}

double expectedDb(int type, double f0, double q, double gainDb, double rate, double f)
{
    const double omega = std::tan(M_PI * f / rate) / std::tan(M_PI * f0 / rate);
    return toDb(std::abs(prototype(type, cd(0.0, omega), q, std::pow(10.0, gainDb / 40.0))));
}

struct ResponseCase
{
    int type;
    float rate;
    float frequency;
    float q;
    float gain;
};

std::string describe(const ResponseCase &c)
{
    return "type " + std::to_string(c.type) + " at " + std::to_string(int(c.rate)) + " Hz: f0 "
        + std::to_string(c.frequency) + ", Q " + std::to_string(c.q) + ", gain " + std::to_string(c.gain);
}

// Every kind, with a second setting of each (another rate, Q or gain sign).
const ResponseCase kResponseCases[] = {
    {CParametricEqIf::kEqLowPass1, 44100, 1000, 1, 0},      {CParametricEqIf::kEqLowPass1, 96000, 250, 1, 0},
    {CParametricEqIf::kEqLowPass2, 44100, 1000, 0.707f, 0}, {CParametricEqIf::kEqLowPass2, 48000, 2000, 4, 0},
    {CParametricEqIf::kEqHighPass1, 44100, 1000, 1, 0},     {CParametricEqIf::kEqHighPass1, 48000, 5000, 1, 0},
    {CParametricEqIf::kEqHighPass2, 44100, 1000, 0.707f, 0}, {CParametricEqIf::kEqHighPass2, 96000, 100, 1.8f, 0},
    {CParametricEqIf::kEqBandPass2, 44100, 1000, 2, 0},     {CParametricEqIf::kEqBandPass2, 48000, 300, 0.5f, 0},
    {CParametricEqIf::kEqLowShelf1, 44100, 1000, 1, 9},     {CParametricEqIf::kEqLowShelf1, 48000, 400, 1, -15},
    {CParametricEqIf::kEqLowShelf2, 44100, 250, 0.47f, -24}, {CParametricEqIf::kEqLowShelf2, 96000, 1000, 1, 6},
    {CParametricEqIf::kEqHighShelf1, 44100, 1000, 1, 9},    {CParametricEqIf::kEqHighShelf1, 48000, 3000, 1, -12},
    {CParametricEqIf::kEqHighShelf2, 44100, 2500, 0.7f, -24}, {CParametricEqIf::kEqHighShelf2, 48000, 800, 2, 10},
    {CParametricEqIf::kEqPeak2, 44100, 1000, 1.4f, 12},     {CParametricEqIf::kEqPeak2, 96000, 600, 6, -18},
    {CParametricEqIf::kEqNotch2, 44100, 1000, 1, 0},        {CParametricEqIf::kEqNotch2, 48000, 4000, 8, 0},
    {CParametricEqIf::kEqAllPass1, 44100, 1000, 1, 0},      {CParametricEqIf::kEqAllPass1, 96000, 8000, 1, 0},
    {CParametricEqIf::kEqAllPass2, 44100, 1000, 0.707f, 0}, {CParametricEqIf::kEqAllPass2, 48000, 2000, 5, 0},
};

// Probe frequencies, as multiples of the section's frequency (those above
// half the rate are left out).
const double kProbes[] = {0.05, 0.3, 0.7, 0.95, 1.0, 1.1, 1.5, 3.0, 8.0};

EqUnit configured(const ResponseCase &c)
{
    EqUnit eq = makeEq(c.rate, 1);
    EXPECT_EQ(eq->setEqType(c.type), kFxNoError);
    EXPECT_EQ(eq->setParam(CParametricEqIf::kEqParamFrequency, c.frequency), kFxNoError);
    EXPECT_EQ(eq->setParam(CParametricEqIf::kEqParamQ, c.q), kFxNoError);
    EXPECT_EQ(eq->setParam(CParametricEqIf::kEqParamGain, c.gain), kFxNoError);
    return eq;
}

TEST(ParametricEqResponse, ReportedMagnitudeMatchesTheAnalogPrototype)
{
    for (const ResponseCase &c : kResponseCases) {
        SCOPED_TRACE(describe(c));
        const EqUnit eq = configured(c);
        for (double probe : kProbes) {
            const double f = probe * c.frequency;
            if (f >= c.rate / 2)
                continue;
            const double expected = expectedDb(c.type, c.frequency, c.q, c.gain, c.rate, f);
            const double reported = eq->getMagnitudeDb(float(f));
            if (expected < -120.0) // a zero of the section
                EXPECT_LT(reported, -80.0) << "at " << f << " Hz";
            else
                EXPECT_NEAR(reported, expected, 0.1) << "at " << f << " Hz";
        }
    }
}

// A sine through the section, measured after the transient over whole
// periods, comes out at the prototype's level.
TEST(ParametricEqResponse, ProcessedSineLevelMatchesTheAnalogPrototype)
{
    constexpr double kAmplitude = 0.5;
    for (const ResponseCase &c : kResponseCases) {
        SCOPED_TRACE(describe(c));
        const EqUnit eq = configured(c);
        const int frames = int(c.rate) / 2; // 0.5 s; the last 0.2 s measured
        const int window = int(c.rate) / 5;
        for (double probe : {0.3, 1.0, 1.5, 3.0}) {
            // Rounded to 5 Hz, so that the window holds whole periods.
            const double f = std::round(probe * c.frequency / 5.0) * 5.0;
            const double expected = expectedDb(c.type, c.frequency, c.q, c.gain, c.rate, f);
            if (f >= c.rate / 2 || expected < -60.0)
                continue;
            ASSERT_EQ(eq->reset(), kFxNoError);
            Planes signal = Planes::generated(1, frames, sine(f, c.rate, kAmplitude));
            processInBlocks(signal, 256, [&](float **p, int n) { return eq->process(p, p, n); });
            const double measured = toDb(sineAmplitude(signal[0], f, c.rate, frames - window, window) / kAmplitude);
            EXPECT_NEAR(measured, expected, 0.1) << "at " << f << " Hz";
        }
    }
}

TEST(ParametricEqResponse, AFrequencyAboveHalfTheRateIsHeldJustBelowIt)
{
    constexpr float kLowRate = 22050.0f;
    const EqUnit eq = makeEq(kLowRate, 1);
    ASSERT_EQ(eq->setEqType(CParametricEqIf::kEqLowPass2), kFxNoError);
    ASSERT_EQ(eq->setParam(CParametricEqIf::kEqParamFrequency, 20000.0f), kFxNoError);
    EXPECT_EQ(eq->getParam(CParametricEqIf::kEqParamFrequency), 20000.0f);
    // Nearly flat through the band, steeply down at the top; finite and stable.
    EXPECT_NEAR(eq->getMagnitudeDb(1000.0f), 0.0f, 0.1f);
    EXPECT_LT(eq->getMagnitudeDb(11000.0f), -20.0f);
    Planes signal = Planes::generated(1, 22050, sine(10000.0, kLowRate, 0.5));
    processInBlocks(signal, 256, [&](float **p, int n) { return eq->process(p, p, n); });
    for (float v : signal[0])
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f);
}

// A broadband signal whose output is compared sample by sample.
Planes noiseSignal(int frames)
{
    unsigned state = 12345;
    return Planes::generated(2, frames, [&](int) {
        state = state * 1664525u + 1013904223u;
        return (double(state >> 8) / double(1u << 24)) - 0.5;
    });
}

TEST(ParametricEqProcess, BypassAndTypesOutsideTheKindsPassTheInputUnchanged)
{
    const Planes input = noiseSignal(1000);
    struct Case
    {
        int type;
        bool bypassed;
    };
    for (const Case &c : {Case{CParametricEqIf::kEqPeak2, true}, Case{CParametricEqIf::kEqLowPass1, true},
                          Case{13, false}, Case{-1, false}, Case{1000, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.bypassed ? ", bypassed" : ""));
        const EqUnit eq = makeEq(44100.0f);
        ASSERT_EQ(eq->setEqType(c.type), kFxNoError);
        ASSERT_EQ(eq->setParam(CParametricEqIf::kEqParamGain, 12.0f), kFxNoError);
        ASSERT_EQ(eq->setBypass(c.bypassed), kFxNoError);
        Planes out(2, 1000);
        Planes in = input;
        ASSERT_EQ(eq->process(in.pointers.data(), out.pointers.data(), 1000), kFxNoError);
        EXPECT_EQ(out.data, input.data);
        EXPECT_EQ(in.data, input.data);
        if (c.bypassed)
            continue;
        EXPECT_EQ(eq->getMagnitudeDb(500.0f), 0.0f);
    }
}

// The same input gives the same output in place and into another buffer.
TEST(ParametricEqProcess, InPlaceEqualsOutOfPlace)
{
    const Planes input = noiseSignal(2048);
    EqUnit a = makeEq(44100.0f), b = makeEq(44100.0f);
    for (CParametricEqIf *eq : {a.get(), b.get()}) {
        ASSERT_EQ(eq->setEqType(CParametricEqIf::kEqPeak2), kFxNoError);
        ASSERT_EQ(eq->setParam(CParametricEqIf::kEqParamGain, 9.0f), kFxNoError);
    }
    Planes inPlace = input, in = input, out(2, 2048);
    ASSERT_EQ(a->process(inPlace.pointers.data(), inPlace.pointers.data(), 2048), kFxNoError);
    ASSERT_EQ(b->process(in.pointers.data(), out.pointers.data(), 2048), kFxNoError);
    EXPECT_EQ(inPlace.data, out.data);
    EXPECT_NE(out.data, input.data);
}

// The impulse response of a unit that ran before and was reset, or whose
// setting changed just before the block, is that of a fresh unit.
TEST(ParametricEqProcess, ResetAndAChangedSettingActFromTheNextSample)
{
    auto impulse = [](int i) { return i == 0 ? 1.0 : 0.0; };
    auto responseOf = [&](CParametricEqIf &eq) {
        Planes p = Planes::generated(2, 512, impulse);
        EXPECT_EQ(eq.process(p.pointers.data(), p.pointers.data(), 512), kFxNoError);
        return p.data;
    };
    const EqUnit fresh = makeEq(48000.0f);
    ASSERT_EQ(fresh->setNoiseAddition(false), kFxNoError);
    ASSERT_EQ(fresh->setEqType(CParametricEqIf::kEqHighShelf2), kFxNoError);
    ASSERT_EQ(fresh->setParam(CParametricEqIf::kEqParamFrequency, 5000.0f), kFxNoError);
    const auto expected = responseOf(*fresh);

    const EqUnit used = makeEq(48000.0f);
    ASSERT_EQ(used->setNoiseAddition(false), kFxNoError);
    Planes before = noiseSignal(700);
    ASSERT_EQ(used->process(before.pointers.data(), before.pointers.data(), 700), kFxNoError);
    ASSERT_EQ(used->setEqType(CParametricEqIf::kEqHighShelf2), kFxNoError);
    ASSERT_EQ(used->setParam(CParametricEqIf::kEqParamFrequency, 5000.0f), kFxNoError);
    ASSERT_EQ(used->reset(), kFxNoError);
    EXPECT_EQ(responseOf(*used), expected);
}

// After a loud block, minutes of silence never leave a denormal number in the
// output; noise addition off gives exact silence, on a level far below hearing.
TEST(ParametricEqProcess, SilenceAfterSoundHoldsNoDenormals)
{
    for (bool noise : {false, true}) {
        for (int type : {int(CParametricEqIf::kEqLowPass2), int(CParametricEqIf::kEqHighPass2),
                         int(CParametricEqIf::kEqLowShelf1), int(CParametricEqIf::kEqBandPass2)}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", noise " << noise);
            const EqUnit eq = makeEq(44100.0f);
            ASSERT_EQ(eq->setNoiseAddition(noise), kFxNoError);
            ASSERT_EQ(eq->setEqType(type), kFxNoError);
            ASSERT_EQ(eq->setParam(CParametricEqIf::kEqParamFrequency, 40.0f), kFxNoError);
            Planes loud = noiseSignal(256);
            ASSERT_EQ(eq->process(loud.pointers.data(), loud.pointers.data(), 256), kFxNoError);
            Planes silence(2, 256);
            double largestLate = 0.0;
            for (int block = 0; block < 2000; ++block) { // about 12 s
                for (auto &channel : silence.data)
                    std::fill(channel.begin(), channel.end(), 0.0f);
                ASSERT_EQ(eq->process(silence.pointers.data(), silence.pointers.data(), 256), kFxNoError);
                for (const auto &channel : silence.data) {
                    for (float v : channel) {
                        ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "block " << block;
                        if (block >= 1900)
                            largestLate = std::max(largestLate, double(std::fabs(v)));
                    }
                }
            }
            if (noise)
                EXPECT_LT(largestLate, 1e-15);
            else
                EXPECT_EQ(largestLate, 0.0);
        }
    }
}

} // namespace
