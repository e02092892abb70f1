/*
 * Checks the functions that resolve the program's folders, find the drive of a path and build the
 * system info string. The folder tests first set up a temporary home, take the expected paths from
 * it, and then compare what the functions return and what exists on disk afterwards. The remaining
 * tests work on state shared by the whole process, namely the fake volume list, the settings
 * singleton and the application version. They put that state back at the end, because later tests
 * in the same run would otherwise see the changed values.
 */
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "platform/volumes.h"

#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <gtest/gtest.h>

namespace dj::common {
namespace {

TEST(AppFoldersTest, DocumentsFolderIsInsideTheTemporaryHome)
{
    test::TempHome home;
    EXPECT_EQ(getDocumentsPath(), home.path(QStringLiteral("Documents")));
    // Qt's own lookup has to agree, so code that asks QStandardPaths directly ends up in the same
    // folder.
    EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), getDocumentsPath());
}

TEST(AppFoldersTest, ProgramAndMusicFolders)
{
    test::TempHome home;
    EXPECT_EQ(getMyMusicPath(), home.path(QStringLiteral("Music")));
    const QString program = getApplicationPath();
    EXPECT_EQ(program, QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    // Callers append "/name" to this path, as the plugins check below does, so a trailing slash
    // would yield a double one.
    EXPECT_FALSE(program.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(program.contains(QLatin1Char('\\')));
    EXPECT_EQ(getPluginsPath(), program + QStringLiteral("/plugins"));
}

TEST(AppFoldersTest, DataFolderIsCreatedOnFirstUse)
{
    test::TempHome home;
    // The folder must be gone beforehand, otherwise its existence after the call would not prove
    // that getAppDataPath() created it.
    ASSERT_TRUE(QDir(home.dataFolder()).removeRecursively());
    ASSERT_FALSE(QFileInfo::exists(home.dataFolder()));

    const QString first = getAppDataPath();
    EXPECT_EQ(first, home.dataFolder());
    EXPECT_TRUE(QFileInfo(first).isDir());
    // The second call finds the folder already there and must return the same path.
    EXPECT_EQ(getAppDataPath(), first);
}

TEST(AppFoldersTest, SharedSubFolders)
{
    test::TempHome home;
    const QString data = home.dataFolder();
    EXPECT_EQ(getSamplesPath(), data + QStringLiteral("/Samples"));
    EXPECT_EQ(getSamplePacksPath(), data + QStringLiteral("/Samples/Packs"));
    EXPECT_EQ(getDemoPath(), data + QStringLiteral("/Demo"));
    // Passing true matches the default argument and selects the data folder, while false selects
    // the folder of the executable.
    EXPECT_EQ(getDemoPath(true), data + QStringLiteral("/Demo"));
    EXPECT_EQ(getDemoPath(false), QCoreApplication::applicationDirPath() + QStringLiteral("/Demo"));

    // Only the recorded-samples folder is created.
    EXPECT_FALSE(QFileInfo::exists(getSamplesPath()));
    EXPECT_FALSE(QFileInfo::exists(getSamplePacksPath()));
    EXPECT_FALSE(QFileInfo::exists(getDemoPath()));
    // This call creates folders, so it comes after the checks that the others are absent. Both
    // levels, Records and Samples, have to be made.
    const QString records = getRecordedSamplesPath();
    EXPECT_EQ(records, data + QStringLiteral("/Records/Samples"));
    EXPECT_TRUE(QFileInfo(records).isDir());
    EXPECT_EQ(getRecordedSamplesPath(), records);
}

// A data folder whose path holds backslashes: the demo, samples and sample-pack
// folders come in the canonical path form, with slashes only; the data folder
// and the recorded-samples folder keep the path as the system gives it.
TEST(AppFoldersTest, SampleFoldersOfABackslashDataFolder)
{
    test::TempHome home;
    // On a Unix file system a backslash is an ordinary character, so "dj\home" is one folder name
    // here, not two levels.
    const QString backslashHome = home.path(QStringLiteral("dj\\home"));
    ASSERT_TRUE(QDir().mkpath(backslashHome + QStringLiteral("/Documents")));
    // HOME is redirected only after the Documents folder below it has been made. The table further
    // down calls the path functions while it is being initialised, so it has to follow this line.
    qputenv("HOME", QFile::encodeName(backslashHome));
    const QString data = backslashHome + QStringLiteral("/Documents/QUAVEX");
    // The same path with its backslash turned into a slash. It serves only as expected text and is
    // not created by the test.
    const QString slashData = home.path(QStringLiteral("dj/home/Documents/QUAVEX"));

    const struct
    {
        const char *name;
        QString path;
        QString expected;
    } cases[] = {
        {"data folder", getAppDataPath(), data},
        {"demo", getDemoPath(), slashData + QStringLiteral("/Demo")},
        {"samples", getSamplesPath(), slashData + QStringLiteral("/Samples")},
        {"sample packs", getSamplePacksPath(), slashData + QStringLiteral("/Samples/Packs")},
        {"recorded samples", getRecordedSamplesPath(), data + QStringLiteral("/Records/Samples")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.path, c.expected) << c.name;
}

TEST(AppFoldersTest, UnusableDataFolderDoesNotCrash)
{
    test::TempHome home;
    ASSERT_TRUE(QDir(home.dataFolder()).removeRecursively());
    // A file where the data folder should be: nothing can be created below it.
    QFile blocker(home.dataFolder());
    // Opening for writing creates an empty file. That works only because the folder of the same
    // name was removed first.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The path is still returned when the folder cannot be made, so a caller that needs the folder
    // has to check for it, as the isDir() line below does.
    EXPECT_EQ(getAppDataPath(), home.dataFolder());
    EXPECT_EQ(getRecordedSamplesPath(), home.dataFolder() + QStringLiteral("/Records/Samples"));
    EXPECT_FALSE(QFileInfo(getRecordedSamplesPath()).isDir());
}

// A volume's root as the drive functions give it: the mount point ending with "/".
QString driveRoot(const QString &mountPoint)
{
    // "/home" becomes "/home/", while "/" stays as it is instead of turning into "//".
    return mountPoint.endsWith(QLatin1Char('/')) ? mountPoint : mountPoint + QLatin1Char('/');
}

TEST(AppFoldersTest, DriveOfPath)
{
    test::TempHome home;
    const QString file = home.path(QStringLiteral("track.mp3"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The expected drive is looked up from the temporary home, so the test also holds where that
    // home lies on a mount of its own.
    const QString mountPoint = driveRoot(QStorageInfo(home.home()).rootPath());
    ASSERT_FALSE(mountPoint.isEmpty());

    // A file that does not exist yet still gets the drive its folders would be on, and an empty
    // path gets an empty drive. The name of 5000 characters is longer than file systems accept and
    // must fall back to "/". The /proc row asks Qt for its mount point, so it does not depend on
    // how the machine mounts it.
    const struct
    {
        QString path;
        QString drive;
    } cases[] = {
        {file, mountPoint},
        {home.home(), mountPoint},
        {home.path(QStringLiteral("not/yet/there/track.mp3")), mountPoint},
        {QString(), QString()},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/") + QString(5000, QLatin1Char('x')) + QStringLiteral("/y"), QStringLiteral("/")},
        {QStringLiteral("/proc/self"), driveRoot(QStorageInfo(QStringLiteral("/proc")).rootPath())},
    };
    // The message is cut to 80 characters because of the very long path in the table.
    for (const auto &c : cases)
        EXPECT_EQ(driveOfPath(c.path), c.drive) << qPrintable(c.path.left(80));
}

TEST(AppFoldersTest, RemovableDrives)
{
    platform::setFakeVolumes({{QStringLiteral("/media/dj/USBSTICK"), true, false},
                              {QStringLiteral("/run/media/dj/CARD"), true, false}});
    // A path counts as removable when it is the mount point or lies below it, with or without a
    // trailing slash. USBSTICK2 merely shares the leading text, so a plain prefix comparison would
    // get it wrong. "/media/dj/../../home" resolves to "/home" and so leaves the media folder.
    const struct
    {
        const char *path;
        bool removable;
    } cases[] = {
        {"/media/dj/USBSTICK", true},
        {"/media/dj/USBSTICK/Music/a.mp3", true},
        {"/run/media/dj/CARD/", true},
        {"/media/dj/USBSTICK2", false},
        {"/media/dj/../../home", false},
        {"/media", false},
        {"/", false},
        {"/home", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemovableDrive(QString::fromLatin1(c.path)), c.removable) << c.path;
    platform::clearFakeVolumes();
}

TEST(AppFoldersTest, LoadConfigFromFileModeNeedsBothFlags)
{
    app_settings &settings = app_settings::instance();
    // The singleton outlives the test, so both flags are saved here and written back after the
    // loop.
    const bool developer = settings.developerMode.load();
    const bool fromFiles = settings.loadConfigFromFiles.load();
    const struct
    {
        bool developerMode;
        bool loadConfigFromFiles;
        bool mode;
    } cases[] = {
        {false, false, false},
        {true, false, false},
        {false, true, false},
        {true, true, true},
    };
    for (const auto &c : cases) {
        settings.developerMode = c.developerMode;
        settings.loadConfigFromFiles = c.loadConfigFromFiles;
        EXPECT_EQ(isLoadConfigFromFileMode(), c.mode) << c.developerMode << c.loadConfigFromFiles;
    }
    settings.developerMode = developer;
    settings.loadConfigFromFiles = fromFiles;
}

TEST(AppFoldersTest, SystemInfo)
{
    const QString previous = QCoreApplication::applicationVersion();
    // A matching string is "QUAVEX/2.1.0 (Other OS; Linux 6.1; 1920x1080; en_US )", including the
    // space before the last bracket. Group 1 is the version and group 2 the platform. The part
    // after the underscore is optional, so the plain locale name "C" matches too.
    const QRegularExpression format(QStringLiteral(
        R"(^QUAVEX/(\d+\.\d+\.\d+) \((Windows|Macintosh|Other OS); [^;()]+ \d+\.\d+; \d+x\d+; [a-zA-Z]+(_[A-Z0-9]+)? \)$)"));

    // Missing version parts are filled with zeros, so "2.1" is shown as "2.1.0". Text that holds
    // no version gives "0.0.0".
    const struct
    {
        const char *version;
        const char *shown;
    } cases[] = {
        {"", "0.0.0"},
        {"5.0.1", "5.0.1"},
        {"2.1", "2.1.0"},
        {"garbage", "0.0.0"},
    };
    for (const auto &c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.version));
        const QString info = getSystemInfo();
        const QRegularExpressionMatch match = format.match(info);
        ASSERT_TRUE(match.hasMatch()) << qPrintable(info);
        EXPECT_EQ(match.captured(1), QLatin1String(c.shown)) << qPrintable(info);
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
        EXPECT_EQ(match.captured(2), QLatin1String("Other OS"));
#endif
        // The separators on both sides pin the locale to the last field, where a bare search for
        // its name could match elsewhere.
        EXPECT_TRUE(info.contains(QStringLiteral("; ") + QLocale::system().name() + QStringLiteral(" )")));
    }
    QCoreApplication::setApplicationVersion(previous);
}

} // namespace
} // namespace dj::common
