/*
 * Hands jobs from start() to worker threads through one queue, with one lock over the shared state
 * that is let go of while a job runs.
 */
#include "audio/tracks/track_load_pool.h"

#include <QThread>

#include <algorithm>

namespace dj::audio {

TrackLoadPool::TrackLoadPool()
    : m_maxThreads(std::max(1, QThread::idealThreadCount()))
{
}

TrackLoadPool::~TrackLoadPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void TrackLoadPool::start(std::unique_ptr<QRunnable> job)
{
    std::vector<std::unique_ptr<QRunnable>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finished.swap(m_finished);
        m_queue.push_back(std::move(job));
        // A woken worker counts as idle until it has the lock, so the queue is compared with the
        // idle count: with one idle thread, two quick starts give 2 > 1 and a second thread.
        if (m_queue.size() > size_t(m_idle) && int(m_threads.size()) < m_maxThreads)
            m_threads.emplace_back(&TrackLoadPool::work, this);
    }
    m_wake.notify_one();
}

void TrackLoadPool::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        // Only stopping gets past the wait with an empty queue.
        if (m_queue.empty())
            return;
        std::unique_ptr<QRunnable> job = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        job->run();
        lock.lock();
        m_finished.push_back(std::move(job));
    }
}

} // namespace dj::audio
