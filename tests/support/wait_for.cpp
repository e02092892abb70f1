#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace dj::test {

namespace {

// The thread checker runs the code many times slower; a busy machine slows it further.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 kPatienceMs = 60000;
#else
constexpr qint64 kPatienceMs = 30000;
#endif

} // namespace

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

} // namespace dj::test
