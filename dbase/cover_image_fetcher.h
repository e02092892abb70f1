#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace dj {

// Downloads one cover picture over http or https and stores it as a JPEG file
// in the covers folder, named by coverKey of the track's album and artist.
// The caller waits for it (in a local event loop of its thread) for at most
// the time limit; a reply that is not a success, is larger than
// MaxCoverBytes, comes too late or is no picture leaves no file.
class CoverImageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxCoverBytes = 10LL * 1024 * 1024;
    static constexpr int TimeLimit = 2000; // ms

    CoverImageFetcher();
    ~CoverImageFetcher() override;

    // The lower-case hexadecimal MD5 of the lower-cased album text followed
    // by the lower-cased artist text: the name of the pair's cover file.
    static QString coverKey(const QString &album, const QString &artist);
    // The cover file of the pair in the folder.
    static QString coverFilePath(const QString &folder, const QString &album, const QString &artist);

    // Whether the text is an address this fetcher downloads: http or https.
    static bool isFetchable(const QString &address);

    void setTrackInfo(const QString &artist, const QString &album, const QString &folder);
    // For tests: a shorter wait than TimeLimit.
    void setTimeLimit(int milliseconds);
    // Downloads the address and stores the picture. True when the reply came
    // within the time limit; whether a file was stored says errorText.
    bool fetch(const QString &url);
    // Why the last fetch stored nothing; empty when it stored the picture.
    QString errorText() const;

    // Runs a local event loop in the calling thread until the sender's signal
    // or the time limit ends it; true when the signal came first.
    static bool waitForSignal(QObject *sender, const char *signal, int milliseconds);

private slots:
    void onFinishedCover();

private:
    void onReadyRead(QNetworkReply *reply);
    // Notes and logs the first reason the fetch stores nothing.
    void fail(const QString &error);

    QString m_folder;
    QString m_album;
    QString m_artist;
    QByteArray m_received;
    QString m_error;
    int m_timeLimit = TimeLimit;
    QNetworkAccessManager *m_manager;
};

} // namespace dj
