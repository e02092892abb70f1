// A track opens in the deck and closes again: the wait for the track file
// loader, the decoding ring and the renderer, the deck channel that pulls
// the renderer, and what the track library knows of the track.

#include "audio/deck/bass_stream.h"

#include "audio/engine/bass_control.h"
#include "audio/engine/engine_helpers.h"
#include "audio/deck/phrase_cues.h"
#include "audio/deck/render_set.h"
#include "audio/deck/stretcher_stock.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/time_profile.h"
#include "dbase/vplaylist_database.h"
#include "online/usage/tracking_manager.h"
#include "platform/audio/bassmix.h"
#include "platform/runtime_assert.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace dj::audio {

namespace {

const QString kSourceFile = QStringLiteral("audio/BassStream");
const QLatin1String kSoundcloudPrefix("SOUNDCLOUD://");
const QLatin1String kTidalPrefix("TIDAL://");
const QLatin1String kBeatportPrefix("BEATPORT://");
const QLatin1String kBeatsourcePrefix("BEATSOURCE://");
const QLatin1String kQobuzPrefix("QOBUZ~");

// Decoding 32-bit float stream, as the deck mixer's other sources.
constexpr DWORD kDeckChannelFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_SOFTWARE;
constexpr DWORD kMixerChannelFlags = 0x10;
constexpr int kTrackOpenedEvent = 40;
// How often the engine thread looks for the 30-second mark the audio thread
// set: a play count may come a second late, and a loaded deck that rests wakes
// the engine thread no more than that for it.
constexpr int kPlayedReportIntervalMs = 1000;

// Frames the renderer reads in one go, when its stretcher cannot tell.
constexpr int kDefaultStepFrames = 4096;

bool isLocalTrack(const QString &path)
{
    for (const QLatin1String &prefix :
         {kSoundcloudPrefix, kTidalPrefix, kBeatportPrefix, kBeatsourcePrefix, kQobuzPrefix}) {
        if (path.startsWith(prefix))
            return false;
    }
    return true;
}

} // namespace

// Opening -------------------------------------------------------------------------

void BassStream::OpenStream(const QString &path, OpenCallback callback, bool force, bool readIntoMemory,
                            bool closeFirst)
{
    if (m_deckMode == 2) {
        finishOpen(callback, false);
        return;
    }
    // The same track still opening answers when its open is done.
    if (!force && m_opening && m_openPath == path) {
        m_pendingOpenCallback = std::move(callback);
        return;
    }
    if (!force && !path.isEmpty() && getTrackPath() == path) {
        if (m_automixRunning)
            applyStartCue(dbase::VPlaylistDatabase::instance()->getTrackInfo(path, false, -1, 0, {}));
        finishOpen(callback, true);
        return;
    }

    // A local track loaded over the deck's track leaves it playing (or
    // paused) until it has opened; a re-entry goes on as its first call went.
    const bool keepHeld = closeFirst ? isLocalTrack(path) && isTrackLoaded() : m_replacingHeldTrack;
    if (!keepHeld) {
        m_delayedStartFrames.store(-1);
        m_armedStartMs.store(-1);
        report(AUDIO_PLAY_STATE, 2);
        BASS_SetDevice(0);
        if (closeFirst)
            close();
        m_trackInfo.media.path = path;
        report(AUDIO_TRACK_OPENING, path);
    } else if (!m_replacingHeldTrack) {
        m_replacingHeldTrack = true;
        m_heldFile = std::move(m_loadedFile);
    }
    m_openPath = path;

    // A streamed track opens once its download is done (the streaming slots come back here).
    const bool waitsForService = (path.startsWith(kSoundcloudPrefix) && !m_soundcloudFinished)
                                 || (path.startsWith(kTidalPrefix) && !m_tidalFinished)
                                 || (path.startsWith(kBeatportPrefix) && !m_beatportFinished)
                                 || (path.startsWith(kBeatsourcePrefix) && !m_beatsourceFinished);
    if (waitsForService) {
        m_pendingOpenCallback = std::move(callback);
        requestServiceMedia(path);
        return;
    }
    if (m_trackLoader && isLocalTrack(path)) {
        m_loadedFile = m_trackLoader->request(path, deckIndex());
        // Still being read: trackLoadedInRAM comes back here.
        if (m_loadedFile && !m_loadedFile->loaded() && !m_loadedFile->failed()) {
            m_pendingOpenCallback = std::move(callback);
            return;
        }
    }
    openFromRing(path, readIntoMemory, std::move(callback));
}

void BassStream::openFromRing(const QString &path, bool readIntoMemory, OpenCallback callback)
{
    // The channel of the previous track reads a ring that is about to change;
    // a held track plays on until the new one's stream is made.
    if (!m_replacingHeldTrack) {
        releaseDeckChannel(QStringLiteral("dj::audio::BassStream::OpenStream"));
        m_playedSeconds.store(0.0);
        m_played30Seconds.store(false);
    }
    const quint64 serial = ++m_openSerial;
    m_pendingOpenCallback = std::move(callback);
    m_opening = true;
    const HSTREAM mixer = m_deckMixer;
    trackOpener().order(this, [this, serial, path, readIntoMemory, mixer]() -> common::ErrandThread::Answer {
        auto source = std::make_shared<TrackSource>(TrackSource::make(path, readIntoMemory));
        // The deck mixer's resampling for the track's rate, designed here so that its channel only installs it.
        if (mixer && source->valid())
            BASS_Mixer_StreamPrepare(mixer, DWORD(source->sampleRate()));
        return [this, serial, source] { receiveTrackSource(serial, std::move(*source)); };
    });
}

common::ErrandThread &BassStream::trackOpener()
{
    // Never destroyed: a deck deleted during static destruction still cancels its errands.
    static common::ErrandThread *const opener = new common::ErrandThread;
    return *opener;
}

void BassStream::receiveTrackSource(quint64 serial, TrackSource source)
{
    if (serial != m_openSerial)
        return;
    if (m_replacingHeldTrack) {
        if (!source.valid()) {
            keepHeldTrack(source.errorText());
            return;
        }
        takeOverHeldTrack(source.path());
        // The close ended every open; this one goes on.
        m_openSerial = serial;
        m_opening = true;
    }
    BassCircularBuffer &ring = m_renderSets[0]->ring;
    if (!ring.open(std::move(source))) {
        const QString message = ring.errorText();
        reportOpenError(DJ_ERROR_TRACK_OPEN,
                        message.isEmpty() ? BassCircularBuffer::tr("Unsupported file format.") : message);
        ring.close();
        m_opening = false;
        finishOpen(m_pendingOpenCallback, false);
        close();
        return;
    }
    const int rate = ring.sampleRate();
    m_opening = false;
    if (readyTrackStretcher(rate)) {
        startPipeline(rate);
        applyLibraryInfo(ring.path(), m_pendingOpenCallback);
        return;
    }
    // Building one takes most of a second: the engine thread runs on meanwhile.
    m_opening = true;
    StretcherStock::instance().order(2, rate, this, [this, serial](StretcherStock::Kit kit) {
        receiveTrackStretcher(serial, std::move(kit));
    });
}

void BassStream::takeOverHeldTrack(const QString &path)
{
    // The loader's slot already names the new file: the close lets go of the held one only.
    LoadedFilePtr incoming = std::move(m_loadedFile);
    m_delayedStartFrames.store(-1);
    m_armedStartMs.store(-1);
    report(AUDIO_PLAY_STATE, 2);
    BASS_SetDevice(0);
    close();
    m_loadedFile = std::move(incoming);
    m_playedSeconds.store(0.0);
    m_played30Seconds.store(false);
    m_trackInfo.media.path = path;
    m_openPath = path;
    report(AUDIO_TRACK_OPENING, path);
}

void BassStream::keepHeldTrack(const QString &message)
{
    reportOpenError(DJ_ERROR_TRACK_OPEN, message.isEmpty() ? BassCircularBuffer::tr("Unsupported file format.") : message);
    m_opening = false;
    m_replacingHeldTrack = false;
    // The loader forgets the file that did not open; the deck keeps its own in hand.
    if (m_loadedFile && m_trackLoader)
        m_trackLoader->release(deckIndex());
    m_loadedFile = std::move(m_heldFile);
    m_openPath = getTrackPath();
    finishOpen(m_pendingOpenCallback, false);
}

bool BassStream::readyTrackStretcher(int sampleRate)
{
    Scratcher &renderer = m_renderSets[0]->scratcher;
    {
        const std::lock_guard<std::mutex> lock(m_rendererLock);
        if (renderer.reuseStretcher(2, sampleRate))
            return true;
    }
    StretcherStock::Kit spare = StretcherStock::instance().take(2, sampleRate);
    if (!spare)
        return false;
    receiveTrackStretcher(m_openSerial, std::move(spare));
    return true;
}

void BassStream::receiveTrackStretcher(quint64 serial, std::unique_ptr<StretchKit> kit)
{
    if (serial != m_openSerial) {
        StretcherStock::instance().give(std::move(kit));
        return;
    }
    Scratcher &renderer = m_renderSets[0]->scratcher;
    StretcherStock::Kit previous;
    {
        // Pointers change hands here: the kit came made, and the old one is kept as a spare.
        const std::lock_guard<std::mutex> lock(m_rendererLock);
        previous = renderer.releaseStretcher();
        if (!renderer.installStretcher(std::move(kit)))
            qWarning() << "Elastique initialization failed";
    }
    StretcherStock::instance().give(std::move(previous));
    if (!m_opening)
        return;
    m_opening = false;
    startPipeline(m_renderSets[0]->ring.sampleRate());
    applyLibraryInfo(getTrackPath(), m_pendingOpenCallback);
}

void BassStream::startPipeline(int sampleRate)
{
    RenderSet &pipeline = *m_renderSets[0];
    Scratcher &renderer = pipeline.scratcher;
    {
        const std::lock_guard<std::mutex> lock(m_rendererLock);
        renderer.resetForTrack();
        renderer.setBeatListener(this);
        renderer.setSampleRate(sampleRate);
        renderer.requestTimelineReanchor();
        renderer.seekTo(0.0, false);
        // The ring keeps the audio around cue points for the renderer's first read after a jump.
        const int stepFrames = renderer.maxFramesPerStep();
        pipeline.ring.setCueBlockLength(stepFrames > 0 ? stepFrames : kDefaultStepFrames);
        renderer.setLoop(&m_loops[0]);
    }

    m_deckChannel = BASS_StreamCreate(DWORD(sampleRate), 2, kDeckChannelFlags, &BassStream::deckStreamProcedure, this);
    if (!m_deckChannel) {
        logBassError(QStringLiteral("dj::audio::BassStream::OpenStream"), kSourceFile, __LINE__);
        return;
    }
    // Without a deck mixer yet this fails; the mixer adds the channel when it is built.
    if (!BASS_Mixer_StreamAddChannel(m_deckMixer, m_deckChannel, kMixerChannelFlags))
        logBassError(QStringLiteral("dj::audio::BassStream::OpenStream"), kSourceFile, __LINE__);
}

void BassStream::applyLibraryInfo(const QString &path, OpenCallback callback)
{
    dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::instance();
    const AUDIOTrackInfo info = library->getTrackInfo(path, false, -1, 0, {0, 1, 2, 3, 4, 5});
    if (!info.analysed)
        library->getTrackInfo(path, true, deckNumber(), 1, {});

    RenderSet &pipeline = *m_renderSets[0];
    const int ringRate = pipeline.ring.sampleRate();
    m_trackInfo.media = info.media;
    m_trackInfo.media.owner = deckNumber();
    m_trackInfo.analysed = info.analysed;
    m_fileSampleRate = float(info.media.sampleRate > 0 ? info.media.sampleRate : ringRate);

    removeAllCues();
    setActiveCueToFirst();
    clearLoopRecord();

    registerEndOfTrackEvent();
    setSongEndAlertTime(m_songEndAlertSeconds);

    m_trackInfo.beats = info.beats;
    m_trackInfo.loudness = info.loudness;
    updateAudioMirrors();
    updateBeatInfo();

    setKey(float(parameter(DeckParameter::KeyShift).defaultValue));
    if (isRunning() && m_clock)
        setBPM(m_clock->currentBPM());
    else
        setPitchPercent(pitchPercent(), false);

    const AudioMediaInfo &media = m_trackInfo.media;
    report(AUDIO_TRACK_OPENED, path);
    report(AUDIO_MEDIA_INFO, QVariant::fromValue(media));
    report(AUDIO_LENGTH, QVariant::fromValue(AUDIOLength{getTrackLengthSeconds(), 0, media.path}));
    report(AUDIO_BPM_RESULTS, QVariant::fromValue(m_trackInfo.beats));
    report(AUDIO_KEY_RESULTS, QVariant::fromValue(media.keyResults));

    const QString title = media.title.isEmpty() ? media.fileName : media.title;
    TrackingManager::instance()->logEvent(kTrackOpenedEvent, deckNumber(), 0,
                                          QStringLiteral("Track title:") + title + QStringLiteral(" ;Track artist:")
                                              + media.artist,
                                          QString());

    m_trackLoaded.store(true);
    updateAudioMirrors();
    sendLoopInfo(0);

    if (m_autoGain)
        applyAutoGain(m_trackInfo.loudness);
    resetScratchState();

    const std::optional<int> startCue = storeLibraryCues(ringRate);
    if (m_automixRunning && app_settings::instance().current_cfg_general.get()->use_intro_outro
        && isCueSet(kFirstSpecialCue)) {
        const double phrase = firstPhraseCueTime(collectSpecialCues(cues()), float(m_trackInfo.beats.firstBeat),
                                                 float(m_trackInfo.beats.bpm));
        setBytesPosition(qlonglong(m_scratcherProxy.secondsToFrames(phrase)), false, true);
    } else if (startCue && app_settings::instance().current_deck_settings.get()->go_to_first_cue_on_load) {
        goToCue(*startCue, false);
    }

    sendAllCues();
    if (!m_playedReportTimer) {
        m_playedReportTimer = new QTimer(this);
        connect(m_playedReportTimer, &QTimer::timeout, this, &BassStream::deliverPlayedReport);
    }
    m_playedReportTimer->start(kPlayedReportIntervalMs);
    finishOpen(callback, true);
}

std::optional<int> BassStream::storeLibraryCues(int ringRate)
{
    std::optional<int> startCue;
    qint64 startDistance = 0;
    const QMap<int, AudioCue> &stored = m_trackInfo.media.cues;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const std::optional<qint64> frames = cueFrames(it.value().position, ringRate);
        if (!frames)
            continue;
        const int number = it.key();
        if (number >= 1 && number <= 9)
            m_renderSets[0]->ring.requestCueBlock(*frames, number + 10);
        AudioCue cue = it.value();
        cue.number = number;
        cue.frames = *frames;
        storeCue(cue);
        // The cue nearest the start among the main and hot cues; the lower number on a tie.
        if (number <= 8 && (!startCue || std::abs(*frames) < startDistance)) {
            startCue = number;
            startDistance = std::abs(*frames);
        }
    }
    return startCue;
}

std::optional<qint64> BassStream::cueFrames(double seconds, int rate)
{
    constexpr double kInt64Range = 9223372036854775808.0; // 2^63
    const double frames = std::trunc(rate * seconds);
    // Not a number, or beyond what a frame position holds.
    if (!(frames >= -kInt64Range && frames < kInt64Range))
        return std::nullopt;
    return qint64(frames);
}

void BassStream::finishOpen(const OpenCallback &callback, bool success)
{
    // The callback may be the pending one: keep it alive while it runs.
    const OpenCallback call = callback;
    m_pendingOpenCallback = nullptr;
    if (call)
        call(success);
}

void BassStream::reportOpenError(DJErrorEnum code, const QString &message)
{
    emit stream_error(code, deckNumber(), QVariant::fromValue(UIDJError{code, message, 95, deckNumber()}));
}

QString BassStream::getTrackPath() const
{
    return m_renderSets[0]->ring.path();
}

// The track file loader and the decoding ring ------------------------------------------

void BassStream::trackLoadedInRAM(QString path, bool success, QString message)
{
    // Every deck hears every read; this one waits for its own track only.
    if (path != m_openPath)
        return;
    if (!success)
        reportOpenError(DJ_ERROR_STREAMING, message);
    OpenStream(path, m_pendingOpenCallback, false, false, false);
}

void BassStream::trackLoadedInRAMProgress(QString, float progress)
{
    if (auto *engine = qobject_cast<BassControl *>(parent()))
        engine->received_download_progress(int(progress * 100), deckNumber());
}

void BassStream::receiveFileError(QString message)
{
    reportOpenError(DJ_ERROR_TRACK_OPEN, message);
    close();
}

// The library changed the track's record ---------------------------------------------------

namespace {

// The cues as the library stores them: everything but the deck's frame positions.
bool sameStoredCues(const QMap<int, AudioCue> &a, const QMap<int, AudioCue> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y) {
        const AudioCue &p = x.value();
        const AudioCue &q = y.value();
        if (p.path != q.path || p.number != q.number || p.position != q.position || p.name != q.name
            || p.loopLength != q.loopLength || p.type != q.type || p.active != q.active)
            return false;
    }
    return true;
}

bool sameBeatResults(const AUDIOBPMResults &a, const AUDIOBPMResults &b)
{
    if (a.bpm != b.bpm || a.timeSignature != b.timeSignature || a.referenceIndex != b.referenceIndex
        || a.path != b.path || a.firstBeat != b.firstBeat || a.beats.size() != b.beats.size())
        return false;
    if (a.beats.isEmpty())
        return true;
    const BeatRecord &p = a.beats.first();
    const BeatRecord &q = b.beats.first();
    return p.position == q.position && p.position2 == q.position2 && p.value == q.value;
}

} // namespace

bool BassStream::databaseTagChanged(AUDIOTrackInfo info)
{
    if (info.media.path != m_trackInfo.media.path)
        return false;

    if (!sameStoredCues(m_trackInfo.media.cues, info.media.cues)) {
        QMap<int, AudioCue> cues;
        const int rate = m_scratcherProxy.sampleRate();
        for (AudioCue cue : qAsConst(info.media.cues)) {
            if (const std::optional<qint64> frames = cueFrames(cue.position, rate)) {
                cue.frames = *frames;
                cues.insert(cue.number, cue);
            }
        }
        replaceCues(cues);
        sendAllCues();
    }

    m_trackInfo.analysed = info.analysed;
    m_trackInfo.media = info.media;
    m_trackInfo.media.owner = deckNumber();
    report(AUDIO_MEDIA_INFO, QVariant::fromValue(m_trackInfo.media));

    if (info.media.bpm != 0.0f && !sameBeatResults(m_trackInfo.beats, info.beats)) {
        m_trackInfo.beats = info.beats;
        retimeBeatGrid(info.media.bpm);
        // The waveform draws the new grid from this report, as after an open.
        report(AUDIO_BPM_RESULTS, QVariant::fromValue(m_trackInfo.beats));
    }

    if (info.loudness != m_trackInfo.loudness && m_autoGain) {
        const bool sounding = m_scratcherProxy.isTrackLoaded()
                              && (m_scratcherProxy.isRendererRunning() || m_armedStartMs.load() > 0);
        // The sampler slots of a sampler deck would decide here; there are none yet.
        if (!sounding)
            applyAutoGain(info.loudness);
    }
    m_trackInfo.loudness = info.loudness;
    clearTapTimes();
    return true;
}

// Closing -------------------------------------------------------------------------------

void BassStream::close()
{
    m_pendingSoundcloudPath.clear();
    m_soundcloudFinished = false;
    m_pendingTidalPath.clear();
    m_tidalFinished = false;
    m_pendingBeatportId = 0;
    m_beatportFinished = false;
    m_pendingBeatsourceId = 0;
    m_beatsourceFinished = false;

    if (m_loadedFile) {
        if (m_trackLoader)
            m_trackLoader->release(deckIndex());
        m_loadedFile.reset();
    }

    removeAllCues();
    BASS_SetDevice(0);
    m_trackInfo.media = AudioMediaInfo();
    cancelDelayedSeek();
    stopPitchReset();

    removePositionEvents();
    removeLoop(true);

    releaseDeckChannel(QStringLiteral("dj::audio::BassStream::close"));
    ++m_openSerial;
    m_opening = false;
    m_replacingHeldTrack = false;
    m_openPath.clear();
    RenderSet &pipeline = *m_renderSets[0];
    {
        const std::lock_guard<std::mutex> lock(m_rendererLock);
        // The stretcher stays for the next track.
        pipeline.scratcher.unloadTrack();
        pipeline.ring.close();
    }

    m_trackLoaded.store(false);
    updateAudioMirrors();
    // A wheel held through the close must not move the next track to the old cue.
    resetScratchState();
    m_scratcherProxy.resetPlayTime();
    if (m_playedReportTimer)
        m_playedReportTimer->stop();

    m_trackInfo.beats.firstBeat = 0.0;
    m_trackInfo.beats.beats.clear();
    // Its stream is gone with the ring: the held track's file may go too.
    m_heldFile.reset();
    report(AUDIO_DECK_CLOSED, deckNumber());
}

void BassStream::releaseDeckChannel(const QString &function)
{
    if (!m_deckChannel)
        return;
    if (BASS_Mixer_ChannelGetMixer(m_deckChannel) && !BASS_Mixer_ChannelRemove(m_deckChannel))
        logBassError(function, kSourceFile, __LINE__);
    if (!BASS_StreamFree(m_deckChannel))
        logBassError(function, kSourceFile, __LINE__);
    m_deckChannel = 0;
}

// The deck channel ------------------------------------------------------------------------

DWORD BassStream::deckStreamProcedure(HSTREAM, void *buffer, DWORD bytes, void *user)
{
    return static_cast<BassStream *>(user)->pullRenderer(ScratcherProxy::kTrackSet, buffer, bytes);
}

DWORD BassStream::pullRenderer(int set, void *buffer, DWORD bytes)
{
    common::ProfileSlot profile;
    profile.start(set == ScratcherProxy::kTrackSet ? common::ProfileDeckStream : common::ProfileDeckReplayStream);
    auto *out = static_cast<char *>(buffer);
    DWORD delivered = 0;
    bool ended = false;
    // While the engine thread prepares or clears a renderer the block is silence.
    if (QUAVEX_ASSERT(set == ScratcherProxy::kTrackSet || set == ScratcherProxy::kRecordingSet)
        && m_rendererLock.try_lock()) {
        RenderSet &pipeline = *m_renderSets[size_t(set)];
        // A replay without its stretcher yet has nothing to play.
        while (delivered < bytes && pipeline.scratcher.hasStretcher()) {
            const qint64 got = pipeline.scratcher.process(pipeline.ring, reinterpret_cast<float *>(out + delivered),
                                                          bytes - delivered);
            if (got < 0) {
                ended = true;
                break;
            }
            const int rate = pipeline.ring.sampleRate();
            const bool moving = !(pipeline.scratcher.runTarget() == 0.0) || m_armedStartMs.load() > 0;
            if (got > 0 && rate > 0 && moving && pipeline.ring.isOpen()) {
                const double played = m_playedSeconds.load(std::memory_order_relaxed) + got * 0.125 / rate;
                m_playedSeconds.store(played, std::memory_order_relaxed);
                if (played > 30.0)
                    m_played30Seconds.store(true, std::memory_order_release);
            }
            // A renderer that gives nothing now leaves the rest of the block silent.
            if (got == 0)
                break;
            delivered += DWORD(got);
        }
        m_rendererLock.unlock();
    }
    profile.stop();
    if (ended)
        return delivered | BASS_STREAMPROC_END;
    std::memset(out + delivered, 0, bytes - delivered);
    return bytes;
}

void BassStream::deliverPlayedReport()
{
    if (!m_played30Seconds.load(std::memory_order_acquire))
        return;
    m_playedReportTimer->stop();
    report(AUDIO_PLAYED_30S, m_trackInfo.media.path);
}

} // namespace dj::audio
