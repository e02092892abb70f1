/*
 * Passes a track's bytes from its one writer to its readers without a lock. The writer copies into
 * a block of fixed size and then raises m_arrived; a reader loads that count and copies only below
 * it, so the two do not touch the same bytes. The mutex is for the error text alone.
 */
#include "online/store/beatport_stream_reader.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>

StoreTrackDownload::StoreTrackDownload(qint64 size)
    : m_size(std::max<qint64>(size, 0))
    , m_data(new (std::nothrow) char[size_t(m_size)])
{
    // With m_failed set, append and read return before they touch the null block.
    if (!m_data)
        fail(QCoreApplication::translate("BeatportManager", "Out of memory."));
}

void StoreTrackDownload::append(const QByteArray &bytes)
{
    if (m_failed.load(std::memory_order_acquire))
        return;
    const qint64 at = m_arrived.load(std::memory_order_relaxed);
    // With a size of 1000 and 900 arrived, 150 more bytes give a count of 100.
    const qint64 count = std::min<qint64>(bytes.size(), m_size - at);
    if (count <= 0)
        return;
    std::memcpy(m_data.get() + at, bytes.constData(), size_t(count));
    // Stored after the copy: a reader that sees the new count also sees the bytes under it.
    m_arrived.store(at + count, std::memory_order_release);
}

bool StoreTrackDownload::complete() const
{
    return m_arrived.load(std::memory_order_acquire) == m_size;
}

void StoreTrackDownload::fail(const QString &errorText)
{
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errorText = errorText;
    }
    // Set after the text, so a reader that meets the failure finds its reason.
    m_failed.store(true, std::memory_order_release);
}

QString StoreTrackDownload::errorText() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorText;
}

qint64 StoreTrackDownload::read(char *buffer, qint64 position, qint64 length) const
{
    if (m_failed.load(std::memory_order_acquire))
        return -1;
    const qint64 arrived = m_arrived.load(std::memory_order_acquire);
    if (position < 0 || position >= arrived || length <= 0)
        return 0;
    const qint64 count = std::min(length, arrived - position);
    std::memcpy(buffer, m_data.get() + position, size_t(count));
    return count;
}

BeatportStreamReader::BeatportStreamReader(int trackId, std::shared_ptr<const StoreTrackDownload> stream)
    : m_trackId(trackId)
    , m_stream(std::move(stream))
{
}

qint64 BeatportStreamReader::read(char *buffer, qint64 position, qint64 length) const
{
    return m_stream ? m_stream->read(buffer, position, length) : -1;
}

QString BeatportStreamReader::errorText() const
{
    const QString text = m_stream ? m_stream->errorText() : QString();
    return text.isEmpty() && totalSize() == 0 ? QStringLiteral("Track is not ready") : text;
}
