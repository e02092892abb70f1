#pragma once

#include "platform/analysis/onset_detector.h"

#include <vector>

namespace dj::analysis {

// A constant beat grid: beat k falls on origin + k × period (frames).
struct BeatGrid
{
    double origin = 0.0;
    double period = 0.0;

    double at(double k) const { return origin + k * period; }
    double indexOf(double frame) const { return (frame - origin) / period; }
};

// The strongest onset within `reach` frames of `frame`; null when there is none.
const Onset *strongestOnset(const std::vector<Onset> &onsets, double frame, double reach);

// The period near `period` (within 15 %) that most pairs of strong onsets are
// apart, over one to four periods.
double refinePeriod(const std::vector<Onset> &onsets, double period);

// Fits a grid about `period` apart through the onsets, grown from a few of the
// anchors (beat candidates, frames, ascending) over the whole input up to
// `endFrame`; the grid whose beats meet the strongest onsets wins.
BeatGrid fitBeatGrid(const std::vector<Onset> &onsets, const std::vector<double> &anchors, double period,
                     double endFrame);

// Refits the grid by least squares through every onset near one of its beats
// (weighted by strength), narrowing the reach in a few rounds.
BeatGrid fitToOnsets(const std::vector<Onset> &onsets, BeatGrid grid);

// Moves the grid to the metrical level of the beat: to every other beat when
// those carry clearly stronger onsets than the rest, to the half beats when
// they carry onsets about as strong as the beats, onto the half beats when
// they carry clearly stronger ones. Where the accents leave it open, the
// level nearer the hint (BPM, 0 without one) wins.
BeatGrid chooseLevel(const std::vector<Onset> &onsets, BeatGrid grid, double framesPerMinute, double hintBpm);

// Whether the grid follows a steady pulse: enough of its beats between the
// first and the last onset meet an onset, and those onsets are not weaker
// than the ones between the beats.
bool hasSteadyPulse(const std::vector<Onset> &onsets, const BeatGrid &grid);

// Beats that follow the onsets from the grid's first beat that meets one:
// each beat is looked for a short reach around the last one plus the local
// period, which follows the intervals found. Extended at the local period to
// the start and to `endFrame`.
std::vector<double> followBeats(const std::vector<Onset> &onsets, const BeatGrid &grid, double endFrame);

// The median distance of consecutive frames; 0 for fewer than two.
double medianInterval(const std::vector<double> &frames);

// The beat grid of the onsets, from rough beat candidates (frames, ascending):
// their median interval, refined on the onsets, fitted over the input from
// the onsets the candidates meet, moved to the metrical level of the beat.
// False when there are too few candidates or no steady pulse.
bool findBeatGrid(const std::vector<Onset> &onsets, const std::vector<double> &candidates, double endFrame,
                  double framesPerMinute, double hintBpm, BeatGrid &grid);

// The beats of the grid from the first at or after frame 0 up to `endFrame`.
std::vector<double> gridBeats(const BeatGrid &grid, double endFrame);

} // namespace dj::analysis
