#pragma once

#include <QList>
#include <QString>

#include <mutex>

namespace dj {

// Usage events. Tracking is off until the user allows it; while it is off
// nothing is recorded. Any thread may log: the shutdown logs from the
// controller's own thread while the window still does from the GUI thread.
class TrackingManager
{
public:
    struct Event
    {
        int code = 0;
        int deck = 0;
        int beat = 0;
        QString label;
        QString value;
    };

    // The tracker, created on first use.
    static TrackingManager *instance();
    static void destroyInstance();

    void setEnabled(bool enabled);
    void logEvent(int code, int deck, int beat, const QString &label, const QString &value);
    // The braking slider positions the deck page last showed (kept as 8-bit
    // values), and the event that reports them when either is not 0.
    void SetVinylBreakingStart(int pos);
    void SetVinylBreakingEnd(int pos);
    void SendVinylBreakEvent();
    // Hands the pending events on and empties the list.
    void Close();
    QList<Event> pendingEvents() const;

private:
    TrackingManager() = default;

    // Guards both fields, so that events keep the order in which they came.
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    QList<Event> m_pending;
    quint8 m_vinylBrakeStart = 0;
    quint8 m_vinylBrakeEnd = 0;
};

} // namespace dj
