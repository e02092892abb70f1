/*
 * Keeps one entry per track in m_streams, where a user count and the current download tie the
 * downloading thread to the readers. A reader takes a shared pointer to the download when it
 * opens, so replacing or erasing the entry does not pull bytes from under it. m_streamLock covers
 * the map alone: bytes are appended after downloadOf has let go of it, so a large copy does not
 * hold up openers.
 */
#include "online/store/beatport_manager.h"

BeatportStreamReader *StoreStreamingManager::openStreamReader(int trackId)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    StreamEntry &entry = m_streams[trackId];
    ++entry.users;
    return new BeatportStreamReader(trackId, entry.download);
}

void StoreStreamingManager::closeStreamReader(BeatportStreamReader *reader)
{
    if (!reader)
        return;
    // The id is read from the reader, so this must come before the delete.
    releaseUser(reader->trackId());
    delete reader;
}

void StoreStreamingManager::beginTrackDownload(int trackId, qint64 size)
{
    auto download = std::make_shared<StoreTrackDownload>(size);
    std::lock_guard<std::mutex> lock(m_streamLock);
    StreamEntry &entry = m_streams[trackId];
    ++entry.users;
    // Readers of an earlier download keep that one; the new one reaches later readers.
    entry.download = std::move(download);
}

void StoreStreamingManager::appendTrackDownload(int trackId, const QByteArray &bytes)
{
    const std::shared_ptr<StoreTrackDownload> download = downloadOf(trackId);
    if (!download || download->complete())
        return;
    download->append(bytes);
    // The early return on a complete download keeps late bytes from emitting trackLoaded twice.
    if (download->complete())
        emit trackLoaded(trackId);
}

void StoreStreamingManager::failTrackDownload(int trackId, int errorId, const QString &errorText)
{
    if (const std::shared_ptr<StoreTrackDownload> download = downloadOf(trackId))
        download->fail(errorText);
    emit failed(trackId, errorId, errorText);
}

void StoreStreamingManager::endTrackDownload(int trackId)
{
    releaseUser(trackId);
}

std::shared_ptr<StoreTrackDownload> StoreStreamingManager::downloadOf(int trackId)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    const auto entry = m_streams.constFind(trackId);
    return entry != m_streams.constEnd() ? entry->download : nullptr;
}

void StoreStreamingManager::releaseUser(int trackId)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    const auto entry = m_streams.find(trackId);
    // With one reader and the download the count is 2; the second release brings it to 0 and
    // erases the entry.
    if (entry != m_streams.end() && --entry->users <= 0)
        m_streams.erase(entry);
}

BPTrackInfo StoreStreamingManager::trackInfo(int trackId) const
{
    std::lock_guard<std::mutex> lock(m_trackCacheLock);
    return m_trackCache.value(trackId);
}

void StoreStreamingManager::setTrackInfo(int trackId, const BPTrackInfo &info)
{
    std::lock_guard<std::mutex> lock(m_trackCacheLock);
    m_trackCache.insert(trackId, info);
}
