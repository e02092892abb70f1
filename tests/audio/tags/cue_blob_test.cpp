/*
 * Checks how cues keyed by number are packed into a little-endian binary blob and read back.
 * Encoded bytes are compared with blobs from BlobBuilder, which writes the layout itself instead
 * of calling the encoder, so a mistake shared by encoder and decoder still shows. Decoding is fed
 * older layouts, cut records and repeated numbers, and adds to a map that may already hold cues.
 * The round trips lean on sameStoredCues as their equality, and the last test pins down which
 * fields it looks at.
 */
#include "audio/tags/cue_blob.h"

#include "tests/audio/tags/cue_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dj::audio {
namespace {

using dj::test::BlobBuilder;
using dj::test::makeCue;

// The size is 1 version byte, 30 fixed bytes (number 4, seconds 8, frames 8, loop 4, colour 4,
// name length 2) and 2 bytes for each of the 5 UTF-16 units: 1 + 30 + 10 = 41.
TEST(CueBlob, OneCueWithAFiveUnitNameIsFortyOneBytesInVersionThreeLayout)
{
    QByteArray blob;
    ASSERT_TRUE(encodeCueBlob({{2, makeCue(2, 12.5, QStringLiteral("Intro"), 8.0f, 6)}}, blob));
    ASSERT_EQ(blob.size(), 41);
    // Comparing whole blobs also fixes the order of the fields and their byte order; the frame
    // field here is 12.5 * 44100 = 551250.
    EXPECT_EQ(blob, BlobBuilder(3).record(2, 12.5, qint64(12.5 * 44100.0), 8.0f, 6, QStringLiteral("Intro")).bytes());
}

TEST(CueBlob, EncodedCuesDecodeToTheSameCuesInNumberOrder)
{
    QMap<int, AudioCue> cues;
    cues.insert(7, makeCue(7, 90.25, QStringLiteral("Drop \u00e9\U0001F3B5"), 16.0f, 2));
    cues.insert(0, makeCue(0, 0.0, QString()));
    cues.insert(1003, makeCue(1003, 3.75, QStringLiteral("x")));
    QByteArray blob;
    ASSERT_TRUE(encodeCueBlob(cues, blob));
    // Names count in UTF-16 units: the note sign takes a surrogate pair, so the first name has 8
    // units, the others 0 and 1, and the blob 1 + 90 + 2 * 9 = 109 bytes.
    EXPECT_EQ(blob.size(), 1 + 3 * 30 + 2 * (QStringLiteral("Drop \u00e9\U0001F3B5").size() + 1));
    // Records follow ascending numbers: the first record after the version byte is cue 0.
    EXPECT_EQ(qFromLittleEndian<qint32>(blob.constData() + 1), 0);

    QMap<int, AudioCue> decoded;
    ASSERT_TRUE(decodeCueBlob(blob, decoded));
    EXPECT_TRUE(sameStoredCues(decoded, cues));
    for (const AudioCue &cue : decoded) {
        // Frames are stored but ignored by sameStoredCues, so they need a check of their own; path
        // and active are not stored and come back as defaults.
        EXPECT_EQ(cue.frames, cues.value(cue.number).frames);
        EXPECT_TRUE(cue.path.isEmpty());
        EXPECT_FALSE(cue.active);
    }
}

// With no cues the encoder returns false and leaves the output as it was, so a caller must look at
// the result before using the bytes.
TEST(CueBlob, EmptyMapWritesNothing)
{
    QByteArray out("untouched");
    EXPECT_FALSE(encodeCueBlob({}, out));
    EXPECT_EQ(out, QByteArray("untouched"));
}

TEST(CueBlob, NamesAreCutAtTheLongestLengthARecordCanHold)
{
    // The name length is a 16-bit field, so 65535 units is the limit; a length of 70000 would wrap
    // to 4464 and the reader would lose its place.
    const QString name(70000, QLatin1Char('n'));
    QByteArray blob;
    ASSERT_TRUE(encodeCueBlob({{1, makeCue(1, 1.0, name)}}, blob));
    EXPECT_EQ(blob.size(), 1 + 30 + 2 * 65535);
    QMap<int, AudioCue> decoded;
    ASSERT_TRUE(decodeCueBlob(blob, decoded));
    EXPECT_EQ(decoded.value(1).name, name.left(65535));
    // The cut name is what the blob holds, so the cues still count as stored.
    EXPECT_TRUE(sameStoredCues(decoded, {{1, makeCue(1, 1.0, name)}}));
}

// Version 1 has neither loop nor colour, version 2 has the loop only. A missing loop becomes 0; a
// missing colour becomes 1 for a cue with a loop and 4 for one without. BlobBuilder leaves out the
// fields its version lacks, so the colour 0 passed for versions 1 and 2 never reaches the blob.
TEST(CueBlob, OlderVersionsGetTheMissingFieldsDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char *what;
        QByteArray blob;
        float loopLength;
        int colour;
    } cases[] = {
        {"v1", BlobBuilder(1).record(3, 4.5, 198450, 0, 0, QStringLiteral("ab")).bytes(), 0.0f, 4},
        {"v2 loop", BlobBuilder(2).record(3, 4.5, 198450, 4.0f, 0, QStringLiteral("ab")).bytes(), 4.0f, 1},
        {"v2 cue", BlobBuilder(2).record(3, 4.5, 198450, 0.0f, 0, QStringLiteral("ab")).bytes(), 0.0f, 4},
        {"v2 NaN loop", BlobBuilder(2).record(3, 4.5, 198450, nan, 0, QStringLiteral("ab")).bytes(), nan, 1},
        {"v3", BlobBuilder(3).record(3, 4.5, 198450, 2.0f, 9, QStringLiteral("ab")).bytes(), 2.0f, 9},
    };
    for (const Case &c : cases) {
        QMap<int, AudioCue> cues;
        ASSERT_TRUE(decodeCueBlob(c.blob, cues)) << c.what;
        ASSERT_EQ(cues.size(), 1) << c.what;
        const AudioCue cue = cues.value(3);
        EXPECT_EQ(cue.number, 3) << c.what;
        EXPECT_EQ(cue.position, 4.5) << c.what;
        EXPECT_EQ(cue.frames, 198450) << c.what;
        EXPECT_EQ(cue.name, QStringLiteral("ab")) << c.what;
        // NaN compares unequal to itself, so it needs its own check. It also counts as a loop when
        // the default colour is chosen, because it is not equal to 0.
        if (std::isnan(c.loopLength)) {
            EXPECT_TRUE(std::isnan(cue.loopLength)) << c.what;
        } else {
            EXPECT_EQ(cue.loopLength, c.loopLength) << c.what;
        }
        EXPECT_EQ(cue.type, c.colour) << c.what;
    }
}

// A false result does not mean that nothing was read: whole records ahead of the damage are
// already in the map. The cut fixed parts are one byte short, 29 of 30 in version 3 and 21 of 22
// in version 1.
TEST(CueBlob, DamagedBlobsKeepTheRecordsBeforeTheDamage)
{
    const QByteArray good = BlobBuilder(3).record(1, 1.0, 44100, 0, 4, QStringLiteral("one")).bytes();
    const QByteArray goodV1 = BlobBuilder(1).record(1, 1.0, 44100, 0, 4, QStringLiteral("one")).bytes();
    QByteArray nameTooLong = BlobBuilder(3).record(1, 1.0, 44100, 0, 4, QStringLiteral("one")).bytes();
    // The second record loses its version byte, to follow on from the first, and its last name
    // unit: it claims 3 units (6 bytes) with only 4 bytes left.
    nameTooLong.append(BlobBuilder(3).record(2, 2.0, 88200, 0, 4, QStringLiteral("two")).bytes().mid(1).chopped(2));
    struct Case
    {
        const char *what;
        QByteArray blob;
        bool complete;
        int cuesKept;
    } cases[] = {
        {"empty", QByteArray(), false, 0},
        {"version byte only", QByteArray(1, '\3'), true, 0},
        {"version 0", QByteArray(1, '\0') + good.mid(1), false, 0},
        {"version 4", QByteArray(1, '\4') + good.mid(1), false, 0},
        {"fixed part cut", good + QByteArray(29, '\0'), false, 1},
        {"v1 fixed part cut", goodV1 + QByteArray(21, '\0'), false, 1},
        {"name claims more than remains", nameTooLong, false, 1},
        {"last record with an empty name ends the blob",
         BlobBuilder(3).record(1, 1.0, 44100, 0, 4, QStringLiteral("one")).record(2, 2.0, 1, 0, 4, QString()).bytes(),
         true, 2},
    };
    for (const Case &c : cases) {
        QMap<int, AudioCue> cues;
        // A cue already in the map must survive both good and damaged blobs, which is why the
        // expected size below is 1 + cuesKept.
        cues.insert(500, makeCue(500, 5.0, QStringLiteral("before")));
        EXPECT_EQ(decodeCueBlob(c.blob, cues), c.complete) << c.what;
        EXPECT_EQ(cues.size(), 1 + c.cuesKept) << c.what;
        EXPECT_EQ(cues.value(500).name, QStringLiteral("before")) << c.what;
        if (c.cuesKept > 0) {
            EXPECT_EQ(cues.value(1).name, QStringLiteral("one")) << c.what;
        }
    }
}

// A record replaces the whole cue and is not merged into it: the old path and active flag go too,
// though the blob says nothing about them.
TEST(CueBlob, LaterRecordOfTheSameNumberReplacesTheEarlierOneAndTheMapsOldEntry)
{
    QMap<int, AudioCue> cues;
    AudioCue old = makeCue(4, 9.0, QStringLiteral("old"), 2.0f, 7);
    old.path = QStringLiteral("/music/a.mp3");
    old.active = true;
    cues.insert(4, old);
    const QByteArray blob = BlobBuilder(3)
                                .record(4, 1.0, 1, 0.0f, 2, QStringLiteral("first"))
                                .record(4, 2.0, 2, 0.0f, 3, QStringLiteral("second"))
                                .bytes();
    ASSERT_TRUE(decodeCueBlob(blob, cues));
    ASSERT_EQ(cues.size(), 1);
    const AudioCue cue = cues.value(4);
    EXPECT_EQ(cue.name, QStringLiteral("second"));
    EXPECT_EQ(cue.position, 2.0);
    EXPECT_EQ(cue.loopLength, 0.0f);
    EXPECT_EQ(cue.type, 3);
    EXPECT_TRUE(cue.path.isEmpty());
    EXPECT_FALSE(cue.active);
}

TEST(CueBlob, SameStoredCuesComparesWhatABlobKeeps)
{
    const QMap<int, AudioCue> base{{1, makeCue(1, 1.5, QStringLiteral("a"), 4.0f, 1)},
                                   {2, makeCue(2, 3.0, QStringLiteral("b"))}};
    // Edits cue 2 in a copy of the base map, so each comparison below differs in just one field.
    auto changed = [&](auto edit) {
        QMap<int, AudioCue> other = base;
        edit(other[2]);
        return other;
    };
    // Fields a blob does not carry make no difference.
    EXPECT_TRUE(sameStoredCues(base, changed([](AudioCue &c) { c.frames = 12; })));
    EXPECT_TRUE(sameStoredCues(base, changed([](AudioCue &c) { c.path = QStringLiteral("/x.mp3"); })));
    EXPECT_TRUE(sameStoredCues(base, changed([](AudioCue &c) { c.active = true; })));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two NaN loops count as the same; with a plain == a cue holding one would differ even from
    // itself.
    EXPECT_TRUE(sameStoredCues(changed([&](AudioCue &c) { c.loopLength = nan; }),
                               changed([&](AudioCue &c) { c.loopLength = nan; })));
    // Stored fields do.
    EXPECT_FALSE(sameStoredCues(base, changed([](AudioCue &c) { c.position = 3.001; })));
    EXPECT_FALSE(sameStoredCues(base, changed([](AudioCue &c) { c.name = QStringLiteral("B"); })));
    EXPECT_FALSE(sameStoredCues(base, changed([](AudioCue &c) { c.loopLength = 1.0f; })));
    EXPECT_FALSE(sameStoredCues(base, changed([](AudioCue &c) { c.type = 5; })));
    EXPECT_FALSE(sameStoredCues(base, changed([](AudioCue &c) { c.number = 3; })));
    // Here the key moves from 2 to 3 while the cue's own number stays 2; the line before changes
    // the number under an unchanged key. Either mismatch counts as a difference.
    QMap<int, AudioCue> renumbered = base;
    renumbered.insert(3, renumbered.take(2));
    EXPECT_FALSE(sameStoredCues(base, renumbered));
    EXPECT_FALSE(sameStoredCues(base, {{1, base.value(1)}}));
}

} // namespace
} // namespace dj::audio
