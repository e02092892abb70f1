#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <chrono>

namespace dj::dbase {

// What the first bytes and the size of a library file say about it, before
// SQLite opens it.
enum class DatabaseFileState
{
    Missing,   // no file, or an empty one (SQLite takes it as a new database)
    Usable,    // an SQLite header whose pages are all in the file
    NotSqlite, // no SQLite header
    Truncated, // the header counts more pages than the file holds
};

DatabaseFileState inspectDatabaseFile(const QString &file);

// Whether the file (or, when it is missing, its folder) can be written: its
// permissions allow it and its volume is not mounted read-only.
bool isStorageWritable(const QString &file);

// Sets the connection up to read the file without ever writing to it; an
// immutable file is read without the write-ahead log's shared memory, so
// that a read-only folder or volume can be read.
void configureReadOnly(QSqlDatabase &connection, const QString &file, bool immutable);

// The longest the library's integrity check of a file may take: a larger
// file than it can read in that time is taken as sound.
constexpr std::chrono::milliseconds IntegrityCheckTimeLimit{3000};

// What SQLite's integrity check finds wrong in the file of the open
// connection: its first line. Empty when the check passes, cannot run for
// another reason than damage (a busy file is not a damaged one) or is still
// running when the time limit is over.
QString integrityProblem(const QSqlDatabase &connection,
                          std::chrono::milliseconds timeLimit = IntegrityCheckTimeLimit);

// Whether SQLite's error says the file is not a database or is damaged.
bool isDamageError(const QSqlError &error);

// Whether a stored schema version is a number above the current one.
bool isNewerSchemaVersion(const QString &version, const QString &current);

} // namespace dj::dbase
