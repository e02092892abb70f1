// The deck's filter knob, which drives its copies of the double effects, and
// the magic fader, which follows the crossfader.

#include "audio/deck/bass_stream.h"

#include "audio/engine/engine_helpers.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/effect_config.h"
#include "common/app_settings.h"
#include "common/xml_document.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Lets one knob drive a set of effects, of which index 0 is the plain filter and higher indexes
// are reached through four slots in the mixer settings. Choosing a slot ends the other effects, so
// switching goes through switchFilterEffect, which also signals when an effect's bindings have to
// be undone. The knob's value is sent to the whole set, whichever effect is on. The crossfader
// part is separate: it keeps the current fade and feeds it to one effect while magic fade is on,
// and can start a pitch reset once the deck is faded out.
constexpr int kKnobSlots = 4;
// The knob snaps to its default within this share of its range.
constexpr double kDeadZoneShare = 0.02;
// Below this fade the deck counts as faded out.
constexpr float kFadedOut = 0.001f;
// Turns a fade of 0 to 1 into the effect's parameter: 0.25 is sent as 250.
constexpr float kMagicFaderScale = 1000.0f;
constexpr int kMagicFaderPriority = 1000;

// A slot number from an action's value; a value no slot could be (NaN,
// beyond any int) counts as 0.
int slotNumber(double value)
{
    // Clamped before the cast, because converting a double that does not fit an int is undefined
    // behaviour.
    return std::isfinite(value) ? int(std::clamp(value, -1000.0, 1000.0)) : 0;
}

} // namespace

DeckEffectConfigList BassStream::setFilterAmount(const control_value &value, float *position)
{
    // Kept even when the selected slot has no effect and the call ends just below.
    m_lastFilterValue = value;
    const int e = filterEffectIndex(m_filterKnobSlot);
    if (e < 0)
        return {};
    const bool on = m_filterEffects[size_t(e)].effect->isEnabled();
    ControlParameter &knob = controlParameter(DeckParameter::FilterAmount);
    double v = ControlParameter::apply(value, knob, -1.0, false);
    // The negated test catches NaN as well, which falls back to the default; other stray values
    // are clamped to the nearer end.
    if (!(v >= knob.minimum && v <= knob.maximum)) {
        qDebug() << "filter knob value out of range:" << v;
        v = std::isnan(v) ? knob.defaultValue : std::clamp(v, knob.minimum, knob.maximum);
    }
    // Taken before the snap to centre, so the caller sees where the knob really stands. In a range
    // of -1 to 1, a value of 0.5 gives 0.75.
    if (position)
        *position = float((v - knob.minimum) / (knob.maximum - knob.minimum));

    // For a range of -1 to 1 this is 0.04, so values from -0.04 to 0.04 count as the default 0.
    const double band = (knob.maximum - knob.minimum) * kDeadZoneShare;
    const bool centred = v >= knob.defaultValue - band && v <= knob.defaultValue + band;
    if (centred)
        v = knob.defaultValue;
    // A held knob switches the plain filter on while it is off centre.
    if (value.temporary && m_filterKnobSlot == 0 && on == centred)
        enableFilterEffect(centred ? 0 : 1);

    knob.current = v;
    // Effects that are off get the value too, so one that is switched on later already matches the
    // knob.
    for (const DeckEffectSlot &slot : m_filterEffects)
        slot.effect->SetParam(0, float(v));
    report(AUDIO_FILTER, makeAudioPropVariant(knob, false, true));
    return m_filterEffects[size_t(e)].effect->getDeckEffectConfigs();
}

void BassStream::selectFilterEffect(control_value value, bool force)
{
    if (!value.pressed)
        return;
    int slot = m_filterKnobSlot;
    switch (value.kind) {
    case CV_SET:
        slot = slotNumber(value.value);
        break;
    case CV_INCREMENT:
        slot = slotNumber(slot + value.value);
        break;
    case CV_DECREMENT:
        slot = slotNumber(slot - value.value);
        break;
    case CV_RESET:
    case CV_AUTO:
        slot = 0;
        break;
    default:
        break;
    }
    const double knobValue = parameter(DeckParameter::FilterAmount).current;
    // Any extra other than 1 browses.
    const bool toggles = value.extra.toInt() == 1;
    // A value of zero skips both the toggle and the browse handling, so slot 0 can get past this
    // block; while browsing it would be turned into slot 1.
    if (value.value != 0.0) {
        if (toggles && slot < 1) {
            // The plain filter takes the knob, on while the knob is off centre.
            m_filterKnobSlot = 0;
            enableFilterEffect(knobValue != 0.0);
            return;
        }
        if (toggles) {
            // A toggle request beyond the last slot takes the last one, while browsing wraps
            // around instead.
            slot = std::min(slot, kKnobSlots);
        } else {
            // Slots are numbered from 1, hence the shift before and after the remainder: 5 becomes
            // 4 % 4 + 1 = 1, and 0 or less is first raised to 1.
            slot = (std::max(slot, 1) - 1) % kKnobSlots + 1;
        }
    }

    const int e = filterEffectIndex(slot);
    bool wanted = true;
    if (e >= 0 && m_filterEffects[size_t(e)].effect->isEnabled() && !force) {
        // Choosing the effect that is on already hands the knob back to the plain filter.
        if (slot > 0) {
            m_filterKnobSlot = 0;
            enableFilterEffect(knobValue != 0.0);
            return;
        }
        wanted = false;
    }
    // Stored even when the slot holds no effect. In that case the method stops at the next test,
    // leaving the running effects as they are and sending no update.
    m_filterKnobSlot = slot;
    if (slot > 0 && e < 0)
        return;
    controlParameter(DeckParameter::FilterAmount).pickedUp = false;
    controlParameter(DeckParameter::Gain).pickedUp = false;
    // Ends the others before the chosen effect starts, so that their bindings are undone first.
    for (int index = 0; index < filterEffectCount(); ++index) {
        if (index != e)
            endFilterEffect(index);
    }
    // An effect from a slot goes on at once, but the plain filter only when it is wanted and the
    // knob is off centre.
    if (e > 0)
        switchFilterEffect(e, true);
    else if (e == 0)
        switchFilterEffect(0, wanted && knobValue != 0.0);
    sendFilterEffectsInfo();
}

// A state of 0 switches the plain filter off, 1 switches it on, and any other number toggles it.
// The toggle is decided before the slot is reset, since it gives off only if the plain filter has
// the knob and is running.
void BassStream::enableFilterEffect(int state)
{
    bool wanted = !(m_filterKnobSlot == 0 && filterEffectCount() > 0 && m_filterEffects[0].effect->isEnabled());
    if (state == 0 || state == 1)
        wanted = state == 1;
    controlParameter(DeckParameter::FilterAmount).pickedUp = false;
    controlParameter(DeckParameter::Gain).pickedUp = false;
    for (int index = 1; index < filterEffectCount(); ++index)
        endFilterEffect(index);
    // A knob at centre leaves the plain filter as it is.
    if (!(m_filterKnobSlot > 0 && parameter(DeckParameter::FilterAmount).current == 0.0)
        && filterEffectCount() > 0)
        switchFilterEffect(0, wanted);
    // Reset only now, because the test above needs to know whether a slot effect had the knob.
    m_filterKnobSlot = 0;
    sendFilterEffectsInfo();
}

bool BassStream::isFilterEffectOn() const
{
    const int e = filterEffectIndex(m_filterKnobSlot);
    return e >= 0 && m_filterEffects[size_t(e)].effect->isEnabled();
}

void BassStream::sendFilterEffectsInfo()
{
    AUDIODoubleEffects effects;
    for (int slot = 1; slot <= kKnobSlots; ++slot) {
        const int e = filterEffectIndex(slot);
        if (e >= 0)
            effects.names.append(m_filterEffects[size_t(e)].effect->getName());
    }
    effects.current = m_filterKnobSlot;
    report(AUDIO_FILTER_EFFECTS, QVariant::fromValue(effects));
    report(AUDIO_FILTER_ON, isFilterEffectOn());
}

void BassStream::loadMagicFader()
{
    // The effect is built once; later calls only give it the current sample rate and mixer.
    if (m_magicFader) {
        m_magicFader->SampleRateChanged(m_outputSampleRate);
        m_magicFader->SetChannel(m_deckMixer);
        return;
    }
    QFile file(EffectConfig::configFilePath(QStringLiteral("magicFader.xml")));
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!file.open(QIODevice::ReadOnly) || !common::setXmlContent(document, &file, &error, &line, &column)) {
        if (error.isEmpty())
            error = file.errorString();
        qDebug() << "could not load the magic fader xml" << error << line << column;
        return;
    }
    const QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement(); !element.isNull(); element = element.nextSiblingElement()) {
        if (element.attribute(QStringLiteral("name")) != QLatin1String("MagicFader"))
            continue;
        m_magicFader = new CAudioEffectZPEffect(kMagicFaderPriority, kMagicFaderPriority);
        // The deck becomes the Qt parent and so deletes the effect with itself.
        m_magicFader->setParent(this);
        m_magicFader->LoadXml(element, false);
        m_magicFader->SetChannel(m_deckMixer);
        return;
    }
    qDebug() << "the magic fader xml holds no MagicFader effect";
}

void BassStream::detachMagicFader()
{
    if (m_magicFader)
        m_magicFader->SetChannel(0);
}

// NaN counts as 0 and other stray values are clamped. The amount is stored before the check for
// the effect, so it is kept even if none was loaded.
void BassStream::setCrossfaderFade(float amount)
{
    if (!(amount >= 0.0f && amount <= 1.0f)) {
        qDebug() << "crossfader fade out of range:" << amount;
        amount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    }
    m_crossfaderFade.store(amount, std::memory_order_relaxed);
    if (!m_magicFader)
        return;
    if (amount >= kFadedOut && m_magicFadeOn) {
        m_magicFader->SetEnabled(true);
        m_magicFader->SetParam(0, amount * kMagicFaderScale);
        return;
    }
    m_magicFader->SetEnabled(false);
    // Reached when the deck is faded out or magic fade is off; the pitch reset needs the former,
    // so the flag is tested again.
    if (m_magicFadeOn && app_settings::instance().current_cfg_mixer.get()->magic_fade_pitch_reset)
        startPitchReset(PitchResetPace::Gentle);
}

void BassStream::toggleMagicFade()
{
    const bool wasOn = m_magicFadeOn;
    m_magicFadeOn = !wasOn;
    if (m_magicFader) {
        const float amount = crossfaderFade();
        // Applies the new state at the present fade without waiting for the crossfader to move. If
        // magic fade was on it is now off, so the pitch reset inside can only follow from a
        // faded-out deck.
        if (amount < kFadedOut || wasOn) {
            m_magicFader->SetEnabled(false);
            if (m_magicFadeOn && app_settings::instance().current_cfg_mixer.get()->magic_fade_pitch_reset)
                startPitchReset(PitchResetPace::Gentle);
        } else {
            m_magicFader->SetEnabled(true);
            m_magicFader->SetParam(0, amount * kMagicFaderScale);
        }
    }
    report(AUDIO_MAGIC_FADE, m_magicFadeOn);
}

IAudioEffect *BassStream::filterEffect(int index) const
{
    return index >= 0 && index < filterEffectCount() ? m_filterEffects[size_t(index)].effect : nullptr;
}

// Maps a knob slot to an index in m_filterEffects, or -1 if there is nothing to drive. Slot 0 is
// the plain filter at index 0. Slots 1 to 4 read the mixer settings, where an entry of 0 or past
// the last effect counts as empty, so the plain filter cannot sit in one of them.
int BassStream::filterEffectIndex(int slot) const
{
    if (slot == 0)
        return filterEffectCount() > 0 ? 0 : -1;
    if (slot < 0 || slot > kKnobSlots)
        return -1;
    const int index = app_settings::instance().current_cfg_mixer.get()->filter_fx_slots[size_t(slot - 1)];
    return index >= 1 && index < filterEffectCount() ? index : -1;
}

void BassStream::endFilterEffect(int index)
{
    switchFilterEffect(index, false);
}

void BassStream::switchFilterEffect(int index, bool on)
{
    if (!QUAVEX_ASSERT(index >= 0 && index < filterEffectCount()))
        return;
    DeckEffectSlot &entry = m_filterEffects[size_t(index)];
    // Read before the switch, because the signal below belongs only to a change from on to off;
    // ending an effect that is already off stays silent.
    const bool wasOn = entry.effect->isEnabled();
    entry.effect->SetEnabled(on);
    entry.info.enabled = on;
    if (!wasOn || on)
        return;
    // The engine undoes what the effect's bindings did while it was on.
    const DeckEffectConfigList bindings = entry.effect->getDeckEffectConfigs();
    if (!bindings.isEmpty())
        emit deckConfigEnded(deckNumber(), bindings);
}

// Brings the effects in line with what the selected slot now points to, for instance after its
// entry in the settings changed. A slot effect is switched on, while the plain filter keeps its
// state.
void BassStream::refreshFilterKnobSlot()
{
    const int e = filterEffectIndex(m_filterKnobSlot);
    if (e < 0)
        return;
    for (int index = 0; index < filterEffectCount(); ++index) {
        if (index != e)
            endFilterEffect(index);
    }
    if (m_filterKnobSlot > 0)
        switchFilterEffect(e, true);
    sendFilterEffectsInfo();
}

} // namespace dj::audio
