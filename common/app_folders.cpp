/*
 * Works out the folders the program reads and writes, and the text that describes the program and
 * the system to online services. The writable folders all build on getAppDataPath, which composes
 * its path afresh on each call and creates the folder, so even a getter that creates no subfolder
 * has that side effect. The one shared state is the flag behind useStoreDataFolder: setting it
 * redirects later calls, while paths already handed out stay as they were. Questions about drives
 * are passed on to the platform layer.
 */
#include "common/app_folders.h"

#include "common/app_settings.h"
#include "common/text_utils.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVersionNumber>

#include <atomic>

namespace dj::common {

namespace {

QString capitalized(QString text)
{
    // Guards the access to the first character, which an empty string does not have.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString operatingSystemFamily()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Macintosh");
#else
    return QStringLiteral("Other OS");
#endif
}

// Without a known distribution the kernel stands in ("Linux 6.1").
bool knownDistribution()
{
    const QString name = QSysInfo::productType();
    // Qt reports "unknown" when it cannot determine the distribution.
    return !name.isEmpty() && name != QLatin1String("unknown");
}

} // namespace

QString operatingSystemName()
{
    return capitalized(knownDistribution() ? QSysInfo::productType() : QSysInfo::kernelType());
}

QString operatingSystemVersion()
{
    // Parsing stops at the first part that is not a number and absent parts count as 0: "12" gives
    // "12.0", "6.1.0-18-amd64" gives "6.1", and text without a leading number gives "0.0".
    const QVersionNumber number =
        QVersionNumber::fromString(knownDistribution() ? QSysInfo::productVersion() : QSysInfo::kernelVersion());
    return QStringLiteral("%1.%2").arg(number.majorVersion()).arg(number.minorVersion());
}

QString primaryScreenSize()
{
    QSize size(0, 0);
    // Screens exist only under a GUI application; with a console one, or none yet, the result
    // stays "0x0".
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            size = screen->availableGeometry().size();
    }
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString programVersion()
{
    const QVersionNumber number = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return QStringLiteral("%1.%2.%3")
        .arg(number.majorVersion())
        .arg(number.minorVersion())
        .arg(number.microVersion());
}

QString getDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString getMyMusicPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

QString getApplicationPath()
{
    return QCoreApplication::applicationDirPath();
}

QString getPluginsPath()
{
    return getApplicationPath() + QStringLiteral("/plugins");
}

namespace {

const QString storeSuffix = QStringLiteral("-store");
std::atomic<bool> storeDataFolder{false};

} // namespace

QString getAppDataPath()
{
    QString documents = getDocumentsPath();
    if (documents.isEmpty())
        documents = QDir::homePath();
    // The flag is read at every call, never cached.
    const QString path = documents + QStringLiteral("/QUAVEX") + (storeDataFolder.load() ? storeSuffix : QString());
    QDir().mkpath(path);
    return path;
}

void useStoreDataFolder(bool on)
{
    storeDataFolder.store(on);
}

bool isStoreDataFolder(const QString &path)
{
    // Only the last path component counts, so a path with a trailing "/" has an empty file name
    // and gives false.
    return QFileInfo(path).fileName() == QStringLiteral("QUAVEX") + storeSuffix;
}

QString getDemoPath(bool inDataFolder)
{
    const QString base = inDataFolder ? getAppDataPath() : getApplicationPath();
    return normalizePath(base + QStringLiteral("/Demo"));
}

QString getSamplesPath()
{
    return normalizePath(getAppDataPath() + QStringLiteral("/Samples"));
}

QString getSamplePacksPath()
{
    return normalizePath(getAppDataPath() + QStringLiteral("/Samples/Packs"));
}

namespace {

QString createdRecordsFolder(const QString &name)
{
    // The name is appended as it is; mkpath also makes the "Records" level and accepts a folder
    // that already exists.
    const QString path = getAppDataPath() + QStringLiteral("/Records/") + name;
    QDir().mkpath(path);
    return path;
}

} // namespace

QString getRecordedSamplesPath()
{
    return createdRecordsFolder(QStringLiteral("Samples"));
}

QString getRecordedMixPath()
{
    return createdRecordsFolder(QStringLiteral("Mix"));
}

bool isLoadConfigFromFileMode()
{
    const app_settings &settings = app_settings::instance();
    return settings.developerMode.load() && settings.loadConfigFromFiles.load();
}

QString getSystemInfo()
{
    // One arg call fills all five places at once, so a "%" sequence inside a value is not replaced
    // again.
    return QStringLiteral("QUAVEX/%1 (%2; %3; %4; %5 )")
        .arg(programVersion(), operatingSystemFamily(), operatingSystemName() + QLatin1Char(' ') + operatingSystemVersion(), primaryScreenSize(),
             QLocale::system().name());
}

QString driveOfPath(const QString &path)
{
    return platform::volumeOf(path).root;
}

bool isRemovableDrive(const QString &mountPoint)
{
    return !mountPoint.isEmpty() && platform::volumeOf(mountPoint).removable;
}

} // namespace dj::common
