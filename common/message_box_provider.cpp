/*
 * Shows modal message boxes from a single provider object that lives on the application's thread.
 * A request arrives as a queued call to show_message_box(), which blocks there until the user
 * answers, stores the result and then emits it with the requester's tag.
 */
#include "common/message_box_provider.h"

#include <QCoreApplication>
#include <QThread>

namespace dj {

namespace {

const char styleSheet[] =
    "QDialog{background:#000000; }"
    "QAbstractButton{font-weight: bold;text-align: center;color:white;}"
    "QLabel{font-weight: bold;color:white;}"
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}"
    "QPushButton { height:23; width: 75;}";

} // namespace

MessageBoxProvider *MessageBoxProvider::instance()
{
    // The static initialiser runs once even when several threads ask first at the same time.
    static MessageBoxProvider *const provider = [] {
        // Queued connections copy their arguments, which Qt can do only for registered types.
        qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
        qRegisterMetaType<QMessageBox::StandardButtons>("QMessageBox::StandardButtons");
        auto *p = new MessageBoxProvider;
        // The first caller may be a worker thread, whose event loop must not end up receiving the
        // requests.
        if (QCoreApplication *app = QCoreApplication::instance())
            p->moveToThread(app->thread());
        return p;
    }();
    return provider;
}

void MessageBoxProvider::setParentWindow(QWidget *window)
{
    m_parentWindow = window;
}

int MessageBoxProvider::lastResult() const
{
    return m_lastResult;
}

void MessageBoxProvider::show_message_box(QMessageBox::Icon icon, QString title, QString text,
                                          QMessageBox::StandardButtons buttons, int tag)
{
    // Null once the window has been destroyed, as the QPointer clears itself.
    QWidget *parent = m_parentWindow.data();
    auto *box = new QMessageBox(icon, title, text, buttons, parent,
                                Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box->setStyleSheet(QString::fromLatin1(styleSheet));
    m_lastResult = box->exec();
    // A box over the parent window stays its child until the window goes.
    if (!parent)
        box->deleteLater();
    emit message_box_closed(m_lastResult, tag);
}

} // namespace dj
