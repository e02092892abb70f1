#pragma once

#include "common/settings_category.h"
#include "common/settings_panel.h"

namespace dj::audio {

// The recording settings page. For now without controls.
class settings_record_ui : public settings_panel
{
    Q_OBJECT
public:
    explicit settings_record_ui(QWidget *parent = nullptr);
};

} // namespace dj::audio
