#pragma once

// A deck's Qobuz downloads: the track's file address asked of the service,
// the file downloaded into the download cache, the outcome passed on to the
// engine. Each download runs in a worker on the downloader's own thread,
// without waiting anywhere: every step goes on when its answer comes.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace dj::net {
class ServiceConnection;
struct ServiceAnswer;
} // namespace dj::net

// The outcome of a download (fileReady, downloadReady): error 0 with the
// track's name (+ ".mp3" or ".flac" when downloaded, bare when the cache held
// it), 1 with the name when the file is only a preview, 2 with a message.
class QOBUZTrackDownloader : public QObject
{
    Q_OBJECT
public:
    explicit QOBUZTrackDownloader(QObject *parent = nullptr);
    ~QOBUZTrackDownloader() override;

    // From the start of a download (or of waiting for another deck's
    // download of the same track) until its outcome is passed on.
    bool isBusy() const { return busy; }

public slots:
    // Downloads the track for the deck (channel 1-4). Answered once through
    // fileReady, except while busy: then the request is dropped. A track
    // another deck is downloading is not fetched twice: this deck gets the
    // outcome of that download.
    void GetFile(QString trackID, short deckIndex, int preferedTrackFormat);

signals:
    void startDownload(QString trackID, short deckIndex);
    void fileReady(QString result, short deckIndex, uint error, int format);
    void sendDownloadProgress(int percent, int channel);

private slots:
    void SafeCleanupWorker(QString result, short deckIndex, uint error, int fileFormat);
    void ReceivedDownloadProgress(int percent, int channel);

private:
    QThread thread;
    bool busy = false;
    // The track downloaded by this downloader's worker; empty while none is
    // or while this downloader waits for another's.
    QString m_ownTrack;
};

class QOBUZTrackDownloadWorker : public QObject
{
    Q_OBJECT
public:
    explicit QOBUZTrackDownloadWorker(int format);
    ~QOBUZTrackDownloadWorker() override;

    // The signed query of the file-address request below the API's base, at
    // `ts` seconds since 1970. A format other than 5, 6, 7 and 27 becomes 5,
    // in the caller's variable too.
    static QString fileUrlTarget(const QString &trackID, int &format, quint32 ts, const QString &appId,
                                 const QString &appSecret);

public slots:
    // The whole download; returns at once, the outcome comes later.
    void DownloadFile(QString trackID, short deckIndex);
    void GetDownloadedPercent(qint64 elapsed, qint64 total);

private slots:
    void PushDownloadedBytesToFile();

signals:
    void downloadReady(QString result, short deckIndex, uint error, int fileFormat);
    void notifyDownloaded(int percent, int channel);

private:
    enum class Abort { None, TooLong, FileFailed };

    void getFileUrl(const QString &trackID);
    void receivedFileUrl(const dj::net::ServiceAnswer &answer);
    void startTransfer(const QString &address);
    void onMetaData();
    void transferFinished();
    void abortTransfer(Abort why);
    // Moves the bytes held in memory to the unfinished cache file.
    bool switchToFile();
    // Makes the downloaded bytes the cache's entry; false when it cannot be.
    bool registerDownload();
    QString failureText() const;
    void report(const QString &result, uint error);

    int downloaded = 0;
    int deckIndex = -1;
    QNetworkReply *reply = nullptr;
    QString cacheName;
    QFile file; // the unfinished cache file, in file mode
    bool fileMode = false;
    QByteArray received;
    int format = 5;

    QString m_address;
    qint64 m_total = 0; // bytes received
    qint64 m_limit = 0;
    Abort m_abort = Abort::None;
    bool m_reported = false;
    std::unique_ptr<dj::net::ServiceConnection> m_api;
    QNetworkAccessManager *m_transfers = nullptr;
};
