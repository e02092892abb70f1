// The deck's three EQ bands: their effects built from the mixer settings' EQ
// type, their knobs and band-fader factors, the kills (peaking EQs on the deck
// mixer) and the full-kill mute of the gain stage.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_stream_chain.h"
#include "audio/engine/engine_helpers.h"
#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/xml_document.h"
#include "platform/audio/bass_fx.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>

#include <algorithm>

namespace dj::audio {

using namespace chain;

namespace {

// Keeps three tone bands, each made of a knob, a fade factor and an effect on the deck mixer, and
// turns them into one value per band. A knob or fade change goes through sendBandValue unless the
// band is killed; a kill adds deep peaking cuts instead and the held-back value is sent on
// release. The effects come from the XML entry matching the mixer settings, and refreshEqEffects
// attaches them to the current mixer after rebuilding them if the type has changed. Knobs, kills
// and band faders together also decide a mute that the gain stage picks up through
// applyGainFactor.
constexpr int kBandEffectPriority = 1000;
constexpr int kKillPriority = 1000;
// Range of a knob that drives a single effect: 0 to 1000, resting at 500. Double effects use -1 to
// 1 with rest at 0.
constexpr double kSingleKnobMax = 1000.0;
const QString kKillFunction = QStringLiteral("dj::audio::BassStream::killBand");

// The band number indexes this table and the ones below, so 0, 1 and 2 must stay bass, mid and
// treble in all of them.
constexpr DeckParameter kKnobs[BassStream::kEqBandCount] = {DeckParameter::BassEq, DeckParameter::MidEq,
                                                            DeckParameter::TrebleEq};
constexpr DeckParameter kBandFaders[BassStream::kEqBandCount] = {DeckParameter::BassLevel, DeckParameter::MidLevel,
                                                                 DeckParameter::TrebleLevel};
constexpr AUDIOEnum kKnobProperties[BassStream::kEqBandCount] = {AUDIO_EQ_BASS, AUDIO_EQ_MID, AUDIO_EQ_TREBLE};
constexpr AUDIOEnum kKillProperties[BassStream::kEqBandCount] = {AUDIO_KILL_BASS, AUDIO_KILL_MID,
                                                                 AUDIO_KILL_TREBLE};

// The peaking bands each of a kill's three EQs carries: centre (Hz) and width (octaves).
struct KillBand
{
    float centre;
    float octaves;
};
const std::vector<KillBand> kKillBands[BassStream::kEqBandCount] = {
    {{30.0f, 2.0f}, {100.0f, 1.0f}},
    {{500.0f, 1.0f}, {1200.0f, 1.0f}},
    {{16000.0f, 1.8f}},
};

// The band effect each child element named so becomes.
const QString kBandNames[BassStream::kEqBandCount] = {QStringLiteral("LowEQ"), QStringLiteral("MidEQ"),
                                                      QStringLiteral("HighEQ")};

int mixerEqType()
{
    return app_settings::instance().current_cfg_mixer.get()->eq_type;
}

// Calls reinit only when the range or default differs, so rebuilding a band with the same kind of
// effect leaves its knob alone.
void reinitIfOther(ControlParameter &knob, double minimum, double maximum, double defaultValue)
{
    if (knob.minimum != minimum || knob.maximum != maximum || knob.defaultValue != defaultValue)
        knob.reinit(minimum, maximum, defaultValue);
}

} // namespace

// The clamped factor is stored even while the band is killed. It is not sent then, but killBand
// sends it when the kill is released. Without a deck mixer, or for a band outside 0 to 2, nothing
// is stored and the result is false.
bool BassStream::applyEQFade(float factor, int band)
{
    if (!m_deckMixer || band < 0 || band >= kEqBandCount)
        return false;
    m_eqFades[size_t(band)].store(std::clamp(factor, 0.0f, 1.0f), std::memory_order_relaxed);
    if (!m_eqBands[size_t(band)].killed)
        sendBandValue(band);
    return true;
}

bool BassStream::setBass(float value) { return setEqKnob(0, value); }
bool BassStream::setMid(float value) { return setEqKnob(1, value); }
bool BassStream::setTreble(float value) { return setEqKnob(2, value); }
float BassStream::getBass(double *savedValue) { return getEqKnob(0, savedValue); }
float BassStream::getMid(double *savedValue) { return getEqKnob(1, savedValue); }
float BassStream::getTreble(double *savedValue) { return getEqKnob(2, savedValue); }
bool BassStream::killBass(BOOL val) { return killBand(0, val != 0); }
bool BassStream::killMid(BOOL val) { return killBand(1, val != 0); }
bool BassStream::killTreble(BOOL val) { return killBand(2, val != 0); }
bool BassStream::toggleKillBass() { return killBand(0, !m_eqBands[0].killed); }
bool BassStream::toggleKillMid() { return killBand(1, !m_eqBands[1].killed); }
bool BassStream::toggleKillTreble() { return killBand(2, !m_eqBands[2].killed); }

bool BassStream::setEqKnob(int band, float value)
{
    ControlParameter &knob = controlParameter(kKnobs[band]);
    // Written as a negated range test so that NaN is refused too; a refused value changes nothing
    // and is not reported.
    if (!(value >= knob.minimum && value <= knob.maximum)) {
        qDebug() << "Bass Value out of range:" << value;
        return false;
    }
    // Must be stored before the two calls below, since both read the knob's current value.
    knob.current = value;
    updateFullKillMute();
    if (!m_eqBands[size_t(band)].killed)
        sendBandValue(band);
    report(kKnobProperties[band], makeAudioPropVariant(knob, true, false));
    return true;
}

// The two results can differ: savedValue receives the knob's own setting, while the return value
// is what the effect holds, with the fade already applied. Without an effect the return value is
// 0.
float BassStream::getEqKnob(int band, double *savedValue)
{
    if (savedValue)
        *savedValue = parameter(kKnobs[band]).current;
    const IAudioEffect *effect = m_eqBands[size_t(band)].effect.get();
    return effect ? effect->getParamValue(0) : 0.0f;
}

void BassStream::sendBandValue(int band)
{
    IAudioEffect *effect = m_eqBands[size_t(band)].effect.get();
    if (!effect)
        return;
    const ControlParameter &knob = parameter(kKnobs[band]);
    const double fade = m_eqFades[size_t(band)].load(std::memory_order_relaxed);
    // The fade scales the distance from the minimum, not the raw value, so a fade of 0 reaches the
    // minimum in either knob range. At fade 0.5, a 0 to 1000 knob at 500 sends 250, and a -1 to 1
    // knob at 0 sends -0.5.
    effect->SetParam(0, float(knob.minimum + (knob.current - knob.minimum) * fade));
}

// Switching to the state the band already has touches no filters but is still reported, so
// listeners get an answer to each request.
bool BassStream::killBand(int band, bool on)
{
    EqBand &eq = m_eqBands[size_t(band)];
    if (on != eq.killed) {
        // Set before updateFullKillMute, which counts the killed bands from this flag.
        eq.killed = on;
        updateFullKillMute();
        if (on) {
            addKillFilters(band);
        } else {
            removeKillFilters(band);
            // Knob and fade changes made during the kill were only stored, so the effect is
            // brought up to date here.
            sendBandValue(band);
        }
    }
    report(kKillProperties[band], on ? 1 : 0);
    return true;
}

bool BassStream::addKillFilters(int band)
{
    // Installed already: a refresh of the bands keeps them.
    if (!m_deckMixer || m_eqBands[size_t(band)].killFx[0])
        return m_deckMixer != 0;
    // The cut is as deep as the lowest setting of the band's fader, so a change to that range
    // changes the kill as well.
    const float depth = float(parameter(kBandFaders[band]).minimum);
    for (HFX &fx : m_eqBands[size_t(band)].killFx) {
        fx = BASS_ChannelSetFX(m_deckMixer, BASS_FX_BFX_PEAKEQ, kKillPriority);
        if (!fx) {
            logBassError(kKillFunction, kSourceFile, __LINE__);
            return false;
        }
        // Each EQ of the kill gets the same set of bands, so their cuts in dB add up. lBand
        // numbers the bands within one effect; without distinct numbers a later band would
        // overwrite the earlier one.
        for (size_t i = 0; i < kKillBands[band].size(); ++i) {
            BASS_BFX_PEAKEQ peak{};
            peak.lBand = int(i);
            peak.fBandwidth = kKillBands[band][i].octaves;
            peak.fCenter = kKillBands[band][i].centre;
            peak.fGain = depth;
            peak.lChannel = BASS_BFX_CHANALL;
            if (!BASS_FXSetParameters(fx, &peak))
                logBassError(kKillFunction, kSourceFile, __LINE__);
        }
    }
    return true;
}

void BassStream::removeKillFilters(int band)
{
    for (HFX &fx : m_eqBands[size_t(band)].killFx) {
        if (fx && m_deckMixer && !BASS_ChannelRemoveFX(m_deckMixer, fx))
            logBassError(kKillFunction, kSourceFile, __LINE__);
        // Cleared even when there is no mixer or the removal fails, because addKillFilters takes a
        // non-zero first handle to mean that the filters are installed.
        fx = 0;
    }
}

// Mutes the deck in two cases: every band is killed or has its fader at the minimum, or the EQ
// type is an isolator and all three knobs are at their minimum. For example, bass and mid killed
// with the treble fader at the bottom mutes; with a type that is no isolator, three knobs at the
// bottom do not.
void BassStream::updateFullKillMute()
{
    bool allKilled = true;
    // Starting from the isolator flag rules out the knob case for other EQ types.
    bool allAtMinimum = m_eqIsolator;
    for (int band = 0; band < kEqBandCount; ++band) {
        const ControlParameter &fader = parameter(kBandFaders[band]);
        allKilled = allKilled && (m_eqBands[size_t(band)].killed || fader.current == fader.minimum);
        const ControlParameter &knob = parameter(kKnobs[band]);
        allAtMinimum = allAtMinimum && knob.current == knob.minimum;
    }
    const bool mute = allKilled || allAtMinimum;
    // The gain is reapplied only when the mute flips, not on every knob step.
    if (mute == m_fullKillMute)
        return;
    m_fullKillMute = mute;
    // The gain stage reads the mute through its target; the gain knob keeps its value.
    applyGainFactor();
}

void BassStream::loadEqType()
{
    // Remembered before the file is read, so a failed load is not repeated by each
    // refreshEqEffects; the next attempt comes when the setting changes.
    m_eqTypeId = mixerEqType();
    const QString path = EffectConfig::configFilePath(QStringLiteral("eq.xml"));
    QDomDocument document;
    QFile file(path);
    QString error;
    int line = 0;
    int column = 0;
    QDomElement chosen;
    if (!file.open(QIODevice::ReadOnly) || !common::setXmlContent(document, &file, &error, &line, &column)) {
        if (error.isEmpty())
            error = file.errorString();
        qDebug() << "could not load the mixer xml" << error << line << column;
    } else {
        const QDomElement root = document.documentElement();
        for (QDomElement eq = root.firstChildElement(); !eq.isNull(); eq = eq.nextSiblingElement()) {
            bool ok = false;
            if (eq.attribute(QStringLiteral("id")).toInt(&ok) == m_eqTypeId && ok) {
                chosen = eq;
                break;
            }
        }
        // An id that the file does not list falls back to the first entry.
        if (chosen.isNull())
            chosen = root.firstChildElement();
    }
    if (chosen.isNull() && m_eqBands[0].effect && m_eqBands[1].effect && m_eqBands[2].effect)
        return; // nothing to build from: the bands stay as they were
    // Reading from a null element yields an empty string, so with nothing chosen the isolator is
    // off and the loop below has no children to visit.
    m_eqIsolator = chosen.attribute(QStringLiteral("iso")) == QLatin1String("true");
    for (QDomElement child = chosen.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.attribute(QStringLiteral("name"));
        const auto band = std::find(std::begin(kBandNames), std::end(kBandNames), name);
        if (band != std::end(kBandNames))
            createBandEffect(child, int(band - std::begin(kBandNames)));
    }
    // A band the XML did not provide gets a plain effect with no settings loaded, so after this
    // loop each band has an effect to receive its value.
    for (int band = 0; band < kEqBandCount; ++band) {
        if (m_eqBands[size_t(band)].effect)
            continue;
        m_eqBands[size_t(band)].effect =
            std::make_unique<CAudioEffectZPEffect>(kBandEffectPriority, kBandEffectPriority);
        reinitIfOther(controlParameter(kKnobs[band]), 0.0, kSingleKnobMax, kSingleKnobMax / 2);
    }
}

// Replaces the band's effect, taking the old one off its channel before destroying it. The tag
// decides the kind of effect and with it the knob's range; another tag leaves the band empty, and
// loadEqType then fills it with a plain effect.
void BassStream::createBandEffect(QDomElement &element, int band)
{
    std::unique_ptr<IAudioEffect> &effect = m_eqBands[size_t(band)].effect;
    if (effect)
        effect->SetChannel(0);
    effect.reset();
    ControlParameter &knob = controlParameter(kKnobs[band]);
    if (element.tagName() == QLatin1String("effect")) {
        effect = std::make_unique<CAudioEffectZPEffect>(kBandEffectPriority, kBandEffectPriority);
        effect->LoadXml(element, false);
        reinitIfOther(knob, 0.0, kSingleKnobMax, kSingleKnobMax / 2);
    } else if (element.tagName() == QLatin1String("double-effect")) {
        effect = std::make_unique<CAudioDoubleEffect>(kBandEffectPriority, kBandEffectPriority);
        reinitIfOther(knob, -1.0, 1.0, 0.0);
        effect->LoadXml(element, false);
        effect->SetEnabled(true);
    }
}

void BassStream::refreshEqEffects()
{
    // Has to come before the loop, which attaches whatever effects exist by then to the mixer.
    if (mixerEqType() != m_eqTypeId)
        loadEqType();
    for (int band = 0; band < kEqBandCount; ++band) {
        EqBand &eq = m_eqBands[size_t(band)];
        if (!eq.effect)
            continue;
        eq.effect->SampleRateChanged(m_outputSampleRate);
        eq.effect->SetChannel(m_deckMixer);
        // A killed band gets its filters back on the new mixer, and its knob value waits until the
        // kill ends.
        if (eq.killed)
            addKillFilters(band);
        else
            sendBandValue(band);
    }
    updateFullKillMute();
}

// Takes the filters and effects off the mixer but keeps the killed flags, so a later
// refreshEqEffects can restore the same state on another mixer.
void BassStream::detachEqEffects()
{
    for (int band = 0; band < kEqBandCount; ++band) {
        removeKillFilters(band);
        if (m_eqBands[size_t(band)].effect)
            m_eqBands[size_t(band)].effect->SetChannel(0);
    }
}

} // namespace dj::audio
