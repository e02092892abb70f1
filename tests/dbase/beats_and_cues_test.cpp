/*
 * Checks how beat grids and cues pass between track records and the trackBeats and trackCues
 * tables, in both directions. The saving tests change a record, call saveTrack and compare the raw
 * rows, so what earlier saves left behind shows too. The reading tests insert raw rows first, put
 * a record into the cache and then let the readers fill it. The last one reads from the database
 * file of a removable volume, where the stored ids begin with '#' and are relative to the volume's
 * root.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/log_capture.h"

#include <functional>
#include <limits>

namespace dj::dbase {
namespace {

class BeatsAndCues : public test::SavingTest
{
protected:
    // A cached record of a path that needs no file: the readers only fill records.
    TrackPtr cachedTrack(const QString &path)
    {
        auto track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, path);
        // readBeats and readCues get only a path or stored id, so a test sees their result only
        // through a record cached beforehand.
        db()->addTrackToCache(path, track);
        return track;
    }
    // Each row comes back as its columns joined by '|': cue 1 named "a" at 1.0 without a loop
    // reads "1|a|1|0|4". Sorting by cue number keeps the comparison independent of the order of
    // insertion.
    QStringList cueRows(const TrackPtr &track) const
    {
        return test::storedRows(mainFile(),
                                QStringLiteral("SELECT cuenumber, cuename, cuepos, loopLength, cueColor FROM trackCues "
                                               "WHERE trackId = ? ORDER BY cuenumber"),
                                {track->absolutePath()});
    }
};

TEST_F(BeatsAndCues, TheBeatRowFollowsTheFirstBeatAndKeepsTheTimeSignatureOfItsInsert)
{
    // The steps run in this order on one track, each starting from the row the previous one left.
    // Step three moves the beat to 0.75 but still expects signature 4, not the record's 3, and the
    // empty grid of step four leaves that row in place.
    const struct
    {
        QVector<double> grid;
        int timeSignature;
        QStringList row;
    } steps[] = {
        {{}, -1, {}},
        {{0.5, 1.0}, 4, {QStringLiteral("0.5|4")}},
        {{0.75, 1.25}, 3, {QStringLiteral("0.75|4")}},
        {{}, 3, {QStringLiteral("0.75|4")}},
    };
    const TrackPtr track = musicTrack(QStringLiteral("beats.mp3"));
    for (const auto &step : steps) {
        track->setBeatGrid(step.grid);
        track->timeSignature = step.timeSignature;
        db()->saveTrack(track);
        // Without a WHERE clause this also fails if a save adds a second row instead of changing
        // the first.
        EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT beatpos, timesignature FROM trackBeats")),
                  step.row);
    }
}

TEST_F(BeatsAndCues, ACueWithoutAFinitePositionLeavesTheStoredCueAsItIs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TrackPtr track = musicTrack(QStringLiteral("cues.mp3"));
    track->setCue(1, test::cueAt(1, 2.5));
    db()->saveTrack(track);
    // Cue 1 already has a row, which must stay at 2.5; cue 2 has none and must not get one.
    track->setCue(1, test::cueAt(1, nan));
    track->setCue(2, test::cueAt(2, std::numeric_limits<double>::infinity()));
    db()->saveTrack(track);
    EXPECT_EQ(cueRows(track), QStringList{QStringLiteral("1||2.5|0|4")});
}

TEST_F(BeatsAndCues, CueRowsFollowTheCueMapAndUnchangedRowsAreNotWritten)
{
    // Every UPDATE of a cue row leaves its number here.
    test::storedRows(mainFile(), QStringLiteral("CREATE TABLE cueUpdates(cuenumber INTEGER)"));
    // The trigger fires on UPDATE alone, so cues added or deleted by a save leave no entry in the
    // log.
    test::storedRows(mainFile(), QStringLiteral("CREATE TRIGGER cueUpdated AFTER UPDATE ON trackCues BEGIN "
                                                "INSERT INTO cueUpdates VALUES (new.cuenumber); END"));
    AudioCue loop = test::cueAt(4, 4.0);
    loop.loopLength = 8.0f;
    loop.type = 2;
    const AudioCue a = test::cueAt(1, 1.0, QStringLiteral("a"));
    const struct
    {
        const char *name;
        QMap<int, AudioCue> stored;
        QMap<int, AudioCue> changed;
        QStringList rows;
        QStringList updated;
    } cases[] = {
        {"one deleted, one added, one kept",
         {{1, a}, {2, test::cueAt(2, 2.0, QStringLiteral("b"))}},
         {{1, a}, {3, test::cueAt(3, 3.0, QStringLiteral("c"))}},
         {QStringLiteral("1|a|1|0|4"), QStringLiteral("3|c|3|0|4")},
         {}},
        {"the only cue replaced by another", {{5, test::cueAt(5, 5.0)}}, {{1, test::cueAt(1, 1.5)}},
         {QStringLiteral("1||1.5|0|4")}, {}},
        {"map emptied", {{1, a}, {2, a}}, {}, {}, {}},
        {"moved and renamed", {{1, a}}, {{1, test::cueAt(1, 1.25, QStringLiteral("b"))}},
         {QStringLiteral("1|b|1.25|0|4")}, {QStringLiteral("1")}},
        {"a saved loop", {{4, test::cueAt(4, 4.0)}}, {{4, loop}}, {QStringLiteral("4||4|8|2")}, {QStringLiteral("4")}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new file name per case keeps the rows of earlier cases out of cueRows, which selects
        // by path.
        const TrackPtr track = musicTrack(QStringLiteral("cues%1.mp3").arg(++n));
        track->setCues(c.stored);
        db()->saveTrack(track);
        // Clears what earlier cases and the first save logged, so only the second save is judged.
        test::storedRows(mainFile(), QStringLiteral("DELETE FROM cueUpdates"));
        track->setCues(c.changed);
        db()->saveTrack(track);
        EXPECT_EQ(cueRows(track), c.rows);
        EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT cuenumber FROM cueUpdates")), c.updated);
    }
}

TEST_F(BeatsAndCues, ReadersFindRowsOfEitherSeparatorAndDropCueNumbersARecordDoesNotKeep)
{
    const struct
    {
        const char *name;
        // Both forms are called alike: the first looks up one path, the second goes through the
        // tables with a map from id to record.
        std::function<void(VPlaylistDatabase *db, QSqlDatabase connection, const TrackPtr &track)> read;
    } readers[] = {
        {"one track",
         [](VPlaylistDatabase *db, QSqlDatabase connection, const TrackPtr &track) {
             db->readBeats(connection, track->absolutePath());
             db->readCues(connection, track->absolutePath());
         }},
        {"whole database",
         [](VPlaylistDatabase *db, QSqlDatabase connection, const TrackPtr &track) {
             db->readAllBeatsAndCues(connection, {{track->absolutePath(), track}});
         }},
    };
    int n = 0;
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.name);
        const QString path = QStringLiteral("/music/set%1/a.mp3").arg(++n);
        // The rows are stored as "\music\set1\a.mp3" while the record and the lookup use
        // "/music/set1/a.mp3". The replacement works on a copy because replace changes its string
        // in place.
        const QString backslashed = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
        test::storedRows(mainFile(), QStringLiteral("INSERT INTO trackBeats (trackId, beatpos, timesignature) "
                                                    "VALUES (?, 0.5, 3)"),
                         {backslashed});
        test::storedRows(mainFile(), QStringLiteral("INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos, "
                                                    "loopLength, cueColor) VALUES (?, 'hot', 1, 12.5, 0, 5), "
                                                    "(?, 'odd', 20, 3.0, 0, 4)"),
                         {backslashed, backslashed});
        const TrackPtr track = cachedTrack(path);
        reader.read(db(), db()->mainConnection(), track);

        EXPECT_EQ(track->beatGrid(), QVector<double>{0.5});
        EXPECT_EQ(track->timeSignature, 3);
        const QMap<int, AudioCue> cues = track->cues();
        // Cue number 20 was stored as well but must not reach the record.
        ASSERT_EQ(cues.keys(), QList<int>{1});
        EXPECT_EQ(cues[1].name, QStringLiteral("hot"));
        EXPECT_EQ(cues[1].position, 12.5);
        EXPECT_EQ(cues[1].type, 5);
        // The cue carries the record's path with forward slashes, not the spelling of the stored
        // row.
        EXPECT_EQ(cues[1].path, path);
    }
}

TEST_F(BeatsAndCues, AVolumeRowIsReadUnderTheVolumeRootAndOneLeavingItIsSkipped)
{
    const QString root = removableVolume();
    const QString driveFile = root + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    test::storedRows(driveFile, QStringLiteral("INSERT INTO trackBeats (trackId, beatpos, timesignature) VALUES "
                                               "('#Music/a.mp3', 0.5, 4), ('#../outside.mp3', 1.5, 4)"));
    const TrackPtr track = cachedTrack(root + QStringLiteral("Music/a.mp3"));
    // Cached under the cleaned path that '#../outside.mp3' would resolve to. Without this record,
    // the empty grid checked below would prove nothing.
    const TrackPtr outside = cachedTrack(QDir::cleanPath(root + QStringLiteral("../outside.mp3")));
    QSqlDatabase connection = db()->connectionForPath(root, false, true);
    ASSERT_TRUE(connection.isOpen());

    // The capture has to exist before the reads whose messages it is asked for.
    test::LogCapture log;
    db()->readBeats(connection, QStringLiteral("#Music/a.mp3"));
    db()->readBeats(connection, QStringLiteral("#../outside.mp3"));
    EXPECT_EQ(track->beatGrid(), QVector<double>{0.5});
    EXPECT_TRUE(outside->beatGrid().isEmpty());
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Stored track id leaves its volume")).isEmpty());

    // The loader's form matches by stored id; a row of no loaded track is reported.
    track->setBeatGrid({});
    db()->readAllBeatsAndCues(connection, {{QStringLiteral("#Music/a.mp3"), track}});
    EXPECT_EQ(track->beatGrid(), QVector<double>{0.5});
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("track found in beats table")).isEmpty());
}

} // namespace
} // namespace dj::dbase
