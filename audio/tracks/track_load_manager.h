#pragma once

// Reads local track files whole into memory on a pool of worker threads, so
// that a deck's playback never waits on the disk. Decks that load the same
// file share one read and one memory block.

#include <QHash>
#include <QObject>
#include <QRunnable>
#include <QString>

#include "audio/tracks/track_load_pool.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QIODevice;

namespace dj::audio {

// Files of this many bytes (500 MiB) or more are never read whole into memory,
// by the loader or by any other reader that takes a whole file.
inline constexpr qint64 kTrackLoadMaxBytes = 524288000;

// One file read into memory, shared by the decks that hold it, the worker that
// reads it and the streams opened on it; the block dies with its last holder.
// The flags are safe to read from any thread. The bytes are published by the
// loaded flag: data() and size() hold the whole file once loaded() is true.
class LoadedFile
{
public:
    LoadedFile() = default;
    LoadedFile(const LoadedFile &) = delete;
    LoadedFile &operator=(const LoadedFile &) = delete;

    // The whole file, or null while not loaded.
    const char *data() const;
    // The file's size in bytes, known once the read has started.
    qint64 size() const;
    // The read finished with every byte and nobody had let go of the file.
    bool loaded() const;
    // The file is missing, unreadable, too big or found no memory block.
    bool failed() const;
    // No deck wants the file any more; a read in progress stops.
    bool abandoned() const;

private:
    friend class FileLoaderRunnable;
    friend class TrackLoadManager;

    std::unique_ptr<char[]> m_block; // written by the worker before m_loaded is set
    std::atomic<qint64> m_size{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_abandoned{false};
};

using LoadedFilePtr = std::shared_ptr<LoadedFile>;

// Opens the source of one read (closed); the default opens the file at the path.
using TrackSourceOpener = std::function<std::unique_ptr<QIODevice>(const QString &path)>;

// Reads one file into its record on a pool thread.
class FileLoaderRunnable : public QObject, public QRunnable
{
    Q_OBJECT

public:
    FileLoaderRunnable(LoadedFilePtr file, const QString &path, TrackSourceOpener opener);

    void run() override;

signals:
    void done(const QString &path, bool success, const QString &message);
    void progress(const QString &path, float progress);

private:
    // Reads the file into the record; false, with m_message set, when it cannot.
    bool load();
    // Reads the opened source into the record; false when a read fails.
    bool readAll(QIODevice &source, qint64 size);

    LoadedFilePtr m_file;
    QString m_path;
    // Kept here so that the texts handed to queued signals die in one thread.
    QString m_message;
    TrackSourceOpener m_opener;
};

// The engine's track file loader. Requests for a deck and release run in the
// loader's thread; look-ups (request with -1) and contains in any thread.
// done and progress are emitted in the loader's thread.
class TrackLoadManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDeckSlots = 4;

    explicit TrackLoadManager(QObject *parent = nullptr, TrackSourceOpener opener = {});
    ~TrackLoadManager() override;

    // The loader of this process, or null while none exists.
    static TrackLoadManager *instance();

    // Deck index 0..3 makes the path that deck's file and starts a read unless
    // the file is read or being read already; -1 only looks the path up.
    // Returns the file's record, or null for a look-up that found nothing.
    LoadedFilePtr request(const QString &path, int deckIndex);
    // Whether the file is loaded or being read (a failed read does not count:
    // whoever uses that file reads it from disk).
    bool contains(const QString &path) const;
    // The deck lets go of its file; the file leaves memory (and its read
    // stops) when no other deck holds it.
    void release(int deckIndex);

signals:
    void done(const QString &path, bool success, const QString &message);
    void progress(const QString &path, float progress);

private slots:
    // Emits the reports the workers queued, in their order.
    void deliverReports();

private:
    // A worker's done (finished) or progress, waiting for the loader's thread.
    struct Report
    {
        QString path;
        bool finished = false;
        bool success = false;
        QString message;
        float progress = 0.0f;
    };

    // Drops the deck's slot; forgets the file when no other slot holds it.
    void releaseSlotLocked(int deckIndex);
    // Called in a worker's thread: the report crosses to the loader's thread
    // through the report queue, the loader's thread is only woken.
    void queueReport(Report report);

    TrackSourceOpener m_opener;
    mutable std::mutex m_mutex; // guards m_files and m_slots
    QHash<QString, LoadedFilePtr> m_files;
    std::array<std::optional<QString>, kDeckSlots> m_slots;
    std::mutex m_reportsMutex;
    std::vector<Report> m_reports;
    TrackLoadPool m_pool; // last: destroyed first, waiting for the reads
};

} // namespace dj::audio
