#pragma once

// Device state of the audio layer (kept in output_device.cpp): device 0 is
// the no-sound device, devices 1.. the sound cards. The current device is kept
// per thread; a thread that never chose one uses the device initialised last.

#include "platform/audio/engine/api_types.h"

namespace dj::audiolayer {

// BASS_Init: false with the error code in *error.
bool initDevice(int device, DWORD freq, int *error);
// BASS_Free: frees the calling thread's current device and the channels
// created on it; freeing device 0 frees every channel.
bool freeDevice(int *error);
bool setCurrentDevice(DWORD device, int *error);
// The calling thread's current device, -1 when none is initialised.
int currentDevice();
// True when the calling thread's current device is initialised.
bool currentDeviceReady();

} // namespace dj::audiolayer
