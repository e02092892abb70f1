// The gater filter: start values, the rate as a beat division (texts,
// truncation, the rounding of effect positions), its output at 120 BPM to the
// sample against the gate it runs, rate changes, reset, bypass and the
// element round trip.

#include "audio/zpeffects/beat_progress_source.h"
#include "audio/zpeffects/mfilter_gater.h"
#include "tests/audio/zpeffects/filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

using dj::fxpack::BeatGate;

constexpr int kRate = 44100;
constexpr int kBlock = 256;

// A deck at 120 BPM whose beat phase the test moves block by block.
class SteppedBeat : public IBeatProgressSource
{
public:
    double phase = 0.0;
    double beatPhase() override { return phase; }
    double barPhase() override { return 0.0; }
    double currentBPM() override { return 120.0; }
    int setBPM(double) override { return 0; }
    bool isRunning() override { return true; }
    int deckIndex() override { return 1; }
};

TEST(MFilterGater, StartsAtQuarterSlicesWithThreeMillisecondEdges)
{
    MFilterGater filter(float(kRate), 2);
    EXPECT_EQ(filter.GetName(), QStringLiteral("Gater"));
    EXPECT_EQ(filter.GetTypeId(), 15);
    EXPECT_FLOAT_EQ(filter.GetParam(0), 3.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(1), 3.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 2.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(3), 0.0f);
    EXPECT_FLOAT_EQ(filter.paramRow(0).max, 500.0f);
    EXPECT_TRUE(filter.paramRow(2).integer);
}

// The rate row's texts over the full range, and where effect positions land.
TEST(MFilterGater, RatesAreBeatDivisions)
{
    MFilterGater filter(float(kRate), 2);
    const char *const texts[] = {"-1/2", "1/2", "1/4", "1/8", "1/16", "1/32"};
    for (int index = 0; index < 6; ++index) {
        const FilterParamText text = filter.GetParamText(2, index * 200);
        EXPECT_EQ(text.valueText, QLatin1String(texts[index]));
        EXPECT_NEAR(text.percent, index / 5.0f * 100.0f, 0.01f);
    }
    EXPECT_EQ(filter.SetParam(2, 4.9f), 0);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 4.0f);
    filter.receiveParam3Changed(1.0f, 0.0f, 4.2145f, 0, {});
    const struct
    {
        int position;
        float rate;
    } positions[] = {{0, 0}, {100, 0}, {130, 1}, {400, 2}, {650, 3}, {850, 4}, {1000, 4}};
    for (const auto &p : positions) {
        filter.ApplyEffectParam(2, p.position);
        EXPECT_FLOAT_EQ(filter.GetParam(2), p.rate) << p.position;
    }
}

// Two beats at 120 BPM with the deck's phase read every block: every sample
// of every channel is the input times the gate's gain, as the gate alone
// gives it for that tempo and phase.
TEST(MFilterGater, FollowsTheDecksBeatToTheSample)
{
    for (int rate = 0; rate < BeatGate::kRateCount; ++rate) {
        MFilterGater filter(float(kRate), 2);
        filter.SetParam(2, float(rate));
        SteppedBeat beat;
        filter.setBeatSource(&beat);
        BeatGate gate(kRate);
        gate.setRateIndex(rate);
        int wrong = 0;
        for (int at = 0; at < 2 * 22050; at += kBlock) {
            const double end = (at + kBlock) / 22050.0;
            beat.phase = end - std::floor(end);
            test::PlanarBlock block(kBlock, 0.5f);
            filter.Process(block.channels, block.channels, kBlock);
            std::vector<float> ones(kBlock, 1.0f);
            float *reference[1] = {ones.data()};
            gate.process(reference, 1, kBlock, 120.0, beat.phase, false);
            for (int i = 0; i < kBlock; ++i) {
                wrong += block.left[size_t(i)] != float(0.5 * ones[size_t(i)]);
                wrong += block.right[size_t(i)] != block.left[size_t(i)];
            }
        }
        EXPECT_EQ(wrong, 0) << BeatGate::rateText(rate);
    }
}

TEST(MFilterGater, EdgesFollowTheRateAndResetRestoresTheStart)
{
    MFilterGater filter(float(kRate), 2);
    filter.SetParam(0, 10.0f);
    filter.SetParam(2, 5.0f);
    filter.SetUnitEnabled(true);
    test::PlanarBlock block(kBlock, 0.5f);
    filter.Process(block.channels, block.channels, kBlock);
    EXPECT_EQ(block.left, std::vector<float>(kBlock, 0.5f)); // bypassed
    EXPECT_TRUE(filter.SampleRateChanged(48000));
    filter.ResetUnit();
    EXPECT_FALSE(filter.QueryUnit());
    EXPECT_FLOAT_EQ(filter.GetParam(0), 3.0f);
    EXPECT_FLOAT_EQ(filter.GetParam(2), 2.0f);
    // Without a beat source the gate stands on an open quarter: the block passes,
    // after the first 40 samples rise out of the cleared history.
    test::PlanarBlock after(kBlock, 0.5f);
    filter.Process(after.channels, after.channels, kBlock);
    EXPECT_NEAR(after.left[0], 0.5f / 40.0f, 1e-6f);
    EXPECT_FLOAT_EQ(after.left.back(), 0.5f);
}

TEST(MFilterGater, ElementRoundTripAndCopies)
{
    MFilterGater source(float(kRate), 2);
    test::loadXml(source, QStringLiteral("<filter enabled=\"1\"><param1 value=\"0.5\" min=\"1\" max=\"0.25\" "
                                         "mappings=\"1\"/><param2 value=\"0.25\" min=\"0.25\" max=\"0.0625\"/>"
                                         "<param3 value=\"0.5\" min=\"0\" max=\"1\"/></filter>"));
    EXPECT_FLOAT_EQ(source.GetParam(0), 0.5f);
    EXPECT_FLOAT_EQ(source.GetParam(2), 0.0f); // "-1/2", as the ducker runs it
    const QString saved = test::savedXml(source);
    MFilterGater reader(float(kRate), 2);
    test::loadXml(reader, saved);
    EXPECT_EQ(test::savedXml(reader), saved);
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(&source));
    EXPECT_EQ(test::savedXml(*copy), saved);
}

} // namespace
} // namespace dj::audio
