/*
 * Sends tag writes through the tag manager into copies of audio fixtures and checks what ends up
 * on disk. A test typically copies a fixture into its own temporary folder, seeds it with a tag
 * where the starting state matters, and then writes either the full set of values or the standard
 * texts alone. Results are read back by reopening the file with TagLib or through the manager's
 * reader, while refused writes are checked byte for byte. TagLib files used for seeding live in
 * inner blocks, so that they are closed before the manager opens the same path.
 */
#include "audio/tags/cue_blob.h"
#include "audio/tags/private_tag_fields.h"
#include "audio/tags/tags_management.h"

#include "tests/audio/tags/tag_fixtures.h"
#include "tests/audio/tags/tag_write_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>

namespace dj::audio {
namespace {

using test::TagContainer;

// The start of the refusal record, with the suffix in quotes; the list of supported formats
// follows it, so tests compare it as a prefix.
const char *const NotSupportedRecord = "File type \"aac\" not supported QUAVEX PRIVATE FRAMES supported only for :";

QString suffixOf(TagContainer container)
{
    return test::tagContainerSuffix(container);
}

// The switch has no default, so a compiler can point out a new container that isn't handled. FLAC
// shares the OGG line: both break out of the switch and reach the return at the end.
QString unchangedLineOf(TagContainer container)
{
    switch (container) {
    case TagContainer::Mp3:
        return QStringLiteral("MP3 file not saved. No changes detected or a file save issue.");
    case TagContainer::Wav:
        return QStringLiteral("WAV file not saved. No changes detected or a file save issue.");
    case TagContainer::Aiff:
        return QStringLiteral("AIF/AIFF/AIFC file not saved. No changes detected or a file save issue.");
    case TagContainer::M4a:
        return QStringLiteral("M4A file not saved. No changes detected or a file save issue.");
    case TagContainer::Wma:
        return QStringLiteral("WMA file not saved. No changes detected or a file save issue.");
    case TagContainer::Flac:
    case TagContainer::Ogg:
        break;
    }
    return QStringLiteral("OGG file not saved. No changes detected or a file save issue.");
}

// Opens the file afresh, so it sees what is on disk and not the state of another open TagLib
// object. Only the first value of the property is returned, and a missing property gives an empty
// string. TagLib must be able to open the file.
QString propertyOf(const QString &path, const char *name)
{
    const TagLib::FileRef file(QFile::encodeName(path).constData());
    const TagLib::StringList values = file.file()->properties()[name];
    return values.isEmpty() ? QString() : toQString(values.front());
}

// Channels, sample rate and length in milliseconds as TagLib reads them.
std::array<int, 3> audioPropertiesOf(const QString &path)
{
    const TagLib::FileRef file(QFile::encodeName(path).constData());
    const TagLib::AudioProperties *audio = file.audioProperties();
    // Without audio properties the result is three zeros, so callers can compare two results
    // without a separate check.
    return audio ? std::array<int, 3>{audio->channels(), audio->sampleRate(), audio->lengthInMilliseconds()}
                 : std::array<int, 3>{};
}

// The text frames of one ID3v2 frame id, in tag order.
QStringList id3TextFrames(TagLib::ID3v2::Tag *tag, const char *id)
{
    // Every frame with the id is collected, so comparing with a one-entry list also catches a
    // duplicate frame left beside the new one.
    QStringList texts;
    for (const TagLib::ID3v2::Frame *frame : tag->frameList(id))
        texts.append(toQString(frame->toString()));
    return texts;
}

// The object of the private GEOB frame with that description, as stored; null when there is none.
QByteArray storedGeobObject(TagLib::ID3v2::Tag *tag, const char *description)
{
    for (TagLib::ID3v2::Frame *frame : tag->frameList("GEOB")) {
        auto *object = dynamic_cast<TagLib::ID3v2::GeneralEncapsulatedObjectFrame *>(frame);
        // Several GEOB frames can share one tag, and the description tells them apart. The cast
        // skips a frame that TagLib holds as another class; the first match wins.
        if (object && object->description() == description)
            return toQByteArray(object->object());
    }
    return {};
}

// Copies the value in the byte order of the machine: on a little-endian one, 11 becomes 0b 00 00
// 00.
QByteArray int32Bytes(qint32 value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), 4);
}

// Gives each test an empty temporary folder and a manager of its own. The manager is a singleton,
// so TearDown destroys it to keep marks and held-back writes from reaching the next test; the
// folder is removed after that, with the fixture object.
class TagWritingTest : public ::testing::Test
{
protected:
    void TearDown() override { TagsManagement::destroyInstance(); }

    QString fixture(TagContainer container, int channels = 2, const QString &name = QStringLiteral("track")) const
    {
        const QString path = test::copyTagFixture(container, channels, m_folder.path(), name);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_FALSE(path.isEmpty());
        return path;
    }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};

// Reads the standard fields back with TagLib alone, so an error made alike by the project's writer
// and reader can't cancel itself out. Mono and stereo copies are both covered.
TEST_F(TagWritingTest, EveryContainerTakesTheStandardFieldsOfAFullWrite)
{
    for (TagContainer container : test::allTagContainers()) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(suffixOf(container).toStdString() + std::to_string(channels));
            const QString file = fixture(container, channels);
            // Taken before the write, as the reference for channels, sample rate and length: a tag
            // write that damaged the audio or its headers would show up as a difference.
            const std::array<int, 3> audio = audioPropertiesOf(file);
            const test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Tïtle ♪"));
            EXPECT_TRUE(write.writeTo(file));

            const TagLib::FileRef written(QFile::encodeName(file).constData());
            ASSERT_FALSE(written.isNull());
            EXPECT_EQ(audioPropertiesOf(file), audio);
            EXPECT_EQ(toQString(written.tag()->title()), write.title);
            EXPECT_EQ(toQString(written.tag()->artist()), write.artist);
            EXPECT_EQ(toQString(written.tag()->album()), write.album);
            EXPECT_EQ(toQString(written.tag()->genre()), write.genre);
            EXPECT_EQ(toQString(written.tag()->comment()), write.comment);
            // Year and track go in as the texts "2021" and "7", and TagLib's generic tag returns
            // them as numbers.
            EXPECT_EQ(written.tag()->year(), 2021u);
            EXPECT_EQ(written.tag()->track(), 7u);
            // Tempo, album artist and composer have no accessor in TagLib's generic tag, so they
            // are looked up by property name.
            EXPECT_EQ(propertyOf(file, "BPM"), QStringLiteral("128"));
            EXPECT_EQ(propertyOf(file, "ALBUMARTIST"), write.albumArtist);
            EXPECT_EQ(propertyOf(file, "COMPOSER"), write.composer);
            // A hidden copy still in the folder would mean that the write didn't finish by
            // renaming or removing it.
            EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
        }
    }
}

// What a full write stores, the reader gives back: the standard texts and every private value.
TEST_F(TagWritingTest, EveryValueOfAFullWriteReadsBack)
{
    for (TagContainer container : test::allTagContainers()) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(suffixOf(container).toStdString() + std::to_string(channels));
            const QString file = fixture(container, channels);
            test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Round trip"));
            // Replaces the sample's 0.125 with a value that has no exact binary form. Its five
            // significant digits fit the six that survive storage as text, so the strict
            // comparison below still holds.
            write.firstBeat = 1.2345;
            ASSERT_TRUE(write.writeTo(file));

            AudioMediaInfo info;
            TagsManagement::instance()->readTags(file, info, false);
            EXPECT_EQ(info.title, write.title);
            EXPECT_EQ(info.artist, write.artist);
            EXPECT_EQ(info.album, write.album);
            EXPECT_EQ(info.genre, write.genre);
            EXPECT_EQ(info.comment, write.comment);
            EXPECT_EQ(info.year, write.year);
            EXPECT_EQ(info.trackNumber, write.trackNumber);
            EXPECT_EQ(info.composer, write.composer);
            EXPECT_EQ(info.albumArtist, write.albumArtist);
            EXPECT_EQ(info.bpm, write.bpm);
            EXPECT_EQ(info.keyResults.key, write.key);
            EXPECT_EQ(info.waveform, write.waveform);
            // Cues are compared by a helper and not field by field here; on failure the number of
            // cues read is printed.
            EXPECT_TRUE(sameStoredCues(info.cues, write.cues)) << info.cues.size();
            EXPECT_EQ(info.firstBeat, write.firstBeat);
            // The rating is written as the text "3" and comes back as a number, and the gain comes
            // back under the name loudness.
            EXPECT_EQ(info.rating, 3);
            EXPECT_EQ(info.loudness, write.gain);
            EXPECT_EQ(info.danceability, write.danceability);
        }
    }
}

// A write that changes nothing must report false, log the line of its container, and leave both
// the bytes and the modification time alone. The time matters because a rewrite with identical
// bytes would pass the byte comparison.
TEST_F(TagWritingTest, ASecondIdenticalWriteLeavesTheFileUntouched)
{
    for (TagContainer container : test::allTagContainers()) {
        SCOPED_TRACE(suffixOf(container).toStdString());
        const QString file = fixture(container);
        const test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Same"));
        ASSERT_TRUE(write.writeTo(file));
        const QByteArray bytes = test::readFile(file);
        const QDateTime modified = QFileInfo(file).lastModified();
        // Leaves time between the two writes; without it a rewrite could fall on the same
        // timestamp and go unnoticed.
        QThread::msleep(20);

        // Created after the first write, so that only the second one's records are compared.
        test::LogCapture log;
        EXPECT_FALSE(write.writeTo(file));
        EXPECT_EQ(log.lines(), QStringList{unchangedLineOf(container)});
        EXPECT_EQ(test::readFile(file), bytes);
        EXPECT_EQ(QFileInfo(file).lastModified(), modified);
        EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
    }
}

// The standard step replaces TBPM, TPE2 and TCOM in turn and stops at the first empty text.
TEST_F(TagWritingTest, TheTempoAlbumArtistComposerCascadeStopsAtTheFirstEmptyText)
{
    // Each row gives the three new texts and the frames expected afterwards. An empty text removes
    // its own frame and leaves the later ones untouched: in the third row TBPM becomes 130, TPE2
    // disappears because the album artist is empty, and TCOM keeps "Old C" although "New C" was
    // passed.
    const struct
    {
        const char *bpm, *albumArtist, *composer;
        QStringList tbpm, tpe2, tcom;
    } cases[] = {
        {"130", "New AA", "New C", {"130"}, {"New AA"}, {"New C"}},
        {"", "New AA", "New C", {}, {"Old AA"}, {"Old C"}},
        {"130", "", "New C", {"130"}, {}, {"Old C"}},
        {"130", "New AA", "", {"130"}, {"New AA"}, {}},
    };
    // These three containers hold an ID3v2 tag, which is where the cascade applies; Xiph comments
    // follow another rule, tested below.
    for (TagContainer container : {TagContainer::Mp3, TagContainer::Wav, TagContainer::Aiff}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(suffixOf(container).toStdString() + " bpm '" + c.bpm + "' album artist '" + c.albumArtist
                         + "' composer '" + c.composer + "'");
            const QString file = fixture(container);
            test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Cascade"));
            write.bpmText = QStringLiteral("120");
            write.albumArtist = QStringLiteral("Old AA");
            write.composer = QStringLiteral("Old C");
            // The first write stores the old values. Without them a frame that was left alone
            // would look the same as one that was removed.
            ASSERT_TRUE(write.writeTo(file));
            write.bpmText = QLatin1String(c.bpm);
            write.albumArtist = QLatin1String(c.albumArtist);
            write.composer = QLatin1String(c.composer);
            // Writes the standard texts only, so the outcome comes from the standard step and not
            // from the private values of a full write.
            EXPECT_TRUE(TagsManagement::instance()->writeTags(file, write.fields()));

            const TagLib::FileRef written(QFile::encodeName(file).constData());
            // Each file class reaches its ID3v2 tag in its own way, hence the casts. The tag
            // belongs to the file inside written and is valid only as long as that object lives.
            TagLib::ID3v2::Tag *tag = container == TagContainer::Mp3
                ? static_cast<TagLib::MPEG::File *>(written.file())->ID3v2Tag()
                : container == TagContainer::Wav ? static_cast<TagLib::RIFF::WAV::File *>(written.file())->ID3v2Tag()
                                                 : static_cast<TagLib::RIFF::AIFF::File *>(written.file())->tag();
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(id3TextFrames(tag, "TBPM"), c.tbpm);
            EXPECT_EQ(id3TextFrames(tag, "TPE2"), c.tpe2);
            EXPECT_EQ(id3TextFrames(tag, "TCOM"), c.tcom);
        }
    }
}

// The counterpart of the cascade: an empty tempo removes BPM but doesn't stop the album artist
// after it from being replaced, and the empty composer is removed as well.
TEST_F(TagWritingTest, XiphCommentsTakeTempoAlbumArtistAndComposerEachOnItsOwn)
{
    for (TagContainer container : {TagContainer::Ogg, TagContainer::Flac}) {
        SCOPED_TRACE(suffixOf(container).toStdString());
        const QString file = fixture(container);
        test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Xiph"));
        ASSERT_TRUE(write.writeTo(file));
        write.bpmText.clear();
        write.albumArtist = QStringLiteral("New AA");
        write.composer.clear();
        EXPECT_TRUE(TagsManagement::instance()->writeTags(file, write.fields()));
        EXPECT_EQ(propertyOf(file, "BPM"), QString());
        EXPECT_EQ(propertyOf(file, "ALBUMARTIST"), QStringLiteral("New AA"));
        EXPECT_EQ(propertyOf(file, "COMPOSER"), QString());
    }
}

// WAV and AIFF tags are saved as ID3v2.4: the private objects written are raw, and the ones a write keeps (an
// empty waveform leaves the stored one) are turned from the Base64 form of 2.3 into the raw form too.
TEST_F(TagWritingTest, WavAndAiffTagsAreSavedAsId3v24WithRawPrivateObjects)
{
    // Four binary bytes and the 14 characters after them make 18. The byte fe isn't a Base64
    // character, so the raw form can't be mistaken for the encoded one.
    const QByteArray waveform("\x01\x02\x03\xfe kept waveform", 18);
    for (TagContainer container : {TagContainer::Wav, TagContainer::Aiff}) {
        SCOPED_TRACE(suffixOf(container).toStdString());
        const QString file = fixture(container);
        {
            const TagLib::FileRef original(QFile::encodeName(file).constData());
            TagLib::ID3v2::Tag *tag = container == TagContainer::Wav
                ? static_cast<TagLib::RIFF::WAV::File *>(original.file())->ID3v2Tag()
                : static_cast<TagLib::RIFF::AIFF::File *>(original.file())->tag();
            auto *frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
            frame->setDescription("QUAVEX_WAVEFORM_DATA");
            // The 3 asks for the form used with ID3v2.3, which is Base64, so the kept object has
            // to be converted during the write.
            setGeobObject(frame, 3, waveform);
            // The tag takes ownership of the frame and deletes it, so it must not be deleted here.
            tag->addFrame(frame);
            tag->setTitle("Version 3");
            // The version is passed explicitly because TagLib saves ID3v2.4 by default, and the
            // test needs a 2.3 tag to start from.
            const bool saved = container == TagContainer::Wav
                ? static_cast<TagLib::RIFF::WAV::File *>(original.file())
                      ->save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3)
                : static_cast<TagLib::RIFF::AIFF::File *>(original.file())->save(TagLib::ID3v2::v3);
            ASSERT_TRUE(saved);
        }
        test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Version 4"));
        // An empty waveform keeps the seeded object in place, while the new key is written beside
        // it. One write thus covers both a kept and a freshly written private object.
        write.waveform.clear();
        write.key = 11;
        EXPECT_TRUE(write.writeTo(file));

        const TagLib::FileRef written(QFile::encodeName(file).constData());
        TagLib::ID3v2::Tag *tag = container == TagContainer::Wav
            ? static_cast<TagLib::RIFF::WAV::File *>(written.file())->ID3v2Tag()
            : static_cast<TagLib::RIFF::AIFF::File *>(written.file())->tag();
        EXPECT_EQ(tag->header()->majorVersion(), 4u);
        EXPECT_EQ(toQString(tag->title()), QStringLiteral("Version 4"));
        // The key must be the bare four bytes of the integer, with no text encoding around them.
        EXPECT_EQ(storedGeobObject(tag, "QUAVEX_KEY_DATA"), int32Bytes(11));
        EXPECT_EQ(storedGeobObject(tag, "QUAVEX_WAVEFORM_DATA"), waveform);
    }
}

// Unlike WAV and AIFF, an MP3 stays at the tag version it already has, and the private objects
// follow that version's Base64 form.
TEST_F(TagWritingTest, AnMp3KeepsItsId3v23TagWithBase64PrivateObjects)
{
    const QString file = fixture(TagContainer::Mp3);
    {
        TagLib::MPEG::File original(QFile::encodeName(file).constData());
        // The argument true makes TagLib create the tag if the fixture has none.
        original.ID3v2Tag(true)->setTitle("Version 3");
        ASSERT_TRUE(original.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }
    test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Still 3"));
    write.key = 11;
    EXPECT_TRUE(write.writeTo(file));

    TagLib::MPEG::File written(QFile::encodeName(file).constData());
    ASSERT_NE(written.ID3v2Tag(), nullptr);
    EXPECT_EQ(written.ID3v2Tag()->header()->majorVersion(), 3u);
    // The key 11 is stored as the bytes 0b 00 00 00, whose Base64 text is CwAAAA==.
    EXPECT_EQ(storedGeobObject(written.ID3v2Tag(), "QUAVEX_KEY_DATA"), QByteArray("CwAAAA=="));
}

// TagLib reads ID3v2.2 but writes 2.4: the private objects kept from the 2.2 tag become raw.
TEST_F(TagWritingTest, AnMp3WithAnId3v22TagIsSavedAs24WithRawPrivateObjects)
{
    const QByteArray waveform("2.2 waveform");
    // A GEO frame: encoding, empty MIME type, empty file name, description, object.
    const QByteArray geo = QByteArray(1, '\0') + QByteArray(1, '\0') + QByteArray(1, '\0')
        + QByteArray("QUAVEX_WAVEFORM_DATA") + QByteArray(1, '\0') + waveform.toBase64();
    const QByteArray title = QByteArray(1, '\0') + QByteArray("Version 2");
    // An ID3v2.2 frame header is a three-letter id and a plain three-byte size, high byte first.
    // The title body of 10 bytes gets the size 00 00 0a, and the whole frame takes 16 bytes.
    auto frame22 = [](const char *id, const QByteArray &body) {
        return QByteArray(id) + char(body.size() >> 16) + char(body.size() >> 8) + char(body.size()) + body;
    };
    const QByteArray frames = frame22("TT2", title) + frame22("GEO", geo);
    // The header holds the mark, version 2, revision 0 and no flags. The length 6 is needed
    // because the literal contains zero bytes.
    QByteArray tag("ID3\x02\x00\x00", 6);
    // The tag size is stored in four bytes of seven bits each, high bits clear. Here the frames
    // take 16 + 46 = 62 bytes, giving 00 00 00 3e; the ten header bytes aren't counted.
    for (int shift : {21, 14, 7, 0})
        tag.append(char((frames.size() >> shift) & 0x7f));
    const QString file = fixture(TagContainer::Mp3);
    // The tag goes in front of the existing MP3 bytes, where a reader looks for it first.
    ASSERT_TRUE(test::writeFile(file, tag + frames + test::readFile(file)));
    {
        TagLib::MPEG::File original(QFile::encodeName(file).constData());
        ASSERT_TRUE(original.hasID3v2Tag());
        ASSERT_EQ(original.ID3v2Tag()->header()->majorVersion(), 2u);
        // Confirms the hand-built tag before the real check: TagLib must parse it as 2.2 and find
        // the object still in Base64, or the final comparison would prove nothing.
        ASSERT_EQ(storedGeobObject(original.ID3v2Tag(), "QUAVEX_WAVEFORM_DATA"), waveform.toBase64());
    }
    test::FullTagWrite write = test::sampleTagWrite(QStringLiteral("Version 4"));
    write.waveform.clear();
    EXPECT_TRUE(write.writeTo(file));

    TagLib::MPEG::File written(QFile::encodeName(file).constData());
    EXPECT_EQ(written.ID3v2Tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(storedGeobObject(written.ID3v2Tag(), "QUAVEX_WAVEFORM_DATA"), waveform);
}

// Without an ID3v2 tag the write is refused silently: it returns false, logs nothing, and doesn't
// add a tag of its own.
TEST_F(TagWritingTest, AnMp3WithOnlyAnId3v1TagIsNotWritten)
{
    const QString file = fixture(TagContainer::Mp3);
    {
        TagLib::MPEG::File original(QFile::encodeName(file).constData());
        original.ID3v1Tag(true)->setTitle("Only v1");
        // Saving ID3v1 alone and stripping the others ensures that no ID3v2 tag from the fixture
        // remains.
        ASSERT_TRUE(original.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
    }
    const QByteArray before = test::readFile(file);
    test::LogCapture log;
    EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("New")).writeTo(file));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(test::readFile(file), before);
}

// The decision rests on the file name, since each file holds the bytes of a real MP3. The xml
// suffix, in capitals here, is refused without a record; the others log one record each.
TEST_F(TagWritingTest, SuffixesWithoutAWriterAreRefused)
{
    const QByteArray bytes = test::readFile(fixture(TagContainer::Mp3));
    const struct
    {
        const char *name;
        bool logged;
    } cases[] = {{"track.XML", false}, {"track.aac", true}, {"pack.djs", true}, {"track.txt", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QLatin1String(c.name));
        ASSERT_TRUE(test::writeFile(file, bytes));
        test::LogCapture log;
        EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Refused")).writeTo(file));
        EXPECT_EQ(test::readFile(file), bytes);
        if (!c.logged) {
            EXPECT_TRUE(log.lines().isEmpty());
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1);
        const QString record = log.lines().constFirst();
        EXPECT_TRUE(record.contains(QStringLiteral("not supported QUAVEX PRIVATE FRAMES supported only for :")));
        // Each supported format stands on a line of its own in the record, so the line break is
        // part of the searched text.
        for (const char *name : {"\nMP3", "\nWAV", "\nAIF / AIFF / AIFC", "\nOGG", "\nM4A", "\nWMA"})
            EXPECT_TRUE(record.contains(QLatin1String(name))) << name;
    }
    test::LogCapture log;
    // This file still exists from the loop above. Its record is checked once more, now from its
    // first character and with the suffix in it.
    const QString aac = path(QStringLiteral("track.aac"));
    test::sampleTagWrite(QStringLiteral("Refused")).writeTo(aac);
    EXPECT_TRUE(log.lines().value(0).startsWith(QLatin1String(NotSupportedRecord)))
        << log.lines().value(0).toStdString();
}

// Both kinds of write must fail on a read-only file. The folder stays writable, so putting a
// renamed copy in its place would be possible on Unix; the file's own permission has to be
// respected.
TEST_F(TagWritingTest, AFileWithoutWritePermissionStaysAsItWas)
{
    for (TagContainer container : {TagContainer::Mp3, TagContainer::Flac}) {
        const QString file = fixture(container);
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = test::readFile(file);
        EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Read only")).writeTo(file));
        EXPECT_FALSE(TagsManagement::instance()->writeTags(file, test::sampleTagWrite(QStringLiteral("R")).fields()));
        EXPECT_EQ(test::readFile(file), before);
        EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
    }
}

// Empty and garbage files named as every container: every write fails and leaves their bytes as they were.
TEST_F(TagWritingTest, AFileWithoutAudioFailsTheWriteAndKeepsItsBytes)
{
    for (TagContainer container : test::allTagContainers()) {
        // The empty file covers a missing header, and the 4096 equal bytes cover a header that
        // matches no format.
        for (const QByteArray &bytes : {QByteArray(), QByteArray(4096, '\x5a')}) {
            SCOPED_TRACE(suffixOf(container).toStdString() + " of " + std::to_string(bytes.size()) + " bytes");
            const QString file = path(QStringLiteral("broken.") + suffixOf(container));
            ASSERT_TRUE(test::writeFile(file, bytes));
            EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Broken")).writeTo(file));
            EXPECT_FALSE(
                TagsManagement::instance()->writeTags(file, test::sampleTagWrite(QStringLiteral("B")).fields()));
            EXPECT_EQ(test::readFile(file), bytes);
            EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
        }
    }
}

// TagLib moves a file's bytes by the sizes the file declares: an ASF header or an MP4 atom declaring more bytes
// than the file holds must fail the write, not send the save into a loop that fills the disk.
TEST_F(TagWritingTest, AFileThatDeclaresMoreBytesThanItHoldsIsNotRewritten)
{
    // A runaway save ends this test program instead of filling the disk.
    rlimit limit{};
    // The current limits are kept so that they can be put back after each case.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    const struct
    {
        TagContainer container;
        // An ASF header starts with a 16-byte identifier followed by a 64-bit little-endian size,
        // hence offset 16. An MP4 atom starts with its 32-bit big-endian size, hence offset 0. The
        // second row therefore declares 0x7fffffff00000000 bytes, and the third 0x7fffffff.
        int offset; // of the size field
        QByteArray size;
    } cases[] = {
        {TagContainer::Wma, 16, QByteArray(8, '\xff')},
        {TagContainer::Wma, 16, QByteArray::fromHex("00000000ffffff7f")},
        {TagContainer::M4a, 0, QByteArray::fromHex("7fffffff")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(suffixOf(c.container).toStdString() + " size " + c.size.toHex().toStdString());
        const QString file = fixture(c.container);
        QByteArray bytes = test::readFile(file);
        // Overwrites the size field in place, so the file keeps its real length and only the
        // declared size is off.
        bytes.replace(c.offset, c.size.size(), c.size);
        ASSERT_TRUE(test::writeFile(file, bytes));
        // 256 MiB, as a soft limit only: the hard limit stays, so the process may raise the soft
        // one again. On Unix, growing a file past it raises a signal that ends the process by
        // default.
        limit.rlim_cur = 256u << 20;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool full = test::sampleTagWrite(QStringLiteral("Lying")).writeTo(file);
        const bool standard =
            TagsManagement::instance()->writeTags(file, test::sampleTagWrite(QStringLiteral("Lying")).fields());
        // Restored before the checks, so that a failing check or a later test doesn't run under
        // the lowered limit.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        if (!full && !standard) {
            EXPECT_EQ(test::readFile(file), bytes);
        }
        // Holds whether or not a write succeeded: the file may grow by at most 1 MiB.
        EXPECT_LE(QFileInfo(file).size(), bytes.size() + (1 << 20));
        EXPECT_TRUE(test::tagWriteCopiesIn(m_folder.path()).isEmpty());
    }
}

// TagLib's MP4 save takes the padding atom after the item list by its declared size; one reaching past its parent
// crashed it.
TEST_F(TagWritingTest, AnMp4AtomReachingPastItsParentFailsTheWrite)
{
    const QString file = fixture(TagContainer::M4a);
    // This write creates the item list and the padding after it that the next lines look for.
    ASSERT_TRUE(test::sampleTagWrite(QStringLiteral("First")).writeTo(file));
    QByteArray bytes = test::readFile(file);
    // The search for the padding starts at the item list, so an earlier free atom isn't picked up.
    // The result is the position of the type name; the atom's size is the four bytes before it.
    const int padding = bytes.indexOf("free", bytes.indexOf("ilst"));
    // Also stops the test when no padding was found, as the search then returns -1.
    ASSERT_GT(padding, 4);
    // The padding now claims 4294967210 bytes, far past the end of its parent and of the file.
    bytes.replace(padding - 4, 4, QByteArray::fromHex("ffffffaa"));
    ASSERT_TRUE(test::writeFile(file, bytes));

    EXPECT_FALSE(test::sampleTagWrite(QStringLiteral("Second")).writeTo(file));
    EXPECT_FALSE(TagsManagement::instance()->writeTags(file, test::sampleTagWrite(QStringLiteral("Third")).fields()));
    EXPECT_EQ(test::readFile(file), bytes);
}

} // namespace
} // namespace dj::audio
