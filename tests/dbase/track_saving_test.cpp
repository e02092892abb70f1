/*
 * Saves tracks through db()->saveTrack and checks what lands in the SQLite files: inserts,
 * updates, renames, removals, failed writes and renames that race with a save. Tests change a
 * track object, save it, then either read the rows back with plain SQL or reopen the database and
 * compare a freshly loaded track with the saved one. A rename waits on the track as its new
 * absolute path until a save carries it out, so the track object and the rows are checked
 * together. Local and online tracks go to the main file, and tracks on a removable volume go to a
 * file on that volume.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace dj::dbase {
namespace {

// The single-digit month, day, hour, minute and second make missing zero padding show up: the
// stored text has to be 2024-03-05T07:08:09.
const QDateTime Played(QDate(2024, 3, 5), QTime(7, 8, 9));

// The helpers query the database file itself instead of asking the track, so a save that updates
// the object but not its row is caught. A result has one string per row, with the columns joined
// by '|'.
class TrackSaving : public test::SavingTest
{
protected:
    // The columns text goes into the statement as it is, so callers can pass expressions such as
    // typeof(rating) or hex(waveform), while the key is bound as a parameter. With no file given
    // the main file is read. A key without a row gives an empty list.
    QStringList trackRow(const QString &columns, const QString &key, const QString &file = {}) const
    {
        return test::storedRows(file.isEmpty() ? mainFile() : file,
                                QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM tracks WHERE absolutepath = ?"),
                                {key});
    }
    // The rows of the track's key in the tracks, cues and beats tables.
    QStringList rowCounts(const QString &key) const
    {
        // The three subselects give one row even for an unknown key, so a track that is absent
        // reads as "0|0|0" and not as an empty list. The key is bound once for each placeholder.
        return test::storedRows(mainFile(),
                                QStringLiteral("SELECT (SELECT count(*) FROM tracks WHERE absolutepath = ?), "
                                               "(SELECT count(*) FROM trackCues WHERE trackId = ?), "
                                               "(SELECT count(*) FROM trackBeats WHERE trackId = ?)"),
                                {key, key, key});
    }
    // A saved track with a cue and a beat grid, in the music folder unless another is given.
    TrackPtr savedTrack(const QString &name, const QString &folder = {})
    {
        // The cue and the grid are set before the save, so a single save fills all three tables
        // and rowCounts gives "1|1|1". The two beats 0.5 and 1.0 become one beat row, which holds
        // the first position, 0.5.
        const TrackPtr track = folder.isEmpty() ? musicTrack(name) : fileTrack(folder, name);
        track->setCue(1, test::cueAt(1, 10.0));
        track->setBeatGrid({0.5, 1.0});
        db()->saveTrack(track);
        return track;
    }
};

TEST_F(TrackSaving, ANewTrackIsInsertedWithItsValues)
{
    const TrackPtr track = musicTrack(QStringLiteral("a.mp3"));
    track->setValue(TrackField::title, QStringLiteral("Song"));
    track->setValue(TrackField::artist, QStringLiteral("Someone"));
    track->setValue(TrackField::bpm, QStringLiteral("128.5"));
    track->setValue(TrackField::key, QStringLiteral("5"));
    track->setValue(TrackField::rating, QStringLiteral("3"));
    track->setDate(TrackField::first_played, Played);
    // -3.5, like the danceability 0.5 below, is an exact binary fraction, so the float turns into
    // the same short text with no rounding digits.
    track->maxValGain = -3.5f;
    track->tagsRead = true;
    track->setDanceability(0.5f);
    // The length is passed explicitly, so the array holds exactly the two bytes that hex() shows
    // as 0102.
    track->setWaveform(QByteArray("\x01\x02", 2));
    track->setProperties({{QStringLiteral("Big Store"), QStringLiteral("https://shop.example.invalid/a")}});
    db()->saveTrack(track);

    EXPECT_TRUE(track->isStoredInDatabase());
    // The file type and file name were not set in this test; they have to match the file the track
    // was made from. The stores text ends with a space because each name and link is followed by
    // one.
    EXPECT_EQ(trackRow(QStringLiteral("title, artist, bpm, key, rating, first_played, max_val_gain, tags_read, "
                                      "danceability, stores, hex(waveform), filetype, filename"),
                       track->absolutePath()),
              QStringList{QStringLiteral("Song|Someone|128.5|5|3|2024-03-05T07:08:09|-3.5|1|0.5|Big Store "
                                         "https://shop.example.invalid/a |0102|mp3|a.mp3")});
}

// A track never measured is stored without a tempo, inserted or updated,
// and comes back from the loader without one.
TEST_F(TrackSaving, ATrackWithoutATempoIsStoredWithoutOne)
{
    // An empty text, a zero, a negative number and a word: all four count as no tempo and must
    // become NULL, not 0 or text.
    const char *const unknown[] = {"", "0", "-5", "fast"};
    QStringList paths;
    for (const char *text : unknown) {
        // The list grows at the end of each round, so the files are named untimed0.mp3 to
        // untimed3.mp3 and each text gets a row of its own.
        const TrackPtr track = musicTrack(QStringLiteral("untimed%1.mp3").arg(paths.size()));
        track->setValue(TrackField::bpm, QLatin1String(text));
        db()->saveTrack(track);
        EXPECT_EQ(trackRow(QStringLiteral("bpm IS NULL"), track->absolutePath()), QStringList{QStringLiteral("1")})
            << "inserted with " << text;
        // The first save inserted the row, so this change makes the second save take the update
        // path, with the tempo still unknown.
        track->setValue(TrackField::title, QStringLiteral("Again"));
        db()->saveTrack(track);
        EXPECT_EQ(trackRow(QStringLiteral("bpm IS NULL"), track->absolutePath()), QStringList{QStringLiteral("1")})
            << "updated with " << text;
        paths.append(track->absolutePath());
    }
    reopen();
    for (const QString &path : paths) {
        const TrackPtr loaded = db()->getTrack(path);
        // A missing track ends the test here, before the null pointer would be used below.
        ASSERT_TRUE(loaded) << path.toStdString();
        EXPECT_EQ(loaded->value(TrackField::bpm), QString());
        EXPECT_TRUE(loaded->beatGrid().isEmpty()) << "no grid is laid out from no tempo";
    }
}

TEST_F(TrackSaving, AnUpdateWritesRatingAndPlayCountAsNumbersAndKeepsTypeSizeAndFirstSeen)
{
    const TrackPtr track = musicTrack(QStringLiteral("b.mp3"));
    db()->saveTrack(track);
    // Taken from the row after the insert, because the size and the first-seen date depend on the
    // file and the moment of the run.
    const QStringList kept = trackRow(QStringLiteral("filetype, filesize, first_seen"), track->absolutePath());

    track->setValue(TrackField::title, QStringLiteral("New title"));
    // The type, the size and the first-seen date get values that differ from the stored ones, so
    // an update that wrote any of them would change the row compared with kept.
    track->setValue(TrackField::filetype, QStringLiteral("wav"));
    track->setValue(TrackField::filesize, QStringLiteral("999"));
    track->setDate(TrackField::first_seen, Played);
    track->setValue(TrackField::rating, QStringLiteral("4"));
    track->setValue(TrackField::playcount, QStringLiteral("7"));
    db()->saveTrack(track);

    EXPECT_EQ(trackRow(QStringLiteral("filetype, filesize, first_seen"), track->absolutePath()), kept);
    // The rating and play count were set as text. SQLite can keep text in a column meant for
    // numbers, so typeof is checked as well as the value.
    EXPECT_EQ(trackRow(QStringLiteral("title, rating, typeof(rating), playcount, typeof(playcount)"),
                       track->absolutePath()),
              QStringList{QStringLiteral("New title|4|integer|7|integer")});
}

TEST_F(TrackSaving, StoresAndDatesAreWrittenAsTheLoaderReadsThem)
{
    // Each property is written as name, space, value, space. A QMap is walked in key order, so b=2
    // and a=1 given in that order come out as "a 1 b 2 ".
    const struct
    {
        QMap<QString, QVariant> properties;
        const char *text;
    } cases[] = {
        {{}, ""},
        {{{QStringLiteral("SoundCloud Store"), QStringLiteral("L")}}, "SoundCloud Store L "},
        {{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}}, "a 1 b 2 "},
    };
    for (const auto &c : cases) {
        const auto track = TrackPtr::create();
        track->setProperties(c.properties);
        EXPECT_EQ(db()->storesText(track), QLatin1String(c.text));
    }
    // An invalid date gives an empty text, not some placeholder date.
    EXPECT_EQ(dateText(QDateTime()), QString());
    EXPECT_EQ(dateText(Played), QStringLiteral("2024-03-05T07:08:09"));
}

TEST_F(TrackSaving, RecordsThatAreNeverWritten)
{
    // The tracks are built by functions called inside the loop, so each case makes and removes its
    // files just before its own save. A null log means that no message is looked for, not that
    // none may be written.
    const struct
    {
        const char *name;
        std::function<TrackPtr()> make;
        const char *log;
    } cases[] = {
        {"empty path", [] { return TrackPtr::create(); }, nullptr},
        {"sample pack list", [this] { return musicTrack(QStringLiteral("pack.xml")); }, nullptr},
        {"sample pack list in upper case", [this] { return musicTrack(QStringLiteral("pack2.XML")); }, nullptr},
        {"missing file",
         [this] {
             // The track is made from a real file that is then deleted, so it has a complete path
             // and fails just because the file is gone.
             const TrackPtr track = musicTrack(QStringLiteral("gone.mp3"));
             QFile::remove(track->absolutePath());
             return track;
         },
         "File not found "},
        {"missing file with a missing new path",
         [this] {
             const TrackPtr track = musicTrack(QStringLiteral("gone2.mp3"));
             QFile::remove(track->absolutePath());
             // No file is created at the new path either, so the pending rename offers no file
             // that could be saved in place of the missing one.
             track->setNewAbsolutePath(home().path(QStringLiteral("Music/elsewhere.mp3")));
             return track;
         },
         "File not found "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The capture starts before the track is made and saved, so it holds the messages of this
        // case.
        test::LogCapture log;
        const TrackPtr track = c.make();
        db()->saveTrack(track);
        EXPECT_FALSE(track->isStoredInDatabase());
        // The count covers the whole table, so a row written under some other key would be noticed
        // too.
        EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT count(*) FROM tracks")), QStringList{"0"});
        if (c.log) {
            EXPECT_FALSE(log.linesStartingWith(QLatin1String(c.log)).isEmpty());
        }
    }
}

TEST_F(TrackSaving, OnlineTracksAreInsertedWithTheirServiceWords)
{
    const struct
    {
        const char *locator;
        const char *row;
    } cases[] = {
        {"SOUNDCLOUD://123456", "ONLINE|ONLINE|SOUNDCLOUD_FILE|SOUNDCLOUD|"},
        {"TIDAL://77", "ONLINE|ONLINE|TIDAL_FILE|TIDAL|"},
        {"BEATPORT://9", "ONLINE|ONLINE|BEATPORT_FILE|BEATPORT|"},
        {"BEATSOURCE://8", "ONLINE|ONLINE|BEATSOURCE_FILE|BEATSOURCE|"},
        {"QOBUZ~1234", "ONLINE|ONLINE|QOBUZ_FILE|QOBUZ|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locator);
        // No file exists for such a locator, and yet the track is stored, unlike a local track
        // whose file is missing.
        const auto track = TrackPtr::create();
        track->setValue(TrackField::absolutepath, QLatin1String(c.locator));
        // A size is set on purpose: the empty last column of the expected rows shows that it is
        // not stored for online tracks.
        track->setValue(TrackField::filesize, QStringLiteral("1234"));
        db()->saveTrack(track);
        EXPECT_TRUE(track->isStoredInDatabase());
        EXPECT_EQ(trackRow(QStringLiteral("drive, filepath, filename, filetype, filesize"), QLatin1String(c.locator)),
                  QStringList{QLatin1String(c.row)});
    }
}

TEST_F(TrackSaving, ARenameMovesRowCuesAndBeatsOverTheRowsAtTheNewPath)
{
    // The two tracks differ in cue number (1 and 3) and first beat (0.5 and 0.25), so the rows
    // left at the end tell whose data survived.
    const TrackPtr moved = savedTrack(QStringLiteral("old.mp3"));
    const TrackPtr earlier = musicTrack(QStringLiteral("new.mp3"));
    earlier->setCue(3, test::cueAt(3, 30.0));
    earlier->setBeatGrid({0.25});
    db()->saveTrack(earlier);
    const QString oldPath = moved->absolutePath();
    const QString newPath = earlier->absolutePath();

    // The title changes in the same save as the path, so one save has to write both the move and
    // the new value.
    moved->setValue(TrackField::title, QStringLiteral("Moved"));
    moved->setNewAbsolutePath(newPath);
    db()->saveTrack(moved);

    // Once the move is stored the track takes the new path as its own and the pending one is
    // cleared; otherwise the next save would try the move again.
    EXPECT_EQ(moved->absolutePath(), newPath);
    EXPECT_TRUE(moved->newAbsolutePath().isEmpty());
    // Read without a condition on the key, so a leftover row of either track would appear as an
    // extra entry.
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT absolutepath, title FROM tracks")),
              QStringList{newPath + QStringLiteral("|Moved")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT trackId, cuenumber FROM trackCues")),
              QStringList{newPath + QStringLiteral("|1")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT trackId, beatpos FROM trackBeats")),
              QStringList{newPath + QStringLiteral("|0.5")});
    EXPECT_EQ(rowCounts(oldPath), QStringList{"0|0|0"});
}

TEST_F(TrackSaving, ARenameOntoItsOwnPathKeepsItsRows)
{
    const TrackPtr track = savedTrack(QStringLiteral("same.mp3"));
    // A rename deletes the rows at the target to make room. Here target and source are the same,
    // so that deletion would take the track's own row, cue and beat.
    track->setNewAbsolutePath(track->absolutePath());
    db()->saveTrack(track);
    EXPECT_TRUE(track->newAbsolutePath().isEmpty());
    EXPECT_EQ(rowCounts(track->absolutePath()), QStringList{"1|1|1"});
}

TEST_F(TrackSaving, ATrackMovedBeforeItsFirstSaveIsInsertedWhereItsFileIsNow)
{
    const TrackPtr track = musicTrack(QStringLiteral("first.mp3"));
    track->setCue(2, test::cueAt(2, 3.0));
    track->setBeatGrid({0.25});
    const QString from = track->absolutePath();
    const QString to = home().path(QStringLiteral("Music/moved.mp3"));
    // The file is moved on disk before the track is told, and no row exists yet under either path.
    // The first save therefore has to insert the row, cue and beat under the new path and leave
    // nothing at the old one.
    ASSERT_TRUE(QFile::rename(from, to));
    track->moveTo(QFileInfo(to));
    db()->saveTrack(track);
    EXPECT_EQ(track->absolutePath(), to);
    EXPECT_EQ(rowCounts(to), QStringList{"1|1|1"});
    EXPECT_EQ(rowCounts(from), QStringList{"0|0|0"});
    EXPECT_EQ(trackRow(QStringLiteral("filename"), to), QStringList{"moved.mp3"});
}

TEST_F(TrackSaving, TextsOfAnyContentComeBackAsTheyWereSaved)
{
    const struct
    {
        const char *what;
        TrackField field;
        QString text;
        // Left null when the text must come back unchanged. The null check below separates that
        // from an expected text.
        QString loaded;
    } cases[] = {
        {"quotes and SQL", TrackField::title, QStringLiteral("It's \"x\"'); DROP TABLE tracks; --"), {}},
        {"NUL inside", TrackField::artist, QStringLiteral("before") + QChar(0) + QStringLiteral("after"), {}},
        {"1 MB", TrackField::comment, QString(1 << 20, QLatin1Char('m')), {}},
        {"invalid UTF-8", TrackField::album, QString::fromUtf8("caf\xc3 \xff\xfe"), {}},
        {"lone surrogate", TrackField::genre, QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"),
         QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")},
    };
    // Each case uses a different field, so one track and one save cover all of them. The invalid
    // UTF-8 already holds U+FFFD after fromUtf8 and comes back as it is. A lone surrogate has no
    // UTF-8 form, so it is replaced by U+FFFD on the way through the file.
    const TrackPtr track = musicTrack(QStringLiteral("texts.mp3"));
    for (const auto &c : cases)
        track->setValue(c.field, c.text);
    db()->saveTrack(track);
    reopen();
    const TrackPtr loaded = db()->getTrack(track->absolutePath());
    ASSERT_TRUE(loaded);
    for (const auto &c : cases)
        EXPECT_EQ(loaded->value(c.field), c.loaded.isNull() ? c.text : c.loaded) << c.what;
}

TEST_F(TrackSaving, AFailedInsertOrMoveIsDoneByTheNextSave)
{
    // Makes SQLite itself reject the given kind of statement on tracks, which gives a real write
    // error with an intact file. The trigger has a fixed name, so allow() has to drop it before
    // refuse() can be called again.
    const auto refuse = [this](const char *statement) {
        test::storedRows(mainFile(), QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON tracks BEGIN "
                                                    "SELECT RAISE(ABORT, 'refused'); END")
                                         .arg(QLatin1String(statement)));
    };
    const auto allow = [this] { test::storedRows(mainFile(), QStringLiteral("DROP TRIGGER refuse")); };

    const TrackPtr moved = savedTrack(QStringLiteral("from.mp3"));
    const QString from = moved->absolutePath();
    // This track is made but not saved, so the target has a file and no rows, and the move has
    // nothing to displace.
    const QString to = musicTrack(QStringLiteral("to.mp3"))->absolutePath();
    moved->setNewAbsolutePath(to);
    refuse("UPDATE");
    {
        test::LogCapture log;
        db()->saveTrack(moved);
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("updateQuery errors")).isEmpty());
    }
    // After the failure the track keeps its old path and the pending new one, and all three tables
    // still hold the old key. No part of the move may stay behind, or the retry would start from
    // split rows.
    EXPECT_EQ(moved->absolutePath(), from);
    EXPECT_EQ(moved->newAbsolutePath(), to);
    EXPECT_EQ(rowCounts(from), QStringList{"1|1|1"});
    allow();
    // The new path is not set again: the rename kept on the track is enough for this save to
    // finish the move.
    db()->saveTrack(moved);
    EXPECT_EQ(moved->absolutePath(), to);
    EXPECT_EQ(rowCounts(from), QStringList{"0|0|0"});
    EXPECT_EQ(rowCounts(to), QStringList{"1|1|1"});

    const TrackPtr late = musicTrack(QStringLiteral("late.mp3"));
    refuse("INSERT");
    {
        test::LogCapture log;
        db()->saveTrack(late);
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Unable to insert database entry for file")).isEmpty());
    }
    // Had the flag been set despite the failed insert, the next save could take the track for a
    // stored one and update a row that does not exist.
    EXPECT_FALSE(late->isStoredInDatabase());
    allow();
    db()->saveTrack(late);
    EXPECT_TRUE(late->isStoredInDatabase());
    EXPECT_EQ(trackRow(QStringLiteral("count(*)"), late->absolutePath()), QStringList{"1"});
}

TEST_F(TrackSaving, ARemovedTrackLosesItsRowsWhetherItsFileIsThereOrNot)
{
    // A save normally skips a track whose file is missing. A removal has to get past that check,
    // or the rows of deleted files would stay for good.
    for (const bool fileGone : {false, true}) {
        SCOPED_TRACE(fileGone ? "file gone" : "file there");
        const TrackPtr track = savedTrack(fileGone ? QStringLiteral("gone.mp3") : QStringLiteral("there.mp3"));
        // Shows that the rows exist first; otherwise the zero counts after the removal would prove
        // nothing.
        ASSERT_EQ(rowCounts(track->absolutePath()), QStringList{"1|1|1"});
        track->removed = true;
        if (fileGone)
            QFile::remove(track->absolutePath());
        db()->saveTrack(track);
        EXPECT_EQ(rowCounts(track->absolutePath()), QStringList{"0|0|0"});
    }
    // This track has a file and a cue but no row yet. Being marked as removed has to keep the save
    // from inserting it.
    const TrackPtr never = musicTrack(QStringLiteral("never.mp3"));
    never->setCue(1, test::cueAt(1, 1.0));
    never->removed = true;
    db()->saveTrack(never);
    EXPECT_FALSE(never->isStoredInDatabase());
    EXPECT_EQ(rowCounts(never->absolutePath()), QStringList{"0|0|0"});
}

TEST_F(TrackSaving, ATrackOnARemovableVolumeIsStoredThereRelativeToItsRoot)
{
    const QString root = removableVolume();
    // The root ends with a separator, which is why names are appended to it directly.
    const QString driveFile = root + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    const TrackPtr track = savedTrack(QStringLiteral("a.mp3"), root + QStringLiteral("Music"));
    EXPECT_TRUE(track->isStoredInDatabase());
    // '#' takes the place of the volume's root, so <root>Music/a.mp3 is stored as #Music/a.mp3 and
    // the row does not depend on where the volume is mounted.
    EXPECT_EQ(test::storedRows(driveFile, QStringLiteral("SELECT absolutepath, filepath, drive FROM tracks")),
              QStringList{QStringLiteral("#Music/a.mp3|#Music|#")});
    // UNION ALL keeps equal rows, so the same key from the cue and the beat table gives two
    // entries; a plain UNION would merge them.
    EXPECT_EQ(test::storedRows(driveFile, QStringLiteral("SELECT trackId FROM trackCues UNION ALL "
                                                         "SELECT trackId FROM trackBeats")),
              (QStringList{QStringLiteral("#Music/a.mp3"), QStringLiteral("#Music/a.mp3")}));
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT count(*) FROM tracks")), QStringList{"0"});
    // Passing false keeps the lookup from opening the connection itself, so the result tells
    // whether the save left the volume's file open.
    EXPECT_FALSE(QSqlDatabase::database(db()->connectionName(driveFile), false).isOpen());
}

TEST_F(TrackSaving, ASavedTrackComesBackFromTheLoaderAsItWasSaved)
{
    const QString root = removableVolume();
    // The same file name is used in the music folder and on the volume, so both key forms, the
    // full path and the one relative to the root, go through the same checks.
    const TrackPtr tracks[] = {musicTrack(QStringLiteral("round.mp3")),
                               fileTrack(root + QStringLiteral("Music"), QStringLiteral("round.mp3"))};
    for (const TrackPtr &track : tracks) {
        track->setValue(TrackField::title, QStringLiteral("Title"));
        track->setValue(TrackField::artist, QStringLiteral("Artist"));
        track->setValue(TrackField::album, QStringLiteral("Album"));
        track->setValue(TrackField::bpm, QStringLiteral("124"));
        track->setValue(TrackField::key, QStringLiteral("7"));
        track->setValue(TrackField::length, QStringLiteral("185.5"));
        track->setValue(TrackField::year, QStringLiteral("1999"));
        track->setDate(TrackField::first_played, Played);
        track->setDate(TrackField::last_played, Played.addDays(3));
        track->maxValGain = -2.25f;
        track->tagsRead = true;
        track->setDanceability(0.75f);
        track->setWaveform(QByteArray(8192, '\x07'));
        track->setProperties({{QStringLiteral("Shop"), QStringLiteral("https://shop.example.invalid/t")}});
        track->setBeatGrid({0.125});
        track->timeSignature = 3;
        AudioCue loop = test::cueAt(1000, 64.0, QStringLiteral("Phrase"));
        loop.loopLength = 8.0f;
        loop.type = 2;
        // The map keys equal the cue numbers, which the comparison below relies on. Number 1000
        // covers a cue far outside the low numbers, with a loop length and a type of its own.
        track->setCues({{0, test::cueAt(0, 0.125)}, {1, test::cueAt(1, 32.5, QStringLiteral("Drop"))}, {1000, loop}});
        db()->saveTrack(track);
    }
    reopen();

    for (const TrackPtr &saved : tracks) {
        SCOPED_TRACE(saved->absolutePath().toStdString());
        const TrackPtr loaded = db()->getTrack(saved->absolutePath());
        ASSERT_TRUE(loaded);
        for (const TrackField field :
             {TrackField::title, TrackField::artist, TrackField::album, TrackField::bpm, TrackField::key,
              TrackField::length, TrackField::year, TrackField::drive, TrackField::filepath, TrackField::filename,
              TrackField::absolutepath, TrackField::filetype, TrackField::filesize, TrackField::energy})
            EXPECT_EQ(loaded->value(field), saved->value(field)) << int(field);
        // Dates are compared in their stored text form, which ends at whole seconds; a file date
        // with milliseconds would not compare equal as a QDateTime.
        for (const TrackField field :
             {TrackField::filedate, TrackField::first_played, TrackField::last_played, TrackField::first_seen})
            EXPECT_EQ(dateText(loaded->date(field)), dateText(saved->date(field))) << int(field);
        EXPECT_EQ(loaded->maxValGain.load(), saved->maxValGain.load());
        EXPECT_TRUE(loaded->tagsRead);
        EXPECT_EQ(loaded->danceability(), saved->danceability());
        EXPECT_EQ(loaded->properties(), saved->properties());
        EXPECT_EQ(loaded->waveform(), saved->waveform());
        EXPECT_EQ(loaded->beatGrid(), saved->beatGrid());
        EXPECT_EQ(loaded->timeSignature, 3);
        const QMap<int, AudioCue> cues = loaded->cues();
        // Checked first because operator[] on a const QMap gives a default cue for an absent key,
        // which would turn one missing cue into several confusing mismatches.
        ASSERT_EQ(cues.keys(), saved->cues().keys());
        for (const AudioCue &cue : saved->cues()) {
            EXPECT_EQ(cues[cue.number].name, cue.name);
            EXPECT_EQ(cues[cue.number].position, cue.position);
            EXPECT_EQ(cues[cue.number].loopLength, cue.loopLength);
            EXPECT_EQ(cues[cue.number].type, cue.type);
        }
    }
}

TEST_F(TrackSaving, AStoredWaveformThatWasNeverReadIsKept)
{
    const TrackPtr track = musicTrack(QStringLiteral("wave.mp3"));
    track->setWaveform(QByteArrayLiteral("abc"));
    db()->saveTrack(track);
    reopen();

    const TrackPtr loaded = db()->getTrack(track->absolutePath());
    ASSERT_TRUE(loaded);
    // The point of the test: the loaded track does not hold its waveform in memory. If it did, the
    // save could simply write the bytes back.
    ASSERT_FALSE(loaded->isWaveformResident());
    loaded->setValue(TrackField::title, QStringLiteral("Changed"));
    // Here an absent waveform means not loaded, not empty, so the save has to leave the stored
    // bytes alone while it updates the title.
    db()->saveTrack(loaded);
    EXPECT_EQ(trackRow(QStringLiteral("title, waveform"), track->absolutePath()),
              QStringList{QStringLiteral("Changed|abc")});
}

TEST_F(TrackSaving, NothingIsWrittenIntoAnUnwritableMainFileWhileVolumesStillAreWritten)
{
    const QString root = removableVolume();
    const struct
    {
        const char *name;
        // Damages the main file. It is run from within reopen, so the database object meets the
        // damaged file when it opens again.
        std::function<void(const QString &file)> spoil;
    } cases[] = {
        {"not a database", [](const QString &file) { test::writeFile(file, QByteArray(4096, 'q')); }},
        {"written by a newer version",
         [](const QString &file) {
             test::storedRows(file, QStringLiteral("UPDATE tblAdmin SET keyval = '9.999' WHERE key = 'DB_VERSION'"));
         }},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first reopen removes the file spoiled by the case before, so a fresh one is created;
        // the second spoils that one. The version case needs this, as its UPDATE requires a valid
        // tblAdmin table.
        reopen([this] { QFile::remove(mainFile()); });
        reopen([this, &c] { c.spoil(mainFile()); });
        ASSERT_FALSE(db()->isMainDatabaseWritable());
        // The whole file is compared byte by byte, so a write to any table, or an attempt to
        // repair the file, would be noticed.
        const QByteArray before = test::readFile(mainFile());
        // The volume's file lives on through both cases, so kept1.wav and kept2.wav give each case
        // a new track there.
        const QString name = QStringLiteral("kept%1.wav").arg(++n);

        test::LogCapture log;
        const TrackPtr track = musicTrack(name);
        db()->saveTrack(track);
        db()->addSample(track->absolutePath());
        db()->addRecording(track->absolutePath());
        EXPECT_FALSE(track->isStoredInDatabase());
        EXPECT_EQ(test::readFile(mainFile()), before);
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Library file not writable")).isEmpty());

        // Saved while the main file is still unwritable: the block applies to that file alone, not
        // to saving as a whole.
        const TrackPtr onVolume = fileTrack(root + QStringLiteral("Music"), name);
        db()->saveTrack(onVolume);
        EXPECT_TRUE(onVolume->isStoredInDatabase());
    }
}

TEST_F(TrackSaving, EachRenameRacingSavesOnAnotherThreadIsCarriedOut)
{
    const TrackPtr track = savedTrack(QStringLiteral("name0.mp3"));
    // With four paths and the loop starting at 1, the targets run name1, name2, name3, name0 and
    // so on. Each differs from the current path, so the wait below cannot end before a move has
    // happened.
    QStringList names{track->absolutePath()};
    for (int i = 1; i < 4; ++i)
        names.append(musicTrack(QStringLiteral("name%1.mp3").arg(i))->absolutePath());
    std::atomic<bool> renaming{true};
    std::thread saver([&] {
        while (renaming)
            db()->saveTrack(track);
    });
    // Each rename comes while the saver is in the middle of a save, and must be
    // carried out by one of the saves after it.
    constexpr int Renames = 300;
    // Declared outside the loop and raised together with i, so leaving by break does not count the
    // rename that failed.
    int done = 0;
    for (int i = 1; i <= Renames; ++i, ++done) {
        const QString name = names.at(i % names.size());
        track->setNewAbsolutePath(name);
        QElapsedTimer waited;
        waited.start();
        // The wait is limited, so a lost rename ends in a failed check and not in an endless loop.
        while (track->absolutePath() != name && waited.elapsed() < test::patienceMs())
            std::this_thread::yield();
        // The path is compared again instead of the time, so a rename carried out just as the time
        // ran out still counts.
        if (track->absolutePath() != name)
            break;
    }
    // The saver has to be stopped and joined before the checks: they need a track that is no
    // longer being saved, and destroying a thread that is still joinable ends the program.
    renaming = false;
    saver.join();
    EXPECT_EQ(done, Renames) << "a rename was dropped";

    const QString last = track->absolutePath();
    EXPECT_TRUE(track->newAbsolutePath().isEmpty());
    // After all the moves a single row is left, so none of them left a copy under an earlier name.
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT absolutepath FROM tracks")), QStringList{last});
    EXPECT_EQ(rowCounts(last), QStringList{"1|1|1"});
}

TEST_F(TrackSaving, ARenameQueuedWhileAnotherRenamesSaveIsInFlightIsKeptForTheNextSave)
{
    // The first rename's save is written but not yet committed when the next
    // rename comes: its commit moves the record to the first new path, and
    // the next save carries the queued rename out.
    const struct
    {
        const char *what;
        // In the second case the queued path equals the one the track still has before the commit.
        // A rename dropped for matching the current path would be lost here.
        const char *queued;
    } cases[] = {{"on to another path", "third.mp3"}, {"back to the path before", "first.mp3"}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        // Each case in a folder of its own.
        const QString folder = home().path(QLatin1String(test.what));
        const TrackPtr track = savedTrack(QStringLiteral("first.mp3"), folder);
        const QString second = fileTrack(folder, QStringLiteral("second.mp3"))->absolutePath();
        const QString queued = folder + QLatin1Char('/') + QLatin1String(test.queued);
        // The queued path needs a file, since a save skips a track whose file is missing. The loop
        // variable named test does not get in the way, because lookup before :: ignores variables.
        test::writeFile(queued, "x");
        track->setNewAbsolutePath(second);
        // The batch holds the commit back, so the second rename falls between write and commit on
        // every run, with no threads or timing involved.
        db()->beginWriteBatch();
        db()->saveTrack(track);
        track->setNewAbsolutePath(queued);
        db()->commitWriteBatch();
        EXPECT_EQ(track->absolutePath(), second);
        // The commit may clear just the rename it wrote. Clearing whatever is pending at that
        // moment would throw away the one queued in between.
        EXPECT_EQ(track->newAbsolutePath(), queued) << "the queued rename was dropped";

        db()->saveTrack(track);
        EXPECT_EQ(track->absolutePath(), queued);
        EXPECT_TRUE(track->newAbsolutePath().isEmpty());
        EXPECT_EQ(rowCounts(queued), QStringList{"1|1|1"});
        EXPECT_EQ(rowCounts(second), QStringList{"0|0|0"});
    }
}

} // namespace
} // namespace dj::dbase
