#pragma once

#include "tests/support/scripted_answer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

namespace dj::test {

// A small HTTPS server on 127.0.0.1 for the online clients' tests: answers
// requests from a table of scripted answers by method and path (404 for any
// other), over TLS with a certificate of the tests' own authority, and keeps
// each request whole. trustTestAuthority() makes the program's clients accept
// it, TLS checks left on. Lives in the thread that made it.
class LocalHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    using Answer = ScriptedAnswer;
    using Request = RecordedRequest;

    // Listens on a free port of 127.0.0.1.
    LocalHttpsServer();

    // https://127.0.0.1:<port> followed by the path.
    QUrl url(const QString &path = QString()) const;
    // The answer to every request for the path, by any method.
    void setAnswer(const QString &path, const Answer &answer);
    // The answers to the method's requests for the path, one per request in
    // order, the last repeated.
    void setSequence(const QByteArray &method, const QString &path, const QList<Answer> &sequence);
    // The paths requested so far, in order.
    QStringList requestedPaths() const;
    // The requests so far, in order, each with its body.
    QList<Request> requests() const { return m_routes.requests(); }
    // Sends the held answers.
    void release();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket *socket);

    ScriptedRoutes m_routes;
    QList<QPair<QPointer<QSslSocket>, Answer>> m_held;
};

// The tests' certificate authority as PEM text.
QByteArray testAuthorityPem();

// Adds the tests' certificate authority to the default TLS configuration of
// this process. Idempotent.
void trustTestAuthority();

} // namespace dj::test
