/*
 * Wires the track library and the shared SoundCloud client together by signals: requests go out
 * one way, and the answer signal runs the library's slot directly in the emitting thread.
 */
#include "online/soundcloud/soundcloud_library.h"

#include "dbase/vplaylist_database.h"
#include "online/soundcloud/soundcloud_streaming.h"

void connectSoundcloudToLibrary(dj::dbase::VPlaylistDatabase *library)
{
    SoundcloudStreaming *client = SoundcloudStreaming::instance().get();
    QObject::connect(library, &dj::dbase::VPlaylistDatabase::getSCRelated, client, &SoundcloudStreaming::getSCRelated);
    QObject::connect(client, &SoundcloudStreaming::setSCRelated, library,
                     &dj::dbase::VPlaylistDatabase::storeRelatedTracks, Qt::DirectConnection);
}
