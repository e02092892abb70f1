/*
 * Runs library jobs one at a time on a thread that idles between them. startJob records the kind
 * and wakes run, which carries it out, waits for a library stop still under way, frees the worker
 * and emits jobFinished. The flags shared by callers and thread are guarded by m_lock, and m_wake
 * ends both the idle wait and the analysis wait.
 */
#include "dbase/analize_database_thread.h"

#include "dbase/vplaylist_database.h"

#include <chrono>

namespace dj::dbase {

AnalizeDatabaseThread::AnalizeDatabaseThread(VPlaylistDatabase *library)
    : m_library(library)
{
}

AnalizeDatabaseThread::~AnalizeDatabaseThread()
{
    // Comes first because run looks at m_quit only between jobs, and outside the block below
    // because stop takes m_lock itself.
    stop();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    wait();
    // Qt's wait is hidden from ThreadSanitizer; the thread's last unlock orders its end before ours.
    const std::lock_guard<std::mutex> ended(m_lock);
}

void AnalizeDatabaseThread::startJob(int kind)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_busy)
            return;
        m_busy = true;
        m_jobAsked = true;
        // Flags left from the last job would make stop ignore this one and waitForAnalysis return
        // at once.
        m_stop = false;
        m_ending = false;
        m_job = kind;
    }
    m_wake.notify_all();
    if (!isRunning())
        start(QThread::NormalPriority);
}

void AnalizeDatabaseThread::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Replacing a pending std::async future would block here with m_lock held. Once m_ending is
    // set, run has collected the future already.
    if (!m_busy || m_stop || m_ending)
        return;
    m_stop = true;
    // The library stops an analysis pass by waiting for its analysis workers.
    m_libraryStop = std::async(std::launch::async, [library = m_library, kind = m_job] { library->stopAnalysis(kind); });
    m_wake.notify_all();
}

bool AnalizeDatabaseThread::isBusy() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_busy;
}

void AnalizeDatabaseThread::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_quit || m_jobAsked; });
            if (m_quit)
                return;
            m_jobAsked = false;
        }
        runJob();
        std::future<void> libraryStop;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ending = true;
            libraryStop = std::move(m_libraryStop);
        }
        if (libraryStop.valid())
            libraryStop.wait();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Cleared before the signal, so a slot can start the next job straight away.
            m_busy = false;
        }
        emit jobFinished();
    }
}

void AnalizeDatabaseThread::runJob()
{
    count = 0;
    switch (m_job) {
    case CountJob:
        missing.clear();
        toAnalyse.clear();
        m_library->checkLibrary(missing, toAnalyse, count);
        break;
    case AnalyseJob:
        m_library->analyseLibrary(toAnalyse);
        waitForAnalysis();
        break;
    case RemoveMissingJob:
        m_library->removeMissingTracks(missing);
        break;
    case RelocateJob:
        m_library->relocateMissingTracks(missing, relocationFolder);
        relocationFolder.clear();
        break;
    case ReanalyseAllJob:
        m_library->queueFullAnalysis();
        waitForAnalysis();
        break;
    case ImportJob:
        count = m_library->loadAllTracks(importFile);
        break;
    default:
        break;
    }
}

void AnalizeDatabaseThread::waitForAnalysis()
{
    // Nothing signals the end of a pass, so it may be noticed a second late; a stop wakes the wait
    // early.
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop && m_library->isAnalysisPassRunning())
        m_wake.wait_for(lock, std::chrono::milliseconds(1000));
}

} // namespace dj::dbase
