#include "tests/support/local_http_server.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

namespace dj::test {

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
            Request request;
            if (m_answered.contains(socket) || !parseRequest(received, request))
                return;
            m_answered.insert(socket);
            sendAnswer(socket, m_owner.replyFor(request));
        });
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_received.remove(socket);
            m_answered.remove(socket);
        });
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
    setSequence(QByteArray(), path, {reply});
}

void LocalHttpServer::setSequence(const QByteArray &method, const QString &path, const QList<Reply> &sequence)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_routes.set(method, path, sequence);
}

QString LocalHttpServer::url(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

int LocalHttpServer::requests(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_routes.count(path);
}

QList<LocalHttpServer::Request> LocalHttpServer::receivedRequests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_routes.requests();
}

LocalHttpServer::Reply LocalHttpServer::replyFor(const Request &request)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_routes.answerFor(request);
}

} // namespace dj::test
