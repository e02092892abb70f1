/*
 * Keeps one running instance per user and program file, and turns outside events into signals of
 * the application object. A lock file decides which process is the running one, and a local socket
 * beside it carries text from later starts. The receiver answers with one byte, its process id and
 * its data folder, then hangs up. Received texts and file-open events leave through
 * messageReceived. Device changes pass through a queued signal into a timer, which merges a burst
 * into one deviceTreeChanged.
 */
#include "common/qt_generic_application.h"

#include "common/app_folders.h"
#include "common/app_settings.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QLocalSocket>
#include <QLockFile>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QWidget>

#include <unistd.h>

namespace {

// A message larger than this is not a command line: the connection is dropped.
constexpr quint32 maxMessageBytes = 1 << 20;
constexpr char acknowledge = '\x06';
// The running instance's answer after the acknowledgement: its process id and data folder.
constexpr int maxIdentityBytes = 8192;

const char menuStyleSheet[] = "QMenu::item:enabled {color: #dddddd} QMenu::item:selected {color: #ffffff} "
                          "QMenu::item:disabled {color: #555555}";

QString runtimeFolder()
{
    // The XDG runtime folder is private to the user; without one a private
    // folder under the temporary folder stands in (Qt creates it 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

void NativeEventFilter::deviceChanged()
{
    emit startTimer();
}

QtGenericApplication::QtGenericApplication(int &argc, char **argv, bool gui)
    : QApplication(argc, argv, gui)
{
    setStyleSheet(programStyleSheet());
    m_deviceTimer.setInterval(2000);
    connect(&m_deviceTimer, &QTimer::timeout, this, &QtGenericApplication::eventTimerTimeout);
    // Queued because the signal can come from another thread, and a QTimer may only be started in
    // the thread it lives in.
    connect(&m_nativeFilter, &NativeEventFilter::startTimer, this, &QtGenericApplication::startEventTimer,
            Qt::QueuedConnection);
    // Has to be set before listen(), which isRunning() calls later.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &QtGenericApplication::acceptConnection);
}

QStyle *QtGenericApplication::programStyle()
{
    return new QProxyStyle(QStyleFactory::create(QStringLiteral("windows")));
}

QString QtGenericApplication::programStyleSheet()
{
    return QString::fromLatin1(menuStyleSheet);
}

QtGenericApplication::~QtGenericApplication()
{
    // Members are destroyed in reverse order, so the lock would go before the server. Closing here
    // removes the socket while the lock is still held; later, it could remove one a new instance
    // had just created.
    m_server.close();
}

QString QtGenericApplication::instanceSocketName()
{
    // The canonical path resolves symbolic links, so starts through different links meet at one
    // name.
    const QByteArray identity = QFileInfo(applicationFilePath()).canonicalFilePath().toUtf8() + '\n'
                                + QByteArray::number(uint(getuid()));
    const QByteArray hash = QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(16);
    return runtimeFolder() + QStringLiteral("/quavex-") + QString::fromLatin1(hash);
}

bool QtGenericApplication::isRunning()
{
    // -1 means not asked yet, 0 that this process is the instance, 1 that another is. The first
    // answer stays, even if the other instance ends later.
    if (m_running >= 0)
        return m_running == 1;
    const QString name = instanceSocketName();
    // The running instance holds the lock for its whole life; the lock of an
    // instance that died is taken over.
    m_instanceLock = std::make_unique<QLockFile>(name + QStringLiteral(".lock"));
    // Zero turns off expiry by age, so a long-running instance keeps its lock; a lock whose
    // process has died can still be taken.
    m_instanceLock->setStaleLockTime(0);
    // The lock has to be won before the socket file is removed below; otherwise a second start
    // would delete the live instance's socket.
    if (!m_instanceLock->tryLock(0)) {
        m_instanceLock.reset();
        m_running = 1;
        return true;
    }
    // A socket file left behind by an ended instance goes.
    QLocalServer::removeServer(name);
    if (!m_server.listen(name))
        qWarning("Single instance: cannot listen on %s: %s", qPrintable(name), qPrintable(m_server.errorString()));
    m_running = 0;
    return false;
}

bool QtGenericApplication::sendMessage(const QString &message, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(instanceSocketName());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    const QByteArray text = message.toUtf8();
    QByteArray packet;
    QDataStream stream(&packet, QIODevice::WriteOnly);
    stream << quint32(text.size());
    packet += text;
    socket.write(packet);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    if (socket.read(1) != QByteArray(1, acknowledge))
        return false;
    // Then who took it: "<process id>\n<data folder>", until the instance hangs up.
    QByteArray identity;
    // The wait fails once the peer has hung up or the deadline has passed, which ends the loop.
    // The message counts as taken even without a usable identity.
    while (identity.size() <= maxIdentityBytes
           && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(deadline.remainingTime()))))
        identity += socket.readAll();
    const int newline = identity.indexOf('\n');
    if (newline > 0 && identity.size() <= maxIdentityBytes) {
        m_receiverProcessId = identity.left(newline).toLongLong();
        m_receiverDataFolder = QString::fromUtf8(identity.mid(newline + 1));
    }
    return true;
}

void QtGenericApplication::acceptConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never completes its message is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        // Bytes that arrived before readyRead was connected would raise no signal for it, so they
        // are read here.
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
}

void QtGenericApplication::readMessage(QLocalSocket *socket)
{
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 length = 0;
    // Peeking leaves the prefix in the buffer, so a call that finds the text incomplete can start
    // over at the next readyRead. With a length of 3, nothing is consumed until 7 bytes are there.
    QDataStream(socket->peek(sizeof(quint32))) >> length;
    if (length > maxMessageBytes) {
        qWarning("Single instance: a message of %u bytes was refused", length);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + length))
        return;
    socket->read(sizeof(quint32));
    const QString message = QString::fromUtf8(socket->read(length));
    socket->write(&acknowledge, 1);
    socket->write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                  + dj::common::getAppDataPath().toUtf8());
    socket->flush();
    // Closes once the pending bytes are written, which ends the sender's identity loop. The signal
    // comes afterwards, so slow handlers do not use up the sender's time-out.
    socket->disconnectFromServer();
    emit messageReceived(message);
    if (m_activateOnMessage)
        activateWindow();
}

void QtGenericApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    m_activationWindow = window;
    m_activateOnMessage = activateOnMessage;
}

QWidget *QtGenericApplication::activationWindow() const
{
    return m_activationWindow.data();
}

void QtGenericApplication::activateWindow()
{
    QWidget *window = m_activationWindow.data();
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

QString QtGenericApplication::fileOpenMessage() const
{
    return m_fileOpenMessage;
}

NativeEventFilter *QtGenericApplication::deviceEvents()
{
    return &m_nativeFilter;
}

void QtGenericApplication::startEventTimer()
{
    // Each call restarts the count: changes at 0, 400 and 900 ms give one report at about 1900 ms.
    m_deviceTimer.start(1000);
}

void QtGenericApplication::eventTimerTimeout()
{
    // The timer repeats by default; without the stop it would report every second.
    m_deviceTimer.stop();
    emit deviceTreeChanged();
}

bool QtGenericApplication::event(QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QApplication::event(event);
    auto *open = static_cast<QFileOpenEvent *>(event);
    QString text = open->file();
    if (text.isEmpty())
        text = open->url().toString();
    qDebug() << "QtGenericApplication::event FileOpen" << text;
    // Kept as well as emitted, so code that connects after the event can still fetch it.
    m_fileOpenMessage = QStringLiteral("QEventFileOpen|") + text;
    emit messageReceived(m_fileOpenMessage);
    return true;
}

// Sets the shared flag at the first touch and never clears it; input panel requests are logged
// only after that. The base call returns false, so events still reach their targets.
bool AppEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    std::atomic<bool> &touched = dj::app_settings::instance().touchUsed;
    if (!touched.load()) {
        if (event->type() == QEvent::TouchBegin)
            touched.store(true);
    } else if (event->type() == QEvent::RequestSoftwareInputPanel && qobject_cast<QLineEdit *>(watched)) {
        qDebug("Touch keyboard requested: none on this platform");
    }
    return QObject::eventFilter(watched, event);
}
