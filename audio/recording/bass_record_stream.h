#pragma once

#include "common/engine_types.h"
#include "common/audio_enum.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace dj::audio {

class AudioMixer;

// The mix recorder: records the master output into files and keeps the
// track-event log of a recording. Owned by the engine and living in its thread.
class BassRecordStream : public QObject
{
    Q_OBJECT
public:
    explicit BassRecordStream(QObject *parent = nullptr);
    ~BassRecordStream() override;

    // The output mixer whose stream is recorded; null for none.
    void setMasterMixer(AudioMixer *mixer);
    AudioMixer *masterMixer() const { return m_masterMixer; }
    // Stops a running recording.
    void stopRecording();
    // Removes the record tap from the master mixer and stops a running recording.
    void detachFromMaster();
    // Deletes the recorded files and their track-event files; true when at
    // least one recorded file was deleted.
    bool deleteRecording();

    // Whether the recording thread runs.
    bool isRecording() const { return m_recording; }
    QString currentFileName() const { return m_fileName; }

    // The track-event log of the running recording: whether it records, and
    // marking a deck's track on or off air (deck index 0..3).
    bool hasActiveTrackLog() const { return m_recording; }
    void trackOnAir(int deckIndex, const QString &title, const QString &artist, const QString &album,
                    const QString &bpm, const QString &key);
    void trackOffAir(int deckIndex, const QString &title, const QString &artist);

signals:
    void send_audio_property_changed(AUDIOEnum property, int channel, QVariant value);
    void recorder_property_changed(DJErrorEnum property, int channel, QVariant value);

private:
    AudioMixer *m_masterMixer = nullptr;
    bool m_recording = false;
    QString m_fileName;
};

} // namespace dj::audio
