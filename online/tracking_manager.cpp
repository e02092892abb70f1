#include "online/tracking_manager.h"

namespace dj {

namespace {

TrackingManager *s_instance = nullptr;

} // namespace

TrackingManager *TrackingManager::instance()
{
    if (!s_instance)
        s_instance = new TrackingManager;
    return s_instance;
}

void TrackingManager::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

void TrackingManager::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

void TrackingManager::logEvent(int code, int deck, int beat, const QString &label, const QString &value)
{
    if (m_enabled)
        m_pending.append({code, deck, beat, label, value});
}

void TrackingManager::Close()
{
    m_pending.clear();
}

QList<TrackingManager::Event> TrackingManager::pendingEvents() const
{
    return m_pending;
}

} // namespace dj
