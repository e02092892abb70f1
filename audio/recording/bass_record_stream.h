#pragma once

#include "audio/recording/record_events_log.h"
#include "common/audio_enum.h"
#include "common/engine_types.h"
#include "platform/audio/bass.h"
#include "platform/audio/kernels/sample_kernels.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>

namespace dj::audio {

class AudioMixer;
class BassRecordThread;
class BassSample3;
class VorbisEncodeThread;

// The mix recorder: records what the master output plays into files through
// its capture thread, keeps the recording's track-event log, asks what to do
// with a finished recording and converts it to Ogg Vorbis on request.
//
// Owned by the engine and living in its thread; every operation is called
// there. The record DSP runs on the master output's audio thread.
class BassRecordStream : public QObject
{
    Q_OBJECT

public:
    explicit BassRecordStream(QObject *parent = nullptr);
    ~BassRecordStream() override;

    // The output mixer of the Master element, or null; set when the engine
    // opens or closes its outputs.
    void setMasterMixer(AudioMixer *mixer);
    AudioMixer *masterMixer() const { return m_masterMixer; }
    // Removes the record DSP and stops a running capture.
    void detachFromMaster();
    // False when refused: no master, a recording running, or the save
    // question open (which is then asked again with the same id).
    bool startRecording();
    // Stops a running capture; the files are completed and named. Always true.
    bool stopRecording();
    // Converts the last recording into one Ogg Vorbis file; false when
    // refused (recording, no master, converting, nothing recorded).
    bool startEncoding(bool share);
    // Removes the last recording's files and their events files; true when
    // at least one file was removed.
    bool deleteRecording();
    // Finishes what a run that was killed left in the recording folder (see
    // InterruptedRecordings) and reports each finished file as an ended
    // recording (AUDIO_RECORD), which lists it in the library; the files, by
    // their final names. Nothing while a recording runs.
    QStringList finishInterruptedRecordings();
    bool isRecording() const;
    // The Ogg file of the last finished conversion; empty otherwise.
    QString lastPath() const { return m_lastPath; }
    // The file being written, or the last file of the last recording.
    QString currentFile() const;
    QStringList recordedFiles() const;
    // 0..1, applied to the recorded samples only.
    void setRecordingVolume(float volume);
    float recordingVolume() const { return m_recordingVolume.load(std::memory_order_relaxed); }
    RecordEventsLog &eventsLog();

    // Records what `channel` (a deck's mixer) plays into a file for the slot,
    // for at most the slot's recording limit. False when the slot records
    // already or the recording cannot be started.
    bool recordSampleStart(BassSample3 *slot, DWORD channel);
    // Ends the slot's recording: a kept one becomes the sample of the slot's
    // first cell, a discarded one is deleted. True when nothing was recording
    // or the file was completed.
    bool recordSampleStop(BassSample3 *slot, bool discard);

    // The save question: set when AUDIO_RECORD_CONFIRM is sent, cleared by
    // the engine when the answer arrives.
    bool awaitingDecision() const { return m_awaitingDecision; }
    void decisionTaken() { m_awaitingDecision = false; }

signals:
    void recorder_property_changed(DJErrorEnum property, int channel, QVariant value);
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    // A sample recording's limit, to the recording slot of deck `channel`.
    void send_timer_start(int channel, int time);
    void send_timer_stop(int channel);

private slots:
    void received_recorder_thread_finished();
    void received_vorbis_thread_finished();

private:
    static void recordDSP(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);
    void removeRecordDsp();
    void askDecision();

    std::unique_ptr<BassRecordThread> m_captureThread;
    // Made by the first conversion, then reused.
    std::unique_ptr<VorbisEncodeThread> m_conversionThread;
    QString m_lastPath;
    AudioMixer *m_masterMixer = nullptr;
    HDSP m_recordDsp = 0;
    // From the start of a capture until its end has been answered.
    bool m_captureOpen = false;
    // The master mixer's channel count, for the record DSP.
    std::atomic<int> m_mixerChannels{2};
    std::atomic<float> m_recordingVolume{1.0f};
    // The record DSP's gain from block to block (audio thread only).
    kernels::GainFollower m_gain;
    bool m_shareAfterConversion = false;
    bool m_awaitingDecision = false;
    qint32 m_decisionId = 0;
};

} // namespace dj::audio
