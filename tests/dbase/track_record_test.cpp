/*
 * Checks the record of one track: texts stored by field, the numbers and display texts read from
 * them, and the state beside them, such as beat grid, cues, dates, flags and waveform. Tests
 * commonly write through a setter, then read the typed getter, the stored text, the modified flag
 * or a save's snapshot. The fixture gives a temporary home and fake volumes and removes the
 * waveform loader, which records share, after each test. The waveform tests also share a loader
 * function and its file-level variables, which they set before installing it. The last test works
 * on one record from four threads.
 */
#include "dbase/track_record.h"

#include "common/app_folders.h"
#include "common/utilities.h"
#include "platform/volumes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QSequentialIterable>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

using F = TrackField;

// Makes the parent folders first, as writing a file does not create them. False means that one of
// the two steps failed, so callers assert on it before they read the file's facts.
bool touch(const QString &path, const QByteArray &bytes = QByteArray("x"))
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && test::writeFile(path, bytes);
}

// A record whose fields are set without going through the energy and title
// rules of setValue.
TrackPtr recordWith(std::initializer_list<std::pair<TrackField, const char *>> fields)
{
    // Fields are written one by one in the order given, and a text that differs from the default
    // sets modified. Tests that look at that flag afterwards clear it first.
    auto record = TrackPtr::create();
    for (const auto &field : fields)
        record->setValue(field.first, QString::fromUtf8(field.second));
    return record;
}

// A private home, a removable volume made of a temporary folder, and no
// waveform loader left behind.
class TrackRecordTest : public ::testing::Test
{
protected:
    // Both volumes are needed: a path under the USB folder gets that folder as its drive, and any
    // other path in the home falls back to the root volume.
    void SetUp() override
    {
        m_volume = m_home.path(QStringLiteral("USB"));
        QDir().mkpath(m_volume);
        platform::setFakeVolumes({{QStringLiteral("/"), false, false}, {m_volume, true, false}});
    }
    // The fake volumes and the loader belong to the process, not to a record, so without this they
    // would reach into the next test.
    void TearDown() override
    {
        platform::clearFakeVolumes();
        TrackRecord::setWaveformLoader(nullptr);
    }
    // A drive is stored with its closing slash, so that cutting it from a path leaves no slash in
    // front of the rest.
    QString volumeRoot() const { return m_volume + QLatin1Char('/'); }

    test::TempHome m_home;
    QString m_volume;
};

TEST_F(TrackRecordTest, DefaultRecord)
{
    // The constructor's argument says whether the record comes from the database. A new record is
    // first seen now; a loaded one leaves that date invalid until it is set from what was stored.
    const TrackRecord fresh(false);
    const struct
    {
        TrackField field;
        const char *text;
    } texts[] = {
        {F::title, "no title"},     {F::artist, "unknown artist"},   {F::album, "unknown album"},
        {F::genre, "unknown genre"}, {F::comment, "unknown comment"}, {F::trackicon, "1"},
        {F::bpm, ""},               {F::absolutepath, ""},           {F::energy, ""},
    };
    for (const auto &t : texts)
        EXPECT_EQ(fresh.value(t.field), QString::fromUtf8(t.text)) << int(t.field);
    // An unknown tempo or key keeps an empty text, while the numbers read as 90 and -1. Code that
    // has to tell unknown from known must therefore look at the text and not at bpm().
    EXPECT_EQ(fresh.bpm(), 90.0f);
    EXPECT_EQ(fresh.key(), -1);
    EXPECT_EQ(fresh.energy(), 0);
    EXPECT_EQ(fresh.trackIcon(), 1);
    EXPECT_EQ(fresh.maxValGain.load(), -9999.0f);
    EXPECT_EQ(fresh.danceability(), 0.0f);
    EXPECT_EQ(fresh.timeSignature.load(), -1);
    EXPECT_EQ(fresh.pendingAnalysis.load(), 0);
    EXPECT_FALSE(fresh.isAnalysed());
    EXPECT_FALSE(fresh.modified);
    EXPECT_FALSE(fresh.isStoredInDatabase());
    EXPECT_TRUE(fresh.titleOverwrite());
    EXPECT_TRUE(fresh.firstSeen().isValid());
    EXPECT_FALSE(fresh.lastPlayed().isValid());

    const TrackRecord loaded(true);
    EXPECT_TRUE(loaded.isStoredInDatabase());
    EXPECT_FALSE(loaded.firstSeen().isValid());
    EXPECT_EQ(loaded.title(), QStringLiteral("no title"));
}

TEST_F(TrackRecordTest, NumbersReadFromTexts)
{
    // A text has to be a number as a whole, so "3/12" reads as 0 and not as 3. A tempo that is
    // empty, zero, negative or not finite falls back to 90. An unreadable icon reads as 0,
    // although the default icon is 1.
    const struct
    {
        TrackField field;
        const char *text;
        double expected;
    } cases[] = {
        {F::bpm, "", 90},         {F::bpm, "x", 90},           {F::bpm, "0", 90},         {F::bpm, "-5", 90},
        {F::bpm, "-120", 90},     {F::bpm, "nan", 90},         {F::bpm, "inf", 90},       {F::bpm, "128.5", 128.5},
        {F::key, "", -1},         {F::key, "abc", -1},         {F::key, "5", 5},          {F::key, "-1", -1},
        {F::energy, "", 0},       {F::tracknumber, "3/12", 0}, {F::tracknumber, "7", 7},  {F::playcount, "12", 12},
        {F::playcount, "", 0},    {F::trackicon, "x", 0},
    };
    for (const auto &c : cases) {
        TrackRecord record;
        record.setValue(c.field, QString::fromUtf8(c.text));
        // A double holds the float tempo and the int values exactly, so one variable and a plain
        // comparison serve all the getters.
        double read = 0;
        switch (c.field) {
        case F::bpm: read = record.bpm(); break;
        case F::key: read = record.key(); break;
        case F::energy: read = record.energy(); break;
        case F::tracknumber: read = record.trackNumber(); break;
        case F::playcount: read = record.playCount(); break;
        default: read = record.trackIcon(); break;
        }
        EXPECT_EQ(read, c.expected) << int(c.field) << " " << c.text;
    }
}

// A record keeps a length or a file size written as a plain decimal as its
// digits: every text reads back as written, and as the same number.
TEST_F(TrackRecordTest, LengthAndSizeTextsReadBackAsWritten)
{
    // The list mixes plain decimals with near misses. Keeping only the number would lose text:
    // "0.50" would come back as 0.5, "007" as 7 and "5." as 5. The long entries stand on both
    // sides of 15 digits, and the last one uses digits outside ASCII.
    const char *const texts[] = {"345.67", "0.50",  "-0.5", "120", "0",      "-0",  "007",
                                 ".5",     "5.",    "1e5",  "",    "1.2.3",  "12a", "+5",
                                 "123456789012345", "1234567890123456", "0.000000000000001", "13827600", "١٢"};
    for (const TrackField field : {F::length, F::filesize}) {
        for (const char *text : texts) {
            const QString written = QString::fromUtf8(text);
            TrackRecord record(true);
            record.setValue(field, written);
            EXPECT_EQ(record.value(field), written) << text;
            EXPECT_EQ(record.snapshot().value(field), written) << text;
            // The checks further down are about time, so a file size is done once its text has
            // been read back.
            if (field != F::length)
                continue;
            record.setValue(F::bpm, QStringLiteral("60"));
            // At 60 bpm a beat a second; a count no int holds reads as 0.
            const double beats = std::ceil(written.toDouble());
            // The expected value repeats the rule: "345.67" seconds round up to 346 beats, while
            // "123456789012345" is beyond an int and gives 0. The bound of 2e9 lies just under the
            // largest int.
            EXPECT_EQ(record.lengthInBeats(), std::fabs(beats) < 2e9 ? int(beats) : 0) << text;
            EXPECT_EQ(record.facts().length, written.toFloat()) << text;
        }
    }
    TrackRecord record(true);
    record.setValue(F::length, QStringLiteral("61.5"));
    // The first write set the flag. After clearing it, the same text again is no change, but
    // "61.50" is one, although it is the same number, because the text itself is what a record
    // promises to keep.
    record.modified = false;
    record.setValue(F::length, QStringLiteral("61.5"));
    EXPECT_FALSE(record.modified);
    record.setValue(F::length, QStringLiteral("61.50"));
    EXPECT_TRUE(record.modified);
    EXPECT_EQ(record.lengthText(), QStringLiteral("1:01"));
    record.clearFields();
    EXPECT_TRUE(record.value(F::length).isEmpty());
}

TEST_F(TrackRecordTest, DisplayTexts)
{
    // Seconds are cut and not rounded, so 59.9 shows as 0:59, and minutes run on past the hour, so
    // 3600 shows as 60:00. Negative and huge lengths show as 0:00. A megabyte is 1048576 bytes:
    // 1572864 / 1048576 = 1.5. An empty bitrate gives an empty text, an empty size "0.0 MB".
    const struct
    {
        TrackField field;
        const char *text;
        QString (TrackRecord::*getter)() const;
        const char *expected;
    } cases[] = {
        {F::length, "125.9", &TrackRecord::lengthText, "2:05"},
        {F::length, "", &TrackRecord::lengthText, "0:00"},
        {F::length, "59.9", &TrackRecord::lengthText, "0:59"},
        {F::length, "3600", &TrackRecord::lengthText, "60:00"},
        {F::length, "185.7", &TrackRecord::lengthText, "3:05"},
        {F::length, "-5", &TrackRecord::lengthText, "0:00"},
        {F::length, "1e300", &TrackRecord::lengthText, "0:00"},
        {F::bitrate, "", &TrackRecord::bitrateText, ""},
        {F::bitrate, "320", &TrackRecord::bitrateText, "320 Kb/s"},
        {F::samplerate, "", &TrackRecord::sampleRateText, ""},
        {F::samplerate, "44100", &TrackRecord::sampleRateText, "44100 Hz"},
        {F::filesize, "1572864", &TrackRecord::fileSizeText, "1.5 MB"},
        {F::filesize, "", &TrackRecord::fileSizeText, "0.0 MB"},
        {F::filetype, "flac", &TrackRecord::fileTypeUpper, "FLAC"},
    };
    for (const auto &c : cases) {
        TrackRecord record;
        record.setValue(c.field, QString::fromUtf8(c.text));
        // The parentheses around the member pointer access are required, since the call would
        // otherwise bind first.
        EXPECT_EQ((record.*c.getter)(), QString::fromUtf8(c.expected)) << int(c.field) << " " << c.text;
    }
}

TEST_F(TrackRecordTest, LengthInBeats)
{
    // Length times tempo over 60, rounded up: 180.1 * 128 / 60 = 384.2 gives 385. Without a tempo
    // the fallback of 90 is used, so 180 seconds give 270 beats. The last product overflows even a
    // double and has to read as 0.
    const struct
    {
        const char *length;
        const char *bpm;
        int beats;
    } cases[] = {
        {"180", "128", 384}, {"180.1", "128", 385}, {"180", "", 270}, {"", "128", 0},
        {"1e300", "1e30", 0}, // beyond any int
    };
    for (const auto &c : cases) {
        const TrackPtr record = recordWith({{F::length, c.length}, {F::bpm, c.bpm}});
        EXPECT_EQ(record->lengthInBeats(), c.beats) << c.length << " " << c.bpm;
    }
}

TEST_F(TrackRecordTest, WritingTextsSetsModifiedOnlyOnChange)
{
    TrackRecord record;
    // Writing the text that is already there, even a default one, is no change and must not cause
    // a save.
    record.setValue(F::artist, QStringLiteral("unknown artist"));
    EXPECT_FALSE(record.modified);
    record.setValue(F::artist, QStringLiteral("Daft Punk"));
    EXPECT_TRUE(record.modified);
    EXPECT_EQ(record.artist(), QStringLiteral("Daft Punk"));

    TrackRecord cleared;
    // Clearing removes the default texts as well, so afterwards the title is empty and not "no
    // title". It leaves modified unset.
    cleared.clearFields();
    EXPECT_FALSE(cleared.modified);
    for (int i = 0; i < TrackFieldCount; ++i)
        EXPECT_TRUE(cleared.value(TrackField(i)).isEmpty()) << i;
}

TEST_F(TrackRecordTest, TitleOverwriteGuardsOnlySetValue)
{
    const QString file = m_home.path(QStringLiteral("Music/Intro.mp3"));
    ASSERT_TRUE(touch(file));
    TrackRecord record;
    // With overwriting off, a title given to setValue is dropped without a sign and modified stays
    // false. setFileInfo does not ask: it takes the file name without its suffix as the title.
    record.setTitleOverwrite(false);
    record.setValue(F::title, QStringLiteral("Other"));
    EXPECT_EQ(record.title(), QStringLiteral("no title"));
    EXPECT_FALSE(record.modified);
    record.setFileInfo(QFileInfo(file));
    EXPECT_EQ(record.title(), QStringLiteral("Intro"));
}

TEST_F(TrackRecordTest, SeveralTextsSetAtOnceFollowTheRulesOfSetValue)
{
    // The mask has one bit for each field. The cast to 64 bits comes before the shift, so that
    // field numbers above 31 work too.
    const auto bit = [](TrackField field) { return quint64(1) << int(field); };
    TrackTexts texts;
    texts[size_t(F::artist)] = QStringLiteral("unknown artist");
    texts[size_t(F::title)] = QStringLiteral("Other");
    texts[size_t(F::genre)] = QStringLiteral("House");
    texts[size_t(F::energy)] = QStringLiteral("4");
    texts[size_t(F::album)] = QStringLiteral("Not asked for");

    TrackRecord same;
    // The one field asked for already has this text, so neither modified nor the revision moves. A
    // revision that grew here would make readers refresh for nothing.
    same.setValues(texts, bit(F::artist));
    EXPECT_FALSE(same.modified);
    EXPECT_EQ(same.revision(), 0u);

    TrackRecord record;
    record.setTitleOverwrite(false);
    // The album is in the texts but not in the mask, so it keeps its default. The title is in the
    // mask but held back by titleOverwrite, as it would be in setValue.
    record.setValues(texts, bit(F::artist) | bit(F::title) | bit(F::genre) | bit(F::energy));
    EXPECT_TRUE(record.modified);
    EXPECT_EQ(record.revision(), 2u); // the energy through setEnergy, the rest in one step
    EXPECT_EQ(record.title(), QStringLiteral("no title"));
    EXPECT_EQ(record.genre(), QStringLiteral("House"));
    EXPECT_EQ(record.album(), QStringLiteral("unknown album"));
    EXPECT_EQ(record.energy(), 4);
    EXPECT_FLOAT_EQ(record.danceability(), common::valueFromLevel(4));
}

TEST_F(TrackRecordTest, EnergyTextsAndDanceability)
{
    // Only levels 1 to 6 are accepted on a fresh record: the text is then stored and danceability
    // gets the value of that level. Zero, negative, unreadable and too high levels leave the text
    // empty and the record unmodified.
    const struct
    {
        const char *text;
        const char *field;
        float danceability;
        bool modified;
    } cases[] = {
        {"0", "", 0.0f, false},
        {"-3", "", 0.0f, false},
        {"abc", "", 0.0f, false},
        {"3", "3", common::valueFromLevel(3), true},
        {"6", "6", 1.7869912f, true},
        {"9", "", 0.0f, false},
    };
    for (const auto &c : cases) {
        TrackRecord record;
        record.setValue(F::energy, QString::fromUtf8(c.text));
        EXPECT_EQ(record.value(F::energy), QString::fromUtf8(c.field)) << c.text;
        EXPECT_FLOAT_EQ(record.danceability(), c.danceability) << c.text;
        EXPECT_EQ(record.modified.load(), c.modified) << c.text;
    }

    // A level above 6 zeroes the value and leaves the level text alone.
    TrackRecord record;
    // Text and value can differ after this, so the order matters: the valid level comes first, and
    // the refused one must not wipe its text.
    record.setEnergy(3);
    record.setValue(F::energy, QStringLiteral("9"));
    EXPECT_EQ(record.energy(), 3);
    EXPECT_EQ(record.danceability(), 0.0f);

    // Setting the value derives the level. Exactly 0 means no energy, whereas -1 falls into the
    // lowest level, 1, and 1.79 into the highest, 6.
    const struct
    {
        float value;
        int energy;
    } values[] = {{0.0f, 0}, {0.5f, 1}, {-1.0f, 1}, {1.2f, 3}, {1.79f, 6}};
    for (const auto &v : values) {
        TrackRecord danced;
        danced.setDanceability(v.value);
        EXPECT_EQ(danced.danceability(), v.value);
        EXPECT_EQ(danced.energy(), v.energy) << v.value;
    }
    for (int level = 1; level <= 6; ++level) {
        TrackRecord leveled;
        leveled.setEnergy(level);
        EXPECT_EQ(leveled.energy(), level);
    }
}

TEST_F(TrackRecordTest, BuildBeatGrid)
{
    // Beats are 60 / bpm apart, 0.5 seconds at 120, and stop before the end: a length of 2 gives
    // 0.0 to 1.5 and no beat at 2.0. A negative first beat is kept as the start. A first beat of
    // 3.0 or -3.0, further from zero than the track is long, also empties the tempo text; one
    // exactly at the end gives no grid but keeps the tempo.
    const struct
    {
        double firstBeat;
        const char *bpm;
        const char *length;
        QVector<double> grid;
        const char *bpmAfter;
    } cases[] = {
        {0.0, "120", "2", {0.0, 0.5, 1.0, 1.5}, "120"},
        {0.5, "120", "2", {0.5, 1.0, 1.5}, "120"},
        {-0.5, "120", "1", {-0.5, 0.0, 0.5}, "120"},
        {3.0, "120", "2", {}, ""},
        {-3.0, "120", "2", {}, ""},
        {2.0, "120", "2", {}, "120"},
        {0.0, "120", "0", {}, "120"},
        // No tempo lays out no grid, and no first beat makes it any less unknown.
        {0.0, "", "1.9", {}, ""},
        {0.0, "0", "2", {}, "0"},
        {5.0, "", "2", {}, ""},
        {std::nan(""), "120", "2", {}, "120"},
        // A tempo from a damaged tag: no grid rather than millions of beats.
        {0.0, "1e30", "300", {}, "1e30"},
    };
    for (const auto &c : cases) {
        const TrackPtr record = recordWith({{F::bpm, c.bpm}, {F::length, c.length}});
        // Filling the fields set the flag. It is cleared here to show that building a grid, even
        // when this empties the tempo, does not mark the record for saving.
        record->modified = false;
        record->buildBeatGrid(c.firstBeat);
        const QVector<double> grid = record->beatGrid();
        // This has to stop the test, because the loop below reads both grids by the same index.
        ASSERT_EQ(grid.size(), c.grid.size()) << c.firstBeat << " " << c.bpm << " " << c.length;
        for (int i = 0; i < grid.size(); ++i)
            EXPECT_DOUBLE_EQ(grid.at(i), c.grid.at(i)) << i;
        EXPECT_EQ(record->value(F::bpm), QString::fromUtf8(c.bpmAfter));
        EXPECT_FALSE(record->modified);
    }
}

TEST_F(TrackRecordTest, AGridSetIsReadSavedAndKeptWhateverItsLength)
{
    // A single beat and unevenly spaced beats are valid grids and have to survive a later build.
    // Only the empty one lets buildBeatGrid lay out 0.0, 0.5, 1.0 and 1.5. For it the snapshot's
    // first beat is 0, so hasBeatGrid is what tells it from a grid starting at 0.
    const QVector<double> grids[] = {{}, {0.37}, {-0.2}, {0.1, 0.7}, {0.0, 0.5, 1.0}};
    for (const QVector<double> &grid : grids) {
        const TrackPtr record = recordWith({{F::bpm, "120"}, {F::length, "2"}});
        record->setBeatGrid(grid);
        const TrackRecord::Snapshot saved = record->snapshot();
        EXPECT_EQ(saved.hasBeatGrid, !grid.isEmpty()) << grid.size();
        EXPECT_EQ(saved.firstBeat, grid.value(0)) << grid.size();
        record->buildBeatGrid(0.0);
        EXPECT_EQ(record->beatGrid(), grid.isEmpty() ? (QVector<double>{0.0, 0.5, 1.0, 1.5}) : grid) << grid.size();
    }
}

TEST_F(TrackRecordTest, BuiltGridStaysUntilReplaced)
{
    const TrackPtr record = recordWith({{F::bpm, "120"}, {F::length, "2"}});
    record->setBeatGrid({0.1, 0.7});
    record->buildBeatGrid(0.0);
    EXPECT_EQ(record->beatGrid(), (QVector<double>{0.1, 0.7}));

    const TrackPtr built = recordWith({{F::bpm, "120"}, {F::length, "2"}});
    built->buildBeatGrid(0.0);
    // Neither a second build nor a later tempo change moves the built grid.
    built->setValue(F::bpm, QStringLiteral("60"));
    // The grid made at 120 is still there, so both the new first beat of 0.25 and the new tempo of
    // 60 are ignored.
    built->buildBeatGrid(0.25);
    EXPECT_EQ(built->beatGrid(), (QVector<double>{0.0, 0.5, 1.0, 1.5}));
    // Setting an empty grid is the way to ask for a new one: the next build uses the tempo of 60
    // and puts beats at 0.0 and 1.0.
    built->setBeatGrid({});
    EXPECT_TRUE(built->beatGrid().isEmpty());
    built->buildBeatGrid(0.0);
    EXPECT_EQ(built->beatGrid(), (QVector<double>{0.0, 1.0}));

    // A full-length track: a grid as long as the tempo says.
    const TrackPtr song = recordWith({{F::bpm, "127.3"}, {F::length, "301.5"}});
    song->buildBeatGrid(0.12);
    const QVector<double> grid = song->beatGrid();
    // The record keeps its tempo as a float, and 127.3 as a float is not the same number as the
    // double. The test goes through the float to round up from the same value: 301.38 * 127.3 / 60
    // is about 639.4, so 640 beats.
    EXPECT_EQ(grid.size(), int(std::ceil((301.5 - 0.12) * double(127.3f) / 60.0)));
    EXPECT_LT(grid.last(), 301.5);
}

TEST_F(TrackRecordTest, CueNumbers)
{
    AudioCue cue;
    cue.position = 1.5;
    TrackRecord record;
    // Setting a single cue accepts 0 to 8 and numbers from 1000 up; -1 and the range from 9 to 999
    // are ignored. Removing number 7, which is not there, changes nothing.
    for (int number : {-1, 0, 8, 9, 500, 999, 1000, 1234})
        record.setCue(number, cue);
    EXPECT_EQ(record.cues().keys(), (QList<int>{0, 8, 1000, 1234}));
    record.removeCue(8);
    record.removeCue(7);
    EXPECT_EQ(record.cues().keys(), (QList<int>{0, 1000, 1234}));

    // Setting the whole map replaces the earlier cues, so 0 and 1234 are gone. It drops 9 to 999
    // as well but keeps the negative number -2, which setCue would turn away for -1. Keep this
    // difference in mind when moving code from one to the other.
    QMap<int, AudioCue> cues;
    for (int number : {-2, 1, 9, 500, 999, 1000})
        cues.insert(number, cue);
    record.setCues(cues);
    EXPECT_EQ(record.cues().keys(), (QList<int>{-2, 1, 1000}));
    EXPECT_EQ(record.cues().value(1).position, 1.5);
}

TEST_F(TrackRecordTest, CuesWithoutAFinitePositionAreRefused)
{
    const auto cueAt = [](int number, double position) {
        AudioCue cue;
        cue.number = number;
        cue.position = position;
        return cue;
    };
    for (const double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        // Names the position in a failure message, as the same checks run for three values.
        SCOPED_TRACE(position);
        TrackRecord record;
        record.setCue(1, cueAt(1, 2.5));
        // A refused cue must not damage the one already stored under its number: cue 1 stays at
        // 2.5. In a whole map only the bad entry is dropped, so 3 is kept while 0 is not.
        record.setCue(1, cueAt(1, position));
        record.setCue(2, cueAt(2, position));
        EXPECT_EQ(record.cues().keys(), QList<int>{1});
        EXPECT_EQ(record.cues().value(1).position, 2.5);
        record.setCues({{0, cueAt(0, position)}, {3, cueAt(3, 0.5)}});
        EXPECT_EQ(record.cues().keys(), QList<int>{3});
    }
}

TEST_F(TrackRecordTest, FileFieldsAndStoredForm)
{
    const QString file = m_volume + QStringLiteral("/Music/a.mp3");
    // The file has to exist with a known size, because the constructor reads size and modification
    // time from the disk.
    ASSERT_TRUE(touch(file, QByteArray(2048, 'a')));
    // A record made from a file has an empty artist, not the "unknown artist" of a default record.
    // Filling in the fields does not count as a modification.
    const TrackRecord record(QFileInfo(file), false, false);
    const struct
    {
        TrackField field;
        QString text;
    } fields[] = {
        {F::drive, volumeRoot()},
        {F::filepath, m_volume + QStringLiteral("/Music")},
        {F::filename, QStringLiteral("a.mp3")},
        {F::absolutepath, file},
        {F::filetype, QStringLiteral("mp3")},
        {F::title, QStringLiteral("a")},
        {F::playcount, QStringLiteral("0")},
        {F::filesize, QStringLiteral("2048")},
        {F::trackicon, QStringLiteral("1")},
        {F::artist, QString()},
    };
    for (const auto &f : fields)
        EXPECT_EQ(record.value(f.field), f.text) << int(f.field);
    EXPECT_FALSE(record.modified);
    EXPECT_FALSE(record.isSample);
    EXPECT_EQ(record.date(F::filedate), QFileInfo(file).lastModified());
    EXPECT_TRUE(record.firstSeen().isValid());

    // The stored form puts "#" in place of the whole drive text, closing slash included. That is
    // why "#Music" has no slash after the sign and the drive alone becomes "#".
    EXPECT_EQ(record.absolutePath(true), QStringLiteral("#Music/a.mp3"));
    EXPECT_EQ(record.filePath(true), QStringLiteral("#Music"));
    EXPECT_EQ(record.drive(true), QStringLiteral("#"));
    EXPECT_EQ(record.absolutePath(false), file);
}

TEST_F(TrackRecordTest, StoredFormReplacesOnlyTheLeadingDrive)
{
    // The volume's root text appears again further down the path.
    const QString inner = m_volume + m_volume;
    const QString file = inner + QStringLiteral("/a.mp3");
    ASSERT_TRUE(touch(file));
    TrackRecord record(QFileInfo(file), false, false);
    EXPECT_EQ(record.absolutePath(true), QLatin1Char('#') + inner.mid(volumeRoot().size()) + QStringLiteral("/a.mp3"));

    // The cover may lie on another drive than the track, so it is shortened only if it begins with
    // the track's own drive. An empty cover stays empty and does not become "#".
    const struct
    {
        QString cover;
        QString stored;
    } covers[] = {
        {m_volume + QStringLiteral("/c.jpg"), QStringLiteral("#c.jpg")},
        {QStringLiteral("/elsewhere") + m_volume + QStringLiteral("/c.jpg"),
         QStringLiteral("/elsewhere") + m_volume + QStringLiteral("/c.jpg")},
        {QString(), QString()},
    };
    for (const auto &c : covers) {
        record.setValue(F::coverimage, c.cover);
        EXPECT_EQ(record.coverImage(true), c.stored) << qPrintable(c.cover);
    }

    TrackRecord bare;
    // Without a drive there is nothing to cut off, so the stored form equals the plain path.
    bare.setValue(F::absolutepath, QStringLiteral("/x/a.mp3"));
    EXPECT_EQ(bare.absolutePath(true), QStringLiteral("/x/a.mp3")); // no drive known
}

TEST_F(TrackRecordTest, SamplePacksAndSampleFolders)
{
    // A pack is known by its suffix in either case and gets icon 7. A file lying directly in one
    // of the two sample folders is a sample even if the caller says no, but one folder deeper it
    // is not. The constructor leaves the icon of such a sample at 1.
    const struct
    {
        QString file;
        bool sampleArgument;
        bool isSample;
        int icon;
    } cases[] = {
        {m_home.path(QStringLiteral("Music/kit.DJZ")), false, false, 7},
        {m_home.path(QStringLiteral("Music/kit.djs")), true, true, 7},
        {common::getSamplePacksPath() + QStringLiteral("/loop.wav"), false, true, 1},
        {common::getRecordedSamplesPath() + QStringLiteral("/take.wav"), false, true, 1},
        {common::getSamplePacksPath() + QStringLiteral("/inner/loop.wav"), false, false, 1},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(touch(c.file));
        TrackRecord record(QFileInfo(c.file), c.sampleArgument, false);
        EXPECT_EQ(record.isSample.load(), c.isSample) << qPrintable(c.file);
        EXPECT_EQ(record.trackIcon(), c.icon) << qPrintable(c.file);
        // setSample changes the icon to 8 except on a pack, which keeps 7. The modified flag
        // follows the icon text and not the sample flag: kit.DJZ becomes a sample here and still
        // counts as unmodified.
        record.setSample(true);
        EXPECT_EQ(record.trackIcon(), c.icon == 7 ? 7 : 8) << qPrintable(c.file);
        EXPECT_EQ(record.modified.load(), c.icon != 7);
    }

    TrackRecord recording;
    // Clearing the sample state leaves the recording flag alone and ends with the ordinary icon 1.
    recording.setRecording(true);
    recording.setSample(false);
    EXPECT_TRUE(recording.isRecording);
    EXPECT_EQ(recording.trackIcon(), 1);
}

TEST_F(TrackRecordTest, UpdatePathFieldsAfterAMove)
{
    const QString file = m_volume + QStringLiteral("/Moved/b.flac");
    ASSERT_TRUE(touch(file));
    const QString link = m_home.path(QStringLiteral("link"));
    // The first argument is the target and the second the new link. The link lies outside the
    // volume, so a path through it has the drive "/", although the file itself is on the USB
    // volume.
    ASSERT_TRUE(QFile::link(m_volume + QStringLiteral("/Moved"), link));

    // The expected identity is resolved as well, because the temporary folder may itself be
    // reached through a link. For a file that is not there canonicalFilePath returns an empty
    // text, hence the separate rule for it.
    const QString real = QFileInfo(file).canonicalFilePath();
    const struct
    {
        QString given;
        QString drive;
        QString folder;
        QString absolute;
    } cases[] = {
        {file, volumeRoot(), m_volume + QStringLiteral("/Moved"), real},
        // Through a link the folder stays as given; the identity is the real file.
        {link + QStringLiteral("/b.flac"), QStringLiteral("/"), link, real},
        // A file not there (yet) keeps its absolute path as identity.
        {m_volume + QStringLiteral("/Gone/c.mp3"), volumeRoot(), m_volume + QStringLiteral("/Gone"),
         m_volume + QStringLiteral("/Gone/c.mp3")},
    };
    for (const auto &c : cases) {
        TrackRecord record(true);
        record.setValue(F::title, QStringLiteral("kept"));
        // Writing the title set the flag. The path update must neither set it again nor touch the
        // title, unlike setFileInfo, which takes the title from the file name.
        record.modified = false;
        record.updatePathFields(QFileInfo(c.given));
        EXPECT_EQ(record.drive(), c.drive) << qPrintable(c.given);
        EXPECT_EQ(record.filePath(), c.folder) << qPrintable(c.given);
        EXPECT_EQ(record.absolutePath(), c.absolute) << qPrintable(c.given);
        EXPECT_EQ(record.value(F::filename), QFileInfo(c.given).fileName());
        EXPECT_EQ(record.title(), QStringLiteral("kept"));
        EXPECT_FALSE(record.modified);
    }
}

// The folder and the file name of a path that holds them are kept as parts
// of it: each step below leaves the three texts a reader expects, in the
// record and in a save's snapshot.
TEST_F(TrackRecordTest, FolderAndFileNameFollowEveryChangeOfThePath)
{
    const auto bit = [](TrackField field) { return quint64(1) << int(field); };
    const auto paths = [&](const QString &folder, const QString &name, const QString &path) {
        TrackTexts texts;
        texts[size_t(F::filepath)] = folder;
        texts[size_t(F::filename)] = name;
        texts[size_t(F::absolutepath)] = path;
        return texts;
    };
    // Loading sets the three texts in one call, so the record can compare them as a group before
    // it chooses how to keep them.
    const quint64 pathBits = bit(F::filepath) | bit(F::filename) | bit(F::absolutepath);
    TrackRecord record(true);
    // The steps run on one record, and each starts from what the one before left, so they cannot
    // be reordered. "a.mp3" ends the text "/m/House/xa.mp3" without being its file name, so a test
    // on the ending alone would read back the wrong name. After the move folder and name are new
    // while the path stays old; markSaved then brings the path along.
    const struct
    {
        const char *step;
        std::function<void()> change;
        QString folder;
        QString name;
        QString path;
    } steps[] = {
        {"loaded", [&] { record.setValues(paths("/m/House", "a.mp3", "/m/House/a.mp3"), pathBits); },
         "/m/House", "a.mp3", "/m/House/a.mp3"},
        {"in the root folder", [&] { record.setValues(paths("/", "r.mp3", "/r.mp3"), pathBits); }, "/", "r.mp3",
         "/r.mp3"},
        {"a folder the path does not begin with",
         [&] { record.setValues(paths("/other", "a.mp3", "/m/House/a.mp3"), pathBits); }, "/other", "a.mp3",
         "/m/House/a.mp3"},
        {"a name the path does not end with",
         [&] { record.setValues(paths("/m/House", "b.mp3", "/m/House/a.mp3"), pathBits); }, "/m/House", "b.mp3",
         "/m/House/a.mp3"},
        {"a name that is only the end of the path's",
         [&] { record.setValues(paths("/m/House", "a.mp3", "/m/House/xa.mp3"), pathBits); }, "/m/House", "a.mp3",
         "/m/House/xa.mp3"},
        {"agreeing again", [&] { record.setValues(paths("/m/Deep", "c.mp3", "/m/Deep/c.mp3"), pathBits); },
         "/m/Deep", "c.mp3", "/m/Deep/c.mp3"},
        {"renamed", [&] { record.setValue(F::filename, QStringLiteral("d.mp3")); }, "/m/Deep", "d.mp3",
         "/m/Deep/c.mp3"},
        {"its path follows the name", [&] { record.setValue(F::absolutepath, QStringLiteral("/m/Deep/d.mp3")); },
         "/m/Deep", "d.mp3", "/m/Deep/d.mp3"},
        {"the folder alone changed", [&] { record.setValue(F::filepath, QStringLiteral("/m/Techno")); },
         "/m/Techno", "d.mp3", "/m/Deep/d.mp3"},
        {"moved", [&] { record.moveTo(QFileInfo(QStringLiteral("/m/Minimal/e.mp3"))); }, "/m/Minimal", "e.mp3",
         "/m/Deep/d.mp3"},
        {"the move saved", [&] { record.markSaved(record.snapshot()); }, "/m/Minimal", "e.mp3",
         "/m/Minimal/e.mp3"},
        {"the path alone changed", [&] { record.setValue(F::absolutepath, QStringLiteral("/n/e.mp3")); },
         "/m/Minimal", "e.mp3", "/n/e.mp3"},
        {"streamed", [&] { record.setTidal(QStringLiteral("TIDAL://1")); }, "ONLINE", "TIDAL_FILE", "TIDAL://1"},
        {"a file again", [&] { record.updatePathFields(QFileInfo(QStringLiteral("/m/House/f.mp3"))); },
         "/m/House", "f.mp3", "/m/House/f.mp3"},
        {"cleared", [&] { record.clearFields(); }, QString(), QString(), QString()},
    };
    for (const auto &s : steps) {
        s.change();
        EXPECT_EQ(record.filePath(), s.folder) << s.step;
        EXPECT_EQ(record.value(F::filename), s.name) << s.step;
        EXPECT_EQ(record.absolutePath(), s.path) << s.step;
        // The snapshot is taken after each step, as it has to rebuild the same three texts, also
        // while folder, name and path disagree.
        const TrackRecord::Snapshot saved = record.snapshot();
        EXPECT_EQ(saved.value(F::filepath), s.folder) << s.step;
        EXPECT_EQ(saved.value(F::filename), s.name) << s.step;
        EXPECT_EQ(saved.value(F::absolutepath), s.path) << s.step;
    }
}

// The fields few tracks have are kept apart; they read, change and clear as the others.
TEST_F(TrackRecordTest, RareFieldsReadAndClearAsTheOthers)
{
    TrackRecord record(true);
    for (const TrackField field : {F::youtube, F::rank, F::stores, F::trackstatus}) {
        EXPECT_TRUE(record.value(field).isEmpty());
        // The field's number is part of its text, so two fields sharing a place by mistake would
        // show up as a wrong text and not pass unnoticed.
        record.setValue(field, QStringLiteral("text %1").arg(int(field)));
    }
    for (const TrackField field : {F::youtube, F::rank, F::stores, F::trackstatus}) {
        EXPECT_EQ(record.value(field), QStringLiteral("text %1").arg(int(field)));
        EXPECT_EQ(record.snapshot().value(field), QStringLiteral("text %1").arg(int(field)));
    }
    EXPECT_TRUE(record.modified);
    record.clearFields();
    EXPECT_TRUE(record.value(F::youtube).isEmpty());
}

// A library holds 100,000 records: each stays within a bound it was cut down to.
TEST_F(TrackRecordTest, ARecordStaysSmall)
{
    // The bound covers the object itself and not the texts, grids or waveforms it points to. At
    // 400 bytes, 100,000 records come to 40 MB before these are added, so a new member costs that
    // many times its size.
    EXPECT_LE(sizeof(TrackRecord), 400u);
}

// A flag's change moves the record's revision, and that of all records.
TEST_F(TrackRecordTest, FlagChangesMoveTheRevisions)
{
    TrackRecord record(true);
    for (TrackRecord::Flag *flag : {&record.tagsRead, &record.isSample, &record.isRecording}) {
        // Both counters are read anew for each flag, because the round before has moved them.
        // Writing false to a flag that is already false must leave the record's revision alone;
        // turning it on moves it by exactly one.
        const quint32 before = record.revision();
        const quint64 allBefore = TrackRecord::allRecordsRevision();
        *flag = false;
        EXPECT_EQ(record.revision(), before);
        *flag = true;
        EXPECT_TRUE(flag->load());
        EXPECT_EQ(record.revision(), before + 1);
        EXPECT_GT(TrackRecord::allRecordsRevision(), allBefore);
    }
}

TEST_F(TrackRecordTest, StreamedTracks)
{
    // Drive and folder both become "ONLINE", and the locator is stored unchanged as the path. It
    // does not begin with the drive text, so its stored form is the same. No one separator can be
    // assumed: one of the locators has "~" where the others have "://".
    const struct
    {
        void (TrackRecord::*setter)(const QString &);
        const char *locator;
        const char *fileWord;
        const char *type;
        int icon;
    } cases[] = {
        {&TrackRecord::setBeatport, "BEATPORT://123", "BEATPORT_FILE", "BEATPORT", 1},
        {&TrackRecord::setBeatsource, "BEATSOURCE://9", "BEATSOURCE_FILE", "BEATSOURCE", 1},
        {&TrackRecord::setQobuz, "QOBUZ~77", "QOBUZ_FILE", "QOBUZ", 6},
        {&TrackRecord::setSoundCloud, "SOUNDCLOUD://free/5", "SOUNDCLOUD_FILE", "SOUNDCLOUD", 9},
        {&TrackRecord::setTidal, "TIDAL://42", "TIDAL_FILE", "TIDAL", 10},
    };
    for (const auto &c : cases) {
        TrackRecord record(true);
        (record.*c.setter)(QString::fromUtf8(c.locator));
        EXPECT_TRUE(record.modified) << c.locator;
        EXPECT_EQ(record.drive(), QStringLiteral("ONLINE"));
        EXPECT_EQ(record.filePath(), QStringLiteral("ONLINE"));
        EXPECT_EQ(record.value(F::filename), QString::fromUtf8(c.fileWord));
        EXPECT_EQ(record.value(F::filetype), QString::fromUtf8(c.type));
        EXPECT_EQ(record.absolutePath(), QString::fromUtf8(c.locator));
        EXPECT_EQ(record.absolutePath(true), QString::fromUtf8(c.locator));
        EXPECT_EQ(record.trackIcon(), c.icon) << c.locator;
    }
}

TEST_F(TrackRecordTest, IsAnalysed)
{
    // An ordinary track needs tempo, key, grid, waveform and energy together, and a tempo of "0"
    // counts as none although bpm() reads 90. A sample needs only a key or an energy: with neither
    // it is not analysed, whatever else it has.
    const struct
    {
        const char *name;
        const char *bpm;
        const char *key;
        bool grid;
        bool waveform;
        int energy;
        bool sample;
        bool analysed;
    } cases[] = {
        {"complete", "128", "5", true, true, 3, false, true},
        {"no tempo", "", "5", true, true, 3, false, false},
        {"tempo zero", "0", "5", true, true, 3, false, false},
        {"no key", "128", "", true, true, 3, false, false},
        {"no grid", "128", "5", false, true, 3, false, false},
        {"no waveform", "128", "5", true, false, 3, false, false},
        {"no energy", "128", "5", true, true, 0, false, false},
        {"sample with key", "", "5", false, false, 0, true, true},
        {"sample without key", "128", "", true, false, 2, true, true},
        {"sample without key or energy", "128", "", true, false, 0, true, false},
    };
    for (const auto &c : cases) {
        const TrackPtr record = recordWith({{F::bpm, c.bpm}, {F::key, c.key}});
        if (c.grid)
            record->setBeatGrid({0.0, 0.5});
        if (c.waveform)
            record->setWaveform(QByteArray(8192, '\1'));
        record->setEnergy(c.energy);
        // The flag is assigned directly, which leaves the icon alone; isAnalysed looks at the
        // flag.
        record->isSample = c.sample;
        EXPECT_EQ(record->isAnalysed(), c.analysed) << c.name;
    }

    // A grid built from the tempo and a waveform still in the database count.
    const TrackPtr loaded = recordWith({{F::bpm, "128"}, {F::key, "5"}, {F::length, "10"}});
    loaded->setEnergy(2);
    // 10 * 128 / 60 = 21.3, so this lays out 22 beats. No loader is installed here, so the stored
    // mark alone has to satisfy the waveform condition, without a read.
    loaded->buildBeatGrid(0.0);
    loaded->setWaveformStored(true);
    EXPECT_TRUE(loaded->isAnalysed());
}

// The loader of the waveform tests: counts its calls and answers from a table.
std::atomic<int> s_loads{0};
// What the loader returns; an empty value plays the part of a row without bytes.
QByteArray s_stored;
// When set, the loader writes to this record in the middle of its read. The test that uses it
// resets it at the end, since the record is local to that test.
TrackRecord *s_writer = nullptr;

QByteArray loadFromTable(const QString &path)
{
    ++s_loads;
    // The record has to ask for its own absolute path, so each test using this loader gives its
    // record this one.
    EXPECT_EQ(path, QStringLiteral("/music/a.mp3"));
    // Another thread writing a fresh waveform while the row is read; this
    // also proves the record's lock is free while the loader runs.
    if (s_writer)
        s_writer->setWaveform(QByteArrayLiteral("fresh"));
    return s_stored;
}

TEST_F(TrackRecordTest, StoredWaveformIsReadOnFirstUse)
{
    s_loads = 0;
    s_stored = QByteArrayLiteral("stored bytes");
    s_writer = nullptr;
    TrackRecord::setWaveformLoader(&loadFromTable);
    TrackRecord record(true);
    record.setValue(F::absolutepath, QStringLiteral("/music/a.mp3"));
    record.setWaveformStored(true);
    // Asking whether there is a waveform is answered from the stored mark and must not cause a
    // read. The first call of waveform() reads, and the second is served from memory, which leaves
    // the count at 1.
    EXPECT_TRUE(record.hasWaveform());
    EXPECT_FALSE(record.isWaveformResident());
    EXPECT_EQ(s_loads, 0);

    EXPECT_EQ(record.waveform(), s_stored);
    EXPECT_EQ(record.waveform(), s_stored);
    EXPECT_EQ(s_loads, 1);
    EXPECT_TRUE(record.isWaveformResident());

    // With the stored mark gone and empty bytes set, there is nothing left to wait for. The record
    // therefore counts as resident although it has no waveform: resident means that no read is
    // pending.
    record.setWaveformStored(false);
    record.setWaveform({});
    EXPECT_FALSE(record.hasWaveform());
    EXPECT_TRUE(record.isWaveformResident());
}

TEST_F(TrackRecordTest, FailedWaveformReadKeepsTheStoredColumn)
{
    s_loads = 0;
    s_stored.clear();
    s_writer = nullptr;
    TrackRecord record(true);
    record.setValue(F::absolutepath, QStringLiteral("/music/a.mp3"));
    record.setWaveformStored(true);

    // Without a loader, and with one that finds nothing, the record keeps
    // waiting for the stored bytes so that a save leaves the column alone.
    EXPECT_TRUE(record.waveform().isEmpty());
    TrackRecord::setWaveformLoader(&loadFromTable);
    EXPECT_TRUE(record.waveform().isEmpty());
    // The first call had no loader to count, so this is the one real attempt. An empty result does
    // not settle the matter: the record still reports a waveform that is not in memory.
    EXPECT_EQ(s_loads, 1);
    EXPECT_FALSE(record.isWaveformResident());
    EXPECT_TRUE(record.hasWaveform());
}

TEST_F(TrackRecordTest, WaveformWrittenDuringTheReadWins)
{
    s_loads = 0;
    s_stored = QByteArrayLiteral("old bytes");
    TrackRecord record(true);
    s_writer = &record;
    TrackRecord::setWaveformLoader(&loadFromTable);
    record.setValue(F::absolutepath, QStringLiteral("/music/a.mp3"));
    record.setWaveformStored(true);
    // The loader returns the old bytes after the fresh ones were set, so the record has to look
    // again after the read and drop the result. The second call shows that the old bytes were not
    // kept either, and the count that no further read was made.
    EXPECT_EQ(record.waveform(), QByteArrayLiteral("fresh"));
    EXPECT_EQ(record.waveform(), QByteArrayLiteral("fresh"));
    EXPECT_EQ(s_loads, 1);
    s_writer = nullptr;
}

TEST_F(TrackRecordTest, DatesAndSessionState)
{
    TrackRecord record(true);
    const QDateTime when(QDate(2024, 5, 1), QTime(20, 15));
    // The field's number is used as an offset in days, which gives each date its own value and
    // would reveal two fields sharing one place. Asking for the date of a text field gives an
    // invalid date.
    for (TrackField field : {F::filedate, F::first_played, F::last_played, F::first_seen}) {
        record.setDate(field, when.addDays(int(field)));
        EXPECT_EQ(record.date(field), when.addDays(int(field)));
    }
    EXPECT_EQ(record.lastPlayed(), when.addDays(int(F::last_played)));
    EXPECT_FALSE(record.date(F::title).isValid());

    record.setPlayedMark(true);
    record.setSessionPlayCount(4);
    // The increment starts from the value just set, 4 + 1 = 5, and not from a count of its own.
    record.incrementSessionPlayCount();
    EXPECT_TRUE(record.playedMark());
    EXPECT_EQ(record.sessionPlayCount(), 5);

    record.setNewAbsolutePath(QStringLiteral("/music/new.mp3"));
    EXPECT_EQ(record.newAbsolutePath(), QStringLiteral("/music/new.mp3"));
    record.setProperties({{QStringLiteral("Beatport"), QStringLiteral("https://example.invalid/t/1")}});
    EXPECT_EQ(record.properties().value(QStringLiteral("Beatport")).toString(),
              QStringLiteral("https://example.invalid/t/1"));
    // Covers everything above: dates, played mark, play count, new path and properties do not mark
    // the record as modified. Code that needs them saved cannot rely on this flag.
    EXPECT_FALSE(record.modified);
}

TEST_F(TrackRecordTest, ALocalDateGivenAsAMomentReadsAsLocalTime)
{
    // The moment is made from a local time and later read as one, so the expected text holds in
    // whatever zone the test runs. The 250 milliseconds show that nothing is rounded to seconds.
    const qint64 moment = QDateTime(QDate(2021, 7, 15), QTime(12, 30, 0, 250)).toMSecsSinceEpoch();
    TrackRecord record;
    record.setLocalDate(F::last_played, moment);
    const QDateTime played = record.lastPlayed();
    EXPECT_EQ(played, QDateTime::fromMSecsSinceEpoch(moment, Qt::LocalTime));
    EXPECT_EQ(played.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(played.toString(Qt::ISODateWithMs), QStringLiteral("2021-07-15T12:30:00.250"));
    EXPECT_EQ(record.lastPlayed(), played);

    // A date set afterwards replaces it as given.
    const QDateTime utc(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // The field first gets a moment and then a UTC date. Had the record kept treating it as a
    // local moment, the time specification would read as local here.
    record.setLocalDate(F::first_seen, moment);
    record.setDate(F::first_seen, utc);
    EXPECT_EQ(record.firstSeen().timeSpec(), Qt::UTC);
}

TEST_F(TrackRecordTest, MetaTypesForQueuedSignals)
{
    // Registering twice must do no harm, as more than one part of a program may ask for it. Queued
    // connections find argument types by the name written in the signal, so the short and the
    // qualified spelling both have to be known.
    registerTrackMetaTypes();
    registerTrackMetaTypes();
    for (const char *name : {"TrackPtr", "dj::dbase::TrackPtr", "TrackList", "dj::dbase::TrackList"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
    EXPECT_EQ(QMetaType::type("TrackList"), qMetaTypeId<TrackList>());

    const TrackList list{TrackPtr::create(), TrackPtr::create()};
    const QVariant variant = QVariant::fromValue(list);
    ASSERT_TRUE(variant.canConvert<QVariantList>());
    int count = 0;
    // Two pointers are equal when they refer to the same record, so this proves the order and that
    // no copies were made. The count is checked afterwards, because a loop over nothing would
    // pass.
    for (const QVariant &item : variant.value<QSequentialIterable>()) {
        EXPECT_EQ(item.value<TrackPtr>(), list.at(count));
        ++count;
    }
    EXPECT_EQ(count, 2);
}

// Several threads change and read one record; run under ThreadSanitizer too.
TEST_F(TrackRecordTest, OneRecordSharedBetweenThreads)
{
    // The reader thread may run before the first write: the artist starts as one of the written ones.
    const TrackPtr record = recordWith({{F::bpm, "120"}, {F::length, "30"}, {F::key, "4"}, {F::artist, "A"}});
    // The record is complete and the loader in place before the first thread starts, so the shared
    // test variables are only read from then on, apart from the atomic call counter.
    record->setValue(F::absolutepath, QStringLiteral("/music/a.mp3"));
    s_stored = QByteArray(8192, '\2');
    s_writer = nullptr;
    TrackRecord::setWaveformLoader(&loadFromTable);
    record->setWaveformStored(true);
    const QStringList artists = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    constexpr int Rounds = 2000;
    // Set when the reader sees a text or a grid that no writer wrote. It is atomic because the
    // reader runs beside the other threads, and it is checked after they have ended.
    std::atomic<bool> torn{false};

    std::vector<std::thread> threads;
    // The only thread that changes artist, danceability and cues. It removes a different cue than
    // it has just set, 4 places on within 0 to 8, so the map keeps growing and shrinking while it
    // is read.
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            record->setValue(F::artist, artists.at(i % 3));
            record->setDanceability(float(i % 7) * 0.3f);
            record->setCue(i % 9, AudioCue());
            record->removeCue((i + 4) % 9);
        }
    });
    // Switches between a grid of three beats and none. The build fills the empty one with 30 * 120
    // / 60 = 60 beats and leaves the other alone, so 0, 3 and 60 are the sizes a reader may see.
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            if (i % 2)
                record->setBeatGrid({0.0, 0.5, 1.0});
            else
                record->setBeatGrid({});
            record->buildBeatGrid(0.0);
            record->setSample(i % 3 == 0);
            record->incrementSessionPlayCount();
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            if (!artists.contains(record->artist()) && record->artist() != QStringLiteral("unknown artist"))
                torn = true;
            const QVector<double> grid = record->beatGrid();
            if (grid.size() != 0 && grid.size() != 3 && grid.size() != 60)
                torn = true;
            // The results are not used. These calls are here to read the same members while the
            // other threads write them, which is what a thread checker needs to find a missing
            // lock.
            record->isAnalysed();
            record->waveform();
            record->absolutePath(true);
            record->cues();
            record->lengthInBeats();
        }
    });
    // Turning the stored mark on and off makes the reader's waveform() go back to the loader at
    // changing moments, while the title guard changes between title writes.
    threads.emplace_back([&] {
        for (int i = 0; i < Rounds; ++i) {
            record->setWaveformStored(i % 5 == 0);
            record->setTitleOverwrite(i % 2 == 0);
            record->setValue(F::title, QString::number(i));
            record->energy();
            record->hasWaveform();
        }
    });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    // One thread counts, so the total has to be exactly 2000; the work of the others on the same
    // record must not lose a step.
    EXPECT_EQ(record->sessionPlayCount(), Rounds);
    // Value and level have to change together. The last round gives 1999 % 7 = 4, a value of about
    // 1.2 and so level 3.
    EXPECT_EQ(record->energy(), common::levelFromValue(record->danceability()));
}

} // namespace
} // namespace dj::dbase
