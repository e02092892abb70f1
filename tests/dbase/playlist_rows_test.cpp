/*
 * Runs the playlist library on real database files and reads the rows back with SQL, to check what
 * inserting, updating, deleting, loading and reopening leave behind. A playlist is one row in
 * playlists2 plus a row of type 3 for each track, under the same name and folder. A rename
 * therefore has to move them together, and finds them by the old name and folder kept in the
 * record. Failures are provoked with triggers that abort a chosen statement, or with a main file
 * the library may not write; the rows and the log then show the outcome. Tests that save
 * asynchronously reopen the library before they read the file.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace dj::dbase {
namespace {

// Makes a plain playlist of type 0 that exists only in memory until a test inserts it. Its order
// stays -1 unless the test sets one, which is the -1 seen in the expected rows.
PlaylistPtr playlistOf(const QString &name, const QStringList &tracks = {}, const QString &folder = QStringLiteral("#"))
{
    auto playlist = PlaylistPtr::create(0, folder, name, QString());
    playlist->setTracks(tracks);
    return playlist;
}

// Reads the main file directly, so a mistake in the library's own loading cannot hide one in its
// saving.
class PlaylistRowsTest : public test::SavingTest
{
protected:
    // "name|path|type|order" of every playlists2 row, ordered by type, name and order.
    QStringList rows() const
    {
        return test::storedRows(mainFile(), QStringLiteral("SELECT name, path, type, order_in_list FROM playlists2 "
                                                           "ORDER BY type, name, order_in_list"));
    }
    // Track paths of a playlist in list order. The folder is not part of the condition, so
    // playlists with the same name in two folders would be mixed.
    QStringList entries(const QString &name) const
    {
        return test::storedRows(
            mainFile(), QStringLiteral("SELECT data FROM playlists2 WHERE type=3 AND name=? ORDER BY order_in_list"),
            {name});
    }
    void execute(const QString &statement) const { test::storedRows(mainFile(), statement); }
};

TEST_F(PlaylistRowsTest, APlaylistIsInsertedRenamedTwiceUpdatedAndDeleted)
{
    const QStringList tracks{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3"), QStringLiteral("/m/c.mp3")};
    const PlaylistPtr playlist = playlistOf(QStringLiteral("Rock"), tracks);
    playlist->setOrder(4);
    db()->insertPlaylist(playlist);
    EXPECT_TRUE(playlist->isStored());
    // The playlist's own row keeps the order 4 that was set, while the tracks are numbered from 1
    // by their place in the list.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Rock|#|0|4"), QStringLiteral("Rock|#|3|1"),
                                   QStringLiteral("Rock|#|3|2"), QStringLiteral("Rock|#|3|3")}));
    EXPECT_EQ(entries(QStringLiteral("Rock")), tracks);

    // Two renames and a move before one save: the update has to look for Rock in "#", since no row
    // was ever written as Roll. The three old entries must go as well, or the shorter list would
    // leave one behind.
    playlist->setName(QStringLiteral("Roll"));
    playlist->setName(QStringLiteral("Pop"));
    playlist->setPath(QStringLiteral("#/Party"));
    playlist->setTracks(tracks.mid(1));
    db()->updatePlaylist(playlist);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Pop|#/Party|0|4"), QStringLiteral("Pop|#/Party|3|1"),
                                   QStringLiteral("Pop|#/Party|3|2")}));
    EXPECT_EQ(playlist->oldFullPath(), QStringLiteral("#/Party/Pop"));

    // A deletion goes through updatePlaylist too: the removed flag turns the update into a removal
    // of the playlist's row and its entries.
    playlist->setRemoved(true);
    db()->updatePlaylist(playlist);
    EXPECT_EQ(rows(), QStringList());
}

TEST_F(PlaylistRowsTest, ADeletionAfterAnUnsavedRenameRemovesTheStoredRows)
{
    const PlaylistPtr playlist = playlistOf(QStringLiteral("Rock"), {QStringLiteral("/m/a.mp3")});
    db()->insertPlaylist(playlist);
    // The rows are still stored as Rock. A deletion by the current name would match nothing and
    // leave both the playlist and its entry in the file.
    playlist->setName(QStringLiteral("Roll"));
    playlist->setRemoved(true);
    db()->updatePlaylist(playlist);
    EXPECT_EQ(rows(), QStringList());
}

TEST_F(PlaylistRowsTest, APlaylistDeletedBeforeItWasStoredIsNeverWritten)
{
    const PlaylistPtr playlist = playlistOf(QStringLiteral("Brief"), {QStringLiteral("/m/a.mp3")});
    // The record is still unstored here, so the insert has to notice the flag itself and write
    // neither the row nor the entry.
    playlist->setRemoved(true);
    db()->insertPlaylist(playlist);
    EXPECT_EQ(rows(), QStringList());
}

TEST_F(PlaylistRowsTest, AFailedInsertLeavesThePlaylistUnstoredAndItsEntriesUnwritten)
{
    // Type 3 is let through on purpose: if the tracks were still written after the playlist's own
    // row failed, they would show up in rows().
    execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlists2 WHEN NEW.type != 3 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const PlaylistPtr playlist = playlistOf(QStringLiteral("Rock"), {QStringLiteral("/m/a.mp3")});
    {
        test::LogCapture log;
        db()->insertPlaylist(playlist);
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Unable to insert database entry for file")).isEmpty());
    }
    EXPECT_FALSE(playlist->isStored());
    EXPECT_EQ(rows(), QStringList());

    execute(QStringLiteral("DROP TRIGGER refuse"));
    // Because the failed insert left the record unstored, the same object can simply be inserted
    // again.
    db()->insertPlaylist(playlist);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Rock|#|0|-1"), QStringLiteral("Rock|#|3|1")}));
}

TEST_F(PlaylistRowsTest, NothingIsWrittenIntoAnUnwritableMainFile)
{
    const PlaylistPtr stored = playlistOf(QStringLiteral("Kept"), {QStringLiteral("/m/a.mp3")});
    db()->insertPlaylist(stored);
    // The version has to be in the file before the library opens it again, so the change is handed
    // to reopen. With it the main file counts as not writable, which the assertion below confirms.
    reopen([this] {
        test::storedRows(mainFile(), QStringLiteral("UPDATE tblAdmin SET keyval = '9.999' WHERE key = 'DB_VERSION'"));
    });
    ASSERT_FALSE(db()->isMainDatabaseWritable());
    // Read after the version change, so that the change itself is not counted. Comparing the whole
    // file also catches writes outside the playlist table.
    const QByteArray before = test::readFile(mainFile());
    test::LogCapture log;
    const PlaylistPtr added = playlistOf(QStringLiteral("New"), {QStringLiteral("/m/b.mp3")});
    db()->insertPlaylist(added);
    stored->setName(QStringLiteral("Renamed"));
    db()->updatePlaylist(stored);
    stored->setRemoved(true);
    db()->updatePlaylist(stored);
    EXPECT_FALSE(added->isStored());
    EXPECT_EQ(test::readFile(mainFile()), before);
    // The save thread may pass over the reopened playlist meanwhile and log once more.
    EXPECT_GE(log.linesStartingWith(QStringLiteral("Library file not writable")).size(), 3);
}

TEST_F(PlaylistRowsTest, LoadingReadsEveryPlaylistWithItsTracksAndRules)
{
    const PlaylistPtr plain =
        playlistOf(QStringLiteral("Rock"), {QStringLiteral("/m/b.mp3"), QStringLiteral("/m/a.mp3")});
    const auto folder = PlaylistPtr::create(1, QStringLiteral("#"), QStringLiteral("Sets"), QString());
    const auto smart =
        PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("#/Sets"), QStringLiteral("Fast"), QString());
    smart->setRefresh(false);
    smart->setMatch(0);
    smart->setRules({SmartRule{1, 3, 0, QStringLiteral("130")}});
    for (const PlaylistPtr &playlist : {plain, folder, smart})
        db()->insertPlaylist(playlist);

    QList<PlaylistPtr> loaded = db()->loadPlaylists();
    ASSERT_EQ(loaded.size(), 3);
    // The test does not rely on the order of loading. The types are 0, 1 and 2, so sorting by them
    // puts the plain playlist first, then the folder, then the smart one.
    std::sort(loaded.begin(), loaded.end(),
              [](const PlaylistPtr &a, const PlaylistPtr &b) { return a->type() < b->type(); });
    EXPECT_EQ(loaded[0]->fullPath(), QStringLiteral("#/Rock"));
    // The tracks were given as b before a, so a list sorted by path would fail here.
    EXPECT_EQ(loaded[0]->tracks(), plain->tracks());
    EXPECT_TRUE(loaded[0]->isStored());
    EXPECT_EQ(loaded[1]->fullPath(), QStringLiteral("#/Sets"));
    EXPECT_EQ(loaded[2]->fullPath(), QStringLiteral("#/Sets/Fast"));
    EXPECT_FALSE(loaded[2]->refresh());
    EXPECT_EQ(loaded[2]->match(), 0);
    ASSERT_EQ(loaded[2]->rules().size(), 1);
    EXPECT_EQ(loaded[2]->rules()[0].value.toString(), QStringLiteral("130"));
}

TEST_F(PlaylistRowsTest, PlaylistsAreFoundByFullPathAndListedByFolder)
{
    // Two playlists share the full path #/Rock, and a third lies in a folder of that same name, so
    // lookups must tell the playlist from the folder.
    const PlaylistPtr first = playlistOf(QStringLiteral("Rock"));
    const PlaylistPtr second = playlistOf(QStringLiteral("Pop"));
    const PlaylistPtr twin = playlistOf(QStringLiteral("Rock"));
    const PlaylistPtr nested = playlistOf(QStringLiteral("Old"), {}, QStringLiteral("#/Rock"));
    for (const PlaylistPtr &playlist : {first, second, twin, nested})
        db()->addPlaylistToFolder(playlist->path(), playlist, false);

    // The flag gives the direction: true lists the folder in the order of adding, false reversed.
    // Orders count from 0 within the folder, so the third playlist gets 2.
    EXPECT_EQ(db()->getFolderPlaylists(QStringLiteral("#"), true), (QList<PlaylistPtr>{first, second, twin}));
    EXPECT_EQ(db()->getFolderPlaylists(QStringLiteral("#"), false), (QList<PlaylistPtr>{twin, second, first}));
    EXPECT_EQ(twin->order(), 2);
    // Of two playlists with the same full path the one added later is found. A path without a
    // name, an unknown one and an empty one give a null pointer.
    const struct
    {
        const char *fullPath;
        PlaylistPtr expected;
    } cases[] = {
        {"#/Rock", twin}, {"#/Pop", second}, {"#/Rock/Old", nested}, {"#/", {}}, {"#/Jazz", {}}, {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fullPath);
        EXPECT_EQ(db()->getPlaylist(QString::fromUtf8(c.fullPath)), c.expected);
    }
}

TEST_F(PlaylistRowsTest, StartingRenumbersAFolderAndStoresOnlyTheChangedOrders)
{
    // The gaps are the point: 0, 2 and 5 have to become 0, 1 and 2. A already has its right place
    // and must not be written.
    for (const auto &[name, order] : {std::pair{"A", 0}, std::pair{"B", 2}, std::pair{"C", 5}}) {
        const PlaylistPtr playlist = playlistOf(QString::fromUtf8(name));
        playlist->setOrder(order);
        db()->insertPlaylist(playlist);
    }
    execute(QStringLiteral("CREATE TABLE updates (name TEXT)"));
    execute(QStringLiteral("CREATE TRIGGER counted AFTER UPDATE ON playlists2 BEGIN "
                           "INSERT INTO updates VALUES (NEW.name); END"));
    // The first start renumbers B and C. The second finds the orders in place, and storing them
    // again could put their names into the updates table twice.
    reopen();
    reopen();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("A|#|0|0"), QStringLiteral("B|#|0|1"), QStringLiteral("C|#|0|2")}));
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT name FROM updates ORDER BY name")),
              (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(PlaylistRowsTest, FavouriteFoldersAreUpdatedInTheDatabaseOfTheirVolume)
{
    const QString root = removableVolume();
    const QString volumeFile = root + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    const QString insert = QStringLiteral("INSERT INTO tblFolderScan (Scan, FolderID, FolderPath, DisplayName) "
                                          "VALUES (0, ?, ?, 'old')");
    test::storedRows(mainFile(), insert, {1, QStringLiteral("/music/a")});
    test::storedRows(volumeFile, insert, {2, QStringLiteral("#Sets")});
    // Each entry gives id, scan value, path and display name. The double slash in /music//a is
    // cleaned before storing, and a path on the volume is stored with "#" in place of the volume's
    // root, here #Sets.
    db()->updateScanFolders({{1, 4, QStringLiteral("/music//a"), QStringLiteral("A")},
                             {2, 5, root + QStringLiteral("Sets"), QStringLiteral("Sets")}});
    const QString select = QStringLiteral("SELECT FolderID, Scan, FolderPath, DisplayName FROM tblFolderScan");
    EXPECT_EQ(test::storedRows(mainFile(), select), QStringList{QStringLiteral("1|4|/music/a|A")});
    EXPECT_EQ(test::storedRows(volumeFile, select), QStringList{QStringLiteral("2|5|#Sets|Sets")});

    // A volume whose file went away: its folder is looked for in the main file.
    QFile::remove(volumeFile);
    test::LogCapture log;
    db()->updateScanFolders({{1, 6, root + QStringLiteral("Sets"), QStringLiteral("Moved")}});
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Db error. Not found")).isEmpty());
    // The row with id 1 in the main file is overwritten. The folder is now stored with its full
    // path, as the "#" form belongs to the volume's own file.
    EXPECT_EQ(test::storedRows(mainFile(), select),
              QStringList{QStringLiteral("1|6|") + root + QStringLiteral("Sets|Moved")});
}

TEST_F(PlaylistRowsTest, FavouriteFoldersOfAnUnwritableMainFileAreSkipped)
{
    // 4096 bytes of 'q' are no SQLite database, so the library cannot use the file. It must be
    // left byte for byte as it is, not replaced by a new one.
    reopen([this] { test::writeFile(mainFile(), QByteArray(4096, 'q')); });
    ASSERT_FALSE(db()->isMainDatabaseWritable());
    test::LogCapture log;
    db()->updateScanFolders({{1, 4, QStringLiteral("/music/a"), QStringLiteral("A")}});
    EXPECT_EQ(test::readFile(mainFile()), QByteArray(4096, 'q'));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Library file not writable")).size(), 1);
}

TEST_F(PlaylistRowsTest, AFailedStepOfAnUpdateUndoesThePlaylistsWholeWriteAndTheNextSaveDoesIt)
{
    // Each trigger makes a different step of the same update fail. The last refuses only d.mp3 and
    // lets c.mp3 through, so it can strike when part of the new list is already written, and that
    // part has to be undone too.
    const struct
    {
        const char *step;
        const char *trigger;
    } cases[] = {
        {"the row's update", "BEFORE UPDATE ON playlists2"},
        {"the old entries' deletion", "BEFORE DELETE ON playlists2"},
        {"a new entry's insert", "BEFORE INSERT ON playlists2 WHEN NEW.type = 3 AND NEW.data = '/m/d.mp3'"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        const QString name = QStringLiteral("Rock%1").arg(++n);
        const PlaylistPtr playlist = playlistOf(name, {QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")});
        db()->insertPlaylist(playlist);
        const QStringList stored = rows();
        playlist->setName(name + QStringLiteral(" renamed"));
        playlist->setTracks({QStringLiteral("/m/c.mp3"), QStringLiteral("/m/d.mp3")});
        execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QLatin1String(c.trigger)));
        db()->updatePlaylist(playlist);
        // Comparing with the rows from before the update shows that no step of it remains, neither
        // the new name nor a missing or added entry.
        EXPECT_EQ(rows(), stored);
        // Had the key moved to the new name although the write was undone, the next save would not
        // find the rows.
        EXPECT_EQ(playlist->oldName(), name) << "the stored key stays";

        execute(QStringLiteral("DROP TRIGGER refuse"));
        db()->updatePlaylist(playlist);
        EXPECT_EQ(entries(name + QStringLiteral(" renamed")),
                  (QStringList{QStringLiteral("/m/c.mp3"), QStringLiteral("/m/d.mp3")}));
        EXPECT_EQ(entries(name), QStringList());
        EXPECT_EQ(playlist->oldName(), name + QStringLiteral(" renamed"));
        // Removing the playlist empties the table for the next case, so that its rows are its own.
        playlist->setRemoved(true);
        db()->updatePlaylist(playlist);
    }
    EXPECT_EQ(rows(), QStringList());
}

TEST_F(PlaylistRowsTest, RenamesRacingSavesOnAnotherThreadEndInTheLastName)
{
    const PlaylistPtr playlist = playlistOf(QStringLiteral("Name0"), {QStringLiteral("/m/a.mp3")});
    db()->insertPlaylist(playlist);
    std::atomic<bool> renaming{true};
    // Saves without pause until the flag falls, so renames can land between the moment a save
    // reads the record and the moment it marks it as stored.
    std::thread saver([&] {
        while (renaming)
            db()->updatePlaylist(playlist);
    });
    constexpr int Renames = 400;
    for (int i = 1; i <= Renames; ++i) {
        // The pause runs through 0, 40 and so on up to 240 microseconds, then starts over, which
        // shifts each rename against the saves.
        playlist->setName(QStringLiteral("Name%1").arg(i));
        // Now between two saves, now in the middle of one.
        std::this_thread::sleep_for(std::chrono::microseconds(i % 7 * 40));
    }
    renaming = false;
    saver.join();
    // The saver may have stopped before it saw the last rename, so one more save is needed before
    // the rows are checked.
    db()->updatePlaylist(playlist);

    const QString last = QStringLiteral("Name%1").arg(Renames);
    // Exactly one row and one entry may remain. A save that marked the current name as stored
    // instead of the one it wrote would send the next save after a row that is not there, leaving
    // an outdated name in the file.
    EXPECT_EQ(rows(), (QStringList{last + QStringLiteral("|#|0|-1"), last + QStringLiteral("|#|3|1")}));
    EXPECT_EQ(playlist->oldName(), last);
}

TEST_F(PlaylistRowsTest, SmartRulesThatCannotBeReadAreKeptWithTheirTracksUntilEdited)
{
    // The JSON breaks off inside its first rule, so it cannot be parsed, though a number can still
    // be seen in it. The rows are inserted with SQL and reach the library only when it is
    // reopened.
    const QString broken = QStringLiteral(R"({"match":1,"rules":[{"rule":4,)");
    const QString insert = QStringLiteral("INSERT INTO playlists2 (name, path, data, order_in_list, type) "
                                          "VALUES ('Smart', '#', ?, ?, ?)");
    test::storedRows(mainFile(), insert, {broken, 0, PlaylistRecord::SmartType});
    test::storedRows(mainFile(), insert, {QStringLiteral("/m/a.mp3"), 1, PlaylistRecord::EntryType});
    test::storedRows(mainFile(), insert, {QStringLiteral("/m/b.mp3"), 2, PlaylistRecord::EntryType});
    const QString data = QStringLiteral("SELECT data FROM playlists2 WHERE type = 2");
    {
        test::LogCapture log;
        reopen();
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("Smart playlist rules unreadable")).size(), 1);
    }
    const PlaylistPtr smart = db()->getPlaylist(QStringLiteral("#/Smart"));
    ASSERT_TRUE(smart);
    EXPECT_TRUE(smart->rules().isEmpty());
    // Saved again (a rename) without an edit of its rules: rules and tracks stay as stored.
    smart->setName(QStringLiteral("Smarter"));
    // The save is only queued here. Reopening comes before the reading, and it also makes the
    // library load the renamed playlist from the file.
    db()->savePlaylistAsync(smart);
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), data), QStringList{broken});
    // The entries must follow the rename although the rules are unreadable; left under the old
    // name they would no longer belong to the playlist.
    EXPECT_EQ(entries(QStringLiteral("Smarter")), (QStringList{"/m/a.mp3", "/m/b.mp3"}));

    // Fetched again because the reopened library has loaded its own records from the file.
    const PlaylistPtr edited = db()->getPlaylist(QStringLiteral("#/Smarter"));
    // Setting rules ends the protection: the broken text is replaced by the new JSON and the
    // stored tracks go. The match of 1 and the refresh written with it are the record's defaults,
    // which unreadable text leaves unchanged.
    edited->setRules({SmartRule{4, 0, 0, QStringLiteral("House")}});
    db()->savePlaylistAsync(edited);
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), data),
              QStringList{QStringLiteral(R"({"match":1,"refresh":true,"rules":[{"param":0,"period":0,"rule":4,)"
                                         R"("value":"House"}]})")});
    EXPECT_TRUE(entries(QStringLiteral("Smarter")).isEmpty());
}

} // namespace
} // namespace dj::dbase
