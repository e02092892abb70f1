/*
 * Registers file paths in the samples and recordings tables of the main database. Both public
 * entry points hand their own statements and placeholder to addToRegister, which looks the path up
 * and inserts it only when no row is found. Nothing is returned to the caller; a failed insert is
 * logged.
 */
#include "dbase/vplaylist_database.h"

#include "dbase/sql_query_debug.h"

#include <QDebug>

namespace dj::dbase {

void VPlaylistDatabase::addSample(const QString &path)
{
    if (path.isEmpty())
        return;
    const TrackPtr track = getTrack(path);
    // A path without a track, or whose track has the file type "xml" in any capitals, gets no row.
    if (!track || track->value(TrackField::filetype).compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return;
    addToRegister(QStringLiteral("SELECT sampleId FROM samples WHERE sampleId = :sampleId"),
                  QStringLiteral("INSERT INTO samples (sampleId) VALUES (:sampleId)"), QStringLiteral(":sampleId"), path);
}

void VPlaylistDatabase::addRecording(const QString &path)
{
    if (path.isEmpty())
        return;
    addToRegister(QStringLiteral("SELECT recordId FROM recordings WHERE recordId = :recordId"),
                  QStringLiteral("INSERT INTO recordings (recordId) VALUES (:recordId)"), QStringLiteral(":recordId"),
                  path);
}

void VPlaylistDatabase::addToRegister(const QString &lookup, const QString &insert, const QString &placeholder,
                                      const QString &path)
{
    if (!canWriteMainDatabase("sample or recording entry"))
        return;
    const QSqlDatabase connection = mainConnection();
    QSqlQueryDebugOnError find(lookup, connection);
    find.bindValue(placeholder, path);
    // A lookup that fails to run goes on to the insert, just like one that finds nothing.
    if (find.exec() && find.next())
        return;
    QSqlQueryDebugOnError add(insert, connection);
    add.bindValue(placeholder, path);
    if (!add.exec())
        qDebug() << "Unable to insert database entry for file" << path;
}

} // namespace dj::dbase
