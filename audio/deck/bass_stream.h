#pragma once

#include "audio/zpeffects/beat_progress_source.h"
#include "audio/deck/deck.h"
#include "audio/deck/deck_chain.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/sampler_slot_tempo.h"
#include "audio/deck/scratcher_proxy.h"
#include "audio/deck/track_source.h"
#include "audio/outputs/splitter_manager.h"
#include "audio/tracks/track_load_manager.h"
#include "audio/zpeffects/effect_config.h"
#include "common/audio_enum.h"
#include "common/audio_track_info.h"
#include "common/engine_types.h"
#include "common/control_parameter.h"
#include "common/control_value.h"
#include "common/errand_thread.h"
#include "common/settings_category.h"
#include "common/time_profile.h"
#include "dbase/qobuz_track.h"
// Needed whole: getSoundCloudMedia carries the client's request type.
#include "online/soundcloud/soundcloud_streaming.h"

#include <QMap>
#include <QMutex>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QOBUZTrackDownloader;

namespace dj {
class TempoClock;
}

namespace dj::audio {

class AudioMixer;
class BassRecordStream;
class BassSample3;
class CAudioEffectZPEffect;
struct RenderSet;
struct StretchKit;

// Through this the deck's renderer announces the beats it plays.
class IBeatNotify
{
public:
    virtual ~IBeatNotify() = default;
    virtual void beatArrived(qint64 beatId, double timeSeconds) = 0;
};

// A loop of one render pipeline, in frames of the source's sample rate.
struct LoopBounds
{
    bool active = false;         // handed to the renderer: it loops while this is set
    bool mapBeforeStart = false; // positions before the start play inside the loop
    bool synced = false;         // made while the deck snapped to the beat grid
    qint32 kind = 0;             // a LoopTypeEnum
    qint64 start = -1;
    qint64 end = -1;
    // Kind 6 only: where the pass under way ends (the pending jump point)
    // before the loop runs from start to end.
    qint64 previousEnd = -1;
};

// The loop record one render pipeline shares with the control path, under a
// plain mutex: the control path changes it under the lock (never from inside
// another change), the audio thread only tries the lock once per block.
class LoopRegion
{
public:
    // Control path: runs change(LoopBounds &) under the lock.
    template <typename Change>
    void update(Change &&change)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_bounds);
    }
    // Audio thread: runs change(LoopBounds &) when the lock is free at once;
    // false (nothing changed) while the control path holds it.
    template <typename Change>
    bool tryUpdate(Change &&change)
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        change(m_bounds);
        return true;
    }
    // Control path: the region, waiting for the lock.
    LoopBounds read() const;
    // Back to no loop.
    void clear();
    // Audio thread: the region, or nothing while the control path holds the
    // lock (the block keeps what it had); never waits.
    std::optional<LoopBounds> tryRead() const;

private:
    mutable std::mutex m_mutex;
    LoopBounds m_bounds;
};

// The deck's continuously controllable values, in construction order.
enum class DeckParameter : int {
    Volume,
    Gain,
    KeyShift,
    Pitch,
    SampleRateChange,
    TempoChange,
    SpeedRatio,
    BassLevel,
    MidLevel,
    TrebleLevel,
    BassEq,
    MidEq,
    TrebleEq,
    LoopLength,
    FilterAmount,
    Count,
};

// The deck's own file in the data folder: name + deck number + ".xml"
// ("song1.xml", "samples3.xml"), normalised.
QString deckFile(const char *name, int deckNumber);

// One deck of the player. Created by the engine in its constructor and called
// only from the engine thread afterwards; the master output's audio thread
// reads its beat-source values, getBPM, getVolume, isAudible and isTrackLoaded,
// which answer from atomics.
class BassStream : public IBeatProgressSource, public Deck, public IBeatNotify, public SplitterManager
{
    Q_OBJECT
public:
    static constexpr int kEffectBanks = 2;

    // engine: the parent; a dj::audio::BassControl also receives the deck's
    // download reports. recorder, clock and loader may be null.
    BassStream(int deckNumber, BassRecordStream *recorder, TempoClock *clock, TrackLoadManager *loader,
               QObject *engine);
    ~BassStream() override;

    // Beat source.
    double beatPhase() override;
    double barPhase() override;
    double currentBPM() override;
    int setBPM(double bpm) override;
    bool isRunning() override;
    int deckIndex() override;

    // Mixer base.
    float getVolume() const override;
    float getFade() const override;
    void setVolume(float level) override;
    void applyFade(float fade) override;

    void beatArrived(qint64 beatId, double timeSeconds) override;

    const ControlParameter &parameter(DeckParameter which) const { return m_parameters[size_t(which)]; }

    int deckMode() const { return m_deckMode; }
    // The external source (mode 2) plays through the recording set, every other mode through the track set.
    void setDeckMode(int mode);
    ScratcherProxy &scratcherProxy() { return m_scratcherProxy; }
    bool isTrackLoaded() const { return m_trackLoaded.load(std::memory_order_relaxed); }
    bool isPlaying() const;
    bool isAudible() const;
    const AUDIOTrackInfo &trackInfo() const { return m_trackInfo; }
    double getTrackLengthSeconds() const;
    double getPlayPosition() const;
    double getBPM() const;

    int zoomLevel() const { return m_zoomLevel; }
    bool isAutoGain() const { return m_autoGain; }
    bool isKeyShiftEnabled() const { return m_keyShiftEnabled; }
    bool isKeyLock() const { return m_keyLock; }
    bool isSlipMode() const { return m_slipMode; }
    bool hasPendingSyncStart() const { return m_pendingSyncStart.load(std::memory_order_relaxed); }
    bool samplersEnabled() const { return m_samplersEnabled; }
    int monitorBufferCapacity() const { return int(m_monitorBuffer.size()); }

    // The engine's list of output mixers.
    void setOutputMixers(std::vector<AudioMixer *> *mixers) { m_outputMixers = mixers; }

    // Outputs. openDeckMixer builds the deck mixer at the output rate and its
    // split streams towards the engine's output mixers; around a rebuild of
    // the outputs the engine unplugs the deck and plugs it in again.
    void openDeckMixer(int outputSampleRate);
    bool createDeckMixer();
    void closeDeckMixer();
    HSTREAM deckMixer() const { return m_deckMixer; }
    int outputSampleRate() const { return m_outputSampleRate; }
    void plugIntoOutputs();
    void unplugFromOutputs();
    void setOutputsReady(bool ready) { m_outputsReady.store(ready, std::memory_order_release); }
    bool areOutputsReady() const { return m_outputsReady.load(std::memory_order_acquire); }
    int getDeckMode() const { return m_deckMode; }
    // Property 41: the deck's sampler slots, naming the slot that changed.
    void sendDeckSamplersInfo(int slot);
    // Targets of the headphones monitor mix, read by the audio thread.
    void setHeadphonesMonitorTargets(float volume, float mix);
    float headphoneVolumeTarget() const { return m_headphoneVolumeTarget.load(std::memory_order_relaxed); }
    float headphoneMixTarget() const { return m_headphoneMixTarget.load(std::memory_order_relaxed); }
    void setPendingSyncStart(bool pending) { m_pendingSyncStart.store(pending, std::memory_order_release); }
    // Audio thread: clears the mark and says whether it was set, in one step,
    // so that a mark the engine thread sets meanwhile is never lost.
    bool takePendingSyncStart() { return m_pendingSyncStart.exchange(false, std::memory_order_acq_rel); }
    // Switches the deck's sync (property 86).
    void setSyncMaster(bool on);
    // Engine sync: the pitch range and the master block's alignment
    // The pitch fader spans -percent..+percent; a pitch outside is brought to the nearer end.
    void setPitchRange(double percent);
    // Audio thread: the track jumps by seconds of track time on the renderer's next block.
    void jumpFromAudioThread(double seconds);
    // Any thread: how often what the deck plays has jumped (seeks, hot cues, beat jumps).
    quint32 jumpCount() const;
    // Audio thread, each master block: a synced sampler deck whose step clock
    // awaits its realignment takes the master clock's beat phase, and its
    // playing slots line their samples up with it. False for a sampler deck
    // whose step clock has not started.
    bool quantizeSamplersToMaster();
    double snapSize() const { return m_snapSize; }
    void setSnapSize(double beats) { m_snapSize = beats; }
    // Fits the current loop to the beat grid at the snap size.
    void resizeLoopToBeats();
    void sendLoopInfo(int action);
    void setAutoLoop(bool on);

    // Track opening. The callback hears true once the track is open, false
    // when it cannot be; it runs on the engine thread and may be empty.
    using OpenCallback = std::function<void(bool success)>;
    void OpenStream(const QString &path, OpenCallback callback, bool force, bool readIntoMemory, bool closeFirst);
    // A Qobuz catalogue row, serialized as the browser sends it: the deck
    // closes and asks its downloader for the file. False, changing nothing,
    // for the external source or bytes that do not read as a track.
    bool loadQobuzTrack(const QByteArray &serialized);
    // Opens the downloaded Qobuz track "QOBUZ~" + id, entering it in the library.
    void loadTrack(const QString &path, OpenCallback callback, bool sample, int formatId);
    const dbase::QOBUZTrack &qobuzTrack() const { return m_qobuzTrack; }
    void close();
    QString getTrackPath() const;

    // Gain and volume.
    void setAutoGain(bool on);
    void setFullVolumeOverride(bool on);

    // Beat information.
    void moveBeatGrid(double step);
    qint64 getLastBeatIndex() const;
    // Duration, bitrate and sample rate of a file as the decoder reads them.
    static bool updateMediaInfoWithBass(const QString &path, AudioMediaInfo &record);

    // Processing chain.
    bool SetHPF(float frequency, bool on);
    bool SetLPF(float frequency, bool on);
    bool PrelistenTrack(const QString &path);

    // Transport.
    bool isPlayingOrArmed() const;
    qint64 getPositionFrames() const;
    int setPositionSeconds(double seconds, bool keepLoop, bool cancelSlipPositionAdjustment);
    int setSongPosition(const control_value &value);
    int skipBeats(int beats, bool cancelSlipPositionAdjustment);
    void seekDelayed(double stepSeconds);
    void cancelDelayedSeek();
    void setSongEndAlertBeats(int beats);
    int setSongEndAlertTime(double seconds);

    // Cues and saved loops.
    void applyStartCue(const AUDIOTrackInfo &info);
    void reapplyStartCue();
    void engageArmedSavedLoop(double seconds);
    int getArmedSavedLoop() const;
    bool setSavedLoopActive(int num, bool clearAll);
    // Clears the loop record of the track's render pipeline.
    void clearLoopRecord();

    // Track opening: the deck channel (0 without track), whose stream
    // procedure pulls the track's renderer; the deck mixer adds it when built.
    HSTREAM deckChannel() const { return m_deckChannel; }
    // The sample rate of the opened track's file (the library's, else the decoder's).
    float fileSampleRate() const { return m_fileSampleRate; }
    // Transport: slip mode (property 113), quantized beat jumps (property
    // 129), the engine's automix state, and the position events of a track.
    bool setSlipMode(bool on);
    bool isQuantize() const { return m_quantize; }
    void setQuantize(bool on);
    void setAutomixRunning(bool running) { m_automixRunning = running; }
    // Output frames a synchronised start still waits, -1 when none is pending.
    qint64 delayedStartFrames() const { return m_delayedStartFrames.load(std::memory_order_relaxed); }
    // A track opened: registers its end-of-track event with the track's renderer.
    void registerEndOfTrackEvent();
    // The track closes: takes its end-of-track and song-end alert events out.
    void removePositionEvents();
    // Cues, loops and scratch control.
    // The cue map, copied under its lock.
    QMap<int, AudioCue> cues() const;
    // Creates or replaces cue cue.number under the map's lock, with no report (track opening).
    void storeCue(const AudioCue &cue);
    // Replaces the whole map under its lock, with no report (a changed library record).
    void replaceCues(const QMap<int, AudioCue> &cues);
    // The scratch control's clock in seconds; dj::common::getTimeSeconds unless a test sets another.
    void setScratchClock(double (*clock)());
    // Processing chain: the parts of the deck mixer (0 or null while absent).
    HSTREAM inputMixer() const { return m_inputMixer; }
    HSTREAM headphonesMonitorStream() const { return m_monitorStream; }
    HSTREAM replayStream() const { return m_replayStream; }
    RecordingCircularBuffer *recordingRing() const { return m_recordingRing.get(); }
    double recordingBufferLevel() const { return m_recordingBufferLevel; }
    HFX highPassFilter() const { return m_highPass.effect; }
    HFX lowPassFilter() const { return m_lowPass.effect; }
    const SamplerStepClock &samplerStepClock() const { return m_samplerStepClock; }

    // Engine-side helpers of the actions.
    // 0 without a track; else the renderer plays backwards or forwards (property 48) and 1.
    int setReverse(bool on);
    bool isReverse() const;
    // Re-emits the deck's state for a refresh of the views.
    void sendAllProperties();
    // The ring's start ramp jumps to full speed (on) or to standstill, so a
    // cue preview sounds at once.
    void setCuePreview(bool on);
    // The play position folded into a running loop, in seconds.
    double getScratchPosition();
    // Property 164: the loop's own tempo when it differs from the track's,
    // the track's otherwise; -1 when off.
    void sendLoopTempo(bool on);
    // The jog moves the loop start (loop-in move) or the loop end
    // (loop-out move); properties 161 and 162.
    void setLoopInMove(bool on);
    void setLoopOutMove(bool on);
    bool isLoopInMove() const { return m_loopInMove; }
    bool isLoopOutMove() const { return m_loopOutMove; }
    bool isLoopTempoShown() const { return m_loopTempoShown; }
    // Adds a loop jog event to the jog accumulator (0 .. 32766); true when the
    // sum ran over either end, which makes one loop step.
    bool advanceJogAccumulator(double delta);

    // Loops, loop roll and slicer
    // The auto-loop lengths in beats, shortest first.
    static constexpr std::array<double, 12> kAutoLoopBeats{0.03125, 0.0625, 0.125, 0.25, 0.5, 1.0,
                                                           2.0,     4.0,    8.0,   16.0, 32.0, 64.0};
    // The auto-loop length nearest to beats; a tie takes the longer one.
    static double nearestAutoLoopLength(double beats);
    // The slicer: a window of 8 slices of loop length / 8 beats from where it started.
    bool toggleSlicer(double length, bool fixed);
    bool resizeSlicer(double length);
    void clearSlicer();
    // The slicer off, with its slices and its loop.
    void stopSlicer();
    void advanceSlicerWindow();
    bool toggleSlice(bool add, int slice);
    bool loopSliceAction(const control_value &value);
    bool isFixedSlicer() const { return m_fixedSlicer; }
    const QVector<int> &activeSlices() const { return m_activeSlices; }
    LoopBounds slicerBounds() const { return m_slicer.read(); }
    // Mixer fades, deck settings, flags and refresh
    // A parameter a control moves: ControlParameter::apply keeps its takeover state.
    ControlParameter &controlParameter(DeckParameter which) { return m_parameters[size_t(which)]; }
    float crossfaderFade() const { return m_crossfaderFade.load(std::memory_order_relaxed); }
    float eqFade(int band) const { return m_eqFades.at(size_t(band)).load(std::memory_order_relaxed); }
    // The track tab that shows the slicer.
    static constexpr int kSlicerTab = 2;
    // Property 136; a tab change ends the grid edit. With applySlicer the
    // slicer tab (2) switches the slicer on, and any tab switches a running one off.
    void showTrackTab(int tab, bool applySlicer = false);
    int trackTab() const { return m_trackTab; }
    // Property 142.
    void setGridEditMode(bool on);
    bool isGridEditMode() const { return m_gridEdit; }
    // Inverts the deck recording's flag (false without a ring); property 114.
    void toggleDeckRecording();
    // Set level from the control scale, one step up or down, or reset to 6.
    void setWaveformZoom(const control_value &value);
    // Property 89 with the level, its factor and its control-scale position.
    void sendWaveformZoom();
    // The tempo factor the deck plays at without the bend, at least 1 / 32766; 1 without a track.
    double getSpeedRatio() const;
    bool isAutoLoop() const { return m_autoLoop; }
    // Track length over the speed ratio; a refresh reports the length while it is above 0.
    void updateEffectiveLength();
    // Tempo, pitch bend, pitch reset, key, tap tempo and BPM edits.
    // The tempo change in percent, by stretch with key lock, else by rate;
    // clamped to the pitch range. resetSync also unlocks the sync lock.
    int setPitchPercent(double percent, bool resetSync);
    double pitchPercent() const { return parameter(DeckParameter::Pitch).current; }
    float getTempoPercent();
    // Ramps the tempo back to 0 % (properties 25, 26): when asked for, at
    // 0.5 % per 100 ms; after a mix, as a glide of 0.02 % per 100 ms that
    // the floor does not hear as a step.
    enum class PitchResetPace { Quick, Gentle };
    void startPitchReset(PitchResetPace pace = PitchResetPace::Quick);
    void stopPitchReset();
    bool isPitchResetRunning() const { return m_pitchResetTimer != nullptr; }
    void toggleKeyLock();
    // state: 1 on, 0 off, -1 toggles (property 104).
    void setKeyEnabled(int state);
    // The renderers' key shift in whole semitones; 0 without a stream.
    float keyShiftFromPitchFactor() const;
    int getStreamSampleRate() const;
    // The full-volume override holds the tempo at 0 % and keeps requests pending.
    void setTempoHold(bool on);
    void toggleTapListening();
    bool isTapListening() const { return m_tapListening; }
    void tapTempo();
    double tappedBpm() const { return m_tappedBpm; }
    // The tap clock in seconds; dj::common::getTimeSeconds unless a test sets another.
    void setTapClock(double (*clock)()) { m_tapClock = clock; }
    void pushBeatGridHistory();
    void undoBeatGrid();
    int beatGridHistorySize() const { return m_beatGridHistory.size(); }
    // Forgets the taps and the beat-grid undo list.
    void clearTapTimes();
    // Sets the track's BPM (refused when not above 0); with report, properties 19 and 35.
    bool setTrackBPM(double bpm, bool report);
    void setFirstBeatHere();
    // Beats from `from` every 60/BPM seconds while at most `to` (those at 0 s or later).
    static void rebuildBeatGrid(AUDIOBPMResults &record, double from, double to);
    void setSamplerDefaultType(int type);
    void setSamplerQuantizationSize(double beats);
    void setSamplerQuantization(bool on);
    int samplerDefaultType() const { return m_samplerDefaultType; }

    // == Sampler slots (1-4; another number, or a missing slot, does nothing) ==
    static constexpr int kSamplerSlots = 4;
    BassSample3 *samplerSlot(int slot) const;
    // Loads entry index of the slot's cell list; playWhenLoaded starts it once in.
    bool loadSamplerSlot(int slot, int index, bool playWhenLoaded = false);
    // Loads a file into a cell of the slot, with the deck's default sample type as its play mode.
    bool loadSampleFileIntoSlot(int slot, int cell, const QString &path, bool playWhenLoaded = false);
    // The stretch start..end seconds of a track file becomes cell (0-3) of the slot.
    bool extractLoopToSampler(int slot, int cell, const QString &path, double start, double end);
    // The load button was released: a gate cell stops.
    void prepareSamplerSlotLoad(int slot);
    // Starts a stopped slot, stops a playing one.
    void toggleSamplerSlot(int slot);
    void playSamplerSlotNow(int slot);
    void stopSamplerSlot(int slot);
    void stopAllSamplerSlots();
    // Ends a recording into the slot, or starts recording the deck mixer into it.
    void toggleSamplerRecord(int slot);
    // Ends a recording into the slot: kept as its first cell's sample, or deleted.
    void stopSamplerRecord(int slot, bool discard);
    // Toggles the loop of cell 1-4.
    void toggleSamplerSlotLoop(int slot, int cell);
    void setSamplerSlotVolume(int slot, float volume);
    // A default parameter for a missing slot.
    ControlParameter &samplerVolumeParameter(int slot);
    // Cell 1-4 takes the record's play mode and colour name.
    void configureSamplerCell(int slot, int cell, const SampleCellInfo &info);
    bool isSamplerSlotPlaying(int slot) const;
    void renameSampleInSlots(const QString &oldPath, const QString &newPath);
    void sendSamplerLengths();
    void setSamplerPageCount(int count);
    void setCurrentSamplerPage(const control_value &value);
    void nextSamplerPage();
    int samplerPageCount() const { return m_samplerPageCount; }
    int currentSamplerPage() const { return m_samplerPage; }
    void toggleDeckSamplers();
    // Engine thread, each monitor tick: the slots report ended one-shots and free old samples.
    void pollSamplerSlots();
    // Any thread: a slot of the deck sounds or waits to.
    bool isAnySamplerSlotActive() const;
    // The bytes of sample audio the slots hold.
    qint64 samplerHeldBytes() const;
    // Fills the slots' cells from a sample-pack description (relative file
    // names against its folder) and takes the pack's tempo and sampler
    // settings; false when the file does not read.
    bool loadSamplePack(const QString &path);
    // The deck's pack: its record and, per slot, the samples of its cells.
    AUDIOPackInfo samplePack() const;
    // -1: writes the deck's pack file (removed when the pack has nothing to
    // keep; a failed write leaves the old file); another request: reports the
    // pack with that request as AUDIO_PACK_INFO for the window to save.
    void saveSamplePack(int request);
    // Moves the slot's current sample to path (see BassSample3::saveSample).
    bool saveSamplerSlot(int slot, const QString &path);
    // == Tempo: sync lock, tempo set, sampler slots' tempo, effective length ==
    // A sync retimed the deck to its master: the master deck (0-based), -1 for
    // the Link session or the clock's own count. A tempo change that drops the
    // sync and a pitch reset unlock it. Any thread may read it.
    struct SyncLock
    {
        bool locked = false;
        int master = -1;
    };
    void lockSync(int masterDeckIndex) { m_syncLock.store(SyncLock{true, masterDeckIndex}); }
    SyncLock syncLock() const { return m_syncLock.load(); }
    // setBPM has set the deck's tempo (or the track's BPM without a stream).
    bool isTempoSet() const { return m_tempoSet.load(std::memory_order_relaxed); }
    // The tempo side of sampler slot 1..4 of a sampler deck (nullptr: no such slot); not owned.
    void setSamplerSlotTempo(int slot, SamplerSlotTempo *tempo);
    double samplerTempoFactor() const { return m_samplerTempoFactor.load(std::memory_order_relaxed); }
    // Track length over the speed ratio, 0 until a tempo change computes it.
    double effectiveLength() const { return m_effectiveLength; }

signals:
    void getSoundCloudMedia(QString id, int channel, SoundcloudStreaming::RequestType type);
    void getTidalMedia(QString id, int channel);
    void stream_property_changed(AUDIOEnum property, int channel, QVariant value);
    void stream_error(DJErrorEnum property, int channel, QVariant value);
    void syncRequested(BassStream *deckThatNeedsSync, bool isSyncEnabled);
    void volumeChanged(int newValue);
    void tempoChanged(int newValue);
    void samplerateChanged(int newValue);
    void keyChanged(int newValue);
    void durationChanged(double newValue);
    void bpmChanged(float newValue);
    void scan_bpm_thread_kill_send();
    void MultiplyStepsPerBeat(double);
    void downloadQOBUZFile(QString trackID, short deckIndex, int preferedFileFormat);
    void deckConfigEnded(int channel, DeckEffectConfigList config);
    void sendNotificationWithLabel(QString notification, QString label);

public slots:
    void onTimer_pitch_reset();
    void onTimer_seek();
    void onTimer_pitch_bend();
    void onTapTimerTimeout();
    void receiveSyncSignal(int id);
    void receiveBeatFromTrack(qlonglong beat_id, double time);
    void receiveFileError(QString message);
    // The effect configuration's template list changed.
    void receiveCustomEffectListElementAdded(IAudioEffect *effect);
    void receiveCustomEffectListElementAboutToBeRemoved(IAudioEffect *effect);
    void receiveCustomEffectListElementEdited(IAudioEffect *effect);
    void receive_scratch_timed_out();
    void receiveRecordingCanceled();
    void receiveRecordingBufferLevel(double level);
    void soundcloudFinished(QString id);
    void soundcloudFailed(QString id);
    void soundcloudProgressed(QString id, float progress);
    void tidalFinished(QString id);
    void tidalFailed(QString id);
    void tidalProgressed(QString id, float progress);
    void receive_beatport_download_finished(int id);
    void receive_beatport_download_fail(int id, int errorID, QString message);
    void receive_beatport_download_progress(int id, float progress);
    void receive_beatsource_download_finished(int id);
    void receive_beatsource_download_fail(int id, int errorID, QString message);
    void receive_beatsource_download_progress(int id, float progress);
    void trackLoadedInRAM(QString path, bool success, QString message);
    void trackLoadedInRAMProgress(QString path, float progress);
    void updateBeatInfo();
    int setPitchBend(double newValue, int timeMS);
    double getPitchBendOriginalStrech();
    int setTempo(float newValue);
    int setSamplerate(int newValue);
    int setPercentSamplerate(float newValue);
    int setKey(float newValue);
    int setGain(float newValue);
    float getGain();
    void updateScratch();
    void resetSamplerate();
    void resetTempo();
    void breakLoopIfSeekOutOfRange(double seekpos, bool restoreSlip = true);
    int startBassPipeline();
    int play(bool keepSync, bool isCalledFromAudioThread = false);
    void playWhenAudioBufferGetsFilled(float sizeInSeconds);
    int pause();
    int stop();
    int restart();
    bool isBreakingOrAccelerating();
    int setBytesPosition(qlonglong pos, bool keeploop, bool cancelSlipPositionAdjustment);
    int isCueSet(int cueno);
    void setCue(int cueno);
    void setCue(int num, double secpos, bool snap = false);
    int setCueName(int cueno, QString name);
    int setCueColor(int cueno, PadColors color);
    void removeCue(int cueno);
    void removeAllCues();
    bool goToCue(int cueno, bool ignoreQuantization = false);
    int getActiveCue();
    // The filter knob's slot (0: the plain filter).
    int getCurrentFilterFXID() const { return m_filterKnobSlot; }
    void setActiveCue(int cueno);
    void setActiveCueToFirst();
    int posIsAtCue(int cueno);
    bool isCueing();
    bool isHotCueing();
    double getCuePositionInSeconds(int cueno);
    void setCueing(bool cueing);
    void setHotCueing(bool cueing);
    bool isSmartCueing();
    void sendAllCues();
    int SetLoopStart(bool snapToBeat = false);
    int SetLoopStart(double secpos, bool snapToBeat = false);
    int SetLoopEnd(bool snapToBeat, LoopTypeEnum loopType);
    int SetLoopEnd(double secpos, bool snapToBeat, bool sync, LoopTypeEnum loopType);
    int removeLoop(bool restoreSlip = true);
    int isLooping();
    int isSlicing();
    // The loop length moves to the nearest auto-loop length, and a running slicer with it.
    void setLoopLengthToNearestAutoValue();
    void SetLoopLengthInBeats(double length);
    double GetLoopLengthBeats();
    double GetLoopStartInSeconds();
    double GetLoopEndInSeconds();
    double GetLoopLengthSeconds();
    double GetBeatIntervalInSeconds();
    int SetLoopVolDSP(qlonglong start, qlonglong end);
    int RemoveLoopVolDSP();
    int saveSlipPosition();
    int restoreSlipPosition();
    int forceRestoreSlipPosition();
    // Gain stage and EQ bands: a band fader's factor (clamped to 0..1); false
    // without deck mixer or for another band.
    bool applyEQFade(float factor, int band);
    // The band's knob; a value outside its range is refused.
    bool setBass(float value);
    bool setMid(float value);
    bool setTreble(float value);
    // The band effect's knob 0; the knob's value goes through savedValue when given.
    float getBass(double *savedValue = nullptr);
    float getMid(double *savedValue = nullptr);
    float getTreble(double *savedValue = nullptr);
    // Switching a kill on that is on already changes nothing.
    bool killBass(BOOL val);
    bool killMid(BOOL val);
    bool killTreble(BOOL val);
    bool toggleKillBass();
    bool toggleKillMid();
    bool toggleKillTreble();
    void scratchTo(double value, bool times_out, bool receivedFromConsole);
    void scratchStop();
    bool isScratchStillActive();
    double scratchSpeedEstimator(double val);
    bool databaseTagChanged(AUDIOTrackInfo info);
    void receiveSettingsChanged(SettingsCategory_enum cat);

    // == Deck effect units, banks and custom effects ==
    // Two effect units (0 and 1, the engine's effect banks) hold the deck's
    // copies of the configuration's chain effects; the filter-effect list holds
    // its copies of the double effects, which the filter knob drives.
public:
    // One entry of an effect unit or of the filter-effect list.
    struct DeckEffectSlot
    {
        IAudioEffect *effect = nullptr; // the deck's own copy, owned by the deck
        AUDIOEffectInfo info;           // info.enabled: the entry is switched on
        std::array<ControlParameter, 6> params;
    };
    // The wet/dry frame of one unit. The copy and mix DSPs own the dry
    // buffer; the engine thread writes the wetness.
    struct EffectUnitMix
    {
        std::unique_ptr<float[]> dry;
        int capacity = 0; // floats
        std::atomic<float> wetness{0.0f};
        // The wetness and the floats of the current block the copy stage
        // kept; only the two stages touch them, both on the thread that
        // pulls the deck mixer.
        float blockWetness = 0.0f;
        int captured = 0;
    };

    // n: the effect number as actions count it (1-based, through the order
    // list); another n addresses the current effect index. True when the
    // entry switched; false when it already was so, refused, or is outside.
    bool setEffectEnabled(int n, bool on, int unit);
    bool setEffectParameter(int index, int param, float value, int unit);
    bool setEffectParamLimits(int index, int param, double limitA, double limitB, int unit);
    void updateEffectParamText(int index, int param, int unit);
    // Property 39 on channel unit + 1.
    void sendEffectsInfo(int unit);
    // allDecks addresses the all-decks switch (second row), else the deck's own.
    void setEffectBankActive(int unit, bool on, bool allDecks);
    void toggleEffectBank(int unit, bool allDecks);
    bool isEffectBankActive(int unit, bool allDecks) const;
    // Property 91.
    void setEffectBankWetness(int unit, float wetness);
    float effectBankWetness(int unit) const;
    // Clamps the wetness into the limits (either order); property 91 when it changed.
    bool setWetnessLimit(int unit, float limitA, float limitB);
    // save stores the unit's parameters and wetness, !save puts them back.
    void setMacroFxSnapshot(bool save, int unit);
    void connectEffectConfig(EffectConfig *config);
    void allocEffectUnitBuffers();
    void installDeckEffects();
    void releaseDeckEffects();
    // The bank status record of properties 90 and 91.
    AUDIOEffectBankActivationStatus bankStatus() const;
    void reportBankStatus(AUDIOEnum property);

    // Read and set by the engine's effect actions.
    int effectCount(int unit) const;
    const QVector<int> &effectOrder(int unit) const { return m_effectOrder.at(size_t(unit)); }
    void setEffectOrder(int unit, const QVector<int> &order) { m_effectOrder.at(size_t(unit)) = order; }
    int currentEffectIndex() const { return m_currentEffectIndex; }
    void setCurrentEffectIndex(int index) { m_currentEffectIndex = index; }
    // Null outside the unit.
    const DeckEffectSlot *effectSlot(int unit, int index) const;
    // The range record of one parameter of an entry (its pick-up state is
    // the control's); null outside the unit or 0..5.
    ControlParameter *effectParameter(int unit, int index, int param);
    const EffectUnitMix &effectUnitMix(int unit) const { return m_unitMixes.at(size_t(unit)); }
    bool effectsRoutingApplied() const { return m_effectsRoutingApplied; }

    // The copy and mix stages around a unit's effects (user: its EffectUnitMix).
    static void captureDryDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void wetDryMixDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

private:
    std::array<std::vector<DeckEffectSlot>, kEffectBanks> m_effectUnits;
    std::array<QVector<int>, kEffectBanks> m_effectOrder;
    int m_currentEffectIndex = 0;
    std::vector<DeckEffectSlot> m_filterEffects;
    std::array<EffectUnitMix, kEffectBanks> m_unitMixes;
    // [unit][0]: the deck's switch, [unit][1]: the all-decks switch.
    std::array<std::array<bool, 2>, kEffectBanks> m_bankActive{};
    std::array<float, kEffectBanks> m_reportedWetness{};
    // setMacroFxSnapshot's store: six values per effect, and the wetness.
    std::array<std::vector<std::array<double, 6>>, kEffectBanks> m_macroParams;
    std::array<float, kEffectBanks> m_macroWetness{};
    std::array<bool, kEffectBanks> m_macroSaved{};
    bool m_effectsRoutingApplied = false;
    EffectConfig *m_effectConfig = nullptr;
    std::mutex m_handedOverLock;
    std::deque<std::vector<IAudioEffect *>> m_handedOverCopies;
    // Per unit: the copy and mix stages of priority level 0, then of level 1.
    std::array<std::array<HDSP, 4>, kEffectBanks> m_unitStageDsps{};

    static bool isEffectUnit(int unit) { return unit >= 0 && unit < kEffectBanks; }
    DeckEffectSlot *unitSlot(int unit, int index);
    bool isUnitSwitchedOn(int unit) const;
    // The DSP priority of the unit's effects at priority level 0 or 1.
    int unitPriority(int unit, int level) const;
    // The copies a template needs on this deck: one of a double effect, one per
    // unit of a chain effect, none (logged) of another kind. Unowned yet.
    static std::vector<IAudioEffect *> cloneEffectCopies(IAudioEffect *effect);
    // The entry of one copy; the deck owns it from here on.
    DeckEffectSlot adoptEffect(IAudioEffect *copy);
    void addEffectCopies(IAudioEffect *effect, bool report);
    // Puts the copies of one template into the filter-effect list or the units.
    void installEffectCopies(const std::vector<IAudioEffect *> &copies, bool report);
    // Copies made in another thread, moved to the deck's thread, wait here for
    // it; the lock hands them over.
    void handOverEffectCopies(std::vector<IAudioEffect *> copies);
    // The oldest batch handed over, installed and reported.
    void installHandedOverCopies();
    // Matched by the effect's unique id: the template may be gone already.
    void removeEffectCopies(int id);
    void renameEffectCopies(int id, const QString &name);
    // Rebuilds the reported value of one parameter from its range record.
    void refreshParamInfo(DeckEffectSlot &slot, int param);
    void removeUnitStages();
    // Closing the deck mixer: every copy and stage off the mixer.
    void detachDeckEffects();

    // == Filter knob and magic fader ==
public:
    // Sets the knob (DeckParameter::FilterAmount) and returns the deck
    // bindings of the knob's effect; position, when given, gets the knob's
    // share of its range.
    DeckEffectConfigList setFilterAmount(const control_value &value, float *position = nullptr);
    // The value's extra: 0 browses, 1 toggles.
    void selectFilterEffect(control_value value, bool force);
    // -1 toggles, 0 off, 1 on.
    void enableFilterEffect(int state);
    bool isFilterEffectOn() const;
    // Properties 40 and 100.
    void sendFilterEffectsInfo();
    void loadMagicFader();
    // The crossfader's fade of the deck (0: faded out) for the magic fader.
    void setCrossfaderFade(float amount);
    // Property 123.
    void toggleMagicFade();
    const control_value &lastFilterControlValue() const { return m_lastFilterValue; }
    bool isMagicFadeOn() const { return m_magicFadeOn; }
    CAudioEffectZPEffect *magicFader() const { return m_magicFader; }
    int filterEffectCount() const { return int(m_filterEffects.size()); }
    // Null outside the list.
    IAudioEffect *filterEffect(int index) const;

private:
    // The filter-effect list index knob slot `slot` drives (0 for slot 0); -1
    // when the slot has none.
    int filterEffectIndex(int slot) const;
    // Switches entry `index` off when it is on, with deckConfigEnded.
    void endFilterEffect(int index);
    // Switches entry `index`; switching off an entry that is on emits
    // deckConfigEnded with its bindings when it has any.
    void switchFilterEffect(int index, bool on);
    // After a mixer-settings change: the knob slot's effect on, every other off.
    void refreshFilterKnobSlot();
    // Takes the magic fader off the deck mixer before the mixer goes.
    void detachMagicFader();

    int m_filterKnobSlot = 0;
    control_value m_lastFilterValue;
    CAudioEffectZPEffect *m_magicFader = nullptr;
    bool m_magicFadeOn = false;

    // == Gain stage, EQ bands and kills (band 0 bass, 1 mid, 2 treble); their
    // slots stand in the slot list above, in the order the engine knows ==
public:
    static constexpr int kEqBandCount = 3;
    IAudioEffect *eqBandEffect(int band) const { return m_eqBands.at(size_t(band)).effect.get(); }
    bool isEqIsolator() const { return m_eqIsolator; }
    bool isBandKilled(int band) const { return m_eqBands.at(size_t(band)).killed; }
    bool isFullKillMuted() const { return m_fullKillMute; }

private:
    struct EqBand
    {
        std::unique_ptr<IAudioEffect> effect;
        bool killed = false;
        std::array<HFX, 3> killFx{}; // the kill's peaking EQs on the deck mixer
    };
    // Builds the band effects of the mixer settings' EQ type from eq.xml.
    void loadEqType();
    void createBandEffect(QDomElement &element, int band);
    // Rebuilds the bands when the EQ type changed and installs them (and the
    // kills that are on) on the deck mixer.
    void refreshEqEffects();
    // Takes the band effects and the kills' peaking EQs off the deck mixer.
    void detachEqEffects();
    bool addKillFilters(int band);
    void removeKillFilters(int band);
    bool setEqKnob(int band, float value);
    float getEqKnob(int band, double *savedValue);
    bool killBand(int band, bool on);
    // Knob position scaled by the band's fade factor, to the band effect.
    void sendBandValue(int band);
    // Silences the gain stage while every band is killed (or, with the
    // isolator, every knob is at its minimum).
    void updateFullKillMute();

    std::array<EqBand, kEqBandCount> m_eqBands;
    int m_eqTypeId = -1; // none built yet
    bool m_eqIsolator = false;
    bool m_fullKillMute = false;

private:
    void report(AUDIOEnum property, const QVariant &value);
    // Sets a parameter, clamped to its range, and refreshes the audio mirrors.
    void setParameter(DeckParameter which, double value);
    // Copies what the audio threads read of the deck into its atomic mirrors;
    // every engine-thread change of the track, its BPM, the volume or the
    // speed ratio ends with it.
    void updateAudioMirrors();
    void saveSettings();
    void writeLastTrackFile();
    // The pack the slots were last filled from (empty title without one).
    AudioMediaInfo m_samplePackMedia;

    // Links to the engine's services (not owned).
    BassRecordStream *m_recorder = nullptr;
    TempoClock *m_clock = nullptr;
    TrackLoadManager *m_trackLoader = nullptr;
    std::vector<AudioMixer *> *m_outputMixers = nullptr;

    // Made with the deck and gone with it; its parent is the deck, so it
    // moves to the engine thread with it.
    std::unique_ptr<QOBUZTrackDownloader> m_qobuzDownloader;

    // Deck state.
    // Read by the audio threads too.
    std::atomic<int> m_deckMode{0};
    std::atomic<bool> m_trackLoaded{false};
    int m_zoomLevel = 6;
    bool m_autoGain = true;
    bool m_cueHeld = false;
    bool m_hotCuePreview = false;
    bool m_autoLoop = false;
    bool m_automixRunning = false;
    std::atomic<bool> m_pendingSyncStart{true};
    std::atomic<bool> m_outputsReady{false};
    bool m_wasPlaying = false;
    HSTREAM m_deckMixer = 0;
    // Set when the outputs are rebuilt, read by the sampler's beat clock on the audio thread.
    std::atomic<int> m_outputSampleRate{44100};
    std::atomic<float> m_headphoneVolumeTarget{1.0f};
    std::atomic<float> m_headphoneMixTarget{0.0f};
    bool m_keyShiftEnabled = true;
    bool m_keyLock = true;
    std::atomic<bool> m_sync{false};
    std::atomic<bool> m_slipMode{false};
    double m_snapSize = 0.0;

    std::array<ControlParameter, size_t(DeckParameter::Count)> m_parameters;

    // Track state.
    AUDIOTrackInfo m_trackInfo;
    LoadedFilePtr m_loadedFile;
    // Written by the deck channel's stream procedure.
    std::atomic<double> m_playedSeconds{0.0};
    std::atomic<bool> m_played30Seconds{false};
    std::atomic<qint64> m_delayedStartFrames{-1};
    std::atomic<qint64> m_armedStartMs{-1};
    double m_songEndAlertSeconds = 0.0;
    std::array<LoopRegion, 2> m_loops;
    std::mutex m_rendererLock;

    // Streamed sources waiting for their download.
    // A streamed track's open waits: the service is asked for it (once the
    // ring does not hold it already).
    void requestServiceMedia(const QString &path);
    void requestStoreTrack(const QString &path, bool beatsource);
    // The engine shows a download's progress, 0..100.
    void reportDownloadProgress(int percent);
    // A SoundCloud or TIDAL download failed: progress 100, the client's reason, the deck closed.
    void endFailedDownload(const QString &reason);
    // The answer is for this deck's pending SoundCloud or TIDAL download,
    // which it ends (sets finished); false for any other.
    static bool claimDownload(const QString &id, const QString &pending, bool &finished);
    void storeDownloadFinished(int id, bool beatsource);
    void storeDownloadFailed(int id, int errorId, const QString &message, bool beatsource);
    dbase::QOBUZTrack m_qobuzTrack;
    QString m_pendingSoundcloudPath;
    bool m_soundcloudFinished = false;
    QString m_pendingTidalPath;
    bool m_tidalFinished = false;
    int m_pendingBeatportId = 0;
    bool m_beatportFinished = false;
    int m_pendingBeatsourceId = 0;
    bool m_beatsourceFinished = false;

    // What the master output's audio thread reads through getBPM, currentBPM
    // and getVolume: copies of the track's BPM (0 without a track) and of the
    // volume and speed-ratio parameters, written by updateAudioMirrors only.
    std::atomic<double> m_audioBpm{0.0};
    std::atomic<float> m_audioVolume{100.0f};
    std::atomic<double> m_audioSpeedRatio{1.0};

    // Processing chain values the audio threads read.
    std::atomic<float> m_fade{1.0f};
    // Linear factors of the gain and the volume, set by the engine thread.
    std::atomic<float> m_gainFactor{1.0f};
    std::atomic<float> m_volumeFactor{1.0f};
    int m_masterChannelCount = 2;
    std::vector<float> m_monitorBuffer;

    // Sampler deck.
    std::atomic<bool> m_samplersEnabled{true};
    // The slots' quantized starts: their length in beats (property 130) and switch (131).
    double m_samplerQuantizationSize = 4.0;
    bool m_samplerQuantization = true;
    int m_samplerPageCount = 1;
    int m_samplerPage = 0;
    // A load given to a slot's cell takes the default play mode and is reported.
    bool finishSlotLoad(int slot, int cell, bool opened);

    QTimer *m_pitchBendTimer = nullptr;

    // == Track opening, gain and beat information ==
    // BASS stream procedure of the deck channel (user: the deck).
    static DWORD deckStreamProcedure(HSTREAM handle, void *buffer, DWORD bytes, void *user);
    // Audio thread: fills bytes of buffer from render set `set`, calling its
    // renderer until the request is met; counts the played time. Returns
    // what a BASS stream procedure returns.
    DWORD pullRenderer(int set, void *buffer, DWORD bytes);
    // Opening, after the track file is at hand: the track's stream is made
    // on the track opener's thread and comes back to receiveTrackSource.
    void openFromRing(const QString &path, bool readIntoMemory, OpenCallback callback);
    // The stream made for open `serial`: the open goes on, unless a close or
    // another open came first (the stream is dropped then).
    void receiveTrackSource(quint64 serial, TrackSource source);
    // A local track loaded over the deck's track replaces it only once its
    // stream is made: the held track goes then (takeOverHeldTrack), or stays
    // when the new one does not open (keepHeldTrack, with the open's error).
    void takeOverHeldTrack(const QString &path);
    void keepHeldTrack(const QString &message);
    // The thread that makes every deck's track streams.
    static common::ErrandThread &trackOpener();
    // Readies the track set's stretcher for the rate: its own, reset, or a
    // spare. False when one has to be built (away from the engine thread).
    bool readyTrackStretcher(int sampleRate);
    // The stretcher built for open `serial`: the open goes on, unless a
    // close or another open came first (it is kept as a spare then).
    void receiveTrackStretcher(quint64 serial, std::unique_ptr<StretchKit> kit);
    void startPipeline(int sampleRate);
    void applyLibraryInfo(const QString &path, OpenCallback callback);
    // Makes the library's cues the deck's (hot cues 1-9 keep their audio
    // ready in the ring); the start cue, when there is one.
    std::optional<int> storeLibraryCues(int ringRate);
    // A cue's frame at rate; nothing when the seconds give no frame position.
    static std::optional<qint64> cueFrames(double seconds, int rate);
    // Drops the pending callback, then tells callback (when set) the outcome.
    void finishOpen(const OpenCallback &callback, bool success);
    void reportOpenError(DJErrorEnum code, const QString &message);
    // Removes the deck channel from its mixer and frees it; failures logged for function.
    void releaseDeckChannel(const QString &function);
    // Engine thread: the one-shot report of 30 played seconds.
    void deliverPlayedReport();
    // Every gain change reaches the gain stage here.
    void applyGainFactor();
    // setGain aiming the track's loudness at -10; unknown loudness (-9999) changes nothing.
    void applyAutoGain(float loudness);
    void retimeBeatGrid(double bpm);

    HSTREAM m_deckChannel = 0;
    OpenCallback m_pendingOpenCallback;
    // Counts opens and closes; whether the open waits for its stream or its stretcher.
    quint64 m_openSerial = 0;
    bool m_opening = false;
    // The track the open under way is for (the loader's answer is awaited for it).
    QString m_openPath;
    // While a local track loads over the deck's track: that track's file, kept
    // in memory until the new one has opened.
    bool m_replacingHeldTrack = false;
    LoadedFilePtr m_heldFile;
    float m_fileSampleRate = 0.0f;
    QTimer *m_playedReportTimer = nullptr;
    std::atomic<qint64> m_lastBeatIndex{-1};
    bool m_fullVolumeOverride = false;
    float m_storedVolume = 100.0f;


    // == Processing chain ==
    // A high-pass or low-pass filter on the deck mixer. Its setting belongs to
    // the deck: a new deck mixer gets the filters that were on.
    struct PassFilter
    {
        HFX effect = 0;
        bool on = false;
        float frequency = 0.0f;
    };
    bool applyPassFilter(PassFilter &filter, int type, const QString &function);
    bool buildRecordingSet();
    // The replay's stretcher, made once the deck switches to its external
    // source or starts recording: a spare, or one built away from the
    // engine thread; until it comes the replay is silence.
    void prepareReplayStretcher();
    void installReplayStretcher(std::unique_ptr<StretchKit> kit);
    void releaseRecordingSet();
    bool hasHeadphonesOutput() const;
    void installHeadphonesMonitor();
    void installStartWatch();
    void removeStartWatch();
    void releasePrelisten();
    void removeDsp(HSTREAM channel, HDSP &dsp);
    // DSPs and stream procedures; user data: the deck.
    static void cueTapDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void HeadphonesMonitorDSPMix(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void startWatchDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void samplerBeatClockDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static void inputCaptureDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    static DWORD replayStreamProcedure(HSTREAM handle, void *buffer, DWORD bytes, void *user);
    // Audio thread of the master output: an armed start whose audio is decoded.
    void completeArmedStart();

    HSTREAM m_inputMixer = 0;
    HSTREAM m_replayStream = 0;
    HSTREAM m_monitorStream = 0;
    HDSP m_gainDsp = 0;
    HDSP m_volumeDsp = 0;
    HDSP m_cueTapDsp = 0;
    HDSP m_monitorMixDsp = 0;
    HDSP m_beatClockDsp = 0;
    HDSP m_inputCaptureDsp = 0;
    HDSP m_startWatchDsp = 0;
    HSTREAM m_startWatchMixer = 0; // the master output's mixer that carries it
    PassFilter m_highPass;
    PassFilter m_lowPass;
    std::unique_ptr<RecordingCircularBuffer> m_recordingRing;
    int m_replayEndEventId = 0;
    // Counts the replay's stretcher orders and recording sets: a stretcher
    // built for an order that is not the last one goes back to the stock.
    quint64 m_replayStretcherOrder = 0;
    bool m_replayStretcherOrdered = false;
    double m_recordingBufferLevel = 0.0;
    std::vector<char> m_prelistenBuffer;
    // What the DSPs keep between blocks; set by the engine thread only while
    // they are not installed.
    SmoothedFactor m_gainSmoothing{&m_gainFactor};
    SmoothedFactor m_volumeSmoothing{&m_volumeFactor};
    kernels::OnePoleFollower m_monitorMix{0.0f, 1.0f};
    kernels::OnePoleFollower m_monitorVolume{0.0f, 1.0f};
    kernels::OnePoleFollower m_monitorFade{0.0f, 1.0f};
    DWORD m_monitorCopyBytes = 0; // of the last block, in m_monitorBuffer
    std::atomic<int> m_monitorPushFailures{0};
    SamplerStepClock m_samplerStepClock;

    // == Transport, slip and song-end alert ==
    // What the audio thread hands to the engine thread (bits of m_audioThreadReports).
    enum AudioThreadReport : unsigned {
        ReportPlaying = 1,      // property 10 with 0
        ReportStarted = 2,      // the renderer was started: count the play time
        ReportSoundcloud = 4,   // a pending SoundCloud track asks for its play timer
    };
    // The audio thread's part of play(keepSync, true).
    int playFromAudioThread(bool keepSync);
    // Beats the master is ahead of the deck (-0.5..0.5); nothing without a synchronised start.
    std::optional<double> masterLead(bool fromAudioThread);
    // Frames one beat lasts: at the output rate for a wait, at the source rate for a jump.
    double outputFramesPerBeat();
    double sourceFramesPerBeat() const;
    // Audio thread: posts reports for the engine thread.
    void postFromAudioThread(unsigned reports);
    // Engine thread: keeps the report timer running while a start is armed
    // (a start the audio thread makes at another time waits for the next arming).
    void watchArmedStart();
    void deliverAudioThreadReports();
    void requestSoundcloudTimer(SoundcloudStreaming::RequestType type);
    // setSongPosition of the external source: a share of the deck's recording.
    int setRecordingPosition(const control_value &value);
    // One step of the held seek.
    void seekStep();
    bool hasBeatGrid() const;

    bool m_quantize = false;
    int m_endOfTrackEventId = 0;
    int m_songEndAlertEventId = 0;
    double m_seekStepSeconds = 0.0;
    QTimer *m_seekTimer = nullptr;
    QTimer *m_reportTimer = nullptr;
    bool m_reportWatchQuiet = false;
    std::atomic<unsigned> m_audioThreadReports{0};

    // == Cues, loops and scratch control ==
    // A beat grid to snap positions to: the first beat and one snap step, in frames.
    struct SnapGrid
    {
        double firstFrame;
        double step;
    };
    // The grid at the deck's snap size; none without a stream, snap size or
    // beats, and none with the warning when the BPM is 0.
    std::optional<SnapGrid> snapGrid(const char *zeroBpmWarning) const;
    // position moved to the nearest grid point (halves away from the first beat),
    // judged at position + bias.
    static qint64 snapToGrid(qint64 position, const SnapGrid &grid, double bias = 0.0);
    // The stream of the active render set is open.
    bool hasStream() const;
    // The sample rate of the active render set's positions.
    double streamRate() const;
    qint64 toFrames(double seconds) const;
    LoopRegion &loopRecord();
    const LoopRegion &loopRecord() const;
    // The active renderer plays the deck's loop record.
    bool rendererHasLoop() const;
    // Snaps the loop's start and end to the grid.
    void resizeLoopToBeats(LoopRegion &loop);
    void setLoopStartFrame(qint64 position, bool snapToBeat);
    // SetLoopEnd at a frame of the stream, which must be open.
    bool setLoopEndFrame(qint64 position, bool snapToBeat, bool sync, LoopTypeEnum loopType);
    std::optional<AudioCue> findCue(int number) const;
    int firstCueNumber() const;
    void reportCue(const AudioCue &cue);
    // Applies edit to an existing cue, stores and reports it; false when there is no such cue.
    bool editCue(int cueno, const std::function<void(AudioCue &)> &edit);
    // Ends a running saved loop (kind 3) and reports the loop.
    void removeSavedLoopPlaying();
    // The quantised part of goToCue: the loop that lands on the cue at the next beat.
    void armQuantisedJump(const AudioCue &cue);
    void startSavedLoop(const AudioCue &cue);
    void connectScratchTimers();
    void startScratch(bool timesOut, bool receivedFromConsole);
    void findScratchReturnCue();
    // No scratch, no held wheel, no cue to return to; the timers stopped.
    void resetScratchState();

    // The cue map, under its own lock; the engine thread is its only writer.
    mutable QMutex m_cueLock;
    QMap<int, AudioCue> m_cues;
    int m_activeCue = -1;
    int m_armedSavedLoop = -1;

    // Scratch control (engine thread).
    static constexpr int kScratchSpeedEntries = 2;
    double (*m_scratchClock)() = &common::getTimeSeconds;
    bool m_scratching = false;
    bool m_touchHeld = false;   // started without the release time-out: lasts until scratchStop
    double m_scratchTarget = 0.0; // seconds
    double m_lastMoveTime = 0.0;
    qint64 m_scratchReturnPos = -1; // frame the scratch returns to, -1 for none
    QTimer m_scratchUpdateTimer{this};  // 15 ms while scratching
    QTimer m_scratchReleaseTimer{this}; // 50 ms after the last movement
    // The last wheel speeds, averaged by scratchSpeedEstimator.
    std::array<double, kScratchSpeedEntries> m_scratchSpeeds{};
    int m_scratchSpeedIndex = 0;
    double m_scratchSpeedSum = 0.0;

    // == Mixer fades, deck settings, flags and refresh ==
    std::atomic<float> m_crossfaderFade{1.0f};
    std::array<std::atomic<float>, 3> m_eqFades{{1.0f, 1.0f, 1.0f}};
    int m_trackTab = 0;
    bool m_gridEdit = false;
    double m_effectiveLength = 0.0;

    // == Engine-side helpers ==
    bool m_loopInMove = false;
    bool m_loopOutMove = false;
    // Property 164 carries a tempo (not -1).
    bool m_loopTempoShown = false;
    double m_jogAccumulator = 0.0;

    // == Tempo, pitch bend, pitch reset, key, tap tempo and BPM edits ==
    double rateRatio() const;
    double stretchRatio() const;
    // Applies the key (or 1 while the key shift is off) to the renderers.
    void applyPitchFactor();
    // The track's tempo factor without the bend, for the audio threads' currentBPM.
    double tempoFactorMirror();
    // Starts a tap series at this tap.
    void restartTapSeries(double now);
    void forgetTaps();
    // Audio threads too: beats from the first beat to the heard position; NaN without a beat grid.
    double beatsSinceFirstBeat() const;

    double m_pendingPercent = 0.0;
    bool m_tempoHold = false;
    double m_lastRatePercent = 0.0;
    double m_lastTempo = 0.0;
    struct PitchBend
    {
        bool armed = false;
        double savedStretch = 1.0;
        double bend = 0.0;
        double requested = 0.0;
        double held = 0.0;
        double preBendStretch = 1.0;
    };
    PitchBend m_bend;
    QTimer *m_pitchResetTimer = nullptr;
    double m_pitchResetStep = 0.5; // percent per tick
    float m_pitchFactor = 1.0f;
    // A sampler deck's tempo before the pitch: its track's (the sample
    // pack's), else this one.
    static constexpr double kSamplerDeckBpm = 120.0;
    // The loaded sample pack's tempo, 0 without one.
    std::atomic<double> m_samplerPackBpm{0.0};
    double samplerBaseBpm() const;
    // Read by the audio threads (currentBPM of a sampler deck).
    std::atomic<double> m_samplerTempoFactor{1.0};
    // The deck mode 1 slots follow the deck's tempo: factor, key lock and a re-sync.
    void retimeSamplerSlots();
    std::atomic<SyncLock> m_syncLock{SyncLock{}};
    std::atomic<bool> m_tempoSet{false};
    std::array<SamplerSlotTempo *, 4> m_samplerSlotTempo{};
    std::array<std::unique_ptr<BassSample3>, kSamplerSlots> m_samplers;
    ControlParameter m_noSamplerVolume{0, 100, 100};
    // Makes the four slots, each following the deck's tempo.
    void createSamplers();
    // Each slot's stream joins the deck mixer just built.
    void reattachSamplers();
    void reportSamplerPages();
    // The first beat for beatPhase and barPhase; NaN without a beat list.
    std::atomic<double> m_audioFirstBeat{std::numeric_limits<double>::quiet_NaN()};

    static constexpr int kTapIntervals = 10;
    bool m_tapListening = false;
    std::array<double, kTapIntervals> m_tapIntervals{};
    double m_firstTapPosition = 0.0;
    double m_previousTap = 0.0;
    double m_lastTap = 0.0;
    double m_tappedBpm = 0.0;
    int m_tapCount = 0;
    QTimer *m_tapTimer = nullptr;
    double (*m_tapClock)() = &common::getTimeSeconds;
    struct BeatGridEntry
    {
        double firstBeat;
        double bpm;
    };
    QVector<BeatGridEntry> m_beatGridHistory;
    int m_samplerDefaultType = -1;

    // == Loops, loop roll and slicer ==
    // Hands the loop record to the renderer, its start decoded ahead.
    void handLoopToRenderer(LoopRegion &loop);
    // The loop record runs over the slicer window from its start, for frames.
    void loopSlicerWindow(qint64 frames);
    // Snaps the slicer's start to the grid and makes its end one slice of a length-beat window later.
    void fitSlicerToLength(double length);
    // Property 132 for the slicer region; beats of one slice.
    void reportSlicerLoop(double beats);
    void reportActiveSlices();
    // The slicer region: start -1 while the slicer is off; engine thread only,
    // the renderer plays the loop record the slicer fills.
    LoopRegion m_slicer;
    bool m_fixedSlicer = false;
    QVector<int> m_activeSlices;

    // The render pipelines of the track and of the deck's recording, and the
    // way every deck operation reaches them.
    std::array<std::unique_ptr<RenderSet>, 2> m_renderSets;
    ScratcherProxy m_scratcherProxy;
};

} // namespace dj::audio

