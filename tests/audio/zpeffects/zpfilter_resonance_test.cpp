// The resonance filters: start values, ranges and refusals, the tempo-synced
// LFO rate, the effect-file form, sample-rate changes and the sound: where the
// cutoff lies, the slope per order, the LFO sweep, bounded output and smooth
// parameter changes.

#include "audio/zpeffects/zpfilter_resonance.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;
constexpr double kPi = 3.14159265358979323846;

// Row indices as SetParam and GetParam take them, counted from 0. The XML elements count from 1,
// so Cutoff, which is 2 here, is stored as param3.
enum Row { Depth = 0, LfoRate = 1, Cutoff = 2, Resonance = 3, Order = 4 };
// Passed as the filter's third constructor argument.
enum Variant { LowPass = 0, HighPass = 1 };

// The caller provides the document so that it stays alive while the returned element is being
// read.
QDomElement savedElement(QDomDocument &document, ZPFilterBase &filter)
{
    document.setContent(test::savedXml(filter));
    return document.documentElement();
}

// Both channels must have the same length, because run() takes the frame count from the left one
// alone.
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

// Runs both channels through the filter in blocks, in place, as an effect does.
Stereo run(ZPFilterBase &filter, Stereo signal)
{
    // The last block may be shorter than kBlock. A signal of 96392 frames gives 376 full blocks
    // and one of 136, so the filter also has to accept odd block sizes.
    for (size_t start = 0; start < signal.left.size(); start += kBlock) {
        const int frames = int(std::min<size_t>(kBlock, signal.left.size() - start));
        float *channels[2] = {signal.left.data() + start, signal.right.data() + start};
        EXPECT_EQ(filter.Process(channels, channels, frames), 0);
    }
    return signal;
}

// Both channels get the same impulse, `at` frames into the signal, and only the left response is
// returned.
std::vector<float> impulseResponse(ZPFilterBase &filter, int frames, int at = 0)
{
    std::vector<float> impulse(size_t(frames), 0.0f);
    impulse[size_t(at)] = 1.0f;
    return run(filter, {impulse, impulse}).left;
}

// The response at `hz` of a (decayed) impulse response, in dB.
double responseDb(const std::vector<float> &response, double hz, size_t from = 0, size_t count = 0)
{
    // A count of 0 stands for everything from `from` to the end of the response.
    if (count == 0)
        count = response.size() - from;
    // This is one term of a Fourier transform, taken at any frequency rather than at fixed bins.
    // `rotation` turns by the same angle for each sample, which saves computing a sine and cosine
    // every time.
    const std::complex<double> step = std::polar(1.0, -2.0 * kPi * hz / kRate);
    std::complex<double> rotation = 1.0;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < count; ++n) {
        sum += double(response[from + n]) * rotation;
        rotation *= step;
    }
    // std::norm gives the squared magnitude, hence the factor 10 instead of 20. A silent response
    // yields minus infinity.
    return 10.0 * std::log10(std::norm(sum));
}

// The frequency of the highest response between low and high, on a 0.5 % grid.
double peakFrequency(const std::vector<float> &response, double low, double high, size_t from = 0, size_t count = 0)
{
    double best = low;
    double bestDb = -std::numeric_limits<double>::infinity();
    // The step is a ratio, so the grid is equally fine at low and high frequencies. One octave
    // takes about 139 steps, and the error of up to 0.5 % is small beside the 5 % the tests allow.
    for (double hz = low; hz <= high; hz *= 1.005) {
        const double db = responseDb(response, hz, from, count);
        if (db > bestDb) {
            bestDb = db;
            best = hz;
        }
    }
    return best;
}

// A new filter with the LFO off at the given sound, which its first block
// takes at once (no glide from the start values).
std::unique_ptr<ZPFilterResonance> steadyFilter(int variant, int order, float resonance, float cutoff)
{
    // The LFO needs no call here, because a new filter starts with type 3, its off setting. Each
    // SetParam must succeed, otherwise a test would measure a different sound from the one it
    // names.
    auto filter = std::make_unique<ZPFilterResonance>(kRate, 2, variant);
    EXPECT_EQ(filter->SetParam(Cutoff, cutoff), 0);
    EXPECT_EQ(filter->SetParam(Resonance, resonance), 0);
    EXPECT_EQ(filter->SetParam(Order, float(order)), 0);
    return filter;
}

Stereo sine(double hz, int frames, double amplitude = 1.0)
{
    Stereo signal{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    for (int i = 0; i < frames; ++i)
        signal.left[size_t(i)] = signal.right[size_t(i)] = float(amplitude * std::sin(2.0 * kPi * hz * i / kRate));
    return signal;
}

// The first difference taken is between `from` and `from` + 1, and `to` is exclusive. To include
// the step into frame 8192, a caller has to pass 8191.
float largestStep(const std::vector<float> &samples, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = from + 1; i < to; ++i)
        step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
}

TEST(ResonanceFilter, NamesAndIdsFollowTheVariant)
{
    struct Case
    {
        int highPass;
        const char *name;
        int id;
    };
    // A variant other than 0 and 1 is accepted. It has an empty name but still reports the low
    // pass id, 6.
    const Case cases[] = {{0, "Resonance Low Pass", 6}, {1, "Resonance High Pass", 7}, {2, "", 6}};
    for (const Case &c : cases) {
        ZPFilterResonance filter(kRate, 2, c.highPass);
        EXPECT_EQ(filter.GetName(), QLatin1String(c.name));
        EXPECT_EQ(filter.GetTypeId(), c.id);
    }
    for (int id : {6, 7}) {
        // Both factory calls return raw pointers that the caller owns, so they go straight into
        // unique_ptr.
        std::unique_ptr<ZPFilterBase> made(ZPFilterBase::CreateFilterInstance(id, kRate, 2));
        std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(made.get()));
        EXPECT_EQ(copy->GetTypeId(), id);
        EXPECT_EQ(copy->GetName(), made->GetName());
    }
}

TEST(ResonanceFilter, ANewFilterSavesItsStartSettings)
{
    ZPFilterResonance filter(kRate, 2, HighPass);
    QDomDocument document;
    const QDomElement saved = savedElement(document, filter);
    EXPECT_EQ(saved.attribute(QStringLiteral("enabled")), QStringLiteral("1"));
    EXPECT_EQ(saved.attribute(QStringLiteral("lfo-type")), QStringLiteral("3"));
    EXPECT_EQ(saved.attribute(QStringLiteral("phase")), QStringLiteral("1"));
    EXPECT_EQ(saved.attribute(QStringLiteral("noise-addition")), QStringLiteral("1"));
    // The attribute is absent while the rate follows the tempo, which is the start state. It is
    // written as 0 once the rate is set free.
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("use-bpm")));
    // The saved value of param2 is the beat division, 0, and not the 0.2 Hz that GetParam reports
    // below. While the filter follows the tempo, the file holds the division.
    const char *values[] = {"5000", "0", "1000", "3", "0"};
    for (int n = 1; n <= 5; ++n) {
        const QDomElement param = saved.firstChildElement(QStringLiteral("param%1").arg(n));
        EXPECT_EQ(param.attribute(QStringLiteral("value")), QLatin1String(values[n - 1])) << n;
        // The limits are compared as numbers, so the way they are written in the file does not
        // matter.
        EXPECT_EQ(param.attribute(QStringLiteral("min")).toFloat(), ZPFilterResonance::kParamRows[n - 1].min);
        EXPECT_EQ(param.attribute(QStringLiteral("max")).toFloat(), ZPFilterResonance::kParamRows[n - 1].max);
    }
    EXPECT_TRUE(filter.followsTempo());
    EXPECT_EQ(filter.tempoRow(), int(LfoRate));
    EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 0.2f);
}

TEST(ResonanceFilter, RefusesValuesOutsideItsRangesAndAboveHalfTheRate)
{
    struct Case
    {
        float rate;
        int index;
        float value;
        int status;
        // The value in force after the call. A refused value leaves the start setting, such as
        // 1000 for the cutoff.
        float after;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two limits apply to the frequencies: the row's own range and half the sample rate. At 22050
    // Hz a cutoff of 11025 is taken and 15000 is refused, though the row itself allows up to
    // 20000. An order is checked before it is cut to a whole number: 2.6 becomes 2, but 3.5 is
    // refused and does not turn into 3.
    const Case cases[] = {
        {44100.0f, Depth, 19.9f, 2, 5000.0f},      {44100.0f, Depth, 19980.0f, 0, 19980.0f},
        {44100.0f, Depth, 19981.0f, 2, 5000.0f},   {44100.0f, LfoRate, 20.5f, 2, 0.2f},
        {44100.0f, LfoRate, 0.0f, 0, 0.0f},        {44100.0f, Cutoff, 20000.0f, 0, 20000.0f},
        {44100.0f, Cutoff, 20001.0f, 2, 1000.0f},  {44100.0f, Cutoff, nan, 2, 1000.0f},
        {44100.0f, Resonance, -0.1f, 2, 3.0f},     {44100.0f, Resonance, 4.0f, 0, 4.0f},
        {44100.0f, Order, 2.6f, 0, 2.0f},          {44100.0f, Order, 3.5f, 2, 0.0f},
        {22050.0f, Cutoff, 15000.0f, 2, 1000.0f},  {22050.0f, Cutoff, 11025.0f, 0, 11025.0f},
        {22050.0f, Depth, 11026.0f, 2, 5000.0f},   {8000.0f, Depth, 4000.0f, 0, 4000.0f},
    };
    for (const Case &c : cases) {
        ZPFilterResonance filter(c.rate, 2, LowPass);
        EXPECT_EQ(filter.SetParam(c.index, c.value), c.status) << c.rate << " " << c.index << " " << c.value;
        EXPECT_EQ(filter.lastResult(), c.status);
        EXPECT_FLOAT_EQ(filter.GetParam(c.index), c.after) << c.rate << " " << c.index << " " << c.value;
    }
    ZPFilterResonance filter(kRate, 2, LowPass);
    // An index outside rows 0 to 4 gives the same status, 2, as a value outside its range.
    EXPECT_EQ(filter.SetParam(5, 1.0f), 2);
    EXPECT_EQ(filter.SetParam(-1, 1.0f), 2);
}

TEST(ResonanceFilter, PaneEditsOfTheUnitAreRefusedOutsideTheirRanges)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    struct Case
    {
        // A pointer to a slot of the base class, so one table can drive different slots through
        // the same call.
        void (ZPFilterLfo::*slot)(int);
        int value;
        int status;
    };
    const Case cases[] = {{&ZPFilterLfo::receiveLfoTypeChanged, 4, 2}, {&ZPFilterLfo::receiveLfoTypeChanged, 0, 0},
                          {&ZPFilterLfo::receivePhaseBetweenChanged, 4, 2},
                          {&ZPFilterLfo::receivePhaseBetweenChanged, 3, 0}};
    // The cases share one filter and run in order. Each refused 4 is followed by an accepted
    // value, and those accepted values are what the checks after the loop find.
    for (const Case &c : cases) {
        (filter.*c.slot)(c.value);
        EXPECT_EQ(filter.lastResult(), c.status) << c.value;
    }
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 3);
    // -1 (a combo without a choice) changes nothing.
    filter.receiveLfoTypeChanged(-1);
    EXPECT_EQ(filter.lfoType(), 0);
}

TEST(ResonanceFilter, TheLfoRateFollowsTheTempo)
{
    struct Case
    {
        double bpm; // 0: no beat source (90 BPM)
        int division;
        float rate;
    };
    // The rate is the beats per second divided by the length of the division in beats. At 120 BPM
    // there are 2 beats per second: division 7 is one beat and gives 2 Hz, division 0 is 64 beats
    // and gives 0.03125 Hz. Division 10 is a quarter of a beat, so 150 BPM gives 2.5 * 4 = 10 Hz.
    const Case cases[] = {
        {120.0, 7, 2.0f}, {120.0, 0, 0.03125f}, {0.0, 7, 1.5f}, {150.0, 10, 10.0f}, {60.0, 4, 0.25f},
    };
    for (const Case &c : cases) {
        ZPFilterResonance filter(kRate, 2, LowPass);
        test::FakeBeatSource source(c.bpm);
        if (c.bpm > 0.0)
            filter.setBeatSource(&source);
        // Loading only stores the division. The rate is worked out in Process, so a block has to
        // run before GetParam shows it.
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(c.division));
        test::PlanarBlock block(kBlock);
        EXPECT_EQ(filter.Process(block.channels, block.channels, kBlock), 0);
        EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), c.rate) << c.bpm << " " << c.division;
    }
}

TEST(ResonanceFilter, ARateAboveTwentyHertzIsRefusedAndTriedAgainEveryBlock)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"10\"/></filter>"));
    test::PlanarBlock block(kBlock);
    filter.Process(block.channels, block.channels, kBlock);
    EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 8.0f); // "1/16" at 120 BPM

    source.setTempo(400.0); // asks for 26.7 Hz
    // The rate wanted is 400 / 60 * 4, about 26.7 Hz, which is above the row's limit of 20. The
    // old 8 Hz stays in force, and neither Process nor lastResult reports a failure, so the chain
    // keeps running.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(filter.Process(block.channels, block.channels, kBlock), 0);
        EXPECT_EQ(filter.lastResult(), 0);
        EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 8.0f);
    }
    // 300 BPM gives 5 * 4 = 20 Hz, exactly the upper limit, which is accepted. The new rate
    // arrives with the next block and needs no further edit.
    source.setTempo(300.0);
    filter.Process(block.channels, block.channels, kBlock);
    EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 20.0f);
}

TEST(ResonanceFilter, BackOnTheTempoTheNextBlockAppliesItAgain)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"7\"/></filter>"));
    test::PlanarBlock block(kBlock);
    filter.Process(block.channels, block.channels, kBlock);
    // The tempo has to be off first. While the filter follows it, the next block could put the
    // division's rate back over a rate set by hand.
    filter.receiveUseBPM(false);
    filter.SetParam(LfoRate, 5.0f);
    filter.Process(block.channels, block.channels, kBlock);
    EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 5.0f);
    // Neither the tempo nor the division has changed since the first block, yet the rate must
    // return from 5 to 2 Hz. Switching back therefore has to force a new calculation, and not wait
    // for a tempo change.
    filter.receiveUseBPM(true);
    filter.Process(block.channels, block.channels, kBlock);
    EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 2.0f);
}

TEST(ResonanceFilter, ADivisionReadFromAFileIsHeldWithinTheTable)
{
    struct Case
    {
        const char *value;
        int division;
    };
    // Values beyond the table are held at its ends, 0 and 10. Text that is not a number counts as
    // 0, and a fraction is cut off, so 1.5 becomes 1.
    const Case cases[] = {{"12", 10}, {"-3", 0}, {"abc", 0}, {"1.5", 1}, {"7", 7}};
    for (const Case &c : cases) {
        ZPFilterResonance filter(kRate, 2, LowPass);
        test::loadXml(filter, QStringLiteral("<filter><param2 value=\"%1\"/></filter>").arg(QLatin1String(c.value)));
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.value;
        EXPECT_FLOAT_EQ(filter.GetParam(LfoRate), 0.2f); // the next block applies the division
    }
}

TEST(ResonanceFilter, AFreeRateSavesUseBpmOffAndReadsBackAsARate)
{
    ZPFilterResonance filter(kRate, 2, HighPass);
    filter.receiveUseBPM(false);
    EXPECT_EQ(filter.SetParam(LfoRate, 1.5f), 0);
    const QString saved = test::savedXml(filter);
    QDomDocument document;
    document.setContent(saved);
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("use-bpm")), QStringLiteral("0"));

    ZPFilterResonance reader(kRate, 2, HighPass);
    test::loadXml(reader, saved);
    EXPECT_FALSE(reader.followsTempo());
    EXPECT_FLOAT_EQ(reader.GetParam(LfoRate), 1.5f);
    // The 1.5 was read as a rate in Hz, so the division keeps its start value and does not become
    // 1.
    EXPECT_EQ(reader.beatDivisionIndex(), 0);
    // Saving what was just read must give the same text, which shows that the flag and the rate
    // survive both directions.
    EXPECT_EQ(test::savedXml(reader), saved);

    // Without the flag the same value is a division, as older files mean it.
    ZPFilterResonance old(kRate, 2, HighPass);
    test::loadXml(old, QStringLiteral("<filter><param2 value=\"1.5\"/></filter>"));
    EXPECT_TRUE(old.followsTempo());
    EXPECT_EQ(old.beatDivisionIndex(), 1);
}

TEST(ResonanceFilter, AnEditedFilterRoundTripsAndItsCopiesFollow)
{
    ZPFilterResonance filter(kRate, 2, HighPass);
    // The flags and the five values all differ from those of a new filter, so a field lost in
    // saving, loading or copying shows up as a difference.
    test::loadXml(filter, QStringLiteral(
                              "<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\">"
                              "<param1 value=\"3000\" min=\"100\" max=\"8000\" mappings=\"2,5\"/>"
                              "<param2 value=\"6\" min=\"2\" max=\"10\" mappings=\"1\"/>"
                              "<param3 value=\"20\" min=\"20\" max=\"3000\" mappings=\"1\" "
                              "intermediate-points=\"0=0:0.5=0.1:1=1\"/>"
                              "<param4 value=\"1\" min=\"1\" max=\"2\" mappings=\"1\"/>"
                              "<param5 value=\"2\"/></filter>"));
    // The comparison uses the filter's own output and not the text loaded above, since saving also
    // writes fields which that text leaves out.
    const QString saved = test::savedXml(filter);
    ZPFilterResonance reader(kRate, 2, HighPass);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);

    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&filter));
    EXPECT_EQ(test::savedXml(*copy), saved);
    auto *resonance = qobject_cast<ZPFilterResonance *>(copy.get());
    // An ASSERT is needed here because the checks below dereference the pointer, which is null if
    // the copy has another type.
    ASSERT_NE(resonance, nullptr);
    EXPECT_TRUE(resonance->isCopy());
    EXPECT_EQ(resonance->lfoType(), 2);
    EXPECT_EQ(resonance->phaseStep(), 3);
    EXPECT_FALSE(resonance->noiseAddition());
    // QueryUnit is true when the unit is bypassed, so enabled="0" in the file reads back as true.
    EXPECT_TRUE(resonance->QueryUnit());
    EXPECT_EQ(resonance->getEffectParamsOf(Depth), QVector<int>({2, 5}));
    EXPECT_EQ(resonance->beatDivisionIndex(), 6);
    EXPECT_EQ(resonance->curve(Cutoff).size(), 3);
}

TEST(ResonanceFilter, BadFieldsFallBackToTheDefaults)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    // 1e39 is too large for a float and counts as unreadable, just like "inf", so Depth falls to
    // its minimum of 20 and not to its start value of 5000. The 50000 for the cutoff is a readable
    // number but outside the range, so the start value of 1000 stays.
    test::loadXml(filter, QStringLiteral(
                              "<filter enabled=\"on\" lfo-type=\"x\" phase=\"9\" noise-addition=\"\">"
                              "<param1 value=\"1e39\" min=\"nan\" max=\"abc\"/>"
                              "<param3 value=\"50000\" min=\"-inf\"/>"
                              "<param4 value=\"inf\"/>"
                              "<param5 value=\"-1\" intermediate-points=\"a=1:1=2=3\" mappings=\"x,,9\"/></filter>"));
    // The text "on" does not bypass the unit, which keeps running.
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.lfoType(), 3);
    EXPECT_EQ(filter.phaseStep(), 1); // 9 refused
    EXPECT_TRUE(filter.noiseAddition());
    // An unreadable value sets the factory minimum; one out of range is refused.
    EXPECT_FLOAT_EQ(filter.GetParam(Depth), 20.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(Cutoff), 1000.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(Resonance), 0.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(Order), 0.0f);
    for (int i = 0; i < ZPFilterResonance::kParamCount; ++i) {
        EXPECT_EQ(filter.paramRow(i).min, ZPFilterResonance::kParamRows[i].min) << i;
        EXPECT_EQ(filter.paramRow(i).max, ZPFilterResonance::kParamRows[i].max) << i;
        // None of the entries in "x,,9" becomes a mapping. The 9 is a number, but it is dropped as
        // well.
        EXPECT_TRUE(filter.getEffectParamsOf(i).isEmpty()) << i;
    }
    EXPECT_TRUE(filter.curve(Order).isEmpty());

    Stereo noise = sine(440.0, 4096);
    // After all the bad fields the filter must still process sound, with finite output.
    const Stereo out = run(filter, noise);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float v) { return std::isfinite(v); }));
}

TEST(ResonanceFilter, ParameterTextsOfTheRows)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    // The limits of 2 and 10 are divisions here. Position 500 is halfway, 2 + 0.5 * 8 = 6, which
    // reads as "3/8".
    test::loadXml(filter, QStringLiteral("<filter><param2 min=\"2\" max=\"10\"/><param5 min=\"0\" max=\"3\"/>"
                                         "</filter>"));
    struct Case
    {
        int index;
        int position;
        const char *text;
        float value;
        float percent;
    };
    const Case cases[] = {
        {LfoRate, 500, "3/8", 6.0f, 30.0f}, {LfoRate, 0, "4 bars", 2.0f, 10.0f},
        {Order, 1000, "3.00", 3.0f, 100.0f}, {Order, 420, "1.00", 1.0f, 100.0f / 3.0f},
        {Depth, 0, "20Hz", 20.0f, 0.0f},     {Cutoff, 1000, "20000Hz", 20000.0f, 100.0f},
        {Resonance, 250, "1.00", 1.0f, 25.0f},
    };
    for (const Case &c : cases) {
        const FilterParamText text = filter.GetParamText(c.index, c.position);
        EXPECT_EQ(text.valueText, QLatin1String(c.text)) << c.index << " " << c.position;
        EXPECT_FLOAT_EQ(text.value, c.value);
        // The percentage refers to the row's full factory range and not to the limits loaded
        // above. Division 6 on the rate row's scale of 0 to 20 gives 30 %, although the knob
        // stands at the middle.
        EXPECT_NEAR(text.percent, c.percent, 1e-3);
        EXPECT_EQ(text.identifier, QLatin1String(ZPFilterResonance::kParamInfo[c.index].identifier));
    }
    // A free rate row has no text of its own.
    filter.receiveUseBPM(false);
    EXPECT_TRUE(filter.GetParamText(LfoRate, 500).valueText.isEmpty());
}

TEST(ResonanceFilter, EffectParametersSetTheRows)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    test::loadXml(filter, QStringLiteral("<filter><param2 value=\"3\" min=\"0\" max=\"10\" mappings=\"1\"/>"
                                         "<param3 value=\"1000\" min=\"20\" max=\"3000\" mappings=\"1\"/>"
                                         "<param5 value=\"0\" min=\"0\" max=\"3\" mappings=\"2\"/></filter>"));
    // The 2 returned here is the number of rows set, the division and the cutoff, and not the
    // error status 2 that SetParam gives. Halfway through their ranges these are 5 and 20 + 0.5 *
    // 2980 = 1510.
    EXPECT_EQ(filter.applyEffectParamToChain(0, 500.0f), 2);
    EXPECT_EQ(filter.beatDivisionIndex(), 5);
    EXPECT_FLOAT_EQ(filter.GetParam(Cutoff), 1510.0f);
    // 0.6 * 3 = 1.8 becomes order 2, so a knob position goes to the nearest order. SetParam, in
    // contrast, cuts the fraction off.
    filter.applyEffectParamToChain(1, 600.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(Order), 2.0f);
    // The value in force again: nothing set.
    EXPECT_EQ(filter.ApplyEffectParam(Cutoff, 500), 0);
    // A call that changes the value returns the position it was given, while one that changes
    // nothing returns 0.
    EXPECT_EQ(filter.ApplyEffectParam(Cutoff, 1000), 1000);
}

TEST(ResonanceFilter, ARateChangeKeepsTheSettingsAndSwitchesTheUnitOn)
{
    ZPFilterResonance filter(kRate, 2, HighPass);
    // In row order: depth, LFO rate, cutoff, resonance and order. No block runs before the values
    // are compared, so the tempo cannot replace the 4.5 Hz.
    const float values[] = {3000.0f, 4.5f, 2500.0f, 1.5f, 3.0f};
    for (int i = 0; i < 5; ++i)
        filter.SetParam(i, values[i]);
    filter.receiveLfoTypeChanged(1);
    filter.receivePhaseBetweenChanged(2);
    filter.receiveNosieAdditionChanged(false);
    // Despite its name, passing true bypasses the unit. This sets up the check that only a real
    // rate change switches it on again.
    filter.SetUnitEnabled(true);

    // The same rate changes nothing.
    EXPECT_TRUE(filter.SampleRateChanged(44100));
    EXPECT_TRUE(filter.QueryUnit());

    EXPECT_TRUE(filter.SampleRateChanged(48000));
    EXPECT_EQ(filter.sampleRate(), 48000.0f);
    // The bypass is the one setting not carried over: after a rate change the unit runs again.
    EXPECT_FALSE(filter.QueryUnit());
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(filter.GetParam(i), values[i]) << i;
    EXPECT_EQ(filter.lfoType(), 1);
    EXPECT_EQ(filter.phaseStep(), 2);
    EXPECT_FALSE(filter.noiseAddition());
    EXPECT_EQ(filter.GetName(), QStringLiteral("Resonance High Pass"));

    // Still a high pass: a low tone is cut, a high one passes.
    filter.receiveLfoTypeChanged(3);
    filter.SetParam(Resonance, 0.0f);
    // The reset makes the filter start from the new settings, so that neither tone is measured
    // during a change.
    filter.ResetUnit();
    // The cutoff is 2500 Hz and the order 3, so 150 Hz lies about four octaves down a slope of 24
    // dB per octave, far below the limit of 0.01. sine() computes at 44100 Hz, so at 48000 Hz both
    // tones sound about 9 % higher, which the limits easily allow for.
    const Stereo low = run(filter, sine(150.0, 8192));
    const Stereo high = run(filter, sine(12000.0, 8192));
    const auto peak = [](const std::vector<float> &v) {
        float m = 0.0f;
        // Only the second half is searched, which leaves out the filter settling at the start of
        // the tone.
        for (size_t i = v.size() / 2; i < v.size(); ++i)
            m = std::max(m, std::fabs(v[i]));
        return m;
    };
    EXPECT_LT(peak(low.left), 0.01f);
    EXPECT_GT(peak(high.left), 0.9f);
}

TEST(ResonanceFilter, WithoutAUnitTheChainStops)
{
    // With no channels the filter gets no unit, and the constructor already records status 2.
    ZPFilterResonance filter(kRate, 0, LowPass);
    EXPECT_EQ(filter.lastResult(), 2);
    ZPFilterResonance next(kRate, 2, LowPass);
    next.SetUnitEnabled(true);
    filter.setNextFilter(&next);
    test::PlanarBlock block(kBlock, 0.5f);
    // The next filter is a working one in bypass, so the 2 can only come from the first, which
    // ends the chain there.
    EXPECT_EQ(filter.Process(block.channels, block.channels, kBlock), 2);
    EXPECT_EQ(filter.SetParam(Cutoff, 500.0f), 2);
    // Without a unit a value reads as 0 and not as the row's start value of 1000.
    EXPECT_FLOAT_EQ(filter.GetParam(Cutoff), 0.0f);
    // The text is not checked. Saving just has to work without a unit.
    test::savedXml(filter);
}

TEST(ResonanceFilter, BypassedItPassesTheSignalUnchanged)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    // True means bypass here, even though a low pass at its start settings would clearly dampen a
    // 5000 Hz tone.
    filter.SetUnitEnabled(true);
    const Stereo in = sine(5000.0, 1024);
    // The comparison below is exact. A bypassed filter may not even cause rounding differences.
    const Stereo out = run(filter, in);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(ResonanceSound, TheCutoffLiesWhereItIsSet)
{
    struct Case
    {
        int variant;
        int order;
        float resonance;
        float cutoff;
        bool peak; // the resonant peak, else the -3 dB point
    };
    // Without resonance the cutoff is the -3 dB point. At a resonance of 3 or 4 a peak stands
    // there instead, so those cases look for the highest response.
    const Case cases[] = {
        {LowPass, 0, 0.0f, 1000.0f, false},  {LowPass, 1, 0.0f, 1000.0f, false},
        {LowPass, 2, 0.0f, 300.0f, false},   {LowPass, 3, 0.0f, 5000.0f, false},
        {HighPass, 0, 0.0f, 1000.0f, false}, {HighPass, 1, 0.0f, 2000.0f, false},
        {HighPass, 3, 0.0f, 700.0f, false},  {LowPass, 0, 4.0f, 1000.0f, true},
        {LowPass, 1, 4.0f, 1000.0f, true},   {LowPass, 2, 3.0f, 2500.0f, true},
        {LowPass, 3, 4.0f, 400.0f, true},    {HighPass, 0, 4.0f, 3000.0f, true},
        {HighPass, 1, 3.0f, 1000.0f, true},  {HighPass, 2, 4.0f, 600.0f, true},
        {HighPass, 3, 4.0f, 8000.0f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " order " << c.order << " resonance "
                                        << c.resonance << " cutoff " << c.cutoff);
        auto filter = steadyFilter(c.variant, c.order, c.resonance, c.cutoff);
        // 16384 frames are about 0.37 seconds, which gives the response time to die away even at a
        // cutoff of 300 Hz.
        const std::vector<float> response = impulseResponse(*filter, 16384);
        if (c.peak) {
            // The search covers one octave on each side of the cutoff, so a peak in the wrong
            // place is still found and reported with its distance.
            const double peak = peakFrequency(response, c.cutoff / 2.0, c.cutoff * 2.0);
            EXPECT_NEAR(peak / c.cutoff, 1.0, 0.05);
        } else {
            // -3 dB between 5 % below and 5 % above the cutoff, passband 0 dB.
            const double pass = c.variant == LowPass ? c.cutoff / 20.0 : std::min(c.cutoff * 8.0, 20000.0);
            // The passband is measured well away from the cutoff: at 50 Hz for a low pass at 1000,
            // and at 8000 Hz for a high pass at 1000.
            EXPECT_NEAR(responseDb(response, pass), 0.0, 0.1);
            const double below = responseDb(response, c.cutoff * 0.95);
            const double above = responseDb(response, c.cutoff * 1.05);
            // The sides swap with the variant. A low pass must still be above -3 dB just under its
            // cutoff, a high pass just over it.
            EXPECT_GT(c.variant == LowPass ? below : above, -3.0);
            EXPECT_LT(c.variant == LowPass ? above : below, -3.0);
        }
    }
}

TEST(ResonanceSound, EachOrderAddsSixDecibelsPerOctave)
{
    for (int variant : {LowPass, HighPass}) {
        for (int order = 0; order <= 3; ++order) {
            SCOPED_TRACE(testing::Message() << "variant " << variant << " order " << order);
            // The cutoffs leave four octaves of stopband inside the audible range, above 200 Hz
            // for the low pass and below 4000 Hz for the high pass.
            const float cutoff = variant == LowPass ? 200.0f : 4000.0f;
            auto filter = steadyFilter(variant, order, 0.0f, cutoff);
            const std::vector<float> response = impulseResponse(*filter, 16384);
            // The two points lie three and four octaves from the cutoff, 1600 and 3200 Hz for the
            // low pass, 500 and 250 Hz for the high pass. There the slope is nearly straight, so
            // their difference is the slope per octave, 24 dB for order 3.
            const double near = variant == LowPass ? cutoff * 8.0 : cutoff / 8.0;
            const double far = variant == LowPass ? near * 2.0 : near / 2.0;
            EXPECT_NEAR(responseDb(response, near) - responseDb(response, far), 6.0 * (order + 1), 1.0);
        }
    }
}

TEST(ResonanceSound, MoreResonanceRaisesAFinitePeak)
{
    // Low enough for the first resonance to pass the comparison. From then on each step has to add
    // more than 4 dB, and the peak must stay below 18 dB.
    double previous = -100.0;
    for (float resonance : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
        auto filter = steadyFilter(LowPass, 3, resonance, 1000.0f);
        const double atCutoff = responseDb(impulseResponse(*filter, 16384), 1000.0);
        EXPECT_GT(atCutoff, previous + 4.0) << resonance;
        EXPECT_LT(atCutoff, 18.0) << resonance;
        previous = atCutoff;
    }
}

TEST(ResonanceSound, TheLfoSweepsTheCutoffToTheDepth)
{
    // A triangle starts at its low end (the cutoff) and reaches the depth half a
    // cycle later; the right channel runs half a cycle ahead.
    ZPFilterResonance filter(kRate, 2, LowPass);
    // Switched off first, because otherwise the first block would replace the 0.25 Hz with the
    // rate of the beat division.
    filter.receiveUseBPM(false);
    filter.SetParam(LfoRate, 0.25f);
    filter.SetParam(Cutoff, 500.0f);
    filter.SetParam(Depth, 4000.0f);
    filter.SetParam(Resonance, 4.0f);
    filter.SetParam(Order, 3.0f);
    filter.receiveLfoTypeChanged(2);
    filter.receivePhaseBetweenChanged(2);
    // Starts the sound from these settings, so the first impulse meets the LFO at the beginning of
    // its cycle and not during a glide.
    filter.ResetUnit();
    // A cycle at 0.25 Hz lasts 4 seconds, so half of one is 2 seconds or 88200 frames.
    const int half = int(2.0f * kRate);
    // The second impulse needs frames after it for its own response, hence the extra 8192, of
    // which 4096 are measured.
    Stereo impulses{std::vector<float>(size_t(half + 8192)), std::vector<float>(size_t(half + 8192))};
    impulses.left[0] = impulses.right[0] = 1.0f;
    impulses.left[size_t(half)] = impulses.right[size_t(half)] = 1.0f;
    const Stereo out = run(filter, impulses);
    // Short enough for the cutoff to be almost still while it is measured: 4096 frames are less
    // than 5 % of the half cycle. A longer window would smear the peak.
    const size_t window = 4096;
    EXPECT_NEAR(peakFrequency(out.left, 200.0, 8000.0, 0, window) / 500.0, 1.0, 0.05);
    EXPECT_NEAR(peakFrequency(out.left, 200.0, 8000.0, size_t(half), window) / 4000.0, 1.0, 0.05);
    // Phase step 2 puts the right channel half a cycle ahead, so it starts at the depth and comes
    // down to the cutoff while the left one goes up.
    EXPECT_NEAR(peakFrequency(out.right, 200.0, 8000.0, 0, window) / 4000.0, 1.0, 0.05);
    EXPECT_NEAR(peakFrequency(out.right, 200.0, 8000.0, size_t(half), window) / 500.0, 1.0, 0.05);
}

TEST(ResonanceSound, WorstCaseSettingsStayBoundedAndFinite)
{
    struct Case
    {
        int variant;
        int order;
        float cutoff;
        float depth;
        int lfoType;
        float lfoRate;
    };
    // The table puts cutoff and depth at the ends of their ranges, in both orders, with LFO types
    // 0 to 3 and rates up to the limit of 20 Hz.
    const Case cases[] = {
        {LowPass, 3, 20.0f, 19980.0f, 0, 20.0f},   {LowPass, 1, 20000.0f, 20.0f, 1, 20.0f},
        {HighPass, 3, 20.0f, 19980.0f, 1, 20.0f},  {HighPass, 0, 20000.0f, 20.0f, 2, 13.0f},
        {LowPass, 0, 20.0f, 20.0f, 3, 0.0f},       {HighPass, 2, 19000.0f, 19980.0f, 0, 20.0f},
    };
    std::mt19937 random(test::testSeed());
    std::uniform_real_distribution<float> loud(-1.0f, 1.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " order " << c.order << " cutoff " << c.cutoff);
        ZPFilterResonance filter(kRate, 2, c.variant);
        // The rate in the table must hold for the whole run, so the tempo may not take it over.
        filter.receiveUseBPM(false);
        filter.SetParam(Cutoff, c.cutoff);
        filter.SetParam(Depth, c.depth);
        filter.SetParam(LfoRate, c.lfoRate);
        // The highest resonance is where the feedback is most likely to run away, so all the cases
        // use it.
        filter.SetParam(Resonance, 4.0f);
        filter.SetParam(Order, float(c.order));
        filter.receiveLfoTypeChanged(c.lfoType);
        filter.receivePhaseBetweenChanged(3);
        float largest = 0.0f;
        test::PlanarBlock block(kBlock);
        // 3 * 44100 / 256 is 516 whole blocks, about three seconds of sound.
        for (int b = 0; b < 3 * int(kRate) / kBlock; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                // Full-scale noise, and every other second a full-scale square wave.
                const bool square = (b / 172) % 2 == 1 && (i / 8) % 2 == 0;
                // 172 blocks are 44032 frames, about one second. In blocks 172 to 343, runs of
                // eight full-scale frames alternate with eight frames of noise, with opposite
                // signs on left and right.
                block.left[size_t(i)] = square ? 1.0f : loud(random);
                block.right[size_t(i)] = square ? -1.0f : loud(random);
            }
            ASSERT_EQ(filter.Process(block.channels, block.channels, kBlock), 0);
            for (int i = 0; i < kBlock; ++i) {
                // Checked for each sample before the maximum is taken, since a NaN can slip
                // through std::max unnoticed.
                ASSERT_TRUE(std::isfinite(block.left[size_t(i)]) && std::isfinite(block.right[size_t(i)]));
                largest = std::max({largest, std::fabs(block.left[size_t(i)]), std::fabs(block.right[size_t(i)])});
            }
        }
        // A loose limit, about 24 dB above full scale: resonance may raise the level but not let
        // it grow without end.
        EXPECT_LT(largest, 16.0f);
    }
}

TEST(ResonanceSound, BrokenInputNeverLeavesAsNaN)
{
    ZPFilterResonance filter(kRate, 2, LowPass);
    filter.SetParam(Resonance, 4.0f);
    filter.SetParam(Order, 3.0f);
    const float inf = std::numeric_limits<float>::infinity();
    // The last two are finite but huge. -3e38 is close to the largest float, so even a small gain
    // on it can overflow.
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -3e38f};
    // The same filter serves all the cases, so damage that one of them leaves behind would show up
    // in the next.
    for (float bad : cases) {
        Stereo in = sine(1000.0, 2048);
        // Seven bad frames, from 100 to 1900, with 299 good ones between them. The output must be
        // finite at the bad frames and also between them, where a NaN kept in the filter's memory
        // would appear.
        for (size_t i = 100; i < in.left.size(); i += 300)
            in.left[i] = in.right[i] = bad;
        const Stereo out = run(filter, in);
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i])) << bad << " at " << i;
            ASSERT_LT(std::fabs(out.left[i]), 1e5f);
        }
    }
    // And the filter goes on sounding normally.
    const Stereo clean = run(filter, sine(1000.0, 8192));
    // Only the second half is judged, which gives the filter 4096 frames to recover from the last
    // bad value.
    EXPECT_LT(*std::max_element(clean.left.begin() + 4096, clean.left.end()), 10.0f);
}

TEST(ResonanceSound, KnobMovesNeverStepTheSignal)
{
    // A steady 300 Hz tone moves a little from frame to frame; a change that
    // jumped the output would show as a far larger step than before or after it.
    struct Case
    {
        int index;
        float from;
        float to;
    };
    const Case cases[] = {
        {Cutoff, 20000.0f, 200.0f}, {Cutoff, 200.0f, 8000.0f}, {Resonance, 0.0f, 4.0f},
        {Order, 0.0f, 3.0f},        {Order, 3.0f, 1.0f},       {Depth, 200.0f, 19000.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.index << " from " << c.from << " to " << c.to);
        for (int variant : {LowPass, HighPass}) {
            ZPFilterResonance filter(kRate, 2, variant);
            filter.SetParam(Resonance, 1.0f);
            filter.SetParam(Cutoff, 2000.0f);
            filter.SetParam(Depth, 2000.0f);
            // Set after the shared start values, so it replaces the one under test and leaves the
            // others.
            filter.SetParam(c.index, c.from);
            // A depth only matters while the LFO runs, and a new filter has it off. The tempo is
            // switched off before the rate is set so that the 5 Hz stay.
            if (c.index == Depth) {
                filter.receiveLfoTypeChanged(0);
                filter.receiveUseBPM(false);
                filter.SetParam(LfoRate, 5.0f);
            }
            // Takes the `from` value at once. Otherwise the glide from the start settings could
            // reach into the stretch that serves as the reference.
            filter.ResetUnit();
            Stereo signal = sine(300.0, 16384, 0.5);
            // One continuous tone is cut in two at frame 8192, so its phase runs on across the cut
            // and a step found there comes from the parameter change.
            Stereo first{std::vector<float>(signal.left.begin(), signal.left.begin() + 8192),
                         std::vector<float>(signal.right.begin(), signal.right.begin() + 8192)};
            first = run(filter, first);
            filter.SetParam(c.index, c.to);
            Stereo second{std::vector<float>(signal.left.begin() + 8192, signal.left.end()),
                          std::vector<float>(signal.right.begin() + 8192, signal.right.end())};
            second = run(filter, second);
            std::vector<float> whole = first.left;
            whole.insert(whole.end(), second.left.begin(), second.left.end());
            // The reference is the larger step of two settled stretches, one before the change and
            // one starting 4096 frames after it, since either setting may be the louder one.
            const float steady = std::max(largestStep(whole, 4096, 8192), largestStep(whole, 12288, 16384));
            // Starting at 8191 includes the step from the last frame before the change to the
            // first one after it. The fixed 0.003 keeps the limit usable when the tone is almost
            // silent on both sides, as behind a high pass far above 300 Hz.
            EXPECT_LT(largestStep(whole, 8191, 12288), 2.0f * steady + 0.003f) << "variant " << variant;
        }
    }
}

TEST(ResonanceSound, ProcessingAndKnobMovesAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ZPFilterResonance filter(kRate, 2, LowPass);
    test::FakeBeatSource source(128.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter lfo-type=\"0\">"
                                         "<param2 value=\"7\" min=\"0\" max=\"10\" mappings=\"1\"/>"
                                         "<param3 value=\"1000\" mappings=\"1\"/>"
                                         "<param5 value=\"1\" min=\"0\" max=\"3\" mappings=\"2\"/></filter>"));
    test::PlanarBlock block(kBlock);
    const auto runBlocks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            for (int f = 0; f < kBlock; ++f)
                block.left[size_t(f)] = block.right[size_t(f)] = float(std::sin(0.07 * (i * kBlock + f)));
            // 37 and 91 move the two knobs at different speeds, so the division, the cutoff and
            // the order change in many combinations.
            filter.applyEffectParamToChain(0, float((i * 37) % 1001));
            filter.applyEffectParamToChain(1, float((i * 91) % 1001));
            // The tempo takes a new value between 100 and 149 in every block, so working out the
            // synced rate is part of what is counted.
            source.setTempo(100.0 + i % 50);
            // In the lambda a failed ASSERT only leaves runBlocks; the test itself goes on.
            ASSERT_EQ(filter.Process(block.channels, block.channels, kBlock), 0);
            if (i % 97 == 0)
                filter.ResetChain();
        }
    };
    // The warm-up uses the same path as the counted run, including one chain reset at block 0.
    runBlocks(20);
    const test::AllocationCount count;
    {
        // A scope of its own, so that only the 400 blocks are counted and not the check that
        // follows.
        const test::CountAllocationsHere counting;
        runBlocks(400);
    }
    EXPECT_EQ(count.total(), 0);
}

TEST(ResonanceSound, ControlEditsAndRateChangesBesideTheAudioThread)
{
    ZPFilterResonance filter(kRate, 2, HighPass);
    test::FakeBeatSource source(120.0);
    filter.setBeatSource(&source);
    test::loadXml(filter, QStringLiteral("<filter lfo-type=\"0\"><param2 value=\"7\" mappings=\"1\"/>"
                                         "<param3 value=\"800\" mappings=\"2\"/></filter>"));
    // Shared between the two threads, hence atomic. The audio thread only counts failures, and the
    // test judges them after the join.
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        test::PlanarBlock block(128);
        // Runs until stop is set, but for at least 200 blocks, so the check on `blocks` holds even
        // if the edits finish first.
        for (int i = 0; !stop.load() || i < 200; ++i) {
            for (int f = 0; f < 128; ++f)
                block.left[size_t(f)] = block.right[size_t(f)] = float(std::sin(0.05 * (i * 128 + f)));
            filter.applyEffectParamToChain(0, float(i % 1001));
            filter.applyEffectParamToChain(1, float((i * 7) % 1001));
            // A block fails on a non-zero status or when its first left sample is not finite.
            if (filter.Process(block.channels, block.channels, 128) != 0 || !std::isfinite(block.left[0]))
                failures.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        filter.SampleRateChanged(round % 2 ? 48000 : 44100);
        // Rounds divisible by 3 set the rate free and the others follow the tempo, so the audio
        // thread meets both switches again and again.
        filter.receiveUseBPM(round % 3 != 0);
        filter.receiveParam5Changed(float(round % 4), 0.0f, 3.0f, 1, {});
        filter.receiveParam4Changed(float(round % 5), 0.0f, 4.0f, 1, {});
        filter.receiveLfoTypeChanged(round % 4);
        // The tempo rises from 60 to 259 BPM. Even the shortest division stays below the 20 Hz
        // limit, as 259 / 60 * 4 is about 17.3.
        source.setTempo(60.0 + round);
        test::savedXml(filter);
    }
    // Set after the last edit. The join must follow before the filter and the source go out of
    // scope, because the thread works on both by reference.
    stop.store(true);
    audio.join();
    EXPECT_GE(blocks.load(), 200);
    EXPECT_EQ(failures.load(), 0);
}

TEST(ResonanceFilter, ARefusedPaneValueIsLogged)
{
    // At this rate the limit is 11025 Hz, so the pane value of 15000 is refused although it lies
    // within the 20 to 20000 sent along with it.
    ZPFilterResonance filter(22050.0f, 2, LowPass);
    // Created after the filter, so only the lines logged by the edit below are captured.
    const test::LogCapture log;
    filter.receiveParam3Changed(15000.0f, 20.0f, 20000.0f, 1, {});
    EXPECT_FLOAT_EQ(filter.GetParam(Cutoff), 1000.0f);
    EXPECT_EQ(filter.lastResult(), 2);
    // An ASSERT, because first() on an empty list is not allowed. The exact count also rules out
    // the same refusal being logged twice.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("could not change parameter")));
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("ZPFilterResonance::changeParam")));
}

} // namespace
} // namespace dj::audio
