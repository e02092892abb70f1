#pragma once

#include "dbase/bp_track_info.h"
#include "online/store/beatport_stream_reader.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The program's side of a store streaming service (Beatport, Beatsource):
// prepares tracks of the service for the decks and hands their downloaded
// bytes to the streams that read them.
class StoreStreamingManager : public QObject
{
    Q_OBJECT
public:
    // A reader of the track's current download for a stream; it counts one
    // user of the track until closeStreamReader. Check its errorText before
    // reading. Any thread.
    BeatportStreamReader *openStreamReader(int trackId);
    // Hands the reader back and deletes it. The track's bytes are let go of
    // with its last user. Any thread.
    void closeStreamReader(BeatportStreamReader *reader);

    // The download side, from the thread that downloads the track. A download
    // of `size` bytes begins and holds one user of the track until
    // endTrackDownload; readers opened from now on read it.
    void beginTrackDownload(int trackId, qint64 size);
    // The next bytes of the track's download; trackLoaded follows the last.
    void appendTrackDownload(int trackId, const QByteArray &bytes);
    // The download failed: its readers get no more bytes; failed follows.
    void failTrackDownload(int trackId, int errorId, const QString &errorText);
    // The download lets go of the track.
    void endTrackDownload(int trackId);

    // The catalogue entry parsed last for the track, the default one when
    // none was. Any thread.
    BPTrackInfo trackInfo(int trackId) const;
    void setTrackInfo(int trackId, const BPTrackInfo &info);
    // Asks the manager's thread to get the track ready for the deck (1-4):
    // trackLoaded, trackProgress or failed answer. Any thread.
    void prepareStream(int deck, int trackId) { emit sendPrepareStream(deck, trackId); }

signals:
    void sendPrepareStream(int deck, int trackID);
    void trackLoaded(int id);
    void trackProgress(int id, float progress);
    void failed(int id, int errorID, QString message);
    // Adding a track to the offline locker failed; the text is the service's.
    void addOfflinefailed(int id, int errorID, QString errorMessage);

protected:
    StoreStreamingManager() = default;

private:
    // One track of the service: its users (readers and the download) and the
    // download readers open on.
    struct StreamEntry
    {
        int users = 0;
        std::shared_ptr<StoreTrackDownload> download;
    };

    // The track's download, or null.
    std::shared_ptr<StoreTrackDownload> downloadOf(int trackId);
    // One user of the track less; the entry goes with the last.
    void releaseUser(int trackId);

    std::mutex m_streamLock; // guards m_streams
    QHash<int, StreamEntry> m_streams;
    mutable std::mutex m_trackCacheLock; // guards m_trackCache
    QHash<int, BPTrackInfo> m_trackCache;
};

// The process-wide instance of one store manager, created on first use and
// deleted at shutdown. It lives in the application's thread, whichever thread
// made it.
template <typename Manager>
class StoreStreamingSingleton : public StoreStreamingManager
{
public:
    static Manager *instance()
    {
        Manager *manager = s_instance.load();
        if (manager)
            return manager;
        auto *made = new Manager();
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        // Threads asking at once each make one; the first stored is kept.
        if (s_instance.compare_exchange_strong(manager, made))
            return made;
        delete made;
        return manager;
    }
    // Null when none exists.
    static Manager *existingInstance() { return s_instance.load(); }
    // Shutdown: deletes the manager when it exists and clears the instance.
    static void destroyInstance() { delete s_instance.exchange(nullptr); }

private:
    static inline std::atomic<Manager *> s_instance{nullptr};
};

class BeatportManager : public StoreStreamingSingleton<BeatportManager>
{
    Q_OBJECT
    friend class StoreStreamingSingleton<BeatportManager>;
    BeatportManager() = default;
};
