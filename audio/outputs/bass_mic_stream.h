#pragma once

#include "audio/outputs/audio_element.h"
#include "common/engine_types.h"
#include "audio/outputs/splitter_manager.h"
#include "common/audio_enum.h"
#include "platform/audio/bass.h"

#include <QObject>
#include <QVariant>

#include <atomic>
#include <vector>

namespace dj::audio {

class AudioMixer;

// One microphone or line input of the routing. A master input is split onto
// every master and headphones output; a deck input feeds that deck's mixer.
// Opened, started and stopped on the engine thread; the recording callback
// runs on the device's input thread.
class BassMicStream : public QObject, public SplitterManager
{
    Q_OBJECT
public:
    explicit BassMicStream(const AudioElement &element, QObject *parent = nullptr);
    ~BassMicStream() override;

    // The target, set before open: the engine's output mixers (master input)
    // or the mixer of the deck the input feeds.
    void setOutputs(std::vector<AudioMixer *> *outputs) { m_outputs = outputs; }
    void setDeckMixer(HSTREAM mixer) { m_deckMixer = mixer; }

    bool open(int sampleRate);
    void close();
    // Starts the device side after a successful open. An ASIO input plays
    // from here on; the others stay paused or muted until start.
    bool startDevice();
    // The recording of a BASS recording device, started paused.
    bool start_default();
    bool start();
    bool stop();
    // Whether the input is heard: its recording plays, or an ASIO or WASAPI
    // input is unmuted.
    bool isRunning() const;

    int elementType() const { return m_element.type; }
    const AudioElement &element() const { return m_element; }
    HSTREAM inputMixer() const { return m_inputMixer; }
    HSTREAM pushStream() const { return m_pushStream; }
    static int instanceCount();

signals:
    void mic_property_changed(AUDIOEnum property, int channel, QVariant value);
    void mic_error(DJErrorEnum property, int channel, QVariant value);

private:
    static BOOL RecordingCallback(HSTREAM handle, const void *buffer, DWORD length, void *user);
    static DWORD InputAsioProc(BOOL input, DWORD channel, void *buffer, DWORD length, void *user);
    bool start_asio();
    // Unmutes (on) or mutes an ASIO or WASAPI input and reports it.
    bool muteDeviceChannels(bool on);
    // Plays or pauses the recording; reports only a change.
    bool switchRecording(bool on);
    bool recordingPlays() const;
    // `column`: the source channel a mono input takes.
    void addToInputMixer(HSTREAM source, int column);
    void reportRunning(bool running);

    AudioElement m_element;
    std::vector<AudioMixer *> *m_outputs = nullptr;
    HSTREAM m_deckMixer = 0;
    HSTREAM m_recordChannel = 0;
    HSTREAM m_pushStream = 0;
    HSTREAM m_inputMixer = 0;
    int m_sampleRate = 44100;
    // The recording callback's conversion buffer: one second of input, sized
    // by open so that the callback never allocates.
    std::vector<float> m_conversion;
    std::atomic<int> m_recordChannels{0};
    // An ASIO or WASAPI input is unmuted.
    bool m_unmuted = false;
};

} // namespace dj::audio
