// Placeholders of deck operations while they are being written; each group
// goes when its own source file lands.

#include "audio/bass_stream.h"

namespace dj::audio {

// == open ==
void BassStream::OpenStream(const QString &, OpenCallback callback, bool, bool, bool)
{
    if (callback)
        callback(false);
}
void BassStream::close() {}
QString BassStream::getTrackPath() const { return {}; }
void BassStream::setAutoGain(bool) {}
void BassStream::setFullVolumeOverride(bool) {}
void BassStream::moveBeatGrid(double) {}
qint64 BassStream::getLastBeatIndex() const { return -1; }
bool BassStream::updateMediaInfoWithBass(const QString &, AudioMediaInfo &) { return false; }
void BassStream::receiveBeatFromTrack(qlonglong, double) {}
void BassStream::receiveFileError(QString) {}
void BassStream::updateBeatInfo() {}
int BassStream::setGain(float) { return 1; }
float BassStream::getGain() { return 0.0f; }
bool BassStream::databaseTagChanged(AUDIOTrackInfo) { return false; }
// == end open ==

// == transport ==
bool BassStream::isPlayingOrArmed() const { return false; }
qint64 BassStream::getPositionFrames() const { return 0; }
int BassStream::setPositionSeconds(double, bool, bool) { return 0; }
int BassStream::setSongPosition(const control_value &) { return 0; }
int BassStream::skipBeats(int, bool) { return 0; }
void BassStream::seekDelayed(double) {}
void BassStream::cancelDelayedSeek() {}
void BassStream::setSongEndAlertBeats(int) {}
int BassStream::setSongEndAlertTime(double) { return 0; }
void BassStream::onTimer_seek() {}
void BassStream::receiveSyncSignal(int) {}
int BassStream::startBassPipeline() { return 0; }
int BassStream::play(bool, bool) { return 0; }
void BassStream::playWhenAudioBufferGetsFilled(float) {}
int BassStream::pause() { return 0; }
int BassStream::stop() { return 0; }
int BassStream::restart() { return 0; }
bool BassStream::isBreakingOrAccelerating() { return false; }
int BassStream::setBytesPosition(qlonglong, bool, bool) { return 1; }
int BassStream::saveSlipPosition() { return 0; }
int BassStream::restoreSlipPosition() { return 0; }
int BassStream::forceRestoreSlipPosition() { return 0; }
// == end transport ==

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
