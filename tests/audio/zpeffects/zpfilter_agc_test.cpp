// The gain control filter: its rows, start values, value texts and the
// whole numbers its processor takes, the pane slots numbered 5 and 6 for the
// attack and release rows, the element it writes and reads, copies, and its
// gain on a generated signal at 44.1 and 48 kHz, bypassed or not.

#include "audio/zpeffects/zpfilter_agc.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace dj::audio {
namespace {

TEST(ZPFilterAGC, RowsStartValuesAndTexts)
{
    const struct
    {
        float min, max, start;
        const char *atMiddle; // GetParamText at position 500 over the full range
    } rows[] = {{-96, 96, 6, "0.00dB"}, {-96, 96, -42, "0.00dB"}, {-96, 96, -12, "0.00dB"},
                {0, 9999, 5000, "4999 ms"}, {0, 90000, 35000, "45000 ms"}};
    ZPFilterAGC filter(44100.0f, 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("AGC"));
    EXPECT_EQ(filter.GetTypeId(), 12);
    ASSERT_EQ(filter.paramCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(filter.paramRow(i).min, rows[i].min) << i;
        EXPECT_FLOAT_EQ(filter.paramRow(i).max, rows[i].max) << i;
        EXPECT_FLOAT_EQ(filter.GetParam(i), rows[i].start) << i;
        const FilterParamText text = filter.GetParamText(i, 500);
        EXPECT_EQ(text.valueText, QLatin1String(rows[i].atMiddle)) << i;
        EXPECT_NEAR(text.percent, 50.0f, 0.01f) << i;
    }
    EXPECT_FALSE(filter.QueryUnit());
}

// Any value is taken as it is; the processor gets its whole part.
TEST(ZPFilterAGC, ValuesReachTheProcessorAsWholeNumbers)
{
    ZPFilterAGC filter(48000.0f, 2);
    const struct
    {
        int index;
        float value;
        float processor;
    } cases[] = {{0, 6.7f, 6.0f}, {1, -42.5f, -42.0f}, {2, -3.9f, -3.0f}, {3, 12.9f, 12.0f}, {4, 500000.0f, 500000.0f},
                 {0, 300.0f, 96.0f}};
    for (const auto &c : cases) {
        EXPECT_EQ(filter.SetParam(c.index, c.value), 0);
        EXPECT_FLOAT_EQ(filter.GetParam(c.index), c.value);
    }
    const CEffectDynamics &p = filter.processor();
    EXPECT_FLOAT_EQ(p.threshold(), -42.0f);
    EXPECT_FLOAT_EQ(p.target(), -3.0f);
    EXPECT_FLOAT_EQ(p.attack(), 12.0f);
    EXPECT_FLOAT_EQ(p.release(), 500000.0f);
    EXPECT_FLOAT_EQ(p.inputGain(), 96.0f); // the processor's own ceiling
}

// Slots 1-3 serve rows 0-2, slots 5 and 6 the attack and release rows; the
// mapping slot 5 maps filter parameter 4.
TEST(ZPFilterAGC, SlotsFiveAndSixServeAttackAndRelease)
{
    ZPFilterAGC filter(44100.0f, 2);
    filter.receiveParam5Changed(250.0f, 10.0f, 900.0f, 0, {});
    filter.receiveParam6Changed(7000.0f, 0.0f, 8000.0f, 0, {});
    filter.receiveParam4Changed(1.0f, 1.0f, 1.0f, 0, {});
    EXPECT_FLOAT_EQ(filter.GetParam(3), 250.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(3).max, 900.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(4), 7000.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), -12.0f);
    filter.receiveParam5MappingChanged(2);
    filter.receiveParam6MappingChanged(3);
    EXPECT_EQ(filter.getMappedParams(1), QVector<int>{4});
    EXPECT_EQ(filter.getMappedParams(2), QVector<int>{5});
}

TEST(ZPFilterAGC, WritesAndReadsItsElementAndCopiesFollow)
{
    ZPFilterAGC source(44100.0f, 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"0\"><param1 value=\"3\" min=\"-6\" max=\"12\" mappings=\"2\"/>"
                                         "<param2 value=\"-30\"/><param3 value=\"-9\"/><param4 value=\"800\"/>"
                                         "<param5 value=\"4000\" min=\"9000\" max=\"100\"/></filter>"));
    EXPECT_TRUE(source.QueryUnit());
    EXPECT_FLOAT_EQ(source.GetParam(1), -30.0f);
    EXPECT_FLOAT_EQ(source.paramRow(4).min, 9000.0f);
    const QString saved = test::savedXml(source);
    QDomDocument document;
    document.setContent(saved);
    const QDomElement param1 = document.documentElement().firstChildElement(QStringLiteral("param1"));
    const struct
    {
        const char *name, *value;
    } attributes[] = {{"value", "3"}, {"min", "-6"}, {"max", "12"}, {"mappings", "2"}};
    for (const auto &a : attributes)
        EXPECT_EQ(param1.attribute(QLatin1String(a.name)), QLatin1String(a.value)) << a.name;
    ZPFilterAGC reader(44100.0f, 2);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isCopy());
    EXPECT_EQ(test::savedXml(*copy), saved);
    EXPECT_FLOAT_EQ(qobject_cast<ZPFilterAGC *>(copy.get())->processor().target(), -9.0f);
}

// A square wave at -20 dB, instant attack and release: the output settles at
// the -12 dB target, with the same time constants at 48 kHz. Bypassed, the
// block passes unchanged while the gain still follows.
TEST(ZPFilterAGC, BringsASteadySignalToTheTargetAtEitherRate)
{
    for (float rate : {44100.0f, 48000.0f}) {
        for (bool bypassed : {false, true}) {
            ZPFilterAGC filter(rate, 2);
            filter.SetParam(3, 0.0f);
            filter.SetParam(4, 0.0f);
            filter.SetUnitEnabled(bypassed);
            const float amplitude = 0.1f;
            float last = 0.0f;
            for (int n = 0; n < 40; ++n) {
                test::PlanarBlock block(512);
                for (int i = 0; i < 512; ++i)
                    block.left[size_t(i)] = block.right[size_t(i)] = (i / 32) % 2 ? -amplitude : amplitude;
                filter.Process(block.channels, block.channels, 512);
                last = std::fabs(block.left.back());
            }
            const double expected = bypassed ? amplitude : std::pow(10.0, -12.0 / 20.0);
            EXPECT_NEAR(last, expected, 0.02 * expected) << rate << " " << bypassed;
            // -20 dB plus the +6 dB input gain is raised by 2 dB to the target.
            EXPECT_NEAR(filter.processor().currentGain(), std::pow(10.0, 2.0 / 20.0), 0.02);
        }
    }
}

} // namespace
} // namespace dj::audio
