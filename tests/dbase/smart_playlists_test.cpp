/*
 * Checks how smart playlist rules judge tracks, first one rule against one track, then whole
 * playlists refreshed from the library's cache. The rule tests are tables: a row gives the rule,
 * the few track fields it looks at and the expected answer, and a trace names the row that fails.
 * The refresh tests create real files with cached records, set their fields, and read the track
 * list back after the refresh. Rules on keys also depend on an application-wide notation setting,
 * which their test changes and restores.
 */
#include "common/app_settings.h"
#include "tests/dbase/saving_fixture.h"

#include <QDate>

namespace dj::dbase {
namespace {

// These values are passed as plain integers in a SmartRule, so their order matters. Artist is 0
// and Energy is 8, which makes 9 the first unknown property.
enum Field { Artist, Bpm, Comments, DateAdded, Genre, Key, Rating, Year, Energy };
// Contains is 5, so the table below uses 6 as an unknown comparison.
enum Op { EqualTo, DifferentThan, LessThan, GreaterThan, InTheLast, Contains };

// The fields of a track that rules look at; empty texts stay unset.
struct TrackText
{
    // The empty defaults let a table row name just the field it needs, as in {.bpm = "128.9"}.
    const char *artist = "";
    const char *bpm = "";
    const char *comment = "";
    const char *genre = "";
    const char *key = "";
    const char *rating = "";
    const char *year = "";
    const char *energy = "";
};

// A record as loaded from a database: first seen only when a date is given.
TrackPtr makeTrack(const TrackText &text, const QDate &firstSeen = {})
{
    auto track = TrackPtr::create(true);
    const std::pair<TrackField, const char *> fields[] = {
        {TrackField::artist, text.artist}, {TrackField::bpm, text.bpm},       {TrackField::comment, text.comment},
        {TrackField::genre, text.genre},   {TrackField::key, text.key},       {TrackField::rating, text.rating},
        {TrackField::year, text.year},     {TrackField::energy, text.energy},
    };
    // An empty text is skipped instead of being set, so "no bpm counts as 90" runs on a track that
    // was never given a tempo.
    for (const auto &[field, value] : fields)
        if (*value)
            track->setValue(field, QString::fromUtf8(value));
    // An invalid date leaves first_seen unset, which is how the tables express a track never seen.
    // Noon keeps the time well away from either end of the day.
    if (firstSeen.isValid())
        track->setDate(TrackField::first_seen, QDateTime(firstSeen, QTime(12, 0)));
    return track;
}

class SmartRuleTest : public test::LibraryTest
{
protected:
    bool matches(int field, int op, const QVariant &value, const TrackPtr &track, int period = 0)
    {
        // The period comes third in SmartRule but last in this helper, where it defaults to 0
        // because rules on texts and numbers have no use for it.
        return library()->matchesSmartRule(SmartRule{field, op, period, value}, track);
    }
};

TEST_F(SmartRuleTest, TextAndNumberRules)
{
    struct Case
    {
        const char *what;
        int field;
        int op;
        QVariant value;
        TrackText track;
        bool expected;
    };
    // A track's tempo loses its decimals before it is compared: 128.9 equals 128, while 127.99
    // becomes 127 and does not. The rule's own value is not truncated. With "128.5", "fast" or
    // 120.5 the rule matches nothing, even where the plain comparison would hold, as 100 < 120.5
    // does; 120.0 is whole and is accepted. Genre compares letter case and artist does not.
    // Ordering comparisons on texts fail whatever the texts are here, and so does a comparison
    // that does not belong to the field, such as InTheLast on a tempo.
    const Case cases[] = {
        {"bpm truncated to 128", Bpm, EqualTo, QStringLiteral("128"), {.bpm = "128.9"}, true},
        {"bpm truncated to 127", Bpm, EqualTo, QStringLiteral("128"), {.bpm = "127.99"}, false},
        {"no bpm counts as 90", Bpm, EqualTo, QStringLiteral("90"), {}, true},
        {"bpm value with decimals", Bpm, EqualTo, QStringLiteral("128.5"), {.bpm = "128"}, false},
        {"bpm value a word", Bpm, DifferentThan, QStringLiteral("fast"), {.bpm = "128"}, false},
        {"bpm value empty", Bpm, LessThan, QString(), {.bpm = "128"}, false},
        {"bpm value a JSON number", Bpm, GreaterThan, QVariant(120.0), {.bpm = "121"}, true},
        {"bpm value a JSON fraction", Bpm, LessThan, QVariant(120.5), {.bpm = "100"}, false},
        {"bpm is in the last", Bpm, InTheLast, QStringLiteral("128"), {.bpm = "128"}, false},
        {"genre is case-sensitive", Genre, EqualTo, QStringLiteral("house"), {.genre = "House"}, false},
        {"genre equal", Genre, EqualTo, QStringLiteral("House"), {.genre = "House"}, true},
        {"genre differs by case", Genre, DifferentThan, QStringLiteral("house"), {.genre = "House"}, true},
        {"artist ignores case", Artist, EqualTo, QStringLiteral("daft punk"), {.artist = "Daft Punk"}, true},
        {"artist contains", Artist, Contains, QStringLiteral("PUNK"), {.artist = "Daft Punk"}, true},
        {"artist less than", Artist, LessThan, QStringLiteral("Z"), {.artist = "Daft Punk"}, false},
        {"empty value contained", Comments, Contains, QString(), {}, true},
        {"comment greater than", Comments, GreaterThan, QStringLiteral("a"), {.comment = "b"}, false},
        {"rating greater", Rating, GreaterThan, QStringLiteral("3"), {.rating = "4"}, true},
        {"rating not a number is 0", Rating, EqualTo, QStringLiteral("0"), {.rating = "high"}, true},
        {"year less", Year, LessThan, QStringLiteral("2000"), {.year = "1999"}, true},
        {"year negative value", Year, GreaterThan, QStringLiteral("-1"), {}, true},
        {"energy equal", Energy, EqualTo, QStringLiteral("5"), {.energy = "5"}, true},
        {"energy contains", Energy, Contains, QStringLiteral("5"), {.energy = "5"}, false},
        {"unknown property", 9, EqualTo, QStringLiteral("5"), {.energy = "5"}, false},
        {"unknown comparison", Genre, 6, QStringLiteral("House"), {.genre = "House"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matches(c.field, c.op, c.value, makeTrack(c.track)), c.expected);
    }
    // The same rule accepts an empty record in the table above, so the refusal here comes from the
    // null track alone.
    EXPECT_FALSE(matches(Comments, Contains, QString(), TrackPtr()));
}

// Converting a floating-point number that an int cannot hold is undefined behaviour in C++, so
// such tempos and rule values need a comparison that does not narrow them first.
TEST_F(SmartRuleTest, NumbersPastTheRangeOfAnIntStillCompare)
{
    const QDate today = QDate::currentDate();
    struct Case
    {
        const char *what;
        int field;
        int op;
        int period;
        const char *value;
        TrackText track;
        QDate firstSeen;
        bool expected;
    };
    // 2147483904 is 2^31 + 256, the next float after 2^31, and so lies just past the largest int.
    // In the date rows period 0 counts days and period 1 counts months. The largest int of either
    // reaches back beyond the year 1, so a track from that year still matches, while a negative
    // count does not match even a track seen today. Thirteen months make the count cross a year's
    // boundary: one day inside the span matches and one day outside does not.
    const Case cases[] = {
        {"huge bpm greater", Bpm, GreaterThan, 0, "200", {.bpm = "1e11"}, {}, true},
        {"huge bpm not less", Bpm, LessThan, 0, "200", {.bpm = "1e11"}, {}, false},
        {"largest float bpm greater", Bpm, GreaterThan, 0, "2147483647", {.bpm = "3e38"}, {}, true},
        {"bpm just past an int", Bpm, GreaterThan, 0, "2147483647", {.bpm = "2147483904"}, {}, true},
        {"huge value above a bpm", Bpm, LessThan, 0, "99999999999", {.bpm = "128"}, {}, true},
        {"huge value not equal", Bpm, EqualTo, 0, "99999999999", {.bpm = "128"}, {}, false},
        {"huge value above a rating", Rating, LessThan, 0, "99999999999", {.rating = "5"}, {}, true},
        {"huge negative value below a year", Year, GreaterThan, 0, "-99999999999", {.year = "1999"}, {}, true},
        {"value in exponent form", Bpm, GreaterThan, 0, "1e3", {.bpm = "128"}, {}, false},
        {"largest int of months", DateAdded, InTheLast, 1, "2147483647", {}, today.addYears(-1), true},
        {"largest int of months, long ago", DateAdded, InTheLast, 1, "2147483647", {}, QDate(1, 1, 1), true},
        {"smallest int of months", DateAdded, InTheLast, 1, "-2147483648", {}, today, false},
        {"largest int of days", DateAdded, InTheLast, 0, "2147483647", {}, QDate(1, 1, 1), true},
        {"months near the count", DateAdded, InTheLast, 1, "13", {}, today.addMonths(-13).addDays(1), true},
        {"months just past the count", DateAdded, InTheLast, 1, "13", {}, today.addMonths(-13).addDays(-1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(matches(c.field, c.op, value, makeTrack(c.track, c.firstSeen), c.period), c.expected);
    }
}

TEST_F(SmartRuleTest, KeyRulesUseTheActiveNotation)
{
    // This is a reference to the live setting, so assigning to it changes the notation for the
    // whole process.
    std::atomic<bool> &standard = app_settings::instance().tonality_standard_notation;
    // The old value is put back at the end, so that tests run later in this process see the
    // notation they started with. The checks in between are EXPECTs, which do not leave the
    // function when they fail, so the restoring line is still reached.
    const bool saved = standard;
    struct Case
    {
        const char *what;
        bool standard;
        int op;
        const char *value;
        const char *key;
        bool expected;
    };
    // The track holds its key as a number and the rule holds it as a name. Key 13 is "8m" in the
    // open notation and "a# min" in the standard one, and a name from the other notation does not
    // match. Letter case and a doubled blank make no difference. A missing key or the number 24
    // fails even DifferentThan, because there is no key to compare.
    const Case cases[] = {
        {"open key", false, EqualTo, "8m", "13", true},
        {"open key, upper case", false, EqualTo, "8M", "13", true},
        {"open key under standard notation", true, EqualTo, "8m", "13", false},
        {"standard name", true, EqualTo, "a# min", "13", true},
        {"standard name with two blanks", true, EqualTo, "A  Maj", "0", true},
        {"no key never matches", false, DifferentThan, "8m", "", false},
        {"key out of range", false, DifferentThan, "8m", "24", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The notation has to be set before the rule is evaluated: the same "8m" against key 13
        // matches under one setting and fails under the other.
        standard = c.standard;
        TrackText text;
        text.key = c.key;
        EXPECT_EQ(matches(Key, c.op, QString::fromUtf8(c.value), makeTrack(text)), c.expected);
    }
    standard = saved;
}

TEST_F(SmartRuleTest, DateAddedRules)
{
    // Rows are built relative to the current date, because InTheLast measures back from the day
    // the test runs.
    const QDate today = QDate::currentDate();
    struct Case
    {
        const char *what;
        int op;
        int period;
        QString value;
        QDate firstSeen;
        bool expected;
    };
    // A span of days includes its far end: with 7, a track seen 7 days ago matches and one seen 8
    // days ago does not. Dates are written day first, so 05/03/2021 is 5 March. A lone number
    // stands for today, and a date of two parts matches nothing here. A track never seen comes
    // before any date given, and it is accepted by a span of 0 days but not by one of 2 months.
    const Case cases[] = {
        {"seen today, last 7 days", InTheLast, 0, QStringLiteral("7"), today, true},
        {"seen 7 days ago, last 7 days", InTheLast, 0, QStringLiteral("7"), today.addDays(-7), true},
        {"seen 8 days ago, last 7 days", InTheLast, 0, QStringLiteral("7"), today.addDays(-8), false},
        // (A day later than two months back: at a month's end the exact date is not always one.)
        {"seen within 2 months, last 2 months", InTheLast, 1, QStringLiteral("2"), today.addMonths(-2).addDays(1),
         true},
        {"seen before 2 months, last 2 months", InTheLast, 1, QStringLiteral("2"), today.addMonths(-2).addDays(-1),
         false},
        {"never seen, last 0 days", InTheLast, 0, QStringLiteral("0"), QDate(), true},
        {"never seen, last 2 months", InTheLast, 1, QStringLiteral("2"), QDate(), false},
        {"equal to a date", EqualTo, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 5), true},
        {"not equal to a date", EqualTo, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 6), false},
        {"a lone number is today", EqualTo, 0, QStringLiteral("5"), today, true},
        {"two parts", EqualTo, 0, QStringLiteral("5/3"), QDate(2021, 3, 5), false},
        {"before a date", LessThan, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 4), true},
        {"never seen is before every date", LessThan, 0, QStringLiteral("05/03/2021"), QDate(), true},
        {"after a date", GreaterThan, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 6), true},
        {"different from a date", DifferentThan, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 5), false},
        {"contains", Contains, 0, QStringLiteral("05/03/2021"), QDate(2021, 3, 5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matches(DateAdded, c.op, c.value, makeTrack({}, c.firstSeen), c.period), c.expected);
    }
}

class SmartRefreshTest : public test::SavingTest
{
protected:
    // The record is already in the cache when its fields are set. The cache shares it through the
    // pointer, so a refresh sees these values and also later changes made through the returned
    // pointer.
    TrackPtr cachedTrack(const QString &name, const char *genre, const char *bpm)
    {
        const TrackPtr track = musicTrack(name);
        track->setValue(TrackField::genre, QString::fromUtf8(genre));
        track->setValue(TrackField::bpm, QString::fromUtf8(bpm));
        return track;
    }
    // A match of 0 accepts a track that meets one of the rules, and 1 asks for all of them. Each
    // call builds a new playlist, so only the library can carry anything over from one refresh to
    // the next.
    QStringList refreshed(int match, const QList<SmartRule> &rules, const QStringList &listed = {})
    {
        const auto playlist =
            PlaylistPtr::create(PlaylistRecord::SmartType, QStringLiteral("#"), QStringLiteral("Smart"), QString());
        playlist->setMatch(match);
        playlist->setRules(rules);
        // The listed tracks are set before the refresh, which takes them as its starting point and
        // replaces them with the result.
        playlist->setTracks(listed);
        db()->refreshPlaylist(playlist);
        return playlist->tracks();
    }
};

TEST_F(SmartRefreshTest, OneOrAllRulesSelectTheCachedTracks)
{
    const QString techno = cachedTrack(QStringLiteral("techno.mp3"), "Techno", "120")->absolutePath();
    const QString house = cachedTrack(QStringLiteral("house.flac"), "House", "140")->absolutePath();
    cachedTrack(QStringLiteral("ambient.wav"), "Ambient", "80");
    const QList<SmartRule> rules{{Genre, EqualTo, 0, QStringLiteral("Techno")},
                                 {Bpm, GreaterThan, 0, QStringLiteral("130")}};
    // Techno.mp3 passes by its genre and house.flac by its tempo, 140 > 130; ambient.wav fails
    // both. The result is sorted because the order in which cached tracks join is not part of this
    // check.
    QStringList one = refreshed(0, rules);
    one.sort();
    EXPECT_EQ(one, (QStringList{house, techno}));
    // No track meets both rules: the techno track has a tempo of 120 and the fast one is House.
    EXPECT_EQ(refreshed(1, rules), QStringList());
    EXPECT_EQ(refreshed(1, {rules[0]}), QStringList{techno});
    // Without rules nothing is selected in either mode, although "all of no rules" would logically
    // hold for any track.
    EXPECT_EQ(refreshed(1, {}), QStringList());
    EXPECT_EQ(refreshed(0, {}), QStringList());
}

TEST_F(SmartRefreshTest, ARefreshSeesTempoAndKeyChangedSinceTheRefreshBefore)
{
    const TrackPtr slow = cachedTrack(QStringLiteral("slow.mp3"), "House", "100");
    // The tempo "x" reads as 90, which keeps this track below the limit of 95 in the first
    // refresh.
    const TrackPtr fast = cachedTrack(QStringLiteral("fast.mp3"), "House", "x");
    fast->setValue(TrackField::key, QStringLiteral("3"));
    const SmartRule above{Bpm, GreaterThan, 0, QStringLiteral("95")};
    // An unreadable tempo counts as 90.
    EXPECT_EQ(refreshed(1, {above}), QStringList{slow->absolutePath()});
    // The two tracks swap sides of the limit between refreshes of the same library. Values
    // remembered from the first refresh would still select the slow track.
    fast->setValue(TrackField::bpm, QStringLiteral("128.9"));
    slow->setValue(TrackField::bpm, QStringLiteral("-5"));
    EXPECT_EQ(refreshed(1, {above}), QStringList{fast->absolutePath()});
    EXPECT_EQ(refreshed(1, {{Bpm, EqualTo, 0, QStringLiteral("128")}}), QStringList{fast->absolutePath()});
    // A track without a readable key never matches a key rule.
    const SmartRule notC{Key, DifferentThan, 0, QStringLiteral("C")};
    // Only the fast track has a key, 3, which is not C. The slow one has none and stays out.
    EXPECT_EQ(refreshed(1, {notC}), QStringList{fast->absolutePath()});
    fast->setValue(TrackField::key, QStringLiteral("x"));
    EXPECT_TRUE(refreshed(1, {notC}).isEmpty());
}

TEST_F(SmartRefreshTest, ListedTracksStayInFrontAndOnlyAcceptedCachedFilesJoin)
{
    const QString first = cachedTrack(QStringLiteral("a.mp3"), "Techno", "120")->absolutePath();
    const QString second = cachedTrack(QStringLiteral("b.mp3"), "Techno", "120")->absolutePath();
    const QString third = cachedTrack(QStringLiteral("c.mp3"), "Techno", "120")->absolutePath();
    // This file meets the rule and is cached, so its suffix is what keeps it out.
    const QString ignored = cachedTrack(QStringLiteral("notes.txt"), "Techno", "120")->absolutePath();
    // No file or cached record is ever made for this path, so listing it is not enough to keep it.
    const QString unknown = home().path(QStringLiteral("Music/gone.mp3"));
    const SmartRule techno{Genre, EqualTo, 0, QStringLiteral("Techno")};
    // Of the four listed paths the unknown one and the second mention of the third track are
    // dropped, leaving third and first in their listed order. The second track, found by the rule,
    // then joins behind them.
    const QStringList result = refreshed(1, {techno}, {third, unknown, first, third});
    // A fatal check, since reading result[2] from a shorter list would be out of bounds.
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result.mid(0, 2), (QStringList{third, first}));
    EXPECT_EQ(result[2], second);
    EXPECT_FALSE(result.contains(ignored));
}

} // namespace
} // namespace dj::dbase
