#pragma once

#include "common/app_settings.h"
#include "common/settings_panel.h"

#include <QPointer>

namespace dj {

namespace audio {
class EffectConfig;
}

// The mixer settings page: crossfader, equaliser and effect routing options,
// and the custom effects of the effect configuration.
class settings_mixer_ui : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_mixer_ui(QWidget *parent = nullptr);

    // The configuration whose custom effects the page shows; null for none.
    void setEffectConfig(audio::EffectConfig *config);
    audio::EffectConfig *effectConfig() const;

    // The page's record: the stored crossfader settings, the defaults for
    // those not stored.
    const cfg_mixer &values() const { return m_values; }

    // The crossfader's mode, slope and switch as a controller set them in
    // the engine (156, 157, 158): the record and the store follow, and a new
    // slope reshapes the curves the engine reads.
    void audio_property_changed(AUDIOEnum code, int channel, QVariant value) override;

signals:
    void MixerValuesChanged(dj::cfg_mixer values);

private:
    void readStoredCrossfader();

    QPointer<audio::EffectConfig> m_effectConfig;
    cfg_mixer m_values;
};

} // namespace dj
