#pragma once

// Channel syncs. A stall is only flagged on the pull path, which then wakes
// a dispatcher thread; it delivers the stall to the SYNCPROCs, so a sync
// procedure never runs inside a pull. The dispatcher sleeps between stalls.

#include "platform/audio/engine/api_types.h"

namespace dj::audiolayer {

// Control path: a BASS_SYNC_STALL sync on a channel; returns its handle.
HSYNC addStallSync(DWORD channel, SYNCPROC *proc, void *user);
// Control path: drops every sync of a channel that is being freed; none of
// them runs after this returns.
void removeSyncs(DWORD channel);
// Real-time safe: a channel has flagged a stall; wakes the dispatcher.
void signalStall();

} // namespace dj::audiolayer
