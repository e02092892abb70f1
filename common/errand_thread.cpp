#include "common/errand_thread.h"

#include <QMetaObject>

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

namespace dj::common {

namespace {

// Qt hands a posted answer over under locks the thread checker cannot see
// (Debian's Qt is not built for it): passing this lock on both sides, the
// errand thread after making the answer and the receiver before running or
// dropping it, shows it the hand-over.
void passHandOver()
{
    static std::mutex *const lock = new std::mutex;
    const std::lock_guard<std::mutex> passed(*lock);
}

// An answer in Qt's queue.
class Delivery
{
public:
    explicit Delivery(ErrandThread::Answer answer) : m_answer(std::move(answer)) { passHandOver(); }
    Delivery(Delivery &&other) noexcept : m_answer(std::exchange(other.m_answer, nullptr)) {}
    Delivery &operator=(Delivery &&) = delete;
    ~Delivery()
    {
        if (!m_answer)
            return;
        passHandOver();
        m_answer = nullptr;
    }

    void operator()()
    {
        passHandOver();
        std::exchange(m_answer, nullptr)();
    }

private:
    ErrandThread::Answer m_answer;
};

} // namespace

ErrandThread::~ErrandThread()
{
    std::deque<Order> dropped;
    std::unique_lock<std::mutex> lock(m_lock);
    m_stopping = true;
    dropped.swap(m_orders);
    m_wake.wait(lock, [this] { return !m_threadRunning; });
}

void ErrandThread::order(QObject *receiver, Errand errand)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_orders.push_back(Order{receiver, std::move(errand)});
        if (!m_threadRunning) {
            m_threadRunning = true;
            std::thread([this] { run(); }).detach();
        }
    }
}

void ErrandThread::cancel(QObject *receiver)
{
    std::deque<Order> dropped;
    std::unique_lock<std::mutex> lock(m_lock);
    const auto theirs = std::stable_partition(m_orders.begin(), m_orders.end(),
                                              [receiver](const Order &order) { return order.receiver != receiver; });
    std::move(theirs, m_orders.end(), std::back_inserter(dropped));
    m_orders.erase(theirs, m_orders.end());
    // An errand of theirs that runs finishes without answering.
    if (m_running == receiver)
        m_runningCancelled = true;
    m_wake.wait(lock, [&] { return m_running != receiver; });
    lock.unlock();
}

void ErrandThread::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping && !m_orders.empty()) {
        Order order = std::move(m_orders.front());
        m_orders.pop_front();
        m_running = order.receiver;
        lock.unlock();
        Answer answer = order.errand();
        order.errand = nullptr;
        lock.lock();
        // Posted under the lock: cancel() waits for it, so the receiver lives until the post is queued;
        // Qt drops the call (and the answer) when the receiver is deleted before it runs.
        if (answer && !m_runningCancelled) {
            QMetaObject::invokeMethod(order.receiver, Delivery(std::move(answer)), Qt::QueuedConnection);
        } else {
            // What a cancelled answer holds lets go before cancel() returns, outside the lock.
            lock.unlock();
            answer = nullptr;
            lock.lock();
        }
        m_running = nullptr;
        m_runningCancelled = false;
        m_wake.notify_all();
    }
    m_threadRunning = false;
    m_wake.notify_all();
}

} // namespace dj::common
