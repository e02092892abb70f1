#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace dj::dbase {

// A playlist file of the system: read for its track paths, written from them.
class Playlist
{
public:
    explicit Playlist(const QFileInfo &file);
    virtual ~Playlist() = default;

    // The track paths in file order; none when the file cannot be opened.
    virtual QStringList readTrackPaths() const = 0;

protected:
    QFileInfo file;
};

// An M3U file: one path a line, "#" lines are comments; relative paths are
// taken from the file's folder.
class M3UPlaylist : public Playlist
{
public:
    explicit M3UPlaylist(const QFileInfo &file);

    QStringList readTrackPaths() const override;
    // The paths of an M3U text, relative ones from the folder.
    static QStringList loadM3u(const QString &text, const QString &folder);
    // Writes the paths as an extended M3U file in place of what it held; false when it cannot.
    bool write(const QStringList &paths) const;
};

} // namespace dj::dbase
