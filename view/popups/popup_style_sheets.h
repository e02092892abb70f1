#pragma once

#include <QString>

namespace dj::view {

// The style sheet of the popup list a drop-down box opens, chosen by the
// action of the box's owner.
QString popupListStyleSheet(int action);

// The dark combo box with its drop-down arrows and list rules, followed by the
// scroll-bar sheet. The pickers of the skin buttons append rules of their own.
QString superComboBoxStyleSheet();
// The dark scroll bars of the program's popup lists.
QString scrollBarStyleSheet();
// The selected item drawn darker, while a mouse button is down on it.
QString pressedItemRule();
// The pressed item rule followed by the scroll-bar sheet.
QString pressedItemStyleSheet();

// The arrow rules of a box's style sheet while its popup is closed and open.
QString openArrowRule();
QString closeArrowRule();

} // namespace dj::view
