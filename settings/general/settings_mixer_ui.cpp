#include "settings/general/settings_mixer_ui.h"

#include "audio/engine/crossfader_curves.h"
#include "audio/zpeffects/effect_config.h"
#include "common/settings_manager.h"
#include "settings/general/crossfader_slope.h"

#include <optional>

namespace dj {

namespace {

constexpr float kDefaultSlope = 0.5f;

// An integer setting; nothing when it is missing or not a number.
std::optional<int> storedInt(const QString &key)
{
    bool ok = false;
    const int value = settings_manager::instance()->get_value(SETTINGS_MIXER, key).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

settings_mixer_ui::settings_mixer_ui(QWidget *parent)
    : settings_panel(SETTINGS_MIXER, parent)
{
    readStoredCrossfader();
    app_settings::instance().current_cfg_mixer.set(m_values);
}

void settings_mixer_ui::readStoredCrossfader()
{
    m_values.crossfader_slope = kDefaultSlope;
    if (const auto enabled = storedInt(QStringLiteral("crossfader_enabled")))
        m_values.crossfader_enabled = *enabled != 0;
    if (const auto curve = storedInt(QStringLiteral("crossfader_curve")))
        m_values.crossfader_curve = *curve;
    if (const auto hamster = storedInt(QStringLiteral("hamster_enabled")))
        m_values.hamster_enabled = *hamster != 0;
    bool ok = false;
    const float slope =
        settings_manager::instance()->get_value(SETTINGS_MIXER, QStringLiteral("crossfader_slope")).toFloat(&ok);
    if (ok)
        m_values.crossfader_slope = slope;
    // The engine reads the curves of this slope.
    audio::publishCrossfaderSlope(m_values.crossfader_slope);
}

void settings_mixer_ui::audio_property_changed(AUDIOEnum code, int, QVariant value)
{
    settings_manager *store = settings_manager::instance();
    switch (code) {
    case AUDIO_XFADER_MODE:
        if (!value.canConvert<int>())
            return;
        m_values.crossfader_curve = value.toInt();
        store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_curve"), QString::number(m_values.crossfader_curve));
        break;
    case AUDIO_XFADER_SLOPE:
        if (!value.canConvert<float>())
            return;
        // The page's slope moves in the slider's hundredths.
        m_values.crossfader_slope = crossfaderSlopeOfSlider(crossfaderSliderOfSlope(value.toFloat()));
        audio::publishCrossfaderSlope(m_values.crossfader_slope);
        store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_slope"),
                         QString::number(double(m_values.crossfader_slope), 'g', 6));
        break;
    case AUDIO_XFADER_ENABLED:
        if (!value.canConvert<bool>())
            return;
        m_values.crossfader_enabled = value.toBool();
        store->set_value(SETTINGS_MIXER, QStringLiteral("crossfader_enabled"),
                         m_values.crossfader_enabled ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    default:
        break;
    }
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
