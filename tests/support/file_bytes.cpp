/*
 * Reads and writes whole files, and builds a folder's listing by reading each file found below it.
 */
#include "tests/support/file_bytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace dj::test {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write, or the -1 of a failed one, differs from the size and gives false.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QMap<QString, QByteArray> folderListing(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir root(folder);
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // An unreadable file still gets an entry, with no bytes.
        files.insert(root.relativeFilePath(path), readFile(path));
    }
    return files;
}

} // namespace dj::test
