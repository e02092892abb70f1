#pragma once

#include "dbase/library_worker_thread.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfoList>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>

#include <condition_variable>

namespace dj::dbase {

// One folder listing for the browser's folder tree.
struct BrowserTreeInfo
{
    QString path; // as queued, or "Drives" / "Drives2"
    QFileInfoList entries;
    QDateTime lastModified; // of the listed path; not valid for the drives
};
using BrowserTreeInfoPtr = QSharedPointer<BrowserTreeInfo>;

// Lists folders for the browser's folder tree in a thread of its own, the
// folder queued last first. Runs from the library's start to its shutdown and
// sleeps while it has nothing to list.
class DirThread : public LibraryWorkerThread
{
    Q_OBJECT
public:
    DirThread();
    ~DirThread() override;

    // Queues a listing of the path (or of the drives, for "Drives" and
    // "Drives2") unless one of the path is queued already.
    void addJob(const QString &path, QDir::Filters filters, QDir::SortFlags sort, const QStringList &nameFilters);

signals:
    void itemReady(dj::dbase::BrowserTreeInfoPtr treeInfo);

protected:
    void run() override;
    void stopRequested() override;

private:
    struct Job
    {
        QString path;
        QDir::Filters filters;
        QDir::SortFlags sort;
        QStringList nameFilters;
    };
    // Waits for a job; false when the thread is to stop.
    bool takeJob(Job &job);

    std::condition_variable m_wake; // a job or the stop
    // Under m_lock.
    QList<Job> m_jobs; // served last in, first out
    QSet<QString> m_queuedPaths;
};

// Registers BrowserTreeInfoPtr for queued signals. Idempotent.
void registerBrowserTreeInfo();

} // namespace dj::dbase

Q_DECLARE_METATYPE(dj::dbase::BrowserTreeInfoPtr)
