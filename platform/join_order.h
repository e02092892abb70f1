#pragma once

// Shows ThreadSanitizer that a QThread's work happened before what its joiner
// does after QThread::wait(). Qt's join is its own and not instrumented, so
// without this the checker sees the thread still running while its object is
// read or freed. The thread calls ended() as its last act, the joiner calls
// joined() after the wait; a standard mutex, which the checker follows,
// carries the order. Costs one uncontended lock on each side.

#include <mutex>

namespace dj::platform {

class JoinOrder
{
public:
    void ended() { const std::lock_guard<std::mutex> lock(m_mutex); }
    void joined() { const std::lock_guard<std::mutex> lock(m_mutex); }

private:
    std::mutex m_mutex;
};

} // namespace dj::platform
