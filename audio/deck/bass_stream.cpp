/*
 * Builds one deck, connects it to its services, keeps its settings and takes it apart again. The
 * engine thread changes the parameters and the track information, and updateAudioMirrors then
 * copies what the audio threads need into atomics. The getters here answer from those atomics, so
 * they never wait for a control change. Two render sets carry the sound, index 0 for the track and
 * index 1 for the deck's recording, and the deck mode decides which one the scratcher proxy
 * drives. Changes are announced to the outside through report.
 */
#include "audio/deck/bass_stream.h"

#include "audio/sampler/bass_sample3.h"

#include "audio/engine/bass_control.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream_settings.h"
#include "audio/engine/engine_helpers.h"
#include "audio/deck/stretcher_stock.h"
#include "audio/deck/render_set.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_folders.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "common/text_utils.h"
#include "dbase/song_file.h"
#include "online/store/beatport_manager.h"
#include "online/store/beatsource_manager.h"
#include "online/usage/google_analytics.h"
#include "online/qobuz/qobuz_track_downloader.h"
#include "online/tidal/tidal_streaming.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace dj::audio {

namespace {

// The limits setParameter clamps to, and the value a parameter has until something sets it.
struct ParameterRange
{
    double minimum, maximum, defaultValue;
};

// Indexed by DeckParameter.
constexpr ParameterRange kParameterRanges[] = {
    {0, 100, 100},        // volume
    {-24, 6, 0},          // gain, dB
    {-12, 12, 0},         // key shift, semitones
    {-100, 100, 0},       // pitch, %
    {-100, 100, 0},       // sample-rate change, %
    {-100, 100, 0},       // tempo change, %
    {0.05, 2, 1},         // speed ratio
    {-15, 3, 0},          // bass band level, dB
    {-15, 3, 0},          // mid band level, dB
    {-15, 3, 0},          // treble band level, dB
    {-1, 1, 0},           // bass equaliser
    {-1, 1, 0},           // mid equaliser
    {-1, 1, 0},           // treble equaliser
    {0.03125, 64, 4},     // loop length, beats
    {-1, 1, 0},           // filter amount
};
// Catches a missing or extra row, but not two rows in the wrong order: inserting an enumerator in
// the middle needs its row at the same place, or every later parameter takes its neighbour's
// range.
static_assert(std::size(kParameterRanges) == size_t(DeckParameter::Count), "one range per parameter");

} // namespace

QString deckFile(const char *name, int deckNumber)
{
    return common::normalizePath(common::getAppDataPath() + QLatin1Char('/') + QLatin1String(name)
                                 + QString::number(deckNumber) + QStringLiteral(".xml"));
}

BassStream::BassStream(int deckNumber, BassRecordStream *recorder, TempoClock *clock, TrackLoadManager *loader,
                       QObject *engine)
    : IBeatProgressSource(engine)
    , m_recorder(recorder)
    , m_clock(clock)
    , m_trackLoader(loader)
    , m_qobuzDownloader(std::make_unique<QOBUZTrackDownloader>(this))
    , m_scratcherProxy(this)
{
    // The sets come first because the proxy below takes pointers into them and updateAudioMirrors
    // reads the ring of set 0.
    for (std::unique_ptr<RenderSet> &set : m_renderSets) {
        set = std::make_unique<RenderSet>(this);
        // Both scratchers watch the deck's one slip flag by address. The flag is declared before
        // the render sets, so it is destroyed after them.
        set->scratcher.setSlipModeFlag(&m_slipMode);
    }
    m_scratcherProxy.setTrackSet(&m_renderSets[0]->scratcher, &m_renderSets[0]->ring);
    m_scratcherProxy.setRecordingSet(&m_renderSets[1]->scratcher, &m_renderSets[1]->ring);

    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const ParameterRange &range = kParameterRanges[i];
        m_parameters[i] = ControlParameter(range.minimum, range.maximum, range.defaultValue);
    }
    // Needs the ranges set just above. With the ring still closed and no beats known, this
    // publishes a BPM of 0 and a first beat of NaN.
    updateAudioMirrors();
    allocEffectUnitBuffers();
    for (LoopRegion &loop : m_loops)
        loop.clear();

    // One float per output frame of a second, and at least 44100: a rate of 48000 gives 48000
    // floats, a rate of 0 gives 44100.
    m_monitorBuffer.assign(size_t(std::max(app_settings::instance().outputSampleRate.load(), 44100)), 0.0f);

    setObjectName(QStringLiteral("Deck") + QString::number(deckNumber));
    setDeckNumber(deckNumber);

    // saveSettings writes this same key; change both together, or the zoom level is lost between
    // runs.
    readStoredNumber(SETTINGS_GENERAL, QStringLiteral("zoom_level") + QString::number(deckNumber), m_zoomLevel);
    int headphoneCue = 1;
    // The initial 1 is only a place to read into. Without a stored value setHeadphoneCue is not
    // called and the deck keeps the state it was constructed with.
    if (readStoredNumber(SETTINGS_AUDIO, QStringLiteral("pfl-deck-") + QString::number(deckNumber), headphoneCue))
        setHeadphoneCue(headphoneCue != 0);

    connectScratchTimers();
    m_pitchBendTimer = new QTimer(this);
    connect(m_pitchBendTimer, &QTimer::timeout, this, &BassStream::onTimer_pitch_bend);
    connect(&app_settings::instance(), &app_settings::settings_changed, this, &BassStream::receiveSettingsChanged);

    connect(this, &BassStream::downloadQOBUZFile, m_qobuzDownloader.get(), &QOBUZTrackDownloader::GetFile);
    connect(this, &BassStream::sendNotificationWithLabel, googleAnalytics::instance(),
            &googleAnalytics::setNotificationWithLabel);

    // Any other parent, or none, leaves the deck without these links, the two store managers'
    // included. A finished Qobuz file goes to the control, not straight to the deck.
    if (auto *control = qobject_cast<BassControl *>(engine)) {
        connect(m_qobuzDownloader.get(), &QOBUZTrackDownloader::fileReady, control, &BassControl::received_QOBUZ_File);
        connect(m_qobuzDownloader.get(), &QOBUZTrackDownloader::sendDownloadProgress, control,
                &BassControl::received_download_progress);
        BeatportManager *beatport = BeatportManager::instance();
        connect(beatport, &BeatportManager::trackLoaded, this, &BassStream::receive_beatport_download_finished);
        connect(beatport, &BeatportManager::trackProgress, this, &BassStream::receive_beatport_download_progress);
        connect(beatport, &BeatportManager::failed, this, &BassStream::receive_beatport_download_fail);
        BeatsourceManager *beatsource = BeatsourceManager::instance();
        connect(beatsource, &BeatsourceManager::trackLoaded, this, &BassStream::receive_beatsource_download_finished);
        connect(beatsource, &BeatsourceManager::trackProgress, this,
                &BassStream::receive_beatsource_download_progress);
        connect(beatsource, &BeatsourceManager::failed, this, &BassStream::receive_beatsource_download_fail);
    }

    if (m_trackLoader) {
        connect(m_trackLoader, &TrackLoadManager::done, this, &BassStream::trackLoadedInRAM);
        connect(m_trackLoader, &TrackLoadManager::progress, this, &BassStream::trackLoadedInRAMProgress);
    }

    int autoGain = 1;
    if (readStoredNumber(SETTINGS_AUDIO, QStringLiteral("gain-deck-toggled") + QString::number(deckNumber), autoGain))
        m_autoGain = autoGain > 0;

    connect(&m_renderSets[0]->ring, &BassCircularBuffer::sendFileError, this, &BassStream::receiveFileError);
    connect(&m_renderSets[0]->scratcher, &Scratcher::syncSignal, this, &BassStream::receiveSyncSignal);

    // The streaming clients are shared by the decks, and their answers carry a track id but no
    // deck. Each deck therefore hears of the others' downloads too and has to match the id with
    // its own pending one.
    const auto soundcloud = SoundcloudStreaming::instance();
    connect(this, &BassStream::getSoundCloudMedia, soundcloud.get(), &SoundcloudStreaming::getMedia);
    connect(soundcloud.get(), &SoundcloudStreaming::downloadFinished, this, &BassStream::soundcloudFinished);
    connect(soundcloud.get(), &SoundcloudStreaming::downloadProgress, this, &BassStream::soundcloudProgressed);
    connect(soundcloud.get(), &SoundcloudStreaming::downloadFailed, this, &BassStream::soundcloudFailed);
    const auto tidal = TidalStreaming::instance();
    connect(this, &BassStream::getTidalMedia, tidal.get(), &TidalStreaming::getMedia);
    connect(tidal.get(), &TidalStreaming::downloadFinished, this, &BassStream::tidalFinished);
    connect(tidal.get(), &TidalStreaming::downloadProgress, this, &BassStream::tidalProgressed);
    connect(tidal.get(), &TidalStreaming::downloadFailed, this, &BassStream::tidalFailed);

    createSamplers();
    report(AUDIO_SYNC, false);
}

// The order matters: orders still out for this deck are withdrawn, then its state is written while
// the track and slots still exist, and only then is the audio chain taken down from the mixer to
// the rings.
BassStream::~BassStream()
{
    trackOpener().cancel(this);
    StretcherStock::instance().cancel(this);
    saveSettings();
    // Mode 0 keeps the track and mode 1 the sample pack. In mode 2, or on a deck numbered outside
    // 1 to 4, the files from before stay as they are.
    if (deckNumber() >= 1 && deckNumber() <= 4 && m_deckMode == 0)
        writeLastTrackFile();
    else if (deckNumber() >= 1 && deckNumber() <= 4 && m_deckMode == 1)
        saveSamplePack(-1);
    // Closing the mixer takes the effects and the magic fader off it, so they can be deleted
    // afterwards without the mixer still calling them.
    closeDeckMixer();
    releaseDeckEffects();
    delete m_magicFader;
    m_magicFader = nullptr;
    releaseDeckChannel(QStringLiteral("dj::audio::BassStream::~BassStream"));
    // The chain that reads the rings is gone: their threads may end.
    for (const std::unique_ptr<RenderSet> &set : m_renderSets)
        set->ring.close();
}

void BassStream::saveSettings()
{
    settings_manager *settings = settings_manager::instance();
    const QString number = QString::number(deckNumber());
    settings->set_value(SETTINGS_GENERAL, QStringLiteral("zoom_level") + number, QString::number(m_zoomLevel));
    if (deckNumber() >= 1 && deckNumber() <= 4) {
        // Six significant digits are kept: a gain of -3.1234567 dB is stored as -3.12346.
        settings->set_value(SETTINGS_AUDIO, QStringLiteral("gain-deck") + number,
                            QString::number(parameter(DeckParameter::Gain).current, 'g', 6));
    }
}

void BassStream::writeLastTrackFile()
{
    // The sample pack file goes first, so that a deck which last held a track does not leave a
    // pack behind as well. Without a track the song file goes too.
    QFile::remove(deckFile("samples", deckNumber()));
    const QString songFile = deckFile("song", deckNumber());
    if (!isTrackLoaded() || m_trackInfo.media.path.isEmpty()) {
        QFile::remove(songFile);
        return;
    }
    if (!writeSongFile(songFile, m_trackInfo.media.path))
        qWarning() << "Cannot write the last track of deck" << deckNumber() << "to" << songFile;
}

void BassStream::report(AUDIOEnum property, const QVariant &value)
{
    emit stream_property_changed(property, deckNumber(), value);
}

// Tells whether the deck's sync is on, not whether it is playing; use isPlaying for that.
bool BassStream::isRunning()
{
    return m_sync.load(std::memory_order_relaxed);
}

int BassStream::deckIndex()
{
    return deckNumber() - 1;
}

// On the parameter's scale of 0 to 100, read from the mirror because the audio thread asks too.
float BassStream::getVolume() const
{
    return m_audioVolume.load(std::memory_order_relaxed);
}

float BassStream::getFade() const
{
    return m_fade.load(std::memory_order_relaxed);
}

// Out-of-range values go to the nearer end instead of being refused: a gain of 10 becomes 6.
// Writing a parameter's current value directly would leave the audio threads with the old one
// until the next mirror update.
void BassStream::setParameter(DeckParameter which, double value)
{
    ControlParameter &target = m_parameters[size_t(which)];
    target.current = std::clamp(value, target.minimum, target.maximum);
    updateAudioMirrors();
}

// Each value is stored on its own, so a reader may briefly combine a new BPM with the previous
// speed ratio.
void BassStream::updateAudioMirrors()
{
    const double bpm = m_trackInfo.beats.bpm;
    // From the moment the ring holds the track, while the opening still applies its information.
    m_audioBpm.store(m_renderSets[0]->ring.isOpen() && bpm > 0.0 ? bpm : 0.0, std::memory_order_relaxed);
    m_audioVolume.store(float(parameter(DeckParameter::Volume).current), std::memory_order_relaxed);
    m_audioSpeedRatio.store(tempoFactorMirror(), std::memory_order_relaxed);
    const AUDIOBPMResults &beats = m_trackInfo.beats;
    // NaN stands for no beat list, since 0.0 is a valid position for a first beat.
    m_audioFirstBeat.store(beats.beats.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : beats.firstBeat,
                           std::memory_order_relaxed);
}

// The stopping, closing and pausing happen only when the mode changes. Asking for the current mode
// again still selects its render set and reports property AUDIO_DECK_MODE.
void BassStream::setDeckMode(int mode)
{
    if (mode != m_deckMode.load()) {
        // Only a sampler deck plays its slots.
        if (mode != 1)
            stopAllSamplerSlots();
        AudioMediaInfo shown = m_trackInfo.media;
        if (mode == 1) {
            // A sampler deck holds no track.
            if (isTrackLoaded())
                close();
            // Read again because close() may have changed the track information since the copy
            // above.
            shown = m_trackInfo.media;
            report(AUDIO_PLAY_STATE, 2);
        } else if (mode == 2) {
            // The track stays loaded under the live input, paused.
            if (isPlaying())
                pause();
            // Only the reported record is replaced. The deck's own track information is untouched,
            // so going from mode 2 back to mode 0 shows the loaded track again.
            shown = AudioMediaInfo();
            shown.title = tr("External Source");
            shown.duration = -1.0;
        }
        report(AUDIO_MEDIA_INFO, QVariant::fromValue(shown));
    }
    if (mode == 2)
        prepareReplayStretcher();
    // Stored only now, so the close or pause above still ran under the old mode and on the old
    // render set.
    m_deckMode = mode;
    m_scratcherProxy.setActiveSet(mode == 2 ? ScratcherProxy::kRecordingSet : ScratcherProxy::kTrackSet);
    report(AUDIO_DECK_MODE, mode);
}

// The track's own BPM, without the speed ratio; 0 while the ring is closed or the BPM is not above
// 0.
double BassStream::getBPM() const
{
    return m_audioBpm.load(std::memory_order_relaxed);
}

// Switching the sync off leaves a realignment that is already pending as it is.
void BassStream::setSyncMaster(bool on)
{
    m_sync.store(on, std::memory_order_relaxed);
    // A sampler deck's step clock takes the master's beat again.
    if (on)
        m_samplerStepClock.setRealignmentPending(true);
    report(AUDIO_SYNC, on);
}

void BassStream::setAutoLoop(bool on)
{
    m_autoLoop = on;
    report(AUDIO_AUTO_LOOP, on);
}

int BassStream::SetLoopVolDSP(qlonglong, qlonglong)
{
    return true;
}

int BassStream::RemoveLoopVolDSP()
{
    return true;
}

} // namespace dj::audio
