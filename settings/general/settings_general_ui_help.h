#pragma once

#include "common/settings_panel.h"

#include <vector>

namespace dj {

// The hover help of one widget of the general page, by object name.
struct GeneralHelp
{
    const char *widget;
    settings_panel::HelpTexts texts;
};

const std::vector<GeneralHelp> &generalHelp();

} // namespace dj
