/*
 * Sends each mono block to three consumers in step: the onset detector, the hop energies and, at a
 * reduced rate, aubio, whose beats are kept as candidates. Once the input is finished,
 * computeResults() finds one grid from all three and derives two beat lists from it, a constant
 * one and one that follows the onsets. The getters only read those stored lists and give zeros or
 * empty values until they exist. The calls therefore run in the order process(), finishInput(),
 * computeResults(), getters.
 */
#include "platform/analysis/tempo_tracker.h"

#include "platform/analysis/aubio_calls.h"
#include "platform/analysis/beat_grid_fit.h"
#include "platform/analysis/hop_energies.h"
#include "platform/analysis/onset_detector.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kStrengthReach = 0.05; // share of a beat within which an onset lends an entry its strength

// aubio only proposes beats: an eighth of 44.1 kHz is plenty, and leaves the
// hats, which would lead its onsets, out.
constexpr double kAubioRate = 5512.5;

// aubio's hop at its rate: the power of two nearest to 11.6 ms (512 frames at 44.1 kHz).
uint_t aubioHop(double aubioRate)
{
    const double ideal = 512.0 * aubioRate / 44100.0;
    uint_t hop = 16;
    while (hop * M_SQRT2 < ideal)
        hop <<= 1;
    return hop;
}

// The strength that counts as full (1.0) in the beat list: a high percentile,
// so that a single loud hit does not squash the others.
float fullStrength(const std::vector<Onset> &onsets)
{
    std::vector<double> strengths;
    strengths.reserve(onsets.size());
    for (const Onset &onset : onsets)
        strengths.push_back(onset.strength);
    const auto at = strengths.begin() + strengths.size() * 9 / 10;
    std::nth_element(strengths.begin(), at, strengths.end());
    return std::max(1e-9f, float(*at));
}
} // namespace

struct TempoTracker::State
{
    struct ModeResult
    {
        float bpm = 0.0f;
        std::vector<TempoBeat> entries; // beats and half beats
        int reference = 0;              // index of the first beat among the entries
    };

    State(float rate, int channels)
        : sampleRate(rate), input(channels), onsets(rate), energies(rate, HopEnergies::KickAndSnareBand)
    {
    }
    // The constructor can stop early and leave some of these null, so each is freed only if it was
    // made. A tracker exists only when the aubio calls do.
    ~State()
    {
        if (tracker)
            aubio->del_aubio_tempo(tracker);
        if (hopIn)
            aubio->del_fvec(hopIn);
        if (beatOut)
            aubio->del_fvec(beatOut);
    }

    void feedAubio(const float *mono, int frames);
    // The beat list from the beats: each beat and the half beat after it, with
    // the local tempo (the grid's when constant) and the strength found there.
    void buildEntries(ModeResult &result, const std::vector<double> &beats, double gridPeriod, bool constant) const;
    // Null before computeResults() and for an unknown mode. After a run that found no tempo it
    // points to an empty result, which the getters read as zeros.
    const ModeResult *result(int mode) const
    {
        return computed && (mode == Dynamic || mode == Straight) ? &results[mode] : nullptr;
    }

    const float sampleRate;
    const AubioCalls *const aubio = aubioCalls();
    int status = KIT_OK;
    double hintBpm = 0.0;
    bool computed = false;
    aubio_tempo_t *tracker = nullptr;
    fvec_t *hopIn = nullptr;
    fvec_t *beatOut = nullptr;
    uint_t hopFill = 0;
    // In aubio's samples, not in input frames.
    uint_t lastBeat = 0;
    int decimation = 1; // frames per frame aubio sees
    float decimationSum = 0.0f;
    int decimationFill = 0;
    MonoInput input;
    OnsetDetector onsets;
    HopEnergies energies;
    std::vector<double> candidates; // aubio's beats, frames
    ModeResult results[2];
};

// At 44.1 kHz, 8 frames make one aubio sample and 64 of those a hop, so aubio runs once per 512
// frames. The partly filled sum and hop carry over to the next block.
void TempoTracker::State::feedAubio(const float *in, int count)
{
    for (int i = 0; i < count; ++i) {
        // The mean of `decimation` frames: a plain low-pass before dropping the rate.
        decimationSum += in[i];
        if (++decimationFill < decimation)
            continue;
        hopIn->data[hopFill] = decimationSum / float(decimation);
        decimationSum = 0.0f;
        decimationFill = 0;
        if (++hopFill < hopIn->length)
            continue;
        hopFill = 0;
        aubio->aubio_tempo_do(tracker, hopIn, beatOut);
        // A beat on a hop boundary reports 0 in the output, so a new beat is
        // told by its position instead.
        const uint_t last = aubio->aubio_tempo_get_last(tracker);
        if (last != lastBeat) {
            lastBeat = last;
            // Back to input frames: a beat at aubio's sample 2756 with a decimation of 8 is frame
            // 22048.
            candidates.push_back(double(last) * decimation);
        }
    }
}

// Writes beats and half beats strictly in turn, which lets fillTempoResult() pick the beats by
// steps of two.
void TempoTracker::State::buildEntries(ModeResult &result, const std::vector<double> &beats, double gridPeriod,
                                       bool constant) const
{
    result.entries.clear();
    result.reference = 0;
    if (beats.empty())
        return;
    const double framesPerMinute = 60.0 * sampleRate;
    const float full = fullStrength(onsets.onsets());
    const auto add = [&](double frame, double period) {
        // At 120 BPM and 44.1 kHz a beat is 22050 frames, so an onset up to about 1102 frames (25
        // ms) away still counts.
        const Onset *onset = strongestOnset(onsets.onsets(), frame, kStrengthReach * period);
        TempoBeat entry;
        entry.frame = std::llround(frame);
        entry.value = float(framesPerMinute / period);
        entry.value2 = onset ? std::min(1.0f, onset->strength / full) : 0.0f;
        result.entries.push_back(entry);
    };
    // The interval to the next beat; the last beat has none and reuses the one before it. A lone
    // beat falls back to the grid's period.
    const auto periodAt = [&](size_t i) {
        if (constant || beats.size() < 2)
            return gridPeriod;
        return i + 1 < beats.size() ? beats[i + 1] - beats[i] : beats[i] - beats[i - 1];
    };
    // With a period of 22050, a first beat at frame 15000 gets a half beat at 3975 and the
    // reference becomes 1. One at 10000 has no room for it, and the reference stays 0.
    if (beats.front() - periodAt(0) / 2.0 >= 0.0) {
        add(beats.front() - periodAt(0) / 2.0, periodAt(0));
        result.reference = 1;
    }
    for (size_t i = 0; i < beats.size(); ++i) {
        const double period = periodAt(i);
        add(beats[i], period);
        // After the last beat there is no neighbour to halve towards, so half its period is added;
        // the point is left out if it falls past the input's end.
        const double half = i + 1 < beats.size() ? (beats[i] + beats[i + 1]) / 2.0 : beats[i] + period / 2.0;
        if (half < double(input.frames()))
            add(half, period);
    }
}

TempoTracker::TempoTracker(float sampleRate, int channels) : m(std::make_unique<State>(sampleRate, channels))
{
    // Written as a negation so that NaN is refused too.
    if (!(sampleRate > 0.0f) || channels < 1 || channels > kMaxKitChannels) {
        m->status = KIT_INVALID_ARGUMENT;
        return;
    }
    if (!m->aubio) {
        m->status = KIT_INTERNAL_ERROR;
        return;
    }
    // 44.1 kHz gives 8 and 48 kHz gives 9, for an aubio rate of about 5333 Hz. Rates already near
    // or below aubio's are not reduced.
    m->decimation = std::max(1, int(std::lround(sampleRate / kAubioRate)));
    const double aubioRate = double(sampleRate) / m->decimation;
    const uint_t hop = aubioHop(aubioRate);
    m->tracker = m->aubio->new_aubio_tempo("default", 2 * hop, hop, uint_t(std::lround(aubioRate)));
    m->hopIn = m->aubio->new_fvec(hop);
    m->beatOut = m->aubio->new_fvec(1);
    if (!m->tracker || !m->hopIn || !m->beatOut)
        m->status = KIT_INTERNAL_ERROR;
}

// Defined here because the unique_ptr needs the complete State to delete it.
TempoTracker::~TempoTracker() = default;

int TempoTracker::status() const { return m->status; }

// Zero, negative and NaN all mean no hint. It is read only in computeResults(), so it may be set
// at any time before that.
void TempoTracker::setTempoHint(float bpm) { m->hintBpm = bpm > 0.0f ? bpm : 0.0; }

int TempoTracker::process(const float *const *channels, int frames)
{
    if (m->status != KIT_OK)
        return m->status;
    // A refused block returns before any consumer sees it, which keeps all three at the same
    // frame.
    if (const int status = m->input.mix(channels, frames))
        return status;
    m->onsets.process(m->input.mono(), frames);
    m->energies.process(m->input.mono(), frames);
    m->feedAubio(m->input.mono(), frames);
    return KIT_OK;
}

void TempoTracker::finishInput()
{
    // Makes a second call harmless. The order of the closing steps below does not affect the
    // input's frame count, which stays readable after close().
    if (m->input.closed())
        return;
    m->onsets.finish();
    m->energies.finish();
    m->input.close();
}

int TempoTracker::computeResults()
{
    if (m->status != KIT_OK)
        return m->status;
    if (!m->input.closed())
        return KIT_NOT_READY;
    m->computed = true;
    // Cleared before the search, so a run that finds nothing leaves no results of an earlier run
    // behind.
    for (State::ModeResult &result : m->results)
        result = {};
    const std::vector<Onset> &onsets = m->onsets.onsets();
    const double framesPerMinute = 60.0 * m->sampleRate;
    BeatGrid grid;
    if (!findBeatGrid(onsets, m->energies, m->candidates, double(m->input.frames()), framesPerMinute, m->hintBpm, grid))
        return KIT_NO_RESULT;

    State::ModeResult &straight = m->results[Straight];
    straight.bpm = float(framesPerMinute / grid.period);
    m->buildEntries(straight, gridBeats(grid, double(m->input.frames())), grid.period, true);

    State::ModeResult &dynamic = m->results[Dynamic];
    const std::vector<double> followed = followBeats(onsets, grid, double(m->input.frames()));
    // The median keeps a few odd intervals from shifting the reported tempo; without a usable one
    // the straight tempo stands in.
    const double period = medianInterval(followed);
    dynamic.bpm = period > 0.0 ? float(framesPerMinute / period) : straight.bpm;
    m->buildEntries(dynamic, followed, grid.period, false);
    return KIT_OK;
}

float TempoTracker::tempo(int mode) const
{
    const State::ModeResult *result = m->result(mode);
    return result ? result->bpm : 0.0f;
}

int TempoTracker::beatCount(int mode) const
{
    const State::ModeResult *result = m->result(mode);
    return result ? int(result->entries.size()) : 0;
}

TempoBeat TempoTracker::beat(int index, int mode) const
{
    const State::ModeResult *result = m->result(mode);
    if (!result || index < 0 || index >= int(result->entries.size()))
        return {};
    return result->entries[size_t(index)];
}

int TempoTracker::timeSignature(int) const { return 4; }

int TempoTracker::referenceIndex(int mode) const
{
    const State::ModeResult *result = m->result(mode);
    return result ? result->reference : 0;
}

int TempoTracker::fillTempoResult(TempoGrid &grid, int mode) const
{
    grid = {};
    const State::ModeResult *result = m->result(mode);
    if (!result || result->entries.empty())
        return KIT_NO_RESULT;
    grid.bpm = result->bpm;
    // Starts at the first beat and skips the half beat after each; frame 22050 at 44.1 kHz becomes
    // 0.5 s.
    for (size_t i = size_t(result->reference); i < result->entries.size(); i += 2)
        grid.beats.push_back(double(result->entries[i].frame) / m->sampleRate);
    return KIT_OK;
}

const char *TempoTracker::version() { return "1.0 (aubio " QUAVEX_AUBIO_VERSION ")"; }

const char *TempoTracker::buildDate() { return __DATE__; }

} // namespace dj::analysis
