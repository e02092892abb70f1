#pragma once

#include "dbase/track_record.h"

#include <QJsonObject>
#include <QString>

namespace dj::net {

// The four free playlists, whose tracks play without an account.
bool isFreeSoundCloudPlaylist(const QString &urn);

// The object of a stream entry of the kind ("track", "playlist") or its
// repost; empty for another kind.
QJsonObject streamEntryItem(const QJsonObject &entry, const QString &kind);

// The API's name of a locator's track: "SOUNDCLOUD://free/tracks/123" and
// "SOUNDCLOUD://tracks/123" are both "tracks:123".
QString soundCloudTrackPart(const QString &locator);

// The index (0..23, as text) of the program's key name that a SoundCloud key
// text ("D#:maj", "Eb:min", "A:min") names; empty when none does.
QString soundCloudKeyIndex(const QString &keyText);

// One page of a track list answer: the tracks of a "collection" or of a
// playlist's "tracks", as track records with SoundCloud locators.
struct SoundCloudTrackPage
{
    dbase::TrackList tracks;
    bool hadEntries = false;
    bool hasNextHref = false;
    QString nextHref;
};

// partnerBase: the partner API's base address, whose track addresses in
// "media_href" become locators.
SoundCloudTrackPage parseSoundCloudTracks(const QJsonObject &answer, const QString &partnerBase);

} // namespace dj::net
