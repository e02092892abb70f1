// Placeholders of deck operations while they are being written; each group
// goes when its own source file lands.

#include "audio/bass_stream.h"

namespace dj::audio {

// == open ==
bool BassStream::databaseTagChanged(AUDIOTrackInfo) { return false; }
// == end open ==

// == chain ==
bool BassStream::SetHPF(float, bool) { return false; }
bool BassStream::SetLPF(float, bool) { return false; }
bool BassStream::PrelistenTrack(const QString &) { return false; }
void BassStream::receiveRecordingCanceled() {}
void BassStream::receiveRecordingBufferLevel(double) {}
// == end chain ==


} // namespace dj::audio
