#pragma once

// A thread of its own that runs errands one after another, each for a
// receiver, and runs each errand's answer in the receiver's thread: work
// that takes too long for the thread that asks (opening a track file,
// building a time-stretcher) without a wait there. An answer never reaches a
// receiver that cancelled or was deleted meanwhile; it is destroyed unrun
// then, so what it holds lets go of itself.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace dj::common {

class ErrandThread
{
public:
    using Answer = std::function<void()>;
    // Runs on the errand thread; returns what then runs in the receiver's thread.
    using Errand = std::function<Answer()>;

    ErrandThread() = default;
    // Drops the errands not begun; waits for the one running.
    ~ErrandThread();
    ErrandThread(const ErrandThread &) = delete;
    ErrandThread &operator=(const ErrandThread &) = delete;

    // Any thread. The thread starts with an errand and ends when none is left.
    // An errand that answers nothing (an empty Answer) may have a null receiver.
    void order(QObject *receiver, Errand errand);
    // Any thread, before receiver goes: drops its errands; returns once none
    // of their answers can reach it any more and what the dropped ones held
    // is let go.
    void cancel(QObject *receiver);

private:
    struct Order
    {
        QObject *receiver;
        Errand errand;
    };

    void run();

    std::mutex m_lock;
    std::condition_variable m_wake; // an errand or the thread finished
    std::deque<Order> m_orders;
    QObject *m_running = nullptr; // the receiver of the errand running
    bool m_runningCancelled = false;
    bool m_stopping = false;
    // The thread runs detached while errands are left; its end is this flag's fall.
    bool m_threadRunning = false;
};

} // namespace dj::common
