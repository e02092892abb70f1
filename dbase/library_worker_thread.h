#pragma once

#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

namespace dj::dbase {

// A library worker that drains a queue of its own and ends when the queue is
// empty. A request queues its work under the worker's lock and calls
// startRun, which starts a run unless one is going on that will still take
// the work. The run calls endRunIfIdle under the lock once it finds nothing
// left, so work queued until that moment is taken, and work queued after it
// starts the next run.
class LibraryWorkerThread : public QThread
{
    Q_OBJECT
public:
    // How long the library's shutdown waits for a worker.
    static constexpr std::chrono::milliseconds ShutdownLimit{5000};
    static constexpr std::chrono::milliseconds NoLimit = std::chrono::milliseconds::max();

    // Any thread but the worker's. A run that is ending is waited for and
    // started again; a stop asked before the start is forgotten.
    void startRun(QThread::Priority priority);
    // Asks the run to stop and waits for its end, at most `limit`; a wait of
    // more than a second is logged. False when the thread still runs after
    // the limit (a file system that does not answer): it must not be deleted then.
    bool stopAndWait(std::chrono::milliseconds limit = NoLimit);

public slots:
    void stop_thread_recieved();

protected:
    // `name` names the worker in the log.
    explicit LibraryWorkerThread(const char *name);

    bool isStopRequested() const { return m_stop.load(); }
    // Under m_lock, from the run: it takes no more work.
    void endRun() { m_active = false; }
    // Starts the thread itself.
    virtual void launch(QThread::Priority priority) { start(priority); }
    // Under m_lock: a stop was asked; a run that sleeps is to wake.
    virtual void stopRequested() {}

    // A standard mutex, which ThreadSanitizer follows (Qt's are hidden from it):
    // the worker's queue, and the run state.
    std::mutex m_lock;

private:
    // Runs last on finished(), in the ending thread.
    void noteRunEnded();

    const char *const m_name;
    std::atomic<bool> m_stop{false};
    bool m_active = false; // under m_lock: a run is started (or waits for its start) and takes queued work
    std::once_flag m_endHook;
};

// At shutdown: unplugs the worker's signals from the owner, stops the worker
// and deletes it once it has ended. One that does not end within the shutdown
// limit is left running and undeleted; the process ends without it.
void retireWorker(LibraryWorkerThread *worker, const QObject *owner);

} // namespace dj::dbase
