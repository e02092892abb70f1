#pragma once

#include <array>

namespace dj::analysis {

// The best and second-best of the 24 major and minor keys for a chromagram.
struct KeyMatch
{
    int tonic = -1;           // semitones from C
    int mode = 0;             // 0 major, 1 minor
    double correlation = 0.0; // of the chromagram with the best key's profile, -1..1
    double runnerUp = 0.0;    // the same for the second-best key
};

// Correlates the pitch classes (from C) with the key profiles rotated to every tonic.
KeyMatch matchKeyProfiles(const std::array<double, 12> &pitchClasses);

// "C major" .. "B minor".
const char *keyName(int tonic, int mode);

} // namespace dj::analysis
