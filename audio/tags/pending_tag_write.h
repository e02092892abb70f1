#pragma once

// One tag write as a value: what the tag manager holds back while the file is
// in use and what the container writers read.

#include "common/engine_types.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

namespace dj::audio {

struct PendingTagWrite
{
    QString path;
    // The track's texts indexed by the TRACK_FIELD_* numbers (36 entries).
    QVector<QString> fields;
    QByteArray waveform;
    float bpm = 0.0f;
    int key = -1;
    QMap<int, AudioCue> cues;
    double firstBeat = 0.0;
    // true: a full write (standard and private fields); false: standard fields only.
    bool extended = false;
    float gain = -9999.0f;
    float danceability = 0.0f;

    // The text of one field; empty when the vector is short.
    QString field(int index) const { return fields.value(index); }
};

} // namespace dj::audio
