#pragma once

// Phrase cues: the track analysis marks phrase boundaries as special cues,
// numbered from 1000 on in a track's cue map. These functions pick them out
// and snap the first and the last phrase to the 8-beat phrase grid.

#include "common/engine_types.h"

#include <QMap>

#include <utility>
#include <vector>

namespace dj::audio {

constexpr int kFirstSpecialCue = 1000;

// The special cues of a cue map, in ascending cue number.
std::vector<AudioCue> collectSpecialCues(const QMap<int, AudioCue> &cues);

// Seconds of the first phrase: the earliest of the special cues after the
// first one, moved to an 8-beat phrase start of the grid (firstBeat seconds,
// bpm); its raw position without a tempo; 0 with fewer than four cues.
double firstPhraseCueTime(const std::vector<AudioCue> &cues, float firstBeat, float bpm);

// Seconds of the last phrase: the latest special cue, moved to the nearest
// phrase start of the grid; its raw position without a tempo; -1 with fewer
// than three cues.
double lastPhraseCueTime(const std::vector<AudioCue> &cues, float firstBeat, float bpm);

// The first and the last phrase of a cue map's special cues, as the automix
// measures a track between them.
std::pair<double, double> phraseSpan(const QMap<int, AudioCue> &cues, float firstBeat, float bpm);

} // namespace dj::audio
