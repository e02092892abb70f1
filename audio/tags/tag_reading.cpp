/*
 * Fills an AudioMediaInfo from the tags of one audio file or sample pack. readTags holds the lock
 * while a reader chosen by file suffix opens the container and copies its texts and numbers.
 * Private values go through one shared loop, which gets each payload from a small function
 * supplied by the reader. A reader leaves the cover undecoded in m_coverBytes or m_coverFile;
 * readTags takes it out under the same lock and decodes it after release. Then come the checks
 * that span several values: key against waveform, the media probe, and the tempo range.
 * readWavAcidTempo stands apart and walks the chunks of a WAV itself, without the lock.
 */
#include "audio/tags/tags_management.h"

#include "audio/deck/bass_stream.h"
#include "audio/tags/cue_blob.h"
#include "audio/tags/private_tag_fields.h"
#include "common/text_utils.h"
#include "dbase/cover_image_reading.h"
#include "dbase/sample_pack_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTextCodec>
#include <QtEndian>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

namespace dj::audio {

namespace {

// Counted in UTF-16 units of a QString, so a character outside the basic plane uses two.
constexpr int kMaxId3TextLength = 1024;
constexpr float kLowestBpm = 40.0f;
constexpr float kHighestBpm = 300.0f;
// Reading tags leaves the audio's properties to the media probe.
constexpr bool kReadAudioProperties = false;
// Holds a whole number of beats per minute, so 127.5 cannot be stored in it; readMp4Tag turns to
// it when the private tempo item is absent.
const char kMp4TempoItem[] = "tmpo";

// The private values, named so one reading loop serves every container.
enum class PrivateValue { Key, FirstBeat, Rating, Danceability, Waveform, Cues, Gain };

// Maps a private value to its field names in all containers; the reader then picks the id3, xiph,
// mp4 or asf member. The switch has no default, so a compiler can warn when a new enum value is
// not handled. Gain leaves through the break, which gives the function a return after the switch.
const PrivateFieldNames &namesOf(PrivateValue value)
{
    switch (value) {
    case PrivateValue::Key:
        return privatefields::key;
    case PrivateValue::FirstBeat:
        return privatefields::firstBeat;
    case PrivateValue::Rating:
        return privatefields::rating;
    case PrivateValue::Danceability:
        return privatefields::danceability;
    case PrivateValue::Waveform:
        return privatefields::waveform;
    case PrivateValue::Cues:
        return privatefields::cues;
    case PrivateValue::Gain:
        break;
    }
    return privatefields::gain;
}

// A raw little-endian value; false (out unchanged) when the payload has another size.
template <typename T>
bool fromLittleEndian(const QByteArray &payload, T &out)
{
    // The size must match exactly: a 4-byte type accepts neither 3 nor 5 bytes. This also keeps
    // the read below inside the payload.
    if (payload.size() != int(sizeof(T)))
        return false;
    out = qFromLittleEndian<T>(payload.constData());
    return true;
}

// A number from a raw little-endian payload (binary) or from a decimal text.
template <typename T>
void readNumber(const QByteArray &payload, bool binary, T &out)
{
    // The two forms treat bad input differently. A binary payload of the wrong size leaves the old
    // value of out, while a text is parsed and its result assigned whatever it holds. The integral
    // test is made at compile time, so each type gets one of the two parsers.
    if (binary)
        fromLittleEndian(payload, out);
    else if constexpr (std::is_integral_v<T>)
        out = parseTagInteger(QString::fromUtf8(payload));
    else
        out = T(parseTagNumber(QString::fromUtf8(payload)));
}

// Binary payloads (ID3v2) hold raw little-endian numbers, the other containers decimal texts.
// False when a cue blob does not decode.
bool applyPrivateValue(PrivateValue value, const QByteArray &payload, bool binary, AudioMediaInfo &info)
{
    // Each case writes one field of info, and the type of that field decides how readNumber parses
    // the payload. Bad numbers do not stop the reading; a false result comes from the cue case
    // alone.
    switch (value) {
    case PrivateValue::Key:
        readNumber(payload, binary, info.keyResults.key);
        break;
    case PrivateValue::Rating:
        readNumber(payload, binary, info.rating);
        break;
    case PrivateValue::FirstBeat:
        readNumber(payload, binary, info.firstBeat);
        break;
    case PrivateValue::Danceability:
        readNumber(payload, binary, info.danceability);
        break;
    case PrivateValue::Gain:
        readNumber(payload, binary, info.loudness);
        break;
    case PrivateValue::Waveform:
        // An empty payload counts as no waveform and leaves the field as it was. readTags later
        // resets the key when the waveform is empty, so storing an empty one here would also cost
        // the key.
        if (!payload.isEmpty())
            info.waveform = payload;
        break;
    case PrivateValue::Cues:
        if (!decodeCueBlob(payload, info.cues)) {
            qDebug() << "Damaged cue data in the tag of" << info.path;
            return false;
        }
        break;
    }
    return true;
}

// Reads the private values in the container's order; payloadOf gives a value's payload, nullopt when
// the tag lacks it. False at a cue blob that does not decode: the values after it stay unread.
template <typename PayloadOf>
bool readPrivateValues(std::initializer_list<PrivateValue> order, bool binary, PayloadOf payloadOf,
                       AudioMediaInfo &info)
{
    // The order matters when cues are damaged, because the loop stops there. With Cues before
    // Gain, as in the ID3v2 list, the gain then keeps its earlier value; in the Xiph list the
    // danceability is skipped as well. An absent value does not stop the loop.
    for (const PrivateValue value : order) {
        const std::optional<QByteArray> payload = payloadOf(value);
        if (payload && !applyPrivateValue(value, *payload, binary, info))
            return false;
    }
    return true;
}

// A private value stored as text: Base64 undone unless the container keeps it plain; nullopt when absent.
std::optional<QByteArray> textPayload(const std::optional<QString> &text, bool base64 = true)
{
    if (!text)
        return std::nullopt;
    // Base64 uses ASCII characters alone, so Latin-1 loses nothing of it. Undoing it yields the
    // text or bytes that were stored: "NQ==" becomes "5", which readNumber then parses as the
    // number 5.
    return base64 ? decodeBase64Lenient(text->toLatin1()) : text->toUtf8();
}

// Xiph comments keep these as plain decimal texts, the rest as Base64.
bool isPlainInXiph(PrivateValue value)
{
    return value == PrivateValue::FirstBeat || value == PrivateValue::Rating || value == PrivateValue::Gain;
}

QByteArray bytesOf(const TagLib::ByteVector &bytes)
{
    // This constructor makes a deep copy. The cover bytes need that, since they are decoded after
    // the reader has returned and its TagLib file object is gone.
    return QByteArray(bytes.data(), int(bytes.size()));
}

QTextCodec *windows1252()
{
    // Looked up once and kept; Qt owns the codec, so it must not be deleted.
    static QTextCodec *const codec = QTextCodec::codecForName("Windows-1252");
    return codec;
}

// Text whose UTF-8 bytes another program decoded as Windows-1252 gets its own characters back.
QString repairMisdecodedText(const QString &text)
{
    // Undoes the wrong decoding and compares lengths. "Ã©" goes back to the bytes C3 A9, which are
    // "é" in UTF-8: one character instead of two, so the repaired text is used. A correct "é"
    // becomes the lone byte E9, which is invalid UTF-8 and yields one replacement character; the
    // length is equal and the original text is returned. Plain ASCII also keeps its length.
    QString repaired = QString::fromUtf8(windows1252()->fromUnicode(text));
    if (repaired.size() == text.size())
        return text;
    // Byte 9C is "œ" in Windows-1252, but U+009C is an invisible control character in Unicode, so
    // a leftover one is turned into the letter.
    repaired.replace(QChar(0x9C), QChar(0x153));
    return repaired;
}

QString id3FrameText(const TagLib::String &frameText)
{
    QString text = toQString(frameText);
    // The cut comes before the repair, which therefore handles at most 1024 units. If the cut
    // splits a surrogate pair, the orphaned first half is dropped too, leaving 1023 units of valid
    // text.
    if (text.size() > kMaxId3TextLength) {
        text.truncate(kMaxId3TextLength);
        if (text.at(text.size() - 1).isHighSurrogate())
            text.chop(1);
    }
    return repairMisdecodedText(text);
}

const TagLib::ID3v2::Frame *firstFrame(const TagLib::ID3v2::Tag *tag, const char *id)
{
    // The frame belongs to the tag, so the pointer must not be used after the TagLib file is
    // closed. Null means that the tag has no frame with this id.
    const TagLib::ID3v2::FrameList &frames = tag->frameList(id);
    return frames.isEmpty() ? nullptr : frames.front();
}

// The first GEOB frame with the description: its payload by the tag's version.
std::optional<QByteArray> geobPayloadOf(const TagLib::ID3v2::Tag *tag, const char *description)
{
    // A tag can hold many GEOB frames from different programs, so the description decides,
    // compared exactly and with case. The cast passes over frames that TagLib did not parse as an
    // encapsulated object.
    for (const TagLib::ID3v2::Frame *frame : tag->frameList("GEOB")) {
        const auto *object = dynamic_cast<const TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (object && object->description() == TagLib::String(description, TagLib::String::UTF8))
            return geobPayload(tag, object->object());
    }
    return std::nullopt;
}

std::optional<QString> firstXiphValue(const TagLib::Ogg::XiphComment *comment, const char *field)
{
    const TagLib::Ogg::FieldListMap &fields = comment->fieldListMap();
    // The lookup by find adds nothing to the map, and the test for an empty list protects the call
    // of front below.
    const auto found = fields.find(field);
    if (found == fields.end() || found->second.isEmpty())
        return std::nullopt;
    return toQString(found->second.front());
}

TagLib::StringList mp4Values(const TagLib::MP4::Tag *tag, const char *item)
{
    return tag->contains(item) ? tag->item(item).toStringList() : TagLib::StringList();
}

std::optional<QString> firstMp4Value(const TagLib::MP4::Tag *tag, const char *item)
{
    const TagLib::StringList values = mp4Values(tag, item);
    if (values.isEmpty())
        return std::nullopt;
    return toQString(values.front());
}

QString joinedMp4Values(const TagLib::StringList &values)
{
    QStringList texts;
    for (const TagLib::String &value : values)
        texts.append(toQString(value));
    return texts.join(QStringLiteral(", "));
}

std::optional<QString> firstAsfValue(const TagLib::ASF::Tag *tag, const char *name)
{
    const TagLib::ASF::AttributeList attributes = tag->attribute(name);
    if (attributes.isEmpty())
        return std::nullopt;
    return toQString(attributes.front().toString());
}

// The tag library's standard texts and numbers, shared by the Xiph, MP4 and ASF readers.
void readCommonFields(const TagLib::Tag &tag, AudioMediaInfo &info)
{
    // These assignments are unconditional, so texts already in info are replaced even by empty
    // ones. TagLib reports a missing year or track as 0, which arrives here as the text "0".
    info.title = toQString(tag.title());
    info.artist = toQString(tag.artist());
    info.album = toQString(tag.album());
    info.genre = toQString(tag.genre());
    info.comment = toQString(tag.comment());
    info.year = QString::number(tag.year());
    info.trackNumber = QString::number(tag.track());
}

// Several pictures: the last front cover, else the last back cover, else the first.
const TagLib::FLAC::Picture *chooseFlacCover(const TagLib::List<TagLib::FLAC::Picture *> &pictures)
{
    // The list must not be empty, as front is called on it; readFlacFile checks this first. A lone
    // picture is taken whatever its type. For back, front A, front B the result is front B,
    // because later matches overwrite earlier ones.
    if (pictures.size() == 1)
        return pictures.front();
    const TagLib::FLAC::Picture *front = nullptr;
    const TagLib::FLAC::Picture *back = nullptr;
    for (const TagLib::FLAC::Picture *picture : pictures) {
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            front = picture;
        else if (picture->type() == TagLib::FLAC::Picture::BackCover)
            back = picture;
    }
    return front ? front : back ? back : pictures.front();
}

// Only a bare file name from a pack description becomes part of a path.
bool isBareFileName(const QString &name)
{
    // "." and ".." contain no separator and need their own tests. The backslash is refused on
    // every platform, so a pack behaves the same wherever it is read.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && QDir::isRelativePath(name);
}

} // namespace

bool TagsManagement::readTrackTags(const QString &path, AudioMediaInfo &info, bool coverOnly)
{
    return instance()->readTags(path, info, coverOnly);
}

// Returns true even when the suffix has no reader or the reader found no tag, so callers cannot
// take the result as proof that tags were read. What was not found keeps the value it had in info,
// apart from the key and tempo rules at the end.
bool TagsManagement::readTags(const QString &path, AudioMediaInfo &info, bool coverOnly)
{
    using Reader = bool (TagsManagement::*)(const QString &, AudioMediaInfo &);
    static const QHash<QString, Reader> readers = {
        {QStringLiteral("mp3"), &TagsManagement::readMp3File},
        {QStringLiteral("wav"), &TagsManagement::readWavFile},
        {QStringLiteral("aiff"), &TagsManagement::readAiffFile},
        {QStringLiteral("aif"), &TagsManagement::readAiffFile},
        {QStringLiteral("aifc"), &TagsManagement::readAiffFile},
        {QStringLiteral("ogg"), &TagsManagement::readOggFile},
        {QStringLiteral("flac"), &TagsManagement::readFlacFile},
        {QStringLiteral("m4a"), &TagsManagement::readMp4Tag},
        {QStringLiteral("wma"), &TagsManagement::readAsfTag},
        {QStringLiteral("djs"), &TagsManagement::readSamplePack},
        {QStringLiteral("djz"), &TagsManagement::readSamplePackArchive},
    };

    QByteArray coverBytes;
    QString coverFile;
    {
        // Guards m_coverOnly, m_coverBytes and m_coverFile, through which this method and the
        // readers talk to each other. Two reads at once would otherwise mix up their modes and
        // covers.
        const std::lock_guard<std::recursive_mutex> io(m_ioMutex);
        m_coverOnly = coverOnly;
        const QFileInfo file(path);
        info.path = path;
        info.fileName = file.fileName();
        // The suffix is the part after the last dot, in lower case, so "Mix.01.MP3" finds the mp3
        // reader. An unknown suffix yields a null member pointer and is passed over.
        if (const Reader reader = readers.value(file.suffix().toLower()))
            (this->*reader)(path, info);
        // Moving the values out leaves both members empty, so a following file without a cover
        // cannot inherit this one. It has to happen before the lock is released.
        coverBytes = std::exchange(m_coverBytes, QByteArray());
        coverFile = std::exchange(m_coverFile, QString());
    }
    // Decoded outside the lock: a large picture takes seconds, and the
    // other tag reads (a deck's load among them) need not wait for it.
    if (!coverBytes.isEmpty() || !coverFile.isEmpty()) {
        QString error;
        // A cover file takes precedence over cover bytes. A failed decoding leaves a null image
        // and a log entry, and the rest of the read goes on.
        info.cover = coverFile.isEmpty() ? decodeCoverImage(coverBytes, &error) : readCoverImage(coverFile, &error);
        if (info.cover.isNull())
            qDebug().noquote() << "Cover of" << path << "not read:" << error;
    }
    // A key from the tags counts only together with the waveform it was analysed with.
    if (info.waveform.isEmpty()) {
        // The value -1 marks an unknown key. A cover-only read of an ID3v2, MP4 or ASF tag loads
        // no waveform, so unless info already held one, its key is reset here.
        info.keyResults.key = -1;
        info.keyResults.keyValue = 0.0f;
        info.keyResults.tuning = 0.0f;
    }
    if (!coverOnly)
        info.audioRead = BassStream::updateMediaInfoWithBass(path, info);
    // A tempo outside 40..300, or not a number at all, is unknown.
    if (!(info.bpm >= kLowestBpm && info.bpm <= kHighestBpm))
        info.bpm = 0.0f;
    return true;
}

// The inner block closes the file before readId3v1Tag opens the same path again. The older tag is
// consulted when the ID3v2 tag is absent or empty; the two are not merged field by field.
bool TagsManagement::readMp3File(const QString &path, AudioMediaInfo &info)
{
    {
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File file(name.constData(), kReadAudioProperties);
        if (file.isValid() && readId3v2Tag(file.ID3v2Tag(), info))
            return true;
    }
    return readId3v1Tag(path, info);
}

bool TagsManagement::readWavFile(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    const TagLib::RIFF::WAV::File file(name.constData(), kReadAudioProperties);
    if (!file.isValid())
        return false;
    if (readId3v2Tag(file.ID3v2Tag(), info))
        return true;
    // Many programs tag a WAV only with its RIFF INFO list.
    const TagLib::RIFF::Info::Tag *tag = file.InfoTag();
    // An INFO list is not searched for a picture, so a cover-only read ends here with false. Its
    // texts get the same length limit and repair as ID3 frames.
    if (m_coverOnly || !tag || tag->isEmpty())
        return false;
    info.title = id3FrameText(tag->title());
    info.artist = id3FrameText(tag->artist());
    info.album = id3FrameText(tag->album());
    info.genre = id3FrameText(tag->genre());
    info.comment = id3FrameText(tag->comment());
    info.year = QString::number(tag->year());
    info.trackNumber = QString::number(tag->track());
    return true;
}

bool TagsManagement::readAiffFile(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    const TagLib::RIFF::AIFF::File file(name.constData(), kReadAudioProperties);
    return file.isValid() && readId3v2Tag(file.tag(), info);
}

bool TagsManagement::readId3v2Tag(const TagLib::ID3v2::Tag *tag, AudioMediaInfo &info)
{
    // False for an empty tag lets the caller go on to another kind of tag, ID3v1 for MP3 or the
    // INFO list for WAV.
    if (!tag || tag->isEmpty())
        return false;
    readId3v2StandardFields(tag, info);
    if (const TagLib::ID3v2::Frame *tempo = firstFrame(tag, "TBPM"))
        info.bpm = float(parseTagNumber(toQString(tempo->toString())));
    // Comes before the private values, so a private rating of the right size later replaces what
    // the POPM frames gave. In a cover-only read the POPM result stands.
    info.rating = ratingFromPopmFrames(tag, info.rating);

    if (m_coverOnly) {
        info.cover = QImage();
        // Without an APIC frame the cast receives null and gives null, so the test below covers
        // both a missing frame and one of another class. Just the first picture is considered,
        // whatever its type.
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(firstFrame(tag, "APIC"));
        if (picture && !picture->mimeType().isEmpty() && !picture->picture().isEmpty())
            m_coverBytes = bytesOf(picture->picture());
        return true;
    }
    // The flag true selects raw little-endian payloads, unlike the other containers, whose numbers
    // are decimal texts.
    return readPrivateValues({PrivateValue::Key, PrivateValue::FirstBeat, PrivateValue::Danceability,
                              PrivateValue::Rating, PrivateValue::Waveform, PrivateValue::Cues, PrivateValue::Gain},
                             true, [tag](PrivateValue value) { return geobPayloadOf(tag, namesOf(value).id3); },
                             info);
}

bool TagsManagement::readId3v2StandardFields(const TagLib::ID3v2::Tag *tag, AudioMediaInfo &info)
{
    // A missing frame gives an empty text, which clears the field. The Xiph, MP4 and ASF readers
    // differ here: they leave composer and album artist untouched when absent.
    const auto frameText = [tag](const char *id) {
        const TagLib::ID3v2::Frame *frame = firstFrame(tag, id);
        return frame ? id3FrameText(frame->toString()) : QString();
    };
    info.title = frameText("TIT2");
    info.artist = frameText("TPE1");
    info.album = frameText("TALB");
    info.composer = frameText("TCOM");
    info.albumArtist = frameText("TPE2");
    // Asked of the tag instead of the raw frame because TagLib turns numeric ID3 genres into
    // names, for example 17 into "Rock".
    info.genre = id3FrameText(tag->genre());
    info.comment = id3FrameText(tag->comment());
    info.year = QString::number(tag->year());
    info.trackNumber = QString::number(tag->track());
    return true;
}

bool TagsManagement::readId3v1Tag(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::MPEG::File file(name.constData(), kReadAudioProperties);
    if (!file.isValid())
        return false;
    const TagLib::ID3v1::Tag *tag = file.ID3v1Tag();
    if (!tag || tag->isEmpty())
        return false;
    // ID3v1 has no declared encoding: its bytes are taken as Windows-1252.
    const auto text = [](const TagLib::String &field) {
        // TagLib hands each byte over as the Latin-1 character of the same number, so toLatin1
        // recovers the raw bytes. Byte 80 arrives as the control character U+0080 and comes out as
        // "€".
        return windows1252()->toUnicode(toQString(field).toLatin1());
    };
    info.title = text(tag->title());
    info.artist = text(tag->artist());
    info.album = text(tag->album());
    info.genre = text(tag->genre());
    info.comment = text(tag->comment());
    info.year = QString::number(tag->year());
    info.trackNumber = QString::number(tag->track());
    return true;
}

bool TagsManagement::readOggFile(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::Ogg::Vorbis::File file(name.constData(), kReadAudioProperties);
    TagLib::Ogg::XiphComment *comment = file.isValid() ? file.tag() : nullptr;
    if (!comment)
        return false;
    // Takes the first picture and skips the texts. Without a picture the whole comment is read,
    // private values included, even in a cover-only read.
    if (m_coverOnly) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures = comment->pictureList();
        if (!pictures.isEmpty()) {
            m_coverBytes = bytesOf(pictures.front()->data());
            return true;
        }
    }
    return readXiphComment(comment, info);
}

bool TagsManagement::readFlacFile(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::FLAC::File file(name.constData(), kReadAudioProperties);
    if (!file.isValid())
        return false;
    // FLAC pictures come from the file's own picture blocks, not from the comment. A chosen
    // picture without data ends the read with false; a file without pictures goes on to its
    // comment as usual.
    if (m_coverOnly) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures = file.pictureList();
        if (!pictures.isEmpty()) {
            const TagLib::FLAC::Picture *cover = chooseFlacCover(pictures);
            if (cover->data().isEmpty())
                return false;
            m_coverBytes = bytesOf(cover->data());
            return true;
        }
    }
    const TagLib::Ogg::XiphComment *comment = file.xiphComment();
    return comment && readXiphComment(comment, info);
}

bool TagsManagement::readXiphComment(const TagLib::Ogg::XiphComment *comment, AudioMediaInfo &info)
{
    readCommonFields(*comment, info);
    if (const auto composer = firstXiphValue(comment, "COMPOSER"))
        info.composer = *composer;
    if (const auto albumArtist = firstXiphValue(comment, "ALBUMARTIST"))
        info.albumArtist = *albumArtist;
    if (const auto bpm = firstXiphValue(comment, "BPM"))
        info.bpm = float(parseTagNumber(*bpm));
    // Danceability comes last here, so a damaged cue blob costs both it and the gain. First beat,
    // rating and gain are parsed straight from the field text; the others pass through Base64
    // first.
    return readPrivateValues({PrivateValue::Key, PrivateValue::FirstBeat, PrivateValue::Rating,
                              PrivateValue::Waveform, PrivateValue::Cues, PrivateValue::Gain,
                              PrivateValue::Danceability},
                             false,
                             [comment](PrivateValue value) {
                                 return textPayload(firstXiphValue(comment, namesOf(value).xiph),
                                                    !isPlainInXiph(value));
                             },
                             info);
}

// The private tempo differs from the other private numbers of this container: beneath its Base64
// lies a raw little-endian number, not a decimal text. If its size is wrong, bpm keeps its earlier
// value and "tmpo" is not consulted.
bool TagsManagement::readMp4Tag(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    const TagLib::MP4::File file(name.constData(), kReadAudioProperties);
    const TagLib::MP4::Tag *tag = file.isValid() ? file.tag() : nullptr;
    if (!tag || tag->isEmpty())
        return false;
    readCommonFields(*tag, info);
    const TagLib::StringList composers = mp4Values(tag, "\251wrt");
    if (!composers.isEmpty())
        info.composer = joinedMp4Values(composers);
    const TagLib::StringList albumArtists = mp4Values(tag, "aART");
    if (!albumArtists.isEmpty())
        info.albumArtist = joinedMp4Values(albumArtists);

    // Texts are already filled in at this point, but the tempo and private values are not read.
    // Having no cover still counts as a successful read.
    if (m_coverOnly) {
        const TagLib::MP4::CoverArtList covers =
            tag->contains("covr") ? tag->item("covr").toCoverArtList() : TagLib::MP4::CoverArtList();
        if (!covers.isEmpty())
            m_coverBytes = bytesOf(covers.front().data());
        return true;
    }

    // The exact private tempo wins over the whole-number "tmpo" whenever it is there.
    if (const auto tempo = firstMp4Value(tag, privatefields::tempo.mp4))
        fromLittleEndian(*textPayload(tempo), info.bpm);
    else if (tag->contains(kMp4TempoItem) && tag->item(kMp4TempoItem).toInt() > 0)
        info.bpm = float(tag->item(kMp4TempoItem).toInt());

    return readPrivateValues({PrivateValue::Key, PrivateValue::FirstBeat, PrivateValue::Rating,
                              PrivateValue::Danceability, PrivateValue::Waveform, PrivateValue::Cues,
                              PrivateValue::Gain},
                             false,
                             [tag](PrivateValue value) { return textPayload(firstMp4Value(tag, namesOf(value).mp4)); },
                             info);
}

bool TagsManagement::readAsfTag(const QString &path, AudioMediaInfo &info)
{
    const QByteArray name = QFile::encodeName(path);
    const TagLib::ASF::File file(name.constData(), kReadAudioProperties);
    const TagLib::ASF::Tag *tag = file.isValid() ? file.tag() : nullptr;
    if (!tag || tag->isEmpty())
        return false;
    readCommonFields(*tag, info);
    if (const auto composer = firstAsfValue(tag, "WM/Composer"))
        info.composer = *composer;
    if (const auto albumArtist = firstAsfValue(tag, "WM/AlbumArtist"))
        info.albumArtist = *albumArtist;
    if (const auto bpm = firstAsfValue(tag, "WM/BeatsPerMinute"))
        info.bpm = float(parseTagNumber(*bpm));

    // Unlike in the MP4 reader, the tempo has been read before this exit, so a cover-only read of
    // a WMA file fills it in too.
    if (m_coverOnly) {
        const TagLib::ASF::AttributeList pictures = tag->attribute("WM/Picture");
        if (!pictures.isEmpty())
            m_coverBytes = bytesOf(pictures.front().toPicture().picture());
        return true;
    }
    return readPrivateValues({PrivateValue::Key, PrivateValue::Danceability, PrivateValue::FirstBeat,
                              PrivateValue::Rating, PrivateValue::Waveform, PrivateValue::Cues, PrivateValue::Gain},
                             false,
                             [tag](PrivateValue value) { return textPayload(firstAsfValue(tag, namesOf(value).asf)); },
                             info);
}

bool TagsManagement::readSamplePack(const QString &path, AudioMediaInfo &info)
{
    QString cover;
    float quantisation = -1.0f;
    bool quantisationOn = false;
    int defaultType = 0;
    // The cover name is used below; the quantisation and default type are required by the call and
    // dropped here.
    const bool read = getDJSFromXML(path, info, cover, quantisation, quantisationOn, defaultType);
    // The name comes from inside the pack, so it must be a plain file name before it is joined to
    // the pack's folder. The old image is cleared first, so a missing cover file leaves no stale
    // picture. The path alone is stored, and the image is loaded once the lock is released.
    if (m_coverOnly && isBareFileName(cover)) {
        const QString coverPath =
            common::normalizePath(QFileInfo(path).absolutePath() + QLatin1Char('/') + cover);
        info.cover = QImage();
        if (QFileInfo::exists(coverPath))
            m_coverFile = coverPath;
    }
    return read;
}

bool TagsManagement::readSamplePackArchive(const QString &, AudioMediaInfo &info)
{
    // The archive is not opened: its suffix is enough to give it the genre, and its contents add
    // nothing to info.
    info.genre = QStringLiteral("SamplePack");
    return true;
}

// Returns the tempo as stored, without the 40 to 300 check of readTags. Zero stands for every
// failure: an unreadable file, another format, no such chunk, or one cut short.
float TagsManagement::readWavAcidTempo(const QString &path)
{
    constexpr qint64 kRiffHeaderSize = 12;
    constexpr qint64 kChunkHeaderSize = 8;
    constexpr qint64 kAcidTempoOffset = 20;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0.0f;
    const QByteArray header = file.read(kRiffHeaderSize);
    // The first 12 bytes are "RIFF", a 4-byte size and the form type, which is why "WAVE" is
    // looked for at byte 8. The stored size is ignored; the real file size bounds the walk.
    if (header.size() < kRiffHeaderSize || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE")
        return 0.0f;
    const qint64 end = file.size();
    qint64 offset = kRiffHeaderSize;
    while (offset + kChunkHeaderSize <= end && file.seek(offset)) {
        const QByteArray chunk = file.read(kChunkHeaderSize);
        if (chunk.size() < kChunkHeaderSize)
            return 0.0f;
        // The size is an unsigned 32-bit number held in 64 bits, so even the largest one neither
        // turns negative nor overflows the sum below. The offset thus grows by at least 8 in each
        // round, and the loop must end.
        const qint64 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (chunk.startsWith("acid")) {
            // A chunk too short for its tempo would have it read from whatever follows.
            if (size < kAcidTempoOffset + 4 || !file.seek(offset + kChunkHeaderSize + kAcidTempoOffset))
                return 0.0f;
            // The tempo fills bytes 20 to 23 of the chunk's data, hence the minimum of 24 bytes
            // above. If the file ends early, the read returns fewer than 4 bytes, the size check
            // fails and the result is 0.
            float tempo = 0.0f;
            return fromLittleEndian(file.read(4), tempo) ? tempo : 0.0f;
        }
        // RIFF chunks start at even offsets, so an odd size is followed by one padding byte
        // outside the stored size. A 5-byte chunk at offset 12 puts the next header at 12 + 8 + 5
        // + 1 = 26; without the padding, later headers would be read one byte off.
        offset += kChunkHeaderSize + size + (size & 1);
    }
    return 0.0f;
}

} // namespace dj::audio
