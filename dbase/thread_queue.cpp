/*
 * Counts free slots and keeps the waiting line under one mutex, so that a slot passes from a
 * finishing thread straight to the next in line.
 */
#include "dbase/thread_queue.h"

#include <QThread>

namespace dj::dbase {

ThreadQueue::ThreadQueue(int slotCount) : m_freeSlots(slotCount) {}

ThreadQueue &ThreadQueue::database()
{
    static ThreadQueue queue(10);
    return queue;
}

void ThreadQueue::start(QThread *thread)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_freeSlots > 0) {
        thread->start(QThread::LowPriority);
        --m_freeSlots;
    } else {
        m_waiting.append(thread);
    }
}

void ThreadQueue::finished(QThread *)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // With a thread waiting, the count stays unchanged: the slot changes hands without becoming
    // free, so a start call cannot take it first.
    if (m_waiting.isEmpty())
        ++m_freeSlots;
    else
        m_waiting.takeFirst()->start(QThread::LowPriority);
}

bool ThreadQueue::withdraw(QThread *thread)
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_waiting.removeOne(thread);
}

int ThreadQueue::freeSlots() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_freeSlots;
}

} // namespace dj::dbase
