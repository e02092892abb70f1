#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;
class QSqlDatabase;

namespace dj::dbase {

// The SQLite connection behind an open Qt connection; null for any other.
sqlite3 *sqliteHandle(const QSqlDatabase &connection);

// The connection to walk whole tables of an open Qt connection's file with:
// a read-only connection of its own whose reads of the database file go
// through a window of consecutive pages filled in one read, where SQLite
// alone reads page by page and a row's overflow pages (a waveform's) cost a
// system call each. It is the Qt connection itself while that one holds
// changes of its own not yet committed, when that one only reads the file,
// or when the file cannot be opened so (an in-memory database).
class ReadAheadConnection
{
public:
    explicit ReadAheadConnection(const QSqlDatabase &connection);
    ~ReadAheadConnection();
    ReadAheadConnection(const ReadAheadConnection &) = delete;
    ReadAheadConnection &operator=(const ReadAheadConnection &) = delete;

    sqlite3 *handle() const { return m_own ? m_own : m_source; }
    // The Qt connection's own, to read through when the other one fails.
    sqlite3 *source() const { return m_source; }

private:
    sqlite3 *m_source = nullptr;
    sqlite3 *m_own = nullptr;
};

// One statement stepped forward through its rows, its columns read as Qt's
// SQLite driver reads them (so that value(c).toString() and text(c) give
// what QSqlQuery::value(c).toString() gives) without its per-row copies.
class SqliteRows
{
public:
    SqliteRows(sqlite3 *connection, const QString &statement);
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    // False when the statement could not be prepared.
    bool isValid() const { return m_statement != nullptr; }
    // The next row; false after the last one and on an error.
    bool next();
    // Whether stepping ended on an error rather than after the last row.
    bool failed() const { return m_failed; }

    // The column as the driver gives it: a number, a byte array, a text, or
    // a null text.
    QVariant value(int column) const;
    // The column as text.
    QString text(int column) const;
    // The UTF-8 bytes of a text column, valid until the next call on this
    // row's column; null for a column of another type.
    const char *utf8(int column, int &size) const;

private:
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
};

} // namespace dj::dbase
