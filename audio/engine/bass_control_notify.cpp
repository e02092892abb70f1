// The engine's notification slots: the start-up handshake, the clock, deck
// effect and service notifications, and the operations several actions share.

#include "audio/engine/bass_control.h"

#include "audio/recording/bass_record_stream.h"
#include "audio/recording/record_events_log.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/control_value.h"
#include "common/utilities.h"
#include "platform/runtime_assert.h"

namespace dj::audio {

// On the engine's own thread the stage runs at once. Another thread takes a ticket from
// postInitStage and sleeps until m_initStagesDone reaches it. In both cases the effects page and
// the config report follow in the caller's thread, after the stage.
void BassControl::performRealInit(int stage)
{
    if (QThread::currentThread() == this) {
        receivePerformRealInit(stage);
    } else {
        std::unique_lock<std::mutex> lock(m_initMutex);
        const int requested = postInitStage(stage);
        m_initDone.wait(lock, [this, requested] { return m_initStagesDone >= requested; });
    }
    installPendingEffectsPage();
    emit effectConfigChanged(effectConfig());
}

// Posts the stage and returns without waiting for it. The engine thread is turned away here; it
// runs stages itself through performRealInit.
void BassControl::requestRealInit(int stage)
{
    if (!QUAVEX_ASSERT(QThread::currentThread() != this))
        return;
    const std::lock_guard<std::mutex> lock(m_initMutex);
    postInitStage(stage);
}

// The caller must hold m_initMutex. The stage is queued before the signal goes out, so whoever
// answers the signal finds it, and the count returned is the caller's ticket. A slot run directly
// inside this emit would deadlock if it took the mutex.
int BassControl::postInitStage(int stage)
{
    m_initStages.push_back(stage);
    emit sendPerformRealInit(stage);
    return ++m_initStagesRequested;
}

int BassControl::takeRequestedInitStage()
{
    std::lock_guard<std::mutex> lock(m_initMutex);
    if (!QUAVEX_ASSERT(!m_initStages.empty()))
        return -1;
    const int stage = m_initStages.front();
    m_initStages.pop_front();
    return stage;
}

void BassControl::wakeInitWaiters()
{
    std::lock_guard<std::mutex> lock(m_initMutex);
    ++m_initStagesDone;
    // Several threads may wait for different tickets, so all are woken and each compares its own
    // with the new count.
    m_initDone.notify_all();
}

// Stage 0 rebuilds the mixers without initialising BASS again; stage 1 sets the sampler cells and
// syncs decks 3 and 4. Any other value only wakes the waiters. Waking comes last, so a released
// caller finds the work finished.
void BassControl::receivePerformRealInit(int type)
{
    if (type == 0) {
        CloseMixers();
        OpenMixers(app_settings::instance().outputSampleRate.load(), true);
    } else if (type == 1) {
        m_currentSamplerCell[0] = 1;
        m_currentSamplerCell[1] = 1;
        reportDeckSamplers();
        m_decks[2]->setSyncMaster(true);
        m_decks[3]->setSyncMaster(true);
    }
    wakeInitWaiters();
}

void BassControl::setSnapSize(double size)
{
    for (BassStream *deck : m_decks) {
        deck->setSnapSize(size);
        if (size > 0.0) {
            deck->resizeLoopToBeats();
            deck->sendLoopInfo(0);
        }
    }
    reportProperty(AUDIO_SNAP, 0, size);
}

void BassControl::setMacroEffects(bool on, int bank)
{
    bool changed = false;
    for (BassStream *deck : m_decks) {
        deck->setMacroFxSnapshot(on, bank);
        // The call stands left of the ||, so it runs for each slot even after changed has become
        // true.
        for (int slot = 1; slot <= 3; ++slot)
            changed = deck->setEffectEnabled(slot, on, bank) || changed;
    }
    // The bank doubles as a deck index here, so it must lie within m_decks.
    if (changed)
        m_decks[size_t(bank)]->sendEffectsInfo(bank);
}

void BassControl::updateRecordingTrackEvents()
{
    RecordEventsLog &log = m_recorder->eventsLog();
    if (!log.isActive())
        return;
    for (int index = 0; index < kDeckCount; ++index) {
        const BassStream *deck = m_decks[size_t(index)];
        const AudioMediaInfo &media = deck->trackInfo().media;
        if (isTrackOnAir(deck->getVolume(), getMasterVolume(), deck->getFade(), deck->isPlaying()))
            log.deckAudible(index, media.title, media.artist, media.album, QString::number(deck->getBPM(), 'g', 6),
                            RecordEventsLog::tonalityName(media.keyResults.key));
        else
            log.deckSilent(index, media.title, media.artist);
    }
}

void BassControl::receiveDeckConfigEnded(int channel, DeckEffectConfigList config)
{
    for (const DeckEffectConfig &command : config) {
        if (command.option != 0)
            continue;
        control_value value;
        value.kind = CV_SET;
        // The control is set as if its knob stood halfway: the curve's value at 0.5, scaled to the
        // controller range.
        value.value = common::interpolateCurve(0.5, command.curve) * double(common::controlScaleMaximum);
        received_ui_action(UIActionEnum(command.action), channel, value);
    }
}

void BassControl::receiveBeatportLockerErrorMessage(int, int, QString errorMessage)
{
    emit send_error(DJ_ERROR_STREAMING, 0, QVariant::fromValue(UIDJError{DJ_ERROR_STREAMING, errorMessage, 95, 0}));
}

void BassControl::emitApplyAudioSettings()
{
    emit applyAudioSettingsOverride();
}

void BassControl::receiveMasterBPMChanged(float newBpm)
{
    // A negative tempo retimes no deck, yet the clock's own tempo is still reported below.
    if (newBpm >= 0.0f) {
        for (int index = 0; index < kDeckCount; ++index) {
            BassStream *deck = m_decks[size_t(index)];
            if (index != m_masterDeckIndex && deck->isRunning())
                retimeToMaster(deck, newBpm);
        }
    }
    reportProperty(AUDIO_MASTER_BPM, 0, m_clock->currentBPM());
}

void BassControl::receiveMasterDeckChanged(IBeatProgressSource *beatProgressSource)
{
    // A source that is none of the decks leaves -1, which is reported as 0; the deck at index 2 is
    // reported as 3.
    m_masterDeckIndex = -1;
    for (int index = 0; index < kDeckCount; ++index) {
        if (m_decks[size_t(index)] == beatProgressSource)
            m_masterDeckIndex = index;
    }
    for (int index = 0; index < kDeckCount; ++index) {
        BassStream *deck = m_decks[size_t(index)];
        if (index != m_masterDeckIndex && deck->isRunning())
            deck->setSyncMaster(true);
    }
    reportProperty(AUDIO_MASTER_DECK, m_masterDeckIndex + 1, m_masterDeckIndex + 1);
    applyHeadphonesMix();
}

void BassControl::reportLinkPeers(int value)
{
    // Going out, -1 means Link is off; coming in, it asks for the clock's current peer count.
    if (!m_clock->isLinkEnabled())
        value = -1;
    else if (value == -1)
        value = int(m_clock->linkPeers());
    reportProperty(AUDIO_LINK_PEERS, 0, value);
}

} // namespace dj::audio
