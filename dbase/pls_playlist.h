#pragma once

#include "dbase/playlist_file.h"

namespace dj::dbase {

// A PLS file: an INI-like "[playlist]" section of numbered "File<n>",
// "Title<n>" and "Length<n>" entries, "NumberOfEntries" and "Version=2".
// Read as UTF-8 where it is valid UTF-8, else as the system's 8-bit text;
// written in UTF-8.
class PLSPlaylist : public PlaylistFile
{
    Q_OBJECT

public:
    // Refers to an existing file; reads nothing yet.
    explicit PLSPlaylist(const QFileInfo &file);
    // Made from tracks, for a new numbered file in the home's playlists.
    explicit PLSPlaylist(const TrackList &tracks);

    QString name() const override;
    QString displayName() const override;
    QString filePath() const override;
    QString description() const override;
    // The name is the file's: naming changes nothing.
    void setName(const QString &text) override;
    // The creation tracks, followed by those of the file, read once.
    TrackList tracks() override;
    QStringList paths() override;
    bool isWritable() const override;
    bool load(QTextStream &stream) override;

    // The file's entries, read anew.
    PlaylistEntries readEntries();
    // The entries of PLS lines in line order, relative ones from the folder.
    static PlaylistEntries loadPls(const QStringList &lines, const QDir &folder);
    // The creation tracks as a PLS file at the target; false when it cannot.
    bool savePlaylist(const QFileInfo &target) override;

private:
    TrackList m_tracks;
    QFileInfo m_file;
    bool m_read = false;
};

} // namespace dj::dbase
