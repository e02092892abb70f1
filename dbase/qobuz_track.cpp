/*
 * Copies Qobuz tracks field by field and names the cover file of a track in a folder made on
 * demand.
 */
#include "dbase/qobuz_track.h"

#include "common/app_folders.h"
#include "common/utilities.h"

#include <QDir>

namespace dj::dbase {

QOBUZTrack::QOBUZTrack(const QOBUZTrack &other)
    : QObject()
{
    assign(other);
}

void QOBUZTrack::assign(const QOBUZTrack &other)
{
    // QObject cannot be copied, so the fields are carried over by hand; a field added to the class
    // must be added here too, or copies lose it.
    fromLibrary = other.fromLibrary;
    m_title = other.m_title;
    m_artist = other.m_artist;
    m_album = other.m_album;
    m_genre = other.m_genre;
    m_duration = other.m_duration;
    m_cover = other.m_cover;
    m_bpm = other.m_bpm;
    m_danceability = other.m_danceability;
    m_id = other.m_id;
    m_label = other.m_label;
    m_sample = other.m_sample;
    m_formatId = other.m_formatId;
    m_coverUrl = other.m_coverUrl;
}

int QOBUZTrack::energyLevel() const
{
    return common::levelFromValue(m_danceability);
}

QString qobuzCoverPath(const QString &id)
{
    return coverCacheFolder() + QStringLiteral("COVER_QOBUZ~") + id + QStringLiteral(".png");
}

} // namespace dj::dbase

QString coverCacheFolder()
{
    const QString folder = dj::common::getAppDataPath() + QDir::separator() + QStringLiteral("Covers");
    // mkpath() also succeeds when the folder exists, so each call may run it.
    QDir().mkpath(folder);
    return folder + QDir::separator();
}
