// The deck's recording of its live input: the recording ring fed by the
// input capture DSP, the second render pipeline that plays it back through
// the replay stream, and the ring's reports.

#include "audio/bass_stream.h"

#include "audio/bass_stream_chain.h"
#include "audio/engine_helpers.h"
#include "audio/recording_circular_buffer.h"
#include "common/app_settings.h"

namespace dj::audio {

using namespace chain;

namespace {
// BASS calls the DSPs of a channel from the highest priority down, so those above 0 run before the
// capture.
constexpr int kInputCapturePriority = 0;
} // namespace

bool BassStream::buildRecordingSet()
{
    m_inputCaptureDsp = BASS_ChannelSetDSP(m_inputMixer, &BassStream::inputCaptureDSP, this, kInputCapturePriority);
    const QString name = QStringLiteral("CircularRecordingDeck") + QString::number(deckNumber());
    m_recordingRing = std::make_unique<RecordingCircularBuffer>(name, nullptr, this);
    // The capacity comes from the record settings and is set before reset(), which then starts
    // from the final size.
    m_recordingRing->setCapacityMiB(app_settings::instance().recordSettings.get()->bufferSize);
    connect(m_recordingRing.get(), &RecordingCircularBuffer::recordingCanceled, this,
            &BassStream::receiveRecordingCanceled);
    connect(m_recordingRing.get(), &RecordingCircularBuffer::recordingBufferLevel, this,
            &BassStream::receiveRecordingBufferLevel);
    m_recordingRing->reset();
    return true;
}

void BassStream::releaseRecordingSet()
{
    // The DSP goes first, while the mixer handle it hangs on is still valid. The ring goes last,
    // after the streams that feed it and play from it. Zeroed handles let a second call pass over
    // them.
    removeDsp(m_inputMixer, m_inputCaptureDsp);
    for (HSTREAM *stream : {&m_inputMixer, &m_replayStream}) {
        if (*stream)
            BASS_StreamFree(*stream);
        *stream = 0;
    }
    m_recordingRing.reset();
}

void BassStream::receiveRecordingCanceled()
{
    // The signal brings no state, so the ring is asked; without a ring the deck reports that it is
    // not recording.
    report(AUDIO_DECK_RECORDING, m_recordingRing && m_recordingRing->isRecording());
}

void BassStream::receiveRecordingBufferLevel(double level)
{
    // An exactly empty buffer also resets the displayed length of the deck's sub-item channel, and
    // does so before the level itself goes out.
    if (level == 0.0) {
        const int channel = deckNumber() * kSubItemChannel;
        emit stream_property_changed(AUDIO_LENGTH, channel, QVariant::fromValue(AUDIOLength{1.0, 0, QString()}));
    }
    m_recordingBufferLevel = level;
    report(AUDIO_DECK_RECORD_BUFFER, QVariant::fromValue(AUDIOCircularBufferStatus{level}));
}

} // namespace dj::audio
