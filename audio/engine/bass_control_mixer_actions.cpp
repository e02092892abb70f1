// The mixer actions: master, headphone, microphone and recording levels, the
// crossfader with its sources, mode, slope and switch, the band faders, the
// decks' level, gain, auto gain, headphone cue and quantize, linked deck
// mixers, the layout switch and the panel flags.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/engine/engine_helpers.h"
#include "common/utilities.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

namespace {

// runShowLayout compares the layout's identifier with this to force the crossfader and the full
// volume override.
constexpr int kSingleDeckLayout = 6;
// The two limits keep the slope strictly between 0 and 1, so neither end of the control produces 0
// or 1 itself.
constexpr float kLowestSlope = 0.0001f;
constexpr float kHighestSlope = 0.9999f;

// What link_mixers copies to the newly linked deck, in this order.
constexpr UIActionEnum kLinkCopyOrder[] = {UI_GAIN,         UI_BASS,        UI_MEDIUM,    UI_HIGH,
                                           UI_TOGGLE_AUTOGAIN, UI_KILL_BASS, UI_KILL_MEDIUM, UI_KILL_HIGH,
                                           UI_LEVEL,        UI_SET_PASS_FILTER_AMOUNT, UI_PFL_SELECT,
                                           UI_BROWSE_FILTER_FX, UI_TOGGLE_PASS_FILTER};

constexpr int kMagicFadeEvent = 11;

// The deck's knob of each EQ band (0 bass, 1 medium, 2 high).
constexpr DeckParameter kEqKnobs[BassStream::kEqBandCount] = {DeckParameter::BassEq, DeckParameter::MidEq,
                                                              DeckParameter::TrebleEq};

// The deck's operations of each EQ band.
struct EqBandOperations
{
    // Pointers to members let one function serve all bands; they are called with the deck on the
    // left of ->*.
    bool (BassStream::*setKnob)(float);
    bool (BassStream::*kill)(BOOL);
};
// The rows must stay in the order of kEqKnobs and of the numbers from eqBandOf, or a knob would
// change one band and report another.
const EqBandOperations kEqBandOperations[BassStream::kEqBandCount] = {
    {&BassStream::setBass, &BassStream::killBass},
    {&BassStream::setMid, &BassStream::killMid},
    {&BassStream::setTreble, &BassStream::killTreble}};

// Returns the new value for a parameter. The deck knobs pass the partner deck's value as matching;
// the master levels have no partner and leave it at -1.0.
double applied(const control_value &value, ControlParameter &parameter, double matching = -1.0, bool bipolar = false)
{
    return ControlParameter::apply(value, parameter, matching, bipolar);
}

} // namespace

// Handles the actions of the whole mixer here and passes the rest to runDeckMixerAction if the
// call has a deck. True means that the action was dealt with, even if it changed nothing, as with
// a headphone cue for a deck that is not found; false leaves it unhandled.
bool BassControl::runMixerAction(const ActionCall &call)
{
    const control_value &value = call.value;
    switch (call.action) {
    case UI_MASTER_VOLUME:
        // With a hardware master volume the action counts as handled, but the software level stays
        // as it is.
        if (m_hardwareMasterVolume)
            return true;
        setMasterVolume(float(applied(value, m_masterVolume)), 1.0f);
        applyHeadphonesMix();
        updateRecordingTrackEvents();
        return true;
    case UI_HEADPHONE_VOLUME:
        applyLevel(m_headphoneVolume, value, AUDIO_HEADPHONE_VOLUME);
        return true;
    case UI_HEADPHONE_MIX:
    case UI_HEADPHONE_CUE:
        applyLevel(m_headphoneMix, value, AUDIO_HEADPHONE_MIX);
        return true;
    case UI_MIC_VOLUME:
        setMicVolume(float(applied(value, m_micVolume)));
        return true;
    case UI_SET_RECORDING_VOLUME:
        // The new level is stored first, because both the recorder and the report below read it
        // from m_recordingVolume.
        m_recordingVolume.current = applied(value, m_recordingVolume);
        m_recorder->setRecordingVolume(float(m_recordingVolume.current));
        reportProperty(AUDIO_RECORDING_VOLUME, call.channel, makeAudioPropVariant(m_recordingVolume, false, false));
        return true;
    case UI_CROSSFADER:
        setCrossfader(float(applied(value, m_crossfader)));
        return true;
    case UI_CROSSFADER_TOGGLE_SOURCE_LEFT:
    case UI_CROSSFADER_TOGGLE_SOURCE_RIGHT:
        runCrossfaderSourceToggle(call.channel, call.action == UI_CROSSFADER_TOGGLE_SOURCE_LEFT ? 0 : 1);
        return true;
    case UI_CROSSFADER_SET_VALUE_SOURCE_LEFT:
    case UI_CROSSFADER_SET_VALUE_SOURCE_RIGHT:
        runCrossfaderSourceSet(call.channel, call.action == UI_CROSSFADER_SET_VALUE_SOURCE_LEFT ? 0 : 1,
                               value.value > 0.0);
        return true;
    case UI_SET_CROSSFADER_MODE:
        // The release is swallowed; otherwise one push of a button would invert the mode twice and
        // end where it began.
        if (!value.pressed)
            return true;
        // CV_SET chooses the curve by its number, 0 or 1, and the other kinds invert the present
        // one.
        m_mixerValues.crossfader_curve = value.kind == CV_SET ? (value.value != 0.0 ? 1 : 0)
                                                              : (m_mixerValues.crossfader_curve == 0 ? 1 : 0);
        reapplyCrossfader();
        reportProperty(AUDIO_XFADER_MODE, 0, int(m_mixerValues.crossfader_curve));
        return true;
    case UI_SET_CROSSFADER_SLOPE: {
        // Reported for the curves' owner, the mixer settings page, to reshape them.
        const float slope = std::clamp(float(value.value / common::controlScaleMaximum), kLowestSlope, kHighestSlope);
        reapplyCrossfader();
        reportProperty(AUDIO_XFADER_SLOPE, 0, slope);
        return true;
    }
    case UI_SET_CROSSFADER_ENABLED:
        // The flag is set before reapplyCrossfader, so that the decks' levels are worked out with
        // the new state.
        m_mixerValues.crossfader_enabled = value.value != 0.0;
        reapplyCrossfader();
        reportProperty(AUDIO_XFADER_ENABLED, 0, m_mixerValues.crossfader_enabled);
        return true;
    case UI_BASSFADER:
        setBassfader(int(applied(value, m_bassFader)));
        return true;
    case UI_MEDIUMFADER:
        setMediumfader(int(applied(value, m_mediumFader)));
        return true;
    case UI_HIGHFADER:
        setHighfader(int(applied(value, m_highFader)));
        return true;
    case UI_PFL_SELECT:
        // The cue flag is changed before applyHeadphonesMix, which has to work with the new state.
        // Channels count from 1 and copyToLinkedDecks takes an index from 0, hence the minus one.
        if (Deck *deck = findDeckByNumber(call.channel)) {
            deck->setHeadphoneCue(!deck->headphoneCue());
            reportProperty(AUDIO_PFL, call.channel, deck->headphoneCue());
            applyHeadphonesMix();
            copyToLinkedDecks(UI_PFL_SELECT, call.channel - 1);
        }
        return true;
    case UI_TOGGLE_AUTOGAIN:
    case UI_SET_AUTOGAIN: {
        const bool toggle = call.action == UI_TOGGLE_AUTOGAIN;
        // Channel 0, or a call without a deck, goes on to the loop over all decks below. For a
        // single deck the toggle is copied to linked decks, while an explicit set is not.
        if (call.channel != 0 && call.deck) {
            call.deck->setAutoGain(toggle ? !call.deck->isAutoGain() : value.value != 0.0);
            if (toggle)
                copyToLinkedDecks(UI_TOGGLE_AUTOGAIN, call.deck->deckNumber() - 1);
            return true;
        }
        // A toggle for all decks inverts deck 1's state and gives every deck the result, so decks
        // that differed end up alike. UI_TOGGLE_QUANTIZATION works differently and flips each deck
        // on its own.
        const bool on = toggle ? !m_decks[0]->isAutoGain() : value.value != 0.0;
        for (BassStream *deck : m_decks)
            deck->setAutoGain(on);
        return true;
    }
    case UI_BROWSE_FILTER_FX:
    case UI_TOGGLE_FILTER_FX:
        // Decks 1 to kDeckCount and the two channels for all decks are accepted;
        // runFilterEffectSelect relies on this and treats any channel outside the deck range as
        // all decks.
        if ((call.channel >= 1 && call.channel <= kDeckCount) || call.channel == 0 || call.channel == -1) {
            runFilterEffectSelect(call);
            return true;
        }
        return false;
    case UI_MAGIC_FADE:
        for (BassStream *deck : m_decks)
            deck->toggleMagicFade();
        emit logAction(QStringLiteral("magic_fade"));
        TrackingManager::instance()->logEvent(kMagicFadeEvent, 0, 0, QString(), QString());
        return true;
    case UI_LINK_MIXERS:
        // The range check protects the index arithmetic and the table access in runLinkMixers,
        // which does not check the channel again.
        if (!call.deck || call.channel < 1 || call.channel > kDeckCount)
            return false;
        runLinkMixers(call.channel);
        return true;
    case UI_TOGGLE_QUANTIZATION:
        // Channel 0 or -1 inverts every deck's own flag; each deck reports its flag.
        if (call.channel == 0 || call.channel == -1) {
            for (BassStream *deck : m_decks)
                deck->setQuantize(!deck->isQuantize());
            return true;
        }
        if (!call.deck)
            return false;
        call.deck->setQuantize(!call.deck->isQuantize());
        return true;
    case UI_SHOW_LAYOUT_ID:
        runShowLayout(call);
        return true;
    case UI_TOGGLE_FX_PANEL:
    case UI_TOGGLE_MIXER_PANEL:
    case UI_TOGGLE_RECORDING_PANEL: {
        // The panel's number comes from the distance between enum values. The three panel actions
        // must follow one another in the enum, the properties from AUDIO_FX_PANEL on must have the
        // same order, and m_panelFlags needs an entry for each.
        const int panel = call.action - UI_TOGGLE_FX_PANEL;
        bool &flag = m_panelFlags[size_t(panel)];
        // CV_AUTO inverts the flag; any other kind sets it from the number, with 0 for hidden.
        flag = value.kind == CV_AUTO ? !flag : value.value != 0.0;
        reportProperty(AUDIOEnum(AUDIO_FX_PANEL + panel), call.channel, flag);
        return true;
    }
    default:
        return call.deck && runDeckMixerAction(call);
    }
}

// Applies an action to one deck and then repeats it on linked decks through copyToLinkedDecks. The
// partner deck supplies the matching value for level, gain and EQ, and it is used without a check,
// so partnerDeck has to return a deck. Returns false for an action that is not listed.
bool BassControl::runDeckMixerAction(const ActionCall &call)
{
    BassStream *deck = call.deck;
    BassStream *partner = partnerDeck(deck);
    const int index = deck->deckNumber() - 1;
    switch (call.action) {
    case UI_LEVEL:
        // The volume goes to the deck first, since the recording's track events and the headphone
        // mix are worked out again from the new level.
        deck->setVolume(float(applied(call.value, deck->controlParameter(DeckParameter::Volume),
                                      partner->getVolume())));
        updateRecordingTrackEvents();
        applyHeadphonesMix();
        copyToLinkedDecks(UI_LEVEL, index);
        return true;
    case UI_GAIN:
        deck->setGain(
            float(applied(call.value, deck->controlParameter(DeckParameter::Gain), partner->getGain(), true)));
        // Turning the gain by hand ends auto gain, which would otherwise compete with the knob.
        // The change is copied on, so that a linked deck does not stay in auto gain.
        if (deck->isAutoGain()) {
            deck->setAutoGain(false);
            copyToLinkedDecks(UI_TOGGLE_AUTOGAIN, index);
        }
        copyToLinkedDecks(UI_GAIN, index);
        return true;
    case UI_BASS:
    case UI_MEDIUM:
    case UI_HIGH: {
        const int band = eqBandOf(call.action);
        const DeckParameter knob = kEqKnobs[band];
        setEqBand(deck, band,
                  float(applied(call.value, deck->controlParameter(knob), partner->parameter(knob).current, true)));
        copyToLinkedDecks(call.action, index);
        return true;
    }
    case UI_KILL_BASS:
    case UI_KILL_MEDIUM:
    case UI_KILL_HIGH: {
        const int band = eqBandOf(call.action);
        // The state is inverted from the deck's own flag, so the number and the kind of the value
        // play no part.
        killEqBand(deck, band, !deck->isBandKilled(band));
        copyToLinkedDecks(call.action, index);
        return true;
    }
    // Sets the three knobs to their defaults through setEqBand. Kill switches are not touched
    // here, and nothing is copied to linked decks.
    case UI_EQ_RESET:
        for (int band = 0; band < BassStream::kEqBandCount; ++band)
            setEqBand(deck, band, float(deck->parameter(kEqKnobs[band]).defaultValue));
        return true;
    case UI_SET_PASS_FILTER_AMOUNT:
        applyFilterAmount(deck, call.value, call.channel);
        copyToLinkedDecks(UI_SET_PASS_FILTER_AMOUNT, index);
        return true;
    case UI_TOGGLE_PASS_FILTER:
        // A held button passes its state, 1 on the press and 0 on the release, so the filter
        // follows the finger; a button that is not held passes -1.
        deck->enableFilterEffect(call.value.temporary ? int(call.value.pressed) : -1);
        copyToLinkedDecks(UI_TOGGLE_PASS_FILTER, index);
        // This looks at the state after the change above: if the filter is now off and the value
        // is a reset, the knob is reset as well. The bindings returned by setFilterAmount are not
        // sent out here, unlike in applyFilterAmount.
        if (!deck->isFilterEffectOn() && call.value.kind == CV_RESET)
            deck->setFilterAmount(call.value);
        return true;
    default:
        return false;
    }
}

// Shared by the EQ actions and the reset. The band indexes the table directly, so it must lie
// between 0 and kEqBandCount - 1.
void BassControl::setEqBand(BassStream *deck, int band, float value)
{
    // A value outside the knob's range is refused (and logged) by the deck.
    (deck->*kEqBandOperations[band].setKnob)(value);
}

// Reads the current value through the same band numbers that setEqBand writes with.
float BassControl::eqBandValue(const BassStream *deck, int band)
{
    return float(deck->parameter(kEqKnobs[band]).current);
}

// Maps a knob action and its kill action to one band number. Everything not named falls to band 2,
// so callers must pass EQ or kill actions only.
int BassControl::eqBandOf(UIActionEnum action)
{
    switch (action) {
    case UI_BASS:
    case UI_KILL_BASS:
        return 0;
    case UI_MEDIUM:
    case UI_KILL_MEDIUM:
        return 1;
    default:
        return 2;
    }
}

// The deck's kill functions take a BOOL, so the flag is converted explicitly.
void BassControl::killEqBand(BassStream *deck, int band, bool on)
{
    (deck->*kEqBandOperations[band].kill)(on ? TRUE : FALSE);
}

// The deck stores the new amount, returns the effect bindings and writes the knob's position
// through the pointer. The bindings are then driven with that position, so one turn of the filter
// knob can move several other controls.
void BassControl::applyFilterAmount(BassStream *deck, const control_value &value, int channel)
{
    float position = 0.0f;
    const DeckEffectConfigList bindings = deck->setFilterAmount(value, &position);
    dispatchFilterCurves(bindings, position, channel);
}

// Turns the knob's position into a value for each binding by its own curve, and sends it as an
// ordinary action on the same channel. The bound controls thus go through the same handling as if
// they had been moved directly.
void BassControl::dispatchFilterCurves(const DeckEffectConfigList &bindings, double position, int channel)
{
    for (const DeckEffectConfig &binding : bindings) {
        // A binding back to the knob itself would never end.
        if (binding.action == UI_SET_PASS_FILTER_AMOUNT) {
            qWarning() << "Filter effect binding to set_pass_filter_amount ignored on channel" << channel;
            continue;
        }
        control_value curveValue;
        curveValue.kind = CV_SET;
        // The curve's result is scaled to the control range: 0.5 becomes half of
        // controlScaleMaximum.
        curveValue.value = double(common::controlScaleMaximum) * common::interpolateCurve(position, binding.curve);
        received_ui_action(UIActionEnum(binding.action), channel, curveValue);
    }
}

// Both actions use the deck's selectFilterEffect, and the extra field tells them apart: 1 for the
// toggle, 0 for browsing. A single deck is copied to its linked decks under UI_BROWSE_FILTER_FX in
// both cases.
void BassControl::runFilterEffectSelect(const ActionCall &call)
{
    control_value value = call.value;
    value.extra = call.action == UI_TOGGLE_FILTER_FX ? 1 : 0;
    if (call.channel >= 1 && call.channel <= kDeckCount) {
        call.deck->selectFilterEffect(value, false);
        copyToLinkedDecks(UI_BROWSE_FILTER_FX, call.channel - 1);
        return;
    }
    // The slots are compared before any deck is changed, because the first selection would alter
    // the result. With slots 2, 2, 3 and 2, mixed is true and every deck is told so, including
    // those that agree.
    const int firstSlot = m_decks[0]->getCurrentFilterFXID();
    const bool mixed = std::any_of(m_decks.begin() + 1, m_decks.end(),
                                   [firstSlot](const BassStream *deck) { return deck->getCurrentFilterFXID() != firstSlot; });
    for (BassStream *deck : m_decks)
        deck->selectFilterEffect(value, mixed);
}

// Serves the headphone volume and the headphone mix. The value is stored before
// applyHeadphonesMix, which takes no arguments and so depends on the stored levels.
void BassControl::applyLevel(ControlParameter &parameter, const control_value &value, AUDIOEnum property)
{
    parameter.current = applied(value, parameter);
    applyHeadphonesMix();
    reportProperty(property, 0, makeAudioPropVariant(parameter, false, false));
}

// Side 0 is left and side 1 is right. Switching a side off can leave the deck on neither side. If
// deck 2 is on the right and left is toggled, left goes on, right goes off, and both changes are
// reported.
void BassControl::runCrossfaderSourceToggle(int channel, int side)
{
    Deck *deck = findDeckByNumber(channel);
    if (!deck)
        return;
    const int other = 1 - side;
    const AUDIOEnum sideProperty = side == 0 ? AUDIO_XFADER_LEFT : AUDIO_XFADER_RIGHT;
    const AUDIOEnum otherProperty = side == 0 ? AUDIO_XFADER_RIGHT : AUDIO_XFADER_LEFT;
    deck->setCrossfaderRouting(side, !deck->isRoutedToCrossfaderSide(side));
    reportProperty(sideProperty, channel, deck->isRoutedToCrossfaderSide(side));
    // A deck goes to one side at a time.
    if (deck->isRoutedToCrossfaderSide(side) && deck->isRoutedToCrossfaderSide(other)) {
        deck->setCrossfaderRouting(other, false);
        reportProperty(otherProperty, channel, false);
    }
    // The routing is complete at this point, so the crossfader is worked out once and not with the
    // deck on both sides.
    reapplyCrossfader();
}

// Sets a side to a given state instead of inverting it. A repeated request changes nothing and is
// not reported.
void BassControl::runCrossfaderSourceSet(int channel, int side, bool on)
{
    Deck *deck = findDeckByNumber(channel);
    if (!deck || deck->isRoutedToCrossfaderSide(side) == on)
        return;
    deck->setCrossfaderRouting(side, on);
    reportProperty(side == 0 ? AUDIO_XFADER_LEFT : AUDIO_XFADER_RIGHT, channel, on);
    reapplyCrossfader();
}

void BassControl::runLinkMixers(int channel)
{
    // Decks 1 and 3 link, and decks 2 and 4.
    const int index = channel - 1;
    // Adds 2 to the index and wraps around: channel 1 gives index 2, which is deck 3, and channel
    // 4 gives 5 % 4 = 1, which is deck 2. The pairing holds for four decks.
    const int partner = (channel + 1) % kDeckCount;
    // The table is kept symmetric, so a link can be switched from either deck of the pair and
    // reads the same from both.
    const bool linked = !m_mixerLinks[size_t(index)][size_t(partner)];
    m_mixerLinks[size_t(index)][size_t(partner)] = linked;
    m_mixerLinks[size_t(partner)][size_t(index)] = linked;
    reportProperty(AUDIO_MIXER_LINK, channel, linked);
    reportProperty(AUDIO_MIXER_LINK, partner + 1, linked);
    // The lower deck is the source, whichever of the two was asked: linking from deck 3 has index
    // 2 and partner 0, so deck 1's settings are copied.
    const int source = std::min(index, partner);
    for (UIActionEnum action : kLinkCopyOrder)
        copyToLinkedDecks(action, source);
}

// Stores the layout, adjusts the crossfader and deck 1 for it, sends the decks' volumes again and
// reports the layout together with the headphone cues.
void BassControl::runShowLayout(const ActionCall &call)
{
    // The sender puts the layout's identifier in the value's kind.
    m_layoutIndex = int(call.value.kind);
    const bool singleDeck = m_layoutIndex == kSingleDeckLayout;
    // The single deck layout sets the crossfader to 0, and any other layout brings back the
    // remembered position.
    setCrossfader(singleDeck ? 0.0f : m_rememberedCrossfader);
    m_decks[0]->setFullVolumeOverride(singleDeck);
    updateRecordingTrackEvents();
    applyHeadphonesMix();
    // Each pair's volumes are read before either is re-applied, so a linked
    // copy made by the first does not change what the second sends.
    for (const std::array<int, 2> pair : {std::array<int, 2>{1, 3}, std::array<int, 2>{2, 4}}) {
        // The levels are built as a control would send them: CV_SET, with the volume converted
        // from 0 to 100 into the control range.
        control_value levels[2];
        for (int i = 0; i < 2; ++i) {
            levels[i].kind = CV_SET;
            levels[i].hasValue = true;
            levels[i].value = common::toControlRange(getDeck(pair[size_t(i)])->getVolume(), 0.0, 100.0);
        }
        // Sending UI_LEVEL through received_ui_action runs the full path of runDeckMixerAction,
        // including the headphone mix and the copy to linked decks, which a direct setVolume would
        // leave out.
        for (int i = 0; i < 2; ++i)
            received_ui_action(UI_LEVEL, pair[size_t(i)], levels[i]);
    }
    reportProperty(AUDIO_LAYOUT, call.channel, m_layoutIndex);
    for (int number = 1; number <= kDeckCount; ++number)
        reportProperty(AUDIO_PFL, number, getDeck(number)->headphoneCue());
}

} // namespace dj::audio
