#pragma once

// Analysis workers for the library's tests: they share one queue of paths as
// the real ones do, record what the library asks of them, and run until the
// test lets them end. The library gets them through its factory.

#include "dbase/analysis_thread.h"
#include "dbase/vplaylist_database.h"

#include <QSemaphore>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace dj::test {

class FakeAnalysisThread : public dbase::AnalysisThread
{
public:
    // Every worker the factory made, in order; cleared by install().
    static std::vector<FakeAnalysisThread *> &made()
    {
        static std::vector<FakeAnalysisThread *> workers;
        return workers;
    }
    // The stop count of each worker deleted, in the order of deletion.
    static std::vector<int> &destroyedStops()
    {
        static std::vector<int> stops;
        return stops;
    }
    // Runs after each enqueue, on the caller's thread.
    static std::function<void()> &afterEnqueue()
    {
        static std::function<void()> hook;
        return hook;
    }
    static QStringList queuedPaths()
    {
        std::lock_guard<std::mutex> lock(queueLock());
        return queue();
    }

    // Registers the factory and forgets the workers of an earlier test.
    static void install()
    {
        made().clear();
        destroyedStops().clear();
        afterEnqueue() = nullptr;
        {
            std::lock_guard<std::mutex> lock(queueLock());
            queue().clear();
        }
        dbase::VPlaylistDatabase::setAnalysisThreadFactory(&create);
    }
    static void uninstall() { dbase::VPlaylistDatabase::setAnalysisThreadFactory(nullptr); }

    ~FakeAnalysisThread() override
    {
        m_gate.release();
        waitForEnd();
        destroyedStops().push_back(stops);
    }

    void enqueue(const AnalyzeRequest &request) override
    {
        enqueued.append(request);
        {
            std::lock_guard<std::mutex> lock(queueLock());
            if (!queue().contains(request.path))
                queue().append(request.path);
        }
        if (afterEnqueue())
            afterEnqueue()();
    }
    bool isQueued(const QString &path) const override
    {
        std::lock_guard<std::mutex> lock(queueLock());
        return queue().contains(path);
    }
    void removeFromQueue(const QString &path) override
    {
        std::lock_guard<std::mutex> lock(queueLock());
        queue().removeAll(path);
    }
    void startThread(QThread::Priority priority) override
    {
        if (startPriorities.isEmpty()) {
            // Connected after the library's own connections, so it runs last when finished() is sent.
            connect(this, &QThread::finished, this, &FakeAnalysisThread::noteEnd, Qt::DirectConnection);
        }
        startPriorities.append(priority);
        if (isRunning())
            return;
        {
            std::lock_guard<std::mutex> lock(m_endLock);
            ++m_runs;
        }
        start(priority);
    }
    void stop() override
    {
        ++stops;
        {
            std::lock_guard<std::mutex> lock(queueLock());
            queue().clear();
        }
        m_gate.release();
        waitForEnd();
    }

    // Lets the current run end; with emptyQueue it takes the whole queue first.
    void endRun(bool emptyQueue = true)
    {
        m_emptyQueue = emptyQueue;
        m_gate.release();
        waitForEnd();
    }
    // Lets every running worker end, the queue taken.
    static void endAllRuns(bool emptyQueue = true)
    {
        for (FakeAnalysisThread *worker : made()) {
            if (worker->isRunning())
                worker->endRun(emptyQueue);
        }
    }

    void sendBpm(const AUDIOBPMResults &results) { emit bpm_results(AUDIO_BPM_RESULTS, 0, QVariant::fromValue(results)); }
    void sendKey(const AUDIOKeyResults &results) { emit key_results(AUDIO_KEY_RESULTS, 0, QVariant::fromValue(results)); }
    void sendMessage(const AudioAnalyzeData &data, int id = 0)
    {
        emit analyze_message(AUDIO_ANALYZE, id, QVariant::fromValue(data));
    }

    // What the library asked of this worker (on the asking thread).
    QVector<AnalyzeRequest> enqueued;
    QVector<QThread::Priority> startPriorities;
    int stops = 0;

protected:
    void run() override
    {
        m_gate.acquire();
        if (m_emptyQueue) {
            std::lock_guard<std::mutex> lock(queueLock());
            queue().clear();
        }
    }

private:
    // QThread's own wait is invisible to ThreadSanitizer (Qt is not
    // instrumented); the end of every run is also handed over under a lock.
    void noteEnd()
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        ++m_ends;
        m_ended.notify_all();
    }
    void waitForEnd()
    {
        wait();
        std::unique_lock<std::mutex> lock(m_endLock);
        m_ended.wait(lock, [this] { return m_ends == m_runs; });
    }

    static dbase::AnalysisThread *create()
    {
        auto *worker = new FakeAnalysisThread;
        made().push_back(worker);
        return worker;
    }
    static std::mutex &queueLock()
    {
        static std::mutex lock;
        return lock;
    }
    static QStringList &queue()
    {
        static QStringList paths;
        return paths;
    }

    QSemaphore m_gate;
    std::atomic<bool> m_emptyQueue{true};
    std::mutex m_endLock;
    std::condition_variable m_ended;
    int m_runs = 0;
    int m_ends = 0;
};

} // namespace dj::test
