// The deck's side of the mixer's faders, its reactions to settings changes,
// the small flags the views mirror (track tab, grid edit, deck recording,
// waveform zoom) and the full property report of a refresh.

#include "audio/deck/bass_stream_settings.h"

#include "audio/deck/bass_stream.h"
#include "audio/sampler/bass_sample3.h"
#include "audio/deck/render_set.h"
#include "audio/engine/engine_helpers.h"
#include "common/app_settings.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// Levels run from 0 to 10, one for each entry of kWaveformZoomFactors. Raise this without adding a
// factor and waveformZoomFactor() clamps, so the top levels would share one zoom.
constexpr int kZoomSteps = 11;

} // namespace

void BassStream::receiveSettingsChanged(SettingsCategory_enum cat)
{
    // A new EQ type rebuilds the bands at once; the effect units move when
    // their routing changed, and the filter knob takes its slot's new effect.
    if (cat == SETTINGS_MIXER) {
        // Without a deck mixer there are no bands or effect units to move, but the filter knob's
        // slot is refreshed all the same.
        if (m_deckMixer) {
            refreshEqEffects();
            // The routing is compared with the one last applied, so a mixer change that leaves it
            // alone does not install the effect units again.
            if (app_settings::instance().current_cfg_mixer.get()->effects_routing != m_effectsRoutingApplied)
                installDeckEffects();
        }
        refreshFilterKnobSlot();
    }
    // The EQ switch of the general page takes the bands on or off the deck mixer.
    if (cat == SETTINGS_EQ_ENABLED && m_deckMixer) {
        if (app_settings::instance().eq_enabled.load())
            refreshEqEffects();
        else
            detachEqEffects();
    }
    if (cat != SETTINGS_RECORD || !m_recordingRing)
        return;
    // Only a size that differs from the ring's present capacity is passed on, so other changes to
    // the record settings leave the recording buffer untouched.
    const qint64 size = app_settings::instance().recordSettings.get()->bufferSize;
    if (m_recordingRing->capacityMiB() != size)
        m_recordingRing->setCapacityMiB(size);
}

void BassStream::showTrackTab(int tab, bool applySlicer)
{
    // The tab is stored before the slicer is touched: toggleSlicer() looks at m_trackTab and calls
    // back into this method when it is not yet the slicer tab.
    m_trackTab = tab;
    m_gridEdit = false;
    report(AUDIO_TRACK_TAB, tab);
    if (!applySlicer)
        return;
    // The slicer tab starts the slicer at the loop's length; leaving it, or
    // choosing it again, stops a running one.
    if (isSlicing())
        toggleSlicer(-1.0, false);
    else if (tab == kSlicerTab)
        toggleSlicer(GetLoopLengthBeats(), false);
}

void BassStream::setGridEditMode(bool on)
{
    m_gridEdit = on;
    report(AUDIO_GRID_EDIT, on);
}

void BassStream::toggleDeckRecording()
{
    // With no recording ring the answer stays false and is still reported, so a view that asked
    // for recording is told that it is off.
    bool recording = false;
    if (m_recordingRing) {
        recording = !m_recordingRing->isRecording();
        // Going on, the replay stretcher is prepared before the ring starts to record, and the
        // recording set's ring is woken only once the recording flag is set.
        if (recording)
            prepareReplayStretcher();
        m_recordingRing->setRecording(recording);
        if (recording)
            m_renderSets[ScratcherProxy::kRecordingSet]->ring.wake();
    }
    report(AUDIO_DECK_RECORDING, recording);
}

void BassStream::setWaveformZoom(const control_value &value)
{
    int level = m_zoomLevel;
    switch (value.kind) {
    case CV_SET:
        // The control's range is cut into eleven steps and rounded: half way gives 0.5 * 11 + 0.5
        // = 6, level 6. The full value gives 11.5, truncated to 11, which the clamp brings back to
        // 10.
        level = std::clamp(int(value.value / common::controlScaleMaximum * kZoomSteps + 0.5), 0, kZoomSteps - 1);
        break;
    case CV_DECREMENT:
        level = std::max(level - 1, 0);
        break;
    case CV_INCREMENT:
        level = std::min(level + 1, kZoomSteps - 1);
        break;
    case CV_RESET:
        level = kWaveformZoomReset;
        break;
    default:
        break;
    }
    // A step against either end, or a set to the present level, changes nothing and sends nothing.
    if (level == m_zoomLevel)
        return;
    m_zoomLevel = level;
    sendWaveformZoom();
}

void BassStream::sendWaveformZoom()
{
    // The control position divides by kZoomSteps, as CV_SET multiplies by it, so the value sent
    // leads back to the same level: level 6 gives 6/11 of the scale, which reads as 6.5 and
    // truncates to 6. Level 10 therefore shows as 10/11 of the scale, not as the full value.
    const AUDIOWaveformZoomLevel zoom{m_zoomLevel, waveformZoomFactor(m_zoomLevel),
                                      double(m_zoomLevel) / kZoomSteps * common::controlScaleMaximum};
    report(AUDIO_WAVEFORM_ZOOM, QVariant::fromValue(zoom));
}

double BassStream::getSpeedRatio() const
{
    if (!m_scratcherProxy.isTrackLoaded())
        return 1.0;
    // The floor keeps the ratio above zero, so callers may divide by it even when the stored speed
    // is zero or negative. The relaxed load takes this one number and orders no other data.
    return std::max(m_audioSpeedRatio.load(std::memory_order_relaxed), 1.0 / common::controlScaleMaximum);
}

void BassStream::updateEffectiveLength()
{
    // The length at the present speed: a 240 s track at ratio 1.25 lasts 192 s. Without a track
    // the previous length stays.
    const double ratio = getSpeedRatio();
    if (m_scratcherProxy.isTrackLoaded() && ratio != 0.0)
        m_effectiveLength = getTrackLengthSeconds() / ratio;
}

void BassStream::sendAllProperties()
{
    // The effective length only decides whether a length is sent; the report itself carries the
    // track's length at normal speed.
    if (m_effectiveLength > 0.0)
        report(AUDIO_LENGTH, QVariant::fromValue(AUDIOLength{getTrackLengthSeconds(), 1, getTrackPath()}));
    report(AUDIO_DECK_VOLUME, makeAudioPropVariant(parameter(DeckParameter::Volume), false, false));
    report(AUDIO_GAIN, makeAudioPropVariant(parameter(DeckParameter::Gain), true, false));
    report(AUDIO_EQ_BASS, makeAudioPropVariant(parameter(DeckParameter::BassEq), true, false));
    report(AUDIO_EQ_MID, makeAudioPropVariant(parameter(DeckParameter::MidEq), true, false));
    report(AUDIO_EQ_TREBLE, makeAudioPropVariant(parameter(DeckParameter::TrebleEq), true, false));
    // The bands are indexed 0 bass, 1 mid and 2 treble, and the kill switches go out as 1 or 0
    // rather than as booleans.
    report(AUDIO_KILL_BASS, m_eqBands[0].killed ? 1 : 0);
    report(AUDIO_KILL_MID, m_eqBands[1].killed ? 1 : 0);
    report(AUDIO_KILL_TREBLE, m_eqBands[2].killed ? 1 : 0);
    report(AUDIO_KEY, makeAudioPropVariant(parameter(DeckParameter::KeyShift), true, false));
    report(AUDIO_KEY_LOCK, m_keyLock);
    report(AUDIO_PITCH, 0);
    report(AUDIO_SNAP, m_snapSize);
    report(AUDIO_SLIP, isSlipMode());
    report(AUDIO_FILTER, makeAudioPropVariant(parameter(DeckParameter::FilterAmount), true, false));
    report(AUDIO_FILTER_ON, isFilterEffectOn());
    report(AUDIO_MAGIC_FADE, m_magicFadeOn);
    report(AUDIO_DECK_SAMPLERS_ON, m_samplersEnabled.load());
    report(AUDIO_DECK_RECORDING, m_recordingRing && m_recordingRing->isRecording());
    // Here the property itself tells the state, started or stopped; the value is 0 in both cases.
    report(isPitchResetRunning() ? AUDIO_PITCH_RESET_STARTED : AUDIO_PITCH_RESET_STOPPED, 0);
    sendAllCues();
    // The play state is 0 while the renderer runs and 2 when it does not; an empty deck sends
    // none.
    if (m_scratcherProxy.isTrackLoaded())
        report(AUDIO_PLAY_STATE, m_scratcherProxy.isRendererRunning() ? 0 : 2);
    const QVariant banks = QVariant::fromValue(bankStatus());
    report(AUDIO_EFFECT_BANK_ASSIGN, banks);
    emit stream_property_changed(AUDIO_EFFECT_BANK_ASSIGN, 0, banks);
    sendEffectsInfo(0);
    sendEffectsInfo(1);
    sendLoopInfo(0);
    report(AUDIO_KEY_RESULTS, QVariant::fromValue(m_trackInfo.media.keyResults));
    report(AUDIO_BPM_RESULTS, QVariant::fromValue(m_trackInfo.beats));
    // A copy is changed, so the tempo filled in for a track without a media path does not end up
    // in m_trackInfo.
    AudioMediaInfo media = m_trackInfo.media;
    if (media.path.isEmpty())
        media.bpm = float(m_trackInfo.beats.bpm);
    report(AUDIO_MEDIA_INFO, QVariant::fromValue(media));
    reportBankStatus(AUDIO_EFFECT_BANK_WETNESS);
    report(AUDIO_DECK_RECORD_BUFFER, QVariant::fromValue(AUDIOCircularBufferStatus{m_recordingBufferLevel}));
    report(AUDIO_SYNC, isRunning());
    report(AUDIO_QUANTIZE, m_quantize);
    report(AUDIO_SAMPLER_QUANTIZE_SIZE, m_samplerQuantizationSize);
    report(AUDIO_SAMPLER_QUANTIZE, m_samplerQuantization);
    sendWaveformZoom();
    report(AUDIO_TRACK_TAB, m_trackTab);
    report(AUDIO_DECK_MODE, m_deckMode.load());
    report(AUDIO_GRID_EDIT, m_gridEdit);
    report(AUDIO_QUANTIZE, m_quantize);
    report(AUDIO_AUTO_LOOP, m_autoLoop);
    reportSamplerPages();
    report(AUDIO_AUTO_GAIN, m_autoGain);
    sendFilterEffectsInfo();
}

void BassStream::setSamplerQuantizationSize(double beats)
{
    // The deck keeps the size as well as passing it to the slots, because sendAllProperties()
    // reports it from this member. Slots count from 1 up to and including kSamplerSlots.
    m_samplerQuantizationSize = beats;
    for (int slot = 1; slot <= kSamplerSlots; ++slot)
        samplerSlot(slot)->setQuantizationSize(beats);
    report(AUDIO_SAMPLER_QUANTIZE_SIZE, beats);
}

void BassStream::setSamplerQuantization(bool on)
{
    m_samplerQuantization = on;
    for (int slot = 1; slot <= kSamplerSlots; ++slot)
        samplerSlot(slot)->setQuantization(on);
    report(AUDIO_SAMPLER_QUANTIZE, on);
}

} // namespace dj::audio
