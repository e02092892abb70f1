#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dj::dbase {

// Holds back the lookups of other threads while the library loads on a
// thread of its own, so that none of them sees a half-loaded library.
class LoadGate
{
public:
    // Before the load starts: lookups wait from now on.
    void close();
    // On the loading thread, whose own lookups pass.
    void enterAsLoader();
    // The load ended: waiting lookups go on.
    void open();
    // Returns once no load runs; at once on the loading thread.
    void wait() const;
    bool isOpen() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_opened;
    bool m_closed = false;
    std::thread::id m_loader;
};

} // namespace dj::dbase
