/*
 * One mutex guards a closed flag and the loading thread's id, and wait() sleeps until either lets
 * the caller pass. enterAsLoader must follow close, which clears the id, or the loader would block
 * on its own lookups.
 */
#include "dbase/load_gate.h"

namespace dj::dbase {

void LoadGate::close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_loader = {};
}

void LoadGate::enterAsLoader()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_loader = std::this_thread::get_id();
}

void LoadGate::open()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = false;
        m_loader = {};
    }
    m_opened.notify_all();
}

void LoadGate::wait() const
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_opened.wait(lock, [this] { return !m_closed || m_loader == std::this_thread::get_id(); });
}

bool LoadGate::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_closed;
}

} // namespace dj::dbase
