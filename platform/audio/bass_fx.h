#pragma once

// QUAVEX audio layer: the filter effects installed with BASS_ChannelSetFX.
// They are this family's own code: the core knows their types while the
// bass_fx module is loaded (the static layer always has them).
//
// Both effects follow the cookbook (RBJ) biquad responses, computed in double
// precision. Common rules:
// - fCenter must be above 0; it is used clamped to 1 Hz .. 0.49 x rate, so a
//   cut-off at or above half the rate is accepted (a low-pass there is open).
// - lChannel: BASS_BFX_CHANALL (-1) filters every channel; any other value is a
//   bit mask, bit 0 = channel 1, bit 1 = channel 2 ... (0 filters nothing).
//   Unselected channels pass bit-exact.
// - BASS_FXSetParameters refuses (FALSE, previous settings kept) a NaN or
//   infinite field, fCenter <= 0, or a negative fQ, fBandwidth or fS.
//   BASS_FXGetParameters returns the record as last set (FALSE before any).
// - A new setting glides to its target within about 20 ms, so parameters may be
//   changed continuously while audio runs; until the first setting an effect
//   passes audio unchanged.

#include "platform/audio/bass.h"

#define BASS_FX_BFX_PEAKEQ 0x10004
#define BASS_FX_BFX_BQF 0x10013

#define BASS_BFX_CHANALL -1

// BASS_BFX_BQF::lFilter
#define BASS_BFX_BQF_LOWPASS 0
#define BASS_BFX_BQF_HIGHPASS 1

// Biquad low-pass or high-pass filter (lFilter; other types are refused).
// Q = fQ when fQ > 0; else, when fBandwidth > 0, the Q a peaking band of that
// many octaves has (see BASS_BFX_PEAKEQ); else, when fS > 0, the cookbook's
// shelf-slope Q at 0 dB gain (Q = sqrt(fS / 2)); else 1/sqrt(2).
// A Q below the Butterworth value 1/sqrt(2) is raised to it: these filters are
// never softer than Butterworth (-3 dB at fCenter, then 12 dB per octave), and
// a larger Q adds resonance. So fQ 0.1 (any fQ up to 0.707) gives the
// Butterworth response. fGain is not used.
struct BASS_BFX_BQF
{
    int lFilter;
    float fCenter;    // Hz
    float fGain;      // dB; not used by these filter types
    float fBandwidth; // octaves
    float fQ;
    float fS;         // shelf slope
    int lChannel;     // BASS_BFX_CHANALL or a channel bit mask
};

// One band of a peaking equaliser. An instance holds up to 16 bands (lBand
// 0..15), applied in series; setting a band adds or replaces it. For
// BASS_FXGetParameters, lBand selects the band to read. Q = fQ when fQ > 0,
// else it follows from fBandwidth (at least one of them must be above 0): the
// lower band edge fCenter * 2^(-BW/2) gets exactly half the gain in dB, and so
// does the upper edge while it lies well below half the rate (at a quarter of
// the rate it is within 0.3 dB; nearer, the bilinear transform squeezes it).
struct BASS_BFX_PEAKEQ
{
    int lBand;
    float fBandwidth; // octaves; used when fQ is 0
    float fQ;
    float fCenter;    // Hz
    float fGain;      // dB
    int lChannel;
};
