/*
 * Generates encoded noise files, one per entry of the format table, by running the ffmpeg command
 * line tool. A file is made on the first request for its format and its path is kept, so later
 * requests only look it up. The files share one temporary folder that lasts until the process
 * exits.
 */
#include "bench_audio_files.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <iterator>

namespace dj::bench {

namespace {

QStringList codec(const char *name, const char *option = nullptr, const char *value = nullptr)
{
    QStringList arguments{QStringLiteral("-c:a"), QString::fromLatin1(name)};
    if (option)
        arguments << QString::fromLatin1(option) << QString::fromLatin1(value);
    return arguments;
}

} // namespace

const BenchFormat kBenchFormats[6] = {
    {"wav16", "wav", codec("pcm_s16le")},
    {"flac", "flac", codec("flac")},
    {"mp3_cbr320", "mp3", codec("libmp3lame", "-b:a", "320k")},
    {"mp3_vbr_v2", "mp3", codec("libmp3lame", "-q:a", "2")},
    {"ogg_vorbis_q6", "ogg", codec("libvorbis", "-q:a", "6")},
    {"m4a_aac_256k", "m4a", codec("aac", "-b:a", "256k")},
};

// The format is an index into kBenchFormats, 0 to 5, and must be in range.
QByteArray benchAudioFile(int format)
{
    static QTemporaryDir dir;
    static QByteArray paths[std::size(kBenchFormats)];
    QByteArray &path = paths[format];
    if (path.isEmpty()) {
        const BenchFormat &f = kBenchFormats[format];
        const QString file =
            dir.filePath(QString::fromLatin1(f.name) + QLatin1Char('.') + QLatin1String(f.suffix));
        QProcess ffmpeg;
        const QString noise = QStringLiteral("anoisesrc=color=pink:amplitude=0.3:sample_rate=%1:duration=%2")
                                  .arg(kBenchFileRate)
                                  .arg(kBenchFileSeconds);
        // Overwriting with -y lets a retry replace a partial file left by a failed run.
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                           QStringLiteral("error"), QStringLiteral("-y"),
                                                           QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                           QStringLiteral("-i"), noise, QStringLiteral("-ac"),
                                                           QStringLiteral("2")}
                                                   + f.codec + QStringList{file});
        // If ffmpeg cannot start, fails or exceeds five minutes, the path stays empty: the caller
        // gets an empty array and the next call tries again.
        if (ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0)
            path = file.toUtf8();
    }
    return path;
}

} // namespace dj::bench
