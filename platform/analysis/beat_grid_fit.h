#pragma once

#include "platform/analysis/hop_energies.h"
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

// The rises of a band's energy from hop to hop (of its root mean square, the
// falls left out): where the band's sounds start, to a hop.
class BandRises
{
public:
    BandRises(const std::vector<float> &meanSquares, int hopFrames);

    const std::vector<float> &rises() const { return m_rises; }
    double hopFrames() const { return m_hop; }
    // The mean largest rise within a hop and a half of the grid's beats less
    // the same halfway between them, over the input up to `endFrame`.
    double contrast(const BeatGrid &grid, double endFrame) const;
    // The mean rise per hop.
    double mean() const { return m_mean; }

private:
    float largestNear(double frame) const;

    std::vector<float> m_rises;
    double m_hop;
    double m_mean = 0.0;
};

// The strongest onset within `reach` frames of `frame`; null when there is none.
const Onset *strongestOnset(const std::vector<Onset> &onsets, double frame, double reach);

// Beats that follow the onsets from the grid's first beat that meets one:
// each beat is looked for a short reach around the last one plus the local
// period, which follows the intervals found. Extended at the local period to
// the start and to `endFrame`.
std::vector<double> followBeats(const std::vector<Onset> &onsets, const BeatGrid &grid, double endFrame);

// The median distance of consecutive frames; 0 for fewer than two.
double medianInterval(const std::vector<double> &frames);

// The beat grid of the onsets, from rough beat candidates (frames, ascending;
// none to take them from the energies alone): their median interval, refined
// on the onsets, fitted over the input from the onsets the candidates meet,
// moved to the octave of the beat that the energies per hop support best (a
// hint in BPM, 0 without one, favours the octave around it). The same from
// candidates where the energies repeat best competes, and the grid the
// energies beat on more strongly wins. False when neither finds a steady pulse.
bool findBeatGrid(const std::vector<Onset> &onsets, const HopEnergies &energies, const std::vector<double> &candidates,
                  double endFrame, double framesPerMinute, double hintBpm, BeatGrid &grid);

// The beats of the grid from the first at or after frame 0 (one less than half
// a frame before it counts as frame 0) up to `endFrame`.
std::vector<double> gridBeats(const BeatGrid &grid, double endFrame);

} // namespace dj::analysis
