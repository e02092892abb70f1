#pragma once

// QUAVEX audio layer: decoding mixers and split streams (see bass.h for the
// threading rule).

#include "platform/audio/bass.h"

// Mixers pull their sources, resampling sources of another rate and mapping
// channels by matrix (rows: mixer channels, columns: source channels).
QUAVEX_AUDIO_API HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
QUAVEX_AUDIO_API BOOL BASS_Mixer_StreamAddChannel(HSTREAM mixer, DWORD channel, DWORD flags);
// Any thread but a pull (it allocates): designs the rate conversion the mixer needs for
// a source of rate freq (milliseconds of work), so that adding such a source
// later only installs it. TRUE, with nothing to do, when the rates match.
QUAVEX_AUDIO_API BOOL BASS_Mixer_StreamPrepare(HSTREAM mixer, DWORD freq);
QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelRemove(DWORD channel);
QUAVEX_AUDIO_API DWORD BASS_Mixer_ChannelFlags(DWORD channel, DWORD flags, DWORD mask);
QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelSetMatrix(DWORD channel, const void *matrix);
QUAVEX_AUDIO_API BOOL BASS_Mixer_ChannelSetPosition(DWORD channel, QWORD pos, DWORD mode);
QUAVEX_AUDIO_API HSTREAM BASS_Mixer_ChannelGetMixer(DWORD channel);
QUAVEX_AUDIO_API DWORD BASS_Mixer_StreamGetChannels(HSTREAM mixer, DWORD *channels, DWORD count);

// Splits: independent readers of one source, which is pulled once for all.
// chanmap lists source channels ending with -1 (null: all of them).
QUAVEX_AUDIO_API HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int *chanmap);
QUAVEX_AUDIO_API BOOL BASS_Split_StreamReset(DWORD handle);
QUAVEX_AUDIO_API DWORD BASS_Split_StreamGetAvailable(DWORD handle);
