#include "dbase/file_info_thread.h"
#include "dbase/vplaylist_database.h"

namespace dj::dbase {

void VPlaylistDatabase::readTags(const QStringList &, bool) {}
void VPlaylistDatabase::updateAllTracks(TrackList) {}
void VPlaylistDatabase::updateTracksSlot(TrackList, bool) {}
void VPlaylistDatabase::updateTagsReadNumber(int) {}
void VPlaylistDatabase::scan_tracks_thread_finished() {}
void VPlaylistDatabase::shutdownTagReading() {}

} // namespace dj::dbase
