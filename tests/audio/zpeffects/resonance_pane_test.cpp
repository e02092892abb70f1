// The resonance filters' settings pane: built once and shared by the copies,
// filled from the filter, every control reaching the template and its copies,
// the "Use BPM" switch of the rate row and refreshes that echo nothing back.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_resonance.h"
#include "tests/audio/zpeffects/pane_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

// Rows count from zero, as GetParam, paramRow and getEffectParamsOf take them, while control
// names, the XML elements and the receiveParam slots count from one. Cutoff is 2 here, so its
// controls are named _param3..., its XML element is param3 and its slot is receiveParam3Changed.
// The enumerators are unscoped so they convert to int without a cast.
enum Row { Depth = 0, LfoRate = 1, Cutoff = 2, Resonance = 3, Order = 4 };

// A resonance filter's pane with its template and two copies, and its controls by row.
struct PaneFixture : test::PaneWithCopies
{
    // Takes the XML first, the reverse of the base's order, so a test can give just a filter's
    // settings and keep id 6.
    explicit PaneFixture(const QString &xml = QString(), int id = 6) : PaneWithCopies(id, xml) {}

    template <typename Widget>
    Widget *control(const char *name) const
    {
        return test::paneControl<Widget>(pane, QLatin1String(name));
    }
    // The helper counts rows from one, hence the shift: slider(Order) asks for row 5.
    FloatTripleSlider *slider(int row) const { return test::paneSlider(pane, row + 1); }
    QLabel *valueLabel(int row) const
    {
        return test::paneControl<QLabel>(pane, QStringLiteral("_param%1ValueLabel").arg(row + 1));
    }
    QComboBox *mappingCombo(int row) const
    {
        return test::paneControl<QComboBox>(pane, QStringLiteral("_param%1UIDComboBox").arg(row + 1));
    }
    // The template first, then the copies.
    std::vector<ZPFilterResonance *> resonances() const
    {
        // The cast gives null for a filter of another class and the tests use the results
        // unchecked, so the fixture's id must be one that makes a ZPFilterResonance.
        std::vector<ZPFilterResonance *> filters;
        for (ZPFilterBase *filter : all())
            filters.push_back(qobject_cast<ZPFilterResonance *>(filter));
        return filters;
    }
};

TEST(ResonancePane, IsBuiltOnceAndSharedByTheCopies)
{
    // The fixture already holds a pane, so the calls below must hand back that same pointer; a
    // second build would give a different one.
    PaneFixture fixture;
    ASSERT_NE(fixture.pane, nullptr);
    EXPECT_EQ(fixture.filter->CreateSettingsPane(nullptr), fixture.pane);
    for (const auto &copy : fixture.copies)
        EXPECT_EQ(copy->CreateSettingsPane(nullptr), fixture.pane);
    EXPECT_EQ(fixture.pane->objectName(), QStringLiteral("resonancelp_settings_pane"));
    EXPECT_EQ(fixture.pane->windowTitle(), QStringLiteral("Form"));
    auto *reset = fixture.control<QPushButton>("_resetFilterPushButton");
    ASSERT_NE(reset, nullptr);
    // In Qt a child of a window that was never shown is not visible, yet isHidden() is true just
    // for one hidden explicitly. So this proves the button itself was hidden, which isVisible()
    // could not.
    EXPECT_TRUE(reset->isHidden());
    EXPECT_EQ(reset->text(), QStringLiteral("Reset filter"));

    // The high pass uses the same form.
    PaneFixture highPass(QString(), 7);
    EXPECT_EQ(highPass.pane->objectName(), QStringLiteral("resonancelp_settings_pane"));
    // Both fixtures are alive here, so different pointers mean two panes and not one address used
    // twice.
    EXPECT_NE(highPass.pane, fixture.pane);
}

TEST(ResonancePane, CarriesTheTextsAndItemsOfTheForm)
{
    PaneFixture fixture;
    const char *titles[] = {"Modulation between the CutOff and the Depth(Hz)", "Modulation frequency(Hz)",
                            "Cut-off frequency(Hz)", "Filter resonance at cutoff", "Filter order"};
    for (int row = 0; row < 5; ++row) {
        QWidget *slider = fixture.slider(row);
        ASSERT_NE(slider, nullptr) << row;
        // Reading the title through the slider's direct parent also proves that each slider sits
        // in the group box of its own row.
        auto *group = qobject_cast<QGroupBox *>(slider->parentWidget());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QLatin1String(titles[row]));
        QComboBox *mapping = fixture.mappingCombo(row);
        // Seven entries, "NA" and then the numbers up to 6, make the index equal to the effect
        // parameter's number, with 0 for no mapping. The tests that set or read a mapping by index
        // rely on this.
        ASSERT_EQ(mapping->count(), 7);
        EXPECT_EQ(mapping->itemText(0), QStringLiteral("NA"));
        EXPECT_EQ(mapping->itemText(6), QStringLiteral("6"));
        EXPECT_GE(fixture.valueLabel(row)->minimumWidth(), 40);
    }
    auto *group = fixture.control<QGroupBox>("_filterEnabledGroupBox");
    EXPECT_EQ(group->title(), QStringLiteral("Enabled"));
    EXPECT_TRUE(group->isCheckable());
    auto *useBpm = fixture.control<QCheckBox>("_useBpmCheckBox");
    EXPECT_EQ(useBpm->text(), QStringLiteral("Use BPM"));
    EXPECT_EQ(useBpm->layoutDirection(), Qt::RightToLeft);
    // The switch belongs to the rate row, so it must share that row's group box.
    EXPECT_EQ(useBpm->parentWidget(), fixture.slider(LfoRate)->parentWidget());
    EXPECT_EQ(fixture.control<QCheckBox>("_enableNosieAdditionCheckBox")->text(),
              QStringLiteral("Enable noise addition to avoid denormals"));
    // The order matters as much as the texts: the index chosen is the number lfoType() returns, so
    // "Saw oscillator" at 1 gives lfoType() 1.
    const QStringList lfoTypes = {"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator", "No oscillator"};
    auto *lfo = fixture.control<QComboBox>("_lfoTypeComboBox");
    ASSERT_EQ(lfo->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lfo->itemText(i), lfoTypes[i]);
    // Here too the index is what the filter keeps: "180" at index 2 is phaseStep() 2.
    auto *phase = fixture.control<QComboBox>("_phaseDifferenceComboBox");
    ASSERT_EQ(phase->count(), 4);
    EXPECT_EQ(phase->itemText(2), QStringLiteral("180"));
    const QList<QLabel *> labels = fixture.pane->findChildren<QLabel *>();
    const auto hasLabel = [&](const QString &text) {
        return std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->text() == text; });
    };
    EXPECT_TRUE(hasLabel(QStringLiteral("Lfo type:")));
    EXPECT_TRUE(hasLabel(QStringLiteral("Phase difference between channels")));
    EXPECT_TRUE(hasLabel(QStringLiteral("Effect uinique ID")));
}

TEST(ResonancePane, ShowsTheFilterItIsBuiltFor)
{
    // With tempo following on, param2 holds the index of a beat division, so its 7 and its limits
    // 2 and 9 are positions on that scale and not Hertz.
    PaneFixture fixture(QStringLiteral("<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\">"
                                       "<param1 value=\"3000\" min=\"100\" max=\"8000\" mappings=\"2,5\"/>"
                                       "<param2 value=\"7\" min=\"2\" max=\"9\"/>"
                                       "<param3 value=\"2500\" intermediate-points=\"0=0:0.5=0.1:1=1\"/>"
                                       "<param4 value=\"1.5\"/><param5 value=\"2\" mappings=\"3\"/></filter>"));
    EXPECT_FALSE(fixture.control<QGroupBox>("_filterEnabledGroupBox")->isChecked());
    EXPECT_EQ(fixture.control<QComboBox>("_lfoTypeComboBox")->currentIndex(), 2);
    EXPECT_EQ(fixture.control<QComboBox>("_phaseDifferenceComboBox")->currentIndex(), 3);
    EXPECT_FALSE(fixture.control<QCheckBox>("_enableNosieAdditionCheckBox")->isChecked());
    // The XML says nothing about the tempo switch, so this is the state a filter gets without that
    // setting.
    EXPECT_TRUE(fixture.control<QCheckBox>("_useBpmCheckBox")->isChecked());

    // The rate row shows the unit's rate in Hz until its slider first moves.
    const char *labels[] = {"3000.00", "0.20", "2500.00", "1.50", "18dB"};
    // A combo box can show one number, and for a list it is the last: "2,5" on the first row
    // selects 5. Rows without a mapping stay at 0, "NA".
    const int mappings[] = {5, 0, 0, 0, 3};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(fixture.valueLabel(row)->text(), QLatin1String(labels[row])) << row;
        EXPECT_EQ(fixture.mappingCombo(row)->currentIndex(), mappings[row]) << row;
    }

    FloatTripleSlider *rate = fixture.slider(LfoRate);
    // Whole steps keep the rate slider on valid division indexes; the depth row below is
    // continuous.
    EXPECT_TRUE(rate->integerSteps());
    EXPECT_FLOAT_EQ(rate->value(), 7.0f);
    EXPECT_FLOAT_EQ(rate->minimumValue(), 2.0f);
    EXPECT_FLOAT_EQ(rate->maximumValue(), 9.0f);
    FloatTripleSlider *depth = fixture.slider(Depth);
    EXPECT_FALSE(depth->integerSteps());
    EXPECT_FLOAT_EQ(depth->value(), 3000.0f);
    EXPECT_FLOAT_EQ(depth->minimumValue(), 100.0f);
    EXPECT_FLOAT_EQ(depth->maximumValue(), 8000.0f);
    // The three pairs in intermediate-points arrive as three curve points.
    EXPECT_EQ(fixture.slider(Cutoff)->curve().size(), 3);
    // The order slider moves freely although the filter keeps a whole number, as the 2.6 case in
    // the next test shows.
    EXPECT_FALSE(fixture.slider(Order)->integerSteps());
}

TEST(ResonancePane, ControlsReachTheTemplateAndEveryCopy)
{
    // One fixture serves the whole table, so each case starts from the state the one before it
    // left.
    PaneFixture fixture;
    struct Case
    {
        const char *what;
        std::function<void(const PaneFixture &)> act;
        std::function<bool(ZPFilterResonance &)> holds;
    };
    // The order of the cases counts, because Qt's combo and group boxes signal only a change.
    // "Order back to none" needs the mapping to 3 before it, and "switched on" needs the box to be
    // off first. The cursor case expects 2.6 to be cut down to 2, not rounded to 3. QueryUnit()
    // returns true while the filter is switched off, so the last two checks look inverted.
    const Case cases[] = {
        {"no oscillator", [](const PaneFixture &f) { f.control<QComboBox>("_lfoTypeComboBox")->setCurrentIndex(3); },
         [](ZPFilterResonance &r) { return r.lfoType() == 3; }},
        {"saw", [](const PaneFixture &f) { f.control<QComboBox>("_lfoTypeComboBox")->setCurrentIndex(1); },
         [](ZPFilterResonance &r) { return r.lfoType() == 1; }},
        {"180 degrees",
         [](const PaneFixture &f) { f.control<QComboBox>("_phaseDifferenceComboBox")->setCurrentIndex(2); },
         [](ZPFilterResonance &r) { return r.phaseStep() == 2; }},
        {"noise off", [](const PaneFixture &f) { f.control<QCheckBox>("_enableNosieAdditionCheckBox")->click(); },
         [](ZPFilterResonance &r) { return !r.noiseAddition(); }},
        {"order to effect parameter 3", [](const PaneFixture &f) { f.mappingCombo(Order)->setCurrentIndex(3); },
         [](ZPFilterResonance &r) { return r.getEffectParamsOf(Order) == QVector<int>{3}; }},
        {"order back to none", [](const PaneFixture &f) { f.mappingCombo(Order)->setCurrentIndex(0); },
         [](ZPFilterResonance &r) { return r.getEffectParamsOf(Order).isEmpty(); }},
        {"order cursor at 2.6",
         [](const PaneFixture &f) { f.slider(Order)->setCursorValue(2.6f); },
         [](ZPFilterResonance &r) { return r.GetParam(Order) == 2.0f; }},
        {"cutoff limits and curve",
         [](const PaneFixture &f) {
             // Emitting the slider's own signal delivers value, limits and curve in one step, as
             // the pane's connections would receive them, without simulating a drag.
             emit f.slider(Cutoff)->signalChangeValue(800.0f, 100.0f, 5000.0f, 6, {{0, 0}, {0.5, 0.2}, {1, 1}});
         },
         [](ZPFilterResonance &r) {
             // Exact comparison is fine here: 800, 100 and 5000 have exact float values and are
             // stored, not computed.
             return r.GetParam(Cutoff) == 800.0f && r.paramRow(Cutoff).min == 100.0f &&
                    r.paramRow(Cutoff).max == 5000.0f && r.curve(Cutoff).size() == 3;
         }},
        {"switched off", [](const PaneFixture &f) { f.control<QGroupBox>("_filterEnabledGroupBox")->setChecked(false); },
         [](ZPFilterResonance &r) { return r.QueryUnit(); }},
        {"switched on", [](const PaneFixture &f) { f.control<QGroupBox>("_filterEnabledGroupBox")->setChecked(true); },
         [](ZPFilterResonance &r) { return !r.QueryUnit(); }},
    };
    for (const Case &c : cases) {
        c.act(fixture);
        // The template and its copies are checked after each action, so a control wired to the
        // template alone fails at once, and the message tells which kind of filter missed it.
        for (ZPFilterResonance *filter : fixture.resonances())
            EXPECT_TRUE(c.holds(*filter)) << c.what << (filter->isCopy() ? " (copy)" : " (template)");
    }
    // The label names the slope for the kept order 2, the same "18dB" a file with value 2 shows.
    EXPECT_EQ(fixture.valueLabel(Order)->text(), QStringLiteral("18dB"));
    EXPECT_EQ(fixture.valueLabel(Cutoff)->text(), QStringLiteral("800.00"));
}

TEST(ResonancePane, SwitchingOffGreysOutTheControls)
{
    PaneFixture fixture;
    // Unchecking a checkable QGroupBox disables its children, and that passes down to nested
    // widgets. The checks below thus hold only while the rows, with the "Use BPM" box in one of
    // them, lie inside this group box.
    fixture.control<QGroupBox>("_filterEnabledGroupBox")->setChecked(false);
    EXPECT_FALSE(fixture.control<QComboBox>("_lfoTypeComboBox")->isEnabled());
    EXPECT_FALSE(fixture.slider(Cutoff)->isEnabled());
    EXPECT_FALSE(fixture.control<QCheckBox>("_useBpmCheckBox")->isEnabled());
}

TEST(ResonancePane, UseBpmSwitchesTheRateRowBetweenHertzAndDivisions)
{
    PaneFixture fixture(QStringLiteral("<filter><param2 value=\"7\"/></filter>"));
    test::PlanarBlock block(256);
    // The tempo gives a rate only once audio has been processed; before that the row reads 0.20,
    // as in ShowsTheFilterItIsBuiltFor. Division 7 is "1/4", one cycle a beat: 90 / 60 = 1.5 Hz.
    for (ZPFilterResonance *filter : fixture.resonances())
        filter->Process(block.channels, block.channels, 256); // 90 BPM "1/4": 1.5 Hz
    auto *useBpm = fixture.control<QCheckBox>("_useBpmCheckBox");
    FloatTripleSlider *rate = fixture.slider(LfoRate);

    useBpm->click();
    for (ZPFilterResonance *filter : fixture.resonances())
        EXPECT_FALSE(filter->followsTempo());
    EXPECT_FALSE(rate->integerSteps());
    // The free rate starts from the one in use, so the modulation does not jump when the switch
    // goes off.
    EXPECT_FLOAT_EQ(rate->value(), 1.5f); // the last tempo-derived rate
    rate->setCursorValue(4.0f);
    EXPECT_EQ(fixture.valueLabel(LfoRate)->text(), QStringLiteral("4.00"));
    for (ZPFilterResonance *filter : fixture.resonances())
        EXPECT_FLOAT_EQ(filter->GetParam(LfoRate), 4.0f);

    useBpm->click();
    for (ZPFilterResonance *filter : fixture.resonances())
        EXPECT_TRUE(filter->followsTempo());
    EXPECT_TRUE(rate->integerSteps());
    // The division is kept apart from the free rate: 4 Hz was set meanwhile, yet 7 comes back.
    EXPECT_FLOAT_EQ(rate->value(), 7.0f);
    // On the division scale 9 is "1/8", two cycles a beat.
    rate->setCursorValue(9.0f);
    EXPECT_EQ(fixture.valueLabel(LfoRate)->text(), QStringLiteral("1/8"));
    for (ZPFilterResonance *filter : fixture.resonances()) {
        EXPECT_EQ(filter->beatDivisionIndex(), 9);
        // GetParam gives Hertz in both modes: 90 / 60 * 2 = 3. No block is processed after the
        // slider moves, so the move itself must work out the new rate.
        EXPECT_FLOAT_EQ(filter->GetParam(LfoRate), 3.0f); // "1/8" at 90 BPM
    }
}

TEST(ResonancePane, ARefreshEchoesNothingBack)
{
    // Row 1 driven by effect parameters 1 and 2, the rate on division 7: the
    // pane's refresh on "Use BPM" leaves both as they are.
    PaneFixture fixture(QStringLiteral("<filter><param1 value=\"3000\" mappings=\"1,2\"/>"
                                       "<param2 value=\"7\" mappings=\"4\"/></filter>"));
    // The combo box shows just the 2 of "1,2". If a refresh sent that back as a user's choice, the
    // list would shrink to {2}, which the check on getEffectParamsOf(Depth) would catch.
    EXPECT_EQ(fixture.mappingCombo(Depth)->currentIndex(), 2);
    auto *useBpm = fixture.control<QCheckBox>("_useBpmCheckBox");
    // Two clicks go to Hertz and back, which refreshes the rate row in each mode and ends where
    // the test began.
    useBpm->click();
    useBpm->click();
    for (ZPFilterResonance *filter : fixture.resonances()) {
        EXPECT_EQ(filter->getEffectParamsOf(Depth), QVector<int>({1, 2}));
        EXPECT_EQ(filter->getEffectParamsOf(LfoRate), QVector<int>({4}));
        EXPECT_EQ(filter->beatDivisionIndex(), 7);
        EXPECT_FLOAT_EQ(filter->GetParam(Depth), 3000.0f);
    }
}

TEST(ResonancePane, AFileWithAFreeRateShowsUseBpmOff)
{
    ZPFilterResonance source(44100.0f, 2, 0);
    // The switch goes off before the rate is set, so 2.5 is entered as a free rate and not as a
    // division.
    source.receiveUseBPM(false);
    source.SetParam(LfoRate, 2.5f);
    // Saving and loading again shows that the XML carries both the switch and the free rate.
    PaneFixture fixture(test::savedXml(source));
    EXPECT_FALSE(fixture.control<QCheckBox>("_useBpmCheckBox")->isChecked());
    EXPECT_FALSE(fixture.slider(LfoRate)->integerSteps());
    EXPECT_FLOAT_EQ(fixture.slider(LfoRate)->value(), 2.5f);
    fixture.control<QCheckBox>("_useBpmCheckBox")->click();
    for (ZPFilterResonance *filter : fixture.resonances())
        EXPECT_TRUE(filter->followsTempo());
}

TEST(ResonancePane, CopiesOutlivingTheTemplateLeaveThePaneAlone)
{
    PaneFixture fixture;
    // QPointer turns null when the widget is destroyed; the fixture's plain pointer could not show
    // that.
    QPointer<QWidget> pane = fixture.pane;
    // The template owns the pane and takes it along, while the copies live on.
    fixture.filter.reset();
    EXPECT_TRUE(pane.isNull());
    auto &copy = *qobject_cast<ZPFilterResonance *>(fixture.copies[0].get());
    // With the pane gone the slots are called directly. They must work without any widget to
    // refresh.
    copy.receiveParam3Changed(500.0f, 20.0f, 20000.0f, 1, {});
    copy.receiveUseBPM(false);
    EXPECT_FLOAT_EQ(copy.GetParam(Cutoff), 500.0f);
    // A copy only passes on the template's pane and never builds one, so nothing is left to
    // return.
    EXPECT_EQ(copy.CreateSettingsPane(nullptr), nullptr);
}

TEST(ResonancePane, ACopyOfAFilterWhosePaneWasDeletedConnectsNothing)
{
    PaneFixture fixture;
    // The filter must notice a deletion it did not make itself, or the duplicate below would
    // connect to a dangling pointer.
    delete fixture.pane; // a settings page that took the pane over went away
    std::unique_ptr<ZPFilterBase> late(ZPFilterBase::DuplicateFilterInstance(fixture.filter.get()));
    // Null again, since asking a copy does not trigger a build; asking the template does, as the
    // next test shows.
    EXPECT_EQ(late->CreateSettingsPane(nullptr), nullptr);
    qobject_cast<ZPFilterResonance *>(late.get())->receiveParam1Changed(700.0f, 20.0f, 19980.0f, 1, {});
    EXPECT_FLOAT_EQ(late->GetParam(Depth), 700.0f);
}

// The pane waits until it is asked for; copies made before then follow it once
// it is built, and again when a page deleted it and the template built it anew.
TEST(ResonancePane, CopiesMadeBeforeThePaneJoinItWhenItIsBuilt)
{
    // The filters are made by hand so that the copy exists before the first request for a pane.
    std::unique_ptr<ZPFilterBase> filter(ZPFilterBase::CreateFilterInstance(6, 44100.0f, 2));
    std::unique_ptr<ZPFilterBase> early(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    auto lfoTypeOf = [](const std::unique_ptr<ZPFilterBase> &f) { return qobject_cast<ZPFilterResonance *>(f.get())->lfoType(); };
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    // Each later step picks an index other than the last one, because an unchanged index sends no
    // signal.
    pane->findChild<QComboBox *>(QStringLiteral("_lfoTypeComboBox"))->setCurrentIndex(0);
    EXPECT_EQ(lfoTypeOf(filter), 0);
    EXPECT_EQ(lfoTypeOf(early), 0);

    delete pane;
    // This copy is made between two panes, when the template has had one but holds none.
    std::unique_ptr<ZPFilterBase> between(ZPFilterBase::DuplicateFilterInstance(filter.get()));
    QWidget *rebuilt = filter->CreateSettingsPane(nullptr);
    ASSERT_NE(rebuilt, nullptr);
    // The early copy must have dropped the deleted pane and taken up the new one.
    EXPECT_EQ(early->CreateSettingsPane(nullptr), rebuilt);
    rebuilt->findChild<QComboBox *>(QStringLiteral("_lfoTypeComboBox"))->setCurrentIndex(1);
    // The list holds pointers because a unique_ptr cannot be copied into it.
    for (const auto *f : {&filter, &early, &between})
        EXPECT_EQ(lfoTypeOf(*f), 1);

    // The template's next build must not connect to this destroyed copy, while the remaining one
    // still joins.
    early.reset(); // a copy gone before the next build is left out of it
    delete rebuilt;
    rebuilt = filter->CreateSettingsPane(nullptr);
    rebuilt->findChild<QComboBox *>(QStringLiteral("_lfoTypeComboBox"))->setCurrentIndex(2);
    EXPECT_EQ(lfoTypeOf(between), 2);
}

} // namespace
} // namespace dj::audio
