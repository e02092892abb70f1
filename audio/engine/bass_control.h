#pragma once

#include "audio/engine/bass_control_cache.h"
#include "audio/engine/bass_control_snapshot.h"
#include "audio/deck/bass_stream.h"
#include "common/engine_types.h"
#include "audio/zpeffects/effect_config.h"
#include "common/app_settings.h"
#include "common/audio_enum.h"
#include "common/control_parameter.h"
#include "common/control_value.h"
#include "common/ui_actions.h"
#include "common/settings_category.h"
#include "platform/audio/bass.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMutex>
#include <QPolygonF>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <memory>
#include <vector>

class QTimer;

namespace dj {
class TempoClock;
class IBeatProgressSource;
class settings_panel;
} // namespace dj

namespace dj::platform {
class KeepAwake;
}

namespace dj::audio {

class AudioDevice;
class AudioDeviceNotifier;

// The engine's message when the routing's output device went away.
inline const QString kOutputDisconnected = QStringLiteral(
    "Output device disconnected - Please reconnect device or select another output device from audio settings");
struct AudioElement;
class AudioMixer;
class BassMicStream;
class BassRecordStream;
class EffectConfig;
class TrackLoadManager;

// A deck's effect bank as stored in the settings: the bank's effect order and,
// per slot, the engine's parameter limits and the effect's parameters.
struct BankRestore
{
    struct Limits
    {
        int slot;
        double lower, upper;
    };
    struct Parameter
    {
        int slot, index;
        float value;
    };
    QVector<int> order;
    QVector<Limits> limits;
    QVector<Parameter> parameters;
};

// Reads a stored bank ("effect0" .. entries of "index lower upper p0 .. p5")
// of a bank holding effectCount effects; reset (or nothing stored) gives the
// order 0 .. effectCount - 1. Indices beyond the bank go to its end.
// A stored effect-bank key: name and the bank number (bank + 1) joined by "-".
QString effectBankKey(const char *name, int bank);

BankRestore restoreBankOrder(const QMap<QString, QString> &stored, int effectCount, bool reset);

// Whether a deck's track counts as on air for the recording's track events.
inline bool isTrackOnAir(double deckVolume, double masterVolume, double fade, bool playing)
{
    return deckVolume * masterVolume * fade > 1.0 && playing;
}

// The song-end alert of one deck on one tick: +1 raises it, -1 clears it, 0
// leaves it. leadSeconds 0 alerts only at the very end.
int songEndAlertChange(int leadSeconds, double decodedLength, double position, bool alerted);

// A deck's distance to the master beat, in seconds of track time (positive:
// the deck is ahead). deckPhase and clockPhase are beat phases 0..1,
// deckTempo the deck's effective tempo, clockTempo the master tempo and
// trackTempo the track's own tempo; 0 when a tempo is missing.
double beatOffsetFromMaster(double deckPhase, double deckTempo, double clockPhase, double clockTempo,
                            double trackTempo);

// Whether a deck counts as in sync: its tempo is a whole multiple of the
// master's (within 1 %) and its beat is less than 50 ms off.
bool isDeckInSync(float deckTempo, float clockTempo, double offsetSeconds);

// Deck sync, master choice, synchronised starts and pitch range
// The pitch ranges in percent a deck's pitch fader can span, by index.
inline constexpr std::array<int, 10> kPitchRanges{{6, 8, 10, 12, 16, 20, 25, 33, 50, 100}};
// The index of the narrowest pitch range that holds a tempo change strictly
// inside it (-R < percent < R); -1 when none does.
int pitchRangeIndexFor(double percent);

// The audio engine: created once in the GUI thread, it runs its own thread,
// owns the four decks and is the single exit for everything the audio side
// reports (cached, and flushed on a 16 ms tick).
class BassControl : public QThread
{
    Q_OBJECT
public:
    static constexpr int kDeckCount = 4;
    // The effect slots of a bank whose first parameter has a macro range.
    static constexpr int kLimitedEffectSlots = 3;
    static constexpr int kMonitorIntervalMs = 16;
    // The monitor's pace after a second in which it had nothing to send.
    static constexpr int kQuietMonitorIntervalMs = 100;
    // Engine thread: the monitor's current period in ms.
    int monitorIntervalMs() const;
    // The millisecond clock of the SoundCloud media reuse switch; a steady
    // clock unless a test sets another. Engine thread.
    using MillisecondClock = qint64 (*)();
    void setMediaReuseClock(MillisecondClock clock) { m_mediaReuseClock = clock; }
    // Whether the monitor tick last switched the media reuse on.
    bool isMediaReuseActive() const { return m_mediaReuseActive; }

    // Where an engine builds its effect configuration and the decks' copies of
    // every effect: in its constructor, or first thing in its own thread, while
    // the creating thread goes on until its first start-up handshake.
    enum class EffectsSetUp { InConstructor, OnEngineThread };

    // The process-wide engine, created on first use. The first call comes from
    // the GUI thread at start-up, before any other thread reaches the engine.
    static BassControl *instance()
    {
        BassControl *engine = s_instance.load(std::memory_order_acquire);
        if (!engine)
            engine = create(EffectsSetUp::InConstructor);
        return engine;
    }
    // GUI thread, before any other thread reaches the engine: makes the
    // process-wide engine (the existing one when there is one).
    static BassControl *create(EffectsSetUp setUp);
    static bool hasInstance() { return s_instance.load(std::memory_order_acquire) != nullptr; }
    // Shutdown: deletes the engine (in the calling GUI thread) and clears the instance.
    static void deleteInstance();

    // Makes the effects settings page on the engine's effect configuration;
    // registered at start-up by the side that owns the settings pages. In
    // developer mode an engine installs the page while it is built, and
    // installs none while no factory is registered.
    using EffectsPageFactory = std::function<settings_panel *(EffectConfig *config)>;
    static void setEffectsPageFactory(EffectsPageFactory factory);

    explicit BassControl(EffectsSetUp setUp = EffectsSetUp::InConstructor);
    ~BassControl() override;

    // Start-up handshake, GUI thread: blocks until the engine thread has done
    // the stage (0 outputs, 1 decks) and every stage asked for before it. An
    // engine setting its effects up in its own thread has done so by then:
    // its effect configuration and the decks' effects are the GUI thread's to
    // read only from the first return of this call on.
    void performRealInit(int stage);
    // The same without waiting: the engine thread does the stage while the
    // caller goes on; a later performRealInit waits for it too.
    void requestRealInit(int stage);

    // Replaces the stored routing list (start-up, main controller).
    void setAudioElements(const std::vector<AudioElement> &elements);

    // Outputs. Creates one output mixer for the element (under the mixer
    // mutex); the first one created in a pass carries the master DSP.
    bool createOutputMixerFromAudioElement(int rate, const AudioElement &element, bool &masterDspInstalled,
                                           bool firstMaster, bool quiet);
    // GUI thread: tries the element's device; the caller owns the mixer.
    AudioMixer *tryCreateOutputMixer(int rate, const AudioElement &element);
    bool areOutputsReady() const { return m_outputsReady.load(std::memory_order_acquire); }
    // Names of the devices whose output failed to open since the start.
    QStringList failedDevices() const;
    void applyHeadphonesMix();
    void applyControllerSoundCard();
    void setDeckInputsActive(int deckIndex, bool on);
    bool isAnyDeckAudible() const;
    const std::vector<BassMicStream *> &inputs() const { return m_inputs; }
    qint32 inputsMask() const { return m_inputsMask; }
    bool hasMasterDsp() const { return m_masterDsp != 0; }
    // The hardware master volume of a controller's sound card is in charge.
    bool isHardwareMasterVolume() const { return m_hardwareMasterVolume; }

    // The master output's DSP and its per-block snapshot (audio thread).
    static void masterDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    void takeBlockSnapshot();

    // GUI thread, without lock: a slightly stale value is acceptable.
    double getDeckPosition(int deckNumber) const;
    double getDeckDecodePosition(int deckNumber) const;

    // Deck 1..4, null for any other number.
    BassStream *getDeck(int deckNumber) const;
    // The mixer side of the deck that carries the number; null when none does.
    Deck *findDeckByNumber(int deckNumber) const;
    TempoClock *tempoClock() const { return m_clock; }
    TrackLoadManager *trackLoader() const { return m_trackLoader.get(); }
    BassRecordStream *recorder() const { return m_recorder.get(); }
    EffectConfig *effectConfig() const;
    // The engine's output mixers, shared with the decks (engine thread).
    std::vector<AudioMixer *> *outputMixers() { return &m_outputMixers; }

    double getMasterVolume() const;
    double getHeadphoneVolume() const;
    double getHeadphoneMix() const { return m_headphoneMix.current; }
    // The single-precision master volume every output mixer reads.
    std::atomic<float> *masterVolumeFactor() { return &m_masterVolumeFactor; }
    int songEndAlertSeconds() const { return m_songEndAlertSeconds; }
    bool isAutoMaster() const { return m_autoMaster; }
    int masterDeckIndex() const { return m_masterDeckIndex; }

    // Deck sync, master choice, synchronised starts and pitch range
    // Gives decks 1-4 the pitch range of index 0..9 (kPitchRanges), stores it
    // as "pitch-range" and reports property 47.
    void setPitchRange(int index);
    int pitchRangeIndex() const { return m_pitchRangeIndex; }
    // The automatic master choice: with auto-master on and Link off, an
    // audible master deck stays, else the first audible deck becomes the
    // clock's master source (none when no deck is audible).
    void chooseMasterDeck();
    // The target deck starts at the source deck's position on the next
    // master block; a later request before that block replaces this one.
    void armAlignedStart(BassStream *source, BassStream *target);
    int currentSamplerCell(int deckIndex) const;

    // Engine parameter limits of the effect banks: index 3 × bank + slot.
    const ControlParameter &effectLowerLimit(int index) const { return m_effectLowerLimits.at(index); }
    const ControlParameter &effectUpperLimit(int index) const { return m_effectUpperLimits.at(index); }

    // Selects effect into slot (0..2) of bank (0 or 1) on every deck with the
    // slot's stored limits: effect_select, then set_limits_param1 for the
    // lower and the upper limit, through the dispatcher.
    void selectEffectWithLimits(int bank, int slot, int effect);

    // Every deck takes the snap size (beats); property 83 reports it.
    void setSnapSize(double size);
    void setMacroEffects(bool on, int bank);
    // Marks decks on or off air in the running recording's track events.
    void updateRecordingTrackEvents();
    void reportLinkPeers(int value);

    // The block snapshot: written by the master output's audio thread once per
    // block (never waits), read by the monitor tick.
    void publishBlockSnapshot(const EngineBlockSnapshot &snapshot) { m_blockSnapshot.publish(snapshot); }

    // Set by the dispatcher when an action came from a controller.
    void markControllerAction() { m_controllerActionSeen = true; }
    // Asks the monitor tick to switch the streaming media reuse on.
    void requestMediaReuse() { m_mediaReuseRequested = true; }

    // The deck of the default channel 0 for deck actions: the first track
    // deck without a track, else the first track deck that is not playing;
    // null when every track deck plays. The choice is kept as the default deck.
    BassStream *findDefaultDeck();
    // Deck 2 for deck 1 (deck 1 itself in the single-deck layout), deck 1 for
    // the others; null for null.
    BassStream *partnerDeck(BassStream *deck) const;
    // Automix on or off: property 56, every deck's flag and property 60.
    void setAutomixRunning(bool on);
    // Tempo actions: the magnetic snap's clock in seconds (dj::common::getTimeSeconds unless a test sets another).
    void setPitchSnapClock(double (*clock)()) { m_pitchSnapClock = clock; }
    // The automix crossfade's clock in milliseconds (QDateTime::currentMSecsSinceEpoch unless a test sets another).
    void setCrossfadeClock(qint64 (*clock)()) { m_crossfadeClock = clock; }
    bool isAutomixRunning() const { return m_automixRunning; }
    // The automix's deck for its first track: the first track deck (of 2, or
    // of 4 in a four-deck layout) that does not play, else one that is not
    // the master deck; -1 when every deck is busy.
    int findFreeDeck() const;
    // The automix question: may the playing decks be unloaded? Every action is
    // dropped until the answer arrives (receive_messageBox_res).
    void askToUnloadPlayingDecks(const QString &text, int channel);

    // Faders, crossfader curves and linked channels
    // Master gain copy = volume × factor; reports property 12.
    bool setMasterVolume(float volume, float factor = 1.0f);
    // Clamped to 0 .. 1 and set as the sound device volume of every input;
    // reports property 54. When a device refuses it, false: logged, the
    // volume stays and nothing is reported.
    bool setMicVolume(float volume);
    // The first input's device volume (stored as the microphone volume); 0
    // without inputs or when the device has no volume control.
    float getMicVolume();
    // The gains of the crossfader's two sides at position (0 .. 100).
    void crossfaderGains(float position, float &first, float &second) const;
    // Copies the setting the action changed from deck sourceIndex (0-based)
    // to every deck that follows its mixer.
    void copyToLinkedDecks(UIActionEnum action, int sourceIndex);
    // Runs each binding's action on channel with a set value of its curve at
    // position (0..1); a binding to the filter knob itself is skipped.
    void dispatchFilterCurves(const DeckEffectConfigList &bindings, double position, int channel);
    bool areMixersLinked(int first, int second) const { return m_mixerLinks[size_t(first)][size_t(second)]; }

signals:
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void send_audio_position_changed(AUDIOEnum property, int channel, QVariant value);
    void send_audio_visuals_changed(AUDIOEnum property, int channel, QVariant value);
    void send_error(DJErrorEnum property, int channel, QVariant value);
    void send_audio_property_changed_fps_rate(AUDIOEnum property, int channel, QVariant value);
    void show_messageBox(QMessageBox::Icon icon, QString title, QString text, QMessageBox::StandardButtons buttons,
                         int channel);
    void sendPerformRealInit(int stage);
    void applyAudioSettingsOverride();
    void logAction(QString action);
    void reportDownloadProgress(int percent, int channel);
    void sendApplyOutputsSettings();
    // The effect configuration the mixer settings page shows: the engine's
    // after each start-up stage, null when the engine goes.
    void effectConfigChanged(dj::audio::EffectConfig *config);

public slots:
    void recieved_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void recieved_error(DJErrorEnum property, int channel, QVariant value);
    void receivedMixerValuesChanged(dj::cfg_mixer values);
    // Faders, crossfader curves and linked channels
    float getCrossfader();
    void setCrossfader(float position);
    void resetCrossfader();
    void setCrossfaderOnDeck(dj::audio::BassStream *deck);
    int getBassfader();
    void setBassfader(int position);
    int getMediumfader();
    void setMediumfader(int position);
    int getHighfader();
    void setHighfader(int position);
    void received_ui_action(UIActionEnum action, int channel, control_value value);
    // The same for an action from a controller, which the controllers' lights and
    // automix watch for.
    void received_controller_action(UIActionEnum action, int channel, control_value value);
    void received_QOBUZ_File(QString path, short deck, uint error, int format);
    void received_download_progress(int percent, int channel);
    void applyOutputsSettings(std::vector<dj::audio::AudioElement> elements);
    void receiveApplyOutputsSettings();
    void OpenMixers(int rate, bool reopening);
    void OpenMixers(int rate);
    double getBeatOffsetFromMaster(dj::audio::BassStream *deck);
    void SyncDeck(dj::audio::BassStream *deck, bool keep);
    void onMonitorTimer();
    void receive_settings_changed(SettingsCategory_enum category);
    void receive_messageBox_res(int result, int channel);
    void receivePerformRealInit(int type);
    void received_WMDeviceChange();
    void emitApplyAudioSettings();
    void receiveMasterBPMChanged(float newBpm);
    void receiveAndCacheAudioMessages(AUDIOEnum property, int channel, QVariant value);
    void receiveMasterDeckChanged(dj::IBeatProgressSource *beatProgressSource);
    void receiveBeatportLockerErrorMessage(int id, int errorID, QString errorMessage);
    void receiveDeckConfigEnded(int channel, DeckEffectConfigList config);

public:
    void CloseMixers();
    // At start: finishes the recordings a killed run left half-done, and says so once.
    void finishInterruptedRecordings();

protected:
    void run() override;

private:
    void readSettings();
    void applyCrossfaderRouting(const QString &key, int side);
    QString crossfaderRoutingText(int side) const;
    void restoreEffectBanks(BassStream *deck);
    void restoreEffectBankAssignments();
    void loadPlugins();
    void connectDeck(BassStream *deck);
    void saveSettings();
    void freeWasapiOutputs();
    void reportProperty(AUDIOEnum property, int channel, const QVariant &value);
    void reportSongEndAlerts(const EngineBlockSnapshot &snapshot);
    void reportInSyncStates(const EngineBlockSnapshot &snapshot);
    // Sends the levels when they moved or `resend` asks; true when they moved.
    bool reportVisuals(bool resend);
    FullPitchInfo pitchOverview() const;
    void updateMediaReuse();
    // False when nothing was cached.
    bool flushPropertyCache();
    // Back to the full monitor pace: something happened.
    void wakeMonitor();
    void masterDeckPaused();
    // Every deck reports its sampler slots with its current cell (property 41).
    void reportDeckSamplers();
    // The effect configuration, the decks' effect copies, their stored banks
    // and the first slots' selections (constructor or engine thread).
    void setUpEffects();
    // GUI thread, developer mode: installs the effects page once the
    // configuration is the GUI's.
    void installPendingEffectsPage();
    // Posts the stage; the count of stages asked for so far.
    int postInitStage(int stage);
    int takeRequestedInitStage();
    void wakeInitWaiters();
    void rebuildOutputs();
    void openInputs(int rate);
    // Whether an output mixer plays on a card, not only on the no-sound device.
    bool outputsHeard() const;
    void reportPlayingWithoutSound();
    void reportOutputReconnected();
    // Whether an output device is there: asked of it while open, else looked up.
    static bool isOutputDevicePresent(AudioDevice &device);
    // Deck sync, master choice, synchronised starts and pitch range
    void performSyncStarts();
    // A jump of the master deck moves the master beat: the decks synced to it line up again.
    void followMasterJumps();
    void performAlignedStart();
    // Property 8: widens the pitch range to the loaded decks' distance from the master tempo.
    void applyAutoPitchRange(int channel, const QVariant &value);
    // A synced deck takes the master tempo, its pitch range (and every
    // deck's) opening when the tempo lies outside it. False when the deck
    // refused the tempo.
    bool retimeToMaster(BassStream *deck, float masterTempo);
    // Property 8: a synced deck that opened a track plays it at the master tempo.
    void retimeOpenedTrackToMaster(int channel);

    // The action dispatcher. An action's target: the deck D its channel
    // names (null for none) and whether the channel refuses the action.
    struct ChannelTarget
    {
        bool refused = false;
        BassStream *deck = nullptr;
    };
    // One action on its way to its family's handler.
    struct ActionCall
    {
        UIActionEnum action;
        int channel;
        BassStream *deck;
        const control_value &value;
    };
    // A family handler: false drops the action (no deck, or an action the
    // family does not build), true lets the on-air report follow.
    using FamilyHandler = bool (BassControl::*)(const ActionCall &call);

    ChannelTarget resolveChannel(UIActionEnum action, int channel);
    void takeAction(UIActionEnum action, int channel, const control_value &value, bool fromController);
    bool runAction(const ActionCall &call);
    bool runReportOnlyAction(const ActionCall &call);
    void reportOnAir(UIActionEnum action, int channel);
    bool isDeckOnAir(BassStream *deck, bool countArmedStarts);

    // Transport, cue and jog actions.
    bool runTransportAction(const ActionCall &call);
    bool runDeckTransportAction(const ActionCall &call);
    bool runJogAction(const ActionCall &call);
    // Starts the deck; keep sync while another deck is audible or Link is on.
    void playDeck(BassStream *deck);
    void stopAutomixIfRunning();
    void runCueAction(const ActionCall &call);
    void runHotCue(const ActionCall &call);
    void runSeek(const ActionCall &call);
    void runSeekLoop(const ActionCall &call);
    void runScratch(const ActionCall &call);
    void runLoopJog(const ActionCall &call);
    void toggleScratchMode(int deckIndex, int reportChannel);

    // Tempo, pitch, key and sync actions, and the pitch overview of the monitor tick.
    bool runTempoAction(const ActionCall &call);
    bool runDeckTempoAction(const ActionCall &call);
    bool runBeatGridAction(const ActionCall &call);
    void runPitch(const ActionCall &call);
    void runPitchBend(const ActionCall &call);
    void runKey(const ActionCall &call);
    // Keeps D's grid for undo and sets its BPM when 40 <= bpm <= 300.
    bool editDeckBpm(BassStream *deck, double bpm);
    // The magnetic snap of a pitch fader towards the master's tempo: per deck.
    struct PitchSnap
    {
        double pitch = 0.0; // percent
        double time = 0.0;  // seconds of the snap clock, 0 for none
        bool armed = true;
    };
    std::array<PitchSnap, kDeckCount> m_pitchSnaps{};
    double (*m_pitchSnapClock)() = &common::getTimeSeconds;

    // Automix: its start, its decks and track loads, its crossfades, its actions.
    bool runAutomixAction(const ActionCall &call);
    void runAutomixSwitch(const ActionCall &call);
    void runContinueAutomix(const ActionCall &call);
    void runPrepareNext(const ActionCall &call);
    // Mixes the value's track in: onto a free deck and over to it, or as the
    // automix's next track.
    void runMix(const ActionCall &call);
    void onMixTrackLoaded(BassStream *deck, bool success);
    void onAutomixMixLoaded(UIActionEnum action, bool success);
    void onAutomixPrepareLoaded(BassStream *deck, bool success);
    bool crossfadesTowardsSecondDeck() const;
    // The start from a view (continued: from where it was left), or the smart
    // mix from a start track; the first track is then mixed in or started.
    void startAutomix(int viewId, bool continued);
    void startSmartMix(int viewId, const QString &startTrack);
    void startAutomixWithTrack(const AUDIOTrackInfo &first);
    void continueAutomixAfterQuestion(int channel);
    // Opens the track on the deck; a track that does not open is taken out
    // of the automix and the next one tried.
    void loadAutomixTrack(const AUDIOTrackInfo &track, BassStream *deck, bool start);
    void onAutomixTrackLoaded(const AUDIOTrackInfo &track, BassStream *deck, bool start, bool success);
    // The song-end alert of a deck that took an automix track: the transition's
    // length before its end, in beats of that track's own tempo.
    void armAutomixAlert(BassStream *deck);
    void onAutomixNextLoaded(const AUDIOTrackInfo &track, BassStream *deck, bool success);
    // Takes the track out of the automix and opens the next one on the deck.
    void skipAutomixTrack(const AUDIOTrackInfo &track, BassStream *deck, bool start);
    // The playing deck reached its transition point (property 58).
    void automixTransitionPoint();
    void startAutomixCrossfade(double secondsPerBeat);
    void onAutomixCrossfadeTimer();
    void stopAutomix();
    void finishAutomixStop();
    // Property 149: the master deck's track energy, while no energy target is set.
    void sendMasterTrackEnergy();
    // Property 60's record: all zero while the automix is off.
    AutomixData automixData() const;
    void sendAutomixError(int channel, const QString &text);
    bool m_mixRequested = false;
    int m_mixTargetIndex = -1; // the deck a requested mix moves to, 0-based
    bool m_smartMix = false;
    bool m_continueAutomix = false;
    QString m_smartMixText;
    qint64 m_crossfadeStartMs = 0;
    double m_crossfadeDurationMs = 0.0;
    double m_crossfadeStartFraction = 0.0;
    qint64 (*m_crossfadeClock)() = &QDateTime::currentMSecsSinceEpoch;

    // Loading.
    bool runLibraryAction(const ActionCall &call);
    // Reports everything the window shows, the panel flags on the channel.
    void refreshInterface(int channel);
    void runLoad(const ActionCall &call);
    bool isFourDeckLayout() const;
    BassStream *pickLoadDeck(BassStream *deck, int deckMode) const;
    void onDeckTrackLoaded(BassStream *deck, int channel, bool success);
    // A downloaded Qobuz track opened: as a loaded track, but the last loaded
    // deck and the saved loop stay as they were, and a failure is only logged.
    void onQobuzTrackLoaded(BassStream *deck, BassStream *partner, int channel, bool success);
    // The same track already playing on the partner: the deck takes the
    // partner's key shift, gain and tempo and starts in step with it at the
    // next audio block.
    void joinPlayingPartner(BassStream *deck, BassStream *partner);
    // The headphone mix, and on a deck's channel the song-end alert cleared and the load reported done.
    void reportLoadFinished(int channel);
    // The track database's notice that a track's record changed (or that an
    // analysis of it progressed or ended): decks holding it take it again.
    void runDatabaseNotice(const ActionCall &call);
    // Hands the record to every deck holding its track; resyncs a synced deck
    // that applied it and refreshes the master's beat information.
    void applyTrackInfoToDecks(const AUDIOTrackInfo &info);

    // Mix recording: the answer to the recorder's save question (the choice
    // 0 deletes the recording, 1 keeps it, 2 compresses it, 3 compresses and
    // shares it), and the recorder's state report.
    static constexpr int kRecordDelete = 0;
    static constexpr int kRecordKeep = 1;
    static constexpr int kRecordCompress = 2;
    static constexpr int kRecordCompressAndShare = 3;
    void runEncodeStart(int choice);
    void reportRecorderState();
    // Where a recording went, in the status line.
    void reportRecordingNotice(const QString &text);
    void reportRecordingSaved(const QStringList &files);

    // Loops, loop roll and slicer
    // The loop length rule: the new loop length in beats a control value asks of
    // a deck's loop length parameter (0 for an unknown kind, -1 when a released
    // temporary length leaves no other held).
    static double nextLoopLength(const control_value &value, ControlParameter &length);
    bool runLoopAction(const ActionCall &call);
    void runLoopOrRoll(const ActionCall &call);
    void runLoopToggle(const ActionCall &call);
    void runLoopIn(const ActionCall &call);
    void runLoopOut(const ActionCall &call);
    void runLoopLength(const ActionCall &call);
    void runLoopSelect(const ActionCall &call);
    void runLoopShift(const ActionCall &call);
    void runLoopHalfDouble(const ActionCall &call, ControlValueKind kind);
    void runLoopToggleButton(const ActionCall &call);
    void runCueLoop(const ActionCall &call);
    void runToggleSnap(const ActionCall &call);
    void runToggleSavedLoop(const ActionCall &call);
    void runSlipMode(const ActionCall &call);
    // The monitor tick: a deck whose position entered its armed saved loop starts it.
    void engageArmedSavedLoops(const EngineBlockSnapshot &snapshot);
    // The snap size toggle_snap returns to; 0 while none was used.
    double m_lastSnapSize = 0.0;
    // Faders, crossfader curves and linked channels
    bool runMixerAction(const ActionCall &call);
    bool runDeckMixerAction(const ActionCall &call);
    void runCrossfaderSourceToggle(int channel, int side);
    void runCrossfaderSourceSet(int channel, int side, bool on);
    void runLinkMixers(int channel);
    void runShowLayout(const ActionCall &call);
    // Gives every deck its fade at position, without storing or reporting it.
    void applyCrossfaderFades(float position);
    void setBandFader(int band, int position);
    void reapplyCrossfader() { setCrossfader(getCrossfader()); }
    // Wiring: mixer settings changes and the band fades they reshape
    ControlParameter &bandFader(int band);
    // Gives every deck its fade of band at position, without storing or reporting it.
    void applyBandFades(int band, float position);
    void reapplyBandFades();
    // The mixer record of the settings hub, taken when the mixer settings change.
    void applyStoredMixerSettings();
    // EQ band 0..2 (bass, medium, high) of a deck: its knob and its kill.
    static void setEqBand(BassStream *deck, int band, float value);
    static void killEqBand(BassStream *deck, int band, bool on);
    static float eqBandValue(const BassStream *deck, int band);
    // The band of an EQ knob or kill action.
    static int eqBandOf(UIActionEnum action);
    // The filter knob of a deck, then the curves of its effect's bindings
    // dispatched on channel.
    void applyFilterAmount(BassStream *deck, const control_value &value, int channel);
    // browse_filter_fx and toggle_filter_fx on a deck, or on every deck for channel 0 and -1.
    void runFilterEffectSelect(const ActionCall &call);
    // The effect actions of both banks, and the saving of the banks on close.
    bool runEffectAction(const ActionCall &call);
    // The sampler family; of it only the deck mode switch so far.
    bool runSamplerAction(const ActionCall &call);
    // A deck's loop into sampler slots (drag2sample, loop_extract, loop_extract_single).
    bool dragLoopToSampler(const ActionCall &call);
    bool extractLoop(const ActionCall &call);
    // The loop of the deck when it can become samples of `pieces` parts; the refusal otherwise.
    bool loopFitsSamples(BassStream *source, int channel, int pieces);
    void runEffectSelect(const ActionCall &call, int bank);
    void runToggleEffect(const ActionCall &call, int bank);
    void runEffectBankSwitch(const ActionCall &call);
    void runSetEffectParameter(const ActionCall &call, int bank);
    void runSetEffectLimit(const ActionCall &call, int bank);
    // Every effect of the bank back to its defaults and off; target reports the list.
    void resetBankEffects(BassStream *target, int bank);
    void runBrowseEffect(const ActionCall &call, int bank);
    void runSetWetnessLimit(const ActionCall &call, int bank);
    void runSetMacroAmount(const ActionCall &call, int bank);
    // Property 95 for the lower or upper limit of slot number 1..3.
    void reportEffectLimit(int bank, bool lower, double limit, int slotNumber);
    // Deck 1's banks, their slot limits and every deck's bank assignment, to the settings.
    void saveEffectBanks();
    // A global level parameter: the value applied, stored and reported.
    void applyLevel(ControlParameter &parameter, const control_value &value, AUDIOEnum property);

    static std::atomic<BassControl *> s_instance;

    // Engine parameters (minimum, maximum, default).
    ControlParameter m_crossfader{0, 100, 50};
    ControlParameter m_bassFader{0, 100, 50};
    ControlParameter m_mediumFader{0, 100, 50};
    ControlParameter m_highFader{0, 100, 50};
    ControlParameter m_headphoneVolume{0, 1, 1};
    ControlParameter m_headphoneMix{0, 1, 0};
    ControlParameter m_masterVolume{0, 1, 1};
    ControlParameter m_samplerVelocityVolume{0, 1, 0.5};
    ControlParameter m_recordingVolume{0, 1, 1};
    ControlParameter m_micVolume{0, 1, 0.5};
    std::atomic<float> m_masterVolumeFactor{1.0f};

    // Effect banks: two banks of three limited slots.
    std::array<ControlParameter, 2 * kLimitedEffectSlots> m_effectLowerLimits;
    std::array<ControlParameter, 2 * kLimitedEffectSlots> m_effectUpperLimits;
    std::array<ControlParameter, 2> m_wetnessLowerLimits;
    std::array<ControlParameter, 2> m_wetnessUpperLimits;
    std::array<ControlParameter, 2> m_macroAmounts;
    std::array<bool, 2> m_macroPanelEnabled{};
    std::array<bool, 2> m_macroRangeShown{};
    // Per deck: the slot (0-based) its effect actions last selected.
    std::array<int, kDeckCount> m_selectedEffectSlot{};

    std::unique_ptr<BassRecordStream> m_recorder;
    std::unique_ptr<AudioDeviceNotifier> m_deviceNotifier;
    std::unique_ptr<TrackLoadManager> m_trackLoader;
    TempoClock *m_clock = nullptr;
    EffectConfig *m_effectConfig = nullptr;
    std::unique_ptr<platform::KeepAwake> m_keepAwake;

    std::array<BassStream *, kDeckCount> m_decks{};
    BassStream *m_currentDeck = nullptr;
    int m_masterDeckIndex = -1;
    int m_lastLoadedDeckIndex = -1;
    BassStream *m_automixDeck = nullptr;
    std::array<bool, kDeckCount> m_songEndAlerted{};
    std::array<bool, kDeckCount> m_inSyncShown{};
    std::array<int, kDeckCount> m_currentSamplerCell{{1, 1, 0, 0}};
    int m_layoutIndex = 2;
    bool m_outputDevicePresent = true;
    // The routing's first output device after it went away, until it is back;
    // meanwhile the outputs play where the audio settings send them.
    QSharedPointer<AudioDevice> m_lostOutput;
    std::array<bool, kDeckCount> m_scratchMode{{true, true, true, true}};
    std::array<bool, 3> m_panelFlags{{true, true, true}};
    bool m_actionBlocked = false;
    BassStream *m_defaultDeck = nullptr;
    bool m_automixRunning = false;
    std::array<bool, kDeckCount> m_wheelTouched{};
    // Hot-cue buttons held per deck.
    std::array<int, kDeckCount> m_hotCueHolds{};
    // Cleared by pitch_bend while it hands the jog on to a scratch, so that
    // the scratch does not multiply the value again.
    bool m_jogReentryGuard = true;

    // Outputs and inputs.
    std::vector<AudioElement> m_audioElements;
    std::vector<AudioMixer *> m_outputMixers;
    std::vector<BassMicStream *> m_inputs;
    QStringList m_failedDevices;
    int m_outputSampleRate = 44100;
    HDSP m_masterDsp = 0;
    HSTREAM m_masterDspMixer = 0;
    std::atomic<int> m_masterChannelCount{2};
    std::atomic<bool> m_outputsReady{true};
    qint32 m_inputsMask = 0;
    bool m_hardwareMasterVolume = false;
    mutable QMutex m_mixerMutex;

    // Clock, sync and the audio thread's per-block snapshot.
    bool m_autoMaster = true;
    TripleBuffer<EngineBlockSnapshot> m_blockSnapshot;
    // The pending aligned start: source and target deck indices packed into
    // one value (kNoAlignedStart when none), so the audio thread takes both at once.
    static constexpr int kNoAlignedStart = -1;
    std::atomic<int> m_alignedStart{kNoAlignedStart};
    // Each deck's jump count as the master DSP last saw it (that thread only).
    std::array<quint32, kDeckCount> m_seenJumps{};

    // Property road and monitor tick.
    PropertyCache m_propertyCache;
    QTimer *m_monitorTimer = nullptr;
    // Set as the last step of run().
    std::atomic<bool> m_runEnded{false};
    QTimer *m_automixCrossfadeTimer = nullptr;
    int m_automixCrossfadeRunning = 0;
    bool m_pitchOverviewPending = false;
    std::atomic<bool> m_controllerActionSeen{false};
    bool m_outputsResynced = false;
    std::atomic<bool> m_mediaReuseRequested{false};
    bool m_mediaReuseActive = false;
    MillisecondClock m_mediaReuseClock;
    qint64 m_mediaReuseSince = 0;
    int m_songEndAlertSeconds = 30;
    float m_batteryFraction = 1.0f;
    // What the monitor tick last sent; an unchanged tick sends nothing.
    AudioSongPos m_shownSongPos;
    VisualsSource m_shownVisuals;
    bool m_visualsShown = false;
    int m_quietMonitorTicks = 0;
    QElapsedTimer m_resendClock;
    QElapsedTimer m_batteryReadTimer;
    int m_pitchRangeIndex = 0;
    // The engine's copy of the mixer settings.
    cfg_mixer m_mixerValues;
    // Faders, crossfader curves and linked channels: the crossfader position
    // the single-deck layout keeps for its end, and the link matrix (entry
    // (i, j) set: deck j follows deck i's mixer settings).
    float m_rememberedCrossfader = 50.0f;
    std::array<std::array<bool, kDeckCount>, kDeckCount> m_mixerLinks{};

    // Start-up handshake: the stages asked for and not yet taken by the engine
    // thread, in order, and the counts of stages asked for and done, guarded
    // by m_initMutex.
    std::mutex m_initMutex;
    std::condition_variable m_initDone;
    std::deque<int> m_initStages;
    int m_initStagesRequested = 0;
    int m_initStagesDone = 0;

    // Set once setUpEffects() has run, in whichever thread ran it.
    std::atomic<bool> m_effectsSetUp{false};
    const EffectsSetUp m_effectsSetUpWhere;
    // The thread that made the engine, which owns the effect configuration;
    // and, in developer mode, the maker of the effects page still to install
    // (GUI thread) once the configuration is ready.
    QThread *const m_creatorThread;
    EffectsPageFactory m_pendingEffectsPage;

    QElapsedTimer m_elapsed;
    QPolygonF m_curveA;
    QPolygonF m_curveB;
};

} // namespace dj::audio
