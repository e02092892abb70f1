/*
 * Decides whether the music library may be written, only read or not used at all. The start-up
 * check goes from cheap to costly: the file's header, then a short read-only query for the schema
 * version, then SQLite's integrity check, which is left pending and run at most once. A damage
 * error met later on a main library connection starts one more check. Each refusal sets the access
 * level and reports the problem, and the probes open the file read-only, so checking does not
 * alter it.
 */
#include "dbase/database_health.h"

#include "dbase/sqlite_rows.h"
#include "dbase/vplaylist_database.h"

#include "platform/volumes.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QtEndian>

#include <sqlite3.h>

#include <utility>

namespace dj::dbase {
namespace {
// The fields read below end at byte 96, so a full header covers them all.
constexpr int HeaderSize = 100;
// The closing zero belongs to the signature: sizeof gives 16, the 15 characters and that zero.
const char SqliteMagic[] = "SQLite format 3";

quint32 readBigEndian32(const QByteArray &header, int offset)
{
    return qFromBigEndian<quint32>(header.constData() + offset);
}

// The file's SQLite header says its pages are not all there. The page count
// in the header only holds when it was written by the same change as the
// header ("version-valid-for" equals the change counter); a write-ahead log
// with frames may still complete the file, so then SQLite decides.
bool isTruncated(const QString &file, const QByteArray &header, qint64 size)
{
    quint32 pageSize = qFromBigEndian<quint16>(header.constData() + 16);
    // The field has 16 bits and cannot hold 65536, which the format stores as 1.
    if (pageSize == 1)
        pageSize = 65536;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 1000 & 999 is
    // 992.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return true;
    if (size < qint64(pageSize))
        return true;
    const quint32 pageCount = readBigEndian32(header, 28);
    const bool countValid = pageCount != 0 && readBigEndian32(header, 24) == readBigEndian32(header, 92);
    // size() is 0 for a log that does not exist, so a missing one counts as empty.
    if (!countValid || QFileInfo(file + QLatin1String("-wal")).size() > 0)
        return false;
    // 1000 pages of 4096 bytes need 4096000 bytes, so a file of 4000000 is truncated, while a
    // longer file passes. The product is taken in 64 bits, as 1048576 such pages already pass 32.
    return qint64(pageCount) * pageSize > size;
}
} // namespace

bool isDamageError(const QSqlError &error)
{
    bool known = false;
    // Extended codes carry the basic one in their low byte: 267 & 0xff is 11. Without an error the
    // code's text is empty, the conversion fails and the answer is false.
    const int code = error.nativeErrorCode().toInt(&known) & 0xff;
    return known && (code == 26 || code == 11); // SQLITE_NOTADB, SQLITE_CORRUPT
}

// Returns SQLite's first finding, or an empty text when there is none. A check that ran out of
// time or failed for a reason other than damage also gives an empty text, so empty means no proof
// of damage.
QString integrityProblem(const QSqlDatabase &connection, std::chrono::milliseconds timeLimit)
{
    sqlite3 *handle = sqliteHandle(connection);
    QElapsedTimer clock;
    clock.start();
    // SQLite calls this during the check, and a non-zero result interrupts the query. It captures
    // nothing, because SQLite takes a plain function pointer; the clock and limit come in through
    // the argument.
    const auto overTime = [](void *limit) {
        const auto *check = static_cast<const std::pair<QElapsedTimer *, qint64> *>(limit);
        return int(check->first->elapsed() >= check->second);
    };
    std::pair<QElapsedTimer *, qint64> limit{&clock, qint64(timeLimit.count())};
    if (handle)
        sqlite3_progress_handler(handle, 1000, overTime, &limit);
    // The whole check, not the quick one: that one leaves the indexes'
    // entries unread, where two flipped bytes often hide. One finding is
    // enough: the check stops at it.
    QSqlQuery query(connection);
    const bool ran = query.exec(QStringLiteral("PRAGMA integrity_check(1)")) && query.next();
    const QString answer = ran ? query.value(0).toString() : QString();
    // Taken before finish(), while the query still holds the outcome of the check.
    const QSqlError failure = query.lastError();
    query.finish();
    // The handler points at locals of this function, so it must be gone before they are, or a
    // later query on the connection would read dead memory.
    if (handle)
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    if (!ran) {
        if (clock.elapsed() >= timeLimit.count())
            qWarning().noquote() << "SQLite's check of" << connection.databaseName() << "took longer than"
                                 << timeLimit.count() << "ms and was stopped";
        return isDamageError(failure) ? failure.text() : QString();
    }
    return answer == QLatin1String("ok") ? QString() : answer;
}

DatabaseFileState inspectDatabaseFile(const QString &file)
{
    QFile handle(file);
    // SQLite treats a file of 0 bytes as a new, empty database, so it counts as missing and not as
    // damaged.
    if (!handle.exists() || handle.size() == 0)
        return DatabaseFileState::Missing;
    if (!handle.open(QIODevice::ReadOnly))
        return DatabaseFileState::Usable; // SQLite reports what keeps it from reading the file
    const QByteArray header = handle.read(HeaderSize);
    if (header.size() < HeaderSize || !header.startsWith(QByteArray(SqliteMagic, sizeof SqliteMagic)))
        return DatabaseFileState::NotSqlite;
    return isTruncated(file, header, handle.size()) ? DatabaseFileState::Truncated : DatabaseFileState::Usable;
}

// For a file that does not exist yet, the folder and the volume decide.
bool isStorageWritable(const QString &file)
{
    const QFileInfo info(file);
    if (info.exists() && !info.isWritable())
        return false;
    // SQLite creates its journal or write-ahead log beside the database, so a writable file in a
    // read-only folder is not enough.
    if (!QFileInfo(info.absolutePath()).isWritable())
        return false;
    return !platform::volumeOf(file).readOnly;
}

// Must run before the connection is opened, as both settings take effect on opening. With
// immutable, SQLite takes no locks and ignores a write-ahead log, which only suits a file that
// nobody changes meanwhile.
void configureReadOnly(QSqlDatabase &connection, const QString &file, bool immutable)
{
    if (!immutable) {
        connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        connection.setDatabaseName(file);
        return;
    }
    connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    // Encoding keeps the path apart from the parameters: a space becomes %20, and a question mark
    // in a folder name becomes %3F and does not start them early.
    connection.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)
                               + QLatin1String("?mode=ro&immutable=1"));
}

// Compares as decimal numbers, so 1.25 is newer than 1.2. An empty or non-numeric version is not
// newer.
bool isNewerSchemaVersion(const QString &version, const QString &current)
{
    bool ok = false;
    const double stored = version.toDouble(&ok);
    return ok && stored > current.toDouble();
}

void VPlaylistDatabase::checkMainDatabaseFile()
{
    const QString file = mainDatabaseFile();
    const QString shown = QDir::toNativeSeparators(file);
    const QString damaged = tr("The music library file %1 is not a QUAVEX library (or is damaged). QUAVEX started "
                               "with an empty library and left the file untouched.")
                                .arg(shown);
    const bool writable = isStorageWritable(file);
    switch (inspectDatabaseFile(file)) {
    // With a writable folder there is nothing to refuse or to check, so no verdict is left
    // pending.
    case DatabaseFileState::Missing:
        if (!writable)
            refuseMainDatabase(MainAccess::Unusable,
                               tr("The music library folder %1 is read-only. QUAVEX started with an empty library "
                                  "that will not be saved.")
                                   .arg(QDir::toNativeSeparators(m_databaseFolder)));
        return;
    case DatabaseFileState::NotSqlite:
    case DatabaseFileState::Truncated:
        refuseMainDatabase(MainAccess::Unusable, damaged);
        return;
    case DatabaseFileState::Usable:
        break;
    }

    QString version;
    bool readable = true;
    const QString name = QStringLiteral("check;") + file;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        configureReadOnly(probe, file, !writable);
        QSqlQuery query(probe);
        if (probe.open() && query.prepare(QStringLiteral("SELECT keyval FROM tblAdmin WHERE key=:key"))) {
            query.bindValue(QStringLiteral(":key"), QStringLiteral("DB_VERSION"));
            if (query.exec() && query.next())
                version = query.value(0).toString();
        }
        // Only damage makes the file unreadable. Another failure, such as a missing tblAdmin,
        // leaves the version empty, which counts as not newer but as different from the current
        // one.
        readable = !isDamageError(probe.lastError()) && !isDamageError(query.lastError());
        query.finish();
        probe.close();
    }
    // Qt wants no connection or query object alive when a connection is removed, hence the block
    // around the probe.
    QSqlDatabase::removeDatabase(name);

    if (!readable) {
        refuseMainDatabase(MainAccess::Unusable, damaged);
        return;
    }
    // Tested before the read-only storage, so a newer library on a read-only disk is reported as
    // newer.
    if (isNewerSchemaVersion(version, QLatin1String(SchemaVersion))) {
        refuseMainDatabase(MainAccess::ReadOnly,
                           tr("The music library file %1 was written by a newer version of QUAVEX (library version "
                              "%2). QUAVEX opened it read-only: changes to the library will not be saved.")
                               .arg(shown, version));
    } else if (!writable) {
        refuseMainDatabase(MainAccess::ReadOnly, tr("The music library file %1 is read-only. QUAVEX opened it "
                                                    "read-only: changes to the library will not be saved.")
                                                     .arg(shown));
    }
    // SQLite's full check follows, behind the window: a damaged table (the
    // tracks') would otherwise read as an empty one.
    m_verdictPending = true;
    // An upgrade writes to the file at once: it waits for the verdict.
    if (writable && version != QLatin1String(SchemaVersion))
        settleMainFileVerdict();
}

// Callers that arrive while the check runs wait in call_once until it is done. The flag is cleared
// only afterwards, so whoever finds it cleared finds the verdict already in place.
void VPlaylistDatabase::settleMainFileVerdict() const
{
    if (!m_verdictPending.load())
        return;
    auto *self = const_cast<VPlaylistDatabase *>(this);
    std::call_once(m_verdictOnce, [self] {
        self->checkMainFileIntegrity();
        self->m_verdictPending = false;
    });
}

void VPlaylistDatabase::checkMainFileIntegrity()
{
    const QString file = mainDatabaseFile();
    const QString name = QStringLiteral("integrity;") + file;
    QString damage;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        configureReadOnly(probe, file, !isStorageWritable(file));
        // A probe that cannot be opened leaves the damage text empty and so changes nothing.
        if (probe.open())
            damage = integrityProblem(probe);
        probe.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (damage.isEmpty())
        return;
    qWarning().noquote() << "SQLite's check of" << file << "found:" << damage;
    refuseMainDatabase(MainAccess::ReadOnly,
                       tr("The music library file %1 is damaged. QUAVEX opened it read-only and left the file "
                          "untouched: what can still be read is shown, changes to the library will not be "
                          "saved.")
                           .arg(QDir::toNativeSeparators(file)));
}

void VPlaylistDatabase::checkMainFileAfterDamage(const QSqlDatabase &connection, const QSqlError &failure)
{
    // The exchange comes last, so only a damage error on a main library connection uses up the
    // single check.
    if (!isDamageError(failure) || !connection.connectionName().endsWith(mainDatabaseFile())
        || m_damageChecked.exchange(true))
        return;
    const QString damage = integrityProblem(connection);
    if (damage.isEmpty())
        return;
    qWarning().noquote() << "SQLite's check of" << mainDatabaseFile() << "found:" << damage;
    refuseMainDatabase(MainAccess::ReadOnly,
                       tr("The music library file %1 is damaged. QUAVEX stopped writing to it and left the file "
                          "untouched: changes to the library will not be saved.")
                           .arg(QDir::toNativeSeparators(mainDatabaseFile())));
}

void VPlaylistDatabase::refuseMainDatabase(MainAccess access, const QString &problem)
{
    qWarning().noquote() << problem;
    // Set before the problem is announced, so that code reached from there already sees the new
    // access.
    m_mainAccess = access;
    setDatabaseProblem(problem, false);
}

} // namespace dj::dbase
