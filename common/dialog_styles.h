#pragma once

namespace dj::common {

// The program's dark push buttons: a #60b1d6 frame round bold roboto text,
// lighter on hover, dimmed when pressed or disabled.
inline constexpr char darkButtonStyle[] =
    "QPushButton { background-color: #191919; border-style: solid; border-width: 1px; border-radius: 1px; "
    "border-color: #60b1d6; padding: 6px; color: #b3b3b3; font-family: \"roboto\"; font-weight: bold; "
    "font-size: 12px;}QPushButton:hover { background-color: #2b2b2b; color: #ffffff;}QPushButton:pressed { "
    "background-color: #141414; color: #4C4C4C;}QPushButton:disabled { border-color: #111111; color: #4C4C4C; "
    "background-color: rgba(38, 38, 38, 50%);}QPushButton::menu-indicator{background: transparent;}";

// Black dialogs with white bold texts; the dark button style follows it.
inline constexpr char blackDialogStyle[] =
    "QDialog{background:#000000; }QAbstractButton{font-weight: bold;text-align: center;color:white;}"
    "QLabel{font-weight: bold;color:white;background:#000000; }QPushButton { height:23; width: 75;}";

} // namespace dj::common
