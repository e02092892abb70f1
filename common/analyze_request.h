#pragma once

#include <QSet>
#include <QString>

namespace dj {

// What an analysis measures; a request may ask for any combination.
enum AnalyzeKind : int {
    ANALYZE_BPM = 0,      // tempo and beat grid
    ANALYZE_KEY = 1,      // musical key
    ANALYZE_BARS = 2,     // bar (downbeat) markers
    ANALYZE_ENERGY = 3,   // danceability, kept as the track's energy level
    ANALYZE_GAIN = 4,     // programme loudness
    ANALYZE_WAVEFORM = 5, // waveform overview
};

// The state field of an analysis message (dj::AudioAnalyzeData).
enum AnalyzeState : int {
    ANALYZE_PROGRESS = 1,
    ANALYZE_DONE = 2,
    ANALYZE_FAILED = 3,
};

// One track to analyse. Requests are values: the queue keeps its own copies.
// Two requests are the same request when their paths are equal.
struct AnalyzeRequest
{
    QSet<int> kinds;
    QString path;         // file path or streamed-track locator
    int priority = 0;     // 1: front lane (a deck is waiting); else background
    int id = 0;           // caller's tag, returned with every message of the request
    bool overwrite = false; // whether the results may replace values the track has
    float tempoHint = 0.0f; // expected BPM; used when greater than 0

    bool operator==(const AnalyzeRequest &other) const { return path == other.path; }
    bool operator!=(const AnalyzeRequest &other) const { return path != other.path; }
};

inline uint qHash(const AnalyzeRequest &request, uint seed = 0)
{
    return ::qHash(request.path, seed);
}

// The six kinds, for a full analysis.
inline QSet<int> allAnalyzeKinds()
{
    return {ANALYZE_BPM, ANALYZE_KEY, ANALYZE_BARS, ANALYZE_ENERGY, ANALYZE_GAIN, ANALYZE_WAVEFORM};
}

} // namespace dj
