#include "platform/analysis/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace dj::analysis {

namespace {

constexpr int kSlice = 1024;      // frames interleaved at a time
constexpr int kShortTermSteps = 30; // 100 ms steps in a short-term window

double energyOf(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) / 10.0) : 0.0; }
double lufsOf(double energy) { return 10.0 * std::log10(energy) - 0.691; }

// The distribution of the short-term loudness values, in bins of 0.01 LU from
// the absolute gate up, and their mean energy: all the loudness range needs,
// in fixed memory.
class ShortTermHistogram
{
public:
    void add(double lufs);
    // The range between the 10th and 95th percentile of the values within
    // 20 LU of their mean (EBU Tech 3342); false without a value.
    bool range(double &low, double &high) const;

private:
    static constexpr double kGate = -70.0;
    static constexpr double kBin = 0.01;
    static constexpr int kBins = 10000; // up to +30 LUFS; louder counts there

    static int binOf(double lufs) { return std::min(kBins - 1, int((lufs - kGate) / kBin)); }
    static double valueOf(int bin) { return kGate + (bin + 0.5) * kBin; }

    std::vector<uint32_t> m_counts = std::vector<uint32_t>(kBins, 0);
    double m_energy = 0.0;
    int64_t m_count = 0;
};

void ShortTermHistogram::add(double lufs)
{
    if (!(lufs >= kGate))
        return;
    ++m_counts[binOf(lufs)];
    m_energy += energyOf(lufs);
    ++m_count;
}

bool ShortTermHistogram::range(double &low, double &high) const
{
    if (m_count == 0)
        return false;
    const int first = std::max(0, binOf(lufsOf(m_energy / m_count) - 20.0));
    int64_t gated = 0;
    for (int bin = first; bin < kBins; ++bin)
        gated += m_counts[bin];
    const int64_t lowRank = std::llround((gated - 1) * 0.10);
    const int64_t highRank = std::llround((gated - 1) * 0.95);
    int64_t seen = 0;
    for (int bin = first; bin < kBins; ++bin) {
        if (m_counts[bin] == 0)
            continue;
        if (seen <= lowRank && lowRank < seen + m_counts[bin])
            low = valueOf(bin);
        seen += m_counts[bin];
        if (highRank < seen) {
            high = valueOf(bin);
            break;
        }
    }
    return true;
}

} // namespace

// The library measures the integrated loudness from its histogram of gating
// blocks; every 100 ms the meter also takes the loudness of the last 100 ms,
// and thirty of those make the short-term loudness that the range is read from.
struct LoudnessMeter::State
{
    ~State()
    {
        if (meter)
            ebur128_destroy(&meter);
    }

    void feed(const float *const *input, int offset, int frames);
    void endStep();

    ebur128_state *meter = nullptr;
    int channels = 0;
    int stepFrames = 0;
    int untilStep = 0;
    int steps = 0;
    std::array<double, kShortTermSteps> stepEnergies{};
    std::vector<float> interleaved;
    ShortTermHistogram shortTerm;
};

// A sample that is not a number (a damaged decode) would stay in the
// weighting filters for good; it counts as silence.
void LoudnessMeter::State::feed(const float *const *input, int offset, int frames)
{
    for (int c = 0; c < channels; ++c) {
        const float *source = input[c] + offset;
        for (int i = 0; i < frames; ++i)
            interleaved[i * channels + c] = std::isfinite(source[i]) ? source[i] : 0.0f;
    }
    ebur128_add_frames_float(meter, interleaved.data(), size_t(frames));
}

void LoudnessMeter::State::endStep()
{
    double lufs = 0.0;
    ebur128_loudness_window(meter, 100, &lufs);
    stepEnergies[steps % kShortTermSteps] = energyOf(lufs);
    if (++steps < kShortTermSteps)
        return;
    double energy = 0.0;
    for (double e : stepEnergies)
        energy += e;
    if (energy > 0.0)
        shortTerm.add(lufsOf(energy / kShortTermSteps));
}

LoudnessMeter::LoudnessMeter(int sampleRate, int channels, int64_t, int)
{
    if (sampleRate <= 0 || channels < 1 || channels > kMaxKitChannels) {
        m_status = KIT_INVALID_ARGUMENT;
        return;
    }
    m = std::make_unique<State>();
    m->meter = ebur128_init(unsigned(channels), unsigned(sampleRate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    if (!m->meter) {
        m_status = KIT_INTERNAL_ERROR;
        return;
    }
    // L, R, C, LFE (not counted), Ls, Rs and, in 7.1, the side pair; surrounds
    // weigh 1.41; mono counts once; channels past the 7.1 layout have no
    // agreed place and are not counted.
    static const int layout[] = {EBUR128_LEFT,   EBUR128_RIGHT,          EBUR128_CENTER,
                                 EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND,
                                 EBUR128_Mp090,  EBUR128_Mm090};
    constexpr int kPlaces = int(sizeof(layout) / sizeof(layout[0]));
    for (int c = 0; c < channels; ++c)
        ebur128_set_channel(m->meter, unsigned(c), c < kPlaces ? layout[c] : EBUR128_UNUSED);
    m->channels = channels;
    m->stepFrames = std::max(1, sampleRate / 10);
    m->untilStep = m->stepFrames;
    m->interleaved.resize(size_t(kSlice) * channels);
}

LoudnessMeter::~LoudnessMeter() = default;
int LoudnessMeter::status() const { return m_status; }

void LoudnessMeter::process(const float *const *channels, int frames)
{
    if (m_status != KIT_OK || !channels)
        return;
    for (int offset = 0; offset < frames;) {
        const int count = std::min({kSlice, m->untilStep, frames - offset});
        m->feed(channels, offset, count);
        offset += count;
        m->untilStep -= count;
        if (m->untilStep == 0) {
            m->endStep();
            m->untilStep = m->stepFrames;
        }
    }
}

float LoudnessMeter::programmeLoudness() const
{
    double lufs = 0.0;
    if (m_status != KIT_OK || ebur128_loudness_global(m->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return kNoLoudness;
    return float(lufs);
}

float LoudnessMeter::loudnessRange(float &minimum, float &maximum) const
{
    double low = 0.0, high = 0.0;
    if (m_status != KIT_OK || !m->shortTerm.range(low, high)) {
        minimum = maximum = kNoLoudness;
        return 0.0f;
    }
    minimum = float(low);
    maximum = float(high);
    return float(high - low);
}

} // namespace dj::analysis
