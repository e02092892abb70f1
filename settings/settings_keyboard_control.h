#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj {

// The keyboard shortcut settings page. For now without controls.
class settings_keyboard_control : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_keyboard_control(QWidget *parent = nullptr);
};

} // namespace dj
