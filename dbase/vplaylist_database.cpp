/*
 * Creates, fills and tears down the one library object of the program. The constructor picks the
 * database folder, checks the main file and prepares the workers, but reads no tracks. init and
 * initInBackground then take the same steps: playlists first, then the file's verdict, then the
 * tracks of the main file and of the removable volumes. They differ in the thread that reads the
 * tracks and in m_loadGate, which is closed only for the background load. shutdown undoes all this
 * in a fixed order and deletes the object, after which instance() would make a new one.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/cover_provider_thread.h"
#include "dbase/dir_thread.h"
#include "dbase/itunes_importer.h"
#include "dbase/save_to_database_thread.h"
#include "dbase/supported_suffixes.h"
#include "dbase/system_dirs_thread.h"

#include "common/app_folders.h"
#include "common/text_utils.h"
#include "common/time_profile.h"
#include "platform/volumes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace dj::dbase {
namespace {

// Null before the first instance() call and again once shutdown has stored null. The release
// stores pair with the acquire loads, so a thread that sees the pointer also sees the finished
// object.
std::atomic<VPlaylistDatabase *> s_instance{nullptr};
std::mutex s_instanceLock; // serialises the creation only
std::mutex s_configuredLock;
QString s_configuredPath;

// Index 0 is the star; the others follow in steps of 20, so advisor40 is at 40 / 20 + 1 = 3. The
// count must match the array m_listIcons.
const char *const listIconFiles[7] = {":/browser/rating_star.svg",  ":/sampler/advisor0.png",
                                      ":/sampler/advisor20.png",    ":/sampler/advisor40.png",
                                      ":/sampler/advisor60.png",    ":/sampler/advisor80.png",
                                      ":/sampler/advisor100.png"};

// The folder of the configured database file when that file exists, else the
// data folder; with a trailing "/".
QString mainDatabaseFolder()
{
    const QFileInfo configured(VPlaylistDatabase::configuredDatabasePath());
    const QString folder = !configured.filePath().isEmpty() && configured.isFile() ? configured.absolutePath()
                                                                                   : common::getAppDataPath();
    // The closing slash matters to the prefix test in openDatabase: with "/a/lib/" a file in
    // "/a/lib2/" does not count as lying in this folder.
    return common::normalizePath(folder + QLatin1Char('/'));
}

} // namespace

VPlaylistDatabase *VPlaylistDatabase::instance()
{
    VPlaylistDatabase *library = s_instance.load(std::memory_order_acquire);
    if (library)
        return library;
    std::lock_guard<std::mutex> lock(s_instanceLock);
    // Looked at again under the lock, since another thread may have made the library between the
    // first load and here.
    library = s_instance.load(std::memory_order_acquire);
    if (!library) {
        library = new VPlaylistDatabase;
        // Stored only after the constructor returned. Until then existingInstance() still answers
        // null, and the constructor must not call instance(), which would take the lock it already
        // holds.
        s_instance.store(library, std::memory_order_release);
    }
    return library;
}

VPlaylistDatabase *VPlaylistDatabase::existingInstance()
{
    return s_instance.load(std::memory_order_acquire);
}

void VPlaylistDatabase::setConfiguredDatabasePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(s_configuredLock);
    s_configuredPath = path;
}

QString VPlaylistDatabase::configuredDatabasePath()
{
    std::lock_guard<std::mutex> lock(s_configuredLock);
    return s_configuredPath;
}

VPlaylistDatabase::VPlaylistDatabase()
{
    registerTrackMetaTypes();
    buildTrackColumns();
    const common::ScopedTrace trace(QStringLiteral("dj::dbase::VPlaylistDatabase::VPlaylistDatabase"));
    m_databaseFolder = mainDatabaseFolder();
    // Has to come before mainConnection(), which may create the file: the check must see it as it
    // was found.
    checkMainDatabaseFile();
    // Makes the main database file when it is missing.
    mainConnection();
    for (int i = 0; i < int(std::size(listIconFiles)); ++i)
        m_listIcons[i] = QImage(QLatin1String(listIconFiles[i]));
    for (const QString &suffix : supportedSuffixes())
        m_nameFilters.append(QStringLiteral("*.") + suffix);
    // Only made here; startSaveThread starts it, once openDatabase has checked the schema.
    m_saveThread = new SaveToDatabaseThread;
    m_drivePool = std::make_unique<QThreadPool>();
    TrackRecord::setWaveformLoader(&VPlaylistDatabase::loadWaveform);
    startFolderListing();
}

VPlaylistDatabase::~VPlaylistDatabase() = default;

void VPlaylistDatabase::init(ProgressFunction progress, void *owner)
{
    joinLoadThread();
    loadPlaylistRecords();
    // As in the background load: the file's verdict comes first, so that the
    // tracks are read on a connection that may write, in parts for a large table.
    settleMainFileVerdict();
    loadTracks(progress, owner);
}

void VPlaylistDatabase::initInBackground()
{
    joinLoadThread();
    loadPlaylistRecords();
    // Closed before the thread exists, so that a lookup made right after this call returns waits
    // instead of finding an empty cache.
    m_loadGate.close();
    m_loadThread = std::thread([this] {
        m_loadGate.enterAsLoader();
        settleMainFileVerdict();
        loadTracks(nullptr, nullptr);
        // Opened before the signal, so that whoever answers libraryLoaded finds isLoaded() true
        // and is not held up by the gate.
        m_loadGate.open();
        emit libraryLoaded();
    });
}

bool VPlaylistDatabase::isLoaded() const
{
    return m_loadGate.isOpen();
}

void VPlaylistDatabase::joinLoadThread()
{
    if (m_loadThread.joinable())
        m_loadThread.join();
}

void VPlaylistDatabase::loadPlaylistRecords()
{
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        m_cache.clear();
        // Tells holders of an older snapshot to start over: TrackSearchIndex::update, for one,
        // rebuilds its rows when the generation differs.
        ++m_cacheGeneration;
    }
    {
        std::lock_guard<std::mutex> lock(m_listsLock);
        m_sampleList.clear();
        m_recordingList.clear();
        m_newRecordings.clear();
    }
    QList<PlaylistPtr> playlists = loadPlaylists();
    // addPlaylistToFolder files each record at the end of its folder, so the sorting here decides
    // the order shown. Being stable, it leaves records of equal order as they were read.
    std::stable_sort(playlists.begin(), playlists.end(), &PlaylistRecord::orderLess);
    QMutexLocker lock(&m_playlistsLock);
    m_playlists.clear();
    lock.unlock();
    for (const PlaylistPtr &playlist : qAsConst(playlists))
        addPlaylistToFolder(playlist->path(), playlist, false);
}

void VPlaylistDatabase::loadTracks(ProgressFunction progress, void *owner)
{
    loadTracksFromDatabase(progress, owner, mainConnection(), QString());
    loadSampleAndRecordingRegisters();
    // False, since the cache was emptied: volumes registered by an earlier load must be read again
    // too.
    registerDriveDatabases(progress, owner, false);
}

// The answer is no sign of success: true means that the path is an existing file outside the
// folder in use, false that it is missing or lies in that folder.
bool VPlaylistDatabase::openDatabase(const QString &path)
{
    const bool exists = QFileInfo::exists(path);
    if (!exists || path.startsWith(m_databaseFolder)) {
        if (!exists)
            qDebug() << "Db not found";
        checkDatabaseVersion(path);
        connectionForPath(path, false, false).close();
        startSaveThread();
        return false;
    }
    // Another file than the one in use: the main database (or the volume's)
    // is checked now, the new location takes effect at the next start.
    QSqlDatabase connection = connectionForPath(path, true, true);
    checkDatabaseVersion(path);
    startSaveThread();
    connection.close();
    return true;
}

void VPlaylistDatabase::startSaveThread()
{
    if (m_saveThread && !m_saveThread->isRunning())
        m_saveThread->start(QThread::LowPriority);
}

void VPlaylistDatabase::openDriveDatabases()
{
    // The load registers volumes itself. Once it is over, the registered roots are complete and
    // only new volumes are read.
    m_loadGate.wait();
    registerDriveDatabases(nullptr, nullptr, true);
}

void VPlaylistDatabase::registerDriveDatabases(ProgressFunction progress, void *owner, bool skipRegistered)
{
    const QMap<QString, int> registered = driveDatabases();
    for (const platform::Volume &volume : platform::mountedVolumes()) {
        if (!volume.removable)
            continue;
        const QString root = common::normalizePath(volume.root);
        if (volume.readOnly) {
            qDebug() << "Read-only volume, no library database:" << root;
            continue;
        }
        if (skipRegistered && registered.contains(root))
            continue;
        // Registered before the connection is asked for, and taken out again below if that fails,
        // so that the next openDriveDatabases tries the volume anew.
        setDriveDatabase(root, 2);
        QSqlDatabase connection = connectionForPath(root, true, true);
        if (connection.isValid() && connection.isOpen()) {
            checkDatabaseVersion(root);
            loadTracksFromDatabase(progress, owner, connection, root);
            connection.close();
        } else {
            removeDriveDatabase(root);
            qDebug() << "invalid Db";
        }
    }
}

bool VPlaylistDatabase::isBusy() const
{
    return m_libraryCheck || m_analysisPass || m_removing || m_relocating || m_loading || !isLoaded();
}

void VPlaylistDatabase::requestDeleteOnExit()
{
    m_deleteOnExit = true;
}

bool VPlaylistDatabase::isDeleteOnExitRequested() const
{
    return m_deleteOnExit;
}

void VPlaylistDatabase::shutdown(ProgressFunction progress, void *owner)
{
    qDebug() << "======Sterg BD=======";
    joinLoadThread();
    if (m_deleteOnExit)
        dropAllTables();
    m_drivePool->waitForDone();
    {
        // Each drive job took this lock last (see forgetRemovedDrivesLater).
        const std::lock_guard<std::mutex> lock(m_drivesLock);
    }
    shutdownTagReading();
    // The member is null before the worker is retired, so nothing reaches a dying worker through
    // it.
    retireWorker(std::exchange(m_coverThread, nullptr), this);
    shutdownAnalysisThreads();
    retireWorker(std::exchange(m_scanThread, nullptr), this);
    // Comes after the tag, cover, analysis and scan workers have ended, so that saves they queued
    // last are still written. The connections close only after this.
    if (m_saveThread) {
        m_saveThread->finishAndWait(progress, owner);
        delete m_saveThread;
        m_saveThread = nullptr;
    }
    retireWorker(std::exchange(m_dirThread, nullptr), this);
    closeAllConnections();
    s_instance.store(nullptr, std::memory_order_release);
    // Works only because instance() made the object with new; callers must not touch their pointer
    // afterwards.
    delete this;
}

void VPlaylistDatabase::stopTakingQueuedCalls()
{
    // Qt delivers posted events only from the receiver's own thread. The flag falls after the
    // delivery, or event() would drop these calls as well.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_takingQueuedCalls.store(false);
}

bool VPlaylistDatabase::event(QEvent *event)
{
    // True tells Qt that the event was handled, so the queued call vanishes without running; other
    // kinds of event still pass.
    if (event->type() == QEvent::MetaCall && !m_takingQueuedCalls.load())
        return true;
    return QObject::event(event);
}

void VPlaylistDatabase::sendUiAction(UIActionEnum action, int channel, const control_value &value)
{
    emit send_ui_action(action, channel, value);
}

QString VPlaylistDatabase::databaseProblem() const
{
    // Settled before the lock is taken, as the check may report through setDatabaseProblem, which
    // takes the same lock. The first caller may wait while the whole file is read.
    settleMainFileVerdict();
    std::lock_guard<std::mutex> lock(m_problemLock);
    return m_databaseProblem;
}

bool VPlaylistDatabase::isMainDatabaseWritable() const
{
    settleMainFileVerdict();
    return m_mainWritable;
}

void VPlaylistDatabase::setDatabaseProblem(const QString &problem, bool writable)
{
    std::lock_guard<std::mutex> lock(m_problemLock);
    m_databaseProblem = problem;
    m_mainWritable = writable;
}

QString VPlaylistDatabase::databaseFolder() const
{
    return m_databaseFolder;
}

SaveToDatabaseThread *VPlaylistDatabase::saveThread() const
{
    return m_saveThread;
}

} // namespace dj::dbase
