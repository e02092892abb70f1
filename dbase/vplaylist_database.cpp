#include "dbase/vplaylist_database.h"

#include "dbase/save_to_database_thread.h"

#include "common/app_folders.h"
#include "common/text_utils.h"

#include <QSqlDatabase>

namespace dj::dbase {
namespace {
VPlaylistDatabase *s_instance = nullptr;
}

VPlaylistDatabase *VPlaylistDatabase::instance()
{
    if (!s_instance)
        s_instance = new VPlaylistDatabase;
    return s_instance;
}

VPlaylistDatabase::VPlaylistDatabase()
{
    registerTrackMetaTypes();
    buildTrackColumns();
    m_databaseFolder = common::normalizePath(common::getAppDataPath() + QLatin1Char('/'));
    checkMainDatabaseFile();
    mainConnection();
    m_saveThread = new SaveToDatabaseThread;
}

VPlaylistDatabase::~VPlaylistDatabase() = default;

void VPlaylistDatabase::init(ProgressFunction progress, void *owner)
{
    loadTracksFromDatabase(progress, owner, mainConnection(), QString());
}

bool VPlaylistDatabase::openDatabase(const QString &)
{
    return false;
}

void VPlaylistDatabase::openDriveDatabases() {}

bool VPlaylistDatabase::isBusy() const
{
    return m_libraryCheck || m_analysisPass || m_removing || m_relocating || m_loading;
}

void VPlaylistDatabase::requestDeleteOnExit()
{
    m_deleteOnExit = true;
}

void VPlaylistDatabase::shutdown(ProgressFunction progress, void *owner)
{
    if (m_saveThread) {
        m_saveThread->finishAndWait(progress, owner);
        delete m_saveThread;
        m_saveThread = nullptr;
    }
    closeAllConnections();
    s_instance = nullptr;
    delete this;
}

void VPlaylistDatabase::sendUiAction(UIActionEnum action, int channel, const control_value &value)
{
    emit send_ui_action(action, channel, value);
}

QString VPlaylistDatabase::databaseProblem() const
{
    QMutexLocker lock(&m_problemLock);
    return m_databaseProblem;
}

bool VPlaylistDatabase::isMainDatabaseWritable() const
{
    return m_mainWritable;
}

void VPlaylistDatabase::setDatabaseProblem(const QString &problem, bool writable)
{
    QMutexLocker lock(&m_problemLock);
    m_databaseProblem = problem;
    m_mainWritable = writable;
}

QString VPlaylistDatabase::databaseFolder() const
{
    return m_databaseFolder;
}

void VPlaylistDatabase::registerDriveDatabases(ProgressFunction, void *) {}

SaveToDatabaseThread *VPlaylistDatabase::saveThread() const
{
    return m_saveThread;
}

void VPlaylistDatabase::received_audio_property_changed(AUDIOEnum, int, QVariant) {}

} // namespace dj::dbase
