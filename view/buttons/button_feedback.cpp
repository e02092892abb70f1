// The skin button's engine feedback: the reports that light, hide and show
// it, the values it keeps for its presses and pickers, and the play position
// that lights the slice buttons.
#include "view/buttons/button_view.h"

#include "view/buttons/action_set.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/custom_popup_box.h"
#include "view/textzones/text_placeholders.h"
#include "view/textzones/textzone_view.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace dj::view {

namespace {

// Guards the per-deck arrays, which are indexed by channel - 1: channel 0 and sampler channels
// such as 2003 must not reach them.
bool isDeck(int channel)
{
    return channel >= 1 && channel <= 4;
}

// A report whose flag is the lit state of one kind of button.
struct FlagRule
{
    AUDIOEnum code;
    UIActionEnum action;
};

// Read twice: interestTable turns each row into a subscription on the button's own channel, and
// applySelectionRules lights the button from it. A new row here therefore needs no other change,
// provided its report carries a plain flag.
constexpr FlagRule kFlagRules[] = {
    {AUDIO_CUE_HELD, UI_CUE_STOP},
    {AUDIO_KEY_LOCK, UI_TOGGLE_KEYLOCK},
    {AUDIO_PFL, UI_PFL_SELECT},
    {AUDIO_XFADER_LEFT, UI_CROSSFADER_TOGGLE_SOURCE_LEFT},
    {AUDIO_XFADER_RIGHT, UI_CROSSFADER_TOGGLE_SOURCE_RIGHT},
    {AUDIO_IN_SYNC, UI_SYNC},
    {AUDIO_IN_SYNC, UI_SYNC_ON},
    {AUDIO_MACRO_PANEL, UI_ENABLE_MACRO_FX_PANEL},
    {AUDIO_MACRO_PANEL, UI_TOGGLE_MACRO_FX_PANEL},
    {AUDIO_FILTER_ON, UI_TOGGLE_PASS_FILTER},
    {AUDIO_KEY_MATCH, UI_TOGGLE_KEY},
    {AUDIO_AUTO_GAIN, UI_TOGGLE_AUTOGAIN},
    {AUDIO_TAP_LISTEN, UI_BPM_TAP_LISTEN_TOGGLE},
    {AUDIO_SLIP, UI_SLIP_MODE},
    {AUDIO_DECK_RECORDING, UI_DECK_RECORD},
    {AUDIO_MAGIC_FADE, UI_MAGIC_FADE},
    {AUDIO_DECK_SAMPLERS_ON, UI_TOGGLE_DECK_SAMPLERS},
    {AUDIO_QUANTIZE, UI_TOGGLE_QUANTIZATION},
    {AUDIO_AUTO_MASTER, UI_TOGGLE_AUTO_MASTER},
    {AUDIO_MACRO_RANGE, UI_SHOW_MACROFX_RANGE},
    {AUDIO_FX_PANEL, UI_TOGGLE_FX_PANEL},
    {AUDIO_MIXER_PANEL, UI_TOGGLE_MIXER_PANEL},
    {AUDIO_RECORDING_PANEL, UI_TOGGLE_RECORDING_PANEL},
    {AUDIO_MIXER_LINK, UI_LINK_MIXERS},
};

// A report of a number that lights one kind of button when it equals a fixed value.
struct ValueRule
{
    AUDIOEnum code;
    UIActionEnum action;
    // Any other value darkens the button.
    int lit;
};

// Because the play state lights by equality, one report updates the whole group: state 1 lights
// UI_PAUSE and darkens UI_PLAY, UI_PLAY_PAUSE and UI_STOP.
constexpr ValueRule kValueRules[] = {
    {AUDIO_PLAY_STATE, UI_PLAY, 0},   {AUDIO_PLAY_STATE, UI_PLAY_PAUSE, 0}, {AUDIO_PLAY_STATE, UI_PAUSE, 1},
    {AUDIO_PLAY_STATE, UI_STOP, 2},   {AUDIO_KILL_BASS, UI_KILL_BASS, 1},   {AUDIO_KILL_MID, UI_KILL_MEDIUM, 1},
    {AUDIO_KILL_TREBLE, UI_KILL_HIGH, 1}, {AUDIO_REVERSE, UI_REVERSE, 1},
};

// Where a button listens for a report: on its own channel, on every channel,
// or, for the sampler report, on the deck of its sampler channel.
enum class Scope { Own, Every, SamplerDeck };

// Which buttons listen to which reports; the rules below act on them.
struct Interest
{
    AUDIOEnum code;
    Scope scope;
    ActionSet actions;
};

// The table is filled on the first call and shared by every button after that. A rule in the apply
// methods also needs its report listed here, or in one of the two rule tables, for the button to
// ask for it.
const std::vector<Interest> &interestTable()
{
    const ActionSet bpmEdits = actionSet({UI_RESETBPM, UI_DOUBLE_BPM, UI_DIVIDE_BPM, UI_MODIFY_BPM});
    const ActionSet darkOnLoad = actionSet({UI_RESET_FIRST_BEAT_NOTPLAYING, UI_PLAY, UI_PAUSE, UI_STOP, UI_SYNC,
                                            UI_SYNC_ON, UI_PLAY_PAUSE, UI_CUE_STOP, UI_GOTO_CUE, UI_HOT_CUE})
                                 | bpmEdits;
    const ActionSet cues = actionSet({UI_GOTO_CUE, UI_DELETE_CUE, UI_HOT_CUE});
    const ActionSet sampler = actionSet({UI_SAMPLE_PLAY, UI_SAMPLE_PLAY_NOW, UI_SAMPLE_RECORD, UI_SAMPLE_LOOP,
                                         UI_SAMPLE_MODE, UI_SAMPLE_SELECT});
    static const std::vector<Interest> table = [&] {
        std::vector<Interest> rows = {
            {AUDIO_CUE, Scope::Own, cues},
            {AUDIO_CUE_REMOVED, Scope::Own, cues},
            {AUDIO_CUES_CLEARED, Scope::Own, actionSet({UI_DELETE_CUE})},
            {AUDIO_TRACK_OPENED, Scope::Own, darkOnLoad},
            {AUDIO_DECK_CLOSED, Scope::Own, darkOnLoad},
            // The close button keeps the play state of every deck.
            {AUDIO_TRACK_OPENED, Scope::Every, actionSet({UI_CLOSE})},
            {AUDIO_DECK_CLOSED, Scope::Every, actionSet({UI_CLOSE})},
            {AUDIO_MASTER_DECK, Scope::Every, actionSet({UI_SELECT})},
            {AUDIO_MEDIA_INFO, Scope::Own, bpmEdits},
            {AUDIO_ANALYZE, Scope::Every, bpmEdits},
            {AUDIO_PITCH_RESET_STARTED, Scope::Own, actionSet({UI_PITCH_RESET})},
            {AUDIO_PITCH_RESET_STOPPED, Scope::Own, actionSet({UI_PITCH_RESET})},
            {AUDIO_BASS_FADER, Scope::Every, actionSet({UI_BASSFADER})},
            {AUDIO_MEDIUM_FADER, Scope::Every, actionSet({UI_MEDIUMFADER})},
            {AUDIO_HIGH_FADER, Scope::Every, actionSet({UI_HIGHFADER})},
            {AUDIO_EFFECTS, Scope::Own, actionSet({UI_TOGGLE_EFFECT, UI_EFFECT_SELECT})},
            {AUDIO_FILTER_EFFECTS, Scope::Own, actionSet({UI_BROWSE_FILTER_FX})},
            {AUDIO_DECK_SAMPLERS, Scope::SamplerDeck, sampler},
            {AUDIO_RECORD, Scope::Own, actionSet({UI_RECORD})},
            {AUDIO_LOOP, Scope::Own, actionSet({UI_LOOP, UI_LOOP_ROLL, UI_LOOP_IN, UI_LOOP_OUT})},
            {AUDIO_MIC_ACTIVE, Scope::Every, actionSet({UI_MIC_START, UI_MIC_STOP, UI_MIC_START_STOP})},
            {AUDIO_CONTROLLER_ACTION, Scope::Every, actionSet({UI_MIDI_SIGNAL})},
            {AUDIO_SNAP, Scope::Own, actionSet({UI_TOGGLE_SNAP})},
            {AUDIO_SNAP, Scope::Every, actionSet({UI_SNAP_SIZE})},
            {AUDIO_IN_SYNC, Scope::Own, actionSet({UI_SYNC, UI_SYNC_ON})},
            {AUDIO_SYNC, Scope::Own, actionSet({UI_SYNC, UI_SYNC_ON})},
            {AUDIO_PITCH_BEND, Scope::Own, actionSet({UI_PITCH_BEND})},
            {AUDIO_WAVEFORM_ZOOM, Scope::Own, actionSet({UI_ZOOM})},
            {AUDIO_EFFECT_BANK_ASSIGN, Scope::Own, actionSet({UI_TOGGLE_EFFECT_BANK})},
            {AUDIO_MACRO_PANEL, Scope::Own, actionSet({UI_DISABLE_MACRO_FX_PANEL})},
            {AUDIO_DECK_MODE, Scope::Own, actionSet({UI_SET_DECK_MODE})},
            {AUDIO_SAMPLER_QUANTIZE_SIZE, Scope::Own, actionSet({UI_SAMPLER_QUANTIZATION_SIZE})},
            {AUDIO_SAMPLER_QUANTIZE, Scope::Own, actionSet({UI_TOGGLE_SAMPLER_QUANTIZATION})},
            {AUDIO_SLICER_LOOP, Scope::Own, actionSet({UI_LOOP_SLICE})},
            {AUDIO_SLICER, Scope::Own, actionSet({UI_LOOP_SLICE})},
            {AUDIO_TRACK_TAB, Scope::Own, actionSet({UI_SHOW_TRACK_TAB, UI_SET_DECK_MODE})},
            {AUDIO_LAYOUT, Scope::Own, actionSet({UI_SHOW_LAYOUT_ID, UI_SET_DECK_MODE})},
            {AUDIO_GRID_EDIT, Scope::Own, actionSet({UI_SET_DECK_MODE})},
            {AUDIO_SAMPLER_PAGES, Scope::Own, actionSet({UI_SET_CURRENT_SAMPLER_PAGE})},
            {AUDIO_SAMPLER_PAGES, Scope::Every, actionSet({UI_SET_NUMBER_OF_SAMPLER_PAGES})},
            {AUDIO_LINK_PEERS, Scope::Own, actionSet({UI_TOGGLE_ABLETON_LINK})},
            {AUDIO_INPUTS_MASK, Scope::Every, actionSet({UI_SET_DECK_MODE})},
        };
        // Adds the rows that the two rule tables imply, so that propertyInterests has a single
        // table to search.
        for (const FlagRule &rule : kFlagRules)
            rows.push_back({rule.code, Scope::Own, actionSet({rule.action})});
        for (const ValueRule &rule : kValueRules)
            rows.push_back({rule.code, Scope::Own, actionSet({rule.action})});
        return rows;
    }();
    return table;
}

} // namespace

// Collects what this button asks to be told, from the action and channel of its definition and
// from whether it has a label. A change of any of these calls for a new list.
QVector<PropertyInterest> button_view::propertyInterests() const
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    const int own = m_actions[DefinitionAction].channel;
    constexpr int every = PropertyInterest::AnyChannel;
    // Every button keeps the decks' play states, its deck's loop mode and its deck's saved loop.
    QVector<PropertyInterest> interests = {
        {AUDIO_PLAY_STATE, every}, {AUDIO_AUTO_LOOP, own}, {AUDIO_ARMED_SAVED_LOOP, own}};
    for (const Interest &row : interestTable()) {
        if (!inSet(row.actions, action))
            continue;
        // A sampler channel is divided down to its deck, as the deck's sampler report names only
        // that: channel 2003 listens on deck 2.
        const int channel = row.scope == Scope::Every ? every : row.scope == Scope::Own ? own : own / 1000;
        interests.append(PropertyInterest{row.code, channel});
    }
    // The label takes its properties through the button.
    if (m_label)
        interests += TextPlaceholders::interests(own);
    return interests;
}

// Passes one report through four groups of rules: those every button follows, those that light
// selectable buttons, those for the button's own channel, and those that ignore the channel. The
// label comes last. A property may act in more than one group; AUDIO_IN_SYNC, for instance, both
// lights a sync button and sets its blinking.
void button_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    const int own = m_actions[DefinitionAction].channel;
    // Sampler channels are 1000 × deck + slot; the deck's sampler report names the deck.
    const bool ownReport = property == AUDIO_DECK_SAMPLERS ? channel == own / 1000 : channel == own;

    applyEveryButtonRules(property, channel, value);
    // The close button follows every deck; a select button also darkens when another deck becomes master.
    if (m_selectable
        && (channel == own || action == UI_CLOSE || (property == AUDIO_MASTER_DECK && action == UI_SELECT)))
        applySelectionRules(property, channel, value);
    if (ownReport)
        applyChannelRules(property, value);
    // Called for any channel, since faders, microphone and similar reports concern buttons
    // whatever their channel; the rules inside test the action instead.
    applyAnyChannelRules(property, channel, value);

    // The label is given the button's own channel, not the reported one: for a sampler report
    // these differ, being 2003 and 2 for slot 3 of deck 2.
    if (m_label && ownReport)
        m_label->received_audio_property_changed(property, own, value);
}

// Keeps state that does not depend on the button being selectable or on the report being for its
// own deck.
void button_view::applyEveryButtonRules(AUDIOEnum property, int channel, const QVariant &value)
{
    // Play state 0 is the playing state, the same value that lights UI_PLAY in kValueRules.
    if (property == AUDIO_PLAY_STATE && isDeck(channel))
        m_deck_playing[channel - 1] = value.toInt() == 0;
    const int own = m_actions[DefinitionAction].channel;
    // The range keeps the shift below within the 32 bits of the mask; a shift by 32 or more would
    // be undefined.
    if (property == AUDIO_INPUTS_MASK && m_actions[DefinitionAction].action == UI_SET_DECK_MODE && own > 0
        && own <= 32) {
        // Bit own - 1 belongs to this deck. With mask 5, binary 101, deck 3 reads bit 2 and is
        // open, while deck 2 reads bit 1 and is not.
        m_input_open = (value.toUInt() >> (own - 1)) & 1u;
        // The state is stored above even when there is no picker to show it.
        if (m_picker)
            m_picker->box()->setItemFlag(Qt::ItemIsEnabled, m_input_open, 2);
    }
}

// Called only for selectable buttons. The two rule tables cover plain flags and fixed values; the
// switch handles reports that carry more, or that change something besides the light. Both can act
// on one report: AUDIO_PFL lights through the table and sets its tooltip in the switch.
void button_view::applySelectionRules(AUDIOEnum property, int channel, const QVariant &value)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    const double number = m_actions[DefinitionAction].value.value;
    for (const FlagRule &rule : kFlagRules) {
        if (rule.code == property && rule.action == action)
            set_selected(value.toBool());
    }
    for (const ValueRule &rule : kValueRules) {
        if (rule.code == property && rule.action == action)
            set_selected(value.toInt() == rule.lit);
    }

    switch (property) {
    case AUDIO_CUE:
    case AUDIO_CUE_REMOVED:
        applyCueLights(property, value);
        break;
    case AUDIO_PFL:
        // Lit and dark alone do not say which one is heard.
        if (action == UI_PFL_SELECT)
            setToolTip(value.toBool() ? tr("Deck %1 is in the headphones (CUE): click to take it out").arg(channel)
                                      : tr("Deck %1 is not in the headphones: click to hear it there (CUE)")
                                            .arg(channel));
        break;
    case AUDIO_TRACK_OPENED:
    case AUDIO_DECK_CLOSED:
        // These two kinds keep no light here, only the play flag: a deck just opened or closed
        // counts as not playing until a play state says otherwise.
        if (action == UI_CLOSE || action == UI_RESET_FIRST_BEAT_NOTPLAYING) {
            if (isDeck(channel))
                m_deck_playing[channel - 1] = false;
        } else if (inSet(actionSet({UI_PLAY, UI_PAUSE, UI_STOP, UI_SYNC, UI_SYNC_ON, UI_PLAY_PAUSE, UI_CUE_STOP,
                                    UI_GOTO_CUE, UI_HOT_CUE}),
                         action)) {
            // The lights of the former track are dropped; later reports light the button again.
            set_selected(false);
        }
        break;
    case AUDIO_MASTER_DECK:
        // The channel names the new master, so the button of deck 1 goes dark on a report for
        // channel 2. That is why the caller lets this report through from other decks.
        if (action == UI_SELECT)
            set_selected(channel == m_actions[DefinitionAction].channel);
        break;
    case AUDIO_PITCH_RESET_STARTED:
    case AUDIO_PITCH_RESET_STOPPED:
        if (action == UI_PITCH_RESET)
            set_selected(property == AUDIO_PITCH_RESET_STARTED);
        break;
    case AUDIO_RECORD:
        if (action == UI_RECORD)
            set_selected(value.value<AudioRecord>().running == 1);
        break;
    case AUDIO_SNAP:
        // The report carries the snap size, with 0 for off, so one value gives both the light and
        // the size to keep.
        if (action == UI_TOGGLE_SNAP) {
            set_selected(value.toDouble() > 0);
            m_snap_size = value.toDouble();
        }
        break;
    case AUDIO_PITCH_BEND:
        if (action == UI_PITCH_BEND) {
            const double bend = value.toDouble();
            const ControlValueKind kind = m_actions[DefinitionAction].value.kind;
            // No bend darkens the button whichever way it bends. Otherwise the sign picks the
            // side: a bend of -2 lights a CV_DECREMENT button and darkens a CV_INCREMENT one.
            // Other kinds are left as they are.
            if (bend == 0)
                set_selected(false);
            else if (kind == CV_INCREMENT)
                set_selected(bend > 0);
            else if (kind == CV_DECREMENT)
                set_selected(bend < 0);
        }
        break;
    case AUDIO_WAVEFORM_ZOOM:
        // Only a button that sets a fixed zoom can match a level; one that steps the zoom has no
        // level of its own.
        if (action == UI_ZOOM && m_actions[DefinitionAction].value.kind == CV_SET)
            set_selected(value.value<AUDIOWaveformZoomLevel>().controllerPosition == number);
        break;
    case AUDIO_EFFECT_BANK_ASSIGN:
        if (action == UI_TOGGLE_EFFECT_BANK && (number == 1 || number == 2)) {
            // Channel 0 switches a bank for all decks, a deck channel for that deck.
            const auto status = value.value<AUDIOEffectBankActivationStatus>();
            // The test above admits only the numbers 1 and 2, which become the array indexes 0 and
            // 1.
            const int bank = int(number) - 1;
            set_selected(m_actions[DefinitionAction].channel == 0 ? status.allDecksBank[bank]
                                                                   : status.deckBank[bank]);
        }
        break;
    case AUDIO_MACRO_PANEL:
        // The opposite of the enable and toggle buttons, which take the same flag through
        // kFlagRules.
        if (action == UI_DISABLE_MACRO_FX_PANEL)
            set_selected(!value.toBool());
        break;
    case AUDIO_SAMPLER_QUANTIZE:
        if (action == UI_TOGGLE_SAMPLER_QUANTIZATION)
            set_selected(value.toDouble() != 0);
        break;
    case AUDIO_SLICER_LOOP:
        // Stored for received_audio_position_changed, which works out the playing slice from this
        // region.
        if (isDeck(channel))
            m_slicer_regions[channel - 1] = value.value<AUDIOLoop>();
        break;
    case AUDIO_SLICER:
        if (isDeck(channel)) {
            // Only the two ends are kept, in whatever order the slices come: 4, 2, 3 gives first 2
            // and last 4. An empty list gives -1 for both, a range that no slice number from 1 up
            // falls into.
            const QVector<int> slices = value.value<AUDIOSlicer>().slices;
            const bool none = slices.isEmpty();
            m_slice_first[channel - 1] = none ? -1 : *std::min_element(slices.begin(), slices.end());
            m_slice_last[channel - 1] = none ? -1 : *std::max_element(slices.begin(), slices.end());
        }
        break;
    case AUDIO_TRACK_TAB:
        if (action == UI_SHOW_TRACK_TAB)
            set_selected(value.toInt() == number);
        break;
    case AUDIO_LAYOUT:
        if (action == UI_SHOW_LAYOUT_ID)
            set_selected(value.toInt() == number);
        else if (action == UI_SET_DECK_MODE)
            m_deck_mode = value.toInt();
        break;
    case AUDIO_LINK_PEERS:
        // Zero peers still lights the button; only a negative count darkens it.
        if (action == UI_TOGGLE_ABLETON_LINK)
            set_selected(value.toInt() >= 0);
        break;
    default:
        break;
    }
}

// Lights a cue button while the cue of its number exists. Reports for other numbers are ignored,
// because each button of the deck receives the reports of all its cues.
void button_view::applyCueLights(AUDIOEnum property, const QVariant &value)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    if (action != UI_GOTO_CUE && action != UI_HOT_CUE)
        return;
    const int number = int(m_actions[DefinitionAction].value.value);
    if (property == AUDIO_CUE) {
        const auto cue = value.value<AudioCue>();
        if (cue.number != number)
            return;
        set_selected(true);
        // A hot cue button also remembers whether its cue carries a loop; a cue reported again
        // without one resets this, as does its removal.
        if (action == UI_HOT_CUE)
            m_cue_has_loop = cue.loopLength > 0;
    } else if (property == AUDIO_CUE_REMOVED && value.toInt() == number) {
        set_selected(false);
        if (action == UI_HOT_CUE)
            m_cue_has_loop = false;
    }
}

// Clearing the cues hides the button without a look at its number, since that report concerns the
// whole deck.
void button_view::applyCueVisibility(AUDIOEnum property, const QVariant &value)
{
    // A delete button shows while its cue exists, whatever its looks.
    const int number = int(m_actions[DefinitionAction].value.value);
    if (property == AUDIO_CUES_CLEARED)
        hide();
    else if (property == AUDIO_CUE && value.value<AudioCue>().number == number)
        show();
    else if (property == AUDIO_CUE_REMOVED && value.toInt() == number)
        hide();
}

// Called only for reports of the button's own channel, or of its deck for the samplers. It also
// runs for buttons that are not selectable, so rules that must respect that test m_selectable
// themselves.
void button_view::applyChannelRules(AUDIOEnum property, const QVariant &value)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    const double number = m_actions[DefinitionAction].value.value;
    const bool bpmEdit = inSet(actionSet({UI_RESETBPM, UI_DOUBLE_BPM, UI_DIVIDE_BPM, UI_MODIFY_BPM}), action);
    const bool sync = action == UI_SYNC || action == UI_SYNC_ON;
    switch (property) {
    case AUDIO_CUE:
    case AUDIO_CUE_REMOVED:
    case AUDIO_CUES_CLEARED:
        if (action == UI_DELETE_CUE)
            applyCueVisibility(property, value);
        break;
    case AUDIO_TRACK_OPENED:
    case AUDIO_DECK_CLOSED:
        // Resets the track, so an analysis of the former one no longer matches by path in
        // applyAnyChannelRules. AUDIO_MEDIA_INFO then brings the new track.
        if (bpmEdit)
            m_track = AudioMediaInfo();
        break;
    case AUDIO_MEDIA_INFO:
        if (bpmEdit)
            m_track = value.value<AudioMediaInfo>();
        break;
    case AUDIO_EFFECTS:
        if (action == UI_TOGGLE_EFFECT || action == UI_EFFECT_SELECT)
            applyEffects(value.value<AUDIOEffects>());
        break;
    case AUDIO_FILTER_EFFECTS:
        if (action == UI_BROWSE_FILTER_FX && m_picker)
            refillFilterPicker(value.value<AUDIODoubleEffects>());
        break;
    case AUDIO_DECK_SAMPLERS:
        applySamplers(value.value<AUDIODeckSamplersInfo>());
        break;
    case AUDIO_LOOP: {
        // A length of 0 with a start of 0 or more is an in point still waiting for its out point,
        // which lights the loop-in button. Once the length is positive the loop-out button lights
        // instead, so the two are not lit together.
        const auto loop = value.value<AUDIOLoop>();
        // Number 0 stands for a loop of any size. Otherwise the beats must agree within 0.002,
        // which lets a button written as 0.333 match a loop of a third of a beat, yet keeps 1/32
        // (0.03125) apart from 1/64 (0.015625).
        if ((action == UI_LOOP || action == UI_LOOP_ROLL) && m_selectable)
            set_selected(loop.length > 0 && (std::abs(number - loop.beats) < 0.002 || number == 0));
        else if (action == UI_LOOP_IN)
            set_selected(loop.length == 0 && loop.start >= 0);
        else if (action == UI_LOOP_OUT)
            set_selected(loop.length > 0);
        break;
    }
    case AUDIO_IN_SYNC:
        // This report supplies the second argument and passes m_blinking back unchanged;
        // AUDIO_SYNC below does the reverse. Neither may overwrite the half that belongs to the
        // other.
        if (sync)
            set_blink(m_blinking, value.toBool());
        break;
    case AUDIO_SYNC:
        if (sync)
            set_blink(value.toBool(), m_blink_phase);
        break;
    case AUDIO_DECK_MODE:
        if (action == UI_SET_DECK_MODE && m_picker)
            followDeckMode(value.toInt());
        break;
    case AUDIO_TRACK_TAB:
        if (action == UI_SET_DECK_MODE && m_picker)
            m_picker->setCurrentIndex(m_picker->box()->findData(0));
        break;
    case AUDIO_GRID_EDIT:
        // The picker moves only when grid editing begins, and only if it offers that entry. The
        // end of editing leaves the choice where it is.
        if (action == UI_SET_DECK_MODE && m_picker && value.toBool()
            && m_picker->box()->findText(tr("Edit beat grid")) >= 0)
            m_picker->setCurrentIndex(m_picker->box()->findData(1));
        break;
    case AUDIO_AUTO_LOOP:
        // Kept whatever the action is, matching the interest that propertyInterests adds for every
        // button.
        m_auto_loop = value.toBool();
        break;
    case AUDIO_SAMPLER_PAGES:
        if (action == UI_SET_CURRENT_SAMPLER_PAGE)
            set_selected(value.value<SamplerPageInfo>().currentPage == number);
        break;
    case AUDIO_ARMED_SAVED_LOOP:
        m_saved_loop = value.value<AUDIOLoop>().armedSavedLoop;
        break;
    default:
        break;
    }
}

// The caller does not compare channels here, so a rule that concerns one channel has to check it
// itself, as AUDIO_SAMPLER_QUANTIZE_SIZE does.
void button_view::applyAnyChannelRules(AUDIOEnum property, int channel, const QVariant &value)
{
    const UIActionEnum action = m_actions[DefinitionAction].action;
    const double number = m_actions[DefinitionAction].value.value;
    switch (property) {
    case AUDIO_BASS_FADER:
    case AUDIO_MEDIUM_FADER:
    case AUDIO_HIGH_FADER: {
        // Maps the report to its one matching action, so a bass report cannot light a medium or
        // high button that holds the same position.
        const UIActionEnum fader = property == AUDIO_BASS_FADER     ? UI_BASSFADER
                                   : property == AUDIO_MEDIUM_FADER ? UI_MEDIUMFADER
                                                                    : UI_HIGHFADER;
        if (action == fader)
            set_selected(value.value<AudioProp>().position == number);
        break;
    }
    case AUDIO_MIC_ACTIVE:
        // A start-stop button lights like a start button, while a stop button shows the opposite
        // state.
        if (action == UI_MIC_START || action == UI_MIC_START_STOP)
            set_selected(value.toInt() == 1);
        else if (action == UI_MIC_STOP)
            set_selected(value.toInt() == 0);
        break;
    case AUDIO_ANALYZE:
        if (inSet(actionSet({UI_RESETBPM, UI_DOUBLE_BPM, UI_DIVIDE_BPM, UI_MODIFY_BPM}), action)) {
            const auto analysis = value.value<AudioAnalyzeData>();
            // Analyses arrive for any track, so the path must match the track this button holds,
            // and the tempo is taken only in state 2.
            if (analysis.state == 2 && analysis.path == m_track.path)
                m_track.bpm = analysis.bpm;
        }
        break;
    case AUDIO_CONTROLLER_ACTION:
        if (action == UI_MIDI_SIGNAL) {
            // Each signal starts the 100 ms again, so signals arriving faster than that keep the
            // button lit without a flicker.
            m_signal_timer.stop();
            set_selected(true);
            m_signal_timer.start(100);
        }
        break;
    case AUDIO_SNAP:
        if (action == UI_SNAP_SIZE)
            m_snap_size = value.toDouble();
        break;
    case AUDIO_SAMPLER_QUANTIZE_SIZE:
        if (action == UI_SAMPLER_QUANTIZATION_SIZE && m_picker && channel == m_actions[DefinitionAction].channel) {
            m_sampler_quantize_size = value.toDouble();
            const SuperBox *box = m_picker->box();
            for (int row = 0; row < box->count(); ++row) {
                // The rows are texts, so each is turned into a number first. The small tolerance
                // absorbs the rounding of a division. The first match wins, and without one the
                // picker stays as it is.
                if (std::abs(quotientOf(box->itemText(row)) - m_sampler_quantize_size) < 1e-9) {
                    m_picker->setCurrentIndex(row);
                    break;
                }
            }
        }
        break;
    case AUDIO_SAMPLER_PAGES:
        if (action == UI_SET_NUMBER_OF_SAMPLER_PAGES && m_picker) {
            const int pages = value.value<SamplerPageInfo>().pageCount;
            // Two pages select row 1 and four pages row 2; any other count falls back to row 0.
            m_picker->setCurrentIndex(pages == 2 ? 1 : pages == 4 ? 2 : 0);
        }
        break;
    default:
        break;
    }
}

// Stores the unit's effects, then updates the picker and the light from them. The stored copies
// come first because the lookup below reads them.
void button_view::applyEffects(const AUDIOEffects &effects)
{
    m_effect_list = effects.effects;
    m_effect_slots = effects.slotEffects;
    m_effect_slot = effects.current;
    // With slot effects 4 and 7, number 2 finds index 7. A slot beyond the list, or a negative
    // number, gives -1.
    const int number = int(m_actions[DefinitionAction].value.value);
    // The description this button stands for: the unit's current effect for 0, else the effect in slot n.
    const int index = number == 0 ? m_effect_slot : number >= 1 ? m_effect_slots.value(number - 1, -1) : -1;
    // Guards the at() calls below, since the index may be -1 or point past the list.
    const bool listed = index >= 0 && index < m_effect_list.size();

    if (m_actions[DefinitionAction].action == UI_EFFECT_SELECT && m_picker) {
        // An empty picker is filled by the first report and set to the effect found above. Later
        // reports move it only for a numbered slot whose effect differs from m_effect_index.
        if (m_picker->box()->count() == 0) {
            refillEffectPicker();
            if (listed)
                m_picker->setCurrentText(m_effect_list.at(index).name);
        } else if (number >= 1 && number <= m_effect_slots.size() && m_effect_index != m_effect_slots.at(number - 1)) {
            // qAsConst keeps the loop from detaching the list, which would copy it while it is
            // shared.
            for (const AUDIOEffectInfo &effect : qAsConst(m_effect_list)) {
                if (effect.id == m_effect_slots.at(number - 1)) {
                    m_picker->setCurrentText(effect.name);
                    break;
                }
            }
        }
    }
    // An empty list says nothing about the effect, so the light stays as it was.
    if (m_selectable && !m_effect_list.isEmpty())
        set_selected(listed && m_effect_list.at(index).enabled);
}

// Keeps the report, then finds the slot this button stands for and shows its state. Channel 2003
// uses slot 3 and has no selectedSlot; channel 2000 has no slot and follows the one named by
// changedSlot.
void button_view::applySamplers(const AUDIODeckSamplersInfo &samplers)
{
    m_samplers = samplers;
    const UIActionEnum action = m_actions[DefinitionAction].action;
    // The channel names the slot (1000 × deck + slot) and the number the pad's
    // cell; some skin texts call the slot a cell. Slot 0 stands for the deck's
    // selected slot.
    const int slotNumber = m_actions[DefinitionAction].channel % 1000;
    // Cells count from 1 here but from 0 in the slot's data, so cell 3 matches a currentCell of 2.
    const int cell = int(m_actions[DefinitionAction].value.value);
    const QVector<SamplerSlotInfo> &slotList = samplers.samplerSlots;
    // Turns a slot number counted from 1 into a pointer, null when out of range. The pointer leads
    // into the report and must not outlive this call.
    const auto slotAt = [&slotList](int number) {
        return number >= 1 && number <= slotList.size() ? &slotList.at(number - 1) : nullptr;
    };
    const SamplerSlotInfo *slot = slotAt(slotNumber);
    const SamplerSlotInfo *selectedSlot = slotNumber == 0 ? slotAt(samplers.changedSlot) : nullptr;

    switch (action) {
    case UI_SAMPLE_PLAY:
    case UI_SAMPLE_PLAY_NOW:
        // Play pads check this themselves, because the caller runs these rules for buttons that
        // are not selectable too.
        if (!m_selectable)
            break;
        // A pad lights while its slot plays its cell.
        if (slot && cell >= 1)
            set_selected(slot->playing && slot->currentCell == cell - 1);
        else if (selectedSlot)
            set_selected(selectedSlot->playing);
        break;
    case UI_SAMPLE_RECORD:
        // Recording belongs to the slot, whichever cell the pad names.
        if (slot)
            set_selected(slot->recording);
        else if (selectedSlot)
            set_selected(selectedSlot->recording);
        break;
    case UI_SAMPLE_LOOP:
        if (slot)
            showSamplerCellMode(slot, cell, {0, 2, 4});
        else if (selectedSlot)
            set_selected(selectedSlot->recording);
        break;
    case UI_SAMPLE_MODE:
        // Mode 2 is in this list and in the one for UI_SAMPLE_LOOP, so a cell in mode 2 lights
        // both kinds of button.
        if (slot)
            showSamplerCellMode(slot, cell, {2, 3});
        break;
    default:
        break;
    }
}

// The slot must not be null; callers test it first.
void button_view::showSamplerCellMode(const SamplerSlotInfo *slot, int cell, std::initializer_list<int> lit)
{
    // Shown only for a cell that holds a sample, lit when its play mode is one of lit.
    const bool loaded = cell >= 1 && cell <= slot->cellValues.size() && !slot->samples.value(cell - 1).isEmpty();
    // The check of loaded comes first because it also proves that the cell lies within cellValues.
    // With modes 2 and 3 in two filled cells, cell 2 has mode 3 and lights for the list 2, 3; cell
    // 5 is dark and hidden.
    set_selected(loaded && std::find(lit.begin(), lit.end(), slot->cellValues.at(cell - 1)) != lit.end());
    setVisible(loaded);
}

// Serves the slice buttons alone. It needs the region and the slice range that applySelectionRules
// stored for the deck, and does two things: marks whether the play position lies in this slice,
// and lights the button while its slice is among the chosen ones.
void button_view::received_audio_position_changed(AUDIOEnum, int channel, QVariant value)
{
    const int deck = m_actions[DefinitionAction].channel;
    if (m_actions[DefinitionAction].action != UI_LOOP_SLICE || !isDeck(deck) || !isDeck(channel))
        return;
    // One report holds positions for several decks, so the button takes the entry of its own deck,
    // whichever deck the report names.
    const double position = value.value<AudioSongPos>().entry(deck);
    const int slice = int(m_actions[DefinitionAction].value.value);
    const AUDIOLoop &region = m_slicer_regions[deck - 1];
    const double length = region.length; // one slice
    bool inSlice = false;
    // A length of 0 means no region, and dividing by it must be avoided; inSlice then stays false.
    if (length != 0) {
        // The start of the block of eight slices that holds the position.
        const double block = region.start + std::trunc((position - region.start) / (8 * length)) * 8 * length;
        // With start 10, length 2 and position 31, the block starts at 10 + 1 * 16 = 26. Slice 3
        // covers 30 up to 32, so it holds the position. The end is left out, so 32 belongs to
        // slice 4 alone. A position before the start matches no slice.
        inSlice = block + (slice - 1) * length <= position && position < block + slice * length;
    }
    // Position reports come often, so a repaint is marked only when the position enters or leaves
    // the slice.
    if (inSlice != m_in_slice) {
        m_in_slice = inSlice;
        m_dirty.set();
    }
    // Both ends of the range count. With -1 for both, no slice is lit; without a region the light
    // is left alone.
    if (length != 0 && slice > 0)
        set_selected(m_slice_first[deck - 1] <= slice && slice <= m_slice_last[deck - 1]);
}

} // namespace dj::view
