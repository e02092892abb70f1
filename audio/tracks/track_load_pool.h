#pragma once

#include <QRunnable>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dj::audio {

// The track loader's worker threads: jobs run in order of arrival on up to
// one thread per processor thread, started as jobs need them. Finished jobs
// are deleted in the owner's thread, at the next start or at destruction,
// so that objects living in the owner's thread die there.
class TrackLoadPool
{
public:
    TrackLoadPool();
    // Runs every job still queued, then ends the threads.
    ~TrackLoadPool();
    TrackLoadPool(const TrackLoadPool &) = delete;
    TrackLoadPool &operator=(const TrackLoadPool &) = delete;

    void start(std::unique_ptr<QRunnable> job);

private:
    void work();

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<QRunnable>> m_queue;
    std::vector<std::unique_ptr<QRunnable>> m_finished;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace dj::audio
