#pragma once

#include "common/analyze_request.h"
#include "common/engine_types.h"

#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace dj::analysis {
class BarTracker;
class KeyDetector;
class LoudnessMeter;
class TempoTracker;
} // namespace dj::analysis

namespace dj::audio {

class CircularByteBuffer;
class WaveformOverview;

// A tempo with its integer neighbour when that lies within 0.1 % of it
// (127.9 gives 128, 127.8 stays).
double snapTempo(double bpm);
// The key number of a tonic counted from C (0..11) in a mode (1 minor):
// 0..11 the major keys from A, 12..23 the minor ones; -1 without a tonic.
int keyIndex(int tonic, int mode);
// The beats of a list of beats and half beats: every second entry, starting
// with the parity of referenceIndex (0 when it is negative).
QVector<BeatRecord> keepBeats(const QVector<BeatRecord> &entries, int referenceIndex);
// The tempo result of an analysis that measured nothing: bpm -1, no beats.
AUDIOBPMResults emptyTempoResults(const QString &path);

// The measurements one analysis makes of a track, fed its decoded audio in
// order, block by block, in one pass: the requested kits (tempo, key, bars,
// loudness), the waveform overview and the per-frame deviations of the
// danceability. Nothing of the audio is kept beyond the current block; what
// grows with the track are small per-hop features only.
class TrackMeasurements
{
public:
    static constexpr int kBlockFrames = 4096;

    struct Format
    {
        int sampleRate = 44100;
        int channels = 2;
        int64_t totalFrames = 0; // the stream's reported length
    };

    TrackMeasurements(const QSet<int> &kinds, const Format &format);
    ~TrackMeasurements();
    TrackMeasurements(const TrackMeasurements &) = delete;
    TrackMeasurements &operator=(const TrackMeasurements &) = delete;

    // Makes the per-channel blocks and the requested kits (the tempo kit with
    // its hint when above 0, reading its results in tempoMode); false when
    // one of them cannot be made.
    bool create(float tempoHint, int tempoMode);

    // Measures at most kBlockFrames interleaved frames; a shorter block is the
    // last. False when the tempo or bar kit failed: reading must stop.
    bool addBlock(const float *interleaved, int frames);
    // Whether a kit reported an error while measuring.
    bool failed() const { return m_failed; }

    // 0 without ANALYZE_ENERGY.
    double danceability() const;
    // Programme loudness in LUFS (logged with its range); -10 without ANALYZE_GAIN.
    float loudness() const;
    // Ends the input and reads tempo, beat grid, time signature and bars.
    AUDIOBPMResults tempoResults(const QString &path, bool overwrite);
    AUDIOKeyResults keyResults(const QString &path, bool overwrite) const;
    // The 8,192-byte overview; zeros without ANALYZE_WAVEFORM.
    QByteArray waveform() const;

private:
    struct AlignedFree
    {
        void operator()(float *p) const { std::free(p); }
    };

    void addDeviations(const float *interleaved, int frames);
    void splitChannels(const float *interleaved, int frames);
    bool feedKits(int frames);
    void readTempo(AUDIOBPMResults &results, bool overwrite) const;
    void readBars(AUDIOBPMResults &results, const QString &path) const;

    const QSet<int> m_kinds;
    const Format m_format;
    int m_tempoMode = 1;
    bool m_failed = false;
    std::unique_ptr<float, AlignedFree> m_blocks; // one 256-byte aligned block per channel
    std::vector<const float *> m_channelBlocks;
    std::unique_ptr<analysis::TempoTracker> m_tempo;
    std::unique_ptr<analysis::KeyDetector> m_key;
    std::unique_ptr<analysis::BarTracker> m_bars;
    std::unique_ptr<analysis::LoudnessMeter> m_loudness;
    std::unique_ptr<WaveformOverview> m_overview;
    // Danceability: channel 0 through a ring, cut into 10 ms frames.
    std::unique_ptr<CircularByteBuffer> m_ring;
    std::vector<float> m_mono;
    std::vector<float> m_frame;
    QVector<double> m_deviations;
};

} // namespace dj::audio
