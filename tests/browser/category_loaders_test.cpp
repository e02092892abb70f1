/*
 * Fills a library by hand and checks which rows the table model shows after one of its filter
 * calls. A test puts tracks in the library cache or files on disk, calls a filter on the model,
 * and reads the result back as titles or paths. Filters that pick from cached tracks are checked
 * straight after the call. Folder, playlist and recording lists arrive later, so those tests wait
 * for a row count or for the updateTable signal before they look.
 */
#include "browser/category.h"
#include "browser/service_sign_ins.h"
#include "common/app_settings.h"
#include "dbase/playlist_record.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace dj::test {
namespace {

using dbase::PlaylistPtr;
using dbase::PlaylistRecord;
namespace category = dbase::category;

// Gives local time. With the time left out it is midnight, so at(2025, 1, 1) is the first instant
// after 2024.
QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Creates an empty file. The parent folder is made first because QFile::open does not create
// directories; if that fails, the open fails too and the caller's assertion reports it. An
// existing file would be truncated.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

class CategoryLoaders : public BrowserTest
{
protected:
    // A cached track whose tags count as read.
    TrackPtr cached(const QString &path, Fields fields = {})
    {
        const TrackPtr track = makeTrack(path, fields);
        // Set before the track enters the cache, so the library does not receive it as one with
        // unread tags.
        track->tagsRead = true;
        library()->addTrackToCache(path, track);
        return track;
    }
    // The title doubles as the file name, so titles must differ within a test or two tracks would
    // share a path. The date is set on the returned track after caching, and the history tests
    // count on the library seeing it.
    TrackPtr played(const QString &title, const QDateTime &when, int count = 1)
    {
        const TrackPtr track = cached(QStringLiteral("/h/%1.mp3").arg(title),
                                      {{TrackField::title, title}, {TrackField::playcount, QString::number(count)}});
        track->setDate(TrackField::last_played, when);
        return track;
    }
    // For tests where the order of the rows is not part of what is checked.
    QStringList sortedTitles() const
    {
        QStringList titles = shownTitles();
        titles.sort();
        return titles;
    }
};

TEST_F(CategoryLoaders, ArtistsMatchWhollyAndGenresInPart)
{
    cached("/q/1.mp3", {{TrackField::title, "same"}, {TrackField::artist, "dj shadow"}, {TrackField::genre, "Deep House"}});
    cached("/q/2.mp3", {{TrackField::title, "longer"}, {TrackField::artist, "DJ Shadow Remix"}, {TrackField::genre, "HOUSE"}});
    cached("/q/3.mp3", {{TrackField::title, "other"}, {TrackField::genre, "Techno"}});
    // Case is ignored but the whole name must match: "dj shadow" is found, while "DJ Shadow Remix"
    // merely contains the name and is left out.
    model->filterArtists(QStringLiteral("DJ Shadow"));
    EXPECT_EQ(sortedTitles(), QStringList{"same"});
    // A genre needs to contain the text, in any case, so both "Deep House" and "HOUSE" match.
    model->filterGenres(QStringLiteral("house"));
    EXPECT_EQ(sortedTitles(), (QStringList{"longer", "same"}));
}

TEST_F(CategoryLoaders, LastAddedListsTracksFirstSeenSinceMidnightFiveDaysAgoNewestFirst)
{
    // The lower bound is itself excluded. The track at exactly midnight and the one a second
    // before it stay out; those 60 and 3600 seconds after it are listed, the later one first.
    const QDateTime start(QDate::currentDate().addDays(-5), QTime(0, 0));
    cached("/n/1.mp3", {{TrackField::title, "start"}})->setDate(TrackField::first_seen, start);
    cached("/n/2.mp3", {{TrackField::title, "older"}})->setDate(TrackField::first_seen, start.addSecs(60));
    cached("/n/3.mp3", {{TrackField::title, "newer"}})->setDate(TrackField::first_seen, start.addSecs(3600));
    cached("/n/4.mp3", {{TrackField::title, "before"}})->setDate(TrackField::first_seen, start.addSecs(-1));
    model->filterRecentlyAdded();
    EXPECT_EQ(shownTitles(), (QStringList{"newer", "older"}));
}

TEST_F(CategoryLoaders, MostPlayedListsPlayedTracksByTheirCount)
{
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    played("three", yesterday, 3);
    played("five", yesterday, 5);
    played("never", yesterday, 0);
    // Has the highest count but no last played date. If the date were not required, this track
    // would head the list.
    cached("/h/nodate.mp3", {{TrackField::title, "nodate"}, {TrackField::playcount, "9"}});
    model->filterMostPlayed();
    EXPECT_EQ(shownTitles(), (QStringList{"five", "three"}));
}

TEST_F(CategoryLoaders, TopRatedListsRatingsAboveThreeAndCountsTheirTime)
{
    // Ratings 4 and 5 pass and 3 does not. The sample and the djz pack are left out in spite of
    // their 5.
    cached("/r/1.mp3", {{TrackField::title, "four"}, {TrackField::rating, "4"}, {TrackField::length, "60"}});
    cached("/r/2.mp3", {{TrackField::title, "five"}, {TrackField::rating, "5"}, {TrackField::length, "30.5"}});
    cached("/r/3.mp3", {{TrackField::title, "three"}, {TrackField::rating, "3"}, {TrackField::length, "500"}});
    cached("/r/4.mp3", {{TrackField::title, "sample"}, {TrackField::rating, "5"}})->isSample = true;
    cached("/r/5.djz", {{TrackField::title, "pack"}, {TrackField::rating, "5"}, {TrackField::filetype, "djz"}});
    model->filterTopRated();
    EXPECT_EQ(shownTitles(), (QStringList{"five", "four"}));
    // The listed lengths add up to 60 + 30.5 = 90.5 seconds, reported as 90. The 500 seconds of
    // the track rated 3 would show up here if time were counted for tracks that are not listed.
    EXPECT_EQ(model->totalTime(), 90);
}

TEST_F(CategoryLoaders, HistoryPeriodsIncludeBothEnds)
{
    // These dates sit on the edges of the periods below: the first and last second of 2024, the
    // seconds just outside it, and 1 March 2023 at midnight, the first instant after that
    // February.
    played("first", at(2024, 1, 1));
    played("last", at(2024, 12, 31, 23, 59, 59));
    played("before", at(2023, 12, 31, 23, 59, 59));
    played("after", at(2025, 1, 1));
    played("leapday", at(2024, 2, 29, 23, 59));
    played("march", at(2023, 3, 1, 0, 0));
    played("feb23", at(2023, 2, 28, 12, 0));
    played("day", at(2024, 3, 15, 8, 0));
    model->filterHistory(QStringLiteral("2024"), category::HistoryYear);
    EXPECT_EQ(sortedTitles(), (QStringList{"day", "first", "last", "leapday"}));
    // The month must reach to the 29th in a leap year, since the track was played on 29 February
    // at 23:59.
    model->filterHistory(QStringLiteral("February-2024"), category::HistoryMonth);
    EXPECT_EQ(sortedTitles(), QStringList{"leapday"});
    // The month name is accepted in lower case as well.
    model->filterHistory(QStringLiteral("february-2023"), category::HistoryMonth);
    EXPECT_EQ(sortedTitles(), QStringList{"feb23"});
    model->filterHistory(QStringLiteral("2024-03-15"), category::HistoryDay);
    EXPECT_EQ(sortedTitles(), QStringList{"day"});
}

TEST_F(CategoryLoaders, APeriodThatIsNoneLoadsNothing)
{
    played("day", at(2024, 3, 15, 8, 0));
    // Puts one known row on show first. A rejected period leaves the current list as it is, which
    // could not be told from an emptied table without this row.
    model->filterHistory(QStringLiteral("2024-03-15"), category::HistoryDay);
    const struct
    {
        const char *text;
        // Each text is wrong for its kind: a month name that is not English, a day without its day
        // part, a year that is no number, and a date that does not exist. In the last case the
        // text is a good year, but the kind is not a history kind.
        int kind;
    } cases[] = {{"Fevrier-2024", category::HistoryMonth}, {"2024-03", category::HistoryDay},
                 {"year", category::HistoryYear},          {"2024-02-30", category::HistoryDay},
                 {"2024", category::Artist}};
    for (const auto &c : cases) {
        model->filterHistory(QString::fromLatin1(c.text), c.kind);
        EXPECT_EQ(shownTitles(), QStringList{"day"}) << c.text;
    }
}

TEST_F(CategoryLoaders, SignedOutServicesAreLeftOut)
{
    // The path has a service prefix instead of a folder. Until the probe reports a sign-in, the
    // genre filter skips this track although its genre matches.
    cached("QOBUZ~77", {{TrackField::title, "qobuz"}, {TrackField::genre, "Jazz"}});
    cached("/j/1.mp3", {{TrackField::title, "local"}, {TrackField::genre, "Jazz"}});
    model->filterGenres(QStringLiteral("jazz"));
    EXPECT_EQ(sortedTitles(), QStringList{"local"});
    dbase::setServiceSignInProbe([] { return dbase::ServiceSignIns{true, false, false}; });
    model->filterGenres(QStringLiteral("jazz"));
    // Taken back before the check, because the probe is set through a free function and would
    // otherwise stay in place for later tests.
    dbase::setServiceSignInProbe(nullptr);
    EXPECT_EQ(sortedTitles(), (QStringList{"local", "qobuz"}));
}

TEST_F(CategoryLoaders, AFolderListsItsSupportedFilesUnderItsNormalisedPath)
{
    const QString folder = home().path(QStringLiteral("music"));
    ASSERT_TRUE(touch(folder + QStringLiteral("/b.mp3")));
    // The upper-case extension must be accepted. The text file must not be, nor the directory
    // below whose name ends in .mp3.
    ASSERT_TRUE(touch(folder + QStringLiteral("/a.FLAC")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/notes.txt")));
    QDir().mkpath(folder + QStringLiteral("/sub.mp3"));
    // The doubled slash at the end must not reach the paths of the listed tracks, which are
    // compared with the clean folder name.
    model->filterDir(folder + QStringLiteral("//"));
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2; }));
    QStringList paths = shownPaths();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{folder + QStringLiteral("/a.FLAC"), folder + QStringLiteral("/b.mp3")}));
    EXPECT_TRUE(library()->containsTrack(folder + QStringLiteral("/b.mp3")));

    const QString empty = home().path(QStringLiteral("empty"));
    QDir().mkpath(empty);
    // An empty folder gives no row count to wait for, so the signal tells when the load is done.
    // The spy is made after the first load and therefore counts this one alone.
    QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
    model->filterDir(empty);
    ASSERT_TRUE(waitFor([&] { return updated.count() == 1; }));
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(CategoryLoaders, AListForACategoryLeftMeanwhileIsDropped)
{
    const QString folder = home().path(QStringLiteral("left"));
    ASSERT_TRUE(touch(folder + QStringLiteral("/x.mp3")));
    cached("/all/song.mp3", {{TrackField::title, "song"}});
    QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
    model->filterDir(folder);
    // Called without returning to the event loop, so the folder request is overtaken before its
    // result can be shown.
    model->filterAllSongs();
    ASSERT_TRUE(waitFor([&] { return updated.count() >= 1; }));
    QTest::qWait(300); // a folder list still on its way would come now
    EXPECT_EQ(library()->currentListKey(), QStringLiteral("All Songs"));
    // Read from the library instead of written out, so the check holds whatever else the library
    // contains by then.
    QStringList expected;
    for (const TrackPtr &track : library()->allTracks())
        expected.append(track->absolutePath());
    expected.sort();
    QStringList paths = shownPaths();
    paths.sort();
    EXPECT_EQ(paths, expected);
    // A second update would mean that the folder list had still reached the table.
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(CategoryLoaders, APlaylistNumbersItsTracks)
{
    cached("/p/a.mp3", {{TrackField::title, "a"}});
    cached("/p/b.mp3", {{TrackField::title, "b"}});
    const PlaylistPtr playlist = PlaylistPtr::create(0, QStringLiteral("#"), QStringLiteral("Set"), QString());
    // One track appears twice, at positions 1 and 3, with b at position 2.
    playlist->setTracks({QStringLiteral("/p/a.mp3"), QStringLiteral("/p/b.mp3"), QStringLiteral("/p/a.mp3")});
    library()->addPlaylistToFolder(QStringLiteral("#"), playlist, false);
    QSignalSpy loading(model.get(), &SearchTableModel::sendLoadingMessage);
    // Set before the playlist loads, to show that an existing sort by the number column is applied
    // to the rows that come in.
    model->applySort({{30, Qt::AscendingOrder}});
    model->filterPlaylist(QStringLiteral("#/Set"), category::Playlist);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; }));
    // The repeated track carries its last position, so both of its rows sort as 3, behind b with
    // 2. With a number per row the order would be a, b, a.
    EXPECT_EQ(shownTitles(), (QStringList{"b", "a", "a"}));
    EXPECT_EQ(cell(0, 30).toString(), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 30).toString(), QStringLiteral("3"));
    // Loading sends at least two messages: the text that announces it, and at the end an empty one
    // that clears it.
    ASSERT_GE(loading.count(), 2);
    EXPECT_EQ(loading.first()[0].toString(), QStringLiteral("Loading files.Please wait..."));
    EXPECT_EQ(loading.last()[0].toString(), QString());
}

TEST_F(CategoryLoaders, ASmartPlaylistWithLiveRefreshIsRecomputed)
{
    cached("/s/house.mp3", {{TrackField::title, "house"}, {TrackField::genre, "House"}});
    cached("/s/stored.mp3", {{TrackField::title, "stored"}, {TrackField::genre, "Jazz"}});
    const PlaylistPtr playlist =
        PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("#"), QStringLiteral("Smart"), QString());
    playlist->setRules({dbase::SmartRule{4, 5, 0, QStringLiteral("House")}});
    playlist->setRefresh(false);
    library()->addPlaylistToFolder(QStringLiteral("#"), playlist, false);
    // The save thread finds a new smart playlist's tracks before its first
    // save: only once that is done are the stored tracks its own.
    ASSERT_TRUE(waitFor([&] { return playlist->isStored(); }));
    // Stored on purpose against the rule, which asks for "House": the title shown then tells
    // whether the tracks were recomputed or taken as stored.
    playlist->setTracks({QStringLiteral("/s/stored.mp3")});
    // The round without refresh goes first, while the stored list is sure to be the one set by
    // hand.
    for (const bool refresh : {false, true}) {
        playlist->setRefresh(refresh);
        // Made anew in each round, so a count of 1 stands for this round's load.
        QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
        model->filterPlaylist(QStringLiteral("#/Smart"), category::SmartPlaylist);
        ASSERT_TRUE(waitFor([&] { return updated.count() == 1; }));
        EXPECT_EQ(shownTitles(), QStringList{refresh ? "house" : "stored"});
    }
}

TEST_F(CategoryLoaders, AnImportedFolderPlaylistFollowsItsFolder)
{
    const QString folder = home().path(QStringLiteral("imported"));
    for (const char *name : {"kept.mp3", "new1.mp3", "new2.mp3"})
        ASSERT_TRUE(touch(folder + QLatin1Char('/') + QLatin1String(name)));
    const PlaylistPtr playlist = PlaylistPtr::create(4, QStringLiteral("#"), QStringLiteral("Imported"), folder);
    // The playlist starts with one file that is not on disk and one that is; two more files lie in
    // the folder unlisted.
    playlist->setTracks({folder + QStringLiteral("/lost.mp3"), folder + QStringLiteral("/kept.mp3")});
    library()->addPlaylistToFolder(QStringLiteral("#"), playlist, false);
    QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
    model->filterPlaylist(QStringLiteral("#/Imported"), category::ImportedFolderPlaylist);
    ASSERT_TRUE(waitFor([&] { return updated.count() == 1; }));
    // The load rewrites the playlist itself and not just the rows shown. The lost file goes, the
    // kept one moves to the front and the two new ones follow, which makes three. The order of the
    // new files is left open.
    const QStringList tracks = playlist->tracks();
    ASSERT_EQ(tracks.size(), 3);
    EXPECT_EQ(tracks.first(), folder + QStringLiteral("/kept.mp3"));
    EXPECT_EQ(QStringList(tracks.mid(1)).size(), 2);
    EXPECT_FALSE(tracks.contains(folder + QStringLiteral("/lost.mp3")));
    EXPECT_EQ(model->rowCount(), 3);
}

TEST_F(CategoryLoaders, RecordingsListTheRecordingFolder)
{
    const QString folder = home().path(QStringLiteral("records"));
    ASSERT_TRUE(touch(folder + QStringLiteral("/mix1.wav")));
    ASSERT_TRUE(touch(folder + QStringLiteral("/cover.png")));
    app_settings::instance().recordSettings.update([&](audio::RecordSettings &settings) { settings.directory = folder; });
    model->filterRecordings();
    const bool listed = waitFor([&] { return model->rowCount() == 1; });
    // Cleared before the assertion, which leaves the test when it fails and would otherwise leave
    // the setting pointing at this test's folder.
    app_settings::instance().recordSettings.update([](audio::RecordSettings &settings) { settings.directory.clear(); });
    ASSERT_TRUE(listed);
    EXPECT_EQ(shownPaths(), QStringList{folder + QStringLiteral("/mix1.wav")});
    // The load also marks the track as a recording, which its path alone would not tell.
    EXPECT_TRUE(shown().first()->isRecording);
}

} // namespace
} // namespace dj::test
