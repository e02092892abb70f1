#pragma once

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
// requests from a table by path (404 for any other), over TLS with a
// certificate of the tests' own authority, and keeps each request whole. trustTestAuthority() makes the
// program's clients accept it, TLS checks left on.
class LocalHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        // Sent only once release() is called.
        bool held = false;
        // The Location of a redirect.
        QByteArray location;
    };

    struct Request
    {
        QByteArray method;
        QString path;
        // The header lines, names in lower case.
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    // Listens on a free port of 127.0.0.1.
    LocalHttpsServer();

    // https://127.0.0.1:<port> followed by the path.
    QUrl url(const QString &path = QString()) const;
    void setAnswer(const QString &path, const Answer &answer);
    // The paths requested so far, in order.
    QStringList requestedPaths() const;
    // The requests so far, in order, each with its body.
    QList<Request> requests() const { return m_requests; }
    // Sends the held answers.
    void release();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket *socket);
    void send(QSslSocket *socket, const Answer &answer);

    QHash<QString, Answer> m_answers;
    QList<Request> m_requests;
    QList<QPair<QPointer<QSslSocket>, Answer>> m_held;
};

// Adds the tests' certificate authority to the default TLS configuration of
// this process. Idempotent.
void trustTestAuthority();

} // namespace dj::test
