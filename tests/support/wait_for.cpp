/*
 * Polls a condition while turning the calling thread's event loop, so queued signals arrive during
 * the wait; the signal wait is the same poll over the spy's count.
 */
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <chrono>
#include <thread>

namespace dj::test {

int patienceMs()
{
    // The thread checker runs the code many times slower.
#if defined(__SANITIZE_THREAD__)
    return 300000;
#else
    return 120000;
#endif
}

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < patienceMs()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Asked once more, since the condition may have come true during the last sleep.
    return done();
}

bool waitForSignals(QSignalSpy &spy, int count)
{
    return waitFor([&] { return spy.count() >= count; });
}

} // namespace dj::test
