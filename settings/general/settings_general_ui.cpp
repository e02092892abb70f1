#include "settings/general/settings_general_ui.h"

namespace dj {

settings_general_ui::settings_general_ui(QWidget *parent)
    : settings_panel(SETTINGS_GENERAL, parent)
{
}

} // namespace dj
