#pragma once

#include "view/popups/popup_style_sheets.h"

#include <QScrollArea>

namespace dj {

// The scroll area a long settings page puts its content in: vertical only,
// the content stretched to its width, on the pages' dark grey with the dark
// scroll bars.
inline QScrollArea *pageScrollArea(QWidget *page)
{
    auto *scroll = new QScrollArea(page);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(view::scrollBarStyleSheet()
                          + QStringLiteral(" QWidget {background-color: #262626; } QScrollArea {border: 0px solid black;}"));
    return scroll;
}

} // namespace dj
