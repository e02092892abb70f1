// The delay filter: its rows and start values, the tempo-synced time with the
// fade cycle around a change, the shared fade duration from the settings, the
// XML round trip and bad input, the sample-rate swap, and processing that
// stays bounded and allocates nothing.

#include "audio/zpeffects/zpfilter_delay.h"

#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/settings_manager.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

#include <QDomDocument>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <unistd.h>

namespace dj::audio {
namespace {

constexpr int kFade = 6615; // 150 ms at 44.1 kHz

class DelayFilter : public ::testing::Test
{
protected:
    void SetUp() override { setDuration(QStringLiteral("150")); }
    void TearDown() override { setDuration(QStringLiteral("150")); }

    // The next factory construction reads this as the shared fade duration.
    static void setDuration(const QString &text)
    {
        settings_manager::instance()->set_value(SETTINGS_EFFECTS, QStringLiteral("delay-transition-duration-in-ms"),
                                                text);
    }

    // The unit's output is half its input: no echo path, no noise.
    static void halfDry(ZPFilterDelay &filter)
    {
        EXPECT_EQ(filter.SetParam(3, 0.0f), 0);
        EXPECT_EQ(filter.SetParam(4, 0.5f), 0);
        EXPECT_EQ(filter.SetParam(5, 0.0f), 0);
        EXPECT_EQ(filter.SetParam(8, 1.0f), 0);
        filter.receiveNosieAdditionChanged(false);
    }

    // Runs `frames` frames of the constant `value` through the filter in blocks; the output.
    static std::vector<float> run(ZPFilterDelay &filter, int frames, int block, float value = 0.5f)
    {
        test::PlanarBlock signal(frames, value);
        for (int at = 0; at < frames; at += block) {
            float *planes[2] = {signal.left.data() + at, signal.right.data() + at};
            EXPECT_EQ(filter.Process(planes, planes, std::min(block, frames - at)), 0);
        }
        EXPECT_EQ(signal.left, signal.right);
        return signal.left;
    }

    test::TempHome m_home;
};

// The fade's mix of a dry 0.5 with the unit's 0.25 at place m.
float faded(float m)
{
    const float a = m * 0.5f;
    const float b = float(double(1.0f - m) * 0.25);
    return a + b;
}

// The process's resident memory in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// A delay built for an effect holds no memory for its 8 s lines until the
// effect is switched on; then they are all resident before any audio runs.
TEST_F(DelayFilter, ItsLinesTakeMemoryOnlyOnceItsEffectIsSwitchedOn)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator and shadow memory make resident memory say nothing of the lines";
#endif
    const qint64 lines = 2 * (qint64(1) << 19) * qint64(sizeof(float)); // two channels of 2^19 frames
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    CAudioEffectZPEffect effect(12000, 100);
    effect.addFilter(new ZPFilterDelay(44100.0f, 2));
    EXPECT_LT(residentBytes() - before, lines / 4);
    effect.SetEnabled(true);
    EXPECT_GE(residentBytes() - before, lines);
}

TEST_F(DelayFilter, StartsWithTheFactoryRowsAndAnActiveUnit)
{
    ZPFilterDelay filter(44100.0f, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("Delay"));
    EXPECT_EQ(filter.GetTypeId(), 2);
    EXPECT_EQ(filter.paramCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const FilterParamRow row = filter.paramRow(i);
        EXPECT_EQ(row.min, ZPFilterDelay::kParamRows[i].min) << i;
        EXPECT_EQ(row.max, ZPFilterDelay::kParamRows[i].max) << i;
        EXPECT_EQ(row.beatDivision, i == 2) << i;
        EXPECT_TRUE(std::isfinite(filter.GetParam(i)));
    }
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_TRUE(filter.noiseAddition());
    EXPECT_EQ(filter.transitionLength(), kFade);
    EXPECT_EQ(filter.transitionPosition(), 0);
    EXPECT_EQ(filter.appliedSyncedTime(), 90.0f);
    EXPECT_EQ(filter.beatDivisionCount(), 7);
    EXPECT_EQ(filter.beatDivisionLabel(0), QStringLiteral("1/32"));
    EXPECT_EQ(filter.beatDivisionLabel(9), QStringLiteral("4/4"));
    EXPECT_EQ(filter.lastResult(), 0);
}

// The fade length comes from the settings at every factory construction; copies take the shared value.
TEST_F(DelayFilter, TransitionLengthFollowsTheSharedDuration)
{
    struct Case
    {
        const char *setting;
        float rate;
        int length;
    };
    const Case cases[] = {
        {"150", 44100.0f, 6615}, {"150", 48000.0f, 7200}, {"0", 44100.0f, 0},    {"200", 22050.0f, 4410},
        {"abc", 44100.0f, 8820}, {"-20", 44100.0f, 0},    {"1.5", 44100.0f, 0}, {"2147483647", 96000.0f, 1 << 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        setDuration(QString::fromLatin1(c.setting));
        ZPFilterDelay filter(c.rate, 2);
        EXPECT_EQ(filter.transitionLength(), c.length);
        setDuration(QStringLiteral("300"));
        std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&filter));
        EXPECT_EQ(static_cast<ZPFilterDelay *>(copy.get())->transitionLength(), c.length);
        // A text that is no whole number leaves the duration read before (-20 ms here).
        if (QByteArray(c.setting) == "1.5") {
            EXPECT_EQ(ZPFilterDelay::transitionDuration(), -20);
        }
    }
}

TEST_F(DelayFilter, LongestSyncedTimeFollowsTheRate)
{
    struct Case
    {
        float rate;
        double power;
    };
    const Case cases[] = {{44100.0f, 524288.0}, {48000.0f, 524288.0}, {96000.0f, 1048576.0}, {32768.0f, 262144.0}};
    for (const Case &c : cases) {
        ZPFilterDelay filter(c.rate, 2);
        EXPECT_FLOAT_EQ(ZPFilterDelay::maxSyncedTime(), float((c.power - 1.0) / c.rate)) << c.rate;
    }
    ZPFilterDelay filter(44100.0f, 2);
    EXPECT_NEAR(ZPFilterDelay::maxSyncedTime(), 11.889f, 1e-3f);
}

// With a fade of 0 the unit takes the division's time in the first block, without fading.
TEST_F(DelayFilter, DivisionsGiveTheirTimesAtTheTempo)
{
    struct Case
    {
        int division;
        double bpm; // 0: no beat source (90 BPM)
        float seconds;
        const char *label;
    };
    const Case cases[] = {
        {0, 120.0, 0.0625f, "1/32"}, {1, 120.0, 0.125f, "1/16"}, {2, 120.0, 0.25f, "1/8"},
        {3, 120.0, 0.375f, "3/16"},  {4, 120.0, 0.5f, "1/4"},    {5, 120.0, 0.75f, "3/8"},
        {6, 120.0, 2.0f, "4/4"},     {4, 0.0, 0.6666667f, "1/4"},
    };
    setDuration(QStringLiteral("0"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.division);
        ZPFilterDelay filter(44100.0f, 2);
        test::FakeBeatSource beat(c.bpm);
        if (c.bpm > 0.0)
            filter.setBeatSource(&beat);
        test::loadXml(filter, QStringLiteral("<filter><param3 value=\"%1\" min=\"0\" max=\"6\"/></filter>")
                                  .arg(c.division));
        halfDry(filter);
        const std::vector<float> out = run(filter, 64, 64);
        EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), c.seconds);
        EXPECT_FLOAT_EQ(filter.GetParam(2), c.seconds);
        EXPECT_EQ(out, std::vector<float>(64, 0.25f));
        EXPECT_EQ(filter.GetParamText(2, c.division * 1000 / 6).valueText, QString::fromLatin1(c.label));
    }
}

// A synced change fades to dry over the fade length, switches the time at
// the top and fades back by as many frames, whatever the block size (one
// frame, ordinary, the dry copy's length, longer than it).
TEST_F(DelayFilter, TheFadeIsTheSameCrossfadeForEitherSign)
{
    std::vector<float> outputs[2];
    for (int sign = 0; sign < 2; ++sign) {
        ZPFilterDelay filter(44100.0f, 2);
        test::loadXml(filter, QStringLiteral("<filter><param3 value=\"4\" min=\"0\" max=\"6\"/></filter>"));
        halfDry(filter);
        outputs[sign] = run(filter, 2 * kFade, 256, sign == 0 ? 1.0f : -1.0f);
    }
    for (size_t i = 0; i < outputs[0].size(); ++i) {
        ASSERT_EQ(outputs[1][i], -outputs[0][i]) << i;
        ASSERT_LE(std::fabs(outputs[0][i]), 1.0f) << i;
    }
}

TEST_F(DelayFilter, SyncedChangeRunsOneFadeCycle)
{
    for (int block : {1, 256, 4410, kFade, 10000}) {
        SCOPED_TRACE(block);
        ZPFilterDelay filter(44100.0f, 2);
        test::FakeBeatSource beat(120.0);
        filter.setBeatSource(&beat);
        test::loadXml(filter, QStringLiteral("<filter><param3 value=\"4\" min=\"0\" max=\"6\"/></filter>"));
        halfDry(filter);
        if (block == kFade) {
            // The block that reaches the top switches the time.
            run(filter, kFade, kFade);
            EXPECT_EQ(filter.transitionPosition(), kFade);
            EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), 0.5f);
            run(filter, kFade, kFade);
            EXPECT_EQ(filter.transitionPosition(), 0);
            continue;
        }
        const std::vector<float> out = run(filter, 2 * kFade + 500, block);
        for (int i : {0, 1, 3307, 6613, 6614})
            EXPECT_FLOAT_EQ(out[size_t(i)], faded(float(i + 1) / float(kFade))) << i;
        for (int j : {0, 1, 3307, 6614})
            EXPECT_FLOAT_EQ(out[size_t(kFade + j)], faded(float(kFade - 1 - j) / float(kFade))) << j;
        for (size_t i = 2 * kFade; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.25f) << i;
        EXPECT_EQ(filter.transitionPosition(), 0);
        EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), 0.5f);
        EXPECT_FLOAT_EQ(filter.GetParam(2), 0.5f);

        // A new tempo is a new target: one more cycle.
        beat.setTempo(125.0);
        run(filter, 100, 100);
        EXPECT_EQ(filter.transitionPosition(), 100);
        run(filter, 2 * kFade, 512);
        EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), 0.48f);
    }
}

// A tempo of 0 asks for an endless time: the unit gets its longest one, once,
// and the output stays wet instead of fading on every block.
TEST_F(DelayFilter, StoppedTempoSettlesOnTheLongestTime)
{
    ZPFilterDelay filter(44100.0f, 2);
    halfDry(filter);
    test::FakeBeatSource beat(0.0);
    filter.setBeatSource(&beat);
    const std::vector<float> out = run(filter, 3 * kFade, 256);
    EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), ZPFilterDelay::kMaxDelay);
    EXPECT_FLOAT_EQ(filter.GetParam(2), ZPFilterDelay::kMaxDelay);
    EXPECT_EQ(filter.transitionPosition(), 0);
    for (size_t i = 2 * kFade; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.25f) << i;
}

TEST_F(DelayFilter, FreeTimeNeverFades)
{
    ZPFilterDelay filter(44100.0f, 2);
    halfDry(filter);
    filter.receiveUseBPM(false);
    EXPECT_EQ(run(filter, 1000, 256), std::vector<float>(1000, 0.25f));
    EXPECT_EQ(filter.transitionPosition(), 0);

    // Back in sync, the tempo's time is applied again, even where it equals the last synced one.
    filter.receiveUseBPM(true);
    run(filter, 3 * kFade, 512);
    EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), 60.0f / 90.0f * 4.0f * 0.03125f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), filter.appliedSyncedTime());
    filter.receiveUseBPM(false);
    EXPECT_EQ(filter.SetParam(2, 1.25f), 0);
    filter.receiveUseBPM(true);
    run(filter, 3 * kFade, 512);
    EXPECT_FLOAT_EQ(filter.GetParam(2), filter.appliedSyncedTime());
}

// A rate change mid-fade keeps the place within the new, shorter fade, and the cycle still ends.
TEST_F(DelayFilter, RateChangeKeepsSettingsAndTheFadeInRange)
{
    ZPFilterDelay filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"4\"/></filter>"));
    filter.receiveLfoTypeChanged(2);
    filter.receivePhaseBetweenChanged(1);
    filter.receiveNosieAdditionChanged(false);
    filter.SetParam(1, 3.0f);
    filter.SetParam(3, 0.7f);
    filter.SetParam(7, 0.2f);
    run(filter, 5000, 500);
    ASSERT_EQ(filter.transitionPosition(), 5000);
    std::vector<float> before;
    for (int i = 0; i < 9; ++i)
        before.push_back(filter.GetParam(i));

    EXPECT_TRUE(filter.SampleRateChanged(22050));
    EXPECT_EQ(filter.sampleRate(), 22050.0f);
    EXPECT_EQ(filter.transitionLength(), 3307);
    EXPECT_EQ(filter.transitionPosition(), 3307);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(filter.GetParam(i), before[size_t(i)]) << i;
    EXPECT_EQ(filter.lfoType(), 2);
    EXPECT_EQ(filter.phaseStep(), 1);
    EXPECT_FALSE(filter.noiseAddition());

    for (float sample : run(filter, 8000, 3000))
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_EQ(filter.transitionPosition(), 0);
    EXPECT_FLOAT_EQ(filter.appliedSyncedTime(), 0.6666667f);
    EXPECT_TRUE(filter.SampleRateChanged(22050));
    EXPECT_TRUE(filter.SampleRateChanged(48000));
    EXPECT_EQ(filter.transitionLength(), 7200);
}

TEST_F(DelayFilter, ModulationRangeTakesOnlyZero)
{
    ZPFilterDelay filter(44100.0f, 2);
    EXPECT_EQ(filter.SetParam(0, 0.0f), 0);
    EXPECT_EQ(filter.SetParam(0, 0.25f), 2);
    EXPECT_EQ(filter.lastResult(), 2);
    EXPECT_EQ(filter.GetParam(0), 0.0f);
    EXPECT_EQ(filter.ApplyEffectParam(0, 700), 0);
    // The empty factory range gives a percent of 0, not a division by zero.
    const FilterParamText text = filter.GetParamText(0, 500);
    EXPECT_EQ(text.percent, 0.0f);
    EXPECT_EQ(text.valueText, QStringLiteral("0.00"));
    EXPECT_EQ(text.identifier, QStringLiteral("kDelParamLfoDepthRel"));

    const test::LogCapture log;
    filter.receiveParam1Changed(0.5f, 0.0f, 0.0f, 1, {});
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("could not change parameter")));
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral("dj::audio::ZPFilterDelay::changeParam")));
}

TEST_F(DelayFilter, PaneAndEffectEditsOfTheSyncedTime)
{
    ZPFilterDelay filter(44100.0f, 2);
    const float unitTime = filter.GetParam(2);
    // An effect position picks a division; the unit waits for the next block.
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"1\" min=\"0\" max=\"8\"/></filter>"));
    struct Case
    {
        int position;
        int division;
    };
    for (const Case &c : {Case{0, 0}, Case{500, 4}, Case{560, 4}, Case{1000, 6}}) {
        EXPECT_EQ(filter.ApplyEffectParam(2, c.position), 0);
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.position;
    }
    EXPECT_EQ(filter.GetParam(2), unitTime);

    // The pane's row: the division, and the time at the current tempo (90 BPM here).
    filter.receiveParam3Changed(2.7f, 0.0f, 6.0f, 1, {});
    EXPECT_EQ(filter.beatDivisionIndex(), 2);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 60.0f / 90.0f * 4.0f * 0.125f);
    EXPECT_EQ(filter.paramRow(2).max, 6.0f);
    filter.receiveParam3Changed(9.0f, 0.0f, 6.0f, 1, {});
    EXPECT_EQ(filter.beatDivisionIndex(), 6);

    // A free row maps the position onto its range and answers it in thousandths.
    EXPECT_EQ(filter.ApplyEffectParam(8, 250), 250);
    EXPECT_FLOAT_EQ(filter.GetParam(8), 0.25f);
    EXPECT_EQ(filter.ApplyEffectParam(8, 250), 0);
}

TEST_F(DelayFilter, DelayTimeLoadsAsADivision)
{
    struct Case
    {
        const char *value;
        int division;
    };
    const Case cases[] = {{"8", 6}, {"-3", 0}, {"2.9", 2}, {"abc", 0}, {"6", 6}, {"inf", 0}};
    for (const Case &c : cases) {
        ZPFilterDelay filter(44100.0f, 2);
        test::loadXml(filter, QStringLiteral("<filter><param3 value=\"%1\"/></filter>").arg(QLatin1String(c.value)));
        EXPECT_EQ(filter.beatDivisionIndex(), c.division) << c.value;
    }
}

TEST_F(DelayFilter, DelayTimeTextIsEmptyOutsideSync)
{
    ZPFilterDelay filter(44100.0f, 2);
    test::loadXml(filter, QStringLiteral("<filter><param3 value=\"1\" min=\"0\" max=\"6\"/></filter>"));
    EXPECT_EQ(filter.GetParamText(2, 1000).valueText, QStringLiteral("4/4"));
    EXPECT_EQ(filter.GetParamText(2, 500).valueText, QStringLiteral("3/16"));
    filter.receiveUseBPM(false);
    const FilterParamText text = filter.GetParamText(2, 500);
    EXPECT_TRUE(text.valueText.isEmpty());
    EXPECT_EQ(text.valueUnit, int(UnitBeats));
    EXPECT_FLOAT_EQ(text.value, 3.0f);
}

TEST_F(DelayFilter, XmlRoundTripsThroughFilesAndCopies)
{
    ZPFilterDelay source(44100.0f, 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"0\" lfo-type=\"3\" phase=\"2\" noise-addition=\"0\">"
                                         "<param2 value=\"1.5\" min=\"0.5\" max=\"4\" mappings=\"2\"/>"
                                         "<param3 value=\"5\" min=\"1\" max=\"6\" mappings=\"1\"/>"
                                         "<param4 value=\"0.8\" intermediate-points=\"0=0:0.5=0.2:1=1\"/>"
                                         "<param8 value=\"0.25\" mappings=\"3\"/></filter>"));
    const QString saved = test::savedXml(source);
    ZPFilterDelay reader(44100.0f, 2);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);
    EXPECT_TRUE(reader.QueryUnit());
    EXPECT_EQ(reader.lfoType(), 3);
    EXPECT_EQ(reader.beatDivisionIndex(), 5);
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isCopy());
    EXPECT_EQ(test::savedXml(*copy), saved);
    QDomDocument document;
    document.setContent(saved);
    EXPECT_FALSE(document.documentElement().hasAttribute(QStringLiteral("use-bpm")));
}

// A delay time in seconds ("Use BPM" off) stays seconds through a file.
TEST_F(DelayFilter, FreeTimeRoundTripsWithUseBpm)
{
    ZPFilterDelay source(44100.0f, 2);
    source.receiveUseBPM(false);
    EXPECT_EQ(source.SetParam(2, 1.5f), 0);
    const QString saved = test::savedXml(source);
    QDomDocument document;
    document.setContent(saved);
    EXPECT_EQ(document.documentElement().attribute(QStringLiteral("use-bpm")), QStringLiteral("0"));
    EXPECT_EQ(document.documentElement().firstChildElement(QStringLiteral("param3")).attribute(QStringLiteral("value")),
              QStringLiteral("1.5"));

    ZPFilterDelay reader(44100.0f, 2);
    test::loadXml(reader, saved);
    EXPECT_FALSE(reader.paramRow(2).beatDivision);
    EXPECT_EQ(reader.GetParam(2), 1.5f);
    EXPECT_EQ(test::savedXml(reader), saved);

    // Without the attribute the value is a division, as files always had it.
    ZPFilterDelay old(44100.0f, 2);
    test::loadXml(old, QStringLiteral("<filter><param3 value=\"1.5\"/></filter>"));
    EXPECT_TRUE(old.paramRow(2).beatDivision);
    EXPECT_EQ(old.beatDivisionIndex(), 1);
}

TEST_F(DelayFilter, BadXmlFallsBackToDefaults)
{
    ZPFilterDelay filter(44100.0f, 2);
    const float dry = filter.GetParam(4);
    test::loadXml(filter, QStringLiteral("<filter enabled=\"x\" lfo-type=\"9\" phase=\"-4\" noise-addition=\"q\">"
                                         "<param2 value=\"nan\" min=\"x\" max=\"inf\"/><param3 value=\"zz\"/>"
                                         "<param4 value=\"abc\"/><param5 value=\"1.5\"/>"
                                         "<param9 value=\"0.3\" intermediate-points=\"a=1:1=2=3\"/></filter>"));
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_EQ(filter.lfoType(), 0);
    EXPECT_EQ(filter.phaseStep(), 0);
    EXPECT_TRUE(filter.noiseAddition());
    EXPECT_FLOAT_EQ(filter.GetParam(1), 0.1f);
    EXPECT_EQ(filter.paramRow(1).min, 0.1f);
    EXPECT_EQ(filter.paramRow(1).max, 10.0f);
    EXPECT_EQ(filter.beatDivisionIndex(), 0);
    EXPECT_EQ(filter.GetParam(3), 0.0f);
    EXPECT_EQ(filter.GetParam(4), dry);
    EXPECT_FLOAT_EQ(filter.GetParam(8), 0.3f);
    EXPECT_TRUE(filter.curve(8).isEmpty());
    for (float sample : run(filter, 4000, 256))
        ASSERT_TRUE(std::isfinite(sample));
}

// Worst-case settings on full-scale noise, with the tempo moving every half
// second so the fade keeps cycling: finite and bounded.
TEST_F(DelayFilter, OutputStaysBoundedOnWorstCaseSettings)
{
    for (bool synced : {true, false}) {
        ZPFilterDelay filter(44100.0f, 2);
        test::loadXml(filter, QStringLiteral("<filter lfo-type=\"1\" phase=\"2\"><param2 value=\"10\"/>"
                                             "<param3 value=\"0\"/><param4 value=\"0.9999\"/><param5 value=\"1\"/>"
                                             "<param6 value=\"1\"/><param7 value=\"0\"/><param8 value=\"1\"/>"
                                             "<param9 value=\"1\"/></filter>"));
        filter.receiveUseBPM(synced);
        if (!synced) {
            EXPECT_EQ(filter.SetParam(2, 0.002f), 0);
        }
        test::FakeBeatSource beat(174.0);
        filter.setBeatSource(&beat);
        QRandomGenerator random(11);
        test::PlanarBlock block(441);
        for (int n = 0; n < 500; ++n) {
            if (n % 50 == 0)
                beat.setTempo(174.0 + n / 10.0);
            for (size_t i = 0; i < block.left.size(); ++i) {
                block.left[i] = float(random.generateDouble() * 2.0 - 1.0);
                block.right[i] = float(random.generateDouble() * 2.0 - 1.0);
            }
            ASSERT_EQ(filter.Process(block.channels, block.channels, 441), 0);
            for (size_t i = 0; i < block.left.size(); ++i) {
                ASSERT_TRUE(std::isfinite(block.left[i]) && std::isfinite(block.right[i]));
                // Input 1 plus the loop held within 4, and the fade's product term.
                ASSERT_LE(std::fabs(block.left[i]), 12.0f);
                ASSERT_LE(std::fabs(block.right[i]), 12.0f);
            }
        }
    }
}

TEST_F(DelayFilter, ChainResetSilencesTheEchoes)
{
    ZPFilterDelay filter(44100.0f, 2);
    filter.receiveUseBPM(false);
    filter.receiveNosieAdditionChanged(false);
    EXPECT_EQ(filter.SetParam(2, 0.01f), 0);
    test::PlanarBlock impulse(200);
    impulse.left[0] = 1.0f;
    ASSERT_EQ(filter.Process(impulse.channels, impulse.channels, 200), 0);
    filter.ResetChain();
    const std::vector<float> out = run(filter, 2000, 256, 0.0f);
    EXPECT_EQ(out, std::vector<float>(2000, 0.0f));
}

TEST_F(DelayFilter, ProcessingAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ZPFilterDelay synced(44100.0f, 2);
    ZPFilterDelay unsynced(44100.0f, 2);
    unsynced.receiveUseBPM(false);
    test::FakeBeatSource beat(120.0);
    synced.setBeatSource(&beat);
    // Longer than the 100 ms the dry copies hold.
    test::PlanarBlock block(10000, 0.25f);
    const test::AllocationCount count;
    {
        const test::CountAllocationsHere counting;
        for (int n = 0; n < 40; ++n) {
            beat.setTempo(120.0 + n % 3);
            const int frames = n % 2 ? 10000 : 256;
            ASSERT_EQ(synced.Process(block.channels, block.channels, frames), 0);
            ASSERT_EQ(unsynced.Process(block.channels, block.channels, frames), 0);
            synced.ApplyEffectParam(2, n * 25);
            unsynced.ApplyEffectParam(3, n * 25);
        }
        synced.ResetChain();
    }
    EXPECT_EQ(count.total(), 0);
}

// Control-thread edits and rate swaps while the audio thread runs fade cycles:
// every block processed, every sample finite, the fade always within its length.
TEST_F(DelayFilter, ControlEditsBesideTheAudioThread)
{
    ZPFilterDelay filter(44100.0f, 2);
    test::FakeBeatSource beat(120.0);
    filter.setBeatSource(&beat);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        test::PlanarBlock block(300, 0.5f);
        for (int n = 0; !stop.load() || n < 300; ++n) {
            beat.setTempo(120.0 + n % 7);
            if (filter.Process(block.channels, block.channels, n % 3 ? 300 : 1) != 0)
                failures.fetch_add(1);
            for (float sample : block.left) {
                if (!std::isfinite(sample))
                    failures.fetch_add(1);
            }
            filter.applyEffectParamToChain(0, float(n % 1001));
            if (n % 50 == 0)
                filter.ResetChain();
        }
    });
    filter.setParamMapping(1, 3);
    for (int round = 0; round < 200; ++round) {
        EXPECT_TRUE(filter.SampleRateChanged(round % 2 ? 22050 : 44100));
        filter.receiveParam3Changed(float(round % 7), 0.0f, 6.0f, 1, {});
        filter.receiveParam4Changed(0.3f + float(round % 5) / 10.0f, 0.0f, 0.9999f, 1, {});
        filter.receiveUseBPM(round % 5 != 0);
        EXPECT_LE(filter.transitionPosition(), filter.transitionLength());
        test::savedXml(filter);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace dj::audio
