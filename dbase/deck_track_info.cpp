/*
 * Answers a request for what the library knows about a track, and asks for tag reading or analysis
 * where something is lacking. getTrackInfo looks the record up by its normalised path, or makes
 * and caches a new one. With analyse set it then passes the track on and returns a nearly empty
 * answer; otherwise it copies the record into the answer. The analysis lock is held until just
 * before the waveform is fetched, and a deck's beat-grid event takes the same lock.
 */
#include "dbase/vplaylist_database.h"

#include "common/text_utils.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace dj::dbase {

namespace {
std::atomic<VPlaylistDatabase::WavTempoReader> s_wavTempoReader{nullptr};
}

void VPlaylistDatabase::setWavTempoReader(WavTempoReader reader)
{
    s_wavTempoReader = reader;
}

namespace {

bool isOnlineLocator(const QString &path)
{
    for (const char *prefix : {"BEATPORT://", "BEATSOURCE://", "SOUNDCLOUD://", "TIDAL://"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// A record for a path the library does not know. A streamed track's locator
// is its path as it stands; read as a file path it would become another one.
TrackPtr newTrackRecord(const QString &path)
{
    using LocatorSetter = void (TrackRecord::*)(const QString &);
    const std::pair<const char *, LocatorSetter> services[] = {
        {"BEATPORT://", &TrackRecord::setBeatport}, {"BEATSOURCE://", &TrackRecord::setBeatsource},
        {"SOUNDCLOUD://", &TrackRecord::setSoundCloud}, {"TIDAL://", &TrackRecord::setTidal},
        {"QOBUZ~", &TrackRecord::setQobuz},
    };
    for (const auto &service : services) {
        if (path.startsWith(QLatin1String(service.first))) {
            TrackPtr track(new TrackRecord);
            (track.data()->*service.second)(path);
            return track;
        }
    }
    return TrackPtr(new TrackRecord(QFileInfo(path), false, false));
}

// The kinds of analysis a track still lacks.
QSet<int> missingAnalysis(const TrackRecord &track, bool online)
{
    QSet<int> kinds;
    // -9999 means no loudness measured; it is the very value getTrackInfo starts its answer with,
    // so the exact comparison holds.
    if (track.maxValGain == -9999.0f)
        kinds.insert(ANALYZE_GAIN);
    if (!track.hasWaveform())
        kinds.insert(ANALYZE_WAVEFORM);
    if (track.danceability() == 0.0f)
        kinds.insert(ANALYZE_ENERGY);
    // A streamed track has its tempo analysed even when one is known.
    if (track.knownBpm() <= 0.0f || online)
        kinds.insert(ANALYZE_BPM);
    if (track.cues().isEmpty())
        kinds.insert(ANALYZE_BARS);
    // An empty key or "-1" counts as lacking. The "none" that tag reading stores for djs and djz
    // files passes as a key, so no key analysis is asked for them.
    const QString key = track.value(TrackField::key);
    if (key.isEmpty() || key == QLatin1String("-1"))
        kinds.insert(ANALYZE_KEY);
    return kinds;
}

// The full answer for a cached record, but its waveform.
void fillTrackInfo(AUDIOTrackInfo &info, const TrackRecord &track, const QString &path, int key)
{
    AudioMediaInfo &media = info.media;
    media.path = path;
    media.fileName = track.value(TrackField::filename);
    media.artist = track.value(TrackField::artist);
    media.title = track.value(TrackField::title);
    media.album = track.value(TrackField::album);
    media.genre = track.value(TrackField::genre);
    media.year = track.value(TrackField::year);
    media.comment = track.value(TrackField::comment);
    media.trackNumber = QString::number(track.trackNumber());
    media.composer = track.value(TrackField::composer);
    media.albumArtist = track.value(TrackField::albumartist);
    // A track without a tempo reaches the deck without one: no tempo, no grid.
    media.bpm = track.knownBpm();
    media.duration = track.value(TrackField::length).toDouble();
    media.bitrate = track.value(TrackField::bitrate).toDouble();
    media.sampleRate = int(track.value(TrackField::samplerate).toFloat());
    media.coverPath = track.value(TrackField::coverimage);
    media.keyResults.key = key;
    const QVector<double> grid = track.beatGrid();
    media.firstBeat = grid.isEmpty() ? 0.0 : grid.first();
    media.cues = track.cues();
    media.rating = track.value(TrackField::rating).toInt();
    media.loudness = track.maxValGain;
    media.danceability = track.danceability();

    AUDIOBPMResults &beats = info.beats;
    // Both halves of the answer carry the same tempo, and the loop below copies it into each beat,
    // so it has to be set first.
    beats.bpm = media.bpm;
    beats.timeSignature = track.timeSignature;
    beats.firstBeat = media.firstBeat;
    beats.path = path;
    beats.beats.reserve(grid.size());
    for (double position : grid)
        beats.beats.append(BeatRecord{position, beats.bpm, 0.0f});
    info.analysed = track.isAnalysed();
    info.loudness = track.maxValGain;
}

} // namespace

AUDIOTrackInfo VPlaylistDatabase::getTrackInfo(const QString &path, bool analyse, int id, int priority,
                                               const QSet<int> &kinds)
{
    QMutexLocker analysisLock(&m_analysisLock);
    AUDIOTrackInfo info;
    // The early returns below leave these defaults in place, so the caller sees a loudness of
    // -9999 and a tempo of 0 until a full answer comes.
    info.loudness = -9999.0f;
    // Until the record says otherwise the track has no tempo.
    info.beats.bpm = 0.0;
    if (path.isEmpty())
        return info;
    info.media.path = path;
    const bool online = isOnlineLocator(path);
    const QString key = common::normalizePath(path);
    TrackPtr track = getTrack(key);
    if (track) {
        // Read once, so that the null test and the call use the same pointer even if another
        // reader is set in between.
        const WavTempoReader readWavTempo = s_wavTempoReader;
        if (!track->isAnalysed() && !online && readWavTempo) {
            const float tempo = readWavTempo(key);
            // Six significant digits are kept: 174.61234 is stored as "174.612". A result of zero
            // or less leaves the record's tempo alone.
            if (tempo > 0.0f)
                track->setValue(TrackField::bpm, QString::number(tempo, 'g', 6));
        }
    } else {
        track = newTrackRecord(key);
        addTrackToCache(key, track);
        readTags({key}, true);
        info.media.path = track->absolutePath();
        info.media.fileName = track->value(TrackField::filename);
        if (!analyse)
            return info;
    }
    if (analyse) {
        // Analysis is given the known tempo, so a file's tags have to be read first; a streamed
        // track does not wait for them. Until then the request is noted on the record: 2 for a
        // nonzero priority, 1 for priority 0.
        if (track->tagsRead || online) {
            analyzeTrack(key, track->knownBpm(), id, priority,
                         kinds.isEmpty() ? missingAnalysis(*track, online) : kinds);
        } else {
            readTags({track->absolutePath()}, true);
            track->pendingAnalysis = priority != 0 ? 2 : 1;
        }
        return info;
    }
    if (!track->modified)
        readTags({track->absolutePath()}, true);
    track->buildBeatGrid(0.0);
    // The record is looked up again after the tag read was requested, so the key comes from the
    // one the library returns now, or from the one in hand when it returns none.
    const TrackPtr current = getTrack(key);
    fillTrackInfo(info, *track, key, current ? current->key() : track->key());
    analysisLock.unlock();
    // A stored waveform is read from the database: never under the analysis lock.
    info.media.waveform = track->waveform();
    return info;
}

} // namespace dj::dbase
