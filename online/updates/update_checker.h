#pragma once

#include "online/updates/news.h"

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;

namespace dj::common {

// The client of the update server. It fetches one XML document, the update
// description ("/download/quavex/quavex.xml" below the about setting
// "update-server"), and answers from it: is there a newer program version
// (and downloads its setup file into the data folder's downloads, where the
// user installs it by hand: nothing downloaded is ever run), does a
// controller have newer firmware, which news page to show, which
// notifications are new.
//
// The server address must be https: the description can point at a file to
// install. An empty or placeholder (example.invalid) address sends nothing at
// all. Every answer is capped (description 1 MiB, pages 2 MiB, the setup its
// announced size or 2 GiB), TLS errors fail the request. Lives in the GUI
// thread and never waits.
class updateChecker : public QObject
{
    Q_OBJECT
public:
    explicit updateChecker(QObject *parent = nullptr);
    ~updateChecker() override;

    void setLanguage(const QString &language);
    QString language() const;

    // The address of the update description; empty when updates are off.
    QUrl descriptionUrl() const;
    // Why updates are off (not configured, or not https), empty when they are on.
    virtual QString configurationProblem() const;

    // Drops the pending request and asks for the update description.
    virtual void checkForUpdates();
    // Emits new_version_found with the newer program version (empty when
    // none), now or once the running description request has been read.
    virtual void checkNewVersion();
    // Kind 0 compares the program with the offered version, kind 1 a
    // controller's firmware; when the offered one is newer its text goes to
    // version and the answer is true.
    virtual bool isNewerVersion(QString &version, int kind, const QString &controller, const QString &firmware);
    VersionInfo pcVersion() const;
    VersionInfo firmwareForController(const QString &controller) const;
    // Emits show_news with the news to show after lastShownId; false when
    // there is none or its page has not arrived yet (it is then shown when it does).
    bool showNews(qint64 lastShownId);
    // Chooses the about page's news, stores it as "news-content" and emits
    // show_last_news, now or when its page arrives.
    void selectNews();
    // The lessons ("tutorix") and help notifications above the given ids.
    virtual QList<Notification> newNotifications(qint64 lessonsId, qint64 helpId) const;
    // Starts downloading the offered setup file; false when none is offered.
    virtual bool downloadSetup();
    // Aborts the pending request, if any.
    virtual void forwardToReply();

    // The program's version text this checker compares with ("4.2.1 build hash").
    void setProgramVersion(const QString &version);

    static constexpr qint64 kDescriptionLimit = 1024 * 1024;
    static constexpr qint64 kPageLimit = 2 * 1024 * 1024;
    static constexpr qint64 kSetupLimit = qint64(2) * 1024 * 1024 * 1024;

signals:
    void new_version_found(QString version);
    void setup_downloaded(QString installerPath);
    void transfer_progress(qint64 received, qint64 total);
    void send_error(QString message);
    void show_news(common::News news);
    void show_last_news(common::News news);

public slots:
    void finishedSlot(QNetworkReply *reply);
    void download_progress(qint64 received, qint64 total);
    void networkError(QNetworkReply::NetworkError error);
    void writeToFile();

private:
    enum class Kind { Description, Page, Setup };

    QNetworkReply *sendRequest(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, bool saveInCache,
                               int loadControl, Kind kind);
    // A news or notification page: only web addresses are fetched; anything
    // else fails at once as a page that did not arrive.
    void requestPage(const QString &address, bool fromCache);
    void parseUpdateXml(const QByteArray &body, bool fromCache);
    void newsReplyFinished(QNetworkReply *reply);
    void newsPageDone(const QString &url, bool ok, const QString &html);
    News findNews(qint64 id) const;
    void writeSetupData(const QByteArray &bytes);
    void finishSetup();
    void dropSetupFile();
    void emitVersionCheck();
    void release(QNetworkReply *reply);

    QNetworkAccessManager *networkManager = nullptr;
    QPointer<QNetworkReply> pendingReply;
    QList<VersionInfo> versions;
    QList<News> news;
    QMap<QString, VersionInfo> firmwares;
    bool versionCheckPending = false;
    std::unique_ptr<QFile> setupFile;
    QString language_ = QStringLiteral("def");
    bool showNewsPending = false;
    bool showLastNewsPending = false;
    qint64 pendingNewsId = -1;
    QList<Notification> notifications;
    QString programVersion;
    QString setupName; // the file name the finished download takes
};

} // namespace dj::common
