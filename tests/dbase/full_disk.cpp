/*
 * Puts a SQLite file system in front of the system's default one and makes writes fail while a
 * FullDisk object lives. Files it opens carry a method table that forwards to the system's file,
 * except that xWrite looks at s_full first. The flag and the refusal count are atomics shared by
 * all connections, whichever thread they write on.
 */
#include "tests/dbase/full_disk.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace dj::test {
namespace {

std::atomic<bool> s_full{false};
std::atomic<int> s_refused{0};
sqlite3_vfs *s_system = nullptr;
sqlite3_vfs s_disk;

// A file of this file system: the system's file follows it in the same block.
struct DiskFile
{
    // Has to stay first: SQLite passes sqlite3_file pointers, which are cast back to DiskFile.
    sqlite3_file base;
    sqlite3_file *system;
};

sqlite3_file *systemFile(sqlite3_file *file)
{
    return reinterpret_cast<DiskFile *>(file)->system;
}

template <auto Method, typename... Args>
int forward(sqlite3_file *file, Args... args)
{
    sqlite3_file *system = systemFile(file);
    return (system->pMethods->*Method)(system, args...);
}

int diskWrite(sqlite3_file *file, const void *data, int size, sqlite3_int64 offset)
{
    if (s_full) {
        ++s_refused;
        return SQLITE_FULL;
    }
    return forward<&sqlite3_io_methods::xWrite>(file, data, size, offset);
}

// Written out because xShmBarrier returns nothing, while forward returns an int.
void diskShmBarrier(sqlite3_file *file)
{
    sqlite3_file *system = systemFile(file);
    system->pMethods->xShmBarrier(system);
}

// The entries are positional and have to keep the order of sqlite3_io_methods.
const sqlite3_io_methods s_methods = {
    3,
    &forward<&sqlite3_io_methods::xClose>,
    &forward<&sqlite3_io_methods::xRead, void *, int, sqlite3_int64>,
    &diskWrite,
    &forward<&sqlite3_io_methods::xTruncate, sqlite3_int64>,
    &forward<&sqlite3_io_methods::xSync, int>,
    &forward<&sqlite3_io_methods::xFileSize, sqlite3_int64 *>,
    &forward<&sqlite3_io_methods::xLock, int>,
    &forward<&sqlite3_io_methods::xUnlock, int>,
    &forward<&sqlite3_io_methods::xCheckReservedLock, int *>,
    &forward<&sqlite3_io_methods::xFileControl, int, void *>,
    &forward<&sqlite3_io_methods::xSectorSize>,
    &forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    &forward<&sqlite3_io_methods::xShmMap, int, int, int, void volatile **>,
    &forward<&sqlite3_io_methods::xShmLock, int, int, int>,
    &diskShmBarrier,
    &forward<&sqlite3_io_methods::xShmUnmap, int>,
    &forward<&sqlite3_io_methods::xFetch, sqlite3_int64, int, void **>,
    &forward<&sqlite3_io_methods::xUnfetch, sqlite3_int64, void *>,
};

int diskOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *disk = reinterpret_cast<DiskFile *>(file);
    disk->system = reinterpret_cast<sqlite3_file *>(disk + 1);
    const int result = s_system->xOpen(s_system, name, disk->system, flags, outFlags);
    // SQLite calls xClose even after a failed open if pMethods is set, so a null has to be passed
    // on.
    disk->base.pMethods = disk->system->pMethods ? &s_methods : nullptr;
    return result;
}

} // namespace

void FullDisk::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Looked up before s_disk becomes the default; afterwards this would find s_disk, and
        // xOpen would call itself.
        s_system = sqlite3_vfs_find(nullptr);
        s_disk = *s_system;
        s_disk.pNext = nullptr;
        s_disk.zName = "quavex-test-disk";
        // SQLite allocates this many bytes per file, so the system's file needs its share.
        s_disk.szOsFile = int(sizeof(DiskFile)) + s_system->szOsFile;
        s_disk.xOpen = &diskOpen;
        sqlite3_vfs_register(&s_disk, 1);
    });
}

FullDisk::FullDisk()
    : m_refusedBefore(s_refused)
{
    s_full = true;
}

FullDisk::~FullDisk()
{
    s_full = false;
}

int FullDisk::refusedWrites() const
{
    // s_refused is never reset, so the count at construction is subtracted.
    return s_refused - m_refusedBefore;
}

} // namespace dj::test
