#pragma once

#include "common/analyze_request.h"
#include "dbase/analysis_thread.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace dj::audio {

// An analysis worker. Every worker of the process takes its requests from one
// shared queue with a front lane (tracks a deck waits for) and a background
// lane (library work), and analyses one track at a time: tempo and beat grid,
// key, bars, danceability, loudness and the waveform overview, all from one
// decoding pass (advancedAnalyze). Results and progress leave through the
// signals of dbase::AnalysisThread, emitted on the worker.
class BassDetectBPMThread : public dbase::AnalysisThread
{
    Q_OBJECT
public:
    explicit BassDetectBPMThread(const QHash<int, AnalyzeRequest> &initial = {}, QObject *parent = nullptr);
    ~BassDetectBPMThread() override;

    void enqueue(const AnalyzeRequest &request) override;
    bool isQueued(const QString &path) const override;
    void removeFromQueue(const QString &path) override;
    void startThread(QThread::Priority priority) override;
    void stop() override;

    // 1-based number of the request being worked on, and the requests put into
    // the queue through this worker; shown as " (current/total)".
    int current() const { return m_current; }
    int total() const { return m_total; }

    // The request loop: the front lane first, then (unless frontOnly) the
    // background lane, until the queue is empty or the worker is stopped.
    void processQueue(bool frontOnly);
    // Analyses one request; its path is in the queue's in-progress list.
    void advancedAnalyze(const AnalyzeRequest &request);

    // The factory the library registers: a worker with an empty queue hash.
    static dbase::AnalysisThread *create();

protected:
    void run() override;

private:
    class Analysis; // one run of advancedAnalyze

    // What the request loop takes from the queue: a request now in progress,
    // one dropped because its path is in progress, or nothing because the
    // queue is empty or (frontOnly) the front lane is.
    enum class Take { Request, Dropped, Empty, FrontDone };
    Take takeNext(bool frontOnly, AnalyzeRequest *request);
    void analyzeInProgress(const AnalyzeRequest &request);

    std::atomic<int> m_current{1};
    std::atomic<int> m_total{0};
    std::atomic<int> m_stop{0};
    std::atomic<int> m_abort{0};
    std::atomic<int> m_runsEnded{0}; // released by each run as its last step
    std::once_flag m_endHook;
};

} // namespace dj::audio
