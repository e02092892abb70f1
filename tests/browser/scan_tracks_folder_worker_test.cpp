/*
 * Checks the worker that turns a job, such as a folder, a playlist file or a demo catalogue, into
 * a list of tracks sent together with a name. The worker runs on its own thread, and its signal is
 * queued to receiver, so sent is filled and read on the test's thread alone. The helper run sets a
 * job, starts the thread if needed and waits for the next list. Jobs also change the library,
 * which the tests fill beforehand and look at afterwards.
 */
#include "browser/category.h"
#include "browser/scan_tracks_folder_worker.h"
#include "common/app_folders.h"
#include "common/text_utils.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace dj::test {
namespace {

using dbase::ScanTracksFolderWorker;
namespace category = dbase::category;

// Makes the missing folders first, since opening a file for writing does not create them. An
// existing file is emptied.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Year, month and day as six digits in UTC, the form in which the catalogue's ids carry a date.
QString daysAgo(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(QStringLiteral("yyMMdd"));
}

class FolderWorker : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        worker = std::make_unique<ScanTracksFolderWorker>();
        // Queued to this thread, as the table takes the lists.
        QObject::connect(worker.get(), &ScanTracksFolderWorker::updateTracksTable, &receiver,
                         [this](const TrackList &list, const QString &name) { sent.append({list, name}); });
    }
    void TearDown() override
    {
        worker.reset(); // stops the thread before the library goes
        BrowserTest::TearDown();
    }
    // Runs one job and returns its list and name.
    QPair<TrackList, QString> run(int kind, const QString &folder, const QByteArray &catalogue = QByteArray())
    {
        // Taken before the job is set, so that the list returned is the first to arrive
        // afterwards. An answer still on its way from an earlier job would be mistaken for this
        // one. If nothing arrives in time, the result is an empty list with an empty name.
        const int before = sent.size();
        worker->setJob(kind, folder, QString(), catalogue);
        // The thread may still be running from an earlier job, and then setting the new one has to
        // be enough.
        if (!worker->isRunning())
            worker->start();
        if (!waitFor([&] { return sent.size() > before; }))
            return {};
        return sent.at(before);
    }
    static QStringList namesOf(const TrackList &tracks)
    {
        QStringList names;
        for (const TrackPtr &track : tracks)
            names.append(QFileInfo(track->absolutePath()).fileName());
        return names;
    }

    QObject receiver;
    QList<QPair<TrackList, QString>> sent;
    std::unique_ptr<ScanTracksFolderWorker> worker;
};

TEST_F(FolderWorker, OfJobsSetBeforeTheyRunOnlyTheLastRuns)
{
    const QString first = home().path(QStringLiteral("first"));
    const QString last = home().path(QStringLiteral("last"));
    QDir().mkpath(first);
    QDir().mkpath(last);
    // Set while the thread is not yet started, so the next job replaces it before it is taken up.
    worker->setJob(category::Folder, first, QString(), QByteArray());
    const auto listed = run(category::Folder, last);
    EXPECT_EQ(listed.second, common::normalizePath(last));
    // Gives a list of the first folder time to arrive; without the pause the count could be 1 even
    // if both jobs ran.
    QTest::qWait(200);
    EXPECT_EQ(sent.size(), 1);
}

// A playlist file on disk lists the tracks it names, numbered in its order,
// under its own path.
TEST_F(FolderWorker, APlaylistFileListsItsTracksInItsOrder)
{
    const QString folder = home().path(QStringLiteral("sets"));
    ASSERT_TRUE(touch(folder + QStringLiteral("/b.mp3")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/a.mp3")));
    const QString list = folder + QStringLiteral("/set.2024.pls");
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Bare names are looked for in the playlist's own folder. The third file does not exist and
    // the fourth entry is a web address, yet both keep their place in the list.
    file.write("[playlist]\nFile1=b.mp3\nFile2=a.mp3\nFile3=gone.mp3\nFile4=http://radio.example/x.mp3\n"
               "NumberOfEntries=4\n");
    file.close();
    // The playlist goes in the third argument, which run leaves empty, so the job is set by hand.
    worker->setJob(category::PlaylistFile, QString(), list, QByteArray());
    worker->start();
    ASSERT_TRUE(waitFor([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(sent.at(0).second, list);
    EXPECT_EQ(namesOf(sent.at(0).first), (QStringList{"b.mp3", "a.mp3", "gone.mp3", "x.mp3"}));
    EXPECT_EQ(sent.at(0).first.value(1)->value(TrackField::number), QStringLiteral("2"));
    // The files on disk join the library; a missing one and a stream stay out.
    EXPECT_TRUE(library()->containsTrack(folder + QStringLiteral("/a.mp3")));
    EXPECT_FALSE(library()->containsTrack(folder + QStringLiteral("/gone.mp3")));
    EXPECT_FALSE(library()->containsTrack(QStringLiteral("http://radio.example/x.mp3")));
}

TEST_F(FolderWorker, ChangedFilesHaveTheirTagsReadAgain)
{
    const QString folder = home().path(QStringLiteral("dated"));
    const QString near = folder + QStringLiteral("/near.mp3");
    const QString far = folder + QStringLiteral("/far.mp3");
    ASSERT_TRUE(touch(near));
    ASSERT_TRUE(touch(far));
    for (const QString &path : {near, far}) {
        const TrackPtr track = makeTrack(path);
        // With the tags marked as read, only the file date can cause another read: far is 1000 ms
        // behind its file and is read, near is 999 ms ahead and is not.
        track->tagsRead = true;
        track->setDate(TrackField::filedate, QFileInfo(path).lastModified().addMSecs(path == near ? 999 : -1000));
        library()->addTrackToCache(path, track);
    }
    const auto listed = run(category::Folder, folder);
    ASSERT_EQ(listed.first.size(), 2);
    EXPECT_TRUE(waitFor([&] { return tags.opened().contains(far); }));
    EXPECT_FALSE(tags.opened().contains(near));
    EXPECT_EQ(library()->getTrack(far)->date(TrackField::filedate), QFileInfo(far).lastModified());
}

TEST_F(FolderWorker, DemoSongsAndPacksSplitByTheCompleteSuffix)
{
    const QString folder = home().path(QStringLiteral("program/Demo"));
    // The suffix is all that follows the first dot, and its case does not count: a.DJZ is a pack,
    // while a.b.djz has the suffix b.djz and is neither song nor pack.
    for (const char *name : {"song.mp3", "a.DJZ", "a.b.djz", "pack.djs"})
        ASSERT_TRUE(touch(folder + QLatin1Char('/') + QLatin1String(name)));
    QFile description(folder + QStringLiteral("/demo.xml"));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly));
    // The pack named here is listed though it is not on disk, while x.mp3 appears in neither list.
    description.write("<demos><demoItem path=\"missing.djz\" title=\"m\"/><demoItem path=\"x.mp3\"/></demos>");
    description.close();
    EXPECT_EQ(namesOf(run(category::DemoSongs, folder).first), QStringList{"song.mp3"});
    QStringList packs = namesOf(run(category::DemoPacks, folder).first);
    packs.sort();
    EXPECT_EQ(packs, (QStringList{"a.DJZ", "missing.djz", "pack.djs"}));
}

TEST_F(FolderWorker, TheCatalogueSplitsDemosIntoAvailableAndDownloaded)
{
    const QString downloaded = common::getDemoPath(true);
    const QString here = common::normalizePath(downloaded + QStringLiteral("/here.mp3"));
    ASSERT_TRUE(touch(here));
    // Known with its tags read: no tag reading comes to change it meanwhile.
    const TrackPtr hereTrack = TrackPtr::create(QFileInfo(here), false, false);
    hereTrack->tagsRead = true;
    library()->addTrackToCache(here, hereTrack);
    const QByteArray catalogue =
        QStringLiteral("<catalogue><demo>"
                       "<d name=\"Here\" artist=\"A\" album=\"B\" id=\"%1x\" bpm=\"124.5\"><url>https://h/x/here.mp3</url></d>"
                       "<d name=\"Fresh\" id=\"%2\"><url>https://h/x/fresh.mp3</url></d>"
                       "<d name=\"Old\" id=\"%3\"><url>https://h/old.mp3</url></d>"
                       "<d name=\"Odd\" id=\"12ab56\"><url>https://h/odd.mp3</url></d>"
                       "<d name=\"Up\" id=\"%2\"><url>https://h/..\\..\\up.mp3</url></d>"
                       "<d name=\"Dots\" id=\"%2\"><url>https://h/a/..</url></d>"
                       "<d name=\"NoUrl\" id=\"%2\"/>"
                       "</demo></catalogue>")
            .arg(daysAgo(1), daysAgo(6), daysAgo(8))
            .toUtf8();

    const TrackList available = run(category::AvailableDemos, downloaded, catalogue).first;
    // Fresh, Old and Odd remain, in catalogue order. An age of 6 days counts as new; 8 days or an
    // id without a date does not.
    ASSERT_EQ(available.size(), 3);
    EXPECT_EQ(available[0]->title(), QStringLiteral("Fresh"));
    EXPECT_EQ(available[0]->value(TrackField::isnew), QStringLiteral("new"));
    EXPECT_EQ(available[1]->value(TrackField::isnew), QString());
    EXPECT_EQ(available[2]->value(TrackField::isnew), QString());
    EXPECT_EQ(available[0]->properties().value(QStringLiteral("Quavex")).toString(),
              QStringLiteral("https://h/x/fresh.mp3"));
    EXPECT_FALSE(library()->containsTrack(available[0]->absolutePath()));

    const TrackList onDisk = run(category::DownloadedDemos, downloaded, catalogue).first;
    // The file itself is empty, so its title, artist, album and tempo come from the catalogue
    // entry whose address ends in the same file name.
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0]->title(), QStringLiteral("Here"));
    EXPECT_EQ(onDisk[0]->artist(), QStringLiteral("A"));
    EXPECT_EQ(onDisk[0]->album(), QStringLiteral("B"));
    EXPECT_EQ(onDisk[0]->value(TrackField::bpm), QStringLiteral("124.5"));
    EXPECT_FALSE(onDisk[0]->titleOverwrite());

    const QString program = home().path(QStringLiteral("program/Demo"));
    ASSERT_TRUE(touch(program + QStringLiteral("/shipped.mp3")));
    // The catalogue's demos that are not on disk come first, then the files of the program's
    // folder, then the downloaded ones.
    EXPECT_EQ(namesOf(run(category::AllDemos, program, catalogue).first),
              (QStringList{"fresh.mp3", "old.mp3", "odd.mp3", "shipped.mp3", "here.mp3"}));
}

} // namespace
} // namespace dj::test
