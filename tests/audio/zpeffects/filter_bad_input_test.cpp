// What outside input does to the effect filters: an effect file's garbage
// followed by loud noise with every parameter thrown between its extremes
// keeps the output finite and bounded, and unreadable or out-of-range values
// fall back to the factory settings or leave the old value.

#include "audio/zpeffects/zpfilterbase.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <memory>
#include <random>

namespace dj::audio {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

struct FilterKind
{
    int id;
    // The largest output sample loud noise (peak 1) may give: the dynamics'
    // post gain reaches +80 dB, the gain control's whole gain +96 dB, the
    // reverb's wet path stops at 16, the noise mix at 11, the loop roll's
    // crossfade at twice the input, every other filter stays near the input's level.
    float bound;
    // An out-of-range value is taken (at the nearest end, or as it is) instead of refused.
    bool takesOutside = false;
};
const FilterKind kFilters[] = {{0, 64.0f},        {1, 64.0f},        {2, 64.0f},        {3, 10001.0f},
                               {4, 64.0f},        {5, 64.0f},        {6, 64.0f},        {7, 64.0f},
                               {8, 17.0f, true},  {9, 17.0f, true},  {10, 17.0f, true}, {11, 17.0f, true},
                               {12, 63100.0f, true}, {13, 64.0f},    {14, 3.0f},        {15, 64.0f, true},
                               {16, 12.0f, true}, {18, 10001.0f, true}};

std::unique_ptr<ZPFilterBase> create(int id)
{
    return std::unique_ptr<ZPFilterBase>(ZPFilterBase::CreateFilterInstance(id, kRate, 2));
}

// The element of parameter index: the parametric EQ names its own.
QString paramTag(const ZPFilterBase &filter, int index)
{
    static const char *const eqTags[] = {"paramFC", "paramQ", "paramGain"};
    return filter.GetTypeId() == 4 ? QLatin1String(eqTags[index]) : QStringLiteral("param%1").arg(index + 1);
}

// An effect file's filter element of random attributes and parameter
// elements, from the effect files' own words and numbers that break them.
QString garbageXml(std::mt19937 &random)
{
    static const QStringList attributes = {"enabled", "eq-type", "noise-addition", "lfo-type", "phase",
                                           "number-of-stages", "mode", "channel-link", "use-bpm", "x"};
    static const QStringList params = {"value", "min", "max", "mappings", "intermediate-points"};
    static const QStringList values = {"nan", "inf", "-inf", "-1e39", "1e39", "1e30", "-1e30", "7", "0", "1",
                                       "-1", "1,,9", "=:=", "-3", "0.5=0.5", "0=1:1=0", "99999", "-99999",
                                       "2147483648", "x", "", "0.0001", "24", "-96", "1,2,3,4,5,6,7"};
    static const QStringList tags = {"param1", "param2", "param3", "param4", "param5", "param6", "param7",
                                     "param8", "param9", "paramFC", "paramQ", "paramGain", "param12"};
    const auto pick = [&](const QStringList &list) { return list[int(random() % unsigned(list.size()))]; };
    QString xml = QStringLiteral("<filter");
    for (int a = 0; a < 4; ++a)
        xml += QStringLiteral(" %1=\"%2\"").arg(pick(attributes), pick(values));
    xml += QLatin1Char('>');
    for (int e = 0; e < 6; ++e) {
        xml += QLatin1Char('<') + pick(tags);
        for (const QString &attribute : params) {
            if (random() % 2)
                xml += QStringLiteral(" %1=\"%2\"").arg(attribute, pick(values));
        }
        xml += QStringLiteral("/>");
    }
    return xml + QStringLiteral("</filter>");
}

// Every filter parameter p driven by effect parameter (p - 1) % 7 + 1.
void mapEveryParameter(ZPFilterBase &filter)
{
    for (int p = 1; p <= filter.paramCount(); ++p)
        filter.setParamMapping((p - 1) % ZPFilterBase::kMaxEffectParam + 1, p);
}

// The largest output sample of two seconds of full-scale noise while the
// seven effect parameters jump between 0 and 1000; NaN when one is not finite.
float loudestOutput(ZPFilterBase &filter, std::mt19937 &random)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    test::PlanarBlock block(kBlock);
    float loudest = 0.0f;
    for (int n = 0; n < int(2.0f * kRate) / kBlock; ++n) {
        if (n % 32 == 0) {
            for (int e = 0; e < ZPFilterBase::kMaxEffectParam; ++e)
                filter.applyEffectParamToChain(e, random() % 2 ? 1000.0f : 0.0f);
        }
        for (int i = 0; i < kBlock; ++i) {
            block.left[size_t(i)] = noise(random);
            block.right[size_t(i)] = noise(random);
        }
        filter.Process(block.channels, block.channels, kBlock);
        for (const std::vector<float> *channel : {&block.left, &block.right}) {
            for (float sample : *channel) {
                if (!std::isfinite(sample))
                    return std::nanf("");
                loudest = std::max(loudest, std::abs(sample));
            }
        }
    }
    return loudest;
}

TEST(FilterBadInput, GarbageThenLoudNoiseAtExtremePositionsStaysFiniteAndBounded)
{
    std::mt19937 random(test::testSeed(20261215u));
    const int rounds = test::fuzzCases(6);
    for (int round = 0; round < rounds; ++round) {
        for (const FilterKind &kind : kFilters) {
            std::unique_ptr<ZPFilterBase> filter = create(kind.id);
            ASSERT_NE(filter, nullptr);
            const QString xml = garbageXml(random);
            test::loadXml(*filter, xml);
            filter->SetUnitEnabled(false);
            mapEveryParameter(*filter);
            const float loudest = loudestOutput(*filter, random);
            EXPECT_TRUE(loudest <= kind.bound) << filter->GetName().toStdString() << " gave " << loudest
                                               << " after " << xml.toStdString();
        }
    }
}

// The output of `blocks` blocks of a 440 Hz sine (amplitude 0.5) through a
// fresh filter of `id` read from `xml`, with `bad` in place of the left
// channel's frame 100 of block 3.
std::vector<test::PlanarBlock> playedThrough(int id, const char *xml, float bad, int blocks)
{
    std::unique_ptr<ZPFilterBase> filter = create(id);
    test::loadXml(*filter, QString::fromLatin1(xml));
    filter->SetUnitEnabled(false);
    std::vector<test::PlanarBlock> out;
    for (int n = 0; n < blocks; ++n) {
        test::PlanarBlock block(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const float sample = float(0.5 * std::sin(2.0 * M_PI * 440.0 * (n * kBlock + i) / kRate));
            block.left[size_t(i)] = n == 3 && i == 100 ? bad : sample;
            block.right[size_t(i)] = sample;
        }
        filter->Process(block.channels, block.channels, kBlock);
        out.push_back(block);
    }
    return out;
}

double rms(const test::PlanarBlock &block)
{
    double sum = 0.0;
    for (const std::vector<float> *channel : {&block.left, &block.right}) {
        for (float sample : *channel)
            sum += double(sample) * double(sample);
    }
    return std::sqrt(sum / (2.0 * kBlock));
}

// A NaN or infinite sample counts as silence: every block stays finite, and
// from the block after it on each filter sounds as it does where the sample
// was silence, at once.
TEST(FilterBadInput, ANonFiniteSampleIsSilenceAndTheNextBlockSoundsAgain)
{
    const struct
    {
        const char *name;
        int id;
        const char *xml;
    } units[] = {
        {"bit crusher", 0, "<filter><param1 value=\"8\"/><param2 value=\"4\"/><param3 value=\"-6\"/></filter>"},
        {"chorus and flanger", 1, "<filter/>"},
        {"delay", 2, "<filter/>"},
        {"delay with feedback", 2, "<filter><param2 value=\"0.5\"/><param3 value=\"4\"/><param4 value=\"0.5\"/>"
                                   "<param5 value=\"1\"/><param6 value=\"0.5\"/></filter>"},
        {"compressor", 3, "<filter mode=\"0\"><param1 value=\"-20\"/><param2 value=\"4\"/><param3 value=\"0.005\"/>"
                          "<param4 value=\"0.1\"/><param5 value=\"0\"/><param6 value=\"0\"/></filter>"},
        {"limiter with look-ahead", 3,
         "<filter mode=\"1\"><param1 value=\"-12\"/><param2 value=\"1\"/><param3 value=\"0.001\"/>"
         "<param4 value=\"0.1\"/><param5 value=\"0\"/><param6 value=\"0.005\"/></filter>"},
        {"peak band", 4, "<filter eq-type=\"9\"><paramFC value=\"1000\"/><paramQ value=\"2\"/>"
                         "<paramGain value=\"6\"/></filter>"},
        {"low pass", 4, "<filter eq-type=\"1\"><paramFC value=\"2000\"/><paramQ value=\"1\"/></filter>"},
        {"phaser", 5, "<filter/>"},
        {"resonant low pass", 6, "<filter/>"},
        {"resonant high pass", 7, "<filter/>"},
        {"reverb, two tanks", 8, "<filter/>"},
        {"reverb at a quarter rate", 11, "<filter><param6 value=\"4\"/></filter>"},
        {"loop roll", 14, "<filter><param2 value=\"20\"/></filter>"},
        {"noise", 16, "<filter><param2 value=\"0.2\"/><param3 value=\"0.3\"/></filter>"},
        {"gain control", 12, "<filter><param1 value=\"6\"/><param2 value=\"-42\"/><param3 value=\"-12\"/>"
                             "<param4 value=\"5000\"/><param5 value=\"35000\"/></filter>"},
        {"wah-wah with feedback", 13,
         "<filter><param1 value=\"0.13\"/><param2 value=\"0.5\"/><param3 value=\"1\"/><param4 value=\"0.9\"/>"
         "<param5 value=\"0.8\"/><param6 value=\"0.2\"/><param7 value=\"0\"/><param8 value=\"0.5\"/>"
         "<param9 value=\"1\"/></filter>"},
        {"gater", 15, "<filter><param1 value=\"3\"/><param2 value=\"3\"/><param3 value=\"2\"/></filter>"},
        {"compressor on its RMS", 18,
         "<filter mode=\"0\"><param1 value=\"-20\"/><param2 value=\"4\"/><param3 value=\"0.005\"/>"
         "<param4 value=\"0.1\"/><param5 value=\"0\"/><param6 value=\"0\"/></filter>"},
    };
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int kBlocks = 8;
    for (const auto &unit : units) {
        const std::vector<test::PlanarBlock> silenced = playedThrough(unit.id, unit.xml, 0.0f, kBlocks);
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
            SCOPED_TRACE(std::string(unit.name) + " fed " + std::to_string(bad));
            const std::vector<test::PlanarBlock> played = playedThrough(unit.id, unit.xml, bad, kBlocks);
            // Every unit is tried and reported, whichever failed before it.
            bool finite = true;
            for (int n = 0; n < kBlocks; ++n) {
                const bool blockFinite = std::isfinite(rms(played[size_t(n)]));
                EXPECT_TRUE(blockFinite) << "block " << n;
                finite = finite && blockFinite;
            }
            if (!finite)
                continue;
            for (int n = 4; n < kBlocks; ++n) {
                const double expected = rms(silenced[size_t(n)]);
                EXPECT_GT(expected, 0.01) << "block " << n;
                EXPECT_NEAR(rms(played[size_t(n)]), expected, 0.25 * expected) << "block " << n;
            }
        }
    }
}

TEST(FilterBadInput, UnreadableValuesFallBackAndOutOfRangeOnesLeaveTheOldValue)
{
    for (const FilterKind &kind : kFilters) {
        std::unique_ptr<ZPFilterBase> probe = create(kind.id);
        for (int i = 0; i < probe->paramCount(); ++i) {
            if (probe->paramRow(i).beatDivision)
                continue; // a division index, not a unit value
            const QString where = probe->GetName() + QStringLiteral(" parameter %1").arg(i + 1);
            const QString tag = paramTag(*probe, i);
            // The attributes that make every filter read every parameter.
            const QString open = QStringLiteral("<filter eq-type=\"9\" mode=\"0\">");
            for (const char *unreadable : {"nan", "x", "-1e39", "inf", ""}) {
                std::unique_ptr<ZPFilterBase> filter = create(kind.id);
                test::loadXml(*filter, open + QStringLiteral("<%1 value=\"%2\" min=\"%2\" max=\"%2\"/></filter>")
                                                  .arg(tag, QLatin1String(unreadable)));
                const FilterParamRow factory = probe->paramRow(i);
                // The phaser's stage count comes from "number-of-stages" alone: its row's value is never read.
                const float fallback = probe->GetTypeId() == 5 && i == 8 ? probe->GetParam(i) : factory.min;
                EXPECT_FLOAT_EQ(filter->GetParam(i), fallback) << where.toStdString() << " " << unreadable;
                EXPECT_FLOAT_EQ(filter->paramRow(i).min, factory.min) << where.toStdString();
                EXPECT_FLOAT_EQ(filter->paramRow(i).max, factory.max) << where.toStdString();
            }
            for (const char *outside : {"1e30", "-1e30"}) {
                if (kind.takesOutside)
                    break;
                std::unique_ptr<ZPFilterBase> filter = create(kind.id);
                const float before = filter->GetParam(i);
                test::loadXml(*filter, open + QStringLiteral("<%1 value=\"%2\"/></filter>").arg(tag, outside));
                EXPECT_FLOAT_EQ(filter->GetParam(i), before) << where.toStdString() << " " << outside;
            }
        }
    }
}

} // namespace
} // namespace dj::audio
