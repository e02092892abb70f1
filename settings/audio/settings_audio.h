#pragma once

#include "audio/outputs/audio_element.h"
#include "common/engine_types.h"
#include "common/settings_category.h"
#include "common/settings_panel.h"

#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <vector>

namespace dj::audio {

class AudioDevice;

// The audio device and routing page: the sound devices of the audio layer's
// families, the chosen output device and the routing of the program's buses
// onto its channels, stored in category "audio".
class settings_audio : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_audio(QWidget *parent = nullptr);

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

signals:
    void settings_audio_changed(std::vector<dj::audio::AudioElement> audioElements);

public slots:
    // The engine asks for the routing again (a device came back).
    void applySettingsOverride();

private:
    void refreshDeviceListLocked();
    void buildDefaultRouting(std::vector<AudioElement> *elements);
    // The master, and the headphones on channels 3 and 4 of a device with more
    // than two outputs.
    static void appendOutputRouting(std::vector<AudioElement> *elements, int index);
    void applyOutputSampleRate();

    std::vector<AudioElement> m_elements;
    int m_selectedDevice = -1;
    QSharedPointer<AudioDevice> m_mixOutDevice;
    QString m_defaultOutput;
    mutable QMutex m_mutex;
};

} // namespace dj::audio
