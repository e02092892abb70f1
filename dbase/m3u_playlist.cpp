#include "dbase/m3u_playlist.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <QtDebug>

namespace dj::dbase {

Playlist::Playlist(const QFileInfo &playlistFile)
    : file(playlistFile)
{
}

M3UPlaylist::M3UPlaylist(const QFileInfo &playlistFile)
    : Playlist(playlistFile)
{
}

QStringList M3UPlaylist::readTrackPaths() const
{
    QFile in(file.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot open file" << file.absoluteFilePath();
        return {};
    }
    return loadM3u(QString::fromUtf8(in.readAll()), file.absolutePath());
}

QStringList M3UPlaylist::loadM3u(const QString &text, const QString &folder)
{
    QStringList paths;
    const QDir base(folder);
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xfeff)))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("file://")))
            line = QUrl(line).toLocalFile();
        paths.append(QDir::cleanPath(base.absoluteFilePath(line)));
    }
    return paths;
}

bool M3UPlaylist::write(const QStringList &paths) const
{
    QDir().mkpath(file.absolutePath());
    QSaveFile out(file.absoluteFilePath());
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray text("#EXTM3U\n");
    for (const QString &path : paths)
        text += path.toUtf8() + '\n';
    out.write(text);
    return out.commit();
}

} // namespace dj::dbase
