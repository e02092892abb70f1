/*
 * Synthesizes drum patterns sample by sample, draws random pattern settings, and feeds audio to a
 * callback in planar blocks. makeDrumPattern walks the beats and adds each hit to one mono signal,
 * which is clipped and copied to the channels at the end. The random numbers come from seeded
 * generators in a fixed order of calls, so a change in that order changes the audio or the
 * settings that a seed gives.
 */
#include "tests/support/rhythm_fixtures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace dj::test {

namespace {
class Mixer
{
public:
    // The length is rounded to whole frames: 30 seconds at 44100 Hz make 1323000. The rate member
    // is declared before the buffer because the buffer's size is computed from it.
    explicit Mixer(const DrumPattern &pattern)
        : m_rate(pattern.sampleRate), m_mono(size_t(std::lround(pattern.seconds * m_rate)))
    {
        m_random.seed(pattern.seed);
    }

    // A kick: a pitch drop from 150 Hz to 50 Hz with a short beater click.
    void kick(double at, float gain, double decay)
    {
        // The phase is summed frame by frame because the pitch changes; multiplying the current
        // frequency by the time would give a wrong sweep.
        double phase = 0.0;
        // The sound stops after two decay times, when the envelope is down to about 0.14.
        add(at, 2.0 * decay, [&](double t) {
            phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / m_rate;
            const double click = t < 0.002 ? 0.3 * noise() * (1.0 - t / 0.002) : 0.0;
            return gain * (std::sin(phase) * std::exp(-t / decay) + click);
        });
    }
    // A bass note: a low sine with a short rise, held for most of a half beat.
    void bass(double at, double length, double gain)
    {
        // The 5 ms rise avoids a click at the start; the envelope falls to about 0.37 by the end
        // of the note.
        add(at, length, [&](double t) {
            return gain * std::sin(2.0 * M_PI * 55.0 * t) * std::min(1.0, t / 0.005) * std::exp(-t / length);
        });
    }
    void snare(double at, double gain)
    {
        add(at, 0.2, [&](double t) {
            return gain * (0.4 * noise() * std::exp(-t / 0.05) +
                           0.25 * std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t / 0.08));
        });
    }
    // High-passed noise: a closed hat, or with a long decay a crash.
    void cymbal(double at, double decay, double gain)
    {
        // Subtracting the previous noise value weakens the low frequencies and leaves the bright
        // part.
        double previous = 0.0;
        // Five decay times bring the level below one percent: a hat with 0.012 lasts 60 ms, a
        // crash with 0.4 lasts 2 seconds.
        add(at, 5.0 * decay, [&](double t) {
            const double n = noise();
            const double v = gain * (n - previous) * std::exp(-t / decay);
            previous = n;
            return v;
        });
    }
    // Adds to every frame from the same generator as the hits, so it has to come after them to
    // leave their noise unchanged.
    void floor(float rms)
    {
        std::normal_distribution<double> gauss(0.0, rms);
        for (float &v : m_mono)
            v += float(gauss(m_random));
    }
    AudioBuffer render(int channels) const
    {
        AudioBuffer out{m_rate, channels, {}};
        out.samples.resize(int(m_mono.size()) * channels);
        // Overlapping hits may add up beyond full scale in the mono signal; they are clipped only
        // here.
        for (size_t f = 0; f < m_mono.size(); ++f)
            std::fill_n(out.samples.begin() + int(f) * channels, channels, std::clamp(m_mono[f], -1.0f, 1.0f));
        return out;
    }

private:
    double noise() { return std::uniform_real_distribution<double>(-1.0, 1.0)(m_random); }
    template<typename Sound>
    void add(double at, double length, Sound sound)
    {
        // Jitter can put a hit before time zero, which makes the start negative. Frames before the
        // buffer are skipped without calling the sound, and frames past its end are dropped.
        const int64_t start = std::llround(at * m_rate);
        const int64_t frames = std::llround(length * m_rate);
        for (int64_t i = 0; i < frames && start + i < int64_t(m_mono.size()); ++i) {
            if (start + i >= 0)
                m_mono[size_t(start + i)] += float(sound(double(i) / m_rate));
        }
    }

    int m_rate;
    std::vector<float> m_mono;
    std::mt19937 m_random;
};
} // namespace

AudioBuffer makeDrumPattern(const DrumPattern &pattern)
{
    Mixer mixer(pattern);
    // The jitter has its own numbers, so that the sounds stay those of the seed.
    std::mt19937 jitterRandom(pattern.seed ^ 0x5bd1e995u);
    std::uniform_real_distribution<double> jitter(-pattern.jitterSeconds, pattern.jitterSeconds);
    // Each call draws a new offset, so hits on the same beat shift independently; without jitter
    // nothing is drawn.
    const auto played = [&](double at) { return pattern.jitterSeconds > 0.0 ? at + jitter(jitterRandom) : at; };
    const double beat = 60.0 / pattern.bpm;
    // The time is computed from the beat number instead of being summed up, so rounding errors do
    // not grow over a long pattern.
    for (int b = 0; pattern.firstBeatSeconds + b * beat < pattern.seconds; ++b) {
        const double at = pattern.firstBeatSeconds + b * beat;
        const int inBar = b % 4;
        const bool downbeat = inBar == 0 && pattern.accentDownbeats;
        // The accent scales with the kick's level: the default 0.6 becomes 0.95, and 0.3 becomes
        // 0.475. The intro holds back the kick and the bass, while snare, hats and crash play on.
        if ((pattern.kickOnEveryBeat || inBar % 2 == 0) && b >= pattern.introBeats)
            mixer.kick(played(at), downbeat ? pattern.kickGain * (0.95f / 0.6f) : pattern.kickGain,
                       pattern.kickDecaySeconds);
        if (pattern.bassGain > 0.0f && b >= pattern.introBeats)
            mixer.bass(played(at + beat / 2.0), beat / 2.0, pattern.bassGain);
        if (pattern.snare && inBar % 2 == 1)
            mixer.snare(played(at), pattern.snareGain);
        if (downbeat)
            mixer.cymbal(played(at), 0.4, 0.25);
        for (int h = 0; h < pattern.hatsPerBeat; ++h) {
            const double spacing = beat / pattern.hatsPerBeat;
            // Only odd hats are delayed. At 120 BPM with two hats per beat the spacing is 0.25 s,
            // so a swing of 0.2 moves the second hat from 0.25 s to 0.3 s after the beat.
            mixer.cymbal(played(at + spacing * (h + (h % 2 ? pattern.swing : 0.0))), 0.012, pattern.hatGain);
        }
    }
    if (pattern.noiseRms > 0.0f)
        mixer.floor(pattern.noiseRms);
    return mixer.render(pattern.channels);
}

// Some draws happen only when an earlier chance succeeds, so adding, removing or moving one
// changes the fields after it and the patterns that follow from the same generator.
DrumPattern randomDrumPattern(std::mt19937 &random, double seconds)
{
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto chance = [&](double p) { return uniform(0.0, 1.0) < p; };
    DrumPattern p;
    const double region = uniform(0.0, 1.0);
    // Half of the draws use the whole range, a quarter the slow end and a quarter the fast end.
    p.bpm = region < 0.5 ? uniform(70.0, 180.0) : region < 0.75 ? uniform(70.0, 90.0) : uniform(160.0, 180.0);
    // Either a whole number or two decimals: 127.456 becomes 127 or 127.46.
    p.bpm = chance(0.5) ? std::round(p.bpm) : std::round(p.bpm * 100.0) / 100.0;
    p.firstBeatSeconds = uniform(0.0, 1.0);
    p.seconds = seconds;
    p.sampleRate = chance(0.5) ? 44100 : 48000;
    p.channels = chance(0.8) ? 2 : 1;
    p.kickOnEveryBeat = !chance(0.2);
    p.hatsPerBeat = chance(0.6) ? 2 : 4;
    p.swing = chance(1.0 / 3.0) ? uniform(0.1, 0.33) : 0.0;
    p.noiseRms = float(uniform(0.0, 0.02));
    p.accentDownbeats = chance(0.3);
    p.seed = quint32(random());
    p.jitterSeconds = chance(0.5) ? uniform(0.002, 0.008) : 0.0;
    // The cast cuts 2.0 to 5.0 down to 2, 3 or 4 bars, hence 8, 12 or 16 beats.
    p.introBeats = chance(0.5) ? 4 * int(uniform(2.0, 5.0)) : 0;
    p.kickGain = float(uniform(0.4, 0.9));
    p.kickDecaySeconds = uniform(0.05, 0.25);
    p.snareGain = float(uniform(0.5, 1.5));
    p.hatGain = float(uniform(0.08, 0.3));
    return p;
}

// The same channel buffers are refilled for each block, so the callback must copy what it wants to
// keep. blockFrames must be above zero, since it is the step of the loop.
int feedPlanar(const AudioBuffer &audio, int blockFrames,
               const std::function<int(const float *const *channels, int frames)> &process)
{
    std::vector<std::vector<float>> planar(size_t(audio.channels), std::vector<float>(size_t(blockFrames)));
    std::vector<const float *> pointers;
    for (const std::vector<float> &channel : planar)
        pointers.push_back(channel.data());
    const int total = audio.frames();
    for (int start = 0; start < total; start += blockFrames) {
        // The last block may be shorter: 1000 frames in blocks of 512 come as 512 and 488.
        const int frames = std::min(blockFrames, total - start);
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < audio.channels; ++c)
                planar[size_t(c)][size_t(f)] = audio.samples[(start + f) * audio.channels + c];
        }
        if (const int status = process(pointers.data(), frames))
            return status;
    }
    return 0;
}

} // namespace dj::test
