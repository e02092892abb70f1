/*
 * Drives a browser tree model on a private library and checks its rows, its drag and drop and its
 * delayed filling. The fixture replaces the folder listing queue with one that just records keys,
 * so counting an item's rows makes a request and deliver answers it when the test chooses; the
 * folder tests depend on that order. Playlists are put straight into the library and show up once
 * relisted refills their category. Qt's model tester watches throughout, and its warnings are
 * gathered from the log and turned into a failure in TearDown.
 */
#include "browser/browser_model.h"
#include "dbase/playlist_record.h"
#include "dbase/vplaylist_database.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/itunes_library_text.h"
#include "tests/support/wait_for.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QMimeData>
#include <QStandardPaths>

namespace dj::test {

using dbase::BrowserModel;
using dbase::BrowserTreeInfo;
using dbase::BrowserTreeInfoPtr;
using dbase::BrowserTreeItem;
using dbase::PlaylistPtr;
using dbase::PlaylistRecord;
namespace category = dbase::category;
constexpr int FolderType = 1; // a playlist folder record

// A tree model on a fresh library, under Qt's model tester all along; folder
// listings are queued into a list here and delivered by the test.
class BrowserModelTest : public LibraryTest
{
protected:
    // The order matters: the log capture must exist before the tester can complain, and the
    // listing queue must be in place before the model, since the tester counts rows as soon as it
    // is made and so already causes requests.
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_log = std::make_unique<LogCapture>();
        openLibrary();
        BrowserTreeItem::setListingQueue(
            [this](const QString &key, QDir::Filters, QDir::SortFlags, const QStringList &) { queued.append(key); });
        model = std::make_unique<BrowserModel>(nullptr, 0);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override
    {
        // The tester goes before the model it watches, and the log is read after both, so that
        // messages from their destruction count too.
        m_tester.reset();
        model.reset();
        // The queue is static and its lambda holds this, so it must not outlive the fixture.
        BrowserTreeItem::setListingQueue(nullptr);
        // In Warning mode the tester only logs; its "FAIL!" lines become a test failure through
        // the expectation below.
        const QStringList failures = m_log->linesStartingWith(QStringLiteral("FAIL!"));
        m_log.reset();
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        LibraryTest::TearDown();
    }

    // Looked up by kind at each call because a root category can come and go: with Qobuz added at
    // row 1, the ones below it move down.
    QModelIndex top(int kind) const { return model->index(model->rootRowOfKind(kind), 0); }
    QStringList names(const QModelIndex &parent) const
    {
        QStringList list;
        // The count is more than a loop bound: rowCount is what makes an item fill itself or ask
        // for its listing.
        for (int row = 0; row < model->rowCount(parent); ++row)
            list.append(model->index(row, 0, parent).data(BrowserModel::NameRole).toString());
        return list;
    }
    QList<int> kinds(const QModelIndex &parent) const
    {
        QList<int> list;
        for (int row = 0; row < model->rowCount(parent); ++row)
            list.append(model->index(row, 0, parent).data(BrowserModel::KindRole).toInt());
        return list;
    }
    // Answers the listing of the key with the entries (folders of the home).
    void deliver(const QString &key, const QFileInfoList &entries, const QDateTime &time = QDateTime())
    {
        // The path must equal the queued key, as that ties the answer to the items waiting for it;
        // an answer under another key changes nothing.
        const BrowserTreeInfoPtr info(new BrowserTreeInfo);
        info->path = key;
        info->entries = entries;
        info->lastModified = time;
        model->DirReady(info);
    }
    // Gives back the record the library finds under folder/name, where "#" is the top folder. The
    // model is not told, so a test that wants to see the playlist in the tree has to call relisted
    // afterwards.
    PlaylistPtr addPlaylist(const QString &folder, const QString &name, int type = 0)
    {
        const PlaylistPtr playlist = PlaylistPtr::create(type, folder, name, QString());
        library()->addPlaylistToFolder(folder, playlist, false);
        return library()->getPlaylist(folder + QLatin1Char('/') + name);
    }
    // Lists the category again, as the panel does after changing its playlists.
    QModelIndex relisted(int kind)
    {
        // The refill replaces the rows, so the category's index is fetched after it, and child
        // indexes taken earlier must not be used again.
        model->refill(model->rootItemOfKind(kind));
        return top(kind);
    }
    // The caller owns the returned data; the tests put it into a unique_ptr.
    QMimeData *dragOf(const QModelIndex &index) const { return model->mimeData({index}); }

    std::unique_ptr<BrowserModel> model;
    QStringList queued;

private:
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(BrowserModelTest, TheRootShowsTheCategoriesInTheirOrder)
{
    EXPECT_EQ(kinds(QModelIndex()), (QList<int>{23, 17, 7, 50, 18, 90, 110, 85, 4, 57, 72, 3, 55}));
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Explorer"));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("FOLDERS"));
    EXPECT_GT(top(category::Sampler).data(Qt::DecorationRole).value<QImage>().width(), 0);
    EXPECT_TRUE(top(category::Favorites).data(Qt::DecorationRole).value<QImage>().isNull());
}

TEST_F(BrowserModelTest, FixedCategoriesFillByKindWhenFirstCounted)
{
    EXPECT_EQ(names(top(category::SoundLibraries)),
              (QStringList{"All Songs", "Artist", "Genre", "Last Added", "Most Played", "Top Rated", "Demo Songs"}));
    EXPECT_EQ(kinds(top(category::Recordings)), (QList<int>{25, 26}));
    EXPECT_EQ(kinds(top(category::Sampler)), (QList<int>{31, 21, 51}));
    EXPECT_EQ(kinds(top(category::Demos)), (QList<int>{86, 87, 88}));
    EXPECT_EQ(kinds(top(category::SoundCloud)), (QList<int>{91, 96, 92, 93, 94, 95, 103, 106}));
    const QModelIndex tidal = top(category::Tidal);
    EXPECT_EQ(kinds(tidal), (QList<int>{111, 112, 132, 158, 173, 177}));
    // A genre's lists carry the genre word in their data.
    const QModelIndex explore = model->index(2, 0, tidal);
    // Two levels below the category: row 2 is kind 132 in the list above, and its second child is
    // a genre with three lists of its own.
    const QModelIndex genre = model->index(1, 0, explore);
    EXPECT_EQ(kinds(genre), (QList<int>{134, 136, 138}));
    // Beatport shows no lists without a connected account.
    EXPECT_EQ(model->rowCount(top(category::Beatport)), 0);
}

TEST_F(BrowserModelTest, PlaylistsAlwaysShowMyPartyAndTheFoldersPlaylists)
{
    addPlaylist(QStringLiteral("#"), QStringLiteral("Warm up"));
    addPlaylist(QStringLiteral("#"), QStringLiteral("Crates"), FolderType);
    const QModelIndex playlists = relisted(category::Playlists);
    const QList<int> shown = kinds(playlists);
    EXPECT_TRUE(shown.contains(category::MyParty));
    EXPECT_TRUE(shown.contains(category::Playlist));
    EXPECT_TRUE(shown.contains(category::PlaylistFolder));
    // The test adds no such playlist itself, so the record has to be there without its help.
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/MyParty")));
}

TEST_F(BrowserModelTest, ExplorerAndFoldersFillWhenTheirListingArrives)
{
    // The model tester has counted every row: Explorer waits for the drives.
    const QModelIndex explorer = top(category::Explorer);
    EXPECT_EQ(model->rowCount(explorer), 0);
    ASSERT_EQ(queued, QStringList{"Drives2"});
    // While it waits, the item shows the History image.
    EXPECT_EQ(explorer.data(Qt::DecorationRole).value<QImage>(), model->kindImage(category::History));
    // Set by hand, as if an expansion had been asked for before the rows exist: the name gains
    // "(Loading)", and the arrival has to drop it and emit expandItemAfterPopulating once.
    model->rootItemOfKind(category::Explorer)->expandPending = true;
    EXPECT_TRUE(explorer.data().toString().endsWith(QStringLiteral("(Loading)")));
    QList<dbase::BrowserTreeItem *> expanded;
    QObject::connect(model->rootItemOfKind(category::Explorer), &BrowserTreeItem::expandItemAfterPopulating,
                     [&expanded](BrowserTreeItem *item) { expanded.append(item); });
    // Even an empty drives listing yields the five fixed children; the tests take row 2 for the
    // home folder, 3 for the hard drives and 4 for the mounted ones.
    deliver(QStringLiteral("Drives2"), {});
    EXPECT_EQ(kinds(explorer), (QList<int>{13, 2, 27, 47, 48}));
    EXPECT_EQ(explorer.data().toString(), QStringLiteral("Explorer"));
    EXPECT_EQ(expanded.size(), 1);

    // The home folder lists its sub-folders.
    const QString homePath = QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0);
    QDir(homePath).mkpath(QStringLiteral("Crates/House"));
    QDir(homePath).mkpath(QStringLiteral("Crates/Techno"));
    const QModelIndex home = model->index(2, 0, explorer);
    EXPECT_EQ(model->rowCount(home), 0);
    // Counting the home folder's rows queued its absolute path, and the delivery has to use that
    // same text as its key.
    ASSERT_TRUE(queued.contains(QFileInfo(homePath).absoluteFilePath()));
    deliver(QFileInfo(homePath).absoluteFilePath(), QDir(homePath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name));
    EXPECT_TRUE(kinds(home).contains(category::Folder));
    // indexOf gives -1 when the name is missing, which the validity check after it is there to
    // catch.
    const QModelIndex crates = model->index(names(home).indexOf(QStringLiteral("Crates")), 0, home);
    ASSERT_TRUE(crates.isValid());
    EXPECT_EQ(model->rowCount(crates), 0);
    deliver(QFileInfo(homePath + QStringLiteral("/Crates")).absoluteFilePath(), QDir(homePath + QStringLiteral("/Crates")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                                                   QDir::Name));
    EXPECT_EQ(names(crates), (QStringList{"House", "Techno"}));
    // A listing for a key nobody waits for changes nothing.
    deliver(QStringLiteral("/nowhere"), {});
    EXPECT_EQ(names(crates), (QStringList{"House", "Techno"}));
}

// A folder lists its sub-folders, then the playlist files it holds, known by
// their last suffix; other files are no items.
TEST_F(BrowserModelTest, AFolderListsItsPlaylistFilesAfterItsSubFolders)
{
    QDir::Filters filters;
    QDir::SortFlags sort;
    QStringList nameFilters;
    // Replaces the fixture's queue to keep the arguments as well. Each request overwrites them, so
    // the delivery below lists with those of the last one.
    BrowserTreeItem::setListingQueue([&](const QString &key, QDir::Filters f, QDir::SortFlags s, const QStringList &n) {
        queued.append(key);
        filters = f;
        sort = s;
        nameFilters = n;
    });
    const QModelIndex explorer = top(category::Explorer);
    model->rowCount(explorer);
    deliver(QStringLiteral("Drives2"), {});
    const QString homePath = QFileInfo(QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0))
                                 .absoluteFilePath();
    QDir(homePath).mkpath(QStringLiteral("Sets"));
    // Chosen for the suffix rule: "set.2024.m3u" counts by its last suffix, the mp3 and the txt
    // are left out, and the upper-case LIST.M3U appears neither among the playlist files nor among
    // the folders checked below.
    for (const char *name : {"set.2024.m3u", "b.pls", "a.m3u8", "c.xspf", "track.mp3", "notes.txt", "LIST.M3U"}) {
        QFile file(homePath + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QModelIndex home = model->index(2, 0, explorer);
    EXPECT_EQ(model->rowCount(home), 0);
    ASSERT_TRUE(queued.contains(homePath));
    // The directory is read with the model's own filters and sort order, so this checks what the
    // model asks for as well as how it shows the answer.
    deliver(homePath, QDir(homePath).entryInfoList(nameFilters, filters, sort));
    // The home holds other folders of the test too.
    const QStringList listed = names(home);
    const int files = listed.indexOf(QStringLiteral("a.m3u8"));
    ASSERT_GT(files, listed.indexOf(QStringLiteral("Sets")));
    EXPECT_EQ(listed.mid(files), (QStringList{"a.m3u8", "b.pls", "c.xspf", "set.2024.m3u"}));
    const QList<int> kindsListed = kinds(home);
    EXPECT_EQ(kindsListed.mid(files), (QList<int>{category::PlaylistFile, category::PlaylistFile,
                                                 category::PlaylistFile, category::PlaylistFile}));
    // Every row before the first playlist file must be a folder, so the expected list repeats the
    // folder kind that many times.
    EXPECT_EQ(kindsListed.mid(0, files), QVector<int>(files, category::Folder).toList());
    const QModelIndex list = model->index(files + 3, 0, home);
    EXPECT_EQ(list.data(BrowserModel::PathRole).toString(), homePath + QStringLiteral("/set.2024.m3u"));
    EXPECT_EQ(model->rowCount(list), 0);
    EXPECT_EQ(list.data(Qt::DecorationRole).value<QImage>(), model->kindImage(category::Playlist));
}

TEST_F(BrowserModelTest, DrivesShareOneListingAndSplitByRemovable)
{
    const QString stick = mountVolume(QStringLiteral("STICK"), true);
    const QModelIndex explorer = top(category::Explorer);
    model->rowCount(explorer);
    deliver(QStringLiteral("Drives2"), {});
    const QModelIndex hard = model->index(3, 0, explorer);
    const QModelIndex mounted = model->index(4, 0, explorer);
    model->rowCount(hard);
    model->rowCount(mounted);
    // Both drive items ask under the same key, so it is queued twice, while the single delivery
    // below answers both and each takes its own part: "/" is a hard drive, the stick a removable
    // one.
    EXPECT_EQ(queued.count(QStringLiteral("Drives")), 2);
    deliver(QStringLiteral("Drives"), {QFileInfo(QStringLiteral("/")), QFileInfo(stick)});
    EXPECT_EQ(kinds(hard), QList<int>{category::Folder});
    EXPECT_EQ(kinds(mounted), QList<int>{category::RemovableDrive});
}

TEST_F(BrowserModelTest, FavouritesAreAddedMovedAndRemovedInTheStoresOrder)
{
    QStringList folders;
    for (const char *name : {"Alpha", "Beta", "Gamma"}) {
        folders.append(home().path(QStringLiteral("music/") + QLatin1String(name)));
        QDir().mkpath(folders.last());
    }
    const QModelIndex favorites = top(category::Favorites);
    EXPECT_EQ(model->rowCount(favorites), 0);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(folders[0]), QUrl::fromLocalFile(folders[1]), QUrl::fromLocalFile(folders[2])});
    // Row -1 is Qt's way of saying that the drop is on the item itself rather than between rows.
    EXPECT_TRUE(model->dropMimeData(&files, Qt::CopyAction, -1, 0, favorites));
    EXPECT_EQ(names(favorites), (QStringList{"Alpha", "Beta", "Gamma"}));

    // Alpha dropped on its own place, or just below it, stays.
    std::unique_ptr<QMimeData> drag(dragOf(model->index(0, 0, favorites)));
    ASSERT_TRUE(drag->hasFormat(QStringLiteral("application/quavex-fav-reorder")));
    // The row is the gap before which the item goes: for Alpha in row 0, gap 1 is its own lower
    // edge.
    EXPECT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, favorites));
    EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, top(category::Playlists)));
    model->dropMimeData(drag.get(), Qt::MoveAction, 1, 0, favorites);
    EXPECT_EQ(names(favorites), (QStringList{"Alpha", "Beta", "Gamma"}));
    // Beyond the last row it goes last, in the tree and in the store.
    model->dropMimeData(drag.get(), Qt::MoveAction, -1, 0, favorites);
    EXPECT_EQ(names(favorites), (QStringList{"Beta", "Gamma", "Alpha"}));
    // The library is asked separately, because the right order in the tree does not prove that the
    // move was stored.
    QStringList stored;
    for (const dbase::ScanFolder &folder : library()->getScanFolders(true, false))
        stored.append(folder.DisplayName);
    EXPECT_EQ(stored, (QStringList{"Beta", "Gamma", "Alpha"}));
    // Gamma moved to the top.
    std::unique_ptr<QMimeData> gamma(dragOf(model->index(1, 0, favorites)));
    model->dropMimeData(gamma.get(), Qt::MoveAction, 0, 0, favorites);
    EXPECT_EQ(names(favorites), (QStringList{"Gamma", "Beta", "Alpha"}));

    model->removeItem(model->index(1, 0, favorites));
    EXPECT_EQ(names(favorites), (QStringList{"Gamma", "Alpha"}));
    // A folder the library does not know comes back as a record with an empty path.
    EXPECT_TRUE(library()->getScanFolder(folders[1]).FolderPath.isEmpty());
}

TEST_F(BrowserModelTest, RemovingAFavouriteTakesItsOwnRowWhenAnotherLibraryFileGaveTheSameId)
{
    const QString stick = mountVolume(QStringLiteral("STICK"));
    // The stick now has a library file of its own that numbers its folders separately, so the
    // first folder of each file gets the same id. The ASSERT below makes sure of that clash,
    // without which the test would prove nothing.
    library()->openDriveDatabases();
    const QString onStick = stick + QStringLiteral("Sets");
    const QString onDisk = home().path(QStringLiteral("music/Crates"));
    QDir().mkpath(onStick);
    QDir().mkpath(onDisk);
    model->addFavoriteFolder(onDisk);
    model->addFavoriteFolder(onStick);
    ASSERT_EQ(library()->getScanFolder(onDisk).FolderID, library()->getScanFolder(onStick).FolderID);
    const QModelIndex favorites = top(category::Favorites);
    ASSERT_EQ(names(favorites), (QStringList{"Crates", "Sets"}));

    // The id alone would match both rows, so the removal has to go by more than that: Sets leaves
    // the stick's library and Crates stays.
    model->removeItem(model->index(1, 0, favorites));
    EXPECT_EQ(names(favorites), QStringList{"Crates"});
    EXPECT_TRUE(library()->getScanFolder(onStick).FolderPath.isEmpty());
    EXPECT_FALSE(library()->getScanFolder(onDisk).FolderPath.isEmpty());
}

TEST_F(BrowserModelTest, PlaylistMovesFollowTheFolderRules)
{
    addPlaylist(QStringLiteral("#"), QStringLiteral("Crates"), FolderType);
    addPlaylist(QStringLiteral("#"), QStringLiteral("Crates2"), FolderType);
    addPlaylist(QStringLiteral("#"), QStringLiteral("Opening"));
    addPlaylist(QStringLiteral("#"), QStringLiteral("Closing"));
    // This second Opening is what makes Crates refuse the first one further down.
    addPlaylist(QStringLiteral("#/Crates"), QStringLiteral("Opening"));
    const QModelIndex playlists = relisted(category::Playlists);
    const QStringList shown = names(playlists);
    // These are plain indexes, good while no rows move, so the questions come first and the one
    // real move last.
    const QModelIndex crates = model->index(shown.indexOf(QStringLiteral("Crates")), 0, playlists);
    const QModelIndex crates2 = model->index(shown.indexOf(QStringLiteral("Crates2")), 0, playlists);
    const QModelIndex opening = model->index(shown.indexOf(QStringLiteral("Opening")), 0, playlists);
    const QModelIndex closing = model->index(shown.indexOf(QStringLiteral("Closing")), 0, playlists);
    const QModelIndex party = model->index(kinds(playlists).indexOf(category::MyParty), 0, playlists);

    std::unique_ptr<QMimeData> openingDrag(dragOf(opening));
    ASSERT_TRUE(openingDrag->hasFormat(QStringLiteral("application/quavex-playlist-reorder")));
    // A folder that holds a playlist of the name refuses it; its own folder takes it.
    EXPECT_FALSE(model->canDropMimeData(openingDrag.get(), Qt::MoveAction, -1, 0, crates));
    EXPECT_TRUE(model->canDropMimeData(openingDrag.get(), Qt::MoveAction, 0, 0, playlists));
    // A folder never goes into itself, nor into one whose path begins with its path.
    std::unique_ptr<QMimeData> cratesDrag(dragOf(crates));
    EXPECT_FALSE(model->canDropMimeData(cratesDrag.get(), Qt::MoveAction, -1, 0, crates));
    EXPECT_FALSE(model->canDropMimeData(cratesDrag.get(), Qt::MoveAction, -1, 0, crates2));
    // My Party stays in the Playlists category.
    std::unique_ptr<QMimeData> partyDrag(dragOf(party));
    EXPECT_FALSE(model->canDropMimeData(partyDrag.get(), Qt::MoveAction, -1, 0, crates2));
    EXPECT_TRUE(model->canDropMimeData(partyDrag.get(), Qt::MoveAction, -1, 0, playlists));

    // Closing moves into Crates2 and is shown there under its new path.
    std::unique_ptr<QMimeData> closingDrag(dragOf(closing));
    ASSERT_TRUE(model->canDropMimeData(closingDrag.get(), Qt::MoveAction, -1, 0, crates2));
    EXPECT_EQ(model->rowCount(crates2), 0);
    // The move is done although the answer is false. A Qt view removes the dragged rows itself
    // after a drop that was accepted as a move, so true would make it remove rows the model has
    // already taken care of.
    EXPECT_FALSE(model->dropMimeData(closingDrag.get(), Qt::MoveAction, -1, 0, crates2));
    EXPECT_FALSE(names(playlists).contains(QStringLiteral("Closing")));
    EXPECT_EQ(names(crates2), QStringList{"Closing"});
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Crates2/Closing")));
    EXPECT_FALSE(library()->getPlaylist(QStringLiteral("#/Closing")));
}

TEST_F(BrowserModelTest, AReorderPayloadFromElsewhereIsRefused)
{
    addPlaylist(QStringLiteral("#"), QStringLiteral("Opening"));
    const QModelIndex playlists = relisted(category::Playlists);
    const QModelIndex opening = model->index(names(playlists).indexOf(QStringLiteral("Opening")), 0, playlists);
    std::unique_ptr<QMimeData> genuine(dragOf(opening));
    // The untouched payload is accepted at this very place, so the refusals below come from the
    // payload and not from the target.
    ASSERT_TRUE(model->canDropMimeData(genuine.get(), Qt::MoveAction, 0, 0, playlists));

    // The same address under another process's token, and a made-up address.
    QByteArray address = genuine->data(QStringLiteral("application/quavex-playlist-reorder")).mid(8);
    // The third payload has five bytes, too few even for the token.
    for (const QByteArray &payload :
         {QByteArray(8, '\x01') + address, genuine->data("application/quavex-playlist-reorder").left(8) + QByteArray(8, '\x7f'),
          QByteArray("short")}) {
        QMimeData forged;
        forged.setData(QStringLiteral("application/quavex-playlist-reorder"), payload);
        EXPECT_FALSE(model->canDropMimeData(&forged, Qt::MoveAction, 0, 0, playlists));
        // The drop is tried in spite of the refusal, since dropMimeData can be called without
        // asking first and must then change nothing.
        model->dropMimeData(&forged, Qt::MoveAction, 0, 0, playlists);
    }
    EXPECT_TRUE(names(playlists).contains(QStringLiteral("Opening")));
}

TEST_F(BrowserModelTest, FilesDroppedOnAPlaylistAddTheAudioFilesOnly)
{
    addPlaylist(QStringLiteral("#"), QStringLiteral("Opening"));
    addPlaylist(QStringLiteral("#"), QStringLiteral("Smart"), PlaylistRecord::SmartType);
    const QModelIndex playlists = relisted(category::Playlists);
    const QModelIndex opening = model->index(names(playlists).indexOf(QStringLiteral("Opening")), 0, playlists);
    const QModelIndex smart = model->index(names(playlists).indexOf(QStringLiteral("Smart")), 0, playlists);
    QMimeData files;
    // An upper-case suffix counts as audio, the two spellings of the track stay separate entries,
    // and the dot inside "Mr. Blue" does not cut the name short; the jpg is passed over.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/track.mp3")),
                   QUrl::fromLocalFile(QStringLiteral("/music/Track.MP3")),
                   QUrl::fromLocalFile(QStringLiteral("/music/cover.jpg")),
                   QUrl::fromLocalFile(QStringLiteral("/music/Mr. Blue.flac"))});
    EXPECT_TRUE(model->dropMimeData(&files, Qt::CopyAction, -1, 0, opening));
    EXPECT_EQ(library()->getPlaylist(QStringLiteral("#/Opening"))->tracks(),
              (QStringList{"/music/track.mp3", "/music/Track.MP3", "/music/Mr. Blue.flac"}));
    // A smart playlist answers true to the drop, yet no tracks are added to it.
    EXPECT_TRUE(model->dropMimeData(&files, Qt::CopyAction, -1, 0, smart));
    EXPECT_TRUE(library()->getPlaylist(QStringLiteral("#/Smart"))->tracks().isEmpty());

    // Files dropped on the Playlists category go to the panel.
    QList<QUrl> handed;
    QObject::connect(model.get(), &BrowserModel::dropOnFolderPlaylists,
                     [&handed](const QString &, const QList<QUrl> &urls) { handed = urls; });
    model->dropMimeData(&files, Qt::CopyAction, -1, 0, playlists);
    // All four, the jpg included: here the urls are handed on unfiltered.
    EXPECT_EQ(handed.size(), 4);
}

TEST_F(BrowserModelTest, QobuzRootComesAndGoesWithItsLists)
{
    model->addQobuzRoot();
    EXPECT_EQ(model->rootRowOfKind(category::Qobuz), 1);
    const QModelIndex qobuz = top(category::Qobuz);
    EXPECT_EQ(kinds(qobuz), (QList<int>{33, 34, 39, 38, 37, 56}));
    // The second list holds the names that the rows show; they appear under row 1 of the category.
    model->setQobuzUserPlaylists({{"11", "12"}, {"Peak", "Late"}});
    EXPECT_EQ(names(model->index(1, 0, qobuz)), (QStringList{"Peak", "Late"}));
    model->clearQobuzUserItems();
    EXPECT_EQ(model->rowCount(model->index(1, 0, top(category::Qobuz))), 0);
    model->removeQobuzRoot();
    EXPECT_EQ(model->rootRowOfKind(category::Qobuz), -1);
}

// The iTunes category lists the library file's playlists nested in their
// folders once the import has read it; a playlist gives its local tracks in
// the playlist's order. Without a file the category ends empty.
TEST_F(BrowserModelTest, ITunesShowsTheImportedPlaylistsAndTheirTracks)
{
    // The test relies on refill keeping this item, as the same pointer is used to wait for the
    // second import.
    BrowserTreeItem *root = model->rootItemOfKind(category::ITunes);
    model->rowCount(top(category::ITunes));
    // Counting the rows starts the import, which ends some time later; the row count means
    // something only once loading has dropped, as a category still loading may be empty too.
    ASSERT_TRUE(waitFor([&] { return !root->loading; }));
    EXPECT_EQ(model->rowCount(top(category::ITunes)), 0);

    const QString file = home().path(QStringLiteral("Music/iTunes/iTunes Music Library.xml"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // Track 2 has an encoded space in its path, and track 3 an http location, so it is not a local
    // file and must not turn up in a playlist.
    const QByteArray tracks =
        trackDict("1", "<key>Name</key><string>One</string>\n"
                       "<key>Location</key><string>file://localhost/m/One.mp3</string>\n")
        + trackDict("2", "<key>Name</key><string>Two</string>\n"
                         "<key>Location</key><string>file://localhost/m/Two%20B.flac</string>\n")
        + trackDict("3", "<key>Name</key><string>Radio</string>\n"
                         "<key>Location</key><string>http://radio.example/live.mp3</string>\n");
    // Warm up lists 2, 3, 1 and 99: 3 is the radio stream and 99 has no track, which leaves Two
    // and One in that order. Lost names a parent 0F that no playlist here has, and so it is not
    // shown.
    const QByteArray playlists =
        playlistDict("<key>Name</key><string>Crates</string>\n"
                     "<key>Playlist Persistent ID</key><string>0A</string>\n<key>Folder</key><true/>\n",
                     {})
        + playlistDict("<key>Name</key><string>Warm up</string>\n"
                       "<key>Playlist Persistent ID</key><string>0B</string>\n"
                       "<key>Parent Persistent ID</key><string>0A</string>\n",
                       {2, 3, 1, 99})
        + playlistDict("<key>Name</key><string>Party</string>\n"
                       "<key>Playlist Persistent ID</key><string>0C</string>\n",
                       {1})
        + playlistDict("<key>Name</key><string>Lost</string>\n"
                       "<key>Playlist Persistent ID</key><string>0D</string>\n"
                       "<key>Parent Persistent ID</key><string>0F</string>\n",
                       {1});
    ASSERT_TRUE(writeFile(file, test::library(tracks, playlists)));
    // The file was written after the first import had ended, so the category has to be listed
    // again.
    const QModelIndex itunes = relisted(category::ITunes);
    ASSERT_TRUE(waitFor([&] { return !root->loading; }));
    EXPECT_EQ(names(itunes), (QStringList{"Crates", "Party"}));
    EXPECT_EQ(kinds(itunes), (QList<int>{category::ITunesPlaylist, category::ITunesPlaylist}));
    const QModelIndex crates = model->index(0, 0, itunes);
    ASSERT_EQ(names(crates), QStringList{"Warm up"});

    // The last case is the folder: it gives no tracks of its own, although the playlist inside it
    // does.
    const struct
    {
        QModelIndex playlist;
        QStringList titles;
    } cases[] = {
        {model->index(0, 0, crates), {"Two", "One"}},
        {model->index(1, 0, itunes), {"One"}},
        {crates, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.playlist.data(BrowserModel::NameRole).toString().toStdString());
        dbase::TrackList list;
        model->itemTracks(c.playlist, list);
        QStringList titles;
        for (const dbase::TrackPtr &track : list)
            titles.append(track->title());
        EXPECT_EQ(titles, c.titles);
    }
}

} // namespace dj::test
