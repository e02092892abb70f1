#pragma once

#include "common/audio_enum.h"
#include "common/audio_track_info.h"
#include "common/control_value.h"
#include "common/ui_actions.h"

#include <QObject>
#include <QVariant>

#include <atomic>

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

    // The library's record of a track. With requestAnalysis the analyses
    // of the listed kinds the record still lacks are queued for channel.
    AUDIOTrackInfo getTrackInfo(const QString &path, bool requestAnalysis, int channel, int flag,
                                const QList<int> &kinds);
    // Counts one more play of the track and stamps the time.
    void markTrackPlayed(const QString &path);

signals:
    void send_ui_action(UIActionEnum action, int channel, control_value value);

public slots:
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);

private:
    VPlaylistDatabase() = default;

    std::atomic<bool> m_open{false};
};

} // namespace dj::dbase
