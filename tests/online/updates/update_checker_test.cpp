// The update checker against a local HTTPS update server: the reply shapes,
// version comparison, news and notifications, the setup download into the
// data folder's downloads, and what it refuses (http, oversized answers, a
// placeholder address that must not even open a socket).

#include "online/updates/update_checker.h"

#include "common/settings_manager.h"
#include "tests/support/local_http_server.h"
#include "tests/support/local_https_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"
#include "tests/support/open_sockets.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

using dj::settings_manager;
using dj::common::News;
using dj::common::updateChecker;
using dj::test::openSockets;
using dj::test::ScriptedAnswer;

// Runs updateChecker against scripted servers: a test publishes an update description at one fixed
// path, lets the checker fetch it and then asks for what was read from it, be it a version,
// firmware, news, notifications or a setup file. Settings work in both directions: the server
// address and the extra authority go in before a check, and the time stamp and the news text come
// out after it. check() waits for a given number of replies, so its argument has to match the
// pages a description leads to. Setup downloads are followed through the checker's signals
// instead.
const QString kPath = QStringLiteral("/download/quavex/quavex.xml");

// The default type is one the checker accepts for a description. News pages and setup files pass
// their own.
ScriptedAnswer reply(const QByteArray &body, const QByteArray &type = "application/xml")
{
    ScriptedAnswer made;
    made.body = body;
    made.contentType = type;
    return made;
}

// The second field of statm is the number of resident pages, counted here at 4096 bytes each: 5000
// pages give 20480000. If the file cannot be opened the result is 0, so the difference between two
// such readings is 0 as well.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// Gives a test its own home folder, HTTPS server and checker. The home folder is declared first
// and therefore destroyed last, after the server and the checker that may use it.
class UpdateChecker : public ::testing::Test
{
protected:
    UpdateChecker()
    {
        // QSignalSpy can record the reply pointer carried by QNetworkAccessManager::finished only
        // if its type is registered.
        qRegisterMetaType<QNetworkReply *>();
        // The test authority only through the setting the program reads.
        m_savedTls = QSslConfiguration::defaultConfiguration();
        // The default TLS configuration belongs to the whole process. It is cut back to the
        // system's authorities so that a connection succeeds through "net-extra-ca" and nothing
        // else; the test with an unknown authority depends on that.
        QSslConfiguration plain = m_savedTls;
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        set(SETTINGS_CONNECT, "net-extra-ca", QString::fromLatin1(dj::test::testAuthorityPem()));
        set(SETTINGS_ABOUT, "update-server", server.url().toString());
        // Made once the TLS default, the authority and the server address are in place.
        checker = std::make_unique<updateChecker>();
        checker->setProgramVersion(QStringLiteral("4.2.1 build 1a2b3c"));
    }

    ~UpdateChecker() override
    {
        // The checker goes first, while the settings are still open. They are then saved while the
        // temporary home exists, and the process gets its former TLS default back for the tests
        // that follow.
        checker.reset();
        settings_manager::save_and_close();
        QSslConfiguration::setDefaultConfiguration(m_savedTls);
    }

    static void set(SettingsCategory_enum category, const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(category, QLatin1String(key), value);
    }

    static QString get(SettingsCategory_enum category, const char *key)
    {
        return settings_manager::instance()->get_value(category, QLatin1String(key));
    }

    // Gives an absolute https address, the form a description needs for its pages and files.
    QString at(const char *path) const { return server.url(QLatin1String(path)).toString(); }

    // An update description offering version `number` (empty: no "PC" version).
    QByteArray description(const QString &number, const QString &file = QString(), qint64 size = 0,
                           const QByteArray &extra = QByteArray()) const
    {
        // The parts are joined without escaping: `extra` is meant to be raw XML, and the number
        // and file must hold no markup. The declaration at the front is 21 characters long, a
        // length the nesting row cuts off with mid(21).
        QByteArray text = "<?xml version=\"1.0\"?><updates>";
        if (!number.isEmpty())
            text += "<version soft=\"QUAVEX\" os=\"PC\"><number>" + number.toUtf8() + "</number><file>"
                    + file.toUtf8() + "</file><size>" + QByteArray::number(size) + "</size></version>";
        return text + extra + "</updates>";
    }

    // Runs one check and waits for the requests it causes (`replies` of them) to end.
    void check(int replies = 1)
    {
        checker->checkForUpdates();
        // The manager is looked up after the check has started, since a checker with no usable
        // address has none.
        auto *manager = checker->findChild<QNetworkAccessManager *>();
        ASSERT_TRUE(manager);
        // Attaching the spy after the request was sent loses nothing, because replies end in the
        // event loop, which first runs in waitFor().
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        // A failed description is released before its end is reported.
        const auto over = [&] {
            // With `replies` at 1 this holds after one finished signal, or after none once no
            // reply object is left under the manager. The second form covers the failed
            // description.
            return finished.count() >= replies
                   || (finished.count() == replies - 1 && manager->findChildren<QNetworkReply *>().isEmpty());
        };
        ASSERT_TRUE(dj::test::waitFor(over));
        // Gives handlers queued by the last reply a turn before the test looks at the checker.
        QCoreApplication::processEvents();
    }

    // Serves the description and checks; the offered version text.
    QString offered(const QByteArray &body)
    {
        server.setAnswer(kPath, reply(body));
        check();
        QSignalSpy found(checker.get(), &updateChecker::new_version_found);
        checker->checkNewVersion();
        EXPECT_EQ(found.count(), 1);
        return found.isEmpty() ? QString() : found.at(0).at(0).toString();
    }

    dj::test::TempHome home;
    // The process-wide TLS default as it was before the test, put back by the destructor.
    QSslConfiguration m_savedTls;
    dj::test::LocalHttpsServer server;
    std::unique_ptr<updateChecker> checker;
};

TEST_F(UpdateChecker, EachReplyShapeTakesItsPath)
{
    ScriptedAnswer failed = reply("<updates/>");
    failed.status = 500;
    // The deeply nested row wraps a good description in 200 levels, so its depth is the sole
    // reason to refuse it. Its XML declaration is cut off because one may stand only at the very
    // start of a document.
    const struct
    {
        const char *name;
        ScriptedAnswer answer;
        bool read;
    } rows[] = {
        {"xml", reply(description(QStringLiteral("5.0"))), true},
        {"xml written otherwise", reply(description(QStringLiteral("5.0")), "Application/XML; charset=UTF-8"), true},
        {"xhtml", reply(description(QStringLiteral("5.0")), "application/xhtml+xml"), true},
        {"html", reply(description(QStringLiteral("5.0")), "text/html"), false},
        {"octet-stream", reply(description(QStringLiteral("5.0")), "application/octet-stream"), false},
        {"wrong type", reply(description(QStringLiteral("5.0")), "application/json"), false},
        {"server error", failed, false},
        {"not XML", reply("<updates><version os=\"PC\">"), false},
        {"nested too deep", reply(dj::test::nestedXml("updates", 200, description(QStringLiteral("5.0")).mid(21))),
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new checker for each row, so a version read in an earlier row cannot pass for this
        // one's.
        checker = std::make_unique<updateChecker>();
        checker->setProgramVersion(QStringLiteral("4.2.1 build 1a2b3c"));
        set(SETTINGS_GENERAL, "last-update", QString());
        server.setAnswer(kPath, row.answer);
        check();
        EXPECT_EQ(checker->pcVersion().number, row.read ? QStringLiteral("5.0") : QString());
        // Stamped as it arrives, before it is read.
        const bool stamped = row.answer.status == 200 && row.answer.contentType.toLower().contains("xml");
        // The stamp depends on status and type, not on the content. The rows "not XML" and "nested
        // too deep" are therefore stamped although nothing is read from them, while the 500 answer
        // is not, in spite of its XML type.
        EXPECT_EQ(get(SETTINGS_GENERAL, "last-update").isEmpty(), !stamped);
    }
    // Nothing of a download was written for the description.
    EXPECT_FALSE(QFileInfo::exists(home.dataFolder() + QStringLiteral("/downloads")));
}

TEST_F(UpdateChecker, ANotModifiedDescriptionIsReadFromTheCache)
{
    ScriptedAnswer first = reply(description(QStringLiteral("5.0")));
    first.headers.append(qMakePair(QByteArray("Last-Modified"), QByteArray("Mon, 28 Dec 2026 10:00:00 GMT")));
    ScriptedAnswer unchanged;
    unchanged.status = 304;
    unchanged.contentType.clear();
    // The first request gets the full description, the second a 304 with no body.
    server.setSequence("GET", kPath, {first, unchanged});
    check();
    const QString stamp = get(SETTINGS_GENERAL, "last-update");
    ASSERT_FALSE(stamp.isEmpty());
    // The stamp has two blanks between date and time. The format has to match exactly for the text
    // to parse.
    EXPECT_TRUE(QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd  HH:mm:ss")).isValid()) << stamp.toStdString();

    set(SETTINGS_GENERAL, "last-update", QStringLiteral("2026-12-28  10:00:00"));
    // The new checker has no version in memory and the 304 brings none, so 5.0 can come from the
    // cache alone.
    checker = std::make_unique<updateChecker>();
    check(2); // the 304, then the same address from the cache
    EXPECT_EQ(checker->pcVersion().number, QStringLiteral("5.0"));
    // A 304 leaves the stamp as it was. A full answer would have written the current time over it.
    EXPECT_EQ(get(SETTINGS_GENERAL, "last-update"), QStringLiteral("2026-12-28  10:00:00"));
    const QList<dj::test::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2) << "the repeat came from the cache";
    EXPECT_EQ(requests.last().headers.value("if-modified-since"), QByteArray("Mon, 28 Dec 2026 10:00:00 GMT"));
}

TEST_F(UpdateChecker, ComparesVersionsPartByPart)
{
    const struct
    {
        const char *installed;
        const char *offered;
        bool newer;
    } rows[] = {
        {"4.2.1 build 1a2b3c", "4.2.1.1", true},  {"4.2.10 build 1a2b3c", "4.2.9", false},
        {"4.2.1 build 1a2b3c", "4.2.1", false},   {"1.5.2 build 1a2b3c", "1.x.3", true},
        {"4.2.1 build 1a2b3c", "4.3", true},      {"4.2.1 build 1a2b3c", "4", false},
        {"4.2.1 build 1a2b3c", "10.0.0", true},   {"4.2.1 build 1a2b3c", "", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.installed) + " / " + row.offered);
        checker->setProgramVersion(QLatin1String(row.installed));
        // The number is swapped in afterwards because description() leaves out the whole version
        // element for an empty one. The last row needs the element present with nothing in its
        // number.
        server.setAnswer(kPath, reply(description(QStringLiteral("0"))
                                          .replace("<number>0</number>", QByteArray("<number>") + row.offered
                                                                             + "</number>")));
        check();
        QString version;
        EXPECT_EQ(checker->isNewerVersion(version, 0, QString(), QString()), row.newer);
        // The text is filled in for a newer version and stays empty otherwise.
        EXPECT_EQ(version, row.newer ? QLatin1String(row.offered) : QString());
    }
    QString unused;
    // Kind 0 compares the program and kind 1 a controller's firmware. Any other value, such as 2,
    // finds nothing newer.
    EXPECT_FALSE(checker->isNewerVersion(unused, 2, QString(), QString()));
}

TEST_F(UpdateChecker, FindsNewerFirmwareByControllerNameInAnyCase)
{
    // The empty number leaves out the "PC" version, so this description offers firmware alone.
    server.setAnswer(kPath, reply(description(QString(), QString(), 0,
                                              "<firmwares><controller name=\"Ctrl One\"><firmware>1.0</firmware>"
                                              "<webURL>https://example.com/fw</webURL></controller></firmwares>")));
    check();
    // An empty installed version counts as older than 1.0, an equal one is not newer, and an
    // unknown controller finds nothing.
    const struct
    {
        const char *name;
        const char *installed;
        bool newer;
    } rows[] = {{"CTRL ONE", "", true}, {"ctrl one", "0.9", true}, {"Ctrl One", "1.0", false}, {"Other", "", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString version;
        EXPECT_EQ(checker->isNewerVersion(version, 1, QLatin1String(row.name), QLatin1String(row.installed)), row.newer);
    }
    EXPECT_EQ(checker->firmwareForController(QStringLiteral("ctrl ONE")).webURL, QStringLiteral("https://example.com/fw"));
    // No "PC" version: nothing offered, nothing to download.
    QSignalSpy found(checker.get(), &updateChecker::new_version_found);
    checker->checkNewVersion();
    // The signal comes even with nothing to offer. Its empty text, not its absence, tells the
    // receiver so.
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), QString());
    EXPECT_FALSE(checker->downloadSetup());
}

TEST_F(UpdateChecker, ChoosesNewsByLanguageAndShowsEachOnce)
{
    // The entry for this user is marked "fr", so the language part of fr_FR has to be enough for a
    // match.
    checker->setLanguage(QStringLiteral("fr_FR"));
    ScriptedAnswer page1 = reply("<p>news one</p>", "text/html");
    // Holding the page keeps the first choice undelivered, which shows that news waits for its
    // text.
    page1.held = true;
    server.setAnswer(QStringLiteral("/news/1.html"), page1);
    server.setAnswer(QStringLiteral("/news/2.html"), reply("<p>nouvelles</p>", "text/html"));
    server.setAnswer(QStringLiteral("/news/3.html"), reply("<p>neues</p>", "text/html"));
    // The entries stand in the order 1, 3, 2: one for any language, one German, one French. The
    // German one must be passed over even though it comes before the French.
    const QByteArray news = "<news_v2 id=\"1\" language=\"\"><html>" + at("/news/1.html").toUtf8()
                            + "</html></news_v2><news_v2 id=\"3\" language=\"de\"><html>" + at("/news/3.html").toUtf8()
                            + "</html></news_v2><news_v2 id=\"2\" language=\"fr\"><html>"
                            + at("/news/2.html").toUtf8() + "</html></news_v2>";
    server.setAnswer(kPath, reply(description(QStringLiteral("4.0"), QString(), 0, news)));
    QSignalSpy shown(checker.get(), &updateChecker::show_news);
    QSignalSpy last(checker.get(), &updateChecker::show_last_news);
    // Before any description: nothing to show, and showNews does not wait.
    EXPECT_FALSE(checker->showNews(-1));
    checker->selectNews(); // waits
    check(3); // the description and two pages; the first is held
    EXPECT_FALSE(checker->showNews(-1)) << "its page has not arrived";
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(last.count(), 0);
    // The showNews() call refused above is remembered: once the page is in, show_news follows
    // without another call.
    server.release();
    ASSERT_TRUE(dj::test::waitForSignals(shown));
    // The first qualifying entry in document order: the default one.
    EXPECT_EQ(shown.at(0).at(0).value<News>().id, 1);
    EXPECT_EQ(shown.at(0).at(0).value<News>().html, QStringLiteral("<p>news one</p>"));
    // The about page's news prefers the language.
    ASSERT_EQ(last.count(), 1);
    EXPECT_EQ(last.at(0).at(0).value<News>().id, 2);
    // The setting holds the page percent-encoded, so it is decoded to bytes first and those are
    // then read as UTF-8.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(get(SETTINGS_ABOUT, "news-content").toLatin1())),
              QStringLiteral("<p>nouvelles</p>"));
    // Once shown, the next one.
    EXPECT_TRUE(checker->showNews(1));
    EXPECT_EQ(shown.at(1).at(0).value<News>().id, 2);
}

TEST_F(UpdateChecker, AFailedNewsPageIsNeverShownAndOnlyWebPagesAreFetched)
{
    ScriptedAnswer gone = reply("", "text/html");
    gone.status = 404;
    server.setAnswer(QStringLiteral("/news/1.html"), gone);
    // One entry names a page that answers 404, the other a local file. Neither leaves any text to
    // show.
    const QByteArray news = "<news_v2 id=\"1\"><html>" + at("/news/1.html").toUtf8()
                            + "</html></news_v2><news_v2 id=\"2\"><html>file:///etc/passwd</html></news_v2>";
    server.setAnswer(kPath, reply(description(QStringLiteral("4.0"), QString(), 0, news)));
    QSignalSpy shown(checker.get(), &updateChecker::show_news);
    // Two replies are due: the description and the 404 page. The file address should cause none.
    check(2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(checker->showNews(-1));
    EXPECT_EQ(shown.count(), 0);
    // A count of 1 also shows that showNews() does not fetch the failed page again.
    EXPECT_EQ(server.requestedPaths().count(QStringLiteral("/news/1.html")), 1);
}

TEST_F(UpdateChecker, NotificationsWithoutBlanksAreFetchedAsPages)
{
    ScriptedAnswer gone = reply("", "text/html");
    gone.status = 404;
    server.setAnswer(QStringLiteral("/note.html"), reply("<b>new lesson</b>", "text/html"));
    server.setAnswer(QStringLiteral("/gone.html"), gone);
    // A text without blanks that is an address gets fetched, while "Read the new manual" is used
    // as it stands. Target 9 has no text and target 99 an unknown name, so neither may turn up in
    // the list.
    const QByteArray notes = "<notifications><target name=\"tutorix\" id=\"7\"><text>" + at("/note.html").toUtf8()
                             + "</text></target><target name=\"help\" id=\"3\"><text>Read the new manual</text></target>"
                               "<target name=\"help\" id=\"4\"><text>"
                             + at("/gone.html").toUtf8()
                             + "</text></target><target name=\"help\" id=\"9\"/>"
                               "<target name=\"other\" id=\"99\"><text>never chosen</text></target></notifications>";
    server.setAnswer(kPath, reply(description(QStringLiteral("4.0"), QString(), 0, notes)));
    // The description and the two addressed pages, one of which fails.
    check(3);
    // With -1 for both ids nothing counts as seen, so the three usable notifications come back in
    // document order.
    const QList<dj::common::Notification> all = checker->newNotifications(-1, -1);
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all.at(0).text, QStringLiteral("<b>new lesson</b>"));
    EXPECT_EQ(all.at(1).text, QStringLiteral("Read the new manual"));
    EXPECT_EQ(all.at(2).text, at("/gone.html")) << "a failed page leaves the address";
    // The two arguments are the last ids seen, for "tutorix" and for "help". 7 is not above 7 and
    // 3 is not above 3, which leaves the help entry 4.
    const QList<dj::common::Notification> newer = checker->newNotifications(7, 3);
    ASSERT_EQ(newer.size(), 1);
    EXPECT_EQ(newer.at(0).id, 4);
}

TEST_F(UpdateChecker, DownloadsTheSetupIntoTheDownloadsFolderWithoutReplacingAFile)
{
    // 300 KiB, which is 307200 bytes. The description announces the same size.
    const QByteArray setup(300 * 1024, 's');
    server.setAnswer(QStringLiteral("/files/quavex-setup.bin"), reply(setup, "application/octet-stream"));
    server.setAnswer(kPath, reply(description(QStringLiteral("5.0"), at("/files/quavex-setup.bin"), setup.size())));
    check();
    const QString folder = home.dataFolder() + QStringLiteral("/downloads");
    QDir().mkpath(folder);
    // A file already stands under the name the download would take from its address.
    QFile earlier(folder + QStringLiteral("/quavex-setup.bin"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("mine");
    earlier.close();

    QSignalSpy progress(checker.get(), &updateChecker::transfer_progress);
    QSignalSpy done(checker.get(), &updateChecker::setup_downloaded);
    QSignalSpy errors(checker.get(), &updateChecker::send_error);
    ASSERT_TRUE(checker->downloadSetup());
    ASSERT_TRUE(dj::test::waitForSignals(done));
    const QString path = done.at(0).at(0).toString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // The counter goes before the extension, so the file keeps its .bin ending.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("quavex-setup (1).bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), setup);
    EXPECT_FALSE(file.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)) << "never made runnable";
    // The earlier file must still hold its own four bytes.
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("mine"));
    ASSERT_FALSE(progress.isEmpty());
    // The last report gives received and total as the same number, 307200, so a progress bar ends
    // full.
    EXPECT_EQ(progress.last().at(0).toLongLong(), setup.size());
    EXPECT_EQ(progress.last().at(1).toLongLong(), setup.size());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(UpdateChecker, SetupDownloadsThatGoWrongEndInterrupted)
{
    const QByteArray setup(200 * 1024, 's');
    ScriptedAnswer unannounced = reply(setup, "application/x-msdownload");
    unannounced.unannounced = true;
    ScriptedAnswer broken = reply(setup, "application/octet-stream");
    // The connection closes after 102400 of the 204800 bytes.
    broken.closeAfter = setup.size() / 2;
    // 409600 bytes are sent where the description announces 204800.
    ScriptedAnswer longer = reply(setup + setup, "application/octet-stream");
    ScriptedAnswer shorter = reply(setup.left(1000), "application/octet-stream");
    const struct
    {
        const char *name;
        ScriptedAnswer answer;
        qint64 announced; // in the description
        bool completes;
        // 1 asks for at least one progress report and 0 for none, as with an unknown size, where
        // there is no total to measure against. The overlong file may be stopped before or after a
        // first report, so that row takes either.
        int progress; // -1: either
    } rows[] = {
        {"size not announced", unannounced, 0, true, 0},
        {"connection broken", broken, setup.size(), false, 1},
        {"longer than announced", longer, setup.size(), false, -1},
        {"shorter than announced", shorter, setup.size(), false, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.setAnswer(QStringLiteral("/setup.exe"), row.answer);
        server.setAnswer(kPath, reply(description(QStringLiteral("5.0"), at("/setup.exe"), row.announced)));
        // Each row starts with a checker that has no download behind it. No program version is
        // set, as downloadSetup() goes by the description.
        checker = std::make_unique<updateChecker>();
        check();
        QSignalSpy progress(checker.get(), &updateChecker::transfer_progress);
        QSignalSpy done(checker.get(), &updateChecker::setup_downloaded);
        QSignalSpy errors(checker.get(), &updateChecker::send_error);
        ASSERT_TRUE(checker->downloadSetup());
        ASSERT_TRUE(dj::test::waitFor([&] { return !done.isEmpty() || !errors.isEmpty(); }));
        // Leaves time for a second end signal, which the exact count of `done` would then expose.
        QTest::qWait(50);
        EXPECT_EQ(done.count(), row.completes ? 1 : 0);
        if (row.completes)
            EXPECT_EQ(QFileInfo(done.at(0).at(0).toString()).size(), setup.size());
        else
            EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("Download interrupted"));
        if (row.progress >= 0)
            EXPECT_EQ(!progress.isEmpty(), row.progress == 1);
    }
}

TEST_F(UpdateChecker, ASetupOverPlainHttpIsRefused)
{
    // The description itself arrives over https and is read normally. Just the setup address in it
    // uses http.
    server.setAnswer(kPath, reply(description(QStringLiteral("5.0"), QStringLiteral("http://127.0.0.1:1/setup.exe"), 10)));
    check();
    // Capturing starts after the check, so the line found below comes from downloadSetup().
    dj::test::LogCapture log;
    EXPECT_FALSE(checker->downloadSetup());
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("update checker: setup address refused")).isEmpty());
}

TEST_F(UpdateChecker, AnHttpUpdateAddressIsRefusedWithoutARequest)
{
    dj::test::LocalHttpServer plain;
    // The plain server offers a newer version, so a request sent by mistake would show up in its
    // count and perhaps in the offer.
    plain.setReply(kPath, reply(description(QStringLiteral("9.0"))));
    set(SETTINGS_ABOUT, "update-server", plain.url(QString()));
    dj::test::LogCapture log;
    // Called directly, because check() waits for a reply and none is due here.
    checker->checkForUpdates();
    QSignalSpy found(checker.get(), &updateChecker::new_version_found);
    checker->checkNewVersion();
    // Gives a request sent against the rule time to reach the server before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(plain.requests(kPath), 0);
    ASSERT_EQ(found.count(), 1);
    EXPECT_EQ(found.at(0).at(0).toString(), QString());
    EXPECT_EQ(checker->configurationProblem(),
              QStringLiteral("Updates are off: the update server must be reached over https."));
    EXPECT_FALSE(log.lines().filter(QStringLiteral("must be reached over https")).isEmpty());
}

TEST_F(UpdateChecker, AnUnknownAuthorityFailsTheCheck)
{
    set(SETTINGS_CONNECT, "net-extra-ca", QString());
    server.setAnswer(kPath, reply(description(QStringLiteral("9.0"))));
    // The authority setting was emptied after the checker was made, so the test counts on its
    // being read no earlier than this check. The fetch then ends in a TLS error instead of a
    // description.
    check();
    EXPECT_EQ(checker->pcVersion().number, QString());
}

TEST_F(UpdateChecker, AHugeDescriptionIsRefusedWithoutHoldingIt)
{
    // With an announced length the refusal can rest on the header. Without one, the bytes have to
    // be counted as they arrive.
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "not announced");
        ScriptedAnswer huge = reply(QByteArray());
        huge.generatedSize = 50 * 1024 * 1024;
        huge.unannounced = !announced;
        server.setAnswer(kPath, huge);
        checker = std::make_unique<updateChecker>();
        // Measured after the new checker exists, so its own memory is not part of the growth.
        const qint64 before = residentBytes();
        check();
        EXPECT_EQ(checker->pcVersion().number, QString());
        // 20 MiB leaves room for ordinary growth but not for the 50 MiB answer.
        EXPECT_LT(residentBytes() - before, qint64(20) * 1024 * 1024) << "the answer was held";
    }
}

TEST_F(UpdateChecker, APlaceholderAddressOpensNoSocket)
{
    // The top-level domain .invalid is reserved and does not resolve, so it marks a server that
    // has not been set. An empty address must behave the same.
    for (const char *address : {"https://updates.example.invalid", ""}) {
        SCOPED_TRACE(address);
        set(SETTINGS_ABOUT, "update-server", QLatin1String(address));
        checker = std::make_unique<updateChecker>();
        // Counted just before the calls under test; an equal count afterwards means none of them
        // left a socket open.
        const int sockets = openSockets();
        QSignalSpy found(checker.get(), &updateChecker::new_version_found);
        checker->checkForUpdates();
        checker->checkNewVersion();
        EXPECT_FALSE(checker->downloadSetup());
        QTest::qWait(20);
        EXPECT_EQ(openSockets(), sockets);
        // The network manager is not even created when there is no usable address.
        EXPECT_EQ(checker->findChild<QNetworkAccessManager *>(), nullptr);
        ASSERT_EQ(found.count(), 1);
        EXPECT_EQ(found.at(0).at(0).toString(), QString());
        EXPECT_EQ(checker->configurationProblem(), QStringLiteral("Updates are not configured."));
    }
    // A missing address gets the placeholder, so config.xml names the setting.
    EXPECT_EQ(get(SETTINGS_ABOUT, "update-server"), QStringLiteral("https://updates.example.invalid"));
}

} // namespace
