#include "platform/fxpack/reverb.h"

#include "platform/fxpack/eq_section.h"
#include "platform/fxpack/line_memory.h"
#include "platform/fxpack/modulation.h"
#include "platform/fxpack/parametric_eq.h"
#include "platform/fxpack/unit_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace {

using dj::fxpack::LineMemory;
using dj::fxpack::SmoothedValue;

// The published plate's rate and lengths (samples at that rate).
constexpr double kPlateRate = 29761.0;
constexpr int kDiffuserLengths[4] = {142, 107, 379, 277};
// Per tank half: modulated all-pass, delay, decay all-pass, delay.
constexpr int kHalfLengths[2][4] = {{672, 4453, 1800, 3720}, {908, 4217, 2656, 3163}};
// Output taps, each (tank half, stage 1 or 3 = delay / 2 = decay all-pass, position, sign).
struct Tap
{
    int half;
    int stage;
    int position;
    float sign;
};
constexpr int kTapCount = 7;
constexpr Tap kLeftTaps[kTapCount] = {{1, 1, 266, 1.0f},  {1, 1, 2974, 1.0f}, {1, 2, 1913, -1.0f}, {1, 3, 1996, 1.0f},
                              {0, 1, 1990, -1.0f}, {0, 2, 187, -1.0f}, {0, 3, 1066, -1.0f}};
constexpr Tap kRightTaps[kTapCount] = {{0, 1, 353, 1.0f},  {0, 1, 3627, 1.0f}, {0, 2, 1228, -1.0f}, {0, 3, 2673, 1.0f},
                               {1, 1, 2111, -1.0f}, {1, 2, 335, -1.0f}, {1, 3, 121, -1.0f}};
constexpr float kTapGain = 0.6f;
// The tank runs stage by stage over up to this many of its samples at once: no
// stage feeds another one earlier in the tank faster than that, since the
// shortest way round the tank is far longer. Every line has this much room beyond its delay.
constexpr int kChunk = 256;
constexpr float kInputBandwidth = 0.9995f;
// The longest modulation excursion, in seconds (liveness 1).
constexpr double kMaxExcursion = 0.00053;
constexpr double kModulationHz = 0.9;
// All-pass lengths scale by steepness + 0.5, up to 1.5.
constexpr double kMaxSteepnessScale = 1.5;
// Early reflections: times in ms and gains; the right side's times are stretched.
constexpr int kReflectionCount = 8;
constexpr float kReflectionMs[kReflectionCount] = {4.3f, 7.9f, 12.1f, 17.7f, 23.3f, 31.1f, 39.7f, 49.9f};
constexpr float kReflectionGains[kReflectionCount] = {0.84f, -0.64f, 0.51f, -0.42f, 0.33f, -0.27f, 0.21f, -0.16f};
constexpr float kRightStretch = 1.07f;
constexpr double kMaxRoomScale = 1.8;
constexpr double kMaxPreDelay = 0.3;
constexpr float kSilentDb = -96.0f;
constexpr float kSilentErReadBack = -60.0f;
constexpr double kBassShelfHz = 200.0;
constexpr double kSmoothingSeconds = 0.02;
// What the tank and the wet signal may reach: held tails that keep taking input stay bounded.
constexpr float kTankKnee = 4.0f;
constexpr float kTankCeiling = 8.0f;
constexpr float kWetKnee = 8.0f;
constexpr float kWetCeiling = 16.0f;

enum Param : int {
    kWetness,
    kPreDelay,
    kBassBoost,
    kHighCut,
    kLPAmount,
    kReverbTime,
    kBalance,
    kERGain,
    kLRGain,
    kLiveness,
    kDiffusion,
    kSteepness,
    kParamCount
};

struct Preset
{
    float values[kParamCount]; // wetness and balance are not taken
    float roomScale;           // the early reflections' spread
    float secondDiffusion;     // the input diffusers' second coefficient, relative to the first
};
constexpr float kKeep = 0.0f;
constexpr Preset kPresets[kReverbPresetCount] = {
    {{kKeep, 0.01f, 3.0f, 8000.0f, 0.0105f, 1.3333f, kKeep, 0.0f, 0.0f, 0.5802f, 0.75f, 0.5f}, 1.0f, 0.833f},
    {{kKeep, 0.02f, 4.0f, 6000.0f, 0.0005f, 2.1758f, kKeep, 0.0f, 0.0f, 0.6382f, 0.8f, 0.5f}, 1.4f, 0.833f},
    {{kKeep, 0.001f, -6.0f, 16000.0f, 0.0001f, 1.8352f, kKeep, 1.584f, 0.0f, 0.2321f, 0.8f, 0.5f}, 0.6f, 0.9f},
    {{kKeep, 0.035f, 9.0f, 5000.0f, 0.5f, 4.1036f, kKeep, -3.742f, 0.0f, 0.6962f, 0.95f, 0.5f}, 1.8f, 0.8f},
    {{kKeep, 0.001f, 0.0f, 8000.0f, 0.0005f, 2.1e-7f, kKeep, 7.959f, -6.0f, 0.2321f, 0.25f, 0.5f}, 0.4f, 0.833f},
    {{kKeep, 0.001f, 0.0f, 5000.0f, 0.0005f, 0.0209f, kKeep, 0.0f, -6.0f, 0.2321f, 0.25f, 0.5f}, 0.5f, 0.833f},
    {{kKeep, 0.001f, 0.0f, 6000.0f, 0.0005f, 0.0209f, kKeep, 6.021f, -6.0f, 0.058f, 0.25f, 0.5f}, 0.5f, 0.833f},
};

// A ring of floats with a power-of-two capacity, written at its head, read by index.
class Ring
{
public:
    explicit Ring(int maxDelay) : m_memory(capacityFor(maxDelay)), m_mask(int(m_memory.size()) - 1) {}
    void clear() { std::fill(m_memory.data(), m_memory.data() + m_mask + 1, 0.0f); }
    void commit() const { m_memory.commit(); }
    // The next write's index; indexes are taken modulo the capacity.
    int head() const { return m_write; }
    // For loops that work on several rings at once.
    float *samples() const { return m_memory.data(); }
    int mask() const { return m_mask; }
    void setHead(int head) { m_write = head & m_mask; }
    // After `count` pushes: out[i] = the sample pushed delays[i] pushes before the
    // i-th of them, linearly interpolated (every delay within the capacity less count).
    void readDelayed(const float *delays, int count, float *out) const
    {
        const float *data = m_memory.data();
        const int first = m_write - count;
        for (int i = 0; i < count; ++i) {
            const int whole = int(delays[i]);
            const float a = data[(first + i - whole) & m_mask];
            const float b = data[(first + i - whole - 1) & m_mask];
            out[i] = a + (b - a) * (delays[i] - float(whole));
        }
    }
    // After `count` pushes: out[i] = the sample pushed `delay` pushes before the i-th of them.
    void readDelayed(int delay, int count, float *out) const { copyOut(m_write - count - delay, count, out); }
    // out[n] = the sample at index first + n, for n below count (at most the capacity).
    void copyOut(int first, int count, float *out) const
    {
        const float *data = m_memory.data();
        const int start = first & m_mask;
        const int run = std::min(count, m_mask + 1 - start);
        std::copy(data + start, data + start + run, out);
        std::copy(data, data + (count - run), out + run);
    }
    // Pushes the steps of `signal` in turn (at most the capacity).
    void pushAll(const float *signal, int steps)
    {
        float *data = m_memory.data();
        const int run = std::min(steps, m_mask + 1 - m_write);
        std::copy(signal, signal + run, data + m_write);
        std::copy(signal + run, signal + steps, data);
        m_write = (m_write + steps) & m_mask;
    }

private:
    static size_t capacityFor(int maxDelay)
    {
        size_t capacity = 4;
        while (capacity < size_t(maxDelay) + 4)
            capacity *= 2;
        return capacity;
    }
    LineMemory m_memory;
    int m_mask;
    int m_write = 0;
};

// softLimit over a run; the common run, all within the knee, is only looked at.
void softLimitAll(float *signal, int count, float knee, float ceiling)
{
    int over = 0;
    for (int n = 0; n < count; ++n)
        over |= !(std::fabs(signal[n]) <= knee);
    if (!over)
        return;
    for (int n = 0; n < count; ++n)
        signal[n] = dj::fxpack::softLimit(signal[n], knee, ceiling);
}

// signal[n] = signal[n] + pole x the previous result, in place in each lane, on
// from the lane's state. Two results a round from the state two before, so each
// lane's recursion waits on one product and one sum every two samples.
template <int kLanes>
void onePoles(float *const *lanes, float *states, float pole, int count)
{
    const float square = pole * pole;
    float last[kLanes];
    std::copy(states, states + kLanes, last);
    int n = 0;
    for (; n + 1 < count; n += 2) {
        for (int l = 0; l < kLanes; ++l) {
            float *signal = lanes[l];
            const float pair = signal[n + 1] + pole * signal[n];
            signal[n] += pole * last[l];
            last[l] = pair + square * last[l];
            signal[n + 1] = last[l];
        }
    }
    if (n < count) {
        for (int l = 0; l < kLanes; ++l) {
            lanes[l][n] += pole * last[l];
            last[l] = lanes[l][n];
        }
    }
    std::copy(last, last + kLanes, states);
}

// sum[n] += gains[k] x the sample at index firsts[k] + n of rings[k], for each k
// in turn and n below count (at most the capacities): one pass over sum, in
// runs that no ring's wrap cuts.
template <int kCount>
void sumTaps(const Ring *const *rings, const int *firsts, const float *gains, int count, float *sum)
{
    for (int done = 0; done < count;) {
        const float *from[kCount];
        int run = count - done;
        for (int k = 0; k < kCount; ++k) {
            const int start = (firsts[k] + done) & rings[k]->mask();
            from[k] = rings[k]->samples() + start;
            run = std::min(run, rings[k]->mask() + 1 - start);
        }
        float *__restrict to = sum + done;
        for (int n = 0; n < run; ++n) {
            float total = to[n];
            for (int k = 0; k < kCount; ++k)
                total += gains[k] * from[k][n];
            to[n] = total;
        }
        done += run;
    }
}

// out[t][n] = `a` x the sample of ring t lengths[n] pushes before the n-th of
// the `steps` pushes to come, linearly interpolated, for rings pushed alike and
// lengths of `steps` and more: only samples written before are read. The whole
// length changes seldom, and only one way across a chunk: in runs of one whole
// length that no wrap cuts, the two samples either side of the tap are in a row.
template <int kRings>
void readModulated(Ring *const *rings, const float *lengths, int steps, float a, float (*out)[kChunk])
{
    const int mask = rings[0]->mask();
    const int head = rings[0]->head();
    int wholes[kChunk];
    for (int n = 0; n < steps; ++n)
        wholes[n] = int(lengths[n]);
    for (int n = 0; n < steps;) {
        const int whole = wholes[n];
        const int now = (head + n - whole) & mask;
        int end = n + 1;
        if (now > 0) {
            const int last = std::min(steps, n + mask + 1 - now);
            if (wholes[last - 1] == whole)
                end = last;
            while (end < last && wholes[end] == whole)
                ++end;
        }
        for (int t = 0; t < kRings; ++t) {
            const float *at = rings[t]->samples() + now;
            const float *before = now > 0 ? at - 1 : rings[t]->samples() + mask;
            float *to = out[t] + n;
            for (int i = 0; i < end - n; ++i) {
                const float fraction = lengths[n + i] - float(whole);
                to[i] = a * (at[i] + (before[i] - at[i]) * fraction);
            }
        }
        n = end;
    }
}

// signal[t][n] through the all-pass w = x + g d, y = d - g w of ring t, in
// place, for rings pushed alike, d being `a` x w lengths[n] samples before,
// interpolated: every pass through a line loses `a`.
template <int kRings>
void modulatedAllpassGroup(Ring *const *rings, float (*signal)[kChunk], const float *lengths, int steps, float g,
                           float a)
{
    // The length is at its shortest at one end of the chunk, since it moves in a straight line.
    if (int(std::min(lengths[0], lengths[steps - 1])) >= steps) {
        // Every w it reads was written before the chunk: read them all, then work on the chunk whole.
        float delayed[kRings][kChunk];
        readModulated<kRings>(rings, lengths, steps, a, delayed);
        for (int t = 0; t < kRings; ++t) {
            float written[kChunk];
            float *x = signal[t];
            for (int n = 0; n < steps; ++n) {
                written[n] = x[n] + g * delayed[t][n];
                x[n] = delayed[t][n] - g * written[n];
            }
            rings[t]->pushAll(written, steps);
        }
        return;
    }
    // A line shorter than the chunk (a low rate) reads back what the chunk writes.
    const int mask = rings[0]->mask();
    int write = rings[0]->head();
    for (int n = 0; n < steps; ++n) {
        const int whole = int(lengths[n]);
        const float fraction = lengths[n] - float(whole);
        const int now = (write - whole) & mask;
        const int before = (write - whole - 1) & mask;
        for (int t = 0; t < kRings; ++t) {
            float *line = rings[t]->samples();
            const float delayed = a * (line[now] + (line[before] - line[now]) * fraction);
            const float w = signal[t][n] + g * delayed;
            line[write] = w;
            signal[t][n] = delayed - g * w;
        }
        write = (write + 1) & mask;
    }
    for (int t = 0; t < kRings; ++t)
        rings[t]->setHead(write);
}

// signal[t][n] through the all-pass w = x + g a w[-D], y = a w[-D] - g w of
// ring t, in place, for rings pushed alike: every pass through a line loses
// `a`. Within a run no longer than the line, every w[-D] was written before
// the run began, so each run is worked on whole, straight from the ring into
// it, in pieces that no wrap cuts.
template <int kRings>
void allpassGroup(Ring *const *rings, float (*signal)[kChunk], int steps, int length, float g, float a)
{
    const int mask = rings[0]->mask();
    for (int first = 0; first < steps; first += length) {
        const int run = std::min(length, steps - first);
        const int head = rings[0]->head();
        for (int done = 0; done < run;) {
            const int from = (head - length + done) & mask;
            const int to = (head + done) & mask;
            const int piece = std::min({run - done, mask + 1 - from, mask + 1 - to});
            for (int t = 0; t < kRings; ++t) {
                const float *delayed = rings[t]->samples() + from;
                float *written = rings[t]->samples() + to;
                float *x = signal[t] + first + done;
                for (int n = 0; n < piece; ++n) {
                    const float d = a * delayed[n];
                    written[n] = x[n] + g * d;
                    x[n] = d - g * written[n];
                }
            }
            done += piece;
        }
        for (int t = 0; t < kRings; ++t)
            rings[t]->setHead(head + run);
    }
}

// One plate tank with its input diffusers and its reflections.
struct Tank
{
    Tank(double rate)
        : diffusers{Ring(lengthAt(kDiffuserLengths[0], rate)), Ring(lengthAt(kDiffuserLengths[1], rate)),
                    Ring(lengthAt(kDiffuserLengths[2], rate)), Ring(lengthAt(kDiffuserLengths[3], rate))}
        , stages{{Ring(lengthAt(kHalfLengths[0][0], rate) + excursion(rate)), Ring(delayAt(kHalfLengths[0][1], rate)),
                  Ring(lengthAt(kHalfLengths[0][2], rate)), Ring(delayAt(kHalfLengths[0][3], rate))},
                 {Ring(lengthAt(kHalfLengths[1][0], rate) + excursion(rate)), Ring(delayAt(kHalfLengths[1][1], rate)),
                  Ring(lengthAt(kHalfLengths[1][2], rate)), Ring(delayAt(kHalfLengths[1][3], rate))}}
        , reflections(int(std::ceil(kReflectionMs[kReflectionCount - 1] * kRightStretch * kMaxRoomScale * rate / 1000.0)) +
                      2 + kChunk)
    {
    }
    // Room for a plain delay stage.
    static int delayAt(int plateLength, double rate)
    {
        return int(std::ceil(plateLength * rate / kPlateRate)) + 2 + kChunk;
    }
    // Room for an all-pass stage at its longest (steepness 1).
    static int lengthAt(int plateLength, double rate)
    {
        return int(std::ceil(plateLength * rate / kPlateRate * kMaxSteepnessScale)) + 2 + kChunk;
    }
    static int excursion(double rate) { return int(std::ceil(kMaxExcursion * rate)) + 2; }
    void commit() const
    {
        for (const Ring &ring : diffusers)
            ring.commit();
        for (const auto &half : stages) {
            for (const Ring &ring : half)
                ring.commit();
        }
        reflections.commit();
    }
    void clear()
    {
        for (Ring &ring : diffusers)
            ring.clear();
        for (auto &half : stages) {
            for (Ring &ring : half)
                ring.clear();
        }
        reflections.clear();
        bandwidthState = 0.0f;
        damping[0] = damping[1] = 0.0f;
    }

    Ring diffusers[4];
    Ring stages[2][4];
    Ring reflections;
    float bandwidthState = 0.0f;
    float damping[2] = {0.0f, 0.0f};
};

// The wet path's filters of both output channels, at the tank's rate: the two
// channels are the two lanes of one vector, so their recursions run as one.
using Sides = double __attribute__((vector_size(2 * sizeof(double))));

struct WetFilter
{
    // out[side][n] = signal[side][n] through the shelf, then the high cut.
    void run(const dj::fxpack::SvfSection &shelf, const dj::fxpack::SvfSection &cut, const double (*signal)[kChunk],
             int count, float (*out)[kChunk])
    {
        Section first(shelf, state[0]);
        Section second(cut, state[1]);
        for (int n = 0; n < count; ++n) {
            const Sides y = second.run(first.run(Sides{signal[0][n], signal[1][n]}));
            out[0][n] = float(y[0]);
            out[1][n] = float(y[1]);
        }
        first.save(state[0]);
        second.save(state[1]);
    }

    // Per section, the two integrator states of the two sides.
    Sides state[2][2] = {};

private:
    // One section on local copies of its state and coefficients, so nothing waits
    // on memory. The section's integrators, v1 = a1 ic0 + a2 (x - ic1), v2 = ic1 +
    // a2 ic0 + a3 (x - ic1), ic' = 2 v - ic, y = m0 x + m1 v1 + m2 v2, multiplied
    // out: the states' next values take one product of each state, and the
    // recursion waits on no more than a product and two sums.
    struct Section
    {
        Section(const dj::fxpack::SvfSection &s, const Sides *ic)
            : toFirst{splat(2.0 * s.a1 - 1.0), splat(-2.0 * s.a2), splat(2.0 * s.a2)}
            , toSecond{splat(2.0 * s.a2), splat(1.0 - 2.0 * s.a3), splat(2.0 * s.a3)}
            , toOutput{splat(s.m1 * s.a1 + s.m2 * s.a2), splat(s.m2 * (1.0 - s.a3) - s.m1 * s.a2),
                       splat(s.m0 + s.m1 * s.a2 + s.m2 * s.a3)}
            , ic0(ic[0]), ic1(ic[1])
        {
        }
        static Sides splat(double value) { return Sides{value, value}; }
        Sides run(Sides x)
        {
            const Sides y = toOutput[0] * ic0 + toOutput[1] * ic1 + toOutput[2] * x;
            const Sides next = toFirst[0] * ic0 + toFirst[1] * ic1 + toFirst[2] * x;
            ic1 = toSecond[0] * ic0 + toSecond[1] * ic1 + toSecond[2] * x;
            ic0 = next;
            return y;
        }
        void save(Sides *ic) const
        {
            ic[0] = ic0;
            ic[1] = ic1;
        }
        // Per state and the output: the weights of ic0, ic1 and x.
        const Sides toFirst[3], toSecond[3], toOutput[3];
        Sides ic0, ic1;
    };
};

} // namespace

class CReverb
{
public:
    CReverb(int rate, int channels, int type)
        : m_rate(rate)
        , m_channels(channels)
        , m_decimation(type == 2 ? 2 : type == 3 ? 4 : 1)
        , m_tankRate(double(rate) / m_decimation)
        , m_tankCount(type == 0 ? std::min(channels, 2) : 1)
        , m_preDelay{Ring(int(std::ceil(kMaxPreDelay * rate)) + 2 + kChunk),
                     Ring(int(std::ceil(kMaxPreDelay * rate)) + 2 + kChunk)}
    {
        for (int t = 0; t < m_tankCount; ++t)
            m_tanks[size_t(t)] = std::make_unique<Tank>(m_tankRate);
        m_erLevel.setTime(kSmoothingSeconds, m_tankRate);
        m_lrLevel.setTime(kSmoothingSeconds, m_tankRate);
        m_wet.setTime(kSmoothingSeconds, rate);
        m_preDelaySamples.setTime(kSmoothingSeconds, rate);
        m_values[kWetness] = 0.2f;
        m_values[kBalance] = 0.0f;
        loadPreset(0);
        m_wet.setTarget(m_values[kWetness]);
        m_wet.snap();
        updateDerived();
        m_erLevel.snap();
        m_lrLevel.snap();
        m_preDelaySamples.snap();
    }

    float highCutCeiling() const { return std::min(18000.0f, float(m_rate / (2.2 * m_decimation))); }

    int set(int index, float value)
    {
        float low = -1e30f;
        float high = 1e30f;
        switch (index) {
        case kWetness:
        case kLiveness:
        case kDiffusion:
        case kSteepness:
            low = 0.0f, high = 1.0f;
            break;
        case kPreDelay:
            low = 0.0f, high = float(kMaxPreDelay);
            break;
        case kBassBoost:
            low = -18.0f, high = 18.0f;
            break;
        case kHighCut:
            low = 100.0f, high = highCutCeiling();
            break;
        case kLPAmount:
            low = 0.0005f, high = 0.9995f;
            break;
        case kReverbTime:
            low = 0.0f;
            break;
        case kBalance:
            low = -1.0f, high = 1.0f;
            break;
        default:
            break;
        }
        int status = kReverbNoError;
        if (std::isnan(value)) {
            value = m_values[size_t(index)];
            status = kReverbOutOfRange;
        } else if (value < low || value > high) {
            value = std::clamp(value, low, high);
            status = kReverbOutOfRange;
        }
        m_values[size_t(index)] = value;
        updateDerived();
        return status;
    }

    float get(int index) const
    {
        if (index == kReverbTime)
            return m_hold != _HOLD_OFF ? kReverbHeldTime : float(std::tan(decayFactor() * M_PI / 2.0) * 4.0 / 3.0);
        if (index == kERGain && m_values[kERGain] <= kSilentDb)
            return kSilentErReadBack;
        return m_values[size_t(index)];
    }

    int setHold(int hold)
    {
        m_hold = hold == _HOLD_ON || hold == _HOLD_ACCUMULATE ? hold : _HOLD_OFF;
        updateDerived();
        return kReverbNoError;
    }
    int hold() const { return m_hold; }

    int loadPreset(int n)
    {
        if (n < 0 || n >= kReverbPresetCount)
            return kReverbUnknownPreset;
        const Preset &preset = kPresets[n];
        for (int i = 0; i < kParamCount; ++i) {
            if (i != kWetness && i != kBalance)
                m_values[size_t(i)] = preset.values[i];
        }
        m_values[kHighCut] = std::min(m_values[kHighCut], highCutCeiling());
        m_roomScale = preset.roomScale;
        m_secondDiffusion = preset.secondDiffusion;
        updateDerived();
        return kReverbNoError;
    }

    void commit() const
    {
        for (const Ring &ring : m_preDelay)
            ring.commit();
        for (int t = 0; t < m_tankCount; ++t)
            m_tanks[size_t(t)]->commit();
    }

    void reset()
    {
        for (Ring &ring : m_preDelay)
            ring.clear();
        for (int t = 0; t < m_tankCount; ++t)
            m_tanks[size_t(t)]->clear();
        m_filter = WetFilter();
        m_gathered[0] = m_gathered[1] = 0.0f;
        m_gatheredCount = 0;
        m_previousWet[0] = m_previousWet[1] = m_currentWet[0] = m_currentWet[1] = 0.0f;
    }

    int process(float **in, float **out, int frames)
    {
        if (!dj::fxpack::blockPresent(in, out, m_channels, frames))
            return kReverbOutOfRange;
        const dj::fxpack::ScopedDenormalFlush flush;
        designFilters();
        int infinite = 0;
        for (int c = 0; c < m_channels; ++c) {
            for (int i = 0; i < frames; ++i)
                infinite |= !(std::fabs(in[c][i]) <= std::numeric_limits<float>::max());
        }
        const bool finite = !infinite;
        // A NaN or infinite sample is silence and clears the unit.
        if (!finite)
            reset();
        for (int start = 0; start < frames; start += kChunk)
            processChunk(in, out, start, std::min(kChunk, frames - start), finite);
        return kReverbNoError;
    }

private:
    double decayFactor() const { return std::atan(0.75 * double(m_values[kReverbTime])) * 2.0 / M_PI; }

    // What a tail of `rt60` seconds loses over `samples` tank samples; nothing while held.
    double decayOver(int samples, double rt60, bool held) const
    {
        if (held)
            return 1.0;
        return rt60 <= 0.0 ? 0.0 : std::pow(10.0, -3.0 * samples / (rt60 * m_tankRate));
    }

    // A level in dB as a gain; silent at -96 dB or less, and at most +24 dB whatever was set.
    static float decibels(float db) { return db <= kSilentDb ? 0.0f : float(std::pow(10.0, std::min(db, 24.0f) / 20.0)); }

    // Everything that follows from the values, hold and voicing; no signal state changes.
    void updateDerived()
    {
        const double scale = m_tankRate / kPlateRate;
        const double steepness = 0.5 + double(m_values[kSteepness]);
        for (int d = 0; d < 4; ++d)
            m_diffuserLengths[d] = std::max(1, int(std::lround(kDiffuserLengths[d] * scale * steepness)));
        const double rt60 = double(m_values[kReverbTime]);
        const bool held = m_hold != _HOLD_OFF;
        for (int h = 0; h < 2; ++h) {
            for (int s = 0; s < 4; ++s) {
                const bool allpassStage = s == 0 || s == 2;
                m_stageLengths[h][s] =
                    std::max(1, int(std::lround(kHalfLengths[h][s] * scale * (allpassStage ? steepness : 1.0))));
            }
            // Every pass through a stage's line loses what RT60 asks over its length,
            // the all-passes' inner rounds included, so the tail falls evenly in time.
            for (int s = 0; s < 4; ++s)
                m_decayGains[h][s] = float(decayOver(m_stageLengths[h][s], rt60, held));
        }
        // A tap reads a line some way before the line's end, where its loss
        // is taken: it is weighed by the loss of that way.
        for (int side = 0; side < 2; ++side) {
            for (int k = 0; k < kTapCount; ++k) {
                const Tap &tap = (side ? kRightTaps : kLeftTaps)[k];
                const int length = m_stageLengths[tap.half][tap.stage];
                const int position = std::min(int(tap.position * scale), length - 1) + 1;
                m_tapPositions[side][k] = position;
                m_tapGains[side][k] = float(tap.sign * kTapGain * decayOver(position, rt60, held));
            }
        }
        const float diffusion = m_values[kDiffusion];
        m_inputDiffusion[0] = diffusion;
        m_inputDiffusion[1] = diffusion * m_secondDiffusion / 0.833f;
        m_inputDiffusion[2] = m_inputDiffusion[3] = std::max(diffusion - 0.1f, 0.0f);
        m_inputDiffusion[1] = std::min(m_inputDiffusion[1], 0.95f);
        m_decayDiffusion1 = diffusion;
        m_decayDiffusion2 = float(std::clamp((held ? 1.0 : decayFactor()) + 0.15, 0.25, 0.5));
        m_damping = m_values[kLPAmount];
        m_excursion = float(m_values[kLiveness] * kMaxExcursion * m_tankRate);
        const double balance = double(m_values[kBalance]);
        m_erLevel.setTarget(decibels(m_values[kERGain]) * std::sqrt(1.0 - balance));
        m_lrLevel.setTarget(decibels(m_values[kLRGain]) * std::sqrt(1.0 + balance));
        m_wet.setTarget(m_values[kWetness]);
        m_preDelaySamples.setTarget(std::round(double(m_values[kPreDelay]) * m_rate));
        for (int r = 0; r < kReflectionCount; ++r) {
            for (int side = 0; side < 2; ++side) {
                const double ms = kReflectionMs[r] * m_roomScale * (side ? kRightStretch : 1.0f);
                m_reflectionDelays[side][r] = std::max(1, int(std::lround(ms * m_tankRate / 1000.0)));
            }
        }
        m_modulationStep = dj::fxpack::kTwoPi * kModulationHz / m_tankRate;
        m_filtersDirty = true;
    }

    void designFilters()
    {
        if (!m_filtersDirty)
            return;
        const double shelf = dj::fxpack::prewarpedFrequency(kBassShelfHz / m_tankRate);
        m_shelf = dj::fxpack::designSvfSection(CParametricEqIf::kEqLowShelf2, shelf, M_SQRT1_2,
                                               dj::fxpack::shelfAmplitude(m_values[kBassBoost]));
        const double cut = dj::fxpack::prewarpedFrequency(m_values[kHighCut] / m_tankRate);
        m_highCut = dj::fxpack::designSvfSection(CParametricEqIf::kEqLowPass2, cut, M_SQRT1_2, 1.0);
        m_filtersDirty = false;
    }

    static float sane(float x, bool finite) { return finite || std::isfinite(x) ? x : 0.0f; }

    // `count` values of a smoothed setting, without stepping it once it has arrived.
    static void glide(SmoothedValue &value, int count, float *out)
    {
        if (value.current() == value.target()) {
            std::fill(out, out + count, float(value.target()));
            return;
        }
        for (int i = 0; i < count; ++i)
            out[i] = float(value.next());
    }

    // Frames start .. start + count (at most kChunk): the pre-delayed input
    // gathered to the tank's rate, the tanks, then the wet output spread back
    // to the full rate and mixed.
    void processChunk(float **in, float **out, int start, int count, bool finite)
    {
        const int sides = m_tankCount;
        // Each channel into its own tank, or all channels into one, pre-delayed.
        // A settled pre-delay is a whole number of samples: a plain copy.
        const bool steady = m_preDelaySamples.current() == m_preDelaySamples.target();
        float delays[kChunk];
        glide(m_preDelaySamples, count, delays);
        float delayed[2][kChunk];
        for (int s = 0; s < sides; ++s) {
            float *signal = delayed[s];
            std::fill(signal, signal + count, 0.0f);
            for (int c = 0; c < m_channels; ++c) {
                if (sides == 1 || std::min(c, 1) == s) {
                    for (int i = 0; i < count; ++i)
                        signal[i] += sane(in[c][start + i], finite);
                }
            }
            if (sides == 1) {
                for (int i = 0; i < count; ++i)
                    signal[i] /= float(m_channels);
            }
            m_preDelay[s].pushAll(signal, count);
            if (steady)
                m_preDelay[s].readDelayed(int(m_preDelaySamples.target()), count, signal);
            else
                m_preDelay[s].readDelayed(delays, count, signal);
        }
        int steps = 0;
        if (m_decimation == 1) {
            for (int s = 0; s < sides; ++s)
                std::copy(delayed[s], delayed[s] + count, m_tankInput[s]);
            steps = count;
        } else {
            int gathered = m_gatheredCount;
            float sums[2] = {m_gathered[0], m_gathered[1]};
            for (int i = 0; i < count; ++i) {
                for (int s = 0; s < sides; ++s)
                    sums[s] += delayed[s][i];
                if (++gathered == m_decimation) {
                    for (int s = 0; s < sides; ++s) {
                        m_tankInput[s][steps] = sums[s] / float(m_decimation);
                        sums[s] = 0.0f;
                    }
                    ++steps;
                    gathered = 0;
                }
            }
            m_gathered[0] = sums[0];
            m_gathered[1] = sums[1];
        }
        runTanks(steps);
        float wet[kChunk];
        glide(m_wet, count, wet);
        // The tank's output back at the full rate: at the tank's own rate as it is,
        // else interpolated from the previous tank output to the current one.
        float reverb[2][kChunk];
        if (m_decimation == 1) {
            for (int side = 0; side < 2; ++side)
                std::copy(m_tankOutput[side], m_tankOutput[side] + count, reverb[side]);
        } else {
            int step = 0;
            for (int i = 0; i < count; ++i) {
                if (++m_gatheredCount == m_decimation) {
                    for (int side = 0; side < 2; ++side) {
                        m_previousWet[side] = m_currentWet[side];
                        m_currentWet[side] = m_tankOutput[side][step];
                    }
                    ++step;
                    m_gatheredCount = 0;
                }
                const float t = float(m_gatheredCount + 1) / float(m_decimation);
                for (int side = 0; side < 2; ++side)
                    reverb[side][i] = m_previousWet[side] + (m_currentWet[side] - m_previousWet[side]) * t;
            }
        }
        for (int c = 0; c < m_channels; ++c) {
            const float *tail = reverb[std::min(c, 1)];
            const float *dry = in[c] + start;
            float *mixed = out[c] + start;
            for (int i = 0; i < count; ++i) {
                const float x = sane(dry[i], finite);
                mixed[i] = x + wet[i] * (tail[i] - x);
            }
        }
    }

    // `steps` tank samples of every tank, stage after stage, into m_tankOutput.
    void runTanks(int steps)
    {
        if (steps == 0)
            return;
        float modulation[2][kChunk];
        // The two halves' modulation in quadrature; the slow sine is drawn as a
        // straight line across one chunk.
        const double next = std::fmod(m_modulationPhase + m_modulationStep * steps, dj::fxpack::kTwoPi);
        const float ends[2][2] = {{float(std::sin(m_modulationPhase)), float(std::sin(next))},
                                  {float(std::cos(m_modulationPhase)), float(std::cos(next))}};
        m_modulationPhase = next;
        for (int h = 0; h < 2; ++h) {
            const float base = float(m_stageLengths[h][0]) + m_excursion * (1.0f + ends[h][0]);
            const float slope = m_excursion * (ends[h][1] - ends[h][0]) / float(steps);
            for (int n = 0; n < steps; ++n)
                modulation[h][n] = base + slope * float(n + 1);
        }
        const bool feeding = m_hold != _HOLD_ON;
        float late[2][kChunk] = {};
        float early[2][kChunk] = {};
        if (m_tankCount == 2)
            runTankGroup<2>(steps, modulation, feeding, late, early);
        else
            runTankGroup<1>(steps, modulation, feeding, late, early);
        float erLevels[kChunk];
        float lrLevels[kChunk];
        glide(m_erLevel, steps, erLevels);
        glide(m_lrLevel, steps, lrLevels);
        double wet[2][kChunk];
        for (int side = 0; side < 2; ++side) {
            for (int n = 0; n < steps; ++n)
                wet[side][n] = double(late[side][n]) * lrLevels[n] + double(early[side][n]) * erLevels[n];
        }
        m_filter.run(m_shelf, m_highCut, wet, steps, m_tankOutput);
        for (int side = 0; side < 2; ++side)
            softLimitAll(m_tankOutput[side], steps, kWetKnee, kWetCeiling);
    }

    // `kTanks` tanks side by side, stage by stage: their rings are pushed alike,
    // so one index serves them all and their recursions overlap.
    template <int kTanks>
    void runTankGroup(int steps, const float (*lengths)[kChunk], bool feeding, float (*late)[kChunk],
                      float (*early)[kChunk])
    {
        Tank *tanks[kTanks];
        float signal[kTanks][kChunk];
        float *lanes[kTanks];
        float bandwidth[kTanks];
        for (int t = 0; t < kTanks; ++t) {
            tanks[t] = m_tanks[size_t(t)].get();
            for (int n = 0; n < steps; ++n)
                signal[t][n] = feeding ? m_tankInput[t][n] : 0.0f;
            tanks[t]->reflections.pushAll(signal[t], steps);
            for (int n = 0; n < steps; ++n)
                signal[t][n] *= kInputBandwidth;
            lanes[t] = signal[t];
            bandwidth[t] = tanks[t]->bandwidthState;
        }
        onePoles<kTanks>(lanes, bandwidth, 1.0f - kInputBandwidth, steps);
        for (int t = 0; t < kTanks; ++t)
            tanks[t]->bandwidthState = bandwidth[t];
        for (int d = 0; d < 4; ++d) {
            Ring *rings[kTanks];
            for (int t = 0; t < kTanks; ++t)
                rings[t] = &tanks[t]->diffusers[d];
            allpassGroup<kTanks>(rings, signal, steps, m_diffuserLengths[d], m_inputDiffusion[d], 1.0f);
        }
        runHalves<kTanks>(tanks, signal, lengths, steps);
        // One tank serves both sides; two tanks serve one side each.
        for (int t = 0; t < kTanks; ++t) {
            for (int side = 0; side < 2; ++side) {
                if (kTanks == 2 && side != t)
                    continue;
                addTaps(*tanks[t], side, late[side], steps);
                if (feeding)
                    addReflections(*tanks[t], side, early[side], steps);
            }
        }
    }

    // Both halves of the tanks: the modulated all-pass, the first delay, the
    // damping, the decay all-pass and the second delay.
    template <int kTanks>
    void runHalves(Tank *const *tanks, const float (*diffused)[kChunk], const float (*lengths)[kChunk], int steps)
    {
        float signal[2][kTanks][kChunk];
        float longer[2][kTanks][kChunk] = {};
        const float g = -m_decayDiffusion1;
        // Each half takes the other's end of one tank sample before, far back in its line.
        const int ends[2] = {tanks[0]->stages[0][3].head() - m_stageLengths[0][3],
                             tanks[0]->stages[1][3].head() - m_stageLengths[1][3]};
        for (int h = 0; h < 2; ++h) {
            const float otherGain = m_decayGains[1 - h][3];
            Ring *rings[kTanks];
            for (int t = 0; t < kTanks; ++t) {
                float *x = signal[h][t];
                tanks[t]->stages[1 - h][3].copyOut(ends[1 - h], steps, x);
                for (int n = 0; n < steps; ++n)
                    x[n] *= otherGain;
                softLimitAll(x, steps, kTankKnee, kTankCeiling);
                for (int n = 0; n < steps; ++n)
                    x[n] += diffused[t][n];
                rings[t] = &tanks[t]->stages[h][0];
            }
            modulatedAllpassGroup<kTanks>(rings, signal[h], lengths[h], steps, g, m_decayGains[h][0]);
            for (int t = 0; t < kTanks; ++t) {
                // The first delay is longer than a chunk: its output is all written before.
                Ring &line = tanks[t]->stages[h][1];
                const int oldest = line.head() + 1 - m_stageLengths[h][1];
                line.pushAll(signal[h][t], steps);
                // What the damping takes of its input, taken on the way down the delay.
                const float gain = (1.0f - m_damping) * m_decayGains[h][1];
                const Ring *lines[1] = {&line};
                sumTaps<1>(lines, &oldest, &gain, steps, longer[h][t]);
            }
        }
        float *lanes[2 * kTanks];
        float damping[2 * kTanks];
        for (int h = 0; h < 2; ++h) {
            for (int t = 0; t < kTanks; ++t) {
                lanes[h * kTanks + t] = longer[h][t];
                damping[h * kTanks + t] = tanks[t]->damping[h];
            }
        }
        onePoles<2 * kTanks>(lanes, damping, m_damping, steps);
        for (int h = 0; h < 2; ++h) {
            Ring *rings[kTanks];
            for (int t = 0; t < kTanks; ++t) {
                tanks[t]->damping[h] = damping[h * kTanks + t];
                rings[t] = &tanks[t]->stages[h][2];
            }
            allpassGroup<kTanks>(rings, longer[h], steps, m_stageLengths[h][2], m_decayDiffusion2, m_decayGains[h][2]);
            for (int t = 0; t < kTanks; ++t)
                tanks[t]->stages[h][3].pushAll(longer[h][t], steps);
        }
    }

    // The side's output taps over the steps just run, each weighed by the loss of its way down its line.
    void addTaps(const Tank &tank, int side, float *late, int steps) const
    {
        const Ring *lines[kTapCount];
        int firsts[kTapCount];
        for (int k = 0; k < kTapCount; ++k) {
            const Tap &tap = (side ? kRightTaps : kLeftTaps)[k];
            lines[k] = &tank.stages[tap.half][tap.stage];
            firsts[k] = lines[k]->head() - steps + 1 - m_tapPositions[side][k];
        }
        sumTaps<kTapCount>(lines, firsts, m_tapGains[side], steps, late);
    }

    void addReflections(const Tank &tank, int side, float *early, int steps) const
    {
        const Ring *lines[kReflectionCount];
        int firsts[kReflectionCount];
        for (int r = 0; r < kReflectionCount; ++r) {
            lines[r] = &tank.reflections;
            firsts[r] = tank.reflections.head() - steps + 1 - m_reflectionDelays[side][r];
        }
        sumTaps<kReflectionCount>(lines, firsts, kReflectionGains, steps, early);
    }

    const int m_rate;
    const int m_channels;
    const int m_decimation;
    const double m_tankRate;
    const int m_tankCount;
    std::array<std::unique_ptr<Tank>, 2> m_tanks;
    Ring m_preDelay[2];
    WetFilter m_filter;
    float m_values[kParamCount] = {};
    int m_hold = _HOLD_OFF;
    float m_roomScale = 1.0f;
    float m_secondDiffusion = 0.833f;

    int m_diffuserLengths[4] = {};
    int m_stageLengths[2][4] = {};
    float m_decayGains[2][4] = {};
    float m_inputDiffusion[4] = {};
    float m_decayDiffusion1 = 0.0f;
    float m_decayDiffusion2 = 0.0f;
    float m_damping = 0.0f;
    float m_excursion = 0.0f;
    int m_reflectionDelays[2][kReflectionCount] = {};
    int m_tapPositions[2][kTapCount] = {};
    float m_tapGains[2][kTapCount] = {};
    double m_modulationPhase = 0.0;
    double m_modulationStep = 0.0;
    SmoothedValue m_wet;
    SmoothedValue m_erLevel;
    SmoothedValue m_lrLevel;
    SmoothedValue m_preDelaySamples;
    dj::fxpack::SvfSection m_shelf;
    dj::fxpack::SvfSection m_highCut;
    bool m_filtersDirty = true;

    float m_gathered[2] = {0.0f, 0.0f};
    int m_gatheredCount = 0;
    float m_tankInput[2][kChunk] = {};
    float m_tankOutput[2][kChunk] = {};
    float m_previousWet[2] = {0.0f, 0.0f};
    float m_currentWet[2] = {0.0f, 0.0f};
};

int reverbCreate(CReverb **unit, int sampleRate, int channels, int type)
{
    if (!unit)
        return kReverbOutOfRange;
    *unit = nullptr;
    if (sampleRate < 1 || channels < 1 || type < 0 || type > 3)
        return kReverbOutOfRange;
    try {
        *unit = new CReverb(sampleRate, channels, type);
    } catch (const std::bad_alloc &) {
        return kReverbMemError;
    }
    return kReverbNoError;
}

int reverbDestroy(CReverb **unit)
{
    if (!unit || !*unit)
        return kReverbOutOfRange;
    delete *unit;
    *unit = nullptr;
    return kReverbNoError;
}

int reverbProcess(CReverb *unit, float **in, float **out, int frames)
{
    return unit ? unit->process(in, out, frames) : kReverbNoUnit;
}

int reverbReset(CReverb *unit)
{
    if (!unit)
        return kReverbNoUnit;
    unit->reset();
    return kReverbNoError;
}

int reverbCommit(CReverb *unit)
{
    if (!unit)
        return kReverbNoUnit;
    unit->commit();
    return kReverbNoError;
}

int reverbSetHold(CReverb *unit, int hold)
{
    return unit ? unit->setHold(hold) : kReverbNoUnit;
}

int reverbGetHold(CReverb *unit)
{
    return unit ? unit->hold() : _HOLD_OFF;
}

int reverbLoadPreset(CReverb *unit, int preset)
{
    return unit ? unit->loadPreset(preset) : kReverbNoUnit;
}

// Each parameter's named setter and getter.
#define QUAVEX_REVERB_PARAM(Name, index)                                                                     \
    int reverbSet##Name(CReverb *unit, float value) { return unit ? unit->set(index, value) : kReverbNoUnit; } \
    float reverbGet##Name(CReverb *unit) { return unit ? unit->get(index) : float(kReverbNoUnit); }

QUAVEX_REVERB_PARAM(Wetness, kWetness)
QUAVEX_REVERB_PARAM(PreDelay, kPreDelay)
QUAVEX_REVERB_PARAM(BassBoost, kBassBoost)
QUAVEX_REVERB_PARAM(HighCut, kHighCut)
QUAVEX_REVERB_PARAM(LPAmount, kLPAmount)
QUAVEX_REVERB_PARAM(ReverbTime, kReverbTime)
QUAVEX_REVERB_PARAM(ERLRBalance, kBalance)
QUAVEX_REVERB_PARAM(ERGain, kERGain)
QUAVEX_REVERB_PARAM(LRGain, kLRGain)
QUAVEX_REVERB_PARAM(Liveness, kLiveness)
QUAVEX_REVERB_PARAM(Diffusion, kDiffusion)
QUAVEX_REVERB_PARAM(BuildUpSteepness, kSteepness)

#undef QUAVEX_REVERB_PARAM
