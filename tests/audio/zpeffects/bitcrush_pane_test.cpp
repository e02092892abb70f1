// The BitCrush settings pane: its form, the first fill from the filter (which
// sends nothing back), and edits that reach the template and every copy.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_bitcrush.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/audio/zpeffects/pane_test_support.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace dj::audio {
namespace {

// The factory returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
// The pane belongs to the filter, so a test must keep this pointer alive for as long as it uses
// the pane.
std::unique_ptr<ZPFilterBase> createBitCrush()
{
    return std::unique_ptr<ZPFilterBase>(ZPFilterBase::CreateFilterInstance(0, 44100.0f, 2));
}

using test::PaneWithCopies;

template <typename Widget>
Widget *control(QWidget *pane, const char *name)
{
    return test::paneControl<Widget>(pane, QLatin1String(name));
}

QString labelText(QWidget *pane, int row)
{
    return test::paneControl<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(row))->text();
}

FloatTripleSlider *slider(QWidget *pane, int row)
{
    return test::paneSlider(pane, row);
}

// What the user's cursor move sends: the row's value, its limits and its curve.
void moveValueCursor(QWidget *pane, int row, float value, float min, float max, QVector<QPointF> curve = {})
{
    // Qt signals are public, so the test can emit the slider's own signal and run the connected
    // slots without any mouse events. The slider itself does not move; only what listens to it
    // reacts.
    emit slider(pane, row)->signalChangeValue(value, min, max, 1, curve);
}

TEST(BitCrushPane, TheFormCarriesItsNamesAndTexts)
{
    std::unique_ptr<ZPFilterBase> filter = createBitCrush();
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("bitcrush_settings_pane"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Form"));
    EXPECT_FALSE(pane->styleSheet().isEmpty());
    auto *enabled = control<QGroupBox>(pane, "_filterEnabledGroupBox");
    EXPECT_EQ(enabled->title(), QStringLiteral("Enabled"));
    EXPECT_TRUE(enabled->isCheckable());
    const char *titles[] = {"Output bit depth", "Downsample factor", "Clipping threshold in dB"};
    // Rows are numbered from 1 in the widget names, while the titles array and the filter's
    // parameters count from 0: row 3 is titles[2] and parameter 2.
    for (int row = 1; row <= 3; ++row) {
        auto *group = qobject_cast<QGroupBox *>(slider(pane, row)->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QLatin1String(titles[row - 1]));
        EXPECT_EQ(group->parentWidget(), enabled);
        auto *combo = test::paneControl<QComboBox>(pane, QStringLiteral("_param%1UIDComboBox").arg(row));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        // Because "NA" takes index 0, the index of an entry equals the effect parameter it names:
        // index 5 is "5".
        EXPECT_EQ(items, (QStringList{"NA", "1", "2", "3", "4", "5", "6"}));
        EXPECT_GE(test::paneControl<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(row))
                      ->minimumWidth(),
                  40);
    }
    EXPECT_EQ(pane->findChildren<FloatTripleSlider *>().size(), 3);
    // Parameter 3 has no slider row; the overflow check box stands for it, so the row numbering
    // ends at 3.
    EXPECT_EQ(pane->findChild<QWidget *>(QStringLiteral("_param4HorizontalSlider")), nullptr);
    int uidLabels = 0;
    // Each comparison adds 0 or 1, so this counts the labels whose text matches exactly, one for
    // each of the three rows. The spelling must stay the same as in the form.
    for (QLabel *label : pane->findChildren<QLabel *>())
        uidLabels += label->text() == QStringLiteral("Effect uinique ID");
    EXPECT_EQ(uidLabels, 3);
    EXPECT_EQ(control<QCheckBox>(pane, "_overflowCheckBox")->text(),
              QStringLiteral("Enable overflow of values above clipping threshold"));
    auto *reset = control<QPushButton>(pane, "_resetFilterPushButton");
    EXPECT_EQ(reset->text(), QStringLiteral("Reset filter"));
    // isHidden() is true only for a widget hidden explicitly. Testing for not visible would prove
    // nothing here, since the pane is not shown and so none of its children is visible.
    EXPECT_TRUE(reset->isHidden());
    EXPECT_GE(reset->minimumWidth(), 133);
}

TEST(BitCrushPane, ItIsBuiltOnceAndCopiesShareIt)
{
    PaneWithCopies setup(0);
    // A QPointer turns null when its widget is destroyed, which lets the last check see the
    // deletion; the raw pointer would just dangle.
    QPointer<QWidget> pane = setup.pane;
    EXPECT_EQ(setup.filter->CreateSettingsPane(nullptr), pane.data());
    EXPECT_EQ(setup.copies[0]->CreateSettingsPane(nullptr), pane.data());
    EXPECT_EQ(pane->findChildren<FloatTripleSlider *>().size(), 3);

    // A copy made before the pane follows it once the template builds it.
    std::unique_ptr<ZPFilterBase> other = createBitCrush();
    std::unique_ptr<ZPFilterBase> early(ZPFilterBase::DuplicateFilterInstance(other.get()));
    QWidget *otherPane = other->CreateSettingsPane(nullptr);
    emit slider(otherPane, 1)->signalChangeValue(5.0f, 1.0f, 16.0f, 1, {});
    // The signal came from row 1, so it lands in parameter 0 of the template and of the copy
    // alike.
    EXPECT_FLOAT_EQ(other->GetParam(0), 5.0f);
    EXPECT_FLOAT_EQ(early->GetParam(0), 5.0f);

    // The template takes the widget with it; a copy outliving it is harmless.
    setup.filter.reset();
    EXPECT_TRUE(pane.isNull());
}

TEST(BitCrushPane, TheFirstFillShowsTheFilterAndSendsNothingBack)
{
    std::unique_ptr<ZPFilterBase> filter = createBitCrush();
    test::loadXml(*filter, QStringLiteral("<filter enabled=\"0\"><param1 value=\"4\" min=\"12\" max=\"2\" "
                                          "mappings=\"6\" intermediate-points=\"0=0:0.5=0.2:1=1\"/>"
                                          "<param2 value=\"3\" mappings=\"2,5\"/><param3 value=\"-30\"/>"
                                          "<param4 value=\"1\" mappings=\"1\"/></filter>"));
    // The saved form is taken before the pane exists. If filling a control sent an edit back, the
    // value, mapping or limits could change and the two texts would differ, for example "2,5" on
    // row 2 reduced to a single parameter.
    const QString before = test::savedXml(*filter);
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    EXPECT_EQ(test::savedXml(*filter), before);

    EXPECT_FALSE(control<QGroupBox>(pane, "_filterEnabledGroupBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(pane, "_overflowCheckBox")->isChecked());
    FloatTripleSlider *bits = slider(pane, 1);
    EXPECT_FLOAT_EQ(bits->value(), 4.0f);
    // The file gives min 12 and max 2, and the slider keeps them in that order instead of sorting
    // them, so a reversed range survives being shown.
    EXPECT_FLOAT_EQ(bits->minimumValue(), 12.0f);
    EXPECT_FLOAT_EQ(bits->maximumValue(), 2.0f);
    EXPECT_EQ(bits->curve().size(), 3);
    EXPECT_FALSE(bits->integerSteps());
    EXPECT_FLOAT_EQ(slider(pane, 3)->value(), -30.0f);
    const char *labels[] = {"4.00", "3.00", "-30.00"};
    // Row 2 is mapped to effect parameters 2 and 5 and shows the higher; row 4 has no combo.
    const int combos[] = {6, 5, 0};
    // The labels print two decimals, so 4 becomes "4.00". Row 1 is mapped to 6 and selects index
    // 6, while row 3 has no mapping in the file and stays on "NA", index 0.
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(labelText(pane, row), QLatin1String(labels[row - 1])) << row;
        EXPECT_EQ(test::paneControl<QComboBox>(pane, QStringLiteral("_param%1UIDComboBox").arg(row))
                      ->currentIndex(),
                  combos[row - 1])
            << row;
    }
}

TEST(BitCrushPane, TheEnabledBoxSwitchesTheTemplateAndEveryCopy)
{
    PaneWithCopies setup(0);
    auto *enabled = control<QGroupBox>(setup.pane, "_filterEnabledGroupBox");
    enabled->setChecked(false);
    // QueryUnit() answers true while the filter is switched off, so the expectation is the reverse
    // of the box's state.
    for (ZPFilterBase *filter : setup.all())
        EXPECT_TRUE(filter->QueryUnit());
    // Unchecking a checkable QGroupBox disables its children, which reaches the slider through the
    // row's own group box.
    EXPECT_FALSE(slider(setup.pane, 1)->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(setup.pane, "_overflowCheckBox")->isEnabled());
    enabled->setChecked(true);
    for (ZPFilterBase *filter : setup.all())
        EXPECT_FALSE(filter->QueryUnit());
    EXPECT_TRUE(slider(setup.pane, 1)->isEnabled());
}

TEST(BitCrushPane, TheOverflowBoxSetsWrapAroundAndLeavesTheThreshold)
{
    PaneWithCopies setup(0);
    // The threshold is set on the filters directly, not through the pane. If a tick also sent the
    // pane's own idea of the threshold, -20 would be overwritten and the check below would fail.
    for (ZPFilterBase *filter : setup.all())
        filter->SetParam(2, -20.0f);
    auto *overflow = control<QCheckBox>(setup.pane, "_overflowCheckBox");
    for (bool ticked : {true, false}) {
        // The box starts unticked, so the first click ticks it and the second clears it. click()
        // behaves like a user's click and also emits clicked(), which setChecked() does not.
        overflow->click();
        ASSERT_EQ(overflow->isChecked(), ticked);
        for (ZPFilterBase *filter : setup.all()) {
            EXPECT_FLOAT_EQ(filter->GetParam(3), ticked ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(filter->GetParam(2), -20.0f);
        }
    }
}

TEST(BitCrushPane, ARowsCursorSetsValueLimitsAndCurveAndItsLabel)
{
    PaneWithCopies setup(0);
    const QVector<QPointF> curve = {{0, 0}, {0.5, 0.8}, {1, 1}};
    std::vector<float> valueFields;
    // The field is recorded per filter, in the order of all(), so that each one is later compared
    // with its own earlier value.
    for (ZPFilterBase *filter : setup.all())
        valueFields.push_back(filter->paramRow(2).value);
    moveValueCursor(setup.pane, 3, -12.0f, -60.0f, -6.0f, curve);
    for (size_t i = 0; i < setup.all().size(); ++i) {
        ZPFilterBase *filter = setup.all()[i];
        EXPECT_FLOAT_EQ(filter->GetParam(2), -12.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).min, -60.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).max, -6.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).value, valueFields[i]); // the value field only follows the file
        EXPECT_EQ(filter->curve(2), curve);
    }
    EXPECT_EQ(labelText(setup.pane, 3), QStringLiteral("-12.00"));

    // A word length beyond the unit's 32 bits is refused: the label keeps the value in force.
    moveValueCursor(setup.pane, 1, 7.0f, 1.0f, 16.0f);
    // The first move puts 7 in force; this one asks for 40 with a maximum of 40.
    moveValueCursor(setup.pane, 1, 40.0f, 1.0f, 40.0f);
    for (ZPFilterBase *filter : setup.all()) {
        EXPECT_FLOAT_EQ(filter->GetParam(0), 7.0f);
        // The limits are taken over even though the value that came with them is refused, so the
        // maximum is 40 while the parameter stays at 7.
        EXPECT_FLOAT_EQ(filter->paramRow(0).max, 40.0f);
    }
    EXPECT_EQ(labelText(setup.pane, 1), QStringLiteral("7.00"));
}

TEST(BitCrushPane, AMappingComboMovesItsRowToOneEffectParameter)
{
    PaneWithCopies setup(0);
    // The filters get their mappings after the pane was built, so the combo has not been touched
    // and choosing index 3 is a real change that emits its signal.
    for (ZPFilterBase *filter : setup.all()) {
        filter->setParamMapping(2, 2);
        test::loadXml(*filter, QStringLiteral("<filter><param2 value=\"2\" mappings=\"5\"/></filter>"));
    }
    auto *combo = control<QComboBox>(setup.pane, "_param2UIDComboBox");
    combo->setCurrentIndex(3);
    for (ZPFilterBase *filter : setup.all()) {
        // The new choice replaces whatever the row was mapped to before, it does not add to it.
        // The argument is the parameter's index, so row 2 is asked for as 1.
        EXPECT_EQ(filter->getEffectParamsOf(1), QVector<int>{3});
        EXPECT_TRUE(filter->getEffectParamsOf(0).isEmpty());
    }
    combo->setCurrentIndex(0);
    for (ZPFilterBase *filter : setup.all())
        EXPECT_TRUE(filter->getEffectParamsOf(1).isEmpty());
}

TEST(BitCrushPane, ACopyOnAnotherThreadLeavesThePaneToTheTemplate)
{
    std::unique_ptr<ZPFilterBase> filter = createBitCrush();
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    QThread deck;
    deck.start();
    std::unique_ptr<ZPFilterBase> copy(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    // An object can only be pushed to another thread from the thread it lives in, so this call has
    // to be made here, before the deck thread owns the copy.
    copy->moveToThread(&deck);
    // A visible hand-over: Qt's event queue, which delivers the pane's calls, is not instrumented.
    test::runInThreadOf(copy.get(), [] {});
    moveValueCursor(pane, 2, 4.0f, 1.0f, 10.0f);
    // The template lives in the emitting thread, so its slot has already run when the emit
    // returns. The copy's call is queued to the deck thread, hence the wait below.
    EXPECT_FLOAT_EQ(filter->GetParam(1), 4.0f);
    EXPECT_EQ(labelText(pane, 2), QStringLiteral("4.00"));
    EXPECT_TRUE(test::waitFor([&] { return copy->GetParam(1) == 4.0f; }));
    // Read here, because inside the lambda currentThread() would be the deck thread.
    QThread *main = QThread::currentThread();
    // The way back must start in the deck thread, which owns the copy now, and while its event
    // loop still runs. After it the copy can be destroyed in the main thread.
    test::runInThreadOf(copy.get(), [&] { copy->moveToThread(main); });
    deck.quit();
    deck.wait();
    EXPECT_EQ(labelText(pane, 2), QStringLiteral("4.00"));
}

} // namespace
} // namespace dj::audio
