#pragma once

// QUAVEX audio layer: DSPs that tell how they treat the blocks they are
// given, so that a chain fed known silence (a mixer whose sources are all
// silent) skips the work whose output is silence.

#include "platform/audio/bass.h"

// READONLY: the DSP only reads blocks (a meter, a clock); it runs on every
// block and the chain knows the block is as it was. RESTS: silence in gives
// silence out and the DSP keeps no tail (a gain); once it has given silence
// for a block of silence it is skipped while silence comes in: its proc is
// then called with a null buffer and the length of the silent block, so that
// it keeps time (a smoothed gain goes on towards its target). Without a flag
// a DSP sees every block and may change it (BASS_ChannelSetDSP).
#define BASS_DSP_READONLY 1
#define BASS_DSP_RESTS 2

QUAVEX_AUDIO_API HDSP BASS_ChannelSetDSPEx(DWORD handle, DSPPROC *proc, void *user, int priority, DWORD flags);
