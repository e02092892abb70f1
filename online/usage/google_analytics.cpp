#include "online/usage/google_analytics.h"

namespace dj {

googleAnalytics *googleAnalytics::instance()
{
    static googleAnalytics *const client = new googleAnalytics();
    return client;
}

void googleAnalytics::setScreen(QString)
{
}

void googleAnalytics::setNotification(QString)
{
}

void googleAnalytics::setNotificationWithLabel(QString, QString)
{
}

} // namespace dj
