#include "dbase/vplaylist_database.h"

namespace dj::dbase {

QList<PlaylistPtr> VPlaylistDatabase::loadPlaylists()
{ return {}; }

QStringList VPlaylistDatabase::readPlaylistEntries(const PlaylistPtr &)
{ return {}; }

PlaylistPtr VPlaylistDatabase::getPlaylist(const QString &) const
{ return {}; }

QList<PlaylistPtr> VPlaylistDatabase::getFolderPlaylists(const QString &, bool ) const
{ return {}; }

void VPlaylistDatabase::addPlaylistToFolder(const QString &, const PlaylistPtr &, bool )
{}

void VPlaylistDatabase::insertPlaylist(const PlaylistPtr &)
{}

void VPlaylistDatabase::updatePlaylist(const PlaylistPtr &)
{}

void VPlaylistDatabase::deletePlaylistRow(const PlaylistPtr &)
{}

void VPlaylistDatabase::deletePlaylistEntries(const QString &, const QString &)
{}

void VPlaylistDatabase::refreshPlaylist(const PlaylistPtr &)
{}

bool VPlaylistDatabase::matchesSmartRule(const SmartRule &, const TrackPtr &) const
{ return false; }

void VPlaylistDatabase::updateScanFolders(const QList<ScanFolder> &)
{}

} // namespace dj::dbase
