// The deck's DSPs on its mixer, its input mixer and the master output. They
// run on the audio threads: no allocation, blocking lock, log or signal.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "audio/engine/tempo_clock.h"
#include "common/time_profile.h"
#include "platform/runtime_assert.h"

#include <algorithm>
#include <cstring>

namespace dj::audio {

namespace {

// Each callback finds its deck through the user pointer. cueTapDSP leaves a copy of its block in
// m_monitorBuffer, and HeadphonesMonitorDSPMix blends that copy with its own block and pushes the
// result to m_monitorStream, so the tap has to run first. startWatchDSP triggers delayed starts
// and polls for armed ones, samplerBeatClockDSP feeds the sampler's step clock, and
// inputCaptureDSP diverts live input into the recording ring. Settings shared with other threads
// are read from atomics.
constexpr int kStereo = 2;
constexpr double kArmedStartLimitFrames = 65536.0;

} // namespace

void BassStream::cueTapDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *deck = static_cast<BassStream *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileCueMonitor);
    // A block longer than the copy keeps its first part; the monitor mix
    // gives the rest without the cue signal.
    const DWORD bytes = std::min<DWORD>(length, DWORD(deck->m_monitorBuffer.size() * sizeof(float)));
    std::memcpy(deck->m_monitorBuffer.data(), buffer, bytes);
    // Tells the mix how much of the buffer belongs to this block; samples beyond it are left from
    // earlier use and must not be heard.
    deck->m_monitorCopyBytes = bytes;
    profile.stop();
}

void BassStream::HeadphonesMonitorDSPMix(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *deck = static_cast<BassStream *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileCueMonitor);
    // The targets are read once, so one block works towards a single set of values while the steps
    // below run frame by frame.
    const float mixTarget = deck->m_headphoneMixTarget.load(std::memory_order_relaxed);
    const float volumeTarget = deck->m_headphoneVolumeTarget.load(std::memory_order_relaxed);
    const float fadeTarget = deck->m_fade.load(std::memory_order_relaxed);
    const float cue = deck->headphoneCue() ? 1.0f : 0.0f;
    const auto *block = static_cast<const float *>(buffer);
    float *copy = deck->m_monitorBuffer.data();
    // Counted in whole stereo frames; it must be at least one, because the loop below advances by
    // this much at most.
    const int capacity = int(deck->m_monitorBuffer.size()) / kStereo;
    const int frames = int(length / (sizeof(float) * kStereo));
    int tapped = int(deck->m_monitorCopyBytes / (sizeof(float) * kStereo));
    // The copy buffer takes the monitor's frames in parts of its size.
    for (int done = 0; done < frames;) {
        const int part = std::min(capacity, frames - done);
        for (int f = 0; f < part; ++f) {
            // Stepped once per frame, outside the channel loop, so left and right get the same
            // gains.
            const float mix = deck->m_monitorMix.step(mixTarget);
            const float volume = deck->m_monitorVolume.step(volumeTarget);
            const float fade = deck->m_monitorFade.step(fadeTarget);
            for (int c = 0; c < kStereo; ++c) {
                const int i = f * kStereo + c;
                const float x = block[size_t(done) * kStereo + size_t(i)];
                const float t = f < tapped ? copy[i] : 0.0f;
                // The buffer is both cue source and output, so the tapped sample is read before
                // its place is overwritten. The deck fade acts on the block but not on the cue:
                // with mix 0.25, cue on, and fade and volume at 1, the result is 0.25 of the block
                // plus 0.75 of the tap.
                copy[i] = (fade * x * mix + (1.0f - mix) * cue * t) * volume;
            }
        }
        // BASS returns -1 on failure; it is only counted here, as this thread may not log.
        if (BASS_StreamPutData(deck->m_monitorStream, copy, DWORD(part) * kStereo * sizeof(float)) == DWORD(-1))
            deck->m_monitorPushFailures.fetch_add(1, std::memory_order_relaxed);
        done += part;
        // After the first part the buffer holds mixed output instead of the tap, so later parts
        // must not read it as cue.
        tapped = 0;
    }
    profile.stop();
}

void BassStream::startWatchDSP(HDSP, DWORD, void *, DWORD length, void *user)
{
    auto *deck = static_cast<BassStream *>(user);
    if (countDownDelayedStart(deck->m_delayedStartFrames, masterBlockFrames(length, deck->m_masterChannelCount)))
        deck->play(true, true);
    // Checked on each block, so an armed start that isn't ready yet is simply tried again at the
    // next one.
    if (deck->m_armedStartMs.load(std::memory_order_acquire) >= 0)
        deck->completeArmedStart();
}

void BassStream::completeArmedStart()
{
    qint64 armedMs = m_armedStartMs.load(std::memory_order_acquire);
    BassCircularBuffer *ring = m_scratcherProxy.ring();
    Scratcher *renderer = m_scratcherProxy.renderer();
    if (armedMs < 0 || !QUAVEX_ASSERT(ring && renderer))
        return;
    const double ringRate = std::max(ring->sampleRate(), 1);
    const auto decodedMs = float(ring->isOpen() ? double(ring->framesBufferedAhead()) / ringRate * 1000.0 : 0.0);
    const double lengthMs = ring->isOpen() ? double(ring->lengthInFrames()) / ringRate * 1000.0 : 0.0;
    const double pipelineRate = std::max(renderer->renderState().sampleRate.load(std::memory_order_relaxed), 1);
    // Ready once decoding has reached the armed position, or the position lies at or past the
    // track's end, or enough is buffered anyway. That last limit keeps a far position from holding
    // up the start: at 44100 Hz, 65536 frames are about 1486 ms.
    const bool ready = decodedMs >= float(armedMs) || (lengthMs > 0.0 && double(armedMs) >= lengthMs)
                       || double(decodedMs) >= kArmedStartLimitFrames / pipelineRate * 1000.0;
    if (!ready)
        return;
    unsigned reports = ReportSoundcloud;
    // With a closed ring or outputs that aren't ready the renderer stays untouched, yet the report
    // is still posted without ReportStarted and the start is disarmed.
    if (ring->isOpen() && areOutputsReady()) {
        renderer->setRunTargetFromAudioThread(1.0);
        reports |= ReportStarted;
    }
    // Posted while still armed, so the engine thread still watches for it.
    postFromAudioThread(reports);
    // Disarms only if the value is still the one read at the top; a different position armed
    // meanwhile stays for a later block.
    m_armedStartMs.compare_exchange_strong(armedMs, -1, std::memory_order_acq_rel);
}

void BassStream::samplerBeatClockDSP(HDSP, DWORD, void *, DWORD length, void *user)
{
    auto *deck = static_cast<BassStream *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileSamplerBeatClock);
    SamplerStepClock::Block block;
    block.bytes = length;
    block.samplerDeck = deck->m_deckMode.load(std::memory_order_relaxed) == 1
                        && deck->m_samplersEnabled.load(std::memory_order_relaxed);
    block.slotPlays = deck->isAnySamplerSlotActive();
    block.bpm = deck->currentBPM();
    block.sampleRate = deck->m_outputSampleRate;
    const TempoClock *clock = deck->m_clock;
    // Without a clock this is false; otherwise an audible clock or an enabled link is enough.
    block.clockRuns = clock && (clock->isAudible() || clock->isLinkEnabled());
    block.sync = deck->m_sync.load(std::memory_order_relaxed);
    deck->m_samplerStepClock.advance(block);
    profile.stop();
}

void BassStream::inputCaptureDSP(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    // Installed only while decks record directly: the live input reaches the
    // deck mixer only through the replay of the deck's recording.
    auto *deck = static_cast<BassStream *>(user);
    common::ProfileSlot profile;
    profile.start(common::ProfileInputCapture);
    RecordingCircularBuffer *ring = deck->m_recordingRing.get();
    if (ring && ring->isRecording())
        ring->pushBlock(buffer, length);
    // Silenced whether or not the ring is recording, and only after the push, which needs the
    // samples intact.
    std::memset(buffer, 0, length);
    profile.stop();
}

} // namespace dj::audio
