/*
 * Checks that a queue runs no more threads than it has slots, hands a finished thread's slot to a
 * waiting one, and forgets a thread that was withdrawn. The test threads block on a semaphore
 * until released and report to the queue from inside run(), so a test decides when a slot changes
 * hands. Once wait() on a thread returns, the queue has already dealt with its finish.
 */
#include "dbase/thread_queue.h"
#include "tests/support/wait_for.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace dj::dbase {
namespace {

// Runs until released, then reports to its queue as its last step.
class QueuedThread : public QThread
{
public:
    explicit QueuedThread(ThreadQueue &queue) : m_queue(queue) {}
    ~QueuedThread() override
    {
        // Lets a thread still blocked in run() leave, since destroying a running QThread aborts
        // the program. A surplus release does no harm, and wait() returns at once for a thread
        // that never started.
        release();
        wait();
    }
    bool waitUntilRunning() { return m_running.tryAcquire(1, test::patienceMs()); }
    void release() { m_leave.release(); }
    // Starts at -1, which is no QThread priority, and is set before m_running is released, so it
    // can be read after waitUntilRunning().
    std::atomic<int> priorityInRun{-1};

protected:
    void run() override
    {
        priorityInRun = priority();
        m_running.release();
        m_leave.acquire();
        m_queue.finished(this);
    }

private:
    ThreadQueue &m_queue;
    QSemaphore m_running;
    QSemaphore m_leave;
};

TEST(ThreadQueue, AThreadBeyondTheSlotsWaitsUntilOneFinishesAndThenTakesItsSlot)
{
    // Declared before the threads and so destroyed after them, because they call it as they end.
    ThreadQueue queue(10);
    std::vector<std::unique_ptr<QueuedThread>> threads;
    for (int i = 0; i < 11; ++i) {
        threads.push_back(std::make_unique<QueuedThread>(queue));
        queue.start(threads.back().get());
    }
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(threads[i]->waitUntilRunning());
    EXPECT_EQ(queue.freeSlots(), 0);
    EXPECT_FALSE(threads[10]->isRunning());

    threads[3]->release();
    ASSERT_TRUE(threads[10]->waitUntilRunning());
    EXPECT_EQ(threads[10]->priorityInRun, QThread::LowPriority);
    EXPECT_EQ(threads[0]->priorityInRun, QThread::LowPriority);
    EXPECT_EQ(queue.freeSlots(), 0) << "the slot passed on without being counted free";

    for (auto &thread : threads) {
        thread->release();
        ASSERT_TRUE(thread->wait(10000));
    }
    // Eleven finishes, one of which passed its slot on, leave ten free.
    EXPECT_EQ(queue.freeSlots(), 10) << "each finish with nobody waiting frees a slot";
}

TEST(ThreadQueue, AWithdrawnThreadIsNotStartedByTheNextFinish)
{
    ThreadQueue queue(1);
    QueuedThread first(queue);
    QueuedThread second(queue);
    queue.start(&first);
    queue.start(&second);
    ASSERT_TRUE(first.waitUntilRunning());
    // Must come before first is released, or its finish could already start the second thread.
    EXPECT_TRUE(queue.withdraw(&second));
    EXPECT_FALSE(queue.withdraw(&second));
    first.release();
    ASSERT_TRUE(first.wait(test::patienceMs()));
    EXPECT_FALSE(second.isRunning());
    // Tells a thread that never ran from one that ran and ended, which isRunning() alone cannot.
    EXPECT_FALSE(second.isFinished());
    EXPECT_EQ(queue.freeSlots(), 1);
}

} // namespace
} // namespace dj::dbase
