#pragma once

class QObject;

namespace dj::view {

// The engine object that some views connect to directly, for what the hub does
// not relay: send_audio_position_changed(AUDIOEnum,int,QVariant) on every
// engine tick, send_audio_visuals_changed(AUDIOEnum,int,QVariant) and
// reportDownloadProgress(int,int). It is the audio engine, created on first
// use, unless another object with the same signals was installed.
QObject *engineObject();

// Installs the object views built from now on connect to; nullptr goes back to
// the audio engine. Tests install a fake engine so that views can be built
// without audio.
void setEngineObject(QObject *engine);

} // namespace dj::view
