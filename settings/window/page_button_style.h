#pragma once

#include "common/dialog_styles.h"

#include <QFont>
#include <QPushButton>
#include <QString>

namespace dj {

// The style sheet of the buttons in a settings page's bottom row: OK, Cancel
// and Default, the program's dark buttons at least 90 pixels wide.
inline QString pageButtonStyle()
{
    return QLatin1String(common::darkButtonStyle) + QLatin1String("QPushButton {min-width: 90px;}");
}

// A page's Default button: the bottom row's style, its letters spaced wider.
inline void styleDefaultButton(QPushButton *button)
{
    button->setStyleSheet(pageButtonStyle());
    QFont font = button->font();
    font.setLetterSpacing(QFont::PercentageSpacing, 125);
    button->setFont(font);
}

} // namespace dj
