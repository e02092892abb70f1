/*
 * Checks which tracks the browser table lists for a search text and a set of field options. The
 * parameterised tests run twice, with the global search off and on; most of them fill the table
 * with show() and compare what found() returns. The later tests switch the setting themselves, to
 * compare the two scopes, the order of the results and the special case of the SoundCloud list.
 * The setting lives in the shared app settings, so whatever turns it on has to turn it off again.
 */
#include "browser/track_sorting.h"
#include "common/app_settings.h"
#include "common/text_utils.h"
#include "tests/browser/browser_fixture.h"

#include <QSignalSpy>

namespace dj::test {
namespace {

// Each value is one bit, so fields combine with |: Title | Artist is 0x3. The enum is unscoped,
// which lets the result pass as the int that search() takes.
enum Option {
    Title = 0x1,
    Artist = 0x2,
    Album = 0x8,
    Year = 0x20,
    Bpm = 0x40,
    TrackNumber = 0x200,
    Key = 0x400,
};

void setGlobalSearch(bool on)
{
    app_settings::instance().browserSettings.update([on](BrowserSettings &settings) { settings.globalSearch = on; });
}

// Every rule runs over the list shown and, with the global search, over the
// whole library; both give the same tracks.
class TrackSearch : public BrowserTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        setGlobalSearch(GetParam());
    }
    void TearDown() override
    {
        // The settings object outlives the test, so without this the tests that follow would
        // search the whole library.
        setGlobalSearch(false);
        BrowserTest::TearDown();
    }
    // Sorting the titles keeps the expectations free of row order. The search before is not
    // cleared, so a second call also shows that a new text is not looked up only among the last
    // results.
    QStringList found(const QString &text, int options)
    {
        model->search(text, options);
        QStringList titles = shownTitles();
        titles.sort();
        return titles;
    }
};

TEST_P(TrackSearch, TextFieldsMatchWithoutCaseAndAccents)
{
    // "Upbeat" holds the text in its middle, and "Beatles" is an artist, so "Other" is found only
    // once the Artist bit is set.
    show({makeTrack("/s/1.mp3", {{TrackField::title, "Upbeat"}}), makeTrack("/s/2.mp3", {{TrackField::title, "Café"}}),
          makeTrack("/s/3.mp3", {{TrackField::title, "Other"}, {TrackField::artist, "Beatles"}})});
    EXPECT_EQ(found("BEAT", Title), QStringList{"Upbeat"});
    EXPECT_EQ(found("cafe", Title), QStringList{"Café"});
    EXPECT_EQ(found("BEAT", Title | Artist), (QStringList{"Other", "Upbeat"}));
}

TEST_P(TrackSearch, TempoMatchesItsWholeNumber)
{
    show({makeTrack("/b/1.mp3", {{TrackField::title, "empty"}}),
          makeTrack("/b/2.mp3", {{TrackField::title, "zero"}, {TrackField::bpm, "0"}}),
          makeTrack("/b/3.mp3", {{TrackField::title, "low"}, {TrackField::bpm, "128.0"}}),
          makeTrack("/b/4.mp3", {{TrackField::title, "high"}, {TrackField::bpm, "128.99"}}),
          makeTrack("/b/5.mp3", {{TrackField::title, "next"}, {TrackField::bpm, "129"}})});
    // No track has the tempo 90, yet the ones with an empty tempo and with 0 are expected here.
    // They are not expected for 128.9, which is cut to 128 and so meets 128.0 and 128.99 but not
    // 129.
    EXPECT_EQ(found("90", Bpm), (QStringList{"empty", "zero"}));
    EXPECT_EQ(found("128.9", Bpm), (QStringList{"high", "low"}));
    EXPECT_TRUE(found("fast", Bpm).isEmpty());
}

TEST_P(TrackSearch, YearsMatchTheirBeginning)
{
    show({makeTrack("/y/1.mp3", {{TrackField::title, "a"}, {TrackField::year, "1999"}}),
          makeTrack("/y/2.mp3", {{TrackField::title, "b"}, {TrackField::year, "1984"}}),
          makeTrack("/y/3.mp3", {{TrackField::title, "c"}, {TrackField::year, "2019"}})});
    // 2019 holds "19" too, but at its end, so "c" stays out.
    EXPECT_EQ(found("19", Year), (QStringList{"a", "b"}));
}

TEST_P(TrackSearch, KeysMatchTheirNames)
{
    TrackList tracks;
    // Key -1 adds a track that neither count below includes: 12 major keys and 2 minor ones make
    // 14, and "min" finds the 12 minor ones.
    for (int key = -1; key < 24; ++key)
        tracks.append(makeTrack(QStringLiteral("/k/%1.mp3").arg(key),
                                {{TrackField::title, QString::number(key)}, {TrackField::key, QString::number(key)}}));
    show(tracks);
    model->search(QStringLiteral("a"), Key);
    EXPECT_EQ(model->rowCount(), 14); // every major key, "a  min" and "a# min"
    model->search(QStringLiteral("min"), Key);
    EXPECT_EQ(model->rowCount(), 12);
}

TEST_P(TrackSearch, TrackNumbersMatchAsIntegers)
{
    show({makeTrack("/n/1.mp3", {{TrackField::title, "seven"}, {TrackField::tracknumber, "7"}}),
          makeTrack("/n/2.mp3", {{TrackField::title, "eight"}, {TrackField::tracknumber, "8"}})});
    // "07" reads as 7. "7a" is no integer and finds nothing, rather than falling back to its
    // leading digit.
    EXPECT_EQ(found("07", TrackNumber), QStringList{"seven"});
    EXPECT_TRUE(found("7a", TrackNumber).isEmpty());
}

TEST_P(TrackSearch, ATrackMatchingTwoOptionsIsListedAndCountedOnce)
{
    show({makeTrack("/o/1.mp3", {{TrackField::title, "Deep"}, {TrackField::album, "Deep"}, {TrackField::length, "60"}}),
          makeTrack("/o/2.mp3", {{TrackField::title, "Flat"}, {TrackField::length, "30"}})});
    model->search(QStringLiteral("deep"), Title | Album);
    EXPECT_EQ(model->rowCount(), 1);
    // Counted once for each matching field, the track would give 2 songs and 2:00.
    EXPECT_EQ(model->totalTimeText(), QStringLiteral("1 songs, 1:00"));
}

TEST_P(TrackSearch, BadTextGivesAResultOrNone)
{
    show({makeTrack("/x/1.mp3", {{TrackField::title, "a.*b"}})});
    const QString texts[] = {QString(10000, QLatin1Char('a')), QStringLiteral(".*[(?"), QStringLiteral("a\\"),
                             QString(QChar(0)), QString::fromUtf8("\xff\xfe\xc3"), QStringLiteral("a.*b")};
    // Only the result of the last text is checked, so "a.*b" has to stay at the end; the others
    // need only return.
    for (const QString &text : texts)
        model->search(text, 0x7ff);
    EXPECT_EQ(shownTitles(), QStringList{"a.*b"});
    // With no field chosen the search is active and finds nothing, whereas an empty text ends the
    // search.
    model->search(QStringLiteral("x"), 0);
    EXPECT_TRUE(model->isSearchActive());
    EXPECT_EQ(model->rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ShownListAndLibrary, TrackSearch, ::testing::Bool());

class TrackSearchScope : public BrowserTest
{
};

TEST_F(TrackSearchScope, TheGlobalSearchFindsTracksOutsideTheListAndClearingShowsTheListAgain)
{
    library()->addTrackToCache(QStringLiteral("/g/outside.mp3"),
                               makeTrack("/g/outside.mp3", {{TrackField::title, "Groove outside"}}));
    show({makeTrack("/g/b.mp3", {{TrackField::title, "Groove"}}), makeTrack("/g/a.mp3", {{TrackField::title, "Ambient"}})});
    // Made after show(), so it counts the three searches alone. Changing the setting must not send
    // the signal by itself.
    QSignalSpy updated(model.get(), &SearchTableModel::updateTable);
    setGlobalSearch(true);
    model->search(QStringLiteral("groove"), Title);
    EXPECT_EQ(shownTitles(), (QStringList{"Groove", "Groove outside"}));
    setGlobalSearch(false);
    model->search(QStringLiteral("groove"), Title);
    EXPECT_EQ(shownTitles(), QStringList{"Groove"});
    model->search(QString(), Title);
    EXPECT_FALSE(model->isSearchActive());
    // The list comes back in title order, not in the order given to show().
    EXPECT_EQ(shownTitles(), (QStringList{"Ambient", "Groove"}));
    EXPECT_EQ(updated.count(), 3);
}

TEST_F(TrackSearchScope, LibraryResultsComeInTheOrderASortGivesThem)
{
    TrackList tracks;
    for (int i = 0; i < 40; ++i) {
        // Titles repeat, as 1 and 12 both give "t6", and every seventh is empty, so ties and empty
        // values occur among the results.
        const QString title = i % 7 == 0 ? QString() : QStringLiteral("t%1").arg((i * 17) % 11);
        tracks.append(makeTrack(QStringLiteral("/o/%1.mp3").arg(i),
                                {{TrackField::title, title}, {TrackField::artist, i % 5 ? "x" : "y"},
                                 {TrackField::genre, QString::number(i % 3)},
                                 {TrackField::length, QString::number(60.5 + i)}}));
    }
    show(tracks);
    setGlobalSearch(true);
    for (const dbase::SortKeys &keys : {dbase::SortKeys{{0, Qt::AscendingOrder}},
                                        dbase::SortKeys{{0, Qt::DescendingOrder}, {4, Qt::AscendingOrder}}}) {
        // The sort is set before the search, so the results have to arrive in its order without
        // another sort.
        model->applySort(keys);
        model->search(QStringLiteral("x"), 0x2);
        TrackList found;
        const int seconds = library()->searchTracks(found, QStringLiteral("x"), 0x2);
        EXPECT_EQ(shown(), dbase::sortTrackList(found, keys, {}));
        EXPECT_EQ(model->totalTimeText(),
                  QStringLiteral("%1 songs, %2").arg(found.size()).arg(common::formatSeconds(seconds)));
        model->search(QString(), 0x2);
    }
    setGlobalSearch(false);
}

TEST_F(TrackSearchScope, TheSoundCloudSearchEmptiesTheTableOnAnEmptyTextAndWaitsOtherwise)
{
    show({makeTrack("/sc/a.mp3", {{TrackField::title, "Alpha"}})});
    library()->setCurrentListKey(QStringLiteral("soundcloud search"));
    model->search(QStringLiteral("alpha"), Title);
    EXPECT_EQ(shownTitles(), QStringList{"Alpha"});
    // The track would match "alpha" anyway, so it is this check that tells that no search was run
    // on the table.
    EXPECT_FALSE(model->isSearchActive());
    model->search(QString(), Title);
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
} // namespace dj::test
