#include "settings/effects/settings_effects.h"

#include "audio/zpeffects/effect_config.h"
#include "common/settings_category.h"

namespace dj::audio {

settings_effects::settings_effects(EffectConfig *config, QWidget *parent)
    : settings_panel(SETTINGS_EFFECTS, parent)
    , m_config(config)
{
}

EffectConfig *settings_effects::effectConfig() const
{
    return m_config;
}

} // namespace dj::audio
