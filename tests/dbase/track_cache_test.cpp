/*
 * Tests the library's in-memory track cache and the column tables built from track records. Most
 * cases make records with track() or put them in the cache with cached(), then ask library(),
 * which comes from the LibraryTest fixture, to list, search or describe them and compare paths and
 * summed seconds. Many cases change a record, or the cache, between two equal questions, because
 * an answer has to follow the records as they are now and not as they were when last read. The
 * cases near the end use TrackColumns directly, without the library, and check its number reading,
 * its rebuilds and its sort texts against results worked out from the texts themselves.
 */
#include "common/settings_manager.h"
#include "dbase/track_columns.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace dj::dbase {
namespace {

// The texts a test record starts with. Only the path has to be given; the rest default to empty
// text, so {"/a.mp3"} is a complete initialiser. The pointers are not owned: texts made with
// qPrintable() live just until the end of the full expression, which is long enough for track() to
// copy them into QStrings.
struct Fields
{
    const char *path;
    const char *title = "";
    const char *artist = "";
    const char *genre = "";
    // Seconds as decimal text, such as "100.7"; the totals expected below count whole seconds per
    // track.
    const char *length = "";
};

// A search by the fields of mask for text, and the paths it finds.
struct SearchCase
{
    // One bit per field. The cases below use 0x1 for the title, 0x2 for the artist and so on up to
    // 0x400 for the key; combined bits match a track if one of the chosen fields does.
    int mask;
    const char *text;
    QStringList expected;
};

// Adds short ways to build records and to reduce results to paths, so that a failed comparison
// prints readable text instead of pointers.
class TrackCache : public test::LibraryTest
{
protected:
    // Makes a record that the cache does not know. Tests use it for tracks that must stay outside,
    // or where the same path needs a second, different record.
    TrackPtr track(const Fields &f)
    {
        const TrackPtr t = TrackPtr::create(true);
        t->setValue(TrackField::absolutepath, QString::fromUtf8(f.path));
        t->setValue(TrackField::title, QString::fromUtf8(f.title));
        t->setValue(TrackField::artist, QString::fromUtf8(f.artist));
        t->setValue(TrackField::genre, QString::fromUtf8(f.genre));
        t->setValue(TrackField::length, QLatin1String(f.length));
        return t;
    }
    // Stores the record under its own path, so calling it twice with one path replaces the first
    // record. The returned pointer is the record the cache holds, which lets a test change it
    // afterwards.
    TrackPtr cached(const Fields &f)
    {
        const TrackPtr t = track(f);
        library()->addTrackToCache(t->absolutePath(), t);
        return t;
    }
    // Keeps the order and the duplicates of the list. Each entry is dereferenced, so the list must
    // hold no null pointer.
    static QStringList pathsOf(const TrackList &tracks)
    {
        QStringList paths;
        for (const TrackPtr &t : tracks)
            paths.append(t->absolutePath());
        return paths;
    }
    // The paths a search finds, sorted.
    QStringList foundPaths(int mask, const char *text)
    {
        // Starts from an empty list because searchTracks() appends to what it is given. Sorting
        // then removes the dependence on the order in which the cache is walked.
        TrackList out;
        library()->searchTracks(out, QString::fromUtf8(text), mask);
        QStringList paths = pathsOf(out);
        paths.sort();
        return paths;
    }
};

TEST_F(TrackCache, EntriesAreKeyedByTheExactPathAndBuiltInSoundsNeverEnter)
{
    const TrackPtr first = cached({"/music/A.mp3"});
    // Paths starting with ":/" are Qt resources built into the program. Adding them is ignored, so
    // the count stays at the one real file.
    for (const char *sound :
         {":/settings/res/settings/master.wav", ":/help/res/help/left.wav", ":/help/res/help/right.wav"})
        library()->addTrackToCache(QLatin1String(sound), track({sound}));
    EXPECT_EQ(library()->trackCount(), 1);

    // Each of these differs from the stored key in one way only: letter case, separator or a
    // doubled slash. None may be found, as keys are compared without any normalising.
    for (const char *other : {"/music/a.mp3", "\\music\\A.mp3", "/music//A.mp3"}) {
        EXPECT_FALSE(library()->getTrack(QLatin1String(other))) << other;
        EXPECT_FALSE(library()->containsTrack(QLatin1String(other))) << other;
        EXPECT_FALSE(library()->containsTrackKey(QLatin1String(other))) << other;
    }
    EXPECT_TRUE(library()->containsTrackKey(QStringLiteral("/music/A.mp3")));

    // A second record with the same path takes the place of the first: the lookup gives the new
    // pointer and there is still one entry, which a single removal takes away.
    const TrackPtr second = cached({"/music/A.mp3"});
    EXPECT_EQ(library()->getTrack(QStringLiteral("/music/A.mp3")), second);
    EXPECT_EQ(library()->allTracks(), TrackList{second});
    EXPECT_EQ(library()->cachedPaths(), QStringList{QStringLiteral("/music/A.mp3")});
    library()->removeFromCache(QStringLiteral("/music/A.mp3"));
    EXPECT_EQ(library()->trackCount(), 0);
}

// Lists are stored by number, but there is only one path-to-row index, and it describes the list
// set last. Changing that list has to rebuild the index too.
TEST_F(TrackCache, TheRowIndexFollowsTheListPublishedLast)
{
    const TrackPtr a = track({"/a.mp3"}), b = track({"/b.mp3"}), c = track({"/c.mp3"});
    library()->setCurrentTracks({a, b}, 0);
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/b.mp3")), 1);
    library()->setCurrentTracks({c, a, b, a}, 3);
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/c.mp3")), 0);
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/b.mp3")), 2);
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/a.mp3")), 3); // the last of two rows
    // An unknown path gives row 0, the same answer as for a real first row. A caller cannot use
    // the result to tell whether the track is in the list.
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/unknown.mp3")), 0);
    EXPECT_EQ(library()->getCurrentTracks(0), (TrackList{a, b}));
    EXPECT_TRUE(library()->getCurrentTracks(7).isEmpty());

    // Only the same record goes, not another one with its path.
    library()->removeFromCurrentTracks(track({"/a.mp3"}), 3);
    EXPECT_EQ(library()->getCurrentTracks(3).size(), 4);
    // Both rows of a go at once: {c, a, b, a} becomes {c, b}, and the row of b moves from 2 to 1.
    library()->removeFromCurrentTracks(a, 3);
    EXPECT_EQ(library()->getCurrentTracks(3), (TrackList{c, b}));
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/b.mp3")), 1);
    // Removing from a list number that was never set does nothing and leaves that list empty.
    library()->removeFromCurrentTracks(a, 9);
    EXPECT_TRUE(library()->getCurrentTracks(9).isEmpty());

    // After clearing, /b.mp3 gives 0, the answer for unknown paths, although list 0 still has it
    // at row 1. The index does not fall back to an older list.
    library()->clearCurrentTracks(3);
    EXPECT_TRUE(library()->getCurrentTracks(3).isEmpty());
    EXPECT_EQ(library()->rowOfTrack(QStringLiteral("/b.mp3")), 0);
    EXPECT_EQ(library()->getCurrentTracks(0).size(), 2);
}

// The mode number chooses the rule: 1 takes tracks played within the dates, 3 the plain music, 4 a
// part of the genre and 5 the whole artist name, both without regard to case. An unknown mode such
// as 9 selects nothing.
TEST_F(TrackCache, SourcesSelectByModeAndAddUpTheirLengths)
{
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0, 0));
    const TrackPtr played = cached({"/played.mp3", "", "Daft Punk", "French House", "100.7"});
    played->setDate(TrackField::last_played, now.addDays(-1));
    const TrackPtr old = cached({"/old.mp3", "", "daft punk", "Techno", "50.6"});
    old->setDate(TrackField::last_played, now.addYears(-2));
    const TrackPtr sample = cached({"/sample.wav", "", "Other", "house"});
    sample->setSample(true);
    const TrackPtr recording = cached({"/rec.wav"});
    recording->setRecording(true);
    const TrackPtr pack = cached({"/pack.djz"});
    for (const TrackPtr &t : {played, old, sample, recording, pack})
        t->setValue(TrackField::filetype, t == pack ? QStringLiteral("DJZ") : QStringLiteral("mp3"));

    // Fractions are dropped per track before adding: 100.7 and 50.6 give 100 + 50 = 150, where
    // rounding down the sum would give 151. Mode 3 leaves out the sample, the recording and the
    // DJZ pack, while mode 4 still finds the sample by its genre; having no length, it adds 0
    // seconds.
    const struct
    {
        int mode;
        const char *text;
        QStringList expected;
        int seconds;
    } cases[] = {
        {1, "", {QStringLiteral("/played.mp3")}, 100},
        {3, "", {QStringLiteral("/old.mp3"), QStringLiteral("/played.mp3")}, 150},
        {4, "HOUSE", {QStringLiteral("/played.mp3"), QStringLiteral("/sample.wav")}, 100},
        {5, "DAFT PUNK", {QStringLiteral("/old.mp3"), QStringLiteral("/played.mp3")}, 150},
        {5, "Daft", {}, 0},
        {9, "", {}, 0},
    };
    for (const auto &c : cases) {
        // The list starts with a foreign track to show that results are appended after it, and
        // that the returned count covers just the tracks added.
        TrackList out{track({"/already.mp3"})};
        int seconds = 0;
        const int count = library()->getTracksBySource(out, seconds, now.addMonths(-1), now, c.mode,
                                                       QLatin1String(c.text), false, false, false);
        EXPECT_EQ(count, c.expected.size()) << c.mode << c.text;
        QStringList paths = pathsOf(out.mid(1));
        paths.sort();
        EXPECT_EQ(paths, c.expected) << c.mode << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.mode << c.text;
        EXPECT_EQ(out.first()->absolutePath(), QStringLiteral("/already.mp3"));
    }
}

TEST_F(TrackCache, RecentlyAddedTracksComeMostRecentFirst)
{
    // The upper end of the range, which is itself left out: /now.mp3 lies exactly on it and is not
    // listed.
    const QDateTime to(QDate(2024, 5, 10), QTime(12, 0, 0));
    const struct
    {
        const char *path;
        int secondsBefore;
    } seen[] = {{"/week.mp3", 7 * 86400}, {"/hour-a.mp3", 3600}, {"/outside.mp3", 40 * 86400},
                {"/hour-b.mp3", 3600}, {"/now.mp3", 0}, {"/day.mp3", 86400}};
    for (const auto &s : seen)
        cached({s.path})->setDate(TrackField::first_seen, to.addSecs(-s.secondsBefore));
    // An invalid date means the track was never seen, so it must not be taken for a very old or a
    // very new one.
    cached({"/never-seen.mp3"})->setDate(TrackField::first_seen, QDateTime());

    TrackList out;
    int seconds = 0;
    // Mode 2 goes by first_seen. Of the seven tracks, /outside.mp3 is 40 days old against a limit
    // of 30, /now.mp3 sits on the open end and one has no date, which leaves four.
    EXPECT_EQ(library()->getTracksBySource(out, seconds, to.addDays(-30), to, 2, QString(), false, false, false), 4);
    const QStringList paths = pathsOf(out);
    ASSERT_EQ(paths.size(), 4);
    // The two tracks seen an hour before share one time, so either may come first; only their
    // places ahead of the day-old and week-old ones are fixed.
    EXPECT_TRUE(paths.mid(0, 2).contains(QStringLiteral("/hour-a.mp3")));
    EXPECT_TRUE(paths.mid(0, 2).contains(QStringLiteral("/hour-b.mp3")));
    EXPECT_EQ(paths.mid(2), (QStringList{QStringLiteral("/day.mp3"), QStringLiteral("/week.mp3")}));
}

TEST_F(TrackCache, StreamedTracksNeedTheirAccountOrAreExcludedOnRequest)
{
    for (const char *path : {"/local.mp3", "QOBUZ~1", "BEATPORT://2", "BEATSOURCE://3", "SOUNDCLOUD://free/4",
                             "SOUNDCLOUD://5", "TIDAL://6"})
        cached({path})->setValue(TrackField::filetype, QStringLiteral("mp3"));
    // Without an account the TIDAL track and the SOUNDCLOUD one lacking "free/" are left out. The
    // three exclusion flags drop their own service whatever the account says. Expected paths are
    // in QStringList's sort order, where "/" comes before the capitals.
    const struct
    {
        bool highTier, tidal, noQobuz, noBeatport, noBeatsource;
        QStringList expected;
    } cases[] = {
        {false, false, false, false, false,
         {"/local.mp3", "BEATPORT://2", "BEATSOURCE://3", "QOBUZ~1", "SOUNDCLOUD://free/4"}},
        {true, true, false, false, false,
         {"/local.mp3", "BEATPORT://2", "BEATSOURCE://3", "QOBUZ~1", "SOUNDCLOUD://5", "SOUNDCLOUD://free/4",
          "TIDAL://6"}},
        {false, false, true, true, true, {"/local.mp3", "SOUNDCLOUD://free/4"}},
    };
    for (const auto &c : cases) {
        // The probe returns the pair in the order high tier, then TIDAL. It is replaced before
        // each listing so that the listing runs with this case's account.
        library()->setStreamingAccountProbe([&c] { return qMakePair(c.highTier, c.tidal); });
        TrackList out;
        int seconds = 0;
        // Mode 3 does not select by date, so two invalid dates are enough here.
        library()->getTracksBySource(out, seconds, {}, {}, 3, QString(), c.noQobuz, c.noBeatport, c.noBeatsource);
        QStringList paths = pathsOf(out);
        paths.sort();
        EXPECT_EQ(paths, c.expected) << c.highTier << c.tidal << c.noQobuz;
    }
}

TEST_F(TrackCache, ListsFollowDatesFlagsAndLengthsChangedSinceTheListBefore)
{
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0, 0));
    const TrackPtr a = cached({"/a.mp3", "", "", "", "10"});
    const TrackPtr b = cached({"/b.mp3", "", "", "", "20"});
    const TrackPtr c = cached({"/c.mp3", "", "", "", "30"});
    for (const TrackPtr &t : {a, b, c})
        t->setValue(TrackField::filetype, QStringLiteral("mp3"));
    int seconds = 0;
    // Besides returning the sorted paths it leaves the total in the outer seconds variable. A
    // check of seconds therefore always refers to the latest call of listed().
    const auto listed = [&](int mode) {
        TrackList out;
        seconds = 0;
        library()->getTracksBySource(out, seconds, now.addDays(-30), now, mode, QString(), false, false, false);
        QStringList paths = pathsOf(out);
        paths.sort();
        return paths;
    };
    EXPECT_EQ(listed(3), (QStringList{"/a.mp3", "/b.mp3", "/c.mp3"}));
    EXPECT_EQ(seconds, 60);
    // Asks the same again with nothing changed, so that a repeated listing gives the same tracks
    // and total before the records start to change.
    EXPECT_EQ(listed(3), (QStringList{"/a.mp3", "/b.mp3", "/c.mp3"}));
    EXPECT_EQ(seconds, 60);
    EXPECT_TRUE(listed(1).isEmpty());

    // The flag is written straight to the field, with no setter that could announce the change;
    // the next listing must notice it all the same. The total becomes 25 + 30 = 55, from the new
    // length of b and without a.
    a->isSample = true;
    b->setValue(TrackField::length, QStringLiteral("25"));
    c->setDate(TrackField::last_played, now.addDays(-1));
    EXPECT_EQ(listed(3), (QStringList{"/b.mp3", "/c.mp3"}));
    EXPECT_EQ(seconds, 55);
    EXPECT_EQ(listed(1), QStringList{"/c.mp3"});
    EXPECT_EQ(seconds, 30);

    // Moves the last play out of the 30-day range through the other date setter, which takes
    // milliseconds since the epoch. With b now of type djs and a turned from sample to recording,
    // only c is left in mode 3.
    c->setLocalDate(TrackField::last_played, now.addDays(-60).toMSecsSinceEpoch());
    b->setValue(TrackField::filetype, QStringLiteral("djs"));
    a->isSample = false;
    a->isRecording = true;
    EXPECT_TRUE(listed(1).isEmpty());
    EXPECT_EQ(listed(3), QStringList{"/c.mp3"});
    EXPECT_EQ(seconds, 30);
}

TEST_F(TrackCache, ListedTracksTellTheirUnreadTagsAndTheirAdmittedSources)
{
    const TrackPtr local = cached({"/local.mp3", "", "", "", "10"});
    const TrackPtr qobuz = cached({"QOBUZ~1", "", "", "", "20"});
    const TrackPtr beatport = track({"BEATPORT://2", "", "", "", "40"}); // not cached
    local->tagsRead = true;
    // Holds an uncached record, a null pointer and one track twice. Null entries are skipped, and
    // the other tracks are read from the record itself, so being absent from the cache makes no
    // difference.
    const TrackList list{local, qobuz, beatport, TrackPtr(), local};

    QStringList untagged = library()->untaggedPaths(list);
    untagged.sort();
    EXPECT_EQ(untagged, (QStringList{"BEATPORT://2", "QOBUZ~1"}));
    local->tagsRead = false;
    EXPECT_EQ(library()->untaggedPaths({local}), QStringList{"/local.mp3"});

    // Order and repeats are kept, and a repeated track counts each time: 10 + 20 + 40 + 10 = 80.
    // Leaving out QOBUZ gives 60, and leaving out BEATPORT as well gives 20.
    const struct
    {
        bool noQobuz, noBeatport;
        QStringList expected;
        int seconds;
    } cases[] = {
        {false, false, {"/local.mp3", "QOBUZ~1", "BEATPORT://2", "/local.mp3"}, 80},
        {true, false, {"/local.mp3", "BEATPORT://2", "/local.mp3"}, 60},
        {true, true, {"/local.mp3", "/local.mp3"}, 20},
    };
    for (const auto &c : cases) {
        int seconds = 0;
        EXPECT_EQ(pathsOf(library()->admittedTracks(list, seconds, c.noQobuz, c.noBeatport, false)), c.expected);
        EXPECT_EQ(seconds, c.seconds);
    }
    // With nothing to leave out, the result must equal the list passed in, and the total must
    // still be worked out: 10 + 20 = 30.
    const TrackList whole{local, qobuz};
    int seconds = 0;
    const TrackList kept = library()->admittedTracks(whole, seconds, false, false, false);
    EXPECT_EQ(kept, whole);
    EXPECT_EQ(seconds, 30);
}

TEST_F(TrackCache, TheHistoryTreeListsYearsMonthsAndDaysOfPlays)
{
    // Two plays fall on 14 March 2021, so that day, its month and its year must each appear once
    // although several tracks lead to them.
    const QDateTime plays[] = {{QDate(2021, 3, 14), QTime(22, 0)}, {QDate(2021, 3, 2), QTime(1, 0)},
                               {QDate(2021, 3, 14), QTime(23, 0)}, {QDate(2021, 11, 1), QTime(0, 0)},
                               {QDate(2019, 7, 4), QTime(12, 0)}};
    int n = 0;
    for (const QDateTime &when : plays)
        cached({qPrintable(QStringLiteral("/p%1.mp3").arg(n++))})->setDate(TrackField::last_played, when);

    // Each level takes the text of the one above it: 16 lists years, 52 the months of a year, and
    // 53 the days of a month written as "March-2021". The days are sorted here because their order
    // is not part of the check.
    EXPECT_EQ(library()->historyItems(16, QString()), (QStringList{"2019", "2021"}));
    EXPECT_EQ(library()->historyItems(52, QStringLiteral("2021")), (QStringList{"March", "November"}));
    QStringList days = library()->historyItems(53, QStringLiteral("March-2021"));
    days.sort();
    EXPECT_EQ(days, (QStringList{"2021-03-02", "2021-03-14"}));
    // Text that cannot be read gives an empty list: a year that is no number, a month without a
    // year, a month name not in English, or a category that is not one of the three levels.
    const struct
    {
        int category;
        const char *text;
    } bad[] = {{52, "twenty"}, {53, "March"}, {53, "Marz-2021"}, {53, "March-x"}, {17, "2021"}};
    for (const auto &b : bad)
        EXPECT_TRUE(library()->historyItems(b.category, QLatin1String(b.text)).isEmpty()) << b.text;
}

TEST_F(TrackCache, SearchTriesEachChosenFieldAndFoldsAccents)
{
    // The accents, the ampersand and the fraction in the length are deliberate: the cases below
    // search without accents, with punctuation and by the whole seconds of 241.9.
    const TrackPtr t = cached({"/music/Beyoncé - Halo.mp3", "Déjà Vu", "Beyoncé", "R&B", "241.9"});
    t->setValue(TrackField::filename, QStringLiteral("beyonce_halo.mp3"));
    t->setValue(TrackField::album, QStringLiteral("B'Day"));
    t->setValue(TrackField::year, QStringLiteral("2006"));
    t->setValue(TrackField::bpm, QStringLiteral("105.4"));
    t->setValue(TrackField::comment, QStringLiteral("Crème"));
    t->setValue(TrackField::albumartist, QStringLiteral("Knowles"));
    t->setValue(TrackField::tracknumber, QStringLiteral("12"));
    t->setValue(TrackField::key, QStringLiteral("16")); // "c# min"
    const TrackPtr untempo = cached({"/music/untempo.mp3", "Ambient", "", "", "60"});

    // Fields compare in different ways. Title and artist match any part, with case and accents
    // folded in both the text and the needle. The year matches from its start, so "200" finds 2006
    // and "006" does not. The track number must be equal, so "1" does not find 12. A tempo is
    // compared as a number and need not agree in its fraction: "105.9" finds 105.4. The key is
    // searched by its displayed name, not by the stored "16".
    const SearchCase cases[] = {
        {0x1, "deja", {"/music/Beyoncé - Halo.mp3"}},
        {0x1, "DÉJÀ", {"/music/Beyoncé - Halo.mp3"}},
        {0x2, "beyonce", {"/music/Beyoncé - Halo.mp3"}},
        {0x1, "beyonce", {}},
        {0x4, "HALO", {"/music/Beyoncé - Halo.mp3"}},
        {0x8, "b'day", {"/music/Beyoncé - Halo.mp3"}},
        {0x10, "r&b", {"/music/Beyoncé - Halo.mp3"}},
        {0x20, "200", {"/music/Beyoncé - Halo.mp3"}},
        {0x20, "006", {}},
        {0x40, "105.9", {"/music/Beyoncé - Halo.mp3"}},
        {0x40, "fast", {}},
        // A track without a tempo counts as 90.
        {0x40, "90", {"/music/untempo.mp3"}},
        {0x80, "creme", {"/music/Beyoncé - Halo.mp3"}},
        {0x100, "knowles", {"/music/Beyoncé - Halo.mp3"}},
        {0x200, "12", {"/music/Beyoncé - Halo.mp3"}},
        {0x200, "1", {}},
        {0x400, "C# MIN", {"/music/Beyoncé - Halo.mp3"}},
        {0x400, "maj", {}},
        {0x3ff & ~0x1, "deja", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundPaths(c.mask, c.text), c.expected) << c.mask << " " << c.text;

    // A track matching several fields comes once; lengths add up whole.
    TrackList out{untempo};
    // 241 + 60 = 301. The copy of untempo already in the list is not counted, yet the search adds
    // it again because it matches, which makes three entries.
    EXPECT_EQ(library()->searchTracks(out, QStringLiteral("e"), 0x7ff), 301);
    EXPECT_EQ(out.size(), 3);
}

TEST_F(TrackCache, SearchFindsEachMatchingRowOnceWhereverItsMatchLies)
{
    // The texts lie one after the other in the index: a match at either end of
    // a row, a row matched by both fields and a needle spanning two rows.
    cached({"/1.mp3", "xa", "b"});
    cached({"/2.mp3", "bx", "ab"});
    cached({"/3.mp3", "c", "c"});
    // Empty texts take no room in the index, so this row's title starts where the next one's does.
    // A match at that place must go to the row that really holds it.
    cached({"/4.mp3", "", "x"});
    cached({"/5.mp3", "x", ""});
    // Titles one and two, "xa" and "bx", read "xabx" when put together. The needle "ab" lies
    // across the border there, so a title search for it must find nothing, while the artist "ab"
    // of the second track is a true match.
    const SearchCase cases[] = {
        {0x1, "x", {"/1.mp3", "/2.mp3", "/5.mp3"}},
        {0x2, "x", {"/4.mp3"}},
        {0x3, "x", {"/1.mp3", "/2.mp3", "/4.mp3", "/5.mp3"}},
        {0x3, "b", {"/1.mp3", "/2.mp3"}},
        {0x3, "c", {"/3.mp3"}},
        {0x3, "xa", {"/1.mp3"}},
        {0x3, "ab", {"/2.mp3"}},
        {0x1, "ab", {}},
        {0x3, "xb", {}},
        {0x3, "ax", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundPaths(c.mask, c.text), c.expected) << c.mask << " " << c.text;
}

TEST_F(TrackCache, SearchSeesTextsChangedAndTracksAddedOrRemovedSinceTheSearchBefore)
{
    const TrackPtr song = cached({"/song.mp3", "Yesterday", "Beatles", "", "100"});
    cached({"/other.mp3", "Other", "Someone", "", "50"});
    const auto found = [this](const char *text) {
        TrackList out;
        library()->searchTracks(out, QLatin1String(text), 0x3);
        return pathsOf(out);
    };
    // This first search makes the search texts ready, so the checks below show whether later
    // changes reach them.
    EXPECT_EQ(found("yester"), QStringList{"/song.mp3"});

    song->setValue(TrackField::title, QStringLiteral("Tomorrow"));
    song->setValue(TrackField::length, QStringLiteral("10"));
    EXPECT_TRUE(found("yester").isEmpty());
    TrackList out;
    // The new length counts as well: the total is 10, not the 100 that the track had at the search
    // before.
    EXPECT_EQ(library()->searchTracks(out, QStringLiteral("tomorrow"), 0x1), 10);

    // Only the new track may answer to "yester" now, since the old song has been retitled.
    // Removing it must take its text out of the search again.
    cached({"/new.mp3", "Yesterday Once More"});
    EXPECT_EQ(found("yester"), QStringList{"/new.mp3"});
    library()->removeFromCache(QStringLiteral("/new.mp3"));
    EXPECT_TRUE(found("yester").isEmpty());
    // Clears the texts of a record that the cache still holds, so its row stays but no longer
    // matches.
    song->clearFields();
    EXPECT_TRUE(found("tomorrow").isEmpty());
}

TEST_F(TrackCache, SearchFindsRetaggedTracksByTheirNewTextsOnlyAndTheirNeighboursUnchanged)
{
    // The texts mix scripts, and the note sign takes two UTF-16 units. Positions counted in
    // characters instead of units would shift the rows after it.
    cached({"/1.mp3", "First light", "Ана"});
    const TrackPtr second = cached({"/2.mp3", "Second", "Ωmega"});
    cached({"/3.mp3", "夜 Night", "Third"});
    const TrackPtr fourth = cached({"/4.mp3", "🎵 Tune", "Fourth"});
    cached({"/5.mp3", "Fifth", "Last"});
    // Both fields are held from here on; the next searches ask for one at a time.
    EXPECT_EQ(foundPaths(0x3, "t"), (QStringList{"/1.mp3", "/3.mp3", "/4.mp3", "/5.mp3"}));

    // The title grows from 6 to 26 characters, and below an artist shrinks from 6 to 1. Texts
    // stored after them must still be found under their own rows.
    second->setValue(TrackField::title, QStringLiteral("A much longer second title"));
    second->setValue(TrackField::artist, QStringLiteral("Жанна"));
    fourth->setValue(TrackField::artist, QStringLiteral("4"));
    // Old texts must be gone ("fourth"), new ones found ("longer"), and untouched neighbours still
    // match. Case folding covers Cyrillic too: "АН" is found in both "Ана" and "Жанна".
    const SearchCase cases[] = {
        {0x1, "second", {"/2.mp3"}},
        {0x1, "longer", {"/2.mp3"}},
        {0x1, "first light", {"/1.mp3"}},
        {0x1, "夜 night", {"/3.mp3"}},
        {0x1, "🎵", {"/4.mp3"}},
        {0x1, "fifth", {"/5.mp3"}},
        {0x2, "ωmega", {}},
        {0x2, "ЖАННА", {"/2.mp3"}},
        {0x2, "АН", {"/1.mp3", "/2.mp3"}},
        {0x2, "fourth", {}},
        {0x2, "4", {"/4.mp3"}},
        {0x2, "third", {"/3.mp3"}},
        {0x2, "last", {"/5.mp3"}},
        // The folded texts lie one after the other: no match spans two.
        {0x1, "titlefifth", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foundPaths(c.mask, c.text), c.expected) << c.mask << " " << c.text;

    // Many rows, every third retitled with a longer or a shorter text.
    std::vector<TrackPtr> many;
    // The closing bracket keeps the titles apart: "[1]" is not part of "[11]", so each needle can
    // match one row only.
    for (int n = 0; n < 30; ++n) {
        const QString path = QStringLiteral("/many/%1.mp3").arg(n);
        many.push_back(cached({qPrintable(path), qPrintable(QStringLiteral("[%1]").arg(n))}));
    }
    // The result is not needed. The call has the old titles read by a search before they change.
    foundPaths(0x1, "[");
    // Ten rows change. For n = 3 the title becomes "(3) and more", which is longer; for n = 6 it
    // becomes "(6)", as long as the "[6]" before it.
    for (int n = 0; n < 30; n += 3)
        many[size_t(n)]->setValue(TrackField::title,
                                  (n % 2 ? QStringLiteral("(%1) and more") : QStringLiteral("(%1)")).arg(n));
    // Asks for every row by its current title, and for the changed ones also by the old title,
    // which must find nothing.
    for (int n = 0; n < 30; ++n) {
        const QStringList expected{QStringLiteral("/many/%1.mp3").arg(n)};
        const QString text = (n % 3 ? QStringLiteral("[%1]") : QStringLiteral("(%1)")).arg(n);
        EXPECT_EQ(foundPaths(0x1, qPrintable(text)), expected) << n;
        if (n % 3 == 0)
            EXPECT_TRUE(foundPaths(0x1, qPrintable(QStringLiteral("[%1]").arg(n))).isEmpty()) << n;
    }
}

TEST_F(TrackCache, ASearchLeavesTheResultsOfEarlierSearchesAsTheyWere)
{
    cached({"/alpha.mp3", "Alpha"});
    cached({"/beta.mp3", "Beta"});
    cached({"/alphabet.mp3", "Alphabet"});
    const auto sorted = [](const TrackList &tracks) {
        QStringList paths = pathsOf(tracks);
        paths.sort();
        return paths;
    };
    // Kept across all the searches below and checked after them, so that results reusing memory of
    // earlier ones would show as a change here.
    TrackList held;
    library()->searchTracks(held, QStringLiteral("alpha"), 0x1);
    // The next results, while the earlier ones are held and after they are
    // let go, growing and shrinking.
    for (const char *text : {"beta", "a", "bet", "", "phab"}) {
        TrackList out;
        library()->searchTracks(out, QLatin1String(text), 0x1);
        TrackList again;
        // Asked again while the first answer is still held. Both lists then go out of scope
        // together before the next text is searched.
        library()->searchTracks(again, QLatin1String(text), 0x1);
        EXPECT_EQ(sorted(again), sorted(out)) << text;
    }
    EXPECT_EQ(sorted(held), (QStringList{"/alpha.mp3", "/alphabet.mp3"}));

    // A list that holds tracks already keeps them first.
    const TrackPtr first = held.first();
    // Either match may come first in held, so the expected path is taken from the track itself.
    // Neither of them contains "beta", so exactly one track is added.
    TrackList out{first};
    library()->searchTracks(out, QStringLiteral("beta"), 0x1);
    EXPECT_EQ(pathsOf(out), (QStringList{first->absolutePath(), "/beta.mp3"}));
}

TEST_F(TrackCache, ASearchOverAListKeepsItsOrderAndMatchesTracksTheCacheLacks)
{
    const TrackPtr deep = cached({"/l/deep.mp3", "Deep Café", "", "", "61.5"});
    const TrackPtr other = cached({"/l/other.mp3", "Other", "", "", "20"});
    const TrackPtr outside = track({"/l/outside.mp3", "deep cafe outside", "", "", "30"});
    cached({"/l/unlisted.mp3", "Deep unlisted"});
    TrackList out;
    // This overload searches the given list instead of the cache. The cached "Deep unlisted" must
    // not appear, the uncached record must, the null entry is skipped and the repeated track comes
    // twice.
    const int seconds = library()->searchTracks(out, {outside, other, deep, TrackPtr(), deep}, QStringLiteral("DEEP"), 0x1);
    EXPECT_EQ(out, (TrackList{outside, deep, deep}));
    // Each length is cut to whole seconds first, which gives 152; adding 61.5 twice would give
    // 153.
    EXPECT_EQ(seconds, 30 + 61 + 61);
    out.clear();
    EXPECT_EQ(library()->searchTracks(out, {outside, other}, QStringLiteral("zzz"), 0x7ff), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(TrackCache, HistoryPeriodsSpanTheirFirstAndLastSecond)
{
    QDateTime from, to;
    // Here 52 takes a month with its year, in any letter case, unlike historyItems(), where 52
    // takes a year and lists its months. The end is the last second of the month, and 2024 is a
    // leap year, so that is 29 February.
    ASSERT_TRUE(historyPeriodRange(52, QStringLiteral("february-2024"), from, to));
    EXPECT_EQ(from, QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    EXPECT_EQ(to, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
    ASSERT_TRUE(historyPeriodRange(53, QStringLiteral("2023-12-31"), from, to));
    EXPECT_EQ(from, QDateTime(QDate(2023, 12, 31), QTime(0, 0)));
    // A period that cannot be read returns false: a foreign or missing part, a month 13, an
    // incomplete date or a kind other than month and day.
    const struct
    {
        int kind;
        const char *text;
    } unreadable[] = {{52, "Fevrier-2024"}, {52, "March"}, {53, "2024-13-01"}, {53, "2024-1"},
                      {16, "year"},         {17, "2024"}};
    for (const auto &period : unreadable)
        EXPECT_FALSE(historyPeriodRange(period.kind, QLatin1String(period.text), from, to)) << period.text;
}

TEST_F(TrackCache, MatchScoresAddEnergyTempoAndKey)
{
    // Adds a beat grid and a waveform to the three scored values. The plain record made by track()
    // in the checks below has none of these.
    const auto analysed = [](const char *bpm, const char *key, const char *energy) {
        const TrackPtr t = TrackPtr::create(true);
        t->setValue(TrackField::bpm, QLatin1String(bpm));
        t->setValue(TrackField::key, QLatin1String(key));
        t->setValue(TrackField::energy, QLatin1String(energy));
        t->setBeatGrid({0.5});
        t->setWaveform(QByteArray(4, 'w'));
        return t;
    };
    const TrackPtr reference = analysed("120", "5", "3");
    // Equal key and energy with a tempo one apart give 10; the looser match in the next line adds
    // up to 6. A record without analysis and a null pointer both score 0 and must not fail.
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, analysed("121", "5", "3"), true, false), 10);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, analysed("130", "6", "5"), true, false), 3 + 2 + 1);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, analysed("149", "9", "3"), false, false), 5 + 1);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, analysed("200", "9", "6"), true, false), 2);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, track({"/x.mp3"}), true, false), 0);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, TrackPtr(), true, true), 0);
}

TEST_F(TrackCache, ArtistsAndGenresAreDistinctAndNewOnesRaiseTheirFlags)
{
    cached({"/a.mp3", "", "Moby", "Electronic"});
    cached({"/b.mp3", "", "Moby", "electronic"});
    cached({"/c.mp3", "", "", ""});
    // Two tracks share the artist and one has none, so one name is expected: empty texts are left
    // out. Genres that differ only in case stay separate.
    QStringList artists = library()->getArtists();
    EXPECT_EQ(artists, QStringList{QStringLiteral("Moby")});
    QStringList genres = library()->getGenres();
    genres.sort();
    EXPECT_EQ(genres, (QStringList{"Electronic", "electronic"}));

    // Sets the known names first and lowers both flags afterwards, so that what follows shows only
    // the effect of the tracks added below.
    library()->setArtistSet({QStringLiteral("Moby")});
    library()->setGenreSet({QStringLiteral("Electronic")});
    library()->clearArtistsGenresChanged();
    cached({"/d.mp3", "", "Moby", "Electronic"});
    EXPECT_FALSE(library()->artistsChanged());
    EXPECT_FALSE(library()->genresChanged());
    // A known artist with a new genre raises just the genre flag, which shows that the two are
    // tracked apart.
    cached({"/e.mp3", "", "Moby", "Ambient"});
    EXPECT_FALSE(library()->artistsChanged());
    EXPECT_TRUE(library()->genresChanged());
    cached({"/f.mp3", "", "Enya", "Ambient"});
    EXPECT_TRUE(library()->artistsChanged());
}

TEST_F(TrackCache, SampleAndRecordingPathsAreRegisteredInMemory)
{
    const QString onDisk = dataFolder() + QStringLiteral("/kick.wav");
    const QString pack = dataFolder() + QStringLiteral("/kit.djz");
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. The
    // files have to exist because getSamplePaths() leaves out paths missing on disk.
    for (const QString &file : {onDisk, pack})
        ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    cached({qPrintable(onDisk)})->setValue(TrackField::filetype, QStringLiteral("wav"));
    cached({qPrintable(pack)})->setValue(TrackField::filetype, QStringLiteral("DJZ"));
    const QString uncached = dataFolder() + QStringLiteral("/snare.wav");
    ASSERT_TRUE(QFile(uncached).open(QIODevice::WriteOnly));

    // The result tells whether the path has no cached record, not whether it was added: the first
    // call returns false too, although the path is registered.
    EXPECT_FALSE(library()->addSamplePath(onDisk));
    EXPECT_FALSE(library()->addSamplePath(onDisk));
    EXPECT_FALSE(library()->addSamplePath(pack));
    EXPECT_TRUE(library()->addSamplePath(uncached));
    EXPECT_TRUE(library()->addSamplePath(QStringLiteral("/gone.wav")));
    // Four different paths: the repeated one counts once, and /gone.wav is registered even though
    // there is no such file.
    EXPECT_EQ(library()->samplePaths().size(), 4);
    EXPECT_EQ(library()->getSamplePaths(false), (QStringList{onDisk, pack, uncached}));
    // With true, the cached wav is left out as well, while the DJZ pack and the file without a
    // record stay.
    EXPECT_EQ(library()->getSamplePaths(true), (QStringList{pack, uncached}));

    // A cached recording is listed once; an uncached one every time.
    EXPECT_TRUE(library()->addRecordingPath(onDisk));
    EXPECT_FALSE(library()->addRecordingPath(onDisk));
    // Here true means that an entry was added, unlike in addSamplePath(). The uncached path is
    // therefore listed twice and the cached one once.
    EXPECT_TRUE(library()->addRecordingPath(uncached));
    EXPECT_TRUE(library()->addRecordingPath(uncached));
    EXPECT_EQ(library()->recordingPaths(), (QStringList{onDisk, uncached, uncached}));
}

TEST_F(TrackCache, VisibleColumnsComeFromTheBrowserSettings)
{
    // Values starting at 100 cannot be mistaken for column numbers, so the result shows which
    // entries of the order were used.
    QList<int> order;
    for (int i = 0; i < TrackFieldCount; ++i)
        order.append(100 + i);
    auto *store = settings_manager::instance();
    // The first word of a value decides: "1" and "1 120" show the column, while "0 80", "0" and
    // "yes" do not.
    store->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL0"), QStringLiteral("1"));
    store->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL3"), QStringLiteral("1 120"));
    store->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL5"), QStringLiteral("0 80"));
    store->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL7"), QStringLiteral("0"));
    store->set_value(SETTINGS_BROWSER, QStringLiteral("SHOWCOL9"), QStringLiteral("yes"));

    // An order that is one entry short gives no visible columns at all; only a list of
    // TrackFieldCount entries is used.
    library()->setColumnOrder(order.mid(1));
    library()->getVisibleColumns();
    EXPECT_TRUE(library()->visibleColumnList().isEmpty());
    library()->setColumnOrder(order);
    library()->getVisibleColumns();
    // Column 3 gives its entry in the order, 103, but column 0 gives 0 and not 100.
    EXPECT_EQ(library()->visibleColumnList(), (QList<int>{0, 103}));
    EXPECT_TRUE(library()->getListIcon(7).isNull());
    EXPECT_TRUE(library()->getListIcon(-1).isNull());
}

TEST_F(TrackCache, WalksSeeAWholeCacheWhileOtherThreadsChangeIt)
{
    // These 200 tracks of one second each are never touched by the writers, so every walk must
    // count exactly 200, whatever is added or removed meanwhile.
    for (int i = 0; i < 200; ++i)
        cached({qPrintable(QStringLiteral("/keep/%1.mp3").arg(i)), "Keep", "Artist", "Genre", "1"});
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // w is copied because the loop variable changes while the thread runs. It also gives each
        // writer its own folder, so no writer removes a path that another one has just added.
        writers.emplace_back([&, w] {
            for (int i = 0; !done; i = (i + 1) % 50) {
                const QString path = QStringLiteral("/churn/%1/%2.mp3").arg(w).arg(i);
                library()->addTrackToCache(path, track({qPrintable(path), "Churn", "New artist", "New genre", "1"}));
                library()->removeFromCache(path);
            }
        });
    }
    // The checks in this loop are EXPECT and not ASSERT on purpose: an early return would destroy
    // threads that were not joined, which ends the program.
    for (int round = 0; round < 50; ++round) {
        TrackList found;
        EXPECT_EQ(library()->searchTracks(found, QStringLiteral("keep"), 0x1), 200);
        TrackList all;
        int seconds = 0;
        // Mode 5 compares the whole artist name, so the writers' "New artist" does not match
        // "artist". Were a part enough, the total could exceed 200.
        library()->getTracksBySource(all, seconds, {}, {}, 5, QStringLiteral("artist"), false, false, false);
        EXPECT_EQ(seconds, 200);
        // The results of these two calls depend on the moment and are not checked; they only have
        // to run while the cache changes.
        library()->getArtists();
        library()->artistsChanged();
    }
    // Must be set before joining, as the writers loop until they see it.
    done = true;
    for (std::thread &writer : writers)
        writer.join();
}

TEST(TrackColumnsReading, ReadsEveryTextAsTheTextsOwnConversionsDo)
{
    // Covers a null text, signs, missing digits, spaces, exponents, the limits of int and a value
    // beyond them, digits of other scripts, and 16777217, the first whole number that a float
    // cannot hold.
    QStringList texts = {QString(), QStringLiteral("-"), QStringLiteral("0"), QStringLiteral("-0"),
                         QStringLiteral("-0.0"), QStringLiteral("1234567890123456789012345"),
                         QStringLiteral("00"), QStringLiteral("007"), QStringLiteral("-07"), QStringLiteral("1."),
                         QStringLiteral(".5"), QStringLiteral("-.5"), QStringLiteral("12.50"),
                         QStringLiteral("0.1"), QStringLiteral("0.000001"), QStringLiteral("1.1234567"),
                         QStringLiteral("1e3"), QStringLiteral(" 12"), QStringLiteral("12 "), QStringLiteral("+5"),
                         QStringLiteral("1,5"), QStringLiteral("12a"), QStringLiteral("--1"), QStringLiteral("1.2.3"),
                         QStringLiteral("123456789"), QStringLiteral("-123456789.123456"),
                         QStringLiteral("1234567890"), QStringLiteral("2147483647"), QStringLiteral("-2147483648"),
                         QStringLiteral("99999999999"), QStringLiteral("16777217"), QStringLiteral("0.30000001"),
                         QStringLiteral("inf"), QStringLiteral("nan"), QStringLiteral("abc"),
                         QStringLiteral("\u0661\u0662"), QStringLiteral("\uff11")};
    for (int key = -1; key < 24; ++key)
        texts.append(QString::number(key));
    // Every tenth from 0.0 to 300.0, and the same steps with three decimals: 1234 gives "123.4"
    // and "45.658".
    for (int tenths = 0; tenths <= 3000; ++tenths) {
        texts.append(QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10));
        texts.append(QString::number(double(tenths) * 0.037, 'f', 3));
    }
    // Long decimals, whose rounding to a float is closest to a tie.
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        const QString whole = QString::number(random() % 1000000000);
        const int places = int(1 + random() % 6);
        // Yields exactly places digits: with three places 42 becomes "042", and 48213 is cut to
        // "482".
        const QString decimals = QString::number(random() % 1000000).rightJustified(places, QLatin1Char('0'), true);
        texts.append((n % 2 ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + decimals);
    }
    for (const QString &text : qAsConst(texts)) {
        SCOPED_TRACE(text.toStdString());
        bool isNumber = false;
        bool isInteger = false;
        const float number = text.toFloat(&isNumber);
        const int integer = text.toInt(&isInteger, 10);
        const TrackColumns::Reading reading = TrackColumns::readingOf(text);
        EXPECT_EQ(reading.isNumber, isNumber);
        // NaN is not equal to itself, so EXPECT_EQ would fail even when both sides agree.
        if (std::isnan(number))
            EXPECT_TRUE(std::isnan(reading.number));
        else
            EXPECT_EQ(reading.number, number);
        // 0.0 and -0.0 compare as equal; only the sign bit tells them apart, as for the text
        // "-0.0".
        EXPECT_EQ(std::signbit(reading.number), std::signbit(number));
        EXPECT_EQ(reading.isInteger, isInteger);
        // Compared even when the text is no integer: toInt() then gives 0, and the reading must
        // give 0 too.
        EXPECT_EQ(reading.integer, integer);
    }
}

TEST_F(TrackCache, ColumnsSeeARecordChangedWhileTheyAreBuilt)
{
    // The first row is read at the start of a long build; another thread
    // changes its length while the build goes on, and the next look sees it.
    QHash<QString, TrackPtr> records;
    for (int i = 0; i < 20000; ++i) {
        const QString path = QStringLiteral("/build/%1.mp3").arg(i);
        records.insert(path, track({qPrintable(path), "Title", "Artist", "Genre", "100"}));
    }
    // The record that the hash walks first, which need not be /build/0.mp3. It is the one most
    // likely to be read before the writer changes it.
    const TrackPtr first = records.begin().value();
    for (int round = 1; round <= 5; ++round) {
        // New columns in each round, so that the first update is a full build and takes long
        // enough for the writer to act in the middle of it.
        TrackColumns columns;
        // Back to 100, which differs from every value that the rounds write, 1 to 5, so an old
        // reading cannot pass by chance.
        first->setValue(TrackField::length, QStringLiteral("100"));
        std::atomic<bool> building{false};
        std::thread writer([&] {
            while (!building)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            first->setValue(TrackField::length, QString::number(round));
        });
        building = true;
        columns.update(records, 1);
        // Joining first makes sure that the change has happened before the second update, however
        // the two threads were timed. That update has the same arguments as the first and must
        // find the change by itself.
        writer.join();
        columns.update(records, 1);
        EXPECT_EQ(columns.length(columns.rowOf(first.data())), float(round));
    }
}

// Rows holding one shared text share its folded units; each row still reads
// its own text when others change theirs and the pool is packed again.
TEST(TrackColumnsSorting, RowsOfOneSharedTextShareItsFoldedUnits)
{
    const QString shared = QStringLiteral("Shared Artist");
    QHash<QString, TrackPtr> records;
    QVector<TrackPtr> changing;
    for (int i = 0; i < 3000; ++i) {
        const TrackPtr t = TrackPtr::create(true);
        const QString path = QStringLiteral("/s/%1.mp3").arg(i);
        t->setValue(TrackField::absolutepath, path);
        // One row in three has its own text; the other 2,000 get copies of one QString, which
        // share its data. At one unit per character the 1,000 own texts need 10,628 units and the
        // shared one 13, which is below the bound of 12,000 used later. Separate copies of the
        // shared text would need 26,000 more.
        t->setValue(TrackField::artist, i % 3 ? shared : QStringLiteral("Artist %1").arg(i));
        records.insert(path, t);
        // Picks 500 rows that start with the shared text, so changing them must leave the other
        // 1,500 rows of that text as they are.
        if (i % 3 == 1 && changing.size() < 500)
            changing.append(t);
    }
    TrackColumns columns;
    columns.update(records, 1);
    // The fields are given as a bit mask, one bit for each TrackField number. It is set before the
    // artist's pool and order are read.
    columns.holdSortFields(quint64(1) << int(TrackField::artist));
    // Folds the text straight from the record. This is the expected value, independent of what the
    // pool holds.
    const auto foldedOf = [&](int row) {
        TrackColumns::SortPool units;
        TrackColumns::foldForSort(columns.track(row)->artist(), units);
        return units;
    };
    // Checks two things: the piece of the pool given by start and length is the row's own folded
    // text, and the row order never decreases. Equal texts may stand in any order. A failed ASSERT
    // leaves only this lambda, not the whole test.
    const auto expectEachRowReadsItsOwnText = [&](const char *when) {
        // Fetched again on each call, since an update may have packed the pool and moved the
        // texts.
        const auto pool = columns.sortPool(TrackField::artist);
        for (int row = 0; row < columns.size(); ++row) {
            const TrackColumns::SortText &text = columns.sortText(TrackField::artist, row);
            const TrackColumns::SortPool held(pool->begin() + text.start, pool->begin() + text.start + text.length);
            ASSERT_EQ(held, foldedOf(row)) << when << " row " << row;
        }
        const std::vector<int> &order = columns.rowsInOrderOf(TrackField::artist);
        for (size_t i = 1; i < order.size(); ++i)
            ASSERT_LE(foldedOf(order[i - 1]), foldedOf(order[i])) << when << " place " << i;
    };
    expectEachRowReadsItsOwnText("built");
    // The 2,000 rows of the shared artist hold its units once.
    EXPECT_LT(columns.sortPool(TrackField::artist)->size(), size_t(12000));
    // Enough longer texts to pack the pool again, twice.
    for (int round = 0; round < 3; ++round) {
        // arg() builds a new string for every row, so these equal texts do not share data as the
        // first ones did. At 34 characters each, 500 rows can bring up to 17,000 units per round.
        for (const TrackPtr &t : qAsConst(changing))
            t->setValue(TrackField::artist, QStringLiteral("A much longer artist name, round %1").arg(round));
        columns.update(records, 1);
        expectEachRowReadsItsOwnText("changed");
    }
}

} // namespace
} // namespace dj::dbase
