#pragma once

// One sampler slot of a deck: four cells naming sample files, the sample of
// the current cell decoded in memory, and the stream that plays it into the
// deck mixer in time with the deck. Called from the engine thread; the
// stream procedure runs on the thread that pulls the deck mixer.

#include "audio/deck/deck_chain.h"
#include "audio/deck/sampler_slot_tempo.h"
#include "audio/deck/stretch_kit.h"
#include "audio/sampler/sample_decoding.h"
#include "audio/sampler/sampler_playback.h"
#include "audio/zpeffects/beat_progress_source.h"
#include "common/audio_enum.h"
#include "common/control_parameter.h"
#include "common/engine_types.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <array>
#include <atomic>

namespace dj::common {
class ErrandThread;
}

namespace dj::audio {

class BassSample3 : public QObject, public SamplerSlotTempo
{
    Q_OBJECT
public:
    static constexpr int kCells = 4;

    // deck and clock: the deck's tempo and its sampler step clock, read on
    // the audio thread; they outlive the slot.
    BassSample3(int slotNumber, int deckNumber, IBeatProgressSource *deck, const SamplerStepClock *clock,
                QObject *parent = nullptr);
    ~BassSample3() override;

    int slotNumber() const { return m_slotNumber; }
    int deckNumber() const { return m_deckNumber; }
    // The channel of the slot's messages: deck number × 1000 + slot number.
    int channel() const { return m_deckNumber * 1000 + m_slotNumber; }

    // == Cells and loading ==
    // Loads path into cell (0-3): decoded away from the engine thread, it
    // becomes the current cell's sample when done (AUDIO_FILE_LOADED and
    // AUDIO_LENGTH, or the error message). A cell without a colour takes the
    // one the track's title and artist pick, and a file the library does not know
    // becomes one of its samples. Selecting the loaded cell again restarts,
    // stops or plays it as its play mode says. False when refused at once.
    // playWhenLoaded starts a stopped slot once the sample is in.
    bool open(const QString &path, int cell, bool playWhenLoaded = false);
    // The same for a stretch of the file; the cell keeps the stretch when loaded again.
    bool openSpan(const QString &path, int cell, SampleSpan span);
    bool openCell(int cell, bool playWhenLoaded = false);
    // Replaces all cell paths; the current cell loads its new path.
    void openWithTrackInfo(const QStringList &paths);
    const QStringList &cellPaths() const { return m_cellPaths; }
    int currentCell() const { return m_currentCell; }
    bool isLoading() const { return m_loadingCell >= 0; }
    void setCellInfoValue(int cell, int value);
    int getCellInfoValue(int cell) const;
    void setCellInfoName(int cell, const QString &name);
    QString getCellInfoName(int cell) const;
    // Turns the play modes 1, 3, 5 into 0, 2, 4 (loop) and back.
    void setCellLoop(bool loop, int cell);
    bool isLoopCell(int cell) const;
    // Every cell path equal to oldPath becomes newPath.
    bool renamePath(const QString &oldPath, const QString &newPath);
    // Moves the current cell's file to newPath, which the cell then names; a
    // target that is refused (see sampleSaveRefusal) or a failed move keeps
    // the file where it was and reports why.
    bool saveSample(const QString &newPath);

    // == The deck mixer ==
    // Makes the slot's stream for a deck mixer at rate; plugToMixer adds it.
    void attachToDeckMixer(HSTREAM deckMixer, int rate);
    bool plugToMixer();
    bool unplugFromMixer();
    void releaseStream();
    HSTREAM stream() const { return m_stream; }

    // == Control ==
    bool play();
    bool stop();
    // Starts a stopped slot; restarts a playing one at once.
    void playNow();
    // The trigger was released: gate cells (modes 2, 3) stop.
    void release();
    // 0..1; the volume parameter keeps it in percent.
    bool setVolume(float volume);
    ControlParameter &volumeParameter() { return m_volume; }
    const ControlParameter &volumeParameter() const { return m_volume; }
    void setDeckSamplersEnabled(bool on);
    void setQuantization(bool on);
    void setQuantizationSize(double beats);

    // The deck's key lock: with it a sample keeps its key at the deck's
    // tempo (time-stretched), without it the key follows the tempo.
    void setTempoFollow(bool stretch) override;
    // The deck's tempo reaches the sound on every block.
    void setPitchFactor(double factor) override;
    // The deck's key shift, on top of either.
    void setKeyFactor(double factor) override;
    void resyncToDeckTempo() override;
    // A time-stretcher is in place for the slot's stream: made away from the
    // engine thread once the slot plays with a key lock or key shift that
    // needs one (until it is in, the sample follows the tempo by speed), and
    // kept while the stream lives.
    bool hasStretcher() const { return m_kit != nullptr; }
    // Any thread: the deck's beat grid was moved (to the master's beat); with
    // beatAligned a playing sample takes the grid's phase on its next block.
    void retimeWithBeat(bool beatAligned);

    // == State ==
    bool isPlaying() const { return m_playback.isPlaying(); }
    // Any thread: the slot sounds or waits to.
    bool isActive() const { return m_playback.isActive(); }
    bool isWaiting() const { return m_playback.isWaiting(); }
    // The cell that sounds, -1 when none does.
    int getPlayingCell() const;
    // Any thread: seconds into the sample, -1 without one; within one pass of it.
    double getPosition() const { return m_playback.positionSeconds(); }
    double getProgress() const;
    qint64 heldBytes() const { return m_playback.heldBytes(); }
    // The slot's record for the deck's samplers report.
    SamplerSlotInfo info() const;
    // AUDIO_LENGTH of the current sample (nothing without one).
    void sendLength();
    // Engine thread, now and then: reports a one-shot that ran out and frees
    // the sample the audio thread let go of. True when it reported.
    bool poll();

    // == Recording into the slot (the mix recorder writes the file) ==
    // The file being recorded for the slot; empty when none.
    const QString &recordedFilePath() const { return m_recordedFilePath; }
    void setRecordedFilePath(const QString &path) { m_recordedFilePath = path; }
    // The recorder's encoder while it records into the slot, 0 otherwise.
    HENCODE sampleEncoder() const { return m_sampleEncoder; }
    void setSampleEncoder(HENCODE encoder) { m_sampleEncoder = encoder; }
    bool isRecording() const { return m_sampleEncoder != 0; }

signals:
    void sample_property_changed(AUDIOEnum property, int channel, QVariant value);
    void sample_error(DJErrorEnum property, int channel, QVariant value);

public slots:
    // The recording's time is up: the deck ends it (AUDIO_SAMPLE_RECORD_TIMEOUT).
    void onRecordTimeout();
    // The recorder's limit of a recording into one of deck `channel`'s slots.
    void received_timer_start(int channel, int time);
    void received_timer_stop(int channel);

private:
    static DWORD streamProc(HSTREAM handle, void *buffer, DWORD length, void *user);
    // Audio thread: the stretch (output / input duration) the key lock and
    // key shift give the sounding sample at the deck's tempo.
    double stretchFor(const SamplerGrid &grid) const;
    // Audio thread: the sample rendered at the key's speed and stretched to
    // the deck's tempo, rendered ahead by what the stretcher holds so that it
    // leaves it on the deck's grid.
    void renderStretched(StretchKit &kit, float *out, int frames, int rate, const SamplerGrid &grid, double stretch);
    // Orders the stretcher when the key lock or key shift asks for one.
    void ensureStretcher();
    void installStretcher(std::unique_ptr<StretchKit> kit);
    void releaseStretcher();
    static common::ErrandThread &decoder();
    // Audio thread: the deck's grid at the start of the block.
    SamplerGrid readGrid() const;
    struct LoadOrder
    {
        quint64 serial;
        QString path;
        int cell;
        SampleSpan span;
        bool playWhenLoaded;
        // A file (or stretch) the cell takes anew, not one of its own again.
        bool newSample;
    };
    bool load(const QString &path, int cell, SampleSpan span, bool playWhenLoaded, bool newSample);
    void receiveDecoded(const LoadOrder &order, DecodedSample decoded);
    void sendError(const QString &text);
    bool validCell(int cell) const { return cell >= 0 && cell < kCells; }
    void applyLooping();

    const int m_slotNumber;
    const int m_deckNumber;
    IBeatProgressSource *const m_deck;
    const SamplerStepClock *const m_clock;

    QStringList m_cellPaths;
    std::array<int, kCells> m_cellValues{};
    std::array<QString, kCells> m_cellNames;
    std::array<double, kCells> m_cellBpms{};
    std::array<SampleSpan, kCells> m_cellSpans{};
    // Read by the block snapshot on the audio thread too.
    std::atomic<int> m_currentCell{-1};
    std::atomic<int> m_loadingCell{-1};
    quint64 m_loadSerial = 0;
    QString m_name;
    QString m_recordedFilePath;
    HENCODE m_sampleEncoder = 0;
    QTimer m_recordTimer{this};

    HSTREAM m_deckMixer = 0;
    HSTREAM m_stream = 0;
    std::atomic<int> m_rate{44100};
    ControlParameter m_volume{0, 100, 100};
    std::atomic<float> m_volumeFactor{1.0f};
    float m_appliedVolume = 1.0f; // audio thread
    SamplerPlayback m_playback;
    std::atomic<bool> m_tempoFollow{true};
    std::atomic<double> m_keyFactor{1.0};
    std::unique_ptr<StretchKit> m_kit;
    // m_kit while the stream may use it.
    std::atomic<StretchKit *> m_streamKit{nullptr};
    bool m_stretcherOrdered = false;
    double m_sampleBpm = 0.0; // of the last sample loaded
    bool m_stretched = false; // audio thread: the last block went through the stretcher
    // Audio thread: output frames the stretcher still owes for the input it took.
    double m_stretcherOwes = 0.0;
};

} // namespace dj::audio
