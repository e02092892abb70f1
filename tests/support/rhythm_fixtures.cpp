#include "tests/support/rhythm_fixtures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace dj::test {

namespace {
class Mixer
{
public:
    explicit Mixer(const DrumPattern &pattern)
        : m_rate(pattern.sampleRate), m_mono(size_t(std::lround(pattern.seconds * m_rate)))
    {
        m_random.seed(pattern.seed);
    }

    // A kick: a pitch drop from 150 Hz to 50 Hz with a short beater click.
    void kick(double at, float gain)
    {
        double phase = 0.0;
        add(at, 0.3, [&](double t) {
            phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / m_rate;
            const double click = t < 0.002 ? 0.3 * noise() * (1.0 - t / 0.002) : 0.0;
            return gain * (std::sin(phase) * std::exp(-t / 0.15) + click);
        });
    }
    void snare(double at)
    {
        add(at, 0.2, [&](double t) {
            return 0.4 * noise() * std::exp(-t / 0.05) + 0.25 * std::sin(2.0 * M_PI * 190.0 * t) * std::exp(-t / 0.08);
        });
    }
    // High-passed noise: a closed hat, or with a long decay a crash.
    void cymbal(double at, double decay, double gain)
    {
        double previous = 0.0;
        add(at, 5.0 * decay, [&](double t) {
            const double n = noise();
            const double v = gain * (n - previous) * std::exp(-t / decay);
            previous = n;
            return v;
        });
    }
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
        for (size_t f = 0; f < m_mono.size(); ++f)
            std::fill_n(out.samples.begin() + int(f) * channels, channels, std::clamp(m_mono[f], -1.0f, 1.0f));
        return out;
    }

private:
    double noise() { return std::uniform_real_distribution<double>(-1.0, 1.0)(m_random); }
    template<typename Sound>
    void add(double at, double length, Sound sound)
    {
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
    const double beat = 60.0 / pattern.bpm;
    for (int b = 0; pattern.firstBeatSeconds + b * beat < pattern.seconds; ++b) {
        const double at = pattern.firstBeatSeconds + b * beat;
        const int inBar = b % 4;
        const bool downbeat = inBar == 0 && pattern.accentDownbeats;
        if (pattern.kickOnEveryBeat || inBar % 2 == 0)
            mixer.kick(at, downbeat ? 0.95f : 0.6f);
        if (pattern.snare && inBar % 2 == 1)
            mixer.snare(at);
        if (downbeat)
            mixer.cymbal(at, 0.4, 0.25);
        for (int h = 0; h < pattern.hatsPerBeat; ++h) {
            const double spacing = beat / pattern.hatsPerBeat;
            mixer.cymbal(at + spacing * (h + (h % 2 ? pattern.swing : 0.0)), 0.012, 0.15);
        }
    }
    if (pattern.noiseRms > 0.0f)
        mixer.floor(pattern.noiseRms);
    return mixer.render(pattern.channels);
}

int feedPlanar(const AudioBuffer &audio, int blockFrames,
               const std::function<int(const float *const *channels, int frames)> &process)
{
    std::vector<std::vector<float>> planar(size_t(audio.channels), std::vector<float>(size_t(blockFrames)));
    std::vector<const float *> pointers;
    for (const std::vector<float> &channel : planar)
        pointers.push_back(channel.data());
    const int total = audio.frames();
    for (int start = 0; start < total; start += blockFrames) {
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
