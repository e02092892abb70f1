#pragma once

#include <QObject>
#include <QString>

namespace dj {

// The analytics client: screen and event hits. Created on first use in the
// GUI thread; other threads reach its slots through queued connections.
class googleAnalytics : public QObject
{
    Q_OBJECT
public:
    static googleAnalytics *instance();

    // While disabled (from the start) no hit is sent.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

public slots:
    void setScreen(QString screen);
    void setNotification(QString notification);
    void setNotificationWithLabel(QString notification, QString label);

private:
    googleAnalytics() = default;

    bool m_enabled = false;
};

} // namespace dj
