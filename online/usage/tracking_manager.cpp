#include "online/usage/tracking_manager.h"

namespace dj {

namespace {

constexpr int kVinylBrakeEvent = 23;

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

void TrackingManager::SetVinylBreakingStart(int pos)
{
    const std::lock_guard lock(m_mutex);
    m_vinylBrakeStart = quint8(pos);
}

void TrackingManager::SetVinylBreakingEnd(int pos)
{
    const std::lock_guard lock(m_mutex);
    m_vinylBrakeEnd = quint8(pos);
}

void TrackingManager::SendVinylBreakEvent()
{
    QString label;
    {
        const std::lock_guard lock(m_mutex);
        if (m_vinylBrakeStart == 0 && m_vinylBrakeEnd == 0)
            return;
        label = QStringLiteral("Start time:%1% End time:%2%").arg(m_vinylBrakeStart).arg(m_vinylBrakeEnd);
    }
    logEvent(kVinylBrakeEvent, 0, 0, label, QString());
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
