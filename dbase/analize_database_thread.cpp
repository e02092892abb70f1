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
    stop();
    wait();
}

void AnalizeDatabaseThread::startJob(int kind)
{
    if (isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
        m_ending = false;
    }
    m_job = kind;
    start(QThread::NormalPriority);
}

void AnalizeDatabaseThread::stop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!isRunning() || m_stop || m_ending)
        return;
    m_stop = true;
    // The library stops an analysis pass by waiting for its analysis workers.
    m_libraryStop = std::async(std::launch::async, [library = m_library, kind = m_job] { library->stopAnalysis(kind); });
    m_wake.notify_all();
}

void AnalizeDatabaseThread::run()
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
    std::future<void> libraryStop;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ending = true;
        libraryStop = std::move(m_libraryStop);
    }
    if (libraryStop.valid())
        libraryStop.wait();
}

void AnalizeDatabaseThread::waitForAnalysis()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop && m_library->isAnalysisPassRunning())
        m_wake.wait_for(lock, std::chrono::milliseconds(1000));
}

} // namespace dj::dbase
