/*
 * Checks how the track table model edits its list: removing, deduplicating, shuffling, refreshing,
 * replacing and clearing rows, and choosing the next track. Tests put tracks in with show, call
 * the model, then read back the titles, the tracks themselves or the total time, to which a
 * numbered track adds 10. Where the library knows a path, the table is expected to show the cached
 * track object instead of the one passed in. Tag reads come later than the call that causes them,
 * so a test has to wait for one.
 */
#include "browser/remix_rotation.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QSignalSpy>

namespace dj::test {
namespace {

TrackList numbered(int count)
{
    TrackList tracks;
    for (int i = 0; i < count; ++i)
        tracks.append(makeTrack(QStringLiteral("/e/%1.mp3").arg(i),
                                {{TrackField::title, QString::number(i)}, {TrackField::length, "10"}}));
    return tracks;
}

class ListEditing : public BrowserTest
{
};

TEST_F(ListEditing, RemovingTakesExactlyTheSelectedRowsWhateverTheirOrder)
{
    // The third selection names row 5 twice and has 9 and -1 outside the seven rows. Taking 5
    // twice would remove a neighbour as well, or take 10 too much from the total of 70.
    const QList<QList<int>> selections = {{2, 5}, {5, 2}, {5, 2, 5, 9, -1}};
    for (const QList<int> &rows : selections) {
        show(numbered(7));
        model->recountTotalTime();
        model->removeTracks(rows, true);
        EXPECT_EQ(shownTitles(), (QStringList{"0", "1", "3", "4", "6"}));
        EXPECT_EQ(model->totalTime(), 50);
    }
    // Rows move up as others go: taking 2, 3 and 4 in turn without allowing for that would remove
    // tracks 2, 4 and 6.
    for (const QList<int> &block : {QList<int>{2, 3, 4}, QList<int>{4, 3, 2}}) {
        show(numbered(7));
        model->removeTracks(block, false);
        EXPECT_EQ(shownTitles(), (QStringList{"0", "1", "5", "6"}));
    }
}

TEST_F(ListEditing, RemovingASearchResultRemovesEveryOccurrenceFromTheList)
{
    TrackList tracks = numbered(3);
    tracks.append(tracks[1]);
    show(tracks);
    model->search(QStringLiteral("1"), 0x1);
    ASSERT_EQ(model->rowCount(), 2);
    // Only the first hit is named, yet both rows go, as they hold the same track. The empty search
    // then shows the whole list and proves that it lost them too.
    model->removeTracks({0}, true);
    EXPECT_EQ(model->rowCount(), 0);
    model->search(QString(), 0x1);
    EXPECT_EQ(shownTitles(), (QStringList{"0", "2"}));
}

TEST_F(ListEditing, RemovingDuplicatesKeepsTheFirstOccurrencesInOrder)
{
    const TrackList tracks = numbered(4);
    // Tracks 3 and 1 stand twice. Keeping each at its first place gives 3, 1, 0, 2, four tracks of
    // 10.
    show({tracks[3], tracks[1], tracks[3], tracks[0], tracks[1], tracks[2]});
    model->removeDuplicates();
    EXPECT_EQ(shownTitles(), (QStringList{"3", "1", "0", "2"}));
    EXPECT_EQ(model->totalTime(), 40);
    model->removeDuplicates();
    EXPECT_EQ(shownTitles(), (QStringList{"3", "1", "0", "2"}));
}

TEST_F(ListEditing, ShufflingKeepsTheTracks)
{
    model->shufflePlaylist();
    EXPECT_EQ(model->rowCount(), 0);
    show(numbered(1));
    model->shufflePlaylist();
    EXPECT_EQ(shownTitles(), QStringList{"0"});
    show(numbered(20));
    model->shufflePlaylist();
    QStringList titles = shownTitles();
    // The new order cannot be foreseen, so only the content is compared. Sorting by text puts 10
    // before 2, which does no harm as both sides are sorted alike.
    titles.sort();
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected.append(QString::number(i));
    expected.sort();
    EXPECT_EQ(titles, expected);
}

TEST_F(ListEditing, RefreshingRowsRepaintsThemAndRecountsTheTime)
{
    const TrackList tracks = numbered(3);
    show(tracks);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The second track is not in the list and adds no signal, so two calls give two signals.
    model->updateTrackRows({tracks[1], makeTrack("/e/elsewhere.mp3")});
    model->updateTrackRows({tracks[1]});
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex(), model->index(1, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model->index(1, 35));
    EXPECT_EQ(model->totalTime(), 30);
}

TEST_F(ListEditing, ReplacingReadsTheTagsOfFilesChangedSinceTheirDate)
{
    const QString changed = home().path(QStringLiteral("changed.mp3"));
    const QString same = home().path(QStringLiteral("same.mp3"));
    for (const QString &path : {changed, same}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TrackPtr changedTrack = makeTrack(changed);
    const TrackPtr sameTrack = makeTrack(same);
    // A stored date 1000 ms behind the file counts as changed, while one 999 ms off does not.
    changedTrack->setDate(TrackField::filedate, QFileInfo(changed).lastModified().addMSecs(-1000));
    sameTrack->setDate(TrackField::filedate, QFileInfo(same).lastModified().addMSecs(999));
    library()->addTrackToCache(changed, changedTrack);
    library()->addTrackToCache(same, sameTrack);
    model->ReplaceTracks({makeTrack(changed), makeTrack(same)});
    EXPECT_EQ(shown(), (TrackList{changedTrack, sameTrack}));
    EXPECT_EQ(changedTrack->date(TrackField::filedate), QFileInfo(changed).lastModified());
    // The read comes after ReplaceTracks has returned. Asking about the other file only after this
    // wait gives an unwanted read time to show.
    EXPECT_TRUE(waitFor([&] { return tags.opened().contains(changed); }));
    EXPECT_FALSE(tags.opened().contains(same));
}

// An iTunes playlist shows its tracks; those not in the library stay out of
// it (All Songs keeps its count) and their files are not read.
TEST_F(ListEditing, AnOutsideListIsShownWithoutEnteringTheLibrary)
{
    const TrackPtr own = makeTrack(QStringLiteral("/e/own.mp3"), {{TrackField::length, "10"}});
    library()->addTrackToCache(own->absolutePath(), own);
    TrackList before;
    int seconds = 0;
    library()->getAllSongs(before, seconds);
    const TrackList outside = numbered(3);
    // The second entry is a new object for the path of own. It is given no length, so the total of
    // 40 is reached only if the cached track with its 10 takes its place.
    model->ReplaceTracks({outside[0], makeTrack(own->absolutePath()), outside[1], outside[2]});
    EXPECT_EQ(shown(), (TrackList{outside[0], own, outside[1], outside[2]}));
    EXPECT_EQ(model->totalTime(), 40);
    for (const TrackPtr &track : outside)
        EXPECT_FALSE(library()->containsTrack(track->absolutePath())) << track->absolutePath().toStdString();
    TrackList after;
    library()->getAllSongs(after, seconds);
    EXPECT_EQ(after, before);
    // Runs the events already queued, so that a tag read started by one of them would be seen
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tags.opened().isEmpty());
}

TEST_F(ListEditing, TheNextTrackIsTheBestMatchNotOnTheOtherDeck)
{
    EXPECT_EQ(model->bestNextTrackRow(1), -1);
    TrackList tracks = numbered(4);
    for (const TrackPtr &track : tracks)
        makeAnalysed(track);
    // Track 1 loses the common tempo and track 3 the common key, so that the candidates score
    // differently against track 0.
    tracks[1]->setValue(TrackField::bpm, QStringLiteral("160"));
    tracks[3]->setValue(TrackField::key, QStringLiteral("4"));
    tracks.append(tracks[2]);
    show(tracks);
    EXPECT_EQ(model->bestNextTrackRow(1), 0); // no deck holds a track

    // Track 0 on deck 2 becomes the reference for deck 1. Asking has an effect of its own: the
    // answer is counted as started, so the same question gives row 4 first and row 3 the next
    // time.
    model->setSearchField(QStringLiteral("/e/0.mp3"), 2);
    // Track 2 matches the tempo and the key (10), track 3 the tempo (9), track 1
    // the key (7); track 2 stands twice, its last row answers.
    EXPECT_EQ(model->bestNextTrackRow(1), 4);
    EXPECT_EQ(tracks[0]->sessionPlayCount(), 1); // counted as played
    EXPECT_EQ(tracks[2]->sessionPlayCount(), 1); // no file on disk: counted as well
    // Track 2 was started more often than the rest now: track 3 follows.
    EXPECT_EQ(model->bestNextTrackRow(1), 3);
    model->setSearchField(QStringLiteral("/e/0.mp3"), 1);
    EXPECT_NE(model->bestNextTrackRow(2), 0);
}

TEST_F(ListEditing, ServiceTracksTakeTheCachedFreeForm)
{
    // The cached path has free/ before the number and the incoming one has not, so the lookup must
    // try this form as well.
    const TrackPtr free = makeTrack("SOUNDCLOUD://free/123", {{TrackField::title, "cached"}});
    library()->addTrackToCache(QStringLiteral("SOUNDCLOUD://free/123"), free);
    auto *rotation = model->findChild<dbase::RemixRotation *>();
    ASSERT_NE(rotation, nullptr);
    QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
    emit rotation->setRRTracks({makeTrack("SOUNDCLOUD://123", {{TrackField::title, "given"}, {TrackField::length, "5"}}),
                                makeTrack("TIDAL://9", {{TrackField::title, "new"}, {TrackField::length, "7"}})});
    EXPECT_EQ(shownTitles(), (QStringList{"cached", "new"}));
    EXPECT_TRUE(library()->containsTrack(QStringLiteral("TIDAL://9")));
    // Only the new track's 7 counts: the given length of 5 is dropped together with the track that
    // the cached one replaces.
    EXPECT_EQ(model->totalTime(), 7);
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(ListEditing, TheRemixRotationListLeavesTheTableAlone)
{
    show(numbered(2));
    QSignalSpy wheel(model.get(), &SearchTableModel::showWheel);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->filterRemixRotation(QStringLiteral("Weekly"));
    EXPECT_EQ(shownTitles(), (QStringList{"0", "1"}));
    EXPECT_EQ(wheel.count(), 0);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ListEditing, ClearingEmptiesTheList)
{
    show(numbered(2));
    model->clearAll();
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
} // namespace dj::test
