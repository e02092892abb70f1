/*
 * Runs the cover provider thread against a temporary home, a fake tag reader and a local web
 * server, and checks where covers come from and in what order requests are served. A test queues
 * requests, starts the thread and waits for it to end. The recorder collects the signals emitted
 * meanwhile, and the pictures themselves are read from the shared CoverImageManager. Store lookup
 * and preview renderer are static hooks of the provider, so a test that installs one has to take
 * it away again.
 */
#include "dbase/cover_image_fetcher.h"
#include "dbase/cover_image_manager.h"
#include "dbase/cover_provider_thread.h"
#include "tests/dbase/cover_fixtures.h"
#include "tests/dbase/fake_tag_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/local_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace dj::dbase {
namespace {

using test::LocalHttpServer;

// The cover address the store lookup answers with.
std::mutex s_storeLock;
QString s_storeAddress;

// Has the signature the provider's hook expects. It answers for one service name and positive ids,
// and an empty string means that the store knows no cover. The address is copied under the lock
// because the lookup can run on a provider's thread.
QString storeCover(const QString &service, qint64 id)
{
    std::lock_guard<std::mutex> lock(s_storeLock);
    return service == QLatin1String("BEATPORT") && id > 0 ? s_storeAddress : QString();
}

// Stands in for the store clients while it lives.
class StoreLookup
{
public:
    // The address is set before the hook is installed, so a lookup cannot see the address of an
    // earlier test. The lock is released first, as the hook does not need it.
    explicit StoreLookup(const QString &address)
    {
        {
            std::lock_guard<std::mutex> lock(s_storeLock);
            s_storeAddress = address;
        }
        CoverProviderThread::setStoreCoverLookup(&storeCover);
    }
    // Tests declare this object before their provider threads, so those are destroyed before the
    // hook is taken away.
    ~StoreLookup() { CoverProviderThread::setStoreCoverLookup(nullptr); }
};

// The arguments of one emitted cover or preview signal. A size of 0 x 0 in a cover answer means
// that no cover was found.
struct Answer
{
    QString track;
    QSize size;
    QVariant data;
};

// What a provider emitted.
class CoverRecorder
{
public:
    // The connections name no receiver object, so Qt calls the lambdas directly in the thread that
    // emits. That is why they lock, and why no event loop is needed to receive the answers.
    void watch(CoverProviderThread &thread)
    {
        QObject::connect(&thread, &CoverProviderThread::updateCoverForTrack,
                         [this](const QString &track, QSize size, const QVariant &data) {
                             std::lock_guard<std::mutex> lock(m_lock);
                             m_covers.append({track, size, data});
                         });
        QObject::connect(&thread, &CoverProviderThread::updatePreviewImageForTrack,
                         [this](const QString &track, QSize size, const QVariant &data) {
                             std::lock_guard<std::mutex> lock(m_lock);
                             m_previews.append({track, size, data});
                         });
        // Emitted when the record's cover field has got a file that is worth saving, which is not
        // the case for a cover embedded in the tags.
        QObject::connect(&thread, &CoverProviderThread::coverImageFound, [this](const TrackPtr &track) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_found.append(track);
        });
    }
    // Returns a copy made under the lock, so a test can walk through it while the provider is
    // still adding answers.
    QList<Answer> covers() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_covers;
    }
    QList<Answer> previews() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_previews;
    }
    TrackList found() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_found;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_lock;
    QList<Answer> m_covers;
    QList<Answer> m_previews;
    TrackList m_found;
};

class CoverProviderTest : public ::testing::Test
{
protected:
    // A local track in a folder of its own below the home.
    TrackPtr localTrack(const QString &folder, const QString &album, const QString &artist = QStringLiteral("Artist"))
    {
        // A folder per track keeps the album picture of one track from being found for another.
        const QString dir = home.path(folder);
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/track.mp3");
        // The content is no real audio. Tests that need an embedded cover hand it to the fake tag
        // reader under this path.
        test::writeFile(path, "audio");
        TrackPtr track(new TrackRecord(QFileInfo(path), false, false));
        track->setValue(TrackField::album, album);
        track->setValue(TrackField::artist, artist);
        return track;
    }
    // Asks the fetcher for the path, so the tests put files exactly where the provider looks. The
    // path depends on album and artist, so both must be set on the track before this is called.
    QString coverFileOf(const TrackPtr &track) const
    {
        return CoverImageFetcher::coverFilePath(CoverProviderThread::coversFolder(), track->album(), track->artist());
    }
    void writePicture(const QString &path, QRgb colour)
    {
        QDir().mkpath(QFileInfo(path).path());
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(test::writeFile(path, test::pictureBytes(colour)));
    }
    // Asks for the track's cover and runs the thread until it is done.
    void serve(CoverProviderThread &thread, const TrackPtr &track, QSize size, const QVariant &data = QVariant())
    {
        // The request is queued before the start, as the thread ends by itself once it has nothing
        // left to do. For the same reason one provider can be served from again and again: each
        // call starts a new run.
        thread.addRequest(track, size, data, false);
        thread.startRun(QThread::LowestPriority);
        ASSERT_TRUE(thread.wait(test::patienceMs()));
    }
    // Reads the record's cover field at the time of the call, so it belongs after serving, when
    // the provider has filled that field in.
    QImage cachedCover(const TrackPtr &track, QSize size)
    {
        return CoverImageManager::instance()->getImage(track->coverImage(), track->absolutePath(), size);
    }

    // Declared first and so destroyed last, after the reader and the server.
    test::TempHome home;
    test::FakeTagReader tags;
    LocalHttpServer server;
};

TEST_F(CoverProviderTest, CoversAreLookedForInTagsBesideTheFileInTheCoversFolderAndThenOnline)
{
    // Each source gets a colour of its own, so the pixel read at the end tells which source won.
    const QRgb red = qRgb(220, 20, 20), green = qRgb(20, 200, 20), blue = qRgb(20, 20, 220),
               yellow = qRgb(230, 230, 20), purple = qRgb(160, 20, 160);
    LocalHttpServer::Reply yellowReply;
    yellowReply.body = test::pictureBytes(yellow);
    server.setReply(QStringLiteral("/yellow.png"), yellowReply);
    LocalHttpServer::Reply purpleReply;
    purpleReply.body = test::pictureBytes(purple);
    server.setReply(QStringLiteral("/store.png"), purpleReply);
    const StoreLookup store(server.url(QStringLiteral("/store.png")));

    const TrackPtr tagged = localTrack(QStringLiteral("tagged"), QStringLiteral("Tagged"));
    AudioMediaInfo withCover;
    withCover.cover = QImage(16, 16, QImage::Format_RGB32);
    withCover.cover.fill(red);
    tags.set(tagged->absolutePath(), withCover);
    // This track has a green album picture as well as the red cover in its tags, so the case fails
    // if the file is preferred.
    writePicture(home.path(QStringLiteral("tagged/Tagged.jpg")), green);

    const TrackPtr beside = localTrack(QStringLiteral("beside"), QStringLiteral("Beside"));
    writePicture(home.path(QStringLiteral("beside/Beside.jpg")), green);
    // The blue picture in the covers folder must lose against the green one beside the track.
    writePicture(coverFileOf(beside), blue);

    const TrackPtr stored = localTrack(QStringLiteral("stored"), QStringLiteral("Stored"));
    writePicture(coverFileOf(stored), blue);

    const TrackPtr storedBeforeWeb = localTrack(QStringLiteral("storedweb"), QStringLiteral("StoredWeb"));
    storedBeforeWeb->setValue(TrackField::coverimage, server.url(QStringLiteral("/yellow.png")));
    // The field names a web address while the file is already in the covers folder; the stored
    // file must win and replace the address in the field.
    writePicture(coverFileOf(storedBeforeWeb), blue);

    const TrackPtr web = localTrack(QStringLiteral("web"), QStringLiteral("Web"));
    web->setValue(TrackField::coverimage, server.url(QStringLiteral("/yellow.png")));

    // A store track has no local file, so tags and folder have nothing to offer. Its cover comes
    // through the lookup, which gets the id 4711 from this text.
    TrackPtr storeTrack(new TrackRecord);
    storeTrack->setBeatport(QStringLiteral("BEATPORT://4711"));
    storeTrack->setValue(TrackField::album, QStringLiteral("Store Album"));
    storeTrack->setValue(TrackField::artist, QStringLiteral("Store Artist"));

    // A found or downloaded cover leaves its file path in the record, even where the field held a
    // web address before. The embedded cover has no file, so there the field stays empty and
    // nothing is reported for saving.
    const struct
    {
        const char *name;
        TrackPtr track;
        QRgb colour;
        QString coverImage; // the record's cover field afterwards
    } cases[] = {
        {"embedded cover before the album picture", tagged, red, QString()},
        {"album picture before the covers folder", beside, green, home.path(QStringLiteral("beside/Beside.jpg"))},
        {"covers folder", stored, blue, coverFileOf(stored)},
        {"covers folder before the address", storedBeforeWeb, blue, coverFileOf(storedBeforeWeb)},
        {"address", web, yellow, coverFileOf(web)},
        {"store track", storeTrack, purple, coverFileOf(storeTrack)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new provider and recorder for each row, so that answer 0 belongs to this row.
        CoverProviderThread thread;
        CoverRecorder recorder;
        recorder.watch(thread);
        serve(thread, row.track, QSize(40, 40));
        ASSERT_EQ(recorder.covers().size(), 1);
        EXPECT_EQ(recorder.covers()[0].track, row.track->absolutePath());
        EXPECT_EQ(recorder.covers()[0].size, QSize(40, 40));
        EXPECT_TRUE(recorder.covers()[0].data.isNull());
        EXPECT_EQ(row.track->coverImage(), row.coverImage);
        EXPECT_EQ(recorder.found().size(), row.coverImage.isEmpty() ? 0 : 1) << "a cover file found is saved";
        const QImage cover = cachedCover(row.track, QSize(40, 40));
        ASSERT_FALSE(cover.isNull());
        EXPECT_TRUE(test::closeColours(cover.pixel(20, 20), row.colour));
    }
    // Two tracks carry this address, but one of them was served from the covers folder without a
    // download.
    EXPECT_EQ(server.requests(QStringLiteral("/yellow.png")), 1) << "only the track without a stored cover";
    EXPECT_EQ(server.requests(QStringLiteral("/store.png")), 1);
}

TEST_F(CoverProviderTest, ATrackWithoutAnyCoverIsMarkedAndAnsweredOnce)
{
    // With no album text, no address and no tags set, there is nothing left to find.
    const TrackPtr bare = localTrack(QStringLiteral("bare"), QString());
    CoverProviderThread thread;
    CoverRecorder recorder;
    recorder.watch(thread);
    serve(thread, bare, QSize(40, 40), 7);
    ASSERT_EQ(recorder.covers().size(), 1);
    EXPECT_EQ(recorder.covers()[0].size, QSize(0, 0));
    // The answer does not return the 7 that was sent with the request: a missing cover replaces it
    // by an empty size.
    EXPECT_EQ(recorder.covers()[0].data, QVariant(QSize(0, 0)));
    EXPECT_TRUE(CoverImageManager::instance()->hasNoCover(bare->absolutePath()));
    EXPECT_TRUE(bare->coverImage().isEmpty());
}

TEST_F(CoverProviderTest, AlbumTextsThatCouldLeaveTheTracksFolderAreNotUsedAsNames)
{
    // These pictures lie exactly where a careless join of folder, album and ".jpg" would lead:
    // "albums/t1" with "../escape" gives albums/escape.jpg. If such a text were used as a name,
    // the test would find a green cover instead of none.
    writePicture(home.path(QStringLiteral("albums/escape.jpg")), qRgb(1, 200, 1));
    writePicture(home.path(QStringLiteral("albums/t4/sub/dir.jpg")), qRgb(1, 200, 1));
    // This file has no extension on purpose. A path handed on as a C string ends at the zero
    // character, so "nul", zero, "x.jpg" would open plain "nul".
    writePicture(home.path(QStringLiteral("albums/t3/nul")), qRgb(1, 200, 1));
    // The backslash is refused too, although it separates folders on Windows and is an ordinary
    // character elsewhere.
    const struct
    {
        const char *folder;
        QString album;
    } cases[] = {
        {"albums/t1", QStringLiteral("../escape")},
        {"albums/t2", QStringLiteral("..\\escape")},
        {"albums/t3", QStringLiteral("nul") + QChar(0) + QStringLiteral("x")},
        {"albums/t4", QStringLiteral("sub/dir")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.folder);
        const TrackPtr track = localTrack(QLatin1String(row.folder), row.album);
        CoverProviderThread thread;
        CoverRecorder recorder;
        recorder.watch(thread);
        test::LogCapture log;
        serve(thread, track, QSize(40, 40));
        ASSERT_EQ(recorder.covers().size(), 1);
        EXPECT_EQ(recorder.covers()[0].size, QSize(0, 0));
        EXPECT_TRUE(track->coverImage().isEmpty());
        // One line for each track, so the refusal can be traced without filling the log.
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("Cover: the album text is not used as a file name")).size(), 1);
    }
}

TEST_F(CoverProviderTest, BrokenPicturesAndFailedDownloadsEndInNoCoverAndFailedAddressesAreNotTriedAgain)
{
    const TrackPtr broken = localTrack(QStringLiteral("broken"), QStringLiteral("Broken"));
    // The name matches the album, so the file is found, but it cannot be decoded and must count as
    // no cover.
    ASSERT_TRUE(test::writeFile(home.path(QStringLiteral("broken/Broken.jpg")), "not a picture at all"));
    const TrackPtr failing = localTrack(QStringLiteral("failing"), QStringLiteral("Failing"));
    // The server was given no reply for this address, nor for the store address below.
    failing->setValue(TrackField::coverimage, server.url(QStringLiteral("/missing.png")));
    TrackPtr storeTrack(new TrackRecord);
    storeTrack->setBeatport(QStringLiteral("BEATPORT://4712"));
    storeTrack->setValue(TrackField::album, QStringLiteral("Gone Album"));
    const StoreLookup store(server.url(QStringLiteral("/store-missing.png")));

    CoverProviderThread thread;
    CoverRecorder recorder;
    recorder.watch(thread);
    test::LogCapture log;
    // Two rounds over three tracks give six answers, but the server must see one request for each
    // address: the second round has to remember the failure.
    for (int round = 0; round < 2; ++round) {
        for (const TrackPtr &track : {broken, failing, storeTrack})
            serve(thread, track, QSize(30, 30));
    }
    ASSERT_EQ(recorder.covers().size(), 6);
    for (const Answer &answer : recorder.covers())
        EXPECT_EQ(answer.size, QSize(0, 0)) << answer.track.toStdString();
    EXPECT_EQ(server.requests(QStringLiteral("/missing.png")), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/store-missing.png")), 1);
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("Cover: cannot use")).isEmpty());
    // A failed download must not leave a file behind, as the covers folder would offer it as a
    // cover the next time.
    EXPECT_FALSE(QFileInfo::exists(coverFileOf(failing)));
}

TEST_F(CoverProviderTest, TracksAskedForLastAreServedFirstAndARepeatedRequestIsServedNext)
{
    const TrackPtr holder = localTrack(QStringLiteral("holder"), QString());
    TrackList tracks;
    for (const char *name : {"one", "two", "three"}) {
        tracks.append(localTrack(QLatin1String(name), QLatin1String(name)));
        writePicture(home.path(QLatin1String(name) + QLatin1Char('/') + QLatin1String(name) + ".jpg"), qRgb(9, 9, 9));
    }
    CoverProviderThread thread;
    CoverRecorder recorder;
    recorder.watch(thread);
    // The reader stops the thread inside the holder's request until release() is called. The
    // requests below are therefore all queued before the next one is picked; otherwise the order
    // would depend on timing.
    tags.holdAt(holder->absolutePath());
    thread.addRequest(holder, QSize(10, 10), QVariant(), false);
    thread.startRun(QThread::LowestPriority);
    ASSERT_TRUE(tags.waitUntilHeld());
    for (const TrackPtr &track : tracks)
        thread.addRequest(track, QSize(100, 20), 5, false);
    // Asking for "one" again moves it ahead of "three", the newest until then. Its two sizes are
    // served together in the order they were asked for, and the second identical request adds no
    // answer.
    thread.addRequest(tracks[0], QSize(300, 300), QVariant(), false);
    thread.addRequest(tracks[0], QSize(300, 300), QVariant(), false);
    tags.release();
    ASSERT_TRUE(thread.wait(test::patienceMs()));

    // Each answer becomes "folder:width", for example "one:300". The holder has no cover, so its
    // width is 0.
    QStringList order;
    for (const Answer &answer : recorder.covers())
        order.append(QFileInfo(QFileInfo(answer.track).path()).fileName() + QLatin1Char(':')
                     + QString::number(answer.size.width()));
    EXPECT_EQ(order, QStringList({"holder:0", "one:100", "one:300", "three:100", "two:100"}));
    // The requests at 100 x 20 carried a value (5), which makes the square picture cover the size:
    // 100 x 100 instead of 20 x 20.
    EXPECT_EQ(cachedCover(tracks[0], QSize(100, 20)).size(), QSize(100, 100)) << "a context asks to cover the size";
    EXPECT_EQ(cachedCover(tracks[0], QSize(300, 300)).size(), QSize(300, 300));
}

// Draws one pixel column per waveform byte, so 64 bytes give a width of 64. The provider has to
// bring the picture to the preview size itself, which the test checks at its end.
QImage plainPreview(const QByteArray &waveform, int height)
{
    QImage image(waveform.size(), height, QImage::Format_RGB32);
    image.fill(qRgb(0, 90, 0));
    return image;
}

TEST_F(CoverProviderTest, PreviewsAreMadeOnlyForTracksWithAWaveform)
{
    CoverProviderThread::setPreviewRenderer(&plainPreview);
    const TrackPtr drawn = localTrack(QStringLiteral("drawn"), QString());
    drawn->setWaveform(QByteArray(64, '\1'));
    const TrackPtr blank = localTrack(QStringLiteral("blank"), QString());
    CoverProviderThread thread;
    CoverRecorder recorder;
    recorder.watch(thread);
    thread.addRequest(drawn, QSize(), 3, true);
    thread.addRequest(blank, QSize(), 4, true);
    // A repeated preview request for the same track gives no second answer. The one that arrives
    // carries the 3 of the first request.
    thread.addRequest(drawn, QSize(), 5, true);
    thread.startRun(QThread::LowestPriority);
    ASSERT_TRUE(thread.wait(test::patienceMs()));
    // Taken away once the thread has ended, and before the next ASSERT could leave the test with
    // the hook still set.
    CoverProviderThread::setPreviewRenderer(nullptr);

    ASSERT_EQ(recorder.previews().size(), 1);
    const QSize size = CoverImageManager::instance()->previewSize();
    EXPECT_EQ(recorder.previews()[0].track, drawn->absolutePath());
    EXPECT_EQ(recorder.previews()[0].size, size);
    EXPECT_EQ(recorder.previews()[0].data, QVariant(3));
    const QImage preview =
        CoverImageManager::instance()->getCachedImage(drawn->absolutePath(), CoverImageManager::PreviewCache);
    EXPECT_EQ(preview.size(), size);
    // Preview requests answer through their own signal and must not look like covers.
    EXPECT_TRUE(recorder.covers().isEmpty());
}

} // namespace
} // namespace dj::dbase
