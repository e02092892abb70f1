// The loop roll: its table, start values and refusals, the unrounded pot,
// the re-arming on the next beat and the repeat length to the sample, the
// tempo it takes, crossfades, the mix, a change of rate, the element, copies
// and its pane.

#include "audio/zpeffects/zpfilter_looproll.h"
#include "tests/audio/zpeffects/fake_beat_source.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QComboBox>
#include <QDomDocument>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

// Sends a known signal through the loop roll in blocks and compares the output frame by frame with
// the loop worked out by hand; at this rate and 120 BPM a beat is 22050 frames. Filters come from
// the factory, a helper streams the signal, and another checks the repeats. A fake beat source
// supplies tempo and phase, but its tempo counts only once TempoChanged is called. Lengths, fades
// and ratios set beforehand are brought in with ResetUnit, so tests that need them from the first
// frame call it before streaming. The last test works the pane's controls and reads the result
// from the filters.
constexpr float kRate = 44100.0f;

std::unique_ptr<ZPFilterLoopRoll> createLoopRoll()
{
    // The cast gives null if id 14 ever yields another class, which the first test checks for.
    return std::unique_ptr<ZPFilterLoopRoll>(
        qobject_cast<ZPFilterLoopRoll *>(ZPFilterBase::CreateFilterInstance(14, kRate, 2)));
}

// The filter's output for `frames` frames of in(t) on the left and -in(t) on
// the right, in blocks of 256; the right channel must mirror the left.
std::vector<float> rolled(ZPFilterBase &filter, int frames, const std::function<float(int)> &in)
{
    // The frame count starts at zero on each call, though the filter keeps its state. To go on
    // with a running signal, the caller must add the frames already sent inside its own function.
    std::vector<float> out;
    for (int start = 0; start < frames; start += 256) {
        const int count = std::min(256, frames - start);
        test::PlanarBlock block(count);
        for (int i = 0; i < count; ++i) {
            block.left[size_t(i)] = in(start + i);
            block.right[size_t(i)] = -in(start + i);
        }
        filter.Process(block.channels, block.channels, count);
        for (int i = 0; i < count; ++i) {
            // Exact equality is fair because negation loses nothing and both channels should get
            // the same gains; zero and minus zero compare equal.
            EXPECT_EQ(block.right[size_t(i)], -block.left[size_t(i)]);
            out.push_back(block.left[size_t(i)]);
        }
    }
    return out;
}

// A signal that tells every frame apart.
float ramp(int t)
{
    // The ramp starts again after 100000 frames. The longest loop tested is 88200 frames, so no
    // value occurs twice within one loop.
    return float(t % 100000) / 100000.0f;
}

// The frame from which the output repeats the input of `delay` frames on with
// period `loop`: the input itself up to delay + loop, then over and over.
void expectRoll(const std::vector<float> &out, int delay, int loop)
{
    // The output must reach past the second restart, or a loop that repeats only once would pass.
    ASSERT_GE(int(out.size()), delay + 2 * loop + 2);
    for (int t = 0; t < delay + loop; ++t)
        ASSERT_EQ(out[size_t(t)], ramp(t)) << "frame " << t;
    // With a delay of 16537 and a loop of 22050, frame 38587 is (38587 - 16537) % 22050 = 0 frames
    // into the loop and must equal input frame 16537 again. The values must match exactly, which
    // suits a roll without crossfade or live sound mixed in. The assertion stops at the first
    // wrong frame, so one shift does not give thousands of messages.
    for (int t = delay + loop; t < int(out.size()); ++t)
        ASSERT_EQ(out[size_t(t)], ramp(delay + (t - delay) % loop)) << "frame " << t;
}

TEST(LoopRollFilter, TheTableAndTheStartValues)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetName(), QStringLiteral("LoopRoll"));
    EXPECT_EQ(filter->GetTypeId(), 14);
    EXPECT_EQ(filter->lastResult(), 0);
    const struct
    {
        float start, min, max;
        bool integer;
        const char *identifier;
    } rows[] = {{1.0f, 1.0f, 8.0f, true, "kLRLoopLengthInBeats"},
                {0.0f, 0.0f, 1000.0f, true, "kLRCrossfadeLengthInMS"},
                {1.0f, 0.0f, 1.0f, false, "kLRDryWetRatio"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(filter->GetParam(i), rows[i].start) << i;
        EXPECT_FLOAT_EQ(filter->paramRow(i).min, rows[i].min) << i;
        EXPECT_FLOAT_EQ(filter->paramRow(i).max, rows[i].max) << i;
        EXPECT_EQ(filter->paramRow(i).integer, rows[i].integer) << i;
        EXPECT_EQ(filter->GetParamText(i, 0).identifier, QLatin1String(rows[i].identifier));
    }
    EXPECT_EQ(filter->fadeType(), CLoopRollIf::kFadeSquareRoot);
    EXPECT_FALSE(filter->QueryUnit());
    // No beat source has been set, so this is the tempo the filter has of its own.
    EXPECT_FLOAT_EQ(filter->tempo(), 120.0f);
    EXPECT_EQ(filter->GetParamText(1, 1000).valueText, QStringLiteral("1000 ms"));
    EXPECT_EQ(filter->GetParamText(2, 250).valueText, QStringLiteral("25%"));
}

TEST(LoopRollFilter, TheUnitRefusesWhatItCannotHold)
{
    // The unit's limits are not those of the table. A crossfade of 1000 ms is refused although the
    // row goes up to 1000, and 999 is taken; 2.37 beats and 12.5 ms are taken although both rows
    // are whole-numbered. NaN is refused, and index 3, past the last parameter, gives status 2 and
    // reads as 0.
    const struct
    {
        int index;
        float value;
        int status;
        float readBack;
    } cases[] = {{0, 0.0f, 2, 1.0f},    {0, 8.5f, 2, 1.0f},  {0, 8.0f, 0, 8.0f},     {0, 2.37f, 0, 2.37f},
                 {1, 1000.0f, 2, 0.0f}, {1, 999.0f, 0, 999.0f}, {1, -1.0f, 2, 0.0f}, {1, 12.5f, 0, 12.5f},
                 {2, 1.5f, 2, 1.0f},    {2, 0.25f, 0, 0.25f}, {2, NAN, 2, 1.0f},      {3, 1.0f, 2, 0.0f}};
    for (const auto &c : cases) {
        // A new filter for each case means that a refused value must read back as the start value,
        // not as something left by the case before.
        std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
        EXPECT_EQ(filter->SetParam(c.index, c.value), c.status) << c.index << " " << c.value;
        EXPECT_FLOAT_EQ(filter->GetParam(c.index), c.readBack) << c.index << " " << c.value;
    }
}

TEST(LoopRollFilter, APotSetsFractionalBeatsWhileTheTextRounds)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    filter->setParamMapping(1, 1);
    filter->applyEffectParamToChain(0, 196.0f);
    // Position 196 gives 1 + 0.196 x (8 - 1) = 2.372, and the unit gets it unrounded. The text for
    // the same position rounds to 2.
    EXPECT_NEAR(filter->GetParam(0), 2.372f, 1e-5);
    const FilterParamText text = filter->GetParamText(0, 196);
    EXPECT_FLOAT_EQ(text.value, 2.0f);
    EXPECT_TRUE(text.valueText.isEmpty());
}

TEST(LoopRollFilter, ABypassedRollStartsOnTheNextBeatAndRepeatsItsLoopToTheSample)
{
    const struct
    {
        // The wait is 22050 x (1 - phase), cut to whole frames: phase 0.25 gives 16537.5 and so
        // 16537, phase 0 a whole beat, and -1 two beats.
        double phase;
        int delay;
    } cases[] = {{0.25, 16537}, {0.0, 22050}, {0.9, 2204}, {-1.0, 44100}}; // 22050 x (1 - 0.9) truncates to 2204
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
        // TempoChanged is not called in this test, so the source's 128 BPM must not alter the loop
        // length.
        test::FakeBeatSource beat(128.0);
        beat.setPhase(c.phase);
        filter->setBeatSource(&beat);
        // True means bypassed here; the first processed block is to lift it.
        filter->SetUnitEnabled(true);
        ASSERT_TRUE(filter->QueryUnit());
        const std::vector<float> out = rolled(*filter, c.delay + 2 * 22050 + 300, ramp);
        // Re-armed at the first block, at the filter's own tempo: 120 BPM until switched on bypassed.
        EXPECT_FALSE(filter->QueryUnit());
        expectRoll(out, c.delay, 22050);
    }
}

TEST(LoopRollFilter, LoopsOfWholeAndHalfBeatsRepeatAtTheirLength)
{
    // Each length is the beats times 22050, so 1.5 beats make 33075 frames. Half a beat lies below
    // the row's minimum of 1, and the roll takes it all the same.
    const struct
    {
        float beats;
        int frames;
    } cases[] = {{1.0f, 22050}, {1.5f, 33075}, {0.5f, 11025}, {4.0f, 88200}};
    for (const auto &c : cases) {
        std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
        filter->SetParam(0, c.beats);
        filter->ResetUnit(); // a new length comes in at a reset
        // After a reset there is no wait for a beat: the delay is 0 and the loop starts with the
        // first frame.
        expectRoll(rolled(*filter, 2 * c.frames + 500, ramp), 0, c.frames);
    }
}

// A new filter has never been bypassed: switched on the first time, it rolls
// beats of the deck's tempo all the same, not of its own 120 BPM.
TEST(LoopRollFilter, SwitchedOnTheFirstTimeItRollsBeatsOfTheDecksTempo)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    test::FakeBeatSource beat(128.0);
    filter->setBeatSource(&beat);
    ASSERT_FALSE(filter->QueryUnit());
    filter->TempoChanged();
    EXPECT_FLOAT_EQ(filter->tempo(), 128.0f);
    EXPECT_FALSE(filter->QueryUnit());
    // One beat at 128 BPM: 60 / 128 x 44100 = 20671.9 frames.
    const std::vector<float> out = rolled(*filter, 2 * 20672 + 400, ramp);
    // The loop length is rounded to the nearest frame, 20671.9 to 20672, unlike the wait for the
    // beat, which is cut.
    expectRoll(out, 0, 20672);

    // Switched on again at the same whole tempo while it runs, the roll goes on.
    beat.setTempo(128.4);
    filter->TempoChanged();
    // The filter reports 128.4, but the loop goes by the whole 128, which has not changed. So the
    // roll keeps its length and its place.
    EXPECT_FLOAT_EQ(filter->tempo(), 128.4f);
    const int from = int(out.size());
    const std::vector<float> more = rolled(*filter, 1000, [from](int t) { return ramp(from + t); });
    // The loop began at frame 0 of the first call, so the place in it is the total frame count
    // modulo 20672. A restart at the tempo change would break this at t = 0.
    for (int t = 0; t < 1000; ++t)
        ASSERT_EQ(more[size_t(t)], ramp((from + t) % 20672)) << t;
}

TEST(LoopRollFilter, SwitchedOnBypassedItTakesTheDecksTempoAndRollsAtOnce)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    test::FakeBeatSource beat(127.9);
    filter->setBeatSource(&beat);
    // ResetChain leaves the filter bypassed, which is the state this test needs before the tempo
    // comes in.
    filter->ResetChain(); // the effect's off transition ended
    EXPECT_TRUE(filter->QueryUnit());
    filter->TempoChanged();
    // The reported tempo keeps its fraction, while the loop length below comes from 127.
    EXPECT_FLOAT_EQ(filter->tempo(), 127.9f);
    EXPECT_FALSE(filter->QueryUnit());
    // The switch leaves status 2 behind, and processing must bring it back to 0.
    EXPECT_EQ(filter->lastResult(), 2);
    // 127 BPM whole: one beat is 60 / 127 x 44100 = 20834.6 frames.
    expectRoll(rolled(*filter, 2 * 20835 + 400, ramp), 0, 20835);
    EXPECT_EQ(filter->lastResult(), 0);

    // Zero and negative tempos cannot give a beat length, so the filter goes back to 120. It is
    // bypassed again before each try.
    for (double bpm : {0.0, -5.0}) {
        beat.setTempo(bpm);
        filter->ResetChain();
        filter->TempoChanged();
        EXPECT_FLOAT_EQ(filter->tempo(), 120.0f);
    }
}

TEST(LoopRollFilter, EachFadeCurveShapesTheLoopsRestart)
{
    const struct
    {
        int type;
        // A quarter of the way in, curve 0 gives 0.25 itself, curve 1 its square root 0.5, and
        // curve 2 cos(0.75 x pi / 2), about 0.383.
        float quarter; // the fade-in a quarter of the way
    } cases[] = {{0, 0.25f}, {1, 0.5f}, {2, float(std::cos(3.0 * M_PI / 8.0))}};
    for (const auto &c : cases) {
        std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
        filter->SetParam(1, 10.0f); // 441 frames
        filter->receiveFadeTypeChanged(c.type);
        // The reset comes after both settings, so that the first loop already uses them.
        filter->ResetUnit();
        // Ones through the loop, silence after it: the restart shows the fade-in alone.
        const std::vector<float> out = rolled(*filter, 22050 + 441, [](int t) { return t < 22050 ? 1.0f : 0.0f; });
        EXPECT_NEAR(out[22050], 0.0f, 1e-6) << c.type;
        // Frame 110 of 441 is 0.2494 of the way, not quite a quarter; for curve 1 that gives
        // 0.4994, well within the tolerance.
        EXPECT_NEAR(out[22050 + 110], c.quarter, 2e-3) << c.type;
        EXPECT_NEAR(out[22050 + 440], 1.0f, 0.01f) << c.type;
    }
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    // Numbers on either side of the three curves are ignored, and the curve of a new filter stays.
    for (int ignored : {3, -1}) {
        filter->receiveFadeTypeChanged(ignored);
        EXPECT_EQ(filter->fadeType(), CLoopRollIf::kFadeSquareRoot);
    }
}

TEST(LoopRollFilter, TheRatioMixesTheLoopWithTheLiveSound)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    filter->SetParam(2, 0.25f);
    // Without the reset the new ratio would glide in instead of holding from the start.
    filter->ResetUnit();
    const std::vector<float> out = rolled(*filter, 22050 + 1000, ramp);
    // At frame 22500 the live ramp is 0.225 and the loop is at its frame 450, 0.0045, so the mix
    // is 0.75 x 0.225 + 0.25 x 0.0045 = 0.169875.
    for (int t : {22050, 22500, 23000})
        EXPECT_NEAR(out[size_t(t)], 0.75f * ramp(t) + 0.25f * ramp(t - 22050), 1e-6) << t;
}

TEST(LoopRollFilter, ANewRatioGlidesInWhileTheRollGoesOn)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    // The output is dropped; the call serves to bring the roll 1000 frames into its first repeat.
    rolled(*filter, 22050 + 1000, ramp);
    filter->SetParam(2, 0.0f); // back to the live sound
    const int from = 22050 + 1000;
    const std::vector<float> out = rolled(*filter, 2000, [](int t) { return ramp(from + t); });
    // This holds for the first repeat alone, frames 22050 to 44099. The 2000 frames checked end at
    // 25049.
    const auto loopAt = [](int t) { return ramp(t - 22050); };
    // The first frame is still nearly all loop, 30 ms later only the live sound is left.
    EXPECT_NEAR(out[0], loopAt(from), 0.01f);
    // 30 ms at 44100 Hz are 1323 frames.
    EXPECT_NEAR(out[1323], ramp(from + 1323), 1e-4);
    // Loop and live sound lie 0.2205 apart, so a sudden switch would jump far beyond 0.01.
    for (int t = 1; t < 2000; ++t)
        EXPECT_LE(std::abs(out[size_t(t)] - out[size_t(t - 1)]), 0.01f) << t;
}

TEST(LoopRollFilter, ANewRateKeepsTheSettingsAndRolls)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    filter->SetParam(0, 2.0f);
    filter->SetParam(1, 30.0f);
    filter->SetParam(2, 0.5f);
    filter->receiveFadeTypeChanged(2);
    // The bypass is switched on so that finding it off after the change of rate shows something.
    filter->SetUnitEnabled(true);
    EXPECT_TRUE(filter->SampleRateChanged(48000));
    EXPECT_FLOAT_EQ(filter->sampleRate(), 48000.0f);
    // The new rate drops the bypass, while the three values and the fade curve stay.
    EXPECT_FALSE(filter->QueryUnit());
    EXPECT_FLOAT_EQ(filter->GetParam(0), 2.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(1), 30.0f);
    EXPECT_FLOAT_EQ(filter->GetParam(2), 0.5f);
    EXPECT_EQ(filter->fadeType(), 2);
}

TEST(LoopRollFilter, TheElementCarriesTheFadeCurveAndACopyTakesItAll)
{
    std::unique_ptr<ZPFilterLoopRoll> filter = createLoopRoll();
    test::loadXml(*filter, QStringLiteral("<filter enabled=\"0\" crossfader-type=\"2\"><param1 value=\"3\"/>"
                                          "<param2 intermediate-points=\"0=0:0.1=0.5:1=1\" mappings=\"1\" "
                                          "value=\"0\" min=\"0\" max=\"1000\"/><param3 value=\"0.5\"/></filter>"));
    EXPECT_EQ(filter->fadeType(), 2);
    EXPECT_TRUE(filter->QueryUnit());
    QDomDocument document;
    // Looking at the saved text, not just at the filter, shows that the curve and the points are
    // also written out.
    const QDomElement element = test::filterElement(document, test::savedXml(*filter));
    EXPECT_EQ(element.attribute(QStringLiteral("crossfader-type")), QStringLiteral("2"));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("param2")).attribute(QStringLiteral("intermediate-points")),
              QStringLiteral("0=0:0.1=0.5:1=1"));

    // The tempo is changed on the source before copying. The test calls no TempoChanged on the
    // copy, so its 90 BPM must come with the duplication.
    test::FakeBeatSource beat(90.0);
    filter->setBeatSource(&beat);
    filter->TempoChanged();
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    auto *roll = qobject_cast<ZPFilterLoopRoll *>(copy.get());
    ASSERT_NE(roll, nullptr);
    EXPECT_FLOAT_EQ(roll->tempo(), 90.0f);
    EXPECT_EQ(roll->fadeType(), 2);
    EXPECT_FLOAT_EQ(roll->GetParam(0), 3.0f);
    EXPECT_FLOAT_EQ(roll->GetParam(2), 0.5f);
    // The argument counts from zero and the result from one: effect parameter 1 drives param2, as
    // its mappings attribute said.
    EXPECT_EQ(roll->getMappedParams(0), QVector<int>({2}));
    EXPECT_EQ(test::savedXml(*roll), test::savedXml(*filter));
}

TEST(LoopRollPane, ShowsTheFadeCurveAndDrivesEveryCopy)
{
    test::PaneWithCopies fixture(14, QStringLiteral("<filter crossfader-type=\"1\"><param1 value=\"2\"/></filter>"));
    QWidget *pane = fixture.pane;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("looproll_settings_panel"));
    auto *fade = test::paneControl<QComboBox>(pane, QStringLiteral("_fadeTypeComboBox"));
    // The box must show the curve loaded from the element, type 1, before anything is clicked.
    EXPECT_EQ(fade->currentText(), QStringLiteral("Square Root"));
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("label_4"))->text(), QStringLiteral("Fade curves"));
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("_param1ValueLabel"))->text(), QStringLiteral("2.00"));
    fade->setCurrentIndex(2);
    for (ZPFilterBase *filter : fixture.all()) {
        // The fixture hands out base pointers, so the curve is read from the saved element instead
        // of from the loop roll's own getter.
        QDomDocument document;
        EXPECT_EQ(test::filterElement(document, test::savedXml(*filter)).attribute(QStringLiteral("crossfader-type")),
                  QStringLiteral("2"));
    }
    // The slider offers 1000, which the unit refuses. The label must then show the 0 still in
    // force, not the slider's value.
    emit test::paneSlider(pane, 2)->signalChangeValue(1000.0f, 0.0f, 1000.0f, 1, {});
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("_param2ValueLabel"))->text(), QStringLiteral("0.00"));
    // 999 is the largest whole value the unit takes; slider 2 counts from one, so it lands on
    // index 1 in each filter.
    emit test::paneSlider(pane, 2)->signalChangeValue(999.0f, 0.0f, 1000.0f, 1, {});
    for (ZPFilterBase *filter : fixture.all())
        EXPECT_FLOAT_EQ(filter->GetParam(1), 999.0f);
}

} // namespace
} // namespace dj::audio
