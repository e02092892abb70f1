#pragma once

#include "common/audio_enum.h"
#include "common/audio_track_info.h"
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QVariant>

#include <atomic>
#include <mutex>

namespace dj::dbase {

// The track library. For now it holds no tracks: the SQLite store, the
// in-memory cache and the worker threads come with the library itself.
class VPlaylistDatabase : public QObject
{
    Q_OBJECT
public:
    // Reports the share done in percent; false asks to stop.
    using ProgressFunction = bool (*)(int percent, void *context);

    // The library, created on first use.
    static VPlaylistDatabase *instance();

    // Shortens the long text columns of the tracks table to 1024 characters.
    void truncateTextColumns();
    // Opens the library and loads it into memory, reporting each change of
    // the loaded share.
    void init(ProgressFunction progress, void *context);
    // Stops the workers and stores the pending track changes, reporting before
    // each one; nothing is reported when nothing is pending.
    void shutdown(ProgressFunction progress, void *context);

    bool isOpen() const;

    // The library's record of a track, keyed by its path; a track the
    // library does not know gets a record of its path and file name, not
    // analysed and without loudness (-9999). With requestAnalysis the
    // analyses of the listed kinds the record still lacks are queued for channel.
    AUDIOTrackInfo getTrackInfo(const QString &path, bool requestAnalysis, int channel, int flag,
                                const QList<int> &kinds);
    // Puts the track's record (keyed by its media path) into the in-memory
    // cache, replacing what was there; its play history is kept.
    void cacheTrackInfo(const AUDIOTrackInfo &info);
    // Counts one more play of a track in the cache and stamps the time.
    void markTrackPlayed(const QString &path);
    // How often a cached track was played, and when last (invalid: never).
    int playCount(const QString &path) const;
    QDateTime lastPlayed(const QString &path) const;

signals:
    void send_ui_action(UIActionEnum action, int channel, control_value value);

public slots:
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);

private:
    VPlaylistDatabase() = default;

    struct CachedTrack
    {
        AUDIOTrackInfo info;
        int playCount = 0;
        QDateTime lastPlayed;
    };

    std::atomic<bool> m_open{false};
    mutable std::mutex m_cacheMutex; // guards m_cache; any thread
    QHash<QString, CachedTrack> m_cache;
};

} // namespace dj::dbase
