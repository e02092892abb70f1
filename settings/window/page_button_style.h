#pragma once

namespace dj {

// The style sheet of the buttons in a settings page's bottom row: OK, Cancel
// and Default.
inline constexpr char pageButtonStyle[] =
    "QPushButton { background-color: #191919; border-style: solid; border-width: 1px; border-radius: 1px;  "
    "border-color: #60b1d6; padding: 6px; color: #b3b3b3; font-family: \"roboto\"; font-weight: bold; "
    "font-size: 12px;}QPushButton:hover { background-color: #2b2b2b; color: #ffffff;}QPushButton:pressed { "
    "background-color: #141414; color: #4C4C4C;}QPushButton:disabled { border-color: #111111; color: #4C4C4C; "
    "background-color: rgba(38, 38, 38, 50%);}QPushButton::menu-indicator{background: transparent;}QPushButton "
    "{min-width: 90px;}";

} // namespace dj
