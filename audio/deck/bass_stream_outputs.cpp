// The deck's side of the outputs: its mixer with the processing chain, its
// split streams towards the engine's output mixers and its reports around an
// output rebuild.

#include "audio/deck/bass_stream.h"

#include "audio/outputs/audio_mixer.h"
#include "audio/sampler/bass_sample3.h"
#include "audio/deck/bass_stream_chain.h"
#include "audio/deck/bass_stream_settings.h"
#include "audio/engine/engine_helpers.h"
#include "audio/deck/recording_circular_buffer.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/bassdsp.h"
#include "platform/audio/bassmix.h"

#include <QDebug>

#include <algorithm>

namespace dj::audio {

using namespace chain;

namespace {
// Where the engine's master DSP (-10001) has run.
constexpr int kStartWatchPriority = -10002;
// BASS runs DSPs from the highest priority to the lowest, so these numbers fix the order of the
// chain. The cue tap at 300 copies the sound after the gain at 500 but before the volume at 200,
// so the headphones hear a deck whose volume is down. The monitor mix at -5000 comes after all of
// them.
constexpr int kBeatClockPriority = 10000;
constexpr int kGainPriority = 500;
constexpr int kCueTapPriority = 300;
constexpr int kVolumePriority = 200;
constexpr int kMonitorMixPriority = -5000;
const QString kCloseFunction = QStringLiteral("dj::audio::BassStream::closeDeckMixer");
} // namespace

void BassStream::openDeckMixer(int outputSampleRate)
{
    // Stored first, because createDeckMixer takes the rate of its streams and its smoothing from
    // this member.
    m_outputSampleRate = outputSampleRate;
    createDeckMixer();
}

// Builds the chain from the sources outwards and starts the splitters last. A false return after
// the deck mixer was created leaves its handle set, and the next call then closes it before
// building anew.
bool BassStream::createDeckMixer()
{
    // Device 0 is the BASS "no sound" device. New streams belong to the calling thread's current
    // device, so it is chosen before any is created.
    BASS_SetDevice(0);
    if (m_deckMixer)
        closeDeckMixer();
    const float coefficient = chainSmoothingCoefficient(m_outputSampleRate);
    // The cue tap's copy holds half a second of stereo at the output rate.
    const size_t monitorCapacity = size_t(std::max(m_outputSampleRate.load(), 44100));
    // The buffer grows but does not shrink. At 48000 Hz it needs 48000 floats, which are 24000
    // stereo frames; a later rate of 44100 keeps the larger one.
    if (m_monitorBuffer.size() < monitorCapacity)
        m_monitorBuffer.assign(monitorCapacity, 0.0f);

    m_deckMixer = BASS_Mixer_StreamCreate(DWORD(m_outputSampleRate), 2, kChainStreamFlags);
    if (!m_deckMixer) {
        logBassError(kCreateFunction, kSourceFile, __LINE__);
        return false;
    }
    m_inputMixer = BASS_Mixer_StreamCreate(DWORD(m_outputSampleRate), 2, kInputMixerFlags);
    if (!m_inputMixer) {
        logBassError(kCreateFunction, kSourceFile, __LINE__);
        return false;
    }
    const bool inputAdded = BASS_Mixer_StreamAddChannel(m_deckMixer, m_inputMixer, kSourceFlags);
    if (!inputAdded)
        logBassError(kCreateFunction, kSourceFile, __LINE__);
    // The recording set is built only in direct mode and only when the input mixer was added. A
    // failed add is logged and the deck goes on without recording.
    if (inputAdded && app_settings::instance().recordSettings.get()->directMode && !buildRecordingSet())
        return false;

    report(AUDIO_DECK_RECORDING, m_recordingRing && m_recordingRing->isRecording());
    emit stream_property_changed(AUDIO_TRACK_OPENED, deckNumber() * kSubItemChannel, QString());
    if (m_recordingRing)
        m_recordingRing->reset();

    // A track opened before the mixer existed joins it now.
    if (m_deckChannel && !BASS_Mixer_StreamAddChannel(m_deckMixer, m_deckChannel, kSourceFlags))
        logBassError(kCreateFunction, kSourceFile, __LINE__);
    if (hasHeadphonesOutput())
        installHeadphonesMonitor();
    static const std::vector<AudioMixer *> noOutputs;
    // Has to follow installHeadphonesMonitor, which sets the monitor stream. Without a headphones
    // output, or when that stream could not be created, the deck mixer stands in for it.
    CreateSplitters(m_deckMixer, m_monitorStream ? m_monitorStream : m_deckMixer,
                    m_outputMixers ? *m_outputMixers : noOutputs, deckNumber() + 1);

    // closeDeckMixer released the slots' streams, so after a rebuild they have to be attached to
    // the new mixer.
    reattachSamplers();
    m_beatClockDsp = BASS_ChannelSetDSPEx(m_deckMixer, &BassStream::samplerBeatClockDSP, this, kBeatClockPriority,
                                          BASS_DSP_READONLY);
    // The volume follower is reset with the value it last held, while the gain follower below is
    // reset with 1.0. setVolume and setGain supply the wanted levels further down.
    m_volumeSmoothing.reset(m_volumeSmoothing.follower.value, coefficient);
    m_volumeDsp =
        BASS_ChannelSetDSPEx(m_deckMixer, &gainVolumeDSP, &m_volumeSmoothing, kVolumePriority, BASS_DSP_RESTS);
    // A filter keeps its on flag when the mixer closes and loses only its effect handle, so those
    // that were on are put back here.
    for (PassFilter *filter : {&m_highPass, &m_lowPass}) {
        if (filter->on)
            applyPassFilter(*filter, filter == &m_highPass ? BASS_BFX_BQF_HIGHPASS : BASS_BFX_BQF_LOWPASS,
                            filter == &m_highPass ? kHighPassFunction : kLowPassFunction);
    }
    installDeckEffects();
    refreshEqEffects();
    loadMagicFader();
    m_gainSmoothing.reset(1.0f, coefficient);
    m_gainDsp = BASS_ChannelSetDSPEx(m_deckMixer, &gainVolumeDSP, &m_gainSmoothing, kGainPriority, BASS_DSP_RESTS);

    m_delayedStartFrames.store(-1);
    m_armedStartMs.store(-1);
    installStartWatch();

    SetVolumeSplitters(1.0f, false);
    setVolume(float(parameter(DeckParameter::Volume).current));
    // The parameter's current value is the starting point, and decks outside 1 to 4 keep it. The
    // others look up the key that closeDeckMixer writes, for example "gain-deck2".
    double gain = parameter(DeckParameter::Gain).current;
    if (deckNumber() >= 1 && deckNumber() <= 4)
        readStoredNumber(SETTINGS_AUDIO, QStringLiteral("gain-deck") + QString::number(deckNumber()), gain);
    setGain(float(gain));

    // Comes last, so that the outputs start with the effects, gain and volume already in place.
    PlaySplitters();
    return true;
}

// Saves the deck's settings, then takes the chain apart while the deck mixer's handle is still
// valid, and frees the mixer at the end. Without a mixer it returns early and stores nothing.
void BassStream::closeDeckMixer()
{
    BASS_SetDevice(0);
    if (!m_deckMixer)
        return;
    settings_manager *settings = settings_manager::instance();
    const QString number = QString::number(deckNumber());
    // Six significant digits are kept, so a gain of 0.12345678 is stored as 0.123457.
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("gain-deck") + number,
                        QString::number(parameter(DeckParameter::Gain).current, 'g', 6));
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("gain-deck-toggled") + number, m_autoGain ? "1" : "0");
    settings->set_value(SETTINGS_AUDIO, QStringLiteral("pfl-deck-") + number, headphoneCue() ? "1" : "0");

    // This DSP sits on an output mixer, not on the deck mixer. Freeing the deck mixer would leave
    // it running with its pointer to this deck.
    removeStartWatch();
    // A recording of the deck mixer ends with it.
    for (int slot = 1; slot <= kSamplerSlots; ++slot)
        stopSamplerRecord(slot, true);
    for (const std::unique_ptr<BassSample3> &slot : m_samplers)
        slot->releaseStream();
    detachEqEffects();
    detachDeckEffects();
    detachMagicFader();
    for (PassFilter *filter : {&m_highPass, &m_lowPass}) {
        if (filter->effect && !BASS_ChannelRemoveFX(m_deckMixer, filter->effect))
            logBassError(filter == &m_highPass ? kHighPassFunction : kLowPassFunction, kSourceFile, __LINE__);
        filter->effect = 0;
    }

    // The channel is taken out of the mixer but not freed: the open track outlives the mixer, and
    // createDeckMixer adds it to the next one.
    if (m_deckChannel) {
        BASS_Mixer_ChannelFlags(m_deckChannel, BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
        if (!BASS_Mixer_ChannelRemove(m_deckChannel)) {
            logBassError(kCloseFunction, kSourceFile, __LINE__);
            qDebug() << kCloseFunction << "the deck channel's mixer" << BASS_Mixer_ChannelGetMixer(m_deckChannel)
                     << "the deck mixer" << m_deckMixer;
        }
    }
    // The splitters draw from the deck mixer and the monitor stream, so they go before those two
    // are freed.
    RemoveSplitters();
    const int subItemChannel = deckNumber() * kSubItemChannel;
    emit stream_property_changed(AUDIO_DECK_CLOSED, subItemChannel, subItemChannel);
    releaseRecordingSet();
    releasePrelisten();

    // exchange reads and clears the counter in one step, so a failure counted at the same moment
    // is not lost between the two.
    if (const int failures = m_monitorPushFailures.exchange(0))
        qDebug() << "dj::audio::BassStream::HeadphonesMonitorDSPMix" << failures << "blocks not pushed";
    for (HSTREAM *stream : {&m_deckMixer, &m_monitorStream}) {
        if (*stream && !BASS_StreamFree(*stream))
            logBassError(kCloseFunction, kSourceFile, __LINE__);
        *stream = 0;
    }
    // Their DSPs went with the deck mixer.
    for (HDSP *dsp : {&m_gainDsp, &m_volumeDsp, &m_cueTapDsp, &m_monitorMixDsp, &m_beatClockDsp})
        *dsp = 0;
}

bool BassStream::hasHeadphonesOutput() const
{
    if (!m_outputMixers)
        return false;
    return std::any_of(m_outputMixers->begin(), m_outputMixers->end(),
                       [](const AudioMixer *mixer) { return mixer && mixer->element().type == ElementHeadphones; });
}

void BassStream::installHeadphonesMonitor()
{
    // A push stream has no procedure that makes its sound; it plays what is pushed into it. On
    // failure the handle stays 0, and createDeckMixer then gives the splitters the deck mixer
    // instead.
    m_monitorStream = BASS_StreamCreate(DWORD(m_outputSampleRate), 2, kChainStreamFlags, STREAMPROC_PUSH, nullptr);
    if (!m_monitorStream) {
        logBassError(kCreateFunction, kSourceFile, __LINE__);
        return;
    }
    const float coefficient = chainSmoothingCoefficient(m_outputSampleRate);
    // Only the coefficient changes with the rate. The followers keep their present values.
    for (kernels::OnePoleFollower *follower : {&m_monitorMix, &m_monitorVolume, &m_monitorFade})
        follower->coefficient = coefficient;
    // Cleared before the DSPs are attached, since they may run as soon as they are.
    m_monitorCopyBytes = 0;
    m_cueTapDsp = BASS_ChannelSetDSPEx(m_deckMixer, &BassStream::cueTapDSP, this, kCueTapPriority, BASS_DSP_READONLY);
    m_monitorMixDsp = BASS_ChannelSetDSP(m_deckMixer, &BassStream::HeadphonesMonitorDSPMix, this, kMonitorMixPriority);
}

void BassStream::installStartWatch()
{
    // The first output mixer counts as the master. With no outputs the watch is left out and two
    // channels are assumed.
    const AudioMixer *master = m_outputMixers && !m_outputMixers->empty() ? m_outputMixers->front() : nullptr;
    if (!master) {
        m_masterChannelCount = 2;
        return;
    }
    // The channels of the blocks the DSP sees: the mixer's own.
    m_masterChannelCount = std::max(master->channelCount(), 1);
    m_startWatchDsp = BASS_ChannelSetDSPEx(master->stream(), &BassStream::startWatchDSP, this, kStartWatchPriority,
                                          BASS_DSP_READONLY);
    // The stream is remembered because removal needs the very channel the DSP was set on, and the
    // list of outputs may have changed by then. It stays 0 if the DSP could not be set.
    m_startWatchMixer = m_startWatchDsp ? master->stream() : 0;
}

void BassStream::removeStartWatch()
{
    // The mixer may be gone already with the outputs; then so is the DSP.
    if (m_startWatchDsp)
        BASS_ChannelRemoveDSP(m_startWatchMixer, m_startWatchDsp);
    m_startWatchDsp = 0;
    m_startWatchMixer = 0;
    m_masterChannelCount = 2;
}

// Clears the caller's handle, so a second call for the same DSP does nothing.
void BassStream::removeDsp(HSTREAM channel, HDSP &dsp)
{
    if (dsp)
        BASS_ChannelRemoveDSP(channel, dsp);
    dsp = 0;
}

// The stored fade is limited to 0 to 1, so 1.3 becomes 1.0. A deck without splitters is not an
// error and is not logged.
void BassStream::applyFade(float fade)
{
    // Read by the headphones monitor mix.
    m_fade.store(std::clamp(fade, 0.0f, 1.0f), std::memory_order_relaxed);
    // The crossfader acts on every output but the headphones.
    if (!splitters().empty() && !SetVolumeSplitters(getFade(), false))
        logBassError(QStringLiteral("dj::audio::BassStream::applyFade"), kSourceFile, __LINE__);
}

void BassStream::setHeadphonesMonitorTargets(float volume, float mix)
{
    // Relaxed order is enough because neither value depends on the other. A reader may briefly see
    // the new volume with the old mix.
    m_headphoneVolumeTarget.store(volume, std::memory_order_relaxed);
    m_headphoneMixTarget.store(mix, std::memory_order_relaxed);
}

} // namespace dj::audio
