#include "settings/controllers/settings_hardware_control.h"

namespace dj {

settings_hardware_control::settings_hardware_control(QWidget *parent)
    : settings_panel(SETTINGS_MIDI, parent)
{
}

QList<settings_hardware_control::ConfiguredController> settings_hardware_control::configuredControllers()
{
    return {};
}

void settings_hardware_control::update_midi_device_list() {}

} // namespace dj
