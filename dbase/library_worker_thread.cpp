#include "dbase/library_worker_thread.h"

#include <QDebug>

#include <algorithm>

namespace dj::dbase {

namespace {

constexpr std::chrono::milliseconds LongWait{1000};

} // namespace

LibraryWorkerThread::LibraryWorkerThread(const char *name) : m_name(name) {}

void LibraryWorkerThread::startRun(QThread::Priority priority)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_active)
            return;
        m_active = true;
    }
    // The run that ended its work may still be returning.
    wait();
    m_stop = false;
    // Connected after the owner's receivers of finished(), so that it runs
    // last: what Qt reads of this object for them is then ordered before
    // stopAndWait for ThreadSanitizer, which does not see QThread::wait.
    std::call_once(m_endHook, [this] {
        connect(this, &QThread::finished, this, &LibraryWorkerThread::noteRunEnded, Qt::DirectConnection);
    });
    launch(priority);
}

bool LibraryWorkerThread::stopAndWait(std::chrono::milliseconds limit)
{
    stop_thread_recieved();
    const std::chrono::milliseconds firstWait = std::min(limit, LongWait);
    bool ended = wait(unsigned(firstWait.count()));
    if (!ended) {
        qInfo().nospace() << "Waiting for the " << m_name << " to stop";
        ended = limit == NoLimit ? wait() : wait(unsigned((limit - firstWait).count()));
    }
    if (!ended) {
        qWarning().nospace() << "The " << m_name << " did not stop within " << limit.count()
                             << " ms; it is left running";
        return false;
    }
    // The thread's last act took the lock: taking it here shows ThreadSanitizer
    // that its writes happened before this return.
    const std::lock_guard<std::mutex> locker(m_lock);
    return true;
}

void LibraryWorkerThread::noteRunEnded()
{
    const std::lock_guard<std::mutex> locker(m_lock);
}

void LibraryWorkerThread::stop_thread_recieved()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_stop = true;
    stopRequested();
}

void retireWorker(LibraryWorkerThread *worker, const QObject *owner)
{
    if (!worker)
        return;
    QObject::disconnect(worker, nullptr, owner, nullptr);
    if (worker->stopAndWait(LibraryWorkerThread::ShutdownLimit))
        delete worker;
}

} // namespace dj::dbase
