/*
 * Turns a map of cues into one byte string and back, and compares two maps by what matters in that
 * form. The decoder lets the version byte choose the record size, then walks the records and
 * checks each fixed part and each name against the bytes left before reading them. The encoder
 * works out the exact size first and then fills the blob through a write pointer that moves on
 * with each value. The field order and widths in readFixedPart, fixedRecordSize and encodeCueBlob
 * have to change together.
 */
#include "audio/tags/cue_blob.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace dj::audio {

namespace {

constexpr int kWrittenVersion = 3;
// The name length is stored in 16 bits, so a longer name is cut here instead of wrapping round to
// a small length.
constexpr int kMaxNameUnits = 65535;

// Bytes of a record before its name, name length included: 4 + 8 + 8 + 2 = 22 in version 1, 4 more
// for the loop length in version 2 and another 4 for the type in version 3. Zero marks a version
// the decoder refuses.
int fixedRecordSize(int version)
{
    switch (version) {
    case 1:
        return 22;
    case 2:
        return 26;
    case 3:
        return 30;
    default:
        return 0;
    }
}

template <typename T>
T readLittleEndian(const char *at)
{
    T value;
    // Copied rather than cast, because a value in a record can start at any address: the first one
    // follows the single version byte.
    std::memcpy(&value, at, sizeof(T));
    return qFromLittleEndian(value);
}

template <typename T>
void writeLittleEndian(char *&at, T value)
{
    value = qToLittleEndian(value);
    std::memcpy(at, &value, sizeof(T));
    at += sizeof(T);
}

// Reads one record's fixed part at data (which must fit); returns the name length.
quint16 readFixedPart(const char *data, int version, AudioCue &cue)
{
    cue.number = readLittleEndian<qint32>(data);
    cue.position = readLittleEndian<double>(data + 4);
    cue.frames = readLittleEndian<qint64>(data + 12);
    // The versions differ from byte 20 on, so the name length sits at 20, 24 or 28. In version 1
    // the loop length and the type keep what a new AudioCue holds.
    int at = 20;
    if (version >= 2) {
        cue.loopLength = readLittleEndian<float>(data + at);
        at += 4;
    }
    if (version >= 3) {
        cue.type = readLittleEndian<qint32>(data + at);
        at += 4;
    } else if (version == 2) {
        // A NaN loop length counts as a loop.
        cue.type = cue.loopLength != 0.0f ? 1 : 4;
    }
    return readLittleEndian<quint16>(data + at);
}

bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

bool decodeCueBlob(const QByteArray &payload, QMap<int, AudioCue> &cues)
{
    if (payload.isEmpty())
        return false;
    const int version = static_cast<unsigned char>(payload.at(0));
    const int fixedSize = fixedRecordSize(version);
    if (fixedSize == 0)
        return false;

    const char *data = payload.constData();
    const qint64 size = payload.size();
    qint64 offset = 1;
    // A payload of the version byte alone is complete and adds no cues.
    while (offset < size) {
        if (offset + fixedSize > size)
            return false;
        AudioCue cue;
        const quint16 nameUnits = readFixedPart(data + offset, version, cue);
        offset += fixedSize;
        // The length counts UTF-16 units of two bytes; it is checked before the name is resized
        // and read.
        if (offset + 2 * qint64(nameUnits) > size)
            return false;
        cue.name.resize(nameUnits);
        for (int i = 0; i < nameUnits; ++i)
            cue.name[i] = QChar(readLittleEndian<quint16>(data + offset + 2 * i));
        offset += 2 * qint64(nameUnits);
        cues.insert(cue.number, cue);
    }
    return true;
}

bool encodeCueBlob(const QMap<int, AudioCue> &cues, QByteArray &out)
{
    if (cues.isEmpty())
        return false;

    // Must match what the loop below writes, since the write pointer has no bounds check: one cue
    // with a 3-unit name takes 1 + 30 + 6 = 37 bytes.
    int size = 1;
    for (const AudioCue &cue : cues)
        size += fixedRecordSize(kWrittenVersion) + 2 * qMin(cue.name.size(), kMaxNameUnits);

    QByteArray blob(size, Qt::Uninitialized);
    char *at = blob.data();
    *at++ = char(kWrittenVersion);
    for (const AudioCue &cue : cues) {
        const int nameUnits = qMin(cue.name.size(), kMaxNameUnits);
        writeLittleEndian<qint32>(at, cue.number);
        writeLittleEndian<double>(at, cue.position);
        writeLittleEndian<qint64>(at, cue.frames);
        writeLittleEndian<float>(at, cue.loopLength);
        writeLittleEndian<qint32>(at, cue.type);
        writeLittleEndian<quint16>(at, quint16(nameUnits));
        for (int i = 0; i < nameUnits; ++i)
            writeLittleEndian<quint16>(at, cue.name.at(i).unicode());
    }
    out = blob;
    return true;
}

bool sameStoredCues(const QMap<int, AudioCue> &a, const QMap<int, AudioCue> &b)
{
    if (a.size() != b.size())
        return false;
    // Both maps iterate in ascending key order and have equal sizes, so they can be walked in
    // step.
    for (auto left = a.cbegin(), right = b.cbegin(); left != a.cend(); ++left, ++right) {
        const AudioCue &x = left.value();
        const AudioCue &y = right.value();
        if (left.key() != right.key() || x.number != y.number || !sameNumber(x.position, y.position)
            || x.name.leftRef(kMaxNameUnits) != y.name.leftRef(kMaxNameUnits)
            || !sameNumber(x.loopLength, y.loopLength) || x.type != y.type)
            return false;
    }
    return true;
}

} // namespace dj::audio
