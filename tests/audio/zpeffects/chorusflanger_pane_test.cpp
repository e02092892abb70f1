// The chorus/flanger settings pane: built once by the template and shared by
// its copies, its form, what it shows, edits that reach every connected
// filter, and refreshes that never echo back into them.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_chorusflanger.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dj::audio {
namespace {

// The search goes through the whole widget tree and matches both type and name. A child that is
// missing or of another type is reported by its name before null is returned.
template <typename T>
T *control(QWidget *pane, const QString &name)
{
    T *widget = pane->findChild<T *>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

QComboBox *combo(QWidget *pane, const char *name)
{
    return control<QComboBox>(pane, QLatin1String(name));
}

QCheckBox *checkBox(QWidget *pane, const char *name)
{
    return control<QCheckBox>(pane, QLatin1String(name));
}

QGroupBox *enabledBox(QWidget *pane)
{
    return control<QGroupBox>(pane, QStringLiteral("_filterEnabledGroupBox"));
}

// n is the number in the widget's name and starts at 1; the filter counts the same parameter as n
// - 1, so label(pane, 5) belongs to GetParam(4).
QString label(QWidget *pane, int n)
{
    return control<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(n))->text();
}

FloatTripleSlider *slider(QWidget *pane, int n)
{
    return control<FloatTripleSlider>(pane, QStringLiteral("_param%1HorizontalSlider").arg(n));
}

// The order is kept on purpose, because the pane's combos are tied to the filter by index and not
// by text.
QStringList items(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// A template with its pane, and copies made after the pane existed.
struct PaneFixture
{
    // The order matters: the file is loaded first, so the pane's first fill shows it, and the
    // copies come last, so they start out with the loaded settings and an existing pane.
    explicit PaneFixture(const QString &xml = QString(), int copies = 1)
    {
        if (!xml.isEmpty())
            test::loadXml(*filter, xml);
        pane = filter->CreateSettingsPane(nullptr);
        for (int i = 0; i < copies; ++i)
            this->copies.emplace_back(
                static_cast<ZPFilterChorusFlanger *>(ZPFilterBase::DuplicateFilterInstance(filter.get())));
    }

    // The template, then every copy.
    std::vector<ZPFilterChorusFlanger *> all() const
    {
        // The pointers are borrowed from the fixture. After filter.reset() the first entry would
        // be null, so all() is of use only while the template lives.
        std::vector<ZPFilterChorusFlanger *> filters{filter.get()};
        for (const auto &copy : copies)
            filters.push_back(copy.get());
        return filters;
    }

    // Members are destroyed in reverse order of declaration, so the copies go before the template
    // and the pane it owns. Keep the template first.
    std::unique_ptr<ZPFilterChorusFlanger> filter = std::make_unique<ZPFilterChorusFlanger>(44100.0f, 2);
    std::vector<std::unique_ptr<ZPFilterChorusFlanger>> copies;
    // Not owned here: the template deletes the pane, and a delete in the fixture would be a second
    // one.
    QWidget *pane = nullptr;
};

TEST(ChorusFlangerPane, TheTemplateBuildsItOnceAndCopiesShareIt)
{
    PaneFixture fixture;
    ASSERT_NE(fixture.pane, nullptr);
    EXPECT_EQ(fixture.filter->CreateSettingsPane(nullptr), fixture.pane);
    EXPECT_EQ(fixture.copies[0]->CreateSettingsPane(nullptr), fixture.pane);
    EXPECT_EQ(fixture.pane->objectName(), QStringLiteral("chorusflanger_settings_pane"));
    EXPECT_EQ(fixture.pane->windowTitle(), QStringLiteral("Form"));
    EXPECT_FALSE(fixture.pane->styleSheet().isEmpty());
    EXPECT_TRUE(control<QPushButton>(fixture.pane, QStringLiteral("_resetFilterPushButton"))->isHidden());

    // A copy made from a copy shares it too; the template's end takes the pane with it.
    std::unique_ptr<ZPFilterBase> second(ZPFilterBase::DuplicateFilterInstance(fixture.copies[0].get()));
    EXPECT_EQ(second->CreateSettingsPane(nullptr), fixture.pane);
    // Watches the widget through the template's end; fixture.pane itself keeps the old address and
    // must not be used afterwards.
    QPointer<QWidget> watched = fixture.pane;
    fixture.filter.reset();
    EXPECT_TRUE(watched.isNull());
    // Copies outliving the template leave the gone pane alone.
    fixture.copies[0]->receiveLoadPreset(4);
    // Both calls are made directly on the copy, since the pane that would send them is gone. The
    // copy must still carry them out: feed-forward goes from 0.71 to the 1 of preset 4.
    fixture.copies[0]->receiveParam2Changed(3.0f, 0.0f, 10.0f, 1, {});
    EXPECT_FLOAT_EQ(fixture.copies[0]->GetParam(4), 1.0f);
    std::unique_ptr<ZPFilterBase> late(ZPFilterBase::DuplicateFilterInstance(fixture.copies[0].get()));
    // With the template gone there is no pane to share, and a copy does not build one of its own,
    // so the answer is null.
    EXPECT_EQ(late->CreateSettingsPane(nullptr), nullptr);
}

TEST(ChorusFlangerPane, TheFormHasItsTextsAndControls)
{
    PaneFixture fixture;
    QWidget *pane = fixture.pane;
    const char *titles[] = {"Modulation range peak to peak that is added to delay",
                            "Modulation frequency (Hz)",
                            "Delay (seconds)",
                            "Amount of feedback",
                            "Amount of feedforward (modulation output)",
                            "Amount of blend (modulation input)",
                            "Amount of low pass filtering in feedback",
                            "Amount of cross feedback between channels",
                            "Amount of effect (this is closely related to blend)"};
    const QStringList mappingItems = {"NA", "1", "2", "3", "4", "5", "6"};
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        FloatTripleSlider *row = slider(pane, n);
        auto *group = qobject_cast<QGroupBox *>(row->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QLatin1String(titles[n - 1]));
        // The temporary byte array lives until the end of the full expression, so the pointer is
        // valid during the call to combo(); kept in a variable for a later line it would dangle.
        QComboBox *mapping = combo(pane, QStringLiteral("_param%1UIDComboBox").arg(n).toLatin1().constData());
        EXPECT_EQ(items(mapping), mappingItems);
        EXPECT_EQ(mapping->currentIndex(), 0);
        EXPECT_EQ(mapping->parentWidget(), group);
    }
    // The index of an entry is the preset number sent to the filters, so the order is part of the
    // contract: index 2 must load the flanger and index 4 the vibrato.
    EXPECT_EQ(items(combo(pane, "_loadPresetComboBox")),
              QStringList({"default chorus", "white chorus (feedback)", "flanger", "flanger (feedback)", "vibrato"}));
    EXPECT_EQ(combo(pane, "_loadPresetComboBox")->currentIndex(), 0);
    // Here too the index is the value: 1 is the saw and 2 the triangle. Swapping two texts would
    // make the pane show one wave and play another.
    EXPECT_EQ(items(combo(pane, "_lfoTypeComboBox")),
              QStringList({"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator", "No oscillator"}));
    // The index counts quarter cycles, so entry 3 means 3 times 90, or 270 degrees.
    EXPECT_EQ(items(combo(pane, "_phaseDifferenceComboBox")), QStringList({"0", "90", "180", "270"}));
    QCheckBox *useBpm = checkBox(pane, "_useBpmCheckBox");
    EXPECT_EQ(useBpm->text(), QStringLiteral("Use BPM"));
    EXPECT_EQ(useBpm->layoutDirection(), Qt::RightToLeft);
    // The box sits in the group of row 2, the rate, because it decides whether that row means
    // divisions or hertz.
    EXPECT_EQ(useBpm->parentWidget(), slider(pane, 2)->parentWidget());
    EXPECT_EQ(checkBox(pane, "_enableNosieAdditionCheckBox")->text(),
              QStringLiteral("Enable noise addition to avoid denormals"));
    EXPECT_EQ(enabledBox(pane)->title(), QStringLiteral("Enabled"));
    EXPECT_TRUE(enabledBox(pane)->isCheckable());
    QStringList texts;
    // These captions are looked up by their text alone, so the texts of all labels in the pane are
    // gathered first.
    for (QLabel *text : pane->findChildren<QLabel *>())
        texts.append(text->text());
    for (const char *text : {"Load preset", "Lfo type:", "Phase difference between channels", "Effect uinique ID"})
        EXPECT_TRUE(texts.contains(QLatin1String(text))) << text;
}

TEST(ChorusFlangerPane, ANewFilterShowsPresetZero)
{
    PaneFixture fixture;
    QWidget *pane = fixture.pane;
    // Two decimals hide small values: the depth of 0.002 reads "0.00", and a feed-forward of
    // 1/sqrt(2) reads "0.71". The exact depth is therefore checked on the slider below. The rate
    // label reads hertz here even though "Use BPM" is ticked.
    const char *labels[] = {"0.00", "1.50", "0.00", "0.00", "0.71", "1.00", "0.00", "0.00", "1.00"};
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(label(pane, n), QLatin1String(labels[n - 1])) << n;
    EXPECT_EQ(combo(pane, "_lfoTypeComboBox")->currentText(), QStringLiteral("Sinusoidal oscillator"));
    EXPECT_EQ(combo(pane, "_phaseDifferenceComboBox")->currentText(), QStringLiteral("90"));
    EXPECT_TRUE(checkBox(pane, "_enableNosieAdditionCheckBox")->isChecked());
    EXPECT_TRUE(enabledBox(pane)->isChecked());
    EXPECT_TRUE(checkBox(pane, "_useBpmCheckBox")->isChecked());

    // Free rows show the built-in range with the row's limits; the tempo row its divisions.
    FloatTripleSlider *depth = slider(pane, 1);
    EXPECT_FLOAT_EQ(depth->value(), 0.002f);
    EXPECT_FLOAT_EQ(depth->minimumValue(), 0.0f);
    EXPECT_FLOAT_EQ(depth->maximumValue(), 0.1f);
    EXPECT_FALSE(depth->integerSteps());
    FloatTripleSlider *rate = slider(pane, 2);
    // With the tempo followed, the rate slider picks a division by its index, so it moves in whole
    // steps, while the depth slider moves freely.
    EXPECT_TRUE(rate->integerSteps());
    EXPECT_FLOAT_EQ(rate->maximumValue(), 10.0f);
}

TEST(ChorusFlangerPane, EditsReachTheTemplateAndItsCopies)
{
    // One edit as a pair: act works a control in the pane, and holds asks a single filter whether
    // the edit has arrived. Holds must be false for a new filter.
    struct Edit
    {
        const char *name;
        std::function<void(QWidget *)> act;
        std::function<bool(ZPFilterChorusFlanger &)> holds;
    };
    // Each case aims at a value different from the default, for example LFO type 2 instead of 0
    // and phase step 3 instead of 1. A combo set to the index it already has emits no change, and
    // nothing would be sent. The exact float comparisons work because the numbers are passed on
    // without arithmetic.
    const Edit edits[] = {
        {"Enabled off", [](QWidget *p) { enabledBox(p)->setChecked(false); },
         [](ZPFilterChorusFlanger &f) { return f.QueryUnit(); }},
        {"LFO type", [](QWidget *p) { combo(p, "_lfoTypeComboBox")->setCurrentIndex(2); },
         [](ZPFilterChorusFlanger &f) { return f.lfoType() == 2; }},
        {"phase", [](QWidget *p) { combo(p, "_phaseDifferenceComboBox")->setCurrentIndex(3); },
         [](ZPFilterChorusFlanger &f) { return f.phaseStep() == 3; }},
        {"noise", [](QWidget *p) { checkBox(p, "_enableNosieAdditionCheckBox")->setChecked(false); },
         [](ZPFilterChorusFlanger &f) { return !f.noiseAddition(); }},
        {"Use BPM", [](QWidget *p) { checkBox(p, "_useBpmCheckBox")->click(); },
         [](ZPFilterChorusFlanger &f) { return !f.followsTempo(); }},
        {"mapping", [](QWidget *p) { combo(p, "_param5UIDComboBox")->setCurrentIndex(3); },
         [](ZPFilterChorusFlanger &f) { return f.getEffectParamsOf(4) == QVector<int>{3}; }},
        {"preset", [](QWidget *p) { combo(p, "_loadPresetComboBox")->setCurrentIndex(4); },
         [](ZPFilterChorusFlanger &f) { return f.GetParam(4) == 1.0f && f.GetParam(5) == 0.0f; }},
        {"slider", [](QWidget *p) { emit slider(p, 8)->signalChangeValue(0.4f, 0.1f, 0.9f, 1, {}); },
         [](ZPFilterChorusFlanger &f) { return f.GetParam(7) == 0.4f && f.paramRow(7).max == 0.9f; }},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        // A new fixture for each edit, so none can pass because of an earlier one. Two copies show
        // that the edit goes to more than one of them.
        PaneFixture fixture(QString(), 2);
        // Checked before the edit, because a condition that already held would let the check
        // afterwards pass without the pane doing anything.
        for (ZPFilterChorusFlanger *filter : fixture.all())
            ASSERT_FALSE(edit.holds(*filter));
        edit.act(fixture.pane);
        for (ZPFilterChorusFlanger *filter : fixture.all())
            EXPECT_TRUE(edit.holds(*filter)) << (filter->isCopy() ? "copy" : "template");
    }
}

TEST(ChorusFlangerPane, EnablingAgainRunsEveryFilter)
{
    PaneFixture fixture;
    // The box starts checked, so it has to be switched off first; checking it right away would be
    // no change and would send nothing.
    enabledBox(fixture.pane)->setChecked(false);
    enabledBox(fixture.pane)->setChecked(true);
    for (ZPFilterChorusFlanger *filter : fixture.all())
        EXPECT_FALSE(filter->QueryUnit());
}

TEST(ChorusFlangerPane, PickingAPresetLoadsIt)
{
    PaneFixture fixture;
    QComboBox *presets = combo(fixture.pane, "_loadPresetComboBox");
    // The current entry again loads nothing.
    fixture.filter->SetParam(3, 0.3f);
    // QComboBox reports only a change of index. The feedback of 0.3, set behind the pane's back,
    // survives because preset 0 is not loaded again.
    presets->setCurrentIndex(0);
    EXPECT_FLOAT_EQ(fixture.filter->GetParam(3), 0.3f);

    // Called on the template directly, to move the LFO away from the sine. That the combo shows
    // the sine again after the next line proves that a preset carries the LFO type too and that
    // the pane is refreshed from the result.
    fixture.filter->receiveLfoTypeChanged(1);
    presets->setCurrentIndex(4);
    EXPECT_EQ(label(fixture.pane, 5), QStringLiteral("1.00"));
    EXPECT_EQ(label(fixture.pane, 6), QStringLiteral("0.00"));
    EXPECT_EQ(combo(fixture.pane, "_lfoTypeComboBox")->currentText(), QStringLiteral("Sinusoidal oscillator"));
    // Index 0 is a real change this time, coming from 4, so the preset is loaded and the feedback
    // of 0.3 gives way to 0.
    presets->setCurrentIndex(0);
    for (ZPFilterChorusFlanger *filter : fixture.all()) {
        EXPECT_FLOAT_EQ(filter->GetParam(3), 0.0f);
        EXPECT_FLOAT_EQ(filter->GetParam(5), 1.0f);
    }
    EXPECT_EQ(label(fixture.pane, 2), QStringLiteral("1.50"));
}

TEST(ChorusFlangerPane, RefreshesNeverEchoIntoTheFilters)
{
    // Every filter reads a file after the pane exists: mapped to effect
    // parameters 1 and 2, following "4/4", with narrowed rows and a curve. A
    // preset load or a "Use BPM" round trip refreshes the pane and keeps all of it.
    const QVector<QPointF> curve = {{0.0, 0.0}, {0.4, 0.7}, {1.0, 1.0}};
    PaneFixture fixture(QString(), 2);
    // The files go to the filters directly and the pane still shows the old state, so the refresh
    // after the next preset has several controls to change at once: mapping, limits, curve and
    // division. Each of those could send a signal back.
    for (ZPFilterChorusFlanger *filter : fixture.all())
        test::loadXml(*filter, QStringLiteral("<filter><param2 value=\"4\" min=\"1\" max=\"9\"/>"
                                              "<param3 value=\"0.01\" min=\"0.005\" max=\"0.05\" mappings=\"1,2\" "
                                              "intermediate-points=\"0=0:0.4=0.7:1=1\"/></filter>"));
    combo(fixture.pane, "_loadPresetComboBox")->setCurrentIndex(2);
    // Two clicks leave the tempo followed as before, but make the pane switch the rate row to
    // hertz and back, with a refresh each time.
    checkBox(fixture.pane, "_useBpmCheckBox")->click();
    checkBox(fixture.pane, "_useBpmCheckBox")->click();
    combo(fixture.pane, "_loadPresetComboBox")->setCurrentIndex(3);
    for (ZPFilterChorusFlanger *filter : fixture.all()) {
        SCOPED_TRACE(filter->isCopy() ? "copy" : "template");
        // This is where an echo would show first: the combo can display only one of the two
        // mappings, and a choice in it moves the row to that one alone, so {1, 2} would shrink to
        // {2}.
        EXPECT_EQ(filter->getEffectParamsOf(2), (QVector<int>{1, 2}));
        EXPECT_EQ(filter->beatDivisionIndex(), 4);
        EXPECT_FLOAT_EQ(filter->paramRow(1).min, 1.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(1).max, 9.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(2).min, 0.005f);
        EXPECT_EQ(filter->curve(2), curve);
        EXPECT_TRUE(filter->followsTempo());
        EXPECT_EQ(filter->lfoType(), 0);
    }
    // The combo shows the higher of the two mapped parameters, while the filters keep both.
    EXPECT_EQ(combo(fixture.pane, "_param3UIDComboBox")->currentIndex(), 2);
    EXPECT_FLOAT_EQ(slider(fixture.pane, 3)->minimumValue(), 0.005f);
    EXPECT_FLOAT_EQ(slider(fixture.pane, 2)->value(), 4.0f);
}

TEST(ChorusFlangerPane, TheRateRowShowsDivisionsOrHertz)
{
    PaneFixture fixture;
    FloatTripleSlider *rate = slider(fixture.pane, 2);
    // While the tempo is followed the value is an index into the divisions, and the label prints
    // the division's name: 3 is "2 bars" and 7 is "1/4".
    emit rate->signalChangeValue(3.0f, 0.0f, 10.0f, 1, {});
    EXPECT_EQ(label(fixture.pane, 2), QStringLiteral("2 bars"));
    emit rate->signalChangeValue(7.0f, 0.0f, 10.0f, 1, {});
    EXPECT_EQ(label(fixture.pane, 2), QStringLiteral("1/4"));

    // The tempo is no longer followed from here on, so the same slider now sends hertz.
    checkBox(fixture.pane, "_useBpmCheckBox")->click();
    EXPECT_FALSE(rate->integerSteps());
    EXPECT_FLOAT_EQ(rate->maximumValue(), 10.0f); // the row's limits as the division display left them
    emit rate->signalChangeValue(2.5f, 0.0f, 20.0f, 1, {});
    EXPECT_EQ(label(fixture.pane, 2), QStringLiteral("2.50"));
    // The label rounds to two decimals and does not cut off: 0.456 reads "0.46".
    emit slider(fixture.pane, 4)->signalChangeValue(0.456f, 0.0f, 0.9999f, 1, {});
    EXPECT_EQ(label(fixture.pane, 4), QStringLiteral("0.46"));

    checkBox(fixture.pane, "_useBpmCheckBox")->click();
    EXPECT_TRUE(rate->integerSteps());
    // The division is kept apart from the free rate. Setting 2.5 Hz in between did not touch it,
    // so 7 comes back.
    EXPECT_FLOAT_EQ(rate->value(), 7.0f);
    for (ZPFilterChorusFlanger *filter : fixture.all())
        EXPECT_EQ(filter->beatDivisionIndex(), 7);
}

TEST(ChorusFlangerPane, TheRateRowShowsTheDivisionsTheKnobSpans)
{
    // The built-in "Flanger" spans "8 bars" to "1/8": the pane shows that
    // range and the current division, so moving the value keeps the range.
    PaneFixture fixture(QStringLiteral("<filter><param2 value=\"6\" min=\"1\" max=\"9\" mappings=\"1\"/></filter>"));
    FloatTripleSlider *rate = slider(fixture.pane, 2);
    EXPECT_FLOAT_EQ(rate->minimumValue(), 1.0f);
    EXPECT_FLOAT_EQ(rate->maximumValue(), 9.0f);
    EXPECT_FLOAT_EQ(rate->value(), 6.0f);
    // The slider's own limits are sent along, just as a cursor move would do. If the pane showed
    // other limits than the file's 1 and 9, this edit would write them into the filters and the
    // loop below would find them.
    emit rate->signalChangeValue(rate->value() + 1.0f, rate->minimumValue(), rate->maximumValue(), 1, rate->curve());
    for (ZPFilterChorusFlanger *filter : fixture.all()) {
        EXPECT_EQ(filter->beatDivisionIndex(), 7);
        EXPECT_FLOAT_EQ(filter->paramRow(1).min, 1.0f);
        EXPECT_FLOAT_EQ(filter->paramRow(1).max, 9.0f);
    }
}

TEST(ChorusFlangerPane, ValuesOutsideTheirRowsLimitsOpenThePane)
{
    // Feedback 0 under limits 0.2..0.6, and division 0 under "8 bars".."1/8":
    // the cursors stop at the nearest limit and nothing is sent back.
    PaneFixture fixture(QStringLiteral("<filter><param2 value=\"0\" min=\"1\" max=\"9\"/>"
                                       "<param4 min=\"0.2\" max=\"0.6\"/></filter>"));
    // The limits confine the cursor only. The feedback itself is still 0, below the range, and the
    // slider shows 0.2 as the nearest place it can stand.
    EXPECT_FLOAT_EQ(slider(fixture.pane, 4)->value(), 0.2f);
    EXPECT_FLOAT_EQ(slider(fixture.pane, 2)->value(), 1.0f);
    combo(fixture.pane, "_loadPresetComboBox")->setCurrentIndex(1);
    for (ZPFilterChorusFlanger *filter : fixture.all()) {
        // The preset's feedback lies outside 0.2..0.6 and is still taken as it is. Had the
        // cursor's position been sent back, the filter would hold 0.2 here; likewise division 0
        // would have become 1.
        EXPECT_FLOAT_EQ(filter->GetParam(3), -0.70710677f);
        EXPECT_EQ(filter->beatDivisionIndex(), 0);
    }
    EXPECT_FLOAT_EQ(slider(fixture.pane, 4)->value(), 0.2f);
}

TEST(ChorusFlangerPane, TheUseBpmBoxShowsAFreeRateFromTheFile)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    // With use-bpm at 0 the value of param2 is read as hertz, so 4.5 stays a fraction and is not
    // taken as a division index.
    test::loadXml(filter, QStringLiteral("<filter use-bpm=\"0\"><param2 value=\"4.5\"/></filter>"));
    QWidget *pane = filter.CreateSettingsPane(nullptr);
    EXPECT_FALSE(checkBox(pane, "_useBpmCheckBox")->isChecked());
    EXPECT_FLOAT_EQ(slider(pane, 2)->value(), 4.5f);
    EXPECT_EQ(label(pane, 2), QStringLiteral("4.50"));
    checkBox(pane, "_useBpmCheckBox")->click();
    EXPECT_TRUE(filter.followsTempo());
}

TEST(ChorusFlangerPane, MappingCombosMoveAParameter)
{
    PaneFixture fixture(QStringLiteral("<filter><param6 mappings=\"1,2\"/></filter>"));
    QComboBox *mapping = combo(fixture.pane, "_param6UIDComboBox");
    EXPECT_EQ(mapping->currentIndex(), 2);
    // The row was on parameters 1 and 2; choosing 3 takes it off both and leaves 3 alone.
    mapping->setCurrentIndex(3);
    EXPECT_EQ(fixture.filter->getEffectParamsOf(5), QVector<int>{3});
    mapping->setCurrentIndex(0);
    for (ZPFilterChorusFlanger *filter : fixture.all()) {
        EXPECT_TRUE(filter->getEffectParamsOf(5).isEmpty());
        // The same mapping seen from the other side: none of the six effect parameters may still
        // list the row. This lookup holds the number 6 from the row's name, whereas
        // getEffectParamsOf() takes the index 5.
        for (int k = 0; k < 6; ++k)
            EXPECT_FALSE(filter->getMappedParams(k).contains(6));
    }
}

TEST(ChorusFlangerPane, ACopyMadeBeforeThePaneFollowsItOnceBuilt)
{
    ZPFilterChorusFlanger filter(44100.0f, 2);
    std::unique_ptr<ZPFilterBase> early(ZPFilterBase::DuplicateFilterInstance(&filter));
    // Building the pane also connects the copy that already exists, so the order of copying and
    // building makes no difference to later edits.
    QWidget *pane = filter.CreateSettingsPane(nullptr);
    combo(pane, "_lfoTypeComboBox")->setCurrentIndex(3);
    EXPECT_EQ(filter.lfoType(), 3);
    EXPECT_EQ(static_cast<ZPFilterChorusFlanger *>(early.get())->lfoType(), 3);
}

TEST(ChorusFlangerPane, ACopyOnADeckThreadLeavesThePaneToTheTemplate)
{
    PaneFixture fixture(QStringLiteral("<filter><param4 min=\"0.2\" max=\"0.6\"/></filter>"));
    ZPFilterChorusFlanger *copy = fixture.copies[0].get();
    // The copy's own limits differ from the template's, so its refresh would show.
    copy->receiveParam4Changed(0.1f, 0.05f, 0.9f, 1, {});
    // The copy took the new limits, yet the pane still shows the template's 0.2: an edit made on a
    // copy does not redraw the shared pane, even in the same thread.
    EXPECT_FLOAT_EQ(slider(fixture.pane, 4)->minimumValue(), 0.2f);
    QThread deck;
    deck.start();
    // Has to be called from the thread the copy lives in, which is still this one.
    copy->moveToThread(&deck);
    // A visible hand-over: Qt's event queue, which delivers the pane's calls, is not instrumented.
    test::runInThreadOf(copy, [] {});
    combo(fixture.pane, "_loadPresetComboBox")->setCurrentIndex(1);
    // The template runs the preset at once, but the copy's call waits in the deck thread's event
    // queue, so the result is polled for. Feed-forward goes from 0.71 to 1 with preset 1, which
    // makes the arrival visible.
    EXPECT_TRUE(test::waitFor([&] { return copy->GetParam(4) == 1.0f; }));
    combo(fixture.pane, "_lfoTypeComboBox")->setCurrentIndex(2);
    EXPECT_TRUE(test::waitFor([&] { return copy->lfoType() == 2; }));
    // The deck thread's last work on the copy handed back visibly before the copy goes:
    // Qt's join is not instrumented either.
    test::runInThreadOf(copy, [] {});
    deck.quit();
    // The thread must have ended before the test does. It is declared after the fixture and so is
    // destroyed first, and destroying a QThread that still runs aborts the program.
    deck.wait();
    // A refresh coming from the copy would have put its own limits, 0.05 and 0.9, on the slider.
    // The copy's limits are still different at the end, so the check keeps its meaning.
    EXPECT_FLOAT_EQ(slider(fixture.pane, 4)->minimumValue(), 0.2f);
    EXPECT_FLOAT_EQ(slider(fixture.pane, 4)->maximumValue(), 0.6f);
    EXPECT_FLOAT_EQ(copy->paramRow(3).min, 0.05f);
}

} // namespace
} // namespace dj::audio
