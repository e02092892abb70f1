#pragma once

namespace dj::dbase {
class VPlaylistDatabase;
}

// At start-up: the library's requests for related tracks reach the shared
// SoundCloud client, and its answers are filed by the library on the
// client's thread.
void connectSoundcloudToLibrary(dj::dbase::VPlaylistDatabase *library);
