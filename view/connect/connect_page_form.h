#pragma once

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace dj::view {

class SvgButton;

// The widgets of a streaming service's connect page.
struct ConnectPageForm
{
    QWidget *afterLoginWidget = nullptr;
    SvgButton *logoWidget = nullptr;
    QLabel *usernameLabel = nullptr;
    QLabel *avatarImage = nullptr; // null without an avatar
    QPushButton *disconnectButton = nullptr;
};

// Builds the connect page's form on `page`: the area shown once an account is
// connected (hidden at first) with the service's mark, "Connected as:", the
// avatar when asked for and the Disconnect button, in the settings pages'
// dark style.
ConnectPageForm buildConnectPage(QWidget *page, const QString &objectName, const QSize &logoMinimum, bool avatar);

} // namespace dj::view
