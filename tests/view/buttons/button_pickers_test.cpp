// The drop-down pickers of the skin buttons: what the engine's reports show in
// them without sending anything, and what a user's choice sends.
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/custom_popup_box.h"

#include <QSignalSpy>

using dj::test::ButtonTest;
using dj::view::button_view;
using dj::view::SuperBox;

namespace {

// A picker button built as the deck panel builds it, with the errors it reports.
struct Picker : dj::test::WiredButton
{
    // The base class has built the button by the time errors is initialised, so the spy can attach
    // to it and catches refusals from the first choice on.
    explicit Picker(const QString &definition)
        : WiredButton(definition, true)
        , errors(button, &button_view::send_error)
    {
        button->resize(40, 40);
    }
    // Valid only for a definition that gives the button a picker, since the result of picker() is
    // used without a check.
    SuperBox *box() const { return button->picker()->box(); }
    QStringList texts() const
    {
        QStringList list;
        for (int row = 0; row < box()->count(); ++row)
            list << box()->itemText(row);
        return list;
    }
    // A choice of the user: the box moves without the picker's program change.
    void choose(const QString &text) { box()->setCurrentIndex(box()->findText(text)); }

    // One entry per refused choice. The third argument of each, at index 2, holds the UIDJError.
    QSignalSpy errors;
};

const QString kDeckMode = QStringLiteral("deck/top/deck2;2;set_deck_mode;1;;;;;;;;");
const QString kTrackPlayer = QStringLiteral("Track Player");
const QString kGridEdit = QStringLiteral("Edit beat grid");
const QString kExternal = QStringLiteral("External Source");
const QString kSampler = QStringLiteral("Sampler");

// Ids are given in list order from 0, and slotList holds one effect id per slot, starting with
// slot 1. With Echo, Flanger and Reverb, {0, 2} puts Echo in slot 1 and Reverb in slot 2.
dj::AUDIOEffects effects(std::initializer_list<const char *> names, QVector<int> slotList)
{
    dj::AUDIOEffects list;
    int id = 0;
    for (const char *name : names) {
        dj::AUDIOEffectInfo effect;
        effect.id = id++;
        effect.name = QLatin1String(name);
        list.effects.append(effect);
    }
    list.slotEffects = slotList;
    return list;
}

} // namespace

// Each case gets a new picker, brings it to the starting mode and then makes one choice. Editing
// the grid and returning from it is allowed on a playing deck, while a change to or from the
// external source or to the sampler is refused.
TEST_F(ButtonTest, DeckModeChoicesAreSentOrRefusedWhileTheDeckPlays)
{
    struct Case
    {
        bool playing;
        QString from; // the mode shown before, chosen by the user
        QString pick;
        dj::UIActionEnum sent; // UI_NOTHING: refused
        double number;
        QString refusal;
        QString shownAfter;
    };
    const Case cases[] = {
        {false, kTrackPlayer, kExternal, dj::UI_SET_DECK_MODE, 2, QString(), kExternal},
        {true, kTrackPlayer, kExternal, dj::UI_NOTHING, 0,
         QStringLiteral("Deck 2 playing. Stop deck to switch to external source!"), kTrackPlayer},
        {false, kTrackPlayer, kSampler, dj::UI_SET_DECK_MODE, 1, QString(), kSampler},
        {true, kTrackPlayer, kSampler, dj::UI_NOTHING, 0,
         QStringLiteral("Deck 2 playing. Stop deck to switch to sampler!"), kTrackPlayer},
        {true, kTrackPlayer, kGridEdit, dj::UI_SHOW_GRID_EDIT, 1, QString(), kGridEdit},
        {true, kGridEdit, kTrackPlayer, dj::UI_SET_DECK_MODE, 0, QString(), kTrackPlayer},
        {false, kSampler, kTrackPlayer, dj::UI_SET_DECK_MODE, 0, QString(), kTrackPlayer},
        {true, kExternal, kTrackPlayer, dj::UI_NOTHING, 0,
         QStringLiteral("Deck 2 playing. Stop deck to switch to track player!"), kExternal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.from + QStringLiteral(" -> ") + c.pick).toStdString());
        Picker p(kDeckMode);
        ASSERT_EQ(p.texts(), (QStringList{kTrackPlayer, kGridEdit, kExternal, kSampler}));
        // The starting mode has to be chosen before the deck is reported as playing, because a
        // playing deck would refuse to enter some of them.
        p.choose(c.from);
        // A play state of 0 means playing and 1 means stopped.
        p.report(dj::AUDIO_PLAY_STATE, 2, c.playing ? 0 : 1);
        // Reaching the starting mode may itself have sent an action, which must not be counted
        // with the choice under test.
        p.recorder.sent.clear();
        p.choose(c.pick);
        // After a refusal the box goes back to the mode it showed before, so the picker does not
        // claim a mode the deck is not in.
        EXPECT_EQ(p.box()->currentText(), c.shownAfter);
        if (c.sent == dj::UI_NOTHING) {
            EXPECT_TRUE(p.recorder.sent.empty());
            ASSERT_EQ(p.errors.count(), 1);
            // Index 2 is the third argument of send_error, the one that carries the error record.
            const auto error = p.errors.at(0).at(2).value<dj::UIDJError>();
            EXPECT_EQ(error.text, c.refusal);
            EXPECT_EQ(error.priority, 95);
            EXPECT_EQ(error.channel, 2);
            continue;
        }
        EXPECT_EQ(p.errors.count(), 0);
        ASSERT_EQ(p.recorder.sent.size(), 1u);
        EXPECT_EQ(p.recorder.sent[0].action, c.sent);
        EXPECT_EQ(p.recorder.sent[0].channel, 2);
        EXPECT_EQ(p.recorder.sent[0].value.kind, dj::CV_SET);
        // The mode numbers are 0 for the track player, 1 for the sampler and 2 for the external
        // source. Editing the grid is no deck mode: it has its own action, sent with 1.
        EXPECT_EQ(p.recorder.sent[0].value.value, c.number);
    }
}

TEST_F(ButtonTest, DeckModeReportsMoveThePickerAndSendNothingBack)
{
    Picker p(kDeckMode);
    // The deck is playing, the state in which a user's choice of another mode can be refused. A
    // report must still move the picker, without an error.
    p.report(dj::AUDIO_PLAY_STATE, 2, 0);
    struct Case
    {
        dj::AUDIOEnum code;
        QVariant value;
        QString shown;
        QStringList entries;
    };
    const QStringList all = {kTrackPlayer, kGridEdit, kExternal, kSampler};
    const QStringList noGrid = {kTrackPlayer, kExternal, kSampler};
    // The order counts, as one picker goes through all the cases. Modes 1 and 2 take the grid
    // entry out and mode 0 puts it back, so rows shift: the external source is row 2 in the full
    // list and row 1 without the grid entry. The track tab report ends grid editing, and the later
    // false report finds the track player already shown.
    const Case cases[] = {
        {dj::AUDIO_DECK_MODE, 1, kSampler, noGrid},
        {dj::AUDIO_DECK_MODE, 2, kExternal, noGrid},
        {dj::AUDIO_DECK_MODE, 0, kTrackPlayer, all},
        {dj::AUDIO_GRID_EDIT, true, kGridEdit, all},
        {dj::AUDIO_TRACK_TAB, 1, kTrackPlayer, all},
        {dj::AUDIO_GRID_EDIT, false, kTrackPlayer, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        p.report(c.code, 2, c.value);
        EXPECT_EQ(p.box()->currentText(), c.shown);
        EXPECT_EQ(p.texts(), c.entries);
    }
    // Another deck's reports leave it alone.
    p.report(dj::AUDIO_DECK_MODE, 3, 1);
    // Deck 3 was told to be a sampler, but this picker belongs to deck 2 and keeps the track
    // player.
    EXPECT_EQ(p.box()->currentText(), kTrackPlayer);
    EXPECT_TRUE(p.recorder.sent.empty());
    EXPECT_EQ(p.errors.count(), 0);
}

TEST_F(ButtonTest, OpenedInputsEnableTheExternalSourceOfTheirDeck)
{
    Picker p(kDeckMode);
    // The item is looked up once and read after each report, so this relies on the reports
    // changing the flags of the existing item and not rebuilding the list.
    const QListWidgetItem *external = p.box()->popup()->item(p.box()->findText(kExternal));
    struct Case
    {
        int mask;
        bool enabled;
    };
    // Bit 1 of the mask belongs to deck 2. 0b0010 sets just that bit and enables the entry, and
    // 0b1101 sets the three others and disables it, so inputs of other decks do not count.
    for (const Case &c : {Case{0b0010, true}, Case{0b1101, false}, Case{0b1111, true}}) {
        p.report(dj::AUDIO_INPUTS_MASK, 0, c.mask);
        EXPECT_EQ(external->flags().testFlag(Qt::ItemIsEnabled), c.enabled) << c.mask;
    }
}

TEST_F(ButtonTest, EffectPickerFollowsItsSlotAndSendsTheUsersChoice)
{
    // The 2 in the fourth field is the effect slot this picker follows, the second value in a
    // report's slotEffects.
    Picker p(QStringLiteral("#000000;1;effect_select;2;%effect2;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0;center"));
    // The picker takes the place of the text label, so the button must not create one as well.
    EXPECT_EQ(p.button->label(), nullptr);
    p.report(dj::AUDIO_EFFECTS, 1, QVariant::fromValue(effects({"Echo", "Flanger", "Reverb"}, {0, 2})));
    EXPECT_EQ(p.texts(), (QStringList{QStringLiteral("Echo"), QStringLiteral("Flanger"), QStringLiteral("Reverb")}));
    // Slot 2 holds id 2, which is Reverb, the third name.
    EXPECT_EQ(p.box()->currentText(), QStringLiteral("Reverb"));
    // The engine moves the slot to another effect.
    p.report(dj::AUDIO_EFFECTS, 1, QVariant::fromValue(effects({"Echo", "Flanger", "Reverb"}, {0, 1})));
    EXPECT_EQ(p.box()->currentText(), QStringLiteral("Flanger"));
    EXPECT_TRUE(p.recorder.sent.empty());

    p.choose(QStringLiteral("Echo"));
    ASSERT_EQ(p.recorder.sent.size(), 1u);
    EXPECT_EQ(p.recorder.sent[0].action, dj::UI_EFFECT_SELECT);
    // The number names the slot, 2, and the extra part the chosen effect's id, 0 for Echo.
    EXPECT_EQ(p.recorder.sent[0].value.value, 2);
    EXPECT_EQ(p.recorder.sent[0].value.extra.toInt(), 0);

    // Pointing at the closed box refills it from the last list, keeping the choice and sending nothing.
    p.report(dj::AUDIO_EFFECTS, 1, QVariant::fromValue(effects({"Gate", "Echo"}, {1, 1})));
    dj::test::sendEvent(*p.box(), QEvent::Enter);
    // Echo moves from row 0 to row 1 in the new list. Keeping the row number instead of the effect
    // would show Gate here.
    EXPECT_EQ(p.texts(), (QStringList{QStringLiteral("Gate"), QStringLiteral("Echo")}));
    EXPECT_EQ(p.box()->currentText(), QStringLiteral("Echo"));
    // Still the one action from the user's choice: neither the report nor the refill counts as a
    // choice.
    EXPECT_EQ(p.recorder.sent.size(), 1u);
}

// In learn mode a choice goes to the learned actions and the engine gets nothing. A report moves
// the box too, but must not be taught as if the user had chosen.
TEST_F(ButtonTest, InLearnModeAPickerOnlyTeachesItsAction)
{
    Picker p(QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;"));
    setLearnMode(true);
    p.choose(QStringLiteral("1 / 2"));
    p.report(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 3, 4.0);
    EXPECT_TRUE(p.recorder.sent.empty());
    // One entry, from the choice alone. The report of 4.0 that followed has added nothing.
    ASSERT_EQ(p.recorder.learned.size(), 1u);
    EXPECT_EQ(p.recorder.learned[0].action, dj::UI_SAMPLER_QUANTIZATION_SIZE);
    EXPECT_EQ(p.recorder.learned[0].channel, 3);
    // The text "1 / 2" is taught as the number 0.5.
    EXPECT_EQ(p.recorder.learned[0].value.value, 0.5);
}

// Each case reports a value, which must show without being sent, and then picks another entry,
// whose number must go out.
TEST_F(ButtonTest, NumberPickersShowTheReportedValueAndSendTheUsersChoice)
{
    struct Case
    {
        QString definition;
        QStringList entries;
        dj::AUDIOEnum code;
        int channel;
        QVariant value;
        QString shown;
        QString pick;
        double sent;
    };
    // The picker lists samplers per page, while the report and the action count pages. The shown
    // pairs multiply to 16: 4 pages show "4", and picking "8" sends 16 / 8 = 2.
    dj::SamplerPageInfo pages;
    pages.pageCount = 4;
    dj::AUDIODoubleEffects filters;
    filters.names = QStringList{QStringLiteral("Low pass"), QStringLiteral("High pass")};
    // The current filter counts from 1, since "FILTER" takes row 0. So 2 is "High pass", and
    // picking "Low pass" sends 1.
    filters.current = 2;
    const Case cases[] = {
        {QStringLiteral("deck/sampler/no_selector;3;set_number_of_sampler_pages;0;%samplers_per_page;#b3b3b3;"
                        "Open Sans,10,-1,5,75,0,0,0,0,0;38;17;0;0;left"),
         {QStringLiteral("16"), QStringLiteral("8"), QStringLiteral("4")}, dj::AUDIO_SAMPLER_PAGES, 1,
         QVariant::fromValue(pages), QStringLiteral("4"), QStringLiteral("8"), 2},
        {QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;"),
         {QStringLiteral("1 / 4"), QStringLiteral("1 / 2"), QStringLiteral("1"), QStringLiteral("2"),
          QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32")},
         dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 3, 0.25, QStringLiteral("1 / 4"), QStringLiteral("16"), 16},
        {QStringLiteral("mixer/mixer_check_box;1;browse_filter_fx;0;;#b3b3b3;Roboto Medium,-1,9,5,75,0,0,0,0,0;37;10;"
                        "0;0;center;125;4"),
         {QStringLiteral("FILTER"), QStringLiteral("Low pass"), QStringLiteral("High pass")},
         dj::AUDIO_FILTER_EFFECTS, 1, QVariant::fromValue(filters), QStringLiteral("High pass"),
         QStringLiteral("Low pass"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.definition.toStdString());
        Picker p(c.definition);
        EXPECT_EQ(p.button->label(), nullptr);
        // The channel belongs to the case and not to the definition: the page count arrives on
        // channel 1 for a button defined with channel 3.
        p.report(c.code, c.channel, c.value);
        EXPECT_EQ(p.texts(), c.entries);
        EXPECT_EQ(p.box()->currentText(), c.shown);
        // Checked before the choice, so that an action set off by the report cannot pass for the
        // user's.
        EXPECT_TRUE(p.recorder.sent.empty());
        p.choose(c.pick);
        ASSERT_EQ(p.recorder.sent.size(), 1u);
        EXPECT_EQ(p.recorder.sent[0].action, p.button->action());
        EXPECT_EQ(p.recorder.sent[0].value.kind, dj::CV_SET);
        EXPECT_EQ(p.recorder.sent[0].value.value, c.sent);
    }
}

TEST_F(ButtonTest, SamplerQuantizeReportsOfAnotherDeckLeaveThePickerAlone)
{
    Picker p(QStringLiteral("deck/arrow_loop;3;sampler_quantization_size;0;;;;;;;;"));
    p.report(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 2, 8.0);
    // The first entry is still shown. Had deck 2's value of 8.0 been followed, the box would read
    // "8".
    EXPECT_EQ(p.box()->currentText(), QStringLiteral("1 / 4"));
    p.report(dj::AUDIO_SAMPLER_QUANTIZE_SIZE, 3, 0.5);
    EXPECT_EQ(p.box()->currentText(), QStringLiteral("1 / 2"));
}

TEST_F(ButtonTest, APickerOpensItsListOnTheDisplayTick)
{
    Picker p(kDeckMode);
    // With the harness timer stopped, the tick called below is the one that can open the list.
    dj::test::stopDisplayTimer(p.harness);
    p.box()->showPopup();
    // Handles the pending events, so a list that opened from the event queue and not from the tick
    // would be visible at the next check.
    QApplication::processEvents();
    EXPECT_FALSE(p.box()->popup()->isVisible());
    p.harness.tick();
    EXPECT_TRUE(p.box()->popup()->isVisible());
    p.box()->hidePopup();
}

// Qt's own list of a combo box is never shown by a picker: style sheets and
// fonts that reach the box do not make it, and the picker's list still opens.
TEST_F(ButtonTest, APickerMakesNoListOfQtsUnderStyleSheetsAndFonts)
{
    // Counts Qt's list among the direct children of the box. The class is private to Qt, so it can
    // be recognised only by its name.
    const auto qtLists = [](const SuperBox *box) {
        int made = 0;
        for (const QObject *child : box->children())
            made += child->inherits("QComboBoxPrivateContainer") ? 1 : 0;
        return made;
    };
    Picker p(QStringLiteral("#000000;1;effect_select;2;%effect2;#ffffff;Roboto,8,-1,5,50,0,0,0,0,0;53;10;0;0;center"));
    QWidget window;
    // A style sheet on the window reaches the button and its box as soon as the button becomes a
    // child of it below.
    window.setStyleSheet(QStringLiteral("QWidget {font-size: 13px;}"));
    p.button->setParent(&window);
    window.show();
    // The new rule is appended, so the sheet the picker gave its box stays in force.
    p.box()->setStyleSheet(p.box()->styleSheet() + QStringLiteral("QComboBox {font-size: 12px;}"));
    QApplication::processEvents();
    EXPECT_EQ(qtLists(p.box()), 0);

    dj::test::stopDisplayTimer(p.harness);
    // No effects were reported in this test, so the list gets an entry by hand before it is
    // opened.
    p.box()->addItemWithData(QStringLiteral("Echo"), 0);
    p.box()->showPopup();
    p.harness.tick();
    EXPECT_TRUE(p.box()->popup()->isVisible());
    p.box()->hidePopup();
}
