#pragma once

#include "common/settings_panel.h"

#include <QPointer>

namespace dj::audio {

class EffectConfig;

// The effects settings page (developer mode): edits the deck effect chains and
// custom effects of the engine's effect configuration.
class settings_effects : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_effects(EffectConfig *config, QWidget *parent = nullptr);

    EffectConfig *effectConfig() const;

private:
    QPointer<EffectConfig> m_config;
};

} // namespace dj::audio
