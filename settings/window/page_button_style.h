#pragma once

#include "common/dialog_styles.h"

#include <QString>

namespace dj {

// The style sheet of the buttons in a settings page's bottom row: OK, Cancel
// and Default, the program's dark buttons at least 90 pixels wide.
inline QString pageButtonStyle()
{
    return QLatin1String(common::darkButtonStyle) + QLatin1String("QPushButton {min-width: 90px;}");
}

} // namespace dj
