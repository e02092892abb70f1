// The local test servers speak as real servers do and fail as they fail:
// routes by method and path with the query recorded, scripted sequences,
// stalls after the head, bodies of any size, connections closed mid-body.

#include "tests/support/local_http_server.h"
#include "tests/support/local_https_server.h"
#include "tests/support/wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using dj::test::LocalHttpServer;
using dj::test::LocalHttpsServer;
using dj::test::ScriptedAnswer;

// Runs its cases twice, against a plain HTTP server and an HTTPS one, and checks what a Qt client
// sees of them. The fixture builds the server its parameter asks for and wraps it in three
// callables, so the cases script answers, form addresses and read back the recorded requests
// without knowing the scheme. A free function sends one request, waits for its end and returns
// status, error, body and byte count. A path must be scripted before it is fetched, since an
// unscripted method or path gives 404.
struct Result
{
    bool finished = false;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // Counted apart from the body, so the size is known even when the bytes are dropped.
    qint64 received = 0;
};

// Sends one request and collects its answer, counting the bytes as they come
// so that a huge body is not kept.
Result fetch(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &method = "GET",
             int timeoutMs = 10000, bool keepBody = true)
{
    QNetworkRequest request(url);
    // Qt aborts the transfer when no bytes move for this long, and the reply then ends with
    // OperationCanceledError, which the stall case looks for.
    request.setTransferTimeout(timeoutMs);
    // Shared with both slots, so a signal that comes after the wait has given up still writes to
    // live memory.
    auto result = std::make_shared<Result>();
    QNetworkReply *reply = manager.sendCustomRequest(request, method, method == "POST" ? "x=1" : QByteArray());
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, result, keepBody] {
        // Reading empties the reply's own buffer as well, so a 20 MiB body does not pile up there.
        const QByteArray bytes = reply->readAll();
        result->received += bytes.size();
        if (keepBody)
            result->body += bytes;
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, result] {
        // Read at the end because the attribute is set once a head has come; without one the empty
        // value converts to 0.
        result->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result->error = reply->error();
        result->finished = true;
        // Deferred, as this slot runs inside the reply's own signal.
        reply->deleteLater();
    });
    dj::test::waitFor([&] { return result->finished; });
    return *result;
}

// Both servers behind one face, so each case runs over HTTP and HTTPS.
struct Server
{
    std::function<void(const QByteArray &, const QString &, const QList<ScriptedAnswer> &)> script;
    // Takes a path that may carry a query, such as "/item?id=7&name=a".
    std::function<QUrl(const QString &)> url;
    std::function<QList<dj::test::RecordedRequest>()> requests;
};

// A true parameter means HTTPS, and just one of the two server pointers is then set. The manager
// is declared last and so destroyed first, while the server it talked to still stands.
class LocalServers : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        dj::test::trustTestAuthority();
        if (GetParam()) {
            m_https = std::make_unique<LocalHttpsServer>();
            // The callables capture the fixture and look the server up when called, so they must
            // not outlive it.
            m_server = {[this](auto m, auto p, auto s) { m_https->setSequence(m, p, s); },
                        [this](const QString &p) { return m_https->url(p); },
                        [this] { return m_https->requests(); }};
        } else {
            m_http = std::make_unique<LocalHttpServer>();
            m_server = {[this](auto m, auto p, auto s) { m_http->setSequence(m, p, s); },
                        [this](const QString &p) { return QUrl(m_http->url(p)); },
                        [this] { return m_http->receivedRequests(); }};
        }
    }

    ScriptedAnswer answer(int status, const QByteArray &body)
    {
        ScriptedAnswer made;
        made.status = status;
        made.body = body;
        return made;
    }

    std::unique_ptr<LocalHttpServer> m_http;
    std::unique_ptr<LocalHttpsServer> m_https;
    Server m_server;
    QNetworkAccessManager m_manager;
};

// Sends four requests in a fixed order, as the record is checked by position. The unmatched DELETE
// and the unknown path are recorded too, hence four entries, and the query is split off before the
// path is matched.
TEST_P(LocalServers, MatchMethodAndPathAndRecordTheQuery)
{
    m_server.script("GET", "/item", {answer(200, "got")});
    m_server.script("POST", "/item", {answer(201, "posted")});
    const Result got = fetch(m_manager, m_server.url("/item?id=7&name=a"));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray("got"));
    const Result posted = fetch(m_manager, m_server.url("/item"), "POST");
    EXPECT_EQ(posted.status, 201);
    EXPECT_EQ(fetch(m_manager, m_server.url("/item"), "DELETE").status, 404);
    EXPECT_EQ(fetch(m_manager, m_server.url("/other")).status, 404);
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].path, QStringLiteral("/item"));
    EXPECT_EQ(requests[0].query, QStringLiteral("id=7&name=a"));
    EXPECT_EQ(requests[1].method, QByteArray("POST"));
    EXPECT_EQ(requests[1].body, QByteArray("x=1"));
}

// Three answers are scripted and four requests sent, so the fourth shows that the last answer,
// 200, stays in force.
TEST_P(LocalServers, PlayASequenceAndRepeatItsLastAnswer)
{
    m_server.script("GET", "/seq", {answer(500, "first"), answer(429, "second"), answer(200, "third")});
    QList<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.append(fetch(m_manager, m_server.url("/seq")).status);
    EXPECT_EQ(statuses, (QList<int>{500, 429, 200, 200}));
}

TEST_P(LocalServers, StallAfterTheHeadUntilTheClientGivesUp)
{
    // The body is not empty, so an empty result shows that it was held back.
    ScriptedAnswer stalled = answer(200, "never");
    stalled.stallAfterHeaders = true;
    m_server.script("GET", "/stall", {stalled});
    // The 300 ms limit ends the wait. The status is still 200, since the head arrived before the
    // stall.
    const Result result = fetch(m_manager, m_server.url("/stall"), "GET", 300);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_EQ(result.error, QNetworkReply::OperationCanceledError);
}

TEST_P(LocalServers, SendAGeneratedBodyOfAnySize)
{
    ScriptedAnswer huge = answer(200, QByteArray());
    // 20971523 bytes, three past a round 20 MiB, so a sender that dropped its last partial block
    // would miss the count.
    huge.generatedSize = 20 * 1024 * 1024 + 3;
    m_server.script("GET", "/huge", {huge});
    const Result result = fetch(m_manager, m_server.url("/huge"), "GET", 20000, false);
    EXPECT_EQ(result.error, QNetworkReply::NoError);
    EXPECT_EQ(result.received, huge.generatedSize);
}

TEST_P(LocalServers, CloseTheConnectionMidBody)
{
    ScriptedAnswer cut = answer(200, QByteArray(100000, 'c'));
    cut.closeAfter = 1000;
    m_server.script("GET", "/cut", {cut});
    const Result result = fetch(m_manager, m_server.url("/cut"));
    // An upper bound, as the client may see fewer bytes than were sent before the close, but not
    // more than 1000.
    EXPECT_LE(result.received, 1000);
    EXPECT_NE(result.error, QNetworkReply::NoError);
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, LocalServers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Https" : "Http"; });

} // namespace
