#include "dbase/sqlite_rows.h"

#include "platform/runtime_assert.h"

#include <QDebug>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dj::dbase {
namespace {

constexpr char ReadAheadVfsName[] = "quavex-readahead";
constexpr int WindowBytes = 256 * 1024;
// As long as Qt's driver waits for a busy file.
constexpr int BusyTimeoutMs = 5000;

// The database file of a read-ahead connection: the file the default system
// opened, the window of its bytes [start, start + length) read last, and
// where the last read ended. Every lock change empties the window, so that a
// transaction never sees bytes read before it began; within one, SQLite reads
// a page from the file only while no writer may change it there.
struct ReadAheadFile
{
    sqlite3_file base;
    sqlite3_file *real;
    char *window;
    sqlite3_int64 start;
    int length;
    sqlite3_int64 lastEnd;
};

sqlite3_vfs *s_systemVfs = nullptr;

ReadAheadFile *own(sqlite3_file *file)
{
    return reinterpret_cast<ReadAheadFile *>(file);
}

sqlite3_file *real(sqlite3_file *file)
{
    return own(file)->real;
}

void forget(sqlite3_file *file)
{
    own(file)->length = 0;
}

int readAheadRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    ReadAheadFile *f = own(file);
    const bool near = offset >= f->lastEnd && offset - f->lastEnd < WindowBytes;
    f->lastEnd = offset + amount;
    if (offset >= f->start && offset + amount <= f->start + f->length) {
        std::memcpy(out, f->window + (offset - f->start), size_t(amount));
        return SQLITE_OK;
    }
    // Only a read just ahead of the last one fills the window: the pages of
    // a table whose rows were written among another's (beats among tracks)
    // lie far apart, and a window each would read the other's pages for nothing.
    if (near && amount <= WindowBytes / 4) {
        f->length = 0;
        // A window reaching past the end of the file is not kept: the rest
        // of the file is read as asked.
        if (f->real->pMethods->xRead(f->real, f->window, WindowBytes, offset) == SQLITE_OK) {
            f->start = offset;
            f->length = WindowBytes;
            std::memcpy(out, f->window, size_t(amount));
            return SQLITE_OK;
        }
    }
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int readAheadClose(sqlite3_file *file)
{
    ReadAheadFile *f = own(file);
    const int result = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->window);
    f->window = nullptr;
    return result;
}

int readAheadWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    forget(file);
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}

int readAheadTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    forget(file);
    return real(file)->pMethods->xTruncate(real(file), size);
}

int readAheadSync(sqlite3_file *file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}

int readAheadFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

int readAheadLock(sqlite3_file *file, int level)
{
    forget(file);
    return real(file)->pMethods->xLock(real(file), level);
}

int readAheadUnlock(sqlite3_file *file, int level)
{
    forget(file);
    return real(file)->pMethods->xUnlock(real(file), level);
}

int readAheadCheckReservedLock(sqlite3_file *file, int *reserved)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}

int readAheadFileControl(sqlite3_file *file, int operation, void *argument)
{
    forget(file);
    return real(file)->pMethods->xFileControl(real(file), operation, argument);
}

int readAheadSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int readAheadDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int readAheadShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **memory)
{
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}

int readAheadShmLock(sqlite3_file *file, int offset, int count, int flags)
{
    forget(file);
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}

void readAheadShmBarrier(sqlite3_file *file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}

int readAheadShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

// Version 2: no memory mapping, whose pages would bypass the window.
const sqlite3_io_methods readAheadMethods = {
    2,
    readAheadClose,
    readAheadRead,
    readAheadWrite,
    readAheadTruncate,
    readAheadSync,
    readAheadFileSize,
    readAheadLock,
    readAheadUnlock,
    readAheadCheckReservedLock,
    readAheadFileControl,
    readAheadSectorSize,
    readAheadDeviceCharacteristics,
    readAheadShmMap,
    readAheadShmLock,
    readAheadShmBarrier,
    readAheadShmUnmap,
    nullptr,
    nullptr,
};

// Only the main database file gets a window; the write-ahead log and every
// other file are the system's own, opened in place.
int readAheadOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_MAIN_DB) || s_systemVfs->iVersion < 2)
        return s_systemVfs->xOpen(s_systemVfs, name, file, flags, outFlags);
    ReadAheadFile *f = own(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->window = nullptr;
    f->start = 0;
    f->length = 0;
    f->lastEnd = 0;
    const int result = s_systemVfs->xOpen(s_systemVfs, name, f->real, flags, outFlags);
    if (result != SQLITE_OK)
        return result;
    f->window = static_cast<char *>(sqlite3_malloc(WindowBytes));
    if (!f->window || f->real->pMethods->iVersion < 2) {
        f->real->pMethods->xClose(f->real);
        sqlite3_free(f->window);
        return SQLITE_CANTOPEN;
    }
    f->base.pMethods = &readAheadMethods;
    return SQLITE_OK;
}

const char *readAheadVfs()
{
    static std::once_flag registered;
    static sqlite3_vfs vfs;
    static bool usable = false;
    std::call_once(registered, [] {
        s_systemVfs = sqlite3_vfs_find(nullptr);
        if (!s_systemVfs)
            return;
        vfs = *s_systemVfs;
        vfs.pNext = nullptr;
        vfs.zName = ReadAheadVfsName;
        // The system's file lies behind the window's own fields.
        vfs.szOsFile = int(sizeof(ReadAheadFile)) + s_systemVfs->szOsFile;
        vfs.xOpen = readAheadOpen;
        usable = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return usable ? ReadAheadVfsName : nullptr;
}

bool isAscii(const char *text, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word = 0;
        std::memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    unsigned char high = 0;
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(text[i]);
    return high < 0x80;
}

// Whether QString::fromUtf8 reads the bytes as SQLite's own conversion to
// UTF-16 does: well-formed UTF-8 without surrogates, noncharacters or a
// leading byte order mark (which fromUtf8 drops).
bool isPlainUtf8(const char *text, int size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; i < size;) {
        const unsigned lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned code = 0;
        unsigned least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned next = bytes[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        const bool nonCharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
        if (code < least || code > 0x10FFFF || surrogate || nonCharacter || (i == 0 && code == 0xFEFF))
            return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &connection)
{
    if (!connection.isOpen() || !connection.driver())
        return nullptr;
    const QVariant handle = connection.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

ReadAheadConnection::ReadAheadConnection(const QSqlDatabase &connection)
    : m_source(sqliteHandle(connection))
{
    const char *vfs = readAheadVfs();
    const char *file = m_source ? sqlite3_db_filename(m_source, "main") : nullptr;
    // A file the Qt connection only reads may be opened as unchanging, its
    // write-ahead log unread: that connection's view is the one to load.
    if (!vfs || !file || !*file || !sqlite3_get_autocommit(m_source) || sqlite3_db_readonly(m_source, "main") != 0)
        return;
    if (sqlite3_open_v2(file, &m_own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs) != SQLITE_OK) {
        qDebug() << "Read-ahead connection not opened:" << sqlite3_errmsg(m_own);
        sqlite3_close(m_own);
        m_own = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_own, BusyTimeoutMs);
    // A walk reads each page once: a small cache, whose memory a large
    // library's load would otherwise fill for nothing.
    sqlite3_exec(m_own, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
}

ReadAheadConnection::~ReadAheadConnection()
{
    // A statement still open on the connection keeps it (and its descriptor
    // on the file) open: a bug. Past the assertion, the connection closes
    // with its last statement.
    if (!QUAVEX_ASSERT(sqlite3_close(m_own) == SQLITE_OK))
        sqlite3_close_v2(m_own);
}

SqliteRows::SqliteRows(sqlite3 *connection, const QString &statement)
{
    if (!connection)
        return;
    const QByteArray text = statement.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), text.size(), &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteRows::~SqliteRows()
{
    sqlite3_finalize(m_statement);
}

bool SqliteRows::bind(int index, qint64 value)
{
    return m_statement && sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
}

bool SqliteRows::next()
{
    if (!m_statement || m_failed)
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    m_failed = result != SQLITE_DONE;
    return false;
}

QVariant SqliteRows::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default:
        return text(column);
    }
}

QString SqliteRows::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return value(column).toString();
    int size = 0;
    const char *bytes = utf8(column, size);
    if (isAscii(bytes, size))
        return QString::fromLatin1(bytes, size);
    if (isPlainUtf8(bytes, size))
        return QString::fromUtf8(bytes, size);
    // SQLite's own conversion, as the driver's.
    return QString(static_cast<const QChar *>(sqlite3_column_text16(m_statement, column)),
                   sqlite3_column_bytes16(m_statement, column) / int(sizeof(QChar)));
}

void SqliteRows::readText(int column, QString &into) const
{
    int size = 0;
    const char *bytes = utf8(column, size);
    if (!bytes || !isAscii(bytes, size)) {
        into = text(column);
        return;
    }
    into.resize(size);
    QChar *characters = into.data();
    for (int i = 0; i < size; ++i)
        characters[i] = QLatin1Char(bytes[i]);
}

const char *SqliteRows::utf8(int column, int &size) const
{
    size = 0;
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return nullptr;
    const char *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    size = sqlite3_column_bytes(m_statement, column);
    return bytes;
}

size_t PooledTexts::placeOf(quint32 hash, const char *key, int size) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t place = hash & mask;; place = (place + 1) & mask) {
        const Slot &slot = m_slots[place];
        if (slot.size < 0
            || (slot.hash == hash && slot.size == size && std::memcmp(m_keys.data() + slot.start, key, size_t(size)) == 0))
            return place;
    }
}

const QString *PooledTexts::find(const char *key, int size) const
{
    if (m_slots.empty())
        return nullptr;
    const Slot &slot = m_slots[placeOf(quint32(qHashBits(key, size_t(size))), key, size)];
    return slot.size < 0 ? nullptr : &slot.text;
}

QString &PooledTexts::add(const char *key, int size)
{
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> held(std::max<size_t>(1024, m_slots.size() * 2));
        held.swap(m_slots);
        for (Slot &slot : held)
            if (slot.size >= 0)
                m_slots[placeOf(slot.hash, m_keys.data() + slot.start, slot.size)] = std::move(slot);
    }
    const quint32 hash = quint32(qHashBits(key, size_t(size)));
    Slot &slot = m_slots[placeOf(hash, key, size)];
    slot.hash = hash;
    slot.start = quint32(m_keys.size());
    slot.size = size;
    m_keys.insert(m_keys.end(), key, key + size);
    ++m_used;
    return slot.text;
}

void PooledTexts::clear()
{
    std::vector<char>().swap(m_keys);
    std::vector<Slot>().swap(m_slots);
    m_used = 0;
}

} // namespace dj::dbase
