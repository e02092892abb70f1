#pragma once

// Cue points for the tag tests.

#include "common/engine_types.h"

#include <QString>

namespace dj::test {

// A cue as a deck sets it at 44.1 kHz.
inline AudioCue makeCue(int number, double seconds, const QString &name, float loopBeats = 0.0f, int colour = 4)
{
    AudioCue cue;
    cue.number = number;
    cue.position = seconds;
    cue.frames = qint64(seconds * 44100.0);
    cue.name = name;
    cue.loopLength = loopBeats;
    cue.type = colour;
    return cue;
}

} // namespace dj::test
