/*
 * Hands out the audio page's routing list by value, and answers an output change made by the
 * engine by running the page's normal load again.
 */
#include "settings/settings_audio.h"

namespace dj::audio {

settings_audio::settings_audio(QWidget *parent)
    : settings_panel(SETTINGS_AUDIO, parent)
{
}

std::vector<AudioElement> settings_audio::getAudioElements() const
{
    return m_elements;
}

bool settings_audio::isControllerAudioDevice(const QString &) const
{
    return false;
}

void settings_audio::clearDeviceLists() {}

void settings_audio::applySettingsOverride()
{
    load_settings();
}

} // namespace dj::audio
