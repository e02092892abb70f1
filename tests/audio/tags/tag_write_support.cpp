/*
 * Builds one complete set of tag values, hands it to the tag manager as a full write or as a plain
 * text list, and checks the outcome through TagLib and a folder listing.
 */
#include "tests/audio/tags/tag_write_support.h"

#include "audio/tags/tags_management.h"
#include "common/constant_tables.h"

#include <QDir>
#include <QFile>

#include <taglib/fileref.h>

namespace dj::test {

QVector<QString> FullTagWrite::fields() const
{
    // Slots that no line below fills stay null strings; the list keeps its 36 entries whichever
    // texts are set.
    QVector<QString> texts(36);
    texts[common::TRACK_FIELD_TITLE] = title;
    texts[common::TRACK_FIELD_ARTIST] = artist;
    texts[common::TRACK_FIELD_ALBUM] = album;
    texts[common::TRACK_FIELD_GENRE] = genre;
    texts[common::TRACK_FIELD_COMMENT] = comment;
    texts[common::TRACK_FIELD_YEAR] = year;
    texts[common::TRACK_FIELD_TRACK_NUMBER] = trackNumber;
    texts[common::TRACK_FIELD_BPM] = bpmText;
    texts[common::TRACK_FIELD_ALBUM_ARTIST] = albumArtist;
    texts[common::TRACK_FIELD_COMPOSER] = composer;
    texts[common::TRACK_FIELD_RATING] = rating;
    return texts;
}

bool FullTagWrite::writeTo(const QString &path) const
{
    return audio::TagsManagement::instance()->writeTagsEx(path, fields(), waveform, bpm, key, cues, firstBeat, gain,
                                                          danceability);
}

FullTagWrite sampleTagWrite(const QString &title)
{
    FullTagWrite write;
    write.title = title;
    write.artist = QStringLiteral("Artïst");
    write.album = QStringLiteral("Album 東京");
    write.genre = QStringLiteral("House");
    write.comment = QStringLiteral("A comment");
    write.year = QStringLiteral("2021");
    write.trackNumber = QStringLiteral("7");
    write.bpmText = QStringLiteral("128");
    write.albumArtist = QStringLiteral("Album Artist");
    write.composer = QStringLiteral("Composer");
    write.rating = QStringLiteral("3");
    // The length is explicit because the data starts with a zero byte: five binary bytes plus the
    // five characters of " wave" make 10.
    write.waveform = QByteArray("\x00\x10\x7f\x80\xff wave", 10);
    write.bpm = 128.0f;
    write.key = 5;
    // The gap between 0 and 3 means a cue's number can't be taken from its place in the map. Cue 0
    // sits at 1.5 without a loop, cue 3 at 6.0 with one.
    for (int number : {0, 3}) {
        AudioCue cue;
        cue.number = number;
        cue.position = 1.5 * (number + 1);
        cue.name = QStringLiteral("Cue %1").arg(number);
        cue.loopLength = number == 3 ? 4.0f : 0.0f;
        cue.type = number == 3 ? 1 : 4;
        write.cues.insert(number, cue);
    }
    write.firstBeat = 0.125;
    write.gain = -3.5f;
    write.danceability = 0.75f;
    return write;
}

QString storedTitle(const QString &path)
{
    const TagLib::FileRef file(QFile::encodeName(path).constData());
    // A file TagLib can't open gives the same empty text as one without a title.
    return file.isNull() || !file.tag() ? QString() : QString::fromStdString(file.tag()->title().to8Bit(true));
}

QStringList tagWriteCopiesIn(const QString &folder)
{
    // The names start with a dot, so on Unix QDir lists them only when Hidden is given.
    return QDir(folder).entryList({QStringLiteral(".*.tagwrite")}, QDir::Files | QDir::Hidden);
}

} // namespace dj::test
