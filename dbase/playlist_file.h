#pragma once

#include "dbase/track_record.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QVector>

#include <functional>
#include <memory>

class QFile;
class QTextStream;

namespace dj::dbase {

// A playlist: a named list of tracks. Short-lived, made for one job and
// deleted after it; never shared between threads.
class Playlist : public QObject
{
    Q_OBJECT

public:
    virtual QString name() const = 0;
    virtual QString displayName() const = 0;
    virtual QString filePath() const = 0;
    virtual QString description() const;
    virtual void setName(const QString &text);
    virtual int playlistId() const;
    virtual TrackList tracks() = 0;
    // The entries' paths in file order (streams as their locators).
    virtual QStringList paths() = 0;
    virtual void insertTrack(TrackPtr track, int position);
    virtual void removeTrack(int index);

protected:
    QString m_name;
};

// A playlist kept in a file of one of the formats other programs write.
class PlaylistFile : public Playlist
{
    Q_OBJECT

public:
    virtual bool isWritable() const;
    // Reads a playlist text of the format; false when it is not one.
    virtual bool load(QTextStream &stream);
    // Writes the whole file in the format at the target; false when it cannot.
    virtual bool savePlaylist(const QFileInfo &target) = 0;
    // A list of entry texts the object only keeps for its user.
    virtual void setEntries(const QStringList &entries);
    virtual QStringList entries() const;

private:
    QStringList m_entries;
};

// One entry of a playlist file: where the track is, and the title and
// length (seconds, -1 when unknown) when the file gives them.
struct PlaylistEntry
{
    QString path;
    QString title;
    int length = -1;
    bool operator==(const PlaylistEntry &other) const
    {
        return path == other.path && title == other.title && length == other.length;
    }
};
using PlaylistEntries = QVector<PlaylistEntry>;

} // namespace dj::dbase

// Moved by its bytes: a long list grows in place instead of through a copy.
Q_DECLARE_TYPEINFO(dj::dbase::PlaylistEntry, Q_MOVABLE_TYPE);

namespace dj::dbase {

// Where an entry's text points: a stream locator ("http://...",
// "SOUNDCLOUD://...") unchanged; a file URL decoded; backslashes read as
// slashes; a relative path taken from the playlist's folder. Empty, with a
// log line, for what is no track: a control character, or an existing
// thing that is not a file (a folder, a device, a pipe).
QString resolvePlaylistEntry(const QString &text, const QDir &folder);

// Hands each line of a text playlist file, without its line end, to `take`
// as it is read, so a long list is never held as text. A file that starts
// with a UTF-16 byte-order mark is UTF-16 in that byte order. Otherwise the
// lines are UTF-8 when `utf8` is set, and else each line is UTF-8 when it is
// valid UTF-8 and the system's 8-bit text otherwise. A line too long for any
// path is left out with a log line; a file that is not a regular file (a
// pipe, a device), is larger than any playlist or cannot be opened gives
// none, with a log line, and false.
bool readPlaylistLines(const QFileInfo &file, bool utf8, const std::function<void(const QString &)> &take);

// The lines of a text stream, for the readers' load.
QStringList linesOf(QTextStream &stream);

// Opens a playlist file for reading; false, with a log line, when it is no
// regular file, is larger than any playlist or cannot be opened.
bool openPlaylistFile(const QFileInfo &file, QFile &in);

// Writes the bytes as the target in one step: a temporary file beside it,
// then a rename over the target (a link at the target is replaced, never
// written through). The target's folder is made when missing. False, with
// the old file as it was and no temporary file left, when any step fails.
bool writePlaylistBytes(const QFileInfo &target, const QByteArray &bytes);

// A track's title, path and whole seconds, read under its lock once.
PlaylistEntry entryOfTrack(const TrackPtr &track);

// The entries of the tracks (null ones skipped) for a format of one entry
// a line: line ends in a title become spaces; a path with a line end cannot
// be written and is left out with a log line.
PlaylistEntries lineEntriesOfTracks(const TrackList &tracks);

// A track record for an entry: the file's facts, and the title and length
// when the entry has them; a stream keeps its locator as its path.
TrackPtr trackOfEntry(const PlaylistEntry &entry);

// The seconds of a length text ("245.9" gives 245); 0 when none.
int wholeSeconds(const QString &length);

// The playlist class of an export type (0 M3U, 1 PLS, 2 XSPF) made from the
// tracks; null for another type.
std::unique_ptr<PlaylistFile> createPlaylistFile(int type, const TrackList &tracks);

// The playlist class for an existing file, chosen by its suffix (the last
// one: "set.2024.m3u" is M3U); null for a file of no playlist format.
std::unique_ptr<PlaylistFile> openPlaylist(const QFileInfo &file);

} // namespace dj::dbase
