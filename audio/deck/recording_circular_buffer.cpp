/*
 * Records audio blocks into a ring kept in a temporary file, with the piece being filled and the
 * newest bytes also held in memory. pushBlock() queues a block, and the object's own thread drains
 * the queue, stores each block under m_mutex and writes full pieces to the file. Positions are
 * absolute byte counts since the last reset; the remainder by the capacity gives the place in the
 * file. Writing stops when it is one capacity ahead of m_readPosition, which cancels the
 * recording. Where both locks are needed, m_mutex is taken before m_recentMutex.
 */
#include "audio/deck/recording_circular_buffer.h"

#include "common/app_folders.h"
#include "platform/runtime_assert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QAbstractEventDispatcher>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace dj::audio {

namespace {

// How often the ring's thread takes what the audio thread queued while
// recording or until the queue is empty.
constexpr int kDrainIntervalMs = 10;

// Keeps the name inside the tmp folder: no separators, no "..".
QString sanitisedName(const QString &name)
{
    // Dots and spaces are replaced as well, so "Deck 1/a" becomes "Deck_1_a".
    QString result = name.left(64);
    for (QChar &c : result) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                           || c == QLatin1Char('-');
        if (!plain)
            c = QLatin1Char('_');
    }
    return result.isEmpty() ? QStringLiteral("_") : result;
}

// Copies `length` bytes of a ring of `size` bytes starting at offset `at`,
// across its end when needed.
void copyFromRing(char *destination, const char *ring, qint64 size, qint64 at, qint64 length)
{
    // With size 100, at 80 and length 30, 20 bytes come from the end and 10 from the start. The
    // length must not exceed the size, or the second copy would run past the ring.
    const qint64 first = std::min(length, size - at);
    std::memcpy(destination, ring + at, size_t(first));
    std::memcpy(destination + first, ring, size_t(length - first));
}

void copyIntoRing(char *ring, qint64 size, qint64 at, const char *source, qint64 length)
{
    const qint64 first = std::min(length, size - at);
    std::memcpy(ring + at, source, size_t(first));
    std::memcpy(ring, source + first, size_t(length - first));
}

} // namespace

RecordingCircularBuffer::RecordingCircularBuffer(const QString &name, BlockCallback callback, BassStream *owner,
                                                 QObject *parent)
    : m_name(sanitisedName(name))
    , m_filePath(dj::common::getAppDataPath() + QStringLiteral("/tmp/") + m_name + QStringLiteral(".tmp"))
    , m_callback(callback)
    , m_owner(owner)
    , m_file(m_filePath)
    , m_staging(new char[kPieceBytes])
    , m_recent(new char[kRecentBytes])
    , m_queue(kQueueBytes)
{
    // This runs before anything can be connected, so its signals reach nobody.
    reset();
    connect(this, &RecordingCircularBuffer::newBufferArived, this, &RecordingCircularBuffer::receiveRecordBuffer);
    // The parent is not handed to QThread, because an object with a parent cannot change threads.
    // The connection must be direct: a queued one would run the delete on this object's own
    // thread, which would then wait for itself.
    if (parent)
        connect(parent, &QObject::destroyed, this, [this] { delete this; }, Qt::DirectConnection);
    // The object lives in its own thread, so the drain and the storing of emitted blocks run in
    // the loop of run(). The move comes before start(), while the creating thread still owns the
    // object.
    moveToThread(this);
    start(QThread::InheritPriority);
}

RecordingCircularBuffer::~RecordingCircularBuffer()
{
    // The thread must be over before the file and the buffers go, since its loop uses them without
    // knowing of the destruction. The file is closed before it is removed.
    quit();
    wait();
    // Pairs with the end of run(): wait() orders only through Qt's own lock,
    // which ThreadSanitizer cannot see.
    m_runEnded.load(std::memory_order_acquire);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_file.close();
    QFile::remove(m_filePath);
}

void RecordingCircularBuffer::run()
{
    // The timer is created here, not in the constructor, so that it belongs to this thread and
    // fires in its loop.
    QTimer drain;
    connect(&drain, &QTimer::timeout, this, &RecordingCircularBuffer::drainQueue);
    // The dispatcher reports every wake-up of the loop, whatever its reason. Exchanging the flag
    // makes only a wake-up asked for by setRecording() drain the queue, and only once per request.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [this] {
        if (m_wakeRequested.exchange(false, std::memory_order_acq_rel))
            drainQueue();
    }, Qt::DirectConnection);
    m_drain = &drain;
    drain.start(kDrainIntervalMs);
    exec();
    drain.stop();
    // The timer is a local of this function; clearing the pointer makes a later drainQueue()
    // return before it touches it.
    m_drain = nullptr;
    // Blocks handed over but not yet stored are dropped with the loop.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // Only the thread an object lives in can move it elsewhere, so this has to happen before run()
    // returns. Otherwise the object would stay tied to a thread without a loop.
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    m_runEnded.store(true, std::memory_order_release);
}

void RecordingCircularBuffer::pushBlock(const void *data, qint64 bytes)
{
    if (!QUAVEX_ASSERT(data || bytes <= 0))
        return;
    if (bytes <= 0 || !isRecording())
        return;
    // A block is queued whole or not at all. When it does not fit, it is lost and counted here,
    // and drainQueue() logs the loss later from its own thread.
    if (!m_queue.push(data, size_t(bytes)))
        m_droppedBlocks.fetch_add(1, std::memory_order_relaxed);
}

void RecordingCircularBuffer::drainQueue()
{
    if (!m_drain)
        return; // the thread has ended: nothing drains any more
    // The mark is the queue's produced byte count at the last reset, so blocks queued before that
    // reset are thrown away before any is stored.
    m_queue.discardUntil(m_discardMark.load(std::memory_order_acquire));
    for (int64_t size = m_queue.nextSize(); size > 0; size = m_queue.nextSize()) {
        QByteArray block(int(size), Qt::Uninitialized);
        m_queue.pop(block.data());
        // The signal is emitted on the thread this object lives in, so the connected
        // receiveRecordBuffer() runs at once and the block is stored before the next line.
        emit newBufferArived(block);
        // A reset while the block was stored drops what was queued before it.
        m_queue.discardUntil(m_discardMark.load(std::memory_order_acquire));
    }
    const quint64 dropped = droppedBlocks();
    // The counter is a running total, so only the growth is logged: 8 after 5 already reported
    // gives 3.
    if (dropped != m_droppedReported) {
        qWarning() << "dj::audio::RecordingCircularBuffer" << m_name << "dropped" << dropped - m_droppedReported
                   << "blocks: the recording queue was full";
        m_droppedReported = dropped;
    }
    // Only recording queues blocks: with it off and the queue empty the
    // timer stops until setRecording wakes the thread.
    if (isRecording() || m_queue.nextSize() > 0) {
        if (!m_drain->isActive())
            m_drain->start(kDrainIntervalMs);
    } else {
        m_drain->stop();
    }
}

void RecordingCircularBuffer::setRecording(bool on)
{
    // The recording flag is stored before the request. The woken thread that takes the request
    // therefore also sees recording on, and restarts its timer instead of stopping it.
    m_recording.store(on, std::memory_order_release);
    if (!on)
        return;
    // The flag, not a posted call, carries the request: the hand-over stays
    // visible to ThreadSanitizer. The wake only ends the loop's sleep.
    m_wakeRequested.store(true, std::memory_order_release);
    // Without a dispatcher the loop has not begun or is over. In the first case run() starts the
    // timer by itself.
    if (QAbstractEventDispatcher *dispatcher = eventDispatcher())
        dispatcher->wakeUp();
}

// Empties the ring by setting its counters to zero. The file keeps its old bytes, but with nothing
// counted as written no read can reach them. The lock is recursive because setCapacityMiB() calls
// this while holding it.
void RecordingCircularBuffer::reset()
{
    bool wasRecording = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Recording goes off before the mark is taken, so whatever was queued up to then lies
        // before the mark and is discarded.
        wasRecording = m_recording.exchange(false, std::memory_order_acq_rel);
        m_discardMark.store(m_queue.producedBytes(), std::memory_order_release);
        m_stagingFill = 0;
        m_readCursor = 0;
        m_readPosition.store(0, std::memory_order_release);
        m_written.store(0, std::memory_order_release);
        std::lock_guard<std::mutex> recentLock(m_recentMutex);
        m_recentStart = 0;
        m_recentFill = 0;
    }
    // The cancel signal is sent only when a recording was really running, while the level of 0 is
    // announced on every reset.
    if (wasRecording)
        emit recordingCanceled();
    emit recordingBufferLevel(0.0);
}

bool RecordingCircularBuffer::setCapacityMiB(qint64 mib)
{
    if (mib < 1 || mib > kMaxCapacityMiB) {
        qWarning() << "dj::audio::RecordingCircularBuffer::setCapacityMiB" << m_name << "refused a size of" << mib
                   << "MiB";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A position's place in the file depends on the capacity, so the old contents must be given up
    // before the capacity changes. It is set in whole pieces, which lets flushStaging() write a
    // piece without crossing the ring's end.
    reset();
    m_capacity.store(mib * kPieceBytes, std::memory_order_release);
    return true;
}

bool RecordingCircularBuffer::seek(qint64 position)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const qint64 written = writtenBytes();
    // With a capacity of 1000 bytes and 1200 written, positions 200 to 1199 can be reached. An
    // empty ring refuses every position.
    const qint64 oldest = std::max<qint64>(0, written - m_capacity.load(std::memory_order_relaxed));
    if (position < oldest || position >= written)
        return false;
    // This position also limits the writer: a seek forward gives it room, and a seek to the oldest
    // byte of a full ring leaves none.
    m_readPosition.store(position, std::memory_order_release);
    m_readCursor = position;
    return true;
}

qint64 RecordingCircularBuffer::read(void *destination, qint64 length)
{
    if (!QUAVEX_ASSERT(destination || length <= 0))
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The file is opened by the first stored block, so until then there is nothing to read.
    if (!m_file.isOpen())
        return 0;
    char *out = static_cast<char *>(destination);
    const qint64 written = writtenBytes();
    // Bytes from here on exist only in the staging piece, earlier ones only in the file. The loop
    // may need several turns: up to the end of the file's ring, on from its start, then from
    // staging.
    const qint64 stagedFrom = written - m_stagingFill;
    qint64 total = 0;
    while (total < length && m_readCursor < written) {
        qint64 got = 0;
        if (m_readCursor >= stagedFrom) {
            got = std::min(length - total, written - m_readCursor);
            std::memcpy(out + total, m_staging.get() + (m_readCursor - stagedFrom), size_t(got));
        } else {
            got = copyFromFile(out + total, m_readCursor, std::min(length - total, stagedFrom - m_readCursor));
            if (got <= 0)
                break;
        }
        // Only the cursor moves. m_readPosition stays where seek() left it, so reading alone gives
        // the writer no new room.
        m_readCursor += got;
        total += got;
    }
    return total;
}

// Reads from the file slot of an absolute position up to the end of the file's
// ring; the caller goes on from its start.
qint64 RecordingCircularBuffer::copyFromFile(char *destination, qint64 position, qint64 length)
{
    const qint64 capacity = m_capacity.load(std::memory_order_relaxed);
    // With a capacity of 1000, position 2300 lies at offset 300, and at most 700 bytes follow
    // before the ring's end.
    const qint64 offset = position % capacity;
    if (!m_file.seek(offset))
        return 0;
    return m_file.read(destination, std::min(length, capacity - offset));
}

qint64 RecordingCircularBuffer::readRecent(void *destination, qint64 position, qint64 length)
{
    if (!QUAVEX_ASSERT(destination || length <= 0))
        return 0;
    // The lock is tried, not awaited, so a caller is never held up by an append or a reset. A
    // result of 0 can therefore mean a busy lock as well as a position outside the recent bytes.
    std::unique_lock<std::mutex> lock(m_recentMutex, std::try_to_lock);
    if (!lock.owns_lock() || length <= 0 || position < m_recentStart || position >= m_recentStart + m_recentFill)
        return 0;
    const qint64 count = std::min(length, m_recentStart + m_recentFill - position);
    copyFromRing(static_cast<char *>(destination), m_recent.get(), kRecentBytes, position % kRecentBytes, count);
    return count;
}

qint64 RecordingCircularBuffer::positionForFraction(double fraction) const
{
    const qint64 written = writtenBytes();
    // With 1200 bytes written and a capacity of 1000, fraction 0 gives 200, 0.5 gives 700 and 1
    // gives 1200, which is one past the last byte.
    const qint64 retained = std::min(written, m_capacity.load(std::memory_order_acquire));
    if (retained <= 0)
        return 0;
    // Outside 0..1 (or not a number) the nearest end holds.
    fraction = fraction >= 0.0 ? std::min(fraction, 1.0) : 0.0;
    return qint64(double(written) - (1.0 - fraction) * double(retained));
}

// Stores one block and reports the outcome. Results are gathered under the lock and announced
// after it is released, so a connected slot or the callback does not run inside this function's
// lock. The callback gets every block, also one that was not stored because recording is off.
void RecordingCircularBuffer::receiveRecordBuffer(const QByteArray &block)
{
    const qint64 size = block.size();
    bool canceled = false;
    bool stored = false;
    double level = 0.0;
    qint64 stagingFill = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (isRecording() && size > 0) {
            if (!m_file.isOpen() && !openFile()) {
                canceled = true;
            } else {
                bool failed = false;
                const qint64 taken = storeBytes(block.constData(), size, &failed);
                appendRecent(block.constData(), taken);
                const qint64 written = writtenBytes();
                const qint64 capacity = m_capacity.load(std::memory_order_relaxed);
                // A full ring ends the recording as a failed write does; the part of the block
                // that still fitted stays stored and readable.
                canceled = failed || written == readPosition() + capacity;
                stored = true;
                level = double(std::min(written, capacity)) / double(capacity);
            }
            if (canceled)
                m_recording.store(false, std::memory_order_release);
        }
        stagingFill = m_stagingFill;
    }
    if (canceled)
        emit recordingCanceled();
    if (stored)
        emit recordingBufferLevel(level);
    if (m_callback)
        m_callback(block, size, stagingFill, m_owner);
}

bool RecordingCircularBuffer::openFile()
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return true;
    qWarning() << "dj::audio::RecordingCircularBuffer cannot open" << m_filePath << m_file.errorString();
    return false;
}

qint64 RecordingCircularBuffer::storeBytes(const char *data, qint64 bytes, bool *failed)
{
    const qint64 capacity = m_capacity.load(std::memory_order_relaxed);
    qint64 taken = 0;
    while (taken < bytes) {
        // A piece whose write failed before is retried first.
        if (m_stagingFill == kPieceBytes && !flushStaging()) {
            *failed = true;
            break;
        }
        // Room is what is left until the writer is one capacity ahead of the read position. With
        // capacity 1000, read position 0 and 900 written, a block of 300 gives 100 bytes and the
        // loop ends; the caller then sees the ring full.
        const qint64 room = readPosition() + capacity - writtenBytes();
        const qint64 count = std::min({bytes - taken, room, kPieceBytes - m_stagingFill});
        if (count <= 0)
            break;
        std::memcpy(m_staging.get() + m_stagingFill, data + taken, size_t(count));
        m_stagingFill += count;
        // The count rises after the copy, so it does not include bytes that are not yet in
        // staging.
        m_written.fetch_add(count, std::memory_order_acq_rel);
        taken += count;
        // After a failed write the piece stays in staging with its bytes counted in taken, so they
        // remain readable and are written again on the next call.
        if (m_stagingFill == kPieceBytes && !flushStaging()) {
            *failed = true;
            break;
        }
    }
    return taken;
}

// Writes the full staging piece to its slot. The slot holds audio from one
// lap before, all of it behind the reader: a piece is only completed while the
// room before the reader's position allows it.
bool RecordingCircularBuffer::flushStaging()
{
    const qint64 capacity = m_capacity.load(std::memory_order_relaxed);
    // The written count already includes the staged piece, so its fill is taken off to find where
    // it began. With room for 4 pieces and 6 written, the sixth goes to slot 5 mod 4, the second
    // in the file.
    const qint64 slot = (writtenBytes() - m_stagingFill) % capacity;
    if (m_file.seek(slot) && m_file.write(m_staging.get(), kPieceBytes) == kPieceBytes) {
        m_stagingFill = 0;
        return true;
    }
    qWarning() << "dj::audio::RecordingCircularBuffer cannot write" << m_filePath << m_file.errorString();
    return false;
}

void RecordingCircularBuffer::appendRecent(const char *data, qint64 bytes)
{
    // The block must already be counted by storeBytes(), since its end is taken from the written
    // total.
    const qint64 end = writtenBytes();
    // Only the newest kRecentBytes of a larger block can stay.
    const qint64 kept = std::min(bytes, kRecentBytes);
    std::lock_guard<std::mutex> lock(m_recentMutex);
    // Bytes lie at their absolute position modulo the ring size, the same rule readRecent() uses.
    // In a ring of 100, a block of 30 ending at 250 starts at offset 20.
    copyIntoRing(m_recent.get(), kRecentBytes, (end - kept) % kRecentBytes, data + bytes - kept, kept);
    m_recentFill = std::min(m_recentFill + kept, kRecentBytes);
    m_recentStart = end - m_recentFill;
}

} // namespace dj::audio
