#include "platform/analysis/key_profiles.h"

#include <cmath>

namespace dj::analysis {

namespace {

using Profile = std::array<double, 12>;

// Craig Sapp's "simple" key profiles (2011): the tonic and fifth count twice,
// the other scale notes once, and the minor key's sixth once and both its
// sevenths half, so that natural and harmonic minor both read as minor. With
// the profiles fitted to listening tests or to corpora, either a natural minor
// scale or a I-vi-IV-V progression reads as its relative key.
const Profile kMajor = {2, 0, 1, 0, 1, 1, 0, 2, 0, 1, 0, 1};
const Profile kMinor = {2, 0, 1, 1, 0, 1, 0, 2, 1, 0, 0.5, 0.5};

double correlation(const Profile &a, const Profile &b, int rotation)
{
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < 12; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= 12.0;
    meanB /= 12.0;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < 12; ++i) {
        const double x = a[(i + rotation) % 12] - meanA;
        const double y = b[i] - meanB;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace

KeyMatch matchKeyProfiles(const std::array<double, 12> &pitchClasses)
{
    KeyMatch match;
    match.correlation = match.runnerUp = -2.0;
    for (int mode = 0; mode < 2; ++mode) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            const double r = correlation(pitchClasses, mode == 0 ? kMajor : kMinor, tonic);
            if (r > match.correlation) {
                match.runnerUp = match.correlation;
                match = {tonic, mode, r, match.runnerUp};
            } else if (r > match.runnerUp) {
                match.runnerUp = r;
            }
        }
    }
    return match;
}

const char *keyName(int tonic, int mode)
{
    static const char *const names[2][12] = {
        {"C major", "C# major", "D major", "D# major", "E major", "F major", "F# major", "G major", "G# major",
         "A major", "A# major", "B major"},
        {"C minor", "C# minor", "D minor", "D# minor", "E minor", "F minor", "F# minor", "G minor", "G# minor",
         "A minor", "A# minor", "B minor"}};
    return tonic >= 0 && tonic < 12 && (mode == 0 || mode == 1) ? names[mode][tonic] : "none";
}

} // namespace dj::analysis
