#include "audio/recording/interrupted_recordings.h"

#include "audio/recording/bass_record_thread.h"
#include "audio/recording/record_events_log.h"
#include "platform/audio/bass.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace dj::audio {

namespace {

const QString kRecordingPrefix = QStringLiteral("My Mix - ");
// The part of a working name that the end time replaces at the stop.
const QString kWorkingMark = QStringLiteral(" to #");
constexpr qint64 kHeaderScanBytes = 4096;

bool writeLe32(QFile &file, qint64 at, quint32 value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    return file.seek(at) && file.write(reinterpret_cast<const char *>(bytes), 4) == 4;
}

void removeWithEvents(const QString &path)
{
    QFile::remove(path);
    QFile::remove(RecordEventsLog::eventsFilePath(path));
}

// Gives a file left under its working name its final name for the end
// time, and its events file the name beside it; the final name when the file
// could be renamed.
QString nameFinished(const QString &path, const QDateTime &end)
{
    const QString final = BassRecordThread::finalName(path, end);
    if (final == path || !QFile::rename(path, final))
        return QString();
    const QString events = RecordEventsLog::eventsFilePath(path);
    if (QFileInfo::exists(events))
        QFile::rename(events, RecordEventsLog::eventsFilePath(final));
    return final;
}

} // namespace

bool InterruptedRecordings::holdsAudio(const QString &path)
{
    BASS_SetDevice(0);
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, path.utf16(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_UNICODE);
    if (!stream)
        return false;
    // A length may be guessed from the headers: the first samples tell.
    float block[1024];
    const DWORD got = BASS_ChannelGetData(stream, block, sizeof block);
    BASS_StreamFree(stream);
    return got != DWORD(-1) && got > 0;
}

qint64 InterruptedRecordings::repairWavHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return -1;
    const QByteArray head = file.read(kHeaderScanBytes);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    int blockAlign = 0;
    qint64 factSize = -1;
    qint64 dataSize = -1;
    qint64 dataStart = -1;
    for (qint64 at = 12; at + 8 <= head.size();) {
        const QByteArray id = head.mid(int(at), 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes + at + 4);
        if (id == "fmt " && at + 8 + 14 <= head.size())
            blockAlign = qFromLittleEndian<quint16>(bytes + at + 8 + 12);
        else if (id == "fact")
            factSize = at + 8;
        else if (id == "data") {
            dataSize = at + 4;
            dataStart = at + 8;
            break;
        }
        at += 8 + qint64(size) + (size & 1);
    }
    if (blockAlign <= 0 || dataStart < 0)
        return -1;
    const qint64 held = std::max<qint64>(file.size() - dataStart, 0);
    const qint64 audio = std::min<qint64>(held - held % blockAlign, 0xFFFFFFFFLL - dataStart);
    if (file.size() != dataStart + audio && !file.resize(dataStart + audio))
        return -1;
    const bool written = writeLe32(file, 4, quint32(dataStart + audio - 8)) && writeLe32(file, dataSize, quint32(audio))
                         && (factSize < 0 || writeLe32(file, factSize, quint32(audio / blockAlign)));
    return written && file.flush() ? audio : -1;
}

QStringList InterruptedRecordings::finish(const QString &folder)
{
    QStringList finished;
    if (folder.isEmpty())
        return finished;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({kRecordingPrefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == QLatin1String("ogg")) {
            // A conversion that was cut off before it wrote any audio.
            if (!holdsAudio(path)) {
                qDebug() << "removing the empty Ogg file of an interrupted conversion" << path;
                removeWithEvents(path);
            }
            continue;
        }
        if (!name.contains(kWorkingMark))
            continue;
        // The recording ended with its last write, before the repair writes.
        const QDateTime end = QFileInfo(path).lastModified();
        // A WAV file whose header never reached the disk holds nothing either.
        const qint64 size = QFileInfo(path).size();
        const qint64 audio = suffix == QLatin1String("wav") && size > 0 ? repairWavHeader(path) : size;
        if (audio == 0) {
            qDebug() << "removing an interrupted recording that holds no audio" << path;
            removeWithEvents(path);
            continue;
        }
        const QString final = nameFinished(path, end);
        if (!final.isEmpty())
            finished.append(final);
    }
    return finished;
}

} // namespace dj::audio
