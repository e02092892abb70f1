#pragma once

#include "common/audio_enum.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QVariant>

namespace dj::audio {

// Converts the files of one recording (any format the audio layer decodes)
// into a single Ogg Vorbis file beside the first one, with one events file
// merging theirs. Reports on encode_progress; never reports completion for a
// conversion that did not convert every source.
class VorbisEncodeThread : public QThread
{
    Q_OBJECT
public:
    VorbisEncodeThread() = default;
    // Cancels a running conversion (requesting the thread's interruption) and waits for it.
    ~VorbisEncodeThread() override;

    // Quality 1..10 and the Ogg file's sample rate and channel count: sources
    // of another rate are resampled, mono ones spread over two channels.
    void setSources(const QStringList &files, int quality, int sampleRate, int channelCount);
    // The Ogg file of the last conversion.
    QString outputPath() const;

signals:
    void encode_progress(AUDIOEnum property, int channel, QVariant value);

protected:
    void run() override;

private:
    void reportProgress(int state, const QString &oggPath, double percent);

    bool m_error = false;
    int m_quality = 5;
    int m_sampleRate = 44100;
    int m_channelCount = 2;
    mutable QMutex m_mutex;
    QStringList m_sources;
    QString m_outputPath;
};

} // namespace dj::audio
