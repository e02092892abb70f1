// Streamed tracks in the library: the records of what the decks load from the
// services, the records of the browser's Qobuz rows and back, and the related
// SoundCloud tracks of the match assistant.

#include "dbase/vplaylist_database.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace dj::dbase {

namespace {

// Makes records for streamed tracks and looks up existing ones by locator first, so that a known
// track keeps its record. What a deck loads is cached and saved; Qobuz browser rows stay in a
// bounded table of their own until a library record with the same locator takes their place.
// Related tracks are swapped for known records where there are some, cached where there are none,
// and saved before the match list is sent out.
const QString kOnline = QStringLiteral("ONLINE");
const QString kQobuzPrefix = QStringLiteral("QOBUZ~");
const QLatin1String kSoundcloudPrefix("SOUNDCLOUD://");
const QLatin1String kSoundcloudFreePrefix("SOUNDCLOUD://free/");

// Six significant digits without trailing zeros: 128.0 gives "128" and 245.1234 gives "245.123".
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// The locator of the freely downloadable version of a SoundCloud track;
// empty for any other locator.
QString freeSoundcloudForm(const QString &locator)
{
    // A locator that is free already is turned away too, so the prefix is not put in twice.
    if (!locator.startsWith(kSoundcloudPrefix) || locator.startsWith(kSoundcloudFreePrefix))
        return {};
    return kSoundcloudFreePrefix + locator.mid(kSoundcloudPrefix.size());
}

} // namespace

TrackPtr VPlaylistDatabase::buildOnlineTrack(const QString &locator, const AudioMediaInfo &media)
{
    // A known record is returned as it stands; nothing from media is merged into it.
    if (TrackPtr cached = getTrack(locator))
        return cached;
    // No file to ask the system about: the path fields come from the locator.
    TrackPtr track(new TrackRecord(false));
    track->setValue(TrackField::drive, kOnline);
    track->setValue(TrackField::filepath, kOnline);
    // The part after the last slash; a locator without one, such as "QOBUZ~12", is taken whole.
    track->setValue(TrackField::filename, locator.section(QLatin1Char('/'), -1));
    track->setValue(TrackField::absolutepath, locator);
    track->setValue(TrackField::playcount, QStringLiteral("0"));

    track->setValue(TrackField::artist, media.artist);
    track->setValue(TrackField::title, media.title.isEmpty() ? media.path : media.title);
    track->setValue(TrackField::album, media.album);
    track->setValue(TrackField::genre, media.genre);
    track->setValue(TrackField::year, media.year);
    track->setValue(TrackField::bpm, numberText(media.bpm));
    track->setValue(TrackField::length, numberText(media.duration));
    track->setValue(TrackField::key, QString::number(media.keyResults.key));
    track->setValue(TrackField::samplerate, numberText(media.sampleRate));
    track->setValue(TrackField::bitrate, numberText(media.bitrate));
    track->setValue(TrackField::coverimage, media.coverPath);
    track->setValue(TrackField::comment, media.comment);
    const QDateTime now = QDateTime::currentDateTime();
    track->setDate(TrackField::filedate, now);
    track->setDate(TrackField::first_seen, now);

    track->tagsRead = true;
    track->setSample(false);
    track->buildBeatGrid(media.firstBeat);
    track->setDanceability(media.danceability);
    track->setCues(media.cues);
    return track;
}

void VPlaylistDatabase::addOnlineTrack(const QString &locator, const BPTrackInfo &info)
{
    AudioMediaInfo media;
    media.title = info.title;
    media.artist = info.artists;
    media.album = info.release;
    media.genre = info.genre;
    media.bpm = float(info.bpm);
    // The floating divisor keeps fractions of a second: 245500 ms gives 245.5.
    media.duration = info.lengthMs / 1000.0;
    media.keyResults.key = info.key;
    // For a locator known already this is the existing record, and info has no effect on it.
    const TrackPtr track = buildOnlineTrack(locator, media);
    addTrackToCache(locator, track);
    saveTrackAsync(track);
}

TrackPtr VPlaylistDatabase::trackFromQobuz(const QOBUZTrack &value)
{
    const QString id = value.id();
    const QString locator = kQobuzPrefix + id;
    if (TrackPtr cached = getTrack(locator)) {
        // The deck's record stands for the track from now on.
        m_qobuzTracks.remove(id);
        return cached;
    }
    // The same row asked for again gets the same record, not a second one.
    if (TrackPtr made = m_qobuzTracks.value(id))
        return made;

    TrackPtr track(new TrackRecord(true));
    track->clearFields();
    track->setQobuz(locator);
    track->tagsRead = true;
    track->setSample(false);
    track->setValue(TrackField::title, value.title());
    track->setValue(TrackField::artist, value.artist());
    track->setValue(TrackField::album, value.album());
    track->setValue(TrackField::genre, value.genre());
    // Fixed notation, unlike numberText: 245 is stored as "245.000000". The toFloat calls in
    // qobuzTrackFromTrack read both forms.
    track->setValue(TrackField::length, QString::number(value.duration(), 'f', 6));
    track->setValue(TrackField::bpm, QString::number(value.bpm(), 'f', 6));
    track->setValue(TrackField::comment, value.label());
    track->setValue(TrackField::coverimage, qobuzCoverPath(id));

    // Long browsing sessions let go of the rows seen first.
    while (int(m_qobuzOrder.size()) >= kQobuzTableLimit) {
        // An id whose row gave way to a library record is still in the order queue: removing it
        // here does nothing, but it counts towards the limit until it reaches the front.
        m_qobuzTracks.remove(m_qobuzOrder.front());
        m_qobuzOrder.pop_front();
    }
    m_qobuzTracks.insert(id, track);
    m_qobuzOrder.push_back(id);
    track->setDanceability(value.danceability());
    return track;
}

QOBUZTrack VPlaylistDatabase::qobuzTrackFromTrack(const TrackPtr &track)
{
    QOBUZTrack value;
    // No track gives a default value, without an id.
    if (!track)
        return value;
    value.setTitle(track->value(TrackField::title));
    value.setArtist(track->value(TrackField::artist));
    value.setAlbum(track->value(TrackField::album));
    value.setGenre(track->value(TrackField::genre));
    value.setDuration(track->value(TrackField::length).toFloat());
    value.setBpm(track->value(TrackField::bpm).toFloat());
    value.setDanceability(track->danceability());
    // The prefix is cut off by its length and not compared, so the track must be a Qobuz one:
    // "QOBUZ~12345" gives "12345".
    const QString id = QFileInfo(track->value(TrackField::absolutepath)).baseName().mid(kQobuzPrefix.size());
    value.setId(id);
    const QString cover = qobuzCoverPath(id);
    // The path follows from the id whether or not a cover was stored; without the file the value
    // goes out with no image.
    if (QFile::exists(cover))
        value.setCover(QImage(cover));
    return value;
}

void VPlaylistDatabase::storeRelatedTracks(TrackList related)
{
    if (related.isEmpty())
        return;
    for (const TrackPtr &track : qAsConst(related)) {
        if (!track)
            continue;
        const QString locator = track->value(TrackField::absolutepath);
        const QString free = freeSoundcloudForm(locator);
        // The free version's record goes first if the library has it, then the one under the
        // track's own locator. An empty free form is not looked up.
        TrackPtr chosen = free.isEmpty() ? TrackPtr() : getTrack(free);
        if (!chosen)
            chosen = getTrack(locator);
        if (!chosen) {
            // Only a track with no record under either locator is added, so a known record is not
            // replaced.
            addTrackToCache(locator, track);
            chosen = track;
        }
        saveTrackAsync(chosen);
    }
    RelatedRequest request;
    {
        // Copied under the lock, which is released before the matching and the signal, so neither
        // holds up a thread that sets the next request.
        const std::lock_guard<std::mutex> lock(m_relatedLock);
        request = m_relatedRequest;
    }
    emit setRelatedMatchList(getMatchingTracks(request.referencePath, request.referenceEnergy, request.count, 3,
                                               request.useEnergy, request.showPlayed, related));
}

} // namespace dj::dbase
