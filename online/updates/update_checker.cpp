/*
 * Fetches an XML description of offered versions, news, firmware and notifications, keeps it in
 * memory and answers questions about it. A check sends one request; finishedSlot() sorts the
 * answers by kind and content type, and a parsed description sets off further requests for the
 * pages it names. Those pages fill in entries already held in the lists, which can release
 * displays that were waiting. A setup download uses the same request path but is written to disk
 * as it arrives. pendingReply follows a description or setup request; page requests are not
 * tracked there.
 */
#include "online/updates/update_checker.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "common/xml_document.h"
#include "online/net/log_redactor.h"
#include "online/net/service_connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QSslError>

namespace dj::common {

namespace {

const char kServerKey[] = "update-server";
const char kServerPlaceholder[] = "https://updates.example.invalid";
const char kDescriptionPath[] = "/download/quavex/quavex.xml";
// Times are written and read back with this one pattern, both spaces included. A stored time that
// no longer fits it parses as invalid, and the check is then sent without If-Modified-Since.
const char kTimeFormat[] = "yyyy-MM-dd  HH:mm:ss";
constexpr qint64 kCacheSize = 10485760;
const char kKindProperty[] = "quavex-kind";
const char kLimitProperty[] = "quavex-limit";

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Matches on a part of the header, so "application/octet-stream" passes with or without parameters
// after it.
bool isSetupType(const QString &contentType)
{
    return contentType.contains(QLatin1String("x-msdownload"), Qt::CaseInsensitive)
           || contentType.contains(QLatin1String("octet-stream"), Qt::CaseInsensitive);
}

// Missing, malformed and overflowing numbers all give 0, which stands for no announced size or no
// id.
qint64 decimal(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// Looks at direct children only. found tells a missing element from one that is present but empty.
QString childText(const QDomElement &element, const char *name, bool *found = nullptr)
{
    const QDomElement child = element.firstChildElement(QLatin1String(name));
    if (found)
        *found = !child.isNull();
    return child.isNull() ? QString() : child.text();
}

QStringList versionParts(const QString &text)
{
    return text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// A file name taken from a downloaded address: no folders, no "..", never
// empty, never hidden.
QString safeFileName(const QUrl &url)
{
    QString name = QFileInfo(url.path()).fileName();
    name.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    // The dots go last, since taking out a separator can bring one to the front. An address whose
    // path ends in "/" has no file name and gets the fixed one.
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("quavex-setup") : name;
}

// The first name of the folder that no file has yet: name, "base (1).ext", ...
QString freeName(const QDir &folder, const QString &name)
{
    // The split is at the last dot, so a taken "quavex-2.1.exe" becomes "quavex-2.1 (1).exe".
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = name;
    // A leftover ".part" file blocks its name too, so a new download does not collide with an
    // interrupted one.
    for (int n = 1; QFileInfo::exists(folder.filePath(candidate))
                    || QFileInfo::exists(folder.filePath(candidate + QStringLiteral(".part")));
         ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
    return candidate;
}

} // namespace

updateChecker::updateChecker(QObject *parent)
    : QObject(parent)
    , programVersion(QCoreApplication::applicationVersion())
{
    // Registered under both spellings, so that a queued signal finds the type whichever way its
    // argument is written.
    qRegisterMetaType<News>("common::News");
    qRegisterMetaType<News>("dj::common::News");
    settings_manager *store = settings_manager::instance();
    // Gives the key a value in the settings when it has none. configurationProblem() rejects this
    // host, so no check is sent until the value is changed.
    if (store->get_value(SETTINGS_ABOUT, QLatin1String(kServerKey)).isEmpty())
        store->set_value(SETTINGS_ABOUT, QLatin1String(kServerKey), QLatin1String(kServerPlaceholder));
}

updateChecker::~updateChecker()
{
    // abort() can run networkError() before it returns, and that sets pendingReply to null; the
    // delete below then does nothing. The manager goes last because it owns the replies it
    // created.
    if (pendingReply)
        pendingReply->abort();
    delete pendingReply.data();
    setupFile.reset();
    delete networkManager;
}

void updateChecker::setLanguage(const QString &language)
{
    language_ = language;
}

QString updateChecker::language() const
{
    return language_;
}

void updateChecker::setProgramVersion(const QString &version)
{
    programVersion = version;
}

// Empty while configurationProblem() has something to report, which is how checkForUpdates()
// learns not to send. A folder in the base is kept: a base ending in "/a/" leads to
// "/a/download/quavex/quavex.xml".
QUrl updateChecker::descriptionUrl() const
{
    if (!configurationProblem().isEmpty())
        return QUrl();
    const QString root = settings_manager::instance()->get_value(SETTINGS_ABOUT, QLatin1String(kServerKey));
    const QUrl base(root.trimmed());
    return QUrl(base.toString(QUrl::StripTrailingSlash) + QLatin1String(kDescriptionPath));
}

// Returns a translated reason, or an empty string when a check may be sent. An http address passes
// the first test and is turned down by the second, so it gets a message of its own.
QString updateChecker::configurationProblem() const
{
    const QString root = settings_manager::instance()->get_value(SETTINGS_ABOUT, QLatin1String(kServerKey)).trimmed();
    const QUrl base(root);
    const QString host = base.host().toLower();
    if (root.isEmpty() || !isWebAddress(base) || host == QLatin1String("example.invalid")
        || host.endsWith(QLatin1String(".example.invalid")))
        return tr("Updates are not configured.");
    if (base.scheme() != QLatin1String("https"))
        return tr("Updates are off: the update server must be reached over https.");
    return QString();
}

// Starts a GET and ties two things to the reply: its kind, which later decides how the answer may
// be used, and a size limit. The caller chooses whether the reply becomes pendingReply.
QNetworkReply *updateChecker::sendRequest(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                                          bool saveInCache, int loadControl, Kind kind)
{
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        auto *cache = new QNetworkDiskCache(this);
        cache->setCacheDirectory(normalizePath(getAppDataPath() + QDir::separator() + QStringLiteral("cache")));
        cache->setMaximumCacheSize(kCacheSize);
        networkManager->setCache(cache);
        connect(networkManager, &QNetworkAccessManager::finished, this, &updateChecker::finishedSlot);
        connect(networkManager, &QNetworkAccessManager::sslErrors, this,
                [](QNetworkReply *reply, const QList<QSslError> &errors) {
                    // Never ignored: the request fails with the handshake.
                    for (const QSslError &error : errors)
                        qWarning().noquote() << "update checker: ssl error:" << error.errorString() << "-"
                                             << net::redactedUrl(reply->url());
                });
    }
    QNetworkRequest request(url);
    net::applyRequestPolicy(request);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, saveInCache);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, loadControl);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = networkManager->get(request);
    // For a setup file the announced size is itself the limit. With 1000 bytes announced, byte
    // 1001 ends the download here, while a file of 900 bytes is turned down in finishSetup().
    const qint64 limit = kind == Kind::Description ? kDescriptionLimit
                         : kind == Kind::Page      ? kPageLimit
                         : pcVersion().size > 0    ? pcVersion().size
                                                   : kSetupLimit;
    reply->setProperty(kKindProperty, int(kind));
    reply->setProperty(kLimitProperty, limit);
    connect(reply, &QNetworkReply::errorOccurred, this, &updateChecker::networkError);
    // Larger answers are refused before they are held: by their announced
    // length, else as soon as more has come than may.
    const auto refuseLarger = [reply, limit](qint64 size) {
        // Several signals lead here for one reply; once it has been aborted it no longer runs, so
        // a refusal is logged once.
        if (size <= limit || !reply->isRunning())
            return;
        qWarning().noquote() << "update checker: answer too large (" << size << "bytes ) from"
                             << net::redactedUrl(reply->url());
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseLarger] {
        // Without a Content-Length header this yields 0 and passes, which leaves an oversized
        // answer to the two checks on received bytes below.
        refuseLarger(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [refuseLarger](qint64 received, qint64) {
        refuseLarger(received);
    });
    // Progress reports are spaced out in time; what waits to be read is not.
    connect(reply, &QNetworkReply::readyRead, this, [reply, refuseLarger] { refuseLarger(reply->bytesAvailable()); });
    return reply;
}

// Called from within the reply's own signal, so the deletion must wait for the event loop.
// pendingReply is cleared at once, since the object lives on until then.
void updateChecker::release(QNetworkReply *reply)
{
    reply->deleteLater();
    if (pendingReply == reply)
        pendingReply = nullptr;
}

// Gives up a request that is still pending and asks for the description anew. The request is
// conditional once a time is stored: a server with nothing newer answers 304, and finishedSlot()
// then turns to the cache.
void updateChecker::checkForUpdates()
{
    if (pendingReply) {
        pendingReply->deleteLater();
        pendingReply = nullptr;
    }
    const QUrl url = descriptionUrl();
    if (url.isEmpty()) {
        qInfo().noquote() << "update checker:" << configurationProblem() << "No request sent.";
        return;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    const QString last = settings_manager::instance()->get_value(SETTINGS_GENERAL, QStringLiteral("last-update"));
    if (!last.isEmpty()) {
        QDateTime time = QDateTime::fromString(last, QLatin1String(kTimeFormat));
        // The stored text names no zone and is parsed as local time. This relabels it as UTC
        // without shifting the hours, which matches how finishedSlot() wrote it.
        time.setTimeSpec(Qt::UTC);
        // HTTP dates need English day and month names whatever the user's language is, hence the C
        // locale.
        if (time.isValid())
            headers.append({"If-Modified-Since",
                            QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1()});
    }
    pendingReply = sendRequest(url, headers, true, QNetworkRequest::AlwaysNetwork, Kind::Description);
}

// Receives each finished request of the manager, failed ones included. A successful answer is
// routed by its content type, with the kind as a further condition for XML and setup files. Each
// path releases the reply once.
void updateChecker::finishedSlot(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    const auto kind = Kind(reply->property(kKindProperty).toInt());
    qDebug() << "update checker: status" << status;

    // The description has not changed, so the same address is asked again, now without
    // If-Modified-Since and with the cache preferred; if the cache has no copy, the full document
    // comes from the network. versionCheckPending stays set and is served when that answer is
    // parsed.
    if (status == 304 && !fromCache && reply->error() == QNetworkReply::NoError) {
        sendRequest(reply->url(), {}, true, QNetworkRequest::PreferCache, Kind::Description);
        release(reply);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "update checker: request failed:" << reply->error();
        // If the failed reply was a news page, this removes its entry, so that the other news stop
        // waiting for it. An address that belongs to no entry removes nothing.
        newsReplyFinished(reply);
        release(reply);
        return;
    }

    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (reply->bytesAvailable() > 0) {
        // A description can point at a file to install: only one that came
        // over https is read.
        if (contentType.contains(QLatin1String("xml"), Qt::CaseInsensitive) && kind != Kind::Setup
            && reply->url().scheme() == QLatin1String("https")) {
            // A cached copy must not move the time: it does not show when the server last sent a
            // description, and the next If-Modified-Since is built from this value.
            if (!fromCache)
                settings_manager::instance()->set_value(
                    SETTINGS_GENERAL, QStringLiteral("last-update"),
                    QDateTime::currentDateTimeUtc().toString(QLatin1String(kTimeFormat)));
            const bool running = pendingReply == reply;
            if (running)
                pendingReply = nullptr; // read: the version check need not wait for it
            parseUpdateXml(reply->readAll(), fromCache);
            if (versionCheckPending) {
                versionCheckPending = false;
                checkNewVersion();
            }
        } else if (isSetupType(contentType)) {
            // Only the download the user asked for writes a file.
            if (kind == Kind::Setup)
                writeSetupData(reply->readAll());
            else
                qWarning().noquote() << "update checker: unexpected download from" << net::redactedUrl(reply->url())
                                     << "dropped";
        } else if (contentType.contains(QLatin1String("text/html"), Qt::CaseInsensitive)) {
            // A notification whose text is this address takes the page, and its text then no
            // longer equals the address. A second answer for the same address therefore goes on to
            // the next such notification, or to the news when none is left.
            const QString url = reply->url().toString();
            bool taken = false;
            for (Notification &entry : notifications) {
                if (entry.text.compare(url, Qt::CaseInsensitive) == 0) {
                    entry.text = QString::fromUtf8(reply->readAll());
                    taken = true;
                    break;
                }
            }
            if (!taken)
                newsReplyFinished(reply);
        }
    }
    // This stands outside the test for unread bytes, because writeToFile() may already have taken
    // them all by the time the request finishes.
    if (kind == Kind::Setup && isSetupType(contentType) && setupFile)
        finishSetup();
    release(reply);
}

void updateChecker::newsReplyFinished(QNetworkReply *reply)
{
    const bool ok = reply->error() == QNetworkReply::NoError;
    newsPageDone(reply->url().toString(), ok, ok ? QString::fromUtf8(reply->readAll()) : QString());
}

// Settles one page address: each entry with that address gets the text, or is removed if the page
// failed. Once no entry has a null html, the displays put off by selectNews() and showNews() are
// tried again.
void updateChecker::newsPageDone(const QString &url, bool ok, const QString &html)
{
    // Runs backwards because removeAt() shifts the entries behind the removed one.
    for (int i = news.size() - 1; i >= 0; --i) {
        if (news.at(i).htmlUrl.compare(url, Qt::CaseInsensitive) != 0)
            continue;
        // A null html means that the page is still awaited, so a page without text is stored as
        // empty but not null.
        if (ok)
            news[i].html = html.isNull() ? QLatin1String("") : html;
        else
            news.removeAt(i);
    }
    for (const News &entry : qAsConst(news))
        if (entry.html.isNull())
            return;
    if (showLastNewsPending)
        selectNews();
    if (showNewsPending) {
        // Looked up afresh, since the entry that showNews() found may have been removed along with
        // its failed page.
        const News entry = findNews(pendingNewsId);
        if (entry.id > 0 && !entry.html.isNull()) {
            showNewsPending = false;
            emit show_news(entry);
        }
    }
}

// fromCache tells where the description came from. Pages named by a cached description may come
// from the cache too; those of a fresh one are loaded from the network again.
void updateChecker::requestPage(const QString &address, bool fromCache)
{
    const QUrl url(address);
    if (!isWebAddress(url)) {
        qWarning().noquote() << "update checker: not a web page, not fetched:" << net::redactedText(address);
        // As a page that failed, once the caller's walk is over.
        QMetaObject::invokeMethod(
            this, [this, address] { newsPageDone(address, false, QString()); }, Qt::QueuedConnection);
        return;
    }
    sendRequest(url, {}, true, fromCache ? QNetworkRequest::PreferCache : QNetworkRequest::AlwaysNetwork, Kind::Page);
}

// Rebuilds the lists from one description and then requests the pages it names. A missing child
// element is logged, but a version or news entry is kept all the same, with that field empty or 0.
void updateChecker::parseUpdateXml(const QByteArray &body, bool fromCache)
{
    if (body.isEmpty())
        return;
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!setXmlContent(document, body, &message, &line, &column)) {
        qDebug() << "Failed to load update XML"
                 << "line" << line << "column" << column << "error:" << message;
        return;
    }

    // Reached only with well-formed XML, so an empty or broken answer leaves the earlier lists in
    // force.
    versions.clear();
    const QDomNodeList versionElements = document.elementsByTagName(QStringLiteral("version"));
    for (int i = 0; i < versionElements.size(); ++i) {
        const QDomElement element = versionElements.at(i).toElement();
        VersionInfo entry;
        entry.soft = element.attribute(QStringLiteral("soft"));
        entry.os = element.attribute(QStringLiteral("os"));
        bool found = false;
        entry.number = childText(element, "number", &found);
        if (!found)
            qDebug() << "Update xml parse error";
        entry.file = childText(element, "file", &found);
        if (!found)
            qDebug() << "Update xml parse error";
        entry.size = decimal(childText(element, "size", &found));
        if (!found)
            qDebug() << "Update xml parse error";
        versions.append(entry);
    }

    news.clear();
    QStringList pages;
    const QDomNodeList newsElements = document.elementsByTagName(QStringLiteral("news_v2"));
    for (int i = 0; i < newsElements.size(); ++i) {
        const QDomElement element = newsElements.at(i).toElement();
        News entry;
        entry.id = decimal(element.attribute(QStringLiteral("id")));
        entry.language = element.attribute(QStringLiteral("language"));
        // An empty language must not stay: contains("") is true for any user language, so
        // selectNews() would take the entry for an exact match and prefer it to the default ones.
        if (entry.language.isEmpty())
            entry.language = QStringLiteral("default");
        bool found = false;
        entry.htmlUrl = childText(element, "html", &found);
        if (found)
            pages.append(entry.htmlUrl);
        else
            qDebug() << "Update xml parse error";
        news.append(entry);
    }

    // Unlike versions and news, the firmware list survives a description that lacks its table. The
    // notifications below are treated the same way.
    const QDomElement firmwareTable = document.elementsByTagName(QStringLiteral("firmwares")).at(0).toElement();
    if (!firmwareTable.isNull()) {
        firmwares.clear();
        const QDomNodeList controllers = firmwareTable.elementsByTagName(QStringLiteral("controller"));
        for (int i = 0; i < controllers.size(); ++i) {
            const QDomElement element = controllers.at(i).toElement();
            VersionInfo entry;
            entry.number = childText(element, "firmware");
            entry.webURL = childText(element, "webURL");
            entry.file = childText(element, "downloadURL");
            // Names are stored in upper case, and the lookups convert theirs likewise, so the case
            // of a controller's name does not matter. A repeated name replaces the earlier entry.
            firmwares.insert(element.attribute(QStringLiteral("name")).toUpper(), entry);
        }
    }

    const QDomElement notificationList = document.elementsByTagName(QStringLiteral("notifications")).at(0).toElement();
    QStringList notificationPages;
    if (!notificationList.isNull()) {
        notifications.clear();
        const QDomNodeList targets = notificationList.elementsByTagName(QStringLiteral("target"));
        for (int i = 0; i < targets.size(); ++i) {
            const QDomElement element = targets.at(i).toElement();
            bool found = false;
            Notification entry;
            entry.text = childText(element, "text", &found);
            if (!found)
                continue;
            entry.target = element.attribute(QStringLiteral("name"));
            entry.id = decimal(element.attribute(QStringLiteral("id")));
            notifications.append(entry);
            // A text without a space is tried as an address. A one-word message such as "Hello" is
            // therefore passed on too, but requestPage() refuses it, and the entry keeps its text.
            if (!entry.text.isEmpty() && !entry.text.contains(QLatin1Char(' ')))
                notificationPages.append(entry.text);
        }
    }
    // Sent once both lists are filled, because the answers are matched against their entries by
    // address.
    for (const QString &page : qAsConst(pages))
        requestPage(page, fromCache);
    for (const QString &page : qAsConst(notificationPages))
        requestPage(page, fromCache);
}

// Returns the first entry in list order that suits the language and has another id than the given
// one; ids are not compared by size. An entry for "en" suits a user language of "en_US", since it
// only has to be contained in it, in the same case.
News updateChecker::findNews(qint64 id) const
{
    for (const News &entry : news)
        if ((entry.language.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0
             || language_.contains(entry.language))
            && entry.id != id)
            return entry;
    return News();
}

// Returns true only if the news was shown at once. If the page is still on its way, the request is
// remembered with lastShownId, and newsPageDone() emits show_news later.
bool updateChecker::showNews(qint64 lastShownId)
{
    const News entry = findNews(lastShownId);
    if (entry.id <= 0)
        return false;
    if (entry.html.isNull()) {
        showNewsPending = true;
        pendingNewsId = lastShownId;
        return false;
    }
    showNewsPending = false;
    emit show_news(entry);
    return true;
}

// Picks the news for the user's language, or else the first default one. If there is none, or its
// page has not arrived, the flag makes newsPageDone() call this again.
void updateChecker::selectNews()
{
    News chosen;
    for (const News &entry : qAsConst(news)) {
        if (entry.language.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) {
            // Null address and id 0 together mean that nothing is chosen yet, so a later default
            // entry does not replace the first.
            if (chosen.id == 0 && chosen.htmlUrl.isNull())
                chosen = entry;
        } else if (language_.contains(entry.language)) {
            chosen = entry;
            break;
        }
    }
    if (chosen.html.isNull()) {
        showLastNewsPending = true;
        return;
    }
    showLastNewsPending = false;
    // Percent-encoding leaves plain ASCII, so the Latin-1 conversion loses nothing: "<p>" is
    // stored as "%3Cp%3E".
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("news-content"),
                                            QString::fromLatin1(QUrl::toPercentEncoding(chosen.html)));
    emit show_last_news(chosen);
}

// Each target is measured against its own last seen id, and only greater ones count: with helpId
// 5, a help entry with id 5 is left out and one with id 6 is returned. Other targets are ignored.
QList<Notification> updateChecker::newNotifications(qint64 lessonsId, qint64 helpId) const
{
    QList<Notification> found;
    for (const Notification &entry : notifications)
        if ((entry.target == QLatin1String("tutorix") && entry.id > lessonsId)
            || (entry.target == QLatin1String("help") && entry.id > helpId))
            found.append(entry);
    return found;
}

// Answers through new_version_found, either at once or, while a request is running, after
// finishedSlot() has parsed a description.
void updateChecker::checkNewVersion()
{
    if (pendingReply && pendingReply->isRunning()) {
        versionCheckPending = true;
        return;
    }
    emitVersionCheck();
}

// The signal is sent in either case; an empty version tells the receiver that nothing newer is
// known.
void updateChecker::emitVersionCheck()
{
    QString version;
    // Before the first request the network counts as not reachable.
    if (networkManager)
        isNewerVersion(version, 0, QString(), QString());
    emit new_version_found(version);
}

// Compares dotted numbers from left to right; the first differing pair decides. Kind 0 compares
// the program with the offered PC version, kind 1 the given firmware with the controller's entry,
// and other kinds give false. version is written only when the result is true.
bool updateChecker::isNewerVersion(QString &version, int kind, const QString &controller, const QString &firmware)
{
    QStringList installed;
    QString offered;
    if (kind == 0) {
        QString text = programVersion;
        text.replace(QLatin1String("build"), QLatin1String("."));
        installed = versionParts(text);
        if (!installed.isEmpty())
            installed.removeLast();
        offered = pcVersion().number;
    } else if (kind == 1) {
        installed = versionParts(firmware);
        const auto entry = firmwares.constFind(controller.toUpper());
        if (entry == firmwares.constEnd())
            return false;
        offered = entry->number;
    } else {
        return false;
    }
    // The shorter list is filled up with zeros, so "2.1" and "2.1.0" count as equal. An empty
    // offered text becomes all zeros and is never newer.
    QStringList offeredParts = versionParts(offered);
    while (offeredParts.size() < installed.size())
        offeredParts.append(QStringLiteral("0"));
    while (installed.size() < offeredParts.size())
        installed.append(QStringLiteral("0"));
    for (int i = 0; i < offeredParts.size(); ++i) {
        bool offeredOk = false;
        bool installedOk = false;
        const qint64 a = offeredParts.at(i).trimmed().toLongLong(&offeredOk);
        const qint64 b = installed.at(i).trimmed().toLongLong(&installedOk);
        // A pair with a part that is not a number decides nothing, and the comparison moves on to
        // the next one.
        if (!offeredOk || !installedOk)
            continue;
        if (a > b) {
            version = offered;
            return true;
        }
        if (a < b)
            return false;
    }
    return false;
}

// Without a "PC" entry the result is an empty record, so callers test its fields: an empty file
// means nothing to download, size 0 means no size to check against.
VersionInfo updateChecker::pcVersion() const
{
    for (const VersionInfo &entry : versions)
        if (entry.os == QLatin1String("PC"))
            return entry;
    return VersionInfo();
}

VersionInfo updateChecker::firmwareForController(const QString &controller) const
{
    return firmwares.value(controller.toUpper());
}

// True means that the request was sent, not that the file has arrived. The outcome follows as
// setup_downloaded or send_error.
bool updateChecker::downloadSetup()
{
    const VersionInfo offered = pcVersion();
    if (offered.file.isEmpty())
        return false;
    const QUrl url(offered.file);
    // What the user is asked to install comes over a checked connection only.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qWarning().noquote() << "update checker: setup address refused (https only):" << net::redactedUrl(url);
        return false;
    }
    // The previous file object has to go first, since writeSetupData() would append to one that is
    // still open.
    dropSetupFile();
    setupName = safeFileName(url);
    if (pendingReply)
        pendingReply->deleteLater();
    pendingReply = sendRequest(url, {}, false, QNetworkRequest::AlwaysNetwork, Kind::Setup);
    connect(pendingReply, &QNetworkReply::downloadProgress, this, &updateChecker::download_progress);
    // Connected after the size check that sendRequest() put on the same signal, and Qt runs slots
    // in order of connection. If that check aborts the reply, networkError() has cleared
    // pendingReply before this slot runs, and the refused bytes are not written.
    connect(pendingReply, &QNetworkReply::readyRead, this, &updateChecker::writeToFile);
    return true;
}

void updateChecker::writeToFile()
{
    // pendingReply may have been replaced since the signal was connected, so the kind is checked
    // before its bytes go into the setup file.
    if (pendingReply && Kind(pendingReply->property(kKindProperty).toInt()) == Kind::Setup)
        writeSetupData(pendingReply->readAll());
}

// Opens the file when the first bytes arrive, so a download that fails before that leaves nothing
// on disk. The free name is also chosen at this point, not when the download starts.
void updateChecker::writeSetupData(const QByteArray &bytes)
{
    if (!setupFile || !setupFile->isOpen()) {
        const QDir folder(normalizePath(getAppDataPath() + QStringLiteral("/downloads")));
        folder.mkpath(QStringLiteral("."));
        setupName = freeName(folder, setupName);
        setupFile = std::make_unique<QFile>(folder.filePath(setupName + QStringLiteral(".part")));
        // NewOnly makes the opening fail if a file of that name has appeared since freeName()
        // looked.
        if (!setupFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            qWarning().noquote() << "update checker: cannot write" << setupFile->fileName() << setupFile->errorString();
            emit send_error(tr("Download interrupted"));
            return;
        }
    }
    setupFile->write(bytes);
}

// Turns the finished ".part" file into the setup file. The final name is given only after the size
// check, so a file that fails it keeps the ".part" ending.
void updateChecker::finishSetup()
{
    // Closing flushes buffered bytes, so the size read below is that of the whole file.
    setupFile->close();
    const qint64 announced = pcVersion().size;
    const qint64 written = setupFile->size();
    if (announced > 0 && written != announced) {
        qWarning().noquote() << "update checker: the setup file has" << written << "bytes, not" << announced;
        setupFile.reset();
        emit send_error(tr("Download interrupted"));
        return;
    }
    const QString partPath = setupFile->fileName();
    const QString finalPath = partPath.left(partPath.size() - int(qstrlen(".part")));
    if (QFileInfo::exists(finalPath) || !QFile::rename(partPath, finalPath)) {
        qWarning().noquote() << "update checker: cannot name the setup file" << finalPath;
        setupFile.reset();
        emit send_error(tr("Download interrupted"));
        return;
    }
    // The static rename() works on paths and leaves this object with the old name. setFileName()
    // needs a closed file, which the close() above provides.
    setupFile->setFileName(finalPath);
    emit setup_downloaded(QFileInfo(finalPath).absoluteFilePath());
}

void updateChecker::dropSetupFile()
{
    if (setupFile && setupFile->isOpen())
        setupFile->close();
    setupFile.reset();
}

void updateChecker::download_progress(qint64 received, qint64 total)
{
    // Qt reports the received bytes as the total once a download of
    // unannounced size ends: that is no announced size either.
    const auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply && !reply->header(QNetworkRequest::ContentLengthHeader).isValid())
        return;
    // Qt passes -1 as the total while the size is unknown, so this test drops such reports too.
    if (total >= received)
        emit transfer_progress(received, total);
}

// Qt emits errorOccurred before finished, so finishedSlot() still receives the same reply
// afterwards and releases it; a second deleteLater() does no harm.
void updateChecker::networkError(QNetworkReply::NetworkError error)
{
    qDebug() << "update checker: network error" << error;
    const auto *failed = qobject_cast<QNetworkReply *>(sender());
    const bool setupFailed = failed && Kind(failed->property(kKindProperty).toInt()) == Kind::Setup;
    if (pendingReply) {
        pendingReply->deleteLater();
        pendingReply = nullptr;
    }
    // Also a download refused before its first byte ends interrupted.
    if (setupFile || setupFailed) {
        // The partial file stays, under its ".part" name.
        dropSetupFile();
        emit send_error(tr("Download interrupted"));
    }
}

// Cancels the pending request, if there is one. The abort comes back through networkError(), which
// for a setup download closes the file and emits send_error.
void updateChecker::forwardToReply()
{
    if (pendingReply)
        pendingReply->abort();
}

} // namespace dj::common
