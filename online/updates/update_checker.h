#pragma once

#include "online/updates/news.h"

#include <QList>
#include <QObject>
#include <QString>

namespace dj::common {

// The update, news and firmware checker. For now no update server is
// configured: a check finds no newer version and no news.
class updateChecker : public QObject
{
    Q_OBJECT
public:
    explicit updateChecker(QObject *parent = nullptr);
    ~updateChecker() override = default;

    // The language news are picked in.
    void setLanguage(const QString &language);
    QString language() const;
    // Requests the update description; unforced checks may send the time of
    // the last check.
    virtual void checkForUpdates(bool forced);
    // Picks the news entry of the language, else the default one.
    void selectNews();
    // Emits show_news with the picked entry when its id differs from lastShownId.
    bool showNews(qint64 lastShownId);
    // Emits new_version_found with the newer version (empty when none), or
    // marks the check pending while the request runs.
    virtual void checkNewVersion();
    // Kind 0 compares the program with the offered software, kind 1 the
    // controller's firmware; when the offered one is newer its version text
    // goes to version and the answer is true.
    virtual bool isNewerVersion(QString &version, int kind, const QString &controller, const QString &firmware);
    // Starts downloading the offered setup file; false when none is offered.
    // The file is only ever kept, never run.
    virtual bool downloadSetup();
    // The lessons ("tutorix") and help notifications above the given ids;
    // none while no update description has been read.
    virtual QList<Notification> newNotifications(qint64 lessonsId, qint64 helpId) const;
    // Lets a pending request run on; TLS errors stay refused.
    virtual void forwardToReply();

signals:
    void new_version_found(QString version);
    void show_news(dj::common::News news);
    void setup_downloaded(QString installerPath);
    void transfer_progress(qint64 received, qint64 total);
    void send_error(QString message);
    void show_last_news(dj::common::News news);

private:
    QString m_language;
    News m_news;
};

} // namespace dj::common
