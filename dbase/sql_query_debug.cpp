#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QSqlError>

namespace dj::dbase {

QSqlQueryDebugOnError::QSqlQueryDebugOnError(const QString &statement, const QSqlDatabase &connection)
    : QSqlQuery(connection)
{
    if (!statement.isEmpty())
        prepare(statement);
}

void QSqlQueryDebugOnError::debugLastError() const
{
    const QSqlError error = lastError();
    if (error.type() == QSqlError::NoError)
        return;
    const char *const origin = "QSqlQueryDebugOnError::debugLastError";
    qDebug().noquote() << origin << "Query failed:" << lastQuery();
    qDebug().noquote() << origin << boundStatement();
    qDebug().noquote() << origin << "error type:" << int(error.type());
    qDebug().noquote() << origin << "database error text:" << error.databaseText();
    qDebug().noquote() << origin << "driver error text:" << error.driverText();
}

QString QSqlQueryDebugOnError::boundStatement() const
{
    QString statement = lastQuery();
    const QMap<QString, QVariant> values = boundValues();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        statement.replace(it.key(), it.value().toString());
    return statement;
}

} // namespace dj::dbase
