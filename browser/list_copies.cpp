#include "browser/list_copies.h"

#include "browser/track_sorting.h"

#include "common/errand_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dj::dbase {
namespace {

// Shorter lists are copied in a millisecond or two.
constexpr int longList = 4096;
constexpr size_t keptCopies = 2;
constexpr std::chrono::milliseconds longestWait{8};

// The copies are made on threads of their own, one for each copy kept, so
// that neither waits for the other. Standard threads and locks, so that the
// thread checker sees each copy handed over.
common::ErrandThread &copyingThread(size_t copy)
{
    // Never destroyed: a list let go of during static destruction still gets its thread.
    static common::ErrandThread *const threads = new common::ErrandThread[keptCopies];
    return threads[copy % keptCopies];
}

} // namespace

struct ListCopies::Job
{
    enum class State { Queued, Running, Done, Dropped };
    std::mutex lock;
    std::condition_variable done;
    State state = State::Queued;
    TrackList source;
    TrackList copy;

    bool isOf(const TrackList &list) const
    {
        return source.size() == list.size() && source.constBegin() == list.constBegin();
    }
};

ListCopies::~ListCopies()
{
    prepare({});
}

std::vector<std::shared_ptr<ListCopies::Job>>::const_iterator ListCopies::find(const TrackList &list) const
{
    return std::find_if(m_jobs.cbegin(), m_jobs.cend(),
                        [&list](const std::shared_ptr<Job> &job) { return job->isOf(list); });
}

bool ListCopies::isPrepared(const TrackList &list) const
{
    return find(list) != m_jobs.cend();
}

void ListCopies::prepare(const TrackList &list)
{
    if (list.size() < longList) {
        for (const std::shared_ptr<Job> &job : m_jobs)
            drop(*job);
        m_jobs.clear();
        return;
    }
    if (isPrepared(list))
        return;
    auto job = std::make_shared<Job>();
    job->source = list;
    m_jobs.insert(m_jobs.begin(), job);
    if (m_jobs.size() > keptCopies) {
        drop(*m_jobs.back());
        m_jobs.pop_back();
    }
    copyingThread(m_copiesOrdered++).order(nullptr, [job]() -> common::ErrandThread::Answer {
        TrackList source;
        {
            const std::lock_guard<std::mutex> lock(job->lock);
            if (job->state == Job::State::Dropped)
                return nullptr;
            job->state = Job::State::Running;
            source = job->source;
        }
        TrackList copy = ownCopy(source);
        const std::lock_guard<std::mutex> lock(job->lock);
        job->copy.swap(copy);
        job->state = Job::State::Done;
        job->done.notify_all();
        return nullptr;
    });
}

TrackList ListCopies::take(const TrackList &list)
{
    const auto found = find(list);
    if (found == m_jobs.cend())
        return list;
    const std::shared_ptr<Job> job = *found;
    m_jobs.erase(found);
    TrackList copy;
    bool made = false;
    {
        std::unique_lock<std::mutex> lock(job->lock);
        // A copy still waiting for its thread, or on its way for longer than
        // a copy here would take on a quiet machine, is made here at once.
        if (job->state == Job::State::Queued)
            job->state = Job::State::Dropped;
        job->done.wait_for(lock, longestWait, [&job] { return job->state != Job::State::Running; });
        copy.swap(job->copy);
        made = job->state == Job::State::Done;
    }
    drop(*job);
    return made ? copy : ownCopy(list);
}

// A copy not taken, and the list when its last holder, are let go of on a
// worker thread; a job on its way lets go of its own when done.
void ListCopies::drop(Job &job)
{
    const std::lock_guard<std::mutex> lock(job.lock);
    if (job.state == Job::State::Queued)
        job.state = Job::State::Dropped;
    releaseAside(job.copy);
    releaseAside(job.source);
}

} // namespace dj::dbase
