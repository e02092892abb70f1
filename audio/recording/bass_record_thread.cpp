/*
 * Writes the captured mix to WAV, FLAC or MP3 files on its own thread. The audio thread only
 * pushes blocks into a queue; run wakes every few milliseconds and pump moves them through a
 * decoding push stream, whose attached encoder writes the file and is replaced when a part reaches
 * the size limit. Starting and stopping belong to the owner's thread, and atomics and m_filesMutex
 * guard what the threads share. The thread may end by itself on an error, but the last file is
 * closed and the files get their final names only in stopCapture, which must therefore follow
 * every started capture.
 */
#include "audio/recording/bass_record_thread.h"

#include "audio/engine/engine_helpers.h"
#include "audio/outputs/audio_mixer.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/bassenc_flac.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace dj::audio {

namespace {

// Over ten seconds of two channels at 96 kHz (twenty at 44.1 kHz): the
// thread may stall that long before the recording fails.
constexpr std::size_t kQueueBytes = std::size_t(8) << 20;
// 8192 stereo float frames. pump takes whole blocks from the queue, so kMaxBlockBytes must not
// exceed this size.
constexpr std::size_t kTransferBytes = 65536;
// A WAV file's sizes are 32-bit: a part is closed well before.
constexpr qint64 kMaxFileBytes = (qint64(4) << 30) - (qint64(64) << 20);
constexpr int kPumpIntervalMs = 2;
// How often the file being written gets its events so far, against a kill.
constexpr int kEventsCheckpointMs = 1000;

// The format numbers are 1 for MP3, 2 for FLAC and anything else for WAV. switchToNewFile and
// startEncoder test the same numbers, so a new format has to be added in all of these places.
QString extensionOf(int format)
{
    switch (format) {
    case 1:
        return QStringLiteral(".mp3");
    case 2:
        return QStringLiteral(".flac");
    default:
        return QStringLiteral(".wav");
    }
}

// One word of an encoder command line, whatever blanks or quotes it holds.
QString quoted(QString word)
{
    // Backslashes are doubled first; in the other order the ones just added before quotes would be
    // doubled too.
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

// An events file alone also blocks a name, or a new recording would take over the log of another
// one.
bool nameTaken(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo::exists(RecordEventsLog::eventsFilePath(path));
}

} // namespace

BassRecordThread::BassRecordThread(QObject *parent)
    : QThread(parent),
      m_queue(kQueueBytes),
      m_transfer(kTransferBytes)
{
    // Signals emitted by run are queued to the owner's thread, and Qt can queue only argument
    // types it knows.
    registerEngineMetaTypes();
}

BassRecordThread::~BassRecordThread()
{
    stopCapture();
}

// Start 21:05:09, index 0 and format 0 give "My Mix - 21h05m09s to #.wav"; index 2 gives "to
// #_2.wav". The # holds the place of the end time, which finalName fills in.
QString BassRecordThread::workingName(const QString &folder, const QTime &start, int index, int format)
{
    QString name = folder + QStringLiteral("/My Mix - ") + start.toString(QStringLiteral("HH'h'mm'm'ss's'"))
                   + QStringLiteral(" to #");
    if (index > 0)
        name += QLatin1Char('_') + QString::number(index);
    return name + extensionOf(format);
}

// The number goes before the suffix so that the file type stays visible: a taken "mix.wav" becomes
// "mix_2.wav", then "mix_3.wav". The name is free when checked but is not reserved.
QString BassRecordThread::unusedName(const QString &name)
{
    if (!nameTaken(name))
        return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = name.left(name.size() - suffix.size());
    for (int n = 2;; ++n) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(n) + suffix;
        if (!nameTaken(candidate))
            return candidate;
    }
}

// Puts the end time in place of the last #, so "to #_1.wav" ending at 22:10:00 becomes "to
// 22h10m00s_1.wav". Only the file name is searched, so a # in the folder's path is left alone. A
// name without # is returned unchanged.
QString BassRecordThread::finalName(const QString &name, const QDateTime &end)
{
    const QFileInfo info(name);
    const QString folder = info.path() + QLatin1Char('/');
    const QString time = end.toString(QStringLiteral("HH'h'mm'm'ss's'"));
    QString file = info.fileName();
    const int hash = file.lastIndexOf(QLatin1Char('#'));
    if (hash < 0)
        return name;
    // Works on a copy, because the fallback below needs the # still in place to add the date after
    // the time.
    const QString byTime = folder + QString(file).replace(hash, 1, time);
    if (!nameTaken(byTime))
        return byTime;
    return unusedName(folder + file.replace(hash, 1, time + end.toString(QStringLiteral("ddMMyyyy"))));
}

// A configured folder that does not exist gives an empty result and not the default folder;
// switchToNewFile then reports the error.
QString BassRecordThread::recordingFolder()
{
    const QString configured = app_settings::instance().recordSettings.get()->directory;
    if (!configured.isEmpty())
        return QFileInfo(configured).isDir() ? configured : QString();
    const QString folder = common::getRecordedMixPath();
    return QFileInfo(folder).isDir() ? folder : QString();
}

bool BassRecordThread::startCapture(AudioMixer *master)
{
    // m_captureOpen stays set when the thread ended by itself, so a new capture has to wait until
    // stopCapture has closed and named the old files.
    if (!QUAVEX_ASSERT(master) || m_captureOpen || isRunning())
        return false;
    const auto settings = app_settings::instance().recordSettings.get();
    m_format = settings->format;
    // The setting counts units of 1024 bytes: 102400 gives parts of 104857600 bytes. Zero or less
    // means no limit of the user's, and then, as for settings that are too large, kMaxFileBytes
    // applies.
    m_splitLimit = settings->fileSize > 0 ? std::min(qint64(settings->fileSize * 1024.0), kMaxFileBytes)
                                          : kMaxFileBytes;
    m_folder = recordingFolder();
    m_fileIndex = 0;
    m_encoder = 0;

    // The files hold the one or two channels of the master output, whatever
    // the mixer's channel count.
    const AudioElement &element = master->element();
    const int channels = element.mono ? 1 : 2;
    m_fileChannels.store(channels, std::memory_order_relaxed);
    // Falls back to the first channel when the element's channels lie outside the mixer. A stereo
    // element on channel 2 is read there from a four-channel mixer (2 + 2 <= 4), but from channel
    // 0 of a two-channel one.
    m_sourceChannel.store(element.channel + channels <= master->channelCount() ? element.channel : 0,
                          std::memory_order_relaxed);
    // Device 0 is the "no sound" device of BASS. The stream made next belongs to it, so freeing a
    // sound card's device does not take the stream away during a recording.
    BASS_SetDevice(0);
    m_pushStream = BASS_StreamCreate(DWORD(master->sampleRate()), DWORD(channels),
                                     BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    if (!m_pushStream) {
        logBassError(QStringLiteral("dj::audio::BassRecordThread::startCapture"), QStringLiteral(__FILE__),
                     __LINE__);
        return false;
    }
    m_stop.store(false);
    m_overrun.store(false);
    m_queue.discardUntil(m_queue.producedBytes());
    {
        // The list is emptied here and not at the stop, so that the last recording can still be
        // converted or deleted until the next one starts.
        QMutexLocker lock(&m_filesMutex);
        m_files.clear();
        m_currentFile.clear();
    }
    // The first file is opened on the caller's thread, so that a failure comes back as the return
    // value and the worker never starts.
    if (!switchToNewFile()) {
        BASS_StreamFree(m_pushStream);
        m_pushStream = 0;
        return false;
    }
    m_captureOpen = true;
    // Set last, with release order: once the audio thread sees it, the queue, the channel settings
    // and the file are ready.
    m_capturing.store(true, std::memory_order_release);
    start(QThread::TimeCriticalPriority);
    return true;
}

bool BassRecordThread::switchToNewFile()
{
    // Checked again for each part, since the folder can disappear during a long recording, for
    // example with a removed drive.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
        reportError(tr("Recording Error: destination folder not valid!"));
        return false;
    }
    const QString name = unusedName(workingName(m_folder, QTime::currentTime(), m_fileIndex, m_format));
    const QString command = m_format == 1 ? mp3Command(name) : QString();
    if (m_format == 1 && command.isEmpty())
        return false;
    m_encoder = startEncoder(name, command);
    if (!m_encoder) {
        logBassError(QStringLiteral("dj::audio::BassRecordThread::switchToNewFile"), QStringLiteral(__FILE__),
                     __LINE__);
        reportError(tr("Recording Error: the recording file cannot be created! Recording stopped!"));
        return false;
    }
    m_fileBytes = 0;
    QMutexLocker lock(&m_filesMutex);
    m_currentFile = name;
    m_files.append(name);
    return true;
}

// An empty result means the error has already been reported, so switchToNewFile returns without a
// second message.
QString BassRecordThread::mp3Command(const QString &name)
{
    settings_manager *store = settings_manager::instance();
    const QString program = store->get_value(SETTINGS_AUDIO, QStringLiteral("record-encoder"));
    if (program.isEmpty()) {
        qDebug() << "Encoder plugin not set";
        reportError(tr("Recording Error: Encoder plugin not set!"));
        return QString();
    }
    if (!QFileInfo::exists(program)) {
        reportError(tr("Recording Error: Encoder plugin is not correctly set!"));
        return QString();
    }
    bool ok = false;
    // A bitrate that is missing, not a number or not positive becomes 128.
    const int bitrate = store->get_value(SETTINGS_AUDIO, QStringLiteral("record-bitrate")).toInt(&ok);
    // The program reads the WAV stream from its standard input ("-").
    return quoted(program) + QStringLiteral(" -b ") + QString::number(ok && bitrate > 0 ? bitrate : 128)
           + QStringLiteral(" - ") + quoted(name);
}

DWORD BassRecordThread::startEncoder(const QString &name, const QString &command)
{
    // The parameter is a char pointer, but with BASS_UNICODE the library reads it as UTF-16.
    const auto *file = reinterpret_cast<const char *>(name.utf16());
    switch (m_format) {
    case 1:
        // The program is started with the words of the line as its arguments, no shell.
        return BASS_Encode_Start(m_pushStream, command.utf16(), BASS_UNICODE | BASS_ENCODE_QUEUE, nullptr, nullptr);
    case 2:
        return BASS_Encode_FLAC_StartFile(m_pushStream, nullptr, BASS_UNICODE | BASS_ENCODE_QUEUE, file);
    default:
        return BASS_Encode_Start(m_pushStream, file, BASS_UNICODE | BASS_ENCODE_QUEUE | BASS_ENCODE_PCM, nullptr,
                                 nullptr);
    }
}

// Called on the audio thread, so a failure only sets a flag and run reports it. A block that is
// too big counts as an overrun, just like a full queue.
int BassRecordThread::writeFromDSP(const float *data, unsigned bytes)
{
    if (!data || bytes == 0)
        return kNothingToWrite;
    if (bytes > kMaxBlockBytes || !m_queue.push(data, bytes)) {
        m_overrun.store(true, std::memory_order_release);
        return kNoRoom;
    }
    return kWritten;
}

void BassRecordThread::run()
{
    qDebug() << "BassDSPThread  " << this << "start!";
    emit send_audio_property_changed(AUDIO_RECORD, 0, QVariant::fromValue(AudioRecord{recordedFiles().value(0), 1}));
    bool writing = true;
    QElapsedTimer checkpoint;
    checkpoint.start();
    while (writing && !m_stop.load(std::memory_order_acquire)) {
        msleep(kPumpIntervalMs);
        // An overrun means samples are missing, so the capture ends here; with writing false, what
        // is still queued is not written.
        if (m_overrun.load(std::memory_order_acquire)) {
            reportError(tr("Recording Error: recording speed too high! Recording stopped!"));
            writing = false;
        } else {
            writing = pump();
        }
        if (checkpoint.elapsed() >= kEventsCheckpointMs) {
            m_eventsLog.keepCheckpoint(currentFile());
            checkpoint.restart();
        }
    }
    // What was queued before the stop still goes into the file.
    if (writing)
        pump();
    // When the thread ends by itself nobody has cleared this yet; the record DSP must stop pushing
    // into a queue that is no longer emptied.
    m_capturing.store(false, std::memory_order_release);
    emit capture_ended();
    m_joinOrder.ended();
}

// Empties the queue into the current file, gathering blocks so that the stream is fed in large
// pieces. False means the recording cannot go on and the error has been reported.
bool BassRecordThread::pump()
{
    size_t filled = 0;
    for (int64_t size = m_queue.nextSize(); size > 0; size = m_queue.nextSize()) {
        // Splits before a block that would pass the limit. With a limit of 1000 bytes, 600
        // written, 300 gathered and a block of 200, the 300 are fed, the part closes at 900 and
        // the block opens the next one. The second condition keeps a block larger than the limit
        // from closing an empty file.
        if (m_fileBytes + qint64(filled) + size > m_splitLimit && m_fileBytes + qint64(filled) > 0) {
            feed(filled);
            filled = 0;
            if (!closeFile()) {
                reportError(tr("Recording Error: the disk is full or cannot be written! Recording stopped!"));
                return false;
            }
            // Must come before switchToNewFile, while currentFile still names the part just
            // closed.
            m_eventsLog.writeFile(currentFile());
            ++m_fileIndex;
            if (!switchToNewFile())
                return false;
        }
        if (filled + size_t(size) > m_transfer.size()) {
            feed(filled);
            filled = 0;
        }
        m_queue.pop(m_transfer.data() + filled);
        filled += size_t(size);
    }
    feed(filled);
    // Checked on every pass, even without new data, because the encoder works from its own queue
    // and can fail after feed has returned.
    if (BASS_Encode_IsActive(m_encoder) == BASS_ACTIVE_STOPPED) {
        reportError(tr("Recording Error: the disk is full or cannot be written! Recording stopped!"));
        return false;
    }
    return true;
}

void BassRecordThread::feed(size_t bytes)
{
    if (bytes == 0)
        return;
    BASS_StreamPutData(m_pushStream, m_transfer.data(), DWORD(bytes));
    // Reading the stream passes the samples through its file writer.
    unsigned char drain[8192];
    // The value 1 only gets the loop started. It runs until the stream is empty (0) or reports an
    // error (-1), so that pushed samples do not pile up in it.
    for (DWORD got = 1; got != 0 && got != DWORD(-1);)
        got = BASS_ChannelGetData(m_pushStream, drain, sizeof drain);
    // Counts float samples before encoding, so the split limit follows the recorded audio and not
    // the size of an MP3 or FLAC file.
    m_fileBytes += qint64(bytes);
}

bool BassRecordThread::closeFile()
{
    if (!m_encoder)
        return true;
    const bool written = BASS_Encode_Stop(m_encoder);
    if (!written)
        logBassError(QStringLiteral("dj::audio::BassRecordThread::closeFile"), QStringLiteral(__FILE__), __LINE__);
    // Cleared even after a failure, so the encoder is not stopped twice: the next call finds zero
    // and returns true.
    m_encoder = 0;
    return written;
}

bool BassRecordThread::stopCapture()
{
    if (!m_captureOpen)
        return true;
    m_captureOpen = false;
    // New blocks are turned away first, then the thread is told to stop and makes a last pass over
    // the queue. After wait it no longer runs, so the encoder and stream can be closed here
    // without a lock.
    m_capturing.store(false, std::memory_order_release);
    m_stop.store(true, std::memory_order_release);
    wait();
    m_joinOrder.joined();
    closeFile();
    BASS_StreamFree(m_pushStream);
    m_pushStream = 0;
    m_queue.discardUntil(m_queue.producedBytes());
    // Written before nameFiles, which renames an events file together with its recording.
    if (!recordedFiles().isEmpty())
        m_eventsLog.writeFile(currentFile());
    nameFiles();
    m_fileIndex = 0;
    return false;
}

void BassRecordThread::nameFiles()
{
    // Taken once, so that all parts of a recording carry the same end time.
    const QDateTime end = QDateTime::currentDateTime();
    QMutexLocker lock(&m_filesMutex);
    for (QString &file : m_files) {
        const QString final = finalName(file, end);
        // If the rename fails the entry keeps its working name, so the list still points to a file
        // that exists.
        if (final == file || !QFile::rename(file, final))
            continue;
        // Compared before the entry is overwritten; afterwards the old name would no longer match.
        const bool current = file == m_currentFile;
        const QString events = RecordEventsLog::eventsFilePath(file);
        if (QFileInfo::exists(events))
            QFile::rename(events, RecordEventsLog::eventsFilePath(final));
        file = final;
        if (current)
            m_currentFile = final;
    }
}

// Returns a copy made under the lock, so callers can go through it while the worker adds parts.
QStringList BassRecordThread::recordedFiles() const
{
    QMutexLocker lock(&m_filesMutex);
    return m_files;
}

QString BassRecordThread::currentFile() const
{
    QMutexLocker lock(&m_filesMutex);
    return m_currentFile;
}

// Emitted on the owner's thread when startCapture fails and on the worker during a recording.
void BassRecordThread::reportError(const QString &text)
{
    emit recorder_property_changed(DJ_ERROR_RECORDING, 0,
                                   QVariant::fromValue(UIDJError{DJ_ERROR_RECORDING, text, 92, 0}));
}

} // namespace dj::audio
