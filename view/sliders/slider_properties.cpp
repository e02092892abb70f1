/*
 * Connects engine properties to sliders. The bindings table decides both what interests()
 * subscribes to and what received_audio_property_changed() accepts, so a new property needs a row
 * there, and a case in the switch unless its payload is an AudioProp. Reports that carry a
 * position end in show_value(); the others set flags that painting and input read. Pitch is put
 * together from several reports, with the base position, range index and bend offset kept in
 * members between them.
 */
#include "view/sliders/slider_view.h"

#include "common/engine_types.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace dj::view {

namespace {

// Which channels of a property reach a slider: its own, every one, or the
// deck that holds its sampler cell (channel 1000 x deck + cell).
enum class Scope { Own, Any, CellDeck };

// One row ties an action to one property. An action may have several rows and a property may serve
// several actions, but a pair of the two occurs once, since the lookup stops at its first match.
struct PropertyBinding
{
    UIActionEnum action;
    AUDIOEnum code;
    Scope scope;
};

// The engine properties that move each kind of slider.
const PropertyBinding bindings[] = {
    {UI_MASTER_VOLUME, AUDIO_MASTER_VOLUME, Scope::Own},
    {UI_MASTER_VOLUME, AUDIO_SOFT_MASTER_VOLUME, Scope::Own},
    {UI_LEVEL, AUDIO_DECK_VOLUME, Scope::Own},
    {UI_CROSSFADER, AUDIO_CROSSFADER, Scope::Own},
    {UI_CROSSFADER, AUDIO_XFADER_ENABLED, Scope::Any},
    {UI_BASSFADER, AUDIO_BASS_FADER, Scope::Own},
    {UI_MEDIUMFADER, AUDIO_MEDIUM_FADER, Scope::Own},
    {UI_HIGHFADER, AUDIO_HIGH_FADER, Scope::Own},
    {UI_KEY, AUDIO_KEY, Scope::Own},
    {UI_GAIN, AUDIO_GAIN, Scope::Own},
    {UI_BASS, AUDIO_EQ_BASS, Scope::Own},
    {UI_MEDIUM, AUDIO_EQ_MID, Scope::Own},
    {UI_HIGH, AUDIO_EQ_TREBLE, Scope::Own},
    {UI_HEADPHONE_VOLUME, AUDIO_HEADPHONE_VOLUME, Scope::Own},
    {UI_HEADPHONE_VOLUME, AUDIO_SOFT_HEADPHONE_VOLUME, Scope::Own},
    {UI_HEADPHONE_MIX, AUDIO_HEADPHONE_MIX, Scope::Own},
    {UI_HEADPHONE_MIX, AUDIO_SOFT_HEADPHONE_MIX, Scope::Own},
    {UI_MIC_VOLUME, AUDIO_MIC_VOLUME, Scope::Own},
    {UI_SET_RECORDING_VOLUME, AUDIO_RECORDING_VOLUME, Scope::Own},
    {UI_SET_PASS_FILTER_AMOUNT, AUDIO_FILTER, Scope::Own},
    {UI_SET_PASS_FILTER_AMOUNT, AUDIO_FILTER_ON, Scope::Own},
    {UI_PITCH, AUDIO_PITCH, Scope::Any},
    {UI_PITCH, AUDIO_PITCH_RANGE, Scope::Any},
    {UI_PITCH, AUDIO_PITCH_BEND, Scope::Own},
    {UI_PITCH, AUDIO_SYNC, Scope::Own},
    {UI_PITCH, AUDIO_MASTER_DECK, Scope::Any},
    {UI_PITCH, AUDIO_LINK_PEERS, Scope::Any},
    {UI_SET_EFFECT_PARAM1, AUDIO_EFFECTS, Scope::Own},
    {UI_SET_EFFECT_PARAM2, AUDIO_EFFECTS, Scope::Own},
    {UI_SET_EFFECT_PARAM3, AUDIO_EFFECTS, Scope::Own},
    {UI_SET_EFFECT_PARAM4, AUDIO_EFFECTS, Scope::Own},
    {UI_SET_EFFECT_PARAM5, AUDIO_EFFECTS, Scope::Own},
    {UI_SAMPLE_VOLUME, AUDIO_DECK_SAMPLERS, Scope::CellDeck},
    {UI_LOOP_SHIFT, AUDIO_LOOP_SHIFT, Scope::Own},
    {UI_LOOP_LENGTH, AUDIO_LOOP_RESIZE, Scope::Own},
    {UI_ZOOM, AUDIO_WAVEFORM_ZOOM, Scope::Own},
    {UI_BANK_WETNESS, AUDIO_EFFECT_BANK_WETNESS, Scope::Own},
    {UI_SET_LIMITS_PARAM1, AUDIO_EFFECT_LIMIT, Scope::Own},
    {UI_SET_LIMITS_PARAM2, AUDIO_EFFECT_LIMIT, Scope::Own},
    {UI_SET_LIMITS_PARAM1, AUDIO_MACRO_RANGE, Scope::Own},
    {UI_SET_WETNESS_LMITS, AUDIO_WETNESS_LIMIT, Scope::Own},
    {UI_SET_MACRO_FX_AMOUNT, AUDIO_MACRO_PANEL, Scope::Own},
    {UI_SET_MACRO_FX_AMOUNT, AUDIO_MACRO_AMOUNT, Scope::Own},
};

constexpr std::array<double, 10> pitchRanges = {6, 8, 10, 12, 16, 20, 25, 33, 50, 100};

// Gives the channel to subscribe to. For CellDeck the integer division drops the cell: channel
// 3005 is cell 5 of deck 3 and gives 3.
int scopeChannel(Scope scope, int channel)
{
    switch (scope) {
    case Scope::Own:
        return channel;
    case Scope::CellDeck:
        return channel / 1000;
    case Scope::Any:
        break;
    }
    return PropertyInterest::AnyChannel;
}

} // namespace

QVector<PropertyInterest> slider_view::interests() const
{
    QVector<PropertyInterest> list;
    for (const PropertyBinding &binding : bindings) {
        if (binding.action == m_main_record.action)
            list.append(PropertyInterest{binding.code, scopeChannel(binding.scope, m_main_record.channel)});
    }
    return list;
}

void slider_view::received_audio_property_changed(AUDIOEnum property, int channel, QVariant value)
{
    const auto binding = std::find_if(std::begin(bindings), std::end(bindings), [&](const PropertyBinding &b) {
        return b.action == m_main_record.action && b.code == property;
    });
    if (binding == std::end(bindings))
        return;
    // For Any the channel is not compared. AUDIO_PITCH carries all decks in one payload, and
    // AUDIO_MASTER_DECK uses the channel to say which deck is the master.
    if (binding->scope != Scope::Any && channel != scopeChannel(binding->scope, m_main_record.channel))
        return;

    switch (property) {
    case AUDIO_PITCH: {
        const int deck = m_main_record.channel;
        // The deck indexes the payload's blocks directly, so only 1 to 4 may pass.
        if (deck < 1 || deck > 4)
            return;
        const AudioProp pitch = value.value<FullPitchInfo>().blocks[deck].pitch;
        // Kept unrounded as the starting point to which show_pitch_offset() adds the bend.
        m_pitch_base = pitch.position;
        show_value(to_int(pitch.position), pitch.stepped);
        break;
    }
    case AUDIO_PITCH_RANGE:
        // Clamped here because show_pitch_offset() indexes pitchRanges without a check of its own.
        m_pitch_range_index = std::clamp(value.toInt(), 0, int(pitchRanges.size()) - 1);
        break;
    case AUDIO_PITCH_BEND:
        show_pitch_offset(value.toDouble());
        break;
    case AUDIO_SYNC:
        m_sync_on = value.toBool();
        update_thumb_hidden();
        break;
    case AUDIO_MASTER_DECK:
        m_master_deck = channel;
        update_thumb_hidden();
        break;
    case AUDIO_LINK_PEERS:
        // A count of zero still means the link is on; only a negative one means it is off.
        m_link_on = value.toInt() >= 0;
        update_thumb_hidden();
        break;
    case AUDIO_XFADER_ENABLED:
        m_thumb_hidden = !value.toBool();
        m_dirty.set();
        break;
    case AUDIO_EFFECTS:
        show_effect_parameter(value);
        break;
    case AUDIO_DECK_SAMPLERS:
        show_sampler_volume(value);
        break;
    case AUDIO_LOOP_SHIFT:
    case AUDIO_LOOP_RESIZE: {
        if (m_dragging)
            return;
        // The knob turns endlessly: passing either end comes back at the other.
        const qint64 p = qint64(m_current_value) + to_int(value.value<AudioProp>().position);
        show_value(p >= m_value_max ? 1 : p <= m_value_min ? 32766 : int(p), false);
        break;
    }
    case AUDIO_WAVEFORM_ZOOM:
        show_value(to_int(value.value<AUDIOWaveformZoomLevel>().controllerPosition), false);
        break;
    case AUDIO_EFFECT_BANK_WETNESS:
        // The channel is the bank number counted from 1, while the wetness array counts from 0.
        if (channel == 1 || channel == 2)
            show_value(to_int(double(value.value<AUDIOEffectBankActivationStatus>().wetness[channel - 1]) * 32766),
                       false);
        break;
    case AUDIO_EFFECT_LIMIT:
    case AUDIO_WETNESS_LIMIT:
        show_limit(property, value.value<AUDIOEffectLimitInfo>());
        break;
    case AUDIO_MACRO_PANEL:
    case AUDIO_SOFT_MASTER_VOLUME:
    case AUDIO_SOFT_HEADPHONE_VOLUME:
    case AUDIO_SOFT_HEADPHONE_MIX:
        // While m_disabled is set, finish_press() emits no action and paint_circle() leaves out
        // the value arc.
        m_disabled = !value.toBool();
        m_dirty.set();
        break;
    case AUDIO_MACRO_AMOUNT:
        show_value(value.toInt(), false);
        break;
    case AUDIO_MACRO_RANGE:
        m_painted = value.toBool();
        // Hiding a visible slider raises a Hide event, on which event() ends a press still in
        // progress.
        setVisible(m_painted);
        m_dirty.set();
        break;
    case AUDIO_FILTER_ON:
        m_effect_off = !value.toBool();
        setToolTip(m_effect_off ? tr("Filter off: the knob is heard once the box under it is ticked")
                                : tr("Filter on: the box under the knob switches it off"));
        m_dirty.set();
        break;
    case AUDIO_FILTER: {
        const AudioProp prop = value.value<AudioProp>();
        // The flag turns on the centre detent, which paint_round() uses to keep the centre frame
        // for exactly half scale.
        m_centre_detent = prop.flag;
        show_value(to_int(prop.position), prop.stepped);
        break;
    }
    default: {
        // Properties without a case of their own are read as an AudioProp. QVariant gives a
        // default-constructed one if the payload cannot be converted.
        const AudioProp prop = value.value<AudioProp>();
        show_value(to_int(prop.position), prop.stepped);
        break;
    }
    }
}

void slider_view::show_pitch_offset(double offset)
{
    m_pitch_offset = offset;
    const double range = pitchRanges[size_t(m_pitch_range_index)];
    // The offset is a fraction of the tempo and the range a percentage either side of the middle.
    // With a range of 8, an offset of 0.04 is half of one side, so a base of 16383 moves by about
    // 8191 to about 24574. The result is clamped to the scale.
    const double position = m_pitch_base + offset * 100.0 / range * 32766 * 0.5;
    show_value(to_int(std::clamp(position, 0.0, 32766.0)), false);
}

void slider_view::update_thumb_hidden()
{
    // The thumb is hidden on a synced deck that follows another one. Deck 2 with sync on hides it
    // while deck 1 is master, and shows it again when deck 2 becomes master or the link is turned
    // on.
    m_thumb_hidden = m_sync_on && !m_link_on && m_main_record.channel != m_master_deck;
    m_dirty.set();
}

void slider_view::show_effect_parameter(const QVariant &payload)
{
    const AUDIOEffects effects = payload.value<AUDIOEffects>();
    int slot = 0;
    // An integer in the action's extra picks the slot; without one the payload's current slot is
    // used.
    if (!integer_extra(m_main_record.value.extra, &slot))
        slot = effects.current;
    const int index = slot >= 1 && slot < effects.effects.size() ? slot - 1 : effects.current;
    if (index < 0 || index >= effects.slotEffects.size())
        return;
    // A slot holds the position of its effect in the effects list, so both lookups need their own
    // range check.
    const int effect = effects.slotEffects.at(index);
    if (effect < 0 || effect >= effects.effects.size())
        return;
    // The action's distance from UI_SET_EFFECT_PARAM1 is the index, so UI_SET_EFFECT_PARAM3 reads
    // params[2]. This needs the five action values to be consecutive.
    const AudioProp &parameter = effects.effects.at(effect).params[m_main_record.action - UI_SET_EFFECT_PARAM1];
    show_value(to_int(parameter.position), parameter.stepped);
}

void slider_view::show_sampler_volume(const QVariant &payload)
{
    // The remainder is the cell counted from 1: channel 3005 reads samplerSlots at 4. A remainder
    // of 0 names no cell and is turned away below.
    const int cell = m_main_record.channel % 1000;
    const AUDIODeckSamplersInfo samplers = payload.value<AUDIODeckSamplersInfo>();
    if (cell < 1 || cell > samplers.samplerSlots.size())
        return;
    const AudioProp &volume = samplers.samplerSlots.at(cell - 1).volume;
    show_value(to_int(volume.position), volume.stepped);
}

void slider_view::show_limit(AUDIOEnum property, const AUDIOEffectLimitInfo &info)
{
    // Banks count from 0 and channels from 1, so a slider on channel 2 takes reports for bank 1.
    if (info.bank != m_main_record.channel - 1)
        return;
    const Handle handle = info.lower ? LowHandle : HighHandle;
    if (property == AUDIO_EFFECT_LIMIT) {
        int extra = 0;
        // The slot is matched against the size of the extra without its sign, and an extra that is
        // not an integer matches none. The absolute value is taken in 64 bits because the lowest
        // int has no positive counterpart in 32.
        if (!integer_extra(m_main_record.value.extra, &extra) || qint64(info.slot) != std::abs(qint64(extra)))
            return;
        // A drag holds its handle; the other handle's report waits for the release.
        if (m_pressed) {
            if (handle == m_active_handle)
                show_value(info.limit, false);
            return;
        }
    }
    m_active_handle = handle;
    show_value(info.limit, false);
}

} // namespace dj::view
