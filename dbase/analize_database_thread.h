#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <future>
#include <mutex>

namespace dj::dbase {

class VPlaylistDatabase;

// The jobs of the library check; the numbers are the kinds the library's stopAnalysis takes.
enum LibraryJob {
    CountJob = 1,
    AnalyseJob = 2,
    RemoveMissingJob = 3,
    RelocateJob = 4,
    ReanalyseAllJob = 5,
    ImportJob = 6,
};

// The library check's worker: runs one library job at a time on its own
// thread, which waits for the next job until the worker is destroyed (the
// library keeps connections per thread). Its stop never waits for the job:
// the library's own stop runs on a thread of its own, and the job counts as
// ended only once that is done, so no stop request outlives its job.
class AnalizeDatabaseThread : public QThread
{
    Q_OBJECT
public:
    explicit AnalizeDatabaseThread(VPlaylistDatabase *library);
    // Stops the job and waits for the thread's end.
    ~AnalizeDatabaseThread() override;

    // Starts job `kind`; nothing while a job still runs.
    void startJob(int kind);
    // Asks the running job to stop; returns at once.
    void stop();
    bool isBusy() const;
    int job() const { return m_job; }

    // Handed over at start and end: written by the owner only while no job
    // runs, by the job only while it runs.
    QStringList missing;
    QStringList toAnalyse;
    QString relocationFolder;
    QString importFile;
    int count = 0;

signals:
    // A job ended, stopped or not.
    void jobFinished();

protected:
    void run() override;

private:
    void runJob();
    // Until the library's analysis pass ends or a stop is asked, looking every second.
    void waitForAnalysis();

    VPlaylistDatabase *const m_library;
    int m_job = CountJob;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    // Under m_lock: a job is asked for and not yet taken, runs, or the thread is to end.
    bool m_jobAsked = false;
    bool m_busy = false;
    bool m_quit = false;
    // Under m_lock: a stop was asked; the job is past the point where it could stop.
    bool m_stop = false;
    bool m_ending = false;
    std::future<void> m_libraryStop;
};

} // namespace dj::dbase
