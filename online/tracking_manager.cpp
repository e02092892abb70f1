/*
 * Records usage events in memory while tracking is enabled. One mutex covers the creation and
 * deletion of the shared object, a second one inside it covers the flag and the list.
 */
#include "online/tracking_manager.h"

namespace dj {

namespace {

std::mutex s_instanceMutex;
TrackingManager *s_instance = nullptr;

} // namespace

TrackingManager *TrackingManager::instance()
{
    const std::lock_guard lock(s_instanceMutex);
    if (!s_instance)
        s_instance = new TrackingManager;
    return s_instance;
}

void TrackingManager::destroyInstance()
{
    const std::lock_guard lock(s_instanceMutex);
    delete s_instance;
    // With the pointer reset, the next instance() call builds a fresh tracker, disabled and with
    // an empty list.
    s_instance = nullptr;
}

void TrackingManager::setEnabled(bool enabled)
{
    const std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

void TrackingManager::logEvent(int code, int deck, int beat, const QString &label, const QString &value)
{
    const std::lock_guard lock(m_mutex);
    if (m_enabled)
        m_pending.append({code, deck, beat, label, value});
}

void TrackingManager::Close()
{
    const std::lock_guard lock(m_mutex);
    m_pending.clear();
}

QList<TrackingManager::Event> TrackingManager::pendingEvents() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

} // namespace dj
