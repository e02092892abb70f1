#pragma once

#include <QObject>
#include <QString>

// Downloads a Qobuz track for a deck into the download cache.
class QOBUZTrackDownloader : public QObject
{
    Q_OBJECT
public:
    explicit QOBUZTrackDownloader(QObject *parent = nullptr);
    ~QOBUZTrackDownloader() override;

public slots:
    void GetFile(QString trackID, short deckIndex, int format);

signals:
    void fileReady(QString path, short deckIndex, uint error, int format);
    void sendDownloadProgress(int percent, int channel);
};
