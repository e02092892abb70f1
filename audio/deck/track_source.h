#pragma once

// A track's decoding stream and what a deck's decoding ring needs to know of
// it. Made on any thread: opening and scanning the file takes tens of
// milliseconds, which the engine thread must not wait for. Lets go of the
// stream and the file's marks when dropped before a ring takes it over.

#include "platform/audio/bass.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace dj::audio {

class FileInUseGuard;

class TrackSource
{
    Q_DECLARE_TR_FUNCTIONS(dj::audio::TrackSource)

public:
    // The track at path, read whole into memory when asked; invalid with
    // errorText() set when it cannot be decoded.
    static TrackSource make(const QString &path, bool loadIntoMemory);

    TrackSource();
    ~TrackSource();
    TrackSource(TrackSource &&other) noexcept;
    TrackSource &operator=(TrackSource &&other) noexcept;

    bool valid() const { return m_stream != 0; }
    QString path() const { return m_path; }
    // Why it is invalid (empty when the length could not be found).
    QString errorText() const { return m_errorText; }

    HSTREAM stream() const { return m_stream; }
    // The stream's frame in bytes: channels times the sample's bytes.
    int bytesPerFrame() const { return m_bytesPerFrame; }
    qint64 lengthFrames() const { return m_lengthFrames; }
    int sampleRate() const { return m_sampleRate; }
    // 1 or 2.
    int channels() const { return m_channels; }
    // Whether the path names a file on disk (whose loss is worth a report).
    bool isLocalFile() const { return m_localFile; }

private:
    void release();

    QString m_path;
    HSTREAM m_stream = 0;
    int m_bytesPerFrame = 0;
    qint64 m_lengthFrames = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    bool m_localFile = false;
    std::unique_ptr<FileInUseGuard> m_fileInUse;
    QString m_releasePath;
    QString m_errorText;
};

} // namespace dj::audio
