#pragma once

// The values of tag writes and what the tag writing tests read back.

#include "common/engine_types.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace dj::test {

// One full write: the standard texts and the private values.
struct FullTagWrite
{
    QString title, artist, album, genre, comment, year, trackNumber, bpmText, albumArtist, composer, rating;
    QByteArray waveform;
    float bpm = 0.0f;
    int key = -1;
    QMap<int, AudioCue> cues;
    double firstBeat = 0.0;
    float gain = -9999.0f;
    float danceability = 0.0f;

    // The 36 track texts of the write.
    QVector<QString> fields() const;
    // writeTagsEx of the tag manager with these values.
    bool writeTo(const QString &path) const;
};

// A write with every field set (title as given); its numbers keep six digits,
// so that the values stored as text read back exactly.
FullTagWrite sampleTagWrite(const QString &title);

// The title of the file's main tag as TagLib reads it; empty when none.
QString storedTitle(const QString &path);

// Hidden copies of tag writes (".<name>.<token>.tagwrite") left in the folder.
QStringList tagWriteCopiesIn(const QString &folder);

} // namespace dj::test
