#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj {

// The deck settings page. For now without controls.
class settingsDeck : public settings_panel
{
    Q_OBJECT
public:
    explicit settingsDeck(QWidget *parent = nullptr);
};

} // namespace dj
