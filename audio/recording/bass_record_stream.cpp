/*
 * Runs the recording of the master mix and of sampler slots. For the mix, a read-only DSP on the
 * master stream applies the recording volume, clips and pushes blocks to the capture thread, whose
 * end signal leads to the save question. That signal arrives queued, so a new recording is refused
 * until it has been handled and the question answered. Finished files can then be deleted or
 * handed to a lazily made conversion thread. Sampler slots use their own encoder, attached
 * directly to the given channel, and do not touch the capture thread.
 */
#include "audio/recording/bass_record_stream.h"

#include "audio/engine/engine_helpers.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/recording/bass_record_thread.h"
#include "audio/recording/interrupted_recordings.h"
#include "audio/recording/vorbis_encode_thread.h"
#include "audio/sampler/bass_sample3.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/time_profile.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bassdsp.h"
#include "platform/audio/bassenc.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace dj::audio {

namespace {

// After the output's volume ramp, meter and limiter (-10001, -10002): the
// recording holds what the output plays.
constexpr int kRecordDspPriority = -10003;
// Full scale: what the limiter lets through while it fades in, or when it is
// switched off, is clipped as the sound card would clip it.
constexpr float kFullScale = 1.0f;
// The longest recording into a sampler slot.
constexpr int kSampleRecordLimitMs = 30000;

// "rec_<seconds since 1970>.wav" in the recorded-samples folder; a second
// recording started in the same second gets "_2", "_3" ... so that it does
// not write over the first one.
QString sampleRecordingPath()
{
    // Whole seconds only, so two starts within one second share this stem.
    const QString stem = common::getRecordedSamplesPath() + QStringLiteral("/rec_")
                         + QString::number(QDateTime::currentSecsSinceEpoch());
    QString path = stem + QStringLiteral(".wav");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".wav");
    return path;
}

} // namespace

BassRecordStream::BassRecordStream(QObject *parent)
    : QObject(parent),
      m_captureThread(std::make_unique<BassRecordThread>())
{
    // These two signals are passed straight on, so listeners connect to this object and need not
    // know the capture thread.
    connect(m_captureThread.get(), &BassRecordThread::recorder_property_changed, this,
            &BassRecordStream::recorder_property_changed);
    connect(m_captureThread.get(), &BassRecordThread::send_audio_property_changed, this,
            &BassRecordStream::send_audio_property_changed);
    connect(m_captureThread.get(), &BassRecordThread::capture_ended, this,
            &BassRecordStream::received_recorder_thread_finished);
}

BassRecordStream::~BassRecordStream()
{
    // The DSP goes first so that no callback uses this object while it is torn down. The capture
    // thread is disconnected before it is stopped, or its end signal could raise the save question
    // during destruction.
    removeRecordDsp();
    m_captureThread->disconnect(this);
    m_captureThread->stopCapture();
    if (m_conversionThread)
        m_conversionThread->disconnect(this);
}

void BassRecordStream::setMasterMixer(AudioMixer *mixer)
{
    m_masterMixer = mixer;
}

// Must run while m_masterMixer still points to the mixer: with a null mixer, removeRecordDsp only
// forgets the handle and does not take the DSP off the stream.
void BassRecordStream::detachFromMaster()
{
    removeRecordDsp();
    stopRecording();
}

bool BassRecordStream::isRecording() const
{
    return m_captureThread->isRunning();
}

QString BassRecordStream::currentFile() const
{
    return m_captureThread->currentFile();
}

QStringList BassRecordStream::recordedFiles() const
{
    return m_captureThread->recordedFiles();
}

RecordEventsLog &BassRecordStream::eventsLog()
{
    return m_captureThread->eventsLog();
}

void BassRecordStream::setRecordingVolume(float volume)
{
    m_recordingVolume.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
}

bool BassRecordStream::startRecording()
{
    if (m_awaitingDecision) {
        askDecision();
        return false;
    }
    // A capture whose end has not been answered yet counts as running.
    if (m_captureOpen || !m_masterMixer)
        return false;
    removeRecordDsp();
    // Stored before the DSP is attached, because the callback divides the block length by it.
    m_mixerChannels.store(std::max(1, m_masterMixer->channelCount()), std::memory_order_relaxed);
    // The capture comes before the DSP: it sets the file's channel count and source channel, which
    // the callback reads for every block it records.
    if (!m_captureThread->startCapture(m_masterMixer))
        return false;
    m_captureOpen = true;
    m_recordDsp = BASS_ChannelSetDSPEx(m_masterMixer->stream(), &BassRecordStream::recordDSP, this,
                                       kRecordDspPriority, BASS_DSP_READONLY);
    if (!m_recordDsp)
        logBassError(QStringLiteral("dj::audio::BassRecordStream::startRecording"), QStringLiteral(__FILE__),
                     __LINE__);
    eventsLog().start();
    return true;
}

bool BassRecordStream::stopRecording()
{
    removeRecordDsp();
    // stopCapture returns false when it ended an open capture and true when there was none, so the
    // log is deactivated only after a real capture.
    if (!m_captureThread->stopCapture())
        eventsLog().deactivate();
    return true;
}

void BassRecordStream::removeRecordDsp()
{
    if (!m_recordDsp)
        return;
    if (m_masterMixer)
        BASS_ChannelRemoveDSP(m_masterMixer->stream(), m_recordDsp);
    // A zero handle means no DSP is attached, which makes repeated calls harmless: stopping,
    // detaching and the end handler all come through here.
    m_recordDsp = 0;
}

// Runs on the audio thread for each block of the master. It converts the block in pieces that fit
// a stack buffer, so it allocates nothing itself, and takes its settings from atomics.
void BassRecordStream::recordDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *self = static_cast<BassRecordStream *>(user);
    if (length == 0 || !self || !buffer)
        return;
    BassRecordThread &capture = *self->m_captureThread;
    if (!capture.isCapturing())
        return;
    common::ProfileSlot profile;
    profile.start(common::ProfileRecorder);
    const int mixerChannels = self->m_mixerChannels.load(std::memory_order_relaxed);
    const int channels = capture.fileChannels();
    const int first = capture.sourceChannel();
    // A frame is one float for each mixer channel: 7680 bytes from a four-channel mixer are 7680 /
    // 16 = 480 frames.
    const int frames = int(length / (sizeof(float) * unsigned(mixerChannels)));
    const kernels::GainRamp gain =
        self->m_gain.next(self->m_recordingVolume.load(std::memory_order_relaxed), frames);
    const auto *in = static_cast<const float *>(buffer);
    float chunk[BassRecordThread::kMaxBlockBytes / sizeof(float)];
    // The buffer is as large as the biggest block writeFromDSP accepts; a larger one would be
    // counted as an overrun.
    const int chunkFrames = int(std::size(chunk)) / channels;
    for (int done = 0; done < frames; done += chunkFrames) {
        const int count = std::min(chunkFrames, frames - done);
        // Skips the frames already done, then moves to the first recorded channel. With 100 frames
        // done, four mixer channels and first = 2, reading starts at float 402.
        const float *from = in + size_t(done) * size_t(mixerChannels) + size_t(first);
        // Each pass fills one channel of the interleaved chunk. The ramp is taken from frame
        // "done" on, so that the gain runs on across chunks instead of starting again at each one.
        for (int c = 0; c < channels; ++c)
            kernels::copyChannelWithGain(chunk + c, channels, from + c, mixerChannels, count, gain.after(done));
        for (int i = 0; i < count * channels; ++i)
            chunk[i] = std::clamp(chunk[i], -kFullScale, kFullScale);
        // No room: the capture reports the overrun and ends; the rest is dropped.
        if (capture.writeFromDSP(chunk, unsigned(count * channels) * sizeof(float)) == BassRecordThread::kNoRoom)
            break;
    }
    profile.stop();
}

// Reached after a requested stop and also when the capture ended by itself on an error. In the
// second case stopRecording still has to close and name the files; in the first it finds nothing
// open.
void BassRecordStream::received_recorder_thread_finished()
{
    removeRecordDsp();
    stopRecording();
    // Cleared only now that the files have their final names; until here startRecording and
    // finishInterruptedRecordings refuse.
    m_captureOpen = false;
    qDebug() << "EMIT encodeStop" << isRecording();
    emit send_audio_property_changed(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord{QString(), 0}));
    qDebug() << "BassDSPThread  " << m_captureThread.get() << "stopped!";
    // One new id for each ended capture. A repeated question from startRecording does not pass
    // here and so keeps its id.
    ++m_decisionId;
    askDecision();
}

void BassRecordStream::askDecision()
{
    m_awaitingDecision = true;
    emit send_audio_property_changed(AUDIO_RECORD_CONFIRM, 0, QVariant::fromValue(RecordConfirmRequest{m_decisionId}));
}

bool BassRecordStream::deleteRecording()
{
    if (isRecording())
        return false;
    bool removed = false;
    for (const QString &file : recordedFiles()) {
        // The call stands left of the || so that it runs for every file; the other way round, the
        // first success would keep the remaining files from being removed.
        removed = QFile::remove(file) || removed;
        // The result is ignored: a recording may have no events file, and only audio files count
        // for the return value.
        QFile::remove(RecordEventsLog::eventsFilePath(file));
    }
    return removed;
}

QStringList BassRecordStream::finishInterruptedRecordings()
{
    // During a capture the folder also holds the file being written, which must not be taken for
    // one left behind.
    if (m_captureOpen)
        return {};
    const QStringList finished = InterruptedRecordings::finish(BassRecordThread::recordingFolder());
    for (const QString &file : finished)
        emit send_audio_property_changed(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord{file, 0}));
    return finished;
}

bool BassRecordStream::startEncoding(bool share)
{
    if (isRecording() || !m_masterMixer || (m_conversionThread && m_conversionThread->isRunning()))
        return false;
    const QStringList files = recordedFiles();
    if (files.isEmpty())
        return false;
    // Connected once, when the thread object is made; connecting at each start would deliver
    // progress and the end several times.
    if (!m_conversionThread) {
        m_conversionThread = std::make_unique<VorbisEncodeThread>();
        connect(m_conversionThread.get(), &VorbisEncodeThread::encode_progress, this,
                &BassRecordStream::send_audio_property_changed);
        connect(m_conversionThread.get(), &QThread::finished, this, &BassRecordStream::received_vorbis_thread_finished);
    }
    // Only raised here, never lowered: received_vorbis_thread_finished clears it once it has
    // announced the file.
    if (share)
        m_shareAfterConversion = true;
    const app_settings &settings = app_settings::instance();
    m_conversionThread->setSources(files, std::clamp(settings.recordSettings.get()->encodingQuality, 1, 10),
                                   settings.outputSampleRate.load(std::memory_order_relaxed), 2);
    m_conversionThread->start(QThread::LowestPriority);
    return true;
}

// The output path is kept after any conversion, but AUDIO_ENCODE_DONE is sent only when sharing
// was asked for.
void BassRecordStream::received_vorbis_thread_finished()
{
    qDebug() << "ogg encoding finished";
    m_lastPath = m_conversionThread->outputPath();
    qDebug() << "VorbisEncodeThread  " << m_conversionThread.get() << "stopped!";
    if (m_shareAfterConversion) {
        m_shareAfterConversion = false;
        emit send_audio_property_changed(AUDIO_ENCODE_DONE, 0, m_lastPath);
    }
}

} // namespace dj::audio

namespace dj::audio {

// The slot's encoder handle tells whether it is recording: non-zero means a recording is open, and
// recordSampleStop sets it back to zero.
bool BassRecordStream::recordSampleStart(BassSample3 *slot, DWORD channel)
{
    if (slot->sampleEncoder())
        return false;
    if (slot->stream())
        slot->stop();
    // recordSampleStop clears the path, but a start whose encoder failed leaves it set. What
    // remains under that name is removed before a new name is chosen.
    if (!slot->recordedFilePath().isEmpty())
        QFile::remove(slot->recordedFilePath());
    const QString path = sampleRecordingPath();
    slot->setRecordedFilePath(path);
    m_lastPath = path;
    // Queued: the deck mixer's pulls only copy into the encoder's ring, its own thread writes the file.
    slot->setSampleEncoder(BASS_Encode_Start(channel, path.utf16(), BASS_UNICODE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM,
                                             nullptr, nullptr));
    // The connection exists for this one emit, so that the limit goes to this slot and not to
    // others that recorded before.
    const QMetaObject::Connection limit = connect(this, &BassRecordStream::send_timer_start, slot,
                                                  &BassSample3::received_timer_start);
    emit send_timer_start(slot->deckNumber(), kSampleRecordLimitMs);
    disconnect(limit);
    if (!slot->sampleEncoder()) {
        logBassError(QStringLiteral("dj::audio::BassRecordStream::recordSampleStart"), QStringLiteral(__FILE__),
                     __LINE__);
        return false;
    }
    return true;
}

bool BassRecordStream::recordSampleStop(BassSample3 *slot, bool discard)
{
    if (!slot->sampleEncoder())
        return true;
    const QMetaObject::Connection limit = connect(this, &BassRecordStream::send_timer_stop, slot,
                                                  &BassSample3::received_timer_stop);
    emit send_timer_stop(slot->deckNumber());
    disconnect(limit);
    // The encoder is stopped before anything else happens to the file, so that it is complete and
    // closed when it is deleted or opened below.
    const bool completed = BASS_Encode_Stop(slot->sampleEncoder());
    slot->setSampleEncoder(0);
    const QString path = slot->recordedFilePath();
    if (discard) {
        if (!path.isEmpty())
            QFile::remove(path);
        slot->setRecordedFilePath(QString());
    } else {
        dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
        // A path the library already knows is not added again; the slot opens the file in either
        // case.
        if (!library->containsTrack(path)) {
            // A file of the recorded-samples folder is a sample: saving it lists it as one.
            const auto track = dbase::TrackPtr::create(QFileInfo(path), false, false);
            library->addTrackToCache(path, track);
            library->saveTrackAsync(track);
        }
        slot->open(path, 0);
    }
    // Read before the next line clears the slot's path. After a discard it is already empty, so
    // m_lastPath does not name a deleted file.
    m_lastPath = slot->recordedFilePath();
    slot->setRecordedFilePath(QString());
    return completed;
}

} // namespace dj::audio
