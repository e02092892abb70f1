/*
 * Opens a file as a BASS decoding stream, works out its format and length, and keeps the stream
 * handle and the file's marks under one owner. make() fills a local object step by step; a failure
 * calls release(), which zeroes the handle, so valid() turns false while the path and error text
 * stay. Destruction and move assignment go through release() too, so each handle is freed once.
 */
#include "audio/deck/track_source.h"

#include "audio/tracks/file_in_use_guard.h"
#include "audio/tracks/track_stream.h"
#include "online/qobuz/qobuz_cache.h"

#include <QDebug>
#include <QFileInfo>

#include <utility>

namespace dj::audio {

namespace {
constexpr DWORD kStreamFlags =
    BASS_UNICODE | BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
} // namespace

TrackSource TrackSource::make(const QString &path, bool loadIntoMemory)
{
    TrackSource source;
    source.m_path = path;
    source.m_fileInUse = std::make_unique<FileInUseGuard>(path);
    source.m_stream = CreateBassStream(loadIntoMemory ? 1 : 0, path, 0, 0, kStreamFlags);
    if (!source.m_stream) {
        qDebug() << "dj::audio::TrackSource::make" << BASS_ErrorGetCode();
        source.m_errorText = tr("Unsupported file format.");
        source.release();
        return source;
    }
    // Set only after the stream has opened, so a failed open does not release the cached file.
    source.m_releasePath = path;
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(source.m_stream, &info);
    const int bits = (info.flags & BASS_SAMPLE_8BITS) ? 8 : (info.flags & BASS_SAMPLE_FLOAT) ? 32 : 16;
    // Float stereo gives (32 + 7) / 8 * 2 = 8 bytes a frame; 3,528,000 bytes are then 441,000
    // frames.
    source.m_bytesPerFrame = (bits + 7) / 8 * int(info.chans);
    QWORD bytes = BASS_ChannelGetLength(source.m_stream, BASS_POS_BYTE);
    if (bytes == QWORD(-1))
        bytes = probeStreamLength(source.m_stream);
    if (bytes == QWORD(-1) || source.m_bytesPerFrame <= 0) {
        source.release();
        return source;
    }
    if (info.chans != 1 && info.chans != 2) {
        source.m_errorText = tr("Channels number not supported.");
        source.release();
        return source;
    }
    source.m_lengthFrames = qint64(bytes / QWORD(source.m_bytesPerFrame));
    source.m_sampleRate = int(info.freq);
    source.m_channels = int(info.chans);
    source.m_localFile = QFileInfo(path).isFile();
    return source;
}

TrackSource::TrackSource() = default;

TrackSource::~TrackSource()
{
    release();
}

TrackSource::TrackSource(TrackSource &&other) noexcept
{
    *this = std::move(other);
}

TrackSource &TrackSource::operator=(TrackSource &&other) noexcept
{
    // Without this check a self-move would free its own stream.
    if (this == &other)
        return *this;
    release();
    m_path = std::move(other.m_path);
    // Zeroing the source's handle keeps its destructor from freeing the stream that now belongs
    // here.
    m_stream = std::exchange(other.m_stream, 0);
    m_bytesPerFrame = other.m_bytesPerFrame;
    m_lengthFrames = other.m_lengthFrames;
    m_sampleRate = other.m_sampleRate;
    m_channels = other.m_channels;
    m_localFile = other.m_localFile;
    m_fileInUse = std::move(other.m_fileInUse);
    m_releasePath = std::exchange(other.m_releasePath, QString());
    m_errorText = std::move(other.m_errorText);
    return *this;
}

void TrackSource::release()
{
    if (m_stream) {
        BASS_StreamFree(m_stream);
        m_stream = 0;
    }
    // The stream goes first, so the file is closed before its marks are dropped.
    m_fileInUse.reset();
    if (!m_releasePath.isEmpty()) {
        releaseQobuzCachedFile(m_releasePath);
        m_releasePath.clear();
    }
}

} // namespace dj::audio
