/*
 * Files the page under the mixer category and hands back the effect configuration pointer it was
 * last given, without copying the configuration.
 */
#include "settings/settings_mixer_ui.h"

#include "audio/zpeffects/effect_config.h"

namespace dj {

settings_mixer_ui::settings_mixer_ui(QWidget *parent)
    : settings_panel(SETTINGS_MIXER, parent)
{
}

void settings_mixer_ui::setEffectConfig(audio::EffectConfig *config)
{
    m_effectConfig = config;
}

audio::EffectConfig *settings_mixer_ui::effectConfig() const
{
    return m_effectConfig;
}

} // namespace dj
