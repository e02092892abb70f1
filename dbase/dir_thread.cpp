/*
 * Lists folders, or the system's drives, on a worker thread and sends each listing out as a
 * signal. addJob fills a list and a set of paths under one lock and wakes the thread; takeJob
 * empties both together, so they hold the same paths. A stop request goes before jobs still
 * waiting.
 */
#include "dbase/dir_thread.h"

#include "platform/volumes.h"

#include <QFileInfo>

namespace dj::dbase {

DirThread::DirThread() : LibraryWorkerThread("folder listing thread") {}

DirThread::~DirThread()
{
    // The thread has to end while the queue and the condition variable still exist; they are
    // destroyed before the base class destructor runs.
    stopAndWait();
}

void DirThread::addJob(const QString &path, QDir::Filters filters, QDir::SortFlags sort,
                       const QStringList &nameFilters)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // The first request's filters and sorting stand. A path leaves the set when its job is
        // taken, so it can be queued again while being listed.
        if (m_queuedPaths.contains(path))
            return;
        m_queuedPaths.insert(path);
        m_jobs.append(Job{path, filters, sort, nameFilters});
    }
    m_wake.notify_one();
}

void DirThread::stopRequested()
{
    m_wake.notify_one();
}

bool DirThread::takeJob(Job &job)
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_wake.wait(locker, [this] { return isStopRequested() || !m_jobs.isEmpty(); });
    if (isStopRequested()) {
        endRun();
        return false;
    }
    job = m_jobs.takeLast();
    m_queuedPaths.remove(job.path);
    return true;
}

void DirThread::run()
{
    Job job;
    while (takeJob(job)) {
        const BrowserTreeInfoPtr info(new BrowserTreeInfo);
        info->path = job.path;
        if (job.path == QLatin1String("Drives") || job.path == QLatin1String("Drives2")) {
            for (const platform::Volume &drive : platform::systemDrives())
                info->entries.append(QFileInfo(QDir::cleanPath(drive.root)));
        } else {
            info->entries = QDir(job.path).entryInfoList(job.nameFilters, job.filters, job.sort);
            info->lastModified = QFileInfo(job.path).lastModified();
        }
        emit itemReady(info);
    }
}

void registerBrowserTreeInfo()
{
    qRegisterMetaType<BrowserTreeInfoPtr>("BrowserTreeInfoPtr");
    qRegisterMetaType<BrowserTreeInfoPtr>("dj::dbase::BrowserTreeInfoPtr");
}

} // namespace dj::dbase
