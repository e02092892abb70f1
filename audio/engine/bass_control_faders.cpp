// The engine's global mixer controls: the crossfader and its curves, the
// three band faders, the master and microphone volumes, the copying of a
// deck's mixer settings to the decks linked to it, and the mixer settings
// that reshape the faders when they change.

#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/bass_mic_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/crossfader_curves.h"
#include "audio/engine/engine_helpers.h"
#include "common/app_settings.h"
#include "platform/runtime_assert.h"

#include <algorithm>

namespace dj::audio {

namespace {

// The layout that shows one deck: only the crossfader's end at deck 1 applies.
constexpr int kSingleDeckLayout = 6;

// The values index the fader table in bandFader and the property table in setBandFader, and
// reapplyBandFades counts through them, so the order here must match both tables.
enum Band : int { BandBass, BandMedium, BandHigh };

// Where a microphone volume the devices refused is logged from.
const QString kVolumesSource = QStringLiteral("audio/BassControl_Volumes");
constexpr int kMicVolumeLogLine = 383;

} // namespace

// Turns a fader position into one gain for each side of the crossfader. The band faders pass their
// own positions through here too, so a change to the curves reshapes all four faders.
void BassControl::crossfaderGains(float position, float &first, float &second) const
{
    // The setup is gathered afresh from the held mixer values on each call. A new curve or hamster
    // setting is therefore heard only once the fades are applied again.
    const CrossfaderSetup setup{m_mixerValues.crossfader_enabled, m_mixerValues.crossfader_curve,
                                m_mixerValues.hamster_enabled, m_automixRunning};
    const CrossfaderGains gains =
        crossfaderCurveGains(position, setup, *crossfaderCurveTables().get(), m_curveA, m_curveB);
    first = gains.first;
    second = gains.second;
}

float BassControl::getCrossfader()
{
    return float(m_crossfader.current);
}

// Clamps the position, fades the decks, then stores and reports it. In the single-deck layout a
// position other than 0 is only remembered, with no fade and no report.
void BassControl::setCrossfader(float position)
{
    position = float(std::clamp(double(position), m_crossfader.minimum, m_crossfader.maximum));
    // Position 0 in the single-deck layout skips this block, so putting the deck at its end does
    // not overwrite the remembered position. If 0.5 was remembered before, it is still there after
    // the 0 is applied.
    if (m_layoutIndex != kSingleDeckLayout || position != 0.0f) {
        m_rememberedCrossfader = position;
        // The single-deck layout keeps its deck at the end; other positions wait for the layout's end.
        if (m_layoutIndex == kSingleDeckLayout)
            return;
    }
    applyCrossfaderFades(position);
    // Stored before the report, because the reported value is built from m_crossfader and would
    // otherwise carry the old position.
    m_crossfader.current = position;
    reportProperty(AUDIO_CROSSFADER, 0, makeAudioPropVariant(m_crossfader, false, false));
    updateRecordingTrackEvents();
    applyHeadphonesMix();
}

// Only sets the gains on the decks; it neither stores nor reports the position. That lets a
// settings change run it again with the position the fader already has.
void BassControl::applyCrossfaderFades(float position)
{
    float first = 1.0f;
    float second = 1.0f;
    crossfaderGains(position, first, second);
    for (BassStream *deck : m_decks) {
        deck->applyFade(deck->crossfaderGain(first, second));
        // A deck on one side hands the other side's gain to its magic fader.
        const bool oneSide = deck->isRoutedToCrossfaderSide(0) != deck->isRoutedToCrossfaderSide(1);
        // With gains 1.0 and 0.25, a deck on the first side alone fades to 1.0 and gets 0.25 here,
        // since the swapped arguments give it the other side's gain. A deck on both sides or on
        // neither gets 0.
        deck->setCrossfaderFade(oneSide ? deck->crossfaderGain(second, first) : 0.0f);
    }
}

// Opens every deck fully but leaves m_crossfader.current alone, so the next applyCrossfaderFades
// with that position brings the curve back.
void BassControl::resetCrossfader()
{
    for (BassStream *deck : m_decks)
        deck->applyFade(1.0f);
    applyHeadphonesMix();
}

// Moves the crossfader to the end where the given deck is heard. A deck on both sides counts as
// second side and goes to the maximum; one on neither side goes to the minimum.
void BassControl::setCrossfaderOnDeck(BassStream *deck)
{
    const bool known = std::find(m_decks.begin(), m_decks.end(), deck) != m_decks.end();
    // The test for an unknown deck must come first: it keeps a pointer that is not in m_decks from
    // being dereferenced, and sends the fader to the maximum.
    const bool secondSide = !known || deck->isRoutedToCrossfaderSide(1);
    setCrossfader(float(int(secondSide ? m_crossfader.maximum : m_crossfader.minimum)));
}

int BassControl::getBassfader()
{
    return int(m_bassFader.current);
}

void BassControl::setBassfader(int position)
{
    setBandFader(BandBass, position);
}

int BassControl::getMediumfader()
{
    return int(m_mediumFader.current);
}

void BassControl::setMediumfader(int position)
{
    setBandFader(BandMedium, position);
}

int BassControl::getHighfader()
{
    return int(m_highFader.current);
}

void BassControl::setHighfader(int position)
{
    setBandFader(BandHigh, position);
}

// Does no range check of its own. Callers must pass a valid band, as setBandFader does by its
// assertion and reapplyBandFades by its loop bounds.
ControlParameter &BassControl::bandFader(int band)
{
    ControlParameter *const faders[] = {&m_bassFader, &m_mediumFader, &m_highFader};
    return *faders[band];
}

void BassControl::setBandFader(int band, int position)
{
    constexpr AUDIOEnum kProperties[] = {AUDIO_BASS_FADER, AUDIO_MEDIUM_FADER, AUDIO_HIGH_FADER};
    // The assertion also yields its condition, so a band outside the enum leaves here before it
    // can index either table.
    if (!QUAVEX_ASSERT(band >= BandBass && band <= BandHigh))
        return;
    ControlParameter &fader = bandFader(band);
    const float clamped = float(std::clamp(double(position), fader.minimum, fader.maximum));
    applyBandFades(band, clamped);
    fader.current = clamped;
    reportProperty(kProperties[band], 0, makeAudioPropVariant(fader, false, false));
}

// Treats the band fader's position like a crossfader position, but the side gains scale one EQ
// band of each deck instead of its volume.
void BassControl::applyBandFades(int band, float position)
{
    float first = 1.0f;
    float second = 1.0f;
    crossfaderGains(position, first, second);
    for (BassStream *deck : m_decks) {
        // With gains 1.0 and 0.2, a deck on the first side gets 1.0, one on the second 0.2, one on
        // both the larger 1.0, and one on neither 1.0.
        const bool left = deck->isRoutedToCrossfaderSide(0);
        const bool right = deck->isRoutedToCrossfaderSide(1);
        // Unlike the crossfader, a deck on neither side follows the first side.
        const float factor = left && right ? std::max(first, second) : right ? second : first;
        deck->applyEQFade(factor, band);
    }
}

// Needed after a curve change, which alters the gains while the faders stand still. Nothing is
// reported, as no position moved.
void BassControl::reapplyBandFades()
{
    for (int band = BandBass; band <= BandHigh; ++band)
        applyBandFades(band, float(bandFader(band).current));
}

// Mixer settings ---------------------------------------------------------------------------------

void BassControl::receivedMixerValuesChanged(cfg_mixer values)
{
    // Must be stored first, because crossfaderGains reads the curve and switches from
    // m_mixerValues.
    m_mixerValues = values;
    // Goes round setCrossfader on purpose of scope: the position is unchanged, so there is no new
    // value to remember or report.
    applyCrossfaderFades(getCrossfader());
    reapplyBandFades();
}

void BassControl::applyStoredMixerSettings()
{
    // A copy, so later edits of the stored settings have no effect on the faders until this method
    // or receivedMixerValuesChanged runs.
    m_mixerValues = *app_settings::instance().current_cfg_mixer.get();
    if (m_automixRunning) {
        for (BassStream *deck : m_decks)
            deck->setSongEndAlertBeats(m_mixerValues.automix_fader_duration);
    }
    reapplyCrossfader();
    // The band faders follow the same curves as the crossfader.
    reapplyBandFades();
    reportProperty(AUDIO_XFADER_MODE, 0, int(m_mixerValues.crossfader_curve));
    reportProperty(AUDIO_XFADER_ENABLED, 0, m_mixerValues.crossfader_enabled);
}

// Keeps two values: the product goes to m_masterVolumeFactor, the plain volume to the reported
// parameter. A volume of 0.8 with a factor of 0.5 stores 0.4 but reports 0.8.
bool BassControl::setMasterVolume(float volume, float factor)
{
    m_masterVolumeFactor.store(volume * factor, std::memory_order_relaxed);
    m_masterVolume.current = volume;
    reportProperty(AUDIO_MASTER_VOLUME, 0, makeAudioPropVariant(m_masterVolume, false, false));
    return true;
}

// The first input speaks for all of them, and a successful read also refreshes the stored volume.
float BassControl::getMicVolume()
{
    if (m_inputs.empty())
        return 0.0f;
    const QSharedPointer<AudioDevice> &device = m_inputs.front()->element().device;
    // A missing device gives the same -1 as one without a volume control, so both take the exit
    // below.
    const float volume = device ? device->getDeviceVolume() : -1.0f;
    // A device without a volume control reads as 0 and leaves the stored volume.
    if (volume == -1.0f)
        return 0.0f;
    m_micVolume.current = volume;
    return volume;
}

// Sets the clamped volume on every input and succeeds only if all accept it. With no inputs
// nothing can fail, so the volume is simply stored and reported.
bool BassControl::setMicVolume(float volume)
{
    const double value = std::clamp(double(volume), m_micVolume.minimum, m_micVolume.maximum);
    // Every input is tried, also after one failed.
    bool failed = false;
    for (BassMicStream *input : m_inputs) {
        const QSharedPointer<AudioDevice> &device = input->element().device;
        if (!device || !device->setDeviceVolume(float(value)))
            failed = true;
    }
    // After a failure the stored volume keeps its old value and nothing is reported, even though
    // some inputs may have taken the new one.
    if (failed) {
        logBassError(QStringLiteral("dj::audio::BassControl::setMicVolume"), kVolumesSource, kMicVolumeLogLine);
        return false;
    }
    m_micVolume.current = value;
    reportProperty(AUDIO_MIC_VOLUME, 0, makeAudioPropVariant(m_micVolume, false, false));
    return true;
}

// Reads the values from the source deck, not from the action, so the source must already hold its
// new setting when this is called. Row sourceIndex of m_mixerLinks names the targets, and actions
// without a case copy nothing.
void BassControl::copyToLinkedDecks(UIActionEnum action, int sourceIndex)
{
    if (!QUAVEX_ASSERT(sourceIndex >= 0 && sourceIndex < kDeckCount))
        return;
    BassStream *source = m_decks[size_t(sourceIndex)];
    for (int index = 0; index < kDeckCount; ++index) {
        if (!m_mixerLinks[size_t(sourceIndex)][size_t(index)])
            continue;
        BassStream *target = m_decks[size_t(index)];
        switch (action) {
        case UI_LEVEL:
            target->setVolume(source->getVolume());
            updateRecordingTrackEvents();
            applyHeadphonesMix();
            break;
        case UI_GAIN:
            target->setGain(source->getGain());
            break;
        case UI_PFL_SELECT:
            // Setting the state the deck already has changes nothing.
            if (target->headphoneCue() != source->headphoneCue()) {
                target->setHeadphoneCue(source->headphoneCue());
                // Reported channels count from 1, while index counts from 0.
                reportProperty(AUDIO_PFL, index + 1, target->headphoneCue());
                applyHeadphonesMix();
            }
            break;
        case UI_TOGGLE_AUTOGAIN:
            // The state is copied rather than toggled, so two decks that differed before end up
            // alike instead of both flipping.
            if (target->isAutoGain() != source->isAutoGain())
                target->setAutoGain(source->isAutoGain());
            break;
        case UI_BASS:
        case UI_MEDIUM:
        case UI_HIGH: {
            const int band = eqBandOf(action);
            setEqBand(target, band, eqBandValue(source, band));
            break;
        }
        case UI_KILL_BASS:
        case UI_KILL_MEDIUM:
        case UI_KILL_HIGH: {
            const int band = eqBandOf(action);
            if (target->isBandKilled(band) != source->isBandKilled(band))
                killEqBand(target, band, source->isBandKilled(band));
            break;
        }
        case UI_SET_PASS_FILTER_AMOUNT:
            applyFilterAmount(target, source->lastFilterControlValue(), index + 1);
            break;
        case UI_TOGGLE_PASS_FILTER:
            if (target->isFilterEffectOn() != source->isFilterEffectOn())
                target->enableFilterEffect(source->isFilterEffectOn() ? 1 : 0);
            break;
        case UI_BROWSE_FILTER_FX:
            // Selecting the slot the deck has already would switch it back off.
            if (target->getCurrentFilterFXID() != source->getCurrentFilterFXID()) {
                control_value selection;
                selection.kind = CV_SET;
                selection.value = source->getCurrentFilterFXID();
                selection.hasValue = true;
                selection.pressed = true;
                selection.extra = 1;
                target->selectFilterEffect(selection, false);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace dj::audio
