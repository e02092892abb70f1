#pragma once

#include "dbase/playlist_file.h"

namespace dj::dbase {

// An M3U or M3U8 file: one entry a line, "#" lines are comments except the
// "#EXTINF:<seconds>,<title>" line of extended M3U, which describes the next
// entry. M3U8 is UTF-8; M3U is UTF-8 where it is valid UTF-8 and the
// system's 8-bit text elsewhere. Written as extended M3U in UTF-8.
class M3UPlaylist : public PlaylistFile
{
    Q_OBJECT

public:
    // Refers to an existing file; reads nothing yet.
    explicit M3UPlaylist(const QFileInfo &file);
    // Made from tracks, for a new numbered file in the home's playlists.
    explicit M3UPlaylist(const TrackList &tracks);

    QString name() const override;
    QString displayName() const override;
    QString filePath() const override;
    QString description() const override;
    // The text is the path of the playlist's file.
    void setName(const QString &text) override;
    TrackList tracks() override;
    QStringList paths() override;
    bool isWritable() const override;
    bool load(QTextStream &stream) override;

    // The file's entries, read anew.
    PlaylistEntries readEntries();
    // The entries of M3U lines, relative ones from the folder.
    static PlaylistEntries loadM3u(const QStringList &lines, const QDir &folder);
    // The creation tracks as an extended M3U file at the target (the file
    // named by name() when the target has no name); false when it cannot.
    bool savePlaylist(const QFileInfo &target) override;

private:
    QFileInfo m_file;
    TrackList m_tracks;
    PlaylistEntries m_entries;
};

} // namespace dj::dbase
