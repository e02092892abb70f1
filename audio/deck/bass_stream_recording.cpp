// The deck's recording of its live input: the recording ring fed by the
// input capture DSP, the second render pipeline that plays it back through
// the replay stream, and the ring's reports.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_stream_chain.h"
#include "audio/engine/engine_helpers.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/render_set.h"
#include "audio/deck/stretcher_stock.h"
#include "common/app_settings.h"

#include <QDebug>

#include <cstring>

namespace dj::audio {

using namespace chain;

namespace {
constexpr int kInputCapturePriority = 0;
} // namespace

bool BassStream::buildRecordingSet()
{
    m_inputCaptureDsp = BASS_ChannelSetDSP(m_inputMixer, &BassStream::inputCaptureDSP, this, kInputCapturePriority);
    const QString name = QStringLiteral("CircularRecordingDeck") + QString::number(deckNumber());
    m_recordingRing = std::make_unique<RecordingCircularBuffer>(name, nullptr, this);
    m_recordingRing->setCapacityMiB(app_settings::instance().recordSettings.get()->bufferSize);

    // The second pipeline plays the recording back; no stream pulls it yet.
    RenderSet &pipeline = *m_renderSets[ScratcherProxy::kRecordingSet];
    pipeline.ring.openRecording(name, m_recordingRing.get(), m_outputSampleRate);
    const int rate = pipeline.ring.sampleRate();
    Scratcher &renderer = pipeline.scratcher;
    renderer.setSampleRate(rate);
    renderer.requestTimelineReanchor();
    renderer.seekTo(0.0, false);
    m_replayEndEventId = renderer.addEvent(Scratcher::kEndOfTrack, 0);
    // Its stretcher waits until the deck may replay anything.
    if (m_deckMode == 2)
        prepareReplayStretcher();

    connect(&renderer, &Scratcher::syncSignal, this, &BassStream::receiveSyncSignal, Qt::UniqueConnection);
    connect(m_recordingRing.get(), &RecordingCircularBuffer::recordingCanceled, this,
            &BassStream::receiveRecordingCanceled);
    connect(m_recordingRing.get(), &RecordingCircularBuffer::recordingBufferLevel, this,
            &BassStream::receiveRecordingBufferLevel);
    m_recordingRing->reset();

    m_replayStream = BASS_StreamCreate(DWORD(rate), 2, kChainStreamFlags, &BassStream::replayStreamProcedure, this);
    if (!m_replayStream) {
        logBassError(kCreateFunction, kSourceFile, __LINE__);
        return false;
    }
    if (!BASS_Mixer_StreamAddChannel(m_deckMixer, m_replayStream, kSourceFlags)) {
        logBassError(kCreateFunction, kSourceFile, __LINE__);
        return false;
    }
    return true;
}

void BassStream::prepareReplayStretcher()
{
    RenderSet &pipeline = *m_renderSets[ScratcherProxy::kRecordingSet];
    if (!m_recordingRing || pipeline.scratcher.hasStretcher() || m_replayStretcherOrdered)
        return;
    const int rate = pipeline.ring.sampleRate();
    if (StretcherStock::Kit spare = StretcherStock::instance().take(2, rate)) {
        installReplayStretcher(std::move(spare));
        return;
    }
    // Building one takes most of a second: the replay stays silent until it comes.
    const quint64 order = ++m_replayStretcherOrder;
    m_replayStretcherOrdered = true;
    StretcherStock::instance().order(2, rate, this, [this, order](StretcherStock::Kit kit) {
        if (order != m_replayStretcherOrder) {
            StretcherStock::instance().give(std::move(kit));
            return;
        }
        m_replayStretcherOrdered = false;
        installReplayStretcher(std::move(kit));
    });
}

void BassStream::installReplayStretcher(std::unique_ptr<StretchKit> kit)
{
    const std::lock_guard<std::mutex> lock(m_rendererLock);
    if (!m_renderSets[ScratcherProxy::kRecordingSet]->scratcher.installStretcher(std::move(kit)))
        qWarning() << "dj::audio::BassStream::prepareReplayStretcher" << "Elastique initialization failed";
}

void BassStream::releaseRecordingSet()
{
    RenderSet &pipeline = *m_renderSets[ScratcherProxy::kRecordingSet];
    pipeline.scratcher.removeEvent(m_replayEndEventId);
    m_replayEndEventId = 0;
    removeDsp(m_inputMixer, m_inputCaptureDsp);
    for (HSTREAM *stream : {&m_inputMixer, &m_replayStream}) {
        if (*stream)
            BASS_StreamFree(*stream);
        *stream = 0;
    }
    // Nothing pulls the second pipeline any more; a stretcher still on order is not for it.
    ++m_replayStretcherOrder;
    m_replayStretcherOrdered = false;
    pipeline.ring.close();
    StretcherStock::instance().give(pipeline.scratcher.releaseStretcher());
    m_recordingRing.reset();
}

DWORD BassStream::replayStreamProcedure(HSTREAM, void *buffer, DWORD bytes, void *user)
{
    const DWORD result = static_cast<BassStream *>(user)->pullRenderer(ScratcherProxy::kRecordingSet, buffer, bytes);
    if (!(result & BASS_STREAMPROC_END))
        return result;
    // Nothing recorded yet (or the recording was reset): the replay goes on in
    // silence; an ended stream would stay silent until the next deck mixer.
    const DWORD delivered = result & ~BASS_STREAMPROC_END;
    std::memset(static_cast<char *>(buffer) + delivered, 0, bytes - delivered);
    return bytes;
}

void BassStream::receiveRecordingCanceled()
{
    report(AUDIO_DECK_RECORDING, m_recordingRing && m_recordingRing->isRecording());
}

void BassStream::receiveRecordingBufferLevel(double level)
{
    if (level == 0.0) {
        const int channel = deckNumber() * kSubItemChannel;
        emit stream_property_changed(AUDIO_LENGTH, channel, QVariant::fromValue(AUDIOLength{1.0, 0, QString()}));
    }
    m_recordingBufferLevel = level;
    report(AUDIO_DECK_RECORD_BUFFER, QVariant::fromValue(AUDIOCircularBufferStatus{level}));
}

} // namespace dj::audio
