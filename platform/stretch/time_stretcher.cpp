#include "platform/stretch/time_stretcher.h"

#include "platform/runtime_assert.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace dj::platform {

namespace {

using RubberBand::RubberBandStretcher;

constexpr int kMaxChannels = 8;
constexpr int kMaxFramesPerCall = 4096;
constexpr int kSegmentCapacity = 64;
// Rubber Band 3.1.2's R3 engine reads past its analysis buffers when stretch
// × pitch falls to about 0.11 (seen under valgrind and as a crash under
// ThreadSanitizer), so the Finer quality refuses anything below this.
constexpr double kFinerLowestCombined = 0.125;

// Rubber Band's messages (window sizes it had to make, short reads) would be
// I/O on the audio thread; the adapter avoids their causes and drops the rest.
class SilentLogger : public RubberBandStretcher::Logger
{
public:
    void log(const char *) override {}
    void log(const char *, double) override {}
    void log(const char *, double, double) override {}
};

// Our buffers scale with the rate as Rubber Band's windows do.
int rateMultiple(int sampleRate)
{
    return sampleRate > 100000 ? 4 : sampleRate > 50000 ? 2 : 1;
}

} // namespace

int TimeStretcher::rubberBandOptions(Quality quality)
{
    // Channels together keep the stereo image. R3's high-consistency pitch
    // lets the pitch move through 1 without a jump; R2 keeps its default
    // there, as its high-consistency mode detunes by about 3 cents.
    const RubberBandStretcher::Options common = RubberBandStretcher::OptionProcessRealTime
                                                | RubberBandStretcher::OptionThreadingNever
                                                | RubberBandStretcher::OptionChannelsTogether;
    if (quality == Quality::Finer)
        return common | RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
    return common | RubberBandStretcher::OptionEngineFaster;
}

std::unique_ptr<TimeStretcher> TimeStretcher::create(int channels, int sampleRate, Quality quality,
                                                     double lowestCombinedFactor)
{
    if (channels < 1 || channels > kMaxChannels || sampleRate < 8000 || sampleRate > 384000
        || !(lowestCombinedFactor > 0.0 && lowestCombinedFactor <= 1.0))
        return nullptr;
    std::unique_ptr<TimeStretcher> stretcher(new TimeStretcher(channels, sampleRate, quality, lowestCombinedFactor));
    if (!stretcher->build())
        return nullptr;
    return stretcher;
}

TimeStretcher::TimeStretcher(int channels, int sampleRate, Quality quality, double lowestCombinedFactor)
    : m_channels(channels),
      m_sampleRate(sampleRate),
      m_quality(quality),
      m_lowestCombined(quality == Quality::Finer ? std::max(lowestCombinedFactor, kFinerLowestCombined)
                                                 : lowestCombinedFactor),
      m_maxFrames(kMaxFramesPerCall),
      m_stepFrames(256 * rateMultiple(sampleRate)),
      m_crossfadeFrames(256 * rateMultiple(sampleRate)),
      m_outCapacity(65536 * rateMultiple(sampleRate)),
      m_historyFrames(32768 * rateMultiple(sampleRate))
{
}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::build()
{
    try {
        m_pending.assign(size_t(m_channels) * m_maxFrames, 0.0f);
        m_history.assign(size_t(m_channels) * m_historyFrames, 0.0f);
        m_retrievedCapacity = 8192;
        m_retrieved.assign(size_t(m_channels) * m_retrievedCapacity, 0.0f);
        m_out.assign(size_t(m_channels) * m_outCapacity, 0.0f);
        m_outPositions.assign(size_t(m_outCapacity), 0.0);
        m_zeros.assign(size_t(m_maxFrames), 0.0f);
        m_inPlanes.assign(size_t(m_channels), nullptr);
        m_outPlanes.assign(size_t(m_channels), nullptr);
        m_segments.assign(kSegmentCapacity, Segment{0.0, 1.0, true});
        m_rubberBand = std::make_unique<RubberBandStretcher>(size_t(m_sampleRate), size_t(m_channels),
                                                             std::make_shared<SilentLogger>(),
                                                             rubberBandOptions(m_quality), 1.0, 1.0);
        m_rubberBand->setMaxProcessSize(size_t(m_maxFrames));
        warmUp();
        m_extraDelay = measureExtraDelay();
    } catch (const std::exception &) {
        return false;
    }
    reset();
    return true;
}

// Runs Rubber Band through the corners of the factor range once, so that its
// windows, resampler buffers and output ring reach their largest sizes here
// rather than on the audio thread.
void TimeStretcher::warmUp()
{
    for (int i = 0; i < m_maxFrames; ++i) {
        const float v = float(std::sin(i * 0.05) * 0.3 + std::sin(i * 0.71) * 0.2);
        for (int c = 0; c < m_channels; ++c)
            m_pending[size_t(c) * m_maxFrames + i] = v;
    }
    for (int c = 0; c < m_channels; ++c) {
        m_inPlanes[c] = m_pending.data() + size_t(c) * m_maxFrames;
        m_outPlanes[c] = m_retrieved.data() + size_t(c) * m_retrievedCapacity;
    }
    const double stretches[] = {kMinStretch, 0.3, 1.0, 3.0, kMaxStretch};
    const double pitches[] = {kMinPitch, 0.5, 1.0, rubberBandPitch(1.0), 2.0, kMaxPitch};
    for (const double stretch : stretches) {
        for (const double pitch : pitches) {
            if (stretch * pitch < m_lowestCombined)
                continue;
            m_rubberBand->setTimeRatio(stretch);
            m_rubberBand->setPitchScale(pitch);
            for (int block = 0; block < 2; ++block) {
                m_rubberBand->process(m_inPlanes.data(), size_t(m_maxFrames), false);
                for (int available; (available = m_rubberBand->available()) > 0;)
                    m_rubberBand->retrieve(m_outPlanes.data(), size_t(std::min(available, m_retrievedCapacity)));
            }
        }
    }
    m_rubberBand->reset();
    m_rubberBand->setTimeRatio(1.0);
    m_rubberBand->setPitchScale(rubberBandPitch(1.0));
}

// Rubber Band's output lags the start delay it reports by a few dozen frames
// once it stretches or resamples (about 62 frames for R2, 126 for R3 at
// 44.1 kHz). A tone burst at a common tempo change measures the lag once;
// the start trim takes it off, so that every output frame plays the source
// frame its position says (decks in sync depend on this to the millisecond).
double TimeStretcher::measureExtraDelay()
{
    constexpr double kTempo = 1.05;
    const int burstAt = m_sampleRate / 4;
    const int length = burstAt + m_sampleRate / 4;
    const int burst = m_sampleRate / 20;
    std::vector<float> input(size_t(length), 0.0f);
    for (int i = 0; i < burst; ++i)
        input[size_t(burstAt + i)] = 0.9f * float(std::exp(-3.0 * i / burst) * std::sin(2.0 * M_PI * 1000.0 * i / m_sampleRate));
    const auto firstAbove = [](const std::vector<float> &frames, float level) {
        const auto found = std::find_if(frames.begin(), frames.end(), [level](float v) { return std::fabs(v) > level; });
        return found == frames.end() ? -1 : int(found - frames.begin());
    };
    const float level = 0.2f;
    const int inputOnset = firstAbove(input, level);

    reset();
    setFactors(1.0 / kTempo, kTempo);
    const auto channels = size_t(m_channels);
    std::vector<std::vector<float>> outPlanes(channels);
    std::vector<const float *> in(channels);
    std::vector<float *> out(channels);
    for (int c = 0; c < m_channels; ++c) {
        outPlanes[size_t(c)].resize(size_t(m_outCapacity));
        out[size_t(c)] = outPlanes[size_t(c)].data();
    }
    std::vector<float> output;
    for (int read = 0; read < length;) {
        const int frames = std::min(framesNeeded(), length - read);
        for (int c = 0; c < m_channels; ++c)
            in[size_t(c)] = input.data() + read;
        const int made = processSingle(in.data(), frames, out.data(), m_outCapacity);
        output.insert(output.end(), outPlanes[0].begin(), outPlanes[0].begin() + made);
        read += frames;
    }
    const int outputOnset = firstAbove(output, level);
    reset();
    setFactors(1.0, 1.0);
    if (inputOnset < 0 || outputOnset < 0)
        return 0.0;
    // Output frame k stands for source frame k / stretch.
    return std::clamp(outputOnset * kTempo - inputOnset, 0.0, double(m_sampleRate) / 100.0);
}

double TimeStretcher::rubberBandPitch(double pitch) const
{
    // R2 switches its resampler on and off as the pitch leaves and reaches 1,
    // which jumps audibly: a pitch a hair from 1 keeps it running throughout.
    return m_quality == Quality::Faster && pitch == 1.0 ? 1.0 + 1e-9 : pitch;
}

int TimeStretcher::setFactors(double stretch, double pitch)
{
    if (!(stretch >= kMinStretch && stretch <= kMaxStretch) || !(pitch >= kMinPitch && pitch <= kMaxPitch)
        || stretch * pitch < m_lowestCombined)
        return kRefused;
    if (stretch != m_stretch)
        m_rubberBand->setTimeRatio(stretch);
    if (pitch != m_pitch)
        m_rubberBand->setPitchScale(rubberBandPitch(pitch));
    m_stretch = stretch;
    m_pitch = pitch;
    return kAccepted;
}

void TimeStretcher::reset()
{
    m_rubberBand->reset();
    m_pendingFrames = 0;
    m_pendingOffset = 0;
    m_outStart = 0;
    m_outEnd = 0;
    m_segmentHead = 0;
    m_segmentCount = 0;
    m_padded = false;
    m_flushed = false;
    m_tailDone = false;
    m_startDropLeft = 0;
    m_fed = 0;
    m_consumed = 0;
    m_position = 0.0;
    m_handedPosition = 0.0;
    m_unityIndex = 0;
    m_unityGain = atUnity() ? 1.0f : 0.0f;
}

int TimeStretcher::framesNeeded() const
{
    if (m_flushed)
        return 0;
    long required = long(m_rubberBand->getSamplesRequired()) - (m_pendingFrames - m_pendingOffset);
    if (!m_padded)
        required -= long(m_rubberBand->getPreferredStartPad());
    const long steps = (required + m_stepFrames - 1) / m_stepFrames;
    return int(std::clamp<long>(steps * m_stepFrames, m_stepFrames, m_maxFrames));
}

int TimeStretcher::processSingle(const float *const *input, int frames, float *const *output, int capacity)
{
    feed(input, frames);
    runSteps();
    return fetch(output, capacity);
}

void TimeStretcher::feed(const float *const *input, int frames)
{
    if (!QUAVEX_ASSERT(!m_flushed) || !QUAVEX_ASSERT(frames >= 0 && frames <= m_maxFrames))
        return;
    runSteps();
    for (int c = 0; c < m_channels; ++c)
        std::memcpy(m_pending.data() + size_t(c) * m_maxFrames, input[c], sizeof(float) * size_t(frames));
    m_pendingFrames = frames;
    m_pendingOffset = 0;
    m_fed += frames;
}

int TimeStretcher::pendingSteps() const
{
    return (m_pendingFrames - m_pendingOffset + m_stepFrames - 1) / m_stepFrames;
}

void TimeStretcher::step()
{
    const int frames = std::min(m_stepFrames, m_pendingFrames - m_pendingOffset);
    if (frames <= 0)
        return;
    for (int c = 0; c < m_channels; ++c)
        m_inPlanes[c] = m_pending.data() + size_t(c) * m_maxFrames + m_pendingOffset;
    m_pendingOffset += frames;
    processChunk(m_inPlanes.data(), frames);
}

void TimeStretcher::runSteps()
{
    while (pendingSteps() > 0)
        step();
}

void TimeStretcher::processChunk(const float *const *input, int frames)
{
    if (!m_padded)
        padStart();
    m_rubberBand->process(input, size_t(frames), false);
    const int mask = m_historyFrames - 1;
    for (int c = 0; c < m_channels; ++c) {
        float *ring = m_history.data() + size_t(c) * m_historyFrames;
        for (int i = 0; i < frames; ++i)
            ring[(m_consumed + i) & mask] = input[c][i];
    }
    m_consumed += frames;
    pushSegment(frames * m_stretch, atUnity());
    drain(false);
}

// Rubber Band's real-time mode wants silence before the first frame and as
// much output trimmed to keep input and output aligned.
void TimeStretcher::padStart()
{
    const float *planes[kMaxChannels];
    for (int c = 0; c < m_channels; ++c)
        planes[c] = m_zeros.data();
    for (long left = long(m_rubberBand->getPreferredStartPad()); left > 0;) {
        const long piece = std::min<long>(left, m_maxFrames);
        m_rubberBand->process(planes, size_t(piece), false);
        left -= piece;
    }
    m_startDropLeft = int64_t(m_rubberBand->getStartDelay()) + std::llround(m_extraDelay * m_stretch);
    m_unityGain = atUnity() ? 1.0f : 0.0f;
    m_padded = true;
}

void TimeStretcher::pushSegment(double outFrames, bool unity)
{
    if (m_segmentCount > 0) {
        Segment &last = m_segments[(m_segmentHead + m_segmentCount - 1) % kSegmentCapacity];
        if (last.stretch == m_stretch && last.unity == unity) {
            last.outFrames += outFrames;
            return;
        }
        if (m_segmentCount == kSegmentCapacity) {
            // Full: the newest two share one stretch that keeps their input total.
            const double input = last.outFrames / last.stretch + outFrames / m_stretch;
            last.outFrames += outFrames;
            last.stretch = last.outFrames / input;
            last.unity = false;
            return;
        }
    }
    m_segments[(m_segmentHead + m_segmentCount) % kSegmentCapacity] = Segment{outFrames, m_stretch, unity};
    ++m_segmentCount;
}

void TimeStretcher::compactOutput()
{
    if (m_outStart == 0)
        return;
    const int frames = m_outEnd - m_outStart;
    for (int c = 0; c < m_channels; ++c) {
        float *plane = m_out.data() + size_t(c) * m_outCapacity;
        std::memmove(plane, plane + m_outStart, sizeof(float) * size_t(frames));
    }
    std::memmove(m_outPositions.data(), m_outPositions.data() + m_outStart, sizeof(double) * size_t(frames));
    m_outStart = 0;
    m_outEnd = frames;
}

// Takes what Rubber Band made into the output store, as much as fits.
void TimeStretcher::drain(bool tail)
{
    for (int c = 0; c < m_channels; ++c)
        m_outPlanes[c] = m_retrieved.data() + size_t(c) * m_retrievedCapacity;
    while (!(tail && m_tailDone)) {
        if (m_outEnd == m_outCapacity)
            compactOutput();
        const int available = m_rubberBand->available();
        const int frames = std::min({available, m_outCapacity - m_outEnd, m_retrievedCapacity});
        if (frames <= 0)
            break;
        m_rubberBand->retrieve(m_outPlanes.data(), size_t(frames));
        shapeFrames(frames, tail);
    }
}

// Trims the start delay, keeps Rubber Band's frames or replaces them with the
// input itself at unity (crossfading between the two), and notes the input
// position each frame stands for.
void TimeStretcher::shapeFrames(int frames, bool tail)
{
    const int mask = m_historyFrames - 1;
    const float fadeStep = 1.0f / float(m_crossfadeFrames);
    for (int i = 0; i < frames; ++i) {
        if (m_startDropLeft > 0) {
            --m_startDropLeft;
            continue;
        }
        if (tail && m_position >= double(m_consumed)) {
            m_tailDone = true;
            return;
        }
        Segment *segment = m_segmentCount > 0 ? &m_segments[m_segmentHead] : nullptr;
        const bool unity = segment ? segment->unity : atUnity();
        const double stretch = segment ? segment->stretch : m_stretch;

        if (unity) {
            // Entering unity, the delay line starts where the output stands;
            // from then on each frame is (becoming) the input frame it plays.
            if (m_unityGain == 0.0f)
                m_unityIndex = std::max<int64_t>(std::llround(m_position), m_consumed - m_historyFrames + 1);
            m_position = double(m_unityIndex);
        }
        m_unityGain = unity ? std::min(1.0f, m_unityGain + fadeStep) : std::max(0.0f, m_unityGain - fadeStep);
        const float gain = m_unityGain;
        const bool haveInput = m_unityIndex >= 0 && m_unityIndex < m_consumed
                               && m_unityIndex > m_consumed - m_historyFrames;
        for (int c = 0; c < m_channels; ++c) {
            const float stretched = m_retrieved[size_t(c) * m_retrievedCapacity + i];
            const float direct =
                haveInput ? m_history[size_t(c) * m_historyFrames + (m_unityIndex & mask)] : stretched;
            m_out[size_t(c) * m_outCapacity + m_outEnd] =
                gain >= 1.0f ? direct : stretched * (1.0f - gain) + direct * gain;
        }
        m_outPositions[m_outEnd] = m_position;
        ++m_outEnd;
        if (gain > 0.0f)
            ++m_unityIndex;
        m_position += unity ? 1.0 : 1.0 / stretch;

        if (segment && (segment->outFrames -= 1.0) <= 0.0) {
            const double carry = segment->outFrames;
            m_segmentHead = (m_segmentHead + 1) % kSegmentCapacity;
            if (--m_segmentCount > 0)
                m_segments[m_segmentHead].outFrames += carry;
        }
    }
}

// With the store empty: takes what Rubber Band still holds back for want of
// room and, after a flush, pushes the tail out with silence (Rubber Band's
// real-time mode keeps its last window otherwise).
void TimeStretcher::refill()
{
    drain(m_flushed);
    if (!m_flushed)
        return;
    const float *planes[kMaxChannels];
    for (int c = 0; c < m_channels; ++c)
        planes[c] = m_zeros.data();
    for (int pushed = 0; !m_tailDone && m_outEnd == m_outStart; pushed += m_stepFrames) {
        if (pushed >= m_historyFrames) {
            m_tailDone = true; // more silence than any window holds: nothing is left
            break;
        }
        m_rubberBand->process(planes, size_t(m_stepFrames), false);
        pushSegment(m_stepFrames * m_stretch, atUnity());
        drain(true);
    }
}

int TimeStretcher::handOut(float *const *output, int capacity)
{
    int written = 0;
    while (written < capacity) {
        const int frames = std::min(capacity - written, m_outEnd - m_outStart);
        if (frames > 0) {
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(output[c] + written, m_out.data() + size_t(c) * m_outCapacity + m_outStart,
                            sizeof(float) * size_t(frames));
            m_outStart += frames;
            written += frames;
        }
        if (written == capacity)
            break;
        const int before = m_outEnd;
        refill();
        if (m_outEnd == before)
            break;
    }
    m_handedPosition = m_outStart < m_outEnd ? m_outPositions[m_outStart] : m_position;
    return written;
}

int TimeStretcher::fetch(float *const *output, int capacity)
{
    if (!QUAVEX_ASSERT(capacity >= 0))
        return 0;
    return handOut(output, capacity);
}

int TimeStretcher::flush(float *const *output, int capacity)
{
    if (!QUAVEX_ASSERT(capacity >= 0))
        return 0;
    if (!m_flushed) {
        runSteps();
        m_flushed = true;
    }
    if (!m_padded)
        return 0; // nothing was ever fed
    return handOut(output, capacity);
}

int TimeStretcher::latency() const
{
    return int(std::max<int64_t>(0, std::llround(double(m_fed) - m_handedPosition)));
}

} // namespace dj::platform
