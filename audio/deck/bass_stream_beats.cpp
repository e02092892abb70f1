// The deck's beat grid: handed to the renderer, announced to the tempo clock,
// moved by hand; and a file's duration, bitrate and rate as the decoder reads them.

#include "audio/deck/bass_stream.h"

#include "audio/deck/bass_stream_settings.h"
#include "audio/engine/engine_helpers.h"
#include "audio/tracks/file_in_use_guard.h"
#include "audio/deck/render_set.h"
#include "audio/tracks/track_stream.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace dj::audio {

namespace {

// Changes to the grid are made in m_trackInfo.beats and then go through updateBeatInfo, which
// hands the beats to the scratcher and emits the current tempo. Beats being reached come in
// through beatArrived, and getLastBeatIndex reads back the index stored there.
// updateMediaInfoWithBass stands apart: it works on a decoding stream of its own.
const QString kSourceFile = QStringLiteral("audio/BassStream");

constexpr DWORD kMediaInfoFlags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

} // namespace

void BassStream::updateBeatInfo()
{
    RenderSet &pipeline = *m_renderSets[0];
    // The scratcher gets the beats only while the ring is open, since the rate comes from it; the
    // signal below goes out either way.
    if (pipeline.ring.isOpen()) {
        const int rate = pipeline.ring.sampleRate();
        pipeline.scratcher.setBeatInfo(m_trackInfo.beats, rate > 0 ? rate : 44100);
    }
    emit BPMChanged(deckNumber(), currentBPM());
}

void BassStream::moveBeatGrid(double step)
{
    AUDIOBPMResults &beats = m_trackInfo.beats;
    if (m_trackInfo.media.path.isEmpty() || beats.beats.isEmpty())
        return;
    // A step moves the grid by as many seconds as the first zoom level shows per pixel.
    const double first = beats.firstBeat + step * waveformZoomFactor(m_zoomLevel) / kWaveformZoomFactors[0];
    const double length = getTrackLengthSeconds();
    // A step that would put the first beat before the start, or at or past the end, is dropped
    // whole and leaves the grid as it was.
    if (first < 0.0 || first >= length)
        return;
    beats.firstBeat = first;
    beats.beats.clear();
    if (beats.bpm > 0.0) {
        const double interval = 60.0 / beats.bpm;
        // The grid is rebuilt evenly from the first beat: 120 BPM gives 0.5 s, so a start at 0.2
        // in a 1.0 s track yields 0.2 and 0.7.
        for (double t = first; t <= length; t += interval)
            beats.beats.append(BeatRecord{t, beats.bpm, 0.0f});
    }
    beats.path = m_trackInfo.media.path;
    report(AUDIO_BPM_RESULTS, QVariant::fromValue(beats));
    updateBeatInfo();
}

void BassStream::retimeBeatGrid(double bpm)
{
    m_trackInfo.beats.bpm = bpm;
    m_trackInfo.retimedValue = 0.0;
    updateAudioMirrors();
    updateBeatInfo();
}

void BassStream::beatArrived(qint64 beatId, double)
{
    m_lastBeatIndex.store(beatId, std::memory_order_relaxed);
    emit beatNow();
}

void BassStream::receiveBeatFromTrack(qlonglong beat_id, double time)
{
    beatArrived(beat_id, time);
}

qint64 BassStream::getLastBeatIndex() const
{
    return m_lastBeatIndex.load(std::memory_order_relaxed);
}

bool BassStream::updateMediaInfoWithBass(const QString &path, AudioMediaInfo &record)
{
    const FileInUseGuard inUse(path);
    const HSTREAM stream = CreateBassStream(0, path, 0, 0, kMediaInfoFlags);
    if (!stream) {
        logBassError(QStringLiteral("dj::audio::BassStream::updateMediaInfoWithBass"), kSourceFile, __LINE__);
        return false;
    }
    const QWORD bytes = GetChannelLength(stream);
    if (bytes != QWORD(-1))
        record.duration = BASS_ChannelBytes2Seconds(stream, bytes);
    // 125 bytes per second make one kbit/s, and 0.5 rounds: 4,800,000 bytes over 120 s give 320.
    // The whole file counts, tags included.
    if (record.duration > 0.0)
        record.bitrate = int(double(QFileInfo(path).size()) / (record.duration * 125.0) + 0.5);
    float rate = 0.0f;
    if (BASS_ChannelGetAttribute(stream, BASS_ATTRIB_FREQ, &rate))
        record.sampleRate = qint32(rate);
    BASS_StreamFree(stream);
    return true;
}

} // namespace dj::audio
