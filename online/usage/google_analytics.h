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

public slots:
    void setScreen(QString screen);
    void setNotification(QString notification);
    void setNotificationWithLabel(QString notification, QString label);

private:
    googleAnalytics() = default;
};

} // namespace dj
