#include "common/settings_panel.h"

namespace dj {

settings_panel::settings_panel(int category, QWidget *parent)
    : QWidget(parent)
    , m_category(category)
{
}

int settings_panel::category() const
{
    return m_category;
}

void settings_panel::load_settings() {}

void settings_panel::save_settings() {}

bool settings_panel::check_settings()
{
    return true;
}

void settings_panel::revert_settings() {}

void settings_panel::default_settings() {}

void settings_panel::audio_property_changed(AUDIOEnum code, int channel, QVariant value) {}

} // namespace dj
