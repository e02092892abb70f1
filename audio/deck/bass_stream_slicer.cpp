// The deck's slicer and auto-loop lengths. The slicer lays a window of eight
// slices over the track from where it starts; holding slices loops from the
// first held slice's start to the last one's end, and the fixed slicer loops
// the whole window while no slice is held. The loop it makes is the deck's
// loop record, so the renderer wraps it like any other loop.

#include "audio/deck/bass_stream.h"

#include <algorithm>
#include <cmath>

namespace dj::audio {

namespace {

// One slice is an eighth of the window: a window of 4 beats has slices of half a beat.
constexpr int kSlicesPerWindow = 8;
constexpr double kSlicerMinimumBeats = 1.0;
constexpr double kSlicerMaximumBeats = 32.0;

// Start and length are in seconds. A start of -1 tells the views that no slicer is running.
AUDIOLoop slicerLoopInfo(double start, double length, double beats)
{
    AUDIOLoop info;
    info.start = start;
    info.length = length;
    info.beats = beats;
    return info;
}

} // namespace

// Auto-loop lengths -----------------------------------------------------------------------------

double BassStream::nearestAutoLoopLength(double beats)
{
    // Walk up the table while the distance does not grow: a tie moves on to the longer entry.
    size_t chosen = 0;
    // Stopping at the first growing distance is right only while kAutoLoopBeats ascends. With
    // neighbours 2 and 4, a length of 3 is equally far from both and ends at 4. Lengths beyond
    // either end get the first or last entry.
    for (size_t i = 1; i < kAutoLoopBeats.size(); ++i) {
        if (std::fabs(kAutoLoopBeats[i] - beats) > std::fabs(kAutoLoopBeats[chosen] - beats))
            break;
        chosen = i;
    }
    return kAutoLoopBeats[chosen];
}

void BassStream::setLoopLengthToNearestAutoValue()
{
    const double length = GetLoopLengthBeats();
    const double nearest = nearestAutoLoopLength(length);
    if (nearest != length)
        SetLoopLengthInBeats(nearest);
}

// The slicer ---------------------------------------------------------------------------------------

int BassStream::isSlicing()
{
    // The test is against -1 because 0 is a valid start, the first frame of the track.
    return m_slicer.read().start != -1;
}

void BassStream::reportSlicerLoop(double beats)
{
    // One read gives a start and end that belong together. The slicer's bounds span its first
    // slice, not the whole window, so the length reported is that of one slice.
    const LoopBounds slicer = m_slicer.read();
    report(AUDIO_SLICER_LOOP, QVariant::fromValue(slicerLoopInfo(double(slicer.start) / streamRate(),
                                                                 double(slicer.end - slicer.start) / streamRate(),
                                                                 beats)));
}

void BassStream::reportActiveSlices()
{
    AUDIOSlicer slicer;
    slicer.slices = m_activeSlices;
    report(AUDIO_SLICER, QVariant::fromValue(slicer));
}

void BassStream::loopSlicerWindow(qint64 frames)
{
    // The window is anchored at the slicer's start but written to the deck's own loop record;
    // m_slicer keeps the single slice from which later windows are measured. The renderer gets the
    // loop only after all its bounds are set.
    const qint64 start = m_slicer.read().start;
    const bool synced = m_snapSize > 0.0;
    LoopRegion &loop = loopRecord();
    loop.update([start, frames, synced](LoopBounds &bounds) {
        bounds.start = start;
        bounds.mapBeforeStart = true;
        bounds.end = start + frames;
        bounds.synced = synced;
        bounds.kind = LOOP_SLICER_REGION;
    });
    handLoopToRenderer(loop);
}

void BassStream::fitSlicerToLength(double length)
{
    // This general resize comes first, because the update below replaces its end with the end of
    // one slice.
    resizeLoopToBeats(m_slicer);
    const double beat = GetBeatIntervalInSeconds();
    const double rate = streamRate();
    const bool synced = m_snapSize > 0.0;
    m_slicer.update([&](LoopBounds &bounds) {
        // The end is worked out from the start held in the record, so the start must be set
        // before. At 44100 frames per second, 0.5 s per beat and a length of 4 beats, a slice is
        // 0.5 * 4 / 8 = 0.25 s, or 11025 frames.
        bounds.end = qint64(rate * (double(bounds.start) / rate + beat * length / kSlicesPerWindow));
        bounds.synced = synced;
    });
}

bool BassStream::toggleSlicer(double length, bool fixed)
{
    m_fixedSlicer = fixed;
    // A present loop outside 1 to 32 beats outweighs the request: on a half-beat loop, asking for
    // 8 starts at 1 beat. Otherwise the request is clamped, so 64 becomes 32, while zero or a
    // negative length passes unchanged and leads to the stop below.
    const double current = GetLoopLengthBeats();
    if (current < kSlicerMinimumBeats && length >= 0.0)
        length = kSlicerMinimumBeats;
    else if (current > kSlicerMaximumBeats)
        length = kSlicerMaximumBeats;
    else if (length > 0.0)
        length = std::clamp(length, kSlicerMinimumBeats, kSlicerMaximumBeats);
    if (!hasStream()) {
        report(AUDIO_SLICER_LOOP, QVariant::fromValue(slicerLoopInfo(-1.0, 0.0, 1.0)));
        return false;
    }
    const bool wasSlicing = isSlicing();
    // A stopped slicer starts and a running one is laid anew at a different length. Asking for the
    // same length again falls through to the end.
    if ((!wasSlicing || length != current) && length > 0.0) {
        // Only an ordinary loop is removed; once the slicer runs, the renderer's loop is the
        // slicer's own.
        if (rendererHasLoop() && !wasSlicing) {
            removeLoop(true);
            sendLoopInfo(0);
        }
        SetLoopLengthInBeats(length);
        report(AUDIO_LOOP_LENGTH, length);
        const qint64 position = getPositionFrames();
        m_slicer.update([position](LoopBounds &bounds) {
            bounds.start = position;
            bounds.mapBeforeStart = true;
        });
        // The start must already be stored, since the slice's end is counted from it.
        fitSlicerToLength(length);
        m_slicer.update([](LoopBounds &bounds) { bounds.kind = LOOP_SLICE_SELECTION; });
        if (fixed)
            loopSlicerWindow(qint64(streamRate() * GetBeatIntervalInSeconds() * length));
        if (m_trackTab != kSlicerTab)
            showTrackTab(kSlicerTab);
        reportSlicerLoop(length / kSlicesPerWindow);
        return true;
    }
    // The fixed slicer is not stopped by a repeated length but fitted again; resizeSlicer()
    // refuses a length outside 1 to 32 beats.
    if (fixed)
        return resizeSlicer(length);
    stopSlicer();
    return false;
}

void BassStream::stopSlicer()
{
    // The slicer stops, and its loop with it.
    m_slicer.clear();
    m_scratcherProxy.clearLoop();
    m_activeSlices.clear();
    loopRecord().clear();
    reportActiveSlices();
    report(AUDIO_SLICER_LOOP, QVariant::fromValue(slicerLoopInfo(-1.0, 0.0, 0.0)));
}

bool BassStream::resizeSlicer(double length)
{
    if (!isSlicing() || length < kSlicerMinimumBeats || length > kSlicerMaximumBeats)
        return false;
    report(AUDIO_LOOP_LENGTH, GetLoopLengthBeats());
    fitSlicerToLength(length);
    // Held slices keep the loop they made. With none held, the fixed slicer loops its window at
    // the new size and the other kind plays on without a loop.
    if (m_activeSlices.isEmpty()) {
        if (m_fixedSlicer) {
            const LoopBounds slicer = m_slicer.read();
            loopSlicerWindow(kSlicesPerWindow * (slicer.end - slicer.start));
        } else {
            m_scratcherProxy.clearLoop();
        }
    }
    reportSlicerLoop(length / kSlicesPerWindow);
    return true;
}

void BassStream::clearSlicer()
{
    if (!isSlicing())
        return;
    // Unlike stopSlicer(), this leaves the held slices and the deck's loop record as they are.
    m_scratcherProxy.clearLoop();
    m_slicer.clear();
    report(AUDIO_SLICER_LOOP, QVariant::fromValue(slicerLoopInfo(-1.0, 0.0, 1.0)));
}

void BassStream::advanceSlicerWindow()
{
    if (!isSlicing())
        return;
    const qint64 position = getPositionFrames();
    const bool synced = m_snapSize > 0.0;
    m_slicer.update([position, synced](LoopBounds &bounds) {
        // Example: a slice of 1000 frames makes a window of 8000. From start 0, position 20000 is
        // two whole windows on, so the start moves to 16000. An empty slice returns early, which
        // also avoids dividing by zero, and a position before the window's end changes nothing.
        const qint64 slice = bounds.end - bounds.start;
        const qint64 window = kSlicesPerWindow * slice;
        if (window <= 0 || position < bounds.start + window)
            return;
        // Whole windows forward, so the slices keep their places on the beat.
        bounds.start += window * ((position - bounds.start) / window);
        bounds.end = bounds.start + slice;
        bounds.synced = synced;
        bounds.kind = LOOP_SLICER_REGION;
        bounds.mapBeforeStart = true;
    });
}

bool BassStream::toggleSlice(bool add, int slice)
{
    bool result = false;
    if (hasStream() && slice > 0 && isSlicing()) {
        // The free slicer first moves its window to where the deck plays, so the slice is taken
        // from the present window. This must come before the window's start is read below.
        if (!m_fixedSlicer)
            advanceSlicerWindow();
        if (add) {
            // Each slice is listed once however often it is pressed; adding one already held still
            // returns true.
            if (!m_activeSlices.contains(slice))
                m_activeSlices.append(slice);
            result = true;
        } else {
            m_activeSlices.removeAll(slice);
        }
        const double rate = streamRate();
        const double loopBeats = GetLoopLengthBeats();
        const double beat = GetBeatIntervalInSeconds();
        const qint64 windowStart = m_slicer.read().start;
        if (!m_activeSlices.isEmpty()) {
            // Only the outermost slices count: holding 2 and 4 also loops 3.
            const auto [lowest, highest] = std::minmax_element(m_activeSlices.cbegin(), m_activeSlices.cend());
            const double sliceSeconds = beat * loopBeats / kSlicesPerWindow;
            // Slices count from 1. With slices of 0.25 s at 44100 frames per second, holding 2 and
            // 4 starts 11025 frames into the window and ends at 44100, the end of slice 4.
            const qint64 start = windowStart + qint64(rate * (*lowest - 1) * sliceSeconds);
            const qint64 end = windowStart + qint64(rate * *highest * sliceSeconds);
            const bool synced = m_snapSize > 0.0;
            LoopRegion &loop = loopRecord();
            loop.update([start, end, synced](LoopBounds &bounds) {
                bounds.start = start;
                bounds.mapBeforeStart = true;
                bounds.end = end;
                bounds.synced = synced;
                bounds.kind = LOOP_SLICE_SELECTION;
            });
            handLoopToRenderer(loop);
        } else if (m_fixedSlicer) {
            loopSlicerWindow(qint64(rate * beat * loopBeats));
        } else {
            // The last slice was let go: the loop goes from the renderer and from the deck's
            // record, while the slicer itself keeps running.
            m_scratcherProxy.clearLoop();
            loopRecord().clear();
        }
        if (isSlipMode())
            m_scratcherProxy.requestResync(false);
    }
    // The held slices are reported even when nothing was changed, so the views always show the
    // deck's own list.
    reportActiveSlices();
    return result;
}

bool BassStream::loopSliceAction(const control_value &value)
{
    const int slice = int(value.value);
    // A temporary control holds its slice only while pressed; any other control switches the slice
    // over at each action.
    const bool add = value.temporary ? value.pressed : !m_activeSlices.contains(slice);
    return toggleSlice(add, slice);
}

} // namespace dj::audio
