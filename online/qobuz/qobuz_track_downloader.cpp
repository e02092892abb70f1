#include "online/qobuz/qobuz_track_downloader.h"

QOBUZTrackDownloader::QOBUZTrackDownloader(QObject *parent)
    : QObject(parent)
{
}

QOBUZTrackDownloader::~QOBUZTrackDownloader() = default;

void QOBUZTrackDownloader::GetFile(QString, short, int)
{
}
