// The wah-wah's settings pane: its form, the first fill from a new filter and
// from a file, and its controls reaching the template and every copy.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_wahwah.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

// Each test builds its own test::PaneWithCopies, so no edit carries over to the next, and finds
// the pane's widgets by object name through control(). The read tests compare the widgets with a
// new filter or with a loaded XML element. The last test goes the other way: it works the widgets
// and then asks the filters in fixture.all() what arrived. Widget names count parameters from 1,
// while the filter's own calls count from 0, so slider 4 is checked through GetParam(3).
template <typename Widget>
Widget *control(QWidget *pane, const QString &name)
{
    return test::paneControl<Widget>(pane, name);
}

// The number is the pane's, 1 to 9: valueLabel(pane, 4) looks up "_param4ValueLabel".
QLabel *valueLabel(QWidget *pane, int n)
{
    return control<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(n));
}

// The index doubles as the mapping number: 0 is the entry without a mapping, 4 stands for mapping
// 4.
QComboBox *mappingCombo(QWidget *pane, int n)
{
    return control<QComboBox>(pane, QStringLiteral("_param%1UIDComboBox").arg(n));
}

TEST(WahWahPane, FormNamesTitlesAndOwnControls)
{
    // 13 is the type id that makes the fixture build ZPFilterWahWah filters; the cast in the last
    // test depends on it.
    test::PaneWithCopies fixture(13);
    QWidget *pane = fixture.pane;
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("wahwah_settings_panel"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Form"));
    // The row order is the parameter order, which the widget names do not follow: parameter 2 sits
    // in "groupBox" and parameter 6 in "groupBox_7".
    const struct
    {
        const char *groupBox, *label, *title;
    } rows[] = {{"groupBox_3", "label_9", "Mid frequency"},
                {"groupBox", "label", "Modulation range"},
                {"groupBox_4", "label_13", "Modulation frequency ( in Hz)"},
                {"groupBox_2", "label_7", "Amount of feedback"},
                {"groupBox_5", "label_14", "Amount of feedforward (modulation output)"},
                {"groupBox_7", "label_15", "Amount of blend (modulation input)"},
                {"groupBox_8", "label_16", "Amount of low pass filtering in feedback"},
                {"groupBox_9", "label_17", "crosschannel amount of processed samples"},
                {"groupBox_10", "label_18", "Amount of effect"}};
    for (int n = 1; n <= 9; ++n) {
        const auto &row = rows[n - 1];
        auto *box = control<QGroupBox>(pane, QLatin1String(row.groupBox));
        ASSERT_NE(box, nullptr) << n;
        EXPECT_EQ(box->title(), QLatin1String(row.title));
        // The search starts at the group box, not the pane, so a slider placed under the wrong
        // title is not found.
        EXPECT_NE(box->findChild<FloatTripleSlider *>(QStringLiteral("_param%1HorizontalSlider").arg(n)), nullptr);
        EXPECT_EQ(control<QLabel>(pane, QLatin1String(row.label))->text(), QStringLiteral("Effect uinique ID"));
    }
    EXPECT_EQ(control<QLabel>(pane, QStringLiteral("label_2"))->text(), QStringLiteral("Lfo type:"));
    EXPECT_EQ(control<QLabel>(pane, QStringLiteral("label_3"))->text(),
              QStringLiteral("Phase difference between channels"));
    auto *lfo = control<QComboBox>(pane, QStringLiteral("_lfoTypeComboBox"));
    // Stops here on a wrong count, because the check of entry 3 needs four entries.
    ASSERT_EQ(lfo->count(), 4);
    EXPECT_EQ(lfo->itemText(3), QStringLiteral("No oscillator"));
    EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_phaseDifferenceComboBox"))->itemText(2), QStringLiteral("180"));
    EXPECT_EQ(control<QCheckBox>(pane, QStringLiteral("_enableNosieAdditionCheckBox"))->text(),
              QStringLiteral("Enable noise addition to avoid denormals"));
    // Here a null result is the pass: this pane must not have such a box.
    EXPECT_EQ(pane->findChild<QCheckBox *>(QStringLiteral("_useBpmCheckBox")), nullptr);
}

TEST(WahWahPane, ANewFiltersPaneShowsItsStartValues)
{
    test::PaneWithCopies fixture(13);
    QWidget *pane = fixture.pane;
    // Two-decimal texts of the start values that the unit's own test expects, in parameter order.
    const char *const labels[] = {"0.13", "0.50", "1.00", "0.00", "0.80", "0.20", "0.00", "0.50", "1.00"};
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(valueLabel(pane, n)->text(), QLatin1String(labels[n - 1])) << n;
        EXPECT_EQ(mappingCombo(pane, n)->currentIndex(), 0) << n;
    }
    EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_lfoTypeComboBox"))->currentText(),
              QStringLiteral("Sinusoidal oscillator"));
    EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_phaseDifferenceComboBox"))->currentText(), QStringLiteral("90"));
    EXPECT_TRUE(control<QCheckBox>(pane, QStringLiteral("_enableNosieAdditionCheckBox"))->isChecked());
    EXPECT_TRUE(control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->isChecked());
    // isHidden() asks about the button itself, so it tells a hidden button from one that is merely
    // not on screen because the pane was not shown.
    EXPECT_TRUE(control<QPushButton>(pane, QStringLiteral("_resetFilterPushButton"))->isHidden());
    // Parameter 3 is the modulation frequency; 20 is also the highest value its unit accepts.
    EXPECT_FLOAT_EQ(test::paneSlider(pane, 3)->maximumValue(), 20.0f);
}

// A mapping beyond the pane's six shows "NA"; one within shows its number.
TEST(WahWahPane, AFilesSettingsShowInThePane)
{
    // Enabled and noise addition are the reverse of a new filter's settings, so the test cannot
    // pass on values left from construction. Mapping 7 lies just past the six the pane offers,
    // mapping 4 within them.
    test::PaneWithCopies fixture(13, QStringLiteral("<filter enabled=\"0\" lfo-type=\"1\" phase=\"3\" noise-addition=\"0\">"
                                                    "<param1 value=\"0.4\" mappings=\"7\"/><param2 value=\"0.25\" "
                                                    "mappings=\"4\"/></filter>"));
    QWidget *pane = fixture.pane;
    EXPECT_FALSE(control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->isChecked());
    EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_lfoTypeComboBox"))->currentIndex(), 1);
    EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_phaseDifferenceComboBox"))->currentIndex(), 3);
    EXPECT_FALSE(control<QCheckBox>(pane, QStringLiteral("_enableNosieAdditionCheckBox"))->isChecked());
    EXPECT_EQ(mappingCombo(pane, 1)->currentIndex(), 0);
    EXPECT_EQ(mappingCombo(pane, 2)->currentIndex(), 4);
    EXPECT_EQ(valueLabel(pane, 1)->text(), QStringLiteral("0.40"));
}

TEST(WahWahPane, ControlsReachTheTemplateAndEveryCopy)
{
    test::PaneWithCopies fixture(13);
    QWidget *pane = fixture.pane;
    // Qt's widgets signal a change only when the value differs, so every setting chosen here
    // differs from the start value.
    control<QComboBox>(pane, QStringLiteral("_lfoTypeComboBox"))->setCurrentIndex(3);
    control<QComboBox>(pane, QStringLiteral("_phaseDifferenceComboBox"))->setCurrentIndex(2);
    control<QCheckBox>(pane, QStringLiteral("_enableNosieAdditionCheckBox"))->setChecked(false);
    control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"))->setChecked(false);
    // Entry 5 maps parameter 9 to effect parameter 5, which getMappedParams() below counts from
    // zero as 4.
    mappingCombo(pane, 9)->setCurrentIndex(5);
    // Emits the slider's signal directly instead of simulating a drag. It carries the value and
    // the range together, so the row's new maximum of 0.9 must arrive along with 0.6.
    emit test::paneSlider(pane, 4)->signalChangeValue(0.6f, 0.1f, 0.9f, 0, {});
    for (ZPFilterBase *filter : fixture.all()) {
        auto *wah = qobject_cast<ZPFilterWahWah *>(filter);
        ASSERT_NE(wah, nullptr);
        EXPECT_EQ(wah->lfoType(), 3);
        EXPECT_EQ(wah->phaseStep(), 2);
        EXPECT_FALSE(wah->noiseAddition());
        // QueryUnit() reports the bypass, so an unticked enable box reads as true.
        EXPECT_TRUE(wah->QueryUnit());
        EXPECT_EQ(wah->getMappedParams(4), QVector<int>{9});
        EXPECT_FLOAT_EQ(wah->GetParam(3), 0.6f);
        EXPECT_FLOAT_EQ(wah->paramRow(3).max, 0.9f);
    }
    // The label must follow the signal as well, although the test never set its text.
    EXPECT_EQ(valueLabel(pane, 4)->text(), QStringLiteral("0.60"));
}

} // namespace
} // namespace dj::audio
