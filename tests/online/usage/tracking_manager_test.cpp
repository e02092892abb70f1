// The usage event tracker against a local HTTPS tracker: batches of 20, one
// on its way at a time, the spool file and its size rule, the reply's remote
// switch for analytics, JSON that survives any label, and the cases where
// nothing may leave the machine (switched off, placeholder address).

#include "online/usage/tracking_manager.h"

#include "common/settings_manager.h"
#include "online/usage/google_analytics.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/open_sockets.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace dj {
namespace {

using test::ScriptedAnswer;

ScriptedAnswer reply(int status, const QByteArray &body = "ok", bool held = false)
{
    ScriptedAnswer made;
    made.status = status;
    made.body = body;
    made.held = held;
    made.contentType = "text/plain";
    return made;
}

void setGeneral(const char *key, const QString &value)
{
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QLatin1String(key), value);
}

QString general(const char *key)
{
    return settings_manager::instance()->get_value(SETTINGS_GENERAL, QLatin1String(key));
}

QStringList spoolLines()
{
    QFile file(TrackingManager::spoolPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeSpool(const QStringList &lines)
{
    QDir().mkpath(QFileInfo(TrackingManager::spoolPath()).path());
    QFile file(TrackingManager::spoolPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    for (const QString &line : lines)
        file.write(line.toUtf8() + '\n');
}

QJsonArray eventsOf(const QByteArray &batch)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(batch, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << batch.constData();
    return document.object().value(QLatin1String("events")).toArray();
}

// Logs `count` events of that code, their beats counting up from `first`.
void logEvents(quint32 code, int count, int first = 1)
{
    for (int beat = first; beat < first + count; ++beat)
        TrackingManager::instance()->logEvent(code, 1, beat, QStringLiteral("label"), QString::number(beat));
}

class TrackingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<QNetworkReply *>();
        // The test authority only through the setting the program reads.
        m_savedTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration plain = m_savedTls;
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("net-extra-ca"),
                                                QString::fromLatin1(test::testAuthorityPem()));
        server.setAnswer(QStringLiteral("/trackers.php"), reply(200));
        setGeneral(TrackingManager::kServerKey, server.url().toString());
        setGeneral("analytics-tid", QStringLiteral("UA-TEST-1"));
    }

    void TearDown() override
    {
        TrackingManager::destroyInstance();
        settings_manager::save_and_close();
        QSslConfiguration::setDefaultConfiguration(m_savedTls);
    }

    // The bodies the tracker posted so far.
    QList<QByteArray> posted() const
    {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            bodies.append(request.body);
        return bodies;
    }

    bool waitForPosts(int count)
    {
        return test::waitFor([&] { return server.requests().size() >= count; });
    }

    test::TempHome home;
    test::LocalHttpsServer server;
    QSslConfiguration m_savedTls;
};

// Runs `first` here and `second` in another thread, both let go at the same moment.
template<typename First, typename Second>
void runAtOnce(First first, Second second)
{
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go.load())
            std::this_thread::yield();
        second();
    });
    go.store(true);
    first();
    other.join();
}

TEST_F(TrackingManagerTest, EventsLoggedFromTwoThreadsAtOnceAreAllKeptInTheirOrder)
{
    constexpr int perThread = 2000;
    constexpr quint32 guiCode = 1;
    constexpr quint32 shutdownCode = 4;
    server.setAnswer(QStringLiteral("/trackers.php"), reply(200, "ok", true));
    TrackingManager *tracker = TrackingManager::instance();
    runAtOnce([] { logEvents(guiCode, perThread); }, [] { logEvents(shutdownCode, perThread); });
    QCoreApplication::sendPostedEvents(tracker, QEvent::MetaCall);
    ASSERT_TRUE(waitForPosts(1));

    // The first batch is on its way, every later one waits in the spool file.
    QList<QByteArray> batches = posted();
    for (const QString &line : spoolLines())
        batches.append(line.toUtf8());
    std::map<int, int> nextBeat{{guiCode, 1}, {shutdownCode, 1}};
    for (const QByteArray &batch : batches) {
        for (const QJsonValue &value : eventsOf(batch)) {
            const QJsonObject event = value.toObject();
            const int code = event.value(QLatin1String("Event")).toInt();
            ASSERT_TRUE(code == int(guiCode) || code == int(shutdownCode)) << code;
            const int beat = event.value(QLatin1String("Beat")).toInt();
            EXPECT_EQ(beat, nextBeat[code]++);
            EXPECT_EQ(event.value(QLatin1String("Deck")).toInt(), 1);
            EXPECT_EQ(event.value(QLatin1String("Label")).toString(), QStringLiteral("label"));
            EXPECT_EQ(event.value(QLatin1String("Value")).toInt(), beat);
        }
    }
    EXPECT_EQ(nextBeat[guiCode], perThread + 1);
    EXPECT_EQ(nextBeat[shutdownCode], perThread + 1);
    server.release();
}

TEST_F(TrackingManagerTest, FirstUseFromTwoThreadsAtOnceMakesOneTrackerInTheApplicationThread)
{
    TrackingManager *seenHere = nullptr;
    TrackingManager *seenThere = nullptr;
    runAtOnce([&] { seenHere = TrackingManager::instance(); }, [&] { seenThere = TrackingManager::instance(); });
    EXPECT_NE(seenHere, nullptr);
    EXPECT_EQ(seenHere, seenThere);
    EXPECT_EQ(seenHere->thread(), QCoreApplication::instance()->thread());
}

TEST_F(TrackingManagerTest, RecordsOnlyWhileEnabledAndCloseEmptiesTheList)
{
    TrackingManager *tracker = TrackingManager::instance();
    EXPECT_TRUE(tracker->isEnabled()) << "on by default";
    EXPECT_EQ(general("quavex-tracker"), QStringLiteral("1"));
    tracker->setEnabled(false);
    EXPECT_EQ(general("quavex-tracker"), QStringLiteral("0"));
    tracker->logEvent(1, 0, 0, QStringLiteral("home"), QString());
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());

    tracker->setEnabled(true);
    tracker->logEvent(3, 0, 0, QString(), QStringLiteral("64"));
    tracker->setEnabled(false);
    tracker->logEvent(30, 0, 0, QString(), QString());
    const QList<TrackingManager::Event> events = tracker->pendingEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().code, 3);
    EXPECT_EQ(events.front().value, QStringLiteral("64"));

    tracker->Close();
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());
    EXPECT_EQ(spoolLines().size(), 1) << "closing keeps the open batch for the next run";
}

// The braking event reports the last positions (their low 8 bits) unless both are 0.
TEST_F(TrackingManagerTest, TheBrakingEventCarriesTheLastPositionsUnlessBothAreZero)
{
    const struct
    {
        int start, end;
        const char *label; // null: no event
    } cases[] = {
        {0, 0, nullptr},
        {0, 8, "Start time:0% End time:8%"},
        {100, 0, "Start time:100% End time:0%"},
        {256 + 3, 512 + 25, "Start time:3% End time:25%"},
    };
    TrackingManager *tracker = TrackingManager::instance();
    tracker->setEnabled(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        tracker->Close();
        tracker->SetVinylBreakingStart(c.start);
        tracker->SetVinylBreakingEnd(c.end);
        tracker->SendVinylBreakEvent();
        const QList<TrackingManager::Event> events = tracker->pendingEvents();
        if (!c.label) {
            EXPECT_TRUE(events.isEmpty());
            continue;
        }
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.front().code, 23);
        EXPECT_EQ(events.front().deck, 0);
        EXPECT_EQ(events.front().label, QString::fromLatin1(c.label));
        EXPECT_TRUE(events.front().value.isEmpty());
    }
    tracker->Close();
    tracker->setEnabled(false);
    tracker->SendVinylBreakEvent();
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());
}

TEST_F(TrackingManagerTest, TheTwentiethEventSendsTheBatchAndTheTwentyFirstOpensTheNext)
{
    TrackingManager *tracker = TrackingManager::instance();
    tracker->RecieveEvent(7); // deck, beat, label and value all left out
    logEvents(60, TrackingManager::kBatchEvents - 2);
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().isEmpty()) << "19 events wait";
    logEvents(61, 2);
    ASSERT_TRUE(waitForPosts(1));

    const auto request = server.requests().front();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/trackers.php"));
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("QUAVEX/"));
    const QByteArray &body = request.body;
    EXPECT_TRUE(body.startsWith("{\"infos\":{\"Lang\":\"")) << body.constData();
    int at = 0;
    for (const char *name : {"\"Lang\"", "\"Ver\"", "\"Resol\"", "\"OS\"", "\"Id\":\"UA-TEST-1\"", "\"User\"",
                             "},\"events\":[{\"Time\":\"", "\"Event\":7}"}) {
        const int next = body.indexOf(name, at);
        EXPECT_GT(next, at - 1) << name << " in order in " << body.constData();
        at = next;
    }
    EXPECT_TRUE(body.endsWith("]}"));
    const QJsonArray events = eventsOf(body);
    ASSERT_EQ(events.size(), TrackingManager::kBatchEvents);
    EXPECT_EQ(events.at(0).toObject().keys(), (QStringList{"Event", "Time"}));
    EXPECT_EQ(events.at(19).toObject().value(QLatin1String("Event")).toInt(), 61);
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value("infos").toObject().value("User").toString(),
              general("party-uid"));
    EXPECT_FALSE(general("party-uid").isEmpty());

    const QList<TrackingManager::Event> open = tracker->pendingEvents();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.front().code, 61);
    EXPECT_EQ(open.front().beat, 2);
}

// One batch on its way: the next one closed meanwhile goes to the spool file,
// and when the reply on the way fails its batch follows it there.
TEST_F(TrackingManagerTest, OneBatchOnItsWayTheNextSpooledAndAFailedOneSpooledAfterIt)
{
    server.setAnswer(QStringLiteral("/trackers.php"), reply(500, "broken", true));
    TrackingManager::instance();
    logEvents(10, TrackingManager::kBatchEvents);
    ASSERT_TRUE(waitForPosts(1));
    logEvents(11, TrackingManager::kBatchEvents);
    QCoreApplication::sendPostedEvents(TrackingManager::instance(), QEvent::MetaCall);
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_EQ(spoolLines().size(), 1);
    EXPECT_EQ(eventsOf(spoolLines().at(0).toUtf8()).at(0).toObject().value("Event").toInt(), 11);

    server.release();
    ASSERT_TRUE(test::waitFor([] { return spoolLines().size() == 2; }));
    EXPECT_EQ(spoolLines().at(1).toUtf8(), server.requests().front().body);
    EXPECT_EQ(QFileInfo(TrackingManager::spoolPath()).permissions() & 0x0077, QFile::Permissions())
        << "only the user reads the spool file";
}

TEST_F(TrackingManagerTest, TheSpoolFileIsReadAtStartAndAnOversizedOneLosesItsOldestHundredLines)
{
    const QString batch = QStringLiteral("{\"infos\":{},\"events\":[{\"Time\":\"1\",\"Event\":%1,\"Label\":\"%2\"}]}");
    const struct
    {
        int lines;
        int padding;
        int firstKept;
    } cases[] = {
        {3, 10, 0},        // small: queued whole
        {150, 2100, 100},  // above 307200 bytes: the oldest 100 lines go
        {60, 6000, 60},    // above, with fewer than 100 lines: all go
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        TrackingManager::destroyInstance();
        QStringList lines;
        for (int n = 0; n < c.lines; ++n)
            lines.append(batch.arg(n).arg(QString(c.padding, QLatin1Char('x'))));
        writeSpool(lines);
        const int before = server.requests().size();
        TrackingManager *tracker = TrackingManager::instance();
        EXPECT_FALSE(QFileInfo::exists(TrackingManager::spoolPath())) << "read once, then deleted";
        if (c.firstKept < c.lines) {
            ASSERT_TRUE(waitForPosts(before + 1)) << "the oldest kept batch goes at once";
            EXPECT_EQ(server.requests().last().body, lines.at(c.firstKept).toUtf8());
        }
        tracker->Close();
        EXPECT_EQ(spoolLines(), lines.mid(c.firstKept + 1));
        QFile::remove(TrackingManager::spoolPath());
    }
}

TEST_F(TrackingManagerTest, AReplyWhoseThirtyThirdCharacterIsAboveTwoSwitchesAnalyticsOff)
{
    const QByteArray lead(32, '-');
    const struct
    {
        QByteArray body;
        bool analyticsOn;
    } cases[] = {
        {lead + "3", false}, {lead + "9 and more", false}, {lead + "2", true},
        {lead + "x", true},  {lead, true},                 {QByteArray(), true},
    };
    TrackingManager::instance();
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.constData());
        googleAnalytics::instance()->setEnabled(true);
        server.setAnswer(QStringLiteral("/trackers.php"), reply(200, c.body));
        test::LogCapture log;
        logEvents(12, TrackingManager::kBatchEvents);
        ASSERT_TRUE(waitForPosts(++sent));
        ASSERT_TRUE(test::waitFor([&] { return !log.linesStartingWith(QStringLiteral("usage tracker reply:")).isEmpty(); }));
        EXPECT_EQ(googleAnalytics::instance()->isEnabled(), c.analyticsOn);
        EXPECT_EQ(general("analytics"), QLatin1String(c.analyticsOn ? "1" : "0"));
    }
    EXPECT_TRUE(spoolLines().isEmpty());
}

// Labels and values of any text give a batch a JSON parser reads back to the
// same texts; a value that is a number stays a bare number.
TEST_F(TrackingManagerTest, AnyLabelOrValueRoundTripsThroughAJsonParser)
{
    const struct
    {
        QString label;
        QString value;
        bool number;
    } cases[] = {
        {QStringLiteral("Track title:\"Quoted\" \\ back\\slash ;Track artist:A\"B"), QStringLiteral("128.5"), true},
        {QString::fromUtf8("tab\there\nnew line\r\x01\x1f end"), QStringLiteral("User logged on SoundCloud."), false},
        {QString::fromUtf8("Caf\xc3\xa9 \xe2\x99\xab \\u0041"), QStringLiteral("-3"), true},
        {QStringLiteral("}]},{\"Event\":1"), QStringLiteral("1e+06"), true},
        {QStringLiteral("First beat:0.12 ; Key:3"), QStringLiteral("12a"), false},
        {QStringLiteral("lead"), QStringLiteral("01"), false},
        {QStringLiteral("BEATPORT"), QStringLiteral("BEATPORT://42\""), false},
    };
    TrackingManager *tracker = TrackingManager::instance();
    for (const auto &c : cases)
        tracker->logEvent(40, 2, 0, c.label, c.value);
    logEvents(13, TrackingManager::kBatchEvents - int(std::size(cases)));
    ASSERT_TRUE(waitForPosts(1));
    const QJsonArray events = eventsOf(server.requests().front().body);
    ASSERT_EQ(events.size(), TrackingManager::kBatchEvents);
    for (int n = 0; n < int(std::size(cases)); ++n) {
        SCOPED_TRACE(n);
        const QJsonObject event = events.at(n).toObject();
        EXPECT_EQ(event.value(QLatin1String("Label")).toString(), cases[n].label);
        const QJsonValue value = event.value(QLatin1String("Value"));
        EXPECT_EQ(value.isDouble(), cases[n].number);
        if (cases[n].number)
            EXPECT_DOUBLE_EQ(value.toDouble(), cases[n].value.toDouble());
        else
            EXPECT_EQ(value.toString(), cases[n].value);
    }
}

// Switched off, nothing goes: neither new events, nor the open batch, nor what
// the spool file kept. Switched on again, the kept batches go.
TEST_F(TrackingManagerTest, SwitchedOffNothingIsSentSpoolIncluded)
{
    const QString stored = QStringLiteral("{\"infos\":{},\"events\":[{\"Time\":\"1\",\"Event\":%1}]}");
    writeSpool({stored.arg(1), stored.arg(2)});
    setGeneral("quavex-tracker", QStringLiteral("0"));
    TrackingManager *tracker = TrackingManager::instance();
    EXPECT_FALSE(tracker->isEnabled());
    tracker->logEvent(10);
    tracker->SendMidiEvent(QStringLiteral("a"), QStringLiteral("b"));
    tracker->SendAudioEvent(QStringLiteral("a"), QStringLiteral("b"));
    tracker->SendMidiSerial(QStringLiteral("123"));
    tracker->SetVinylBreakingStart(10);
    tracker->SendVinylBreakEvent();
    EXPECT_TRUE(tracker->pendingEvents().isEmpty());

    tracker->setEnabled(true);
    logEvents(14, 5);
    tracker->setEnabled(false);
    EXPECT_EQ(tracker->pendingEvents().size(), 5);
    // Events on their way when the switch went off complete the batch.
    for (int n = 0; n < TrackingManager::kBatchEvents; ++n)
        tracker->RecieveEvent(15);
    for (int tick = 0; tick < 4; ++tick)
        tracker->sendStoredRequest();
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(tracker->findChild<QNetworkAccessManager *>(), nullptr);

    tracker->Close();
    const QStringList kept = spoolLines();
    ASSERT_EQ(kept.size(), 4) << "the full batch, the two stored and the open one";
    EXPECT_EQ(eventsOf(kept.at(0).toUtf8()).size(), TrackingManager::kBatchEvents);
    EXPECT_EQ(kept.mid(1, 2), (QStringList{stored.arg(1), stored.arg(2)}));
    EXPECT_EQ(eventsOf(kept.at(3).toUtf8()).size(), 5);

    TrackingManager::destroyInstance();
    setGeneral("quavex-tracker", QStringLiteral("1"));
    TrackingManager::instance();
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(server.requests().front().body, kept.front().toUtf8());
}

TEST_F(TrackingManagerTest, APlaceholderAddressOpensNoSocketAndTheSpoolStaysWithinItsLimit)
{
    for (const char *address : {"https://tracker.example.invalid", "", "http://127.0.0.1:9/"}) {
        SCOPED_TRACE(address);
        TrackingManager::destroyInstance();
        QFile::remove(TrackingManager::spoolPath());
        setGeneral(TrackingManager::kServerKey, QLatin1String(address));
        const int sockets = test::openSockets();
        TrackingManager *tracker = TrackingManager::instance();
        logEvents(16, TrackingManager::kBatchEvents);
        tracker->pendingEvents();
        tracker->sendStoredRequest();
        QTest::qWait(20);
        EXPECT_EQ(test::openSockets(), sockets);
        EXPECT_EQ(tracker->findChild<QNetworkAccessManager *>(), nullptr);
        EXPECT_EQ(spoolLines().size(), 1) << "kept for a run with a configured tracker";
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(general(TrackingManager::kServerKey), QStringLiteral("http://127.0.0.1:9/"));

    // Filled up to its limit, the spool file takes no more.
    QFile file(TrackingManager::spoolPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(TrackingManager::kSpoolLimit - 100, 'x'));
    file.close();
    logEvents(16, TrackingManager::kBatchEvents);
    TrackingManager::instance()->pendingEvents();
    EXPECT_EQ(QFileInfo(TrackingManager::spoolPath()).size(), TrackingManager::kSpoolLimit - 100);
}

TEST_F(TrackingManagerTest, AnUnknownCertificateIsRefusedAndTheBatchSpooled)
{
    settings_manager::instance()->set_value(SETTINGS_CONNECT, QStringLiteral("net-extra-ca"), QString());
    TrackingManager::instance();
    logEvents(17, TrackingManager::kBatchEvents);
    ASSERT_TRUE(test::waitFor([] { return spoolLines().size() == 1; }));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace dj
