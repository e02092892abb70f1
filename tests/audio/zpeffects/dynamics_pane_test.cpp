// The Dynamics settings pane, as both dynamics filters (the named one, id 3,
// and the unnamed one, id 18) build it: its form, the first fill, the ratio
// row that follows the mode, and edits that reach the template and every copy.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_dynamics.h"
#include "audio/zpeffects/mfilter_dynamics.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

// Loops over these ids put the id in SCOPED_TRACE, so a failure names the filter it came from
// while the expectations stay shared by both types.
const int kDynamicsIds[] = {3, 18};

std::unique_ptr<ZPFilterBase> create(int id)
{
    return std::unique_ptr<ZPFilterBase>(ZPFilterBase::CreateFilterInstance(id, 44100.0f, 2));
}

// The two classes have no common getter for the mode, so the helper tries one type and then the
// other. The filter passed in has to be one of the two dynamics types, since the result of the
// second cast is used as it comes.
int modeOf(ZPFilterBase &filter)
{
    if (auto *dynamics = qobject_cast<ZPFilterDynamics *>(&filter))
        return dynamics->mode();
    return qobject_cast<MFilterDynamics *>(&filter)->operationMode();
}

bool linkOf(ZPFilterBase &filter)
{
    if (auto *dynamics = qobject_cast<ZPFilterDynamics *>(&filter))
        return dynamics->channelLink();
    return qobject_cast<MFilterDynamics *>(&filter)->channelLink();
}

using test::PaneWithCopies;

// Controls are found by the object names of the form, so renaming a widget there needs the same
// change in these tests.
template <typename Widget>
Widget *control(QWidget *pane, const QString &name)
{
    return test::paneControl<Widget>(pane, name);
}

FloatTripleSlider *slider(QWidget *pane, int row)
{
    return test::paneSlider(pane, row);
}

// Rows count from 1, as the widget names do, while the filter's parameter indexes count from 0:
// row 2, the ratio, shows GetParam(1), and row 5 shows GetParam(4).
QLabel *valueLabel(QWidget *pane, int row)
{
    return control<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(row));
}

QComboBox *mappingCombo(QWidget *pane, int row)
{
    return control<QComboBox>(pane, QStringLiteral("_param%1UIDComboBox").arg(row));
}

// Mode 1 is the Limiter. There is no param2 element, so the ratio stays at the filter's own value,
// and the threshold range is given downwards, from 0 to -120.
const QString kMasterLimiter = QStringLiteral(
    "<filter mode=\"1\" enabled=\"1\" channel-link=\"1\"><param1 value=\"-3\" min=\"0\" max=\"-120\"/>"
    "<param3 value=\"0.001\"/><param4 value=\"0.1\"/><param5 value=\"2\"/><param6 value=\"0\"/></filter>");

// The "Compressor" half of the built-in "GATE-COMP" double effect.
QDomElement builtInCompressor(QDomDocument &document)
{
    // The document is handed back through the reference because the returned element is a node of
    // it, and the caller goes on using that node.
    document = test::EffectFiles::builtIn(QStringLiteral("fx.xml"));
    QDomNodeList effects = document.elementsByTagName(QStringLiteral("effect"));
    for (int i = 0; i < effects.size(); ++i) {
        const QDomElement effect = effects.at(i).toElement();
        if (effect.attribute(QStringLiteral("name")) == QStringLiteral("Compressor"))
            return effect.firstChildElement(QStringLiteral("filter"));
    }
    // ADD_FAILURE records the failure without leaving the function. A fatal ASSERT would need a
    // void return type, so the caller gets a null element here.
    ADD_FAILURE() << "no Compressor in fx.xml";
    return QDomElement();
}

// Captions are compared letter for letter, so a changed caption in the form needs the same change
// here. The form has to come out alike for both ids.
TEST(DynamicsPane, BothFiltersBuildTheSameNamedForm)
{
    struct Text
    {
        const char *name;
        const char *text;
    };
    // Entry row - 1 belongs to slider row `row`. The numbers in the object names do not follow the
    // rows: row 1 sits in groupBox_3 and row 2 in groupBox.
    const Text groups[] = {{"groupBox_3", "Operation threshold in dB"}, {"groupBox", "Ration of dynamic processing"},
                           {"groupBox_4", "Attack time(seconds)"},      {"groupBox_2", "Release time(seconds)"},
                           {"groupBox_5", "Post processing gain in dB"}, {"groupBox_7", "Look ahead time(seconds)"}};
    const char *uidLabels[] = {"label_9", "label", "label_13", "label_7", "label_14", "label_15"};
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        std::unique_ptr<ZPFilterBase> filter = create(id);
        QWidget *pane = filter->CreateSettingsPane(nullptr);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->objectName(), QStringLiteral("dynamics_settings_pane"));
        EXPECT_EQ(pane->windowTitle(), QStringLiteral("Form"));
        auto *enabled = control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"));
        EXPECT_EQ(enabled->title(), QStringLiteral("Enabled"));
        EXPECT_EQ(control<QLabel>(pane, QStringLiteral("label_2"))->text(), QStringLiteral("Operation mode:"));
        auto *mode = control<QComboBox>(pane, QStringLiteral("_operationModeComboBox"));
        // The order of the items matters as much as their texts, because the index in the combo is
        // the mode number the filter receives.
        QStringList modes;
        for (int i = 0; i < mode->count(); ++i)
            modes.append(mode->itemText(i));
        EXPECT_EQ(modes, (QStringList{"Compressor", "Limiter", "Expander", "Noise gate"}));
        for (int row = 1; row <= 6; ++row) {
            auto *group = control<QGroupBox>(pane, QLatin1String(groups[row - 1].name));
            EXPECT_EQ(group->title(), QLatin1String(groups[row - 1].text));
            // A slider found by its row number must also sit in the group box with that row's
            // caption, otherwise the user would move another parameter than the one named.
            EXPECT_EQ(slider(pane, row)->parentWidget(), group);
            EXPECT_EQ(valueLabel(pane, row)->parentWidget(), group);
            EXPECT_EQ(control<QLabel>(pane, QLatin1String(uidLabels[row - 1]))->text(),
                      QStringLiteral("Effect uinique ID"));
            QStringList items;
            for (int i = 0; i < mappingCombo(pane, row)->count(); ++i)
                items.append(mappingCombo(pane, row)->itemText(i));
            // Index 0 means no mapping, and index n stands for knob n, so choosing index 2 later
            // maps knob 2.
            EXPECT_EQ(items, (QStringList{"NA", "1", "2", "3", "4", "5", "6"}));
        }
        EXPECT_EQ(control<QCheckBox>(pane, QStringLiteral("_enableChannelLinkCheckBox"))->text(),
                  QStringLiteral("Enable channel link"));
        auto *reset = control<QPushButton>(pane, QStringLiteral("_resetFilterPushButton"));
        EXPECT_EQ(reset->text(), QStringLiteral("Reset filter"));
        // The pane is never shown, so isVisible() would be false for all its widgets. isHidden()
        // is true just for one that was hidden explicitly.
        EXPECT_TRUE(reset->isHidden());
        // A second call returns the pane that exists already instead of building another.
        EXPECT_EQ(filter->CreateSettingsPane(nullptr), pane);
    }
}

// Filling the widgets must not run back into the filter as edits, so the saved XML is compared
// before and after the pane is built.
TEST(DynamicsPane, TheFirstFillShowsTheFilterWithTheRatioRowEnabled)
{
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        std::unique_ptr<ZPFilterBase> filter = create(id);
        test::loadXml(*filter, kMasterLimiter);
        filter->SetUnitEnabled(true);
        const QString before = test::savedXml(*filter);
        QWidget *pane = filter->CreateSettingsPane(nullptr);
        EXPECT_EQ(test::savedXml(*filter), before);
        EXPECT_EQ(modeOf(*filter), 1);

        auto *enabled = control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"));
        EXPECT_FALSE(enabled->isChecked());
        // An unchecked group box disables the widgets inside it, so it has to be checked before
        // the enabled state of the ratio slider says anything.
        enabled->setChecked(true);
        EXPECT_EQ(control<QComboBox>(pane, QStringLiteral("_operationModeComboBox"))->currentText(),
                  QStringLiteral("Limiter"));
        EXPECT_TRUE(control<QCheckBox>(pane, QStringLiteral("_enableChannelLinkCheckBox"))->isChecked());
        // The mode is Limiter, for which the row would be disabled had it been chosen in the pane.
        // The first fill leaves the row enabled and shows its number.
        EXPECT_TRUE(slider(pane, 2)->isEnabled());
        EXPECT_EQ(valueLabel(pane, 2)->text(), QString::number(double(filter->GetParam(1)), 'f', 2));
        EXPECT_EQ(valueLabel(pane, 1)->text(), QStringLiteral("-3.00"));
        EXPECT_EQ(valueLabel(pane, 5)->text(), QStringLiteral("2.00"));
        EXPECT_EQ(valueLabel(pane, 4)->text(), QStringLiteral("0.10"));
        // The threshold row runs from 0 down to -120.
        EXPECT_FLOAT_EQ(slider(pane, 1)->value(), -3.0f);
        EXPECT_FLOAT_EQ(slider(pane, 1)->minimumValue(), 0.0f);
        EXPECT_FLOAT_EQ(slider(pane, 1)->maximumValue(), -120.0f);
        // The XML gives param6 a value but no range, so this maximum is the filter's own.
        EXPECT_FLOAT_EQ(slider(pane, 6)->maximumValue(), 0.01f);
    }
}

TEST(DynamicsPane, TheRatioRowFollowsTheModeChosenInThePane)
{
    struct Step
    {
        int mode;
        bool ratioEnabled;
    };
    // The ratio counts for Compressor (0) and Expander (2), not for Limiter (1) and Noise gate
    // (3). Neighbouring steps differ, because setCurrentIndex emits nothing for an unchanged
    // index, and the last step checks that the row comes back.
    const Step steps[] = {{0, true}, {1, false}, {2, true}, {3, false}, {0, true}};
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        PaneWithCopies setup(id, kMasterLimiter);
        auto *mode = control<QComboBox>(setup.pane, QStringLiteral("_operationModeComboBox"));
        // The template's own ratio differs from the copies': a refill must not carry it over to them.
        setup.filter->SetParam(1, 7.0f);
        const float copyRatio = setup.copies[0]->GetParam(1);
        for (const Step &step : steps) {
            mode->setCurrentIndex(step.mode);
            for (ZPFilterBase *filter : setup.all())
                EXPECT_EQ(modeOf(*filter), step.mode);
            EXPECT_EQ(slider(setup.pane, 2)->isEnabled(), step.ratioEnabled) << step.mode;
            // A disabled row shows N/A in place of the number. The slider keeps its value, which
            // the label shows again in the next mode with a ratio.
            EXPECT_EQ(valueLabel(setup.pane, 2)->text(),
                      step.ratioEnabled ? QString::number(double(slider(setup.pane, 2)->value()), 'f', 2)
                                        : QStringLiteral("N/A"));
            EXPECT_FLOAT_EQ(setup.filter->GetParam(1), 7.0f);
            EXPECT_FLOAT_EQ(setup.copies[0]->GetParam(1), copyRatio);
            EXPECT_FLOAT_EQ(setup.copies[1]->GetParam(1), copyRatio);
        }
        // The slots' -1 (an emptied combo) changes nothing.
        QMetaObject::invokeMethod(setup.filter.get(), "receiveOperationModeChanged", Q_ARG(int, -1));
        // The last step left the mode at 0, and -1 must not replace it.
        EXPECT_EQ(modeOf(*setup.filter), 0);
    }
}

TEST(DynamicsPane, TheBuiltInCompressorShowsNoMappingUntilOneIsChosen)
{
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        std::unique_ptr<ZPFilterBase> filter = create(id);
        QDomDocument document;
        QDomElement element = builtInCompressor(document);
        filter->LoadXml(element);
        // The effect drives two parameters from knob 1, the threshold (0) and the post gain (4).
        // Without both mappings the checks below would prove nothing.
        ASSERT_EQ(filter->getEffectParamsOf(0), QVector<int>{1});
        ASSERT_EQ(filter->getEffectParamsOf(4), QVector<int>{1});
        QWidget *pane = filter->CreateSettingsPane(nullptr);
        for (int row = 1; row <= 6; ++row)
            EXPECT_EQ(mappingCombo(pane, row)->currentIndex(), 0) << row;
        // Knob 1 already drives parameter 0, so choosing it again must neither list it twice nor
        // take it away from parameter 4.
        mappingCombo(pane, 1)->setCurrentIndex(1);
        EXPECT_EQ(filter->getEffectParamsOf(0), QVector<int>{1});
        EXPECT_EQ(filter->getEffectParamsOf(4), QVector<int>{1});
        mappingCombo(pane, 6)->setCurrentIndex(4);
        // The two getters look from opposite ends: getEffectParamsOf takes a parameter index and
        // gives knob numbers, getMappedParams takes a knob index and gives parameter numbers. Both
        // take indexes from 0 and return numbers from 1, so knob index 3 yields {6} for row 6.
        EXPECT_EQ(filter->getMappedParams(3), QVector<int>{6});
    }
}

TEST(DynamicsPane, SliderBoxesAndCombosReachTheTemplateAndEveryCopy)
{
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        PaneWithCopies setup(id);
        const QVector<QPointF> curve = {{0, 0}, {0.3, 0.6}, {1, 1}};
        // Emitting the signal stands in for a drag. Value, both range ends and the curve travel
        // together, and the range again runs downwards, from -10 to -90.
        emit slider(setup.pane, 1)->signalChangeValue(-30.0f, -10.0f, -90.0f, 1, curve);
        // click() toggles the box and emits the signals a user's press would, which setChecked()
        // does just in part.
        control<QCheckBox>(setup.pane, QStringLiteral("_enableChannelLinkCheckBox"))->click();
        mappingCombo(setup.pane, 5)->setCurrentIndex(2);
        for (ZPFilterBase *filter : setup.all()) {
            EXPECT_FLOAT_EQ(filter->GetParam(0), -30.0f);
            EXPECT_FLOAT_EQ(filter->paramRow(0).value, -30.0f);
            EXPECT_FLOAT_EQ(filter->paramRow(0).min, -10.0f);
            EXPECT_FLOAT_EQ(filter->paramRow(0).max, -90.0f);
            EXPECT_EQ(filter->curve(0), curve);
            EXPECT_TRUE(linkOf(*filter));
            EXPECT_EQ(filter->getEffectParamsOf(4), QVector<int>{2});
        }
        EXPECT_EQ(valueLabel(setup.pane, 1)->text(), QStringLiteral("-30.00"));

    }
}

// Value and range are taken separately: 0.5 is refused as a value, yet the range ending at 0.5 is
// stored. The label has to be set from what the filter holds, not from what the signal carried.
TEST(DynamicsPane, ARefusedValueLeavesTheLabelAtTheValueInForce)
{
    PaneWithCopies setup(3);
    // An accepted value comes first, so that the refused one has something known to fall back to.
    emit slider(setup.pane, 3)->signalChangeValue(0.05f, 0.00001f, 0.1f, 1, {});
    emit slider(setup.pane, 3)->signalChangeValue(0.5f, 0.00001f, 0.5f, 1, {});
    EXPECT_EQ(valueLabel(setup.pane, 3)->text(), QStringLiteral("0.05"));
    for (ZPFilterBase *filter : setup.all()) {
        EXPECT_FLOAT_EQ(filter->GetParam(2), 0.05f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).max, 0.5f);
    }
}

// QueryUnit() is true while a filter is bypassed, the reverse of the box's checked state.
TEST(DynamicsPane, ClearingEnabledBypassesEveryFilterAndIsSavedAsZero)
{
    for (int id : kDynamicsIds) {
        SCOPED_TRACE(id);
        PaneWithCopies setup(id);
        auto *enabled = control<QGroupBox>(setup.pane, QStringLiteral("_filterEnabledGroupBox"));
        enabled->setChecked(false);
        for (ZPFilterBase *filter : setup.all()) {
            EXPECT_TRUE(filter->QueryUnit());
            QDomDocument document;
            document.setContent(test::savedXml(*filter));
            EXPECT_EQ(document.documentElement().attribute(QStringLiteral("enabled")), QStringLiteral("0"));
        }
        // The group box disables its children along with the bypass, so rows cannot be edited
        // while the filter is off.
        EXPECT_FALSE(slider(setup.pane, 4)->isEnabled());
        enabled->setChecked(true);
        for (ZPFilterBase *filter : setup.all())
            EXPECT_FALSE(filter->QueryUnit());
    }
}

} // namespace
} // namespace dj::audio
