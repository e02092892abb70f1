#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj {

// The browser settings page. For now without controls.
class settings_browser : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_browser(QWidget *parent = nullptr);
};

} // namespace dj
