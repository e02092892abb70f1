#pragma once

#include "tests/support/file_bytes.h"

#include <QDir>
#include <QStringList>

namespace dj::test {

// Writes `count` small files in nested folders below root with suffixes of
// mixed letter case; returns their paths.
inline QStringList writeTracks(const QString &root, int count)
{
    static const char *const suffixes[] = {".mp3", ".MP3", ".Flac", ".wav", ".djz", ".M4a"};
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/a%1/b%2/c%3").arg(i % 4).arg(i % 3).arg(i % 5);
        QDir().mkpath(folder);
        paths.append(folder + QStringLiteral("/t%1").arg(i) + QLatin1String(suffixes[i % 6]));
        if (!writeFile(paths.last(), "audio"))
            return {};
    }
    return paths;
}

} // namespace dj::test
