/*
 * Builds a folder of damaged and odd audio files for tag readers to be run on, and returns their
 * paths. For each container, makeTagCorpus tags a copy of a fixture through TagLib, reads it back
 * and derives further files from those bytes: cuts, overwritten parts, changed length fields and
 * cases of the format's own. Small helpers build and patch byte structures, walkers find the
 * offsets of length fields in the tagged bytes, and Corpus numbers, writes and records the
 * results. A failure on the way is either returned at once or remembered in Corpus, and both give
 * the caller an empty list instead of a partial one. Random bytes come from fixed seeds, so they
 * repeat between runs.
 */
#include "tests/audio/tags/tag_corpus.h"

#include "audio/tags/private_tag_fields.h"
#include "tests/audio/tags/tag_fixtures.h"
#include "tests/audio/tags/tag_planting.h"
#include "tests/support/file_bytes.h"

#include <QDir>
#include <QTemporaryDir>

#include <taglib/apetag.h>
#include <taglib/asftag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>

namespace dj::test {

// fillStandard writes this title and addDamaged searches for it to learn where the tag lies. It
// has to stay plain ASCII and unlikely to occur elsewhere, since it is matched byte for byte,
// first as it stands and then as UTF-16.
const char kCorpusTitle[] = "Corpus Title";

namespace {

namespace fields = dj::audio::privatefields;

// ---- Bytes ----

QByteArray number(quint64 value, int width, bool bigEndian)
{
    // The loop takes the lowest byte first and places it at the end for big endian: 0x1234 in two
    // bytes gives 12 34, or 34 12 for little endian. Higher bytes that do not fit the width are
    // dropped. The width may be at most 8, because a shift by 64 bits is undefined.
    QByteArray out(width, '\0');
    for (int i = 0; i < width; ++i)
        out[bigEndian ? width - 1 - i : i] = char((value >> (8 * i)) & 0xff);
    return out;
}

// Inverse of number(). It walks from the most significant byte down, so the little-endian bytes E8
// 03 give 0x03E8, which is 1000. The range is not checked here: callers make sure that at + width
// lies within the bytes.
quint64 readNumber(const QByteArray &bytes, qint64 at, int width, bool bigEndian)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes.at(int(at) + (bigEndian ? i : width - 1 - i)));
    return value;
}

QByteArray le16(quint32 value)
{
    return number(value, 2, false);
}

QByteArray le32(quint32 value)
{
    return number(value, 4, false);
}

QByteArray be16(quint32 value)
{
    return number(value, 2, true);
}

QByteArray be32(quint32 value)
{
    return number(value, 4, true);
}

QByteArray leFloat(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return le32(bits);
}

QByteArray leDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return number(bits, 8, false);
}

// ID3v2 sizes carry seven bits per byte with the top bit clear, so that they cannot look like an
// MPEG sync. 300 is 2 * 128 + 44 and becomes 00 00 02 2C. The largest value is 0x0fffffff, and
// bits above the 28th are lost.
QByteArray syncsafe(quint32 value)
{
    QByteArray out;
    for (int shift = 21; shift >= 0; shift -= 7)
        out.append(char((value >> shift) & 0x7f));
    return out;
}

// Reads four bytes starting at the given offset, which the caller must have checked. The top bit
// of a byte is masked off, so a value that breaks the syncsafe rule is still read as some number.
quint32 readSyncsafe(const QByteArray &bytes, qint64 at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 7) | (quint8(bytes.at(int(at) + i)) & 0x7f);
    return value;
}

// Overwrites without changing the length, so offsets found earlier stay valid. A range that does
// not fit, including the -1 of a failed indexOf, leaves the content as it was; callers pass search
// results straight in and rely on this.
QByteArray patched(QByteArray bytes, qint64 at, const QByteArray &with)
{
    if (at >= 0 && at + with.size() <= bytes.size())
        bytes.replace(int(at), with.size(), with);
    return bytes;
}

// The C++ standard fixes the output of mt19937 for a given seed, so a file that upsets a reader
// can be produced again. Callers use different seeds to keep the contents apart.
QByteArray garbage(int size, quint32 seed)
{
    std::mt19937 random(seed);
    QByteArray out(size, '\0');
    for (char &byte : out)
        byte = char(random() & 0xff);
    return out;
}

// Takes the size explicitly because these literals contain zero bytes, at which a plain conversion
// from const char * would stop.
QByteArray bytes(const char *text, int size)
{
    return QByteArray(text, size);
}

// A QString holds 16-bit units, hence two bytes per unit: "Intro" gives 10 bytes. The units are
// copied as they lie in memory, so the result is little endian on a little-endian machine.
QByteArray utf16le(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

TagLib::ByteVector vector(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

// ---- Private payloads ----

// A version 3 cue blob of one cue.
QByteArray cueBlob()
{
    // Offsets in the blob: version at 0, cue count at 1, a double at 5, a 64-bit number at 13, a
    // float at 21, a 32-bit number at 25, the name length at 29 and the name from 31. The name
    // length counts UTF-16 units, 5 here, while the name takes 10 bytes. corruptCueBlobs depends
    // on these offsets.
    const QString name = QStringLiteral("Intro");
    return QByteArray(1, '\3') + le32(1) + leDouble(12.5) + number(551250, 8, false) + leFloat(0.0f) + le32(4)
           + le16(quint32(name.size())) + utf16le(name);
}

// A piece of test data with the label that ends up in the file name. Depending on the producer,
// the bytes are a cue payload, an ID3v2 tag or a complete file.
struct NamedBytes
{
    QString name;
    QByteArray bytes;
};

QVector<NamedBytes> corruptCueBlobs()
{
    // Keeping 12 bytes cuts the double at offset 5 one byte short of its end. Byte 29 is the name
    // length, which then claims 65535 units although 10 bytes follow. Byte 0 is the version, and
    // the last variant stops right after it, before the count.
    const QByteArray valid = cueBlob();
    return {{QStringLiteral("cut-record"), valid.left(12)},
            {QStringLiteral("name-past-end"), patched(valid, 29, le16(0xffff))},
            {QStringLiteral("unknown-version"), patched(valid, 0, QByteArray(1, '\x09'))},
            {QStringLiteral("version-only"), QByteArray(1, '\3')}};
}

QByteArray waveform()
{
    return garbage(2000, 42);
}

// Base64 is pure ASCII, so it passes through the TagLib string unchanged. The text "5" becomes
// "NQ==".
TagLib::String base64(const QByteArray &payload)
{
    return TagLib::String(payload.toBase64().constData());
}

// ---- Tags written by TagLib ----

void fillStandard(TagLib::Tag *tag)
{
    // These setters exist on TagLib's common Tag base class, so one function serves the tag types
    // of all the fill functions as well as the ID3v1 and APE tags of writeThreeMp3Tags.
    tag->setTitle(kCorpusTitle);
    tag->setArtist("Corpus Artist");
    tag->setAlbum("Corpus Album");
    tag->setGenre("Techno");
    tag->setComment("Corpus comment");
    tag->setYear(2020);
    tag->setTrack(3);
}

// In ID3v2 the private values go into GEOB frames as raw bytes: the key is the number 5 in four
// bytes here, whereas the Xiph, MP4 and ASF versions store the text "5" in Base64. The cue payload
// is a parameter so that a valid tag can carry a corrupt blob.
void fillId3(TagLib::ID3v2::Tag *tag, const QByteArray &cues)
{
    fillStandard(tag);
    auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    tempo->setText("128");
    // The tag takes ownership of the frame and deletes it, so it must not be deleted here.
    tag->addFrame(tempo);
    addGeob(tag, fields::key.id3, le32(5));
    addGeob(tag, fields::waveform.id3, waveform());
    addGeob(tag, fields::cues.id3, cues);
    addGeob(tag, fields::gain.id3, leFloat(-8.0f));
    addPopm(tag, "other@example.invalid", 196);
}

// Vorbis comment values are text, so the binary payloads are wrapped in Base64. The first beat and
// the gain are stored as readable numbers without it.
void fillXiph(TagLib::Ogg::XiphComment *comment, const QByteArray &cues)
{
    fillStandard(comment);
    comment->addField("BPM", "128");
    comment->addField(fields::key.xiph, base64("5"));
    comment->addField(fields::waveform.xiph, base64(waveform()));
    comment->addField(fields::cues.xiph, base64(cues));
    comment->addField(fields::firstBeat.xiph, "0.5");
    comment->addField(fields::gain.xiph, "-8");
}

// The tempo is written twice in different forms: the private item holds the Base64 of a four-byte
// float, "AAAAQw==" for 128, and the standard tmpo atom holds the integer 128.
void fillMp4(TagLib::MP4::Tag *tag, const QByteArray &cues)
{
    fillStandard(tag);
    tag->setItem(fields::key.mp4, TagLib::StringList(base64("5")));
    tag->setItem(fields::waveform.mp4, TagLib::StringList(base64(waveform())));
    tag->setItem(fields::cues.mp4, TagLib::StringList(base64(cues)));
    tag->setItem(fields::tempo.mp4, TagLib::StringList(base64(leFloat(128.0f))));
    tag->setItem("tmpo", TagLib::MP4::Item(128));
}

void fillAsf(TagLib::ASF::Tag *tag, const QByteArray &cues)
{
    fillStandard(tag);
    tag->setAttribute(fields::key.asf, TagLib::ASF::Attribute(base64("5")));
    tag->setAttribute(fields::waveform.asf, TagLib::ASF::Attribute(base64(waveform())));
    tag->setAttribute(fields::cues.asf, TagLib::ASF::Attribute(base64(cues)));
}

// Standard fields, private fields with the given cue payload and a cover.
bool writeTags(TagContainer container, const QString &path, const QByteArray &cues)
{
    bool saved = false;
    switch (container) {
    case TagContainer::Mp3:
    case TagContainer::Wav:
    case TagContainer::Aiff:
        saved = editId3v2(path, container, 4, [&](TagLib::ID3v2::Tag *tag) { fillId3(tag, cues); });
        break;
    case TagContainer::Flac:
    case TagContainer::Ogg:
        saved = editXiph(path, container, [&](TagLib::Ogg::XiphComment *comment) { fillXiph(comment, cues); });
        break;
    case TagContainer::M4a:
        saved = editMp4(path, [&](TagLib::MP4::Tag *tag) { fillMp4(tag, cues); });
        break;
    case TagContainer::Wma:
        saved = editAsf(path, [&](TagLib::ASF::Tag *tag) { fillAsf(tag, cues); });
        break;
    }
    // The cover goes in as a second step on the saved file, and is skipped when the first step
    // failed. The picture is a real PNG, whose signature addFlacCases and addMp4Cases later search
    // for.
    return saved && addPictures(path, container, {{3, pngImage(16)}});
}

// An MP3 with an ID3v2, an ID3v1 and an APE tag.
bool writeThreeMp3Tags(const QString &path)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // Passing true creates the tag when the file has none, so the pointers are not null on a valid
    // file. They belong to the file object, which is closed on return, before makeTagCorpus reads
    // the content.
    fillId3(file.ID3v2Tag(true), cueBlob());
    fillStandard(file.ID3v1Tag(true));
    fillStandard(file.APETag(true));
    // StripNone keeps TagLib from removing tag kinds, and DoNotDuplicate keeps it from copying
    // values between the ID3v1 and ID3v2 tags, so that each tag stays as filled above.
    return file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

// ---- The corpus folder ----

// A length or count field of a container structure.
struct SizeField
{
    // Becomes the first part of the file name, as in "form-size-zero". The walkers may report an
    // offset that lies beyond the file, because addSizeLies checks the range before it reads the
    // field.
    QString name;
    qint64 offset;
    int width; // bytes
    bool bigEndian;
};

// Some names come from bytes of the file, such as atom types and chunk ids, and could hold
// characters that a file system rejects. ASCII letters, digits and hyphens stay and the rest turns
// into underscores, so "chunk-fmt " becomes "chunk-fmt_". Different names can become equal; the
// number added by Corpus::add keeps the files apart.
QString safeName(QString name)
{
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return name;
}

// Collects the files of one run. A single failed write or a call of setFailed spoils the whole
// result, so callers can go on adding without checking after each step.
class Corpus
{
public:
    explicit Corpus(const QString &folder) : m_folder(folder) {}

    // The new file's name.
    QString add(const QString &suffix, const QString &name, const QByteArray &content)
    {
        // The running number, padded to four digits, is the count of files written so far. It
        // makes names unique even when a label repeats, as with "magic-only" for a container that
        // has two magics: the first file is 0000-empty with its suffix.
        const QString fileName =
            QStringLiteral("%1-%2.%3").arg(m_paths.size(), 4, 10, QLatin1Char('0')).arg(safeName(name), suffix);
        if (writeFile(m_folder.filePath(fileName), content))
            m_paths << m_folder.filePath(fileName);
        else
            m_failed = true;
        return fileName;
    }

    // Each field in turn set to 0, 1, one less, past the end of the file and
    // its largest value; fix repairs checksums afterwards.
    void addSizeLies(const QString &suffix, const QByteArray &content, const QVector<SizeField> &sizeFields,
                     const std::function<QByteArray(const QByteArray &)> &fix = {})
    {
        for (const SizeField &field : sizeFields) {
            // Fields outside the content are skipped, which lets the walkers follow a length
            // without checking where it leads.
            if (field.offset < 0 || field.offset + field.width > content.size())
                continue;
            const quint64 value = readNumber(content, field.offset, field.width, field.bigEndian);
            // A shift by 64 bits is undefined, so the eight-byte case is written out. For two
            // bytes the result is 65536 - 1 = 65535.
            const quint64 largest = field.width == 8 ? ~quint64(0) : (quint64(1) << (8 * field.width)) - 1;
            const struct
            {
                // Values are computed in 64 bits and cut to the field's width below. "less" on a
                // field that holds 0 therefore wraps to the largest value. "past-end" wraps in a
                // narrow field: 30 in one byte of a 5000-byte file gives 5030, of which 166
                // remains.
                const char *name;
                quint64 value;
            } lies[] = {{"zero", 0},
                        {"one", 1},
                        {"less", value - 1},
                        {"past-end", value + quint64(content.size())},
                        {"largest", largest}};
            for (const auto &lie : lies) {
                // Starts from the unchanged content for every lie, so a file differs from the
                // original in one field, apart from what fix adjusts.
                QByteArray changed = patched(content, field.offset, number(lie.value & largest, field.width,
                                                                           field.bigEndian));
                if (fix)
                    changed = fix(changed);
                add(suffix, QStringLiteral("%1-size-%2").arg(field.name, QLatin1String(lie.name)), changed);
            }
        }
    }

    void setFailed() { m_failed = true; }
    // An empty list is the failure signal, so that a run with files missing is not mistaken for a
    // full one. Files already written stay in the folder.
    QStringList paths() const { return m_failed ? QStringList() : m_paths; }

private:
    QDir m_folder;
    QStringList m_paths;
    // Once set it is not cleared again.
    bool m_failed = false;
};

// Damage that every container gets: empty, zeros, garbage, the magic bytes
// followed by garbage, cuts at many points (one inside the title), garbage
// appended and a tag overwritten with garbage.
void addDamaged(Corpus &corpus, const QString &suffix, const QByteArray &tagged, const QVector<QByteArray> &magics)
{
    corpus.add(suffix, QStringLiteral("empty"), {});
    corpus.add(suffix, QStringLiteral("zeros"), QByteArray(4096, '\0'));
    corpus.add(suffix, QStringLiteral("garbage-short"), garbage(100, 1));
    corpus.add(suffix, QStringLiteral("garbage-long"), garbage(70000, 2));
    // With its magic bytes in place, garbage is taken for the container and gets past the format
    // detection into the parser. The bare magic covers a file that ends right after it.
    for (const QByteArray &magic : magics) {
        corpus.add(suffix, QStringLiteral("magic-only"), magic);
        corpus.add(suffix, QStringLiteral("magic-then-garbage"), magic + garbage(5000, 3));
    }
    corpus.add(suffix, QStringLiteral("garbage-appended"), tagged + garbage(10000, 4));
    int title = tagged.indexOf(kCorpusTitle);
    // Some tag formats store text as UTF-16, where the ASCII search finds nothing. If neither form
    // is found, the two cases that need the position are left out and the other damage is still
    // added.
    if (title < 0)
        title = tagged.indexOf(utf16le(QLatin1String(kCorpusTitle)));
    const int n = tagged.size();
    // Small values cut through signatures and headers, the fractions of n cut through the body,
    // and the last three leave an almost whole file. Values that coincide, such as n / 4 and 1000
    // for a file of 4000 bytes, give two files with equal content.
    QVector<int> cuts = {1, 3, 4, 7, 8, 11, 12, 16, 24, 40, 64, 200, 1000, 4096, n / 4, n / 2, 3 * n / 4,
                         n - 1000, n - 100, n - 1};
    if (title >= 0) {
        // Four bytes into the title is after "Corp", or after "Co" in UTF-16. The overwrite begins
        // 32 bytes before the title, to hit the headers in front of it as well, and covers 96
        // bytes; near the end of the file, where they do not fit, patched leaves the content
        // alone.
        cuts << title + 4;
        corpus.add(suffix, QStringLiteral("tag-overwritten"), patched(tagged, qMax(0, title - 32), garbage(96, 5)));
    }
    for (int cut : cuts) {
        // Short files make some cuts zero or negative: with n = 500, n - 1000 is -500. A cut at n
        // or beyond would merely repeat the whole file.
        if (cut > 0 && cut < n)
            corpus.add(suffix, QStringLiteral("cut-at-%1").arg(cut), tagged.left(cut));
    }
}

// The content after an edit by TagLib of a copy in scratch; marks the
// corpus failed when the edit did not save.
QByteArray editedCopy(Corpus &corpus, const QString &scratch, const QString &suffix, const QByteArray &content,
                      const std::function<bool(const QString &path)> &edit)
{
    // The same scratch name is used for each edit of a suffix, so the copy is written anew from
    // the content and edits do not add up.
    const QString path = QDir(scratch).filePath(QStringLiteral("edited.") + suffix);
    if (writeFile(path, content) && edit(path))
        return readFile(path);
    corpus.setFailed();
    return {};
}

// ---- ID3v2 by hand ----

QByteArray id3Frame(int version, const QByteArray &id, const QByteArray &data, quint16 flags = 0,
                    std::optional<quint32> declared = {})
{
    // A declared size overrides the true one while the data stays as it is, which is how the lying
    // frames are made.
    const quint32 size = declared.value_or(quint32(data.size()));
    // Version 2.2 frames have a three-letter id, a three-byte size and no flags, so their header
    // takes 6 bytes instead of 10. The flags argument has no effect for them.
    if (version == 2)
        return id.left(3) + number(size, 3, true) + data;
    // Frame sizes are syncsafe in version 2.4 and plain big endian in 2.3. The two agree up to 127
    // and differ from there on: 300 is 00 00 02 2C in the first and 00 00 01 2C in the second.
    // Versions other than 2 and 4 get the plain form.
    return id + (version == 4 ? syncsafe(size) : be32(size)) + be16(flags) + data;
}

QByteArray id3Tag(int version, const QByteArray &frames, quint8 flags = 0, std::optional<quint32> declared = {})
{
    // The header is 10 bytes: "ID3", version, revision 0, flags and a syncsafe size that leaves
    // the header itself out. The frame of the corpus title takes 10 + 1 + 12 = 23 bytes, so its
    // tag states 23 and is 33 bytes long.
    return QByteArray("ID3") + char(version) + '\0' + char(flags)
           + syncsafe(declared.value_or(quint32(frames.size()))) + frames;
}

// The leading zero byte is the text encoding of an ID3v2 frame and stands for Latin-1.
QByteArray text(const QByteArray &latin1)
{
    return QByteArray(1, '\0') + latin1;
}

QByteArray geobFrame(int version, const char *description, const QByteArray &object)
{
    // Latin-1, empty MIME type, empty file name, description, object.
    return id3Frame(version, "GEOB", bytes("\0\0\0", 3) + description + '\0' + object);
}

// Broken or odd ID3v2 tags, each to be put in front of MPEG audio or into a
// WAV or AIFF chunk.
QVector<NamedBytes> brokenId3Tags()
{
    // Many of the tags below end with this intact title frame. A reader that gets over the damage
    // can find it, and one that steps wrongly from the broken frame runs into it at an odd offset.
    // The 2.3 and 2.4 forms are kept apart because their size encodings differ.
    const QByteArray title4 = id3Frame(4, "TIT2", text(kCorpusTitle));
    const QByteArray title3 = id3Frame(3, "TIT2", text(kCorpusTitle));
    // Frame flags have to match the version: compression is 0x0080 in 2.3 and 0x0008 in 2.4, where
    // it is joined with 0x0001 for the data length field placed before the data. Tag flags are
    // 0x80 for unsynchronisation, 0x40 for an extended header and 0x10 for a footer. In
    // "frame-past-tag-end" the frame claims 200 bytes, although 6 follow and the tag ends there.
    // The unsynchronised tag ends in 0xff, so undoing the stuffing must not look at the byte after
    // it.
    QVector<NamedBytes> tags = {
        {QStringLiteral("frame-size-lying"), id3Tag(3, id3Frame(3, "TIT2", text("x"), 0, 0x7ffffff0) + title3)},
        {QStringLiteral("frame-past-tag-end"), id3Tag(4, id3Frame(4, "TIT2", text("short"), 0, 200))},
        {QStringLiteral("frame-size-zero"), id3Tag(4, id3Frame(4, "TIT2", {}) + id3Frame(4, "TPE1", text("a")))},
        {QStringLiteral("invalid-frame-ids"),
         id3Tag(4, id3Frame(4, "tit2", text("a")) + id3Frame(4, bytes("T\0T2", 4), text("b"))
                       + id3Frame(4, "\xff\xfb\x90\x64", text("c")) + id3Frame(4, "ZZZZ", garbage(30, 6)) + title4)},
        {QStringLiteral("unsynchronised-tag"),
         id3Tag(3, id3Frame(3, "TIT2", text(bytes("a\xff\x00\xff\xe0x", 6))) + id3Frame(3, "TPE1", bytes("\0\xff", 2)),
                0x80)},
        {QStringLiteral("unsynchronised-frame-lying-length"),
         id3Tag(4, id3Frame(4, "TIT2", syncsafe(0x0fffffff) + text(bytes("\xff\x00x", 3)), 0x0003) + title4)},
        {QStringLiteral("compressed-garbage-v4"),
         id3Tag(4, id3Frame(4, "TIT2", syncsafe(0x0fffffff) + garbage(40, 7), 0x0009) + title4)},
        {QStringLiteral("compressed-garbage-v3"),
         id3Tag(3, id3Frame(3, "TIT2", be32(0xffffffff) + garbage(40, 8), 0x0080) + title3)},
        {QStringLiteral("encrypted-frame"),
         id3Tag(3, id3Frame(3, "TIT2", QByteArray(1, '\x80') + garbage(20, 9), 0x0040) + title3)},
        {QStringLiteral("extended-header-lying-v3"), id3Tag(3, be32(0xffffffff) + be16(0) + be32(0) + title3, 0x40)},
        {QStringLiteral("extended-header-lying-v4"), id3Tag(4, syncsafe(0x0fffffff) + bytes("\x01\x00", 2) + title4,
                                                            0x40)},
        {QStringLiteral("footer-flag-without-footer"), id3Tag(4, title4, 0x10)},
        {QStringLiteral("huge-tag-size"), id3Tag(4, title4, 0, 0x0fffffff)},
        {QStringLiteral("tag-size-zero"), id3Tag(4, title4, 0, 0)},
        {QStringLiteral("header-only"), id3Tag(4, {})},
        {QStringLiteral("v2-2-frames"),
         id3Tag(2, id3Frame(2, "TT2", text(kCorpusTitle)) + id3Frame(2, "PIC", garbage(50, 10))
                       + id3Frame(2, "GEO", garbage(30, 11)) + id3Frame(2, "COM", QByteArray(1, '\0')))},
        {QStringLiteral("unknown-version-5"), id3Tag(5, title4)},
        {QStringLiteral("unknown-version-255"), id3Tag(255, title4)},
        {QStringLiteral("geob-without-terminators"),
         id3Tag(4, id3Frame(4, "GEOB", bytes("\0application/x-no-end", 21)) + title4)},
        {QStringLiteral("geob-not-base64-v3"),
         id3Tag(3, title3 + geobFrame(3, fields::cues.id3, "!!!!not*base64") + geobFrame(3, fields::key.id3, "***"))},
        {QStringLiteral("geob-wrong-sizes"),
         id3Tag(4, title4 + geobFrame(4, fields::key.id3, "abc") + geobFrame(4, fields::firstBeat.id3, "x")
                       + geobFrame(4, fields::gain.id3, {}) + geobFrame(4, fields::rating.id3, garbage(9, 14))
                       + geobFrame(4, fields::danceability.id3, "ab") + geobFrame(4, fields::waveform.id3, {}))},
        {QStringLiteral("geob-rating-negative"),
         id3Tag(4, title4 + geobFrame(4, fields::rating.id3, le32(0xffffffff)) + geobFrame(4, fields::key.id3, le32(99))
                       + geobFrame(4, fields::waveform.id3, "w"))},
        {QStringLiteral("apic-garbage-image"),
         id3Tag(4, title4 + id3Frame(4, "APIC", bytes("\0image/png\0\x03\0", 14) + garbage(5000, 12)))},
        {QStringLiteral("apic-unterminated"), id3Tag(4, title4 + id3Frame(4, "APIC", bytes("\0image/png", 10)))},
        {QStringLiteral("apic-empty-mime"),
         id3Tag(4, title4 + id3Frame(4, "APIC", bytes("\0\0\x03\0", 4) + pngImage(16)))},
        {QStringLiteral("popm-truncated"),
         id3Tag(4, title4 + id3Frame(4, "POPM", "a") + id3Frame(4, "POPM", bytes("QUAVEX\0", 7)))},
        {QStringLiteral("odd-text-frames"),
         id3Tag(4, id3Frame(4, "TIT2", bytes("\x01\xff\xfe\x41", 4)) + id3Frame(4, "TPE1", bytes("\x07" "abc", 4))
                       + id3Frame(4, "TALB", bytes("\x01\xff\xfe", 3)) + id3Frame(4, "TCON", text("(999)(abc"))
                       + id3Frame(4, "COMM", QByteArray(1, '\0')) + id3Frame(4, "TDRC", text("x-y"))
                       + id3Frame(4, "TRCK", text("x/y")) + id3Frame(4, "TXXX", {}))},
        {QStringLiteral("garbage-padding"), id3Tag(4, title4 + garbage(500, 13))},
    };
    // Texts that a number parser may accept although they are no usable tempo: not a number,
    // infinite, out of range for a double, negative, hexadecimal and empty.
    for (const char *tempo : {"nan", "inf", "1e400", "-5", "0x80", ""}) {
        tags.append({QStringLiteral("tbpm-%1").arg(QLatin1String(tempo)),
                     id3Tag(4, title4 + id3Frame(4, "TBPM", text(tempo)))});
    }
    // The one-byte waveform makes the cue payload appear next to another private field that is too
    // small to be real.
    for (const NamedBytes &blob : corruptCueBlobs()) {
        tags.append({QStringLiteral("geob-cues-") + blob.name,
                     id3Tag(4, title4 + geobFrame(4, fields::waveform.id3, "w") + geobFrame(4, fields::cues.id3,
                                                                                             blob.bytes))});
    }
    // 5000 distinct TXXX frames of a few bytes each test the cost of handling frames, as a reader
    // that searches the whole list for each one gets slow here.
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += id3Frame(4, "TXXX", text(QByteArray::number(i)) + '\0' + "v");
    tags.append({QStringLiteral("many-frames"), id3Tag(4, title4 + many)});
    return tags;
}

// Returns the tag's own size and the size of each frame, or nothing when no tag starts at tagAt.
// It expects the frame layout of 2.3 and 2.4, where the size sits 4 bytes into a 10-byte header.
QVector<SizeField> id3SizeFields(const QByteArray &file, qint64 tagAt)
{
    if (tagAt < 0 || tagAt + 10 > file.size() || file.mid(int(tagAt), 3) != "ID3")
        return {};
    QVector<SizeField> sizeFields = {{QStringLiteral("id3-tag"), tagAt + 6, 4, true}};
    const bool syncsafeFrames = file.at(int(tagAt) + 3) == 4;
    // The walk ends at the stated end of the tag or of the file, whichever comes first, so the
    // audio behind the tag is not read as frames.
    const qint64 end = qMin<qint64>(file.size(), tagAt + 10 + readSyncsafe(file, tagAt + 6));
    // A zero byte in place of a frame id marks the start of padding. Each step moves on by at
    // least the 10 header bytes, so a frame of size zero cannot stall the loop.
    for (qint64 at = tagAt + 10; at + 10 <= end && file.at(int(at)) != '\0';) {
        // The field is registered as a plain big-endian number even when it is syncsafe, so the
        // lies are made on the raw bytes and can set top bits that a syncsafe size must not have.
        sizeFields.append({QStringLiteral("id3-") + QString::fromLatin1(file.mid(int(at), 4)), at + 4, 4, true});
        at += 10 + (syncsafeFrames ? readSyncsafe(file, at + 4) : readNumber(file, at + 4, 4, true));
    }
    return sizeFields;
}

// ---- RIFF (WAV) and IFF (AIFF) chunks ----

QByteArray chunk(const QByteArray &id, const QByteArray &payload, bool bigEndian,
                 std::optional<quint32> declared = {})
{
    // RIFF and IFF chunks start at even offsets. The pad byte after an odd payload is not part of
    // the stated size: "abc" has size 3 and takes 8 + 3 + 1 = 12 bytes.
    QByteArray out = id + number(declared.value_or(quint32(payload.size())), 4, bigEndian) + payload;
    if (payload.size() % 2)
        out.append('\0');
    return out;
}

QByteArray riffFile(bool bigEndian, const QByteArray &form, const QByteArray &chunks,
                    std::optional<quint32> declared = {})
{
    // The outer size counts the four-byte form id and the chunks, but not its own 8 header bytes.
    // A file with 100 bytes of chunks states 104 and is 112 bytes long.
    return (bigEndian ? "FORM" : "RIFF") + number(declared.value_or(quint32(chunks.size() + 4)), 4, bigEndian) + form
           + chunks;
}

QVector<qint64> chunkOffsets(const QByteArray &file, bool bigEndian)
{
    QVector<qint64> offsets;
    // Chunks start at 12, after the outer header and the form id. A chunk whose payload runs past
    // the end is still listed, and the walk then stops. The position is 64 bits wide, so the
    // largest 32-bit size carries it past the end instead of back.
    for (qint64 at = 12; at + 8 <= file.size();) {
        offsets << at;
        const quint64 size = readNumber(file, at + 4, 4, bigEndian);
        at += 8 + qint64(size) + qint64(size % 2);
    }
    return offsets;
}

// Gives the first chunk with that id, without header and pad byte, or nothing when there is none.
// The id is compared exactly, including case and trailing space.
QByteArray chunkPayload(const QByteArray &file, const QByteArray &id, bool bigEndian)
{
    for (qint64 at : chunkOffsets(file, bigEndian)) {
        if (file.mid(int(at), 4) == id)
            return file.mid(int(at) + 8, int(readNumber(file, at + 4, 4, bigEndian)));
    }
    return {};
}

QVector<SizeField> chunkSizeFields(const QByteArray &file, bool bigEndian)
{
    QVector<SizeField> sizeFields = {{QStringLiteral("form"), 4, 4, bigEndian}};
    for (qint64 at : chunkOffsets(file, bigEndian)) {
        const QByteArray id = file.mid(int(at), 4);
        sizeFields.append({QStringLiteral("chunk-") + QString::fromLatin1(id), at + 4, 4, bigEndian});
        // WAV and AIFF files spell this id differently, "id3 " and "ID3 ", so case is ignored. The
        // tag begins after the 8 bytes of chunk header, and its own sizes are added to those of
        // the chunks.
        if (id.toLower() == "id3 ")
            sizeFields += id3SizeFields(file, at + 8);
    }
    return sizeFields;
}

// The loop information chunk of a WAV file with its tempo at byte 20.
QByteArray acidChunkBody(float tempo)
{
    // The fields before the tempo take 4 + 2 + 2 + 4 + 4 + 2 + 2 = 20 bytes and the tempo 4 more,
    // for a body of 24. wavCases cuts it to 22, which leaves half of the tempo.
    return le32(1) + le16(60) + le16(0x8000) + leFloat(0.0f) + le32(4) + le16(4) + le16(4) + leFloat(tempo);
}

// Where a RIFF WAVE or an AIFF file keeps its parts.
struct IffLayout
{
    // Doubles as the file suffix passed to Corpus::add. The ids in this struct must be four
    // characters long, as chunk() writes them without filling them up.
    const char *suffix;
    bool bigEndian;
    const char *form;
    const char *formatId; // sample format
    const char *audioId;  // samples
    const char *id3Id;    // ID3v2 tag
    const char *spareId;  // a chunk readers skip
};

const IffLayout kWavLayout{"wav", false, "WAVE", "fmt ", "data", "id3 ", "junk"};
const IffLayout kAiffLayout{"aiff", true, "AIFF", "COMM", "SSND", "ID3 ", "APPL"};

// Cases of the format's own: the files made from the chunks given.
using FormatCases = std::function<QVector<NamedBytes>(const QByteArray &format, const QByteArray &audio)>;

void addIffCases(Corpus &corpus, const IffLayout &layout, const QByteArray &fixture,
                 const QVector<NamedBytes> &id3Tags, const FormatCases &formatCases)
{
    const QString suffix = QLatin1String(layout.suffix);
    const bool big = layout.bigEndian;
    // The files are put together from the fixture's format and audio chunks alone; other chunks it
    // may have are left out. This gives the cases a known order: format, audio, then the tag.
    const QByteArray formatChunk = chunk(layout.formatId, chunkPayload(fixture, layout.formatId, big), big);
    const QByteArray audioChunk = chunk(layout.audioId, chunkPayload(fixture, layout.audioId, big), big);
    const QByteArray audio = formatChunk + audioChunk;
    const QByteArray title = chunk(layout.id3Id, id3Tag(4, id3Frame(4, "TIT2", text(kCorpusTitle))), big);
    const auto file = [&](const QByteArray &chunks) { return riffFile(big, layout.form, chunks); };
    for (const NamedBytes &tag : id3Tags)
        corpus.add(suffix, QStringLiteral("id3-") + tag.name, file(audio + chunk(layout.id3Id, tag.bytes, big)));

    // 3000 empty chunks are 24000 bytes of bare headers. A walk that moves on by the payload size
    // alone would not get past the first.
    QByteArray zeroChunks;
    for (int i = 0; i < 3000; ++i)
        zeroChunks += chunk(layout.spareId, {}, big);
    // The odd chunk at the end is added after riffFile has computed the outer size, so it lies
    // outside that size, and it is written by hand because chunk() would add the pad byte.
    QVector<NamedBytes> cases = {
        {QStringLiteral("no-format"), file(audioChunk + title)},
        {QStringLiteral("no-audio"), file(formatChunk + title)},
        {QStringLiteral("audio-before-format"), file(audioChunk + formatChunk + title)},
        {QStringLiteral("zero-size-chunks"), file(formatChunk + zeroChunks + audioChunk + title)},
        {QStringLiteral("odd-chunk-at-end-without-pad"),
         file(audio + title) + layout.spareId + number(3, 4, big) + "abc"},
        {QStringLiteral("id3-chunk-garbage"), file(audio + chunk(layout.id3Id, garbage(300, 20), big))},
        {QStringLiteral("two-id3-chunks"),
         file(audio + title + chunk(layout.id3Id, id3Tag(3, id3Frame(3, "TIT2", text("second"))), big))},
    };
    // The callback gets the bare format payload and, as audio, the format chunk followed by the
    // audio chunk. wavCases and aiffCases count on that order when they cut the format chunk off
    // again.
    cases += formatCases(chunkPayload(fixture, layout.formatId, big), audio);
    for (const NamedBytes &c : cases)
        corpus.add(suffix, c.name, c.bytes);
}

// WAV sample formats that divide by zero or overflow, INFO lists, and the
// loop chunk (tempo at byte 20) in every place its walk can get lost.
QVector<NamedBytes> wavCases(const QByteArray &fmt, const QByteArray &audio)
{
    // Drops the format chunk from the front, 8 header bytes and its payload: with a 16-byte fmt
    // the rest starts at byte 24. withFmt puts a changed fmt chunk in its place.
    const QByteArray data = audio.mid(8 + fmt.size());
    const auto wav = [](const QByteArray &chunks) { return riffFile(false, "WAVE", chunks); };
    const auto withFmt = [&](int at, const QByteArray &value) {
        return wav(chunk("fmt ", patched(fmt, at, value), false) + data);
    };
    // The tempo cases place this chunk in front of the audio, behind it, cut short and behind
    // chunks with false sizes. With 0xfffffff0 as the size of the chunk before, a 32-bit position
    // plus the 8 header bytes moves back by 8 instead of forward, so a careless walk would loop.
    const QByteArray acid = chunk("acid", acidChunkBody(120.0f), false);
    // Offsets in fmt are 2 for the channels, 4 for the sample rate, 8 for the byte rate, 12 for
    // the block align and 14 for the bits per sample. The extensible case announces 22 more bytes
    // and then ends. In the lying INFO list the outer LIST size is right and the INAM size inside
    // is not.
    return {
        {QStringLiteral("fmt-channels-zero"), withFmt(2, le16(0))},
        {QStringLiteral("fmt-rate-zero"), withFmt(4, le32(0))},
        {QStringLiteral("fmt-byte-rate-zero"), withFmt(8, le32(0))},
        {QStringLiteral("fmt-block-align-zero"), withFmt(12, le16(0))},
        {QStringLiteral("fmt-bits-zero"), withFmt(14, le16(0))},
        {QStringLiteral("fmt-bits-huge"), withFmt(14, le16(0xfff0))},
        {QStringLiteral("fmt-extensible-short"),
         wav(chunk("fmt ", patched(fmt, 0, le16(0xfffe)) + le16(22), false) + data)},
        {QStringLiteral("fmt-truncated"), wav(chunk("fmt ", fmt.left(6), false) + data)},
        {QStringLiteral("info-list-lying"),
         wav(audio + chunk("LIST", QByteArray("INFOINAM") + le32(0xffff0000) + "abc", false))},
        {QStringLiteral("info-list-empty"), wav(audio + chunk("LIST", {}, false) + chunk("LIST", "INFO", false))},
        {QStringLiteral("id3-chunk-upper-case"),
         wav(audio + chunk("ID3 ", id3Tag(4, id3Frame(4, "TIT2", text("x"))), false))},
        {QStringLiteral("acid-first"), wav(acid + audio)},
        {QStringLiteral("acid-short"), wav(chunk("acid", acidChunkBody(120.0f).left(22), false) + audio)},
        {QStringLiteral("acid-cut-at-end"), wav(audio) + "acid" + le32(24) + acidChunkBody(120.0f).left(10)},
        {QStringLiteral("acid-size-largest"), wav(audio) + "acid" + le32(0xffffffff) + acidChunkBody(120.0f)},
        {QStringLiteral("acid-after-largest-chunk"), wav(audio + "junk" + le32(0xffffffff) + "abcd" + acid)},
        {QStringLiteral("acid-after-chunk-wrapping-32-bits"), wav(audio + "junk" + le32(0xfffffff0) + acid)},
        {QStringLiteral("acid-nan"), wav(chunk("acid", acidChunkBody(qQNaN()), false) + audio)},
        {QStringLiteral("acid-empty"), wav(chunk("acid", {}, false) + audio)},
    };
}

// AIFF sample formats with zero or absurd values and AIFC files whose
// compression type is cut.
QVector<NamedBytes> aiffCases(const QByteArray &comm, const QByteArray &audio)
{
    // The pad byte of an odd payload belongs to the chunk as well, so an 18-byte COMM is skipped
    // with 8 + 18 + 0 = 26 bytes.
    const QByteArray ssnd = audio.mid(8 + comm.size() + comm.size() % 2);
    const auto aiff = [](const QByteArray &chunks) { return riffFile(true, "AIFF", chunks); };
    const auto withComm = [&](int at, const QByteArray &value) {
        return aiff(chunk("COMM", patched(comm, at, value), true) + ssnd);
    };
    // COMM holds the channels at 0, the bits at 6 and the sample rate at 8 as a ten-byte extended
    // float. C00E AC44 is such a float for 44100 with the sign bit set. The plain COMM inside an
    // AIFC form lacks the compression type, and the last case has one, followed by a name that
    // claims 255 characters and has none.
    return {
        {QStringLiteral("comm-channels-zero"), withComm(0, be16(0))},
        {QStringLiteral("comm-bits-zero"), withComm(6, be16(0))},
        {QStringLiteral("comm-rate-zero"), withComm(8, QByteArray(10, '\0'))},
        {QStringLiteral("comm-rate-huge"), withComm(8, QByteArray::fromHex("7fffffffffffffffffff"))},
        {QStringLiteral("comm-rate-negative"), withComm(8, QByteArray::fromHex("C00EAC44000000000000"))},
        {QStringLiteral("comm-truncated"), aiff(chunk("COMM", comm.left(8), true) + ssnd)},
        {QStringLiteral("ssnd-offset-huge"),
         aiff(audio.left(8 + comm.size()) + "SSND" + be32(8) + be32(0xfffffff0) + be32(0))},
        {QStringLiteral("aifc-short-comm"), riffFile(true, "AIFC", audio)},
        {QStringLiteral("aifc-compression-garbage"),
         riffFile(true, "AIFC", chunk("COMM", comm + "XXXX" + '\xff', true) + ssnd)},
    };
}

// ---- Xiph comments, FLAC and Ogg ----

// The vendor length, the field count and the first field's length of a
// Vorbis comment starting at `at`.
QVector<SizeField> xiphSizeFields(const QByteArray &file, qint64 at)
{
    if (at < 0 || at + 4 > file.size())
        return {};
    // The vendor text lies between its length and the field count: with the comment at 100 and a
    // vendor of 10 bytes, the count is at 100 + 4 + 10 = 114 and the first field's length at 118.
    // These two are not checked here, as addSizeLies skips what lies outside.
    const qint64 count = at + 4 + qint64(readNumber(file, at, 4, false));
    return {{QStringLiteral("xiph-vendor"), at, 4, false},
            {QStringLiteral("xiph-count"), count, 4, false},
            {QStringLiteral("xiph-first-field"), count + 4, 4, false}};
}

// The MIME type, description and data lengths of a FLAC picture at `at`.
QVector<SizeField> pictureSizeFields(const QByteArray &file, qint64 at)
{
    if (at < 0 || at + 8 > file.size())
        return {};
    // A picture starts with its type and the MIME length, four bytes each. With the picture at 100
    // and "image/png", 9 bytes long, the description length is at 100 + 8 + 9 = 117.
    const qint64 description = at + 8 + qint64(readNumber(file, at + 4, 4, true));
    if (description + 4 > file.size())
        return {};
    // Width, height, colour depth and colour count take 16 bytes between the description and the
    // data length. With an empty description at 117, the data length is at 117 + 4 + 0 + 16 = 137.
    const qint64 data = description + 4 + qint64(readNumber(file, description, 4, true)) + 16;
    return {{QStringLiteral("picture-mime"), at + 4, 4, true},
            {QStringLiteral("picture-description"), description, 4, true},
            {QStringLiteral("picture-data"), data, 4, true}};
}

// The payload excludes the four-byte header. The flag for the last block is not kept, since
// joinFlac sets it from the position in the list.
struct FlacBlock
{
    int type;
    QByteArray payload;
};

// The metadata blocks of a FLAC file and the frames after them.
bool splitFlac(const QByteArray &file, QVector<FlacBlock> &blocks, QByteArray &frames)
{
    if (!file.startsWith("fLaC"))
        return false;
    qint64 at = 4;
    // The top bit of the type byte marks the last metadata block. If the file ends before such a
    // block is found, the split fails, and the output arguments may then hold a part of the
    // blocks.
    for (bool last = false; !last;) {
        if (at + 4 > file.size())
            return false;
        last = file.at(int(at)) & 0x80;
        const int length = int(readNumber(file, at + 1, 3, true));
        blocks.append({file.at(int(at)) & 0x7f, file.mid(int(at) + 4, length)});
        at += 4 + length;
    }
    frames = file.mid(int(at));
    return true;
}

// Recomputes the three-byte lengths and sets the last-block bit on the final block, so blocks can
// be added and removed freely. Without markLast no block has the bit, and a reader goes on to take
// the audio frames for metadata.
QByteArray joinFlac(const QVector<FlacBlock> &blocks, const QByteArray &frames, bool markLast = true)
{
    QByteArray out("fLaC");
    for (int i = 0; i < blocks.size(); ++i) {
        out.append(char(blocks[i].type | (markLast && i == blocks.size() - 1 ? 0x80 : 0)));
        out += number(quint64(blocks[i].payload.size()), 3, true) + blocks[i].payload;
    }
    return out + frames;
}

QVector<SizeField> flacSizeFields(const QByteArray &file)
{
    QVector<SizeField> sizeFields;
    for (qint64 at = 4; at + 4 <= file.size();) {
        const int type = file.at(int(at)) & 0x7f;
        sizeFields.append({QStringLiteral("flac-block-%1").arg(type), at + 1, 3, true});
        // Block type 4 is a Vorbis comment and type 6 a picture. Both have lengths of their own
        // inside, which start after the four-byte block header.
        if (type == 4)
            sizeFields += xiphSizeFields(file, at + 4);
        if (type == 6)
            sizeFields += pictureSizeFields(file, at + 4);
        if (file.at(int(at)) & 0x80)
            break;
        at += 4 + qint64(readNumber(file, at + 1, 3, true));
    }
    return sizeFields;
}

void addFlacCases(Corpus &corpus, const QByteArray &tagged)
{
    const QString suffix = QStringLiteral("flac");
    QVector<FlacBlock> blocks;
    QByteArray frames;
    if (!splitFlac(tagged, blocks, frames)) {
        corpus.setFailed();
        return;
    }
    corpus.addSizeLies(suffix, tagged, flacSizeFields(tagged));
    // Each case changes a copy of the blocks, so the cases do not affect one another.
    const auto withBlocks = [&](const std::function<void(QVector<FlacBlock> &)> &change, bool markLast = true) {
        QVector<FlacBlock> changed = blocks;
        change(changed);
        return joinFlac(changed, frames, markLast);
    };
    // Gives an empty block of the type when the file has none, so that the callers can insert the
    // result without a check.
    const auto firstOfType = [&](int type) {
        for (const FlacBlock &block : blocks) {
            if (block.type == type)
                return block;
        }
        return FlacBlock{type, {}};
    };
    const QByteArray title = id3Tag(4, id3Frame(4, "TIT2", text(kCorpusTitle)));
    // Insertion at index 1 puts the new block right behind STREAMINFO, which has to come first in
    // a FLAC file, and in front of the block written by TagLib. A reader that takes the first
    // block of a type and one that takes the last thus see different data.
    const QVector<NamedBytes> cases = {
        {QStringLiteral("two-comment-blocks"), withBlocks([&](auto &b) { b.insert(1, firstOfType(4)); })},
        {QStringLiteral("two-picture-blocks"), withBlocks([&](auto &b) { b.insert(1, firstOfType(6)); })},
        {QStringLiteral("no-streaminfo"), withBlocks([](auto &b) { b.removeFirst(); })},
        {QStringLiteral("streaminfo-short"), withBlocks([](auto &b) { b[0].payload.truncate(10); })},
        {QStringLiteral("streaminfo-zeros"), withBlocks([](auto &b) { b[0].payload.fill('\0'); })},
        {QStringLiteral("no-last-block-flag"), withBlocks([](auto &) {}, false)},
        {QStringLiteral("block-type-127"), withBlocks([](auto &b) { b.insert(1, {127, garbage(100, 30)}); })},
        {QStringLiteral("picture-garbage-image"),
         withBlocks([&](auto &b) {
             FlacBlock picture = firstOfType(6);
             // The garbage starts at the PNG signature, so the lengths and the MIME type in front
             // of it stay right and the damage shows up when the image is decoded.
             const int at = picture.payload.indexOf("\x89PNG");
             picture.payload = patched(picture.payload, at, garbage(50, 31));
             b.insert(1, picture);
         })},
        {QStringLiteral("many-padding-blocks"),
         withBlocks([](auto &b) {
             // 2000 padding blocks without payload add 8000 bytes of headers, which a reader
             // should pass one by one without recursion or a low limit.
             for (int i = 0; i < 2000; ++i)
                 b.insert(1, {1, {}});
         })},
        {QStringLiteral("id3v2-in-front"), title + tagged},
        {QStringLiteral("id3v2-huge-in-front"), id3Tag(4, id3Frame(4, "TIT2", text("x")), 0, 0x0fffffff) + tagged},
        {QStringLiteral("id3v1-at-end"), tagged + "TAG" + garbage(125, 32)},
    };
    for (const NamedBytes &c : cases)
        corpus.add(suffix, c.name, c.bytes);
}

// Ogg uses the CRC with polynomial 0x04c11db7, start value 0, the highest bit first and no final
// inversion. The common CRC-32 of zlib reflects the bits and gives other results, so it cannot
// take the place of this loop.
quint32 oggCrc(const QByteArray &page)
{
    quint32 crc = 0;
    for (char byte : page) {
        crc ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// A page has a 27-byte header whose last byte counts the segments, then one length byte per
// segment, then the body. With 2 segments of 255 and 10 bytes the page takes 27 + 2 + 265 = 294
// bytes. The walk stops at the first place that has no "OggS" mark.
QVector<qint64> oggPages(const QByteArray &file)
{
    QVector<qint64> pages;
    for (qint64 at = 0; at + 27 <= file.size() && file.mid(int(at), 4) == "OggS";) {
        const int segments = quint8(file.at(int(at) + 26));
        if (at + 27 + segments > file.size())
            break;
        qint64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += quint8(file.at(int(at) + 27 + i));
        pages << at;
        at += 27 + segments + body;
    }
    return pages;
}

// The file with the checksum of every page it still holds made right, so
// that a reader that checks it gets to the damage inside.
QByteArray withOggChecksums(const QByteArray &file)
{
    QByteArray out = file;
    const QVector<qint64> pages = oggPages(file);
    for (int i = 0; i < pages.size(); ++i) {
        const qint64 at = pages[i];
        const qint64 end = i + 1 < pages.size() ? pages[i + 1] : file.size();
        // The checksum is defined over the page with its own field set to zero, so the field at
        // byte 22 is cleared before the sum is taken. In the other order the old value would enter
        // the new one.
        out = patched(out, at + 22, le32(0));
        out = patched(out, at + 22, le32(oggCrc(out.mid(int(at), int(end - at)))));
    }
    return out;
}

void addOggCases(Corpus &corpus, const QByteArray &tagged, const QString &scratch)
{
    const QString suffix = QStringLiteral("ogg");
    // The comment packet begins with the type byte 3 and "vorbis", 7 bytes together, and the
    // vendor length follows.
    QVector<SizeField> sizeFields = xiphSizeFields(tagged, tagged.indexOf("\x03vorbis") + 7);
    const QVector<qint64> pages = oggPages(tagged);
    // The first pages hold the Vorbis headers and with them the comments. Byte 26 is the segment
    // count and byte 27 the first segment length, both one byte wide.
    for (int i = 0; i < qMin(4, pages.size()); ++i) {
        sizeFields.append({QStringLiteral("ogg-page%1-segments").arg(i), pages[i] + 26, 1, false});
        sizeFields.append({QStringLiteral("ogg-page%1-first-lacing").arg(i), pages[i] + 27, 1, false});
    }
    // The checksums are repaired after each change; without that, a reader that verifies them
    // would drop the page and not meet the false length.
    corpus.addSizeLies(suffix, tagged, sizeFields, withOggChecksums);
    if (pages.size() > 1)
        corpus.add(suffix, QStringLiteral("page-version-1"), withOggChecksums(patched(tagged, pages[1] + 4, "\x01")));

    // Odd fields written by TagLib into a copy of the tagged file.
    const struct
    {
        const char *name;
        const char *field;
        QByteArray value;
    } fieldCases[] = {
        {"picture-field-garbage", "METADATA_BLOCK_PICTURE", "!!garbage**"},
        {"picture-field-lying", "METADATA_BLOCK_PICTURE",
         (be32(3) + be32(0xfffffff0) + "image/png" + garbage(40, 33)).toBase64()},
        {"coverart-garbage", "COVERART", "***"},
        {"second-title", "TITLE", "second"},
        {"second-cues", fields::cues.xiph, "!!!"},
    };
    // The last argument of addField keeps the values already there, so "second-title" and
    // "second-cues" leave two values under one name. If an edit fails, an empty file is written,
    // but the corpus is then marked as failed and its paths are withheld.
    for (const auto &c : fieldCases) {
        corpus.add(suffix, QLatin1String(c.name), editedCopy(corpus, scratch, suffix, tagged, [&](const QString &path) {
                       return editXiph(path, TagContainer::Ogg, [&](TagLib::Ogg::XiphComment *comment) {
                           comment->addField(c.field, TagLib::String(c.value.constData()), false);
                       });
                   }));
    }
}

// ---- MP4 atoms ----

void collectAtoms(const QByteArray &file, qint64 from, qint64 to, const QByteArray &parent,
                  QVector<SizeField> &sizeFields)
{
    // These atoms hold other atoms directly after their 8-byte header. Other types are recorded
    // but not entered, as their content would be misread as atoms.
    static const QByteArrayList containers = {"moov", "trak", "mdia", "minf", "stbl", "udta", "edts", "dinf", "ilst"};
    for (qint64 at = from; at + 8 <= to;) {
        const qint64 size = qint64(readNumber(file, at, 4, true));
        // An atom shorter than its own header or longer than its parent ends this level. That
        // includes the special sizes 0 and 1 of the format, which are not followed here.
        if (size < 8 || at + size > to)
            break;
        const QByteArray type = file.mid(int(at) + 4, 4);
        sizeFields.append({QString::fromLatin1(parent + '-' + type), at, 4, true});
        // The children of ilst are the tag items, whose types vary, so they are recognised by
        // their parent. A meta atom has four bytes of version and flags before its children, hence
        // 12 instead of 8.
        if (containers.contains(type) || parent == "ilst")
            collectAtoms(file, at + 8, at + size, type, sizeFields);
        else if (type == "meta")
            collectAtoms(file, at + 12, at + size, type, sizeFields);
        at += size;
    }
}

// A moov atom holding `depth` nested trak atoms.
QByteArray nestedAtoms(int depth)
{
    // Builds from the outermost atom inwards: for depth 2 a trak of size 16 and then one of size 8
    // inside it, within a moov of size 24. The stated sizes are right, so the nesting is the sole
    // difficulty for a recursive reader.
    QByteArray out;
    for (int i = depth; i > 0; --i)
        out += be32(quint32(8 * i)) + "trak";
    return be32(quint32(8 + out.size())) + "moov" + out;
}

void addMp4Cases(Corpus &corpus, const QByteArray &tagged)
{
    const QString suffix = QStringLiteral("m4a");
    QVector<SizeField> sizeFields;
    collectAtoms(tagged, 0, tagged.size(), "file", sizeFields);
    corpus.addSizeLies(suffix, tagged, sizeFields);
    // The first atom of the file is taken as it is, so that the nested atoms follow a valid file
    // type.
    const QByteArray ftyp = tagged.left(int(readNumber(tagged, 0, 4, true)));
    corpus.add(suffix, QStringLiteral("deeply-nested-atoms"), ftyp + nestedAtoms(20000));
    const int png = tagged.indexOf("\x89PNG");
    corpus.add(suffix, QStringLiteral("cover-garbage"), patched(tagged, png, garbage(60, 40)));
}

// ---- ASF objects ----

const QByteArray kAsfHeader = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
// Objects in an ASF file are told apart by a 16-byte id in place of a name. This one marks the
// object with the five standard text fields, and the next one the object with the named
// attributes.
const QByteArray kAsfContentDescription = QByteArray::fromHex("3326B2758E66CF11A6D900AA0062CE6C");
const QByteArray kAsfExtendedContentDescription = QByteArray::fromHex("40A4D0D207E3D21197F000A0C95EA850");

QVector<SizeField> asfSizeFields(const QByteArray &file)
{
    if (!file.startsWith(kAsfHeader) || file.size() < 30)
        return {};
    // The header object has its id at 0, its size at 16, the number of objects at 24 and two
    // reserved bytes, so the first inner object starts at 30.
    QVector<SizeField> sizeFields = {{QStringLiteral("asf-header"), 16, 8, false},
                                     {QStringLiteral("asf-header-count"), 24, 4, false}};
    const qint64 end = qMin<qint64>(file.size(), qint64(readNumber(file, 16, 8, false)));
    int index = 0;
    for (qint64 at = 30; at + 24 <= end; ++index) {
        const QByteArray guid = file.mid(int(at), 16);
        const qint64 size = qint64(readNumber(file, at + 16, 8, false));
        // The size includes the 24 bytes of id and size, so a smaller value cannot be right and
        // would keep the walk in place. A value with the top bit set turns negative in the cast
        // and ends the loop here too.
        if (size < 24)
            break;
        sizeFields.append({QStringLiteral("asf-object%1").arg(index), at + 16, 8, false});
        if (guid == kAsfContentDescription) {
            // The five text lengths lie in a row directly behind the object header, two bytes
            // each, and the texts come after them.
            for (int i = 0; i < 5; ++i)
                sizeFields.append({QStringLiteral("asf-description-%1").arg(i), at + 24 + 2 * i, 2, false});
        }
        if (guid == kAsfExtendedContentDescription && at + 28 <= file.size()) {
            // Describes the first attribute: name length, name, type and value length. The name
            // length is in bytes, so for an object at 100 and a name of 20 bytes the type is at
            // 148 and the value length at 150.
            const qint64 nameLength = qint64(readNumber(file, at + 26, 2, false));
            sizeFields.append({QStringLiteral("asf-attributes-count"), at + 24, 2, false});
            sizeFields.append({QStringLiteral("asf-attribute-name"), at + 26, 2, false});
            sizeFields.append({QStringLiteral("asf-attribute-type"), at + 28 + nameLength, 2, false});
            sizeFields.append({QStringLiteral("asf-attribute-value"), at + 30 + nameLength, 2, false});
        }
        at += size;
    }
    return sizeFields;
}

void addAsfCases(Corpus &corpus, const QByteArray &tagged, const QString &scratch)
{
    const QString suffix = QStringLiteral("wma");
    corpus.addSizeLies(suffix, tagged, asfSizeFields(tagged));
    const struct
    {
        const char *name;
        const char *attribute;
        TagLib::ASF::Attribute value;
    } attributeCases[] = {
        {"picture-garbage", "WM/Picture", TagLib::ASF::Attribute(vector(garbage(300, 50)))},
        {"picture-as-text", "WM/Picture", TagLib::ASF::Attribute(TagLib::String("not a picture"))},
        {"second-cues", fields::cues.asf, TagLib::ASF::Attribute(TagLib::String("!!!"))},
        {"tempo-as-number", "WM/BeatsPerMinute", TagLib::ASF::Attribute(128u)},
        {"key-as-bytes", fields::key.asf, TagLib::ASF::Attribute(vector(garbage(3, 51)))},
    };
    // addAttribute adds to the values under a name and does not replace them, so the cues and the
    // key written by fillAsf remain beside the odd ones.
    for (const auto &c : attributeCases) {
        corpus.add(suffix, QLatin1String(c.name), editedCopy(corpus, scratch, suffix, tagged, [&](const QString &path) {
                       return editAsf(path, [&](TagLib::ASF::Tag *tag) { tag->addAttribute(c.attribute, c.value); });
                   }));
    }
}

// ---- MPEG ----

QByteArray mpegAudio(const QByteArray &fixture)
{
    QByteArray audio = fixture;
    // The size in the tag header leaves out the 10 header bytes: a stated 300 removes 310 bytes.
    // An ID3v1 tag is 128 bytes long at the very end and starts with "TAG". With both gone, each
    // case can add exactly the tags it wants.
    if (audio.startsWith("ID3") && audio.size() > 10)
        audio.remove(0, 10 + int(readSyncsafe(audio, 6)));
    if (audio.size() >= 128 && audio.mid(audio.size() - 128, 3) == "TAG")
        audio.chop(128);
    return audio;
}

QVector<SizeField> apeSizeFields(const QByteArray &file)
{
    QVector<SizeField> sizeFields;
    // An APE tag can have this mark both in a header and in a footer, so the search goes on after
    // each hit. Size and count stand at bytes 12 and 16 in either one.
    for (int at = file.indexOf("APETAGEX"); at >= 0; at = file.indexOf("APETAGEX", at + 8)) {
        sizeFields.append({QStringLiteral("ape-size"), at + 12, 4, false});
        sizeFields.append({QStringLiteral("ape-count"), at + 16, 4, false});
        // Byte 23 is the high byte of the little-endian flags, and 0x20 in it is bit 29, which is
        // set in a header and clear in a footer. Both are 32 bytes long, so the first item's
        // length is at 32.
        if (quint8(file.at(at + 23)) & 0x20) // a header: the first item follows
            sizeFields.append({QStringLiteral("ape-first-item"), at + 32, 4, false});
    }
    return sizeFields;
}

void addMpegCases(Corpus &corpus, const QByteArray &fixture, const QByteArray &threeTags,
                  const QVector<NamedBytes> &id3Tags)
{
    const QString suffix = QStringLiteral("mp3");
    const QByteArray audio = mpegAudio(fixture);
    for (const NamedBytes &tag : id3Tags)
        corpus.add(suffix, QStringLiteral("id3-") + tag.name, tag.bytes + audio);
    corpus.addSizeLies(suffix, threeTags, apeSizeFields(threeTags));
    // The cases with two tags hold different titles, "first" and "second", to show which one a
    // reader takes. Those without audio frames make a search for the MPEG sync run through 20000
    // bytes. The garbage in the middle goes in where 2000 bytes fit, which leaves both ends of the
    // audio intact.
    const QVector<NamedBytes> cases = {
        {QStringLiteral("three-tag-kinds"), threeTags},
        {QStringLiteral("two-id3v2-tags"), id3Tag(4, id3Frame(4, "TIT2", text("first")))
                                               + id3Tag(3, id3Frame(3, "TIT2", text("second"))) + audio},
        {QStringLiteral("id3v1-only"), audio + "TAG" + garbage(125, 60)},
        {QStringLiteral("id3v1-alone"), "TAG" + garbage(125, 61)},
        {QStringLiteral("id3v2-then-zeros"),
         id3Tag(4, id3Frame(4, "TIT2", text(kCorpusTitle))) + QByteArray(20000, '\0')},
        {QStringLiteral("id3v2-then-garbage"),
         id3Tag(4, id3Frame(4, "TIT2", text(kCorpusTitle))) + garbage(20000, 62)},
        {QStringLiteral("audio-garbage-in-the-middle"), patched(audio, audio.size() / 2, garbage(2000, 63))},
    };
    for (const NamedBytes &c : cases)
        corpus.add(suffix, c.name, c.bytes);
}

// ---- Sample packs and files of no container ----

void addOtherSuffixes(Corpus &corpus, const QByteArray &aiff)
{
    // These suffixes have no fixture of their own here, so they get the two basic kinds of damage.
    // The AIFF suffixes also get a properly tagged file below.
    for (const char *suffix : {"aif", "aifc", "aac", "djz", "djs", "xml"}) {
        const QString s = QLatin1String(suffix);
        corpus.add(s, QStringLiteral("empty"), {});
        corpus.add(s, QStringLiteral("garbage"), garbage(3000, 70));
    }
    corpus.add(QStringLiteral("aif"), QStringLiteral("tagged"), aiff);
    corpus.add(QStringLiteral("aifc"), QStringLiteral("tagged"), aiff);
    const QString djs = QStringLiteral("djs");
    corpus.add(djs, QStringLiteral("cover-outside"), "<pack title=\"P\" cover-image=\"../../etc/hostname\"/>");
    corpus.add(djs, QStringLiteral("cover-absolute"), "<pack title=\"P\" cover-image=\"/etc/hostname\"/>");
    corpus.add(djs, QStringLiteral("cover-missing"), "<pack title=\"P\" cover-image=\"none.png\"/>");
    // add returns the bare file name, which the next pack can use as its cover path because both
    // files lie in the same folder. The cover then exists but cannot be decoded, unlike the
    // missing one above.
    const QString notAnImage = corpus.add(QStringLiteral("png"), QStringLiteral("not-an-image"), garbage(500, 71));
    corpus.add(djs, QStringLiteral("cover-not-an-image"),
               "<pack title=\"P\" cover-image=\"" + QFile::encodeName(notAnImage) + "\"/>");
    corpus.add(djs, QStringLiteral("cut"), "<pack title=\"P\" bpm=\"12");
    // The title is 1 << 20 = 1048576 characters long.
    corpus.add(djs, QStringLiteral("huge-attribute"), "<pack title=\"" + QByteArray(1 << 20, 'x') + "\"/>");
}

// A copy of the container's fixture, tagged by TagLib with the cue payload;
// empty when it could not be made.
QByteArray taggedFixture(TagContainer container, const QString &scratch, const QByteArray &cues)
{
    const QString path = copyTagFixture(container, 2, scratch, QStringLiteral("tagged"));
    if (path.isEmpty() || !writeTags(container, path, cues))
        return {};
    const QByteArray content = readFile(path);
    // The content is in memory by now, and removing the file frees its scratch name for the next
    // call.
    QFile::remove(path);
    return content;
}

QVector<QByteArray> magicsOf(TagContainer container)
{
    switch (container) {
    case TagContainer::Mp3:
        // The MP3 tag states 32 bytes (0x20) of frames but has none, so that the garbage added
        // behind it is read as frames. The second entry is an MPEG audio frame header without a
        // tag.
        return {id3Tag(4, {}, 0, 0x20), QByteArray("\xff\xfb\x90\x64")};
    case TagContainer::Wav:
        return {riffFile(false, "WAVE", {}, 5000)};
    case TagContainer::Aiff:
        return {riffFile(true, "AIFF", {}, 5000)};
    case TagContainer::Flac:
        return {QByteArray("fLaC")};
    case TagContainer::Ogg:
        // Five bytes take in the zero at the end of the literal, which serves as the page version.
        return {QByteArray("OggS", 5)};
    case TagContainer::M4a:
        // The stated 20 bytes match the content: 4 for the size, 8 for the type and brand, 4 for
        // the version and 4 for one compatible brand. The atom is thus whole and the garbage
        // starts at an atom boundary.
        return {be32(20) + "ftypM4A " + be32(0) + "isom"};
    case TagContainer::Wma:
        return {kAsfHeader + number(5000, 8, false) + le32(3) + bytes("\x01\x02", 2)};
    }
    return {};
}

} // namespace

QStringList makeTagCorpus(const QString &folder)
{
    // Holds the fixtures while they are tagged and edited, outside the corpus folder, and is
    // deleted with its content on return.
    QTemporaryDir scratch;
    Corpus corpus(folder);
    // Built once, as the same tags go in front of MPEG audio and into the ID3 chunks of WAV and
    // AIFF files.
    const QVector<NamedBytes> id3Tags = brokenId3Tags();
    for (TagContainer container : allTagContainers()) {
        const QString suffix = tagContainerSuffix(container);
        const QByteArray tagged = taggedFixture(container, scratch.path(), cueBlob());
        if (tagged.isEmpty())
            return {};
        addDamaged(corpus, suffix, tagged, magicsOf(container));
        for (const NamedBytes &blob : corruptCueBlobs()) {
            // Here TagLib writes the file, so the container and the tag are well formed and the
            // cue payload alone is broken. This reaches the cue parser in every container.
            const QByteArray content = taggedFixture(container, scratch.path(), blob.bytes);
            if (content.isEmpty())
                return {};
            corpus.add(suffix, QStringLiteral("cues-") + blob.name, content);
        }
        // An untagged copy, from which the MP3, WAV and AIFF cases take bare audio and add tags of
        // their own.
        const QByteArray plain = readFile(copyTagFixture(container, 2, scratch.path(), QStringLiteral("plain")));
        switch (container) {
        case TagContainer::Mp3: {
            const QString path = copyTagFixture(container, 2, scratch.path(), QStringLiteral("three"));
            if (!writeThreeMp3Tags(path))
                return {};
            addMpegCases(corpus, plain, readFile(path), id3Tags);
            // The tag lies at offset 0 in an MP3 file. In WAV and AIFF files chunkSizeFields finds
            // the tag inside its chunk.
            corpus.addSizeLies(suffix, tagged, id3SizeFields(tagged, 0));
            break;
        }
        case TagContainer::Wav:
            addIffCases(corpus, kWavLayout, plain, id3Tags, wavCases);
            corpus.addSizeLies(suffix, tagged, chunkSizeFields(tagged, false));
            break;
        case TagContainer::Aiff:
            addIffCases(corpus, kAiffLayout, plain, id3Tags, aiffCases);
            corpus.addSizeLies(suffix, tagged, chunkSizeFields(tagged, true));
            // Called from this case because it needs the tagged AIFF content, and so it runs once
            // per corpus.
            addOtherSuffixes(corpus, tagged);
            break;
        case TagContainer::Flac:
            addFlacCases(corpus, tagged);
            break;
        case TagContainer::Ogg:
            addOggCases(corpus, tagged, scratch.path());
            break;
        case TagContainer::M4a:
            addMp4Cases(corpus, tagged);
            break;
        case TagContainer::Wma:
            addAsfCases(corpus, tagged, scratch.path());
            break;
        }
    }
    return corpus.paths();
}

} // namespace dj::test
