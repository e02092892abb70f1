#include "tests/support/local_http_server.h"

#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace dj::test {

namespace {


QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}


} // namespace

// Lives in the server's thread: accepts connections and answers them.
class LocalHttpServer::Listener : public QTcpServer
{
public:
    explicit Listener(LocalHttpServer &owner) : m_owner(owner)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray &received = m_received[socket];
            received += socket->readAll();
            if (!received.contains("\r\n\r\n") || m_answered.contains(socket))
                return;
            m_answered.insert(socket);
            const QList<QByteArray> requestLine = received.left(received.indexOf("\r\n")).split(' ');
            const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
            const Reply reply = m_owner.replyFor(path);
            QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { answer(socket, reply); });
        });
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_received.remove(socket);
            m_answered.remove(socket);
        });
    }

    void answer(QTcpSocket *socket, const Reply &reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\nConnection: close\r\n";
        if (!reply.location.isEmpty())
            head += "Location: " + reply.location + "\r\n";
        if (reply.unannounced) {
            socket->write(head + "\r\n" + reply.body); // its end is the closing of the connection
            socket->disconnectFromHost();
            return;
        }
        const qint64 length = reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size();
        socket->write(head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + reply.body);
        if (length == reply.body.size())
            socket->disconnectFromHost(); // a body short of its length is left open, as a slow server's
    }

    LocalHttpServer &m_owner;
    QHash<QTcpSocket *, QByteArray> m_received;
    QSet<QTcpSocket *> m_answered;
};

LocalHttpServer::LocalHttpServer()
{
    m_thread.setObjectName(QStringLiteral("LocalHttpServer"));
    m_context.moveToThread(&m_thread);
    m_thread.start();
    // The server and its connections are made, used and deleted in its thread.
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_listener = std::make_unique<Listener>(*this);
            if (!m_listener->listen(QHostAddress::LocalHost))
                qFatal("LocalHttpServer: cannot listen on 127.0.0.1");
            std::lock_guard<std::mutex> lock(m_lock);
            m_port = m_listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            qDeleteAll(m_listener->findChildren<QTcpSocket *>());
            m_listener.reset();
            // Taken last here and first below: ThreadSanitizer, which does not
            // see Qt's blocking call, then knows this came before.
            const std::lock_guard<std::mutex> lock(m_lock);
        },
        Qt::BlockingQueuedConnection);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
    }
    m_thread.quit();
    m_thread.wait();
}

void LocalHttpServer::setReply(const QString &path, const Reply &reply)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_replies.insert(path, reply);
}

QString LocalHttpServer::url(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

int LocalHttpServer::requests(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests.value(path);
}

LocalHttpServer::Reply LocalHttpServer::replyFor(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_requests[path];
    const auto found = m_replies.constFind(path);
    if (found != m_replies.constEnd())
        return *found;
    Reply missing;
    missing.status = 404;
    missing.body = "missing";
    return missing;
}

} // namespace dj::test
