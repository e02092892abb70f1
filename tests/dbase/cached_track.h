#pragma once

// Puts a track into the library's cache as the deck track information of the
// library would hand it back, for tests of the decks and the engine.

#include "common/audio_track_info.h"
#include "dbase/track_record.h"
#include "dbase/vplaylist_database.h"

#include <QFileInfo>

namespace dj::test {

inline dbase::TrackPtr cacheLibraryTrack(const AUDIOTrackInfo &info)
{
    using dbase::TrackField;
    dbase::TrackPtr track(new dbase::TrackRecord(QFileInfo(info.media.path), false, false));
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    track->setValue(TrackField::title, info.media.title);
    track->setValue(TrackField::artist, info.media.artist);
    if (info.beats.bpm > 0.0)
        track->setValue(TrackField::bpm, number(info.beats.bpm));
    if (info.media.duration > 0.0)
        track->setValue(TrackField::length, number(info.media.duration));
    if (info.media.sampleRate > 0)
        track->setValue(TrackField::samplerate, QString::number(info.media.sampleRate));
    QVector<double> grid;
    for (const BeatRecord &beat : info.beats.beats)
        grid.append(beat.position);
    track->setBeatGrid(grid);
    track->timeSignature = info.beats.timeSignature;
    track->setCues(info.media.cues);
    track->maxValGain = info.loudness;
    track->setWaveform(info.media.waveform);
    track->setDanceability(info.media.danceability);
    if (info.media.keyResults.key >= 0)
        track->setValue(TrackField::key, QString::number(info.media.keyResults.key));
    if (info.analysed) {
        // What the library counts as analysed: a key, a waveform and an energy level besides the grid.
        if (info.media.keyResults.key < 0)
            track->setValue(TrackField::key, QStringLiteral("0"));
        if (info.media.waveform.isEmpty())
            track->setWaveform(QByteArray(8192, '\0'));
        if (info.media.danceability == 0.0f)
            track->setDanceability(1.2f);
    }
    track->tagsRead = true;
    dbase::VPlaylistDatabase::instance()->addTrackToCache(info.media.path, track);
    return track;
}

} // namespace dj::test
