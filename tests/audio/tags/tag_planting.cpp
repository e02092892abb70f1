#include "tests/audio/tags/tag_planting.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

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


namespace dj::test {

namespace {

TagLib::ByteVector bytesOf(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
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
    const TagLib::ID3v2::Version id3Version = version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    switch (container) {
    case TagContainer::Mp3: {
        TagLib::MPEG::File file(name.constData());
        edit(file.ID3v2Tag(true));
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
        edit(file.xiphComment(true));
        return file.save();
    }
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

bool addPictures(const QString &path, TagContainer container, const QVector<PlantedPicture> &pictures)
{
    const QByteArray name = QFile::encodeName(path);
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
                tag->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
            }
        });
    }
    return false;
}

} // namespace dj::test
