/*
 * Keeps a process-wide table of Qobuz cache entries, some holding their bytes in memory, and
 * decides when an entry and its file go. A caller fills an entry, registers it under its name, and
 * then opens streams on it; each successful open needs one release, and the last release drops the
 * entry. Entries without a stream can go earlier, the oldest to make room under the memory limit
 * and the expired ones in a sweep. One mutex guards the table and the use counts.
 */
#include "online/qobuz/qobuz_cache.h"

#include "common/app_folders.h"
#include "common/settings_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>

#include <QDebug>

#include <algorithm>
#include <mutex>

namespace {

const QString kCachePrefix = QStringLiteral("QOBUZ~");
constexpr int kMaxIdLength = 64;
constexpr qint64 kDefaultMemoryMiB = 256;

std::mutex &cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by cacheMutex().
QHash<QString, QobuzCacheEntry> &cacheTable()
{
    static QHash<QString, QobuzCacheEntry> table;
    return table;
}

// Names become file names in the cache folder, so only ASCII letters, digits, underscore and
// hyphen pass; a separator or dot, as in "QOBUZ~12/3", makes the name invalid.
bool isIdCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

} // namespace

// The table's side of an entry, for the functions below.
struct QobuzCacheAccess
{
    static int &useCount(QobuzCacheEntry &entry) { return entry.m_useCount; }
    static qint64 &registeredAt(QobuzCacheEntry &entry) { return entry.m_registeredAt; }
    static qint64 heldBytes(const QobuzCacheEntry &entry) { return entry.m_data.size(); }

    // Removes the entry and its file; the next entry. Under the lock.
    static QHash<QString, QobuzCacheEntry>::iterator drop(QHash<QString, QobuzCacheEntry> &table,
                                                          QHash<QString, QobuzCacheEntry>::iterator entry)
    {
        // Tried for every entry, even one without a file; remove then just returns false. It must
        // come before erase, which destroys the entry that knows the path.
        QFile::remove(entry->filePath());
        return table.erase(entry);
    }

    // The oldest entry nobody opened; end() when none. Under the lock.
    static QHash<QString, QobuzCacheEntry>::iterator oldestUnopened(QHash<QString, QobuzCacheEntry> &table)
    {
        auto oldest = table.end();
        // A count of 0 means never opened, because a release that brings the count back to 0 drops
        // the entry at once.
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->m_useCount == 0 && (oldest == table.end() || it->m_registeredAt < oldest->m_registeredAt))
                oldest = it;
        return oldest;
    }

    static qint64 memoryInUse(const QHash<QString, QobuzCacheEntry> &table)
    {
        qint64 bytes = 0;
        for (const QobuzCacheEntry &entry : table)
            bytes += entry.m_data.size();
        return bytes;
    }
};

int QobuzCacheEntry::setFileEntry(const QString &name)
{
    if (!isQobuzCacheName(name))
        return 1;
    // Bytes from an earlier setMemoryEntry would otherwise still count against the memory limit.
    m_data.clear();
    m_fileName = name;
    m_fileBacked = true;
    return 0;
}

int QobuzCacheEntry::setMemoryEntry(const QString &name, const char *bytes, int length, bool fileBacked)
{
    if (!isQobuzCacheName(name))
        return 1;
    // Makes a deep copy, so the caller's buffer may go afterwards.
    m_data = QByteArray(bytes, length);
    m_fileName = name;
    m_fileBacked = fileBacked;
    return 0;
}

QString QobuzCacheEntry::filePath() const
{
    return qobuzCacheFolder() + QLatin1Char('/') + m_fileName;
}

bool isQobuzCacheName(const QString &name)
{
    if (!name.startsWith(kCachePrefix))
        return false;
    const QStringView id = QStringView(name).mid(kCachePrefix.size());
    return !id.isEmpty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), isIdCharacter);
}

QString qobuzCacheFolder()
{
    return dj::common::getAppDataPath() + QStringLiteral("/cache");
}

bool registerQobuzCachedFile(const QString &name, const QobuzCacheEntry &entry)
{
    if (!isQobuzCacheName(name))
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 limit = qobuzCacheMemoryLimit();
    std::lock_guard<std::mutex> lock(cacheMutex());
    QHash<QString, QobuzCacheEntry> &table = cacheTable();
    if (table.contains(name))
        return false;
    const qint64 bytes = QobuzCacheAccess::heldBytes(entry);
    // Refused before the loop below, which would otherwise drop every unopened entry in vain.
    if (bytes > limit)
        return false;
    // With a limit of 256 MiB, 200 in use and 100 new, entries are dropped until at most 156
    // remain in use. An entry that holds no bytes skips the loop. When only opened entries are
    // left the new one is refused, and those already dropped stay gone.
    while (bytes > 0 && QobuzCacheAccess::memoryInUse(table) + bytes > limit) {
        const auto oldest = QobuzCacheAccess::oldestUnopened(table);
        if (oldest == table.end())
            return false;
        QobuzCacheAccess::drop(table, oldest);
    }
    QobuzCacheEntry &added = *table.insert(name, entry);
    QobuzCacheAccess::useCount(added) = 0;
    QobuzCacheAccess::registeredAt(added) = now;
    return true;
}

qint64 qobuzCacheMemoryLimit()
{
    bool ok = false;
    const qint64 mib = dj::settings_manager::instance()
                           ->get_value(SETTINGS_CONNECT, QStringLiteral("QBZ-max-cache-memory-MiB"))
                           .toLongLong(&ok);
    // A missing, unreadable or negative setting gives the default. 0 is valid and admits only
    // entries that hold no bytes in memory.
    return (ok && mib >= 0 ? mib : kDefaultMemoryMiB) * 1024 * 1024;
}

// nowMs must be milliseconds since the epoch, the clock that registration stamps entries with. An
// entry exactly as old as the lifetime goes too.
void sweepQobuzCache(qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    QHash<QString, QobuzCacheEntry> &table = cacheTable();
    for (auto it = table.begin(); it != table.end();) {
        if (QobuzCacheAccess::useCount(*it) == 0 && nowMs - QobuzCacheAccess::registeredAt(*it) >= kQobuzUnopenedLifetimeMs) {
            // drop already returns the next entry, so only the other branch advances the iterator.
            it = QobuzCacheAccess::drop(table, it);
        } else {
            ++it;
        }
    }
}

// Deletes matching files without looking at the table, so it has to run before entries with files
// are registered.
void prepareQobuzCacheFolder()
{
    QDir folder(qobuzCacheFolder());
    if (!folder.mkpath(QStringLiteral(".")))
        qWarning().noquote() << "The Qobuz cache folder" << folder.path() << "cannot be made";
    const QLatin1String unfinished(".part");
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // "QOBUZ~12.part" is tested as "QOBUZ~12", since the dot would make the full name invalid.
        // Files with other names are left alone.
        const QString entryName = name.endsWith(unfinished) ? name.chopped(unfinished.size()) : name;
        if (isQobuzCacheName(entryName) && !folder.remove(name))
            qWarning().noquote() << "A leftover Qobuz cache file cannot be deleted:" << name;
    }
}

bool isQobuzFileCached(const QString &name)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    return cacheTable().contains(name);
}

HSTREAM openQobuzCachedFile(const QString &name, const std::function<HSTREAM(const QobuzCacheEntry &)> &open)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    const auto entry = cacheTable().find(name);
    if (entry == cacheTable().end())
        return 0;
    // Runs under the lock, so the entry cannot be dropped meanwhile. The callback must not call a
    // function here that takes the same lock, as the mutex is not recursive.
    const HSTREAM stream = open(*entry);
    // A failed open is not counted and needs no release; the entry stays open to eviction and the
    // sweep if nothing else uses it.
    if (stream)
        ++QobuzCacheAccess::useCount(*entry);
    return stream;
}

bool releaseQobuzCachedFile(const QString &name)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    QHash<QString, QobuzCacheEntry> &table = cacheTable();
    const auto entry = table.find(name);
    if (entry == table.end())
        return false;
    // A release without an open stream on the entry leaves it as it is.
    int &uses = QobuzCacheAccess::useCount(*entry);
    // With two open streams the first release goes from 2 to 1 and returns false; the second
    // reaches 0 and goes on to drop the entry.
    if (uses == 0 || --uses > 0)
        return false;
    QobuzCacheAccess::drop(table, entry);
    return true;
}
