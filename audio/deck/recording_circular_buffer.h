#pragma once

#include "audio/engine/realtime_block_queue.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

class QTimer;

namespace dj::audio {

class BassStream;

// A deck's own output recorded into a fixed-size ring held in a temporary
// file (data folder + "/tmp/" + name + ".tmp"), so that the deck can play its
// recent output back while it goes on recording. The ring counts bytes of
// 32-bit float stereo frames; a byte position is absolute, counted from the
// last reset.
//
// Threads: the object is a thread with its own event loop and lives in it.
// pushBlock() is the deck's real-time stream callback: it copies the block
// into a lock-free queue that the ring's thread drains every few
// milliseconds, handing each block to receiveRecordBuffer() through
// newBufferArived. The ring's thread writes the file in whole 1 MiB pieces.
// read(), seek() and reset() come from the decoding ring's thread and the
// engine thread and share one recursive lock with the writer. readRecent()
// may run on an audio thread: it only try-locks the in-memory window of the
// latest 512 KiB. writtenBytes(), readPosition(), capacityMiB(),
// positionForFraction() and the recording flag are lock-free.
//
// Recording stops by itself (recordingCanceled) when the next byte would
// overwrite audio at or after the reader's position, or when the file cannot
// be opened or written.
class RecordingCircularBuffer : public QThread
{
    Q_OBJECT

public:
    // Told about every block received, on the ring's thread: a copy of the
    // block, its size in bytes, the bytes staged for the next file piece and
    // the owning deck.
    using BlockCallback = void (*)(QByteArray block, qint64 size, qint64 stagingFill, BassStream *owner);

    // The file is written in pieces of this size; capacities are multiples of it.
    static constexpr qint64 kPieceBytes = 1048576;
    // The in-memory window of the latest bytes.
    static constexpr qint64 kRecentBytes = 524288;
    static constexpr qint64 kDefaultCapacity = 200 * kPieceBytes;
    // 1 TiB: far beyond any disk a deck would record to.
    static constexpr qint64 kMaxCapacityMiB = qint64(1) << 20;
    // The real-time queue: over five seconds of stereo float at 96 kHz.
    static constexpr std::size_t kQueueBytes = 4 * std::size_t(kPieceBytes);

    // `name` names the temporary file; characters other than letters, digits,
    // '_' and '-' are replaced by '_'. A ring cannot have a QObject parent (it
    // lives in its own thread): it is deleted when `parent` is destroyed.
    RecordingCircularBuffer(const QString &name, BlockCallback callback, BassStream *owner,
                            QObject *parent = nullptr);
    // Ends the thread, waits for it and removes the temporary file.
    ~RecordingCircularBuffer() override;

    // Real-time: queues a copy of the block while recording. Never allocates,
    // locks or waits; a block the queue cannot take is dropped and counted.
    void pushBlock(const void *data, qint64 bytes);
    // Blocks dropped by pushBlock() because the queue was full.
    quint64 droppedBlocks() const { return m_droppedBlocks.load(std::memory_order_relaxed); }

    // Empties the ring and stops recording (recordingCanceled when it was on),
    // then reports level 0. Blocks still queued are dropped. The file stays.
    void reset();
    // Resets the ring, then sets its capacity to mib x 1 MiB. A size below 1
    // or above kMaxCapacityMiB is refused (false, nothing changes).
    bool setCapacityMiB(qint64 mib);
    qint64 capacityMiB() const { return m_capacity.load(std::memory_order_acquire) / kPieceBytes; }
    // Bytes accepted since the last reset.
    qint64 writtenBytes() const { return m_written.load(std::memory_order_acquire); }
    // Where the last seek put the reader; the writer never overwrites audio
    // from there on.
    qint64 readPosition() const { return m_readPosition.load(std::memory_order_acquire); }
    // Moves the reader to an absolute byte position among the last capacity
    // bytes written (max(0, written - capacity) <= position < written); false
    // and nothing changes otherwise.
    bool seek(qint64 position);
    // Up to `length` bytes from the reader's position on, across the ring's
    // end as needed; returns the bytes read (0 at the newest byte).
    qint64 read(void *destination, qint64 length);
    // Up to `length` bytes from absolute `position` when it lies in the
    // window of the latest 512 KiB; 0 otherwise, or when the writer holds the
    // window at that moment. Never waits.
    qint64 readRecent(void *destination, qint64 position, qint64 length);
    // The byte position at `fraction` (0..1) of the retained audio: 1 is the
    // newest byte, 0 the oldest retained one; 0 while nothing was written.
    qint64 positionForFraction(double fraction) const;

    // The deck's toggle; the ring clears it itself when it stops recording.
    // While nothing is recorded or queued, the ring's thread sleeps; turning
    // recording on wakes it.
    void setRecording(bool on);
    bool isRecording() const { return m_recording.load(std::memory_order_acquire); }

    QString filePath() const { return m_filePath; }

signals:
    void newBufferArived(const QByteArray &block);
    void recordingCanceled();
    void recordingBufferLevel(double level);

public slots:
    // Stores the block while recording; called on the ring's thread.
    void receiveRecordBuffer(const QByteArray &block);

protected:
    void run() override;

private:
    void drainQueue();
    bool openFile();
    // Stages bytes up to the reader's position, writing each full piece;
    // returns the bytes taken. *failed when a piece could not be written.
    qint64 storeBytes(const char *data, qint64 bytes, bool *failed);
    bool flushStaging();
    void appendRecent(const char *data, qint64 bytes);
    qint64 copyFromFile(char *destination, qint64 position, qint64 length);

    const QString m_name;
    const QString m_filePath;
    const BlockCallback m_callback;
    BassStream *const m_owner;

    // Guards the file side: the file, the staging piece, the reader and the
    // positions' updates.
    std::recursive_mutex m_mutex;
    QFile m_file;
    std::atomic<qint64> m_capacity{kDefaultCapacity};
    std::atomic<qint64> m_written{0};
    std::atomic<qint64> m_readPosition{0};
    std::unique_ptr<char[]> m_staging; // the bytes from written - stagingFill on
    qint64 m_stagingFill = 0;
    qint64 m_readCursor = 0; // the next byte read() returns
    std::atomic<bool> m_recording{false};

    // Guards the window of the latest bytes, held as a ring: position p sits
    // at p mod kRecentBytes.
    std::mutex m_recentMutex;
    std::unique_ptr<char[]> m_recent;
    qint64 m_recentStart = 0;
    qint64 m_recentFill = 0;

    RealtimeBlockQueue m_queue;
    // Blocks queued before this point were pushed before the last reset.
    std::atomic<uint64_t> m_discardMark{0};
    std::atomic<quint64> m_droppedBlocks{0};
    quint64 m_droppedReported = 0; // the ring's thread
    QTimer *m_drain = nullptr;     // the ring's thread, while it runs
    std::atomic<bool> m_wakeRequested{false}; // recording turned on: drain at the next wake
    // Set as the last step of run().
    std::atomic<bool> m_runEnded{false};
};

} // namespace dj::audio
