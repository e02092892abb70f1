#pragma once

#include <QString>

namespace dj::view {

// The style sheet of the popup list a drop-down box opens, chosen by the
// action of the box's owner.
QString popupListStyleSheet(int action);

// The dark combo box style the pickers of the skin buttons share, up to the
// rules each picker appends for itself.
QString pickerBoxStyleSheet();

// The arrow rules of a box's style sheet while its popup is closed and open.
QString openArrowRule();
QString closeArrowRule();

} // namespace dj::view
