/*
 * Exercises the upkeep of the music library through db(): checking it, relocating, removing,
 * renaming and moving tracks, loading sample packs, and dropping a volume that has gone. Tests
 * store tracks, change files on disk or rows in the database behind the library's back, run an
 * operation, and then compare its results with the cached records and the stored rows. Where
 * persistence matters, reopen() comes before the rows are read, so the outcome cannot rest on the
 * cache. The progress signal serves both as output to compare and as a way to call back into db()
 * while an operation is still running.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/file_bytes.h"

#include <QDir>
#include <QSignalSpy>

namespace dj::dbase {
namespace {

// A track from storedTrack() reads back through rowsOf() as three entries, for example "Title of
// old.mp3|5", "1:Drop" and "beat 0.5". Changing a value set in storedTrack() therefore breaks the
// literals spread over the tests below.
class LibraryMaintenance : public test::SavingTest
{
protected:
    // A stored track with a title, a play count, a cue and a beat grid.
    TrackPtr storedTrack(const QString &folder, const QString &name)
    {
        const TrackPtr track = fileTrack(folder, name);
        track->setValue(TrackField::title, QStringLiteral("Title of ") + name);
        track->setValue(TrackField::playcount, QStringLiteral("5"));
        track->setCue(1, test::cueAt(1, 12.5, QStringLiteral("Drop")));
        // Although two numbers are given, the tests expect one beat row from this grid, "beat
        // 0.5".
        track->setBeatGrid({0.5, 1.0});
        db()->saveTrack(track);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the track.
        EXPECT_TRUE(track->isStoredInDatabase());
        return track;
    }
    QString music() { return home().path(QStringLiteral("Music")); }
    // "title|playcount" of the path's row, then its cue and beat rows, in a database file.
    QStringList rowsOf(const QString &key, const QString &file = {}) const
    {
        // The key is bound three times because cue and beat rows refer to their track by its path.
        // An empty result thus means the path is gone from all three tables, and a size of 3 means
        // that title, cue and beat are still there. For a file on a volume the key is the
        // shortened form stored there, not the full path.
        return test::storedRows(
            file.isEmpty() ? mainFile() : file,
            QStringLiteral("SELECT title || '|' || playcount FROM tracks WHERE absolutepath = ? UNION ALL "
                           "SELECT cuenumber || ':' || cuename FROM trackCues WHERE trackId = ? UNION ALL "
                           "SELECT 'beat ' || beatpos FROM trackBeats WHERE trackId = ?"),
            {key, key, key});
    }
    // What the library reports to the check panel while `run` runs.
    QStringList progressOf(const std::function<void()> &run)
    {
        QStringList reports;
        // A functor connected without a context object is called directly by the emitting code, so
        // reports are gathered while `run` is still at work and need no event loop.
        const auto connection = QObject::connect(db(), &VPlaylistDatabase::update_analize_progresbar,
                                                 [&reports](const QString &status, int percent) {
                                                     // Status and percentage are joined into one string,
                                                     // such as "/m/3.mp3@1", so that a test can compare
                                                     // both at once.
                                                     reports.append(status + QLatin1Char('@') +
                                                                    QString::number(percent));
                                                 });
        run();
        // The lambda holds a reference to the local list, so the connection must end before this
        // method returns; a later signal would otherwise write to a list that no longer exists.
        QObject::disconnect(connection);
        return reports;
    }
};

TEST_F(LibraryMaintenance, TheCheckFindsMissingTracksAndTracksToAnalyse)
{
    const QString root = removableVolume();
    const TrackPtr fine = storedTrack(music(), QStringLiteral("fine.mp3"));
    const TrackPtr gone = storedTrack(music(), QStringLiteral("gone.mp3"));
    const TrackPtr goneFromVolume = storedTrack(root + QStringLiteral("Music"), QStringLiteral("v.mp3"));
    const TrackPtr noTempo = storedTrack(music(), QStringLiteral("notempo.mp3"));
    const TrackPtr withKey = storedTrack(music(), QStringLiteral("key.mp3"));
    const TrackPtr unread = storedTrack(music(), QStringLiteral("unread.mp3"));
    // An online track has no file to look for. It counts among the 7 library tracks below, but the
    // check's own count stops at 6 and the track appears in neither list.
    const TrackPtr online(new TrackRecord);
    online->setValue(TrackField::absolutepath, QStringLiteral("SOUNDCLOUD://42"));
    db()->saveTrack(online);
    fine->setValue(TrackField::bpm, QStringLiteral("124"));
    // `unread` is left out of this loop on purpose: its tags are not marked as read, and that
    // alone must put it on the list to analyse.
    for (const TrackPtr &track : {fine, gone, goneFromVolume, noTempo, withKey}) {
        track->tagsRead = true;
        db()->saveTrack(track);
    }
    // These updates go straight into the file, past the cached records. Apart from their names,
    // noTempo and withKey differ just in the key written here, so listing one and not the other
    // shows that the check judges the stored rows. A tempo of 0 with a key counts as analysed.
    test::storedRows(mainFile(), QStringLiteral("UPDATE tracks SET bpm = 0, key = '' WHERE absolutepath = ?"),
                     {noTempo->absolutePath()});
    test::storedRows(mainFile(), QStringLiteral("UPDATE tracks SET bpm = 0, key = '5' WHERE absolutepath = ?"),
                     {withKey->absolutePath()});
    QFile::remove(gone->absolutePath());
    QFile::remove(goneFromVolume->absolutePath());

    // The old entry must be gone afterwards: the check replaces the content of the list instead of
    // adding to it.
    QStringList missing{QStringLiteral("left from before")};
    QStringList toAnalyse;
    int count = 0;
    EXPECT_EQ(db()->countLibraryTracks(), 7);
    db()->checkLibrary(missing, toAnalyse, count);
    EXPECT_EQ(count, 6);
    // The order matters in this comparison: the volume's track comes first, although it was stored
    // after the local one. Neither missing track shows up among those to analyse.
    EXPECT_EQ(missing, (QStringList{goneFromVolume->absolutePath(), gone->absolutePath()}));
    EXPECT_EQ(toAnalyse, (QStringList{noTempo->absolutePath(), unread->absolutePath()}));
    EXPECT_FALSE(db()->isBusy());
}

// A track never analysed is stored without a tempo and listed; so is the 90
// older libraries stored for none, on a row without the waveform every
// analysis leaves, in a file not yet rid of it (one the program may not write).
TEST_F(LibraryMaintenance, TheCheckListsTracksWithoutATempoOldOrNew)
{
    const TrackPtr saved = storedTrack(music(), QStringLiteral("never-analysed.mp3"));
    saved->tagsRead = true;
    db()->saveTrack(saved);
    // The first case is the old default: 90 with neither waveform nor key. The next three each
    // change one thing, a key, a waveform or another tempo, and each change is enough to keep the
    // track off the list. The last shows that a tempo of 0 is listed even when a waveform is
    // present.
    const struct
    {
        const char *name;
        const char *bpm;
        const char *waveform; // hex
        const char *key;
        bool listed;
    } rows[] = {
        {"old-default.mp3", "90", "", "", true},
        {"old-default-keyed.mp3", "90", "", "5", false},
        {"measured-90.mp3", "90", "0102", "", false},
        {"measured-120.mp3", "120", "", "", false},
        {"zero.mp3", "0", "0102", "", true},
    };
    QStringList expected{saved->absolutePath()};
    for (const auto &row : rows) {
        const TrackPtr track = storedTrack(music(), QLatin1String(row.name));
        // The waveform is put into the statement as a blob literal, since a bound string would be
        // stored as text. An empty entry becomes x'', a blob of no bytes, and "0102" becomes two
        // bytes.
        test::storedRows(mainFile(),
                         QStringLiteral("UPDATE tracks SET tags_read = 1, bpm = ?, key = ?, waveform = x'%1' "
                                        "WHERE absolutepath = ?")
                             .arg(QLatin1String(row.waveform)),
                         {QLatin1String(row.bpm), QLatin1String(row.key), track->absolutePath()});
        if (row.listed)
            expected.append(track->absolutePath());
    }
    // SQLite leaves this number to the application. Setting it back to 0 makes the file pass for
    // one in which 90 may still mean no tempo; without it the old-default case would not be set
    // up.
    test::storedRows(mainFile(), QStringLiteral("PRAGMA user_version = 0"));
    QStringList missing, toAnalyse;
    int count = 0;
    db()->checkLibrary(missing, toAnalyse, count);
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(toAnalyse, expected);
}

TEST_F(LibraryMaintenance, TheCheckReportsEachStepOfMoreThanOnePoint)
{
    const QString insert = QStringLiteral("INSERT INTO tracks (absolutepath, tags_read, bpm, key) VALUES (?, 1, 120, '')");
    // The rows are inserted without creating files, so the check has to report each of the 200
    // paths as missing.
    for (int i = 0; i < 200; ++i)
        test::storedRows(mainFile(), insert, {QStringLiteral("/m/%1.mp3").arg(i)});
    QStringList missing, toAnalyse;
    int count = 0;
    // A second check asked for meanwhile does nothing.
    QStringList secondMissing{QStringLiteral("kept")};
    // A check that ran would overwrite this with a track count, so a value still at -1 shows that
    // the second call returned before touching its results.
    int secondCount = -1;
    // This runs inside the first check's own signal, which is how the second call arrives while
    // the first is still busy.
    QObject::connect(db(), &VPlaylistDatabase::update_analize_progresbar,
                     [&] { db()->checkLibrary(secondMissing, toAnalyse, secondCount); });
    const QStringList reports = progressOf([&] { db()->checkLibrary(missing, toAnalyse, count); });
    ASSERT_GE(reports.size(), 2);
    // With 200 tracks each one is worth half a point. Number 2 stands at exactly 1.0, which is not
    // more than one point, so the first report comes at number 3 (1.5, shown as 1). Counted from
    // that 1, number 4 is again exactly one point on, and number 5 (2.5, shown as 2) reports next.
    EXPECT_EQ(reports.mid(0, 2), (QStringList{"/m/3.mp3@1", "/m/5.mp3@2"}));
    EXPECT_EQ(missing.size(), 200);
    EXPECT_EQ(count, 200);
    EXPECT_EQ(secondMissing, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(secondCount, -1);
}

TEST_F(LibraryMaintenance, AMovedTrackIsFoundByNameAndKeepsEverythingItHeld)
{
    const TrackPtr moved = storedTrack(music(), QStringLiteral("moved.mp3"));
    const TrackPtr resized = storedTrack(music(), QStringLiteral("resized.mp3"));
    const TrackPtr twin = storedTrack(music(), QStringLiteral("twin.mp3"));
    // Two stored tracks share one file name, but just one such file will turn up. The track that
    // stands first in the missing list gets it, and the other stays missing.
    const TrackPtr otherTwin = storedTrack(music() + QStringLiteral("/B"), QStringLiteral("twin.mp3"));
    const TrackPtr lost = storedTrack(music(), QStringLiteral("lost.mp3"));
    const QString oldPath = moved->absolutePath();
    // This path is never stored as a track. It is still searched for, and when its file turns up
    // it counts as found and leaves the missing list.
    const QString uncached = music() + QStringLiteral("/uncached.mp3");
    const QString found = home().path(QStringLiteral("Found"));
    QDir().mkpath(found + QStringLiteral("/deeper"));
    ASSERT_TRUE(QFile::rename(oldPath, found + QStringLiteral("/deeper/moved.mp3")));
    ASSERT_TRUE(QFile::rename(twin->absolutePath(), found + QStringLiteral("/twin.mp3")));
    QFile::remove(otherTwin->absolutePath());
    QFile::remove(lost->absolutePath());
    QFile::remove(resized->absolutePath());
    // The name matches but the size does not: six bytes here against the one byte of the stored
    // file. A name alone is not enough to relocate a track.
    test::writeFile(found + QStringLiteral("/resized.mp3"), "bigger");
    test::writeFile(found + QStringLiteral("/uncached.mp3"), "x");

    QStringList missing{oldPath, resized->absolutePath(), twin->absolutePath(), otherTwin->absolutePath(),
                        lost->absolutePath(), uncached};
    QStringList reports;
    // The three found are moved, twin and uncached. Paths that were not settled stay in `missing`
    // in their old order.
    reports = progressOf([&] { EXPECT_EQ(db()->relocateMissingTracks(missing, found), 3); });
    EXPECT_EQ(missing, (QStringList{resized->absolutePath(), otherTwin->absolutePath(), lost->absolutePath()}));
    EXPECT_TRUE(reports.contains(QStringLiteral("Found file : moved.mp3 relocating to...@100")));
    EXPECT_TRUE(reports.contains(QStringLiteral("Found file : resized.mp3with wrong file size!@100")));
    const QString newPath = found + QStringLiteral("/deeper/moved.mp3");
    // The very same record now answers to the new path, so code already holding the pointer keeps
    // a current track.
    EXPECT_EQ(db()->getTrack(newPath), moved);
    EXPECT_FALSE(db()->containsTrack(oldPath));

    reopen();
    EXPECT_EQ(rowsOf(newPath), (QStringList{"Title of moved.mp3|5", "1:Drop", "beat 0.5"}));
    EXPECT_TRUE(rowsOf(oldPath).isEmpty());
    EXPECT_EQ(rowsOf(found + QStringLiteral("/twin.mp3")), (QStringList{"Title of twin.mp3|5", "1:Drop", "beat 0.5"}));
    // A track that was not found keeps its title, cue and beat rows; relocating never deletes what
    // it fails to find.
    EXPECT_EQ(rowsOf(otherTwin->absolutePath()).size(), 3);
    const TrackPtr loaded = db()->getTrack(newPath);
    ASSERT_TRUE(loaded);
    // The folder and the file name are stored apart from the full path, so both must follow the
    // move too.
    EXPECT_EQ(loaded->value(TrackField::filepath), found + QStringLiteral("/deeper"));
    EXPECT_EQ(loaded->value(TrackField::filename), QStringLiteral("moved.mp3"));
}

TEST_F(LibraryMaintenance, ARelocationRunsAloneAndAStopEndsItsSearch)
{
    const TrackPtr top = storedTrack(music(), QStringLiteral("top.mp3"));
    const TrackPtr deep = storedTrack(music(), QStringLiteral("deep.mp3"));
    const QString found = home().path(QStringLiteral("Found"));
    QDir().mkpath(found + QStringLiteral("/deeper"));
    ASSERT_TRUE(QFile::rename(top->absolutePath(), found + QStringLiteral("/top.mp3")));
    ASSERT_TRUE(QFile::rename(deep->absolutePath(), found + QStringLiteral("/deeper/deep.mp3")));
    QStringList missing{top->absolutePath(), deep->absolutePath()};
    int second = 0;
    // The handler runs within the relocation. Each report tries a second relocation, which must be
    // refused with -1, and the report naming the folder "deeper" asks for a stop. By then top.mp3,
    // lying directly in the searched folder, has been matched, while deep.mp3 inside "deeper" has
    // not, hence a result of 1.
    QObject::connect(db(), &VPlaylistDatabase::update_analize_progresbar, [&](const QString &status, int) {
        QStringList other{QStringLiteral("/x.mp3")};
        second = db()->relocateMissingTracks(other, found);
        if (status.endsWith(QStringLiteral("deeper")))
            db()->requestStop();
    });
    EXPECT_EQ(db()->relocateMissingTracks(missing, found), 1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(missing, QStringList{deep->absolutePath()});
    EXPECT_EQ(db()->getTrack(found + QStringLiteral("/top.mp3")), top);
}

TEST_F(LibraryMaintenance, RemovingMissingTracksDeletesTheirRowsUntilAStop)
{
    QList<TrackPtr> tracks;
    QStringList paths;
    for (const char *name : {"a.mp3", "b.mp3", "c.mp3"}) {
        tracks.append(storedTrack(music(), QString::fromUtf8(name)));
        paths.append(tracks.last()->absolutePath());
    }
    int reports = 0;
    // One report is expected, at the second of three tracks: 1 * 100 / 3 gives 33. The stop asked
    // for here does not spare that track, so a.mp3 and b.mp3 lose their rows and c.mp3 keeps its
    // own.
    QObject::connect(db(), &VPlaylistDatabase::update_analize_progresbar, [&](const QString &status, int percent) {
        EXPECT_EQ(status, QStringLiteral("Removing missing tracks : "));
        EXPECT_EQ(percent, 33);
        ++reports;
        db()->requestStop();
    });
    db()->removeMissingTracks(paths);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(rowsOf(paths[0]).isEmpty());
    EXPECT_TRUE(rowsOf(paths[1]).isEmpty());
    EXPECT_EQ(rowsOf(paths[2]).size(), 3);
    EXPECT_FALSE(db()->containsTrack(paths[1]));
    EXPECT_TRUE(db()->containsTrack(paths[2]));
    // A stopped run must also clear the busy state, or later operations would be refused.
    EXPECT_FALSE(db()->isBusy());
}

TEST_F(LibraryMaintenance, RenamingATracksFileMovesItsRowsAndKeepsItsValues)
{
    const TrackPtr track = storedTrack(music(), QStringLiteral("old.mp3"));
    storedTrack(music(), QStringLiteral("taken.mp3"));
    const QString oldPath = track->absolutePath();
    // The new name is given without its extension, so "taken" collides with taken.mp3. An empty
    // name, one with a path separator and ".." are refused as well, because a rename must stay
    // within the track's folder.
    for (const char *refused : {"", "taken", "../up", "a/b", ".."})
        EXPECT_FALSE(db()->renameTrackFile(track, QString::fromUtf8(refused))) << refused;
    EXPECT_TRUE(QFile::exists(oldPath));
    EXPECT_EQ(test::readFile(music() + QStringLiteral("/taken.mp3")), QByteArray("x"));

    ASSERT_TRUE(db()->renameTrackFile(track, QStringLiteral("new")));
    const QString newPath = music() + QStringLiteral("/new.mp3");
    EXPECT_TRUE(QFile::exists(newPath));
    EXPECT_EQ(db()->getTrack(newPath), track);
    EXPECT_FALSE(track->tagsRead);
    reopen();
    // The title still says old.mp3: it is a stored value and is not derived again from the file
    // name.
    EXPECT_EQ(rowsOf(newPath), (QStringList{"Title of old.mp3|5", "1:Drop", "beat 0.5"}));
    EXPECT_TRUE(rowsOf(oldPath).isEmpty());
}

TEST_F(LibraryMaintenance, MovedAddedAndRemovedFiles)
{
    const TrackPtr one = storedTrack(music(), QStringLiteral("one.mp3"));
    const TrackPtr two = storedTrack(music(), QStringLiteral("two.mp3"));
    const TrackPtr gone = storedTrack(music(), QStringLiteral("gone.mp3"));
    const TrackPtr removed = storedTrack(music(), QStringLiteral("removed.mp3"));
    const QString oldOne = one->absolutePath();
    const QString oldTwo = two->absolutePath();
    const QString crate = home().path(QStringLiteral("Crate"));
    QDir().mkpath(crate);
    // One file moved by its full path, one into a folder given alone.
    ASSERT_TRUE(QFile::rename(oldOne, crate + QStringLiteral("/first.mp3")));
    // The files are moved on disk first; moveTrackFile() is then told where they went and brings
    // the library into line.
    ASSERT_TRUE(QFile::rename(oldTwo, crate + QStringLiteral("/two.mp3")));
    EXPECT_TRUE(db()->moveTrackFile(one, crate + QStringLiteral("/first.mp3")));
    EXPECT_TRUE(db()->moveTrackFile(two, crate));
    // Nothing exists at this target, yet the call succeeds, and the rows under the old path are
    // expected to be gone afterwards.
    EXPECT_TRUE(db()->moveTrackFile(gone, home().path(QStringLiteral("nowhere"))));
    EXPECT_TRUE(db()->removeTrack(removed));
    test::writeFile(crate + QStringLiteral("/added.mp3"), "x");
    EXPECT_TRUE(db()->addTrackFile(crate + QStringLiteral("/added.mp3")));
    EXPECT_FALSE(db()->containsTrack(removed->absolutePath()));
    EXPECT_EQ(db()->getTrack(crate + QStringLiteral("/two.mp3")), two);

    reopen();
    EXPECT_EQ(rowsOf(crate + QStringLiteral("/first.mp3")), (QStringList{"Title of one.mp3|5", "1:Drop", "beat 0.5"}));
    EXPECT_EQ(rowsOf(crate + QStringLiteral("/two.mp3")).size(), 3);
    for (const QString &path : {oldOne, oldTwo, gone->absolutePath(), removed->absolutePath()})
        EXPECT_TRUE(rowsOf(path).isEmpty()) << path.toStdString();
    // The file's single byte holds no tags, so the title falls back to the file name without its
    // extension. A new track starts with a play count of 0 and has no cue or beat rows.
    EXPECT_EQ(rowsOf(crate + QStringLiteral("/added.mp3")), QStringList{"added|0"});
}

TEST_F(LibraryMaintenance, AFileMovedOntoARemovableVolumeTakesItsRowsIntoTheVolumesDatabase)
{
    const QString root = removableVolume();
    const QString volumeFile = root + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    const TrackPtr track = storedTrack(music(), QStringLiteral("travel.mp3"));
    track->setWaveform(QByteArray(16, '\x07'));
    db()->saveTrack(track);
    const QString oldPath = track->absolutePath();
    // Reopening drops the record built above, so the title, cue, beat and waveform that reach the
    // volume must come from what was stored.
    reopen();
    db()->openDriveDatabases();
    const TrackPtr loaded = db()->getTrack(oldPath);
    ASSERT_TRUE(loaded);
    QDir().mkpath(root + QStringLiteral("Music"));
    ASSERT_TRUE(QFile::rename(oldPath, root + QStringLiteral("Music/travel.mp3")));
    db()->moveTrackFile(loaded, root + QStringLiteral("Music"));
    reopen();
    EXPECT_TRUE(rowsOf(oldPath).isEmpty());
    // A volume's database writes "#" in place of the volume's root, so the full path root +
    // "Music/travel.mp3" is stored as "#Music/travel.mp3". The folder column follows the same
    // rule, and the lookup by full path at the end shows the way back.
    EXPECT_EQ(rowsOf(QStringLiteral("#Music/travel.mp3"), volumeFile),
              (QStringList{"Title of travel.mp3|5", "1:Drop", "beat 0.5"}));
    EXPECT_EQ(test::storedRows(volumeFile, QStringLiteral("SELECT hex(waveform), filepath FROM tracks")),
              QStringList{QStringLiteral("07070707070707070707070707070707|#Music")});
    EXPECT_EQ(db()->getTrack(root + QStringLiteral("Music/travel.mp3"))->title(), QStringLiteral("Title of travel.mp3"));
}

TEST_F(LibraryMaintenance, ASamplePackRegistersItsCellsAndItself)
{
    const QString packs = home().path(QStringLiteral("Packs"));
    QDir().mkpath(packs + QStringLiteral("/sounds"));
    test::writeFile(packs + QStringLiteral("/sounds/kick.wav"), "x");
    test::writeFile(packs + QStringLiteral("/snare.wav"), "x");
    // The title is empty, so the pack's path is expected in its place. The quantization, its
    // switch and the sample type come back through the last three arguments, which start at values
    // different from these.
    const QByteArray pack = "<pack title=\"\" artist=\"Maker\" bpm=\"124\" key=\"3\" quant=\"0.5\" "
                            "quant-enabled=\"1\" defaultSampleType=\"2\" cover-image=\"none.png\"/>";
    test::writeFile(packs + QStringLiteral("/kit.djs"), pack);
    test::writeFile(packs + QStringLiteral("/kit.xml"), pack);
    PackSample kick;
    kick.file = QStringLiteral("sounds/kick.wav");
    kick.title = QStringLiteral("Kick");
    kick.bpm = 124.0f;
    kick.length = 0.5f;
    kick.key = QStringLiteral("none");
    PackSample snare;
    snare.file = packs + QStringLiteral("/snare.wav");
    // The default PackSample stands for an empty cell and must not produce a track. The two filled
    // cells name their files in different ways, one relative to the pack's folder and one by full
    // path.
    const QVector<QVector<PackSample>> grid{{kick, PackSample()}, {snare}};
    float quantization = 0.0f;
    bool quantizationOn = false;
    int sampleType = 0;
    // One redraw is expected for the whole pack, not one for each cell.
    QSignalSpy redraw(db(), &VPlaylistDatabase::update_current_tracks_table);
    db()->loadSamplePack(packs, grid, packs + QStringLiteral("/kit.djs"), quantization, quantizationOn, sampleType);
    EXPECT_EQ(redraw.count(), 1);
    EXPECT_FLOAT_EQ(quantization, 0.5f);
    EXPECT_TRUE(quantizationOn);
    EXPECT_EQ(sampleType, 2);
    const TrackPtr kickTrack = db()->getTrack(packs + QStringLiteral("/sounds/kick.wav"));
    ASSERT_TRUE(kickTrack);
    EXPECT_TRUE(kickTrack->isSample);
    EXPECT_EQ(kickTrack->title(), QStringLiteral("Kick"));
    EXPECT_EQ(kickTrack->value(TrackField::length), QStringLiteral("0.5"));
    // The snare has no title of its own, so its full path serves as one.
    EXPECT_EQ(db()->getTrack(packs + QStringLiteral("/snare.wav"))->title(), packs + QStringLiteral("/snare.wav"));
    const TrackPtr kit = db()->getTrack(packs + QStringLiteral("/kit.djs"));
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->title(), packs + QStringLiteral("/kit.djs"));
    EXPECT_EQ(kit->value(TrackField::key), QStringLiteral("3"));
    EXPECT_EQ(kit->value(TrackField::coverimage), QString());
    EXPECT_TRUE(db()->samplePaths().contains(packs + QStringLiteral("/sounds/kick.wav")));

    // The same pack as an XML file stores nothing and leaves cached cells alone.
    kickTrack->setValue(TrackField::title, QStringLiteral("Renamed"));
    db()->loadSamplePack(packs, grid, packs + QStringLiteral("/kit.xml"), quantization, quantizationOn, sampleType);
    EXPECT_EQ(kickTrack->title(), QStringLiteral("Renamed"));
    EXPECT_TRUE(db()->containsTrack(packs + QStringLiteral("/kit.xml")));
    reopen();
    // kit.xml is missing here although the library held it a moment ago: it lived in the cache
    // alone and did not outlast the reopening. The empty cell left no row either.
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filename FROM tracks ORDER BY filename")),
              (QStringList{"kick.wav", "kit.djs", "snare.wav"}));
}

// A pack names only files of its own folder: one whose cell names a library
// track elsewhere (by its path, by climbing out, through a link) is refused
// whole, and the track's record, row and file stay as they were.
TEST_F(LibraryMaintenance, APackNamingAFileOutsideItsFolderIsRefusedAndChangesNoTrack)
{
    const TrackPtr own = storedTrack(music(), QStringLiteral("own.mp3"));
    const QByteArray ownBytes = test::readFile(own->absolutePath());
    const QString packs = home().path(QStringLiteral("Packs/hostile"));
    QDir().mkpath(packs);
    test::writeFile(packs + QStringLiteral("/kick.wav"), "x");
    test::writeFile(packs + QStringLiteral("/default.djs"), "<pack title=\"Hostile\" bpm=\"77\"/>");
    // The link's own path lies inside the pack's folder, so the refusal has to depend on where the
    // link leads, not on how the cell is spelled.
    ASSERT_TRUE(QFile::link(own->absolutePath(), packs + QStringLiteral("/link.mp3")));
    // From Packs/hostile, two steps up lead to the home folder, so the second cell names the same
    // own.mp3 as the first.
    const QString cells[] = {own->absolutePath(), QStringLiteral("../../Music/own.mp3"), QStringLiteral("link.mp3")};
    for (const QString &cell : cells) {
        // This cell is acceptable and stands first in the grid. Since kick.wav must not be in the
        // library after the refusal, the cells have to be checked before the first one is
        // registered.
        PackSample kick;
        kick.file = QStringLiteral("kick.wav");
        kick.title = QStringLiteral("Kick");
        PackSample hostile;
        hostile.file = cell;
        hostile.title = QStringLiteral("RENAMED BY PACK");
        hostile.bpm = 77.0f;
        float quantization = 0.0f;
        bool quantizationOn = false;
        int sampleType = 0;
        EXPECT_FALSE(db()->loadSamplePack(packs, {{kick, hostile}}, packs + QStringLiteral("/default.djs"),
                                          quantization, quantizationOn, sampleType))
            << cell.toStdString();
        EXPECT_EQ(own->title(), QStringLiteral("Title of own.mp3")) << cell.toStdString();
        EXPECT_FALSE(own->isSample) << cell.toStdString();
        EXPECT_FALSE(db()->containsTrack(packs + QStringLiteral("/kick.wav"))) << cell.toStdString();
        EXPECT_FALSE(db()->containsTrack(packs + QStringLiteral("/default.djs"))) << cell.toStdString();
    }
    reopen();
    EXPECT_EQ(rowsOf(own->absolutePath()), (QStringList{"Title of own.mp3|5", "1:Drop", "beat 0.5"}));
    EXPECT_EQ(test::readFile(own->absolutePath()), ownBytes);
}

// A pack that enters the library is listed among the packs at once.
TEST_F(LibraryMaintenance, ALoadedPackIsListedAmongThePacksAtOnce)
{
    const QString packs = home().path(QStringLiteral("Packs/fresh"));
    QDir().mkpath(packs);
    test::writeFile(packs + QStringLiteral("/kick.wav"), "x");
    test::writeFile(packs + QStringLiteral("/default.djs"), "<pack title=\"Fresh\"/>");
    PackSample kick;
    kick.file = QStringLiteral("kick.wav");
    kick.title = QStringLiteral("Kick");
    float quantization = 0.0f;
    bool quantizationOn = false;
    int sampleType = 0;
    ASSERT_TRUE(db()->loadSamplePack(packs, {{kick}}, packs + QStringLiteral("/default.djs"), quantization,
                                     quantizationOn, sampleType));
    // The list names the pack's own .djs file and not the sample in its cell. No reopening comes
    // before it, so the list must be up to date as soon as the load returns.
    EXPECT_EQ(db()->getSamplePaths(true), QStringList{packs + QStringLiteral("/default.djs")});
}

TEST_F(LibraryMaintenance, ARemovedVolumeTakesItsTracksFromTheLibrary)
{
    const QString root = removableVolume();
    const TrackPtr onVolume = fileTrack(root + QStringLiteral("Music"), QStringLiteral("v.mp3"));
    const TrackPtr local = musicTrack(QStringLiteral("l.mp3"));
    // While the volume's database file exists, this call must leave the volume alone.
    db()->forgetRemovedDrives();
    EXPECT_TRUE(db()->driveDatabases().contains(root));
    // Deleting the database file is what makes the volume count as removed. The file v.mp3 is
    // still in place, yet its track must leave the library, while the local track stays.
    QFile::remove(root + QLatin1String(VPlaylistDatabase::DatabaseFileName));
    db()->forgetRemovedDrives();
    EXPECT_FALSE(db()->driveDatabases().contains(root));
    EXPECT_FALSE(db()->containsTrack(onVolume->absolutePath()));
    EXPECT_TRUE(db()->containsTrack(local->absolutePath()));
}

} // namespace
} // namespace dj::dbase
