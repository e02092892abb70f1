/*
 * Feeds requests into the shared queue and runs the loop that takes them out again, one at a time
 * per worker. run() enters processQueue(false); each request passes through takeNext(), which
 * marks its path as in progress, and analyzeInProgress(), which clears the mark. A background
 * analysis calls processQueue(true) between its blocks, so the loop can run nested on the same
 * thread. Two flags steer it: m_stop ends the run, while m_abort ends the current analysis and is
 * cleared again for the next request.
 */
#include "audio/analysis/bass_detect_bpm_thread.h"

#include "audio/analysis/analyze_queue.h"
#include "common/time_profile.h"
#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/tempo_tracker.h"

#include <QDebug>

namespace dj::audio {

BassDetectBPMThread::BassDetectBPMThread(const QHash<int, AnalyzeRequest> &initial, QObject *parent)
    : dbase::AnalysisThread(parent)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    m_total = initial.size();
    for (const AnalyzeRequest &request : initial)
        (request.priority == 1 ? queue.front : queue.background).append(request);
}

// The thread must have ended before the members it uses are destroyed.
BassDetectBPMThread::~BassDetectBPMThread()
{
    stop();
}

void BassDetectBPMThread::enqueue(const AnalyzeRequest &request)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Only the lanes are searched, not the paths in progress; takeNext() drops a request whose
    // path is being analysed when its turn comes.
    if (AnalyzeQueue::indexOf(queue.front, request.path) >= 0)
        return;
    const int waiting = AnalyzeQueue::indexOf(queue.background, request.path);
    if (request.priority == 1) {
        // A deck waits for it: a background request moves to the front.
        if (waiting >= 0)
            queue.background.removeAt(waiting);
        queue.front.append(request);
    } else {
        if (waiting >= 0)
            return;
        queue.background.append(request);
    }
    ++m_total;
}

bool BassDetectBPMThread::isQueued(const QString &path) const
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return AnalyzeQueue::indexOf(queue.front, path) >= 0 || AnalyzeQueue::indexOf(queue.background, path) >= 0;
}

void BassDetectBPMThread::removeFromQueue(const QString &path)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    const int index = AnalyzeQueue::indexOf(queue.front, path);
    if (index < 0)
        return;
    if (index == 0)
        m_abort = 1;
    queue.front.removeAt(index);
    --m_total;
}

void BassDetectBPMThread::startThread(QThread::Priority priority)
{
    m_stop = 0;
    // Connected after the library's receivers of finished(), so that it runs
    // last: what Qt reads of this object for them is then ordered before
    // stop() for the race detector, which does not see QThread::wait.
    std::call_once(m_endHook, [this] {
        // Direct, so that it runs on the ending thread: a queued call would need this object's
        // event loop, which stop() may be blocking in wait(). The once flag keeps a restart from
        // connecting it twice.
        connect(
            this, &QThread::finished, this, [this] { m_runsEnded.fetch_add(1, std::memory_order_release); },
            Qt::DirectConnection);
    });
    start(priority);
}

void BassDetectBPMThread::stop()
{
    // Set before m_abort because the loop clears m_abort between requests but leaves m_stop alone,
    // so the stop cannot be lost.
    m_stop = 1;
    m_abort = 1;
    {
        // The lock ends with this block, before wait(): the worker needs the same mutex to finish
        // its request, and holding it here would deadlock.
        AnalyzeQueue &queue = AnalyzeQueue::instance();
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.front.clear();
        queue.background.clear();
        queue.inProgress.clear();
        m_total = 0;
    }
    wait();
    // Qt's wait does not order the thread's last writes before ours for the
    // race detector; this acquire of the run's final release does.
    m_runsEnded.load(std::memory_order_acquire);
    qDebug() << "BPM Thread " << this << "stopped!";
}

void BassDetectBPMThread::processQueue(bool frontOnly)
{
    qDebug().noquote() << QStringLiteral("aufTAKT V") + analysis::TempoTracker::version() + ", date: "
                              + analysis::TempoTracker::buildDate();
    qDebug().noquote() << QStringLiteral("BarbeatQ V") + analysis::BarTracker::version() + ", date:"
                              + analysis::BarTracker::buildDate();
    m_abort = 0;
    for (;;) {
        if (m_stop)
            break;
        if (m_abort)
            return;
        AnalyzeRequest request;
        const Take take = takeNext(frontOnly, &request);
        if (take == Take::Empty) {
            m_current = 1;
            m_total = 0;
            break;
        }
        if (take == Take::FrontDone)
            return;
        // A dropped request has already left its lane, so the loop simply goes on to the next.
        if (take == Take::Request)
            analyzeInProgress(request);
        ++m_current;
        // An analysis sets the flag when its stream ends; left set, it would end the loop after
        // one track, or end the background analysis that called this loop.
        if (take == Take::Request)
            m_abort = 0;
    }
    if (!frontOnly)
        m_abort = 1;
}

BassDetectBPMThread::Take BassDetectBPMThread::takeNext(bool frontOnly, AnalyzeRequest *request)
{
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.front.isEmpty() && queue.background.isEmpty())
        return Take::Empty;
    if (queue.front.isEmpty() && frontOnly)
        return Take::FrontDone;
    *request = (queue.front.isEmpty() ? queue.background : queue.front).takeFirst();
    // Another worker, or the analysis this one interrupted, has the path.
    if (queue.inProgress.contains(request->path))
        return Take::Dropped;
    // Marked under the lock that took the request, so no second worker can take the same path in
    // between.
    queue.inProgress.append(request->path);
    return Take::Request;
}

void BassDetectBPMThread::analyzeInProgress(const AnalyzeRequest &request)
{
    advancedAnalyze(request);
    AnalyzeQueue &queue = AnalyzeQueue::instance();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Finds nothing when the analysis gave way to a newer deck request or stop() emptied the list,
    // which is harmless.
    queue.inProgress.removeOne(request.path);
}

dbase::AnalysisThread *BassDetectBPMThread::create()
{
    return new BassDetectBPMThread;
}

void BassDetectBPMThread::run()
{
    {
        common::ScopedTrace trace(QStringLiteral("dj::audio::BassDetectBPMThread::run"));
        m_current = 1;
        processQueue(false);
    }
    // Outside the block above, so that the trace's closing writes come before the release too.
    m_runsEnded.fetch_add(1, std::memory_order_release);
}

} // namespace dj::audio
