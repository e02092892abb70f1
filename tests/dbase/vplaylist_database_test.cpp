/*
 * Runs the track library through opening, loading, saving and shutdown against database files on
 * disk. Several tests write rows straight into those files with RawDatabase, so that a later open
 * has to find them there, or read the main file after shutdown to see what was kept. The tests
 * that look at the main file after a shutdown take its path beforehand. Log lines captured during
 * a call stand in for outcomes that the return values do not show.
 */
#include "dbase/save_to_database_thread.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_rows.h"
#include "tests/support/log_capture.h"

#include "common/text_utils.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

using TrackLibrary = test::VolumeLibraryTest;

TEST_F(TrackLibrary, TheFirstInstanceMakesTheMainFileInTheDataFolder)
{
    EXPECT_EQ(library()->databaseFolder(), common::normalizePath(dataFolder() + QLatin1Char('/')));
    EXPECT_TRUE(QFile::exists(dataFolder() + QStringLiteral("/QUAVEX.db")));
}

TEST_F(TrackLibrary, TheConfiguredFileChoosesTheMainFolderOnlyWhenItExists)
{
    QDir().mkpath(home().path(QStringLiteral("elsewhere")));
    // An empty file is enough, because SQLite accepts one as a database without tables. The
    // temporary QFile closes it again at the end of the statement.
    ASSERT_TRUE(QFile(home().path(QStringLiteral("elsewhere/QUAVEX.db"))).open(QIODevice::WriteOnly));
    // The last case names the folder itself: the path exists but is not a file, so the default
    // folder is used, just as for a missing file.
    const struct
    {
        const char *configured;
        const char *folder; // below the home
    } cases[] = {
        {"elsewhere/QUAVEX.db", "elsewhere/"},
        {"missing/QUAVEX.db", "Documents/QUAVEX/"},
        {"elsewhere", "Documents/QUAVEX/"},
    };
    for (const auto &c : cases) {
        // The path has to be set before the library opens, and the shutdown at the end of each
        // round lets the next path take effect.
        VPlaylistDatabase::setConfiguredDatabasePath(home().path(QLatin1String(c.configured)));
        openLibrary();
        EXPECT_EQ(library()->databaseFolder(), common::normalizePath(home().path(QLatin1String(c.folder))))
            << c.configured;
        // Reading the version back shows that the tables were set up in the chosen file, including
        // the one that started empty.
        EXPECT_EQ(library()->readAdminValue(QStringLiteral("DB_VERSION")), QLatin1String("0.059")) << c.configured;
        shutdownLibrary();
    }
}

TEST_F(TrackLibrary, OpenDatabaseAsksForALoadOnlyForAnotherExistingFile)
{
    QDir().mkpath(home().path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile(home().path(QStringLiteral("elsewhere/other.db"))).open(QIODevice::WriteOnly));
    const QString folder = library()->databaseFolder();
    const struct
    {
        QString path;
        bool loadAgain;
        bool notFound;
    } cases[] = {
        {mainFile(), false, false},
        {home().path(QStringLiteral("missing/QUAVEX.db")), false, true},
        {home().path(QStringLiteral("elsewhere/other.db")), true, false},
    };
    for (const auto &c : cases) {
        // A new capture for each case keeps the "Db not found" of the missing file from counting
        // for the next one.
        test::LogCapture log;
        EXPECT_EQ(library()->openDatabase(c.path), c.loadAgain) << qPrintable(c.path);
        EXPECT_EQ(log.lines().contains(QStringLiteral("Db not found")), c.notFound) << qPrintable(c.path);
        // Whatever the answer, the call leaves the current library in place: even for other.db,
        // which returns true, the folder and the save thread stay as they were.
        EXPECT_TRUE(library()->saveThread()->isRunning());
        EXPECT_EQ(library()->databaseFolder(), folder);
        EXPECT_EQ(library()->readAdminValue(QStringLiteral("DB_VERSION")), QLatin1String("0.059"));
    }
}

TEST_F(TrackLibrary, InitLoadsTheMainFileAndEveryWritableRemovableVolume)
{
    const QString usb = mountVolume(QStringLiteral("USB"));
    // The two flags are removable and read-only; a volume mounted without them is removable and
    // writable.
    const QString locked = mountVolume(QStringLiteral("LOCKED"), true, true);
    const QString disk = mountVolume(QStringLiteral("DISK"), false);
    {
        test::LogCapture log;
        openLibrary();
        EXPECT_EQ(library()->driveDatabases(), (QMap<QString, int>{{usb, 2}}));
        EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Read-only volume")).isEmpty());
    }
    EXPECT_TRUE(QFile::exists(fileOf(usb)));
    EXPECT_FALSE(QFile::exists(fileOf(locked)));
    EXPECT_FALSE(QFile::exists(fileOf(disk)));
    const QString main = mainFile();
    shutdownLibrary();

    test::RawDatabase(main).insert(QStringLiteral("tracks"), {{QStringLiteral("absolutepath"), "/music/a.mp3"}});
    // In a volume's file "#" stands for the volume's root, so "#Music/b.mp3" comes back as the
    // mount path plus "Music/b.mp3", and the drive "#" as the mount path itself.
    test::RawDatabase(fileOf(usb)).insert(QStringLiteral("tracks"), {{QStringLiteral("absolutepath"), "#Music/b.mp3"},
                                                                     {QStringLiteral("drive"), "#"}});
    openLibrary();
    EXPECT_EQ(library()->trackCount(), 2);
    EXPECT_TRUE(library()->containsTrack(QStringLiteral("/music/a.mp3")));
    const TrackPtr onVolume = library()->getTrack(usb + QStringLiteral("Music/b.mp3"));
    ASSERT_TRUE(onVolume);
    EXPECT_EQ(onVolume->value(TrackField::drive), usb);
}

TEST_F(TrackLibrary, AVolumeWhoseDatabaseCannotOpenIsNotRegistered)
{
    const QString broken = mountVolume(QStringLiteral("BROKEN"));
    // A folder in place of the database file.
    ASSERT_TRUE(QDir().mkpath(fileOf(broken)));
    test::LogCapture log;
    openLibrary();
    // SQLite cannot open a folder as a database, so the volume stays out of the map and the
    // failure shows only in the log.
    EXPECT_TRUE(library()->driveDatabases().isEmpty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("invalid Db")));
}

TEST_F(TrackLibrary, AnArrivingVolumeIsLoadedAndARegisteredOneKeepsItsRecords)
{
    const QString usb = mountVolume(QStringLiteral("USB"));
    // The files and their tables must exist before a row can be inserted into the volume's tracks
    // table.
    createLibraryFiles();
    test::RawDatabase(fileOf(usb)).insert(QStringLiteral("tracks"), {{QStringLiteral("absolutepath"), "#a.mp3"}});
    openLibrary();
    const TrackPtr before = library()->getTrack(usb + QStringLiteral("a.mp3"));
    ASSERT_TRUE(before);

    const QString sd = mountVolume(QStringLiteral("SD"));
    {
        test::RawDatabase rows(fileOf(sd));
        // SD arrives after the library opened, so the test makes the table itself, using the
        // library's own statement to get matching columns. The block ends the raw access before
        // the library opens the same file.
        rows.exec(library()->tracksCreateStatement());
        rows.insert(QStringLiteral("tracks"), {{QStringLiteral("absolutepath"), "#b.mp3"}});
    }
    library()->openDriveDatabases();
    EXPECT_EQ(library()->driveDatabases(), (QMap<QString, int>{{usb, 2}, {sd, 2}}));
    EXPECT_TRUE(library()->containsTrack(sd + QStringLiteral("b.mp3")));
    // This compares pointers, so it passes only if the same track object is still cached; a reload
    // of the USB volume would have made a new one.
    EXPECT_EQ(library()->getTrack(usb + QStringLiteral("a.mp3")), before);
}

TEST_F(TrackLibrary, ShutdownWritesWhatTheSaveQueueHolds)
{
    openLibrary();
    const QString main = mainFile();
    TrackList tracks;
    for (const char *name : {"/one.mp3", "/two.mp3"}) {
        // The save writes tracks whose files exist.
        const QString path = dataFolder() + QLatin1String(name);
        ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
        const TrackPtr track = TrackPtr::create(false);
        track->setFileInfo(QFileInfo(path));
        library()->addTrackToCache(track->absolutePath(), track);
        tracks.append(track);
    }
    library()->saveTracksAsync(tracks);
    // Nothing waits for the save thread here, so both rows can be in the file only if shutdown
    // finishes the queue first.
    shutdownLibrary();

    EXPECT_EQ(test::RawDatabase(main).value(QStringLiteral("SELECT count(*) FROM tracks")).toInt(), 2);
    EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

TEST_F(TrackLibrary, AfterShutdownTheNextInstanceIsAFreshLibrary)
{
    openLibrary();
    // The track goes into the cache but never to the save queue, so no file holds it for the next
    // instance to load.
    library()->addTrackToCache(QStringLiteral("/music/unsaved.mp3"), TrackPtr::create(false));
    shutdownLibrary();
    openLibrary();
    EXPECT_EQ(library()->trackCount(), 0);
    EXPECT_TRUE(library()->saveThread()->isRunning());
}

TEST_F(TrackLibrary, ADeleteRequestLeavesAnEmptyFileThatTheNextStartRebuilds)
{
    openLibrary();
    const QString main = mainFile();
    library()->requestDeleteOnExit();
    shutdownLibrary();
    // SQLite's internal tables, such as sqlite_sequence, are left out of the count, since they can
    // outlive the library's own.
    EXPECT_EQ(test::RawDatabase(main).value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' "
                                                            "AND name NOT LIKE 'sqlite_%'"))
                  .toInt(),
              0);
    openLibrary();
    EXPECT_EQ(library()->readAdminValue(QStringLiteral("DB_VERSION")), QLatin1String("0.059"));
}

TEST_F(TrackLibrary, AStopRequestAloneDoesNotMakeTheLibraryBusy)
{
    library()->requestStop();
    EXPECT_TRUE(library()->isStopRequested());
    EXPECT_FALSE(library()->isBusy());
}

} // namespace
} // namespace dj::dbase
