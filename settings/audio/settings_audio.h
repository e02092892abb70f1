#pragma once

#include "audio/outputs/audio_element.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <vector>

class QScrollArea;

namespace Ui {
class settings_audio;
} // namespace Ui

namespace dj::audio {

class AudioDevice;
class AudioElementWidget;

// Tells the audio page that the output sample rate should change. Nothing in
// the program emits it yet; the page follows it.
class SamplerateChanger : public QObject
{
    Q_OBJECT
public:
    static SamplerateChanger &instance();

signals:
    void samplerateChanged(int samplerate);
};

// The audio device and routing page: the sound devices of the audio layer's
// families, the chosen output device and the routing of the program's buses
// onto its channels, stored in category "audio".
class settings_audio : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_audio(QWidget *parent = nullptr);
    ~settings_audio() override;

    void load_settings() override;
    void save_settings() override;
    // Applies: stores and announces the routing when it changed; never refuses.
    bool check_settings() override;
    void revert_settings() override;

    // The program's device lists (kept by the audio layer), shared by the
    // routing and the engine.
    static QVector<QSharedPointer<AudioDevice>> &outputDevices;
    static QVector<QSharedPointer<AudioDevice>> &inputDevices;
    static QSharedPointer<AudioDevice> &systemDefaultDevice;

    // Re-enumerates the devices; devices still present keep their objects.
    void refreshDeviceList();
    // Chooses the output device and fills `elements` with the stored routing
    // (or the default routing); code 9 with an output device, 0 without.
    UIDJError buildAudioElements(std::vector<AudioElement> *elements, bool defaultsOnly);
    void saveAudioElements(std::vector<AudioElement> elements);
    // The routing to open: the first element that opens decides; without
    // fallback an unusable stored routing gives way to the default routing.
    std::vector<AudioElement> getAudioElements(bool fallback);
    QSharedPointer<AudioDevice> getMixOutDevice(bool force);
    QSharedPointer<AudioDevice> getSelectedDevice();
    QVector<QSharedPointer<AudioDevice>> getDeviceList();
    void selectDeviceByName(const QString &name);
    // Makes output device number index the audio device with its default
    // routing, stores it (the master also sent to the mix-out device when
    // asked) and announces the routing; false, doing nothing, for an index
    // outside the list.
    bool selectAudioDevice(int index, bool mixOut);
    // Appends an output element of the type for output device number index,
    // which must be a valid index of the list.
    static void appendDeviceElement(std::vector<AudioElement> *elements, int index, int type);
    // The elements in order, without those equal to an earlier one.
    static std::vector<AudioElement> uniqueElements(const std::vector<AudioElement> &elements);

    // True when a sound device with one of the USB ids ("vvvv:pppp" pairs
    // separated by ";") is present.
    bool isControllerAudioDevice(const QString &usbIds) const;
    // Empties the process-wide device lists of the audio pages.
    static void clearDeviceLists();

    // Rebuilds the edited routing from the store and recreates every row.
    void reloadAudioElements();
    void fillDeviceCombo();
    void fillSampleRateCombo();
    void readSelectedDeviceRate();
    void addElementRow(std::vector<AudioElement> *elements, const AudioElement *element);
    void removeElementRow(QWidget *row);
    // Deletes the mix-out selector (its test outputs) before the engine goes.
    void deleteMixOutSelector();

    // The edit, for the page's owner and tests.
    const std::vector<AudioElement> &editedElements() const { return m_elements; }
    int selectedDeviceIndex() const { return m_selectedDevice; }
    int editedSampleRate() const { return m_sampleRate; }
    const QList<QWidget *> &elementRows() const { return m_rows; }
    const ::Ui::settings_audio *form() const { return ui; }
    // The engine's no-sound text shown above the device selector, empty while sound plays.
    QString noSoundText() const;

signals:
    void settings_audio_changed(std::vector<dj::audio::AudioElement> audioElements);
    void settings_audio_unplug();
    void settings_audio_plug();
    void sendAudioDeviceName(QString notification, QString name);

public slots:
    void onCheckbox_mono_outputs_changed(int idx);
    void onCheckbox_mono_inputs_changed(int idx);
    void onCombobox_samplerate_changed(int idx);
    void onCombobox_latency_changed(int idx);
    void onCombobox_audio_device_changed(int idx);
    void onAdd_audio_outputs_element();
    void onAdd_audio_inputs_element();
    void onRemove_audio_element(dj::audio::AudioElementWidget *widget);
    void onApply_audio_settings();
    // The audio layer's families have no driver control panel: the button stays hidden.
    void onShow_control_panel();
    void onSamplerateChanged(int samplerate);
    // The engine asks for the routing again (a device came back).
    void applySettingsOverride();
    // The engine's output report: its no-sound texts show above the device selector.
    void received_error(dj::DJErrorEnum error, int channel, QVariant value);
    // The system's device list changed: while the page is shown, its selector
    // and rows follow, edits on devices still present are kept and a vanished
    // device is named. The engine keeps the stored routing until OK.
    void receive_device_list_changed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The routing for the device chosen by the identity text `choice`.
    UIDJError buildRouting(std::vector<AudioElement> *elements, bool defaultsOnly, const QString &choice);
    void buildForm();
    void connectForm();
    void refreshDevicesAndReport();
    void removeAllRows();
    void rebuildRows(const std::vector<AudioElement> &elements);
    void setMonoBoxes();
    void enableAddInputs();
    void toggleMono(bool inputs);
    QSharedPointer<AudioDevice> currentComboDevice() const;
    void emitRouting();

    void refreshDeviceListLocked();
    void buildDefaultRouting(std::vector<AudioElement> *elements);
    // The master, and the headphones on channels 3 and 4 of a device with more
    // than two outputs.
    static void appendOutputRouting(std::vector<AudioElement> *elements, int index);
    void applyOutputSampleRate();

    ::Ui::settings_audio *ui = nullptr;
    QScrollArea *pageScrollArea = nullptr;
    QWidget *contentWidget = nullptr;
    int outputTitleWidth = 0;
    int inputTitleWidth = 0;
    QString outputGroupStyle;
    QString inputGroupStyle;

    std::vector<AudioElement> m_elements;
    std::vector<AudioElement> m_savedElements;
    QList<QWidget *> m_rows;
    bool m_loading = false;
    bool m_devicesReported = false;
    int m_savedSelectedDevice = -1;
    int m_sampleRate = 44100;
    int m_savedSampleRate = 44100;
    int m_latency = -1;
    int m_savedLatency = -1;
    int m_selectedDevice = -1;
    QSharedPointer<AudioDevice> m_mixOutDevice;
    QString m_defaultOutput;
    mutable QMutex m_mutex;
};

} // namespace dj::audio
