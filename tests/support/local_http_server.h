#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace dj::test {

// A small HTTP server on 127.0.0.1 for the online clients' tests, answering
// GET requests from a table of replies by path, in a thread of its own (so a
// client may wait for it in any thread). Unknown paths get 404.
class LocalHttpServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;           // before the reply is sent
        bool unannounced = false;  // no Content-Length: the body ends when the connection closes
        qint64 declaredLength = -1; // a Content-Length to announce in place of the body's
        QByteArray location;       // the Location of a redirect
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    void setReply(const QString &path, const Reply &reply);
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path) const;
    // How many requests for the path came.
    int requests(const QString &path) const;

    // The reply to a request for the path, counted; for the server's thread.
    Reply replyFor(const QString &path);

private:
    class Listener;

    QThread m_thread;
    QObject m_context; // lives in m_thread
    std::unique_ptr<Listener> m_listener; // used in m_thread only
    mutable std::mutex m_lock; // the port, the replies and the counts
    quint16 m_port = 0;
    QHash<QString, Reply> m_replies;
    QHash<QString, int> m_requests;
};

} // namespace dj::test
