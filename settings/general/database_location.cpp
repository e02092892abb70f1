/*
 * Settles the library's database path before anything is opened: opening goes through the path
 * lookup, so the file registered with the library and the file opened are the same.
 */
#include "settings/general/database_location.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"

#include <QFileInfo>

namespace dj {

QString configuredDatabaseFile()
{
    using dbase::VPlaylistDatabase;
    settings_manager *store = settings_manager::instance();
    const QString key = QStringLiteral("database-path");
    QString path = store->get_value(SETTINGS_BROWSER, key);
    if (!path.isEmpty())
        path = common::normalizePath(QFileInfo(path).absoluteFilePath());
    // QFileInfo resolves a relative setting against the current directory. Only the fallback is
    // written back; a relative path that names an existing file stays stored as it was.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        path = common::normalizePath(common::getAppDataPath() + QLatin1Char('/')
                                     + QLatin1String(VPlaylistDatabase::DatabaseFileName));
        store->set_value(SETTINGS_BROWSER, key, path);
    }
    VPlaylistDatabase::setConfiguredDatabasePath(path);
    return path;
}

QString openConfiguredDatabase()
{
    const QString path = configuredDatabaseFile();
    dbase::VPlaylistDatabase::instance()->openDatabase(path);
    return path;
}

} // namespace dj
