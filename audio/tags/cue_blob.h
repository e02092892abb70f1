#pragma once

// The cue blob: the program's cue points and saved loops as one byte string
// inside a file's tag. One version byte, then little-endian records back to
// back (number, seconds, frames, [loop beats], [colour], name length, UTF-16LE
// name). Versions 1 to 3 are read; version 3 is written.

#include "common/engine_types.h"

#include <QByteArray>
#include <QMap>

namespace dj::audio {

// Decodes the blob into cues, keyed by cue number (a later record replaces an
// earlier one of the same number). True when the whole payload was decoded;
// on a damaged payload the records before the damage stay in the map.
bool decodeCueBlob(const QByteArray &payload, QMap<int, AudioCue> &cues);

// Writes a version 3 blob of the cues in ascending number order; false, with
// out untouched, for an empty map.
bool encodeCueBlob(const QMap<int, AudioCue> &cues, QByteArray &out);

// Whether both maps hold the same cues in what a blob stores: number,
// position in seconds, name (as far as a blob keeps it), loop length and
// colour index (a NaN equals a NaN).
bool sameStoredCues(const QMap<int, AudioCue> &a, const QMap<int, AudioCue> &b);

} // namespace dj::audio
