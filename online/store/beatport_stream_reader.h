#pragma once

// A store track's bytes as its download delivers them, and the readers that
// streams open on them.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// One download of a track: its size is known from the start and its bytes
// arrive in order from one writer. Readers copy from what has arrived without
// waiting on the writer.
class StoreTrackDownload
{
public:
    // Takes a block of `size` bytes; a download without one fails at once.
    explicit StoreTrackDownload(qint64 size);
    StoreTrackDownload(const StoreTrackDownload &) = delete;
    StoreTrackDownload &operator=(const StoreTrackDownload &) = delete;

    qint64 size() const { return m_size; }
    // Appends the next bytes; what goes past the size is dropped. The writer only.
    void append(const QByteArray &bytes);
    // Whether every byte has arrived.
    bool complete() const;
    // The download failed: readers get no more bytes. The writer only.
    void fail(const QString &errorText);
    // The failure's text, empty while none.
    QString errorText() const;
    // Copies up to `length` bytes at `position` from the bytes arrived so far:
    // the count, 0 at or beyond them, -1 after a failure.
    qint64 read(char *buffer, qint64 position, qint64 length) const;

private:
    const qint64 m_size;
    const std::unique_ptr<char[]> m_data;
    std::atomic<qint64> m_arrived{0}; // bytes of m_data written, published by release
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_errorMutex; // guards m_errorText
    QString m_errorText;
};

// A reader of one store track (Beatport or Beatsource), opened by a stream on
// it through the service's manager and handed back to it. Used from any
// thread.
class BeatportStreamReader
{
public:
    int trackId() const { return m_trackId; }
    // The stream's size in bytes; 0 while the track has no download yet.
    qint64 totalSize() const { return m_stream ? m_stream->size() : 0; }
    // Copies up to `length` bytes at `position` from the bytes downloaded so
    // far: the count, 0 at or beyond them, -1 without a download or after it
    // failed.
    qint64 read(char *buffer, qint64 position, qint64 length) const;
    // Why the reader cannot be used: the download's error text after a
    // failure, else "Track is not ready" while the stream has no size; empty
    // when usable.
    QString errorText() const;

private:
    friend class StoreStreamingManager;
    BeatportStreamReader(int trackId, std::shared_ptr<const StoreTrackDownload> stream);

    const int m_trackId;
    // The download read (kept alive by the reader); null when there was none.
    const std::shared_ptr<const StoreTrackDownload> m_stream;
};
