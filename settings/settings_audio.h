#pragma once

#include "audio/audio_element.h"
#include "common/settings_category.h"
#include "settings/settings_panel.h"

#include <QString>

#include <vector>

namespace dj::audio {

// The audio device and routing page. For now it offers no devices: its
// routing list is empty, so the engine opens its fallback output.
class settings_audio : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_audio(QWidget *parent = nullptr);

    // The routing the page holds, in its order.
    std::vector<AudioElement> getAudioElements() const;
    // True when a sound device with one of the USB ids ("vvvv:pppp" pairs
    // separated by ";") is present.
    bool isControllerAudioDevice(const QString &usbIds) const;
    // Empties the process-wide device lists of the audio pages.
    static void clearDeviceLists();

public slots:
    // The engine changed the output settings by itself: the page shows them again.
    void applySettingsOverride();

private:
    std::vector<AudioElement> m_elements;
};

} // namespace dj::audio
