#pragma once

// Audio files of every format the decoders read, made from generated buffers:
// WAVs with our own writer, the compressed formats with the ffmpeg and lame
// command-line tools.

#include "tests/support/audio_fixtures.h"

#include <QString>
#include <QStringList>

namespace dj::test {

enum class AudioFileFormat { Wav16, Wav24, WavFloat, Flac, Mp3Cbr, Mp3Vbr, OggVorbis, M4aAac };

// Every format, in declaration order.
const QVector<AudioFileFormat> &allAudioFileFormats();
// A short identifier ("mp3_vbr") usable in test names.
QString audioFileFormatName(AudioFileFormat format);
bool isLossyFormat(AudioFileFormat format);

// A deterministic signal that keeps lossy encoders busy: a few tones, a slow
// sweep and noise, different on every channel.
AudioBuffer makeTestSignal(double seconds, int sampleRate, int channels, quint32 seed = 1);

// Writes `buffer` as `folder`/`baseName` with the format's suffix; returns the
// path, or an empty string when writing or encoding failed. MP3s are encoded
// by lame (with its gapless tag), the other compressed formats by ffmpeg.
QString writeAudioFile(const QString &folder, const QString &baseName, const AudioBuffer &buffer,
                       AudioFileFormat format);

// Encodes `buffer` with the ffmpeg command-line tool and these output options
// (codec, bit rate...) as `folder`/`fileName`, the suffix naming the
// container; returns the path, or an empty string when encoding failed.
QString encodeWithFfmpeg(const QString &folder, const QString &fileName, const AudioBuffer &buffer,
                         const QStringList &options);
// The same with the lame tool and its options.
QString encodeWithLame(const QString &folder, const QString &fileName, const AudioBuffer &buffer,
                       const QStringList &options);

// Decodes a whole file with the ffmpeg command-line tool into float samples of
// its own rate and channel count; an empty buffer on failure.
AudioBuffer decodeWithFfmpeg(const QString &path);

} // namespace dj::test
