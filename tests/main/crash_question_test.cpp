#include "common/settings_manager.h"
#include "main/crash_question.h"
#include "main/crash_reporting.h"
#include "main/crash_upload.h"
#include "platform/crash_reporter.h"
#include "tests/main/crash_child.h"
#include "tests/support/file_bytes.h"
#include "tests/support/local_http_server.h"
#include "tests/support/local_https_server.h"
#include "tests/support/screen_shot.h"
#include "tests/support/temp_home.h"
#include "tests/support/url_catcher.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dj::main {
namespace {

const QString uploadPath = QStringLiteral("/post/crash");

// config.xml with account values both as elements and as attributes, next to
// settings that are no secret.
const QByteArray configWithAccounts =
    "<config>\n"
    " <connect QBZ-token=\"qobuz-secret-1\" default-share-service=\"1\">\n"
    "  <SC-refresh>soundcloud-secret-2</SC-refresh>\n"
    "  <SC-userName>dj-name-3</SC-userName>\n"
    "  <tidal-token>tidal-secret-4</tidal-token>\n"
    "  <MIXCLOUD-token>mixcloud-secret-5</MIXCLOUD-token>\n"
    "  <QBZ-user-ID>qobuz-user-7</QBZ-user-ID>\n"
    "  <QBZ-enabled>true</QBZ-enabled>\n"
    " </connect>\n"
    " <record><broadcast stream-password=\"cast-secret-6\" host=\"radio.example\"/></record>\n"
    " <general><lang-file-sufix>de</lang-file-sufix></general>\n"
    "</config>\n";
const char *const secrets[] = {"qobuz-secret-1", "soundcloud-secret-2", "dj-name-3", "tidal-secret-4",
                               "mixcloud-secret-5", "qobuz-user-7", "cast-secret-6"};

class CrashQuestion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::trustTestAuthority();
        ASSERT_TRUE(server.isListening());
        server.setAnswer(uploadPath, {200, "thanks", false});
        ASSERT_TRUE(test::writeFile(home.dataFolder() + QStringLiteral("/config.xml"), configWithAccounts));
        ASSERT_TRUE(test::writeFile(home.dataFolder() + QStringLiteral("/crash_log.txt"),
                                    "OpenGL Versions Supported: 4.0 or higher\n"));
        QDir().mkpath(crashReportFolder());
        report = crashReportFolder() + QStringLiteral("/crash-100-7.txt");
        ASSERT_TRUE(test::writeFile(report, "SIGSEGV (code 1) at address 0x0 in thread \"quavex\"\n"));
    }

    std::unique_ptr<CrashReportQuestion> question(const QUrl &address)
    {
        auto asked = std::make_unique<CrashReportQuestion>(unansweredCrashReports(crashReportFolder()),
                                                           crashAttachments(home.dataFolder()), address, *reporter);
        asked->show();
        return asked;
    }
    static QPushButton *button(CrashReportQuestion &asked, const char *name)
    {
        return asked.findChild<QPushButton *>(QLatin1String(name));
    }

    // Send on a new question, answered by the server: the one posted body, empty when none was.
    QByteArray sentBody()
    {
        auto asked = question(server.url(uploadPath));
        button(*asked, "sendButton")->click();
        if (!test::waitFor([&] { return asked->answer() == CrashReportQuestion::Answer::Sent; }))
            return {};
        EXPECT_EQ(server.requests().size(), 1);
        return server.requests().isEmpty() ? QByteArray() : server.requests().first().body;
    }

    const test::TempHome home;
    const std::unique_ptr<platform::MiniDmpSender> reporter = createCrashReporter();
    test::LocalHttpsServer server;
    QString report;
};

TEST(CrashUpload, ConfigGoesWithoutTokensPasswordsOrAccountIdentities)
{
    const QByteArray stripped = configWithoutSecrets(configWithAccounts);
    for (const char *secret : secrets)
        EXPECT_FALSE(stripped.contains(secret)) << secret;
    for (const char *kept : {"default-share-service=\"1\"", "<QBZ-enabled>true</QBZ-enabled>",
                             "host=\"(removed)\"", "<lang-file-sufix>de</lang-file-sufix>"})
        EXPECT_TRUE(stripped.contains(kept)) << kept << "\n" << stripped.toStdString();
    // What cannot be read as XML cannot be cleaned, so none of it goes.
    EXPECT_TRUE(configWithoutSecrets("<config><connect><QBZ-token>qobuz-secret-1</conn").isEmpty());
}

// Secrets under names that do not look secret: in element texts, attributes,
// a web address's user and query, CDATA and comments.
const QByteArray configWithPlantedSecrets =
    "<config>\n"
    " <about><crash-report-address>https://reporter:planted-1@reports.example/crash?key=planted-2#planted-3"
    "</crash-report-address><run-count>12</run-count></about>\n"
    " <browser><library-key>planted-4</library-key><sync remote=\"planted-5\" enabled=\"true\"/>\n"
    "  <positions>0.25,0.5;1920x1080</positions></browser>\n"
    " <record><cast url=\"https://planted-6:planted-7@radio.example/live?auth=planted-8\" port=\"8000\"/></record>\n"
    " <general><api>aZ3kQ9xLm2Wv7Rt4Yp8NplantedQ9</api><notes><![CDATA[planted-9]]></notes>"
    "<!-- planted-10 --><lang-file-sufix>fr</lang-file-sufix></general>\n"
    " <about manual=\"https://user:planted-11@help.example/manual.html?session=planted-12\"/>\n"
    "</config>\n";

TEST(CrashUpload, ValuesUnderNamesThatDoNotLookSecretAreNotSentEither)
{
    const QByteArray sent = configWithoutSecrets(configWithPlantedSecrets);
    EXPECT_FALSE(sent.contains("planted")) << sent.toStdString();
    for (const char *kept : {"<crash-report-address>https://reports.example/crash</crash-report-address>",
                             "<run-count>12</run-count>", "enabled=\"true\"", "port=\"8000\"",
                             "<positions>0.25,0.5;1920x1080</positions>", "<lang-file-sufix>fr</lang-file-sufix>",
                             "manual=\"https://help.example/manual.html\"", "<library-key>(removed)</library-key>"})
        EXPECT_TRUE(sent.contains(kept)) << kept << "\n" << sent.toStdString();
}

TEST(CrashUpload, TheAddressIsAnHttpsSetting)
{
    const test::TempHome home;
    struct Case
    {
        const char *stored;
        const char *address;
    };
    for (const Case &c : {Case{"", ""}, Case{"http://reports.example/crash", ""}, Case{"ftp://reports.example", ""},
                          Case{" https://reports.example/crash ", "https://reports.example/crash"}}) {
        settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("crash-report-address"),
                                                QLatin1String(c.stored));
        EXPECT_EQ(crashUploadAddress(), QUrl(QLatin1String(c.address))) << c.stored;
    }
    settings_manager::instance()->set_value(SETTINGS_ABOUT, QStringLiteral("crash-report-address"), QString());
}

TEST_F(CrashQuestion, DiscardOrClosingSendsNothingAndTheQuestionIsNotAskedAgain)
{
    for (const bool close : {false, true}) {
        SetUp();
        auto asked = question(server.url(uploadPath));
        if (close)
            asked->close();
        else
            button(*asked, "discardButton")->click();
        EXPECT_FALSE(asked->isVisible());
        EXPECT_EQ(asked->answer(), CrashReportQuestion::Answer::Discarded);
        EXPECT_TRUE(asked->findChildren<QNetworkReply *>().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_TRUE(unansweredCrashReports(crashReportFolder()).isEmpty());
    }
}

TEST_F(CrashQuestion, SendPostsOnceTheReportTheLogAndTheConfigWithoutSecrets)
{
    auto asked = question(server.url(uploadPath));
    button(*asked, "sendButton")->click();
    // Pressed again while the first is on its way, Send posts nothing more.
    button(*asked, "sendButton")->click();
    ASSERT_TRUE(test::waitFor([&] { return asked->answer() != CrashReportQuestion::Answer::None; }));
    EXPECT_EQ(asked->answer(), CrashReportQuestion::Answer::Sent);
    ASSERT_EQ(server.requests().size(), 1);
    const test::LocalHttpsServer::Request posted = server.requests().first();
    EXPECT_EQ(posted.method, QByteArray("POST"));
    EXPECT_EQ(posted.path, uploadPath);
    EXPECT_TRUE(posted.headers.value("content-type").startsWith("multipart/form-data"));
    for (const char *part : {"filename=\"crash-100-7.txt\"", "SIGSEGV (code 1) at address 0x0",
                             "filename=\"crash_log.txt\"", "OpenGL Versions Supported: 4.0 or higher",
                             "filename=\"config.xml\"", "<lang-file-sufix>de</lang-file-sufix>", "QUAVEX_PC_MAC"})
        EXPECT_TRUE(posted.body.contains(part)) << part;
    for (const char *secret : secrets)
        EXPECT_FALSE(posted.body.contains(secret)) << secret;
    EXPECT_TRUE(unansweredCrashReports(crashReportFolder()).isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CrashQuestion, AnUploadedReportHoldsNoneOfThePlantedSecrets)
{
    ASSERT_TRUE(test::writeFile(home.dataFolder() + QStringLiteral("/config.xml"), configWithPlantedSecrets));
    const QByteArray body = sentBody();
    ASSERT_FALSE(body.isEmpty());
    EXPECT_TRUE(body.contains("filename=\"config.xml\""));
    EXPECT_TRUE(body.contains("<lang-file-sufix>fr</lang-file-sufix>"));
    EXPECT_FALSE(body.contains("planted")) << body.toStdString();
}

TEST_F(CrashQuestion, AFailedOrRedirectedToPlainHttpSendKeepsTheReportForTheNextStart)
{
    test::LocalHttpServer plain;
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "redirected to http" : "server error");
        const QByteArray location = plain.url(uploadPath).toUtf8();
        server.setAnswer(uploadPath, redirected ? test::LocalHttpsServer::Answer{307, "", false, location}
                                                : test::LocalHttpsServer::Answer{500, "broken", false});
        auto asked = question(server.url(uploadPath));
        button(*asked, "sendButton")->click();
        ASSERT_TRUE(test::waitFor([&] { return button(*asked, "sendButton")->isEnabled(); }));
        EXPECT_EQ(asked->answer(), CrashReportQuestion::Answer::None);
        EXPECT_TRUE(asked->isVisible());
        EXPECT_EQ(unansweredCrashReports(crashReportFolder()), QStringList{report});
    }
    EXPECT_EQ(plain.requests(uploadPath), 0);
}

TEST_F(CrashQuestion, WithoutAnAddressThereIsNoSendAndShowOpensTheReport)
{
    test::UrlCatcher catcher({"file"});
    auto asked = question(QUrl());
    EXPECT_FALSE(button(*asked, "sendButton")->isVisible());
    button(*asked, "showButton")->click();
    EXPECT_EQ(catcher.opened, QStringList{QUrl::fromLocalFile(report).toString()});
    EXPECT_TRUE(asked->isVisible());
    EXPECT_EQ(unansweredCrashReports(crashReportFolder()), QStringList{report});
}

// Without a desktop opener (as on this test platform) Show names the report's file in the question.
TEST_F(CrashQuestion, ShowWithoutAProgramToOpenTheReportSaysWhereItIs)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "a desktop opener may answer on " << QGuiApplication::platformName().toStdString();
    auto asked = question(QUrl());
    auto *path = asked->findChild<QLineEdit *>(QStringLiteral("reportPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(path->isVisible());
    button(*asked, "showButton")->click();
    EXPECT_TRUE(path->isVisible());
    EXPECT_EQ(path->text(), QDir::toNativeSeparators(report));
    EXPECT_TRUE(asked->findChild<QLabel *>(QStringLiteral("reportPathNote"))->isVisible());
    EXPECT_TRUE(asked->isVisible());
    EXPECT_EQ(unansweredCrashReports(crashReportFolder()), QStringList{report});
}

TEST_F(CrashQuestion, TheQuestionLooksRight)
{
    auto asked = question(server.url(uploadPath));
    QDir().mkpath(QStringLiteral(QUAVEX_TEST_OUTPUT_DIR));
    EXPECT_TRUE(test::screenShot(*asked).save(QStringLiteral(QUAVEX_TEST_OUTPUT_DIR "/crash-question.png")));
    button(*asked, "discardButton")->click();
}

// A real crash, its next start and Send: the posted report names the function that crashed.
TEST_F(CrashQuestion, ARealCrashIsSentWithItsNamedFrames)
{
    QFile::remove(report);
    ASSERT_TRUE(crashChildInto(crashReportFolder()));
    ASSERT_EQ(prepareCrashReports(crashReportFolder(), *reporter).size(), 1);

    const QByteArray body = sentBody();
    ASSERT_FALSE(body.isEmpty());
    EXPECT_TRUE(body.contains("writeThroughNullPointer"));
    EXPECT_TRUE(body.contains("Working Set At Crash Time: "));
    for (const char *secret : secrets)
        EXPECT_FALSE(body.contains(secret)) << secret;
}

} // namespace
} // namespace dj::main
