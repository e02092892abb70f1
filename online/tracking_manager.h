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
    // Hands the pending events on and empties the list.
    void Close();
    QList<Event> pendingEvents() const;

private:
    TrackingManager() = default;

    // Guards both fields, so that events keep the order in which they came.
    mutable std::mutex m_mutex;
    bool m_enabled = false;
    QList<Event> m_pending;
};

} // namespace dj
