/*
 * Fetches a Qobuz track into the cache, with one worker per download running in the downloader's
 * own thread. GetFile() starts a worker or, when the track is already on its way for another deck,
 * joins the shared table of waiters. The worker asks for a signed file address, collects the bytes
 * in memory or, past a limit, in a file, registers the track and reports once. SafeCleanupWorker()
 * takes that outcome back in the downloader's thread, passes it to the waiters and emits
 * fileReady, with code 0 or 1 for a track and 2 for a failure.
 */
#include "online/qobuz/qobuz_track_downloader.h"

#include "common/settings_manager.h"
#include "online/net/log_redactor.h"
#include "online/net/reply_timeout.h"
#include "online/net/service_connection.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/qobuz/qobuz_manager.h"
#include "online/qobuz/qobuz_session.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

const QString kCachePrefix = QStringLiteral("QOBUZ~");
// Downloads up to this size stay in memory; past it they go to the cache file.
constexpr qint64 kMemoryModeBytes = 40 * 1024 * 1024;
constexpr qint64 kDefaultMaxDownloadMiB = 500;
constexpr int kDefaultStallMs = 10000;
constexpr int kStallTickMs = 500;
constexpr int kSweepIntervalMs = 60 * 1000;

// An empty, non-numeric, zero or negative setting gives the fallback, so "0" does not switch a
// limit off.
qint64 connectNumber(const char *key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = dj::settings_manager::instance()->get_value(SETTINGS_CONNECT, QLatin1String(key)).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// An error text of Qt names the whole address, whose query may be signed.
QString withoutQueries(const QString &text)
{
    // Keeps an address up to its first '?' or '#' and cuts from there to the next white space.
    static const QRegularExpression query(QStringLiteral("(https?://[^\\s?#]*)[?#]\\S*"));
    QString plain = text;
    plain.replace(query, QStringLiteral("\\1"));
    return dj::net::redactedText(plain);
}

// The downloads under way, by track id, with the decks waiting for their
// outcome. Downloaders of every deck share it.
struct Waiter
{
    QOBUZTrackDownloader *downloader;
    short deckIndex;
};

std::mutex &inFlightMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by inFlightMutex().
QHash<QString, QList<Waiter>> &inFlight()
{
    static QHash<QString, QList<Waiter>> table;
    return table;
}

// True when the track is being downloaded already: the downloader then
// waits for that outcome. Otherwise the track counts as under way.
bool joinDownload(const QString &trackID, QOBUZTrackDownloader *downloader, short deckIndex)
{
    // Lookup and insert share one lock, so of two decks asking at once only one starts the
    // download. A caller that gets false must see to finishDownload(), or later callers would wait
    // forever.
    std::lock_guard<std::mutex> lock(inFlightMutex());
    const auto running = inFlight().find(trackID);
    if (running == inFlight().end()) {
        inFlight().insert(trackID, {});
        return false;
    }
    running->append({downloader, deckIndex});
    return true;
}

// Hands the outcome to every downloader waiting for the track. Posted under
// the lock, so that a waiter cannot be destroyed in between.
void finishDownload(const QString &trackID, const QString &result, uint error, int format)
{
    std::lock_guard<std::mutex> lock(inFlightMutex());
    // take() removes the track, so the next request for it starts anew. The slot is called by
    // name: the argument types must match its signature, or the call fails at run time.
    for (const Waiter &waiter : inFlight().take(trackID))
        QMetaObject::invokeMethod(waiter.downloader, "SafeCleanupWorker", Qt::QueuedConnection, Q_ARG(QString, result),
                                  Q_ARG(short, waiter.deckIndex), Q_ARG(uint, error), Q_ARG(int, format));
}

// Removes the downloader only as a waiter; the track it downloads itself stays in the table until
// finishDownload().
void leaveDownloads(const QOBUZTrackDownloader *downloader)
{
    std::lock_guard<std::mutex> lock(inFlightMutex());
    for (QList<Waiter> &waiters : inFlight())
        waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                     [downloader](const Waiter &w) { return w.downloader == downloader; }),
                      waiters.end());
}

} // namespace

// The downloader ---------------------------------------------------------------------

QOBUZTrackDownloader::QOBUZTrackDownloader(QObject *parent)
    : QObject(parent)
{
    thread.setObjectName(QStringLiteral("Qobuz download"));
    // The cache's unopened entries expire even while nothing is downloaded.
    auto *sweeper = new QTimer;
    // The timer has no parent, since an object with one cannot change threads, and the thread's
    // own signal starts it, as a timer must be started in the thread it lives in. With one sweep a
    // minute, an unopened entry goes about 30 to 31 minutes after it was registered.
    sweeper->setInterval(kSweepIntervalMs);
    connect(sweeper, &QTimer::timeout, sweeper, [] { sweepQobuzCache(QDateTime::currentMSecsSinceEpoch()); });
    sweeper->moveToThread(&thread);
    connect(&thread, &QThread::started, sweeper, qOverload<>(&QTimer::start));
    connect(&thread, &QThread::finished, sweeper, &QObject::deleteLater);
    thread.start(QThread::InheritPriority);
}

QOBUZTrackDownloader::~QOBUZTrackDownloader()
{
    // The order matters: first this object stops waiting, so no outcome is posted to it; then the
    // decks waiting for its own download are told that it failed; last the thread is ended and
    // waited for, because destroying a running QThread aborts the program.
    leaveDownloads(this);
    if (!m_ownTrack.isEmpty())
        finishDownload(m_ownTrack, tr("Track download automatically aborted. Do you have Internet Connection now ?"), 2, 0);
    thread.quit();
    thread.wait();
}

void QOBUZTrackDownloader::GetFile(QString trackID, short deckIndex, int preferedTrackFormat)
{
    if (!currentQobuzSession()->loggedIn) {
        emit fileReady(tr("Qobuz Track cannot be played without user authentication !"), deckIndex, 2, 0);
        return;
    }
    if (busy) {
        qDebug() << "Already downloading ! Ignoring this download command...";
        return;
    }
    // The id becomes part of a file name, so it is checked before use: "12/3" is refused for its
    // slash.
    if (!isQobuzCacheName(kCachePrefix + trackID)) {
        qWarning() << "A Qobuz track id that names no track was asked for on deck" << deckIndex;
        emit fileReady(tr("Track download request error !"), deckIndex, 2, 0);
        return;
    }
    // Set for a waiting deck too, and cleared in SafeCleanupWorker(): until the outcome arrives,
    // further requests return above without a signal.
    busy = true;
    if (joinDownload(trackID, this, deckIndex)) {
        qDebug().noquote() << "Qobuz track" << trackID << "is downloading for another deck: deck" << deckIndex
                           << "waits for it";
        return;
    }
    // Set only when this downloader runs the transfer; a waiter leaves it empty, so
    // SafeCleanupWorker() does not finish a download of another deck.
    m_ownTrack = trackID;
    auto *worker = new QOBUZTrackDownloadWorker(preferedTrackFormat);
    connect(this, &QOBUZTrackDownloader::startDownload, worker, &QOBUZTrackDownloadWorker::DownloadFile);
    connect(worker, &QOBUZTrackDownloadWorker::downloadReady, this, &QOBUZTrackDownloader::SafeCleanupWorker);
    connect(worker, &QOBUZTrackDownloadWorker::notifyDownloaded, this, &QOBUZTrackDownloader::ReceivedDownloadProgress);
    worker->moveToThread(&thread);
    // A worker still running at the end goes with the thread.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    // The worker now lives in another thread, so this is posted to it, and a call already posted
    // survives the disconnect below.
    emit startDownload(trackID, deckIndex);
    // Only this worker hears this request: a next one has a worker of its own.
    disconnect(this, &QOBUZTrackDownloader::startDownload, worker, nullptr);
}

void QOBUZTrackDownloader::SafeCleanupWorker(QString result, short deckIndex, uint error, int fileFormat)
{
    if (deckIndex == -1)
        return;
    // busy and the shared table are settled before fileReady goes out, so a receiver may call
    // GetFile() at once, even for the same track.
    busy = false;
    if (!m_ownTrack.isEmpty()) {
        finishDownload(m_ownTrack, result, error, fileFormat);
        m_ownTrack.clear();
    }
    emit fileReady(result, deckIndex, error, fileFormat);
}

void QOBUZTrackDownloader::ReceivedDownloadProgress(int percent, int channel)
{
    emit sendDownloadProgress(percent, channel);
}

// The worker -------------------------------------------------------------------------

QOBUZTrackDownloadWorker::QOBUZTrackDownloadWorker(int format)
    : format(format)
{
}

QOBUZTrackDownloadWorker::~QOBUZTrackDownloadWorker()
{
    // Ended with its thread before an outcome: nothing half-written stays.
    if (file.isOpen())
        file.remove();
}

QString QOBUZTrackDownloadWorker::fileUrlTarget(const QString &trackID, int &format, quint32 ts, const QString &appId,
                                                const QString &appSecret)
{
    // Changes the caller's format too, so the extension and the format reported later agree with
    // the request.
    if (format != 5 && format != 6 && format != 7 && format != 27)
        format = 5;
    const QString stamp = QString::number(ts);
    // The signed text has no separators and a fixed order: format 27, track 123 and time 1000 give
    // "trackgetFileUrlformat_id27track_id1231000" plus the secret. The query must carry the same
    // three values.
    const QString signature = qobuzMd5(QStringLiteral("trackgetFileUrlformat_id") + QString::number(format)
                                       + QStringLiteral("track_id") + trackID + stamp + appSecret);
    return QStringLiteral("/track/getFileUrl?track_id=") + percentEncoded(trackID) + QStringLiteral("&format_id=")
           + QString::number(format) + QStringLiteral("&app_id=") + percentEncoded(appId)
           + QStringLiteral("&request_ts=") + stamp + QStringLiteral("&request_sig=") + signature;
}

void QOBUZTrackDownloadWorker::DownloadFile(QString trackID, short deckIndex)
{
    this->deckIndex = deckIndex;
    cacheName = kCachePrefix + trackID;
    getFileUrl(trackID);
}

void QOBUZTrackDownloadWorker::getFileUrl(const QString &trackID)
{
    m_api = std::make_unique<dj::net::ServiceConnection>(
        QStringLiteral("Qobuz"), QLatin1String(kQobuzApiBaseKey),
        QStringList{QLatin1String(kQobuzAppIdKey), QLatin1String(kQobuzAppSecretKey)});
    const QString appId = qobuzAppId();
    dj::net::ServiceCall call;
    call.target = fileUrlTarget(trackID, format, quint32(QDateTime::currentSecsSinceEpoch()), appId, qobuzAppSecret());
    call.headers = {{"X-User-Auth-Token", currentQobuzSession()->userAuthToken.toUtf8()},
                    {"X-App-Id", appId.toUtf8()},
                    {"User-Agent", qobuzUserAgent()}};
    m_api->send(call, [this](const dj::net::ServiceAnswer &answer) { receivedFileUrl(answer); });
}

void QOBUZTrackDownloadWorker::receivedFileUrl(const dj::net::ServiceAnswer &answer)
{
    if (!answer.ok) {
        qWarning().noquote() << QStringLiteral("Network error on QOBUZ FILE URL RETRIEVAL ! Error ") + QString::number(answer.error)
                                    + QStringLiteral(" : ") + answer.errorText;
        // The manager lives in the GUI thread and this runs in the worker's, so the call is
        // queued.
        if (answer.status == 401)
            QMetaObject::invokeMethod(QOBUZManager::instance(), &QOBUZManager::sessionRejected, Qt::QueuedConnection);
        report(tr("Track download request error !"), 2);
        return;
    }
    // The address is signed for this download: it is not logged.
    const QUrl address(answer.json.object().value(QStringLiteral("url")).toString());
    if (!address.isValid() || address.host().isEmpty()
        || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        qWarning() << "The Qobuz answer names no file address to download";
        report(tr("Track download request error !"), 2);
        return;
    }
    // A track that is in the cache by now needs no transfer. This result is the bare cache name,
    // without the extension that a finished transfer adds.
    if (isQobuzFileCached(cacheName)) {
        report(cacheName, 0);
        return;
    }
    startTransfer(address.toString(QUrl::FullyEncoded));
}

void QOBUZTrackDownloadWorker::startTransfer(const QString &address)
{
    m_address = address;
    // In bytes: the default of 500 MiB gives 524288000.
    m_limit = connectNumber("QBZ-max-download-MiB", kDefaultMaxDownloadMiB) * 1024 * 1024;
    downloaded = 0;
    m_transfers = new QNetworkAccessManager(this);
    // The errors are only logged; as nothing ignores them, the transfer fails and
    // transferFinished() reports it.
    connect(m_transfers, &QNetworkAccessManager::sslErrors, this, [](QNetworkReply *, const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qWarning().noquote() << "ssl error: Qobuz download:" << error.errorString();
    });
    QNetworkRequest request{QUrl(address)};
    dj::net::applyRequestPolicy(request);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("User-Agent", qobuzUserAgent());
    reply = m_transfers->get(request);
    new ReplyTimeout(reply, kStallTickMs, int(connectNumber("QBZ-download-stall-ms", kDefaultStallMs)),
                     [this] { return m_total; });
    connect(reply, &QNetworkReply::metaDataChanged, this, &QOBUZTrackDownloadWorker::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &QOBUZTrackDownloadWorker::PushDownloadedBytesToFile);
    connect(reply, &QNetworkReply::downloadProgress, this, &QOBUZTrackDownloadWorker::GetDownloadedPercent);
    connect(reply, &QNetworkReply::finished, this, &QOBUZTrackDownloadWorker::transferFinished);
}

// Stops a file that is too long before all its bytes arrive. An answer without a length reads as 0
// and passes here; the running count in PushDownloadedBytesToFile() then catches it.
void QOBUZTrackDownloadWorker::onMetaData()
{
    if (reply && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_limit)
        abortTransfer(Abort::TooLong);
}

void QOBUZTrackDownloadWorker::PushDownloadedBytesToFile()
{
    if (!reply || m_abort != Abort::None)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    m_total += chunk.size();
    if (m_total > m_limit) {
        abortTransfer(Abort::TooLong);
        return;
    }
    if (!fileMode) {
        try {
            received += chunk;
            if (received.size() <= kMemoryModeBytes)
                return;
            if (!switchToFile())
                abortTransfer(Abort::FileFailed);
            // switchToFile() wrote all of `received`, this chunk included, so going on to the
            // write below would store it twice.
            return;
        } catch (const std::bad_alloc &) {
            // Memory ran out: the rest goes to the file.
            if (!switchToFile()) {
                abortTransfer(Abort::FileFailed);
                return;
            }
        }
    }
    if (file.write(chunk) != chunk.size())
        abortTransfer(Abort::FileFailed);
}

bool QOBUZTrackDownloadWorker::switchToFile()
{
    // Set before anything can fail, so that transferFinished() removes the partial file. The
    // ".part" ending keeps an unfinished download from passing for a cached track.
    fileMode = true;
    QDir().mkpath(qobuzCacheFolder());
    file.setFileName(qobuzCacheFolder() + QLatin1Char('/') + cacheName + QStringLiteral(".part"));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(received) == received.size();
    received.clear();
    return written;
}

void QOBUZTrackDownloadWorker::GetDownloadedPercent(qint64 elapsed, qint64 total)
{
    // A total the server did not announce is negative.
    if (total < elapsed || total <= 0)
        return;
    // `downloaded` holds the last percentage told, so a signal goes out only when the whole number
    // grows: 1.5 of 4 million bytes gives 37, and 1.51 million is still 37 and stays silent.
    const int percent = int(float(elapsed) / float(total) * 100.0f);
    if (percent <= downloaded)
        return;
    downloaded = percent;
    qDebug().nospace().noquote() << "Downloaded : " << percent << "%";
    emit notifyDownloaded(percent, deckIndex);
}

void QOBUZTrackDownloadWorker::abortTransfer(Abort why)
{
    // The first reason wins, and it is set before abort(), which emits finished() at once:
    // transferFinished() runs inside that call and must find it. Afterwards `reply` can be null,
    // so callers return without using it.
    if (m_abort == Abort::None)
        m_abort = why;
    if (reply)
        reply->abort();
}

void QOBUZTrackDownloadWorker::transferFinished()
{
    if (!reply || m_reported)
        return;
    if (m_abort == Abort::None && reply->error() == QNetworkReply::NoError)
        PushDownloadedBytesToFile(); // the last bytes
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    // m_abort is tested again because taking the last bytes can pass the limit or fail to write,
    // although the reply itself ended well.
    if (m_abort != Abort::None || reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        failure = failureText();
    reply->deleteLater();
    reply = nullptr;
    if (failure.isEmpty() && !registerDownload())
        failure = tr("The downloaded Qobuz track cannot be kept in the cache.");
    if (!failure.isEmpty()) {
        if (fileMode)
            file.remove();
        received.clear();
        qWarning().noquote() << "Qobuz track download failed:" << failure;
        report(failure, 2);
        return;
    }
    // The extension belongs to the report only: track 123 in format 5 gives "QOBUZ~123.mp3", while
    // the cache knows it as "QOBUZ~123". Code 1 still means a kept track, one whose address
    // contains "sample".
    const QString reported = cacheName + (format == 5 ? QStringLiteral(".mp3") : QStringLiteral(".flac"));
    report(reported, m_address.contains(QLatin1String("sample")) ? 1 : 0);
}

// Reads `reply`, so it must run before transferFinished() clears it. The worker's own reasons come
// first because abort() also leaves OperationCanceledError; past them, that error means an abort
// that abortTransfer() did not start.
QString QOBUZTrackDownloadWorker::failureText() const
{
    if (m_abort == Abort::TooLong)
        return tr("Qobuz files longer than 15 min are not allowed.");
    if (m_abort == Abort::FileFailed)
        return tr("The downloaded Qobuz track cannot be kept in the cache.");
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return tr("Track download automatically aborted. Do you have Internet Connection now ?");
    const QString why = reply->error() != QNetworkReply::NoError
                            ? withoutQueries(reply->errorString())
                            : QStringLiteral("the server answered %1").arg(
                                  reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    return QStringLiteral("Network error ") + QString::number(int(reply->error())) + QStringLiteral(" : ") + why;
}

bool QOBUZTrackDownloadWorker::registerDownload()
{
    const QString target = qobuzCacheFolder() + QLatin1Char('/') + cacheName;
    QobuzCacheEntry entry;
    if (!fileMode) {
        entry.setMemoryEntry(cacheName, received.constData(), received.size(), false);
        // A refusal can mean that the track is registered already, which counts as success, or
        // that memory has no room; isQobuzFileCached() tells the two apart.
        if (registerQobuzCachedFile(cacheName, entry) || isQobuzFileCached(cacheName)) {
            received.clear();
            return true;
        }
        // No room left in memory: the track is kept in its file instead.
        QDir().mkpath(qobuzCacheFolder());
        // QSaveFile puts the bytes under the final name only on commit(), so a failed write leaves
        // no half file there.
        QSaveFile saved(target);
        const bool written = saved.open(QIODevice::WriteOnly) && saved.write(received) == received.size() && saved.commit();
        received.clear();
        if (!written)
            return false;
    } else {
        // Buffered bytes may fail to reach the file only now, for example on a full disk.
        if (!file.flush())
            return false;
        file.close();
        // QFile::rename() fails when the target exists, so an older file of that name goes first.
        QFile::remove(target);
        if (!QFile::rename(file.fileName(), target)) {
            QFile::remove(file.fileName());
            return false;
        }
    }
    entry.setFileEntry(cacheName);
    if (registerQobuzCachedFile(cacheName, entry) || isQobuzFileCached(cacheName))
        return true;
    // No entry refers to the file, so no release or sweep would delete it.
    QFile::remove(target);
    return false;
}

void QOBUZTrackDownloadWorker::report(const QString &result, uint error)
{
    if (m_reported)
        return;
    m_reported = true;
    emit downloadReady(result, short(deckIndex), error, format);
    // Not a plain delete, as this can run inside a callback of m_api or a signal of the reply, and
    // the worker owns both connections.
    deleteLater();
}
