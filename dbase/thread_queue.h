#pragma once

#include <QList>

#include <mutex>

class QThread;

namespace dj::dbase {

// Starts worker threads of one kind at QThread::LowPriority, at most `slotCount`
// at a time; the rest wait in arrival order until a running one reports that
// it finished. Every thread started through a queue calls finished exactly
// once, as the last step of its run, from its own thread.
class ThreadQueue
{
public:
    explicit ThreadQueue(int slotCount);
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    // The library's queue, which the folder scan starts through.
    static ThreadQueue &database();

    void start(QThread *thread);
    // Hands the caller's slot to the first waiting thread, or frees it.
    void finished(QThread *thread);
    // Takes a thread that waits for its slot out of the line, before it is
    // deleted; false when it was not waiting.
    bool withdraw(QThread *thread);
    int freeSlots() const;

private:
    mutable std::mutex m_lock; // the waiting list and the free slots
    QList<QThread *> m_waiting; // not owned
    int m_freeSlots;
};

} // namespace dj::dbase
