#include "dbase/vplaylist_database.h"

#include <QFileInfo>

namespace dj::dbase {

VPlaylistDatabase *VPlaylistDatabase::instance()
{
    static VPlaylistDatabase *const database = new VPlaylistDatabase;
    return database;
}

void VPlaylistDatabase::truncateTextColumns() {}

void VPlaylistDatabase::init(ProgressFunction, void *)
{
    m_open.store(true);
}

void VPlaylistDatabase::shutdown(ProgressFunction, void *)
{
    m_open.store(false);
}

bool VPlaylistDatabase::isOpen() const
{
    return m_open.load();
}

AUDIOTrackInfo VPlaylistDatabase::getTrackInfo(const QString &path, bool, int, int, const QList<int> &)
{
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const auto found = m_cache.constFind(path);
        if (found != m_cache.constEnd())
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
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cache[info.media.path].info = info;
}

void VPlaylistDatabase::markTrackPlayed(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const auto found = m_cache.find(path);
    if (found == m_cache.end())
        return;
    ++found->playCount;
    found->lastPlayed = QDateTime::currentDateTime();
}

int VPlaylistDatabase::playCount(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_cache.value(path).playCount;
}

QDateTime VPlaylistDatabase::lastPlayed(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_cache.value(path).lastPlayed;
}

void VPlaylistDatabase::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

} // namespace dj::dbase
