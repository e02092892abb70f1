#include "dbase/vplaylist_database.h"

#include <QFileInfo>

namespace dj::dbase {

AUDIOTrackInfo VPlaylistDatabase::getTrackInfo(const QString &path, bool, int, int, const QList<int> &)
{
    {
        std::lock_guard<std::mutex> lock(m_deckInfoLock);
        const auto found = m_deckInfo.constFind(path);
        if (found != m_deckInfo.constEnd())
            return found->info;
    }
    AUDIOTrackInfo info;
    info.media.path = path;
    info.media.fileName = QFileInfo(path).fileName();
    info.loudness = -9999.0f;
    return info;
}

void VPlaylistDatabase::cacheTrackInfo(const AUDIOTrackInfo &info)
{
    std::lock_guard<std::mutex> lock(m_deckInfoLock);
    m_deckInfo[info.media.path].info = info;
}

void VPlaylistDatabase::markTrackPlayed(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_deckInfoLock);
    const auto found = m_deckInfo.find(path);
    if (found == m_deckInfo.end())
        return;
    ++found->playCount;
    found->lastPlayed = QDateTime::currentDateTime();
}

int VPlaylistDatabase::playCount(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_deckInfoLock);
    return m_deckInfo.value(path).playCount;
}

QDateTime VPlaylistDatabase::lastPlayed(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_deckInfoLock);
    return m_deckInfo.value(path).lastPlayed;
}

} // namespace dj::dbase
