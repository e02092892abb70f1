/*
 * Builds the failure box on the stack and runs it with exec(), so the caller waits until the user
 * closes it.
 */
#include "view/deck/pack_work.h"

#include <QMessageBox>

namespace dj {

void showPackError(QWidget *parent, const QString &title, const QString &text, const QString &buttonStyle)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setEscapeButton(QMessageBox::Ok);
    box.setStyleSheet(QStringLiteral("QDialog {background:#000000;}") + buttonStyle);
    box.exec();
}

} // namespace dj
