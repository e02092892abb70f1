#include "dbase/sql_query_debug.h"

namespace dj::dbase {

QSqlQueryDebugOnError::QSqlQueryDebugOnError(const QString &statement, const QSqlDatabase &connection)
    : QSqlQuery(connection)
{
    if (!statement.isEmpty())
        prepare(statement);
}

void QSqlQueryDebugOnError::debugLastError() const {}

QString QSqlQueryDebugOnError::boundStatement() const
{
    return lastQuery();
}

} // namespace dj::dbase
