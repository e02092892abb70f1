#pragma once

#include "tests/support/scripted_answer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>

namespace dj::test {

// A small HTTP server on 127.0.0.1 for the online clients' tests, answering
// from a table of scripted answers by method and path, in a thread of its own
// (so a client may wait for it in any thread). Unknown paths get 404.
class LocalHttpServer
{
public:
    using Reply = ScriptedAnswer;
    using Request = RecordedRequest;

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    // The answer to every request for the path, by any method.
    void setReply(const QString &path, const Reply &reply);
    // The answers to the method's requests for the path, one per request in
    // order, the last repeated.
    void setSequence(const QByteArray &method, const QString &path, const QList<Reply> &sequence);
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path) const;
    // How many requests for the path came (any query).
    int requests(const QString &path) const;
    // The requests so far, in order.
    QList<Request> receivedRequests() const;

    // Records the request and picks its answer; for the server's thread.
    Reply replyFor(const Request &request);

private:
    class Listener;

    QThread m_thread;
    QObject m_context; // lives in m_thread
    std::unique_ptr<Listener> m_listener; // used in m_thread only
    mutable std::mutex m_lock; // the port and the routes
    quint16 m_port = 0;
    ScriptedRoutes m_routes;
};

} // namespace dj::test
