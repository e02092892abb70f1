#include "online/qobuz/qobuz_cache.h"

#include "common/app_folders.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <mutex>

namespace {

const QString kCachePrefix = QStringLiteral("QOBUZ~");
constexpr int kMaxIdLength = 64;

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

bool isIdCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-');
}

} // namespace

int QobuzCacheEntry::setFileEntry(const QString &name)
{
    if (!isQobuzCacheName(name))
        return 1;
    m_data.clear();
    m_fileName = name;
    m_fileBacked = true;
    return 0;
}

int QobuzCacheEntry::setMemoryEntry(const QString &name, const char *bytes, int length, bool fileBacked)
{
    if (!isQobuzCacheName(name))
        return 1;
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
    std::lock_guard<std::mutex> lock(cacheMutex());
    QHash<QString, QobuzCacheEntry> &table = cacheTable();
    if (table.contains(name))
        return false;
    table.insert(name, entry);
    return true;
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
    const HSTREAM stream = open(*entry);
    if (stream)
        ++entry->m_useCount;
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
    if (entry->m_useCount == 0 || --entry->m_useCount > 0)
        return false;
    QFile::remove(entry->filePath());
    table.erase(entry);
    return true;
}
