#pragma once

// Cue points and cue blobs for the tag tests.

#include "common/engine_types.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace dj::test {

// A cue as a deck sets it at 44.1 kHz.
inline AudioCue makeCue(int number, double seconds, const QString &name, float loopBeats = 0.0f, int colour = 4)
{
    AudioCue cue;
    cue.number = number;
    cue.position = seconds;
    cue.frames = qint64(seconds * 44100.0);
    cue.name = name;
    cue.loopLength = loopBeats;
    cue.type = colour;
    return cue;
}

// Builds blobs byte by byte, independently of the encoder, so the record layout itself is checked.
class BlobBuilder
{
public:
    explicit BlobBuilder(int version) : m_version(version) { m_bytes.append(char(version)); }

    BlobBuilder &record(qint32 number, double seconds, qint64 frames, float loopBeats, qint32 colour,
                        const QString &name)
    {
        put(number);
        put(seconds);
        put(frames);
        if (m_version >= 2)
            put(loopBeats);
        if (m_version >= 3)
            put(colour);
        put(quint16(name.size()));
        for (QChar unit : name)
            put(quint16(unit.unicode()));
        return *this;
    }

    BlobBuilder &raw(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }

    QByteArray bytes() const { return m_bytes; }

private:
    template <typename T>
    void put(T value)
    {
        char buffer[sizeof(T)];
        qToLittleEndian(value, buffer);
        m_bytes.append(buffer, int(sizeof(T)));
    }

    int m_version;
    QByteArray m_bytes;
};

} // namespace dj::test
