/*
 * Makes audio files from sample buffers and decodes files back to samples, leaving the compressed
 * formats to external command-line programs. A buffer goes either straight into a WAV or into a
 * temporary WAV that an encoder turns into the wanted file. Decoding runs ffprobe first for the
 * rate and channel count, then ffmpeg for the raw samples, which carry no header of their own.
 * Failures come back as an empty path or a buffer without samples, so callers have to check the
 * result.
 */
#include "tests/support/audio_files.h"
#include "tests/support/test_seed.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <random>

namespace dj::test {

namespace {

// Runs a program to its end and tells whether it exited normally with code 0. A program that
// cannot be started, or is still running after 120000 ms (two minutes), counts as failed. The
// output is filled in even when the exit code is not 0, so use it only after a true result.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Both MP3 kinds share one suffix, as do the three WAV kinds, so files of the same kind in one
// folder need different base names or the later one replaces the earlier.
QString suffix(AudioFileFormat format)
{
    switch (format) {
    case AudioFileFormat::Flac:
        return QStringLiteral("flac");
    case AudioFileFormat::Mp3Cbr:
    case AudioFileFormat::Mp3Vbr:
        return QStringLiteral("mp3");
    case AudioFileFormat::OggVorbis:
        return QStringLiteral("ogg");
    case AudioFileFormat::M4aAac:
        return QStringLiteral("m4a");
    default:
        return QStringLiteral("wav");
    }
}

// -nostdin keeps ffmpeg from reading the terminal, and -y overwrites an existing file instead of
// asking, which would otherwise stop an unattended run.
const QStringList kFfmpegQuiet = {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                  QStringLiteral("-y")};

// Writes `buffer` as a WAV of `source` beside the file to make, and runs
// `program` with the arguments `arguments` gives for that WAV and the path.
QString encode(const QString &program, const QString &folder, const QString &fileName, const AudioBuffer &buffer,
               WavFormat source, const std::function<QStringList(const QString &, const QString &)> &arguments)
{
    const QString path = QDir(folder).filePath(fileName);
    // Built from the full file name, so tone.flac and tone.ogg get separate sources,
    // tone.flac.source.wav and tone.ogg.source.wav.
    const QString wav = path + QStringLiteral(".source.wav");
    // The encoder is started only once its source has been written. The source is removed after
    // success and failure alike.
    const bool ok = writeWav(wav, buffer, source) && run(program, arguments(wav, path));
    QFile::remove(wav);
    return ok ? path : QString();
}

} // namespace

QString encodeWithFfmpeg(const QString &folder, const QString &fileName, const AudioBuffer &buffer,
                         const QStringList &options)
{
    // ffmpeg gets the float samples as they are.
    return encode(QStringLiteral("ffmpeg"), folder, fileName, buffer, WavFormat::Float32,
                  [&](const QString &wav, const QString &path) {
                      // ffmpeg applies options to the next file named, so the encoding options
                      // must stand after the input and before the output path.
                      return kFfmpegQuiet + QStringList{QStringLiteral("-i"), wav} + options + QStringList{path};
                  });
}

QString encodeWithLame(const QString &folder, const QString &fileName, const AudioBuffer &buffer,
                       const QStringList &options)
{
    // lame reads integer WAVs.
    return encode(QStringLiteral("lame"), folder, fileName, buffer, WavFormat::Pcm16,
                  [&](const QString &wav, const QString &path) {
                      return QStringList{QStringLiteral("--quiet")} + options + QStringList{wav, path};
                  });
}

const QVector<AudioFileFormat> &allAudioFileFormats()
{
    static const QVector<AudioFileFormat> formats = {
        AudioFileFormat::Wav16,  AudioFileFormat::Wav24,  AudioFileFormat::WavFloat,  AudioFileFormat::Flac,
        AudioFileFormat::Mp3Cbr, AudioFileFormat::Mp3Vbr, AudioFileFormat::OggVorbis, AudioFileFormat::M4aAac};
    return formats;
}

QString audioFileFormatName(AudioFileFormat format)
{
    switch (format) {
    case AudioFileFormat::Wav16:
        return QStringLiteral("wav16");
    case AudioFileFormat::Wav24:
        return QStringLiteral("wav24");
    case AudioFileFormat::WavFloat:
        return QStringLiteral("wav_float");
    case AudioFileFormat::Flac:
        return QStringLiteral("flac");
    case AudioFileFormat::Mp3Cbr:
        return QStringLiteral("mp3_cbr");
    case AudioFileFormat::Mp3Vbr:
        return QStringLiteral("mp3_vbr");
    case AudioFileFormat::OggVorbis:
        return QStringLiteral("ogg_vorbis");
    case AudioFileFormat::M4aAac:
        return QStringLiteral("m4a_aac");
    }
    // Reached only with a value outside the enum; the switch has no default.
    return QString();
}

bool isLossyFormat(AudioFileFormat format)
{
    return format == AudioFileFormat::Mp3Cbr || format == AudioFileFormat::Mp3Vbr
           || format == AudioFileFormat::OggVorbis || format == AudioFileFormat::M4aAac;
}

// The noise is drawn sample by sample in interleaved order, so the same seed gives other noise on
// a channel when the channel count changes. The peak stays within 0.2 + 0.1 + 0.1 + 0.05 = 0.45,
// well away from clipping.
AudioBuffer makeTestSignal(double seconds, int sampleRate, int channels, quint32 seed)
{
    AudioBuffer out{sampleRate, channels, {}};
    const int frames = int(std::lround(seconds * sampleRate));
    out.samples.resize(frames * channels);
    std::mt19937 random(testSeed(seed));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            // On channel 0 the fixed tones are 220 and 1250 Hz, on channel 1 they are 440 and 1580
            // Hz. The sweep's phase grows with t squared, so its momentary frequency is 200 + 3000
            // * t / seconds: channel 0 runs from 200 to 3200 Hz, not to 1700.
            const double tone = 0.2 * std::sin(2.0 * M_PI * (220.0 * (c + 1)) * t)
                                + 0.1 * std::sin(2.0 * M_PI * (1250.0 + 330.0 * c) * t)
                                + 0.1 * std::sin(2.0 * M_PI * (200.0 + 1500.0 * t / seconds) * t * (c + 1));
            out.samples[f * channels + c] = float(tone) + 0.05f * noise(random);
        }
    }
    return out;
}

QString writeAudioFile(const QString &folder, const QString &baseName, const AudioBuffer &buffer,
                       AudioFileFormat format)
{
    const QString fileName = baseName + QLatin1Char('.') + suffix(format);
    const QString path = QDir(folder).filePath(fileName);
    switch (format) {
    case AudioFileFormat::Wav16:
        return writeWav(path, buffer, WavFormat::Pcm16) ? path : QString();
    case AudioFileFormat::Wav24:
        return writeWav(path, buffer, WavFormat::Pcm24) ? path : QString();
    case AudioFileFormat::WavFloat:
        return writeWav(path, buffer, WavFormat::Float32) ? path : QString();
    case AudioFileFormat::Mp3Cbr:
        // A constant 128 kbit/s; the next case instead asks for variable rate at quality 4, where
        // a lower number means better quality.
        return encodeWithLame(folder, fileName, buffer, {QStringLiteral("-b"), QStringLiteral("128")});
    case AudioFileFormat::Mp3Vbr:
        return encodeWithLame(folder, fileName, buffer, {QStringLiteral("-V"), QStringLiteral("4")});
    case AudioFileFormat::Flac:
        return encodeWithFfmpeg(folder, fileName, buffer, {QStringLiteral("-c:a"), QStringLiteral("flac")});
    case AudioFileFormat::OggVorbis:
        return encodeWithFfmpeg(folder, fileName, buffer,
                                {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"),
                                 QStringLiteral("4")});
    case AudioFileFormat::M4aAac:
        return encodeWithFfmpeg(folder, fileName, buffer,
                                {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                                 QStringLiteral("128k")});
    }
    return QString();
}

AudioBuffer decodeWithFfmpeg(const QString &path)
{
    QByteArray probe;
    // Asks for the first audio stream only, printed as key=value lines without section wrappers.
    if (!run(QStringLiteral("ffprobe"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
              QStringLiteral("-show_entries"), QStringLiteral("stream=sample_rate,channels"), QStringLiteral("-of"),
              QStringLiteral("default=noprint_wrappers=1"), path},
             &probe))
        return {};
    // The zeros replace the struct's defaults of 44100 and 2, so a value ffprobe did not print
    // cannot pass for a real one.
    AudioBuffer out{0, 0, {}};
    for (const QByteArray &line : probe.split('\n')) {
        // The keys are matched by name, so their order does not matter; 12 and 9 are the lengths
        // of the two prefixes.
        if (line.startsWith("sample_rate="))
            out.sampleRate = line.mid(12).toInt();
        else if (line.startsWith("channels="))
            out.channels = line.mid(9).toInt();
    }
    QByteArray raw;
    // Without a channel count the interleaved samples could not be split into frames. The final
    // "-" sends the little-endian floats to standard output, where run() collects them. The buffer
    // returned on failure has the default rate and channels, so test its samples, not its rate.
    if (out.channels <= 0
        || !run(QStringLiteral("ffmpeg"),
                kFfmpegQuiet + QStringList{QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("f32le"),
                                           QStringLiteral("-")},
                &raw))
        return {};
    // The whole-number division drops a trailing piece shorter than one float.
    out.samples.resize(raw.size() / int(sizeof(float)));
    for (int i = 0; i < out.samples.size(); ++i)
        out.samples[i] = qFromLittleEndian<float>(raw.constData() + i * sizeof(float));
    return out;
}

} // namespace dj::test
