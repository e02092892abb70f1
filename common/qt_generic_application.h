#pragma once

#include <QApplication>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QLocalSocket;
class QStyle;

// Reports device changes to the application object. The audio layer's device
// watch calls deviceChanged() from its own thread; the signal reaches the
// application queued.
class NativeEventFilter : public QObject
{
    Q_OBJECT
public:
    void deviceChanged();

signals:
    void startTimer();
};

// The application object: one instance per user and program file. A second
// start hands its message to the running instance over a user-only local
// socket; file-open events become messages of the same form; device changes
// are reported once a burst of them has settled.
class QtGenericApplication : public QApplication
{
    Q_OBJECT
public:
    QtGenericApplication(int &argc, char **argv, bool gui = true);
    ~QtGenericApplication() override;

    // True when another instance of this program runs for this user. The
    // first call that finds none makes this process the listening instance.
    bool isRunning();
    // Sends the text to the running instance; false when it did not take it
    // within the time-out.
    bool sendMessage(const QString &message, int timeoutMs = 5000);
    // The instance that took the last message sent: its process id and data
    // folder (0 and empty before, or when it did not say).
    qint64 receiverProcessId() const { return m_receiverProcessId; }
    QString receiverDataFolder() const { return m_receiverDataFolder; }

    // The window raised and activated whenever a message arrives; null clears it.
    void setActivationWindow(QWidget *window, bool activateOnMessage = true);
    QWidget *activationWindow() const;

    // The last message built from a file-open event; empty when none came.
    QString fileOpenMessage() const;

    // The device-change bridge, for the audio layer's device watch.
    NativeEventFilter *deviceEvents();

    // The local socket name of this program's instance for this user.
    static QString instanceSocketName();
    // The style the program draws its widgets with (its measures set, among
    // others, how tall the browser's rows are), and the style sheet the
    // application object sets for every widget.
    static QStyle *programStyle();
    static QString programStyleSheet();

signals:
    void messageReceived(const QString &message);
    void deviceTreeChanged();

public slots:
    void startEventTimer();
    void eventTimerTimeout();
    void activateWindow();

protected:
    bool event(QEvent *event) override;

private:
    void acceptConnection();
    void readMessage(QLocalSocket *socket);

    QString m_fileOpenMessage;
    QTimer m_deviceTimer;
    NativeEventFilter m_nativeFilter;
    QLocalServer m_server;
    std::unique_ptr<QLockFile> m_instanceLock;
    int m_running = -1;
    qint64 m_receiverProcessId = 0;
    QString m_receiverDataFolder;
    QPointer<QWidget> m_activationWindow;
    bool m_activateOnMessage = false;
};

// Watches input for the first touch. This platform has no standard touch
// keyboard to open, so input panel requests are only logged.
class AppEventFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
