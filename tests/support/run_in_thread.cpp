/*
 * Hands a function to the target's thread through a shared pointer and a queued call, and waits
 * until it has run.
 */
#include "tests/support/run_in_thread.h"

#include <QObject>

#include <mutex>

namespace dj::test {

void runInThreadOf(QObject *target, const std::function<void()> &fn)
{
    static std::mutex jobMutex;
    static const std::function<void()> *job = nullptr;
    {
        // Released before the call below, since the target's thread takes the same mutex while
        // this one waits.
        std::lock_guard<std::mutex> lock(jobMutex);
        job = &fn;
    }
    // Blocking keeps fn alive while it runs. The target must live in another thread with a running
    // event loop, or the wait never ends.
    QMetaObject::invokeMethod(
        target,
        [] {
            std::lock_guard<std::mutex> lock(jobMutex);
            (*job)();
        },
        Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> lock(jobMutex);
    job = nullptr;
}

} // namespace dj::test
