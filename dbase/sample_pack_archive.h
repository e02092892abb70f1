#pragma once

// Sample-pack archives (".djz"): a 7-Zip archive of the pack's files, all at
// the top level, the description "default.djs" last.

#include <QByteArray>
#include <QObject>
#include <QString>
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

// What one unpacking may write at most: more entries or bytes refuse the
// archive, which no pack of four samplers of four cells comes near.
constexpr int kMaxPackEntries = 4096;
constexpr qint64 kMaxPackBytes = qint64(512) * 1024 * 1024;

// Unpacks an archive in any format libarchive reads but mtree (whose entries
// take their data from this machine's files) into destinationPrefix (a
// folder path ending in a separator), entry paths below it as stored,
// replacing files of the same names, reporting the archive bytes read × 100
// / total. Only regular files and folders are taken: an entry that is a link
// or a device, whose path is absolute or holds "..", that would land outside
// the prefix (through a link already there) or that passes the caps above
// refuses the archive. False then, or when the archive does not read; the
// files unpacked before stay.
bool extractPackArchive(ArchiveProgress &progress, const wchar_t *archivePath, const wchar_t *destinationPrefix,
                        qint64 total);

// Unpacks the archive as extractPackArchive does, into a hidden folder beside
// targetFolder, and moves what it holds into targetFolder (made when
// missing; files of the same names replaced, links there never followed)
// only once the whole archive passed. A refused archive leaves targetFolder
// as it was and no hidden folder behind.
bool extractPackArchiveInto(ArchiveProgress &progress, const QString &archivePath, const QString &targetFolder,
                            qint64 total);

// A pack folder's name as the samples folder takes it: not empty, no
// separator, not starting with a dot, not ending in a dot or a space.
bool isValidPackName(const QString &name);

// The folder of the pack name in the samples folder, normalised and ending
// with "/"; empty when the name is not valid, so that the folder is always a
// direct child of the samples folder.
QString packFolderPath(const QString &samplesFolder, const QString &name);

} // namespace dj::dbase
