#include "dbase/vplaylist_database.h"

namespace dj::dbase {

void VPlaylistDatabase::addTrackToCache(const QString &, const TrackPtr &)
{}

TrackPtr VPlaylistDatabase::getTrack(const QString &) const
{ return {}; }

bool VPlaylistDatabase::containsTrack(const QString &) const
{ return false; }

bool VPlaylistDatabase::containsTrackKey(const QString &) const
{ return false; }

void VPlaylistDatabase::removeFromCache(const QString &)
{}

QStringList VPlaylistDatabase::cachedPaths() const
{ return {}; }

TrackList VPlaylistDatabase::allTracks() const
{ return {}; }

int VPlaylistDatabase::trackCount() const
{ return 0; }

void VPlaylistDatabase::setCurrentTracks(const TrackList &, int )
{}

TrackList VPlaylistDatabase::getCurrentTracks(int ) const
{ return {}; }

void VPlaylistDatabase::clearCurrentTracks(int )
{}

void VPlaylistDatabase::removeFromCurrentTracks(const TrackPtr &, int )
{}

int VPlaylistDatabase::rowOfTrack(const QString &) const
{ return 0; }

int VPlaylistDatabase::getTracksBySource(TrackList &, int &, const QDateTime &, const QDateTime &, int , const QString &, bool , bool , bool )
{ return 0; }

QStringList VPlaylistDatabase::historyItems(int , const QString &)
{ return {}; }

int VPlaylistDatabase::searchTracks(TrackList &, const QString &, int ) const
{ return 0; }

QStringList VPlaylistDatabase::getArtists() const
{ return {}; }

void VPlaylistDatabase::collectGenres(QSet<QString> &) const
{}

QStringList VPlaylistDatabase::getGenres() const
{ return {}; }

bool VPlaylistDatabase::addSamplePath(const QString &)
{ return false; }

bool VPlaylistDatabase::addRecordingPath(const QString &)
{ return false; }

QStringList VPlaylistDatabase::getSamplePaths(bool ) const
{ return {}; }

QStringList VPlaylistDatabase::samplePaths() const
{ return {}; }

QStringList VPlaylistDatabase::recordingPaths() const
{ return {}; }

QStringList VPlaylistDatabase::getNameFilters() const
{ return {}; }

void VPlaylistDatabase::setColumnOrder(const QList<int> &)
{}

void VPlaylistDatabase::getVisibleColumns()
{}

QList<int> VPlaylistDatabase::visibleColumnList() const
{ return {}; }

QImage VPlaylistDatabase::getListIcon(int ) const
{ return {}; }

void VPlaylistDatabase::setArtistSet(const QSet<QString> &)
{}

void VPlaylistDatabase::setGenreSet(const QSet<QString> &)
{}

bool VPlaylistDatabase::artistsChanged() const
{ return false; }

bool VPlaylistDatabase::genresChanged() const
{ return false; }

void VPlaylistDatabase::clearArtistsGenresChanged()
{}

void VPlaylistDatabase::setStreamingAccountProbe(StreamingAccountProbe )
{}

} // namespace dj::dbase
