#pragma once

// Sample-pack archives (".djz"): a 7-Zip archive of the pack's files, all at
// the top level, the description "default.djs" last.

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <functional>

namespace dj::dbase {

// Where an archive operation reports its progress: callback(percent, thread).
struct ArchiveProgress
{
    std::function<void(float, QObject *)> callback;
    QObject *thread = nullptr;
};

// One file to archive.
struct PackArchiveEntry
{
    QByteArray source; // path, local 8-bit encoding
    QByteArray name;   // entry name, UTF-8
    qint64 size = 0;   // declared in the entry's header
};

// Writes entries in order as regular files (0644, BZip2 level 6) to a 7-Zip
// archive at archivePath, replacing a file there, reporting bytes written ×
// 100 / total after every 8192-byte block. False when the archive does not
// open or a source does not (the entries before it stay). entries is empty
// afterwards.
bool createPackArchive(ArchiveProgress &progress, const wchar_t *archivePath, QVector<PackArchiveEntry> &entries,
                       qint64 total);

} // namespace dj::dbase
