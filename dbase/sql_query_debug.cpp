/*
 * Wraps QSqlQuery so that bound texts are valid UTF-16 and failures can be traced. exec keeps an
 * error per thread, which takeStatementFailure hands over later, when the query itself may be
 * gone; debugLastError reads the query's own error and leaves the kept one in place.
 */
#include "dbase/sql_query_debug.h"

#include <QDebug>
#include <QSqlError>

#include <utility>

namespace dj::dbase {

namespace {
thread_local QSqlError t_statementFailure;

// Only QString values are checked; numbers, byte arrays and nulls are bound as they are.
bool hasUnpairedSurrogate(const QVariant &value)
{
    return value.userType() == QMetaType::QString && !static_cast<const QString *>(value.constData())->isValidUtf16();
}

// The text with every unpaired surrogate replaced.
QString wholeCharacters(QString text)
{
    // A complete pair is stepped over as one. D83D DE00 stays, while D83D before an A becomes FFFD
    // and the A is kept, so the length never changes.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}
} // namespace

QSqlQueryDebugOnError::QSqlQueryDebugOnError(const QString &statement, const QSqlDatabase &connection)
    : QSqlQuery(connection)
{
    if (!statement.isEmpty())
        prepare(statement);
}

bool QSqlQueryDebugOnError::exec()
{
    // A success does not clear an earlier failure, so one check after several statements still
    // finds it.
    if (QSqlQuery::exec())
        return true;
    t_statementFailure = lastError();
    return false;
}

void QSqlQueryDebugOnError::bindValue(const QString &placeholder, const QVariant &value)
{
    if (hasUnpairedSurrogate(value))
        QSqlQuery::bindValue(placeholder, wholeCharacters(value.toString()));
    else
        QSqlQuery::bindValue(placeholder, value);
}

void QSqlQueryDebugOnError::bindValue(int position, const QVariant &value)
{
    if (hasUnpairedSurrogate(value))
        QSqlQuery::bindValue(position, wholeCharacters(value.toString()));
    else
        QSqlQuery::bindValue(position, value);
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
    // Values go in as plain text without quotes: the result is for the log, not for running.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        statement.replace(it.key(), it.value().toString());
    return statement;
}

QSqlError takeStatementFailure()
{
    return std::exchange(t_statementFailure, QSqlError());
}

} // namespace dj::dbase
