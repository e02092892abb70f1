#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

class QDropEvent;

namespace dj::dbase {

// The file suffixes the library accepts, in this order: mp3, ogg, aac, wav,
// aiff, aif, aifc, m4a, wma, djs (sample-pack description), djz (sample-pack
// archive), flac.
const QStringList &supportedSuffixes();

// True when the suffix (without the dot), lower-cased, is one of them.
bool isSupportedSuffix(const QString &suffix);

// True when the text after the last dot of the path's file name is accepted;
// the file need not exist.
bool isSupportedFile(const QString &path);

// The accepted files of the folder (not the hidden ones), sorted by name
// (case counts); with `recursive`, followed by those of its sub-folders at
// every depth, each folder's own files before its sub-folders' files. A
// folder link is not followed when it leads back to one of its own
// ancestors. None for an empty folder path.
QFileInfoList listFiles(const QString &folder, bool recursive);

// "*.mp3", "*.ogg" ...: the accepted audio suffixes, without the sample packs.
QStringList audioNameFilters();

// "m3u", "pls", "xspf".
QStringList playlistSuffixes();

// "*.m3u", "*.pls", "*.xspf" and "*.m3u8": the name filters of a folder's
// playlist files.
QStringList playlistNameFilters();

// Playlist file types: 0 M3U ("m3u", "m3u8"), 1 PLS, 2 XSPF, 3 anything else.
// Suffixes are compared as written ("LIST.M3U" is 3).
int playlistTypeOfFile(const QFileInfo &file);

// <data folder>/Playlist/<name><.m3u|.pls|.xspf>, no suffix for another type.
// Separators in the name and a name of dots alone become "_", so the file
// stays in that folder.
QString playlistExportPath(const QString &name, int type);

// <home>/Playlists/Playlist_<n>.<suffix> for the first n from 1 that names no
// existing file. The folder is not created.
QFileInfo newPlaylistFileInfo(const QString &suffix);

// Whether a drop carries something a deck or sampler can load: a streamed
// track's bare marker text, else (when it carries URLs) an existing accepted
// file as its first URL, else the program's own drag data.
bool isDropAccepted(const QDropEvent *event);

} // namespace dj::dbase
