#pragma once

#include "dbase/track_record.h"

#include <QHash>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

namespace dj::dbase {

// One playlist or playlist folder of an iTunes library.
struct ITunesPlaylist
{
    QString name;
    qint64 persistentId = -1;
    qint64 parentId = -1; // -1 at the top level
    bool folder = false;
    // "Track ID" keys of the tracks table, in playlist order; a key may name
    // no kept track.
    QStringList trackIds;
};

// What an iTunes import brought: readers and the import hold the lock
// while they touch the tables.
struct ITunesLibrary
{
    // The kept playlists' persistent ids, each once, in the order first met.
    QVector<qint64> playlistOrder;
    QHash<qint64, QSharedPointer<ITunesPlaylist>> playlists;
    // The kept local tracks by their "Track ID" text.
    QHash<QString, TrackPtr> tracks;
    mutable QMutex lock;
};

} // namespace dj::dbase
