// The effect actions: the two effect banks (channels 1 and 2) act on the
// same unit of every deck, so that a bank behaves as one effect unit for the
// decks it is assigned to. The engine keeps per bank and slot the limits of
// the controlled parameter, the wetness limits, the macro amount and the
// panel flags; the decks keep their effects, order lists and wetness. The
// banks are stored when the program closes and restored at start.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/settings_manager.h"
#include "platform/runtime_assert.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Limits, wetness limits and the macro amount are kept as positions from 0 to kScale. Wetness goes
// to the decks as a fraction, so it is divided by kScale on the way out and multiplied by it on
// the way in; effect limits go to the decks undivided.
constexpr double kScale = common::controlScaleMaximum;
// The effects reset_all_effects returns to their defaults.
constexpr int kResetEffects = 9;

// The bank of an effect action's channel (1 or 2); -1 for any other channel.
int bankOf(int channel)
{
    // Channel 1 gives bank 0 and channel 2 gives bank 1. The -1 must be caught before the result
    // is used as an array index, since size_t(-1) is a huge number.
    return channel == 1 || channel == 2 ? channel - 1 : -1;
}

// The integer an action carries in its extra; 0 when it holds none.
int extraInteger(const control_value &value)
{
    bool ok = false;
    const int number = value.extra.toInt(&ok);
    // The callers read 0 differently: runSetEffectParameter falls back to the deck's current
    // effect, runSetEffectLimit refuses the action, and runSetWetnessLimit takes it as the upper
    // limit.
    return ok ? number : 0;
}

// Builds an absolute, pressed value, so that code in this file can push a position through
// ControlParameter::apply, or send an action of its own, in the form a control's value has. Fields
// not set here, such as takeover, temporary and extra, keep their defaults.
control_value setValueOf(double number)
{
    control_value value;
    value.kind = CV_SET;
    value.value = number;
    value.hasValue = true;
    value.pressed = true;
    return value;
}

// A "reset" value of the parameter and macro actions means position 0.
control_value resetAsZero(control_value value)
{
    // The argument is a copy, so the caller's value keeps its CV_RESET kind; other kinds pass
    // through unchanged.
    if (value.kind == CV_RESET) {
        value.kind = CV_SET;
        value.value = 0.0;
    }
    return value;
}

// A parameter's value for a control position, without touching its pick-up state.
double valueAtPosition(const ControlParameter &parameter, double position)
{
    ControlParameter copy = parameter;
    return ControlParameter::apply(setValueOf(position), copy, -1.0, false);
}

// A value on the integer control scale (limits, wetness limits, the macro amount).
double scalePosition(const control_value &value, ControlParameter &parameter, double matching)
{
    // Rounding keeps the stored limits whole, so the qint32 conversion in their reports drops no
    // fraction.
    return std::round(ControlParameter::apply(value, parameter, matching, false));
}

// A missing slot counts as off, so callers need no null check of their own.
bool isEffectOn(const BassStream *deck, int bank, int effect)
{
    const BassStream::DeckEffectSlot *slot = deck->effectSlot(bank, effect);
    return slot && slot->info.enabled;
}

// Switches off the effect that leaves slot (0-based) of the deck's order list,
// unless it is off already or sits in another slot too.
bool switchOffLeavingEffect(BassStream *deck, int bank, int slot)
{
    // This reads the order list the deck holds now, so it has to run before setEffectOrder
    // replaces that list. The slot must lie inside the list. With the order 4, 4, 7, leaving slot
    // 0 keeps effect 4 on because slot 1 still holds it; leaving slot 2 switches effect 7 off if
    // it was on.
    const QVector<int> &order = deck->effectOrder(bank);
    const int leaving = order.at(slot);
    if (!isEffectOn(deck, bank, leaving) || order.count(leaving) > 1)
        return false;
    return deck->setEffectEnabled(slot + 1, false, bank);
}

} // namespace

// Works in two stages. Closing, bank switching and the reset come first because their channel need
// not name a bank; the remaining actions need channel 1 or 2. The result is false for an action
// not handled here, for a wrong channel, and for the actions that need call.deck when it is null.
bool BassControl::runEffectAction(const ActionCall &call)
{
    const int bank = bankOf(call.channel);
    switch (call.action) {
    case UI_CLOSE:
        saveEffectBanks();
        return true;
    case UI_TOGGLE_EFFECT_BANK:
    case UI_SET_EFFECT_BANK:
        runEffectBankSwitch(call);
        return true;
    case UI_RESET_ALL_EFFECTS:
        // Channel 0 resets both banks, channel 1 bank 0 and channel 2 bank 1. Another channel
        // resets nothing, yet the action still counts as handled. The deck may be null here;
        // resetBankEffects then picks one to send the information.
        for (int resetBank = 0; resetBank < BassStream::kEffectBanks; ++resetBank) {
            if (call.channel == 0 || call.channel == resetBank + 1)
                resetBankEffects(call.deck, resetBank);
        }
        return true;
    default:
        break;
    }
    // The cases below use the bank as an array index, so -1 must not get past this point.
    if (bank < 0)
        return false;
    switch (call.action) {
    case UI_EFFECT_SELECT:
        if (call.deck)
            runEffectSelect(call, bank);
        return call.deck != nullptr;
    case UI_ENABLE_EFFECT:
    case UI_DISABLE_EFFECT: {
        if (!call.deck)
            return false;
        bool changed = false;
        // The call stands to the left of || on purpose: the other way round, the first deck that
        // changed would short-circuit the expression and the remaining decks would not be
        // switched. The other loops that collect a changed flag follow the same pattern.
        for (BassStream *deck : m_decks)
            changed = deck->setEffectEnabled(int(call.value.value), call.action == UI_ENABLE_EFFECT, bank) || changed;
        if (changed)
            call.deck->sendEffectsInfo(bank);
        return true;
    }
    case UI_TOGGLE_EFFECT:
        if (call.deck)
            runToggleEffect(call, bank);
        return call.deck != nullptr;
    case UI_SET_EFFECT_PARAM1:
    case UI_SET_EFFECT_PARAM2:
    case UI_SET_EFFECT_PARAM3:
    case UI_SET_EFFECT_PARAM4:
    case UI_SET_EFFECT_PARAM5:
        runSetEffectParameter(call, bank);
        return true;
    case UI_SET_LIMITS_PARAM1:
    case UI_SET_LIMITS_PARAM2:
        if (call.deck)
            runSetEffectLimit(call, bank);
        return call.deck != nullptr;
    case UI_BROWSE_EFFECT:
    case UI_BROWSE_EFFECT_1:
    case UI_BROWSE_EFFECT_2:
    case UI_BROWSE_EFFECT_3:
    case UI_BROWSE_EFFECT_4:
        runBrowseEffect(call, bank);
        return true;
    case UI_BANK_WETNESS:
        for (BassStream *deck : m_decks) {
            // The parameter is rebuilt from the deck's own wetness, so a relative step starts from
            // that deck's value and decks with different wetness stay apart until a limit stops
            // them. The clamp needs lower <= upper, which runSetWetnessLimit maintains.
            ControlParameter wetness(0, kScale, kScale);
            wetness.current = kScale * double(deck->effectBankWetness(bank));
            const double position = std::clamp(ControlParameter::apply(call.value, wetness, -1.0, false),
                                               m_wetnessLowerLimits[size_t(bank)].current,
                                               m_wetnessUpperLimits[size_t(bank)].current);
            deck->setEffectBankWetness(bank, float(position / kScale));
        }
        return true;
    case UI_SET_WETNESS_LMITS:
        runSetWetnessLimit(call, bank);
        return true;
    case UI_ENABLE_MACRO_FX_PANEL:
    case UI_DISABLE_MACRO_FX_PANEL:
    case UI_TOGGLE_MACRO_FX_PANEL: {
        const bool enabled = m_macroPanelEnabled[size_t(bank)];
        bool wanted = call.action == UI_ENABLE_MACRO_FX_PANEL;
        // A temporary toggle follows the button, on while pressed and off on release; a plain
        // toggle flips the stored state. Enable and disable do not look at the temporary flag.
        if (call.action == UI_TOGGLE_MACRO_FX_PANEL)
            wanted = call.value.temporary ? call.value.pressed : !enabled;
        // Repeating the present state neither reports nor calls setMacroEffects again.
        if (wanted != enabled) {
            m_macroPanelEnabled[size_t(bank)] = wanted;
            reportProperty(AUDIO_MACRO_PANEL, call.channel, wanted);
            setMacroEffects(wanted, bank);
        }
        return true;
    }
    case UI_SET_MACRO_FX_AMOUNT:
        runSetMacroAmount(call, bank);
        return true;
    case UI_SHOW_MACROFX_RANGE:
        // This flag is flipped and reported; no deck is touched.
        m_macroRangeShown[size_t(bank)] = !m_macroRangeShown[size_t(bank)];
        reportProperty(AUDIO_MACRO_RANGE, call.channel, bool(m_macroRangeShown[size_t(bank)]));
        return true;
    default:
        return false;
    }
}

// Puts an effect into a slot while keeping the slot's limits. It sends the same actions a control
// would, so runEffectSelect and runSetEffectLimit do the work. Bank and slot count from 0 here,
// while the actions take the bank as channel 1 or 2 and the slot as a number from 1.
void BassControl::selectEffectWithLimits(int bank, int slot, int effect)
{
    if (!QUAVEX_ASSERT(bank >= 0 && bank < BassStream::kEffectBanks && slot >= 0 && slot < kLimitedEffectSlots))
        return;
    // Read first: selecting an effect resets the slot's limits.
    const double lower = m_effectLowerLimits[size_t(kLimitedEffectSlots * bank + slot)].current;
    const double upper = m_effectUpperLimits[size_t(kLimitedEffectSlots * bank + slot)].current;
    control_value selection = setValueOf(slot + 1);
    selection.text = QString::number(slot + 1);
    selection.extra = effect;
    received_ui_action(UI_EFFECT_SELECT, bank + 1, selection);
    control_value limit = setValueOf(lower);
    // The sign of the extra picks the limit: slot 1 sends -2 for the lower limit and then 2 for
    // the upper one. After a selection has reset the range to 0..kScale, the lower limit can
    // return without being cut by the upper one.
    limit.extra = -(slot + 1);
    received_ui_action(UI_SET_LIMITS_PARAM1, bank + 1, limit);
    limit = setValueOf(upper);
    limit.extra = slot + 1;
    received_ui_action(UI_SET_LIMITS_PARAM1, bank + 1, limit);
}

void BassControl::reportEffectLimit(int bank, bool lower, double limit, int slotNumber)
{
    // PropertyCache compares bank, limit kind and slot for this code, so all three have to be
    // filled in; otherwise the report of one limit could replace that of another. The kind is 1
    // for the lower limit and 0 for the upper.
    reportProperty(AUDIO_EFFECT_LIMIT, bank + 1,
                   QVariant::fromValue(AUDIOEffectLimitInfo{bank, lower ? 1 : 0, qint32(limit), slotNumber}));
}

// The value holds the slot number, counted from 1, and the extra holds the effect's index in the
// bank's list. A set value writes the effect into that slot of the order lists; an increment or
// decrement moves the decks' current effect one step from the given index and leaves the order
// lists alone.
void BassControl::runEffectSelect(const ActionCall &call, int bank)
{
    const int number = int(call.value.value);
    bool isNumber = false;
    int effect = call.value.extra.toInt(&isNumber);
    // The index is checked before the step is applied, and the step itself cannot leave the list.
    // QVariant::toInt clears the flag when the extra is not a number, so a missing effect is not
    // mistaken for index 0.
    if (!isNumber || effect < 0 || effect >= call.deck->effectCount(bank)) {
        qWarning() << "effect_select refused: effect" << call.value.extra << "is not in bank" << bank + 1;
        return;
    }
    const bool step = call.value.kind == CV_INCREMENT || call.value.kind == CV_DECREMENT;
    // Steps stop at the ends: with 9 effects, index 8 stays 8 on an increment and 0 stays 0 on a
    // decrement. runBrowseEffect wraps around instead.
    if (call.value.kind == CV_INCREMENT && effect < call.deck->effectCount(bank) - 1)
        ++effect;
    else if (call.value.kind == CV_DECREMENT && effect > 0)
        --effect;
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        if (step) {
            deck->setCurrentEffectIndex(effect);
            if (number > 0)
                m_selectedEffectSlot[size_t(index)] = number - 1;
            continue;
        }
        // A copy, because the entry is changed here and the whole list is then handed back through
        // setEffectOrder.
        QVector<int> order = deck->effectOrder(bank);
        if (number < 1 || number > order.size())
            continue;
        if (order.at(number - 1) == effect)
            return;
        // Must come before setEffectOrder, because the helper finds the leaving effect in the
        // deck's present list. Later, the old effect would no longer be in the slot and would stay
        // on.
        switchOffLeavingEffect(deck, bank, number - 1);
        deck->setCurrentEffectIndex(effect);
        order[number - 1] = effect;
        deck->setEffectOrder(bank, order);
        m_selectedEffectSlot[size_t(index)] = number - 1;
        deck->updateEffectParamText(effect, 0, bank);
    }
    // Only the limited slots have limits to reset.
    if (number >= 1 && number <= kLimitedEffectSlots) {
        // Both banks share one flat array, bank 0 first. With three limited slots, bank 1 and slot
        // number 2 give 3 * 1 + 2 - 1 = 4.
        const size_t limit = size_t(kLimitedEffectSlots * bank + number - 1);
        m_effectLowerLimits[limit].current = 0.0;
        m_effectUpperLimits[limit].current = kScale;
        reportEffectLimit(bank, true, 0.0, number);
        reportEffectLimit(bank, false, kScale, number);
    }
    call.deck->sendEffectsInfo(bank);
}

// Switches the effect of a slot on all decks. A slot number inside the order list first makes that
// slot's effect current; with 0 the deck's current effect is meant.
void BassControl::runToggleEffect(const ActionCall &call, int bank)
{
    const int number = int(call.value.value);
    const velocity_data velocity = call.value.extra.value<velocity_data>();
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        const QVector<int> &order = deck->effectOrder(bank);
        if (number > 0 && number <= order.size()) {
            deck->setCurrentEffectIndex(order.at(number - 1));
            m_selectedEffectSlot[size_t(index)] = number - 1;
        }
        const int effect = deck->currentEffectIndex();
        // A temporary value follows the button, so release switches the effect off. Otherwise the
        // state is read per deck, and decks that differ swap their states instead of becoming
        // equal.
        const bool on = call.value.temporary ? call.value.pressed : !isEffectOn(deck, bank, effect);
        if (deck->setEffectEnabled(number, on, bank)) {
            if (on) {
                // Once the effect is on, its stored parameter values are sent to it again.
                // Parameters the effect lacks come back as null and are skipped.
                for (int param = 0; param < 6; ++param) {
                    if (const ControlParameter *parameter = deck->effectParameter(bank, effect, param))
                        deck->setEffectParameter(effect, param, float(parameter->current), bank);
                }
            }
            // The velocity is applied after the stored values, so it decides the first parameter.
            // It is a control position, held within the slot's limits before apply turns it into a
            // parameter value.
            ControlParameter *first = deck->effectParameter(bank, effect, 0);
            if (on && velocity.valid && first) {
                double position = velocity.velocity;
                if (number >= 1 && number <= kLimitedEffectSlots) {
                    const size_t limit = size_t(kLimitedEffectSlots * bank + number - 1);
                    // std::clamp requires its lower bound not to exceed the upper one; std::max
                    // guarantees that here whatever the stored limits are.
                    position = std::clamp(position, m_effectLowerLimits[limit].current,
                                          std::max(m_effectLowerLimits[limit].current,
                                                   m_effectUpperLimits[limit].current));
                }
                deck->setEffectParameter(
                    effect, 0, float(ControlParameter::apply(setValueOf(position), *first, -1.0, false)), bank);
            }
        }
        call.deck->sendEffectsInfo(bank);
    }
}

// The channel names a deck here, not a bank, and 0 addresses all decks. A toggle carries the bank
// number in its value; a set carries it in its text, because its value is the on or off state.
// Number 1 means bank 0.
void BassControl::runEffectBankSwitch(const ActionCall &call)
{
    int bank = -1;
    bool on = false;
    if (call.action == UI_TOGGLE_EFFECT_BANK) {
        bank = int(call.value.value) - 1;
    } else if (call.value.kind == CV_SET) {
        bool ok = false;
        bank = call.value.text.toInt(&ok) - 1;
        if (!ok)
            bank = -1;
        on = call.value.value != 0.0;
    }
    // Also ends a set action whose value is not CV_SET, since the bank is then still -1.
    if (bank < 0 || bank >= BassStream::kEffectBanks)
        return;
    const bool toggle = call.action == UI_TOGGLE_EFFECT_BANK;
    if (BassStream *deck = getDeck(call.channel)) {
        if (toggle)
            deck->toggleEffectBank(bank, false);
        else
            deck->setEffectBankActive(bank, on, false);
    } else if (call.channel == 0) {
        // The last argument is true here and false for a single deck. saveEffectBanks reads the
        // two states back separately with the same flag.
        for (BassStream *deck : m_decks) {
            if (toggle)
                deck->toggleEffectBank(bank, true);
            else
                deck->setEffectBankActive(bank, on, true);
        }
        reportProperty(AUDIO_EFFECT_BANK_ASSIGN, 0, QVariant::fromValue(m_decks[0]->bankStatus()));
    }
}

void BassControl::runSetEffectParameter(const ActionCall &call, int bank)
{
    // Relies on the five parameter actions having consecutive enum values: UI_SET_EFFECT_PARAM3
    // gives index 2.
    const int param = call.action - UI_SET_EFFECT_PARAM1;
    const control_value value = resetAsZero(call.value);
    // An extra of 0, or none, becomes -1 and means the slot of the deck's current effect.
    const int requestedSlot = extraInteger(call.value) - 1;
    // A takeover without a value is passed on as apply returns it, without the clamping below.
    const bool uncaughtTakeover = value.takeover && !value.hasValue;
    bool changed = false;
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        const QVector<int> &order = deck->effectOrder(bank);
        // indexOf gives -1 when the current effect is not in the order list; std::max turns that
        // into the first slot.
        const int slot = requestedSlot >= 0 ? requestedSlot : std::max(0, order.indexOf(deck->currentEffectIndex()));
        if (slot >= order.size())
            continue;
        const int effect = order.at(slot);
        ControlParameter *parameter = deck->effectParameter(bank, effect, param);
        if (!parameter)
            continue;
        double result = ControlParameter::apply(value, *parameter, -1.0, false);
        if (!uncaughtTakeover) {
            double lower = parameter->minimum;
            double upper = parameter->maximum;
            if (slot < kLimitedEffectSlots) {
                // The limits are control positions, while the result is in the parameter's own
                // units, so they go through the same conversion before they are compared. Slots
                // beyond the limited ones use the parameter's full range.
                lower = valueAtPosition(*parameter, m_effectLowerLimits[size_t(kLimitedEffectSlots * bank + slot)].current);
                upper = valueAtPosition(*parameter, m_effectUpperLimits[size_t(kLimitedEffectSlots * bank + slot)].current);
            }
            // A parameter may map higher positions to lower values, which turns the converted
            // limits round. std::clamp needs them in ascending order.
            if (upper < lower)
                std::swap(lower, upper);
            // The parameter will be held at a limit while the control stands beyond it, so the
            // control's own position, bounded to 0..kScale, is recorded as uncaughtPosition. This
            // has to be tested before the clamp, after which the result is inside the limits.
            if (value.takeover && (result < lower || result > upper))
                parameter->uncaughtPosition = qint32(std::clamp(value.value, 0.0, kScale));
            result = std::clamp(result, lower, upper);
        }
        changed = deck->setEffectParameter(effect, param, float(result), bank) || changed;
    }
    if (changed && call.deck)
        call.deck->sendEffectsInfo(bank);
}

// The extra selects both slot and limit: -2 is the lower limit of the second slot, 2 its upper
// limit, and 0 is refused.
void BassControl::runSetEffectLimit(const ActionCall &call, int bank)
{
    const int which = extraInteger(call.value);
    if (which == 0 || std::abs(which) > kLimitedEffectSlots) {
        qWarning() << "set_limits refused: slot" << call.value.extra << "is not 1..3 (negative for the lower limit)";
        return;
    }
    const int slot = std::abs(which) - 1;
    ControlParameter &lower = m_effectLowerLimits[size_t(kLimitedEffectSlots * bank + slot)];
    ControlParameter &upper = m_effectUpperLimits[size_t(kLimitedEffectSlots * bank + slot)];
    if (which < 0) {
        // Each limit is bounded by the other, which keeps 0 <= lower <= upper <= kScale. With the
        // upper limit at 60, a request for 80 as the lower limit stores 60. The std::clamp calls
        // that use the pair depend on this order.
        lower.current = std::clamp(scalePosition(call.value, lower, 0.0), 0.0, upper.current);
        reportEffectLimit(bank, true, lower.current, slot + 1);
    } else {
        upper.current = std::clamp(scalePosition(call.value, upper, 0.0), lower.current, kScale);
        reportEffectLimit(bank, false, upper.current, slot + 1);
    }
    bool changed = false;
    for (BassStream *deck : m_decks) {
        // The limits belong to the slot, so they go to whichever effect the deck has there. A deck
        // whose list is too short is skipped.
        const QVector<int> &order = deck->effectOrder(bank);
        if (slot < order.size()) {
            changed = deck->setEffectParamLimits(order.at(slot), call.action - UI_SET_LIMITS_PARAM1, lower.current,
                                                 upper.current, bank)
                      || changed;
        }
    }
    if (changed)
        call.deck->sendEffectsInfo(bank);
}

// Returns parameters to their defaults and switches the effects off on all decks. Order lists and
// the engine's slot limits are not changed here. The target, which may be null, matters only for
// sending the information.
void BassControl::resetBankEffects(BassStream *target, int bank)
{
    for (BassStream *deck : m_decks) {
        bool changed = false;
        for (int effect = 0; effect < kResetEffects; ++effect) {
            for (int param = 0; param < 6; ++param) {
                // The default is already in the parameter's own units, so it bypasses the
                // conversion from a control position.
                if (const ControlParameter *parameter = deck->effectParameter(bank, effect, param))
                    changed = deck->setEffectParameter(effect, param, float(parameter->defaultValue), bank) || changed;
            }
            // An effect is addressed by its list index through the current effect.
            if (isEffectOn(deck, bank, effect)) {
                // Slot number 0 makes setEffectEnabled act on the current effect. The deck's own
                // choice is put aside and restored below; without that, a reset would move the
                // selection to the last effect switched off.
                const int current = deck->currentEffectIndex();
                deck->setCurrentEffectIndex(effect);
                changed = deck->setEffectEnabled(0, false, bank) || changed;
                deck->setCurrentEffectIndex(current);
            }
        }
        if (changed)
            (target ? target : m_decks[size_t(bank)])->sendEffectsInfo(bank);
    }
}

void BassControl::runBrowseEffect(const ActionCall &call, int bank)
{
    // The numbered actions make their slot the selected one on all decks, relying on consecutive
    // enum values: UI_BROWSE_EFFECT_3 gives slot 2. The plain action uses the slot last remembered
    // for each deck.
    if (call.action != UI_BROWSE_EFFECT)
        m_selectedEffectSlot.fill(call.action - UI_BROWSE_EFFECT_1);
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        const int count = deck->effectCount(bank);
        // Besides having nothing to browse, an empty bank would make the remainders below divide
        // by zero.
        if (count == 0)
            continue;
        const int slot = m_selectedEffectSlot[size_t(index)];
        QVector<int> order = deck->effectOrder(bank);
        const int current = deck->currentEffectIndex();
        // Done while the deck still holds the old order list, as in runEffectSelect.
        if (slot < order.size())
            switchOffLeavingEffect(deck, bank, slot);
        int effect = current;
        if (call.value.kind == CV_INCREMENT) {
            // Wraps at the end: with 9 effects, index 8 goes to (8 + 1) % 9 = 0.
            effect = (current + 1) % count;
        } else if (call.value.kind == CV_DECREMENT) {
            // Adding count first keeps the remainder from turning negative: index 0 goes to (0 + 9
            // - 1) % 9 = 8.
            effect = (current + count - 1) % count;
        } else if (call.value.kind == CV_STRING) {
            // The search runs to the end, so the last of several equal names is taken. An unknown
            // name leaves the current effect in place.
            for (int candidate = 0; candidate < count; ++candidate) {
                const BassStream::DeckEffectSlot *entry = deck->effectSlot(bank, candidate);
                if (entry && entry->info.name == call.value.text)
                    effect = candidate;
            }
        }
        deck->setCurrentEffectIndex(effect);
        // A remembered slot can lie beyond this bank's order list; then the current effect changes
        // but no slot does.
        if (slot < order.size()) {
            order[slot] = effect;
            deck->setEffectOrder(bank, order);
        }
    }
    (call.deck ? call.deck : m_decks[size_t(bank)])->sendEffectsInfo(bank);
}

// A negative extra sets the lower limit; zero, a positive number or no number sets the upper one.
// Each is bounded by the other, so lower <= upper holds for the clamp in UI_BANK_WETNESS. An
// unchanged limit ends the action without a report or a call to the decks.
void BassControl::runSetWetnessLimit(const ActionCall &call, int bank)
{
    ControlParameter &lower = m_wetnessLowerLimits[size_t(bank)];
    ControlParameter &upper = m_wetnessUpperLimits[size_t(bank)];
    if (extraInteger(call.value) >= 0) {
        const double limit = std::clamp(scalePosition(call.value, upper, kScale), lower.current, kScale);
        if (limit == upper.current)
            return;
        upper.current = limit;
        reportProperty(AUDIO_WETNESS_LIMIT, call.channel,
                       QVariant::fromValue(AUDIOEffectLimitInfo{bank, 0, qint32(limit), 0}));
    } else {
        const double limit = std::clamp(scalePosition(call.value, lower, 0.0), 0.0, upper.current);
        if (limit == lower.current)
            return;
        lower.current = limit;
        reportProperty(AUDIO_WETNESS_LIMIT, call.channel,
                       QVariant::fromValue(AUDIOEffectLimitInfo{bank, 1, qint32(limit), 0}));
    }
    for (BassStream *deck : m_decks)
        deck->setWetnessLimit(bank, float(lower.current / kScale), float(upper.current / kScale));
}

void BassControl::runSetMacroAmount(const ActionCall &call, int bank)
{
    // While the bank's panel is off, the amount is neither stored nor reported.
    if (!m_macroPanelEnabled[size_t(bank)])
        return;
    const control_value value = resetAsZero(call.value);
    ControlParameter &amount = m_macroAmounts[size_t(bank)];
    const double share = std::clamp(scalePosition(value, amount, 0.0), 0.0, kScale);
    // Stops repeated positions from rewriting effect parameters and wetness that may have been set
    // by other actions since.
    if (share == amount.current)
        return;
    amount.current = share;
    const double lowerWetness = m_wetnessLowerLimits[size_t(bank)].current;
    // The share is spread over the span between the limits: with limits 20 and 80, half the scale
    // gives 20 + 0.5 * 60 = 50. A share of 0 lands on the lower limit and a full one on the upper.
    const double wetness = lowerWetness + share / kScale * (m_wetnessUpperLimits[size_t(bank)].current - lowerWetness);
    bool changed = false;
    for (BassStream *deck : m_decks) {
        if (deck->effectCount(bank) == 0)
            continue;
        const QVector<int> &order = deck->effectOrder(bank);
        // Covers the slots that have limits, and fewer if the order list is shorter. The first
        // parameter of the effect in each is moved.
        for (int slot = 0; slot < std::min(int(order.size()), kLimitedEffectSlots); ++slot) {
            ControlParameter *parameter = deck->effectParameter(bank, order.at(slot), 0);
            if (!parameter)
                continue;
            const double lower = m_effectLowerLimits[size_t(kLimitedEffectSlots * bank + slot)].current;
            const double upper = m_effectUpperLimits[size_t(kLimitedEffectSlots * bank + slot)].current;
            // Each slot uses its own limits, so one macro movement can sweep the effects over
            // different ranges. The result is still a control position, which apply converts for
            // the parameter.
            const double position = lower + share / kScale * (upper - lower);
            changed = deck->setEffectParameter(
                          order.at(slot), 0,
                          float(ControlParameter::apply(setValueOf(position), *parameter, -1.0, false)), bank)
                      || changed;
        }
        deck->setEffectBankWetness(bank, float(wetness / kScale));
    }
    if (changed && call.deck)
        call.deck->sendEffectsInfo(bank);
    reportProperty(AUDIO_MACRO_AMOUNT, call.channel, share);
}

// Writes one map of slots and one assignment string per bank. Deck 0 supplies the order list and
// parameters, as the actions here write order lists to all decks; the assignments are collected
// from every deck.
void BassControl::saveEffectBanks()
{
    settings_manager *settings = settings_manager::instance();
    const BassStream *source = m_decks[0];
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        QMap<QString, QString> entries;
        const QVector<int> &order = source->effectOrder(bank);
        for (int slot = 0; slot < order.size(); ++slot) {
            QStringList items{QString::number(order.at(slot))};
            const bool limited = slot < kLimitedEffectSlots;
            // The fields are positional: effect index, lower limit, upper limit, then six
            // parameter values. Slots without limits store the full range, and absent parameters
            // store 0, so an entry has nine fields in either case.
            items << number(limited ? m_effectLowerLimits[size_t(kLimitedEffectSlots * bank + slot)].current : 0.0)
                  << number(limited ? m_effectUpperLimits[size_t(kLimitedEffectSlots * bank + slot)].current : kScale);
            for (int param = 0; param < 6; ++param) {
                const ControlParameter *parameter = m_decks[0]->effectParameter(bank, slot, param);
                items << number(parameter ? parameter->current : 0.0);
            }
            entries.insert(QStringLiteral("%1%2").arg(QStringLiteral("effect")).arg(slot),
                           items.join(QLatin1Char(' ')));
        }
        settings->set_value_map(SETTINGS_AUDIO, effectBankKey("FX-effect", bank), entries);
        QStringList assignment;
        // One flag per deck in deck order, then a last one for the assignment made through channel
        // 0, read from deck 0.
        for (const BassStream *deck : m_decks)
            assignment << (deck->isEffectBankActive(bank, false) ? QStringLiteral("1") : QStringLiteral("0"));
        assignment << (source->isEffectBankActive(bank, true) ? QStringLiteral("1") : QStringLiteral("0"));
        settings->set_value(SETTINGS_AUDIO, effectBankKey("fx-deck-assigments-bank", bank),
                            assignment.join(QLatin1Char(',')));
    }
}

} // namespace dj::audio
