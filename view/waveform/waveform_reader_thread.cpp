/*
 * Runs the background thread that decodes the waveform around the play position. Callers change
 * the path, position or scale under one mutex and raise a wake counter; the thread takes a
 * snapshot of path and counters, works, and sleeps until the counter has moved on from that
 * snapshot. The decoder reaches back through DecoderRequests for what is wanted now and hands its
 * results to publish(), which passes them to the store and signals them.
 */
#include "view/waveform/waveform_reader_thread.h"

#include "view/waveform/waveform_window_decoder.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cstring>

namespace dj::view {

namespace {

constexpr qint64 kRetryMilliseconds = 1000;

} // namespace

// What the reader's decoders ask of it.
class WaveformReaderThread::DecoderRequests : public WaveformWindowDecoder::Requests
{
public:
    explicit DecoderRequests(WaveformReaderThread &reader) : m_reader(reader) {}

    bool holdsTrack(const QString &path) override
    {
        return !m_reader.stopping() && m_reader.currentPath() == path;
    }
    double requestedPosition() override { return m_reader.position(); }
    double requestedScale() override { return m_reader.waveformScale(); }
    void publish(double start, double end) override { m_reader.publish(start, end); }

private:
    WaveformReaderThread &m_reader;
};

WaveformReaderThread::WaveformReaderThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("WaveformReaderThread"));
}

WaveformReaderThread::~WaveformReaderThread()
{
    // The stop flag must be set before the wake-ups, since waitForChange() tests it when woken. A
    // thread that was never started makes wait() return at once.
    m_stop.store(true, std::memory_order_release);
    do {
        wake();
    } while (!wait(200));
    // The thread's last act took the lock: taking it here shows ThreadSanitizer
    // that its writes happened before the members go.
    const std::lock_guard<std::mutex> lock(m_mutex);
}

void WaveformReaderThread::loadTrack(const QString &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        m_position.store(0.0, std::memory_order_relaxed);
        ++m_wakes;
        // Counts loads apart from other wake-ups, so run() can tell a fresh load of a failed track
        // from a mere position change.
        ++m_loads;
        m_wakeCondition.notify_all();
    }
    if (!isRunning()) {
        start(InheritPriority);
        setPriority(LowPriority);
    }
}

void WaveformReaderThread::unloadTrack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path.clear();
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::setPosition(double position)
{
    // The lock is needed although the value is atomic: without it the change could slip in between
    // the sleeper's test and its sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position.store(position, std::memory_order_relaxed);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::setWaveformScale(double secondsPerColumn)
{
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(secondsPerColumn > 0.0))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scale.store(std::min(secondsPerColumn, kLargestScale), std::memory_order_relaxed);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

void WaveformReaderThread::wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_wakes;
    m_wakeCondition.notify_all();
}

WaveformReaderThread::Request WaveformReaderThread::request()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_path, m_wakes, m_loads};
}

void WaveformReaderThread::waitForChange(quint64 seen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A change made during the work is not missed: if the snapshot held 7 and setPosition() has
    // since made it 8, this returns without sleeping.
    m_wakeCondition.wait(lock, [&] { return m_wakes != seen || stopping(); });
}

void WaveformReaderThread::publish(double start, double end)
{
    m_store.publish(m_work.buffer.get(), m_work.amplitudeRows, m_work.bandRows, start, end);
    // The marks are cleared once handed over, so the next publish names only rows changed after
    // this one.
    m_work.amplitudeRows = {};
    m_work.bandRows = {};
    emit textureUpdated(start, end);
}

void WaveformReaderThread::dropTrack()
{
    // A largest level of 0 marks a column as not computed, so zeroing the buffer takes the old
    // track's columns off the display; all rows are marked because all have changed.
    std::memset(m_work.buffer.get(), 0, waveform::kBufferBytes);
    m_work.amplitudeRows = TextureRows::all();
    m_work.bandRows = TextureRows::all();
    publish(0.0, 1.0);
}

void WaveformReaderThread::decode(WaveformWindowDecoder &decoder, const QString &path)
{
    for (;;) {
        const Request request = this->request();
        // Loading the same path again does not end the loop; the open decoder carries on at the
        // reset position.
        if (request.path != path || stopping())
            return;
        // Tries again without sleeping, but only after the path and the stop flag have been
        // checked anew.
        if (!decoder.update()) {
            qDebug() << "reload data 2";
            continue;
        }
        waitForChange(request.wakes);
    }
}

void WaveformReaderThread::run()
{
    // A track that did not open is tried again when it is loaded again, or on
    // a wake-up once a while has passed: not on every position the deck reports.
    quint64 failedLoad = 0;
    QElapsedTimer sinceFailure;
    while (!stopping()) {
        const Request request = this->request();
        // If load 3 fails, a position change 300 ms later goes back to sleep, one after 1200 ms
        // tries again, and load 4 tries at once. The sleep has no time limit, so a retry needs
        // some wake-up.
        const bool waitingToRetry = sinceFailure.isValid() && request.loads == failedLoad
                                    && sinceFailure.elapsed() < kRetryMilliseconds;
        if (request.path.isEmpty() || waitingToRetry) {
            waitForChange(request.wakes);
            continue;
        }
        qDebug().noquote() << "decoding track waveform" << request.path;
        DecoderRequests requests(*this);
        WaveformWindowDecoder decoder(requests, m_work, request.path);
        if (!decoder.open()) {
            qCritical().noquote() << "could not decode trackwaveform" << request.path;
            failedLoad = request.loads;
            sinceFailure.start();
            waitForChange(request.wakes);
            continue;
        }
        sinceFailure.invalidate();
        decode(decoder, request.path);
        // Reached on unload, on a change of track and on stopping, before another track is opened
        // into the same work buffer.
        dropTrack();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
}

} // namespace dj::view
