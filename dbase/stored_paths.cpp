/*
 * Swaps a volume's root for "#" in stored paths and back, and checks that a joined path stays
 * below it.
 */
#include "dbase/stored_paths.h"

#include "common/text_utils.h"

#include <QDir>

namespace dj::dbase {

QString storedForm(const QString &path, const QString &root)
{
    if (root.isEmpty() || !path.startsWith(root))
        return path;
    return QLatin1Char('#') + path.mid(root.size());
}

QString joinStoredPath(const QString &root, const QString &stored)
{
    const QString path = common::normalizePath(stored);
    if (path.startsWith(QLatin1Char('#')))
        return common::normalizePath(root + path.mid(1));
    return path;
}

bool staysOnVolume(const QString &path, const QString &root)
{
    // Cleaning resolves ".." first; the added slash lets the root folder itself match a root
    // ending in one.
    return (QDir::cleanPath(path) + QLatin1Char('/')).startsWith(root);
}

} // namespace dj::dbase
