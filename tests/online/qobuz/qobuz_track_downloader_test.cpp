// A deck's Qobuz download against the local HTTPS server: the signed
// file-address request, the transfer into the cache (memory or file), every
// way it fails, and decks that ask for the same track.

#include "online/qobuz/qobuz_track_downloader.h"

#include "common/settings_manager.h"
#include "online/qobuz/qobuz_cache.h"
#include "online/qobuz/qobuz_manager.h"
#include "online/qobuz/qobuz_session.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>

namespace {

using dj::test::jsonAnswer;
using dj::test::ScriptedAnswer;

// Typed qint64 so that sizes built from it stay 64-bit and compare directly with generatedSize,
// memoryBytes and QFileInfo::size().
constexpr qint64 kMiB = 1024 * 1024;
const QString kAppId = QStringLiteral("123456789");
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
// The log test searches every captured line for this text, so it must be something no ordinary log
// line would contain.
const QString kToken = QStringLiteral("user-token-3f9a");
// This message and the three below are compared whole with the result the downloader reports, so a
// change of wording there has to be made here too.
const QString kNotLoggedIn = QStringLiteral("Qobuz Track cannot be played without user authentication !");
const QString kRequestError = QStringLiteral("Track download request error !");
const QString kTooLong = QStringLiteral("Qobuz files longer than 15 min are not allowed.");
const QString kAborted = QStringLiteral("Track download automatically aborted. Do you have Internet Connection now ?");

// Writes one value of the SETTINGS_CONNECT group through the shared settings instance. Tests that
// lower a limit write an empty QString when they are done, so that the limit does not carry over.
void setConnect(const char *key, const QString &value)
{
    dj::settings_manager::instance()->set_value(SETTINGS_CONNECT, QLatin1String(key), value);
}

// Publishes a new session object instead of changing the one already published. Signed out means
// both parts at once: loggedIn is false and the token is empty.
void signIn(bool loggedIn)
{
    auto session = std::make_shared<QobuzSession>();
    session->loggedIn = loggedIn;
    session->userAuthToken = loggedIn ? kToken : QString();
    publishQobuzSession(session);
}

// A transfer of the given size, generated by the server. With announced set to false the client
// gets no total in advance, and the body ends where the connection closes.
ScriptedAnswer media(qint64 size, bool announced = true)
{
    ScriptedAnswer made;
    made.generatedSize = size;
    made.unannounced = !announced;
    made.contentType = "audio/flac";
    return made;
}

// The four arguments of fileReady, in the order the signal carries them. The defaults are values
// that no test expects (error 99, format -1), so an Outcome returned after a time-out fails the
// checks on it.
struct Outcome
{
    QString result;
    short deck = 0;
    uint error = 99;
    int format = -1;
};

// What the cache holds under the name, as an opener sees it.
struct Held
{
    bool registered = false;
    bool fileBacked = false;
    qint64 memoryBytes = 0;
};

// Looks into the cache through its normal opener, which here only records what it is given. If the
// cache does not know the name, the callback leaves no trace and registered stays false. The
// lambda writes to a local by reference, so this relies on the callback running before
// openQobuzCachedFile returns.
Held held(const QString &name)
{
    Held seen;
    openQobuzCachedFile(name, [&seen](const QobuzCacheEntry &entry) {
        seen.registered = true;
        seen.fileBacked = entry.isFileBacked();
        seen.memoryBytes = entry.data().size();
        // A zero HSTREAM is BASS's "no stream", so looking at an entry opens nothing that would
        // have to be freed.
        return HSTREAM(0);
    });
    return seen;
}

// Gives each test its own home folder and HTTPS server, then points the shared settings at that
// server. Session, settings and cache table are reached through process-wide functions, so SetUp
// and TearDown have to put them into a known state around every test.
class QobuzTrackDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The local server's certificate comes from a test authority. Without this entry the TLS
        // handshake would fail before any scripted answer could be read.
        setConnect("net-extra-ca", QString::fromLatin1(dj::test::testAuthorityPem()));
        setConnect("QBZ-api-base", m_server.url().toString());
        setConnect("QBZ-app-id", kAppId);
        setConnect("QBZ-app-secret", kSecret);
        // The account publishes its own (signed-out) session when it is made.
        QOBUZManager::instance();
        signIn(true);
    }

    // Runs while m_home and m_server still exist, so the sweep can still reach the cache folder.
    // The sweep is given a time one full unopened lifetime ahead, which makes even an entry
    // registered a moment ago old enough to go.
    void TearDown() override
    {
        signIn(false);
        // The table outlives the test: what it left is dropped.
        sweepQobuzCache(QDateTime::currentMSecsSinceEpoch() + kQobuzUnopenedLifetimeMs);
    }

    // The file address of the track answers with this transfer.
    void serve(const QString &id, const ScriptedAnswer &transfer, const QString &mediaPath = QString())
    {
        // Without a path of its own a track is served from /media/ plus its id, so 1002 becomes
        // /media/1002. The preview test passes /sample/1003 instead.
        const QString path = mediaPath.isEmpty() ? QStringLiteral("/media/") + id : mediaPath;
        // The answer is keyed by the path alone, not by the track_id in the query. Whatever track
        // is asked for gets this address until serve() is called again, so tests with several
        // tracks call it before each one.
        m_server.setAnswer(QStringLiteral("/track/getFileUrl"),
                           jsonAnswer(200, "{\"url\": \"" + m_server.url(path).toString().toUtf8() + "\"}"));
        m_server.setAnswer(path, transfer);
    }

    // Runs one download to its end and returns what fileReady carried. The spy is attached before
    // GetFile because an answer may come during that call, as it does for a signed-out user. If no
    // signal arrives in time, the default Outcome is returned.
    Outcome download(QOBUZTrackDownloader &downloader, const QString &id, short deck = 2, int format = 27)
    {
        QSignalSpy ready(&downloader, &QOBUZTrackDownloader::fileReady);
        downloader.GetFile(id, deck, format);
        if (!dj::test::waitForSignals(ready))
            return {};
        return {ready[0][0].toString(), ready[0][1].value<short>(), ready[0][2].toUInt(), ready[0][3].toInt()};
    }

    // Counts whole-path matches only. The query is kept apart in request.query, so address
    // requests for different tracks all count under /track/getFileUrl.
    int requestsFor(const QString &path) const
    {
        int count = 0;
        for (const auto &request : m_server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // Takes the cache name without an extension. Files and entries are kept as QOBUZ~1003, while
    // .mp3 or .flac appears only in the name fileReady reports.
    QString cacheFile(const QString &name) const { return qobuzCacheFolder() + QLatin1Char('/') + name; }

    // Nothing of the track stays: no entry, no file, no unfinished file.
    void expectNothingKept(const QString &name) const
    {
        EXPECT_FALSE(isQobuzFileCached(name));
        EXPECT_FALSE(QFile::exists(cacheFile(name)));
        EXPECT_FALSE(QFile::exists(cacheFile(name) + QStringLiteral(".part")));
    }

    // Declared before the server and therefore destroyed after it, so the temporary home outlasts
    // every connection the server holds.
    dj::test::TempHome m_home;
    dj::test::LocalHttpsServer m_server;
};

TEST_F(QobuzTrackDownload, SignedOutAnswersAtOnceWithoutARequest)
{
    signIn(false);
    QOBUZTrackDownloader downloader;
    const Outcome outcome = download(downloader, QStringLiteral("1001"), 3, 6);
    EXPECT_EQ(outcome.result, kNotLoggedIn);
    EXPECT_EQ(outcome.deck, 3);
    EXPECT_EQ(outcome.error, 2u);
    // The format asked for was 6, but this refusal reports 0. The deck number comes back as it was
    // passed.
    EXPECT_EQ(outcome.format, 0);
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_FALSE(downloader.isBusy());
}

TEST_F(QobuzTrackDownload, TheFileAddressRequestIsSignedAndNoSecretIsLogged)
{
    dj::test::LogCapture log;
    serve(QStringLiteral("1002"), media(1000));
    QOBUZTrackDownloader downloader;
    const Outcome outcome = download(downloader, QStringLiteral("1002"), 1, 6);
    // An ASSERT, because the lines below take the first recorded request and would have nothing to
    // read if the download had not run.
    ASSERT_EQ(outcome.error, 0u) << outcome.result.toStdString();
    const auto request = m_server.requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/track/getFileUrl"));
    const QUrlQuery query(request.query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("track_id")), QStringLiteral("1002"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("format_id")), QStringLiteral("6"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("app_id")), kAppId);
    const QString ts = query.queryItemValue(QStringLiteral("request_ts"));
    // Rebuilds the signature from the request's own timestamp: MD5 over the method name, each
    // parameter name followed by its value, the timestamp and the secret, all joined without
    // separators. For this track the text starts with trackgetFileUrlformat_id6track_id1002.
    // Changing the order or adding a separator gives a different hash.
    const QByteArray signature = QCryptographicHash::hash(
        (QStringLiteral("trackgetFileUrlformat_id6track_id1002") + ts + kSecret).toUtf8(), QCryptographicHash::Md5);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("request_sig")), QString::fromLatin1(signature.toHex()));
    // The timestamp is in seconds. A minute of slack keeps a slow run from failing while still
    // catching milliseconds or a fixed value.
    EXPECT_LE(qAbs(ts.toLongLong() - QDateTime::currentSecsSinceEpoch()), 60);
    EXPECT_EQ(request.headers.value("x-user-auth-token"), kToken.toUtf8());
    EXPECT_EQ(request.headers.value("x-app-id"), kAppId.toUtf8());
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("QUAVEX Web Engine/"));
    EXPECT_TRUE(request.headers.value("user-agent").endsWith(" (Nokia; Qt)"));
    // The last request is the media transfer, which must name the same user agent as the address
    // request.
    EXPECT_EQ(m_server.requests().last().headers.value("user-agent"), request.headers.value("user-agent"));
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(signature.toHex()))) << line.toStdString();
    }
}

// Only 5, 6, 7 and 27 are sent as asked; the other values in the table, 0 and 9, fall back to 5.
// The format sent also decides the extension: .mp3 for 5, .flac for the rest.
TEST_F(QobuzTrackDownload, FormatsAreNormalisedAndNameTheExtension)
{
    const struct
    {
        int asked;
        int sent;
        const char *extension;
    } cases[] = {{0, 5, ".mp3"}, {9, 5, ".mp3"}, {5, 5, ".mp3"}, {6, 6, ".flac"}, {7, 7, ".flac"}, {27, 27, ".flac"}};
    // Every row takes a new id, 2001 to 2006, because a track that is already cached would be
    // reported without a transfer.
    int id = 2000;
    for (const auto &c : cases) {
        const QString track = QString::number(++id);
        SCOPED_TRACE(c.asked);
        serve(track, media(500));
        QOBUZTrackDownloader downloader;
        const Outcome outcome = download(downloader, track, 4, c.asked);
        EXPECT_EQ(outcome.result, QStringLiteral("QOBUZ~") + track + QLatin1String(c.extension));
        EXPECT_EQ(outcome.error, 0u);
        EXPECT_EQ(outcome.format, c.sent);
        // The media address has no query, so an empty format_id shows that the newest request is
        // the transfer and not another address request.
        EXPECT_EQ(QUrlQuery(m_server.requests().last().query).queryItemValue(QStringLiteral("format_id")), QString())
            << "the last request is the transfer";
        // The server has kept the requests of the earlier rows as well, so the loop runs to the
        // end and keeps the last match, the one for this row. It stays -1 if no address was asked
        // for.
        int sent = -1;
        for (const auto &request : m_server.requests())
            if (request.path == QStringLiteral("/track/getFileUrl"))
                sent = QUrlQuery(request.query).queryItemValue(QStringLiteral("format_id")).toInt();
        EXPECT_EQ(sent, c.sent);
    }
}

// Format 5 ends with error 0 when the address is under /media/, as the format test shows; here the
// address is under /sample/ and the error is 1. It is still a usable result: the name has its
// extension and the track is in the cache.
TEST_F(QobuzTrackDownload, APreviewAddressGivesErrorOneWithALoadableName)
{
    serve(QStringLiteral("1003"), media(800), QStringLiteral("/sample/1003"));
    QOBUZTrackDownloader downloader;
    const Outcome outcome = download(downloader, QStringLiteral("1003"), 1, 5);
    EXPECT_EQ(outcome.result, QStringLiteral("QOBUZ~1003.mp3"));
    EXPECT_EQ(outcome.error, 1u);
    EXPECT_TRUE(isQobuzFileCached(QStringLiteral("QOBUZ~1003")));
}

TEST_F(QobuzTrackDownload, ACachedTrackIsReportedWithoutASecondTransfer)
{
    serve(QStringLiteral("1004"), media(700));
    QOBUZTrackDownloader downloader;
    ASSERT_EQ(download(downloader, QStringLiteral("1004")).error, 0u);
    const Outcome again = download(downloader, QStringLiteral("1004"));
    // The first download reports the name with its extension; a track found in the cache is
    // reported by its bare cache name.
    EXPECT_EQ(again.result, QStringLiteral("QOBUZ~1004"));
    EXPECT_EQ(again.error, 0u);
    EXPECT_EQ(requestsFor(QStringLiteral("/media/1004")), 1);
    EXPECT_EQ(requestsFor(QStringLiteral("/track/getFileUrl")), 2) << "the address is still asked for first";
}

// The rows sit on both sides of the limit: exactly 40 MiB stays in memory, 41 MiB goes to a file.
// The unannounced rows prove that the choice follows the bytes that arrive and not just the
// announced length.
TEST_F(QobuzTrackDownload, LargeTransfersGoToTheFileWhateverTheyAnnounce)
{
    const struct
    {
        qint64 size;
        bool announced;
        bool fileBacked;
    } cases[] = {{40 * kMiB, true, false}, {41 * kMiB, false, true}, {60 * kMiB, false, true}, {41 * kMiB, true, true}};
    int id = 3000;
    for (const auto &c : cases) {
        const QString track = QString::number(++id);
        const QString name = QStringLiteral("QOBUZ~") + track;
        SCOPED_TRACE((QString::number(c.size / kMiB) + (c.announced ? " MiB announced" : " MiB unannounced")).toStdString());
        serve(track, media(c.size, c.announced));
        QOBUZTrackDownloader downloader;
        QSignalSpy progress(&downloader, &QOBUZTrackDownloader::sendDownloadProgress);
        const Outcome outcome = download(downloader, track);
        ASSERT_EQ(outcome.error, 0u) << outcome.result.toStdString();
        const Held entry = held(name);
        EXPECT_TRUE(entry.registered);
        EXPECT_EQ(entry.fileBacked, c.fileBacked);
        EXPECT_EQ(entry.memoryBytes, c.fileBacked ? 0 : c.size);
        // QFileInfo gives size 0 for a file that does not exist, so for the row held in memory
        // this also checks that no bytes were left on disk.
        EXPECT_EQ(QFileInfo(cacheFile(name)).size(), c.fileBacked ? c.size : 0);
        EXPECT_FALSE(QFile::exists(cacheFile(name) + QStringLiteral(".part")));
        // With a known total each report must be higher than the one before, so no percentage is
        // sent twice, and the last must be 100. The second argument is the deck, 2 by default in
        // download().
        if (c.announced) {
            ASSERT_FALSE(progress.isEmpty());
            EXPECT_EQ(progress.last()[0].toInt(), 100);
            EXPECT_EQ(progress.last()[1].toInt(), 2);
            for (int i = 1; i < progress.size(); ++i)
                EXPECT_GT(progress[i][0].toInt(), progress[i - 1][0].toInt());
        } else {
            // No total while it runs; Qt tells the total once the body has ended.
            EXPECT_LE(progress.size(), 1);
            if (!progress.isEmpty())
                EXPECT_EQ(progress.last()[0].toInt(), 100);
        }
        // Drops the entry now rather than in TearDown, so the rows do not pile up tens of MiB in
        // memory and on disk.
        sweepQobuzCache(QDateTime::currentMSecsSinceEpoch() + kQobuzUnopenedLifetimeMs);
    }
}

TEST_F(QobuzTrackDownload, ATransferOverTheCapIsRefusedAsTooLong)
{
    // The cap is in MiB, so each 3 MiB body is three times too large. Without an announced length
    // the excess can only be noticed while the bytes arrive, and both cases must still end with
    // the same message and nothing kept.
    setConnect("QBZ-max-download-MiB", QStringLiteral("1"));
    const bool announcedCases[] = {true, false};
    int id = 4000;
    for (const bool announced : announcedCases) {
        const QString track = QString::number(++id);
        SCOPED_TRACE(announced);
        serve(track, media(3 * kMiB, announced));
        QOBUZTrackDownloader downloader;
        const Outcome outcome = download(downloader, track);
        EXPECT_EQ(outcome.result, kTooLong);
        EXPECT_EQ(outcome.error, 2u);
        expectNothingKept(QStringLiteral("QOBUZ~") + track);
    }
    setConnect("QBZ-max-download-MiB", QString());
}

TEST_F(QobuzTrackDownload, AStalledTransferIsAbortedAndKeepsNothing)
{
    // Shortened so that the test does not wait for the normal stall limit. The server sends the
    // headers and then no body, which must be reported as an automatic abort and not as a network
    // error.
    setConnect("QBZ-download-stall-ms", QStringLiteral("600"));
    ScriptedAnswer stalled = media(5000);
    stalled.stallAfterHeaders = true;
    serve(QStringLiteral("1005"), stalled);
    QOBUZTrackDownloader downloader;
    const Outcome outcome = download(downloader, QStringLiteral("1005"));
    EXPECT_EQ(outcome.result, kAborted);
    EXPECT_EQ(outcome.error, 2u);
    expectNothingKept(QStringLiteral("QOBUZ~1005"));
    EXPECT_FALSE(downloader.isBusy());
    setConnect("QBZ-download-stall-ms", QString());
}

// The same cut after 45 of 50 MiB is judged in two ways. Without an announced length, the close is
// the regular end of the body and 45 MiB count as a whole file. With 50 MiB announced, 5 MiB are
// missing and the download fails. At 45 MiB both are past the 40 MiB memory limit, so a file is
// being written when the connection closes.
TEST_F(QobuzTrackDownload, AConnectionClosedEarlyInFileModeKeepsNothing)
{
    ScriptedAnswer unannounced = media(50 * kMiB, false);
    unannounced.closeAfter = 45 * kMiB;
    serve(QStringLiteral("1006"), unannounced);
    QOBUZTrackDownloader downloader;
    const Outcome whole = download(downloader, QStringLiteral("1006"));
    EXPECT_EQ(whole.error, 0u) << "an unannounced body ends where the connection closes";
    EXPECT_EQ(QFileInfo(cacheFile(QStringLiteral("QOBUZ~1006"))).size(), 45 * kMiB);
    sweepQobuzCache(QDateTime::currentMSecsSinceEpoch() + kQobuzUnopenedLifetimeMs);

    ScriptedAnswer announced = media(50 * kMiB, true);
    announced.closeAfter = 45 * kMiB;
    serve(QStringLiteral("1007"), announced);
    // Uses the same downloader again, so it also shows that one finished download does not block
    // the next.
    const Outcome early = download(downloader, QStringLiteral("1007"));
    EXPECT_EQ(early.error, 2u) << early.result.toStdString();
    EXPECT_TRUE(early.result.startsWith(QStringLiteral("Network error "))) << early.result.toStdString();
    expectNothingKept(QStringLiteral("QOBUZ~1007"));
}

TEST_F(QobuzTrackDownload, AnAnswerWithoutAFileAddressKeepsNothing)
{
    // Address missing, address empty, a scheme that is not a web address, and a number in place of
    // a string. Each must end before a transfer starts.
    const QByteArray answers[] = {"{}", "{\"url\": \"\"}", "{\"url\": \"file:///etc/passwd\"}", "{\"url\": 7}"};
    int id = 5000;
    for (const QByteArray &body : answers) {
        const QString track = QString::number(++id);
        SCOPED_TRACE(body.toStdString());
        m_server.setAnswer(QStringLiteral("/track/getFileUrl"), jsonAnswer(200, body));
        QOBUZTrackDownloader downloader;
        const Outcome outcome = download(downloader, track);
        EXPECT_EQ(outcome.result, kRequestError);
        EXPECT_EQ(outcome.error, 2u);
        expectNothingKept(QStringLiteral("QOBUZ~") + track);
    }
    // Four answers, one address request each; a fifth request would mean that a transfer was
    // tried.
    EXPECT_EQ(m_server.requests().size(), 4) << "no transfer";
}

// The dead ends of both requests: each its failure, a message, no hang.
TEST_F(QobuzTrackDownload, EveryDeadEndOfEitherRequestFailsWithAMessage)
{
    setConnect("net-transfer-timeout-ms", QStringLiteral("700"));
    ScriptedAnswer silent = jsonAnswer(200, "{}");
    silent.stallAfterHeaders = true;
    ScriptedAnswer huge = jsonAnswer(200, "{}");
    // At 64 MiB this body is far too large for a file-address answer. As a transfer it meets the
    // 32 MiB cap that is set for that row below.
    huge.declaredLength = 64 * kMiB;
    huge.generatedSize = 64 * kMiB;
    const struct
    {
        const char *name;
        ScriptedAnswer answer;
    } deadEnds[] = {{"401", jsonAnswer(401, "{}")},       {"403", jsonAnswer(403, "{}")},
                    {"404", jsonAnswer(404, "{}")},       {"429", jsonAnswer(429, "{}")},
                    {"500", jsonAnswer(500, "{}")},       {"time-out", silent},
                    {"garbage", jsonAnswer(200, "<html>")}, {"huge body", huge}};
    int id = 6000;
    for (const auto &deadEnd : deadEnds) {
        SCOPED_TRACE(deadEnd.name);
        // The file address.
        QString track = QString::number(++id);
        m_server.setAnswer(QStringLiteral("/track/getFileUrl"), deadEnd.answer);
        QOBUZTrackDownloader downloader;
        Outcome outcome = download(downloader, track);
        EXPECT_EQ(outcome.result, kRequestError);
        EXPECT_EQ(outcome.error, 2u);
        expectNothingKept(QStringLiteral("QOBUZ~") + track);
        // The transfer; garbage is only bytes there, and a huge body is capped.
        if (QByteArray(deadEnd.name) == "garbage")
            continue;
        track = QString::number(++id);
        ScriptedAnswer transfer = deadEnd.answer;
        transfer.contentType = "audio/flac";
        if (QByteArray(deadEnd.name) == "huge body")
            setConnect("QBZ-max-download-MiB", QStringLiteral("32"));
        serve(track, transfer);
        // The downloader that has just failed on the address is used for the transfer, so every
        // row also checks that a failure leaves it ready for work.
        outcome = download(downloader, track);
        EXPECT_EQ(outcome.error, 2u);
        EXPECT_FALSE(outcome.result.isEmpty());
        // Three kinds of failure keep their own message: silence is an abort, too many bytes is a
        // track that is too long, and an HTTP error status is a network error.
        if (QByteArray(deadEnd.name) == "time-out")
            EXPECT_EQ(outcome.result, kAborted);
        else if (QByteArray(deadEnd.name) == "huge body")
            EXPECT_EQ(outcome.result, kTooLong);
        else
            EXPECT_TRUE(outcome.result.startsWith(QStringLiteral("Network error "))) << outcome.result.toStdString();
        expectNothingKept(QStringLiteral("QOBUZ~") + track);
        setConnect("QBZ-max-download-MiB", QString());
    }
    setConnect("net-transfer-timeout-ms", QString());
}

TEST_F(QobuzTrackDownload, ASecondRequestWhileBusyIsDroppedAndTheFirstStillAnswers)
{
    dj::test::LogCapture log;
    ScriptedAnswer slow = media(900);
    // A held answer waits for release(), so the first download is certain to be running when the
    // second GetFile comes.
    slow.held = true;
    serve(QStringLiteral("1008"), slow);
    QOBUZTrackDownloader downloader;
    QSignalSpy ready(&downloader, &QOBUZTrackDownloader::fileReady);
    downloader.GetFile(QStringLiteral("1008"), 1, 6);
    downloader.GetFile(QStringLiteral("1009"), 1, 6);
    EXPECT_TRUE(downloader.isBusy());
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Already downloading ! Ignoring this download command...")).size(), 1);
    ASSERT_TRUE(dj::test::waitFor([&] { return requestsFor(QStringLiteral("/media/1008")) == 1; }));
    m_server.release();
    ASSERT_TRUE(dj::test::waitForSignals(ready));
    // A dropped request must stay silent. The short wait gives a second, unwanted fileReady time
    // to show up before the count is checked.
    QTest::qWait(100);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].toString(), QStringLiteral("QOBUZ~1008.flac"));
    EXPECT_FALSE(downloader.isBusy());
}

TEST_F(QobuzTrackDownload, ASecondDeckAskingForTheSameTrackWaitsForItsOutcome)
{
    const struct
    {
        const char *name;
        ScriptedAnswer transfer;
        uint error;
    } cases[] = {{"done", media(1200), 0u}, {"failed", jsonAnswer(500, "{}"), 2u}};
    int id = 7000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString track = QString::number(++id);
        ScriptedAnswer transfer = c.transfer;
        // Holding the transfer keeps the first deck's download open until the second deck has
        // asked for the same track.
        transfer.held = true;
        serve(track, transfer);
        QOBUZTrackDownloader deck1;
        QOBUZTrackDownloader deck2;
        QSignalSpy ready1(&deck1, &QOBUZTrackDownloader::fileReady);
        QSignalSpy ready2(&deck2, &QOBUZTrackDownloader::fileReady);
        deck1.GetFile(track, 1, 6);
        deck2.GetFile(track, 2, 6);
        // The second deck starts no transfer of its own, yet it counts as busy until the first
        // deck's outcome reaches it.
        EXPECT_TRUE(deck2.isBusy());
        ASSERT_TRUE(dj::test::waitFor([&] { return requestsFor(QStringLiteral("/media/") + track) == 1; }));
        m_server.release();
        ASSERT_TRUE(dj::test::waitForSignals(ready1));
        ASSERT_TRUE(dj::test::waitForSignals(ready2));
        // Both decks get the same text, be it the file name or the failure message, but each
        // signal carries its own deck's number.
        EXPECT_EQ(ready2[0][0].toString(), ready1[0][0].toString());
        EXPECT_EQ(ready2[0][1].value<short>(), 2);
        EXPECT_EQ(ready1[0][2].toUInt(), c.error);
        EXPECT_EQ(ready2[0][2].toUInt(), c.error);
        EXPECT_EQ(requestsFor(QStringLiteral("/media/") + track), 1) << "one transfer for both decks";
        EXPECT_FALSE(deck2.isBusy());
    }
}

TEST_F(QobuzTrackDownload, ADeckGoneWhileDownloadingLeavesNoFileAndReleasesItsWaiter)
{
    // At 200 MiB without an announced length, the transfer outgrows memory and goes to a file,
    // with plenty left to send when the deck disappears.
    ScriptedAnswer endless = media(200 * kMiB, false);
    serve(QStringLiteral("1010"), endless);
    QOBUZTrackDownloader waiter;
    QSignalSpy waited(&waiter, &QOBUZTrackDownloader::fileReady);
    {
        QOBUZTrackDownloader downloading;
        downloading.GetFile(QStringLiteral("1010"), 1, 6);
        waiter.GetFile(QStringLiteral("1010"), 2, 6);
        // The unfinished file must exist before the block ends. The end of the block destroys the
        // downloader in mid-transfer, and only then is there a file for it to clean up. The waiter
        // is declared outside the block, so it lives on to receive error 2.
        ASSERT_TRUE(dj::test::waitFor([&] { return QFile::exists(cacheFile(QStringLiteral("QOBUZ~1010.part"))); }));
    }
    ASSERT_TRUE(dj::test::waitForSignals(waited));
    EXPECT_EQ(waited[0][2].toUInt(), 2u);
    expectNothingKept(QStringLiteral("QOBUZ~1010"));
}

} // namespace
