/*
 * Checks the writers that store a track's private values in ID3v2, Xiph, MP4 and ASF tags, and the
 * change tests that decide whether a save is needed. Most tests start from fullWrite(), edit a
 * value or two, and run the result through a writer and its change test. The TagUnderTest classes
 * put the containers behind one interface, so that a single loop covers them in memory; the
 * FileWriter table does the same with real files that are saved and reopened. A write has two
 * steps in a fixed order: the private writer first, as its result depends on what the tag held
 * before, then the standard fields, which the change test compares too.
 */
#include "audio/tags/private_tag_writers.h"

#include "audio/tags/cue_blob.h"
#include "audio/tags/private_tag_fields.h"
#include "common/constant_tables.h"
#include "tests/audio/tags/cue_fixtures.h"
#include "tests/audio/tags/tag_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/flacfile.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace dj::audio {
namespace {

using namespace dj::common;
using dj::test::makeCue;

// A track with every value set; the tempo text is the library's.
PendingTagWrite fullWrite()
{
    PendingTagWrite write;
    write.path = QStringLiteral("/music/track.mp3");
    // The list must have its full size before the assignments below, which index into it by field
    // constant.
    write.fields.resize(36);
    write.fields[TRACK_FIELD_TITLE] = QStringLiteral("Caf\u00e9 Nights");
    write.fields[TRACK_FIELD_ARTIST] = QStringLiteral("DJ \u00d8");
    write.fields[TRACK_FIELD_ALBUM] = QStringLiteral("Album");
    write.fields[TRACK_FIELD_GENRE] = QStringLiteral("House");
    write.fields[TRACK_FIELD_YEAR] = QStringLiteral("2021");
    write.fields[TRACK_FIELD_COMMENT] = QStringLiteral("warm-up");
    write.fields[TRACK_FIELD_RATING] = QStringLiteral("3");
    write.bpm = 128.0f;
    write.fields[TRACK_FIELD_BPM] = QStringLiteral("128");
    // The product wraps at 256, and as 7 is odd each byte value occurs exactly once: i = 37 gives
    // 259, stored as 3. Zero bytes and bytes above 127 are thus among the payload, which a writer
    // treating it as text would damage.
    for (int i = 0; i < 256; ++i)
        write.waveform.append(char(i * 7));
    // ID3v2 stores this key as the four bytes 0b 00 00 00, the other containers as the text "11"
    // in base64, "MTE=". The expected literals in the tests below depend on this number.
    write.key = 11;
    // Tests edit these cues through the map keys 1 and 5. Reading another key with operator[]
    // would insert a new cue instead of changing one.
    write.cues.insert(1, makeCue(1, 0.5, QStringLiteral("Start")));
    write.cues.insert(5, makeCue(5, 32.25, QStringLiteral("Loop \u00e9"), 8.0f, 1));
    // Has more digits than the six that a Xiph text keeps, so even the unedited write checks that
    // the change test allows for the rounding.
    write.firstBeat = 0.0123456789;
    // This gain and the danceability below are exact in binary and short in decimal, so their
    // texts "-7.25" and "1.375" read back as the same floats.
    write.gain = -7.25f;
    write.danceability = 1.375f;
    write.extended = true;
    return write;
}

// Keeps the number and its text in step, since both are compared. Six significant digits turn
// 127.53f into "127.53", and 0 becomes the text "0", not an empty one.
void setTempo(PendingTagWrite &write, float bpm)
{
    write.bpm = bpm;
    write.fields[TRACK_FIELD_BPM] = QString::number(bpm, 'g', 6);
}

// What the standard fields step sets, but the tempo.
void setStandardFields(TagLib::Tag *tag, const PendingTagWrite &write)
{
    // TagLib's common Tag interface has no setter for the tempo, so callers store it in the way of
    // their container.
    tag->setTitle(toTagString(write.field(TRACK_FIELD_TITLE)));
    tag->setArtist(toTagString(write.field(TRACK_FIELD_ARTIST)));
    tag->setAlbum(toTagString(write.field(TRACK_FIELD_ALBUM)));
    tag->setGenre(toTagString(write.field(TRACK_FIELD_GENRE)));
    tag->setComment(toTagString(write.field(TRACK_FIELD_COMMENT)));
    // An empty year text converts to 0, which TagLib takes as a request to clear the year.
    tag->setYear(write.field(TRACK_FIELD_YEAR).toUInt());
}

// One container's tag in memory, with what the standard fields step leaves in it.
class TagUnderTest
{
public:
    // Tests hold the subclasses through a pointer to this base, so deleting them needs a virtual
    // destructor.
    virtual ~TagUnderTest() = default;
    virtual TagLib::Tag *tag() = 0;
    virtual bool changed(const PendingTagWrite &write) = 0;
    // Returns whether the writer found something to change. Runs the private step alone; a tag
    // filled by this call only may still count as changed, because its title and the like are not
    // set.
    virtual bool write(const PendingTagWrite &write) = 0;
    virtual void setTempoText(const QString &text) = 0;

    // A full write: the private fields, then the standard fields.
    bool writeAll(const PendingTagWrite &write)
    {
        // Must come before the standard fields: the result tells what the writer found in the tag
        // as it was. The standard fields are then set whatever the result is.
        const bool written = this->write(write);
        setStandardFields(tag(), write);
        setTempoText(write.field(TRACK_FIELD_BPM));
        return written;
    }
};

class Id3UnderTest : public TagUnderTest
{
public:
    // The header gets the version that is also passed to the writer, so reading and writing agree
    // on the form of the payloads.
    explicit Id3UnderTest(int version) : m_version(version) { m_tag.header()->setMajorVersion(version); }
    TagLib::Tag *tag() override { return &m_tag; }
    bool changed(const PendingTagWrite &write) override { return id3PrivateFramesChanged(&m_tag, write); }
    bool write(const PendingTagWrite &write) override { return writeId3PrivateFrames(&m_tag, m_version, write); }
    void setTempoText(const QString &text) override
    {
        // The writer may have added a tempo frame of its own. Removing it first leaves one frame
        // for a text and none for an empty text.
        m_tag.removeFrames("TBPM");
        if (text.isEmpty())
            return;
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
        frame->setText(toTagString(text));
        // The tag takes ownership of the frame and deletes it, so it must not be freed here.
        m_tag.addFrame(frame);
    }
    // Public so that tests can damage or replace stored frames behind the writer's back.
    TagLib::ID3v2::Tag m_tag;

private:
    int m_version;
};

class XiphUnderTest : public TagUnderTest
{
public:
    TagLib::Tag *tag() override { return &m_tag; }
    bool changed(const PendingTagWrite &write) override { return xiphPrivateFieldsChanged(&m_tag, write); }
    bool write(const PendingTagWrite &write) override { return writeOggPrivateFields(&m_tag, write); }
    // addField replaces the values stored under the name by default, so the BPM that the writer
    // set does not end up twice.
    void setTempoText(const QString &text) override { m_tag.addField("BPM", toTagString(text)); }
    TagLib::Ogg::XiphComment m_tag;
};

class Mp4UnderTest : public TagUnderTest
{
public:
    TagLib::Tag *tag() override { return &m_tag; }
    bool changed(const PendingTagWrite &write) override { return mp4PrivateItemsChanged(&m_tag, write); }
    bool write(const PendingTagWrite &write) override { return writeMp4PrivateItems(&m_tag, write); }
    // Nothing is left to do here: the MP4 writer stores the tempo itself, as a private item and as
    // "tmpo".
    void setTempoText(const QString &) override {}
    TagLib::MP4::Tag m_tag;
};

class AsfUnderTest : public TagUnderTest
{
public:
    TagLib::Tag *tag() override { return &m_tag; }
    bool changed(const PendingTagWrite &write) override { return asfPrivateAttributesChanged(&m_tag, write); }
    bool write(const PendingTagWrite &write) override { return writeAsfPrivateAttributes(&m_tag, write); }
    void setTempoText(const QString &text) override
    {
        // The ASF writer leaves this attribute alone, so without this step the change test would
        // find no tempo in the tag.
        m_tag.setAttribute("WM/BeatsPerMinute", TagLib::ASF::Attribute(toTagString(text)));
    }
    TagLib::ASF::Tag m_tag;
};

// Holds a factory instead of a tag, so that a test can start from an empty tag as often as it
// needs to.
struct ContainerCase
{
    // Besides labelling failures, the name is the key into the cuesRemoved map of a test below.
    const char *name;
    std::function<std::unique_ptr<TagUnderTest>()> make;
};

// A container added here also needs an entry in cuesRemoved, whose at() throws for an unknown
// name.
const std::vector<ContainerCase> &containers()
{
    static const std::vector<ContainerCase> cases{
        {"ID3v2.4", [] { return std::make_unique<Id3UnderTest>(4); }},
        {"ID3v2.3", [] { return std::make_unique<Id3UnderTest>(3); }},
        {"Xiph", [] { return std::make_unique<XiphUnderTest>(); }},
        {"MP4", [] { return std::make_unique<Mp4UnderTest>(); }},
        {"ASF", [] { return std::make_unique<AsfUnderTest>(); }},
    };
    return cases;
}

// A labelled edit that tests apply to a fresh fullWrite(), so edits do not add up from one variant
// to the next.
struct WriteVariant
{
    const char *name;
    std::function<void(PendingTagWrite &)> edit;
};

// Writes whose values some containers leave out or store with fewer digits: a second save must still find
// nothing to change, or every save of the track would rewrite its file.
const std::vector<WriteVariant> &writeVariants()
{
    static const std::vector<WriteVariant> variants{
        {"every value", [](PendingTagWrite &) {}},
        {"no key, negative danceability, no waveform, no cues",
         [](PendingTagWrite &w) {
             w.key = -1;
             w.danceability = -1.0f;
             w.waveform.clear();
             w.cues.clear();
         }},
        {"values with more digits than a text keeps",
         [](PendingTagWrite &w) {
             // The Xiph text of this value is "123.457". A change test that compared it with the
             // exact double would report a difference after each save.
             w.firstBeat = 123.456789;
             setTempo(w, 127.53f);
             w.gain = -3.14159274f;
             w.danceability = 0.333333343f;
         }},
        {"no rating, no year", [](PendingTagWrite &w) {
             w.fields[TRACK_FIELD_RATING].clear();
             w.fields[TRACK_FIELD_YEAR].clear();
         }},
        {"rating beyond five stars", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_RATING] = QStringLiteral("7"); }},
        {"negative first beat and rating",
         [](PendingTagWrite &w) {
             // MP4 stores no item for a negative first beat, so the missing item must not count as
             // a change.
             w.firstBeat = -1.0;
             w.fields[TRACK_FIELD_RATING] = QStringLiteral("-1");
         }},
        {"unknown gain, no tempo",
         [](PendingTagWrite &w) {
             // NaN is not equal to itself, so a plain comparison would find a change on each save.
             // The loop length of NaN further down checks the same inside a cue.
             w.gain = std::numeric_limits<float>::quiet_NaN();
             // The text becomes "0". An ID3v2 tag therefore holds a TBPM frame with "0" after
             // writeAll, and that must count as unchanged. The next variant differs from this: it
             // clears the text but keeps the number at 128.
             setTempo(w, 0.0f);
         }},
        {"no tempo text", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_BPM].clear(); }},
        {"a cue with a NaN loop", [](PendingTagWrite &w) {
             w.cues[5].loopLength = std::numeric_limits<float>::quiet_NaN();
         }},
    };
    return variants;
}

// Walks each pairing of container and variant through four steps on an empty tag: the change test
// reports a difference, a full write stores the values, then both the change test and the writer
// itself find nothing to do. The last two are checked apart because callers may use either one.
TEST(PrivateTagWriters, ASecondWriteOfTheSameValuesFindsNothingToChange)
{
    for (const ContainerCase &container : containers()) {
        for (const WriteVariant &variant : writeVariants()) {
            PendingTagWrite write = fullWrite();
            variant.edit(write);
            const auto tag = container.make();
            EXPECT_TRUE(tag->changed(write)) << container.name << ": " << variant.name;
            EXPECT_TRUE(tag->writeAll(write)) << container.name << ": " << variant.name;
            EXPECT_FALSE(tag->changed(write)) << container.name << ": " << variant.name;
            EXPECT_FALSE(tag->write(write)) << container.name << ": " << variant.name;
        }
    }
}

TEST(PrivateTagWriters, EveryChangedValueIsDetected)
{
    // Each entry makes one small edit. "start" differs from the stored "Start" in case alone, and
    // waveform byte 10 was 70, the letter F. The title, artist and other standard fields are
    // listed as well: the private writers do not store them, but an edit to them must still lead
    // to a save.
    const std::vector<WriteVariant> changes{
        {"one cue moved", [](PendingTagWrite &w) { w.cues[5].position += 0.01; }},
        {"one cue renamed", [](PendingTagWrite &w) { w.cues[1].name = QStringLiteral("start"); }},
        {"one cue recoloured", [](PendingTagWrite &w) { w.cues[1].type = 2; }},
        {"one loop resized", [](PendingTagWrite &w) { w.cues[5].loopLength = 4.0f; }},
        {"one cue less", [](PendingTagWrite &w) { w.cues.remove(1); }},
        {"one cue more", [](PendingTagWrite &w) { w.cues.insert(2, makeCue(2, 64.0, QString())); }},
        {"waveform", [](PendingTagWrite &w) { w.waveform[10] = 'x'; }},
        {"key", [](PendingTagWrite &w) { w.key = 12; }},
        {"first beat", [](PendingTagWrite &w) { w.firstBeat = 0.5; }},
        {"gain", [](PendingTagWrite &w) { w.gain = -6.0f; }},
        {"danceability", [](PendingTagWrite &w) { w.danceability = 1.5f; }},
        {"rating", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_RATING] = QStringLiteral("4"); }},
        {"tempo", [](PendingTagWrite &w) { setTempo(w, 128.5f); }},
        {"title", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_TITLE] += QLatin1Char('!'); }},
        {"artist", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_ARTIST].clear(); }},
        {"album", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_ALBUM] = QStringLiteral("Other"); }},
        {"genre", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_GENRE] = QStringLiteral("Techno"); }},
        {"year", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_YEAR] = QStringLiteral("2022"); }},
        {"comment", [](PendingTagWrite &w) { w.fields[TRACK_FIELD_COMMENT] = QStringLiteral("peak"); }},
    };
    for (const ContainerCase &container : containers()) {
        const auto tag = container.make();
        // Has to succeed first, since an empty tag differs from any of the edited writes and the
        // checks below would then prove nothing. The tag is filled once per container, as the loop
        // only asks for changes and does not write.
        ASSERT_TRUE(tag->writeAll(fullWrite()));
        for (const WriteVariant &change : changes) {
            PendingTagWrite write = fullWrite();
            change.edit(write);
            EXPECT_TRUE(tag->changed(write)) << container.name << ": " << change.name;
        }
    }
}

TEST(PrivateTagWriters, ValuesAWriterLeavesOutKeepWhatTheTagHolds)
{
    // ID3v2 and Xiph remove the cues of a track that has none; MP4 and ASF keep them, as they keep
    // every value the write has none of.
    const std::map<std::string, bool> cuesRemoved{
        {"ID3v2.4", true}, {"ID3v2.3", true}, {"Xiph", true}, {"MP4", false}, {"ASF", false}};
    for (const ContainerCase &container : containers()) {
        const auto tag = container.make();
        ASSERT_TRUE(tag->writeAll(fullWrite()));
        PendingTagWrite noCues = fullWrite();
        noCues.cues.clear();
        EXPECT_EQ(tag->changed(noCues), cuesRemoved.at(container.name)) << container.name;
        // Unlike the cues, a missing waveform means the same in all the containers: the stored one
        // stays, and nothing needs saving.
        PendingTagWrite noWaveform = fullWrite();
        noWaveform.waveform.clear();
        EXPECT_FALSE(tag->changed(noWaveform)) << container.name;
    }
}

// Returns the object of the GEOB frame with this description, the last one if there are several,
// or an empty array if there is none. As an empty array does not tell a missing frame from an
// empty object, callers that care ask for the count. It also expects matching frames to have no
// MIME type and no file name, so a lookup is a check in itself.
QByteArray geobObject(const TagLib::ID3v2::Tag &tag, const char *description, int *count = nullptr,
                      TagLib::String::Type *encoding = nullptr)
{
    QByteArray object;
    int found = 0;
    for (TagLib::ID3v2::Frame *frame : tag.frameList("GEOB")) {
        // frameList returns base class pointers, and only the derived frame has a description and
        // an object.
        auto *geob = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        if (!geob || geob->description() != description)
            continue;
        ++found;
        object = toQByteArray(geob->object());
        EXPECT_TRUE(geob->mimeType().isEmpty());
        EXPECT_TRUE(geob->fileName().isEmpty());
        if (encoding)
            *encoding = geob->textEncoding();
    }
    if (count)
        *count = found;
    return object;
}

// Builds expected payloads in the stored byte order whatever the host uses:
// littleEndian<qint32>(2) gives 02 00 00 00. The array may start uninitialized because the
// conversion fills all its bytes.
template <typename T>
QByteArray littleEndian(T value)
{
    QByteArray bytes(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Adds a frame without removing one of the same description, so a test that wants to replace a
// payload has to remove the old frame first. The tag owns the new frame.
void addGeob(TagLib::ID3v2::Tag &tag, const char *description, const QByteArray &object)
{
    auto *geob = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
    geob->setDescription(description);
    geob->setObject(toByteVector(object));
    tag.addFrame(geob);
}

// Saves the same values for ID3v2.3 and ID3v2.4 and compares six payloads: raw bytes in 2.4, the
// base64 text of those bytes in 2.3. What counts is the version passed to the writer, not the one
// in the tag's header.
TEST(PrivateTagWriters, Id3PayloadsTakeTheFormOfTheSavedVersion)
{
    const PendingTagWrite write = fullWrite();
    QByteArray blob;
    // The expected cue payload comes from the encoder itself, so this test covers how the blob is
    // wrapped in a frame, not the layout inside it.
    ASSERT_TRUE(encodeCueBlob(write.cues, blob));
    const struct
    {
        const char *description;
        QByteArray payload;
    } payloads[] = {
        {"QUAVEX_KEY_DATA", QByteArray("\x0b\x00\x00\x00", 4)},
        {"QUAVEX_WAVEFORM_DATA", write.waveform},
        {"QUAVEX_CUE_DATA", blob},
        {"QUAVEX_FIRST_BEAT_DATA", littleEndian(write.firstBeat)},
        {"QUAVEX_GAIN_DATA", littleEndian(write.gain)},
        {"QUAVEX_DANCEABILITY", littleEndian(write.danceability)},
    };
    for (int version : {3, 4}) {
        TagLib::ID3v2::Tag tag;
        // The tag in memory may be of another version than the one it is saved with.
        tag.header()->setMajorVersion(7 - version);
        ASSERT_TRUE(writeId3PrivateFrames(&tag, version, write));
        for (const auto &expected : payloads) {
            int count = 0;
            // Starts with a wrong value, so that a frame which is not found cannot pass the Latin1
            // check below.
            TagLib::String::Type encoding = TagLib::String::UTF16;
            const QByteArray object = geobObject(tag, expected.description, &count, &encoding);
            EXPECT_EQ(count, 1) << expected.description;
            EXPECT_EQ(encoding, TagLib::String::Latin1) << expected.description;
            EXPECT_EQ(object, version == 4 ? expected.payload : expected.payload.toBase64())
                << version << expected.description;
        }
        // Repeats the key with literal texts, which pins the stored form without relying on
        // toBase64(): 0b 00 00 00 is "CwAAAA==".
        EXPECT_EQ(geobObject(tag, "QUAVEX_KEY_DATA"), version == 4 ? QByteArray("\x0b\0\0\0", 4) : "CwAAAA==");
    }
}

TEST(PrivateTagWriters, Id3WriteReplacesOwnFramesAndKeepsOthers)
{
    TagLib::ID3v2::Tag tag;
    // Two key frames show that the writer removes all the old ones, not just the first. The rating
    // frame is to go without a successor, since ID3v2 ratings are written to POPM.
    for (const char *description : {"QUAVEX_KEY_DATA", "QUAVEX_KEY_DATA", "SOMEONE_ELSE", "QUAVEX_RATING_DATA"})
        addGeob(tag, description, "old!");
    // Differs from the expected frame in both text and encoding, so a frame that was kept would
    // fail either check.
    auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
    tempo->setText("90");
    tag.addFrame(tempo);
    ASSERT_TRUE(writeId3PrivateFrames(&tag, 4, fullWrite()));

    int count = 0;
    EXPECT_EQ(geobObject(tag, "QUAVEX_KEY_DATA", &count), QByteArray("\x0b\0\0\0", 4));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(geobObject(tag, "SOMEONE_ELSE", &count), QByteArray("old!"));
    // Called for the count alone.
    geobObject(tag, "QUAVEX_RATING_DATA", &count);
    EXPECT_EQ(count, 0);
    const TagLib::ID3v2::FrameList tempos = tag.frameList("TBPM");
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos.front()->toString(), "128");
    EXPECT_EQ(dynamic_cast<TagLib::ID3v2::TextIdentificationFrame *>(tempos.front())->textEncoding(),
              TagLib::String::Latin1);

    // An empty waveform leaves the stored one; no tempo leaves no tempo frame.
    PendingTagWrite next = fullWrite();
    next.waveform.clear();
    setTempo(next, 0.0f);
    // An empty waveform is no reason to write, so the new key makes sure that the writer has one.
    next.key = 3;
    ASSERT_TRUE(writeId3PrivateFrames(&tag, 4, next));
    // Compared with a fresh full write, because the waveform in next has been cleared.
    EXPECT_EQ(geobObject(tag, "QUAVEX_WAVEFORM_DATA"), fullWrite().waveform);
    EXPECT_TRUE(tag.frameList("TBPM").isEmpty());
}

struct Popm
{
    const char *email;
    // The raw POPM value from 0 to 255, not a number of stars.
    int rating;
};

void addPopm(TagLib::ID3v2::Tag &tag, const Popm &popm)
{
    auto *frame = new TagLib::ID3v2::PopularimeterFrame;
    frame->setEmail(popm.email);
    frame->setRating(popm.rating);
    // Marks frames added by a test. The writer's own frame is expected to count 0, so an old frame
    // that was reused instead of replaced would show up in popmFrames.
    frame->setCounter(9);
    tag.addFrame(frame);
}

// Lists the POPM frames as pairs of email and raw rating in tag order, so that a comparison checks
// the order too. On the way it expects a counter of 0 in the frame with the own email.
std::vector<std::pair<std::string, int>> popmFrames(const TagLib::ID3v2::Tag &tag)
{
    std::vector<std::pair<std::string, int>> frames;
    for (TagLib::ID3v2::Frame *frame : tag.frameList("POPM")) {
        auto *popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame *>(frame);
        frames.emplace_back(popm->email().to8Bit(true), popm->rating());
        if (popm->email() == kRaterEmail) {
            EXPECT_EQ(popm->counter(), 0u);
        }
    }
    return frames;
}

// Writes a rating over different sets of POPM frames. A star is worth 51: one star is stored as
// 51, three as 153, five as 255. With no stars the own frame is left out, unless other raters are
// present; then it is written with 0, because a reader would otherwise show the other rater's
// stars.
TEST(PrivateTagWriters, RatingGoesIntoTheOwnPopmFrameAndOtherRatersStay)
{
    using Frames = std::vector<std::pair<std::string, int>>;
    const std::string own = kRaterEmail;
    struct Case
    {
        const char *what;
        std::vector<Popm> before;
        const char *rating;
        // Order matters here: the own frame is expected behind the others, even where it stood
        // first before.
        Frames after;
    } cases[] = {
        {"three stars", {}, "3", {{own, 153}}},
        {"no rating, no frame", {}, "0", {}},
        {"own frame replaced", {{kRaterEmail, 255}}, "1", {{own, 51}}},
        {"own frame removed", {{kRaterEmail, 255}}, "0", {}},
        {"others kept, own frame last", {{"a@example.invalid", 196}}, "5", {{"a@example.invalid", 196}, {own, 255}}},
        {"zero stars over others", {{"a@example.invalid", 196}}, "0", {{"a@example.invalid", 196}, {own, 0}}},
        {"moved behind others", {{kRaterEmail, 51}, {"b", 255}}, "2", {{"b", 255}, {own, 102}}},
    };
    for (const Case &c : cases) {
        TagLib::ID3v2::Tag tag;
        for (const Popm &popm : c.before)
            addPopm(tag, popm);
        PendingTagWrite write = fullWrite();
        write.fields[TRACK_FIELD_RATING] = QString::fromLatin1(c.rating);
        ASSERT_TRUE(writeId3PrivateFrames(&tag, 4, write)) << c.what;
        EXPECT_EQ(popmFrames(tag), c.after) << c.what;
        // Reads the rating back in stars. For "zero stars over others" this gives 0, although the
        // other frame holds 196.
        EXPECT_EQ(ratingFromPopmFrames(&tag, 0), write.fields[TRACK_FIELD_RATING].toInt()) << c.what;
    }
}

// Compares stored ratings by stars, not by raw value: one star would be written as 51, but a
// stored 1 reads as one star too and needs no save. The own frame decides over other raters, who
// count only when it is missing. A rating GEOB, if there is one, must agree as well, as a 32-bit
// number of exactly four bytes.
TEST(PrivateTagWriters, Id3RatingCountsAsStoredByWhatAReaderMakesOfIt)
{
    struct Case
    {
        const char *what;
        std::vector<Popm> frames;
        QByteArray ratingGeob; // none when empty
        const char *rating;
        bool changed;
    } cases[] = {
        {"own 255 is five", {{kRaterEmail, 255}}, {}, "5", false},
        {"own 1 is one", {{kRaterEmail, 1}}, {}, "1", false},
        {"own 196 is four", {{kRaterEmail, 196}}, {}, "4", false},
        {"other rater first, own frame decides", {{"a", 51}, {kRaterEmail, 153}}, {}, "3", false},
        {"other rater only", {{"a", 153}}, {}, "3", false},
        {"other rater differs", {{"a", 102}}, {}, "3", true},
        {"no frame, no rating", {}, {}, "0", false},
        {"no frame, a rating", {}, {}, "1", true},
        {"stale rating GEOB", {{kRaterEmail, 153}}, littleEndian<qint32>(2), "3", true},
        {"matching rating GEOB", {{kRaterEmail, 153}}, littleEndian<qint32>(3), "3", false},
        {"rating GEOB of the wrong size", {{kRaterEmail, 153}}, QByteArray("\3\0\0", 3), "3", true},
    };
    for (const Case &c : cases) {
        Id3UnderTest written(4);
        TagLib::ID3v2::Tag &tag = written.m_tag;
        PendingTagWrite write = fullWrite();
        write.fields[TRACK_FIELD_RATING] = QString::fromLatin1(c.rating);
        // The full write makes all the other values match. Only then does the result depend on the
        // POPM and GEOB frames that are put in below.
        ASSERT_TRUE(written.writeAll(write));
        tag.removeFrames("POPM");
        for (const Popm &popm : c.frames)
            addPopm(tag, popm);
        if (!c.ratingGeob.isEmpty())
            addGeob(tag, "QUAVEX_RATING_DATA", c.ratingGeob);
        EXPECT_EQ(id3PrivateFramesChanged(&tag, write), c.changed) << c.what;
    }
}

// Damages one stored value at a time in a freshly written tag and expects the change test to ask
// for a new write. The damage is a missing frame, a payload of the wrong size or a blob that does
// not parse, so the test also shows that such values do not stop the comparison.
TEST(PrivateTagWriters, DamagedStoredValuesCountAsChanged)
{
    const PendingTagWrite write = fullWrite();
    const struct
    {
        const char *what;
        std::function<void(TagLib::ID3v2::Tag &)> damage;
    } id3Cases[] = {
        {"no key frame", [](TagLib::ID3v2::Tag &t) { removeGeobFrames(&t, "QUAVEX_KEY_DATA"); }},
        {"key of 3 bytes",
         [](TagLib::ID3v2::Tag &t) {
             // The sound frame has to go first; addGeob alone would leave it beside the short one.
             removeGeobFrames(&t, "QUAVEX_KEY_DATA");
             addGeob(t, "QUAVEX_KEY_DATA", QByteArray("\x0b\0\0", 3));
         }},
        {"second cue frame that does not parse",
         [](TagLib::ID3v2::Tag &t) { addGeob(t, "QUAVEX_CUE_DATA", QByteArray("\x04", 1)); }},
        {"first beat as a float",
         [](TagLib::ID3v2::Tag &t) {
             removeGeobFrames(&t, "QUAVEX_FIRST_BEAT_DATA");
             // A float takes 4 bytes where the first beat is stored as a double of 8, so the size
             // alone gives it away.
             addGeob(t, "QUAVEX_FIRST_BEAT_DATA", littleEndian(float(fullWrite().firstBeat)));
         }},
        {"no tempo frame", [](TagLib::ID3v2::Tag &t) { t.removeFrames("TBPM"); }},
    };
    for (const auto &c : id3Cases) {
        Id3UnderTest tag(4);
        ASSERT_TRUE(tag.writeAll(write));
        c.damage(tag.m_tag);
        EXPECT_TRUE(tag.changed(write)) << c.what;
    }

    XiphUnderTest xiph;
    ASSERT_TRUE(xiph.writeAll(write));
    // A cue blob that does not parse is written again, whatever else matches.
    xiph.m_tag.addField("QUAVEX_CUE_DATA", "BAAAAA==");
    EXPECT_TRUE(xiph.changed(write));

    Mp4UnderTest mp4;
    ASSERT_TRUE(mp4.writeAll(write));
    // This is valid base64, but a tempo is stored as a float of 4 bytes, so no number can be read
    // from it.
    mp4.m_tag.setItem("----:com.MORVELLAN.QUAVEX:BPM", TagLib::StringList("AAAA")); // 3 bytes
    EXPECT_TRUE(mp4.changed(write));
}

TEST(PrivateTagWriters, XiphFieldsHoldTheirTextsAndRemoveCuesThatAreGone)
{
    TagLib::Ogg::XiphComment comment;
    PendingTagWrite write = fullWrite();
    write.fields[TRACK_FIELD_RATING] = QStringLiteral("3");
    write.firstBeat = 123.456789;
    ASSERT_TRUE(writeOggPrivateFields(&comment, write));
    // Refers to the map inside the comment, so the lookups after the second write see the new
    // state without fetching it again.
    const TagLib::Ogg::FieldListMap &fields = comment.fieldListMap();
    auto first = [&](const char *name) {
        // The contains() check comes first because front() needs a list with at least one value.
        return fields.contains(name) ? toQString(fields[name].front()) : QStringLiteral("<none>");
    };
    EXPECT_EQ(first("BPM"), QStringLiteral("128"));
    // The forms are mixed: key and danceability are base64 of their decimal texts, while first
    // beat, rating and gain are plain texts. The first beat is cut to six significant digits, from
    // 123.456789 to "123.457".
    EXPECT_EQ(first("QUAVEX_KEY_DATA"), QStringLiteral("MTE="));
    EXPECT_EQ(first("QUAVEX_DANCEABILITY"), QString::fromLatin1(QByteArray("1.375").toBase64()));
    EXPECT_EQ(first("QUAVEX_FIRST_BEAT_DATA"), QStringLiteral("123.457"));
    EXPECT_EQ(first("QUAVEX_RATING_DATA"), QStringLiteral("3"));
    EXPECT_EQ(first("QUAVEX_GAIN_DATA"), QStringLiteral("-7.25"));
    EXPECT_EQ(decodeBase64Lenient(first("QUAVEX_WAVEFORM_DATA").toLatin1()), write.waveform);
    QMap<int, AudioCue> cues;
    EXPECT_TRUE(decodeCueBlob(decodeBase64Lenient(first("QUAVEX_CUE_DATA").toLatin1()), cues));
    EXPECT_TRUE(sameStoredCues(cues, write.cues));

    write.cues.clear();
    // Removing the key from the write is not the same as removing the cues: the cue field
    // disappears, the stored key "MTE=" stays.
    write.key = -1;
    ASSERT_TRUE(writeOggPrivateFields(&comment, write));
    EXPECT_FALSE(comment.contains("QUAVEX_CUE_DATA"));
    EXPECT_EQ(first("QUAVEX_KEY_DATA"), QStringLiteral("MTE="));
    // Two writes have gone by, and the tempo must still have one value, not one per write.
    EXPECT_EQ(fields["BPM"].size(), 1u);
}

// Passing true for a new comment makes the FLAC writer write even if all the values match; with
// false it depends on the change test alone.
TEST(PrivateTagWriters, FlacWritesWhenItsCommentIsNewEvenWithNothingElseToChange)
{
    TagLib::Ogg::XiphComment comment;
    const PendingTagWrite write = fullWrite();
    ASSERT_TRUE(writeFlacPrivateFields(&comment, true, write));
    // Needed before the next call: without the title and the other standard fields the comment
    // would count as changed, and the expected false would not come about.
    setStandardFields(&comment, write);
    EXPECT_FALSE(writeFlacPrivateFields(&comment, false, write));
    EXPECT_TRUE(writeFlacPrivateFields(&comment, true, write));
}

TEST(PrivateTagWriters, Mp4ItemsHoldBase64TextsAndTheTempoTwice)
{
    const struct
    {
        // The private item keeps the exact float, while "tmpo" holds a rounded whole number: 127.5
        // becomes 128, 127.49 becomes 127, and 1e9 is capped at 32767. A tempo of 0 is stored in
        // both places.
        float bpm;
        int tmpo;
    } tempos[] = {{127.5f, 128}, {127.49f, 127}, {0.0f, 0}, {1e9f, 32767}};
    for (const auto &tempo : tempos) {
        TagLib::MP4::Tag tag;
        PendingTagWrite write = fullWrite();
        setTempo(write, tempo.bpm);
        ASSERT_TRUE(writeMp4PrivateItems(&tag, write));
        const TagLib::StringList stored = tag.item("----:com.MORVELLAN.QUAVEX:BPM").toStringList();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(decodeBase64Lenient(toQString(stored.front()).toLatin1()), littleEndian(tempo.bpm));
        EXPECT_EQ(tag.item("tmpo").toInt(), tempo.tmpo) << tempo.bpm;
    }

    TagLib::MP4::Tag tag;
    PendingTagWrite write = fullWrite();
    // Negative values are left out, unlike 0: neither tempo item nor the first beat may appear in
    // the new tag.
    setTempo(write, -1.0f);
    write.firstBeat = -0.5;
    ASSERT_TRUE(writeMp4PrivateItems(&tag, write));
    EXPECT_FALSE(tag.contains("----:com.MORVELLAN.QUAVEX:BPM"));
    EXPECT_FALSE(tag.contains("tmpo"));
    EXPECT_FALSE(tag.contains("----:com.MORVELLAN.QUAVEX:FIRST-BEAT"));
    EXPECT_EQ(tag.item("----:com.MORVELLAN.QUAVEX:KEY").toStringList(), TagLib::StringList("MTE="));
    // The base64 of the text "3"; the key above is the text "11" in the same way.
    EXPECT_EQ(tag.item("----:com.MORVELLAN.QUAVEX:RATING").toStringList(), TagLib::StringList("Mw=="));
}

TEST(PrivateTagWriters, AsfAttributesAreBase64StringsWithoutATempo)
{
    TagLib::ASF::Tag tag;
    tag.setAttribute("QUAVEX/KEY", TagLib::ASF::Attribute(TagLib::String("old")));
    // addAttribute appends, so the key starts with two values. The size of 1 below shows that the
    // writer replaces the whole list.
    tag.addAttribute("QUAVEX/KEY", TagLib::ASF::Attribute(TagLib::String("older")));
    ASSERT_TRUE(writeAsfPrivateAttributes(&tag, fullWrite()));
    const TagLib::ASF::AttributeList key = tag.attribute("QUAVEX/KEY");
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(key.front().type(), TagLib::ASF::Attribute::UnicodeType);
    EXPECT_EQ(key.front().toString(), "MTE=");
    // The tempo is left to the standard fields step, which sets this attribute.
    EXPECT_TRUE(tag.attribute("WM/BeatsPerMinute").isEmpty());
    EXPECT_EQ(tag.attribute("QUAVEX/GAIN").front().toString(), TagLib::String(QByteArray("-7.25").toBase64().data()));
}

// Files -------------------------------------------------------------------------------------------------------------

struct FileWriter
{
    dj::test::TagContainer container;
    const char *name;
    // Opens the file, runs the private writer with the standard fields set as the standard step does, saves;
    // false when the writer found nothing to change.
    std::function<bool(const QString &, const PendingTagWrite &)> write;
};

bool writeMp3(const QString &path, const PendingTagWrite &write, TagLib::ID3v2::Version version)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // Creates the tag if the file has none. The file owns it, so it is valid only as long as file
    // exists.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    // Returns before save(), so a file with nothing to change is not written.
    if (!writeId3PrivateFrames(tag, version == TagLib::ID3v2::v3 ? 3 : 4, write))
        return false;
    setStandardFields(tag, write);
    auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::Latin1);
    tag->removeFrames("TBPM");
    tempo->setText(toTagString(write.field(TRACK_FIELD_BPM)));
    tag->addFrame(tempo);
    // StripOthers removes tags of other kinds from the file, leaving the ID3v2 tag as the only
    // one.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version);
}

// Shares the steps of FLAC and Ogg, whose files differ in how they hand out their comment. Callers
// must name File explicitly, as it cannot be deduced from a lambda passed as the std::function.
template <typename File>
bool writeXiphFile(const QString &path, const PendingTagWrite &write,
                   std::function<TagLib::Ogg::XiphComment *(File &)> comment)
{
    File file(QFile::encodeName(path).constData());
    TagLib::Ogg::XiphComment *tag = comment(file);
    // The order matters: the writer runs only after the change test has found a difference.
    if (!xiphPrivateFieldsChanged(tag, write) || !writeXiphPrivateFields(tag, write))
        return false;
    setStandardFields(tag, write);
    tag->addField("BPM", toTagString(write.field(TRACK_FIELD_BPM)));
    return file.save();
}

const std::vector<FileWriter> &fileWriters()
{
    using dj::test::TagContainer;
    static const std::vector<FileWriter> writers{
        {TagContainer::Mp3, "MP3 as ID3v2.4",
         [](const QString &path, const PendingTagWrite &w) { return writeMp3(path, w, TagLib::ID3v2::v4); }},
        {TagContainer::Mp3, "MP3 as ID3v2.3",
         [](const QString &path, const PendingTagWrite &w) { return writeMp3(path, w, TagLib::ID3v2::v3); }},
        {TagContainer::Flac, "FLAC",
         [](const QString &path, const PendingTagWrite &w) {
             // Passing true creates the comment if the file has none, so the pointer can be used
             // at once.
             return writeXiphFile<TagLib::FLAC::File>(path, w,
                                                      [](TagLib::FLAC::File &f) { return f.xiphComment(true); });
         }},
        {TagContainer::Ogg, "Ogg",
         [](const QString &path, const PendingTagWrite &w) {
             return writeXiphFile<TagLib::Vorbis::File>(path, w, [](TagLib::Vorbis::File &f) { return f.tag(); });
         }},
        {TagContainer::M4a, "M4A",
         [](const QString &path, const PendingTagWrite &w) {
             TagLib::MP4::File file(QFile::encodeName(path).constData());
             if (!writeMp4PrivateItems(file.tag(), w))
                 return false;
             // No tempo is set after this, since the MP4 writer has stored it already.
             setStandardFields(file.tag(), w);
             return file.save();
         }},
        {TagContainer::Wma, "WMA",
         [](const QString &path, const PendingTagWrite &w) {
             TagLib::ASF::File file(QFile::encodeName(path).constData());
             if (!writeAsfPrivateAttributes(file.tag(), w))
                 return false;
             setStandardFields(file.tag(), w);
             file.tag()->setAttribute("WM/BeatsPerMinute",
                                      TagLib::ASF::Attribute(toTagString(w.field(TRACK_FIELD_BPM))));
             return file.save();
         }},
    };
    return writers;
}

// What a saved and reopened file holds is what the change test compares: a second write finds nothing to change,
// a changed cue is still found.
TEST(PrivateTagWriters, SavedFilesNeedNoSecondWrite)
{
    QTemporaryDir folder;
    for (const FileWriter &writer : fileWriters()) {
        for (const WriteVariant &variant : writeVariants()) {
            // The fixture is copied again for each variant, so that the first write does not meet
            // the values of the variant before.
            const QString path = dj::test::copyTagFixture(writer.container, 2, folder.path(), QStringLiteral("t"));
            ASSERT_FALSE(path.isEmpty()) << writer.name;
            PendingTagWrite write = fullWrite();
            variant.edit(write);
            EXPECT_TRUE(writer.write(path, write)) << writer.name << ": " << variant.name;
            EXPECT_FALSE(writer.write(path, write)) << writer.name << ": " << variant.name;
            // The variant without cues has to be skipped, as first() must not be called on an
            // empty map.
            if (!write.cues.isEmpty()) {
                // QMap is sorted by key, so this moves the cue with the lowest one. The write that
                // follows must find the change among values that were read back from the file.
                write.cues.first().position += 1.0;
                EXPECT_TRUE(writer.write(path, write)) << writer.name << ": " << variant.name;
            }
        }
    }
}

TEST(PrivateTagWriters, Id3v23FileKeepsPayloadsAsBase64Text)
{
    QTemporaryDir folder;
    const QString path =
        dj::test::copyTagFixture(dj::test::TagContainer::Mp3, 1, folder.path(), QStringLiteral("v23"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(writeMp3(path, fullWrite(), TagLib::ID3v2::v3));
    // The file object inside writeMp3 is gone by now, so this one reads what was really saved.
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 3u);
    EXPECT_EQ(geobObject(*file.ID3v2Tag(), "QUAVEX_KEY_DATA"), QByteArray("CwAAAA=="));
    // geobPayload turns the stored text back into the raw bytes for a 2.3 tag, so its callers need
    // not know the form.
    EXPECT_EQ(geobPayload(file.ID3v2Tag(), toByteVector("CwAAAA==")), QByteArray("\x0b\0\0\0", 4));
}

} // namespace
} // namespace dj::audio
