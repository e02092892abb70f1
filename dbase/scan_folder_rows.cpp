#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"
#include "dbase/sql_query_debug.h"

#include <QDebug>

namespace dj::dbase {

namespace {
const char *const UpdateStatement =
    "UPDATE tblFolderScan SET DisplayName=:displayname , Scan=:order,  FolderPath=:path WHERE FolderID=:id";
} // namespace

void VPlaylistDatabase::updateScanFolders(const QList<ScanFolder> &folders)
{
    for (const ScanFolder &folder : folders) {
        QString path = common::normalizePath(folder.FolderPath);
        QSqlDatabase connection = connectionForPath(path, false, true);
        if (!connection.isValid() || !connection.isOpen()) {
            qDebug() << "Db error. Not found";
            connection = connectionForPath(m_databaseFolder, true, true);
        }
        if (isOnRemovableDrive(connection.databaseName())) {
            const QString root = driveFolderOfConnection(connection);
            if (!root.isEmpty() && path.startsWith(root))
                path.replace(0, root.size(), QStringLiteral("#"));
        } else if (!canWriteMainDatabase("favourite folder")) {
            continue;
        }
        {
            QSqlQueryDebugOnError query(QLatin1String(UpdateStatement), connection);
            query.bindValue(QStringLiteral(":displayname"), folder.DisplayName);
            query.bindValue(QStringLiteral(":order"), folder.Scan);
            query.bindValue(QStringLiteral(":path"), path);
            query.bindValue(QStringLiteral(":id"), folder.FolderID);
            if (!query.exec())
                query.debugLastError();
        }
        closeIfRemovable(connection);
    }
}

} // namespace dj::dbase
