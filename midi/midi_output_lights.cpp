// The light rules of a controller output device for the engine's property
// reports: which outputs each report drives, and with which value.
#include "midi/midi_output_lights.h"

#include "common/ui_actions.h"

#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace dj::midi {

namespace lights {

namespace {

// A deck reporting this mode lights its UI_SET_DECK_MODE outputs and makes the controller's own
// input mix switch off; any other mode counts as not external for both rules.
constexpr int kDeckModeExternal = 2;

// The engine's report of one property, its payload read once for all bindings.
struct Report
{
    // The three number readings never fail: QVariant gives false or 0 for a payload it cannot
    // convert, so they mean something only for codes listed as numbers. In the same way prop stays
    // a default AudioProp unless the payload really is one.
    Report(AUDIOEnum code, int channel, const QVariant &payload)
        : code(code)
        , channel(channel)
        , payload(payload)
        , prop(payload.userType() == qMetaTypeId<AudioProp>() ? payload.value<AudioProp>() : AudioProp())
        , flag(payload.toBool())
        , integer(payload.toInt())
        , real(payload.toDouble())
    {
    }

    // The payload as its code's type: the entry let in only payloads of that type.
    template<class T>
    T as() const
    {
        // This hands out a copy on each call, so rules that can check the binding's action first
        // do so before asking for a large record. A new use for another code needs a row in
        // kPayloadTypes, or a wrong payload would silently read as a default record.
        return payload.value<T>();
    }

    AUDIOEnum code;
    int channel;
    // Only a reference is kept, so a Report must not outlive the QVariant it was built from. The
    // slot meets this by using a temporary Report within one call.
    const QVariant &payload;
    AudioProp prop;
    bool flag;
    int integer;
    double real;
};

// The type of a payload the rules read: a number, or one registered type.
using PayloadTypeId = int (*)();
// A null entry stands for the whole family of number types, as no single meta type id could;
// acceptedTypes turns it into kAnyNumber.
constexpr PayloadTypeId kNumber = nullptr;

struct PayloadType
{
    AUDIOEnum code;
    // The table holds a function instead of an id because ids of types declared with
    // Q_DECLARE_METATYPE are handed out at run time, while the table itself is a compile-time
    // constant.
    PayloadTypeId type;
};

// The payload of each property code whose payload the rules read, as the rules
// read it and the engine sends it; a code listed twice may carry either type.
// Codes not listed are read without their payload (cues cleared, track opened,
// deck closed, master deck, pitch reset) or not at all, and pass whatever they carry.
constexpr PayloadType kPayloadTypes[] = {
    // Switches, states, steps and amounts.
    {AUDIO_PLAY_STATE, kNumber},
    {AUDIO_KEY_LOCK, kNumber},
    {AUDIO_KILL_BASS, kNumber},
    {AUDIO_KILL_MID, kNumber},
    {AUDIO_KILL_TREBLE, kNumber},
    {AUDIO_REVERSE, kNumber},
    {AUDIO_LOAD_DONE, kNumber},
    {AUDIO_MIC_ACTIVE, kNumber},
    {AUDIO_ON_AIR, kNumber},
    {AUDIO_PFL, kNumber},
    {AUDIO_SCRATCH_MODE, kNumber},
    {AUDIO_BROWSER_FOLDER_FILES, kNumber},
    {AUDIOEnum(74), kNumber},
    {AUDIOEnum(75), kNumber},
    {AUDIOEnum(76), kNumber},
    {AUDIOEnum(77), kNumber},
    {AUDIOEnum(78), kNumber},
    {AUDIOEnum(79), kNumber},
    {AUDIOEnum(80), kNumber},
    {AUDIOEnum(81), kNumber},
    {AUDIO_SYNC, kNumber},
    {AUDIO_PITCH_BEND, kNumber},
    {AUDIO_MACRO_PANEL, kNumber},
    {AUDIO_MACRO_AMOUNT, kNumber},
    {AUDIO_FILTER_ON, kNumber},
    {AUDIO_DECK_MODE, kNumber},
    {AUDIO_LOOP_LENGTH, kNumber},
    {AUDIO_KEY_MATCH, kNumber},
    {AUDIO_AUTO_GAIN, kNumber},
    {AUDIO_SLIP, kNumber},
    {AUDIO_MAGIC_FADE, kNumber},
    {AUDIO_SONG_END_ALERT, kNumber},
    {AUDIO_DECK_SAMPLERS_ON, kNumber},
    {AUDIO_QUANTIZE, kNumber},
    {AUDIO_GRID_EDIT, kNumber},
    {AUDIO_MASTER_ENERGY, kNumber},
    {AUDIO_ENERGY_TARGET, kNumber},
    {AUDIO_MIXER_LINK, kNumber},
    {AUDIO_LOOP_IN_MOVE, kNumber},
    {AUDIO_LOOP_OUT_MOVE, kNumber},
    // Knobs and faders.
    {AUDIO_MASTER_VOLUME, qMetaTypeId<AudioProp>},
    {AUDIO_CROSSFADER, qMetaTypeId<AudioProp>},
    {AUDIO_BASS_FADER, qMetaTypeId<AudioProp>},
    {AUDIO_MEDIUM_FADER, qMetaTypeId<AudioProp>},
    {AUDIO_HIGH_FADER, qMetaTypeId<AudioProp>},
    {AUDIO_KEY, qMetaTypeId<AudioProp>},
    {AUDIO_GAIN, qMetaTypeId<AudioProp>},
    {AUDIO_EQ_BASS, qMetaTypeId<AudioProp>},
    {AUDIO_EQ_MID, qMetaTypeId<AudioProp>},
    {AUDIO_EQ_TREBLE, qMetaTypeId<AudioProp>},
    {AUDIO_HEADPHONE_VOLUME, qMetaTypeId<AudioProp>},
    {AUDIO_HEADPHONE_MIX, qMetaTypeId<AudioProp>},
    {AUDIO_MIC_VOLUME, qMetaTypeId<AudioProp>},
    {AUDIO_RECORDING_VOLUME, qMetaTypeId<AudioProp>},
    {AUDIO_FILTER, qMetaTypeId<AudioProp>},
    // Records.
    {AUDIO_CUE, qMetaTypeId<AudioCue>},
    {AUDIO_REMOVED_CUE, qMetaTypeId<AudioCue>},
    {AUDIO_MEDIA_INFO, qMetaTypeId<AudioMediaInfo>},
    {AUDIO_PITCH, qMetaTypeId<FullPitchInfo>},
    {AUDIO_EFFECTS, qMetaTypeId<AUDIOEffects>},
    {AUDIO_FILTER_EFFECTS, qMetaTypeId<AUDIODoubleEffects>},
    {AUDIO_DECK_SAMPLERS, qMetaTypeId<AUDIODeckSamplersInfo>},
    {AUDIO_RECORD, qMetaTypeId<AudioRecord>},
    {AUDIO_LOOP, qMetaTypeId<AUDIOLoop>},
    {AUDIO_SLICER_LOOP, qMetaTypeId<AUDIOLoop>},
    {AUDIO_SLICER, qMetaTypeId<AUDIOSlicer>},
    {AUDIO_EFFECT_BANK_ASSIGN, qMetaTypeId<AUDIOEffectBankActivationStatus>},
    {AUDIO_EFFECT_BANK_WETNESS, qMetaTypeId<AUDIOEffectBankActivationStatus>},
    {AUDIO_ASSISTANT, qMetaTypeId<control_value>},
};

// Gives the highest listed code plus one, for use as an array size: if 81 were the highest code,
// the result would be 82 and index 81 would still be valid. It follows the table by itself when
// rows are added.
constexpr int payloadCodeCount()
{
    int count = 0;
    for (const PayloadType &entry : kPayloadTypes)
        count = std::max(count, int(entry.code) + 1);
    return count;
}

// The meta type ids one code's payload may have, kAnyNumber for any number;
// empty when any payload passes.
constexpr int kAnyNumber = -1;
using AcceptedTypes = std::vector<int>;

const AcceptedTypes &acceptedTypes(AUDIOEnum code)
{
    constexpr int kCodes = payloadCodeCount();
    // Built once, on the first call, by asking each row for its id; afterwards a lookup is a plain
    // index. Two rows with the same code would append to the same list, which is how a code can
    // accept either of two types.
    static const std::array<AcceptedTypes, kCodes> byCode = [] {
        std::array<AcceptedTypes, kCodes> types;
        for (const PayloadType &entry : kPayloadTypes)
            types[size_t(entry.code)].push_back(entry.type ? entry.type() : kAnyNumber);
        return types;
    }();
    static const AcceptedTypes any;
    // Codes below zero, beyond the table or in a gap between listed codes all end with an empty
    // list, which accepts() reads as "let everything pass". The returned reference stays valid, as
    // both objects are static.
    return code >= 0 && code < kCodes ? byCode[size_t(code)] : any;
}

// Text is left out on purpose of the check: QVariant::toInt would turn the string "1" into 1, but
// a string payload for a number code is refused here.
bool isNumber(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool accepts(const AcceptedTypes &types, int type)
{
    // The empty test has to come first, since any_of over an empty list is false and would refuse
    // the codes that have no row. An invalid QVariant has the unknown type, so it passes only for
    // those codes.
    return types.empty() || std::any_of(types.cbegin(), types.cend(), [type](int accepted) {
               return accepted == kAnyNumber ? isNumber(type) : accepted == type;
           });
}

// Used for the log line about a refused payload. A list holding kAnyNumber and one registered type
// would read "a number or" followed by that type's name.
QString typeNames(const AcceptedTypes &types)
{
    QStringList names;
    for (const int type : types)
        names.append(type == kAnyNumber ? QStringLiteral("a number") : QString::fromLatin1(QMetaType::typeName(type)));
    return names.join(QLatin1String(" or "));
}

struct ActionPair
{
    AUDIOEnum code;
    UIActionEnum action;
};

// Continuous outputs fed by the position of an AudioProp payload.
constexpr std::array<ActionPair, 15> kPositionOutputs = {{
    {AUDIO_MASTER_VOLUME, UI_MASTER_VOLUME},
    {AUDIO_CROSSFADER, UI_CROSSFADER},
    {AUDIO_BASS_FADER, UI_BASSFADER},
    {AUDIO_MEDIUM_FADER, UI_MEDIUMFADER},
    {AUDIO_HIGH_FADER, UI_HIGHFADER},
    {AUDIO_KEY, UI_KEY},
    {AUDIO_GAIN, UI_GAIN},
    {AUDIO_EQ_BASS, UI_BASS},
    {AUDIO_EQ_MID, UI_MEDIUM},
    {AUDIO_EQ_TREBLE, UI_HIGH},
    {AUDIO_HEADPHONE_VOLUME, UI_HEADPHONE_VOLUME},
    {AUDIO_HEADPHONE_MIX, UI_HEADPHONE_MIX},
    {AUDIO_MIC_VOLUME, UI_MIC_VOLUME},
    {AUDIO_RECORDING_VOLUME, UI_SET_RECORDING_VOLUME},
    {AUDIO_FILTER, UI_SET_PASS_FILTER_AMOUNT},
}};

struct SwitchRule
{
    AUDIOEnum code;
    UIActionEnum action;
    bool byInteger; // on when the integer is 1, else by the boolean
    // Inverts the reading, for the "stop" and "disable" halves of a switch. With AUDIO_MIC_ACTIVE
    // at 1, UI_MIC_START goes on and UI_MIC_STOP goes off; at 0 it is the other way round.
    bool negated;
};

// On/off outputs that follow a boolean or a 0/1 integer on the binding's own channel.
constexpr std::array<SwitchRule, 26> kSwitches = {{
    {AUDIO_KEY_LOCK, UI_TOGGLE_KEYLOCK, false, false},
    {AUDIO_KILL_BASS, UI_KILL_BASS, true, false},
    {AUDIO_KILL_MID, UI_KILL_MEDIUM, true, false},
    {AUDIO_KILL_TREBLE, UI_KILL_HIGH, true, false},
    {AUDIO_REVERSE, UI_REVERSE, true, false},
    {AUDIO_LOAD_DONE, UI_LOAD, false, false},
    {AUDIO_PFL, UI_PFL_SELECT, false, false},
    {AUDIO_SCRATCH_MODE, UI_SCRATCH_MODE, true, false},
    {AUDIOEnum(74), UI_CONDITION_ONE, false, false},
    {AUDIOEnum(75), UI_CONDITION_TWO, false, false},
    {AUDIOEnum(76), UI_CONDITION_THREE, false, false},
    {AUDIOEnum(77), UI_CONDITION_FOUR, false, false},
    {AUDIOEnum(78), UI_CONDITION_FIVE, false, false},
    {AUDIOEnum(79), UI_CONDITION_SIX, false, false},
    {AUDIOEnum(80), UI_CONDITION_SEVEN, false, false},
    {AUDIOEnum(81), UI_CONDITION_EIGHT, false, false},
    {AUDIO_MACRO_PANEL, UI_ENABLE_MACRO_FX_PANEL, false, false},
    {AUDIO_MACRO_PANEL, UI_TOGGLE_MACRO_FX_PANEL, false, false},
    {AUDIO_MACRO_PANEL, UI_DISABLE_MACRO_FX_PANEL, false, true},
    {AUDIO_FILTER_ON, UI_TOGGLE_PASS_FILTER, false, false},
    {AUDIO_KEY_MATCH, UI_TOGGLE_KEY, false, false},
    {AUDIO_AUTO_GAIN, UI_TOGGLE_AUTOGAIN, false, false},
    {AUDIO_DECK_SAMPLERS_ON, UI_TOGGLE_DECK_SAMPLERS, false, false},
    {AUDIO_QUANTIZE, UI_TOGGLE_QUANTIZATION, false, false},
    {AUDIO_GRID_EDIT, UI_SHOW_GRID_EDIT, false, false},
    {AUDIO_MIXER_LINK, UI_LINK_MIXERS, false, false},
}};

// Switches of a deck's own state, read also by the deck's sampler-cell bindings.
constexpr std::array<SwitchRule, 4> kDeckSwitches = {{
    {AUDIO_SYNC, UI_SYNC, false, false},
    {AUDIO_SYNC, UI_SYNC_ON, false, false},
    {AUDIO_SLIP, UI_SLIP_MODE, false, false},
    {AUDIO_SONG_END_ALERT, UI_SONG_END_TIME_ALERT, false, false},
}};

// Switches read on every binding whatever its channel.
constexpr std::array<SwitchRule, 4> kGlobalSwitches = {{
    {AUDIO_MIC_ACTIVE, UI_MIC_START, true, false},
    {AUDIO_MIC_ACTIVE, UI_MIC_START_STOP, true, false},
    {AUDIO_MIC_ACTIVE, UI_MIC_STOP, true, true},
    {AUDIO_MAGIC_FADE, UI_MAGIC_FADE, true, false},
}};

// Takes the first row that matches both code and action. A byInteger row treats 2 as off, whereas
// a boolean row treats any nonzero number as on, so the flag matters for properties with more than
// two states. Without a match the result is Keep, which matters because each report is tried on
// bindings it has nothing to do with.
template<size_t N>
Light switchLight(const std::array<SwitchRule, N> &rules, const Report &report, int action)
{
    for (const SwitchRule &rule : rules) {
        if (rule.code == report.code && rule.action == action) {
            const bool on = rule.byInteger ? report.integer == 1 : report.flag;
            return lightIf(on != rule.negated);
        }
    }
    return Light::Keep;
}

// The loop length steps of the loop selection, 1/32 to 64 beats.
int loopLengthStep(double beats)
{
    constexpr std::array<double, 12> kSteps = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8, 16, 32, 64};
    for (size_t step = 0; step < kSteps.size(); ++step) {
        // Exact comparison works because these powers of two have exact double values: 0.25 gives
        // step 3 and 4 gives step 7. Any other length, such as 3, falls through to 14, outside the
        // 0 to 11 of the table.
        if (beats == kSteps[step])
            return int(step);
    }
    return 14;
}

// The colour names of the cue colour indexes.
QString cueColorName(int index)
{
    constexpr std::array<const char *, 9> kNames = {"blue", "cyan",  "green",  "lime",  "red",
                                                    "fuchsia", "white", "orange", "yellow"};
    // Index 0 is "blue" and 8 is "yellow". The index comes from the type field of a reported cue,
    // so the range test has to stay in front of the array access; outside it the name is empty.
    return index >= 0 && index < int(kNames.size()) ? QLatin1String(kNames[size_t(index)]) : QString();
}

bool isSamplerCellAction(int action)
{
    return action == UI_SAMPLE_LOAD || action == UI_SAMPLE_RECORD || action == UI_SAMPLE_SELECT;
}

// Cells a layout lets load: one page of one cell, of two cells, or all.
bool cellAllowedByLayout(int pageCount, int cell)
{
    // The more pages the layout has, the fewer cells it leaves: cell 1 passes with a page count of
    // 2 but not with 4. Cells count from 0, and a negative one has to be ruled out elsewhere, as
    // cellHoldsSample does.
    if (pageCount == 4)
        return cell == 0;
    if (pageCount == 2)
        return cell < 2;
    return true;
}

// Goes through two lists: the slot gives an effect index, and that index gives the effect. With
// slotEffects {2, 0}, slot 0 leads to effects[2]. A bad index at either stage gives null. The
// pointer leads into the passed record, so the caller must keep that record alive while using it.
const AUDIOEffectInfo *effectOfSlot(const AUDIOEffects &effects, int slot)
{
    if (slot < 0 || slot >= effects.slotEffects.size())
        return nullptr;
    const int effect = effects.slotEffects.at(slot);
    return effect >= 0 && effect < effects.effects.size() ? &effects.effects.at(effect) : nullptr;
}

} // namespace

// A NaN becomes 0: it must not reach the conversion to a MIDI value.
double clamp01(double x)
{
    // The comparison is false for NaN, which sends it to the 0.0 branch; std::clamp would pass it
    // through. An input of 1.7 gives 1 and -0.2 gives 0.
    return x > 0.0 ? std::min(x, 1.0) : 0.0;
}

void write(MidiOutputDevice &device, ControlMapping &mapping, Light light)
{
    // Keep means that no rule applies to this binding, so nothing is sent. Treating it as off
    // would darken unrelated LEDs with every report.
    if (light != Light::Keep)
        device.setMidiOutWithValue(light == Light::On ? 1.0f : 0.0f, mapping, CT_TOGGLE);
}

void writeInterval(MidiOutputDevice &device, ControlMapping &mapping, double x)
{
    // The value is passed on without limiting, so bringing it into range is the caller's job; the
    // rules that scale a position use clamp01 for this.
    device.setMidiOutWithValue(float(x), mapping, CT_INTERVAL);
}

bool writeColor(MidiOutputDevice &device, const QHash<QString, MappingColor> &colors, ControlMapping &mapping,
                const QString &name, int mode)
{
    // The name is lowered before the lookup but the keys are not, so a colour is found only under
    // a lower-case key. False means that nothing was sent, and the caller's earlier on/off write
    // stands.
    const auto found = colors.constFind(name.toLower());
    if (found == colors.constEnd() || found->name.isEmpty())
        return false;
    device.setColorOutput(mapping, *found, mode);
    return true;
}

void clearColor(MidiOutputDevice &device, ControlMapping &mapping)
{
    device.setColorOutput(mapping, MappingColor(), ColorMinimum);
}

void sendDisplayObject(MidiOutputDevice &device, const QJsonObject &object)
{
    // The compact form keeps the text free of line breaks and indentation, so fewer bytes go
    // through the paced display channel. sendDisplayText takes the device lock, which is not
    // recursive, so this must not be called with the lock held.
    device.sendDisplayText(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const SamplerSlotInfo *samplerSlot(const AUDIODeckSamplersInfo &samplers, int slot)
{
    // Slots count from 1, so slot 3 is samplerSlots[2] and slot 0 gives null. The pointer leads
    // into the passed record and is valid only as long as that record.
    return slot >= 1 && slot <= samplers.samplerSlots.size() ? &samplers.samplerSlots.at(slot - 1) : nullptr;
}

bool cellHoldsSample(const SamplerSlotInfo &slot, int cell)
{
    // The lower bound matters because callers compute the cell as a number minus one, which gives
    // -1 for zero.
    return cell >= 0 && cell < slot.samples.size() && !slot.samples.at(cell).isEmpty();
}

} // namespace lights

using namespace lights;

// Friend of the device: the property rules reach its bindings and deck state.
struct PropertyLights
{
    using Device = MidiOutputDevice;

    // Step one: what the device keeps of a report before any binding looks at it.
    static void remember(Device &device, const Report &report)
    {
        // This sits ahead of the deck test, so the display text goes out for a report on any
        // channel, and once per report because no binding is involved. The duration is cut to
        // whole seconds: 215.8 is sent as 215.
        if (device.m_master && report.code == AUDIO_MEDIA_INFO) {
            const auto media = report.as<AudioMediaInfo>();
            sendDisplayObject(device, {{QStringLiteral("ID"), 1},
                                       {QStringLiteral("D"), report.channel},
                                       {QStringLiteral("N"), media.title},
                                       {QStringLiteral("B"), double(media.bpm)},
                                       {QStringLiteral("L"), qint64(media.duration)}});
        }
        // One pitch record covers all decks, so it is stored whatever the report's channel. The
        // UI_PITCH rule reads this stored copy, not the payload.
        if (report.code == AUDIO_PITCH)
            device.m_pitch = report.as<FullPitchInfo>();
        // The line below indexes with the channel minus one, so channels that are no deck have to
        // leave here; channel 0 would otherwise wrap round to a huge index.
        if (!isDeck(report.channel))
            return;
        OutputDeckState &deck = device.m_decks[size_t(report.channel - 1)];
        switch (report.code) {
        case AUDIO_FILTER_EFFECTS: {
            const auto effects = report.as<AUDIODoubleEffects>();
            deck.filterEffects = effects.names;
            deck.filterIndex = effects.current;
            break;
        }
        case AUDIO_CUE:
        case AUDIO_REMOVED_CUE: {
            const auto cue = report.as<AudioCue>();
            // Number 0 is the main cue; other numbers leave the stored position alone. Removing it
            // stores NaN, which marks a missing cue without taking up a real position such as 0
            // seconds.
            if (cue.number == 0)
                deck.mainCue = report.code == AUDIO_CUE ? cue.position : std::numeric_limits<double>::quiet_NaN();
            break;
        }
        case AUDIO_MEDIA_INFO:
            deck.trackLength = report.as<AudioMediaInfo>().duration;
            break;
        case AUDIO_SLICER_LOOP:
            deck.slicerLoop = report.as<AUDIOLoop>();
            break;
        case AUDIO_SLICER: {
            const QVector<int> slices = report.as<AUDIOSlicer>().slices;
            // For an empty list both iterators equal the end and must not be read, hence the
            // isEmpty tests before each dereference. Slices {5, 2, 3} give the range 2 to 5, so
            // gaps in the selection are not kept.
            const auto [lowest, highest] = std::minmax_element(slices.cbegin(), slices.cend());
            deck.sliceLow = slices.isEmpty() ? -1 : *lowest;
            deck.sliceHigh = slices.isEmpty() ? -1 : *highest;
            break;
        }
        case AUDIO_DECK_SAMPLERS:
            deck.samplers = report.as<AUDIODeckSamplersInfo>();
            break;
        case AUDIO_PLAY_STATE:
            // Compares with the previous state, so it has to run before the assignment below. Only
            // the step from playing to another state starts the hold; a repeated "paused" report
            // does not start it again.
            if (deck.playState == kPlaying && report.integer != kPlaying)
                holdPlayLights(device, report.channel);
            deck.playState = report.integer;
            break;
        case AUDIO_DECK_MODE:
            deck.deckMode = report.integer;
            // Has to follow the assignment, because the decision looks at the stored modes of all
            // decks, this one included.
            switchHardwareInputMix(device);
            break;
        default:
            break;
        }
    }

    // A stopped deck's play LED stays as it is for a second before it flashes on the beat.
    static void holdPlayLights(Device &device, int deck)
    {
        constexpr int kHoldMs = 1000;
        for (ControlMapping &mapping : device.m_playBindings) {
            // The handler is empty because the pending timer itself is the signal: hasBindingTimer
            // is true for one second, and the device then drops the one-shot timer. A binding has
            // one timer slot, which blink and flash share with this hold.
            if (mapping.channel == deck)
                device.armBindingTimer(mapping, kHoldMs, false, [](ControlMapping &) {});
        }
    }

    // The controller's own input mix is off while any deck plays an external source.
    static void switchHardwareInputMix(Device &device)
    {
        // One external deck is enough. With decks 1 and 3 both external, deck 1 going back changes
        // nothing, and the mix returns only when deck 3 does too.
        const bool external = std::any_of(device.m_decks.cbegin(), device.m_decks.cend(),
                                          [](const OutputDeckState &deck) { return deck.deckMode == kDeckModeExternal; });
        const int wanted = external ? Device::HwInMixOff : Device::HwInMixOn;
        // Skips a repeat of the text sent last, as every deck-mode report comes through here. The
        // initial unknown state equals neither wanted value, so the first report always gets past
        // this test.
        if (device.m_hwInMixState == wanted)
            return;
        device.m_hwInMixState = wanted;
        device.sendSysExText(external ? device.m_device.hwInMixOff : device.m_device.hwInMixOn);
    }

    // Continuous outputs, with the two on/off rules that read the same reports.
    static void applyContinuous(Device &device, const Report &report, ControlMapping &mapping)
    {
        // This runs for bindings of every channel, so the rules filter for themselves. Pitch and
        // deck-sampler reports are handled and left before the general channel test, because their
        // bindings are not matched by plain channel equality.
        const int action = mapping.action;
        if (report.code == AUDIO_PITCH) {
            // The report's own channel is ignored: one pitch report refreshes the pitch output of
            // each deck. The blocks are indexed by the deck number itself, not by the number minus
            // one.
            if (action == UI_PITCH && isDeck(mapping.channel))
                writeInterval(device, mapping, clamp01(device.m_pitch.blocks[mapping.channel].pitch.position / kScale));
            return;
        }
        if (report.code == AUDIO_DECK_SAMPLERS) {
            // Sampler volume bindings carry deck and slot in one number: channel 2003 is deck 2,
            // slot 3. The division picks the deck and the remainder the slot.
            if (action == UI_SAMPLE_VOLUME && mapping.channel / kSamplerChannelBase == report.channel) {
                const auto samplers = report.as<AUDIODeckSamplersInfo>();
                if (const SamplerSlotInfo *slot = samplerSlot(samplers, mapping.channel % kSamplerChannelBase))
                    writeInterval(device, mapping, clamp01(slot->volume.position / kScale));
            }
            return;
        }
        if (mapping.channel != report.channel)
            return;
        // This scales the position, with kScale as full travel, for a continuous output. Some of
        // these reports, master volume among them, also meet an on/off rule for the same action
        // later; the type passed to setMidiOutWithValue tells the two uses apart.
        for (const ActionPair &pair : kPositionOutputs) {
            if (pair.code == report.code && pair.action == action)
                writeInterval(device, mapping, clamp01(report.prop.position / kScale));
        }
        switch (report.code) {
        case AUDIO_KEY:
            if (action == UI_KEY_SHIFT) {
                // A decrement binding stores its amount without the sign, so an amount of 2 stands
                // for a key shift of -2. The LED is on only at exactly that shift.
                const double wanted = mapping.value.kind == CV_DECREMENT ? -number(mapping) : number(mapping);
                write(device, mapping, lightIf(report.prop.value == wanted));
            }
            break;
        case AUDIO_ON_AIR:
            if (action == UI_PLAY_LIVE)
                write(device, mapping, lightIf(report.flag));
            break;
        case AUDIO_EFFECTS:
            // The range test relies on the five parameter actions having consecutive values, and
            // it keeps the parameter index worked out in writeEffectParameter between 0 and 4.
            if (action >= UI_SET_EFFECT_PARAM1 && action <= UI_SET_EFFECT_PARAM5)
                writeEffectParameter(device, report.as<AUDIOEffects>(), mapping);
            break;
        case AUDIO_EFFECT_BANK_WETNESS:
            // The channel is used as an index into the wetness values, so only banks 1 and 2 may
            // get through.
            if (action == UI_BANK_WETNESS && (report.channel == 1 || report.channel == 2)) {
                const auto banks = report.as<AUDIOEffectBankActivationStatus>();
                writeInterval(device, mapping, clamp01(double(banks.wetness[report.channel - 1])));
            }
            break;
        case AUDIO_MACRO_AMOUNT:
            if (action == UI_SET_MACRO_FX_AMOUNT)
                writeInterval(device, mapping, clamp01(report.integer / kScale));
            break;
        case AUDIO_LOOP_LENGTH:
            if (action == UI_LOOP_MOVE_SELECTION && !mapping.control.outputs.isEmpty()) {
                const ControlOutput &output = mapping.control.outputs.first();
                // The maximum is used as a divisor, so an output whose maximum is zero is left
                // untouched.
                if (output.max != 0)
                    writeInterval(device, mapping, double(loopLengthStep(report.real) - output.min) / output.max);
            }
            break;
        default:
            break;
        }
    }

    // Slot n of the binding's value (1-based) or the unit's current slot.
    static void writeEffectParameter(Device &device, const AUDIOEffects &effects, ControlMapping &mapping)
    {
        bool isNumber = false;
        const int n = mapping.value.extra.toInt(&isNumber);
        // The binding counts from 1, so a value of 2 means slot 1. Text that is not a number, zero
        // and negative numbers all select the unit's current slot.
        const int slot = isNumber && n > 0 && n < effects.effects.size() ? n - 1 : effects.current;
        if (const AUDIOEffectInfo *effect = effectOfSlot(effects, slot)) {
            // set_effect_param1 shows the effect's first parameter block.
            const int parameter = mapping.action - UI_SET_EFFECT_PARAM1;
            writeInterval(device, mapping, clamp01(effect->params[parameter].position / kScale));
        }
    }

    // On/off outputs of the binding's own channel.
    static void applyOwnChannel(Device &device, const Report &report, ControlMapping &mapping)
    {
        const int action = mapping.action;
        const bool cueAction = action == UI_HOT_CUE || action == UI_CUE_LOOP;
        switch (report.code) {
        case AUDIO_CUE: {
            const auto cue = report.as<AudioCue>();
            if (cueAction && number(mapping) == cue.number) {
                // The plain "on" goes out before the colour, so a cue whose type has no configured
                // colour still leaves its LED lit.
                write(device, mapping, Light::On);
                writeColor(device, device.m_colors, mapping, cueColorName(cue.type), ColorOn);
            }
            return;
        }
        case AUDIO_REMOVED_CUE:
            if (cueAction && number(mapping) == report.as<AudioCue>().number)
                switchCueOff(device, mapping);
            return;
        case AUDIO_CUES_CLEARED:
            // Clearing concerns all cues of the deck at once, so no cue number is compared and the
            // payload is not read.
            if (cueAction)
                switchCueOff(device, mapping);
            return;
        case AUDIO_TRACK_OPENED:
        case AUDIO_DECK_CLOSED:
            // All transport LEDs go dark, those for pause and stop included, and remain so until a
            // play-state report lights the one that applies.
            if (action == UI_PLAY || action == UI_PAUSE || action == UI_STOP || action == UI_PLAY_PAUSE)
                write(device, mapping, Light::Off);
            else if (action == UI_HOT_CUE)
                switchCueOff(device, mapping);
            return;
        default:
            write(device, mapping, ownChannelLight(report, mapping));
        }
    }

    static void switchCueOff(Device &device, ControlMapping &mapping)
    {
        // The colour is cleared first and the plain "off" is written last, so a binding with both
        // kinds of output ends dark on each of them.
        clearColor(device, mapping);
        write(device, mapping, Light::Off);
    }

    static Light ownChannelLight(const Report &report, ControlMapping &mapping)
    {
        const int action = mapping.action;
        switch (report.code) {
        case AUDIO_PLAY_STATE:
            if (action == UI_PLAY || action == UI_PLAY_PAUSE)
                return lightIf(report.integer == 0);
            if (action == UI_PAUSE)
                return lightIf(report.integer == 1);
            if (action == UI_STOP)
                return lightIf(report.integer == 2);
            return Light::Keep;
        case AUDIO_MASTER_VOLUME:
            return action == UI_MASTER_VOLUME ? lightIf(inRange(mapping.value, report.prop.value)) : Light::Keep;
        case AUDIO_MASTER_DECK:
            // Only lights the new master deck. The previous one is switched off in applyProperty,
            // where bindings of other channels are still visible.
            return action == UI_SELECT ? Light::On : Light::Keep;
        case AUDIO_PITCH_RESET_STARTED:
        case AUDIO_PITCH_RESET_STOPPED:
            return action == UI_PITCH_RESET ? lightIf(report.code == AUDIO_PITCH_RESET_STARTED) : Light::Keep;
        case AUDIO_RECORD:
            return action == UI_RECORD ? lightIf(report.as<AudioRecord>().running == 1) : Light::Keep;
        case AUDIO_HEADPHONE_MIX:
            // The two headphone actions mark opposite ends of one knob: UI_HEADPHONE_MIX lights at
            // full travel, UI_HEADPHONE_CUE at position 0. In between, both are off.
            if (action == UI_HEADPHONE_MIX)
                return lightIf(report.prop.position == kScale);
            return action == UI_HEADPHONE_CUE ? lightIf(report.prop.position == 0) : Light::Keep;
        case AUDIO_BROWSER_FOLDER_FILES:
            return action == UI_BROWSER_FOLDER_FILES ? browserLight(report.integer, int(number(mapping)))
                                                     : Light::Keep;
        case AUDIO_PITCH_BEND:
            return action == UI_PITCH_BEND ? pitchBendLight(report.real, mapping.value.kind) : Light::Keep;
        case AUDIO_DECK_MODE:
            return action == UI_SET_DECK_MODE ? lightIf(report.integer == kDeckModeExternal) : Light::Keep;
        case AUDIO_ASSISTANT: {
            const auto value = report.as<control_value>();
            // Only reports with pressed unset change the LED; a pressed one leaves it as it is.
            return action == UI_SHOW_ASSISTANT && !value.pressed ? lightIf(value.value != 0) : Light::Keep;
        }
        default:
            return switchLight(kSwitches, report, action);
        }
    }

    static Light browserLight(int shown, int wanted)
    {
        // With a wanted value of 1, a shown value of 1 or 4 lights the LED, 3 switches it off and
        // 2 leaves it unchanged.
        if (shown == wanted || shown == wanted + 3)
            return Light::On;
        return shown == wanted + 2 ? Light::Off : Light::Keep;
    }

    static Light pitchBendLight(double bend, int kind)
    {
        // Zero is handled before the direction is looked at, so the end of a bend switches off the
        // LEDs of both directions.
        if (bend == 0)
            return Light::Off;
        if (kind == CV_INCREMENT)
            return lightIf(bend > 0);
        if (kind == CV_DECREMENT && bend < 0)
            return Light::On;
        return Light::Keep;
    }

    // The energy step sent as an entry of the output's value list.
    static void applyEnergy(Device &device, const Report &report, ControlMapping &mapping)
    {
        const bool wanted = (report.code == AUDIO_MASTER_ENERGY && mapping.action == UI_SEND_ENERGY)
                            || (report.code == AUDIO_ENERGY_TARGET && mapping.action == UI_SEND_ENERGY_TARGET);
        // Calling first() on an empty list is not allowed, so this test has to precede it. Each of
        // the two energy codes drives only its own action, whatever the binding's channel.
        if (!wanted || mapping.control.outputs.isEmpty())
            return;
        ControlOutput &output = mapping.control.outputs.first();
        const int index = report.integer;
        if (index > 0 && index < output.values.size()) {
            // The list entry becomes the top of the output's range, and a full-scale write then
            // sends it: with values {0, 21, 42}, index 2 sets the maximum to 42. The change stays
            // in the binding after the call. An index outside the list sends nothing.
            output.max = output.values.at(index);
            writeInterval(device, mapping, 1.0);
        } else if (index == 0) {
            const int span = output.max - output.min;
            // Equal limits would make the span a zero divisor, so that case writes 0.
            writeInterval(device, mapping, span != 0 ? -double(output.min) / span : 0.0);
        }
    }

    // Deck state rules, also for sampler-cell bindings of the reporting deck.
    static void applyDeckState(Device &device, const Report &report, ControlMapping &mapping)
    {
        const int action = mapping.action;
        switch (report.code) {
        case AUDIO_EFFECTS:
            if (action == UI_TOGGLE_EFFECT || action == UI_EFFECT_SELECT) {
                const auto effects = report.as<AUDIOEffects>();
                const int n = int(number(mapping));
                // Effect numbers count from 1 and 0 means the current slot, so 3 looks at slot 2.
                // An empty slot gives a null effect and a dark LED, as does a negative number.
                const AUDIOEffectInfo *effect = effectOfSlot(effects, n == 0 ? effects.current : n - 1);
                write(device, mapping, lightIf(n >= 0 && effect && effect->enabled));
            }
            return;
        case AUDIO_DECK_SAMPLERS:
            applySamplerState(device, report, mapping);
            return;
        case AUDIO_LOOP:
            applyLoop(device, report.as<AUDIOLoop>(), mapping);
            return;
        case AUDIO_EFFECT_BANK_ASSIGN:
            if (action == UI_SAMPLE_RECORD && (number(mapping) == 1 || number(mapping) == 2)) {
                const auto banks = report.as<AUDIOEffectBankActivationStatus>();
                write(device, mapping, lightIf(banks.deckBank[int(number(mapping)) - 1]));
            }
            return;
        case AUDIO_SLICER_LOOP:
            if (action == UI_TOGGLE_SLICER || action == UI_TOGGLE_FIXED_SLICER) {
                const auto loop = report.as<AUDIOLoop>();
                const double n = number(mapping);
                // The binding's number is compared with the window's beats times kSlicesPerWindow.
                // A number of zero or less names no size and lights for any running slicer loop.
                write(device, mapping, lightIf(n == kSlicesPerWindow * loop.beats || (n <= 0 && loop.length > 0)));
            }
            return;
        case AUDIO_LOOP_IN_MOVE:
        case AUDIO_LOOP_OUT_MOVE:
            if ((report.code == AUDIO_LOOP_IN_MOVE && action == UI_LOOP_IN_MOVE)
                || (report.code == AUDIO_LOOP_OUT_MOVE && action == UI_LOOP_OUT_MOVE)) {
                // The blink is stopped before the steady "on" is written, because it may stop in
                // its dark half and would then leave the LED off.
                device.setBlink(mapping, report.flag);
                if (!report.flag)
                    write(device, mapping, Light::On);
            }
            return;
        default:
            write(device, mapping, switchLight(kDeckSwitches, report, action));
        }
    }

    static void applyLoop(Device &device, const AUDIOLoop &loop, ControlMapping &mapping)
    {
        const bool active = loop.length > 0;
        // A length of 0 with a valid start means that only the in point is set. A start of 12.5
        // with length 0 lights UI_LOOP_IN and UI_LOOP_IN_MOVE; once the length is positive,
        // UI_LOOP_IN goes dark and the loop and out LEDs light.
        const bool opened = loop.length == 0 && loop.start >= 0;
        const double n = number(mapping);
        switch (mapping.action) {
        case UI_LOOP:
        case UI_LOOP_ROLL:
            // A binding without a size, number 0, follows any active loop, while one for 4 beats
            // lights only when the loop is exactly 4 beats long.
            write(device, mapping, lightIf(active && (n == 0 || n == loop.beats)));
            break;
        case UI_LOOP_IN:
            write(device, mapping, lightIf(opened));
            break;
        case UI_LOOP_OUT:
        case UI_LOOP_TOGGLE:
        case UI_LOOP_OUT_MOVE:
            write(device, mapping, lightIf(active));
            break;
        case UI_LOOP_IN_MOVE:
            write(device, mapping, lightIf(active || opened));
            break;
        case UI_LOOP_LENGTH:
            // This sends nothing: it stores the current loop length in the binding itself, with 1
            // when the loop reports no beats. It works only because the binding is passed by
            // reference from the device's list.
            mapping.value.value = loop.beats > 0 ? kSlicesPerWindow * loop.beats : 1.0;
            break;
        default:
            break;
        }
    }

    static void applySamplerState(Device &device, const Report &report, ControlMapping &mapping)
    {
        if (mapping.action != UI_SAMPLE_LOAD && mapping.action != UI_SAMPLE_RECORD)
            return;
        const auto samplers = report.as<AUDIODeckSamplersInfo>();
        const int n = int(number(mapping));
        if (mapping.action == UI_SAMPLE_LOAD) {
            // A binding can also get here through plain channel equality. Channel 2 divided by the
            // base is 0, not 2, so such a binding stops here and only combined numbers like 2003
            // go on.
            if (mapping.channel / kSamplerChannelBase != report.channel)
                return;
            const SamplerSlotInfo *slot = samplerSlot(samplers, mapping.channel % kSamplerChannelBase);
            // Cell numbers count from 1 and 0 means the slot's current cell. Without a slot the
            // cell may be meaningless, which does no harm because the next line tests the slot
            // first.
            const int cell = slot && n == 0 ? slot->currentCell : n - 1;
            const bool loaded = slot && cellHoldsSample(*slot, cell) && cellAllowedByLayout(samplers.pageCount, cell);
            // This rule only ever darkens the LED; a cell holding a usable sample keeps whatever
            // state it has.
            if (!loaded)
                write(device, mapping, Light::Off);
        } else if (mapping.action == UI_SAMPLE_RECORD) {
            // For UI_SAMPLE_RECORD the binding's number is the slot, counted from 1, and not a
            // cell. Number 0 or a slot that does not exist switches the LED off.
            const SamplerSlotInfo *slot = samplerSlot(samplers, n);
            write(device, mapping, lightIf(slot && slot->recording));
        }
    }

    // Rules read on every binding whatever its channel.
    static void applyAnyChannel(Device &device, const Report &report, ControlMapping &mapping)
    {
        const int action = mapping.action;
        switch (report.code) {
        case AUDIO_BASS_FADER:
        case AUDIO_MEDIUM_FADER:
        case AUDIO_HIGH_FADER: {
            // Derives the action from the code: two codes above AUDIO_BASS_FADER gives
            // UI_BASSFADER + 6. This holds only while the three codes stay consecutive and the
            // three actions stay three apart, so keep both enums in step. The position is compared
            // unscaled.
            const int fader = UI_BASSFADER + 3 * (report.code - AUDIO_BASS_FADER);
            if (action == fader)
                write(device, mapping, lightIf(report.prop.position == number(mapping)));
            return;
        }
        case AUDIO_FILTER_EFFECTS:
            if (action == UI_BROWSE_FILTER_FX && (mapping.channel == 0 || mapping.channel == report.channel))
                write(device, mapping, filterEffectLight(device, mapping));
            return;
        default:
            write(device, mapping, switchLight(kGlobalSwitches, report, action));
        }
    }

    static Light filterEffectLight(const Device &device, const ControlMapping &mapping)
    {
        // Only a binding that sets a fixed filter has an index to compare; one that steps through
        // filters has no lasting state to show and stays dark.
        if (mapping.value.kind != CV_SET)
            return Light::Off;
        const auto selects = [&mapping](const OutputDeckState &deck) { return deck.filterIndex == number(mapping); };
        if (isDeck(mapping.channel))
            return lightIf(selects(device.m_decks[size_t(mapping.channel - 1)]));
        // A binding on channel 0 belongs to no single deck, so it is lit while at least one deck
        // has its filter selected. The indexes come from the stored deck state, which remember()
        // has already updated for this report.
        if (mapping.channel == 0)
            return lightIf(std::any_of(device.m_decks.cbegin(), device.m_decks.cend(), selects));
        return Light::Keep;
    }

    // A report whose payload is not of its code's type changes nothing. The first
    // of each code is logged; a sender repeating it cannot flood the log.
    static bool payloadFits(Device &device, AUDIOEnum code, int channel, const QVariant &payload)
    {
        const AcceptedTypes &types = acceptedTypes(code);
        if (accepts(types, payload.userType()))
            return true;
        if (device.m_malformedCodes.contains(code))
            return false;
        // Remembered per code, not per channel, so the same wrong payload on another deck is
        // refused without a second log line.
        device.m_malformedCodes.insert(code);
        const char *type = payload.typeName();
        // All five texts go into one arg() call, which fills them in a single pass, so a percent
        // sign in a controller name is not taken for a placeholder. value(0) copes with an empty
        // name list, and a payload without a type is shown as "empty".
        qWarning().noquote() << QStringLiteral("Controller %1 ignores property %2 on channel %3: its payload is %4, "
                                               "not %5; further wrong ones of property %2 are ignored silently")
                                    .arg(device.m_device.names.value(0), QString::number(code),
                                         QString::number(channel),
                                         type ? QString::fromLatin1(type) : QStringLiteral("empty"), typeNames(types));
        return false;
    }

    static void applyProperty(Device &device, const Report &report)
    {
        // Has to come before the loop, since several rules read the stored state instead of the
        // payload. It also runs once per report, however many bindings there are.
        remember(device, report);
        for (ControlMapping &mapping : device.m_bindings) {
            applyContinuous(device, report, mapping);
            const bool ownChannel = mapping.channel == report.channel;
            if (ownChannel)
                applyOwnChannel(device, report, mapping);
            else if (report.code == AUDIO_MASTER_DECK && mapping.action == UI_SELECT)
                write(device, mapping, Light::Off);
            applyEnergy(device, report, mapping);
            // A sampler cell's channel, for example 2003, never equals deck number 2, so such
            // bindings are let in by their deck part. Other actions need the exact channel.
            if (ownChannel || (isSamplerCellAction(mapping.action) && reportsDeckOf(report, mapping)))
                applyDeckState(device, report, mapping);
            applyAnyChannel(device, report, mapping);
        }
    }

    // A sampler-cell binding (1000 x deck + cell) follows its own deck's reports.
    static bool reportsDeckOf(const Report &report, const ControlMapping &mapping)
    {
        // Integer division drops the cell: 2003 gives 2, while a plain channel such as 3 gives 0.
        return mapping.channel / kSamplerChannelBase == report.channel;
    }
};

void MidiOutputDevice::received_audio_property_changed(AUDIOEnum code, int channel, QVariant value)
{
    // The type check comes before a Report is built, so a refused payload reaches neither the
    // stored deck state nor a binding. The value is this slot's own copy and outlives the Report
    // that refers to it.
    if (PropertyLights::payloadFits(*this, code, channel, value))
        PropertyLights::applyProperty(*this, Report(code, channel, value));
}

} // namespace dj::midi
