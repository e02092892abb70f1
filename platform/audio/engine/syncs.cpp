#include "platform/audio/engine/syncs.h"

#include "platform/audio/engine/channel.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace dj::audiolayer {

namespace {

// Posted by the pull path (sem_post neither locks nor allocates) and by the
// control path; counts, so no stall flagged before the dispatcher waits is lost.
class WakeSignal
{
public:
    WakeSignal() { sem_init(&m_sem, 0, 0); }
    ~WakeSignal() { sem_destroy(&m_sem); }
    void post() { sem_post(&m_sem); }
    void wait()
    {
        while (sem_wait(&m_sem) != 0 && errno == EINTR) {
        }
    }

private:
    sem_t m_sem;
};

WakeSignal g_wake;

struct Sync
{
    HSYNC handle;
    DWORD channel;
    SYNCPROC *proc;
    void *user;
};

class SyncDispatcher
{
public:
    ~SyncDispatcher()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        g_wake.post();
        if (m_thread.joinable())
            m_thread.join();
    }

    HSYNC add(DWORD channel, SYNCPROC *proc, void *user)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (++m_next == 0)
            ++m_next;
        m_syncs.push_back({m_next, channel, proc, user});
        if (!m_running) {
            // A thread that ran out of syncs has left its loop and only returns.
            if (m_thread.joinable())
                m_thread.join();
            m_running = true;
            m_thread = std::thread([this] { run(); });
        }
        return m_next;
    }

    // Returns once no sync of the channel can run any more, unless called from
    // a sync procedure itself.
    void removeChannel(DWORD channel)
    {
        bool empty = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (auto it = m_syncs.begin(); it != m_syncs.end();)
                it = it->channel == channel ? m_syncs.erase(it) : it + 1;
            empty = m_syncs.empty();
            if (std::this_thread::get_id() != m_thread.get_id())
                m_delivered.wait(lock, [this] { return !m_delivering; });
        }
        // The thread ends at once instead of at the next stall.
        if (empty)
            g_wake.post();
    }

private:
    // Ends once no sync is left, so no thread outlives the channels (and the
    // library's unloading at exit); the next sync starts it again.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop && !m_syncs.empty()) {
            lock.unlock();
            g_wake.wait();
            lock.lock();
            std::vector<Sync> due;
            std::vector<DWORD> stalled;
            for (const Sync &sync : m_syncs) {
                bool taken = std::find(stalled.begin(), stalled.end(), sync.channel) != stalled.end();
                if (!taken) {
                    ChannelRef channel(sync.channel);
                    taken = channel && channel->takeStall();
                    if (taken)
                        stalled.push_back(sync.channel);
                }
                if (taken)
                    due.push_back(sync);
            }
            m_delivering = !due.empty();
            lock.unlock();
            for (const Sync &sync : due)
                sync.proc(sync.handle, sync.channel, 0, sync.user);
            lock.lock();
            m_delivering = false;
            m_delivered.notify_all();
        }
        m_running = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_delivered;
    bool m_delivering = false; // procedures run outside m_mutex
    std::vector<Sync> m_syncs;
    HSYNC m_next = 0;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
};

SyncDispatcher &dispatcher()
{
    static SyncDispatcher instance;
    return instance;
}

} // namespace

HSYNC addStallSync(DWORD channel, SYNCPROC *proc, void *user)
{
    return dispatcher().add(channel, proc, user);
}

void removeSyncs(DWORD channel)
{
    dispatcher().removeChannel(channel);
}

void signalStall()
{
    g_wake.post();
}

} // namespace dj::audiolayer
