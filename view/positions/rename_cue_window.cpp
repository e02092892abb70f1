/*
 * Lays out a fixed dialog with a text field and a button, and returns the edited text. A caller
 * runs it, checks for acceptance and then reads name() before deleting it.
 */
#include "view/positions/rename_cue_window.h"

#include <QLineEdit>
#include <QPushButton>

namespace dj::view {

rename_cue_window::rename_cue_window(QWidget *parent, const QString &name)
    : QDialog(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
    , m_edit(new QLineEdit(this))
    , m_button(new QPushButton(this))
{
    setWindowTitle(tr("Rename Cue"));
    // 363 is the field's 300 plus the button's 63; both are 28 high.
    setMaximumSize(363, 28);
    setStyleSheet(QStringLiteral("QDialog{ font-weight=bold;border-width: 4px; background:#000000;}"
                                 "QAbstractButton{font-weight: bold;text-align: center;color:#E6E6E6}"
                                 "QLabel{font-weight: bold;color:#E6E6E6}"));
    m_edit->setGeometry(0, 0, 300, 28);
    m_edit->setText(name);
    m_edit->selectAll();
    m_edit->setStyleSheet(QStringLiteral("QLineEdit {background:#666666; color:#E6E6E6; border: 1px solid #595959;}"
                                         "QLineEdit:disabled{background:#8C8C8C; color:#BFBFBF; "
                                         "border: 1px solid #595959;}"));
    m_button->setGeometry(300, 0, 63, 28);
    m_button->setText(tr("Done"));
    m_button->setAutoDefault(true);
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
        "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
        "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
        "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
        "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
        "QPushButton::menu-indicator{background: transparent;}"));
    // The string form picks the done() without arguments, which a plain member pointer would leave
    // ambiguous with QDialog::done(int).
    connect(m_button, SIGNAL(pressed()), this, SLOT(done()));
}

QString rename_cue_window::name() const
{
    return m_edit->text();
}

void rename_cue_window::done()
{
    // accept() ends in QDialog's done(int), not in this overload, so there is no recursion.
    accept();
}

} // namespace dj::view
