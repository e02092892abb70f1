#pragma once

#include "view/popups/popup_style_sheets.h"

#include <QColor>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>

namespace dj {

// The scroll area a long settings page puts its form in: vertical only, the
// form stretched to its width, the dark scroll bar. The form's dark ground
// is a palette: a style sheet over the whole form would restyle every widget
// in it again.
inline QScrollArea *pageScrollArea(QWidget *page, QWidget *form)
{
    auto *scroll = new QScrollArea(page);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->verticalScrollBar()->setStyleSheet(view::scrollBarStyleSheet());
    QPalette background = form->palette();
    background.setColor(QPalette::Window, QColor(0x26, 0x26, 0x26));
    form->setPalette(background);
    form->setAutoFillBackground(true);
    scroll->setWidget(form);
    return scroll;
}

} // namespace dj
