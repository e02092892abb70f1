#include "online/updates/update_checker.h"

namespace dj::common {

updateChecker::updateChecker(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<News>("common::News");
    qRegisterMetaType<News>("dj::common::News");
}

void updateChecker::setLanguage(const QString &language)
{
    m_language = language;
}

QString updateChecker::language() const
{
    return m_language;
}

void updateChecker::checkForUpdates(bool) {}

void updateChecker::selectNews() {}

bool updateChecker::showNews(qint64 lastShownId)
{
    if (m_news.html.isEmpty() || m_news.id == lastShownId)
        return false;
    emit show_news(m_news);
    return true;
}

void updateChecker::checkNewVersion()
{
    emit new_version_found(QString());
}

bool updateChecker::isNewerVersion(QString &, int, const QString &, const QString &)
{
    return false;
}

bool updateChecker::downloadSetup()
{
    return false;
}

QList<Notification> updateChecker::newNotifications(qint64, qint64) const
{
    return {};
}

void updateChecker::forwardToReply() {}

} // namespace dj::common
