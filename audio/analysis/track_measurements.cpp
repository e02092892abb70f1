/*
 * Turns a track's decoded audio into tempo, beats, bars, key, loudness, waveform and danceability
 * figures in one pass. create() builds an analyser for each requested kind, and a null pointer
 * later stands for a kind that was not asked for. addBlock() then hands each block to the ring and
 * the overview in interleaved form, and to the kits as one aligned block per channel. The reading
 * methods come after the last block. tempoResults() ends the input of the tempo and bar kits, so
 * no block may follow it.
 */
#include "audio/analysis/track_measurements.h"

#include "audio/engine/circular_byte_buffer.h"
#include "audio/analysis/danceability.h"
#include "audio/engine/engine_helpers.h"
#include "audio/analysis/waveform_overview.h"
#include "platform/analysis/bar_tracker.h"
#include "platform/analysis/key_detector.h"
#include "platform/analysis/loudness_meter.h"
#include "platform/analysis/tempo_tracker.h"
#include "platform/runtime_assert.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dj::audio {

namespace {

constexpr int kBlockAlignment = 256;
constexpr int kRingBytes = 32768;
constexpr int kMaxBeatsPerBar = 8;
constexpr int kFirstBarCue = 1000;
constexpr int kBarCueType = 4;
// Samples closer to zero than this reach the kits as zero.
constexpr float kDenormalFloor = 1e-6f;

} // namespace

double snapTempo(double bpm)
{
    const double rounded = std::floor(bpm + 0.5);
    return rounded > bpm - 0.001 * bpm && rounded < bpm + 0.001 * bpm ? rounded : bpm;
}

// The shift by 3 moves A (9) to 0 and C (0) to 3. Minor adds 12, so A minor is 12 and C minor 15.
// A mode other than 1 counts as major.
int keyIndex(int tonic, int mode)
{
    if (tonic < 0 || tonic > 11)
        return -1;
    return (tonic + 3) % 12 + (mode == 1 ? 12 : 0);
}

// Taking the parity of referenceIndex keeps the reference entry itself: with 5 the loop starts at
// 1 and keeps 1, 3, 5 and so on. An empty list gives an empty result.
QVector<BeatRecord> keepBeats(const QVector<BeatRecord> &entries, int referenceIndex)
{
    QVector<BeatRecord> beats;
    beats.reserve(entries.size() / 2 + 1);
    for (int i = referenceIndex < 0 ? 0 : referenceIndex % 2; i < entries.size(); i += 2)
        beats.append(entries.at(i));
    return beats;
}

// The starting point of tempoResults(): bpm stays at -1 unless readTempo() finds a tempo above 0.
AUDIOBPMResults emptyTempoResults(const QString &path)
{
    AUDIOBPMResults results;
    results.bpm = -1.0;
    results.path = path;
    return results;
}

TrackMeasurements::TrackMeasurements(const QSet<int> &kinds, const Format &format)
    : m_kinds(kinds), m_format(format)
{
}

TrackMeasurements::~TrackMeasurements() = default;

// Checks each kit's status right after making it and stops at the first failure. The kits made so
// far stay owned by their pointers and go with the object.
bool TrackMeasurements::create(float tempoHint, int tempoMode)
{
    const float rate = float(m_format.sampleRate);
    const int channels = m_format.channels;
    m_tempoMode = tempoMode;
    if (m_kinds.contains(ANALYZE_BPM)) {
        m_tempo = std::make_unique<analysis::TempoTracker>(rate, channels);
        if (m_tempo->status() != analysis::KIT_OK)
            return false;
        if (tempoHint > 0.0f)
            m_tempo->setTempoHint(tempoHint);
    }
    if (m_kinds.contains(ANALYZE_KEY)) {
        m_key = std::make_unique<analysis::KeyDetector>(rate, channels);
        if (m_key->status() != analysis::KIT_OK)
            return false;
    }
    if (m_kinds.contains(ANALYZE_BARS)) {
        m_bars = std::make_unique<analysis::BarTracker>(rate, channels);
        if (m_bars->status() != analysis::KIT_OK)
            return false;
    }
    // aligned_alloc wants a size that is a multiple of the alignment. One channel takes 4096 × 4 =
    // 16384 bytes, 64 times 256, so every channel's block starts on a boundary too.
    const size_t blockBytes = size_t(kBlockFrames) * sizeof(float);
    m_blocks.reset(static_cast<float *>(std::aligned_alloc(kBlockAlignment, size_t(channels) * blockBytes)));
    if (!m_blocks) {
        qDebug() << "could not alloc memory at line" << 579;
        return false;
    }
    std::memset(m_blocks.get(), 0, size_t(channels) * blockBytes);
    // The kits take an array of channel pointers. They point into m_blocks, which is allocated
    // once here, so they stay valid while the object lives.
    for (int c = 0; c < channels; ++c)
        m_channelBlocks.push_back(m_blocks.get() + size_t(c) * kBlockFrames);
    if (m_kinds.contains(ANALYZE_GAIN)) {
        m_loudness = std::make_unique<analysis::LoudnessMeter>(m_format.sampleRate, channels, m_format.totalFrames,
                                                               kBlockFrames);
        if (m_loudness->status() != analysis::KIT_OK)
            return false;
    }
    if (m_kinds.contains(ANALYZE_WAVEFORM))
        m_overview = std::make_unique<WaveformOverview>(m_format.totalFrames, m_format.sampleRate, channels);
    // One hundredth of the rate: 441 frames at 44100 Hz. A rate below 100 gives 0; then no ring is
    // made and danceability() returns 0.
    const int frameLength = int(m_format.sampleRate * 0.01);
    if (m_kinds.contains(ANALYZE_ENERGY) && frameLength > 0) {
        // The ring must hold an unfinished frame plus one whole block. At 44100 Hz that is (441 +
        // 4096) × 4 = 18148 bytes, so the minimum of 32768 applies.
        m_ring = std::make_unique<CircularByteBuffer>(
            uint32_t(std::max<size_t>(kRingBytes, size_t(frameLength + kBlockFrames) * sizeof(float))));
        m_mono.resize(kBlockFrames);
        m_frame.resize(size_t(frameLength));
    }
    return true;
}

bool TrackMeasurements::addBlock(const float *interleaved, int frames)
{
    // m_mono and the channel blocks hold kBlockFrames samples each, so a count outside the range
    // is clamped before anything is copied.
    if (!QUAVEX_ASSERT(frames >= 0 && frames <= kBlockFrames))
        frames = std::clamp(frames, 0, kBlockFrames);
    if (m_ring)
        addDeviations(interleaved, frames);
    if (m_overview)
        m_overview->addFrames(interleaved, frames);
    // The kits read the channel blocks, so the split has to come before feedKits().
    splitChannels(interleaved, frames);
    return feedKits(frames);
}

// Frames do not line up with blocks; the ring carries the rest over. At 44100 Hz the first 4096
// samples give nine frames of 441 and leave 127 for the next block. A rest shorter than a frame at
// the end of the track is not measured.
void TrackMeasurements::addDeviations(const float *interleaved, int frames)
{
    const int channels = m_format.channels;
    for (int f = 0; f < frames; ++f)
        m_mono[size_t(f)] = interleaved[size_t(f) * size_t(channels)];
    m_ring->write(m_mono.data(), uint32_t(frames) * sizeof(float));
    const uint32_t frameBytes = uint32_t(m_frame.size() * sizeof(float));
    while (m_ring->bytesAvailable() >= frameBytes) {
        m_ring->read(m_frame.data(), frameBytes);
        m_deviations.append(frameDeviation(m_frame.data(), int(m_frame.size())));
    }
}

void TrackMeasurements::splitChannels(const float *interleaved, int frames)
{
    const int channels = m_format.channels;
    for (int c = 0; c < channels; ++c) {
        float *block = m_blocks.get() + size_t(c) * kBlockFrames;
        for (int f = 0; f < frames; ++f) {
            const float v = interleaved[size_t(f) * size_t(channels) + size_t(c)];
            block[f] = std::fabs(v) < kDenormalFloor ? 0.0f : v;
        }
        // Clears what a longer block before this one left behind the new samples.
        std::fill(block + frames, block + kBlockFrames, 0.0f);
    }
}

// A tempo or bar error stops the reading at once, and the kits after it miss this block. A key
// error only sets m_failed and lets the other measurements go on.
bool TrackMeasurements::feedKits(int frames)
{
    const float *const *blocks = m_channelBlocks.data();
    if (m_loudness)
        m_loudness->process(blocks, frames);
    if (m_tempo && m_tempo->process(blocks, frames) != analysis::KIT_OK) {
        m_failed = true;
        return false;
    }
    if (m_bars && m_bars->process(blocks, frames) != analysis::KIT_OK) {
        m_failed = true;
        return false;
    }
    // An empty block does not reach the key kit, while the other kits are called with 0 frames as
    // well.
    if (m_key && frames > 0) {
        const int status = m_key->process(blocks, frames);
        if (status != analysis::KIT_OK) {
            m_failed = true;
            qDebug() << "Error: key analysis error" << status;
        }
    }
    return true;
}

double TrackMeasurements::danceability() const
{
    // The qualified name reaches the free function; the bare name would find this method.
    return m_ring ? audio::danceability(m_deviations) : 0.0;
}

float TrackMeasurements::loudness() const
{
    if (!m_loudness)
        return -10.0f;
    const float loudness = m_loudness->programmeLoudness();
    float minimum = 0.0f;
    float maximum = 0.0f;
    // minimum and maximum are filled by this call. They and the range go to the log only.
    const float range = m_loudness->loudnessRange(minimum, maximum);
    qDebug() << "Programme loudness:" << loudness << "Loudness range:" << range;
    qDebug() << "Min loudness:" << minimum << "Max range:" << maximum;
    return loudness;
}

// Both inputs are ended before anything is computed. The tempo is computed before the bars are
// read, because readBars() takes its beat grid from the tempo kit.
AUDIOBPMResults TrackMeasurements::tempoResults(const QString &path, bool overwrite)
{
    AUDIOBPMResults results = emptyTempoResults(path);
    if (m_tempo)
        m_tempo->finishInput();
    if (m_bars)
        m_bars->finishInput();
    if (m_tempo && m_tempo->computeResults() == analysis::KIT_OK)
        readTempo(results, overwrite);
    if (m_bars)
        readBars(results, path);
    return results;
}

void TrackMeasurements::readTempo(AUDIOBPMResults &results, bool overwrite) const
{
    qDebug() << "Calc. Overall Tempo (dynamic):" << m_tempo->tempo(analysis::TempoTracker::Dynamic);
    qDebug() << "Calc. Overall Tempo (straight):" << m_tempo->tempo(analysis::TempoTracker::Straight);
    const double measured = m_tempo->tempo(m_tempoMode);
    // Written as a negation so that NaN is turned away along with 0 and negative values; results
    // then keeps its bpm of -1.
    if (!(measured > 0.0))
        return;
    const double bpm = snapTempo(measured);
    qDebug() << "Final Tempo:" << bpm;
    const int count = m_tempo->beatCount(m_tempoMode);
    qDebug() << count << "beats detected";
    QVector<BeatRecord> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const analysis::TempoBeat beat = m_tempo->beat(i, m_tempoMode);
        // A frame number becomes seconds: frame 22050 at 44100 Hz is 0.5.
        entries.append({double(beat.frame) / m_format.sampleRate, double(beat.value), beat.value2});
    }
    results.timeSignature = m_tempo->timeSignature(m_tempoMode);
    qDebug() << "Time Signature:" << results.timeSignature;
    results.referenceIndex = m_tempo->referenceIndex(m_tempoMode);
    results.overwrite = overwrite;
    // referenceIndex keeps counting in the full list, not in the kept beats: entry 5 is beat 2
    // here.
    results.beats = keepBeats(entries, results.referenceIndex);
    if (!results.beats.isEmpty())
        results.firstBeat = results.beats.first().position;
    // Snapping comes before folding, so the 0.1 % tolerance applies to the tempo as measured.
    results.bpm = foldBpmIntoRange(bpm);
}

// With a tempo kit the bars follow its grid, and a failure to fill that grid ends the reading.
// Without one the bar kit gets no grid.
void TrackMeasurements::readBars(AUDIOBPMResults &results, const QString &path) const
{
    int status;
    analysis::TempoGrid grid;
    if (m_tempo) {
        status = m_tempo->fillTempoResult(grid, m_tempoMode);
        if (status == analysis::KIT_OK)
            status = m_bars->setTempo(&grid, true, kMaxBeatsPerBar);
    } else {
        status = m_bars->setTempo(nullptr, false, kMaxBeatsPerBar);
    }
    std::vector<analysis::BarMarker> bars;
    // On failure the bar list stays empty, and the tempo fields already read are kept.
    if (status != analysis::KIT_OK || m_bars->result(bars) != analysis::KIT_OK)
        return;
    results.bars.reserve(int(bars.size()));
    for (size_t i = 0; i < bars.size(); ++i) {
        AudioCue cue;
        cue.path = path;
        // Bars number their cues from 1000 in time order, so the third bar gets 1002.
        cue.number = kFirstBarCue + int(i);
        cue.position = double(bars[i].time);
        cue.frames = qint64(double(m_format.sampleRate) * cue.position);
        cue.name = QString::number(bars[i].label);
        cue.type = kBarCueType;
        results.bars.append(cue);
    }
}

// Without the key kit only path and overwrite are set; the other fields keep their defaults.
AUDIOKeyResults TrackMeasurements::keyResults(const QString &path, bool overwrite) const
{
    AUDIOKeyResults results;
    results.path = path;
    results.overwrite = overwrite ? 1 : 0;
    if (!m_key)
        return results;
    const analysis::KeyResult key = m_key->result();
    qDebug() << "Final key name" << key.name << "Freq in Hz:" << key.tuning;
    results.key = keyIndex(key.tonic, key.mode);
    results.keyValue = key.value;
    results.tuning = key.tuning;
    return results;
}

QByteArray TrackMeasurements::waveform() const
{
    return m_overview ? m_overview->bytes() : QByteArray(WaveformOverview::kBytes, '\0');
}

} // namespace dj::audio
