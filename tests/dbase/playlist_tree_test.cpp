/*
 * Checks how playlists and folders are kept as a tree: filed at the end of a folder, reordered,
 * moved with what lies below them, renamed and deleted. Most tests change the tree through db(),
 * look at the records it holds, then call reopen() and read the playlists2 rows with plain SQL, so
 * memory and file must agree. Orders within a folder run from 0 without gaps, so a change of place
 * renumbers the neighbours too. One test reads the file while another thread keeps moving
 * playlists, and the last stores a shown track list into a playlist.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include "dbase/save_to_database_thread.h"

#include <atomic>
#include <thread>

namespace dj::dbase {
namespace {

// folder() shows what the database object holds now, storedTree() what is in the file. Saves run
// in a thread of their own, so the file can lag behind and the tests call reopen() before they
// read the tree from it.
class PlaylistTree : public test::SavingTest
{
protected:
    // A playlist (or, of type 1, a folder) filed at the end of its folder.
    PlaylistPtr file(const QString &name, const QString &folder = QStringLiteral("#"), int type = 0)
    {
        // No order is given here; filing the record gives it the next one in its folder. With true
        // as the last argument the added playlist also becomes the target, as the first test
        // checks.
        const auto playlist = PlaylistPtr::create(type, folder, name, QString());
        db()->addPlaylistToFolder(folder, playlist, false);
        return playlist;
    }
    // The names filed in the folder, by order, each with its order.
    QStringList folder(const QString &path) const
    {
        QStringList names;
        for (const PlaylistPtr &playlist : db()->getFolderPlaylists(path, true))
            names.append(playlist->name() + QLatin1Char(':') + QString::number(playlist->order()));
        return names;
    }
    // "path/name:order" of every stored playlist or folder row.
    QStringList storedTree() const
    {
        // Rows of type 3 hold the tracks of a playlist, not a place in the tree, so they are left
        // out. Sorting by path puts a folder's rows before those of its subfolders, as "#" sorts
        // before "#/Archive".
        return test::storedRows(mainFile(), QStringLiteral("SELECT path || '/' || name || ':' || order_in_list FROM "
                                                           "playlists2 WHERE type != 3 ORDER BY path, order_in_list"));
    }
};

TEST_F(PlaylistTree, NewPlaylistsGoLastAndNamesThatAreNoPathComponentAreRefused)
{
    for (const char *name : {"A", "B", "C"})
        file(QString::fromUtf8(name));
    test::LogCapture log;
    // An entry's path is its folder, a slash and its name, so "a/b" would read as b inside a
    // folder a. A refused name must not use up a place either: D, added after these five, gets 3,
    // right after C's 2.
    for (const char *name : {"", ".", "..", "a/b", "/"})
        file(QString::fromUtf8(name));
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Playlist name refused")).size(), 5);
    const PlaylistPtr target = PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("D"), QString());
    db()->addPlaylistToFolder(QStringLiteral("#"), target, true);
    EXPECT_EQ(folder(QStringLiteral("#")), (QStringList{"A:0", "B:1", "C:2", "D:3"}));
    EXPECT_EQ(db()->getTargetPlaylist(), target);
    db()->setTargetPlaylist(QStringLiteral("#/B"));
    EXPECT_EQ(db()->getTargetPlaylist()->name(), QStringLiteral("B"));
    reopen();
    EXPECT_EQ(storedTree(), (QStringList{"#/A:0", "#/B:1", "#/C:2", "#/D:3"}));
}

TEST_F(PlaylistTree, ReorderingWithinAFolder)
{
    // "to" counts places in the list as it was before the move, and the playlist goes in front of
    // the one standing there. From 1 to 3 puts B before D, giving A C B D E, and from 1 to 2 puts
    // B before C, where it already is. Both -1 and a place past the end, such as 9, mean last.
    const struct
    {
        int from;
        int to;
        const char *order;
    } cases[] = {
        {1, 3, "A C B D E"}, {3, 1, "A D B C E"}, {1, -1, "A C D E B"}, {1, 9, "A C D E B"},
        {0, 0, "A B C D E"}, {4, 0, "E A B C D"}, {1, 2, "A B C D E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(c.from).arg(c.to).toStdString());
        // Each case gets a folder of its own, so its five playlists start at orders 0 to 4
        // whatever the earlier cases moved.
        const QString folderPath = QStringLiteral("#/F%1%2").arg(c.from).arg(c.to);
        QList<PlaylistPtr> playlists;
        for (const char *name : {"A", "B", "C", "D", "E"})
            playlists.append(file(QString::fromUtf8(name), folderPath));
        // The empty folder argument keeps the playlist in the folder it is in; only its place
        // changes.
        db()->movePlaylist(playlists.at(c.from), c.to, QString());
        QStringList names;
        const QList<PlaylistPtr> moved = db()->getFolderPlaylists(folderPath, true);
        for (int i = 0; i < moved.size(); ++i) {
            EXPECT_EQ(moved[i]->order(), i);
            names.append(moved[i]->name());
        }
        EXPECT_EQ(names.join(QLatin1Char(' ')), QString::fromUtf8(c.order));
    }
    // An unknown record moves nothing.
    db()->movePlaylist(PlaylistPtr::create(0, QStringLiteral("#/F13"), QStringLiteral("X"), QString()), 0, {});
    // The order is still the one the case "1 to 3" left. X names this folder as its path but was
    // never filed in it.
    EXPECT_EQ(folder(QStringLiteral("#/F13")), (QStringList{"A:0", "C:1", "B:2", "D:3", "E:4"}));
}

TEST_F(PlaylistTree, EveryPassOfQuickReordersStoresEachPlaceOnce)
{
    constexpr int Count = 40;
    for (int i = 0; i < Count; ++i)
        file(QStringLiteral("P%1").arg(i));
    std::atomic<int> passes{0};
    // The functor has no receiver object, so it runs in the thread that emits the signal; the
    // counter is atomic because this thread reads it meanwhile.
    QObject::connect(db()->saveThread(), &SaveToDatabaseThread::FileSaved, [&passes] { ++passes; });
    std::atomic<bool> moving{true};
    std::thread mover([&] {
        // The first to the end: each move renumbers the whole folder.
        while (moving) {
            db()->movePlaylist(db()->getFolderPlaylists(QStringLiteral("#"), true).first(), -1, QString());
            std::this_thread::yield();
        }
    });
    // What each committed pass left is what a kill at that moment leaves.
    test::RawDatabase reader(mainFile());
    QStringList repeated;
    const bool passed = test::waitFor([&] {
        // All playlists here lie in "#", so two rows with one order mean a pass stored only part
        // of a move. Moving the first of 40 to the end gives it 39 and takes the old last from 39
        // to 38; with only the first of these stored, 39 would appear twice. A query that fails
        // also returns a line and so ends the wait.
        repeated = reader.rows(QStringLiteral("SELECT order_in_list FROM playlists2 WHERE type != 3 "
                                              "GROUP BY order_in_list HAVING count(*) > 1"));
        // A repeated order ends the wait with true as well, which is why the list is checked on
        // its own below.
        return !repeated.isEmpty() || passes >= 6;
    });
    // The thread is stopped and joined before any check, since destroying a std::thread that can
    // still be joined ends the program.
    moving = false;
    mover.join();
    EXPECT_TRUE(passed) << passes;
    EXPECT_EQ(repeated, QStringList());
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT count(DISTINCT order_in_list) FROM playlists2 "
                                                          "WHERE type != 3")),
              QStringList{QString::number(Count)});
}

TEST_F(PlaylistTree, MovingAndDeletingFoldersCarriesEverythingBelowThem)
{
    // The top folder starts as Sets 0, Party 1, Last 2, Archive 3, and "#/Sets" as Old 0, Warmup
    // 1. Deep lies two levels below Sets, so the moves and deletions must reach further than the
    // direct children.
    const PlaylistPtr sets = file(QStringLiteral("Sets"), QStringLiteral("#"), 1);
    file(QStringLiteral("Old"), QStringLiteral("#/Sets"), 1);
    file(QStringLiteral("Deep"), QStringLiteral("#/Sets/Old"));
    file(QStringLiteral("Warmup"), QStringLiteral("#/Sets"));
    file(QStringLiteral("Party"));
    file(QStringLiteral("Last"));
    file(QStringLiteral("Archive"), QStringLiteral("#"), 1);
    file(QStringLiteral("Kept"), QStringLiteral("#/Archive"));

    // Into another folder, appended there; the old folder renumbered from its place.
    db()->movePlaylist(sets, -1, QStringLiteral("#/Archive"));
    EXPECT_EQ(folder(QStringLiteral("#")), (QStringList{"Party:0", "Last:1", "Archive:2"}));
    EXPECT_EQ(folder(QStringLiteral("#/Archive")), (QStringList{"Kept:0", "Sets:1"}));
    EXPECT_EQ(db()->getPlaylist(QStringLiteral("#/Archive/Sets/Old/Deep"))->path(),
              QStringLiteral("#/Archive/Sets/Old"));
    // A folder never goes into itself.
    db()->movePlaylist(sets, 0, QStringLiteral("#/Archive/Sets/Old"));
    EXPECT_EQ(sets->path(), QStringLiteral("#/Archive"));

    reopen();
    EXPECT_EQ(storedTree(), (QStringList{"#/Party:0", "#/Last:1", "#/Archive:2", "#/Archive/Kept:0",
                                         "#/Archive/Sets:1", "#/Archive/Sets/Old:0", "#/Archive/Sets/Warmup:1",
                                         "#/Archive/Sets/Old/Deep:0"}));

    // The target is set to a playlist two levels below the folder deleted next, so the deletion
    // has to clear it too. The path "#/Nothing" is not filed and must change nothing.
    db()->setTargetPlaylist(QStringLiteral("#/Archive/Sets/Old/Deep"));
    db()->deletePlaylist(QStringLiteral("#/Archive/Sets"));
    db()->deletePlaylist(QStringLiteral("#/Party"));
    db()->deletePlaylist(QStringLiteral("#/Nothing"));
    EXPECT_FALSE(db()->getTargetPlaylist());
    EXPECT_FALSE(db()->getPlaylist(QStringLiteral("#/Archive/Sets/Old/Deep")));
    EXPECT_EQ(folder(QStringLiteral("#")), (QStringList{"Last:0", "Archive:1"}));
    reopen();
    EXPECT_EQ(storedTree(), (QStringList{"#/Last:0", "#/Archive:1", "#/Archive/Kept:0"}));
}

TEST_F(PlaylistTree, RenamingAFolderRefilesWhatItHolds)
{
    const PlaylistPtr sets = file(QStringLiteral("Sets"), QStringLiteral("#"), 1);
    file(QStringLiteral("Warmup"), QStringLiteral("#/Sets"));
    file(QStringLiteral("Peak"), QStringLiteral("#/Sets"));
    // Renaming takes three steps: the record gets its new name, its own row is saved, and what it
    // holds is refiled from the old path to the new one. The children keep their orders, and no
    // row may stay behind under "#/Sets".
    sets->setName(QStringLiteral("Gigs"));
    db()->savePlaylistAsync(sets);
    db()->movePlaylistsToFolder(QStringLiteral("#/Sets"), QStringLiteral("#/Gigs"));
    EXPECT_EQ(folder(QStringLiteral("#/Gigs")), (QStringList{"Warmup:0", "Peak:1"}));
    reopen();
    EXPECT_EQ(storedTree(), (QStringList{"#/Gigs:0", "#/Gigs/Warmup:0", "#/Gigs/Peak:1"}));
}

TEST_F(PlaylistTree, TheShownListIsStoredIntoTheSelectedPlaylist)
{
    const PlaylistPtr party = file(QStringLiteral("Party"));
    file(QStringLiteral("Folder"), QStringLiteral("#"), 1);
    TrackList shown;
    for (const char *name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        shown.append(musicTrack(QString::fromUtf8(name)));
    db()->setCurrentTracks(shown, 0);

    // Nothing is stored while the selection is no playlist.
    db()->setCurrentPlaylist(QStringLiteral("#/Party"), false);
    // The tracks are already set as the shown list, so only the false passed with the selection
    // keeps them out of Party.
    db()->updateCurrentPlaylist();
    EXPECT_TRUE(party->tracks().isEmpty());
    db()->setCurrentPlaylist(QStringLiteral("#/Party"), true);
    db()->updateCurrentPlaylist();
    QStringList paths;
    for (int i = 0; i < shown.size(); ++i) {
        // Storing the list also numbers its tracks, from 1 and not from 0 as playlists in a folder
        // are. The type 3 rows read below carry the same numbers as their order.
        EXPECT_EQ(shown[i]->value(TrackField::number), QString::number(i + 1));
        paths.append(shown[i]->absolutePath());
    }
    EXPECT_EQ(party->tracks(), paths);
    EXPECT_EQ(db()->playlistPathsOfType(0), QStringList{QStringLiteral("#/Party")});
    EXPECT_EQ(db()->playlistPathsOfType(1), QStringList{QStringLiteral("#/Folder")});
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT data, order_in_list FROM playlists2 WHERE type=3 "
                                                          "AND name='Party' ORDER BY order_in_list")),
              (QStringList{paths[0] + "|1", paths[1] + "|2", paths[2] + "|3", paths[3] + "|4"}));
}

} // namespace
} // namespace dj::dbase
