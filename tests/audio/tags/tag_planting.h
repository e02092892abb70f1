#pragma once

// Tags planted straight through TagLib, independent of the program's own
// writers, so that the readers are tested against files they did not make.

#include "tests/audio/tags/tag_fixtures.h"

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <functional>

namespace TagLib {
class String;
namespace ID3v2 {
class Tag;
}
namespace Ogg {
class XiphComment;
}
namespace MP4 {
class Tag;
}
namespace ASF {
class Tag;
}
} // namespace TagLib

namespace dj::test {

TagLib::String tagText(const QString &text);

// Opens the file's ID3v2 tag (MP3, WAV, AIFF), lets edit change it and saves
// it as ID3v2.<version> (3 or 4); an MP3 keeps any ID3v1 tag unchanged.
bool editId3v2(const QString &path, TagContainer container, int version,
               const std::function<void(TagLib::ID3v2::Tag *)> &edit);
// The same for the Xiph comment of a FLAC or Ogg file, the MP4 tag and the ASF tag.
bool editXiph(const QString &path, TagContainer container,
              const std::function<void(TagLib::Ogg::XiphComment *)> &edit);
bool editMp4(const QString &path, const std::function<void(TagLib::MP4::Tag *)> &edit);
bool editAsf(const QString &path, const std::function<void(TagLib::ASF::Tag *)> &edit);

void addGeob(TagLib::ID3v2::Tag *tag, const char *description, const QByteArray &object);
void addPopm(TagLib::ID3v2::Tag *tag, const char *email, int rating);
void setId3Text(TagLib::ID3v2::Tag *tag, const char *id, const QString &text, int encoding);

// A small PNG image; its width tells pictures apart.
QByteArray pngImage(int width);
// A PNG of one opaque colour in 8-bit RGBA, made without ever holding its
// pixels: a huge one compresses to a small file. The height is a multiple of 16.
QByteArray plainPng(int width, int height, QRgb colour);

struct PlantedPicture
{
    int type; // front cover 3, back cover 4, other 0
    QByteArray bytes;
};
// Adds pictures in the container's own way (APIC, FLAC picture blocks, Ogg
// picture fields, MP4 "covr", ASF "WM/Picture"); the ID3v2 ones are saved as v4.
bool addPictures(const QString &path, TagContainer container, const QVector<PlantedPicture> &pictures);

// The value's bytes in little-endian order (integers, float, double).
template <typename T>
QByteArray littleEndianBytes(T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, int(sizeof(T)));
}

} // namespace dj::test
