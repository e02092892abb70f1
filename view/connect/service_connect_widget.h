#pragma once

#include <QUrl>
#include <QWidget>

namespace dj::view {

// The base of a service's own connect widget, which the accounts page shows
// on its service page: the service's sign-in form or its account with a
// disconnect button.
class ServiceConnectWidget : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The page's connect button was pressed; signIn is set while the button
    // reads "Connect" (a sign-in is to start), else the account is shown.
    virtual void open(bool signIn) = 0;
    // An OAuth redirect address of the service's scheme from a second start
    // of the program; the widget takes it only while its sign-in waits for one.
    virtual void handleAuthRedirect(const QUrl &url) = 0;
    // Whether the service is connected now.
    virtual bool isConnected() const = 0;

signals:
    void loginCanceled();
    void disconnectButtonClicked();
    // Connected or disconnected: the page's button follows.
    void connectionChanged();
};

} // namespace dj::view
