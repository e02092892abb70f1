#pragma once

#include "tests/support/wait_for.h"

#include <QSemaphore>

namespace dj::test {

// Holds a worker thread at one point until the test lets it go on.
class WorkerGate
{
public:
    // In the worker: reports its arrival and waits for open().
    void hold()
    {
        m_arrived.release();
        m_open.acquire();
    }
    // In the test: whether the worker arrived within the tests' patience.
    bool waitUntilHeld() { return m_arrived.tryAcquire(1, patienceMs()); }
    void open() { m_open.release(); }

private:
    QSemaphore m_arrived;
    QSemaphore m_open;
};

} // namespace dj::test
