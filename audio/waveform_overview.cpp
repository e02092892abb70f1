/*
 * Holds the overview as 8,192 bytes, zero at first, and works out how many frames a column covers.
 */
#include "audio/waveform_overview.h"

namespace dj::audio {

WaveformOverview::WaveformOverview(int64_t totalFrames, int sampleRate, int channels)
    : m_bytes(kBytes, '\0'), m_framesPerColumn(totalFrames / kColumns + 1), m_sampleRate(sampleRate),
      m_channels(channels)
{
}

void WaveformOverview::addFrames(const float *, int) {}

} // namespace dj::audio
