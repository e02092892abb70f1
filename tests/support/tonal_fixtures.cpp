/*
 * Synthesises chords, scales and tone bursts as interleaved float audio, and hands buffers on in
 * planar blocks. makeChords and makeScale first allocate silence for a whole number of steps, then
 * add notes into it, so notes that sound together simply sum. Pitches are MIDI numbers built from
 * middle C, the tonic in semitones and a scale degree. Step positions are rounded from the start
 * of the buffer, which keeps notes and buffer length in agreement.
 */
#include "tests/support/tonal_fixtures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dj::test {

namespace {

constexpr int kMiddleC = 60;

// Degrees count from 0 and may pass the octave, but must not be negative: degree 8 in the first
// row gives 2 + 12 = 14 semitones. The value of `scale` picks the row, so the enum's order must
// match the table.
int scaleStep(Scale scale, int degree)
{
    static const int steps[3][7] = {{0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 8, 11}};
    return steps[int(scale)][degree % 7] + 12 * (degree / 7);
}

// Adds one note: four harmonics, each fainter and fading faster than the one
// below, with a short attack and release so that the note does not click.
void addNote(AudioBuffer &out, int midiPitch, int startFrame, int frames, const TonalOptions &options)
{
    // Pitch 69 is the A that concertA tunes; with 440 Hz, pitch 60 comes out at about 261.6 Hz.
    const double frequency = options.concertA * std::exp2((midiPitch - 69) / 12.0);
    const double rate = out.sampleRate;
    // Cuts the note at the buffer's end; a start beyond it gives a negative count, for which
    // nothing is written.
    frames = std::min(frames, out.frames() - startFrame);
    std::vector<double> note(std::max(0, frames), 0.0);
    // Harmonics stop short of half the sample rate, above which they would fold back as false
    // tones.
    for (int h = 1; h <= 4 && h * frequency < 0.45 * rate; ++h) {
        double level = std::pow(0.6, h - 1);
        // A factor per frame: over noteSeconds harmonic h falls to exp(-h / 2) of its start, about
        // 0.61 for the first and 0.14 for the fourth.
        const double fade = std::exp(-h / (2.0 * options.noteSeconds * rate));
        for (int f = 0; f < frames; ++f, level *= fade)
            note[f] += level * std::sin(2.0 * M_PI * h * frequency * f / rate);
    }
    const int edge = int(0.005 * rate);
    for (int f = 0; f < frames; ++f) {
        const double ramp = std::min({1.0, double(f) / edge, double(frames - f) / edge});
        const float sample = float(0.08 * ramp * note[f]);
        float *frame = out.samples.data() + (startFrame + f) * out.channels;
        for (int c = 0; c < out.channels; ++c)
            frame[c] += sample;
    }
}

// Adds one plucked bass note: eight harmonics falling as 1 / h, the whole
// note fading fast, with the same short attack and release as the others.
void addBassNote(AudioBuffer &out, int midiPitch, int startFrame, int frames, const TonalOptions &options)
{
    const double frequency = options.concertA * std::exp2((midiPitch - 69) / 12.0);
    const double rate = out.sampleRate;
    frames = std::min(frames, out.frames() - startFrame);
    const int edge = int(0.005 * rate);
    for (int f = 0; f < frames; ++f) {
        double v = 0.0;
        for (int h = 1; h <= 8 && h * frequency < 0.45 * rate; ++h)
            v += std::sin(2.0 * M_PI * h * frequency * f / rate) / h;
        const double ramp = std::min({1.0, double(f) / edge, double(frames - f) / edge});
        // The decay is tied to time, not to the note's length: after a quarter of a second about
        // 0.22 is left.
        const float sample = float(options.bassGain * ramp * std::exp(-6.0 * f / rate) * v);
        float *frame = out.samples.data() + (startFrame + f) * out.channels;
        for (int c = 0; c < out.channels; ++c)
            frame[c] += sample;
    }
}

AudioBuffer silence(const TonalOptions &options, int steps)
{
    AudioBuffer out{options.sampleRate, options.channels, {}};
    // Rounded just as in stepFrame, so the last step ends exactly at the end of the buffer.
    const int frames = int(std::lround(steps * options.noteSeconds * options.sampleRate));
    out.samples.fill(0.0f, frames * options.channels);
    return out;
}

int stepFrame(const TonalOptions &options, int step)
{
    // Rounding the absolute position keeps errors from adding up: at 11025 Hz and 0.5 s, steps
    // start at 0, 5513 and 11025, so the notes last 5513 and 5512 frames.
    return int(std::lround(step * options.noteSeconds * options.sampleRate));
}

} // namespace

AudioBuffer makeChords(int tonic, Scale scale, const QVector<int> &degrees, const TonalOptions &options)
{
    // Minor chords take the raised seventh whichever minor scale is asked for: degree 4 then gives
    // 7, 11, 14, a major chord on the fifth.
    const Scale chordScale = scale == Scale::Major ? Scale::Major : Scale::HarmonicMinor;
    AudioBuffer out = silence(options, degrees.size() * options.repeats);
    int step = 0;
    for (int r = 0; r < options.repeats; ++r) {
        for (int degree : degrees) {
            const int start = stepFrame(options, step);
            const int frames = stepFrame(options, step + 1) - start;
            const int root = kMiddleC + tonic + scaleStep(chordScale, degree);
            addNote(out, root - 12, start, frames, options);
            // Stacks thirds by taking every second degree: degree, degree + 2 and degree + 4.
            for (int third = 0; third < 3; ++third)
                addNote(out, kMiddleC + tonic + scaleStep(chordScale, degree + 2 * third), start, frames, options);
            if (options.bassGain > 0.0f) {
                // Four plucks per chord, two octaves below the root. The division drops fractions:
                // 5513 frames give plucks of 1378 at 0, 1378, 2756 and 4134.
                for (int n = 0; n < 4; ++n)
                    addBassNote(out, root - 24, start + n * frames / 4, frames / 4, options);
            }
            ++step;
        }
    }
    return out;
}

AudioBuffer makeScale(int tonic, Scale scale, const TonalOptions &options)
{
    QVector<int> degrees;
    for (int d = 0; d <= 7; ++d)
        degrees.append(d);
    for (int d = 6; d >= 0; --d)
        degrees.append(d);
    // Eight degrees up and seven down make 15 notes; the 16th step lets the last tonic sound twice
    // as long.
    const int stepsPerRun = degrees.size() + 1;
    AudioBuffer out = silence(options, stepsPerRun * options.repeats);
    for (int r = 0; r < options.repeats; ++r) {
        for (int i = 0; i < degrees.size(); ++i) {
            const int step = r * stepsPerRun + i;
            const int start = stepFrame(options, step);
            const int held = i + 1 == degrees.size() ? 2 : 1;
            const int frames = stepFrame(options, step + held) - start;
            addNote(out, kMiddleC + tonic + scaleStep(scale, degrees[i]), start, frames, options);
        }
    }
    return out;
}

AudioBuffer mixedWith(AudioBuffer base, const AudioBuffer &chords, float share)
{
    // Samples are paired by index, so both buffers need the same rate and channel count to line
    // up. Where base is longer, its tail keeps full level.
    const int overlap = std::min(base.samples.size(), chords.samples.size());
    for (int i = 0; i < overlap; ++i)
        base.samples[i] = (1.0f - share) * base.samples[i] + share * chords.samples[i];
    return base;
}

AudioBuffer makeToneBursts(double frequency, const QVector<ToneSegment> &segments, int sampleRate,
                           const QVector<float> &channelGains)
{
    AudioBuffer out{sampleRate, int(channelGains.size()), {}};
    int64_t frame = 0;
    for (const ToneSegment &segment : segments) {
        const int64_t end = frame + std::llround(segment.seconds * sampleRate);
        // The frame counter runs on across segments, so the sine keeps its phase and only the
        // amplitude changes at a boundary.
        for (; frame < end; ++frame) {
            const double v = segment.amplitude * std::sin(2.0 * M_PI * frequency * double(frame) / sampleRate);
            for (float gain : channelGains)
                out.samples.append(float(gain * v));
        }
    }
    return out;
}

void forEachPlanarBlock(const AudioBuffer &buffer, int blockFrames,
                        const std::function<void(const float *const *channels, int frames)> &fn)
{
    // The planes are reused for each block, so fn must copy what it wants to keep.
    std::vector<std::vector<float>> planes(buffer.channels, std::vector<float>(blockFrames));
    std::vector<const float *> pointers;
    for (const std::vector<float> &plane : planes)
        pointers.push_back(plane.data());
    for (int start = 0; start < buffer.frames(); start += blockFrames) {
        // The last block may be shorter: 1000 frames in blocks of 256 end with 232, and the
        // samples after those are left from the block before.
        const int frames = std::min(blockFrames, buffer.frames() - start);
        for (int c = 0; c < buffer.channels; ++c)
            for (int f = 0; f < frames; ++f)
                planes[c][f] = buffer.samples[(start + f) * buffer.channels + c];
        fn(pointers.data(), frames);
    }
}

} // namespace dj::test
