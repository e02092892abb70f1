#include "settings/general/database_location.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/vplaylist_database.h"

#include <QFileInfo>

namespace dj {

QString openConfiguredDatabase()
{
    using dbase::VPlaylistDatabase;
    settings_manager *store = settings_manager::instance();
    const QString key = QStringLiteral("database-path");
    QString path = store->get_value(SETTINGS_BROWSER, key);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        path = common::getAppDataPath() + QLatin1Char('/') + QLatin1String(VPlaylistDatabase::DatabaseFileName);
        store->set_value(SETTINGS_BROWSER, key, path);
    }
    path = QFileInfo(path).absoluteFilePath();
    VPlaylistDatabase::setConfiguredDatabasePath(path);
    VPlaylistDatabase::instance()->openDatabase(common::normalizePath(path));
    return path;
}

} // namespace dj
