/*
 * Fetches a picture over the network and turns it into a JPEG file, blocking its caller in a
 * nested event loop while Qt delivers the reply's signals. setTrackInfo must come before fetch,
 * because the file name is built from its values when the reply finishes. Data gathers in
 * m_received, and the finished handler decodes and stores it. m_error is both the result text and
 * the stop flag: once it is set, no more data is kept and nothing is written.
 */
#include "dbase/cover_image_fetcher.h"

#include "dbase/cover_image_reading.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace dj {

namespace {

// A sixth redirect ends the reply with an error, which onFinishedCover then reports.
constexpr int MaxRedirects = 5;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// An address for the log: without user information and query, which may hold keys.
QString loggable(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

} // namespace

CoverImageFetcher::CoverImageFetcher() : m_manager(new QNetworkAccessManager(this)) {}

CoverImageFetcher::~CoverImageFetcher() = default;

QString CoverImageFetcher::coverKey(const QString &album, const QString &artist)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(album.toLower().toUtf8() + artist.toLower().toUtf8(), QCryptographicHash::Md5)
            .toHex());
}

QString CoverImageFetcher::coverFilePath(const QString &folder, const QString &album, const QString &artist)
{
    return QDir(folder).filePath(coverKey(album, artist) + QLatin1String(".jpg"));
}

bool CoverImageFetcher::isFetchable(const QString &address)
{
    return isWebAddress(QUrl(address, QUrl::TolerantMode));
}

// The values are read when the reply finishes, so a change during the wait would alter where the
// picture goes.
void CoverImageFetcher::setTrackInfo(const QString &artist, const QString &album, const QString &folder)
{
    m_artist = artist;
    m_album = album;
    m_folder = folder;
}

void CoverImageFetcher::setTimeLimit(int milliseconds)
{
    m_timeLimit = milliseconds;
}

QString CoverImageFetcher::errorText() const
{
    return m_error;
}

bool CoverImageFetcher::fetch(const QString &url)
{
    // Both are reset because one fetcher can serve several fetches; an old error would make
    // onReadyRead drop the new data.
    m_received.clear();
    m_error.clear();
    const QUrl address(url, QUrl::TolerantMode);
    if (!isWebAddress(address)) {
        fail(QStringLiteral("Cover address refused, only http and https are fetched: ") + loggable(address));
        return false;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    QNetworkReply *reply = m_manager->get(request);
    // A reply refused while its signals run is aborted at its next data.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // A reply without this header gives 0 and passes here, so the byte count in onReadyRead
        // has to enforce the limit as well.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxCoverBytes)
            fail(QStringLiteral("Cover download refused, it is larger than 10 MiB"));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (isWebAddress(target)) {
            // Under the user-verified policy the reply follows a redirect only after this signal,
            // so each hop has its scheme checked first.
            emit reply->redirectAllowed();
            return;
        }
        fail(QStringLiteral("Cover download refused a redirect to ") + loggable(target));
        // Queued so that the abort runs from the event loop, after the reply has finished emitting
        // redirected.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    connect(reply, &QNetworkReply::finished, this, &CoverImageFetcher::onFinishedCover);
    // A reply already finished would never wake the loop. onFinishedCover was connected before the
    // loop's quit, so the file is written or the error set by the time the wait ends.
    if (reply->isFinished() || waitForSignal(reply, SIGNAL(finished()), m_timeLimit))
        return true;
    // Disconnected first, since abort emits finished and onFinishedCover would record the
    // cancellation instead of the timeout.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    fail(QStringLiteral("Cover download took longer than %1 ms: ").arg(m_timeLimit) + loggable(address));
    return false;
}

void CoverImageFetcher::onReadyRead(QNetworkReply *reply)
{
    if (m_error.isEmpty()) {
        // Reads at most one byte past the limit: with 10485760 bytes held it asks for 1 more,
        // which is enough to prove the picture too large.
        m_received += reply->read(MaxCoverBytes + 1 - m_received.size());
        if (m_received.size() > MaxCoverBytes)
            fail(QStringLiteral("Cover download stopped, it is larger than 10 MiB"));
    }
    if (!m_error.isEmpty() && reply->isRunning())
        reply->abort(); // finished follows at once
}

void CoverImageFetcher::fail(const QString &error)
{
    // The first reason stays, so errors that follow from an abort don't hide its cause.
    if (!m_error.isEmpty())
        return;
    m_error = error;
    qWarning().noquote() << error;
}

void CoverImageFetcher::onFinishedCover()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    // Collects what is still unread; the reply no longer runs, so this call cannot abort it.
    onReadyRead(reply);
    if (!m_error.isEmpty())
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("Cover download failed: ") + reply->errorString());
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        fail(QStringLiteral("Cover download failed with HTTP status %1").arg(status));
        return;
    }
    QString decodeError;
    const QImage image = decodeCoverImage(m_received, &decodeError);
    if (image.isNull()) {
        fail(QStringLiteral("Cover download is no usable picture: ") + decodeError);
        return;
    }
    // Written whole or not at all: a half file would be taken for the cover.
    QSaveFile file(coverFilePath(m_folder, m_album, m_artist));
    // If any step fails, commit does not take effect and an earlier cover file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPG") || !file.commit())
        fail(QStringLiteral("Cover file could not be written: ") + file.fileName() + QLatin1String(" - ")
                          + file.errorString());
}

bool CoverImageFetcher::waitForSignal(QObject *sender, const char *signal, int milliseconds)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(sender, signal, &loop, SLOT(quit()));
    timer.start(milliseconds);
    loop.exec();
    // A single-shot timer is inactive once it has fired, so an active one means the signal ended
    // the loop.
    return timer.isActive();
}

} // namespace dj
