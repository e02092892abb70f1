// The effect actions through the engine's dispatcher: effect selection into
// a bank's slots on every deck, the slot limits, bank switches, wetness
// limits, the macro panel and amount, the saving of the banks on close and
// their restore at start, read from the engine's reports, its settings and
// the decks' effect units.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/control_parameter.h"
#include "common/settings_manager.h"
#include "tests/audio/support/engine_actions_support.h"

#include <gtest/gtest.h>

namespace dj {
// Found by the test's comparisons through the record's namespace.
inline bool operator==(const AUDIOEffectLimitInfo &a, const AUDIOEffectLimitInfo &b)
{
    // All four fields count, so a report with the right limit but the wrong slot or the wrong end
    // still fails a comparison.
    return a.bank == b.bank && a.lower == b.lower && a.limit == b.limit && a.slot == b.slot;
}

// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison
// fails, in place of raw bytes. A lower of 1 marks the lower limit and 0 the upper.
inline void PrintTo(const AUDIOEffectLimitInfo &info, std::ostream *os)
{
    *os << "{bank " << info.bank << ", lower " << info.lower << ", " << info.limit << ", slot " << info.slot << "}";
}

} // namespace dj

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;
using test::onEngine;

constexpr double kTop = common::controlScaleMaximum;

// The effect actions need two operands. An effect selection takes the slot in number and the
// effect in extra, while a limit takes the limit in number and the slot, or which end is meant, in
// extra.
control_value withExtra(double number, const QVariant &extra, ControlValueKind kind = CV_SET)
{
    control_value value = buttonValue(true, number, kind);
    value.extra = extra;
    return value;
}

class EffectActions : public test::EngineWithTracks
{
protected:
    // The position in the result is the slot counted from 0, and the value there is the effect's
    // index within the bank.
    QVector<int> order(int deck, int bank)
    {
        return ask(deck, [bank](BassStream &d) { return d.effectOrder(bank); });
    }

    int effectCount(int deck, int bank)
    {
        return ask(deck, [bank](BassStream &d) { return d.effectCount(bank); });
    }

    QVector<AUDIOEffectLimitInfo> records(AUDIOEnum code)
    {
        QVector<AUDIOEffectLimitInfo> found;
        for (const test::EngineReport &report : recorder->of(code))
            found.append(report.value.value<AUDIOEffectLimitInfo>());
        return found;
    }

    // The limits lie in one flat table with three slots to a bank, so bank 1, slot 1 is entry 4.
    // Both ends are read in one call on the engine and come back as lower, then upper.
    std::pair<double, double> limits(int bank, int slot)
    {
        return engineAsk([&] {
            return std::make_pair(engine->effectLowerLimit(3 * bank + slot).current,
                                  engine->effectUpperLimit(3 * bank + slot).current);
        });
    }

    // Banks count from 0 here but from 1 as the action's channel. The slot number counts from 1,
    // and its sign picks the end: setLimit(1, -2, 5000) goes to channel 2 and sets the lower limit
    // of the second slot.
    void setLimit(int bank, int slotNumber, double number)
    {
        dispatch(engine, UI_SET_LIMITS_PARAM1, bank + 1, withExtra(number, slotNumber));
    }

    // Parameter 0 of an entry as a share of its range (0..1).
    double firstParameterShare(int deck, int bank, int effect)
    {
        // A missing parameter or an empty range gives -1, which avoids a division by zero and lies
        // outside 0..1, so no expected share can match it by accident.
        return ask(deck, [&](BassStream &d) {
            const ControlParameter *p = d.effectParameter(bank, effect, 0);
            return p && p->maximum != p->minimum ? (p->current - p->minimum) / (p->maximum - p->minimum) : -1.0;
        });
    }
};

TEST_F(EffectActions, EffectSelectPutsTheEffectInTheSlotOfEveryDeckAndResetsItsLimits)
{
    // The test selects effect index 5, which needs at least six effects in the bank.
    ASSERT_GE(effectCount(1, 0), 6);
    // Both ends of slot 2 are narrowed first; otherwise the full range expected after the
    // selection would prove nothing.
    setLimit(0, -2, 1000);
    setLimit(0, 2, 2000);
    recorder->clear();

    dispatch(engine, UI_EFFECT_SELECT, 1, withExtra(2, 5));
    for (int deck = 1; deck <= 4; ++deck) {
        EXPECT_EQ(order(deck, 0).value(1), 5) << deck;
        EXPECT_EQ(ask(deck, [](BassStream &d) { return d.currentEffectIndex(); }), 5) << deck;
    }
    EXPECT_EQ(limits(0, 1), std::make_pair(0.0, kTop));
    // The lower end is reported before the upper one. In these records the bank counts from 0 and
    // the slot from 1, so the second slot of the first bank is bank 0, slot 2.
    EXPECT_EQ(records(AUDIO_EFFECT_LIMIT),
              (QVector<AUDIOEffectLimitInfo>{{0, 1, 0, 2}, {0, 0, common::controlScaleMaximum, 2}}));
    // Four decks change, yet the effects are reported once, on the bank's channel.
    EXPECT_EQ(recorder->channelsOf(AUDIO_EFFECTS), QVector<int>{1});

    // The slot holds the effect already: nothing happens.
    recorder->clear();
    dispatch(engine, UI_EFFECT_SELECT, 1, withExtra(2, 5));
    EXPECT_TRUE(recorder->reports().isEmpty());
}

// With an increment or a decrement the selection moves from index 0 to 1 and back, on deck 3 as on
// the others. The order is compared as well because a plain set with the same action would rewrite
// a slot.
TEST_F(EffectActions, EffectSelectStepsMoveTheSelectedEffectOnly)
{
    ASSERT_GE(effectCount(1, 1), 2);
    const QVector<int> before = order(2, 1);
    dispatch(engine, UI_EFFECT_SELECT, 2, withExtra(1, 0, CV_INCREMENT));
    EXPECT_EQ(ask(3, [](BassStream &d) { return d.currentEffectIndex(); }), 1);
    dispatch(engine, UI_EFFECT_SELECT, 2, withExtra(1, 0, CV_DECREMENT));
    EXPECT_EQ(ask(3, [](BassStream &d) { return d.currentEffectIndex(); }), 0);
    EXPECT_EQ(order(2, 1), before);
}

TEST_F(EffectActions, EffectSelectRefusesWhatNamesNoEffect)
{
    struct Case
    {
        int channel;
        QVariant extra;
    };
    const Case cases[] = {
        {1, 999},                    // beyond the bank
        {1, -1},                     // before it
        {1, QStringLiteral("many")}, // no number
        {3, 1},                      // channel 3 has no bank
    };
    const QVector<int> before = order(1, 0);
    for (const Case &c : cases) {
        recorder->clear();
        // Slot 1 is valid in each case, so a refusal can only come from the channel or the effect.
        dispatch(engine, UI_EFFECT_SELECT, c.channel, withExtra(1, c.extra));
        EXPECT_EQ(order(1, 0), before) << c.extra.toString().toStdString();
        EXPECT_TRUE(recorder->of(AUDIO_EFFECT_LIMIT).isEmpty()) << c.extra.toString().toStdString();
    }
}

TEST_F(EffectActions, SlotLimitsStayOrderedAndAreReported)
{
    // The expected pair is lower, then upper, and is read from slot 2 even when the case names
    // another slot. An empty report list means that the request was dropped.
    struct Case
    {
        int slotNumber; // negative: the lower limit
        double number;
        std::pair<double, double> expected;
        QVector<AUDIOEffectLimitInfo> reported;
    };
    // Each case starts from lower 5000 and upper 20000 on slot 2 of bank 1.
    const Case cases[] = {
        {-2, 40000, {20000, 20000}, {{1, 1, 20000, 2}}}, // the lower limit stops at the upper
        {-2, 1000, {1000, 20000}, {{1, 1, 1000, 2}}},
        {2, 40000, {5000, kTop}, {{1, 0, common::controlScaleMaximum, 2}}}, // the upper stops at the scale
        {2, 100, {5000, 5000}, {{1, 0, 5000, 2}}},                          // and at the lower limit
        {0, 100, {5000, 20000}, {}},                                        // no slot
        {4, 100, {5000, 20000}, {}},                                        // beyond the three slots
    };
    for (const Case &c : cases) {
        // The upper limit goes to the top first because the lower one cannot pass it. After a case
        // that ended at 20000 and 20000, the steps give 20000 and the top, 5000 and the top, then
        // 5000 and 20000.
        setLimit(1, 2, kTop);
        setLimit(1, -2, 5000);
        setLimit(1, 2, 20000);
        // Drops the reports of the three preparing calls, so that what is compared comes from the
        // case alone.
        recorder->clear();
        setLimit(1, c.slotNumber, c.number);
        EXPECT_EQ(limits(1, 1), c.expected) << c.slotNumber << " " << c.number;
        EXPECT_EQ(records(AUDIO_EFFECT_LIMIT), c.reported) << c.slotNumber << " " << c.number;
    }
    // The first bank shares the flat table, so this catches a wrong offset that would write into
    // its slots.
    EXPECT_EQ(limits(0, 1), std::make_pair(0.0, kTop));
}

TEST_F(EffectActions, BankSwitchesReachOneDeckOrTheAllDecksRow)
{
    // A deck has two switches per bank, its own and the one in the all-decks row; allDecks picks
    // which of them is read. Banks count from 0 here and from 1 in the actions.
    const auto active = [&](int deck, int bank, bool allDecks) {
        return ask(deck, [=](BassStream &d) { return d.isEffectBankActive(bank, allDecks); });
    };
    // Bank 1 starts on decks 1 and 3, bank 2 on decks 2 and 4.
    dispatch(engine, UI_TOGGLE_EFFECT_BANK, 2, buttonValue(true, 1));
    EXPECT_TRUE(active(2, 0, false));
    EXPECT_TRUE(active(2, 1, false));

    recorder->clear();
    // Channel 0 addresses the all-decks row, and the number names the bank to toggle.
    dispatch(engine, UI_TOGGLE_EFFECT_BANK, 0, buttonValue(true, 2));
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_TRUE(active(deck, 1, true)) << deck;
    // The row is reported once and not per deck. The assertion also guards the [0] on the next
    // line.
    ASSERT_EQ(recorder->channelsOf(AUDIO_EFFECT_BANK_ASSIGN), QVector<int>{0});
    EXPECT_TRUE(recorder->of(AUDIO_EFFECT_BANK_ASSIGN)[0].value.value<AUDIOEffectBankActivationStatus>().allDecksBank[1]);

    // Unlike the toggle, this action takes the bank from the text and the new state from the
    // number: 0 switches it off, 1 on.
    control_value off = buttonValue(true, 0);
    off.text = QStringLiteral("2");
    dispatch(engine, UI_SET_EFFECT_BANK, 0, off);
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FALSE(active(deck, 1, true)) << deck;
    control_value on = buttonValue(true, 1);
    on.text = QStringLiteral("1");
    dispatch(engine, UI_SET_EFFECT_BANK, 4, on);
    EXPECT_TRUE(active(4, 0, false));

    // Bank 3, a text that is no bank and a kind other than set change nothing.
    recorder->clear();
    dispatch(engine, UI_TOGGLE_EFFECT_BANK, 0, buttonValue(true, 3));
    on.text = QStringLiteral("x");
    dispatch(engine, UI_SET_EFFECT_BANK, 0, on);
    on.text = QStringLiteral("1");
    on.kind = CV_AUTO;
    dispatch(engine, UI_SET_EFFECT_BANK, 0, on);
    EXPECT_TRUE(recorder->of(AUDIO_EFFECT_BANK_ASSIGN).isEmpty());
    // The last request would have switched on exactly this bank in the all-decks row, had its kind
    // been accepted.
    EXPECT_FALSE(active(1, 0, true));
}

TEST_F(EffectActions, WetnessLimitsClampEveryDecksWetness)
{
    // An extra of 0 sets the upper wetness limit and -1 the lower. The new limit applies at once:
    // the wetness drops to one half without a wetness action.
    dispatch(engine, UI_SET_WETNESS_LMITS, 1, withExtra(kTop / 2, 0));
    ASSERT_EQ(records(AUDIO_WETNESS_LIMIT).size(), 1);
    EXPECT_EQ(records(AUDIO_WETNESS_LIMIT)[0], (AUDIOEffectLimitInfo{0, 0, qint32(kTop / 2), 0}));
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_NEAR(ask(deck, [](BassStream &d) { return d.effectBankWetness(0); }), 0.5, 1e-4) << deck;
    // The second bank keeps its full wetness, since limits belong to one bank.
    EXPECT_FLOAT_EQ(ask(1, [](BassStream &d) { return d.effectBankWetness(1); }), 1.0f);

    // The same limit again reports nothing; bank_wetness stays inside the limits.
    recorder->clear();
    dispatch(engine, UI_SET_WETNESS_LMITS, 1, withExtra(kTop / 2, 0));
    EXPECT_TRUE(recorder->of(AUDIO_WETNESS_LIMIT).isEmpty());
    // Asking for the full wetness ends at the upper limit of 0.5; asking for 0 further down ends
    // at the lower limit of 0.25.
    dispatch(engine, UI_BANK_WETNESS, 1, buttonValue(true, kTop));
    EXPECT_NEAR(ask(2, [](BassStream &d) { return d.effectBankWetness(0); }), 0.5, 1e-4);
    dispatch(engine, UI_SET_WETNESS_LMITS, 1, withExtra(kTop / 4, -1));
    // The record holds whole numbers, so a quarter of 32766, which is 8191.5, is expected as 8191.
    EXPECT_EQ(records(AUDIO_WETNESS_LIMIT).value(0), (AUDIOEffectLimitInfo{0, 1, qint32(kTop / 4), 0}));
    dispatch(engine, UI_BANK_WETNESS, 1, buttonValue(true, 0));
    EXPECT_NEAR(ask(2, [](BassStream &d) { return d.effectBankWetness(0); }), 0.25, 1e-4);
}

TEST_F(EffectActions, MacroPanelFollowsAHeldButtonAndToggles)
{
    // A temporary press holds the panel on, and its release, sent with pressed false, takes it off
    // again. The ordinary press after that toggles it on to stay.
    control_value held = buttonValue(true, 1);
    held.temporary = true;
    dispatch(engine, UI_TOGGLE_MACRO_FX_PANEL, 2, held);
    held.pressed = false;
    dispatch(engine, UI_TOGGLE_MACRO_FX_PANEL, 2, held);
    dispatch(engine, UI_TOGGLE_MACRO_FX_PANEL, 2, buttonValue(true, 1));
    dispatch(engine, UI_ENABLE_MACRO_FX_PANEL, 2, buttonValue(true, 1)); // enabled already: nothing
    dispatch(engine, UI_DISABLE_MACRO_FX_PANEL, 2, buttonValue(true, 1));
    QVector<bool> states;
    for (const test::EngineReport &report : recorder->of(AUDIO_MACRO_PANEL)) {
        EXPECT_EQ(report.channel, 2);
        states.append(report.value.toBool());
    }
    // Five actions give four reports, because enabling a panel that is already on stays silent.
    EXPECT_EQ(states, (QVector<bool>{true, false, true, false}));

    dispatch(engine, UI_SHOW_MACROFX_RANGE, 2, buttonValue(true));
    dispatch(engine, UI_SHOW_MACROFX_RANGE, 2, buttonValue(true));
    ASSERT_EQ(recorder->of(AUDIO_MACRO_RANGE).size(), 2);
    EXPECT_TRUE(recorder->of(AUDIO_MACRO_RANGE)[0].value.toBool());
    EXPECT_FALSE(recorder->of(AUDIO_MACRO_RANGE)[1].value.toBool());
}

TEST_F(EffectActions, MacroAmountMovesTheSlotsAndTheWetnessWhileThePanelIsOn)
{
    // Without the panel the amount is ignored.
    dispatch(engine, UI_SET_MACRO_FX_AMOUNT, 1, buttonValue(true, 16383));
    // This also shows that the panel starts switched off, which the rest of the test relies on.
    EXPECT_TRUE(recorder->of(AUDIO_MACRO_AMOUNT).isEmpty());

    dispatch(engine, UI_ENABLE_MACRO_FX_PANEL, 1, buttonValue(true, 1));
    dispatch(engine, UI_SET_MACRO_FX_AMOUNT, 1, buttonValue(true, 16383));
    ASSERT_EQ(recorder->of(AUDIO_MACRO_AMOUNT).size(), 1);
    EXPECT_DOUBLE_EQ(recorder->of(AUDIO_MACRO_AMOUNT)[0].value.toDouble(), 16383.0);
    for (int deck = 1; deck <= 4; ++deck) {
        // 16383 is half of the 32766 scale, so the wetness and the first parameter of each slot's
        // effect both land at 0.5.
        EXPECT_NEAR(ask(deck, [](BassStream &d) { return d.effectBankWetness(0); }), 0.5, 1e-3) << deck;
        // The order maps a slot to its effect, whose parameters are what the macro moves. At most
        // three slots are checked, fewer if the bank is shorter.
        const QVector<int> slotEffects = order(deck, 0);
        for (int slot = 0; slot < std::min(3, int(slotEffects.size())); ++slot)
            EXPECT_NEAR(firstParameterShare(deck, 0, slotEffects[slot]), 0.5, 1e-3) << deck << " " << slot;
    }
    // The same amount again changes nothing.
    recorder->clear();
    dispatch(engine, UI_SET_MACRO_FX_AMOUNT, 1, buttonValue(true, 16383));
    EXPECT_TRUE(recorder->of(AUDIO_MACRO_AMOUNT).isEmpty());
}

TEST_F(EffectActions, CloseStoresDeckOnesBanksAndTheAssignments)
{
    // Only deck 1 gets this order, so finding it in the settings shows which deck the banks are
    // stored from.
    onEngine(engine, [&] { engine->getDeck(1)->setEffectOrder(0, {2, 0, 1}); });
    setLimit(0, -1, 100);
    setLimit(0, 3, 30000);
    dispatch(engine, UI_CLOSE, 0, control_value::auto_value());

    settings_manager *settings = settings_manager::instance();
    const QMap<QString, QString> stored = settings->get_value_map(SETTINGS_AUDIO, QStringLiteral("FX-effect-1"));
    EXPECT_EQ(stored.keys(), (QStringList{"effect0", "effect1", "effect2"}));
    // A QMap iterates in key order, so effect0 to effect2 give the entries of slots 1 to 3 in
    // turn.
    QVector<QStringList> entries;
    for (const QString &entry : stored)
        entries.append(entry.split(QLatin1Char(' ')));
    for (const QStringList &items : entries)
        EXPECT_EQ(items.size(), 9) << items.join(' ').toStdString();
    // An entry opens with the effect, the lower limit and the upper limit. Slot 1 holds effect 2
    // with the lower limit set to 100 and the upper one untouched at 32766.
    EXPECT_EQ(entries.value(0).mid(0, 3), (QStringList{"2", "100", "32766"}));
    EXPECT_EQ(entries.value(1).mid(0, 3), (QStringList{"0", "0", "32766"}));
    EXPECT_EQ(entries.value(2).mid(0, 3), (QStringList{"1", "0", "30000"}));
    // Bank 1 is on decks 1 and 3, bank 2 on decks 2 and 4; the all-decks row is off.
    EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("fx-deck-assigments-bank-1")), "1,0,1,0,0");
    EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("fx-deck-assigments-bank-2")), "0,1,0,1,0");
}

TEST_F(EffectActions, StartUpRestoresTheStoredBanksAndSelectsTheirSlots)
{
    const int count = effectCount(1, 0);
    ASSERT_GE(count, 6);
    // The stored banks are read when an engine is created, so the running one has to go before the
    // settings are written and a new instance made.
    onEngine(engine, [&] { engine->CloseMixers(); });
    BassControl::deleteInstance();

    // Slot 1 holds effect 4 with its limits and a first parameter below them;
    // slot 2's entry is garbage; slot 3 names an effect the bank lacks.
    settings_manager::instance()->set_value_map(
        SETTINGS_AUDIO, QStringLiteral("FX-effect-1"),
        {{QStringLiteral("effect0"), QStringLiteral("4 8000 24000 0 0.5")},
         {QStringLiteral("effect1"), QStringLiteral("x y z")},
         {QStringLiteral("effect2"), QStringLiteral("999 100 200")},
         {QStringLiteral("effect3"), QStringLiteral("1")}});
    engine = BassControl::instance();
    // Stored 4 stays 4, the garbage entry is skipped without leaving a gap, 999 becomes the last
    // effect, and the fourth entry, 1, moves up to third place.
    EXPECT_EQ(order(1, 0), (QVector<int>{4, count - 1, 1}));
    EXPECT_EQ(order(4, 0), (QVector<int>{4, count - 1, 1}));
    EXPECT_EQ(limits(0, 0), std::make_pair(8000.0, 24000.0));
    // The second slot keeps the full range, although the entry for 999, now in second place, was
    // stored with 100 and 200.
    EXPECT_EQ(limits(0, 1), std::make_pair(0.0, kTop));
    // The selection with its limits brought the first parameter into them.
    const double share = firstParameterShare(1, 0, 4);
    // The limits are scale values and the share runs from 0 to 1, so 8000 and 24000 become about
    // 0.244 and 0.732, with a small margin for rounding.
    EXPECT_GE(share, 8000.0 / kTop - 1e-3);
    EXPECT_LE(share, 24000.0 / kTop + 1e-3);
    // Bank 2 had nothing stored: its order is every effect in turn.
    QVector<int> identity;
    for (int index = 0; index < effectCount(2, 1); ++index)
        identity.append(index);
    EXPECT_EQ(order(2, 1), identity);
}

} // namespace
} // namespace dj::audio
