#pragma once

#include <QByteArray>
#include <QList>

namespace dj::test {

// The texts of an iTunes library file of our own making (an XML property list).
// One entry of the "Tracks" dictionary: its key, its "Track ID" and the keys given.
QByteArray trackDict(const QByteArray &id, const QByteArray &keys);
// One playlist dictionary: the keys given and, when there are items, its
// "Playlist Items" by track id.
QByteArray playlistDict(const QByteArray &keys, const QList<int> &items);
// The whole file around the track entries and the playlist dictionaries.
QByteArray library(const QByteArray &tracks, const QByteArray &playlists);

} // namespace dj::test
