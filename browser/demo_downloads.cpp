// The demo catalogue and the download of demo songs.
#include "browser/search_table_model.h"

#include "browser/scan_tracks_folder_worker.h"
#include "browser/track_images.h"
#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "online/usage/tracking_manager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace dj::dbase {
namespace {

// Only the maker's server over TLS serves demos.
bool isSecureAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // Follows redirects but not from https down to http, so the check of the first address is not
    // undone on the way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

bool succeeded(QNetworkReply *reply)
{
    // Without an HTTP answer the attribute is empty and reads as 0, so it fails the range test as
    // well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

// The demo file the path names when it is one plain file name directly in
// the downloaded-demo folder; empty otherwise.
QString downloadedDemoFile(const QString &path)
{
    // The path is rebuilt from the folder and the bare file name and must equal the given path
    // once its dots are resolved. With the folder /demos, /demos/sub/a.mp3 is refused, as it does
    // not lie directly in it.
    const QString folder = common::normalizePath(QDir(common::getDemoPath(true)).absolutePath());
    const QFileInfo file(path);
    const QString local = ScanTracksFolderWorker::demoLocalPath(folder, file.fileName());
    return !local.isEmpty() && local == common::normalizePath(QDir::cleanPath(file.absoluteFilePath())) ? local
                                                                                                      : QString();
}

} // namespace

void SearchTableModel::requestDemoCatalogue()
{
    const QString base =
        settings_manager::instance()->get_value(SETTINGS_BROWSER, QStringLiteral("demo-catalogue-address")).trimmed();
    if (base.isEmpty())
        return;
    const QUrl url(base + QStringLiteral("/download/quavex/quavex.xml"));
    if (!isSecureAddress(url)) {
        qWarning() << "The demo catalogue is fetched over https only; not from" << url.toString();
        return;
    }
    catalogueReply = networkAccess()->get(requestFor(url));
}

QNetworkAccessManager *SearchTableModel::networkAccess()
{
    // Made on first use, so finished is connected once and each reply ends in onNetworkReply.
    if (!network) {
        network = new QNetworkAccessManager(this);
        connect(network, &QNetworkAccessManager::finished, this, &SearchTableModel::onNetworkReply);
    }
    return network;
}

void SearchTableModel::onNetworkReply(QNetworkReply *reply)
{
    if (reply == catalogueReply) {
        // A failed fetch leaves the former catalogue in place.
        if (succeeded(reply))
            demoCatalogue = reply->readAll();
        reply->deleteLater();
        catalogueReply = nullptr;
    } else if (reply == demoReply) {
        finishDemoDownload(reply);
    }
}

// A click toggles: a demo on disk or on its way is deleted, otherwise its download starts. One
// demo download runs at a time, so a click on B while A is loading gives A up.
void SearchTableModel::demoRowClicked(const QUrl &url, const QString &localFile, const QString &label)
{
    const QString local = downloadedDemoFile(localFile);
    if (local.isEmpty()) {
        qWarning() << "A demo is kept in the demo folder only; not at" << localFile;
        return;
    }
    // Has to be worked out before abortDemoDownload clears demoReply. A new file appears under its
    // final name only at the commit, so the file check alone would miss a download on its way.
    const bool downloading = demoReply && demoFile.fileName() == local;
    abortDemoDownload();
    if (downloading || QFileInfo::exists(local)) {
        QFile::remove(local);
        emit sendNotificationWithLabel(QStringLiteral("Demo Delete"), label);
        return;
    }
    if (!isSecureAddress(url)) {
        qWarning() << "Demos are downloaded over https only; not from" << url.toString();
        return;
    }
    QDir().mkpath(QFileInfo(local).absolutePath());
    demoFile.setFileName(local);
    if (!demoFile.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot write the demo" << local << demoFile.errorString();
        return;
    }
    demoReply = networkAccess()->get(requestFor(url));
    // Writes each piece as it arrives, so the whole demo is not held in memory; finishDemoDownload
    // writes the rest and commits.
    connect(demoReply, &QNetworkReply::readyRead, this, [this]() {
        if (demoReply)
            demoFile.write(demoReply->readAll());
    });
    emit sendNotificationWithLabel(QStringLiteral("Demo Download"), label);
    TrackingManager::instance()->logEvent(84, 0, 0, label, QString());
}

void SearchTableModel::finishDemoDownload(QNetworkReply *reply)
{
    const QString local = demoFile.fileName();
    bool saved = false;
    if (succeeded(reply)) {
        demoFile.write(reply->readAll());
        saved = demoFile.commit();
    } else {
        // After cancelWriting, commit discards what was written and closes the file, so that it
        // can be opened for the next demo.
        demoFile.cancelWriting();
        demoFile.commit();
    }
    // The reply is still emitting finished here, so it is deleted later rather than at once.
    reply->deleteLater();
    demoReply = nullptr;
    if (!saved)
        return;
    clearTracks();
    if (folderWorker)
        folderWorker->refreshDemoList();
    trackImages()->setPending(local, false);
}

void SearchTableModel::abortDemoDownload()
{
    QNetworkReply *reply = demoReply;
    if (!reply)
        return;
    // Cleared first, because abort() emits finished at once: onNetworkReply would otherwise take
    // the reply for the current one and run finishDemoDownload on it before the delete below.
    demoReply = nullptr;
    reply->abort();
    delete reply;
    demoFile.cancelWriting();
    demoFile.commit();
}

} // namespace dj::dbase
