#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj {

// The general settings page. For now without controls.
class settings_general_ui : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_general_ui(QWidget *parent = nullptr);

signals:
    // The notification option changed.
    void updateNotifications();
};

} // namespace dj
