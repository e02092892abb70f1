#include "platform/analysis/beat_grid_fit.h"

#include <algorithm>
#include <cmath>

namespace dj::analysis {

namespace {
constexpr double kSnapReach = 0.15;       // share of a beat within which a candidate finds its onset
constexpr int kMinCandidates = 4;
constexpr double kFirstWindowBeats = 4.0; // beats either side of an anchor fitted first
constexpr double kOnsetReaches[] = {0.1, 0.06, 0.04, 0.04}; // shares of a beat, round after round
constexpr double kAccentReach = 0.05;   // share of a beat within which an onset is on it
constexpr double kFollowReach = 0.1;    // share of a beat a followed beat may move
constexpr double kFollowRate = 0.25;    // how fast the followed period takes up a new interval
constexpr double kMinSupport = 0.4;     // share of beats, beyond chance, meeting an onset for a steady pulse
constexpr double kOnBeatStrength = 0.9; // onsets on the beats are about as strong as between them, or stronger
constexpr int kMinSupportingBeats = 8;
constexpr double kRealign = 1.5;        // how much more accent another phase of the beat must carry
// The octave of the beat.
constexpr double kRiseReach = 1.5;      // hops either side of a grid point within which a band's rise counts
constexpr double kClearContrast = 3.0;  // a band's best contrast over its mean rise from which it counts
constexpr double kOtherOctave = 0.85;   // support of an octave the beat candidates do not show, against theirs
constexpr double kUsualSlowestBpm = 70.0; // the region most DJ music lies in
constexpr double kUsualFastestBpm = 180.0;
constexpr double kCentreBpm = 125.0;      // of two readings with equal support, the one nearer this
constexpr double kPriorOctaves = 0.5;     // how fast the prior falls outside the region
constexpr double kCentreOctaves = 2.0;    // how gently it falls away from the centre
// Beat candidates from the bands' own repetition.
constexpr double kLagSlowestBpm = 60.0;
constexpr double kLagFastestBpm = 200.0;
constexpr double kLagPreferredBpm = 120.0; // of two lags an octave apart, the one nearer this
constexpr double kRepetition = 1.5;        // how much better the rises repeat at the beat than on average
constexpr double kSameBeat = 0.03;         // octaves within which two periods an octave apart are one reading

// Weighted least-squares line through (beat index, frame) points.
class LineFit
{
public:
    void add(double k, double frame, double weight)
    {
        m_w += weight;
        m_k += weight * k;
        m_t += weight * frame;
        m_kk += weight * k * k;
        m_kt += weight * k * frame;
        m_first = std::min(m_first, k);
        m_last = std::max(m_last, k);
    }
    double span() const { return m_last > m_first ? m_last - m_first : 0.0; }
    // The fitted grid; `fallback` while the points span less than two beats.
    BeatGrid grid(const BeatGrid &fallback) const
    {
        const double det = m_w * m_kk - m_k * m_k;
        if (span() < 2.0 || !(det > 0.0))
            return fallback;
        const double period = (m_w * m_kt - m_k * m_t) / det;
        if (!(period > 0.0))
            return fallback;
        return {(m_t - period * m_k) / m_w, period};
    }

private:
    double m_w = 0.0, m_k = 0.0, m_t = 0.0, m_kk = 0.0, m_kt = 0.0;
    double m_first = 1e300, m_last = -1e300;
};

// The candidate's beat index on the grid when it lies within reach of a beat.
bool onGrid(const BeatGrid &grid, double frame, double reach, double &k)
{
    k = std::round(grid.indexOf(frame));
    return std::abs(frame - grid.at(k)) < reach * grid.period;
}

// Grows a fit from the anchor: a window of a few beats around it, doubled
// after every refit until it covers the input, so that the period is already
// precise where the window reaches out to.
BeatGrid growFrom(const std::vector<Onset> &onsets, double anchor, double period, double endFrame)
{
    BeatGrid grid{anchor, period};
    for (double reach = kFirstWindowBeats * period;; reach *= 2.0) {
        LineFit fit;
        double k = 0.0;
        auto it = std::lower_bound(onsets.begin(), onsets.end(), anchor - reach,
                                   [](const Onset &o, double f) { return o.frame < f; });
        for (; it != onsets.end() && it->frame <= anchor + reach; ++it) {
            if (onGrid(grid, it->frame, kOnsetReaches[0], k))
                fit.add(k, it->frame, it->strength);
        }
        grid = fit.grid(grid);
        if (anchor - reach <= 0.0 && anchor + reach >= endFrame)
            return grid;
    }
}

// How well the grid meets the onsets: the strongest onset on each beat, summed.
double gridScore(const std::vector<Onset> &onsets, const BeatGrid &grid)
{
    const double reach = kAccentReach * grid.period;
    double score = 0.0;
    const double last = std::floor(grid.indexOf(onsets.back().frame + reach));
    for (double k = std::ceil(grid.indexOf(onsets.front().frame - reach)); k <= last; k += 1.0) {
        if (const Onset *onset = strongestOnset(onsets, grid.at(k), reach))
            score += onset->strength;
    }
    return score;
}

// Moves the grid onto the phase of the beat where the accents fall, when that
// is clearly not where it is: a grid fitted to off-beats or hats.
BeatGrid alignToAccents(const std::vector<Onset> &onsets, const BeatGrid &grid)
{
    constexpr int kBins = 20;
    const auto offset = [&](const Onset &onset, double phase) { // in beats, -0.5 to 0.5
        const double d = grid.indexOf(onset.frame) - phase;
        return d - std::round(d);
    };
    double sums[kBins] = {};
    for (const Onset &onset : onsets)
        sums[int(std::lround(offset(onset, 0.0) * kBins + kBins)) % kBins] += onset.accent;
    const auto around = [&](int bin) { return sums[(bin + kBins - 1) % kBins] + sums[bin] + sums[(bin + 1) % kBins]; };
    int best = 0;
    for (int bin = 1; bin < kBins; ++bin) {
        if (around(bin) > around(best))
            best = bin;
    }
    if (!(around(best) > kRealign * around(0)))
        return grid;
    // The accent-weighted mean phase of the onsets around the best bin.
    const double centre = double(best) / kBins;
    double sum = 0.0, weighted = 0.0;
    for (const Onset &onset : onsets) {
        const double d = offset(onset, centre);
        if (std::abs(d) < 1.5 / kBins) {
            sum += onset.accent;
            weighted += onset.accent * d;
        }
    }
    return {grid.at(centre + weighted / sum), grid.period};
}

// The period near `period` (within 15 %) that most pairs of strong onsets are
// apart, over one to four periods.
double refinePeriod(const std::vector<Onset> &onsets, double period)
{
    // Strength products of onset pairs by their distance over 1..4 periods, in
    // bins of 0.1 % of the period.
    constexpr int kMultiples = 4;
    constexpr double kRange = 0.15;
    constexpr double kBin = 0.001;
    constexpr int kBins = int(2.0 * kRange / kBin) + 1;
    std::vector<double> histogram(kBins, 0.0);
    const double longest = kMultiples * (1.0 + kRange) * period;
    for (size_t i = 0; i < onsets.size(); ++i) {
        for (size_t j = i + 1; j < onsets.size() && onsets[j].frame - onsets[i].frame <= longest; ++j) {
            const double distance = onsets[j].frame - onsets[i].frame;
            const double multiple = std::round(distance / period);
            if (multiple < 1.0)
                continue;
            const int bin = int(std::lround((distance / multiple / period - 1.0 + kRange) / kBin));
            if (bin >= 0 && bin < kBins)
                histogram[size_t(bin)] += double(onsets[i].strength) * onsets[j].strength;
        }
    }
    // The peak of the histogram smoothed over three bins, placed between bins by a parabola.
    const auto smoothed = [&](int b) {
        const auto at = [&](int i) { return histogram[size_t(std::clamp(i, 0, kBins - 1))]; };
        return at(b - 1) + at(b) + at(b + 1);
    };
    int peak = 0;
    for (int b = 1; b < kBins; ++b) {
        if (smoothed(b) > smoothed(peak))
            peak = b;
    }
    if (!(smoothed(peak) > 0.0))
        return period;
    double offset = 0.0;
    if (peak > 0 && peak + 1 < kBins) {
        const double left = smoothed(peak - 1), middle = smoothed(peak), right = smoothed(peak + 1);
        const double curve = left - 2.0 * middle + right;
        if (curve < 0.0)
            offset = 0.5 * (left - right) / curve;
    }
    return period * (1.0 - kRange + (peak + offset) * kBin);
}

// Fits a grid about `period` apart through the onsets, grown from a few of the
// anchors (beat candidates, frames, ascending) over the whole input up to
// `endFrame`; the grid whose beats meet the strongest onsets wins.
BeatGrid fitBeatGrid(const std::vector<Onset> &onsets, const std::vector<double> &anchors, double period,
                     double endFrame)
{
    BeatGrid best{0.0, period};
    double bestScore = -1.0;
    constexpr size_t kAnchors = 7;
    for (size_t a = 0; a < kAnchors && !onsets.empty() && !anchors.empty(); ++a) {
        const BeatGrid grid = growFrom(onsets, anchors[anchors.size() * a / kAnchors], period, endFrame);
        const double score = gridScore(onsets, grid);
        if (score > bestScore) {
            bestScore = score;
            best = grid;
        }
    }
    return best;
}

// Refits the grid by least squares through every onset near one of its beats
// (weighted by strength), narrowing the reach in a few rounds.
BeatGrid fitToOnsets(const std::vector<Onset> &onsets, BeatGrid grid)
{
    for (double reach : kOnsetReaches) {
        LineFit fit;
        double k = 0.0;
        for (const Onset &onset : onsets) {
            if (onGrid(grid, onset.frame, reach, k))
                fit.add(k, onset.frame, onset.strength);
        }
        grid = fit.grid(grid);
    }
    return grid;
}

// How usual a tempo is: 1 within the region (around the hint when there is
// one, else where DJ music lies), falling off an octave outside it, and a
// little towards the region's centre, so that of two readings with the same
// support the more usual one wins.
double tempoPrior(double bpm, double hintBpm)
{
    const bool hinted = hintBpm > 0.0;
    const double slowest = hinted ? hintBpm * M_SQRT1_2 : kUsualSlowestBpm;
    const double fastest = hinted ? hintBpm * M_SQRT2 : kUsualFastestBpm;
    const double outside = bpm < slowest ? std::log2(slowest / bpm) : bpm > fastest ? std::log2(bpm / fastest) : 0.0;
    const double off = std::log2(bpm / (hinted ? hintBpm : kCentreBpm));
    return std::exp(-0.5 * (outside * outside / (kPriorOctaves * kPriorOctaves) +
                            off * off / (kCentreOctaves * kCentreOctaves)));
}

// Moves the grid to the octave of the beat: of half, once and twice its
// period, the one whose beats stand out most from the points halfway between
// them in the energy below 150 Hz (kick and bass) and in the band of the kick
// and snare bodies, where hats hardly sound. Each band's contrasts count
// against its best, weighed by how clearly that best stands out from the
// band's mean rise; the sum is weighed by the prior of the tempo, and a little
// in favour of the beat candidates' own octave. Of the two phases of the
// period, the one the bands put the beats on. False when neither band shows a
// clear pulse (noise).
bool chooseOctave(const BandRises (&bands)[2], double endFrame, double framesPerMinute, double hintBpm, BeatGrid &grid)
{
    constexpr double kPeriods[] = {0.5, 1.0, 2.0};
    double contrasts[2][3];
    double weights[2];
    for (int b = 0; b < 2; ++b) {
        double best = 0.0;
        for (int c = 0; c < 3; ++c) {
            contrasts[b][c] = bands[b].contrast({grid.origin, grid.period * kPeriods[c]}, endFrame);
            best = std::max(best, std::abs(contrasts[b][c]));
        }
        const double clarity = best / (kClearContrast * bands[b].mean());
        weights[b] = clarity > 1.0 ? std::log(clarity) / best : 0.0;
    }
    if (!(weights[0] > 0.0) && !(weights[1] > 0.0))
        return false;
    int chosen = 1;
    double chosenSupport = 0.0;
    double chosenPhase = 1.0; // the sign of the beats' contrast
    for (int c = 0; c < 3; ++c) {
        const double support = weights[0] * std::abs(contrasts[0][c]) + weights[1] * std::abs(contrasts[1][c]);
        const double bpm = framesPerMinute / (grid.period * kPeriods[c]);
        const double weighed = support * tempoPrior(bpm, hintBpm) * (c == 1 ? 1.0 : kOtherOctave);
        if (weighed > chosenSupport) {
            chosen = c;
            chosenSupport = weighed;
            chosenPhase = weights[0] * contrasts[0][c] + weights[1] * contrasts[1][c];
        }
    }
    const double period = grid.period * kPeriods[chosen];
    grid = {grid.origin + (chosenPhase < 0.0 ? period / 2.0 : 0.0), period};
    return true;
}

// Whether the grid follows a steady pulse: clearly more of its beats between
// the first and the last onset meet an onset than onsets falling anywhere
// would, and those onsets are not weaker than the ones between the beats.
bool hasSteadyPulse(const std::vector<Onset> &onsets, const BeatGrid &grid)
{
    if (onsets.empty() || !(grid.period > 0.0))
        return false;
    const double reach = kAccentReach * grid.period;
    const double first = std::ceil(grid.indexOf(onsets.front().frame - reach));
    const double last = std::floor(grid.indexOf(onsets.back().frame + reach));
    int beats = 0;
    int met = 0;
    for (double k = first; k <= last; k += 1.0) {
        ++beats;
        if (strongestOnset(onsets, grid.at(k), reach))
            ++met;
    }
    // Onsets that fall anywhere meet a share of the beats by chance; a pulse
    // meets clearly more, with onsets stronger than those between the beats.
    const double density = double(onsets.size()) / std::max(1.0, onsets.back().frame - onsets.front().frame);
    const double chance = 1.0 - std::exp(-density * 2.0 * reach);
    double on = 0.0, off = 0.0;
    int onCount = 0, offCount = 0;
    double k = 0.0;
    for (const Onset &onset : onsets) {
        if (onGrid(grid, onset.frame, kAccentReach, k)) {
            on += onset.strength;
            ++onCount;
        } else {
            off += onset.strength;
            ++offCount;
        }
    }
    const bool strongerOnBeats = onCount > 0 && (offCount == 0 || on / onCount >= kOnBeatStrength * off / offCount);
    return met >= kMinSupportingBeats && met >= (chance + kMinSupport * (1.0 - chance)) * beats && strongerOnBeats;
}

// A grid from one set of beat candidates (frames, ascending): their median
// interval, refined on the onsets, fitted over the input from the onsets the
// candidates meet, moved to the octave of the beat. False when there are too
// few candidates or no steady pulse.
bool gridFromCandidates(const std::vector<Onset> &onsets, const BandRises (&bands)[2],
                        const std::vector<double> &candidates, double endFrame, double framesPerMinute, double hintBpm,
                        BeatGrid &grid)
{
    const double roughPeriod = medianInterval(candidates);
    if (int(candidates.size()) < kMinCandidates || onsets.empty() || !(roughPeriod > 0.0))
        return false;
    std::vector<double> anchors;
    for (double candidate : candidates) {
        const Onset *onset = strongestOnset(onsets, candidate, kSnapReach * roughPeriod);
        if (onset && (anchors.empty() || onset->frame > anchors.back()))
            anchors.push_back(onset->frame);
    }
    if (int(anchors.size()) < kMinCandidates)
        return false;
    grid = fitToOnsets(onsets, fitBeatGrid(onsets, anchors, refinePeriod(onsets, roughPeriod), endFrame));
    grid = alignToAccents(onsets, grid);
    if (!chooseOctave(bands, endFrame, framesPerMinute, hintBpm, grid))
        return false;
    grid = fitToOnsets(onsets, grid);
    return hasSteadyPulse(onsets, grid);
}

// How strongly the bands beat on the grid, whatever its period: their
// contrasts in units of their mean rises, with the prior of its tempo.
double gridSupport(const BandRises (&bands)[2], const BeatGrid &grid, double endFrame, double framesPerMinute,
                   double hintBpm)
{
    double support = 0.0;
    for (const BandRises &band : bands) {
        if (band.mean() > 0.0)
            support += std::max(0.0, band.contrast(grid, endFrame)) / band.mean();
    }
    return support * tempoPrior(framesPerMinute / grid.period, hintBpm);
}

// The lag (hops, between bins) where the onset function best repeats itself,
// weighted towards the usual tempo so that the beat wins over the bar; 0 when
// it repeats no better at one lag than on average (noise).
double strongestLag(const std::vector<float> &onset, double hopsPerMinute)
{
    const int shortest = int(std::floor(hopsPerMinute / kLagFastestBpm));
    const int longest = int(std::ceil(hopsPerMinute / kLagSlowestBpm));
    if (int(onset.size()) < 4 * longest)
        return 0.0;
    std::vector<double> correlation(size_t(longest + 2), 0.0);
    double mean = 0.0;
    for (int lag = shortest - 1; lag <= longest + 1; ++lag) {
        double sum = 0.0;
        for (size_t i = size_t(lag); i < onset.size(); ++i)
            sum += double(onset[i]) * onset[i - size_t(lag)];
        mean += sum / (longest - shortest + 3);
        const double octaves = std::log2(hopsPerMinute / lag / kLagPreferredBpm);
        correlation[size_t(lag)] = sum * std::exp(-0.5 * octaves * octaves);
    }
    int best = shortest;
    for (int lag = shortest; lag <= longest; ++lag) {
        if (correlation[size_t(lag)] > correlation[size_t(best)])
            best = lag;
    }
    if (!(correlation[size_t(best)] > kRepetition * mean))
        return 0.0;
    const double left = correlation[size_t(best - 1)], middle = correlation[size_t(best)];
    const double right = correlation[size_t(best + 1)];
    const double curve = left - 2.0 * middle + right;
    return best + (curve < 0.0 ? 0.5 * (left - right) / curve : 0.0);
}

// Beat candidates from the bands alone, for when the ones given are off: a
// comb at the lag where the bands' rises (each in units of its mean) best
// repeat, on the phase where they are strongest. Empty when they do not
// repeat (noise).
std::vector<double> periodicCandidates(const BandRises (&bands)[2], double framesPerMinute)
{
    std::vector<float> onset(bands[0].rises().size(), 0.0f);
    for (const BandRises &band : bands) {
        if (band.mean() > 0.0) {
            for (size_t h = 0; h < onset.size(); ++h)
                onset[h] += float(band.rises()[h] / band.mean());
        }
    }
    const double hop = bands[0].hopFrames();
    const double period = strongestLag(onset, framesPerMinute / hop);
    if (!(period > 0.0))
        return {};
    double bestPhase = 0.0, bestSum = -1.0;
    for (double phase = 0.0; phase < period; phase += 1.0) {
        double sum = 0.0;
        for (double t = phase; t < double(onset.size()); t += period)
            sum += onset[size_t(t)];
        if (sum > bestSum) {
            bestSum = sum;
            bestPhase = phase;
        }
    }
    std::vector<double> candidates;
    for (double t = bestPhase; t < double(onset.size()); t += period)
        candidates.push_back(t * hop);
    return candidates;
}

} // namespace

BandRises::BandRises(const std::vector<float> &meanSquares, int hopFrames)
    : m_rises(meanSquares.size(), 0.0f), m_hop(hopFrames)
{
    double sum = 0.0;
    for (size_t h = 1; h < meanSquares.size(); ++h) {
        m_rises[h] = std::max(0.0f, std::sqrt(meanSquares[h]) - std::sqrt(meanSquares[h - 1]));
        sum += m_rises[h];
    }
    if (!m_rises.empty())
        m_mean = sum / double(m_rises.size());
}

float BandRises::largestNear(double frame) const
{
    const double reach = kRiseReach * m_hop;
    const long first = std::max(0L, long(std::floor((frame - reach) / m_hop)));
    const long last = std::min(long(m_rises.size()) - 1, long(std::floor((frame + reach) / m_hop)));
    float largest = 0.0f;
    for (long h = first; h <= last; ++h)
        largest = std::max(largest, m_rises[size_t(h)]);
    return largest;
}

double BandRises::contrast(const BeatGrid &grid, double endFrame) const
{
    double on = 0.0, between = 0.0;
    int count = 0;
    for (double k = std::ceil(grid.indexOf(0.0)); grid.at(k + 0.5) < endFrame; k += 1.0) {
        on += largestNear(grid.at(k));
        between += largestNear(grid.at(k + 0.5));
        ++count;
    }
    return count > 0 ? (on - between) / count : 0.0;
}

const Onset *strongestOnset(const std::vector<Onset> &onsets, double frame, double reach)
{
    auto it = std::lower_bound(onsets.begin(), onsets.end(), frame - reach,
                               [](const Onset &o, double f) { return o.frame < f; });
    const Onset *best = nullptr;
    for (; it != onsets.end() && it->frame <= frame + reach; ++it) {
        if (!best || it->strength > best->strength)
            best = &*it;
    }
    return best;
}

std::vector<double> followBeats(const std::vector<Onset> &onsets, const BeatGrid &grid, double endFrame)
{
    std::vector<double> beats;
    if (onsets.empty())
        return beats;
    const double reach = kFollowReach * grid.period;
    double k = std::ceil(grid.indexOf(onsets.front().frame - reach));
    const Onset *anchor = nullptr;
    for (; !anchor && grid.at(k) < endFrame; k += 1.0)
        anchor = strongestOnset(onsets, grid.at(k), reach);
    if (!anchor)
        return beats;
    for (double t = anchor->frame - grid.period; t >= 0.0; t -= grid.period)
        beats.push_back(t);
    std::reverse(beats.begin(), beats.end());
    double period = grid.period;
    double last = anchor->frame;
    bool lastMet = true;
    while (last < endFrame) {
        beats.push_back(last);
        const Onset *next = strongestOnset(onsets, last + period, kFollowReach * period);
        if (next && lastMet) {
            period += kFollowRate * (next->frame - last - period);
            period = std::clamp(period, 0.5 * grid.period, 2.0 * grid.period);
        }
        lastMet = next != nullptr;
        last = next ? next->frame : last + period;
    }
    return beats;
}

double medianInterval(const std::vector<double> &frames)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < frames.size(); ++i)
        intervals.push_back(frames[i] - frames[i - 1]);
    if (intervals.empty())
        return 0.0;
    const auto middle = intervals.begin() + intervals.size() / 2;
    std::nth_element(intervals.begin(), middle, intervals.end());
    return *middle;
}

bool findBeatGrid(const std::vector<Onset> &onsets, const HopEnergies &energies, const std::vector<double> &candidates,
                  double endFrame, double framesPerMinute, double hintBpm, BeatGrid &grid)
{
    const BandRises bands[2] = {{energies.low(), energies.hopFrames()}, {energies.upper(), energies.hopFrames()}};
    const bool given = gridFromCandidates(onsets, bands, candidates, endFrame, framesPerMinute, hintBpm, grid);
    BeatGrid periodic;
    if (!gridFromCandidates(onsets, bands, periodicCandidates(bands, framesPerMinute), endFrame, framesPerMinute,
                            hintBpm, periodic))
        return given;
    // Of two readings an octave apart the given candidates' octave was chosen
    // with the more weighed measure; other readings compete on their support.
    const bool sameBeat = given && std::abs(std::remainder(std::log2(periodic.period / grid.period), 1.0)) < kSameBeat;
    if (!given || (!sameBeat && gridSupport(bands, periodic, endFrame, framesPerMinute, hintBpm) >
                                    gridSupport(bands, grid, endFrame, framesPerMinute, hintBpm)))
        grid = periodic;
    return true;
}

std::vector<double> gridBeats(const BeatGrid &grid, double endFrame)
{
    std::vector<double> beats;
    // A beat less than half a frame before the start is the first frame's.
    for (double k = std::ceil(grid.indexOf(-0.5)); grid.at(k) < endFrame; k += 1.0)
        beats.push_back(std::max(0.0, grid.at(k)));
    return beats;
}

} // namespace dj::analysis
