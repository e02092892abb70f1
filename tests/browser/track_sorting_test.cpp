/*
 * Checks the order that sortTrackList gives a track list, first on plain lists and then through
 * the table model. A sort takes a list of column and order pairs, where later pairs settle the
 * ties of earlier ones, and a context whose callbacks can supply a prepared copy or the library's
 * columns. The shortcuts, such as keeping a sorted list, reversing one or reading columns instead
 * of records, are held to the result of a plain sort. Tracks are shared records, so a value set
 * through a test's own list is seen by the table as well.
 */
#include "browser/list_copies.h"
#include "browser/track_header_view.h"
#include "browser/track_sorting.h"
#include "tests/browser/browser_fixture.h"

#include <utility>

namespace dj::test {
namespace {

using dbase::SortKeys;

// Reads each entry, so the list must not hold an empty one.
QStringList titlesOf(const TrackList &tracks)
{
    QStringList titles;
    for (const TrackPtr &track : tracks)
        titles.append(track->title());
    return titles;
}

// Tracks titled by their position, with one field set.
TrackList tracksWith(TrackField field, const QStringList &values)
{
    TrackList tracks;
    // The titles make an expected list read as input positions: for the values b, a, c an
    // ascending sort gives t1, t0, t2.
    for (int i = 0; i < values.size(); ++i)
        tracks.append(makeTrack(QStringLiteral("/sort/%1.mp3").arg(i),
                                {{TrackField::title, QStringLiteral("t%1").arg(i)}, {field, values.at(i)}}));
    return tracks;
}

// The empty context offers no copy and no columns, so the order comes from the records alone. Keys
// are given by column number: 0 is the title, 1 the artist, 2 the tempo, 4 the genre, 5 the key,
// 12 the track number, 19 the rating, 23 and 24 the dates first and last played.
QStringList sortedTitles(const TrackList &tracks, const SortKeys &keys)
{
    return titlesOf(dbase::sortTrackList(tracks, keys, dbase::SortContext()));
}

TEST(TrackSorting, EmptyTitlesFollowInTheirOrderInBothOrders)
{
    TrackList tracks;
    for (const char *title : {"b", "", "a", "", "c"})
        tracks.append(makeTrack(QStringLiteral("/t/%1.mp3").arg(tracks.size()), {{TrackField::title, title}}));
    const TrackList ascending = dbase::sortTrackList(tracks, {{0, Qt::AscendingOrder}}, {});
    EXPECT_EQ(titlesOf(ascending), (QStringList{"a", "b", "c", "", ""}));
    // Both titles read the same, so the records themselves are compared to tell which empty one
    // comes first. The descending sort turns round only the titles that have a text.
    EXPECT_EQ(ascending[3], tracks[1]);
    EXPECT_EQ(ascending[4], tracks[3]);
    EXPECT_EQ(titlesOf(dbase::sortTrackList(tracks, {{0, Qt::DescendingOrder}}, {})),
              (QStringList{"c", "b", "a", "", ""}));
}

TEST(TrackSorting, AListInOrderAlreadyIsKeptAsItIsAndAnyOtherIsSorted)
{
    // The first row is in order only if case is ignored, since a capital B has a lower code than a
    // small a. In the third, the empty title between two others is what breaks the order.
    const struct
    {
        QStringList titles;
        Qt::SortOrder order;
        bool kept;
        QStringList expected;
    } cases[] = {
        {{"a", "B", "c", "", ""}, Qt::AscendingOrder, true, {"a", "B", "c", "", ""}},
        {{"c", "b", "A"}, Qt::DescendingOrder, true, {"c", "b", "A"}},
        {{"a", "", "b"}, Qt::AscendingOrder, false, {"a", "b", ""}},
        {{"b", "a", "c"}, Qt::AscendingOrder, false, {"a", "b", "c"}},
        {{"a", "c", "b"}, Qt::DescendingOrder, false, {"c", "b", "a"}},
    };
    for (const auto &c : cases) {
        TrackList tracks;
        for (const QString &title : c.titles)
            tracks.append(makeTrack(QStringLiteral("/k/%1.mp3").arg(tracks.size()), {{TrackField::title, title}}));
        const TrackList sorted = dbase::sortTrackList(tracks, {{0, c.order}}, {});
        EXPECT_EQ(titlesOf(sorted), c.expected) << c.titles.join(',').toStdString();
        // The iterators are equal only if the result still shares its data with the input.
        // constBegin() is needed for that, since begin() would detach a shared list and change the
        // address.
        EXPECT_EQ(sorted.constBegin() == tracks.constBegin(), c.kept) << c.titles.join(',').toStdString();
    }
}

TEST(TrackSorting, TextsCompareByCharacterWithoutCase)
{
    TrackList tracks;
    for (const char *title : {"Track 2", "track 10", "b", "A"})
        tracks.append(makeTrack(QStringLiteral("/t/%1.mp3").arg(tracks.size()), {{TrackField::title, title}}));
    // Digits compare as characters, so "track 10" precedes "Track 2" because 1 is below 2. With
    // case counted, the capital T would come before the small one and before "b".
    EXPECT_EQ(titlesOf(dbase::sortTrackList(tracks, {{0, Qt::AscendingOrder}}, {})),
              (QStringList{"A", "b", "track 10", "Track 2"}));
}

TEST(TrackSorting, UnreadableIntegersAndTempoFollowTheSortedOnes)
{
    // A rating of 0 is a value like any other and leads the ascending order. The empty text and
    // "x" stay behind the rest in both orders, in the sequence they had.
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::rating, {"", "3", "x", "0", "5"}), {{19, Qt::AscendingOrder}}),
              (QStringList{"t3", "t1", "t4", "t0", "t2"}));
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::rating, {"", "3", "x", "0", "5"}), {{19, Qt::DescendingOrder}}),
              (QStringList{"t4", "t1", "t3", "t0", "t2"}));
    // "3/12" does not read as an integer, so it follows 4 instead of standing between 1 and 4.
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::tracknumber, {"3/12", "4", "1"}), {{12, Qt::AscendingOrder}}),
              (QStringList{"t2", "t1", "t0"}));
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::bpm, {"0", "120", "", "90"}), {{2, Qt::DescendingOrder}}),
              (QStringList{"t1", "t3", "t0", "t2"}));
}

TEST(TrackSorting, EqualTemposFollowTheKeyOrder)
{
    // G major (10), A minor (12), C major (3): C major, A minor, G major.
    TrackList tracks;
    for (const char *key : {"10", "12", "3"})
        tracks.append(makeTrack(QStringLiteral("/k/%1.mp3").arg(key),
                                {{TrackField::title, key}, {TrackField::bpm, "124"}, {TrackField::key, key}}));
    // By plain number the keys would come as 3, 10, 12, so this result can only come from the
    // order of the circle.
    EXPECT_EQ(titlesOf(dbase::sortTrackList(tracks, {{2, Qt::AscendingOrder}}, {})),
              (QStringList{"3", "12", "10"}));
}

TEST(TrackSorting, EqualKeysFollowTheTempoUnreadableTemposLastWhateverTheInputOrder)
{
    TrackList tracks;
    // All six tracks share one key, which leaves the order to the tempo. "nan" matters because Qt
    // can read it as a number that compares false with everything, which would leave a sort
    // without a consistent order.
    for (const char *bpm : {"124", "", "90", "x", "100", "nan"})
        tracks.append(makeTrack(QStringLiteral("/kt/%1.mp3").arg(tracks.size()),
                                {{TrackField::title, bpm}, {TrackField::bpm, bpm}, {TrackField::key, "3"}}));
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // next_permutation() stops after the highest arrangement, so the loop sees all 720 orders
        // of the six tracks only if it starts from the lowest.
        std::sort(tracks.begin(), tracks.end());
        const QStringList once = sortedTitles(tracks, {{5, order}});
        const QStringList readable{"90", "100", "124"};
        // Ascending, the three unreadable tempos take the last places. Descending turns the whole
        // tie round, so they come first and the readable ones fill places 3 to 5.
        if (order == Qt::AscendingOrder)
            EXPECT_EQ(once.mid(0, 3), readable);
        else
            EXPECT_EQ(once.mid(3), (QStringList{"124", "100", "90"}));
        do {
            // The assertion leaves the test at the first difference, which avoids a failure for
            // each remaining arrangement.
            ASSERT_EQ(sortedTitles(tracks, {{5, order}}), once) << order;
        } while (std::next_permutation(tracks.begin(), tracks.end()));
    }
}

TEST(TrackSorting, KeysFollowTheCircleOfFifthsAndUnreadableKeysComeLast)
{
    // 30 and -1 are numbers but are placed with the unreadable keys. Those four keep their
    // sequence t0, t2, t4, t6 in both orders, while the three readable ones turn round.
    const QStringList keys{"", "10", "30", "3", "x", "12", "-1"};
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::key, keys), {{5, Qt::AscendingOrder}}),
              (QStringList{"t3", "t5", "t1", "t0", "t2", "t4", "t6"}));
    EXPECT_EQ(sortedTitles(tracksWith(TrackField::key, keys), {{5, Qt::DescendingOrder}}),
              (QStringList{"t1", "t5", "t3", "t0", "t2", "t4", "t6"}));
    // As a later key, an unreadable key still goes last.
    TrackList tracks = tracksWith(TrackField::key, {"", "3", "10"});
    // One artist for all makes the first sort key a tie, so the key column decides.
    for (const TrackPtr &track : tracks)
        track->setValue(TrackField::artist, QStringLiteral("same"));
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
        EXPECT_EQ(sortedTitles(tracks, {{1, Qt::AscendingOrder}, {5, order}}).last(), QStringLiteral("t0"));
}

TEST(TrackSorting, NeverPlayedTracksComeFirstAscendingAndLastDescending)
{
    // The empty comments serve only to get three records titled t0 to t2. t1 is given no date.
    TrackList tracks = tracksWith(TrackField::comment, {"", "", ""});
    tracks[0]->setDate(TrackField::first_played, QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    tracks[2]->setDate(TrackField::first_played, QDateTime(QDate(2023, 5, 1), QTime(12, 0)));
    // A track without a date sorts as the earliest one, so it changes ends with the order. Empty
    // texts differ, as they stay last both ways.
    EXPECT_EQ(sortedTitles(tracks, {{23, Qt::AscendingOrder}}), (QStringList{"t1", "t2", "t0"}));
    EXPECT_EQ(sortedTitles(tracks, {{23, Qt::DescendingOrder}}), (QStringList{"t0", "t2", "t1"}));
}

TEST(TrackSorting, LaterKeysOrderTheTiesOfTheFirst)
{
    TrackList tracks;
    const char *const rows[][2] = {{"b", "x"}, {"a", "z"}, {"b", "a"}, {"a", "y"}};
    for (const auto &row : rows)
        tracks.append(makeTrack(QStringLiteral("/m/%1.mp3").arg(tracks.size()),
                                {{TrackField::artist, row[0]}, {TrackField::title, row[1]}}));
    // Artist "a" comes first with its titles z, y, then artist "b" with x, a: each key keeps its
    // own direction.
    EXPECT_EQ(sortedTitles(tracks, {{1, Qt::AscendingOrder}, {0, Qt::DescendingOrder}}),
              (QStringList{"z", "y", "x", "a"}));
    // A later key without a rule is passed over.
    EXPECT_EQ(sortedTitles(tracks, {{1, Qt::DescendingOrder}, {28, Qt::AscendingOrder}, {0, Qt::AscendingOrder}}),
              (QStringList{"a", "x", "y", "z"}));
}

TEST(TrackSorting, AColumnWithoutARuleKeepsTheOrder)
{
    const TrackList tracks = tracksWith(TrackField::preview, {"b", "a", "c"});
    EXPECT_EQ(sortedTitles(tracks, {{28, Qt::AscendingOrder}}), (QStringList{"t0", "t1", "t2"}));
    // 40 lies beyond the table's 36 columns and is treated like a column without a rule.
    EXPECT_EQ(sortedTitles(tracks, {{40, Qt::AscendingOrder}}), (QStringList{"t0", "t1", "t2"}));
}

TEST(TrackSorting, TheOrderIsTotalWhateverTheInputOrder)
{
    // Equal values fall to the records' identity: any input order gives one result.
    TrackList tracks = tracksWith(TrackField::genre, {"g", "g", "g", "f", "g"});
    const QStringList once = sortedTitles(tracks, {{4, Qt::AscendingOrder}});
    // A sort that merely kept ties in input order would now give t4, t2, t1, t0 after t3, and so
    // fail the comparison.
    std::reverse(tracks.begin(), tracks.end());
    EXPECT_EQ(sortedTitles(tracks, {{4, Qt::AscendingOrder}}), once);
    EXPECT_EQ(once.first(), QStringLiteral("t3"));
}

Qt::SortOrder otherOrder(Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
}

TEST(TrackSorting, AListSortedTheOtherWayIsReversedAsItsSortWouldOrderIt)
{
    // Ties, empty and unreadable values, a record listed twice and an empty entry.
    const QStringList values{"b", "", "124", "3", "x", "124", "b", "90", "10", "", "a", "12"};
    TrackList tracks;
    for (int i = 0; i < values.size(); ++i) {
        const QString value = values.at(i);
        // One text goes into four fields, so the same list brings ties and unreadable values to
        // every column tried. "124", for example, is a usable tempo but not a key.
        const TrackPtr track = makeTrack(QStringLiteral("/flip/%1.mp3").arg(i),
                                         {{TrackField::title, value}, {TrackField::bpm, value},
                                          {TrackField::key, value}, {TrackField::rating, value}});
        // Every third track stays without a date, and the others share two days, so the date
        // column has ties too.
        if (i % 3)
            track->setDate(TrackField::last_played, QDateTime(QDate(2024, 1, 1 + i % 2), QTime(9, 0)));
        tracks.append(track);
    }
    tracks.append(tracks.at(2));
    tracks.insert(4, TrackPtr());
    for (const int column : {0, 2, 5, 19, 24, 28}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            int sortedCount = -1;
            // The sort also reports a count that goes with its result. reverseSorted() needs it to
            // know which part to turn round, since empty and unreadable values keep their place at
            // the end, so list and count must come from the same sort.
            const TrackList sorted = dbase::sortTrackList(tracks, {{column, order}}, {}, &sortedCount);
            const SortKeys other{{column, otherOrder(order)}};
            const TrackList expected = dbase::sortTrackList(tracks, other, {});
            // Lists compare by record, so equal titles cannot hide a swapped tie. Two ways are
            // held to the plain sort: reversing the sorted list, and sorting it again in the other
            // order.
            EXPECT_EQ(dbase::reverseSorted(sorted, sortedCount, {}), expected) << column << " " << order;
            EXPECT_EQ(dbase::sortTrackList(sorted, other, {}), expected) << column << " " << order;
        }
    }
}

TEST(TrackSorting, ASortReordersTheCopyTheContextGivesAndLeavesTheListAsItIs)
{
    const TrackList tracks = tracksWith(TrackField::artist, {"c", "a", "b"});
    const TrackList given = tracks;
    TrackList copy = tracks;
    // An assigned list shares its data with the original until it is detached. Without this the
    // address noted next would be that of the original's data, and the last check would prove
    // nothing.
    copy.detach();
    const auto copyNodes = copy.constBegin();
    dbase::SortContext context;
    // Handing the copy over leaves the sort as its only owner. If the lambda kept a reference, the
    // first write would detach, and the result would lie at another address. The copy is captured
    // by reference, so it has to outlive the context.
    context.copyOf = [&copy](const TrackList &) { return std::exchange(copy, {}); };
    const TrackList sorted = dbase::sortTrackList(given, {{1, Qt::AscendingOrder}}, context);
    EXPECT_EQ(titlesOf(sorted), (QStringList{"t1", "t2", "t0"}));
    EXPECT_EQ(titlesOf(given), (QStringList{"t0", "t1", "t2"}));
    EXPECT_EQ(sorted.constBegin(), copyNodes);
}

// Long enough for the copies to be made.
TrackList longList(int count)
{
    TrackList tracks;
    // Only 97 different titles occur, so a long list has many ties.
    for (int i = 0; i < count; ++i)
        tracks.append(makeTrack(QStringLiteral("/long/%1.mp3").arg(i), {{TrackField::title, QString::number(i % 97)}}));
    return tracks;
}

TEST(ListCopies, APreparedCopyHoldsTheEntriesOfTheListAndSharesNothingWithIt)
{
    const TrackList first = longList(5000);
    // Each of the three lists has its own contents and data, so a copy prepared for one cannot
    // pass for that of another.
    TrackList second = first;
    second.removeLast();
    const TrackList third = second.mid(1);
    dbase::ListCopies copies;
    copies.prepare(first);
    copies.prepare(second);
    EXPECT_TRUE(copies.isPrepared(first));
    copies.prepare(third);
    // The copies of the last two lists are kept.
    EXPECT_FALSE(copies.isPrepared(first));
    EXPECT_TRUE(copies.isPrepared(second));
    // take() gives the copy away: it holds the same records at another address, and the list then
    // counts as not prepared. A second sort of the same list needs a new prepare().
    const TrackList copy = copies.take(second);
    EXPECT_EQ(copy, second);
    EXPECT_NE(copy.constBegin(), second.constBegin());
    EXPECT_FALSE(copies.isPrepared(second));
    // Without a copy, the list itself.
    EXPECT_EQ(copies.take(first).constBegin(), first.constBegin());
    EXPECT_TRUE(copies.isPrepared(third));
    const TrackList shortList = first.mid(0, 10);
    // A list of 10 is too short to be copied, but preparing it still drops the copy kept for the
    // third list.
    copies.prepare(shortList);
    EXPECT_FALSE(copies.isPrepared(shortList));
    EXPECT_FALSE(copies.isPrepared(third));
}

TEST(TrackSorting, HeaderClicksMakeTheKeys)
{
    dbase::TrackHeaderView header;
    header.setSortIndicators({{0, Qt::AscendingOrder}});
    // Passing false makes the column the only key, and true keeps the other keys. A column that is
    // already a key flips its order, a new one starts ascending.
    header.setSortIndicator(0, false);
    EXPECT_EQ(header.sortIndicators(), (SortKeys{{0, Qt::DescendingOrder}}));
    header.setSortIndicator(1, false);
    EXPECT_EQ(header.sortIndicators(), (SortKeys{{1, Qt::AscendingOrder}}));
    header.setSortIndicator(6, true);
    EXPECT_EQ(header.sortIndicators(), (SortKeys{{1, Qt::AscendingOrder}, {6, Qt::AscendingOrder}}));
    // Column 1 flips where it stands and stays the first key, ahead of column 6.
    header.setSortIndicator(1, true);
    EXPECT_EQ(header.sortIndicators(), (SortKeys{{1, Qt::DescendingOrder}, {6, Qt::AscendingOrder}}));
    // Column 6 was a later key, ascending, so becoming the only key flips it to descending rather
    // than starting it anew.
    header.setSortIndicator(6, false);
    EXPECT_EQ(header.sortIndicators(), (SortKeys{{6, Qt::DescendingOrder}}));
}

class TableSorting : public BrowserTest
{
};

TEST_F(TableSorting, ASortWhileSearchingOrdersTheResultsAndTheWholeList)
{
    show(tracksWith(TrackField::artist, {"b x", "a", "c x", "a x"}));
    model->search(QStringLiteral("x"), 0x2);
    model->applySort({{1, Qt::DescendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t2", "t0", "t3"}));
    EXPECT_EQ(model->sortIndicators(), (SortKeys{{1, Qt::DescendingOrder}}));
    model->search(QString(), 0x2);
    // Only three rows were shown during the sort, yet t1 stands in its sorted place too, with "a"
    // below "a x". The sort has to reach the whole list behind the results.
    EXPECT_EQ(shownTitles(), (QStringList{"t2", "t0", "t3", "t1"}));
}

TEST_F(TableSorting, ATextChangedSinceTheLastSortIsSortedAgain)
{
    const TrackList tracks = tracksWith(TrackField::artist, {"b", "a", "c"});
    show(tracks);
    model->applySort({{1, Qt::AscendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t1", "t0", "t2"}));
    tracks[2]->setValue(TrackField::artist, QStringLiteral("0"));
    // The same keys are asked for twice. The table may not skip the second sort because the keys
    // have not changed, as the text of t2 went from "c" to "0" in between.
    model->applySort({{1, Qt::AscendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t2", "t1", "t0"}));
}

TEST_F(TableSorting, AColumnFlippedBackAndForthIsSortedInEachOrderAndKeepsTheSelectedRows)
{
    const TrackList tracks = longList(4200);
    // Every fifth key is empty and the others repeat through 0 to 23, so the key column has both a
    // tail of unreadable values and large ties.
    for (int i = 0; i < tracks.size(); ++i)
        tracks.at(i)->setValue(TrackField::key, i % 5 ? QString::number(i % 24) : QString());
    tracks.at(7)->setValue(TrackField::title, QString());
    show(tracks);
    const QSet<const dbase::TrackRecord *> selected{tracks.at(5).data(), tracks.at(4000).data()};
    const Qt::SortOrder up = Qt::AscendingOrder;
    const Qt::SortOrder down = Qt::DescendingOrder;
    // Flips, flips back to the order before, another column and back, and a
    // column without a rule between two others.
    const QPair<int, Qt::SortOrder> clicks[] = {{0, down}, {0, up}, {0, down}, {0, up}, {5, up},  {5, down},
                                                {5, up},   {0, up}, {5, up},   {2, up}, {28, up}, {5, down},
                                                {28, up},  {0, down}};
    for (const auto &click : clicks) {
        // Taken before the click, since the expected order is a plain sort of what was shown. For
        // column 28 that means the rows stay as the click before left them.
        const TrackList before = shown();
        model->applySort({click});
        ASSERT_EQ(shown(), dbase::sortTrackList(before, {click}, {})) << click.first << " " << click.second;
        // Rows are looked up by record after each sort, so a stale mapping from the order before
        // would point at the wrong tracks.
        const QVector<int> rows = model->rowsOfTracks(selected);
        ASSERT_EQ(rows.size(), 2);
        for (const int row : rows)
            EXPECT_TRUE(selected.contains(shown().at(row).data()));
    }
}

TEST_F(TableSorting, ATextChangedBetweenFlipsIsSortedAgain)
{
    const TrackList tracks = tracksWith(TrackField::artist, {"b", "a", "c", "d"});
    show(tracks);
    model->applySort({{1, Qt::AscendingOrder}});
    model->applySort({{1, Qt::DescendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t3", "t2", "t0", "t1"}));
    // Back to the order the list was in before, and then reversed, with a
    // changed text among them.
    tracks[3]->setValue(TrackField::artist, QStringLiteral("0"));
    // Going back to the first ascending order would give t1, t0, t2, t3. With "0" in t3 that track
    // has to lead instead.
    model->applySort({{1, Qt::AscendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t3", "t1", "t0", "t2"}));
    tracks[0]->setValue(TrackField::artist, QStringLiteral("z"));
    model->applySort({{1, Qt::DescendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t0", "t2", "t1", "t3"}));
    // The emptied artist moves t1 to the end, so reversing the rows shown would not do either: the
    // result is 0, c, z and then the empty one.
    tracks[1]->setValue(TrackField::artist, QString());
    model->applySort({{1, Qt::AscendingOrder}});
    EXPECT_EQ(shownTitles(), (QStringList{"t3", "t2", "t0", "t1"}));
}

TEST_F(TableSorting, TheLibrarysColumnsSortAsTheRecordsDo)
{
    // Texts sharing long beginnings, accents and case; numbers, keys, ratings
    // and dates with unreadable and missing values among them.
    const QStringList titles{"Intro", "intro (Extended Mix)", "Éclair", "eclair", "Zebra", "", "Ölfarben",
                             "Interlude Number Two", "Interlude Number One", "a"};
    const QStringList numbers{"", "x", "0", "124", "124.5", "90", "-3", "7", "23", "30"};
    const QDateTime played(QDate(2024, 3, 1), QTime(10, 0, 0));
    TrackList tracks;
    for (int i = 0; i < 120; ++i) {
        // The steps of 7 and 3 have no common factor with the ten values, so tempo and key each
        // run through all of them, in different sequences. Ratings use the first four only.
        const TrackPtr track = makeTrack(QStringLiteral("/columns/%1.mp3").arg(i),
                                         {{TrackField::title, titles.at(i % titles.size())},
                                          {TrackField::bpm, numbers.at(i * 7 % numbers.size())},
                                          {TrackField::key, numbers.at(i * 3 % numbers.size())},
                                          {TrackField::rating, numbers.at(i % 4)}});
        if (i % 3)
            track->setDate(TrackField::last_played, played.addSecs(i % 5 * 60));
        tracks.append(track);
    }
    // The library has to hold the records before it is asked for their columns; two entries added
    // after this loop test the exceptions.
    for (const TrackPtr &track : tracks)
        library()->addTrackToCache(track->absolutePath(), track);
    // One entry the library does not hold, and one listed twice.
    tracks.append(makeTrack(QStringLiteral("/columns/outside.mp3"), {{TrackField::title, "Outside"}}));
    tracks.append(tracks.first());

    dbase::SortContext columns;
    // The callbacks pass the work to the library, which calls the given reader with its columns.
    // The rows a sort notes afterwards are moved on, so the vector is not copied.
    columns.readColumns = [this](const TrackList &list, quint64 fields,
                                 const dbase::SortContext::ColumnsReader &read) {
        library()->readColumns(list, fields, read);
    };
    columns.noteRows = [this](const TrackList &list, std::vector<int> rows) {
        library()->noteListRows(list, std::move(rows));
    };
    const SortKeys cases[] = {
        {{0, Qt::AscendingOrder}},  {{0, Qt::DescendingOrder}}, {{2, Qt::AscendingOrder}},
        {{5, Qt::DescendingOrder}}, {{5, Qt::AscendingOrder}},  {{19, Qt::AscendingOrder}, {0, Qt::DescendingOrder}},
        {{24, Qt::AscendingOrder}}, {{2, Qt::DescendingOrder}, {5, Qt::AscendingOrder}},
    };
    // Everything is captured by reference, so each later call sees the values changed since the
    // last one.
    const auto sortBoth = [&] {
        for (const SortKeys &keys : cases) {
            TrackList list = tracks;
            // Sorted twice over: the second sort starts from a list whose rows the first noted.
            for (int round = 0; round < 2; ++round) {
                // Both sorts start from the same list, and the one by records is the reference.
                const TrackList byRecords = dbase::sortTrackList(list, keys, dbase::SortContext());
                const TrackList byColumns = dbase::sortTrackList(list, keys, columns);
                EXPECT_EQ(byColumns, byRecords) << keys.first().first << " " << keys.first().second;
                list = byColumns;
            }
        }
    };
    sortBoth();
    // Texts changed again and again between sorts, until the columns pack
    // their texts anew.
    for (int change = 0; change < 4; ++change) {
        // The titles shift by one place with every change and gain a suffix, so none is empty from
        // here on. The record listed twice changes in both places, while the one outside the
        // library keeps its title.
        for (int i = 0; i < 120; ++i)
            tracks.at(i)->setValue(TrackField::title, titles.at((i + change) % titles.size())
                                                          + QStringLiteral(" remix number %1 of many").arg(change));
        tracks.at(change)->setValue(TrackField::bpm, QStringLiteral("200"));
        tracks.at(change + 1)->setDate(TrackField::last_played, QDateTime());
        sortBoth();
    }
}

} // namespace
} // namespace dj::test
