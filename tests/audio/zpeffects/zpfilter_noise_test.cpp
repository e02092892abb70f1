// The noise filter: its table, start values and reset, the shared generator,
// the smoothed cross-fade, bypass, the noise's level and band, its element and
// its pane.

#include "audio/zpeffects/zpfilter_noise.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

// Makes noise filters through the factory under type id 16, feeds them constant blocks and checks
// the output against plain arithmetic on the parameters: row 0 is the decay, row 1 the volume, row
// 2 the wetness. The generator state is shared by the filters, so a test that predicts samples
// reads it right before the blocks it checks. The wetness moves in a 40-frame glide, so a test
// that wants the noise alone first plays a 64-frame block and throws it away.
std::unique_ptr<MFilterNoise> createNoise()
{
    return std::unique_ptr<MFilterNoise>(
        qobject_cast<MFilterNoise *>(ZPFilterBase::CreateFilterInstance(16, 44100.0f, 2)));
}

// `frames` frames of a constant `level` on both channels through the filter.
test::PlanarBlock played(ZPFilterBase &filter, int frames, float level = 0.0f)
{
    // The filter works in place, with the same channels as input and output, so the returned block
    // holds the result. At the default level of 0 nothing of the input remains and the block shows
    // what the filter itself adds.
    test::PlanarBlock block(frames, level);
    filter.Process(block.channels, block.channels, frames);
    return block;
}

TEST(NoiseFilter, TheTableStartValuesAndTexts)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetName(), QStringLiteral("Noise"));
    EXPECT_EQ(filter->GetTypeId(), 16);
    // Position 500 is the middle of the 0 to 1000 control range. For the decay that is 1 + 0.5 x
    // 499 = 250.5, shown as "250 ms"; the two 0 to 1 rows give 50%.
    const struct
    {
        float start, min, max;
        const char *identifier, *textAtHalf;
    } rows[] = {{3.0f, 1.0f, 500.0f, "kDecay", "250 ms"}, {1.0f, 0.0f, 1.0f, "kVolume", "50%"},
                {0.0f, 0.0f, 1.0f, "kWetness", "50%"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(filter->GetParam(i), rows[i].start) << i;
        EXPECT_FLOAT_EQ(filter->paramRow(i).min, rows[i].min) << i;
        EXPECT_FLOAT_EQ(filter->paramRow(i).max, rows[i].max) << i;
        EXPECT_FALSE(filter->paramRow(i).integer);
        const FilterParamText text = filter->GetParamText(i, 500);
        EXPECT_EQ(text.identifier, QLatin1String(rows[i].identifier));
        EXPECT_EQ(text.valueText, QLatin1String(rows[i].textAtHalf)) << i;
    }
    // QueryUnit answers whether the filter is bypassed, so false means it is sounding.
    EXPECT_FALSE(filter->QueryUnit());
    // An index past the three rows reads as 0 and is not an error.
    EXPECT_FLOAT_EQ(filter->GetParam(7), 0.0f);
}

TEST(NoiseFilter, AnyValueIsTakenAndAResetBringsBackTheStart)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    // Each value lies outside its row's limits (1 to 500, then 0 to 1 twice). The limits bound the
    // controls, not SetParam, so the value must come back unclamped.
    for (const auto &[index, value] : {std::pair{0, 900.0f}, {1, 3.0f}, {2, -0.5f}}) {
        EXPECT_EQ(filter->SetParam(index, value), 0);
        EXPECT_FLOAT_EQ(filter->GetParam(index), value);
    }
    // A row that does not exist is also accepted with 0, the success code.
    EXPECT_EQ(filter->SetParam(5, 1.0f), 0);
    // Passing true here turns the bypass on, so the last check proves that the reset lifts it
    // along with restoring the values.
    filter->SetUnitEnabled(true);
    filter->receiveResetFilter(true);
    EXPECT_FLOAT_EQ(filter->GetParam(0), 3.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(1), 1.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(2), 0.0f);
    EXPECT_FALSE(filter->QueryUnit());
}

TEST(NoiseFilter, TheGeneratorsFirstValues)
{
    uint32_t state = 22222u;
    const struct
    {
        // The values fit state / 2^31 - 1, which spans -1 up to just below 1. For the first row,
        // 2307294737 / 2147483648 - 1 = 0.0744178.
        uint32_t state;
        float value;
    } first[] = {{2307294737u, 0.07441784f}, {2782722032u, 0.29580592f}, {4209412123u, 0.96016027f}};
    for (const auto &step : first) {
        // Each state is the input of the next step, so one wrong step also spoils the rows after
        // it. The function works on its argument and leaves the shared generator alone.
        state = MFilterNoise::nextNoiseState(state);
        EXPECT_EQ(state, step.state);
        EXPECT_NEAR(MFilterNoise::noiseValue(state), step.value, 1e-7);
    }
}

TEST(NoiseFilter, EveryFilterDrawsFromTheOneSequenceTheSameValueOnEveryChannel)
{
    std::unique_ptr<MFilterNoise> first = createNoise();
    std::unique_ptr<MFilterNoise> second = createNoise();
    for (MFilterNoise *filter : {first.get(), second.get()})
        filter->SetParam(2, 1.0f);
    // These blocks outlast the 40-frame glide to full wetness, after which the output is the bare
    // generator value at volume 1.
    played(*first, 64);
    played(*second, 64);
    // Taken after both warm-up blocks, since each of them moved the shared state on by 64 steps.
    uint32_t state = MFilterNoise::generatorState();
    const test::PlanarBlock a = played(*first, 32);
    const test::PlanarBlock b = played(*second, 32);
    // The order must match the order of playing: the second filter's 32 frames continue where the
    // first filter's ended. One step per frame, not per channel, is why left and right are
    // identical.
    for (const test::PlanarBlock *block : {&a, &b}) {
        for (int i = 0; i < 32; ++i) {
            state = MFilterNoise::nextNoiseState(state);
            EXPECT_FLOAT_EQ(block->left[size_t(i)], MFilterNoise::noiseValue(state)) << i;
            EXPECT_EQ(block->left[size_t(i)], block->right[size_t(i)]);
        }
    }
    // The generator advances while the wetness is 0 and while bypassed.
    first->SetParam(2, 0.0f);
    first->SetUnitEnabled(true);
    const uint32_t before = MFilterNoise::generatorState();
    played(*first, 10);
    for (int i = 0; i < 10; ++i)
        state = MFilterNoise::nextNoiseState(state);
    // Guards the check below: ten steps must really have changed the state, or equality would
    // prove nothing.
    EXPECT_NE(before, state);
    EXPECT_EQ(MFilterNoise::generatorState(), state);
}

TEST(NoiseFilter, TheWetnessGlidesOverFortyFrames)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    filter->SetParam(1, 0.0f); // silent noise: the output shows the mix
    // With the noise silent the output is 1 - wetness, so wetness 0 must return the input exactly.
    // The block also gives the filter a history at 0 for the glide to start from.
    const test::PlanarBlock dry = played(*filter, 50, 1.0f);
    EXPECT_EQ(dry.left, std::vector<float>(50, 1.0f));
    filter->SetParam(2, 1.0f);
    const test::PlanarBlock glide = played(*filter, 50, 1.0f);
    // The first frame already holds one step of 1/40: frame 0 gives 0.975, frame 19 gives 0.5 and
    // frame 39 gives 0. The maximum keeps the expected value at 0 for the last ten frames.
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR(glide.left[size_t(i)], std::max(0.0f, 1.0f - (i + 1) / 40.0f), 1e-6) << i;
    // A reset clears the history: the glide starts from nothing again.
    filter->ResetUnit();
    filter->SetParam(1, 0.0f);
    filter->SetParam(2, 0.5f);
    const test::PlanarBlock again = played(*filter, 40, 1.0f);
    // The glide lasts 40 frames whatever the distance, so the step is 0.5 / 40 = 0.0125 and the
    // first frame is 0.9875. Had the old wetness of 1 survived the reset, this frame would be near
    // 0.
    EXPECT_NEAR(again.left[0], 1.0f - 0.5f / 40.0f, 1e-6);
    EXPECT_NEAR(again.left[39], 0.5f, 1e-6);
}

TEST(NoiseFilter, ABypassedFilterLeavesTheBlockAndTheChainGoesOn)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    test::ScriptedFilter next;
    filter->setNextFilter(&next);
    filter->SetParam(2, 1.0f);
    filter->SetUnitEnabled(true);
    const test::PlanarBlock block = played(*filter, 64, 0.25f);
    EXPECT_EQ(block.left, std::vector<float>(64, 0.25f));
    // The filter's own Process hands the block on to the next filter, so a bypass must not return
    // before that call.
    EXPECT_EQ(next.processCalls, 1);
    // This slot has the opposite sense to SetUnitEnabled: true switches the filter on and so ends
    // the bypass.
    filter->receiveEnableFilter(true);
    EXPECT_FALSE(filter->QueryUnit());
}

// The noise alone at half volume: its level is that of uniform noise (peak
// 0.5, RMS 0.5 / sqrt 3) and its spectrum is flat from 50 Hz to 20 kHz.
TEST(NoiseFilter, TheNoiseHasItsLevelAndFillsTheWholeBand)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    filter->SetParam(1, 0.5f);
    filter->SetParam(2, 1.0f);
    played(*filter, 64);
    constexpr int kFrames = 1 << 15;
    const test::PlanarBlock block = played(*filter, kFrames);
    double sum = 0.0;
    double squares = 0.0;
    float peak = 0.0f;
    for (float sample : block.left) {
        sum += sample;
        squares += double(sample) * sample;
        peak = std::max(peak, std::abs(sample));
    }
    // The mean of 32768 uniform samples strays by about 0.2887 / 181 = 0.0016, so 0.01 leaves
    // ample room for whatever state the shared generator starts from.
    EXPECT_NEAR(sum / kFrames, 0.0, 0.01);
    EXPECT_NEAR(std::sqrt(squares / kFrames), 0.5 / std::sqrt(3.0), 0.005);
    EXPECT_LE(peak, 0.5f);
    // About 2% of uniform samples in this range lie beyond 0.49, some 650 of the 32768, so a lower
    // peak would mean a wrong scale.
    EXPECT_GT(peak, 0.49f);

    // Power in octave bands, by a direct transform of 4096-frame stretches.
    constexpr int kSize = 4096;
    // Sums the power of eight stretches, which evens out the large scatter of a single noise
    // spectrum. Bin 0, the constant part, stays empty.
    std::vector<double> power(kSize / 2, 0.0);
    for (int start = 0; start + kSize <= kFrames; start += kSize) {
        for (int k = 1; k < kSize / 2; ++k) {
            std::complex<double> bin;
            // One rotation per bin is computed and then multiplied up sample by sample, which
            // spares a sine and cosine in the innermost loop.
            const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * k / kSize);
            std::complex<double> turn = 1.0;
            for (int i = 0; i < kSize; ++i, turn *= step)
                bin += double(block.left[size_t(start + i)]) * turn;
            power[size_t(k)] += std::norm(bin);
        }
    }
    const double binHz = 44100.0 / kSize;
    std::vector<double> bands;
    // Octaves start at 50, 100 and so on up to 6400 Hz. The next one would end at 25600 Hz, beyond
    // the limit, so the highest band checked ends at 12800 Hz.
    for (double low = 50.0; low * 2.0 <= 20000.0; low *= 2.0) {
        double band = 0.0;
        int bins = 0;
        // Bins are 10.77 Hz apart, so 50 to 100 Hz takes bins 5 to 9 and the next octave starts at
        // bin 10, with no bin counted twice. Dividing by the count makes wide and narrow bands
        // comparable.
        for (int k = int(low / binHz) + 1; k <= int(2.0 * low / binHz); ++k, ++bins)
            band += power[size_t(k)];
        bands.push_back(10.0 * std::log10(band / bins));
    }
    for (double band : bands)
        EXPECT_NEAR(band, bands.back(), 1.5);
}

TEST(NoiseFilter, TheElementRoundTripsAndACopyFollowsIt)
{
    std::unique_ptr<MFilterNoise> filter = createNoise();
    // The second row's limits run downwards, from 0.8 to 0, and must be kept in that order through
    // loading and saving.
    test::loadXml(*filter, QStringLiteral("<filter enabled=\"0\"><param1 value=\"12\"/>"
                                          "<param2 value=\"0.8\" min=\"0.8\" max=\"0\" mappings=\"1\"/>"
                                          "<param3 min=\"0\" max=\"0.8\" mappings=\"1\"/></filter>"));
    EXPECT_FLOAT_EQ(filter->GetParam(0), 12.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(2), 0.0f); // no value: the full range's minimum
    QDomDocument document;
    const QDomElement element = test::filterElement(document, test::savedXml(*filter));
    EXPECT_EQ(element.attribute(QStringLiteral("enabled")), QStringLiteral("0"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("param1")).attribute(QStringLiteral("value")),
              QStringLiteral("12"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("param2")).attribute(QStringLiteral("min")),
              QStringLiteral("0.8"));
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    ASSERT_NE(qobject_cast<MFilterNoise *>(copy.get()), nullptr);
    EXPECT_TRUE(copy->QueryUnit());
    EXPECT_FLOAT_EQ(copy->GetParam(1), 0.8f);
    // The argument counts effect parameters from 0, while the answer lists rows from 1 as the file
    // does: mappings="1" on param2 and param3 gives 2 and 3.
    EXPECT_EQ(copy->getMappedParams(0), QVector<int>({2, 3}));
    EXPECT_EQ(test::savedXml(*copy), test::savedXml(*filter));
}

TEST(NoisePane, ShowsTheStartValuesAndDrivesEveryCopy)
{
    test::PaneWithCopies fixture(16);
    QWidget *pane = fixture.pane;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("noise_settings_pane"));
    // Each row holds the group box's object name, a label that must exist inside it and the
    // group's title.
    const char *titles[][3] = {{"_groupBox1", "label", "Decay rate in miliseconds"},
                               {"_groupBox2", "label_7", "Noise volume"},
                               {"groupBox_3", "label_9", "Noise wetness"}};
    const char *labels[] = {"3.00", "1.00", "0.00"};
    for (int n = 1; n <= 3; ++n) {
        auto *group = test::paneControl<QGroupBox>(pane, QLatin1String(titles[n - 1][0]));
        EXPECT_EQ(group->title(), QLatin1String(titles[n - 1][2]));
        EXPECT_NE(group->findChild<QLabel *>(QLatin1String(titles[n - 1][1])), nullptr);
        EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(n))->text(),
                  QLatin1String(labels[n - 1]));
    }
    // Emitting the slider's signal takes the place of a drag and carries the value, its lower and
    // upper limit and the curve. The value and the upper limit must both reach every filter of the
    // fixture.
    emit test::paneSlider(pane, 3)->signalChangeValue(0.6f, 0.1f, 0.9f, 1, {});
    for (ZPFilterBase *filter : fixture.all()) {
        EXPECT_FLOAT_EQ(filter->GetParam(2), 0.6f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).max, 0.9f);
    }
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("_param3ValueLabel"))->text(), QStringLiteral("0.60"));
}

} // namespace
} // namespace dj::audio
