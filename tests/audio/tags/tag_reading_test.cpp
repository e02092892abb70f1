/*
 * Tests the tag reader against files whose contents are planted by other means than the reader's
 * own program code. Most tests copy an untagged fixture, plant fields, private values or pictures
 * through TagLib, let that file handle close, then read the file and compare the resulting record.
 * The rest cover hand-built RIFF files, sample packs, unreadable files, memory use and reads on
 * several threads. The reader is a single shared instance, and its media probe needs an
 * initialised BASS device, which the fixture class sets up before each test.
 */
#include "audio/tags/tags_management.h"
#include "platform/audio/bass.h"
#include "tests/audio/tags/cue_fixtures.h"
#include "tests/audio/tags/held_picture_format.h"
#include "tests/audio/tags/tag_fixtures.h"
#include "tests/audio/tags/tag_planting.h"
#include "tests/support/audio_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace dj::test {
namespace {

using audio::TagsManagement;

// The media probe decodes through the audio layer's no-sound device.
class TagReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Device 0 is BASS's no-sound device. BASS_Init fails when an earlier test in the same
        // process has already initialised it; selecting the device is then enough.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    TempHome home;
};

AudioMediaInfo readTags(const QString &path, bool coverOnly = false)
{
    AudioMediaInfo info;
    // The read is expected to report true even for a missing or unreadable file, as tests below
    // pass such paths. A failure here is recorded without stopping the calling test.
    EXPECT_TRUE(TagsManagement::instance()->readTags(path, info, coverOnly));
    return info;
}

std::string traceName(TagContainer container, int channels)
{
    return tagContainerSuffix(container).toStdString() + (channels == 1 ? " mono" : " stereo");
}

bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The result is false when the file does not open or takes fewer bytes than given. The bytes
    // reach the disk at the latest when the file object closes on return, so a following read sees
    // them.
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// A 128-byte ID3v1.1 block whose texts are raw bytes.
QByteArray id3v1Block(const QByteArray &title, const QByteArray &artist, const QByteArray &album,
                      const QByteArray &year, const QByteArray &comment, int track, int genre)
{
    // The parts add up to the fixed size: 3 for the mark, three texts of 30, 4 for the year, 28
    // for the comment, then a zero, the track and the genre, 128 in all.
    QByteArray block("TAG");
    const auto field = [&block](const QByteArray &bytes, int size) {
        // The last argument cuts longer texts as well as padding short ones, so a field cannot
        // push the following ones out of place.
        block.append(bytes.leftJustified(size, '\0', true));
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    field(comment, 28);
    // A zero byte here marks version 1.1, where the byte after it is the track number and not the
    // end of a longer comment.
    block.append('\0');
    block.append(char(track));
    block.append(char(genre));
    return block;
}

QByteArray base64Text(const QByteArray &bytes)
{
    return bytes.toBase64();
}

// The private values planted into every container, in that container's encoding.
struct PlantedValues
{
    QByteArray waveform;
    qint32 key = 7;
    // Nine significant digits, more than the text encodings keep, so a test can tell a binary
    // round trip from one through text.
    double firstBeat = 123.456789;
    float gain = -3.5f;
    float danceability = 1.25f;
    qint32 rating = 4;
    float tempo = 127.5f;
    QByteArray cueBlob;
};

PlantedValues samplePlantedValues()
{
    PlantedValues values;
    for (int i = 0; i < 300; ++i)
        values.waveform.append(char(i * 7));
    // The frame counts are the seconds at 44100 Hz: 12.5 s gives 551250 and 60.25 s gives 2657025.
    // The second name has letters outside ASCII, and number 2 is left out, so the reader has to go
    // by the stored numbers and not by position.
    values.cueBlob = BlobBuilder(3)
                         .record(1, 12.5, 551250, 0.0f, 4, QStringLiteral("Drop"))
                         .record(3, 60.25, 2657025, 8.0f, 1, QString::fromUtf8("L\u00f6\u00f6p"))
                         .bytes();
    return values;
}

QString numberText(double value)
{
    // Six significant digits: 123.456789 becomes "123.457", while 127.5 and -3.5 survive
    // unchanged.
    return QString::number(value, 'g', 6);
}

bool plantPrivateValues(const QString &path, TagContainer container, int id3Version, const PlantedValues &values)
{
    // Each branch writes the same values under that container's names and encodings. The encodings
    // differ even between fields of one container, so a change to one field must be made with its
    // reader in mind.
    switch (container) {
    case TagContainer::Mp3:
    case TagContainer::Wav:
    case TagContainer::Aiff:
        return editId3v2(path, container, id3Version, [&](TagLib::ID3v2::Tag *tag) {
            // Version 4 stores the bytes as they are, version 3 stores them as Base64 text.
            const auto object = [id3Version](const QByteArray &payload) {
                return id3Version == 4 ? payload : payload.toBase64();
            };
            addGeob(tag, "QUAVEX_KEY_DATA", object(littleEndianBytes(values.key)));
            addGeob(tag, "QUAVEX_FIRST_BEAT_DATA", object(littleEndianBytes(values.firstBeat)));
            addGeob(tag, "QUAVEX_GAIN_DATA", object(littleEndianBytes(values.gain)));
            addGeob(tag, "QUAVEX_DANCEABILITY", object(littleEndianBytes(values.danceability)));
            addGeob(tag, "QUAVEX_WAVEFORM_DATA", object(values.waveform));
            addGeob(tag, "QUAVEX_CUE_DATA", object(values.cueBlob));
            // The 0 to 255 scale of this frame gives 51 to each star, so a rating of 4 is stored
            // as 204 and 5 as 255.
            addPopm(tag, "QUAVEX", values.rating * 51);
            setId3Text(tag, "TBPM", numberText(values.tempo), TagLib::String::Latin1);
        });
    case TagContainer::Flac:
    case TagContainer::Ogg:
        return editXiph(path, container, [&](TagLib::Ogg::XiphComment *comment) {
            const auto add = [comment](const char *field, const QByteArray &text) {
                comment->addField(field, tagText(QString::fromLatin1(text)));
            };
            // The Xiph fields are mixed. Key and danceability are number text wrapped in Base64,
            // so the key 7 is stored as "Nw=="; first beat, gain, rating and tempo are bare text;
            // waveform and cues are Base64 of raw bytes.
            add("QUAVEX_KEY_DATA", base64Text(QByteArray::number(values.key)));
            add("QUAVEX_FIRST_BEAT_DATA", numberText(values.firstBeat).toLatin1());
            add("QUAVEX_GAIN_DATA", numberText(values.gain).toLatin1());
            add("QUAVEX_DANCEABILITY", base64Text(numberText(values.danceability).toLatin1()));
            add("QUAVEX_RATING_DATA", QByteArray::number(values.rating));
            add("QUAVEX_WAVEFORM_DATA", base64Text(values.waveform));
            add("QUAVEX_CUE_DATA", base64Text(values.cueBlob));
            add("BPM", numberText(values.tempo).toLatin1());
        });
    case TagContainer::M4a:
        return editMp4(path, [&](TagLib::MP4::Tag *tag) {
            // Every private MP4 item goes through Base64. What lies beneath is number text for
            // most values, raw bytes for the waveform and the cues, and four little-endian bytes
            // for the tempo.
            const auto set = [tag](const char *item, const QByteArray &bytes) {
                tag->setItem(item, TagLib::StringList(tagText(QString::fromLatin1(base64Text(bytes)))));
            };
            set("----:com.MORVELLAN.QUAVEX:KEY", QByteArray::number(values.key));
            set("----:com.MORVELLAN.QUAVEX:FIRST-BEAT", numberText(values.firstBeat).toLatin1());
            set("----:com.MORVELLAN.QUAVEX:GAIN", numberText(values.gain).toLatin1());
            set("----:com.MORVELLAN.QUAVEX:DANCEABILITY", numberText(values.danceability).toLatin1());
            set("----:com.MORVELLAN.QUAVEX:RATING", QByteArray::number(values.rating));
            set("----:com.MORVELLAN.QUAVEX:WAVEFORM", values.waveform);
            set("----:com.MORVELLAN.QUAVEX:CUE-DATA", values.cueBlob);
            set("----:com.MORVELLAN.QUAVEX:BPM", littleEndianBytes(values.tempo));
            // Differs from the private tempo of 127.5 on purpose of the comparison: a reader that
            // took this item would return 128 and fail.
            tag->setItem("tmpo", TagLib::MP4::Item(128));
        });
    case TagContainer::Wma:
        return editAsf(path, [&](TagLib::ASF::Tag *tag) {
            // The private ASF attributes are Base64 text as well; the tempo below is set without
            // this helper because it is stored as plain text.
            const auto set = [tag](const char *name, const QByteArray &bytes) {
                tag->setAttribute(name, TagLib::ASF::Attribute(tagText(QString::fromLatin1(base64Text(bytes)))));
            };
            set("QUAVEX/KEY", QByteArray::number(values.key));
            set("QUAVEX/FIRST-BEAT", numberText(values.firstBeat).toLatin1());
            set("QUAVEX/GAIN", numberText(values.gain).toLatin1());
            set("QUAVEX/DANCEABILITY", numberText(values.danceability).toLatin1());
            set("QUAVEX/RATING", QByteArray::number(values.rating));
            set("QUAVEX/WAVEFORM", values.waveform);
            set("QUAVEX/CUE-DATA", values.cueBlob);
            tag->setAttribute("WM/BeatsPerMinute", TagLib::ASF::Attribute(tagText(numberText(values.tempo))));
        });
    }
    return false;
}

// Compares every part of one cue by the number it is filed under. A fatal failure in here leaves
// this helper but not the test that called it.
void expectCue(const AudioMediaInfo &info, int number, double seconds, qint64 frames, float loopBeats, int colour,
               const QString &name)
{
    // Checked first because value() returns a default cue for an absent number, and the
    // comparisons below would then fail without naming the cause.
    ASSERT_TRUE(info.cues.contains(number)) << number;
    const AudioCue &cue = info.cues.value(number);
    EXPECT_EQ(cue.number, number);
    EXPECT_DOUBLE_EQ(cue.position, seconds);
    EXPECT_EQ(cue.frames, frames);
    EXPECT_FLOAT_EQ(cue.loopLength, loopBeats);
    EXPECT_EQ(cue.type, colour);
    EXPECT_EQ(cue.name, name);
    EXPECT_TRUE(cue.path.isEmpty());
}

TEST_F(TagReading, StandardFieldsOfEveryContainerAndTheMediaProbe)
{
    QTemporaryDir folder;
    const QString title = QString::fromUtf8("T\u00edtulo");
    for (TagContainer container : allTagContainers()) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(traceName(container, channels));
            const QString path = copyTagFixture(container, channels, folder.path(), QStringLiteral("standard"));
            ASSERT_FALSE(path.isEmpty());
            {
                // The inner block closes TagLib's handle before the reader opens the same path and
                // before the next round replaces the file.
                TagLib::FileRef file(QFile::encodeName(path).constData());
                TagLib::PropertyMap properties;
                properties.insert("TITLE", tagText(title));
                properties.insert("ARTIST", tagText(QStringLiteral("Artist")));
                properties.insert("ALBUM", tagText(QStringLiteral("Album")));
                properties.insert("GENRE", tagText(QStringLiteral("House")));
                properties.insert("COMMENT", tagText(QStringLiteral("Comment")));
                properties.insert("DATE", tagText(QStringLiteral("2021")));
                properties.insert("TRACKNUMBER", tagText(QStringLiteral("7")));
                properties.insert("COMPOSER", tagText(QStringLiteral("Composer")));
                properties.insert("ALBUMARTIST", tagText(QStringLiteral("Album Artist")));
                properties.insert("BPM", tagText(QStringLiteral("128")));
                // TagLib returns the properties it could not store, so an empty result shows that
                // this container accepted all ten.
                EXPECT_TRUE(file.file()->setProperties(properties).isEmpty());
                ASSERT_TRUE(file.save());
            }
            const AudioMediaInfo info = readTags(path);
            EXPECT_EQ(info.path, path);
            EXPECT_EQ(info.fileName, QStringLiteral("standard.") + tagContainerSuffix(container));
            EXPECT_EQ(info.title, title);
            EXPECT_EQ(info.artist, QStringLiteral("Artist"));
            EXPECT_EQ(info.album, QStringLiteral("Album"));
            EXPECT_EQ(info.genre, QStringLiteral("House"));
            EXPECT_EQ(info.comment, QStringLiteral("Comment"));
            EXPECT_EQ(info.year, QStringLiteral("2021"));
            EXPECT_EQ(info.trackNumber, QStringLiteral("7"));
            EXPECT_EQ(info.composer, QStringLiteral("Composer"));
            EXPECT_EQ(info.albumArtist, QStringLiteral("Album Artist"));
            EXPECT_FLOAT_EQ(info.bpm, 128.0f);
            EXPECT_TRUE(info.cover.isNull());
            // With no private values in the file, -1 stands for an unknown key and -9999 for an
            // unknown loudness. Zero would not do for the loudness, as it is a possible gain.
            EXPECT_EQ(info.keyResults.key, -1);
            EXPECT_EQ(info.loudness, -9999.0f);
            EXPECT_TRUE(info.cues.isEmpty());
            // Half a second of sound; WMA pads its last block.
            EXPECT_GE(info.duration, 0.45);
            EXPECT_LE(info.duration, 0.85);
            EXPECT_GT(info.bitrate, 0.0);
            EXPECT_EQ(info.sampleRate, 44100);
        }
    }
}

// The length the library lists is the sound's, within what an MP3 without
// gapless information adds, and the bit rate its average: an MP3 without a
// frame count takes them from its bit rate when that is one throughout, else
// from its frames.
TEST_F(TagReading, TheMediaProbeGivesTheLengthAndAverageBitRateOfEveryKindOfFile)
{
    constexpr double kSeconds = 20.0;
    const AudioBuffer signal = makeTestSignal(kSeconds, 44100, 2);
    QTemporaryDir folder;
    using Make = std::function<QString()>;
    // Each maker only prepares a call; encoding happens in the loop below, under the trace of its
    // case. Name and options are copied into the inner lambda because the arguments are
    // temporaries that are gone by then, while folder and signal outlive the loop and are captured
    // by reference.
    const auto lame = [&](const QString &name, const QStringList &options) -> Make {
        return [&, name, options] { return encodeWithLame(folder.path(), name, signal, options); };
    };
    const auto ffmpeg = [&](const QString &name, const QStringList &options) -> Make {
        return [&, name, options] { return encodeWithFfmpeg(folder.path(), name, signal, options); };
    };
    // Uses the program's own writer functions, which choose the file name's ending from the format
    // and return the path.
    const auto ours = [&](AudioFileFormat format) -> Make {
        return [&, format] { return writeAudioFile(folder.path(), audioFileFormatName(format), signal, format); };
    };
    const QStringList ffmpegVbr = {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                                   QStringLiteral("4")};
    // The uncompressed bounds follow from the format: 44100 Hz * 16 bits * 2 channels is 1411.2
    // kbit/s. The upper bound for FLAC is the same sum with 24 bits, 2116.8. The options "-t" for
    // lame and "-write_xing 0" for ffmpeg leave out the info frame, so those files carry no frame
    // count.
    const struct
    {
        const char *name;
        Make make;
        double lowestKbps, highestKbps;
    } cases[] = {
        {"mp3 cbr with an info frame", ours(AudioFileFormat::Mp3Cbr), 126, 130},
        {"mp3 cbr without",
         lame(QStringLiteral("cbr_plain.mp3"), {QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("-t")}),
         126, 130},
        {"mp3 vbr with a xing frame", ours(AudioFileFormat::Mp3Vbr), 64, 256},
        {"mp3 vbr without",
         lame(QStringLiteral("vbr_plain.mp3"), {QStringLiteral("-V"), QStringLiteral("4"), QStringLiteral("-t")}), 64,
         256},
        {"mp3 vbr with a xing frame by ffmpeg", ffmpeg(QStringLiteral("vbr_ffmpeg.mp3"), ffmpegVbr), 64, 256},
        {"mp3 vbr without by ffmpeg",
         ffmpeg(QStringLiteral("vbr_ffmpeg_plain.mp3"),
                ffmpegVbr + QStringList{QStringLiteral("-write_xing"), QStringLiteral("0")}),
         64, 256},
        {"flac", ours(AudioFileFormat::Flac), 300, 2117}, // 24 bits from the float samples
        {"ogg vorbis", ours(AudioFileFormat::OggVorbis), 64, 256},
        {"m4a aac", ours(AudioFileFormat::M4aAac), 100, 160},
        {"wav", ours(AudioFileFormat::Wav16), 1411, 1412},
        {"aiff", ffmpeg(QStringLiteral("sound.aiff"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16be")}), 1411,
         1412},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = test.make();
        ASSERT_FALSE(path.isEmpty());
        const AudioMediaInfo info = readTags(path);
        // An MP3 frame at this rate lasts 1152 / 44100 s, about 26 ms, so the tolerance allows for
        // a little under four frames of encoder delay and padding.
        EXPECT_NEAR(info.duration, kSeconds, 0.1);
        EXPECT_GE(info.bitrate, test.lowestKbps);
        EXPECT_LE(info.bitrate, test.highestKbps);
        EXPECT_EQ(info.sampleRate, 44100);
    }
}

TEST_F(TagReading, PrivateFieldsInEveryContainersEncoding)
{
    struct Case
    {
        TagContainer container;
        // Zero for containers without ID3v2. The expected first beat below also depends on it
        // being zero there.
        int id3Version; // 3: Base64 GEOB objects, 4: raw ones
    };
    const Case cases[] = {{TagContainer::Mp3, 3},  {TagContainer::Mp3, 4}, {TagContainer::Wav, 3},
                          {TagContainer::Wav, 4},  {TagContainer::Aiff, 4}, {TagContainer::Flac, 0},
                          {TagContainer::Ogg, 0},  {TagContainer::M4a, 0}, {TagContainer::Wma, 0}};
    QTemporaryDir folder;
    // One set of values serves every case, so a difference between containers can come only from
    // how they were planted or read.
    const PlantedValues planted = samplePlantedValues();
    for (const Case &test : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(traceName(test.container, channels) + " ID3v2." + std::to_string(test.id3Version));
            const QString path = copyTagFixture(test.container, channels, folder.path(), QStringLiteral("private"));
            ASSERT_TRUE(plantPrivateValues(path, test.container, test.id3Version, planted));
            const AudioMediaInfo info = readTags(path);
            EXPECT_EQ(info.waveform, planted.waveform);
            EXPECT_EQ(info.keyResults.key, planted.key);
            // Only the binary ID3v2 form keeps the first beat beyond six significant digits.
            EXPECT_DOUBLE_EQ(info.firstBeat, test.id3Version ? planted.firstBeat : 123.457);
            EXPECT_FLOAT_EQ(info.loudness, planted.gain);
            EXPECT_FLOAT_EQ(info.danceability, planted.danceability);
            EXPECT_EQ(info.rating, planted.rating);
            EXPECT_FLOAT_EQ(info.bpm, planted.tempo);
            // The count catches extra cues, which the two checks by number below would miss.
            EXPECT_EQ(info.cues.size(), 2);
            expectCue(info, 1, 12.5, 551250, 0.0f, 4, QStringLiteral("Drop"));
            expectCue(info, 3, 60.25, 2657025, 8.0f, 1, QString::fromUtf8("L\u00f6\u00f6p"));
        }
    }
}

// A cue blob that breaks off ends the private reading there; an MP3 then falls back to its ID3v1 tag.
TEST_F(TagReading, DamagedCueBlobEndsThePrivateReading)
{
    struct Case
    {
        TagContainer container;
        const char *title;    // after the read
        float danceability;   // read before the cues in every order but the Xiph one
    };
    // The title shows which tag was used in the end: the MP3 drops to its ID3v1 title, the WAV
    // keeps the one from ID3v2, and the others were given none.
    const Case cases[] = {{TagContainer::Mp3, "From ID3v1", 1.25f}, {TagContainer::Wav, "From ID3v2", 1.25f},
                          {TagContainer::Flac, "", 0.0f},           {TagContainer::Ogg, "", 0.0f},
                          {TagContainer::M4a, "", 1.25f},           {TagContainer::Wma, "", 1.25f}};
    QTemporaryDir folder;
    PlantedValues planted = samplePlantedValues();
    // A complete blob that serves as raw material: 35 bytes of it, without the first byte, are
    // appended after one whole record so that the second record breaks off.
    const QByteArray cutOff = BlobBuilder(3).record(4, 9.0, 396900, 0.0f, 4, QStringLiteral("Cut off")).bytes();
    planted.cueBlob =
        BlobBuilder(3).record(2, 5.0, 220500, 0.0f, 4, QStringLiteral("Kept")).raw(cutOff.mid(1, 35)).bytes();
    for (const Case &test : cases) {
        SCOPED_TRACE(tagContainerSuffix(test.container).toStdString());
        const QString path = copyTagFixture(test.container, 2, folder.path(), QStringLiteral("damaged"));
        if (test.container == TagContainer::Mp3) {
            // An ID3v1 tag is found in the last 128 bytes of a file, so it is appended at the end.
            // The ID3v2 edits that follow leave it in place, since they save without stripping or
            // duplicating.
            ASSERT_TRUE(appendBytes(path, id3v1Block("From ID3v1", "", "", "1999", "", 1, 0)));
        }
        ASSERT_TRUE(plantPrivateValues(path, test.container, 4, planted));
        if (test.container == TagContainer::Mp3 || test.container == TagContainer::Wav) {
            // A second pass over the same tag: the private values planted before stay, and the
            // title is added beside them.
            ASSERT_TRUE(editId3v2(path, test.container, 4, [](TagLib::ID3v2::Tag *tag) {
                tag->setTitle("From ID3v2");
            }));
        }
        const AudioMediaInfo info = readTags(path);
        EXPECT_EQ(info.title, QLatin1String(test.title));
        // Waveform and key are expected although the cues are damaged, so they must be read before
        // the cues in every container.
        EXPECT_EQ(info.waveform, planted.waveform);
        EXPECT_EQ(info.keyResults.key, planted.key);
        EXPECT_FLOAT_EQ(info.danceability, test.danceability);
        // The gain was planted with a valid value but comes after the cues in each reading order,
        // so it stays unknown.
        EXPECT_EQ(info.loudness, -9999.0f);
        // The whole record before the break is kept; the broken one leaves no half-filled cue
        // behind.
        EXPECT_EQ(info.cues.size(), 1);
        expectCue(info, 2, 5.0, 220500, 0.0f, 4, QStringLiteral("Kept"));
    }
}

TEST_F(TagReading, Id3v2TempoOutsideTheRangeReadsAsZero)
{
    struct Case
    {
        const char *text;
        float bpm;
    };
    // Both ends of the range count as valid: 40 and 300 are kept, 39.9 and 300.5 are not. A
    // decimal comma, a word or "nan" gives zero too. The last is easy to miss, because NaN
    // compares false with both limits and would slip through a test for being too low or too high.
    const Case cases[] = {{"29", 0.0f},     {"39.9", 0.0f},   {"40", 40.0f}, {"128.25", 128.25f},
                          {"300", 300.0f},  {"300.5", 0.0f},  {"120,5", 0.0f}, {"fast", 0.0f},
                          {"nan", 0.0f},    {"-128", 0.0f}};
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.text);
        const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("tempo"));
        ASSERT_TRUE(editId3v2(path, TagContainer::Mp3, 4, [&](TagLib::ID3v2::Tag *tag) {
            setId3Text(tag, "TBPM", QLatin1String(test.text), TagLib::String::Latin1);
        }));
        // Exact comparison is fine here, as 40, 128.25 and 300 have exact float values.
        EXPECT_EQ(readTags(path).bpm, test.bpm);
    }
}

TEST_F(TagReading, KeyCountsOnlyWithWaveform)
{
    QTemporaryDir folder;
    for (const bool withWaveform : {false, true}) {
        SCOPED_TRACE(withWaveform ? "with waveform" : "without waveform");
        const QString path = copyTagFixture(TagContainer::Mp3, 1, folder.path(), QStringLiteral("key"));
        ASSERT_TRUE(editId3v2(path, TagContainer::Mp3, 4, [&](TagLib::ID3v2::Tag *tag) {
            // The key is planted in both rounds, so its presence alone cannot explain the
            // different results.
            addGeob(tag, "QUAVEX_KEY_DATA", littleEndianBytes(qint32(11)));
            if (withWaveform)
                addGeob(tag, "QUAVEX_WAVEFORM_DATA", QByteArray(64, 'w'));
        }));
        const AudioMediaInfo info = readTags(path);
        // Without a waveform the planted 11 is ignored and the key stays at its unknown value of
        // -1.
        EXPECT_EQ(info.keyResults.key, withWaveform ? 11 : -1);
        EXPECT_EQ(info.keyResults.keyValue, 0.0f);
        EXPECT_EQ(info.keyResults.tuning, 0.0f);
    }
}

// Payloads of the wrong size are skipped; only the first GEOB of a description counts.
TEST_F(TagReading, Id3v2PrivatePayloadsOfTheWrongSizeAreIgnored)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("sizes"));
    ASSERT_TRUE(editId3v2(path, TagContainer::Mp3, 4, [](TagLib::ID3v2::Tag *tag) {
        // The waveform has to be there: without one the key would be ignored anyway and the test
        // would prove nothing about sizes.
        addGeob(tag, "QUAVEX_WAVEFORM_DATA", QByteArray(16, 'w'));
        // Three bytes instead of four. The valid key of 5 that follows under the same description
        // must not be used in its place.
        addGeob(tag, "QUAVEX_KEY_DATA", QByteArray(3, '\1'));
        addGeob(tag, "QUAVEX_KEY_DATA", littleEndianBytes(qint32(5)));
        // Four bytes where the first beat takes eight, and below it eight where the gain takes
        // four. Reading either as the expected type would give a wrong number or run past the
        // payload.
        addGeob(tag, "QUAVEX_FIRST_BEAT_DATA", littleEndianBytes(float(1.5f)));
        addGeob(tag, "QUAVEX_GAIN_DATA", littleEndianBytes(double(-2.0)));
        // The payload has the right size; the lower-case description is what keeps it from being
        // recognised, so descriptions are compared with case.
        addGeob(tag, "quavex_danceability", littleEndianBytes(float(1.5f)));
    }));
    const AudioMediaInfo info = readTags(path);
    EXPECT_EQ(info.keyResults.key, -1);
    EXPECT_EQ(info.firstBeat, 0.0);
    EXPECT_EQ(info.loudness, -9999.0f);
    EXPECT_EQ(info.danceability, 0.0f);
}

TEST_F(TagReading, Id3v2RatingFromPopmFramesAndTheRatingObject)
{
    struct Popm
    {
        const char *email;
        int rating;
    };
    struct Case
    {
        const char *name;
        QVector<Popm> frames;
        QByteArray ratingObject; // empty: none
        int rating;
    };
    // Shows the order of precedence: the rating object, then the program's own frame wherever it
    // stands, then the last frame of another rater. Values map back to stars, 51 to 1 and 102 to
    // 2. The 196 reads as 4 although 196 / 51 is only 3.84, so an integer division that rounds
    // down would not do.
    const Case cases[] = {
        {"other raters only, the last decides", {{"a@example.invalid", 51}, {"b@example.invalid", 196}}, {}, 4},
        {"the program's own frame wins", {{"QUAVEX", 102}, {"b@example.invalid", 255}}, {}, 2},
        {"the program's own frame last", {{"a@example.invalid", 255}, {"QUAVEX", 51}}, {}, 1},
        {"the rating object overrides", {{"QUAVEX", 255}}, littleEndianBytes(qint32(3)), 3},
        {"a rating object of the wrong size is ignored", {{"QUAVEX", 255}}, QByteArray(3, '\3'), 5},
    };
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("rating"));
        ASSERT_TRUE(editId3v2(path, TagContainer::Mp3, 4, [&](TagLib::ID3v2::Tag *tag) {
            tag->setTitle("Rated");
            for (const Popm &frame : test.frames)
                addPopm(tag, frame.email, frame.rating);
            // An empty array stands for no object at all; the case of the wrong size uses three
            // bytes instead.
            if (!test.ratingObject.isEmpty())
                addGeob(tag, "QUAVEX_RATING_DATA", test.ratingObject);
        }));
        EXPECT_EQ(readTags(path).rating, test.rating);
    }
}

// The first 1024 characters of the seven text fields, with text stored as UTF-8 but decoded as
// Windows-1252 by another program repaired.
TEST_F(TagReading, Id3v2TextsAreCutAndRepaired)
{
    struct Case
    {
        const char *name;
        QString stored;
        TagLib::String::Type encoding;
        QString read;
    };
    const QString eAcute = QString::fromUtf8("\u00e9");
    // The letter e with acute is C3 A9 in UTF-8, and those two bytes shown as Windows-1252 are the
    // two characters stored in the first case. Repair means going back to the bytes and decoding
    // them as UTF-8. Proper text must survive this: an accented letter on its own gives the single
    // byte E9, which is not valid UTF-8, and Japanese characters have no Windows-1252 bytes at
    // all.
    const Case cases[] = {
        {"mis-decoded UTF-16", QString::fromUtf8("\u00c3\u00a9"), TagLib::String::UTF16, eAcute},
        {"mis-decoded Latin-1", QString::fromUtf8("Caf\u00c3\u00a9"), TagLib::String::Latin1,
         QString::fromUtf8("Caf\u00e9")},
        {"mis-decoded euro sign", QString::fromUtf8("5 \u00e2\u201a\u00ac"), TagLib::String::UTF8,
         QString::fromUtf8("5 \u20ac")},
        {"proper UTF-16", eAcute, TagLib::String::UTF16, eAcute},
        {"proper UTF-8", QString::fromUtf8("Bj\u00f6rk \u00e9t\u00e9"), TagLib::String::UTF8,
         QString::fromUtf8("Bj\u00f6rk \u00e9t\u00e9")},
        {"outside Windows-1252", QString::fromUtf8("\u65e5\u672c"), TagLib::String::UTF16,
         QString::fromUtf8("\u65e5\u672c")},
        {"2000 characters", QString(2000, QLatin1Char('x')), TagLib::String::Latin1, QString(1024, QLatin1Char('x'))},
    };
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = copyTagFixture(TagContainer::Mp3, 1, folder.path(), QStringLiteral("texts"));
        ASSERT_TRUE(editId3v2(path, TagContainer::Mp3, 4, [&](TagLib::ID3v2::Tag *tag) {
            // Six of the seven fields are text frames with a chosen encoding; the comment has its
            // own frame type and is set separately.
            for (const char *id : {"TIT2", "TPE1", "TALB", "TCON", "TCOM", "TPE2"})
                setId3Text(tag, id, test.stored, test.encoding);
            tag->setComment(tagText(test.stored));
        }));
        const AudioMediaInfo info = readTags(path);
        // One loop over all seven results, so a field that skips the cut or the repair shows up.
        for (const QString &field :
             {info.title, info.artist, info.album, info.genre, info.comment, info.composer, info.albumArtist})
            EXPECT_EQ(field, test.read);
    }
}

TEST_F(TagReading, Id3v1FallbackDecodesWindows1252)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("v1"));
    // The byte 0x80 tells the two code pages apart: it is the euro sign in Windows-1252 but a
    // control character in Latin-1. Genre 17 is Rock in the ID3v1 list, and the track number 5
    // comes from the version 1.1 byte.
    ASSERT_TRUE(appendBytes(path, id3v1Block("Caf\xe9 \x80", "Artist", "Album", "1999", "Na\xefve", 5, 17)));
    const AudioMediaInfo info = readTags(path);
    EXPECT_EQ(info.title, QString::fromUtf8("Caf\u00e9 \u20ac"));
    EXPECT_EQ(info.artist, QStringLiteral("Artist"));
    EXPECT_EQ(info.album, QStringLiteral("Album"));
    EXPECT_EQ(info.year, QStringLiteral("1999"));
    EXPECT_EQ(info.comment, QString::fromUtf8("Na\u00efve"));
    EXPECT_EQ(info.trackNumber, QStringLiteral("5"));
    EXPECT_EQ(info.genre, QStringLiteral("Rock"));
}

// A WAV tagged only in its RIFF INFO list shows those tags; an ID3v2 tag,
// where there is one, is the program's own and wins.
TEST_F(TagReading, WavInfoListIsReadWithoutAnId3v2Tag)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Wav, 2, folder.path(), QStringLiteral("info"));
    {
        // Scoped so that the file is closed before the reader opens it; the same holds for the
        // second block below.
        TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
        TagLib::RIFF::Info::Tag *info = file.InfoTag();
        info->setTitle(TagLib::String("Caf\xc3\xa9 Night", TagLib::String::UTF8));
        info->setArtist("Someone");
        info->setGenre("House");
        info->setYear(2021);
        // Saves the INFO list alone, leaving the file without an ID3v2 tag for the first read.
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::Info));
    }
    AudioMediaInfo info = readTags(path);
    EXPECT_EQ(info.title, QString::fromUtf8("Caf\u00e9 Night"));
    EXPECT_EQ(info.artist, QStringLiteral("Someone"));
    EXPECT_EQ(info.genre, QStringLiteral("House"));
    EXPECT_EQ(info.year, QStringLiteral("2021"));
    {
        TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag()->setTitle("Own");
        // StripNone keeps the INFO list next to the new ID3v2 tag, so both are present and the
        // reader has to choose.
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone));
    }
    info = readTags(path);
    EXPECT_EQ(info.title, QStringLiteral("Own"));
    // The INFO list still names an artist. An empty result shows that the two tags are not merged:
    // once there is an ID3v2 tag, its gaps stay gaps.
    EXPECT_TRUE(info.artist.isEmpty());
}

TEST_F(TagReading, FlacCoverChoice)
{
    struct Case
    {
        QVector<int> types; // picture i is i + 1 pixels wide
        int width;
    };
    // The last front cover (3) wins, as in 3, 4, 3 where the third picture is chosen. Without one
    // the last back cover (4) does, as in 4, 0, 4. With neither, the first picture is taken: 0, 0
    // gives width 1.
    const Case cases[] = {{{0, 4, 3}, 3}, {{0, 4}, 2}, {{0}, 1}, {{3, 4, 3}, 3}, {{4, 0, 4}, 3}, {{0, 0}, 1}};
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(test.types.begin(), test.types.end())));
        const QString path = copyTagFixture(TagContainer::Flac, 2, folder.path(), QStringLiteral("covers"));
        QVector<PlantedPicture> pictures;
        // The width identifies the picture: index i is planted i + 1 pixels wide, so the width
        // read back names the chosen one.
        for (int i = 0; i < test.types.size(); ++i)
            pictures.append({test.types[i], pngImage(i + 1)});
        ASSERT_TRUE(addPictures(path, TagContainer::Flac, pictures));
        EXPECT_EQ(readTags(path, true).cover.width(), test.width);
    }
}

// A cover-only read delivers the cover and never probes the audio; a full read does the reverse.
TEST_F(TagReading, CoverOnlyReadsTheCoverWithoutTheProbe)
{
    QTemporaryDir folder;
    for (TagContainer container : allTagContainers()) {
        SCOPED_TRACE(tagContainerSuffix(container).toStdString());
        const QString path = copyTagFixture(container, 2, folder.path(), QStringLiteral("cover"));
        {
            TagLib::FileRef file(QFile::encodeName(path).constData());
            // The title goes in before the picture, through a handle that is closed again, so the
            // picture is added to a file that already has a tag.
            file.tag()->setTitle("With cover");
            ASSERT_TRUE(file.save());
        }
        ASSERT_TRUE(addPictures(path, container, {{3, pngImage(5)}}));
        const AudioMediaInfo cover = readTags(path, true);
        EXPECT_EQ(cover.cover.width(), 5);
        // Zeros are the values of a record the probe has not filled, while every fixture has sound
        // that would give others.
        EXPECT_EQ(cover.duration, 0.0);
        EXPECT_EQ(cover.bitrate, 0.0);
        EXPECT_EQ(cover.sampleRate, 0);
        const AudioMediaInfo full = readTags(path);
        // The cover is in the file but a full read leaves it out, so callers who need both must
        // read twice.
        EXPECT_TRUE(full.cover.isNull());
        EXPECT_EQ(full.title, QStringLiteral("With cover"));
        EXPECT_GT(full.duration, 0.0);
    }
}

TEST_F(TagReading, Mp4ValuesOfSeveralEntriesAreJoined)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::M4a, 2, folder.path(), QStringLiteral("joined"));
    ASSERT_TRUE(editMp4(path, [](TagLib::MP4::Tag *tag) {
        // Each list becomes a single item with two entries; the reader joins them with a comma and
        // a space.
        TagLib::StringList albumArtists;
        albumArtists.append("First");
        albumArtists.append("Second");
        tag->setItem("aART", albumArtists);
        TagLib::StringList composers;
        composers.append("One");
        composers.append("Two");
        tag->setItem("\251wrt", composers);
    }));
    const AudioMediaInfo info = readTags(path);
    EXPECT_EQ(info.albumArtist, QStringLiteral("First, Second"));
    EXPECT_EQ(info.composer, QStringLiteral("One, Two"));
}

TEST_F(TagReading, Mp4TempoPrefersThePrivateItem)
{
    struct Case
    {
        const char *name;
        QByteArray privateTempo; // the item's bytes before Base64; null: no item
        int tmpo;                // 0: no item
        float bpm;
    };
    // The private item decides as soon as it exists. When it holds three bytes or a NaN the result
    // is 0, and the 128 in the standard item is not used as a fallback.
    const Case cases[] = {{"private item", littleEndianBytes(127.5f), 128, 127.5f},
                          {"private item of three bytes", littleEndianBytes(127.5f).left(3), 128, 0.0f},
                          {"tmpo only", QByteArray(), 128, 128.0f},
                          // Not a tempo: unknown, like one outside 40 to 300.
                          {"private NaN", littleEndianBytes(std::numeric_limits<float>::quiet_NaN()), 128, 0.0f},
                          {"neither", QByteArray(), 0, 0.0f}};
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = copyTagFixture(TagContainer::M4a, 1, folder.path(), QStringLiteral("tempo"));
        ASSERT_TRUE(editMp4(path, [&](TagLib::MP4::Tag *tag) {
            tag->setTitle("Tempo");
            // Tests for null and not for empty, since a null array is how a case says that there
            // is no private item.
            if (!test.privateTempo.isNull()) {
                tag->setItem("----:com.MORVELLAN.QUAVEX:BPM",
                             TagLib::StringList(tagText(QString::fromLatin1(test.privateTempo.toBase64()))));
            }
            if (test.tmpo)
                tag->setItem("tmpo", TagLib::MP4::Item(test.tmpo));
        }));
        EXPECT_FLOAT_EQ(readTags(path).bpm, test.bpm);
    }
}

// The reader follows the lower-cased suffix after the last dot; a file it cannot read keeps only its names.
TEST_F(TagReading, SuffixChoosesTheReader)
{
    QTemporaryDir folder;
    const QString tagged = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("tagged"));
    ASSERT_TRUE(editId3v2(tagged, TagContainer::Mp3, 4, [](TagLib::ID3v2::Tag *tag) { tag->setTitle("Tagged"); }));
    struct Case
    {
        const char *fileName;
        const char *title;
    };
    // All four names are copies of one tagged MP3, so a different result can come only from the
    // name. In "song.mp3.bak" the suffix is "bak", and "song" has none, so no reader is chosen for
    // either.
    const Case cases[] = {{"SONG.MP3", "Tagged"}, {"song.Mp3", "Tagged"}, {"song.mp3.bak", ""}, {"song", ""}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.fileName);
        const QString path = folder.filePath(QLatin1String(test.fileName));
        ASSERT_TRUE(QFile::copy(tagged, path));
        const AudioMediaInfo info = readTags(path);
        EXPECT_EQ(info.title, QLatin1String(test.title));
        EXPECT_EQ(info.fileName, QLatin1String(test.fileName));
    }
    const QString missing = folder.filePath(QStringLiteral("missing.mp3"));
    // A missing file is not an error for the call itself: it still returns true with path and file
    // name filled in.
    const AudioMediaInfo info = readTags(missing);
    EXPECT_EQ(info.path, missing);
    EXPECT_EQ(info.fileName, QStringLiteral("missing.mp3"));
    EXPECT_EQ(info.duration, 0.0);
}

// Whether the media probe could open the file's audio comes back with the tags.
TEST_F(TagReading, SaysWhenTheFilesAudioCouldNotBeRead)
{
    QTemporaryDir folder;
    const QString text = QDir(folder.path()).filePath(QStringLiteral("Broken - Not Audio.mp3"));
    // The suffix sends this to the MP3 reader, but the bytes hold no audio frame, so the probe has
    // nothing to open.
    ASSERT_TRUE(writeFile(text, QByteArray("this is not audio at all, just some text\n")));
    const AudioMediaInfo unread = readTags(text);
    // The flag is separate from the call's result, which the helper expects to be true for the
    // unreadable and the missing file alike.
    EXPECT_FALSE(unread.audioRead);
    EXPECT_EQ(unread.duration, 0.0);
    EXPECT_FALSE(readTags(QDir(folder.path()).filePath(QStringLiteral("missing.mp3"))).audioRead);
    const QString sound =
        writeAudioFile(folder.path(), QStringLiteral("sound"), makeTestSignal(1.0, 44100, 2), AudioFileFormat::Mp3Cbr);
    ASSERT_FALSE(sound.isEmpty());
    // The positive case guards against a flag that is simply never set.
    EXPECT_TRUE(readTags(sound).audioRead);
}

TEST_F(TagReading, XiphAlbumArtistIsReadBack)
{
    QTemporaryDir folder;
    for (TagContainer container : {TagContainer::Flac, TagContainer::Ogg}) {
        SCOPED_TRACE(tagContainerSuffix(container).toStdString());
        const QString path = copyTagFixture(container, 1, folder.path(), QStringLiteral("albumartist"));
        ASSERT_TRUE(editXiph(path, container, [](TagLib::Ogg::XiphComment *comment) {
            comment->addField("albumartist", "Various");
            // The third argument adds a value instead of replacing the first. TagLib keeps field
            // names in upper case, so both spellings end up in one field with two values, and the
            // reader takes the first.
            comment->addField("ALBUMARTIST", "Ignored second value", false);
        }));
        EXPECT_EQ(readTags(path).albumArtist, QStringLiteral("Various"));
    }
}

QByteArray riffChunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray chunk = id + littleEndianBytes(quint32(body.size())) + body;
    // RIFF chunks start at even offsets. The padding byte is not counted in the size field: "abc"
    // has size 3 but takes 8 + 3 + 1 bytes.
    if (body.size() % 2)
        chunk.append('\0');
    return chunk;
}

QByteArray acidBody(float tempo)
{
    // The tempo is the float at offset 20, which makes 24 the smallest body that holds one.
    return QByteArray(20, '\0') + littleEndianBytes(tempo);
}

QByteArray riffWave(const QByteArray &chunks)
{
    // The outer size counts the four bytes of "WAVE" and the chunks, but not the first eight bytes
    // of the file.
    return "RIFF" + littleEndianBytes(quint32(chunks.size() + 4)) + "WAVE" + chunks;
}

TEST_F(TagReading, WavAcidTempo)
{
    // Filler with the right size and an arbitrary content; these cases only need a chunk that has
    // to be stepped over.
    const QByteArray format = riffChunk("fmt ", QByteArray(16, '\1'));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        float tempo;
    };
    // The chunk after "abc" is found only if the padding byte is skipped. The cut file keeps 12 +
    // 8 + 22 bytes, so two of the four tempo bytes are missing. The size 0xFFFFFFFF must end the
    // search: rounded up to even in 32 bits it wraps to 0, and a search doing so would step over
    // the eight zero bytes as an empty chunk and wrongly find the 120 behind them.
    const Case cases[] = {
        {"acid first", riffWave(riffChunk("acid", acidBody(120.0f)) + format), 120.0f},
        {"after an odd-sized chunk", riffWave(format + riffChunk("junk", "abc") + riffChunk("acid", acidBody(98.5f))),
         98.5f},
        {"the first of two", riffWave(riffChunk("acid", acidBody(120.0f)) + riffChunk("acid", acidBody(90.0f))),
         120.0f},
        {"no acid chunk", riffWave(format + riffChunk("data", QByteArray(100, '\0'))), 0.0f},
        {"not RIFF", "RIFX" + littleEndianBytes(quint32(36)) + "WAVE" + riffChunk("acid", acidBody(120.0f)), 0.0f},
        {"not WAVE", riffWave(riffChunk("acid", acidBody(120.0f))).replace(8, 4, "AVI "), 0.0f},
        {"a chunk size past the end", riffWave("LIST" + littleEndianBytes(quint32(0xFFFFFFFF)) + QByteArray(8, '\0')
                                               + riffChunk("acid", acidBody(120.0f))),
         0.0f},
        {"acid chunk cut short by the file end", riffWave(riffChunk("acid", acidBody(120.0f))).left(12 + 8 + 22),
         0.0f},
        {"acid chunk too short for a tempo", riffWave(riffChunk("acid", QByteArray(8, '\0')) + format), 0.0f},
        {"header only", QByteArray("RIFF\4\0\0\0WAVE", 12), 0.0f},
        {"empty file", QByteArray(), 0.0f},
    };
    QTemporaryDir folder;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = folder.filePath(QStringLiteral("acid.wav"));
        ASSERT_TRUE(writeFile(path, test.bytes));
        // Calls the tempo reader directly, so these files need no playable audio. Each case
        // overwrites the same path.
        EXPECT_EQ(TagsManagement::readWavAcidTempo(path), test.tempo);
    }
    // A file that cannot be opened gives the same zero as one without a tempo.
    EXPECT_EQ(TagsManagement::readWavAcidTempo(folder.filePath(QStringLiteral("missing.wav"))), 0.0f);
}

// A pack's cover is only ever a bare file name beside its description.
TEST_F(TagReading, SamplePackCoverComesOnlyFromABareFileName)
{
    QTemporaryDir folder;
    const QString packFolder = folder.filePath(QStringLiteral("pack"));
    ASSERT_TRUE(QDir().mkpath(packFolder + QStringLiteral("/sub")));
    // The three images really exist and have different widths, so a path that is followed by
    // mistake shows up as 7 or 8 and not just as a missing file.
    ASSERT_TRUE(writeFile(packFolder + QStringLiteral("/cover.png"), pngImage(6)));
    ASSERT_TRUE(writeFile(packFolder + QStringLiteral("/sub/inner.png"), pngImage(7)));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("outside.png")), pngImage(8)));
    struct Case
    {
        QString cover;
        int width; // 0: no cover (a null image is 0 wide)
    };
    // Refused are a way up with either kind of slash, an absolute path, a subfolder inside the
    // pack and the parent folder itself. A bare name without a file gives no cover either.
    const Case cases[] = {{QStringLiteral("cover.png"), 6},
                          {QStringLiteral("missing.png"), 0},
                          {QStringLiteral("../outside.png"), 0},
                          {QStringLiteral("..\\outside.png"), 0},
                          {folder.filePath(QStringLiteral("outside.png")), 0},
                          {QStringLiteral("sub/inner.png"), 0},
                          {QStringLiteral(".."), 0},
                          {QString(), 0}};
    const QString description = packFolder + QStringLiteral("/default.djs");
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cover.toStdString());
        const QString xml = QStringLiteral("<pack title=\"Pack\" artist=\"Maker\" cover-image=\"%1\"/>")
                                .arg(test.cover.toHtmlEscaped());
        ASSERT_TRUE(writeFile(description, xml.toUtf8()));
        const AudioMediaInfo cover = readTags(description, true);
        // Each description is read in both modes: title and artist have to come through even when
        // the cover is refused.
        EXPECT_EQ(cover.cover.width(), test.width);
        const AudioMediaInfo full = readTags(description);
        EXPECT_EQ(full.title, QStringLiteral("Pack"));
        EXPECT_EQ(full.artist, QStringLiteral("Maker"));
        EXPECT_TRUE(full.cover.isNull());
        EXPECT_EQ(full.duration, 0.0);
    }
}

TEST_F(TagReading, SamplePackArchiveIsOnlyAGenre)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("loops.djz"));
    // Starts with the zip signature but is no archive. The genre is expected all the same, so the
    // reader must not depend on unpacking the file.
    ASSERT_TRUE(writeFile(path, QByteArray("PK\3\4 not really an archive")));
    const AudioMediaInfo info = readTags(path);
    EXPECT_EQ(info.genre, QStringLiteral("SamplePack"));
    EXPECT_TRUE(info.title.isEmpty());
    EXPECT_EQ(info.keyResults.key, -1);
    EXPECT_EQ(info.duration, 0.0);
}

// Reads on several threads at once each keep their own cover-only mode.
TEST_F(TagReading, ConcurrentReadsKeepTheirMode)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("shared"));
    ASSERT_TRUE(addPictures(path, TagContainer::Mp3, {{3, pngImage(4)}}));
    // Atomic because both threads count into it.
    std::atomic<int> wrong{0};
    const auto reader = [&](bool coverOnly) {
        for (int i = 0; i < 40; ++i) {
            AudioMediaInfo info;
            TagsManagement::instance()->readTags(path, info, coverOnly);
            // The two modes exclude each other: a cover read has a picture and no duration, a full
            // read the reverse. If one thread's mode leaked into the other, at least one half of
            // its condition would fail.
            const bool right = coverOnly ? info.cover.width() == 4 && info.duration == 0.0
                                         : info.cover.isNull() && info.duration > 0.0;
            if (!right)
                ++wrong;
        }
    };
    // Both threads read the same file through the same instance, forty times each, so that their
    // calls overlap.
    std::thread covers(reader, true);
    std::thread full(reader, false);
    covers.join();
    full.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The memory the process takes at its peak from now on (above what it holds now).
class PeakMemoryGrowth
{
public:
    // Linux starts the peak afresh on this request.
    PeakMemoryGrowth()
        : m_base(statusBytes("VmRSS:"))
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // Writing 5 to this file makes the kernel set the peak back to the present resident size.
        // The flag stays false where the file does not exist or refuses the write. The base has
        // been taken before this, in the initialiser.
        m_fresh = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }
    // False when the peak could not be started afresh: then it may come from before.
    bool isFresh() const { return m_fresh; }
    // The recorded peak less the resident size at construction, so the object must be created
    // right before the work to be measured.
    qint64 bytes() const { return statusBytes("VmHWM:") - m_base; }

private:
    static qint64 statusBytes(const char *field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
        // Reached when the field is not listed; the caller gets 0, just as when the file cannot be
        // opened.
        return 0;
    }

    qint64 m_base;
    bool m_fresh = false;
};

// A 16384 x 16384 picture in a 1 MB file would take 1 GiB decoded: its size
// is read from its header and the picture refused before any pixel is made.
TEST_F(TagReading, AHugeCoverIsRefusedWithoutTakingItsMemory)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("huge"));
    QByteArray png = plainPng(16384, 16384, qRgb(200, 40, 90));
    // Makes sure that the file itself is small, below 2 MiB, so that it is the decoded size and
    // not the file's that is put to the test.
    EXPECT_LT(png.size(), 2 << 20);
    ASSERT_TRUE(addPictures(path, TagContainer::Mp3, {{3, png}}));
    // Releases the encoded picture before the base is taken, as the file on disk is all that the
    // read needs.
    png.clear();

    // Created after the fixture and the picture, whose own memory use would otherwise count
    // towards the growth.
    const PeakMemoryGrowth peak;
    if (!peak.isFresh())
        GTEST_SKIP() << "the peak memory cannot be started afresh here";
    const AudioMediaInfo info = readTags(path, true);
    EXPECT_TRUE(info.cover.isNull());
    // The bound of 300 MiB leaves room for the read's ordinary work and is less than a third of
    // the 1 GiB a full decode would add.
    EXPECT_LT(peak.bytes(), 300LL << 20);
}

// The same picture at a size one may decode is decoded as before.
TEST_F(TagReading, ALargeCoverWithinTheLimitIsRead)
{
    QTemporaryDir folder;
    const QString path = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("large"));
    // Decoded at four bytes a pixel this takes 16 MiB, against 1 GiB for the refused one.
    ASSERT_TRUE(addPictures(path, TagContainer::Mp3, {{3, plainPng(2048, 2048, qRgb(200, 40, 90))}}));
    const AudioMediaInfo info = readTags(path, true);
    EXPECT_EQ(info.cover.size(), QSize(2048, 2048));
    // Row 2000 lies in the block with index 125 of 128, so the right colour there also shows that
    // the repeated blocks of the generated PNG decode properly to near the end.
    EXPECT_EQ(info.cover.pixel(1000, 2000), qRgb(200, 40, 90));
}

// A cover is decoded outside the lock of the tag reads: another file's tags
// (a deck loading its track) are read while a decode is held half-way.
TEST_F(TagReading, TagsAreReadWhileAnotherFilesCoverIsDecoded)
{
    QTemporaryDir folder;
    const QString heldFile = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("held"));
    ASSERT_TRUE(addPictures(heldFile, TagContainer::Mp3, {{3, heldPicture()}}));
    const QString small = copyTagFixture(TagContainer::Mp3, 2, folder.path(), QStringLiteral("small"));
    ASSERT_TRUE(editId3v2(small, TagContainer::Mp3, 4, [](TagLib::ID3v2::Tag *tag) { tag->setTitle("Small"); }));

    WorkerGate gate;
    // Must be set before the decoding thread starts, or the decode could run through without
    // stopping.
    setHeldPictureGate(&gate);
    AudioMediaInfo cover;
    std::thread decoding([&] { TagsManagement::instance()->readTags(heldFile, cover, true); });
    // Waits until the decode is stopped inside the picture, so that the second read certainly
    // starts while the first is still under way.
    const bool held = gate.waitUntilHeld();
    AudioMediaInfo tags;
    // Signals the end of the second read. Unlike join it can be waited for with a time limit, so a
    // blocked read becomes a failed check and not a hanging test.
    QSemaphore read;
    std::thread reading([&] {
        TagsManagement::instance()->readTags(small, tags, false);
        read.release();
    });
    // Ten seconds are a generous bound: a read held behind the decode never ends before the gate opens.
    const bool readWhileHeld = held && read.tryAcquire(1, 10000);
    // The gate has to open before the joins, because the held decode cannot end until then, and a
    // tag read waiting behind it could not either.
    gate.open();
    reading.join();
    decoding.join();
    // The gate is a local object, so the pointer to it is withdrawn before it goes out of scope,
    // and only after both threads have ended.
    setHeldPictureGate(nullptr);

    // The fatal checks wait until both threads are joined. Returning earlier would destroy a
    // joinable std::thread, which ends the whole program, and the threads still refer to locals of
    // this test.
    ASSERT_TRUE(held) << "the cover's decode never began";
    EXPECT_TRUE(readWhileHeld) << "the tag read waited for the other file's cover";
    EXPECT_EQ(tags.title, QStringLiteral("Small"));
    EXPECT_GT(tags.duration, 0.0);
    // The held read still delivers its whole cover once it is let go, so the second read in
    // between did not disturb it.
    EXPECT_EQ(cover.cover.size(), heldPictureSize);
}

} // namespace
} // namespace dj::test
