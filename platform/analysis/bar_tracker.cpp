/*
 * Turns audio fed in blocks into numbered bar starts. Each block is mixed to mono and goes to both
 * the onset detector and the hop energies. finishInput() flushes these and closes the input, which
 * setTempo() requires before it averages the accents per beat position and keeps the bars of the
 * strongest one. A bad constructor argument leaves a status that the later calls return.
 */
#include "platform/analysis/bar_tracker.h"

#include "platform/analysis/beat_grid_fit.h"
#include "platform/analysis/hop_energies.h"
#include "platform/analysis/onset_detector.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kAccentSeconds = 0.08; // how long after a beat its accent is looked for
constexpr float kQuiet = 1e-10f;        // mean square below -100 dBFS counts as silence
constexpr int kBeatsPerBar = 4;

double decibels(double meanSquare) { return 10.0 * std::log10(meanSquare + kQuiet); }

} // namespace

struct BarTracker::State
{
    State(float rate, int channels)
        : sampleRate(rate), input(channels), onsets(rate), energies(rate, HopEnergies::FullBand)
    {
    }

    std::vector<double> findBeats() const;
    double accent(double seconds) const;

    const float sampleRate;
    int status = KIT_OK;
    MonoInput input;
    OnsetDetector onsets;
    HopEnergies energies;
    std::vector<BarMarker> bars;
};

// Adds the two bands' peak levels in decibels, so a beat needs both to score high: mean squares of
// 0.01 and 0.1 give -20 - 10 = -30.
double BarTracker::State::accent(double seconds) const
{
    const std::vector<float> &lowEnergy = energies.low();
    const std::vector<float> &fullEnergy = energies.upper();
    const double hopSeconds = double(energies.hopFrames()) / sampleRate;
    const long first = std::max(0L, std::lround(seconds / hopSeconds));
    // With 10 ms hops a beat at 1.00 s covers hops 100 to 108; past the last hop the loop is empty
    // and the beat counts as silence.
    const long last = std::min(long(lowEnergy.size()) - 1, std::lround((seconds + kAccentSeconds) / hopSeconds));
    float low = 0.0f, full = 0.0f;
    for (long h = first; h <= last; ++h) {
        low = std::max(low, lowEnergy[size_t(h)]);
        full = std::max(full, fullEnergy[size_t(h)]);
    }
    return decibels(low) + decibels(full);
}

// A beat grid from the audio alone, from where its energies repeat.
std::vector<double> BarTracker::State::findBeats() const
{
    BeatGrid grid;
    // No candidates and no tempo hint, so the grid rests on the bands' own repetition.
    if (!findBeatGrid(onsets.onsets(), energies, {}, double(input.frames()), 60.0 * sampleRate, 0.0, grid))
        return {};
    std::vector<double> beats = gridBeats(grid, double(input.frames()));
    for (double &beat : beats)
        beat /= sampleRate;
    return beats;
}

BarTracker::BarTracker(float sampleRate, int channels) : m(std::make_unique<State>(sampleRate, channels))
{
    // The negated comparison also refuses NaN.
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels)
        m->status = KIT_INVALID_ARGUMENT;
}

BarTracker::~BarTracker() = default;

int BarTracker::status() const { return m->status; }

int BarTracker::process(const float *const *channels, int frames)
{
    if (m->status != KIT_OK)
        return m->status;
    // A failed mix is returned but not stored, and the block reaches neither detector.
    if (const int status = m->input.mix(channels, frames))
        return status;
    m->onsets.process(m->input.mono(), frames);
    m->energies.process(m->input.mono(), frames);
    return KIT_OK;
}

int BarTracker::finishInput()
{
    if (m->status != KIT_OK)
        return m->status;
    if (m->input.closed())
        return KIT_OK;
    m->energies.finish();
    m->onsets.finish();
    m->input.close();
    return KIT_OK;
}

int BarTracker::setTempo(const TempoGrid *grid, bool hasTempo, int maxBeatsPerBar)
{
    if (m->status != KIT_OK)
        return m->status;
    if (!m->input.closed())
        return KIT_NOT_READY;
    if (maxBeatsPerBar < 1 || (hasTempo && !grid))
        return KIT_INVALID_ARGUMENT;
    // A repeated call replaces the earlier bars.
    m->bars.clear();
    const std::vector<double> beats = hasTempo ? grid->beats : m->findBeats();
    const int beatsPerBar = std::min(kBeatsPerBar, maxBeatsPerBar);
    std::vector<double> accents(size_t(beatsPerBar), 0.0);
    for (size_t i = 0; i < beats.size(); ++i)
        accents[i % size_t(beatsPerBar)] += m->accent(beats[i]);
    // Levels are mostly negative, so plain sums would favour positions with fewer beats. Ten beats
    // in fours divide by 3, 3, 2 and 2.
    for (size_t p = 0; p < accents.size() && p < beats.size(); ++p) // a mean, whether or not the last bar is whole
        accents[p] /= double((beats.size() - p + size_t(beatsPerBar) - 1) / size_t(beatsPerBar));
    const size_t phase = size_t(std::max_element(accents.begin(), accents.end()) - accents.begin());
    int label = 1;
    // Beats before the phase belong to no bar: phase 2 starts bars at beats 2, 6 and 10.
    for (size_t i = phase; i < beats.size(); i += size_t(beatsPerBar))
        m->bars.push_back({float(beats[i]), label++});
    return KIT_OK;
}

int BarTracker::result(std::vector<BarMarker> &bars) const
{
    // Overwrites the caller's list even when an error status follows.
    bars = m->bars;
    if (m->status != KIT_OK)
        return m->status;
    return bars.empty() ? KIT_NO_RESULT : KIT_OK;
}

const char *BarTracker::version() { return "1.0"; }

const char *BarTracker::buildDate() { return __DATE__; }

} // namespace dj::analysis
