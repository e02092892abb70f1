// The engine's outputs and inputs: opening, closing and rebuilding the output
// mixers from the routing list, the inputs, the headphone mix, a controller's
// own sound card, and the master DSP with its per-block snapshot.

#include "audio/engine/bass_control.h"

#include "audio/sampler/bass_sample3.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/outputs/bass_mic_stream.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/engine_helpers.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/time_profile.h"
#include "midi/midi_controller.h"
#include "platform/audio/bassdsp.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

const QString kSourceFile = QStringLiteral("audio/BassControl");
// BASS runs a channel's DSPs from high priority to low, so this one comes after those with a
// higher value.
constexpr int kMasterDspPriority = -10001;

// A device object with an empty name counts as no device.
bool hasDevice(const AudioElement &element)
{
    return element.device && !element.device->name().isEmpty();
}

bool isInputElement(const AudioElement &element)
{
    return element.device && element.device->isInput();
}

// The same output endpoint: the very device object, or equal names and identifiers.
bool sameOutputDevice(const AudioElement &a, const AudioElement &b)
{
    // Two elements without a device would also match here; createOutputMixerFromAudioElement turns
    // away a null device before it compares.
    if (a.device == b.device)
        return true;
    return a.device && b.device && a.device->name() == b.device->name()
           && a.device->identifier() == b.device->identifier();
}

} // namespace

// The larger tempo over the smaller must be less than 0.01 above a whole number, so double and
// half time count as in sync: 140 against 70 gives 2.0 and passes, 129.5 against 128 gives about
// 1.012 and fails. The beats must also lie less than 50 ms apart.
bool isDeckInSync(float deckTempo, float clockTempo, double offsetSeconds)
{
    const float smaller = std::min(deckTempo, clockTempo);
    // A stopped clock or a deck without a tempo ends here, before the division.
    if (!(smaller > 1.0f))
        return false;
    const float ratio = std::max(deckTempo, clockTempo) / smaller;
    return ratio - std::floor(ratio) < 0.01f && std::fabs(offsetSeconds) < 0.05;
}

// The order matters: output mixers first, then the deck mixers that plug into them, then the
// recorder and headphone mix, and the inputs last, because they attach to the output list or to a
// deck's input mixer.
void BassControl::OpenMixers(int rate, bool reopening)
{
    m_outputSampleRate = rate;
    // Device 0 is the BASS no-sound device. The result is not checked: rebuildOutputs comes
    // through here each time, and BASS refuses a second initialisation of a device that is already
    // up.
    if (!reopening)
        BASS_Init(0, DWORD(rate), 0, nullptr, nullptr);
    qDebug() << "dj::audio::BassControl::OpenMixers" << rate << " Hz";

    // A single entry with no named device and channel -1 stands for a routing nobody has set. An
    // empty list is a different case: it takes the other branch and ends in
    // reportPlayingWithoutSound.
    const bool nothingConfigured =
        m_audioElements.size() == 1 && !hasDevice(m_audioElements.front()) && m_audioElements.front().channel == -1;
    if (nothingConfigured) {
        emit send_error(DJ_ERROR_OUTPUT_SETUP, 0,
                        QVariant::fromValue(UIDJError{0, tr("No sound output is set up: QUAVEX plays without sound. "
                                                             "Choose a device in the audio settings."),
                                                      0, 0}));
    } else {
        // Passed by reference through the loop: the first mixer created, whatever its type, takes
        // the master DSP and the later ones leave it alone.
        bool masterDspInstalled = false;
        bool masterSeen = false;
        for (const AudioElement &element : m_audioElements) {
            if (!hasDevice(element))
                continue;
            const bool firstMaster = element.type == ElementMaster && !masterSeen;
            if (createOutputMixerFromAudioElement(rate, element, masterDspInstalled, firstMaster, false))
                masterSeen = masterSeen || firstMaster;
        }
        // The decks play on the no-sound device when no card opened: the status bar and the audio page say so.
        if (outputsHeard())
            emit send_error(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{9, QString(), 10, 0}));
        else
            reportPlayingWithoutSound();
    }

    for (BassStream *deck : m_decks)
        deck->openDeckMixer(rate);

    // Without a single mixer the decks stay unplugged and the recorder keeps the null master that
    // CloseMixers gave it.
    if (!m_outputMixers.empty()) {
        for (BassStream *deck : m_decks)
            deck->plugIntoOutputs();
        AudioMixer *master = nullptr;
        // With several master outputs, the first in routing order is the one recorded.
        for (AudioMixer *mixer : m_outputMixers) {
            if (mixer->element().type == ElementMaster) {
                master = mixer;
                break;
            }
        }
        m_recorder->setMasterMixer(master);
        if (!master) {
            const QString text =
                tr("No master channel present in audio settings. Master recording will not be available.");
            emit send_error(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{0, text, 15, 0}));
        }
        const bool recording = m_recorder->isRecording();
        qDebug() << "BASSCONTROL openMixers" << (recording ? 1 : 0);
        reportProperty(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord{QString(), recording ? 1 : 0}));
        for (int index = 0; index < kDeckCount; ++index)
            m_decks[size_t(index)]->sendDeckSamplersInfo(m_currentSamplerCell[size_t(index)]);
        applyHeadphonesMix();
    }

    openInputs(rate);
    reportProperty(AUDIO_INPUTS_MASK, 0, m_inputsMask);
    // A master input goes straight to the outputs; deck inputs play only
    // while their deck is an external source.
    for (BassMicStream *input : m_inputs) {
        if (input->elementType() == ElementMaster)
            input->start();
    }
    for (int index = 0; index < kDeckCount; ++index)
        setDeckInputsActive(index, m_decks[size_t(index)]->getDeckMode() == 2);
    // The inputs above are new objects, so the stored microphone volume is applied again.
    setMicVolume(float(m_micVolume.current));
}

void BassControl::OpenMixers(int rate)
{
    OpenMixers(rate, false);
}

void BassControl::openInputs(int rate)
{
    // One bit per deck with an opened input: inputs on decks 1 and 3 give 1 | 4 = 5.
    m_inputsMask = 0;
    for (const AudioElement &element : m_audioElements) {
        if (!hasDevice(element) || !isInputElement(element))
            continue;
        const int type = element.type;
        auto *input = new BassMicStream(element);
        // A master input gets the address of the mixer list itself, not a copy.
        if (type == ElementMaster)
            input->setOutputs(&m_outputMixers);
        else if (type >= ElementDeck1 && type <= ElementDeck4)
            input->setDeckMixer(m_decks[size_t(type - ElementDeck1)]->inputMixer()); // the deck's live input
        // Connected before open, so that an error raised while opening already reaches the engine.
        connect(input, &BassMicStream::mic_property_changed, this, &BassControl::recieved_audio_property_changed);
        connect(input, &BassMicStream::mic_error, this, &BassControl::recieved_error);
        // An input that fails to open is dropped without setting its bit, and the remaining inputs
        // are still tried.
        if (!input->open(rate)) {
            delete input;
            continue;
        }
        if (type >= ElementDeck1 && type <= ElementDeck4)
            m_inputsMask |= 1 << (type - ElementDeck1);
        input->startDevice();
        m_inputs.push_back(input);
    }
}

// True when at least one mixer plays on a real device; an empty list gives false.
bool BassControl::outputsHeard() const
{
    return std::any_of(m_outputMixers.begin(), m_outputMixers.end(), [](const AudioMixer *mixer) {
        return mixer->element().device && !mixer->element().device->isNoSoundDevice();
    });
}

void BassControl::reportPlayingWithoutSound()
{
    // After the output device went away, the alert that stays says so.
    const QString text = m_lostOutput ? kOutputDisconnected
                                      : tr("No sound device could be opened: QUAVEX plays "
                                           "without sound. Check the audio settings.");
    emit send_error(DJ_ERROR_OUTPUT_SETUP, 0, QVariant::fromValue(UIDJError{0, text, 0, 0}));
}

bool BassControl::createOutputMixerFromAudioElement(int rate, const AudioElement &element, bool &masterDspInstalled,
                                                    bool firstMaster, bool quiet)
{
    // The first master output needs nothing of its own here: the master DSP
    // goes to the first mixer created, and the recorder picks the first master.
    Q_UNUSED(firstMaster)
    QMutexLocker lock(&m_mixerMutex);
    if (!element.device || m_failedDevices.contains(element.device->name()) || isInputElement(element))
        return false;

    // When an existing mixer has the same endpoint, channel and mono settings, its stream is
    // handed to init, so that two roles can use one output. With several matches the last one
    // counts.
    HSTREAM shared = 0;
    for (const AudioMixer *mixer : m_outputMixers) {
        const AudioElement &other = mixer->element();
        if (other.mono == element.mono && other.monoType == element.monoType && other.channel == element.channel
            && sameOutputDevice(other, element))
            shared = mixer->stream();
    }

    auto *mixer = new AudioMixer(element);
    connect(mixer, &AudioMixer::mixer_property_changed, this, &BassControl::recieved_error);
    if (!mixer->init(rate, shared, &m_masterVolumeFactor, quiet)) {
        // The device name is remembered, so an attempt made while it stays in the list skips this
        // device instead of failing on it again. The signal goes out with m_mixerMutex held, and
        // CloseMixers takes that mutex, so a rebuild must run after this emit and not inside it.
        delete mixer;
        m_failedDevices.append(element.device->name());
        emit sendApplyOutputsSettings();
        return false;
    }
    m_outputMixers.push_back(mixer);
    if (!masterDspInstalled) {
        // The sample rate and channel count are set before the DSP is attached, because masterDSP
        // uses the clock and the count from its first block on.
        m_clock->setSampleRate(rate);
        // The mixer's own channel count: the blocks the DSP sees are that wide.
        m_masterChannelCount.store(std::max(mixer->channelCount(), 1), std::memory_order_relaxed);
        // The read-only flag tells BASS that the callback leaves the samples unchanged; masterDSP
        // doesn't even look at the buffer.
        m_masterDsp = BASS_ChannelSetDSPEx(mixer->stream(), &BassControl::masterDSP, this, kMasterDspPriority,
                                           BASS_DSP_READONLY);
        if (m_masterDsp)
            m_masterDspMixer = mixer->stream();
        else
            logBassError(QStringLiteral("dj::audio::BassControl::createOutputMixerFromAudioElement"), kSourceFile,
                         __LINE__);
        masterDspInstalled = true;
    }
    return true;
}

// Builds a mixer on its own stream, sharing none, and doesn't add it to m_outputMixers: the caller
// owns the result. A failure is recorded and signalled as in createOutputMixerFromAudioElement.
AudioMixer *BassControl::tryCreateOutputMixer(int rate, const AudioElement &element)
{
    QMutexLocker lock(&m_mixerMutex);
    if (!element.device || isInputElement(element) || m_failedDevices.contains(element.device->name()))
        return nullptr;
    auto *mixer = new AudioMixer(element);
    if (mixer->init(rate, 0, &m_masterVolumeFactor, true))
        return mixer;
    delete mixer;
    m_failedDevices.append(element.device->name());
    emit sendApplyOutputsSettings();
    return nullptr;
}

QStringList BassControl::failedDevices() const
{
    // The list is copied under the lock, since a mixer that fails on another thread may be adding
    // to it.
    QMutexLocker lock(&m_mixerMutex);
    return m_failedDevices;
}

// Takes everything down from the users to the used: the DSP first, then the decks and the
// recorder, and only then the mixers they were attached to. Deleting the mixers earlier would
// leave the others holding dead pointers.
void BassControl::CloseMixers()
{
    if (m_masterDspMixer && m_masterDsp)
        BASS_ChannelRemoveDSP(m_masterDspMixer, m_masterDsp);
    m_masterDsp = 0;
    m_masterDspMixer = 0;
    for (BassStream *deck : m_decks)
        deck->unplugFromOutputs();
    // Recording ends while its mixer still exists; after that the recorder lets go of the mixer.
    m_recorder->stopRecording();
    m_recorder->detachFromMaster();
    m_recorder->setMasterMixer(nullptr);
    {
        QMutexLocker lock(&m_mixerMutex);
        qDeleteAll(m_outputMixers);
        m_outputMixers.clear();
    }
    // Makes the monitor tick reset the deck splitters once more, after each new output device has
    // made ten callbacks.
    m_outputsResynced = false;
    qDeleteAll(m_inputs);
    m_inputs.clear();
}

void BassControl::applyOutputsSettings(std::vector<AudioElement> elements)
{
    // A routing is built from the devices that are there.
    m_outputDevicePresent = true;
    m_audioElements = std::move(elements);
    // Lowered before the teardown and raised again as the last step of rebuildOutputs, so the flag
    // reads false while this rebuild is under way.
    m_outputsReady.store(false, std::memory_order_release);
    rebuildOutputs();
}

void BassControl::receiveApplyOutputsSettings()
{
    // Keeps the current routing; devices that have failed since are skipped when the mixers are
    // created.
    rebuildOutputs();
}

// The kept master volume is applied to the new mixers first and the controller's card is checked
// afterwards, because a card with its own master knob overrides that volume with 1.0.
void BassControl::rebuildOutputs()
{
    CloseMixers();
    OpenMixers(app_settings::instance().outputSampleRate.load(), false);
    setMasterVolume(float(m_masterVolume.current));
    for (BassStream *deck : m_decks)
        deck->setOutputsReady(true);
    applyControllerSoundCard();
    m_outputsReady.store(true, std::memory_order_release);
}

void BassControl::applyHeadphonesMix()
{
    const float volume = float(m_headphoneVolume.current);
    const float mix = float(m_headphoneMix.current);
    for (BassStream *deck : m_decks) {
        deck->SetVolumeSplitters(1.0f, true);
        deck->setHeadphonesMonitorTargets(volume, mix);
        // The cue share shrinks as the mix moves to the master: volume 0.8 and mix 0.25 give (1 -
        // 0.25) * 0.8 = 0.6, and mix 1.0 silences the cue.
        deck->SetCueVolume((1.0f - mix) * volume);
    }
}

void BassControl::applyControllerSoundCard()
{
    const QList<midi::DetectedPort> ports = midi::MidiController::instance()->detectedDevices();
    bool matched = false;
    for (const AudioElement &element : m_audioElements) {
        if (!element.device || element.device->isInput())
            continue;
        const QString deviceName = element.device->name();
        for (const midi::DetectedPort &port : ports) {
            // A controller's built-in card shows up under the controller's port names.
            const console_id &card = port.identity;
            for (const QString &cardName : card.names) {
                // Every string contains the empty string, so an empty card name would match any
                // device.
                if (cardName.isEmpty() || !deviceName.contains(cardName))
                    continue;
                matched = true;
                // The search doesn't stop at a match; if several names or ports fit, the last one
                // decides this flag.
                m_hardwareMasterVolume = card.volume && card.master;
                if (m_hardwareMasterVolume) {
                    // With a hardware knob the software stage is parked at full level, so the two
                    // don't attenuate one after the other.
                    m_masterVolume.current = 1.0;
                    setMasterVolume(1.0f);
                }
                reportProperty(AUDIO_SOFT_MASTER_VOLUME, 0, !m_hardwareMasterVolume);
                // The card's own knobs take the headphone volume and the cue mix.
                const struct
                {
                    bool taken;
                    // A reference, so the loop below changes the engine's own parameter.
                    ControlParameter &parameter;
                    double value;
                    AUDIOEnum property, softProperty;
                } controls[] = {
                    {card.volume && card.headphones, m_headphoneVolume, 1.0, AUDIO_HEADPHONE_VOLUME,
                     AUDIO_SOFT_HEADPHONE_VOLUME},
                    {card.volume && card.cue2mix, m_headphoneMix, 0.0, AUDIO_HEADPHONE_MIX, AUDIO_SOFT_HEADPHONE_MIX},
                };
                for (const auto &control : controls) {
                    if (control.taken) {
                        // A control taken over by the card is parked at its neutral value, full
                        // volume or a mix of 0.0, which applyHeadphonesMix turns into the full cue
                        // level. The new value is reported so that views follow it.
                        control.parameter.current = control.value;
                        applyHeadphonesMix();
                        reportProperty(control.property, 0, makeAudioPropVariant(control.parameter, false, false));
                    }
                    reportProperty(control.softProperty, 0, !control.taken);
                }
            }
        }
    }
    if (!matched) {
        // Only the flags go back to software control; the volumes and the mix keep the values they
        // have.
        m_hardwareMasterVolume = false;
        for (AUDIOEnum property : {AUDIO_SOFT_MASTER_VOLUME, AUDIO_SOFT_HEADPHONE_VOLUME, AUDIO_SOFT_HEADPHONE_MIX})
            reportProperty(property, 0, true);
    }
}

void BassControl::setDeckInputsActive(int deckIndex, bool on)
{
    for (BassMicStream *input : m_inputs) {
        // Deck indexes start at 0 while element types start at ElementDeck1. All inputs of the
        // deck are switched, and a master input is left alone.
        if (input->elementType() != deckIndex + ElementDeck1)
            continue;
        if (on)
            input->start();
        else
            input->stop();
    }
}

bool BassControl::isAnyDeckAudible() const
{
    for (const BassStream *deck : m_decks) {
        if (deck && deck->isAudible())
            return true;
    }
    return false;
}

// BASS calls this for each block of the mixer that carries the DSP, with the engine as user. The
// clock advances first, then synced starts and samplers act on the new time, and the snapshot
// comes last so that it shows their result.
void BassControl::masterDSP(HDSP, DWORD, void *, DWORD length, void *user)
{
    auto *engine = static_cast<BassControl *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileMaster);
    engine->m_clock->setAudible(engine->isAnyDeckAudible());
    const DWORD channels = DWORD(std::max(engine->m_masterChannelCount.load(std::memory_order_relaxed), 1));
    // Bytes become frames: a stereo float block of 3528 bytes is 3528 / (2 * 4) = 441 frames. The
    // lower limit of 1 above prevents a division by zero.
    engine->m_clock->advance(int(length / (channels * DWORD(sizeof(float)))));
    engine->performSyncStarts();
    for (BassStream *deck : engine->m_decks)
        deck->quantizeSamplersToMaster();
    engine->takeBlockSnapshot();
    profile.stop();
}

// Collects the state in a local copy and publishes it whole, so the monitor tick reads values that
// belong to one block. A value of -1 marks a phase or position that doesn't exist, such as that of
// an empty deck, and songEndAlertChange ignores such positions.
void BassControl::takeBlockSnapshot()
{
    EngineBlockSnapshot snapshot;
    AudioSongPos &songPos = snapshot.songPos;
    const bool clockRuns = m_clock->isAudible() || m_clock->isLinkEnabled();
    songPos.masterBarPhase = clockRuns ? m_clock->audioBarPhase() : -1.0;
    const auto clockTempo = float(m_clock->audioBPM());
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        songPos.deckPositions[index] = deck->isTrackLoaded() ? deck->getPlayPosition() : -1.0;
        songPos.deckBarPhases[index] = deck->barPhase();
        const double offset = getBeatOffsetFromMaster(deck);
        const double trackTempo = deck->getBPM();
        // Seconds become beats at the track's own tempo: 0.05 s at 120 BPM is 0.05 / 0.5 = 0.1
        // beat.
        songPos.deckOffsets[index] = deck->isAudible() && trackTempo > 0.0 ? offset / (60.0 / trackTempo) : 0.0;
        const auto deckTempo = float(deck->currentBPM());
        // A deck at 126 against a clock at 120 gives 1.05; 0 means there is no running clock to
        // compare with.
        songPos.tempoRatios[index] = clockTempo != 0.0f && clockRuns ? double(deckTempo / clockTempo) : 0.0;
        // Judges tempo and offset alone; reportInSyncStates also requires the deck to be audible
        // and running.
        snapshot.inSync[size_t(index)] = isDeckInSync(deckTempo, clockTempo, offset);
    }
    songPos.masterDeck = m_clock->masterDeckIndex();
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        for (int number = 1; number <= BassStream::kSamplerSlots; ++number) {
            const BassSample3 *slot = deck->samplerSlot(number);
            // Slots are numbered from 1 but stored from 0, deck after deck: slot 2 of the second
            // deck lands at kSamplerSlots + 1.
            const int entry = index * BassStream::kSamplerSlots + number - 1;
            songPos.samplerProgress[entry] = slot->getProgress();
            songPos.samplerPositions[entry] = slot->getPlayingCell();
            // A slot waiting for its quantized start pulses with this beat.
            songPos.samplerBeatPhases[entry] = slot->isActive() ? deck->beatPhase() : -1.0;
        }
    }
    m_blockSnapshot.publish(snapshot);
    // Runs after publishing, so whatever it changes appears in the next block's snapshot.
    performAlignedStart();
}

} // namespace dj::audio
