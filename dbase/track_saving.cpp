#include "dbase/vplaylist_database.h"

namespace dj::dbase {

void VPlaylistDatabase::saveTrack(const TrackPtr &)
{}

void VPlaylistDatabase::updateTrack(QSqlDatabase , const TrackPtr &)
{}

QString VPlaylistDatabase::storesText(const TrackPtr &) const
{ return {}; }

void VPlaylistDatabase::saveTrackAsync(const TrackPtr &)
{}

void VPlaylistDatabase::saveTracksAsync(const TrackList &)
{}

void VPlaylistDatabase::savePlaylistAsync(const PlaylistPtr &)
{}

void VPlaylistDatabase::writeBeats(QSqlDatabase , const TrackPtr &)
{}

void VPlaylistDatabase::writeCues(QSqlDatabase , const TrackPtr &)
{}

bool VPlaylistDatabase::updateCue(QSqlDatabase , const TrackPtr &, const AudioCue &)
{ return false; }

void VPlaylistDatabase::readBeats(QSqlDatabase , const QString &)
{}

void VPlaylistDatabase::readCues(QSqlDatabase , const QString &)
{}

void VPlaylistDatabase::readAllBeatsAndCues(QSqlDatabase , const QHash<QString, TrackPtr> &)
{}

void VPlaylistDatabase::addSample(const QString &)
{}

void VPlaylistDatabase::addRecording(const QString &)
{}

} // namespace dj::dbase
