// The end of the track and the song-end alert: two position events in the
// track's renderer, reported back through receiveSyncSignal.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/phrase_cues.h"
#include "audio/deck/scratcher.h"
#include "common/app_settings.h"

#include <QDebug>

namespace dj::audio {

void BassStream::registerEndOfTrackEvent()
{
    Scratcher *renderer = m_scratcherProxy.renderer(ScratcherProxy::kTrackSet);
    // The renderer was reset for the new track: no event of the old one is left.
    m_songEndAlertEventId = 0;
    m_endOfTrackEventId = renderer->addEvent(Scratcher::kEndOfTrack, 0);
}

void BassStream::removePositionEvents()
{
    Scratcher *renderer = m_scratcherProxy.renderer(ScratcherProxy::kTrackSet);
    for (int *id : {&m_endOfTrackEventId, &m_songEndAlertEventId}) {
        if (*id != 0)
            renderer->removeEvent(*id);
        *id = 0;
    }
}

void BassStream::setSongEndAlertBeats(int beats)
{
    const double bpm = m_trackInfo.beats.bpm;
    // Without a tempo there is no beat to count: the alert stays where it is.
    if (bpm > 0.0)
        setSongEndAlertTime(beats * 60.0 / bpm);
}

int BassStream::setSongEndAlertTime(double seconds)
{
    m_songEndAlertSeconds = seconds;
    Scratcher *renderer = m_scratcherProxy.renderer(ScratcherProxy::kTrackSet);
    const BassCircularBuffer *ring = m_scratcherProxy.ring(ScratcherProxy::kTrackSet);
    if (m_songEndAlertEventId != 0)
        renderer->removeEvent(m_songEndAlertEventId);
    m_songEndAlertEventId = 0;
    if (!ring->isOpen())
        return 0;

    const double rate = ring->sampleRate();
    const qint64 length = ring->lengthInFrames();
    const double lead = rate * seconds;
    qint64 position = length - qint64(lead);
    if (app_settings::instance().current_cfg_general.get()->use_intro_outro) {
        // The last phrase, unless it lies within the alert time of the end.
        const double phrase = lastPhraseCueTime(collectSpecialCues(cues()),
                                                float(m_trackInfo.beats.firstBeat), float(m_trackInfo.beats.bpm));
        const qint64 phraseFrame = qint64(phrase * rate);
        if (phraseFrame > 0 && phraseFrame + lead <= length)
            position = phraseFrame;
    }
    m_songEndAlertEventId = renderer->addEvent(Scratcher::kPositionAlert, position);
    return m_songEndAlertEventId;
}

void BassStream::receiveSyncSignal(int id)
{
    if (id == 0) {
        qDebug() << "received invalid sync signal id 0";
        return;
    }
    // The recording's renderer counts its own ids: only the track's events are the deck's.
    const QObject *from = sender();
    if (from && from != m_scratcherProxy.renderer(ScratcherProxy::kTrackSet))
        return;
    if (id == m_songEndAlertEventId) {
        emit stream_property_changed(AUDIO_AUTOMIX_OUT_POINT, 0, 0);
        return;
    }
    if (id != m_endOfTrackEventId)
        return;
    // Otherwise the deck runs on past the end, rendering silence.
    if (m_automixRunning || app_settings::instance().current_deck_settings.get()->stop_and_rewind) {
        stop();
        m_scratcherProxy.setPosition(0.0, true);
        emit stream_property_changed(AUDIO_END_STOP, 0, deckNumber());
    }
}

} // namespace dj::audio
