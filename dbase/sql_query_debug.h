#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace dj::dbase {

// The query type of every library statement: a non-empty text is prepared at
// construction (not executed); debugLastError logs a failure in full. A bound
// text holding half a UTF-16 surrogate pair has it replaced by U+FFFD: SQLite
// would take the next character into the pair and store another one.
class QSqlQueryDebugOnError : public QSqlQuery
{
public:
    QSqlQueryDebugOnError(const QString &statement, const QSqlDatabase &connection);
    using QSqlQuery::exec;
    // Runs the prepared statement; a failure is also kept as the calling
    // thread's last statement failure.
    bool exec();
    void bindValue(const QString &placeholder, const QVariant &value);
    void bindValue(int position, const QVariant &value);
    // Logs the last error with the statement and its bound values; nothing
    // when the last statement succeeded.
    void debugLastError() const;
    // The statement with each bound placeholder replaced by its value.
    QString boundStatement() const;
};

// The error of the calling thread's last failed prepared statement since the
// last call (no error when none failed); the next call starts afresh.
QSqlError takeStatementFailure();

} // namespace dj::dbase
