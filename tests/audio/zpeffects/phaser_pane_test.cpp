// The phaser's settings pane: its form, the fill from the filter, edits that
// reach the template and every copy, quiet refills, and copies on other
// threads or outliving their template.

#include "audio/zpeffects/float_triple_slider.h"
#include "audio/zpeffects/zpfilter_phaser.h"
#include "tests/audio/zpeffects/filter_test_support.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dj::audio {
namespace {

// A template with its pane and two deck copies made after it.
struct PaneFamily
{
    // The body relies on phaser having been made by its member initializer. The XML goes in before
    // the pane is built, so the first fill of the widgets shows the loaded values. The copies are
    // made last, when the template already has its pane. An empty string skips the loading and
    // leaves the factory settings.
    explicit PaneFamily(const QString &xml = QString())
    {
        if (!xml.isEmpty())
            test::loadXml(*phaser, xml);
        // The pane and the form are kept as plain observers and not owned here: both dangle once
        // phaser is reset.
        pane = phaser->CreateSettingsPane(nullptr);
        form = phaser->paneForm();
        for (auto &copy : copies)
            copy.reset(static_cast<ZPFilterPhaser *>(ZPFilterBase::DuplicateFilterInstance(phaser.get())));
    }

    // Every filter of the family passes `check`.
    bool all(const std::function<bool(ZPFilterPhaser &)> &check) const
    {
        // Stops at the first filter that fails, so a false result does not tell which of the three
        // it was.
        return check(*phaser) && check(*copies[0]) && check(*copies[1]);
    }
    // Rows count from 1, as in the widget names, while params and the filter's GetParam, paramRow
    // and curve count from 0: label(3) reads params[2], the row that goes with GetParam(2).
    QString label(int row) const { return form->params[row - 1].valueLabel->text(); }
    FloatTripleSlider *slider(int row) const { return form->params[row - 1].slider; }
    // The user moves the value cursor of `row`.
    void moveSlider(int row, float value) { slider(row)->setCursorValue(value); }

    // Members are destroyed in reverse order, so by default the copies go first and the template
    // last. A test that needs the other order has to reset phaser itself.
    std::unique_ptr<ZPFilterPhaser> phaser = std::make_unique<ZPFilterPhaser>(44100.0f, 2);
    QWidget *pane = nullptr;
    Ui_phaser_settings_pane *form = nullptr;
    std::unique_ptr<ZPFilterPhaser> copies[2];
};

TEST(PhaserPane, TheFormCarriesItsNamesAndTexts)
{
    PaneFamily family;
    // Fatal on purpose, since the lines below dereference the pane.
    ASSERT_NE(family.pane, nullptr);
    EXPECT_EQ(family.pane->objectName(), QStringLiteral("phaser_settings_pane"));
    EXPECT_EQ(family.pane->windowTitle(), QStringLiteral("Form"));
    const char *titles[] = {"Modulation range",
                            "Modulation frequency (Hz)",
                            "Amount of feedback",
                            "Amount of feedforward (modulation output)",
                            "Amount of blend (modulation input)",
                            "Low pass amount in feedback",
                            "Crosschannel amount of processed samples",
                            "Amount of effect(Wetness)",
                            "Number of phaser stages"};
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const PaneParamRow &row = family.form->params[n - 1];
        EXPECT_EQ(row.groupBox->title(), QString::fromLatin1(titles[n - 1]));
        // The lookup by object name must give the very widget the form row points to, so code that
        // searches the pane by name and code that uses the form work on the same objects. For n =
        // 1 the name is _param1HorizontalSlider.
        EXPECT_EQ(family.pane->findChild<FloatTripleSlider *>(QStringLiteral("_param%1HorizontalSlider").arg(n)),
                  row.slider);
        EXPECT_EQ(family.pane->findChild<QLabel *>(QStringLiteral("_param%1ValueLabel").arg(n)), row.valueLabel);
        auto *combo = family.pane->findChild<QComboBox *>(QStringLiteral("_param%1UIDComboBox").arg(n));
        ASSERT_EQ(combo, row.uidComboBox);
        // Seven entries are NA plus six numbers, so an item's index equals the effect ID it stands
        // for, and index 0 means no mapping. The fill and edit tests below depend on this.
        EXPECT_EQ(combo->count(), 7);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("NA"));
        EXPECT_EQ(combo->itemText(6), QStringLiteral("6"));
        EXPECT_EQ(row.uidLabel->text(), QStringLiteral("Effect uinique ID"));
    }
    struct Combo
    {
        const char *name;
        QStringList items;
    };
    const Combo combos[] = {
        {"_lfoTypeComboBox",
         {"Sinusoidal oscillator", "Saw oscillator", "Triangular oscillator", "No oscillator"}},
        {"_phaseDifferenceComboBox", {"0", "90", "180", "270"}},
    };
    for (const Combo &c : combos) {
        auto *combo = family.pane->findChild<QComboBox *>(QString::fromLatin1(c.name));
        ASSERT_NE(combo, nullptr) << c.name;
        // Comparing the whole list also pins the order, which matters because the filter receives
        // the index and not the text: "No oscillator" has to stay at index 3.
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        EXPECT_EQ(items, c.items);
    }
    EXPECT_EQ(family.form->lfoControls.lfoTypeLabel->text(), QStringLiteral("Lfo type:"));
    EXPECT_EQ(family.form->lfoControls.phaseLabel->text(), QStringLiteral("Phase difference between channels"));
    EXPECT_EQ(family.form->_enableNosieAdditionCheckBox->text(),
              QStringLiteral("Enable noise addition to avoid denormals"));
    EXPECT_EQ(family.form->_useBpmCheckBox->text(), QStringLiteral("Use BPM"));
    EXPECT_TRUE(family.form->_useBpmCheckBox->isChecked());
    // The check box sits inside the group box of row 2, the rate row, whose meaning it switches.
    EXPECT_EQ(family.form->_useBpmCheckBox->parentWidget(), family.form->params[1].groupBox);
    EXPECT_EQ(family.form->_filterEnabledGroupBox->title(), QStringLiteral("Enabled"));
    EXPECT_TRUE(family.form->_filterEnabledGroupBox->isCheckable());
    EXPECT_EQ(family.form->_resetFilterPushButton->text(), QStringLiteral("Reset filter"));
    // The pane has not been shown, so isVisible() would be false for all its widgets. isHidden()
    // is true here because this button was hidden explicitly.
    EXPECT_TRUE(family.form->_resetFilterPushButton->isHidden());
}

TEST(PhaserPane, BuiltOnceAndSharedByTheCopies)
{
    PaneFamily family;
    // A second call must return the existing pane rather than build another, or the template would
    // end up with two sets of widgets to keep in step.
    EXPECT_EQ(family.phaser->CreateSettingsPane(nullptr), family.pane);
    for (auto &copy : family.copies) {
        EXPECT_EQ(copy->CreateSettingsPane(nullptr), family.pane);
        EXPECT_EQ(copy->paneForm(), family.form);
    }
}

TEST(PhaserPane, FillsFromTheFilter)
{
    // The stage count comes from the number-of-stages attribute, while param9 gives just its
    // limits. Row 9 below therefore expects the value 7 within 2 to 9.
    PaneFamily family(QStringLiteral(
        "<filter enabled=\"0\" lfo-type=\"2\" phase=\"3\" noise-addition=\"0\" number-of-stages=\"7\">"
        "<param1 value=\"0.8\" mappings=\"2,5\"/><param2 value=\"6\" min=\"2\" max=\"10\"/>"
        "<param3 value=\"0.25\" min=\"0.1\" max=\"0.9\" intermediate-points=\"0=0:0.5=0.2:1=1\"/>"
        "<param4 value=\"0.707107\" mappings=\"3\"/><param9 min=\"2\" max=\"9\"/></filter>"));
    const Ui_phaser_settings_pane &form = *family.form;
    EXPECT_FALSE(form._filterEnabledGroupBox->isChecked());
    EXPECT_EQ(form._lfoTypeComboBox->currentIndex(), 2);
    EXPECT_EQ(form._phaseDifferenceComboBox->currentIndex(), 3);
    EXPECT_FALSE(form._enableNosieAdditionCheckBox->isChecked());

    struct Row
    {
        // Counted from 1 like the rows of PaneFamily; a mapping of 0 stands for the NA entry.
        int row;
        const char *label;
        int mapping;
        float value;
        float min;
        float max;
        bool integer;
    };
    const Row rows[] = {
        {1, "0.80", 5, 0.8f, 0.0f, 1.0f, false}, // mapped to 2 and 5: the highest shows
        {2, "1.00", 0, 6.0f, 2.0f, 10.0f, true}, // the rate in Hz until the slider moves; the slider holds the division
        {3, "0.25", 0, 0.25f, 0.1f, 0.9f, false},
        {4, "0.71", 3, 0.707107f, 0.0f, 1.0f, false},
        {6, "0.00", 0, 0.0f, 0.0f, 0.9999f, false}, // missing in the file: the factory minimum
        {9, "7", 0, 7.0f, 2.0f, 9.0f, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(family.label(r.row), QString::fromLatin1(r.label));
        EXPECT_EQ(form.params[r.row - 1].uidComboBox->currentIndex(), r.mapping);
        // For row 2 this is the division index 6, although the label of the same row reads 1.00 at
        // this point.
        EXPECT_FLOAT_EQ(family.slider(r.row)->value(), r.value);
        EXPECT_FLOAT_EQ(family.slider(r.row)->minimumValue(), r.min);
        EXPECT_FLOAT_EQ(family.slider(r.row)->maximumValue(), r.max);
        EXPECT_EQ(family.slider(r.row)->integerSteps(), r.integer);
    }
    // The text "0=0:0.5=0.2:1=1" holds three points, parted by colons.
    EXPECT_EQ(family.slider(3)->curve().size(), 3);
}

// The edits run in order on one family and build on each other: "mapping removed" needs the
// mapping set before it, and "rate slider" needs "Use BPM off", because until then row 2 takes
// division indexes.
TEST(PhaserPane, EditsReachTheTemplateAndEveryCopy)
{
    PaneFamily family;
    Ui_phaser_settings_pane &form = *family.form;
    struct Edit
    {
        const char *what;
        std::function<void()> edit;
        // Runs on the template and on both copies. QueryUnit() is true for a disabled filter, so
        // "disabled" expects true and "enabled" expects false.
        std::function<bool(ZPFilterPhaser &)> check;
    };
    const Edit edits[] = {
        {"LFO type", [&] { form._lfoTypeComboBox->setCurrentIndex(3); },
         [](ZPFilterPhaser &f) { return f.lfoType() == 3; }},
        {"phase difference", [&] { form._phaseDifferenceComboBox->setCurrentIndex(2); },
         [](ZPFilterPhaser &f) { return f.phaseStep() == 2; }},
        {"noise addition", [&] { form._enableNosieAdditionCheckBox->setChecked(false); },
         [](ZPFilterPhaser &f) { return !f.noiseAddition(); }},
        {"mapping", [&] { form.params[3].uidComboBox->setCurrentIndex(3); },
         [](ZPFilterPhaser &f) { return f.getEffectParamsOf(3) == QVector<int>{3}; }},
        {"mapping removed", [&] { form.params[3].uidComboBox->setCurrentIndex(0); },
         [](ZPFilterPhaser &f) { return f.getEffectParamsOf(3).isEmpty(); }},
        {"feedback limits and curve",
         [&] { emit family.slider(3)->signalChangeValue(0.75f, 0.1f, 0.8f, 1, {{0, 0}, {0.3, 0.5}, {1, 1}}); },
         [](ZPFilterPhaser &f) {
             // Exact comparison works here because the same float literals travel through the
             // signal without arithmetic.
             return f.GetParam(2) == 0.75f && f.paramRow(2).min == 0.1f && f.paramRow(2).max == 0.8f &&
                 f.curve(2).size() == 3;
         }},
        {"stage slider", [&] { family.moveSlider(9, 8.0f); },
         [](ZPFilterPhaser &f) { return f.stageCount() == 8; }},
        {"division slider", [&] { family.moveSlider(2, 7.0f); },
         [](ZPFilterPhaser &f) { return f.beatDivisionIndex() == 7 && f.GetParam(1) == 1.5f; }},
        {"Use BPM off", [&] { form._useBpmCheckBox->click(); },
         [](ZPFilterPhaser &f) { return !f.paramRow(1).beatDivision; }},
        {"rate slider", [&] { family.moveSlider(2, 3.5f); },
         [](ZPFilterPhaser &f) { return f.GetParam(1) == 3.5f; }},
        {"disabled", [&] { form._filterEnabledGroupBox->setChecked(false); },
         [](ZPFilterPhaser &f) { return f.QueryUnit(); }},
        {"enabled", [&] { form._filterEnabledGroupBox->setChecked(true); },
         [](ZPFilterPhaser &f) { return !f.QueryUnit(); }},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        // No event loop runs between the edit and its check. In this single thread an edit
        // therefore has to arrive in all three filters before the setter returns.
        e.edit();
        EXPECT_TRUE(family.all(e.check));
    }
    EXPECT_EQ(family.label(3), QStringLiteral("0.75"));
    EXPECT_EQ(family.label(9), QStringLiteral("8"));
    // Row 2 shows hertz again because the "Use BPM off" step came before the last move of its
    // slider.
    EXPECT_EQ(family.label(2), QStringLiteral("3.50"));
}

TEST(PhaserPane, UseBpmTurnsTheRateRowIntoDivisionsAndBack)
{
    PaneFamily family(QStringLiteral("<filter><param2 value=\"4\" min=\"1\" max=\"9\"/></filter>"));
    EXPECT_EQ(family.label(2), QStringLiteral("1.00")); // Hz right after the build

    family.form->_useBpmCheckBox->click(); // off: a free rate over 0..20 Hz
    EXPECT_FALSE(family.slider(2)->integerSteps());
    // The slider takes over the 1.00 Hz that the label showed, not the index 4 it held a moment
    // ago.
    EXPECT_FLOAT_EQ(family.slider(2)->value(), 1.0f);
    family.moveSlider(2, 2.25f);
    EXPECT_EQ(family.label(2), QStringLiteral("2.25"));

    family.form->_useBpmCheckBox->click(); // on: whole divisions, the index kept
    EXPECT_TRUE(family.slider(2)->integerSteps());
    // The index 4 from the XML returns even though the free rate has moved to 2.25 meanwhile: the
    // two values are stored apart, and so are the limits 1 and 9.
    EXPECT_FLOAT_EQ(family.slider(2)->value(), 4.0f);
    EXPECT_FLOAT_EQ(family.slider(2)->minimumValue(), 1.0f);
    EXPECT_FLOAT_EQ(family.slider(2)->maximumValue(), 9.0f);
    family.moveSlider(2, 7.0f);
    EXPECT_EQ(family.label(2), QStringLiteral("1/4"));
    // Switching row 2 must not disturb the stage row, which keeps whole steps in either mode.
    EXPECT_TRUE(family.slider(9)->integerSteps());
}

TEST(PhaserPane, AFilterReadWithAFreeRateShowsUseBpmOff)
{
    // With use-bpm off, the value of param2 is a rate in hertz. With it on, as in the test above,
    // the same attribute is a division index.
    PaneFamily family(QStringLiteral("<filter use-bpm=\"0\"><param2 value=\"2.5\"/></filter>"));
    EXPECT_FALSE(family.form->_useBpmCheckBox->isChecked());
    EXPECT_FALSE(family.slider(2)->integerSteps());
    EXPECT_FLOAT_EQ(family.slider(2)->value(), 2.5f);
    EXPECT_TRUE(family.all([](ZPFilterPhaser &f) { return !f.paramRow(1).beatDivision && f.GetParam(1) == 2.5f; }));
}

TEST(PhaserPane, ARefillSendsNothingBackToTheFilters)
{
    PaneFamily family(QStringLiteral("<filter><param1 value=\"0.6\" mappings=\"1,2\"/>"
                                     "<param2 value=\"6\" min=\"0\" max=\"10\"/></filter>"));
    // The spy counts from here on, so signals sent while the pane was built do not matter.
    QSignalSpy reports(family.slider(2), &FloatTripleSlider::signalChangeValue);
    // Two clicks switch to the free rate and back, so row 2 is refilled twice and ends in its
    // starting mode.
    for (int refill = 0; refill < 2; ++refill)
        family.form->_useBpmCheckBox->click();
    // A report during a refill would be taken for a user's edit and written into the filters.
    EXPECT_EQ(reports.count(), 0);
    // The list {1, 2} is the sensitive part: the combo box can show just one ID, so writing its
    // index back could lose the other.
    EXPECT_TRUE(family.all([](ZPFilterPhaser &f) {
        return f.getEffectParamsOf(0) == QVector<int>({1, 2}) && f.beatDivisionIndex() == 6 &&
            f.paramRow(1).beatDivision;
    }));
    EXPECT_EQ(family.form->params[0].uidComboBox->currentIndex(), 2);
}

TEST(PhaserPane, UncheckingEnabledGreysOutTheControls)
{
    PaneFamily family;
    family.pane->show();
    // Qt disables the children of a checkable group box while it is unchecked. The probes include
    // the Use BPM box, which lies one group box deeper, inside row 2.
    family.form->_filterEnabledGroupBox->setChecked(false);
    EXPECT_FALSE(family.slider(1)->isEnabled());
    EXPECT_FALSE(family.form->_lfoTypeComboBox->isEnabled());
    EXPECT_FALSE(family.form->_useBpmCheckBox->isEnabled());
    family.form->_filterEnabledGroupBox->setChecked(true);
    EXPECT_TRUE(family.slider(9)->isEnabled());
}

TEST(PhaserPane, ACopyOnADeckThreadLeavesThePaneToTheTemplate)
{
    PaneFamily family;
    QThread deck;
    // The thread's event loop has to run, because calls queued for the copy are delivered there.
    deck.start();
    ZPFilterPhaser *copy = family.copies[0].get();
    // Qt lets an object be moved only from the thread it currently lives in, which is still this
    // one.
    copy->moveToThread(&deck);
    // A visible hand-over: Qt's event queue, which delivers the pane's calls, is not instrumented.
    test::runInThreadOf(copy, [] {});

    family.moveSlider(1, 0.9f);
    EXPECT_EQ(family.label(1), QStringLiteral("0.90"));
    // The label changes at once, but the copy gets the edit through the deck thread's queue, so
    // its value has to be waited for.
    EXPECT_TRUE(test::waitFor([&] { return copy->GetParam(0) == 0.9f; }));

    // Changes made on the copy itself stay there: the label keeps 0.90 and row 2 keeps whole
    // steps. The reads that follow rely on runInThreadOf returning after the lambda has run.
    test::runInThreadOf(copy, [copy] {
        copy->receiveParam1Changed(0.1f, 0.0f, 1.0f, 1, {});
        copy->receiveUseBPM(false);
    });
    EXPECT_FLOAT_EQ(copy->GetParam(0), 0.1f);
    EXPECT_EQ(family.label(1), QStringLiteral("0.90"));
    EXPECT_TRUE(family.slider(2)->integerSteps());

    QThread *main = QThread::currentThread();
    // The way back must start on the deck thread, and before quit(), since no loop would be left
    // to run the move. Afterwards family can destroy the copy on this thread.
    test::runInThreadOf(copy, [copy, main] { copy->moveToThread(main); });
    deck.quit();
    // Destroying a QThread that is still running is fatal, so the end is awaited before deck
    // leaves scope.
    deck.wait();
}

TEST(PhaserPane, CopiesOutliveTheirTemplateSafely)
{
    PaneFamily family;
    family.phaser.reset(); // the pane goes with its template
    ZPFilterPhaser &copy = *family.copies[0];
    // These calls now run with no pane behind them and must still change the copy's own values.
    copy.receiveParam1Changed(0.3f, 0.0f, 1.0f, 1, {});
    copy.receiveUseBPM(false);
    EXPECT_FLOAT_EQ(copy.GetParam(0), 0.3f);
    // An orphaned copy returns null instead of building a pane of its own, so callers have to
    // expect that. A duplicate made from it behaves the same way.
    EXPECT_EQ(copy.CreateSettingsPane(nullptr), nullptr);
    std::unique_ptr<ZPFilterBase> late(ZPFilterBase::DuplicateFilterInstance(&copy));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->CreateSettingsPane(nullptr), nullptr);
}

} // namespace
} // namespace dj::audio
