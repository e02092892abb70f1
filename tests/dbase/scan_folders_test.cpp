/*
 * Checks the list of favourite folders in two places: as the running library reports it and as the
 * rows its database file holds. Tests add, rename, move or remove favourites through the library,
 * then compare paths, scan numbers and names. Some changes are read from the file only after a
 * reopen, because shutting the library down gives waiting saves their chance to be written. With a
 * removable volume mounted, a favourite's row goes to the database of the volume its path lies on,
 * while the scan numbers run on across both files.
 */
#include "tests/dbase/saving_fixture.h"

namespace dj::dbase {
namespace {

class ScanFolders : public test::SavingTest
{
protected:
    // "path:scan" of the favourites, in list order.
    QStringList listed()
    {
        QStringList folders;
        for (const ScanFolder &folder : db()->getScanFolders(true, false))
            folders.append(folder.FolderPath + QLatin1Char(':') + QString::number(folder.Scan));
        return folders;
    }
    // "path:scan:name" of the rows of a database file, by FolderID.
    QStringList stored(const QString &file) const
    {
        // Ordering by FolderID keeps the rows independent of the scan numbers under test. A row
        // reads like "/music/house:1:house".
        return test::storedRows(file, QStringLiteral("SELECT FolderPath || ':' || Scan || ':' || DisplayName FROM "
                                                     "tblFolderScan ORDER BY FolderID"));
    }
};

TEST_F(ScanFolders, AFirstFavouriteHoldsScanOneUntilTheNextStartRenumbersIt)
{
    EXPECT_TRUE(listed().isEmpty());
    const QString id = db()->addScanFolder(QStringLiteral("/music/house"), QStringLiteral("house"));
    // toLongLong() gives 0 for a text that is no number, so this also checks that the returned id
    // reads as one.
    EXPECT_NE(id.toLongLong(), 0);
    EXPECT_EQ(db()->getScanFolder(QStringLiteral("/music/house")).FolderID, id.toLongLong());
    // An unknown path is answered with a blank record, not with an error.
    EXPECT_TRUE(db()->getScanFolder(QStringLiteral("/music/none")).FolderPath.isEmpty());
    EXPECT_EQ(stored(mainFile()), QStringList{QStringLiteral("/music/house:1:house")});
    // Again with the same name: nothing; another (in letter case only): a rename.
    EXPECT_EQ(db()->addScanFolder(QStringLiteral("/music/house"), QStringLiteral("house")), id);
    EXPECT_EQ(db()->addScanFolder(QStringLiteral("/music/house"), QStringLiteral("House")), id);
    reopen();
    // The start has turned the lone favourite's 1 into 0, its index in the list.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("/music/house:0")});
    reopen();
    EXPECT_EQ(stored(mainFile()), QStringList{QStringLiteral("/music/house:0:House")});
}

TEST_F(ScanFolders, AQueuedRenameOfARemovedFavouriteLeavesTheOneGivenItsIdAlone)
{
    // The rename waits in the save queue when the favourite is removed; the
    // next favourite may take the freed id.
    db()->addScanFolder(QStringLiteral("/music/old"), QStringLiteral("old"));
    db()->addScanFolder(QStringLiteral("/music/old"), QStringLiteral("renamed"));
    db()->removeScanFolder(QStringLiteral("/music/old"));
    const QString id = db()->addScanFolder(QStringLiteral("/music/new"), QStringLiteral("new"));
    // The shutdown inside lets the waiting rename run before the row is read. Applied by id alone,
    // it could turn "new" into "renamed".
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT FolderID, FolderPath, DisplayName FROM "
                                                          "tblFolderScan")),
              QStringList{id + QStringLiteral("|/music/new|new")});
}

TEST_F(ScanFolders, MovingAndRemovingRenumberTheList)
{
    // The target is a gap in the list as it stood before the move: from /a /b /c, moving index 0
    // to 2 puts /a in front of /c, giving /b /a /c. Both 3, the list's length, and -1 mean the
    // end.
    const struct
    {
        int from;
        int to;
        const char *order;
    } cases[] = {{0, 2, "/b /a /c"}, {0, 3, "/b /c /a"}, {0, -1, "/b /c /a"}, {2, 0, "/c /a /b"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(c.from).arg(c.to).toStdString());
        // The rows are deleted while the library is closed, so that it starts with an empty list
        // and the three paths are new again in each case.
        reopen([this] { test::storedRows(mainFile(), QStringLiteral("DELETE FROM tblFolderScan")); });
        for (const char *path : {"/a", "/b", "/c"})
            db()->addScanFolder(QString::fromUtf8(path), QString::fromUtf8(path + 1));
        db()->getScanFolders(true, true);
        db()->moveScanFolder(db()->getScanFolders(true, false).at(c.from), c.to);
        QStringList order;
        for (const ScanFolder &folder : db()->getScanFolders(true, false))
            order.append(folder.FolderPath);
        EXPECT_EQ(order.join(QLatin1Char(' ')), QString::fromUtf8(c.order));
    }
    // A record that no longer matches the stored one moves nothing.
    ScanFolder stale = db()->getScanFolders(true, false).at(0);
    // The path still exists, but the name differs from the stored "c", which is enough for the
    // move to be ignored.
    stale.DisplayName = QStringLiteral("other");
    db()->moveScanFolder(stale, 2);
    db()->removeScanFolder(QStringLiteral("/none"));
    // This is the order the last case left, with the numbers matching the positions.
    EXPECT_EQ(listed(), (QStringList{"/c:0", "/a:1", "/b:2"}));

    // Removing the head closes the gap: /a goes from 1 to 0 and /b from 2 to 1.
    db()->removeScanFolder(QStringLiteral("/c"));
    EXPECT_EQ(listed(), (QStringList{"/a:0", "/b:1"}));
    reopen();
    EXPECT_EQ(stored(mainFile()), (QStringList{"/a:0:a", "/b:1:b"}));
}

TEST_F(ScanFolders, AFavouriteOnARemovableVolumeIsStoredThereRelativeToItsRoot)
{
    const QString root = removableVolume();
    const QString volumeFile = root + QLatin1String(VPlaylistDatabase::DatabaseFileName);
    db()->addScanFolder(QStringLiteral("/music"), QStringLiteral("music"));
    db()->addScanFolder(root + QStringLiteral("Sets"), QStringLiteral("sets"));
    // The volume's root is replaced by "#", so the row does not depend on where the volume is
    // mounted. Its number is 2 because the favourite in the main file already holds 1.
    EXPECT_EQ(stored(volumeFile), QStringList{QStringLiteral("#Sets:2:sets")});
    EXPECT_EQ(stored(mainFile()), QStringList{QStringLiteral("/music:1:music")});
    reopen();
    db()->openDriveDatabases();
    EXPECT_EQ(listed(), (QStringList{"/music:0", root + "Sets:1"}));
    reopen();
    // Read before the volume's database is opened again, so the 1 was written by the session that
    // just ended.
    EXPECT_EQ(stored(volumeFile), QStringList{QStringLiteral("#Sets:1:sets")});
    db()->openDriveDatabases();
    db()->removeScanFolder(root + QStringLiteral("Sets"));
    EXPECT_TRUE(stored(volumeFile).isEmpty());
}

} // namespace
} // namespace dj::dbase
