/*
 * Plays the server side of HTTP for a test, with answers taken from a script. parseRequest tells
 * when the received bytes hold a whole request; ScriptedRoutes records that request and picks the
 * next answer of the matching route; sendAnswer writes it, after a delay if one is set. The head
 * is written in one go, while a BodyWriter owned by the socket feeds the body as bytesWritten
 * signals arrive and closes the connection where the script calls for it. Delays and long bodies
 * therefore need a running event loop.
 */
#include "tests/support/scripted_answer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace dj::test {

namespace {

QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Writes a body in pieces as the socket drains, so that no body needs to be
// held whole; a child of the socket.
class BodyWriter : public QObject
{
public:
    BodyWriter(QTcpSocket *socket, const ScriptedAnswer &answer, qint64 toSend, bool closeAtEnd)
        : QObject(socket), m_socket(socket), m_answer(answer), m_toSend(toSend), m_closeAtEnd(closeAtEnd)
    {
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { writeMore(); });
        // The head is already queued when this runs, so even an empty body gets a later
        // bytesWritten signal, on which the close can happen.
        writeMore();
    }

private:
    static constexpr qint64 kPiece = 256 * 1024;

    void writeMore()
    {
        // At most kPiece is added while less than kPiece waits, so the socket's buffer stays below
        // 512 KiB however large the body is.
        while (m_sent < m_toSend && m_socket->bytesToWrite() < kPiece) {
            const qint64 size = std::min(kPiece, m_toSend - m_sent);
            m_socket->write(piece(m_sent, size));
            m_sent += size;
        }
        if (m_sent < m_toSend || m_socket->bytesToWrite() > 0 || m_done)
            return;
        // Set before disconnecting, so that a further bytesWritten signal cannot close the socket
        // twice.
        m_done = true;
        if (m_closeAtEnd)
            m_socket->disconnectFromHost();
    }

    QByteArray piece(qint64 offset, qint64 size) const
    {
        if (m_answer.generatedSize < 0)
            return m_answer.body.mid(int(offset), int(size));
        QByteArray bytes(int(size), Qt::Uninitialized);
        // The letter depends on the offset in the whole body, not in the piece, so the alphabet
        // runs on across pieces: the second one starts at 262144, and 262144 % 26 = 12 gives 'm'.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char('a' + (offset + i) % 26);
        return bytes;
    }

    QTcpSocket *m_socket;
    // A copy, because the writer lives on after sendNow has returned.
    const ScriptedAnswer m_answer;
    const qint64 m_toSend;
    const bool m_closeAtEnd;
    qint64 m_sent = 0;
    bool m_done = false;
};

void sendNow(QTcpSocket *socket, const ScriptedAnswer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonOf(answer.status) + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\nConnection: close\r\n";
    if (!answer.location.isEmpty())
        head += "Location: " + answer.location + "\r\n";
    for (const auto &header : answer.headers)
        head += header.first + ": " + header.second + "\r\n";
    const qint64 bodySize = answer.generatedSize >= 0 ? answer.generatedSize : answer.body.size();
    const qint64 announced = answer.declaredLength >= 0 ? answer.declaredLength : bodySize;
    if (!answer.unannounced)
        head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    socket->write(head + "\r\n");
    if (answer.stallAfterHeaders)
        return;
    // With a body of 10 bytes, closeAfter 4 announces 10, sends 4 and closes; declaredLength 20
    // instead sends all 10 and leaves the connection open.
    const bool cut = answer.closeAfter >= 0 && answer.closeAfter < bodySize;
    const qint64 toSend = cut ? answer.closeAfter : bodySize;
    // A body short of its announced length is left open, as a slow server's,
    // unless the answer closes it.
    const bool closeAtEnd = cut || answer.unannounced || announced == bodySize;
    new BodyWriter(socket, answer, toSend, closeAtEnd);
}

} // namespace

void ScriptedRoutes::set(const QByteArray &method, const QString &path, const QList<ScriptedAnswer> &sequence)
{
    m_routes.insert(routeKey(method, path), Route{sequence, 0});
}

ScriptedAnswer ScriptedRoutes::answerFor(const RecordedRequest &request)
{
    // Recorded before the lookup, so count() includes requests that end in the 404 below.
    m_requests.append(request);
    auto found = m_routes.find(routeKey(request.method, request.path));
    // A route set with an empty method serves as the fallback for its path; one set for the exact
    // method wins.
    if (found == m_routes.end())
        found = m_routes.find(routeKey(QByteArray(), request.path));
    if (found == m_routes.end() || found->sequence.isEmpty()) {
        ScriptedAnswer missing;
        missing.status = 404;
        missing.body = "not found";
        return missing;
    }
    // The last answer repeats once the sequence is played out: with two answers, requests get
    // index 0, 1, 1 and so on. Calling set() again starts from 0.
    const int index = std::min(found->played, int(found->sequence.size()) - 1);
    ++found->played;
    return found->sequence.at(index);
}

int ScriptedRoutes::count(const QString &path) const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [&path](const RecordedRequest &request) { return request.path == path; }));
}

// Returns false while the head or part of the body is still to come. It keeps no state between
// calls, so the caller passes everything received so far each time.
bool parseRequest(const QByteArray &received, RecordedRequest &request)
{
    const int headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    const QList<QByteArray> line = lines.first().trimmed().split(' ');
    request = RecordedRequest();
    request.method = line.value(0);
    const QString target = QString::fromUtf8(line.value(1));
    const int question = target.indexOf(QLatin1Char('?'));
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QString() : target.mid(question + 1);
    for (int i = 1; i < lines.size(); ++i) {
        // Names are stored in lower case, so lookups must use lower case too; trimming also drops
        // the '\r' left by the split.
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    request.body = received.mid(headEnd + 4);
    // A missing Content-Length reads as 0, which makes the request complete at the end of its
    // head.
    return request.body.size() >= request.headers.value("content-length").toInt();
}

void sendAnswer(QTcpSocket *socket, const ScriptedAnswer &answer)
{
    if (answer.delayMs <= 0) {
        sendNow(socket, answer);
        return;
    }
    QPointer<QTcpSocket> guarded(socket);
    // The lambda holds its own copy of the answer, since the caller's may be gone when the timer
    // fires. With the socket as context, the timer is dropped if the socket is destroyed first.
    QTimer::singleShot(answer.delayMs, socket, [guarded, answer] {
        if (guarded)
            sendNow(guarded, answer);
    });
}

ScriptedAnswer jsonAnswer(int status, const QByteArray &body)
{
    ScriptedAnswer made;
    made.status = status;
    made.body = body;
    made.contentType = "application/json";
    return made;
}

} // namespace dj::test
