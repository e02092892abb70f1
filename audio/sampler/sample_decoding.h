#pragma once

// Decoding a sample file for a sampler slot, away from the engine and audio
// threads.

#include "audio/sampler/sampler_playback.h"

#include <QString>

#include <memory>

namespace dj::audio {

struct DecodedSample
{
    enum class Outcome { Loaded, Unreadable, TooLong };
    Outcome outcome = Outcome::Unreadable;
    std::unique_ptr<SampleAudio> audio; // set when loaded
};

// The longest sample a slot takes, in seconds.
inline constexpr double kLongestSampleSeconds = 31.0;

// A stretch of a file in seconds; an end at or before the start means the
// whole file from the start.
struct SampleSpan
{
    double start = 0.0;
    double end = -1.0;
    bool isWhole() const { return end <= start; }
};

// Decodes the file (or the span of it) to stereo 16-bit frames at its own
// rate. A file that is missing, holds no audio the decoder knows, decodes to
// nothing, or is a video or CD track by its suffix is unreadable.
DecodedSample decodeSampleFile(const QString &path, SampleSpan span = {});

} // namespace dj::audio
