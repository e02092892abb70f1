// The delay's settings pane: one pane per template that its copies share, the
// form's texts and items, the fill from the filter, every control reaching the
// template and each copy, the "Use BPM" switch of the delay time and
// refreshes that send nothing back.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_delay.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/temp_home.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

// Rows count from zero while the XML elements and widget names count from one, so this row is
// "param3" in a settings string and "_param3..." in the form.
constexpr int kDelayRow = 2;

// A template made by the factory with its pane, and two copies made after it.
class DelayPane : public ::testing::Test
{
protected:
    // The order here matters. The XML is loaded before the pane is created, so the pane's first
    // fill already shows it, and before the copies are made, so they start with the same settings.
    // An empty string skips the load and leaves the factory's settings.
    void build(const QString &xml = QString())
    {
        // The cast is unchecked, so the arguments must keep selecting the delay filter.
        m_filter.reset(static_cast<ZPFilterDelay *>(ZPFilterBase::CreateFilterInstance(2, 44100.0f, 2)));
        if (!xml.isEmpty())
            test::loadXml(*m_filter, xml);
        m_pane = m_filter->CreateSettingsPane(nullptr);
        for (int i = 0; i < 2; ++i)
            m_copies.emplace_back(static_cast<ZPFilterDelay *>(ZPFilterBase::DuplicateFilterInstance(m_filter.get())));
    }

    // Searches the whole widget tree below the pane by type and object name. It returns null when
    // either differs, and most callers use the result unchecked, so renaming a widget in the form
    // crashes a test rather than failing an expectation.
    template <typename Widget>
    Widget *control(const QString &name) const
    {
        return m_pane->findChild<Widget *>(name);
    }
    FloatTripleSlider *slider(int row) const
    {
        return control<FloatTripleSlider>(QStringLiteral("_param%1HorizontalSlider").arg(row + 1));
    }
    QLabel *valueLabel(int row) const { return control<QLabel>(QStringLiteral("_param%1ValueLabel").arg(row + 1)); }
    QComboBox *mappingCombo(int row) const
    {
        return control<QComboBox>(QStringLiteral("_param%1UIDComboBox").arg(row + 1));
    }
    // The template first, then its copies.
    std::vector<ZPFilterDelay *> all() const
    {
        // The pointers are borrowed from the fixture, so the list must not outlive the template or
        // the copies.
        std::vector<ZPFilterDelay *> filters{m_filter.get()};
        for (const auto &copy : m_copies)
            filters.push_back(copy.get());
        return filters;
    }

    // Members are destroyed in reverse order: the copies go first, then the template together with
    // its pane, and the temporary home last. Keep this declaration order, so that the home
    // outlasts every filter.
    test::TempHome m_home;
    std::unique_ptr<ZPFilterDelay> m_filter;
    // Not owned here: the template deletes the pane, so this pointer dangles once m_filter is
    // reset.
    QWidget *m_pane = nullptr;
    std::vector<std::unique_ptr<ZPFilterDelay>> m_copies;
};

TEST_F(DelayPane, IsBuiltOnceAndSharedByTheCopies)
{
    build();
    ASSERT_NE(m_pane, nullptr);
    EXPECT_EQ(m_filter->CreateSettingsPane(nullptr), m_pane);
    for (const auto &copy : m_copies)
        EXPECT_EQ(copy->CreateSettingsPane(nullptr), m_pane);
    EXPECT_EQ(m_pane->objectName(), QStringLiteral("delay_settings_pane"));
    EXPECT_EQ(m_pane->windowTitle(), QStringLiteral("Form"));
    EXPECT_FALSE(m_pane->styleSheet().isEmpty());

    // A copy going leaves the pane; the template going takes it along.
    QPointer<QWidget> watched = m_pane;
    // The copies must go first here, while the template still lives, to show that the pane does
    // not depend on them. The QPointer turns null by itself when the widget is deleted, which
    // makes both checks possible without touching a dead widget.
    m_copies.clear();
    EXPECT_TRUE(watched);
    m_filter.reset();
    EXPECT_FALSE(watched);
}

TEST_F(DelayPane, CarriesTheTextsAndItemsOfTheForm)
{
    build();
    struct Group
    {
        const char *name;
        const char *title;
    };
    // The array index is the row, and the form's group names do not follow it: "groupBox_3" is row
    // 0 and "groupBox" is row 1. Keep the entries in row order.
    const Group groups[] = {
        {"groupBox_3", "Modulation range in relation to current delay"},
        {"groupBox", "Modulation frequency (Hz)"},
        {"groupBox_4", "Mean delay (seconds)"},
        {"groupBox_2", "Amount of feedback"},
        {"groupBox_5", "Amount of dry"},
        {"groupBox_7", "Amount of wet"},
        {"groupBox_8", "Low pass amount in feedback"},
        {"groupBox_9", "Amount of cross feedback between channels"},
        {"groupBox_10", "Amount of wetness(this is closely related to blend)"},
    };
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        auto *group = control<QGroupBox>(QLatin1String(groups[row].name));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QLatin1String(groups[row].title));
        // The numbered widgets must sit inside the group with the matching title; otherwise a
        // slider would work under another row's heading.
        EXPECT_EQ(slider(row)->parentWidget(), group);
        EXPECT_EQ(valueLabel(row)->parentWidget(), group);
        QComboBox *mapping = mappingCombo(row);
        // "NA" plus the numbers 1 to 6 make seven items, so an item's index equals the effect
        // parameter number it stands for, and index 0 means no mapping.
        ASSERT_EQ(mapping->count(), 7);
        EXPECT_EQ(mapping->itemText(0), QStringLiteral("NA"));
        EXPECT_EQ(mapping->itemText(6), QStringLiteral("6"));
        EXPECT_EQ(mapping->currentIndex(), 0);
    }
    // These captions are found by their text, not by object name, so the texts of all labels in
    // the pane are gathered first.
    const QStringList labels = [this] {
        QStringList texts;
        for (const QLabel *label : m_pane->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_EQ(labels.count(QStringLiteral("Effect uinique ID")), 9);
    EXPECT_TRUE(labels.contains(QStringLiteral("Lfo type:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Phase difference between channels")));

    auto *enabled = control<QGroupBox>(QStringLiteral("_filterEnabledGroupBox"));
    EXPECT_EQ(enabled->title(), QStringLiteral("Enabled"));
    EXPECT_TRUE(enabled->isCheckable());
    auto *useBpm = control<QCheckBox>(QStringLiteral("_useBpmCheckBox"));
    EXPECT_EQ(useBpm->text(), QStringLiteral("Use BPM"));
    EXPECT_EQ(useBpm->parentWidget(), slider(kDelayRow)->parentWidget());
    EXPECT_EQ(control<QCheckBox>(QStringLiteral("_enableNosieAdditionCheckBox"))->text(),
              QStringLiteral("Enable noise addition to avoid denormals"));
    // The order of the items is part of the contract, because the filter works with the index and
    // not the text: choosing index 3, "No oscillator", makes lfoType() return 3, and index 1,
    // "90", makes phaseStep() return 1.
    const QStringList lfoTypes = {"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator", "No oscillator"};
    const QStringList phases = {"0", "90", "180", "270"};
    auto *lfo = control<QComboBox>(QStringLiteral("_lfoTypeComboBox"));
    auto *phase = control<QComboBox>(QStringLiteral("_phaseDifferenceComboBox"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lfo->itemText(i), lfoTypes[i]);
        EXPECT_EQ(phase->itemText(i), phases[i]);
    }
    EXPECT_EQ(lfo->count(), 4);
    EXPECT_EQ(phase->count(), 4);
    auto *reset = control<QPushButton>(QStringLiteral("_resetFilterPushButton"));
    EXPECT_EQ(reset->text(), QStringLiteral("Reset filter"));
    EXPECT_TRUE(reset->isHidden());
}

TEST_F(DelayPane, FillsFromTheFilter)
{
    build(QStringLiteral("<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\">"
                         "<param3 value=\"5\" min=\"1\" max=\"6\"/>"
                         "<param4 value=\"0.75\" min=\"0.1\" max=\"0.9\" mappings=\"1,2\"/>"
                         "<param9 value=\"0.3\" mappings=\"4\"/></filter>"));
    EXPECT_FALSE(control<QGroupBox>(QStringLiteral("_filterEnabledGroupBox"))->isChecked());
    EXPECT_EQ(control<QComboBox>(QStringLiteral("_lfoTypeComboBox"))->currentIndex(), 2);
    EXPECT_EQ(control<QComboBox>(QStringLiteral("_phaseDifferenceComboBox"))->currentIndex(), 3);
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("_enableNosieAdditionCheckBox"))->isChecked());
    // The XML says nothing about beat sync, so the checked box shows that the delay time starts in
    // sync.
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("_useBpmCheckBox"))->isChecked());
    // Listed under effect parameters 1 and 2, the row shows the higher one.
    EXPECT_EQ(mappingCombo(3)->currentIndex(), 2);
    EXPECT_EQ(mappingCombo(8)->currentIndex(), 4);
    EXPECT_EQ(mappingCombo(0)->currentIndex(), 0);
    EXPECT_EQ(valueLabel(3)->text(), QStringLiteral("0.75"));
    EXPECT_EQ(valueLabel(8)->text(), QStringLiteral("0.30"));
    // The delay time shows the unit's seconds at first, even in sync.
    EXPECT_EQ(valueLabel(kDelayRow)->text(), QString::number(double(m_filter->GetParam(kDelayRow)), 'f', 2));

    FloatTripleSlider *time = slider(kDelayRow);
    // In sync the slider holds a division index, here 5 between 1 and 6, while the label beside it
    // comes from GetParam. The two therefore differ in unit.
    EXPECT_TRUE(time->integerSteps());
    EXPECT_EQ(time->value(), 5.0f);
    EXPECT_EQ(time->minimumValue(), 1.0f);
    EXPECT_EQ(time->maximumValue(), 6.0f);
    FloatTripleSlider *feedback = slider(3);
    EXPECT_FALSE(feedback->integerSteps());
    EXPECT_FLOAT_EQ(feedback->value(), 0.75f);
    EXPECT_FLOAT_EQ(feedback->minimumValue(), 0.1f);
    EXPECT_FLOAT_EQ(feedback->maximumValue(), 0.9f);
}

TEST_F(DelayPane, ControlsReachTheTemplateAndEveryCopy)
{
    build();
    ASSERT_EQ(all().size(), 3u);
    control<QComboBox>(QStringLiteral("_lfoTypeComboBox"))->setCurrentIndex(3);
    control<QComboBox>(QStringLiteral("_phaseDifferenceComboBox"))->setCurrentIndex(1);
    // setChecked signals only a real change. Checking first guarantees that the following uncheck
    // is one, whatever state the box started in.
    control<QCheckBox>(QStringLiteral("_enableNosieAdditionCheckBox"))->setChecked(true);
    control<QCheckBox>(QStringLiteral("_enableNosieAdditionCheckBox"))->setChecked(false);
    mappingCombo(4)->setCurrentIndex(3);
    for (ZPFilterDelay *filter : all()) {
        // The copies are tested as well as the template because the shared pane has to write to
        // each filter separately.
        EXPECT_EQ(filter->lfoType(), 3);
        EXPECT_EQ(filter->phaseStep(), 1);
        EXPECT_FALSE(filter->noiseAddition());
        EXPECT_EQ(filter->getEffectParamsOf(4), QVector<int>{3});
    }
    // "NA" takes the row off every effect parameter.
    mappingCombo(4)->setCurrentIndex(0);
    for (ZPFilterDelay *filter : all())
        EXPECT_TRUE(filter->getEffectParamsOf(4).isEmpty());

    auto *enabled = control<QGroupBox>(QStringLiteral("_filterEnabledGroupBox"));
    // QueryUnit reads the opposite way to the box: it returns true once the box is cleared and
    // false while it is checked.
    enabled->setChecked(false);
    for (ZPFilterDelay *filter : all())
        EXPECT_TRUE(filter->QueryUnit());
    // One copy switched on by itself stays on; the others follow the box.
    m_copies[0]->SetUnitEnabled(false);
    // The box has to set a state and not flip one. The first copy already reports false at this
    // point, and a toggle would turn it back to true while the other two went to false.
    enabled->setChecked(true);
    for (ZPFilterDelay *filter : all())
        EXPECT_FALSE(filter->QueryUnit());

    // A slider row: the unit value and the row's limits and curve, and the label.
    const QVector<QPointF> curve = {{0, 0}, {0.5, 0.2}, {1, 1}};
    // Emitting the slider's signal by hand stands in for a mouse drag, so this covers what the
    // pane does with the signal and not how the slider comes to send it.
    emit slider(5)->signalChangeValue(0.8f, 0.2f, 0.9f, 1, curve);
    for (ZPFilterDelay *filter : all()) {
        EXPECT_FLOAT_EQ(filter->GetParam(5), 0.8f);
        EXPECT_EQ(filter->paramRow(5).min, 0.2f);
        EXPECT_EQ(filter->paramRow(5).max, 0.9f);
        EXPECT_EQ(filter->curve(5), curve);
    }
    EXPECT_EQ(valueLabel(5)->text(), QStringLiteral("0.80"));
}

// In sync the delay time moves in whole divisions and shows their labels;
// after "Use BPM" is cleared it moves over seconds and shows them.
TEST_F(DelayPane, UseBpmSwitchesTheDelayTimeRow)
{
    build();
    FloatTripleSlider *time = slider(kDelayRow);
    // In sync the value is taken as a division index: 4 becomes beatDivisionIndex() 4 with the
    // label "1/4", and 0 below becomes "1/32".
    emit time->signalChangeValue(4.0f, 0.0f, 6.0f, 1, {});
    for (ZPFilterDelay *filter : all())
        EXPECT_EQ(filter->beatDivisionIndex(), 4);
    EXPECT_EQ(valueLabel(kDelayRow)->text(), QStringLiteral("1/4"));
    emit time->signalChangeValue(0.0f, 0.0f, 6.0f, 1, {});
    EXPECT_EQ(valueLabel(kDelayRow)->text(), QStringLiteral("1/32"));

    control<QCheckBox>(QStringLiteral("_useBpmCheckBox"))->click();
    for (ZPFilterDelay *filter : all())
        EXPECT_FALSE(filter->paramRow(kDelayRow).beatDivision);
    EXPECT_FALSE(time->integerSteps());
    // The slider must be refilled from the unit when the mode changes. Left alone it would keep 0,
    // the last division index, and present it as seconds.
    EXPECT_FLOAT_EQ(time->value(), m_filter->GetParam(kDelayRow));
    emit time->signalChangeValue(1.5f, 0.0f, 8.0f, 1, {});
    for (ZPFilterDelay *filter : all())
        EXPECT_EQ(filter->GetParam(kDelayRow), 1.5f);
    EXPECT_EQ(valueLabel(kDelayRow)->text(), QStringLiteral("1.50"));

    control<QCheckBox>(QStringLiteral("_useBpmCheckBox"))->click();
    for (ZPFilterDelay *filter : all())
        EXPECT_TRUE(filter->paramRow(kDelayRow).beatDivision);
    EXPECT_TRUE(time->integerSteps());
    // The division sent before the switch, index 0, comes back. The 1.5 seconds set in between
    // must not replace it.
    EXPECT_EQ(time->value(), 0.0f);

    // Set from code, the box is not a click: nothing changes.
    control<QCheckBox>(QStringLiteral("_useBpmCheckBox"))->setChecked(false);
    EXPECT_TRUE(m_filter->paramRow(kDelayRow).beatDivision);
}

// A refresh of the sliders ("Use BPM") keeps a row mapped to two effect
// parameters on both, and keeps the division the effect chose.
TEST_F(DelayPane, RefreshSendsNothingBack)
{
    // Row 3 is the sensitive one: its combo box can show only one of the two mappings, the higher.
    // If a refresh let the box report its index, the list {1, 2} would shrink to {2}.
    build(QStringLiteral("<filter><param3 value=\"5\" min=\"0\" max=\"6\"/>"
                         "<param4 value=\"0.6\" mappings=\"1,2\"/></filter>"));
    for (ZPFilterDelay *filter : all())
        ASSERT_EQ(filter->getEffectParamsOf(3), (QVector<int>{1, 2}));
    // This changes the division on the filters directly, bypassing the pane: from the 5 in the XML
    // to 3. Any stale slider value sent back later would show up as 5.
    for (ZPFilterDelay *filter : all())
        filter->ApplyEffectParam(kDelayRow, 500);
    ASSERT_EQ(m_filter->beatDivisionIndex(), 3);
    auto *useBpm = control<QCheckBox>(QStringLiteral("_useBpmCheckBox"));
    // Two clicks leave sync and return to it, so the sliders are refreshed in both modes and the
    // row ends in the mode it began in.
    useBpm->click();
    useBpm->click();
    for (ZPFilterDelay *filter : all()) {
        EXPECT_EQ(filter->getEffectParamsOf(3), (QVector<int>{1, 2}));
        EXPECT_FLOAT_EQ(filter->GetParam(3), 0.6f);
    }
    for (ZPFilterDelay *filter : all())
        EXPECT_EQ(filter->beatDivisionIndex(), 3);
    // The slider must have picked up the division from the filter, 3, and not kept the 5 it was
    // first filled with.
    EXPECT_EQ(slider(kDelayRow)->value(), 3.0f);
}

// Limits from a file may be crossed or leave the value outside them: the pane
// still builds, with each value cursor between its limit cursors.
TEST_F(DelayPane, BuildsWithValuesOutsideTheirLimits)
{
    // Row 3 has its value above both limits (0.9 over 0.2 to 0.7). The other three have crossed
    // limits with the value outside them, such as row 5 with 0.05 against 0.7 and 0.2.
    build(QStringLiteral("<filter><param4 value=\"0.9\" min=\"0.2\" max=\"0.7\"/>"
                         "<param5 value=\"0.3\" min=\"1\" max=\"0.998\"/>"
                         "<param6 value=\"0.05\" min=\"0.7\" max=\"0.2\"/>"
                         "<param3 value=\"6\" min=\"5\" max=\"1\"/></filter>"));
    for (int row : {2, 3, 4, 5}) {
        const FloatTripleSlider *cursors = slider(row);
        // The limits may still be crossed on the slider, so they are sorted before comparing. For
        // row 5 a minimum of 0.7 and a maximum of 0.2 would give the range 0.2 to 0.7, and its
        // value of 0.05 has to show inside that.
        const float low = std::min(cursors->minimumValue(), cursors->maximumValue());
        const float high = std::max(cursors->minimumValue(), cursors->maximumValue());
        EXPECT_GE(cursors->value(), low) << row;
        EXPECT_LE(cursors->value(), high) << row;
    }
    // Leaving sync refreshes the delay time row over seconds, which has to work from these limits
    // too.
    control<QCheckBox>(QStringLiteral("_useBpmCheckBox"))->click();
    EXPECT_FALSE(m_filter->paramRow(kDelayRow).beatDivision);
}

} // namespace
} // namespace dj::audio
