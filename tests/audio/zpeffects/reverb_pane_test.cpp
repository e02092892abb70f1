// The reverb's settings pane: its form, the first fill from a new reverb, and
// presets, hold and sliders that reach the template and every copy.

#include "audio/zpeffects/zpfilter_reverb.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::PaneWithCopies;

// Collects the value labels in parameter order, so one comparison covers the whole pane. The names
// count from one and the list from zero: the text of _param6ValueLabel is entry 5, which belongs
// to GetParam(5).
QStringList labelTexts(QWidget *pane)
{
    QStringList texts;
    for (int n = 1; n <= ZPFilterReverb::kParamCount; ++n)
        texts << test::paneControl<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(n))->text();
    return texts;
}

QComboBox *combo(QWidget *pane, const char *name)
{
    return test::paneControl<QComboBox>(pane, QLatin1String(name));
}

// Gives null for a filter that is no reverb; the tests use the result unchecked, so their ids (9
// and 10) must make reverbs.
ZPFilterReverb *reverb(ZPFilterBase *filter)
{
    return qobject_cast<ZPFilterReverb *>(filter);
}

TEST(ReverbPane, TheFormCarriesItsNamesTextsAndColumns)
{
    PaneWithCopies fixture(8);
    QWidget *pane = fixture.pane;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("reverb_settings_pane"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Form"));
    // Each entry gives a group box, the caption of its mapping combo box and its title. The
    // position is the parameter's, so entry 0 goes with the _param1 controls; the numbers in the
    // form's own names do not follow that order.
    const char *groups[12][3] = {
        {"groupBox_3", "label_9", "Wetness(dry when 0 to wet when 1)"},
        {"groupBox", "label", "Predelay(seconds)"},
        {"groupBox_4", "label_13", "Bass boost(dB)"},
        {"groupBox_2", "label_7", "Low pass cutoff frequency"},
        {"groupBox_5", "label_14", "Amount of low pass filtering(percents)"},
        {"groupBox_7", "label_15", "Reverberation time(seconds)"},
        {"groupBox_8", "label_16", "Amount of ER/LR gain"},
        {"groupBox_9", "label_17", "Amount of the early reflections(dB)"},
        {"groupBox_10", "label_18", "Amount of the late reverberation(dB)"},
        {"groupBox_11", "label_19", "Liveness of the reverberation tail(percent)"},
        {"groupBox_12", "label_20", "Diffusion of the reverberation tail(percent)"},
        {"groupBox_13", "label_21", "Steepenss of the reverberation tail(percent)"},
    };
    for (int n = 1; n <= 12; ++n) {
        auto *group = test::paneControl<QGroupBox>(pane, QLatin1String(groups[n - 1][0]));
        EXPECT_EQ(group->title(), QLatin1String(groups[n - 1][2]));
        // The label, slider and mapping are looked up inside the group box, not the whole pane, so
        // a control placed in another parameter's box fails here.
        EXPECT_EQ(test::paneControl<QLabel>(group, QLatin1String(groups[n - 1][1]))->text(),
                  QStringLiteral("Effect uinique ID"));
        EXPECT_NE(group->findChild<FloatTripleSlider *>(QStringLiteral("_param%1HorizontalSlider").arg(n)), nullptr);
        auto *mapping = test::paneControl<QComboBox>(group, QStringLiteral("_param%1UIDComboBox").arg(n));
        EXPECT_EQ(mapping->count(), 7);
        EXPECT_EQ(mapping->currentText(), QStringLiteral("NA"));
    }
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("label_4"))->text(), QStringLiteral("Load preset"));
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("label_2"))->text(),
              QStringLiteral("Hold reverb(experimental):"));
    QComboBox *presets = combo(pane, "_loadPresetComboBox");
    EXPECT_EQ(presets->count(), 7);
    EXPECT_EQ(presets->itemText(3), QStringLiteral("Large cathedral"));
    // A lower bound, so the box may be wider without breaking the test.
    EXPECT_GE(presets->minimumWidth(), 160);
    QComboBox *hold = combo(pane, "_holdComboBox");
    EXPECT_EQ(hold->itemText(2), QStringLiteral("Accumulate"));
    // Just a part of the tooltip is compared, down to its double space and open bracket.
    EXPECT_TRUE(hold->toolTip().contains(QStringLiteral("reverb tail will accumulate with the new input signal  (")));
}

TEST(ReverbPane, ANewReverbShowsItsStartValues)
{
    PaneWithCopies fixture(8);
    QWidget *pane = fixture.pane;
    // Labels are rounded to two decimals, so they check the display; exact values need GetParam or
    // the slider.
    EXPECT_EQ(labelTexts(pane), QStringList({"0.20", "0.01", "3.00", "8000.00", "0.01", "1.33", "0.00", "0.00", "0.00",
                                             "0.58", "0.75", "0.50"}));
    // The combo box names the preset a new reverb starts with, so choosing another index later
    // counts as a change and sends its signal.
    EXPECT_EQ(combo(pane, "_loadPresetComboBox")->currentText(), QStringLiteral("Medium sized concert hall"));
    EXPECT_EQ(combo(pane, "_holdComboBox")->currentText(), QStringLiteral("Off"));
    EXPECT_TRUE(test::paneControl<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->isChecked());
    EXPECT_TRUE(test::paneControl<QPushButton>(pane, QStringLiteral("_resetFilterPushButton"))->isHidden());
    // paneSlider counts from one, so 4 is the low pass cutoff, the same row as the fourth label
    // above.
    FloatTripleSlider *highCut = test::paneSlider(pane, 4);
    EXPECT_FLOAT_EQ(highCut->minimumValue(), 100.0f);
    EXPECT_FLOAT_EQ(highCut->maximumValue(), 20000.0f);
    EXPECT_FLOAT_EQ(highCut->value(), 8000.0f);
}

TEST(ReverbPane, APresetReachesEveryFilterAndThePaneShowsIt)
{
    PaneWithCopies fixture(8);
    QWidget *pane = fixture.pane;
    // Index 3 is "Large cathedral" in the form.
    combo(pane, "_loadPresetComboBox")->setCurrentIndex(3);
    for (ZPFilterBase *filter : fixture.all()) {
        // GetParam counts from zero: 5 is the reverberation time and 7 the early reflections. The
        // tolerance allows for float error, and the labels below show the same values as "4.10"
        // and "-3.74".
        EXPECT_NEAR(filter->GetParam(5), 4.1036f, 1e-3);
        EXPECT_NEAR(filter->GetParam(7), -3.742f, 1e-4);
    }
    EXPECT_EQ(labelTexts(pane), QStringList({"0.20", "0.04", "9.00", "5000.00", "0.50", "4.10", "0.00", "-3.74", "0.00",
                                             "0.70", "0.95", "0.50"}));
    // The refresh must move the sliders too, not just the labels; row 3 is the bass boost, 9.00 in
    // the list.
    EXPECT_FLOAT_EQ(test::paneSlider(pane, 3)->value(), 9.0f);
}

TEST(ReverbPane, HoldAndSlidersDriveTheTemplateAndEveryCopy)
{
    PaneWithCopies fixture(9);
    QWidget *pane = fixture.pane;
    // The hold constants serve directly as combo box indexes, so the items must stay in the order
    // of their values.
    combo(pane, "_holdComboBox")->setCurrentIndex(_HOLD_ON);
    for (ZPFilterBase *filter : fixture.all())
        EXPECT_EQ(reverb(filter)->holdState(), _HOLD_ON);
    // Going back to off shows that a hold can be released in the template and its copies, not only
    // set.
    combo(pane, "_holdComboBox")->setCurrentIndex(_HOLD_OFF);
    for (ZPFilterBase *filter : fixture.all())
        EXPECT_EQ(reverb(filter)->holdState(), _HOLD_OFF);

    // Sends a value of 2.5 with limits 1 and 4, as a moved slider would. Row 6 is parameter 5 in
    // the checks below.
    emit test::paneSlider(pane, 6)->signalChangeValue(2.5f, 1.0f, 4.0f, 1, {});
    combo(pane, "_param6UIDComboBox")->setCurrentIndex(2);
    test::paneControl<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->setChecked(false);
    for (ZPFilterBase *filter : fixture.all()) {
        EXPECT_NEAR(filter->GetParam(5), 2.5f, 1e-4);
        EXPECT_FLOAT_EQ(filter->paramRow(5).min, 1.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(5).max, 4.0f);
        // The index chosen is the effect parameter's number, so index 2 gives the list {2}.
        EXPECT_EQ(filter->getEffectParamsOf(5), QVector<int>({2}));
        // True means switched off, the result of unchecking the group box above.
        EXPECT_TRUE(filter->QueryUnit());
    }
    EXPECT_EQ(test::paneControl<QLabel>(pane, QStringLiteral("_param6ValueLabel"))->text(), QStringLiteral("2.50"));
}

TEST(ReverbPane, AHeldMappedReverbShowsItsState)
{
    // The hold value 2 is the number of _HOLD_ACCUMULATE, and the mapping "4" selects index 4
    // because "NA" takes index 0.
    PaneWithCopies fixture(10, QStringLiteral("<filter enabled=\"0\"><param2 mappings=\"4\" value=\"0.1\"/>"
                                              "<hold value=\"2\"/></filter>"));
    QWidget *pane = fixture.pane;
    EXPECT_EQ(combo(pane, "_holdComboBox")->currentIndex(), _HOLD_ACCUMULATE);
    EXPECT_EQ(combo(pane, "_param2UIDComboBox")->currentIndex(), 4);
    EXPECT_FALSE(test::paneControl<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->isChecked());
    // The pane shows one state for the whole group, so the copies must hold as the template does.
    for (ZPFilterBase *filter : fixture.all())
        EXPECT_EQ(reverb(filter)->holdState(), _HOLD_ACCUMULATE);
}

} // namespace
} // namespace dj::audio
