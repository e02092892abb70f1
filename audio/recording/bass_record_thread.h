#pragma once

#include "audio/engine/realtime_block_queue.h"
#include "audio/recording/record_events_log.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "platform/audio/bass.h"
#include "platform/join_order.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <vector>

namespace dj::audio {

class AudioMixer;

// The capture of a mix recording: the record DSP hands the master's samples
// over through a lock-free queue, and this thread writes them, every 2 ms,
// through a push stream into the file writer of the recording format (WAV,
// MP3 through the configured encoder program, or FLAC). At the size limit the file is closed with its events file and
// the next part opened; at the stop every part is completed and given its
// final name ("#" becomes the stop time). Names never replace an existing
// file. A file writer that fails (a full disk) ends the capture with an error.
//
// Threads: startCapture, stopCapture and the accessors in the engine thread;
// writeFromDSP in the master output's audio thread; the loop in this thread.
class BassRecordThread : public QThread
{
    Q_OBJECT

public:
    // writeFromDSP's answers.
    static constexpr int kWritten = 0;
    static constexpr int kNothingToWrite = -1;
    static constexpr int kNoRoom = -3;
    // The largest block writeFromDSP takes, in bytes.
    static constexpr unsigned kMaxBlockBytes = 4096;

    explicit BassRecordThread(QObject *parent = nullptr);
    ~BassRecordThread() override;

    // Opens the first file of a recording of the master mixer's output and
    // starts the thread; false (an error reported, nothing started) when no
    // file could be opened or a capture is open already.
    bool startCapture(AudioMixer *master);
    // Audio thread: queues a block of interleaved frames of fileChannels()
    // channels; kNoRoom when the queue is full (the capture then ends with an
    // overrun error). Allocates, locks and waits for nothing.
    int writeFromDSP(const float *data, unsigned bytes);
    // Ends the loop, completes the last file, writes its events file and
    // names the files. True when no capture was open (nothing done).
    bool stopCapture();
    // Closes nothing; opens the next file of the capture. True when a file
    // writer runs.
    bool switchToNewFile();

    // Set while a capture is open and its samples are wanted.
    bool isCapturing() const { return m_capturing.load(std::memory_order_acquire); }
    // The master mixer's channel that the files' first channel takes, and the
    // files' channel count; fixed while a capture is open.
    int sourceChannel() const { return m_sourceChannel.load(std::memory_order_relaxed); }
    int fileChannels() const { return m_fileChannels.load(std::memory_order_relaxed); }

    QStringList recordedFiles() const;
    QString currentFile() const;
    RecordEventsLog &eventsLog() { return m_eventsLog; }

    // The working name of a recording's file: "<folder>/My Mix - HHhMMmSSs
    // to #", "_<index>" for a later part, and the format's extension.
    static QString workingName(const QString &folder, const QTime &start, int index, int format);
    // The name `name` takes when "#" becomes the end time: the time, the time
    // followed by the date when that name is taken, then "_2", "_3"... until
    // free.
    static QString finalName(const QString &name, const QDateTime &end);
    // `name`, or the first of its "_2", "_3"... variants (before the
    // extension) when a file or an events file of that name exists.
    static QString unusedName(const QString &name);
    // The recording folder of the settings; empty when it does not exist.
    static QString recordingFolder();

signals:
    void recorder_property_changed(DJErrorEnum property, int channel, QVariant value);
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    // The capture's end, as the thread's last signal: its receivers are
    // queued, so Qt reads this object's type while the thread still counts
    // as running (a queued connection to QThread::finished would read it
    // after the thread's last act, out of the joiner's sight).
    void capture_ended();

protected:
    void run() override;

private:
    // Moves what the queue holds into the files; false when the capture
    // must end (a split that failed, or a file writer that stopped).
    bool pump();
    // The file writer of the recording's format on the push stream; 0 on
    // failure. An MP3 file is written by the encoder program of command.
    DWORD startEncoder(const QString &name, const QString &command);
    // The encoder program's command line writing an MP3 file of name, from
    // the store at every file; empty, with the error reported, when no
    // program is set or the one set does not exist.
    QString mp3Command(const QString &name);
    // Hands `bytes` of the transfer buffer to the file writer.
    void feed(size_t bytes);
    // Completes the current file; false when its writer failed.
    bool closeFile();
    void nameFiles();
    void reportError(const QString &text);

    platform::JoinOrder m_joinOrder;
    RealtimeBlockQueue m_queue;
    RecordEventsLog m_eventsLog;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_capturing{false};
    // Set by writeFromDSP when a block found no room.
    std::atomic<bool> m_overrun{false};
    bool m_captureOpen = false;
    qint64 m_splitLimit = 0;
    // Bytes handed to the current file's writer.
    qint64 m_fileBytes = 0;
    std::vector<unsigned char> m_transfer;
    DWORD m_encoder = 0;
    HSTREAM m_pushStream = 0;
    std::atomic<int> m_sourceChannel{0};
    std::atomic<int> m_fileChannels{2};
    int m_format = 0;
    QString m_folder;
    int m_fileIndex = 0;
    mutable QMutex m_filesMutex;
    QString m_currentFile;
    QStringList m_files;
};

} // namespace dj::audio
