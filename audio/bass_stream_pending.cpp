// Placeholders of deck operations while they are being written; each group
// goes when its own source file lands.

#include "audio/bass_stream.h"

namespace dj::audio {

// == open ==
bool BassStream::databaseTagChanged(AUDIOTrackInfo) { return false; }
// == end open ==

// == cues ==
void BassStream::applyStartCue(const AUDIOTrackInfo &) {}
void BassStream::reapplyStartCue() {}
void BassStream::engageArmedSavedLoop(double) {}
int BassStream::getArmedSavedLoop() const { return -1; }
bool BassStream::setSavedLoopActive(int, bool) { return false; }
void BassStream::clearLoopRecord() {}
void BassStream::updateScratch() {}
void BassStream::breakLoopIfSeekOutOfRange(double, bool) {}
int BassStream::isCueSet(int) { return 0; }
void BassStream::setCue(int) {}
void BassStream::setCue(int, double, bool) {}
int BassStream::setCueName(int, QString) { return 0; }
int BassStream::setCueColor(int, PadColors) { return 0; }
void BassStream::removeCue(int) {}
void BassStream::removeAllCues() {}
bool BassStream::goToCue(int, bool) { return false; }
int BassStream::getActiveCue() { return -1; }
void BassStream::setActiveCue(int) {}
void BassStream::setActiveCueToFirst() {}
int BassStream::posIsAtCue(int) { return 0; }
double BassStream::getCuePositionInSeconds(int) { return -1.0; }
void BassStream::sendAllCues() {}
int BassStream::SetLoopStart(bool) { return 0; }
int BassStream::SetLoopStart(double, bool) { return 0; }
int BassStream::SetLoopEnd(bool, LoopTypeEnum) { return 0; }
int BassStream::SetLoopEnd(double, bool, bool, LoopTypeEnum) { return 0; }
int BassStream::removeLoop(bool) { return 0; }
int BassStream::isLooping() { return 0; }
double BassStream::GetLoopStartInSeconds() { return -1.0; }
double BassStream::GetLoopEndInSeconds() { return -1.0; }
double BassStream::GetLoopLengthSeconds() { return 0.0; }
double BassStream::GetBeatIntervalInSeconds() { return 0.5; }
void BassStream::scratchTo(double, bool, bool) {}
void BassStream::scratchStop() {}
bool BassStream::isScratchStillActive() { return false; }
double BassStream::scratchSpeedEstimator(double) { return 0.0; }
// == end cues ==

} // namespace dj::audio
