/*
 * Runs the demo catalogue and demo downloads against a local HTTPS server and checks both the
 * requests that arrive and the files left in the demo folder. The catalogue address is read from
 * the settings, so it must be stored before a table is created. A click on a demo row starts a
 * download, aborts one that is running, or deletes a file that is already there. What must not
 * happen is checked after a fixed wait.
 */
#include "browser/category.h"
#include "common/app_folders.h"
#include "common/settings_manager.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/local_https_server.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace dj::test {
namespace {

// The table adds this path by itself; the setting holds just the address of the server.
const QString cataloguePath = QStringLiteral("/download/quavex/quavex.xml");

class DemoDownloads : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Needed before the first request, as the local server's certificate would otherwise not
        // be accepted.
        trustTestAuthority();
        ASSERT_TRUE(server.isListening());
        demoFolder = common::getDemoPath(true);
        QDir().mkpath(demoFolder);
    }
    void TearDown() override
    {
        setCatalogueAddress(QString()); // the settings store outlives the test
        BrowserTest::TearDown();
    }
    void setCatalogueAddress(const QString &address)
    {
        settings_manager::instance()->set_value(SETTINGS_BROWSER, QStringLiteral("demo-catalogue-address"), address);
    }
    // Hidden files are included so that a leftover partial file with a hidden name is noticed too.
    QStringList demoFiles() const { return QDir(demoFolder).entryList(QDir::Files | QDir::Hidden); }
    // Notes the paths of the table's requests as they end.
    void watch(SearchTableModel &table)
    {
        // The network access must already exist as a child of the table, so this is called after
        // whatever creates it.
        QObject::connect(table.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished,
                         [this](QNetworkReply *reply) { ended.append(reply->url().path()); });
    }
    // True once a request for the path has ended, whether it succeeded or failed. Paths stay in
    // the list, so a repeated request for the same path would count as settled at once.
    bool settled(const QString &path)
    {
        return waitFor([&] { return ended.contains(path); });
    }

    LocalHttpsServer server;
    QString demoFolder;
    QStringList ended;
};

TEST_F(DemoDownloads, TheCatalogueComesFromTheConfiguredAddressOverHttps)
{
    server.setAnswer(cataloguePath, {200, "<c><demo><d name=\"Fresh\" id=\"000000\"><url>https://h/fresh.mp3</url></d>"
                                          "</demo></c>"});
    setCatalogueAddress(server.url().toString());
    // Creating the table is what sends the catalogue request, so the test makes its own after the
    // address is set.
    SearchTableModel table(nullptr, 0);
    watch(table);
    ASSERT_TRUE(settled(cataloguePath));
    EXPECT_EQ(server.requestedPaths(), QStringList{cataloguePath});

    QSignalSpy updated(&table, &SearchTableModel::updateTable);
    table.filterDemos(dbase::categoryFolder(dbase::category::AvailableDemos), dbase::category::AvailableDemos);
    ASSERT_TRUE(waitFor([&] { return updated.count() == 1; }));
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.index(0, 0).data().toString(), QStringLiteral("Fresh"));
}

TEST_F(DemoDownloads, NoAddressOrAPlainOneSendsNothing)
{
    // Two addresses: an empty one, and the server's own with its scheme changed to http.
    for (const QString &address : {QString(), server.url().toString().replace(QStringLiteral("https"), QStringLiteral("http"))}) {
        setCatalogueAddress(address);
        SearchTableModel table(nullptr, 0);
        QTest::qWait(200);
    }
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}

TEST_F(DemoDownloads, ADownloadAppearsWhenCompleteAndAClickDeletesIt)
{
    // The last value holds the answer back until release(), which gives the test time to look
    // while the download is running.
    server.setAnswer(QStringLiteral("/demos/fresh.mp3"), {200, QByteArray(70000, 'd'), true});
    const QString local = demoFolder + QStringLiteral("/fresh.mp3");
    QSignalSpy notices(model.get(), &SearchTableModel::sendNotificationWithLabel);
    model->demoRowClicked(server.url(QStringLiteral("/demos/fresh.mp3")), local, QStringLiteral("Fresh"));
    ASSERT_TRUE(waitFor([&] { return server.requestedPaths().size() == 1; }));
    // Nothing may stand under the final name while the transfer is unfinished.
    EXPECT_FALSE(QFile::exists(local));
    server.release();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(local); }));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(70000, 'd'));
    file.close();
    EXPECT_EQ(demoFiles(), QStringList{"fresh.mp3"});

    // The same click now finds the file and deletes it. This happens within the call, so no wait
    // is needed.
    model->demoRowClicked(server.url(QStringLiteral("/demos/fresh.mp3")), local, QStringLiteral("Fresh"));
    EXPECT_FALSE(QFile::exists(local));
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices[0], (QList<QVariant>{QStringLiteral("Demo Download"), QStringLiteral("Fresh")}));
    EXPECT_EQ(notices[1], (QList<QVariant>{QStringLiteral("Demo Delete"), QStringLiteral("Fresh")}));
}

TEST_F(DemoDownloads, AFailedOrAbortedDownloadLeavesNothing)
{
    const QString local = demoFolder + QStringLiteral("/gone.mp3");
    // The server has no answer set for this path, so the download fails.
    model->demoRowClicked(server.url(QStringLiteral("/demos/gone.mp3")), local, QStringLiteral("Gone"));
    // The model makes its network access with its first download.
    watch(*model);
    // The reply is handled once this wait runs the event loop, so watching after the click misses
    // nothing.
    ASSERT_TRUE(settled(QStringLiteral("/demos/gone.mp3")));
    EXPECT_TRUE(demoFiles().isEmpty());

    server.setAnswer(QStringLiteral("/demos/slow.mp3"), {200, QByteArray(1000, 's'), true});
    const QString slow = demoFolder + QStringLiteral("/slow.mp3");
    model->demoRowClicked(server.url(QStringLiteral("/demos/slow.mp3")), slow, QStringLiteral("Slow"));
    // The second request counts together with the failed one above. Waiting for it makes sure the
    // next click meets a running download, which it aborts.
    ASSERT_TRUE(waitFor([&] { return server.requestedPaths().size() == 2; }));
    model->demoRowClicked(server.url(QStringLiteral("/demos/slow.mp3")), slow, QStringLiteral("Slow"));
    server.release();
    // Gives data from the aborted transfer time to arrive and leave a file, if it were going to.
    QTest::qWait(200);
    EXPECT_TRUE(demoFiles().isEmpty());
}

TEST_F(DemoDownloads, OnlyPlainNamesInTheDemoFolderAndHttpsAddressesAreTaken)
{
    server.setAnswer(QStringLiteral("/demos/x.mp3"), {200, "x"});
    const QString outside = home().path(QStringLiteral("outside.mp3"));
    const QString climbing = demoFolder + QStringLiteral("/../climb.mp3");
    // The file has to exist, because a click on an existing file deletes it: the test shows that
    // neither download nor deletion reaches outside the demo folder.
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    model->demoRowClicked(server.url(QStringLiteral("/demos/x.mp3")), outside, QStringLiteral("x"));
    model->demoRowClicked(server.url(QStringLiteral("/demos/x.mp3")), climbing, QStringLiteral("x"));
    // The target is acceptable this time, so the refusal can come from the scheme alone.
    QUrl plain = server.url(QStringLiteral("/demos/x.mp3"));
    plain.setScheme(QStringLiteral("http"));
    model->demoRowClicked(plain, demoFolder + QStringLiteral("/x.mp3"), QStringLiteral("x"));
    QTest::qWait(200);
    EXPECT_TRUE(QFile::exists(outside));
    // This is where the ".." in the second target would have led.
    EXPECT_FALSE(QFile::exists(home().path(QStringLiteral("Documents/QUAVEX/climb.mp3"))));
    // The clicks are refused before a request is sent, not after the answer comes.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_TRUE(demoFiles().isEmpty());
}

} // namespace
} // namespace dj::test
