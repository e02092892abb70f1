#pragma once

#include "audio/analysis/band_levels.h"

#include <cstdint>
#include <vector>

namespace dj::view {

// Turns one block of mono frames into one row of each waveform texture.
// Column j of the block starts at frame trunc(j × F); the block holds R
// frames and gives the columns j < R / F.
//
// Band row: a spectrum is taken of every whole group of 1024 frames that ends
// before the block does; each frame carries the levels of the latest spectrum
// taken at or before it (those of the previous block before the first one).
// A column sums the levels of its frames trunc(j × F) .. + ceil(F) - 1 and
// stores sum / F × 255 per band, limited to 255, and the largest of the
// three; a column with all three 0 stores a full low band instead, so that a
// largest of 0 always means "not computed".
//
// Amplitude row: a column spans from the last frame of the column before it
// (for column 0, the last frame of the previous block) to frame
// trunc(j × F) + trunc(F) - 1, frames at or past R left out, and stores the
// largest and smallest amplitude code; a column without frames stores 0 and
// 65535.
class WaveformRowWriter
{
public:
    // largestBlockFrames: the most frames a block will hold.
    WaveformRowWriter(int sampleRate, int largestBlockFrames);

    // A new window: the carried frame and levels go back to silence.
    void restart();
    // Returns the number of columns written (at most 512). Allocates nothing.
    int write(const float *mono, int frames, double framesPerColumn, uint8_t *amplitudeRow, uint8_t *bandRow);

private:
    void measureGroups(const float *mono, int frames, int groupsNeeded);
    void writeBands(int columns, double framesPerColumn, uint8_t *bandRow) const;
    void writeAmplitudes(const float *mono, int frames, int columns, double framesPerColumn,
                         uint8_t *amplitudeRow);

    audio::BandLevels m_bandLevels;
    // Levels (low, mid, high) carried by each group of 1024 frames of the block.
    std::vector<float> m_groupLevels;
    float m_carriedLevels[3] = {0.0f, 0.0f, 0.0f};
    float m_carriedFrame = 0.0f;
};

} // namespace dj::view
