/*
 * Builds short test recordings and hands out copies of them. A copy request looks up a cache keyed
 * by suffix and channel count, such as "wav2", and generates the file on a miss. The AIFF branch
 * assembles its chunks by hand here, while the other containers go through the shared audio
 * writers or ffmpeg. The cache folder and its table live as long as the process and are shared by
 * callers on any thread, so a mutex guards filling and lookup.
 */
#include "tests/audio/tags/tag_fixtures.h"

#include "tests/support/audio_files.h"
#include "tests/support/file_bytes.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <mutex>

namespace dj::test {

namespace {

constexpr double kSeconds = 0.5;
constexpr int kRate = 44100;

void appendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    // Takes the highest of the requested bytes first: the value 16 in two bytes becomes 00 10.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A 16-bit AIFF file: FORM header, COMM chunk with the 80-bit rate, SSND chunk.
bool writeAiff(const QString &path, const AudioBuffer &buffer)
{
    QByteArray sound;
    for (float sample : buffer.samples) {
        // Clamping first keeps the product within 16 bits; full scale maps to 32767 and -32767, so
        // -32768 does not occur.
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        appendBigEndian(sound, quint16(value), 2);
    }
    QByteArray comm;
    appendBigEndian(comm, quint32(buffer.channels), 2);
    appendBigEndian(comm, quint32(buffer.frames()), 4);
    appendBigEndian(comm, 16, 2);
    // 44100 as an 80-bit extended float: exponent 16383 + 15, mantissa 44100 << 48.
    comm.append(QByteArray::fromHex("400EAC44000000000000"));
    QByteArray body("AIFF");
    body.append("COMM");
    appendBigEndian(body, quint32(comm.size()), 4);
    body.append(comm);
    body.append("SSND");
    // The chunk size also counts the two four-byte words, offset and block size, that stand before
    // the samples.
    appendBigEndian(body, quint32(sound.size() + 8), 4);
    appendBigEndian(body, 0, 4);
    appendBigEndian(body, 0, 4);
    body.append(sound);
    QByteArray file("FORM");
    appendBigEndian(file, quint32(body.size()), 4);
    return writeFile(path, file + body);
}

QString makeFixture(TagContainer container, int channels, const QString &folder)
{
    const AudioBuffer signal = makeTestSignal(kSeconds, kRate, channels);
    const QString base = QStringLiteral("fixture%1").arg(channels);
    switch (container) {
    case TagContainer::Mp3:
        return writeAudioFile(folder, base, signal, AudioFileFormat::Mp3Cbr);
    case TagContainer::Wav:
        return writeAudioFile(folder, base, signal, AudioFileFormat::Wav16);
    case TagContainer::Flac:
        return writeAudioFile(folder, base, signal, AudioFileFormat::Flac);
    case TagContainer::Ogg:
        return writeAudioFile(folder, base, signal, AudioFileFormat::OggVorbis);
    case TagContainer::M4a:
        return writeAudioFile(folder, base, signal, AudioFileFormat::M4aAac);
    case TagContainer::Aiff: {
        const QString path = QDir(folder).filePath(base + QStringLiteral(".aiff"));
        return writeAiff(path, signal) ? path : QString();
    }
    case TagContainer::Wma:
        return encodeWithFfmpeg(folder, base + QStringLiteral(".wma"), signal,
                                {QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"),
                                 QStringLiteral("64k")});
    }
    return {};
}

} // namespace

const QVector<TagContainer> &allTagContainers()
{
    static const QVector<TagContainer> containers = {TagContainer::Mp3,  TagContainer::Wav, TagContainer::Aiff,
                                                     TagContainer::Flac, TagContainer::Ogg, TagContainer::M4a,
                                                     TagContainer::Wma};
    return containers;
}

QString tagContainerSuffix(TagContainer container)
{
    // Indexed by the enum's value, so the order here must match the declaration of TagContainer.
    static const char *const suffixes[] = {"mp3", "wav", "aiff", "flac", "ogg", "m4a", "wma"};
    return QLatin1String(suffixes[int(container)]);
}

QString copyTagFixture(TagContainer container, int channels, const QString &folder, const QString &baseName)
{
    static std::mutex lock;
    static QTemporaryDir cache;
    static QHash<QString, QString> made;
    const QString key = tagContainerSuffix(container) + QString::number(channels);
    QString source;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!made.contains(key)) {
            const QString folderOfKey = cache.filePath(key);
            QDir().mkpath(folderOfKey);
            // A failed fixture is stored as an empty path too, so later requests for that key fail
            // at once without another attempt.
            made.insert(key, makeFixture(container, channels, folderOfKey));
        }
        source = made.value(key);
    }
    if (source.isEmpty())
        return {};
    const QString target = QDir(folder).filePath(baseName + QLatin1Char('.') + tagContainerSuffix(container));
    // QFile::copy refuses to overwrite, so a copy left by an earlier call with the same name has
    // to go first.
    QFile::remove(target);
    return QFile::copy(source, target) ? target : QString();
}

} // namespace dj::test
