/*
 * Runs the cover fetcher against a local HTTP server and checks the outcome by its return value,
 * its error text and the files left in a temporary folder. Each test sets the server's reply
 * first, then gives the fetcher its track info and calls fetch, which returns once the outcome is
 * settled. A true result does not mean that a cover was stored: bad replies also return true and
 * differ by their error text. False is expected for a refused address and for a passed time limit.
 */
#include "dbase/cover_image_fetcher.h"
#include "tests/dbase/cover_fixtures.h"
#include "tests/support/file_bytes.h"
#include "tests/support/local_http_server.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace dj {
namespace {

using test::LocalHttpServer;

// Fills in only status and body; tests that need a delay, a redirect or a declared length set
// those on the result.
LocalHttpServer::Reply reply(int status, const QByteArray &body)
{
    LocalHttpServer::Reply answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

TEST(CoverImageFetcher, APictureIsStoredAsAJpegNamedAfterTheAlbumAndArtist)
{
    LocalHttpServer server;
    server.setReply(QStringLiteral("/cover.png"), reply(200, test::pictureBytes(qRgb(200, 30, 30))));
    QTemporaryDir folder;
    CoverImageFetcher fetcher;
    // The order here is artist, album, folder, whereas coverFilePath takes folder, album, artist.
    fetcher.setTrackInfo(QStringLiteral("Artist"), QStringLiteral("Album"), folder.path());
    EXPECT_TRUE(fetcher.fetch(server.url(QStringLiteral("/cover.png"))));
    EXPECT_TRUE(fetcher.errorText().isEmpty()) << fetcher.errorText().toStdString();
    const QString file =
        CoverImageFetcher::coverFilePath(folder.path(), QStringLiteral("ALBUM"), QStringLiteral("artist"));
    ASSERT_TRUE(QFileInfo::exists(file));
    // The server sent a PNG, so these JPEG start bytes show that the picture was encoded again.
    EXPECT_TRUE(test::readFile(file).startsWith("\xff\xd8\xff")) << "stored as JPEG";
    EXPECT_TRUE(test::closeColours(QImage(file).pixel(8, 8), qRgb(200, 30, 30)));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST(CoverImageFetcher, CoverKeysIgnoreLetterCaseAndJoinAlbumAndArtistAsTheyAre)
{
    EXPECT_EQ(CoverImageFetcher::coverKey(QStringLiteral("Album"), QStringLiteral("Artist")),
              CoverImageFetcher::coverKey(QStringLiteral("ALBUM"), QStringLiteral("artist")));
    // Both pairs join to "abc", so the keys are equal; a separator between album and artist would
    // make them differ.
    EXPECT_EQ(CoverImageFetcher::coverKey(QStringLiteral("ab"), QStringLiteral("c")),
              CoverImageFetcher::coverKey(QStringLiteral("a"), QStringLiteral("bc")));
    EXPECT_EQ(CoverImageFetcher::coverKey(QString(), QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(CoverImageFetcher, RepliesThatAreNoUsablePictureStoreNothing)
{
    // One byte above 10 MiB, that is 10485761 bytes.
    LocalHttpServer::Reply unannounced = reply(200, QByteArray(10 * 1024 * 1024 + 1, 'x'));
    unannounced.unannounced = true;
    LocalHttpServer::Reply announcedLarge = reply(200, test::pictureBytes(qRgb(1, 2, 3)));
    // The body is a tiny picture, so the refusal must rest on the declared length.
    announcedLarge.declaredLength = 11 * 1024 * 1024;
    LocalHttpServer::Reply toFile = reply(302, QByteArray());
    toFile.location = "file:///etc/hostname";
    // The error is a fragment looked for in the full text. The 404 and 300 replies carry a valid
    // picture, so their status alone must rule them out. The 60 bytes of the broken picture still
    // hold the PNG signature and size header, but not all of the data. The JPEG claiming 30000 x
    // 30000 stands for 900 million pixels in a small file.
    const struct
    {
        const char *name;
        LocalHttpServer::Reply reply;
        const char *error;
    } cases[] = {
        {"not found", reply(404, test::pictureBytes(qRgb(1, 2, 3))), "Cover download failed"},
        {"not a success", reply(300, test::pictureBytes(qRgb(1, 2, 3))), "HTTP status 300"},
        {"text", reply(200, "<html>no picture</html>"), "no usable picture"},
        {"broken picture", reply(200, test::pictureBytes(qRgb(1, 2, 3)).left(60)), "no usable picture"},
        {"too many pixels", reply(200, test::jpegClaiming(30000, 30000)), "too large"},
        {"announced over 10 MiB", announcedLarge, "larger than 10 MiB"},
        {"unannounced body over 10 MiB", unannounced, "larger than 10 MiB"},
        {"redirect to a file", toFile, "Cover download"},
    };
    LocalHttpServer server;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case has its own path, "not found" becoming "/not-found", so the request count
        // below belongs to it alone.
        const QString path = QStringLiteral("/") + QString::fromLatin1(row.name).replace(' ', '-');
        server.setReply(path, row.reply);
        QTemporaryDir folder;
        CoverImageFetcher fetcher;
        fetcher.setTimeLimit(30000); // ample: each of these ends on its own
        fetcher.setTrackInfo(QStringLiteral("Artist"), QStringLiteral("Album"), folder.path());
        EXPECT_TRUE(fetcher.fetch(server.url(path)));
        EXPECT_TRUE(fetcher.errorText().contains(QLatin1String(row.error))) << fetcher.errorText().toStdString();
        // Hidden files are listed too, so a leftover with a dot name would also be noticed.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(server.requests(path), 1);
    }
}

TEST(CoverImageFetcher, AReplyAfterTheTimeLimitWritesNothing)
{
    LocalHttpServer server;
    LocalHttpServer::Reply slow = reply(200, test::pictureBytes(qRgb(1, 2, 3)));
    slow.delayMs = 600;
    server.setReply(QStringLiteral("/slow.png"), slow);
    QTemporaryDir folder;
    CoverImageFetcher fetcher;
    fetcher.setTimeLimit(150);
    fetcher.setTrackInfo(QStringLiteral("Artist"), QStringLiteral("Album"), folder.path());
    EXPECT_FALSE(fetcher.fetch(server.url(QStringLiteral("/slow.png"))));
    EXPECT_TRUE(fetcher.errorText().contains(QLatin1String("longer than 150 ms")));
    // The reply is due after 600 ms and fetch gives up at 150 ms. Waiting 900 ms more with the
    // event loop running, and the fetcher still alive, gives a late reply the chance to write a
    // file.
    QTest::qWait(900); // the reply has come meanwhile
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(CoverImageFetcher, OnlyHttpAndHttpsAddressesAreFetched)
{
    LocalHttpServer server;
    server.setReply(QStringLiteral("/cover.png"), reply(200, test::pictureBytes(qRgb(1, 2, 3))));
    // Apart from its scheme this address names a picture the server would deliver, so the count of
    // 0 requests below shows that the refusal came before any HTTP request.
    QString ftp = server.url(QStringLiteral("/cover.png"));
    ftp.replace(QLatin1String("http:"), QLatin1String("ftp:"));
    QTemporaryDir folder;
    for (const QString &address : {ftp, QStringLiteral("file:///etc/hostname"), QString(),
                                   QStringLiteral("/etc/hostname")}) {
        SCOPED_TRACE(address.toStdString());
        CoverImageFetcher fetcher;
        fetcher.setTrackInfo(QStringLiteral("Artist"), QStringLiteral("Album"), folder.path());
        EXPECT_FALSE(fetcher.fetch(address));
        EXPECT_TRUE(fetcher.errorText().startsWith(QLatin1String("Cover address refused")));
        EXPECT_FALSE(CoverImageFetcher::isFetchable(address));
    }
    EXPECT_EQ(server.requests(QStringLiteral("/cover.png")), 0);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace dj
