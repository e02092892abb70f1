#include "dbase/vplaylist_database.h"

namespace dj::dbase {

void VPlaylistDatabase::loadTracksFromDatabase(ProgressFunction , void *, QSqlDatabase , const QString &)
{}

void VPlaylistDatabase::loadSampleAndRecordingRegisters()
{}

void VPlaylistDatabase::parseStores(const QVariant &, const TrackPtr &)
{}

int VPlaylistDatabase::loadAllTracks(const QString &)
{ return 0; }

QByteArray VPlaylistDatabase::loadWaveform(const QString &)
{ return {}; }

void VPlaylistDatabase::requestStop()
{}

bool VPlaylistDatabase::isStopRequested() const
{ return false; }

} // namespace dj::dbase
