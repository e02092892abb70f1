/*
 * Walks queued folders on a worker thread and turns each readable file whose name matches the
 * filters into a track record. setup and addFolder fill m_folders, launch hands the thread to the
 * shared queue, and run takes folders one by one until none is left or a stop is requested. Each
 * file found is sent out at once for saving, and the folder's whole list follows when its walk
 * completes. m_lock guards the folder map; the filters are read during the walk without it, so
 * setup belongs before a run.
 */
#include "dbase/system_dirs_thread.h"

#include "dbase/thread_queue.h"

#include "common/time_profile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dj::dbase {

namespace {

constexpr double ReportInterval = 1.0 / 3.0; // seconds between progress reports

enum class EntryKind
{
    Folder,
    File,
    Other, // symbolic links, devices, entries that vanished
};

// A file system may leave the entry type unknown; only then is lstat called, which does not follow
// links. A link thus counts as Other either way, and the walk cannot loop through linked folders.
EntryKind kindOf(const QByteArray &path, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat status;
        if (lstat(path.constData(), &status) != 0)
            return EntryKind::Other;
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
    }
    return type == DT_DIR ? EntryKind::Folder : type == DT_REG ? EntryKind::File : EntryKind::Other;
}

// Closes the folder listing on every way out.
struct FolderListing
{
    explicit FolderListing(const QByteArray &path) : handle(opendir(path.constData())) {}
    ~FolderListing()
    {
        if (handle)
            closedir(handle);
    }
    FolderListing(const FolderListing &) = delete;
    FolderListing &operator=(const FolderListing &) = delete;
    DIR *handle;
};

} // namespace

SystemDirsThread::SystemDirsThread(ThreadQueue &queue) : LibraryWorkerThread("folder scan thread"), m_queue(queue)
{
}

SystemDirsThread::~SystemDirsThread()
{
    // Done here rather than left to the base class, since run uses this class's members, which are
    // gone by then.
    stopAndWait();
}

void SystemDirsThread::setup(const QString &folder, const QStringList &nameFilters, bool importOnly)
{
    QStringList patterns;
    for (const QString &filter : nameFilters)
        patterns.append(QRegularExpression::wildcardToRegularExpression(filter));
    // Each converted wildcard is anchored on its own, so the joined pattern still matches whole
    // names: "*.mp3" and "*.ogg" accept "a.ogg" but not "a.ogg.txt". Without filters, "(?!)"
    // matches nothing and no file is found.
    m_nameFilters.setPattern(patterns.isEmpty() ? QStringLiteral("(?!)") : patterns.join(QLatin1Char('|')));
    m_nameFilters.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    std::lock_guard<std::mutex> locker(m_lock);
    // Replaces the flag of a folder already queued, where addFolder keeps the first one.
    m_folders.insert(folder, importOnly);
}

void SystemDirsThread::addFolder(const QString &folder, bool importOnly)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!m_folders.contains(folder))
        m_folders.insert(folder, importOnly);
}

void SystemDirsThread::launch(QThread::Priority)
{
    m_queue.start(this);
}

void SystemDirsThread::stopRequested()
{
    // A run that waits for its slot is not started any more.
    if (m_queue.withdraw(this))
        endRun();
}

void SystemDirsThread::run()
{
    QString folder;
    while (takeFolder(folder)) {
        if (!walk(folder)) {
            // Stopped: the folder stays queued for the next run.
            std::lock_guard<std::mutex> locker(m_lock);
            endRun();
            break;
        }
        bool importOnly = false;
        {
            std::lock_guard<std::mutex> locker(m_lock);
            // Removed only after a complete walk; until then addFolder ignores the same folder.
            importOnly = m_folders.take(folder);
        }
        emit dirTracksPopulated(m_found, importOnly);
        m_found.clear();
    }
    m_queue.finished(this);
}

bool SystemDirsThread::takeFolder(QString &folder)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // The emptiness check and endRun happen under the lock addFolder takes: a folder is either
    // seen here or added after endRun.
    if (isStopRequested() || m_folders.isEmpty()) {
        endRun();
        return false;
    }
    folder = m_folders.constBegin().key();
    return true;
}

bool SystemDirsThread::walk(const QString &folder)
{
    m_found.clear();
    int count = 0;
    // Below zero so that the first file is reported even when the clock reads 0: 0 - (-1) exceeds
    // a third of a second.
    double lastReport = -1.0;
    QStringList folders{folder};
    while (!folders.isEmpty()) {
        if (!walkLevel(folders.takeLast(), folders, count, lastReport))
            return false;
    }
    emit indexedFilesNumbersSignal(count);
    return true;
}

bool SystemDirsThread::walkLevel(const QString &folder, QStringList &folders, int &count, double &lastReport)
{
    const QByteArray encodedFolder = QFile::encodeName(folder);
    const FolderListing listing(encodedFolder);
    // Skipping counts as success: false would tell run that a stop was requested and leave the
    // folder queued.
    if (!listing.handle) {
        qWarning().noquote() << "Folder scan: skipped a folder that cannot be read:" << folder << '-'
                             << QString::fromLocal8Bit(std::strerror(errno));
        return true;
    }
    // The files of the folder are named by its canonical path, as the library keys them.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    while (const dirent *entry = readdir(listing.handle)) {
        if (isStopRequested())
            return false;
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue; // ".", ".." and hidden entries
        const QString decoded = QFile::decodeName(name);
        // A name that changes when decoded and encoded again would lead to a different path, so
        // the file could not be reached through its QString.
        if (QFile::encodeName(decoded) != name) {
            qWarning().noquote() << "Folder scan: skipped a name that is not valid in the system's encoding in"
                                 << folder << '-' << name.toPercentEncoding(QByteArrayLiteral("/"));
            continue;
        }
        const EntryKind kind = kindOf(encodedFolder + '/' + name, entry->d_type);
        if (kind == EntryKind::Folder)
            folders.append(folder + QLatin1Char('/') + decoded);
        else if (kind == EntryKind::File && m_nameFilters.match(decoded).hasMatch())
            foundFile(canonical + QLatin1Char('/') + decoded, count, lastReport);
    }
    return true;
}

void SystemDirsThread::foundFile(const QString &path, int &count, double &lastReport)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        qWarning().noquote() << "Folder scan: skipped a file that is gone:" << path;
        return;
    }
    // Readable with the rights the program works with (access() would use the real ones).
    if (faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) != 0) {
        qWarning().noquote() << "Folder scan: skipped a file that cannot be read:" << path;
        return;
    }
    ++count;
    // The same record goes into m_found and to saveFilesToDB. After a stop, files already sent are
    // sent again, since the next run walks the folder from its start.
    const TrackPtr track(new TrackRecord(file, false, false));
    m_found.append(track);
    emit saveFilesToDB(TrackList{track});
    const double now = common::getTimeSeconds();
    if (now - lastReport > ReportInterval) {
        emit indexedFilesNumbersSignal(count);
        lastReport = now;
    }
}

} // namespace dj::dbase
