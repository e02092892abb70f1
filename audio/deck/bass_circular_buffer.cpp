/*
 * Plays a track or a growing recording from memory: a decoder thread fills a sliding window of
 * pages and separate blocks around cue points, and reads copy from them, giving silence where
 * nothing is decoded yet. Each read moves the read position, shifts the window when needed and
 * wakes the decoder, which serves the cue requests and refills pages nearest the reader first. The
 * two sides share the window start, read position and requests as atomics. Opening goes through
 * close() and reset(), and clearing the stop flag is what admits readers; close() turns them away
 * before it ends the thread and drops the source.
 */
#include "audio/deck/bass_circular_buffer.h"

#include "audio/engine/engine_helpers.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/six_point_interpolator.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

namespace dj::audio {

namespace {

const QString kSourceFile = QStringLiteral("audio/basscircularbuffer");
constexpr int kFrameBytes = GuardedFrames::kChannels * int(sizeof(float));
constexpr long kRecordingWaitNs = 50 * 1000 * 1000;
// Cue blocks are published with their frame count in GuardedFrames' 20 bits.
constexpr int kMaxCueBlockLength = 262144;

void silence(float *dst, qint64 frames)
{
    std::memset(dst, 0, size_t(frames) * kFrameBytes);
}

// Widens `frames` mono samples at the start of buf to stereo, in place.
void widenMono(float *buf, int frames)
{
    // Runs from the end because the output overlaps the input. Samples a, b, c go to places 4-5,
    // 2-3 and 0-1; running forward, a would overwrite b at place 1 before b was read. The buffer
    // needs room for twice `frames` floats.
    for (int i = frames - 1; i >= 0; --i) {
        const float sample = buf[i];
        buf[2 * i] = sample;
        buf[2 * i + 1] = sample;
    }
}

auto copyTo(float *dst)
{
    // Each call writes at dst itself, so it suits reads that hand over their frames in one piece.
    return [dst](const float *src, int frames) { std::memcpy(dst, src, size_t(frames) * kFrameBytes); };
}

} // namespace

// Counts a reader in for as long as it lives and remembers whether the ring was open. The count
// rises before the flag is read, and close() does the reverse, so either the reader sees the stop
// or close() sees the reader and waits. A caller that finds it inactive must leave without
// touching the source.
class BassCircularBuffer::ReaderScope
{
public:
    explicit ReaderScope(const BassCircularBuffer &ring)
        : m_ring(ring)
    {
        // Paired with close(): it sets the stop flag, then waits for the count.
        m_ring.m_readers.fetch_add(1, std::memory_order_seq_cst);
        m_active = !m_ring.m_stop.load(std::memory_order_seq_cst);
    }
    // Release order lets close(), once it reads zero, free the source after all that this reader
    // did.
    ~ReaderScope() { m_ring.m_readers.fetch_sub(1, std::memory_order_release); }
    ReaderScope(const ReaderScope &) = delete;
    ReaderScope &operator=(const ReaderScope &) = delete;

    bool active() const { return m_active; }

private:
    const BassCircularBuffer &m_ring;
    bool m_active = false;
};

BassCircularBuffer::BassCircularBuffer(QObject *parent)
    : QThread(parent)
    , m_pages{GuardedFrames(int(kPageFrames)), GuardedFrames(int(kPageFrames)), GuardedFrames(int(kPageFrames)),
              GuardedFrames(int(kPageFrames))}
    , m_decodeScratch(new float[size_t(kPageFrames) * GuardedFrames::kChannels]) // the decoder's target, left unset
    // The reserve holds at most the window: the rest of one page and three more.
    , m_reserve(uint32_t(kWindowFrames * kFrameBytes))
{
    sem_init(&m_wakeUp, 0, 0);
    reset();
}

BassCircularBuffer::~BassCircularBuffer()
{
    // The decoder sleeps on the semaphore, so its thread must have ended before the semaphore is
    // destroyed.
    close();
    sem_destroy(&m_wakeUp);
}

// Needs a ring without readers and without a running decoder, as path, source and reserve are
// cleared with no lock; that is why both open paths call close() first. The cue block length is
// not touched and carries over to the next track.
void BassCircularBuffer::reset()
{
    m_path.clear();
    m_source = TrackSource();
    m_recorder = nullptr;
    m_errorText.clear();
    m_lengthFrames.store(0, std::memory_order_relaxed);
    m_sampleRate.store(44100, std::memory_order_relaxed);
    m_channels.store(0, std::memory_order_relaxed);
    m_readPos.store(0, std::memory_order_relaxed);
    m_windowStart.store(0, std::memory_order_relaxed);
    for (GuardedFrames &page : m_pages)
        page.withdraw();
    for (CueBlock &block : m_cueBlocks) {
        std::lock_guard<std::mutex> lock(block.filling);
        block.requestedStart.store(kFreeBlock, std::memory_order_relaxed);
        block.frames.withdraw();
    }
    m_nextCueBlock = 0;
    m_fileErrorSent = false;
    m_reserve.clear();
    m_ramp.reset();
    m_requestedRampState.store(-1, std::memory_order_relaxed);
}

bool BassCircularBuffer::open(const QString &path, bool loadIntoMemory)
{
    return open(TrackSource::make(path, loadIntoMemory));
}

bool BassCircularBuffer::open(TrackSource source)
{
    close();
    reset();
    m_path = source.path();
    // A source that did not open leaves the stop flag set by close(), so reads return 0 while the
    // error text stays available.
    if (!source.valid()) {
        m_errorText = source.errorText();
        return false;
    }
    m_source = std::move(source);
    m_lengthFrames.store(m_source.lengthFrames(), std::memory_order_relaxed);
    m_sampleRate.store(m_source.sampleRate(), std::memory_order_relaxed);
    m_channels.store(m_source.channels(), std::memory_order_relaxed);
    // Opens the gate of the reads: everything above is theirs to see.
    m_stop.store(false, std::memory_order_seq_cst);
    // Set before the thread starts; done afterwards, it could overwrite the false that run()
    // stores at its end.
    m_decoding.store(true, std::memory_order_relaxed);
    start(QThread::HighestPriority);
    return true;
}

void BassCircularBuffer::openRecording(const QString &name, RecordingCircularBuffer *recorder, int sampleRate)
{
    close();
    reset();
    // Without a recorder the ring stays closed. The recorder is only borrowed: releaseSource()
    // drops the pointer and deletes nothing.
    if (!QUAVEX_ASSERT(recorder))
        return;
    m_path = name;
    m_recorder = recorder;
    m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_channels.store(2, std::memory_order_relaxed);
    m_stop.store(false, std::memory_order_seq_cst);
    m_decoding.store(true, std::memory_order_relaxed);
    start(QThread::HighestPriority);
}

// The order matters: the flag turns new readers away, the spin waits for those already inside,
// then the thread is ended, and only then is the source dropped. A caller holding a ReaderScope
// would wait for its own count forever.
void BassCircularBuffer::close()
{
    m_stop.store(true, std::memory_order_seq_cst);
    while (m_readers.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    while (isRunning()) {
        // Posts directly, because wake() would skip the post while an earlier wake is still
        // pending.
        sem_post(&m_wakeUp);
        wait(100);
    }
    if (!QUAVEX_ASSERT(!m_decoding.load(std::memory_order_acquire)))
        return;
    releaseSource();
    m_path.clear();
    m_lengthFrames.store(0, std::memory_order_relaxed);
}

void BassCircularBuffer::releaseSource()
{
    m_source = TrackSource();
    m_recorder = nullptr;
}

void BassCircularBuffer::wake()
{
    // Many misses in a row cost one post: the flag stays set until run() clears it at the start of
    // its next pass.
    if (!m_wakePending.exchange(true, std::memory_order_acq_rel))
        sem_post(&m_wakeUp);
}

qint64 BassCircularBuffer::sourceLength() const
{
    // A recording's length grows between calls, so code that needs one consistent value takes it
    // once, as readActive() does.
    return m_recorder ? m_recorder->writtenBytes() / kFrameBytes : m_lengthFrames.load(std::memory_order_relaxed);
}

qint64 BassCircularBuffer::lengthInFrames() const
{
    const ReaderScope scope(*this);
    return scope.active() ? sourceLength() : 0;
}

// Reads ---------------------------------------------------------------------

int BassCircularBuffer::readFrames(float *dst, int count)
{
    const ReaderScope scope(*this);
    return scope.active() ? readActive(dst, count) : 0;
}

// Fills dst piece by piece, each piece from whatever holds its first frame, until count is
// reached. The result is therefore count with silence included, not the number of track frames; 0
// means nothing was asked or a check failed. The caller must hold an active ReaderScope.
int BassCircularBuffer::readActive(float *dst, int count)
{
    if (!QUAVEX_ASSERT(count >= 0))
        return 0;
    const qint64 length = sourceLength();
    const qint64 start = m_readPos.load(std::memory_order_relaxed);
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    if (!QUAVEX_ASSERT(windowStart >= 0))
        return 0;
    bool fromCue = false;
    int firstPage = -1;
    int lastPage = -1;
    for (int done = 0; done < count;) {
        const qint64 position = start + done;
        bool cue = false;
        bool page = false;
        done += readSegment(dst + qint64(done) * GuardedFrames::kChannels, position, count - done, length,
                            windowStart, cue, page);
        fromCue = fromCue || cue;
        if (page) {
            const int index = int((position - windowStart) / kPageFrames);
            firstPage = firstPage < 0 ? index : firstPage;
            lastPage = index;
        }
    }
    // The reader stops at the end of the track; before it, it moves on.
    qint64 next = start + count;
    // With a length of 1000, a read of 20 from 990 leaves the position at 1000, not 1010. A
    // position already past the end, say 1005, stays there instead of being pulled back.
    if (next > length)
        next = std::max(start, length);
    m_readPos.store(next, std::memory_order_relaxed);
    // Frames from a cue block say nothing about where the reader stands in the window, so the
    // window is placed from the read position instead.
    if (fromCue) {
        updateWindow();
    } else if (firstPage >= 0) {
        // Forward play keeps the reader in the window's last two pages,
        // backward play in its first two.
        if (firstPage == 0 && windowStart > 0)
            retreatWindow();
        if (firstPage == kPages - 1 || lastPage == kPages - 1)
            advanceWindow();
    }
    // Catches the reads that set neither flag, those served by the recorder or as silence, and any
    // position the steps above left outside the window.
    const qint64 p = std::max<qint64>(next, 0);
    const qint64 w = m_windowStart.load(std::memory_order_relaxed);
    if (p < w || p >= w + kWindowFrames)
        updateWindow();
    return count;
}

// Serves one stretch from the first place that has it: silence outside the track, a cue block, the
// recorder's recent audio, then a page. For a count above zero it returns at least 1, which is
// what ends the loop in readActive().
int BassCircularBuffer::readSegment(float *dst, qint64 position, int count, qint64 length, qint64 windowStart,
                                    bool &fromCue, bool &fromPage)
{
    if (position < 0) {
        // From position -3 with 10 frames wanted, this gives 3 silent frames and the next call
        // begins at 0.
        const int n = int(std::min<qint64>(count, -position));
        silence(dst, n);
        return n;
    }
    if (position >= length) {
        silence(dst, count);
        return count;
    }
    const int wanted = int(std::min<qint64>(count, length - position));
    for (const CueBlock &block : m_cueBlocks) {
        const int n = block.frames.read(position, wanted, copyTo(dst));
        if (n > 0) {
            fromCue = true;
            return n;
        }
    }
    if (m_recorder) {
        const qint64 bytes = m_recorder->readRecent(dst, position * kFrameBytes, qint64(wanted) * kFrameBytes);
        // Less than one whole frame counts as no answer; returning 0 here would keep the caller
        // looping on the same position.
        if (bytes >= kFrameBytes)
            return int(bytes / kFrameBytes);
    }
    if (position < windowStart || position >= windowStart + kWindowFrames) {
        silence(dst, wanted);
        wake();
        return wanted;
    }
    fromPage = true;
    // If pages had 1000 frames and the window began at 2000, position 3010 would lie in the page
    // at 3000, and a wish for 1500 frames would be cut to the 990 left in it. The rest comes with
    // the next segment.
    const qint64 pageStart = position - (position - windowStart) % kPageFrames;
    const int span = int(std::min<qint64>(wanted, pageStart + kPageFrames - position));
    const int n = pageSlot(pageStart).read(position, span, copyTo(dst));
    if (n > 0)
        return n;
    // Not decoded yet: silence, never what the slot held for another page.
    silence(dst, span);
    wake();
    return span;
}

const GuardedFrames &BassCircularBuffer::pageSlot(qint64 pageStart) const
{
    // Pages keep their slot while the window slides. With four slots, pages 5 to 8 sit in slots 1,
    // 2, 3 and 0; one step forward needs page 9, which takes slot 1 from page 5, and nothing else
    // moves.
    return m_pages[size_t(pageStart / kPageFrames % kPages)];
}

bool BassCircularBuffer::readFrameAt(float *out, double position)
{
    const ReaderScope scope(*this);
    if (!scope.active())
        return false;
    // Reads six frames with the nearest one third. Position 100.3 reads 98 to 103 with x = 0.3;
    // position 100.7 reads 99 to 104 with x = -0.3, so x stays within half a frame. The read
    // position moves along and ends six frames after the first.
    const double nearest = std::floor(position + 0.5);
    setReadPosition(qint64(nearest) - 2);
    float frames[6 * GuardedFrames::kChannels];
    if (readActive(frames, 6) == 0)
        return false;
    const float x = float(position - nearest);
    for (int c = 0; c < GuardedFrames::kChannels; ++c)
        out[c] = interpolate6(frames + c, x, GuardedFrames::kChannels);
    return true;
}

bool BassCircularBuffer::seekTo(qint64 position, bool keepReserve)
{
    const ReaderScope scope(*this);
    if (!scope.active())
        return false;
    // The reserve is copied from the old position, so this must come before the position changes.
    if (keepReserve)
        this->keepReserve();
    setReadPosition(position);
    return true;
}

void BassCircularBuffer::keepReserve()
{
    qint64 position = m_readPos.load(std::memory_order_relaxed);
    const qint64 length = sourceLength();
    // A reserve not yet used up is left as it is, so a second seek does not append audio from
    // another place to it.
    if (m_reserve.bytesAvailable() != 0 || position < 0 || position >= length)
        return;
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    const qint64 end = std::min(length, windowStart + kWindowFrames);
    // Whole decoded stretches only, up to the first frame not decoded.
    while (position >= windowStart && position < end) {
        const qint64 pageStart = position - (position - windowStart) % kPageFrames;
        const int wanted = int(std::min(end, pageStart + kPageFrames) - position);
        const int n = pageSlot(pageStart).read(position, wanted, [this](const float *src, int frames) {
            m_reserve.write(src, uint32_t(frames) * kFrameBytes);
        });
        position += n;
        if (n < wanted)
            break;
    }
}

int BassCircularBuffer::readReserve(float *dst, int count)
{
    const ReaderScope scope(*this);
    if (!scope.active() || !QUAVEX_ASSERT(count >= 0))
        return 0;
    // Unlike readFrames(), this gives fewer frames when the reserve runs out and does not pad with
    // silence.
    return int(m_reserve.read(dst, uint32_t(count) * kFrameBytes) / kFrameBytes);
}

bool BassCircularBuffer::hasReserve() const
{
    const ReaderScope scope(*this);
    return scope.active() && m_reserve.bytesAvailable() > 0;
}

void BassCircularBuffer::clearReserve()
{
    const ReaderScope scope(*this);
    if (scope.active())
        m_reserve.clear();
}

qint64 BassCircularBuffer::framesBufferedAhead() const
{
    const ReaderScope scope(*this);
    if (!scope.active())
        return 0;
    const qint64 length = sourceLength();
    const qint64 start = m_readPos.load(std::memory_order_relaxed);
    if (start >= length)
        return 0;
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    // Follows the decoded pages from the reader to the first gap; cue blocks do not count. The
    // lead-in before the track counts as buffered: from -100 with pages decoded up to 5000, the
    // result is 5100.
    qint64 position = std::max<qint64>(start, 0);
    while (position < length && position >= windowStart && position < windowStart + kWindowFrames) {
        const qint64 end = pageSlot(position - (position - windowStart) % kPageFrames).endIfCovers(position);
        if (end < 0)
            break;
        position = end;
    }
    return std::min(position, length) - start;
}

// The braking ramp -----------------------------------------------------------

qint64 BassCircularBuffer::RampReader::readFrames(float *dst, qint64 count)
{
    // Takes no ReaderScope itself, so it may only run inside one, such as the one readRamped()
    // holds.
    return m_ring.readActive(dst, int(count));
}

int BassCircularBuffer::readRamped(float *dst, int count, bool starting)
{
    const ReaderScope scope(*this);
    if (!scope.active())
        return 0;
    // Takes a request left by requestRampState() exactly once: -1 is none, 0 stop, 1 run. Of
    // several requests made between two reads, only the last one counts.
    const int requested = m_requestedRampState.exchange(-1, std::memory_order_acquire);
    if (requested >= 0)
        m_ramp.setRampState(requested != 0);
    return int(m_ramp.readRamped(dst, count, starting));
}

void BassCircularBuffer::setRampState(bool running)
{
    m_ramp.setRampState(running);
}

void BassCircularBuffer::requestRampState(bool running)
{
    m_requestedRampState.store(running ? 1 : 0, std::memory_order_release);
}

bool BassCircularBuffer::isRamping(bool starting) const
{
    return m_ramp.isRamping(starting);
}

double BassCircularBuffer::averageRampSpeed(qint64 frames, bool starting) const
{
    return m_ramp.averageRampSpeed(frames, starting);
}

// The window ------------------------------------------------------------------

void BassCircularBuffer::setReadPosition(qint64 position)
{
    m_readPos.store(position, std::memory_order_relaxed);
    updateWindow();
}

// Moves the window so that it holds the read position. With the window at page 3 and the reader on
// page 5 it advances once, to page 4, which keeps one page behind the reader. With the window at 5
// and the reader on 3 it retreats twice. A jump of a whole window or more starts it afresh at the
// reader's page.
void BassCircularBuffer::updateWindow()
{
    const qint64 p = std::max<qint64>(m_readPos.load(std::memory_order_relaxed), 0);
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    if (std::abs(p - windowStart) >= kWindowFrames) {
        m_windowStart.store(p / kPageFrames * kPageFrames, std::memory_order_release);
        wake();
        return;
    }
    qint64 pages = p / kPageFrames - windowStart / kPageFrames;
    for (; pages >= 2; --pages)
        advanceWindow();
    for (; pages < 0; ++pages)
        retreatWindow();
}

void BassCircularBuffer::advanceWindow()
{
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    // Stops once the last page begins at or after the end. With four pages of 1000 frames and a
    // length of 3500, the window goes from 0 to 1000 and no further; a growing recording lets it
    // move on later.
    if (windowStart + (kPages - 1) * kPageFrames >= sourceLength())
        return;
    m_windowStart.store(windowStart + kPageFrames, std::memory_order_release);
    wake();
}

void BassCircularBuffer::retreatWindow()
{
    const qint64 windowStart = m_windowStart.load(std::memory_order_relaxed);
    // Keeps the window start from going negative, which readActive() checks for.
    if (windowStart <= 0)
        return;
    m_windowStart.store(windowStart - kPageFrames, std::memory_order_release);
    wake();
}

// Cue blocks --------------------------------------------------------------------

void BassCircularBuffer::setCueBlockLength(int frames)
{
    // The length is that of one side of the cue, so a block holds twice as many frames.
    if (!QUAVEX_ASSERT(frames >= 0 && frames <= kMaxCueBlockLength))
        return;
    m_cueBlockFrames.store(2 * frames, std::memory_order_relaxed);
    for (CueBlock &block : m_cueBlocks) {
        // The decoder holds this lock while it reads into a block, so the storage cannot be
        // resized under it.
        std::lock_guard<std::mutex> lock(block.filling);
        if (block.frames.capacity() != 2 * frames)
            block.frames.resize(2 * frames);
    }
    // Blocks without capacity are passed over by the decoder; requests waiting for storage get
    // their turn now.
    wake();
}

bool BassCircularBuffer::requestCueBlock(qint64 position, int index)
{
    if (index < 0 || index >= kCueBlocks)
        return false;
    // The cue sits in the middle of its block. With blocks of 2000 frames, a cue at 5000 starts
    // its block at 4000, while one at 300 starts it at 0. Asking again for the same start returns
    // false and wakes nobody.
    const qint64 start = std::max<qint64>(0, position - m_cueBlockFrames.load(std::memory_order_relaxed) / 2);
    if (m_cueBlocks[size_t(index)].requestedStart.exchange(start, std::memory_order_release) == start)
        return false;
    wake();
    return true;
}

bool BassCircularBuffer::cueBlockReady(int index) const
{
    if (index < 0 || index >= kCueBlocks)
        return false;
    const CueBlock &block = m_cueBlocks[size_t(index)];
    const qint64 start = block.requestedStart.load(std::memory_order_acquire);
    // The key is the start of what the block holds, so a block still carrying an earlier cue is
    // not ready. One cut short by the end of the track is.
    return start >= 0 && block.frames.key() == start;
}

// The decoder -------------------------------------------------------------------

void BassCircularBuffer::run()
{
    bool stopped = false;
    while (!stopped && !m_stop.load(std::memory_order_acquire)) {
        // Cleared before the work is looked for: a request arriving during the pass then posts
        // again and gets another pass, instead of being missed as the thread goes to sleep.
        m_wakePending.store(false, std::memory_order_release);
        // Every cue request is tried once per wake, the pages refilled
        // between them; a failed read waits for the next wake.
        std::array<bool, kCueBlocks> tried{};
        bool servedCue = true;
        while (servedCue && !stopped) {
            servedCue = sourceLength() > 0 && serveOneCueBlock(tried);
            stopped = !fillPages();
        }
        if (!stopped)
            waitForWork();
    }
    // Hands all the decoder did to close(), which reads this after the thread ended.
    m_decoding.store(false, std::memory_order_release);
}

// A track's decoder sleeps until a read, a seek or a cue request wakes it; a
// recording's looks again every 50 ms while the recording grows.
void BassCircularBuffer::waitForWork()
{
    if (!m_recorder || !m_recorder->isRecording()) {
        while (sem_wait(&m_wakeUp) != 0 && errno == EINTR) {
        }
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // sem_timedwait() rejects a nanosecond part of a full second or more, so the excess is
    // carried. 980,000,000 plus 50 ms gives 1,030,000,000, which becomes 30,000,000 in the next
    // second.
    deadline.tv_nsec += kRecordingWaitNs;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (sem_timedwait(&m_wakeUp, &deadline) != 0 && errno == EINTR) {
    }
}

bool BassCircularBuffer::serveOneCueBlock(std::array<bool, kCueBlocks> &tried)
{
    // Round robin, so that a block whose read fails does not hold up the others.
    for (int i = 0; i < kCueBlocks; ++i) {
        const int index = (m_nextCueBlock + i) % kCueBlocks;
        CueBlock &block = m_cueBlocks[size_t(index)];
        std::lock_guard<std::mutex> lock(block.filling);
        const qint64 start = block.requestedStart.load(std::memory_order_acquire);
        if (tried[size_t(index)] || start < 0 || block.frames.capacity() == 0 || block.frames.key() == start)
            continue;
        tried[size_t(index)] = true;
        // Withdrawn before the decoder writes into the storage, so no reader takes a half-filled
        // block for the old or the new cue.
        block.frames.withdraw();
        bool seekFailed = false;
        const int got = readSource(start, block.frames.data(), block.frames.capacity(), seekFailed);
        if (seekFailed)
            qWarning() << "setSourcePosition() falied at" << 262 << start * m_source.bytesPerFrame();
        if (got > 0)
            block.frames.publish(start, got);
        else
            logBassError(QStringLiteral("dj::audio::BassCircularBuffer::run"), kSourceFile, 267);
        m_nextCueBlock = (index + 1) % kCueBlocks;
        return true;
    }
    return false;
}

bool BassCircularBuffer::fillPages()
{
    std::array<qint64, kPages> failed;
    // Page starts are never negative, so -1 marks an unused entry.
    failed.fill(-1);
    int failures = 0;
    while (!m_stop.load(std::memory_order_acquire)) {
        // Chosen anew after each page, so after a seek the decoder turns to the new place once the
        // page in hand is done.
        const qint64 pageStart = nextPageToFill(failed);
        if (pageStart < 0)
            return true;
        if (!fillPage(pageStart)) {
            // Tried once in this pass; the window may have moved on meanwhile.
            if (failures == kPages)
                return true;
            failed[size_t(failures++)] = pageStart;
        }
    }
    return false;
}

qint64 BassCircularBuffer::nextPageToFill(const std::array<qint64, kPages> &failed) const
{
    const qint64 length = sourceLength();
    const qint64 windowStart = m_windowStart.load(std::memory_order_acquire);
    const qint64 readPos = std::max<qint64>(m_readPos.load(std::memory_order_relaxed), 0);
    // The reader's page first, then those ahead of it, then those behind.
    const int readerPage =
        int(std::clamp<qint64>((readPos - windowStart) / kPageFrames, 0, kPages - 1));
    // With the reader on page 2 of four, the order is 2, 3, 0, 1.
    for (int i = 0; i < kPages; ++i) {
        const qint64 pageStart = windowStart + (readerPage + i) % kPages * kPageFrames;
        if (pageStart >= length || std::find(failed.begin(), failed.end(), pageStart) != failed.end())
            continue;
        const GuardedFrames &slot = pageSlot(pageStart);
        // A slot is due when it holds another page or fewer frames than the source now has for
        // this one. A last page with 500 frames left is complete at 500; in a recording it becomes
        // due again as the length grows.
        if (slot.key() != pageStart || slot.frames() < std::min(kPageFrames, length - pageStart))
            return pageStart;
    }
    return -1;
}

bool BassCircularBuffer::fillPage(qint64 pageStart)
{
    GuardedFrames &slot = m_pages[size_t(pageStart / kPageFrames % kPages)];
    // A page read in part before (the source had no more then) grows in place.
    const int held = slot.key() == pageStart ? slot.frames() : 0;
    // With 300 of 1000 frames held, the next 700 are read in behind them. A new page is decoded
    // into the scratch buffer instead, so the slot keeps its previous page until replace() takes
    // over.
    float *dst = held > 0 ? slot.data() + qint64(held) * GuardedFrames::kChannels : m_decodeScratch.get();
    bool seekFailed = false;
    const int got = readSource(pageStart + held, dst, int(kPageFrames) - held, seekFailed);
    if (got <= 0) {
        // A recorder that cannot seek there gets a short pause before the next attempt; a track's
        // failed seek is no sign of a missing file and is not checked as one.
        if (seekFailed && m_recorder)
            QThread::msleep(1);
        else if (!seekFailed)
            reportMissingFile();
        return false;
    }
    if (held > 0)
        slot.publish(pageStart, held + got);
    else
        slot.replace(pageStart, got, m_decodeScratch);
    return true;
}

int BassCircularBuffer::readSource(qint64 position, float *dst, int frames, bool &seekFailed)
{
    seekFailed = false;
    if (m_recorder) {
        if (!m_recorder->seek(position * kFrameBytes)) {
            seekFailed = true;
            return 0;
        }
        return int(m_recorder->read(dst, qint64(frames) * kFrameBytes) / kFrameBytes);
    }
    const int channels = m_channels.load(std::memory_order_relaxed);
    // Positions count bytes in the source's own sample format, while the data below is requested
    // and measured as floats, so the two byte sizes must not be mixed. The seek is skipped when
    // the stream already stands there, as it does after a consecutive read.
    const QWORD bytePosition = QWORD(position) * QWORD(m_source.bytesPerFrame());
    if (BASS_ChannelGetPosition(m_source.stream(), BASS_POS_BYTE) != bytePosition
        && !BASS_ChannelSetPosition(m_source.stream(), bytePosition, BASS_POS_BYTE)) {
        seekFailed = true;
        return 0;
    }
    const DWORD bytes =
        BASS_ChannelGetData(m_source.stream(), dst, DWORD(frames * channels * int(sizeof(float))) | BASS_DATA_FLOAT);
    // BASS signals an error with -1, which as a DWORD would otherwise pass for a huge byte count.
    if (bytes == DWORD(-1))
        return 0;
    const int got = int(bytes / DWORD(channels * int(sizeof(float))));
    if (channels == 1)
        widenMono(dst, got);
    return got;
}

void BassCircularBuffer::reportMissingFile()
{
    // Sent at most once per opened track, and only when a local file is really gone; other read
    // errors are not reported here. It is emitted on the decoder thread, so default connections to
    // objects of other threads are queued.
    if (m_fileErrorSent || !m_source.isLocalFile() || QFileInfo::exists(m_path))
        return;
    m_fileErrorSent = true;
    emit sendFileError(tr("File %1 could not be read").arg(m_path));
}

} // namespace dj::audio
