/*
 * Writes tags and pictures into fixture files directly through TagLib, and builds the PNG images
 * used as covers. The edit functions open a file, pass its tag to the caller's callback and save,
 * so the tag pointer is valid only inside the callback. The picture function reuses them for every
 * container but FLAC, whose pictures belong to the file and not to its comment. A false result
 * means that the save failed or that the container has no such tag.
 */
#include "tests/audio/tags/tag_planting.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <zlib.h>


namespace dj::test {

namespace {

TagLib::ByteVector bytesOf(const QByteArray &bytes)
{
    // The explicit length keeps zero bytes inside binary payloads; a plain C string would end at
    // the first one.
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

QByteArray bigEndian(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A PNG chunk: length, type, data and the CRC of type and data.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    // The checksum covers the type and the data but not the length field, so both are joined
    // before it is taken.
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    return bigEndian(quint32(data.size())) + typed + bigEndian(quint32(crc));
}

} // namespace

TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

bool editId3v2(const QString &path, TagContainer container, int version,
               const std::function<void(TagLib::ID3v2::Tag *)> &edit)
{
    const QByteArray name = QFile::encodeName(path);
    // Any version other than 3 is saved as ID3v2.4.
    const TagLib::ID3v2::Version id3Version = version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    switch (container) {
    case TagContainer::Mp3: {
        TagLib::MPEG::File file(name.constData());
        // Passing true creates the tag when the file has none, so edit does not receive null on an
        // untagged MP3.
        edit(file.ID3v2Tag(true));
        // StripNone leaves the file's other tags in place, and DoNotDuplicate stops TagLib from
        // copying the new ID3v2 values into an ID3v1 tag.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, id3Version,
                         TagLib::File::DoNotDuplicate);
    }
    case TagContainer::Wav: {
        TagLib::RIFF::WAV::File file(name.constData());
        edit(file.ID3v2Tag());
        return file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, id3Version);
    }
    case TagContainer::Aiff: {
        TagLib::RIFF::AIFF::File file(name.constData());
        edit(file.tag());
        return file.save(id3Version);
    }
    default:
        return false;
    }
}

bool editXiph(const QString &path, TagContainer container,
              const std::function<void(TagLib::Ogg::XiphComment *)> &edit)
{
    const QByteArray name = QFile::encodeName(path);
    if (container == TagContainer::Flac) {
        TagLib::FLAC::File file(name.constData());
        // An untagged FLAC gets a new comment here, so edit has something to fill.
        edit(file.xiphComment(true));
        return file.save();
    }
    // Every container other than FLAC is opened as Ogg Vorbis, so callers must pass one of the
    // two.
    TagLib::Ogg::Vorbis::File file(name.constData());
    edit(file.tag());
    return file.save();
}

bool editMp4(const QString &path, const std::function<void(TagLib::MP4::Tag *)> &edit)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MP4::File file(name.constData());
    edit(file.tag());
    return file.save();
}

bool editAsf(const QString &path, const std::function<void(TagLib::ASF::Tag *)> &edit)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::ASF::File file(name.constData());
    edit(file.tag());
    return file.save();
}

void addGeob(TagLib::ID3v2::Tag *tag, const char *description, const QByteArray &object)
{
    auto *frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    frame->setTextEncoding(TagLib::String::Latin1);
    frame->setDescription(description);
    frame->setObject(bytesOf(object));
    // The tag takes ownership of the frame; it must not be deleted here. Repeated calls with one
    // description add further frames and replace nothing.
    tag->addFrame(frame);
}

void addPopm(TagLib::ID3v2::Tag *tag, const char *email, int rating)
{
    auto *frame = new TagLib::ID3v2::PopularimeterFrame;
    frame->setEmail(email);
    frame->setRating(rating);
    tag->addFrame(frame);
}

void setId3Text(TagLib::ID3v2::Tag *tag, const char *id, const QString &text, int encoding)
{
    // Dropping earlier frames with this id leaves exactly one, whatever the tag held before.
    tag->removeFrames(id);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Type(encoding));
    frame->setText(tagText(text));
    tag->addFrame(frame);
}

QByteArray pngImage(int width)
{
    QImage image(width, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray plainPng(int width, int height, QRgb colour)
{
    constexpr int kRowsPerBlock = 16;
    // Each row takes 1 + 4 * width bytes: 8193 for a width of 2048. Filter byte 0 means the pixels
    // are stored unfiltered, so equal rows have equal bytes.
    QByteArray row(1 + 4 * width, '\0'); // filter byte 0, then the pixels
    for (int x = 0; x < width; ++x) {
        char *pixel = row.data() + 1 + 4 * x;
        pixel[0] = char(qRed(colour));
        pixel[1] = char(qGreen(colour));
        pixel[2] = char(qBlue(colour));
        pixel[3] = char(0xff);
    }
    const QByteArray block = row.repeated(kRowsPerBlock);
    // One block deflated in a fresh stream and ended by a full flush refers
    // to nothing before it: its bytes can be repeated for every block.
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib header or checksum; both are
    // added by hand below, once for the whole picture.
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The bound is for one finishing call; the spare 64 bytes leave room for the flush marker and
    // the empty last block.
    QByteArray deflated(int(deflateBound(&stream, uLong(block.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
    stream.avail_in = uInt(block.size());
    stream.next_out = reinterpret_cast<Bytef *>(deflated.data());
    stream.avail_out = uInt(deflated.size());
    // A full flush ends on a byte boundary and forgets the history, which is what makes the
    // block's bytes repeatable.
    deflate(&stream, Z_FULL_FLUSH);
    const int blockBytes = int(stream.total_out);
    deflate(&stream, Z_FINISH); // the empty last block
    const QByteArray end = deflated.mid(blockBytes, int(stream.total_out) - blockBytes);
    deflateEnd(&stream);

    const uLong blockSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(block.constData()),
                                   uInt(block.size()));
    uLong sum = adler32(0, nullptr, 0);
    // Combines the checksums arithmetically, once per block, without touching the pixels: a height
    // of 16384 takes 1024 rounds.
    for (int y = 0; y < height; y += kRowsPerBlock)
        sum = adler32_combine(sum, blockSum, block.size());
    // The division must come out even. A height of 40 would repeat the block twice while the loop
    // above counted three checksums, and the header would promise rows that are not there.
    const QByteArray zlibStream = QByteArray("\x78\xda", 2) + deflated.left(blockBytes).repeated(height / kRowsPerBlock)
                                  + end + bigEndian(quint32(sum));

    QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height));
    // The length is given because the string holds zero bytes.
    header += QByteArray("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlibStream)
           + pngChunk("IEND", QByteArray());
}

bool addPictures(const QString &path, TagContainer container, const QVector<PlantedPicture> &pictures)
{
    const QByteArray name = QFile::encodeName(path);
    // Makes a new picture for each call; the FLAC file or Xiph comment that receives it becomes
    // its owner.
    const auto flacPicture = [](const PlantedPicture &planted) {
        auto *picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::Type(planted.type));
        picture->setMimeType("image/png");
        picture->setData(bytesOf(planted.bytes));
        return picture;
    };
    switch (container) {
    case TagContainer::Mp3:
    case TagContainer::Wav:
    case TagContainer::Aiff:
        return editId3v2(path, container, 4, [&](TagLib::ID3v2::Tag *tag) {
            for (const PlantedPicture &planted : pictures) {
                auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/png");
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(planted.type));
                frame->setPicture(bytesOf(planted.bytes));
                tag->addFrame(frame);
            }
        });
    case TagContainer::Flac: {
        TagLib::FLAC::File file(name.constData());
        for (const PlantedPicture &planted : pictures)
            file.addPicture(flacPicture(planted));
        return file.save();
    }
    case TagContainer::Ogg:
        return editXiph(path, container, [&](TagLib::Ogg::XiphComment *comment) {
            for (const PlantedPicture &planted : pictures)
                comment->addPicture(flacPicture(planted));
        });
    case TagContainer::M4a:
        return editMp4(path, [&](TagLib::MP4::Tag *tag) {
            // Setting the item replaces any earlier covers. MP4 cover art has no picture type, so
            // the planted type is dropped and only the order remains.
            TagLib::MP4::CoverArtList covers;
            for (const PlantedPicture &planted : pictures)
                covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytesOf(planted.bytes)));
            tag->setItem("covr", covers);
        });
    case TagContainer::Wma:
        return editAsf(path, [&](TagLib::ASF::Tag *tag) {
            for (const PlantedPicture &planted : pictures) {
                TagLib::ASF::Picture picture;
                picture.setMimeType("image/png");
                picture.setType(TagLib::ASF::Picture::Type(planted.type));
                picture.setPicture(bytesOf(planted.bytes));
                // Adding keeps the attributes already there, so several pictures end up side by
                // side; setting would leave only the last.
                tag->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
            }
        });
    }
    return false;
}

} // namespace dj::test
