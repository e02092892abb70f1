#include "settings/general/settings_browser.h"

namespace dj {

settings_browser::settings_browser(QWidget *parent)
    : settings_panel(SETTINGS_BROWSER, parent)
{
}

} // namespace dj
