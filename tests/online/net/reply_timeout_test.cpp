// The reply watchdog: quiet while the buffer grows, a line per tick of a
// stall, silent and the transfer aborted once the stall reaches its limit.

#include "online/net/reply_timeout.h"

#include "tests/support/local_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using dj::test::LocalHttpServer;

// Puts the watchdog on real replies from a local server and checks the log, the reply's error and
// the watchdog's own lifetime. The fixture scripts one path that stalls after its head and one
// that answers at once, and counts the finished signals. The tests give the watchdog a reply, a
// tick, a limit in milliseconds and a buffer they change themselves, since the buffer's size is
// its measure of progress. Stall lines are found by these opening words, with the stalled time
// after them.
const QString kStallLine = QStringLiteral("Difference before internet checks (ms) : ");

class ReplyTimeoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LocalHttpServer::Reply stalled;
        stalled.body = "never sent";
        stalled.stallAfterHeaders = true;
        m_server.setReply(QStringLiteral("/stall"), stalled);
        m_server.setReply(QStringLiteral("/quick"), LocalHttpServer::Reply{200, "done"});
    }

    QNetworkReply *start(const QString &path)
    {
        QNetworkReply *reply = m_manager.get(QNetworkRequest(QUrl(m_server.url(path))));
        // An abort emits this signal too, so it counts as a finish. The slot captures the fixture,
        // so the reply must go before the fixture does; the tests delete it themselves.
        QObject::connect(reply, &QNetworkReply::finished, [this] { ++m_finished; });
        return reply;
    }

    int stallLines(const dj::test::LogCapture &log) const { return log.linesStartingWith(kStallLine).size(); }

    LocalHttpServer m_server;
    QNetworkAccessManager m_manager;
    int m_finished = 0;
};

TEST_F(ReplyTimeoutTest, AGrowingBufferLogsNothingAndIsNotAborted)
{
    dj::test::LogCapture log;
    QByteArray buffer;
    QNetworkReply *reply = start(QStringLiteral("/stall"));
    new ReplyTimeout(reply, 20, 400, &buffer);
    QTimer grow;
    QObject::connect(&grow, &QTimer::timeout, [&buffer] { buffer += "chunk"; });
    grow.start(5);
    int growths = 0;
    // Slots run in the order they were connected, so the buffer has already grown when this one
    // counts. Sixty growths at 5 ms take about 300 ms, some fifteen watchdog ticks.
    QObject::connect(&grow, &QTimer::timeout, [&growths] { ++growths; });
    dj::test::waitFor([&] { return growths >= 60; });
    grow.stop();
    EXPECT_EQ(m_finished, 0) << "a transfer that goes on is left alone";
    EXPECT_EQ(stallLines(log), 0);
    // Comes after the checks, because the abort itself would raise the finished count.
    reply->abort();
    delete reply;
}

TEST_F(ReplyTimeoutTest, AStallLogsEachTickThenAbortsAtTheLimit)
{
    dj::test::LogCapture log;
    QByteArray buffer;
    QNetworkReply *reply = start(QStringLiteral("/stall"));
    // The buffer stays empty, so the stall runs from the start to the 200 ms limit. The guarded
    // pointer turns null when the watchdog is destroyed.
    QPointer<ReplyTimeout> watchdog = new ReplyTimeout(reply, 20, 200, &buffer);
    ASSERT_TRUE(dj::test::waitFor([&] { return m_finished == 1; }));
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError) << "error 5: automatically aborted";
    // About nine ticks fit below the limit, but a busy machine may deliver fewer, so one is
    // enough.
    EXPECT_GE(stallLines(log), 1);
    for (const QString &line : log.linesStartingWith(kStallLine)) {
        bool number = false;
        const qint64 stall = line.mid(kStallLine.size()).trimmed().toLongLong(&number);
        EXPECT_TRUE(number) << line.toStdString();
        EXPECT_LT(stall, 200) << "nothing is logged at or past the limit";
    }
    dj::test::waitFor([&] { return watchdog.isNull(); });
    EXPECT_TRUE(watchdog.isNull()) << "the watchdog goes with the finished reply";
    delete reply;
}

TEST_F(ReplyTimeoutTest, AnEmptiedBufferGrowsOnlyWithALargerChunk)
{
    dj::test::LogCapture log;
    // The size to beat is 100, and the 50-byte refills stay below it, so ticks go on logging
    // although the content is replaced. The limit of 100000 ms keeps an abort out of the way.
    QByteArray buffer(100, 'x');
    QNetworkReply *reply = start(QStringLiteral("/stall"));
    new ReplyTimeout(reply, 20, 100000, &buffer);
    int ticks = 0;
    QTimer refill;
    // The file mode's buffer: emptied after every chunk, chunks never larger.
    QObject::connect(&refill, &QTimer::timeout, [&] {
        buffer = QByteArray(50, 'y');
        ++ticks;
    });
    refill.start(5);
    dj::test::waitFor([&] { return stallLines(log) >= 3; });
    refill.stop();
    EXPECT_GE(stallLines(log), 3) << "smaller chunks are no growth";
    reply->abort();
    delete reply;
}

TEST_F(ReplyTimeoutTest, AFinishedOrMissingReplyGetsAnIdleWatchdog)
{
    dj::test::LogCapture log;
    QByteArray buffer;
    QNetworkReply *reply = start(QStringLiteral("/quick"));
    // The finish must have been signalled before the watchdog is made, or this would be an
    // ordinary watched transfer.
    ASSERT_TRUE(dj::test::waitFor([&] { return m_finished == 1; }));
    QPointer<ReplyTimeout> idle = new ReplyTimeout(reply, 5, 10, &buffer);
    ReplyTimeout orphan(nullptr, 5, 10, &buffer);
    // Thirty ticks of 5 ms and far past the 10 ms limit.
    QTest::qWait(150); // ticks would have come by now
    EXPECT_FALSE(idle.isNull()) << "not tied to a finished signal that already came";
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(log.lines().isEmpty());
    delete reply;
}

} // namespace
