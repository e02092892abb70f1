#pragma once

// The downloaded Qobuz tracks, each under its cache name "QOBUZ~" + track id
// (also the track's locator): a small download held in memory, a large one as
// a file of that name in the cache folder. Every stream opened on a track
// counts one use of it; the last release forgets the track and deletes its
// file. The table lives in memory only, under one lock, and is empty at start.
// Its limits: the memory entries hold at most "QBZ-max-cache-memory-MiB"
// (256) in all, and an entry nobody opened goes after 30 minutes; an entry
// in use is never dropped.

#include "platform/audio/bass.h"

#include <QByteArray>
#include <QString>

#include <functional>

// One track of the cache. Copies share the memory block.
class QobuzCacheEntry
{
public:
    // Makes the entry read from the file `name` in the cache folder. Returns 1
    // and leaves the entry unchanged when `name` is not a cache name, else 0.
    int setFileEntry(const QString &name);
    // Makes the entry hold a copy of `length` bytes, named `name`; with
    // `fileBacked` it is read from its file all the same. Returns 1 and leaves
    // the entry unchanged when `name` is not a cache name, else 0.
    int setMemoryEntry(const QString &name, const char *bytes, int length, bool fileBacked);

    QString fileName() const { return m_fileName; }
    bool isFileBacked() const { return m_fileBacked; }
    // The bytes held in memory; empty for a file-backed entry.
    QByteArray data() const { return m_data; }
    // The entry's file in the cache folder.
    QString filePath() const;

private:
    friend struct QobuzCacheAccess;

    QByteArray m_data;
    int m_useCount = 0;
    qint64 m_registeredAt = 0; // milliseconds since 1970
    QString m_fileName;
    bool m_fileBacked = false;
};

// Whether `name` is "QOBUZ~" followed by 1 to 64 letters, digits, '_' or
// '-': only such names become files of the cache folder.
bool isQobuzCacheName(const QString &name);

// The data folder + "/cache" (not created here).
QString qobuzCacheFolder();

// Registers a downloaded track under `name`, unless the name is registered
// already (the table keeps its entry) or is not a cache name. A memory entry
// first makes room by dropping unopened entries, oldest first; when that is
// not enough it is not added either. True when added.
bool registerQobuzCachedFile(const QString &name, const QobuzCacheEntry &entry);

// How many bytes the memory entries may hold in all: "QBZ-max-cache-memory-MiB".
qint64 qobuzCacheMemoryLimit();

// Drops the entries nobody opened that were registered 30 minutes or more
// before `nowMs` (milliseconds since 1970), with their files.
void sweepQobuzCache(qint64 nowMs);
constexpr qint64 kQobuzUnopenedLifetimeMs = 30 * 60 * 1000;

// At start, when the table is empty: makes the cache folder and deletes the
// files an earlier run left in it, those named as cache entries or as their
// unfinished downloads (a cache name + ".part"). Nothing else is touched:
// other parts of the program keep files there too.
void prepareQobuzCacheFolder();

// Whether `name` is registered.
bool isQobuzFileCached(const QString &name);

// Opens a stream on the track `name` under the cache's lock: `open` gets the
// entry and returns the stream, or 0. A stream counts one use of the entry.
// Returns 0 without calling `open` when the name is not registered.
HSTREAM openQobuzCachedFile(const QString &name, const std::function<HSTREAM(const QobuzCacheEntry &)> &open);

// Releases one use of the track `name`, after its stream was freed. The last
// use removes the entry and deletes its file from the cache folder (a missing
// file is no error). True when the entry was removed; an unknown name does
// nothing.
bool releaseQobuzCachedFile(const QString &name);
