/*
 * Carries one request from opening the track to its result signals. run() calls open(), which
 * learns the format and sizes the measurements and buffer by it, then read(), which feeds decoded
 * blocks to the measurements, and finally deliver(). Between blocks a deck request may give way to
 * a newer one, and a background request runs waiting deck requests through a nested
 * processQueue(true) while its own stream stays open. The outcome travels through m_readError, the
 * measurements' failed() and the thread's m_stop, which deliver() weighs to choose between done,
 * stopped and failed.
 */
#include "audio/analysis/bass_detect_bpm_thread.h"

#include "audio/analysis/analyze_queue.h"
#include "audio/engine/engine_helpers.h"
#include "audio/tracks/file_in_use_guard.h"
#include "audio/analysis/track_measurements.h"
#include "audio/tracks/track_stream.h"
#include "common/app_settings.h"
#include "common/engine_types.h"
#include "common/time_profile.h"
#include "platform/analysis/kit_status.h"
#include "platform/audio/bass.h"

#include <QDebug>

#include <algorithm>
#include <memory>
#include <new>

namespace dj::audio {

namespace {

constexpr double kProgressInterval = 0.1; // seconds between progress messages
constexpr int kFailedErrorCode = 4;
constexpr int kFailedErrorPriority = 50;

} // namespace

// One run of advancedAnalyze: opens the track, reads it once in blocks into
// the measurements while it keeps the queue's priorities and reports
// progress, then sends the results. Its members are released in the reverse
// order: measurements and buffers, then the stream, then the in-use mark.
class BassDetectBPMThread::Analysis
{
public:
    // Only stores the request and marks the file as in use; the stream is opened in open(), where
    // failure can be reported.
    Analysis(BassDetectBPMThread &thread, const AnalyzeRequest &request)
        : m_thread(thread), m_request(request), m_inUse(request.path), m_stream(request.path)
    {
    }

    void run()
    {
        if (!open()) {
            sendFailed();
            return;
        }
        // False means that read() has already sent the closing message. Failed reads return true,
        // because deliver() reports them.
        if (read())
            deliver();
    }

private:
    bool open();
    // False when the analysis was abandoned for a newer deck request.
    bool read();
    // True when the error voids the analysis, false when it merely marks the end of the stream.
    bool readFailed(uint64_t bytesRead);
    // A deck's request gives way when every worker is busy and a newer
    // request of the same deck for another track waits; it is then no longer
    // in progress.
    bool abandonForNewerDeckRequest();
    bool frontLaneWaits() const;
    void reportProgress(uint64_t bytesRead);
    void deliver();
    void forgetQueuedRequests();

    AudioAnalyzeData message(AnalyzeState state, float progress) const;
    void send(const AudioAnalyzeData &data);
    void sendFailed();

    BassDetectBPMThread &m_thread;
    const AnalyzeRequest m_request;
    const FileInUseGuard m_inUse;
    TrackDecodingStream m_stream;
    // Created in open(), since its format comes from the opened stream; null until then.
    std::unique_ptr<TrackMeasurements> m_measurements;
    std::unique_ptr<float[]> m_readBuffer;
    // Stays 0 until open() has read the stream's format; the messages carry it to the receivers.
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bytesPerFrame = 0;
    int64_t m_totalFrames = 0;
    // Also set when the analysis was aborted before its first block, so that deliver() reports a
    // failure instead of empty measurements.
    bool m_readError = false;
    // Negative, so that with a clock counting up from zero the first block is reported at once.
    double m_lastProgress = -1.0;
};

void BassDetectBPMThread::advancedAnalyze(const AnalyzeRequest &request)
{
    Analysis(*this, request).run();
}

bool BassDetectBPMThread::Analysis::open()
{
    if (!m_stream.open(BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT))
        return false;
    // A length in bytes of decoded data, turned into frames below.
    const QWORD length = GetChannelLength(m_stream.handle());
    if (length == QWORD(-1)) {
        qDebug() << "Track size unavailbale, the input file is corrupt? Error:" << BASS_ErrorGetCode();
        return false;
    }
    BASS_CHANNELINFO info{};
    if (length == 0 || !BASS_ChannelGetInfo(m_stream.handle(), &info))
        return false;
    m_sampleRate = int(info.freq);
    m_channels = int(info.chans);
    // Checked before the channel count is used as a divisor and to size the buffer.
    if (m_channels < 1 || m_channels > analysis::kMaxKitChannels) {
        qDebug() << "Analysis refused:" << m_channels << "channels in" << m_request.path;
        return false;
    }
    // Stereo float samples take 8 bytes per frame, so a length of 80,000,000 bytes is 10,000,000
    // frames.
    const int sampleBytes = (info.flags & BASS_SAMPLE_8BITS) ? 1 : (info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2;
    m_bytesPerFrame = m_channels * sampleBytes;
    m_totalFrames = int64_t(length / QWORD(m_bytesPerFrame));
    // A length shorter than one frame is refused; reportProgress() divides by this count.
    if (m_totalFrames == 0)
        return false;
    // The mode is 0 with dynamic tempo estimation switched on and 1 otherwise.
    const int tempoMode = app_settings::instance().dynamic_tempo_estimation.load(std::memory_order_relaxed) ? 0 : 1;
    m_measurements = std::make_unique<TrackMeasurements>(
        m_request.kinds, TrackMeasurements::Format{m_sampleRate, m_channels, m_totalFrames});
    if (!m_measurements->create(m_request.tempoHint, tempoMode))
        return false;
    // Allocation failure is returned as null and refuses this track, where a throwing new would
    // let the exception leave the worker's loop.
    m_readBuffer.reset(new (std::nothrow) float[size_t(m_channels) * TrackMeasurements::kBlockFrames]);
    if (!m_readBuffer) {
        qDebug() << "could not alloc memory at line" << 587;
        return false;
    }
    return true;
}

bool BassDetectBPMThread::Analysis::read()
{
    // Aborted before it began: it read nothing, so it has nothing to deliver.
    if (m_thread.m_abort) {
        m_readError = true;
        return true;
    }
    // Exactly the size of m_readBuffer, so a full read cannot overrun it.
    const DWORD blockBytes = DWORD(m_channels) * TrackMeasurements::kBlockFrames * sizeof(float);
    uint64_t bytesRead = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(m_stream.handle(), m_readBuffer.get(), blockBytes | BASS_DATA_FLOAT);
        // A track that ends exactly on a block boundary arrives here after its last full block,
        // with the ended code; readFailed() then keeps what was measured.
        if (got == DWORD(-1)) {
            m_readError = readFailed(bytesRead);
            m_thread.m_abort = 1;
            return true;
        }
        // Counted before the probe below, so that readFailed() sees zero only when the whole track
        // gave no data.
        bytesRead += got;
        const int frames = int(got / (DWORD(m_channels) * sizeof(float)));
        // A block that is not full marks the end of the stream. It may hold no frames at all and
        // is still passed to addBlock().
        const bool last = frames < TrackMeasurements::kBlockFrames;
        if (last) {
            m_thread.m_abort = 1;
            // An empty read tells why the stream ended: at its end, or failing.
            m_readError = BASS_ChannelGetData(m_stream.handle(), m_readBuffer.get(), BASS_DATA_FLOAT) == DWORD(-1)
                          && readFailed(bytesRead);
        }
        // Reading stops when the measurements take no more; deliver() then asks failed() whether
        // the results count.
        if (!m_measurements->addBlock(m_readBuffer.get(), frames)) {
            m_thread.m_abort = 1;
            return true;
        }
        if (m_request.priority == 1) {
            if (abandonForNewerDeckRequest()) {
                // Closes the request for its receivers without any tempo or key results. The
                // worker's loop then goes on to the front lane, where the newer request waits.
                send(message(ANALYZE_DONE, 100.0f));
                return false;
            }
        } else if (frontLaneWaits()) {
            // Runs on this thread between two blocks, with this stream and its measurements kept
            // as they are. The front lane is filled with priority 1 requests only, and those take
            // the other branch, so the nesting goes no deeper.
            m_thread.processQueue(true);
        }
        reportProgress(bytesRead);
        // The front requests analysed meanwhile cleared the abort flag; the
        // end of the stream and a stop still end this one.
        if (last || m_thread.m_abort || m_thread.m_stop)
            return true;
    }
}

bool BassDetectBPMThread::Analysis::readFailed(uint64_t bytesRead)
{
    // Fetched first, because a later BASS call on this thread would replace the code.
    const int code = BASS_ErrorGetCode();
    logBassError(QStringLiteral("dj::audio::BassDetectBPMThread::advancedAnalyze"), QStringLiteral(__FILE__), 628,
                 code);
    // The end of the stream keeps what was read; a decoding error does not.
    return bytesRead == 0 || code != BASS_ERROR_ENDED;
}

bool BassDetectBPMThread::Analysis::abandonForNewerDeckRequest()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // One worker per processor thread is taken as the full number, and at least one whatever Qt
    // reports.
    const int workers = std::max(1, QThread::idealThreadCount());
    // With fewer tracks in progress the waiting request is left to another worker.
    if (queue.inProgress.size() != workers)
        return false;
    for (const AnalyzeRequest &waiting : queue.front) {
        // The id ties both requests to the same deck. A path already in progress is no reason to
        // give way, since takeNext() would only drop it.
        if (waiting.id == m_request.id && waiting.path != m_request.path && !queue.inProgress.contains(waiting.path)) {
            // Removed under the same lock as the check, so that other workers see the decision and
            // the freed path together.
            queue.inProgress.removeOne(m_request.path);
            return true;
        }
    }
    return false;
}

// Only a snapshot: another worker may empty the lane before processQueue(true) looks, which then
// returns without taking anything.
bool BassDetectBPMThread::Analysis::frontLaneWaits() const
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return !queue.front.isEmpty();
}

void BassDetectBPMThread::Analysis::reportProgress(uint64_t bytesRead)
{
    const double now = common::getTimeSeconds();
    // Limits the messages to about ten a second, however fast the blocks are decoded.
    if (now - m_lastProgress <= kProgressInterval)
        return;
    m_lastProgress = now;
    const double frames = double(bytesRead / uint64_t(m_bytesPerFrame));
    const float percent = float(frames / double(m_totalFrames) * 100.0);
    // Held at 99 because 100 belongs to the closing message, even if more frames arrive than the
    // length announced. Halfway through 10,000,000 frames it gives 50.
    AudioAnalyzeData progress = message(ANALYZE_PROGRESS, std::min(percent, 99.0f));
    progress.current = m_thread.m_current;
    progress.total = m_thread.m_total;
    send(progress);
}

// Sends in a fixed order: progress 99 unless stopped, the tempo results, the key results if there
// are any, and the closing message last.
void BassDetectBPMThread::Analysis::deliver()
{
    const double danceability = m_measurements->danceability();
    // Read once, so that a stop() arriving during delivery cannot make the later branches
    // disagree.
    const bool stopped = m_thread.m_stop;
    if (!stopped) {
        AudioAnalyzeData almostDone = message(ANALYZE_PROGRESS, 99.0f);
        almostDone.current = m_thread.m_current;
        almostDone.total = m_thread.m_total;
        send(almostDone);
    }
    const float loudness = m_measurements->loudness();
    const bool success = !m_readError && !m_measurements->failed();
    const bool measured = success && !stopped;
    const AUDIOBPMResults tempo = measured ? m_measurements->tempoResults(m_request.path, m_request.overwrite)
                                           : emptyTempoResults(m_request.path);
    // Emitted on failure and stop as well, then with empty results, so each delivered request gets
    // one tempo signal.
    emit m_thread.bpm_results(AUDIO_BPM_RESULTS, m_request.id, QVariant::fromValue(tempo));
    const bool keyRequested = m_request.kinds.contains(ANALYZE_KEY);
    AUDIOKeyResults key;
    if (keyRequested && measured) {
        key = m_measurements->keyResults(m_request.path, m_request.overwrite);
        emit m_thread.key_results(AUDIO_KEY_RESULTS, m_request.id, QVariant::fromValue(key));
    }
    // Tested before the stop, so an analysis that failed and was stopped too reports the failure.
    if (!success) {
        sendFailed();
        return;
    }
    if (stopped) {
        AudioAnalyzeData data = message(ANALYZE_DONE, 100.0f);
        // The empty kinds tell the receiver that this done message brings no measurements.
        data.kinds.clear();
        send(data);
        return;
    }
    AudioAnalyzeData done = message(ANALYZE_DONE, 100.0f);
    done.overwrite = m_request.overwrite ? 1 : 0;
    done.bpm = float(tempo.bpm);
    // -1 stands for no key, as message() sets it by default.
    done.key = keyRequested ? key.key : -1;
    done.current = m_thread.m_current;
    done.total = m_thread.m_total;
    done.loudness = loudness;
    done.danceability = float(danceability);
    done.waveform = m_measurements->waveform();
    send(done);
    // Only after a full success: the same request can be queued again while its track is in
    // progress, and would repeat the work just done.
    forgetQueuedRequests();
}

void BassDetectBPMThread::Analysis::forgetQueuedRequests()
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Compares whole requests by their equality operator, where the rest of the queue code
    // searches by path.
    for (QList<AnalyzeRequest> *lane : {&queue.front, &queue.background})
        lane->removeAll(m_request);
}

AudioAnalyzeData BassDetectBPMThread::Analysis::message(AnalyzeState state, float progress) const
{
    AudioAnalyzeData data;
    data.kinds = m_request.kinds;
    data.state = state;
    data.path = m_request.path;
    data.progress = progress;
    data.key = -1;
    data.sampleRate = m_sampleRate;
    return data;
}

void BassDetectBPMThread::Analysis::send(const AudioAnalyzeData &data)
{
    // Emitted on the worker thread; the request's id lets receivers match the message to whoever
    // asked.
    emit m_thread.analyze_message(AUDIO_ANALYZE, m_request.id, QVariant::fromValue(data));
}

void BassDetectBPMThread::Analysis::sendFailed()
{
    // Built without message(), so sample rate and progress keep their defaults; open() may have
    // failed before either was known.
    AudioAnalyzeData data;
    data.kinds = m_request.kinds;
    data.state = ANALYZE_FAILED;
    data.path = m_request.path;
    data.key = -1;
    data.error.code = kFailedErrorCode;
    // Called through the thread class because Analysis is no QObject and has no translation
    // context of its own.
    data.error.text = BassDetectBPMThread::tr("Error analyzing %1 ...").arg(m_request.path);
    data.error.priority = kFailedErrorPriority;
    send(data);
}

} // namespace dj::audio
