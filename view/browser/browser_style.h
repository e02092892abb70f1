#pragma once

namespace dj::view {

// The menus of the browser: the panel's, the tree's and the table's.
inline constexpr char browserMenuSheet[] =
    "QMenu {background:#191919;color:white;}QMenu::item{background:#191919;color:white;}QMenu::item:selected{"
    "background:#2b2b2b;}QMenu::item:disabled{background:#191919;color:darkgray;}";

// The vertical scroll bars of the browser's lists: a 12 px groove with 10 px
// arrow zones and a thin thumb.
inline constexpr char browserVerticalScrollSheet[] =
    "QScrollBar:vertical {  border-image: url(:/browser/scroll_bgnd.svg) ; width: 12px;   margin: 10px 0 10px 0;}"
    "QScrollBar::handle:vertical { border-image: url(:/browser/scroll_thumb.svg) ; min-height: 6px;}"
    "QScrollBar::handle:vertical:hover { border-image: url(:/browser/scroll_thumb_hover.svg) ;}"
    "QScrollBar::sub-line:vertical { background: transparent; height: 10px; subcontrol-position: top; "
    "subcontrol-origin: margin;}"
    "QScrollBar::add-line:vertical { background: transparent; height: 10px; subcontrol-position: bottom; "
    "subcontrol-origin: margin;}"
    "QScrollBar::up-arrow:vertical { image: url(:/browser/scroll_top_arrow.svg); width: 12px; height: 12px;}"
    "QScrollBar::up-arrow:vertical:hover { image: url(:/browser/scroll_top_arrow_hover.svg);}"
    "QScrollBar::down-arrow:vertical { image: url(:/browser/scroll_bottom_arrow.svg); width: 12px; height: 12px;}"
    "QScrollBar::down-arrow:vertical:hover { image: url(:/browser/scroll_bottom_arrow_hover.svg);}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none;}";

} // namespace dj::view
