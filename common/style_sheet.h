#pragma once

#include <QString>
#include <QWidget>

namespace dj::common {

// Sets the sheet only when it differs: setting a sheet, even the same one,
// restyles the widget and everything below it.
inline void setStyleSheetIfChanged(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace dj::common
