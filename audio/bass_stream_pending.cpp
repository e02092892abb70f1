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

// == chain ==
bool BassStream::SetHPF(float, bool) { return false; }
bool BassStream::SetLPF(float, bool) { return false; }
bool BassStream::PrelistenTrack(const QString &) { return false; }
void BassStream::receiveRecordingCanceled() {}
void BassStream::receiveRecordingBufferLevel(double) {}
// == end chain ==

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

} // namespace dj::audio
