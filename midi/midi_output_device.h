#pragma once

#include "common/audio_enum.h"
#include "common/console_id.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "midi/mapping_model.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QTimer;

namespace dj::platform {
class HidDevice;
class MidiStream;
} // namespace dj::platform

namespace dj::midi {

// Text writes on an open MIDI output; malformed text sends nothing and gives
// the bad-data code, a null stream the bad-pointer code.
// Six hex digits (status byte first) as one short message.
int sendShortFromText(platform::MidiStream *stream, const QString &text);
// Hex text as one SysEx message of at most 15 bytes, ending in F7.
int sendSysExFromText(platform::MidiStream *stream, const QString &text);
// A display text for the master controller: a checksum in front, then SysEx
// chunks of at most 122 data bytes paced 40 ms apart; data bytes stay 7-bit.
int sendTextAsSysEx(platform::MidiStream *stream, const QByteArray &bytes);
// Sets or clears a one-bit field of a HID report; false for wider fields or a
// byte beyond the buffer.
bool setHIDValue(QByteArray &buffer, int length, int bitOffset, int bitLength, bool on);

// What a device keeps of one deck's state between the engine's reports.
struct OutputDeckState
{
    double mainCue = std::numeric_limits<double>::quiet_NaN(); // seconds, NaN without main cue
    AUDIOLoop slicerLoop;
    int sliceLow = -1; // selected slice range, -1 without selection
    int sliceHigh = -1;
    QStringList filterEffects;
    int filterIndex = -1;
    double trackLength = -1.0; // seconds, -1 until known
    int playState = 2;         // 0 playing, 1 paused, 2 stopped
    int deckMode = 0;          // 2 external source
    AUDIODeckSamplersInfo samplers;
};

// One controller's lights, displays and HID output reports, driven by the
// engine's reports. Lives in the GUI thread; its slots run one at a time.
class MidiOutputDevice : public QObject
{
    Q_OBJECT
    // The light rules reach the bindings and the deck state.
    friend struct PropertyLights;
    friend struct PositionLights;

public:
    static constexpr int kDecks = 4;
    // Hardware input mix: nothing sent yet, the "on" text sent, the "off" text sent.
    enum HwInMixState { HwInMixUnknown = 0, HwInMixOn = 1, HwInMixOff = 2 };

    MidiOutputDevice(const console_id &device, int outputPort, const QStringList &onStart,
                     const QStringList &onExit, const QHash<QString, MappingColor> &colors, bool master);
    ~MidiOutputDevice() override;

    bool isOpened() const { return m_opened; }
    const console_id &device() const { return m_device; }
    // The MIDI channel base from the identity reply, -1 when it gives none.
    int deviceId() const { return m_deviceId; }

    // The single write path for on/off (type 0), "set" and "interval" (type 1) outputs; x in 0..1.
    void setMidiOutWithValue(float x, ControlMapping &binding, int type);
    // Colour outputs: mode 0 the "off" text, 1 the "on" text, 2 the minimum, 3 the maximum,
    // 4 the minimum into the cache only.
    void setColorOutput(ControlMapping &binding, const MappingColor &color, int mode);
    // Sends a display text under the device lock; nothing on a HID device.
    int sendDisplayText(const QByteArray &bytes);
    // Sends a SysEx hex text (the hardware-mix texts); nothing on a HID device.
    int sendSysExText(const QString &text);
    // Asks the controller for all its control positions.
    void update_all_controls();
    // Writes a raw short message (status byte lowest) when device matches this controller.
    void writeRawMessage(const console_id &device, quint32 message);

    // Blink of an on/off LED: toggles every 250 ms while on; off stops it.
    void setBlink(ControlMapping &binding, bool on);
    // The one timer slot of a binding, shared by its blink, flash and hold uses. A
    // one-shot timer is dropped after its handler ran.
    bool hasBindingTimer(const ControlMapping &binding) const;
    void armBindingTimer(ControlMapping &binding, int milliseconds, bool repeating,
                         std::function<void(ControlMapping &)> onTimeout);
    void dropBindingTimer(const ControlMapping &binding);

signals:
    void sendMidiName(QString label, QString name);
    void sendMidiSerial(QString serial);

public slots:
    void midi_settings_changed(SettingsCategory_enum category);
    // The light rules.
    void received_audio_property_changed(AUDIOEnum code, int channel, QVariant value);
    void receive_audio_visuals_changed(AUDIOEnum code, int channel, QVariant value);
    void received_audio_position_changed(AUDIOEnum code, int channel, QVariant value);

protected:
    // Deck 1-4's state, null for any other number.
    OutputDeckState *deckState(int deck);

    bool m_opened = false;
    // Held while a message and its cache entry are built and written; never recursive.
    QMutex m_deviceLock;
    console_id m_device;
    std::unique_ptr<platform::MidiStream> m_midiOut;
    // Shared with the controller's input thread; released through the HID handle provider.
    platform::HidDevice *m_hidHandle = nullptr;
    QHash<int, QByteArray> m_reportBuffers;
    // Set from a failed HID write to the next one that succeeds.
    bool m_hidFailing = false;

    // The bindings handled per property, and those fed by the position, level and
    // play-state rules, sorted once per settings change. Binding timers point into
    // these lists: change them only through midi_settings_changed.
    QList<ControlMapping> m_bindings;
    QList<ControlMapping> m_levelBindings;
    QList<ControlMapping> m_jogBindings;
    QList<ControlMapping> m_positionBindings;
    QList<ControlMapping> m_beatBindings;
    QList<ControlMapping> m_samplerBindings;
    QList<ControlMapping> m_slicerBindings;
    QList<ControlMapping> m_speedBindings;
    QList<ControlMapping> m_phaseBindings;
    QList<ControlMapping> m_playBindings;
    QList<ControlMapping> m_cueBindings;

    FullPitchInfo m_pitch;
    std::array<OutputDeckState, kDecks> m_decks;
    QStringList m_onStart;
    QStringList m_onExit;
    QHash<QString, MappingColor> m_colors;
    bool m_master = false;
    int m_deviceId = -1;
    int m_hwInMixState = HwInMixUnknown;
    // Property codes whose report with a payload of the wrong type was logged.
    QSet<int> m_malformedCodes;

private:
    void openMidiOutput(int outputPort);
    void sendTextMessages(const QStringList &messages);
    void switchOff();
    void sortBindings();
    void rebuildReportBuffers(const QHash<int, int> &sizes);
    void writeHidOutput(const ControlOutput &output, float x);
    // Writes one whole report; false when it did not reach the device.
    bool writeHidReport(const QByteArray &report);
    // The message of an output with its channel filled in, status byte lowest.
    quint32 outputMessage(const ControlOutput &output) const;
    // Sends value as the second data byte unless the cache holds it already. A note
    // output turns note on or off and, with keepNoteData, keeps its template's data byte.
    void writeCached(const ControlOutput &output, int value, bool noteOn, bool keepNoteData);
    QList<QList<ControlMapping> *> specialLists();

    // The last value byte written per status and first data byte; -1 for none.
    std::vector<qint8> m_cache;
    QHash<const ControlMapping *, QTimer *> m_timers;
};

} // namespace dj::midi
