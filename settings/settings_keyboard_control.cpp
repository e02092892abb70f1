/*
 * Files the page under the keyboard category in the settings base and adds nothing else.
 */
#include "settings/settings_keyboard_control.h"

namespace dj {

settings_keyboard_control::settings_keyboard_control(QWidget *parent)
    : settings_panel(SETTINGS_KEYBOARD, parent)
{
}

} // namespace dj
