#pragma once

// A deck's decoding ring: a thread that keeps the audio around the deck's
// play position decoded, so that the renderer in the deck's stream callback
// reads frames at any position (forwards, backwards, jumping) without ever
// waiting for a decoder. The audio is decoded into a window of four pages of
// 65,536 stereo float frames that follows the reader, plus up to 20 short
// blocks around cue points that make a jump to a cue sound at once. The
// source is a decoding stream of the track or the deck's recording ring.
//
// Threads. The engine thread opens and closes the ring and sizes the cue
// blocks. One audio thread reads: readFrames, readFrameAt, seekTo, the
// reserve, framesBufferedAhead and requestCueBlock; these never wait, lock or
// allocate. Only the ring's own thread decodes. A page or cue block reaches
// the reader only when it is complete (see GuardedFrames); a frame whose
// audio is not decoded yet is read as silence and wakes the decoder. close()
// waits until no read is in progress, so the reads may go on until then.

#include "audio/deck/braking_ramp.h"
#include "audio/engine/circular_byte_buffer.h"
#include "audio/deck/guarded_frames.h"
#include "audio/deck/track_source.h"
#include "platform/audio/bass.h"

#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore.h>

namespace dj::audio {

class RecordingCircularBuffer;

class BassCircularBuffer : public QThread
{
    Q_OBJECT

public:
    static constexpr qint64 kPageFrames = 65536;
    static constexpr int kPages = 4;
    static constexpr qint64 kWindowFrames = kPageFrames * kPages;
    static constexpr int kCueBlocks = 20;
    // A cue block's start when it holds no request.
    static constexpr qint64 kFreeBlock = -11111111111111;

    explicit BassCircularBuffer(QObject *parent = nullptr);
    ~BassCircularBuffer() override;

    // Engine thread. Takes the source over and starts decoding; false with
    // errorText() set when the source is invalid.
    bool open(TrackSource source);
    // Engine thread. open() of a source made here.
    bool open(const QString &path, bool loadIntoMemory);
    // Engine thread. Plays the deck's recording (stereo at sampleRate).
    void openRecording(const QString &name, RecordingCircularBuffer *recorder, int sampleRate);
    // Engine thread. Stops decoding and lets go of the source; waits for a
    // read in progress.
    void close();
    // Any thread. Has the decoder look at its source again, as when the
    // recording it plays has started to grow.
    void wake();

    // Audio thread. Copies count stereo frames from the read position on and
    // advances it; frames before the track, at or after its end, or not
    // decoded yet are silence. Returns count, or 0 when nothing is open.
    int readFrames(float *dst, int count);
    // Audio thread. One stereo frame at a fractional position, interpolated;
    // false when nothing is open.
    bool readFrameAt(float *out, double position);
    // Audio thread. Moves the read position; with keepReserve, the decoded
    // audio from the old position on is kept for readReserve (when the
    // reserve is empty). False when nothing is open.
    bool seekTo(qint64 position, bool keepReserve);
    // Audio thread. Frames of the old audio kept by the last jump.
    int readReserve(float *dst, int count);
    bool hasReserve() const;
    void clearReserve();
    // Audio thread. The turntable start and stop ramps (see BrakingRamp):
    // reads at the ramp's speed, the state set without a ramp, whether a ramp
    // still runs, and the mean speed over the last frames rendered.
    int readRamped(float *dst, int count, bool starting);
    void setRampState(bool running);
    // Any thread. The ramp's state jumps as setRampState does, at the next
    // ramped read.
    void requestRampState(bool running);
    bool isRamping(bool starting) const;
    double averageRampSpeed(qint64 frames, bool starting) const;
    // Audio thread. Frames ready from the read position on without a wait.
    qint64 framesBufferedAhead() const;
    // Audio thread (or engine). Asks cue block index (0..19) to hold the
    // audio around position: from position - L to position + L. False when
    // nothing changes: an index out of range, or the block is asked for that
    // audio already.
    bool requestCueBlock(qint64 position, int index);
    // Any thread. Whether cue block index holds the audio last asked of it.
    bool cueBlockReady(int index) const;

    // Engine thread. L = the renderer's largest block: every cue block holds 2L frames.
    void setCueBlockLength(int frames);

    // Any thread. The source's length in frames; 0 when nothing is open.
    qint64 lengthInFrames() const;
    // Any thread. Whether a track or a recording is open.
    bool isOpen() const { return !m_stop.load(std::memory_order_relaxed); }
    int sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    int channels() const { return m_channels.load(std::memory_order_relaxed); }
    // The next frame the reader gets, and where the decoded window starts.
    qint64 readPosition() const { return m_readPos.load(std::memory_order_relaxed); }
    qint64 windowStart() const { return m_windowStart.load(std::memory_order_relaxed); }

    // Engine thread.
    QString path() const { return m_path; }
    // Why the last open failed (empty when the length could not be found).
    QString errorText() const { return m_errorText; }

signals:
    void sendFileError(QString message);

protected:
    void run() override;

private:
    struct CueBlock
    {
        GuardedFrames frames;
        std::atomic<qint64> requestedStart{kFreeBlock};
        std::mutex filling; // the decoder fills, setCueBlockLength resizes
    };

    // Counts a reader in while it lives; active() when a source is open.
    class ReaderScope;

    // What the braking ramp reads: this ring's reads, inside the caller's reader scope.
    class RampReader : public RampSource
    {
    public:
        explicit RampReader(BassCircularBuffer &ring) : m_ring(ring) {}
        qint64 readFrames(float *dst, qint64 count) override;
        qint64 readPosition() const override { return m_ring.readPosition(); }
        void setReadPosition(qint64 position) override { m_ring.setReadPosition(position); }
        int sampleRate() const override { return m_ring.sampleRate(); }

    private:
        BassCircularBuffer &m_ring;
    };

    void reset();
    // The source's frames: the track's, or what the recorder holds so far.
    qint64 sourceLength() const;
    // Lets go of the stream, the file-in-use mark and the cache use.
    void releaseSource();
    void waitForWork();

    // Audio thread, inside a reader scope.
    int readActive(float *dst, int count);
    // Copies from a cue block, the recorder or a page; silence where none
    // holds the frame. Returns frames filled and tells which source served.
    int readSegment(float *dst, qint64 position, int count, qint64 length, qint64 windowStart, bool &fromCue,
                    bool &fromPage);
    void setReadPosition(qint64 position);
    void updateWindow();
    void advanceWindow();
    void retreatWindow();
    void keepReserve();
    const GuardedFrames &pageSlot(qint64 pageStart) const;

    // Decoder thread.
    // Serves the next cue request not yet tried; false when none is left.
    bool serveOneCueBlock(std::array<bool, kCueBlocks> &tried);
    // False when asked to stop.
    bool fillPages();
    // The first page of the window that wants decoding, or -1.
    qint64 nextPageToFill(const std::array<qint64, kPages> &failed) const;
    // Decodes into the page's slot; false when no frame came.
    bool fillPage(qint64 pageStart);
    // Reads frames at position into dst as stereo float; the frame count,
    // 0 or less when nothing came; seekFailed tells why.
    int readSource(qint64 position, float *dst, int frames, bool &seekFailed);
    void reportMissingFile();

    // Set by the engine thread while the decoder is stopped and no reader runs.
    QString m_path;
    TrackSource m_source;
    RecordingCircularBuffer *m_recorder = nullptr;
    QString m_errorText;

    std::atomic<qint64> m_lengthFrames{0};
    std::atomic<int> m_sampleRate{44100};
    std::atomic<int> m_channels{0};

    // The gate of the reads: set while nothing is open.
    std::atomic<bool> m_stop{true};
    // Set while the decoder runs; its last write.
    std::atomic<bool> m_decoding{false};
    mutable std::atomic<int> m_readers{0};

    // Written by the reader, read by the decoder.
    std::atomic<qint64> m_readPos{0};
    std::atomic<qint64> m_windowStart{0};

    // Page p of the track lives in slot p mod 4 while it is in the window.
    std::array<GuardedFrames, kPages> m_pages;
    std::unique_ptr<float[]> m_decodeScratch; // the decoder's
    std::array<CueBlock, kCueBlocks> m_cueBlocks;
    std::atomic<int> m_cueBlockFrames{0};
    int m_nextCueBlock = 0; // the decoder's
    bool m_fileErrorSent = false; // the decoder's

    // The reader's alone.
    CircularByteBuffer m_reserve;
    RampReader m_rampReader{*this};
    BrakingRamp m_ramp{m_rampReader};
    // A state asked for by requestRampState: 1 running, 0 stopped, -1 none.
    std::atomic<int> m_requestedRampState{-1};
    qint64 m_reserveStart = -1;

    sem_t m_wakeUp;
    std::atomic<bool> m_wakePending{false};
};

} // namespace dj::audio
