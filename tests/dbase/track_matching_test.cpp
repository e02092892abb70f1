/*
 * Checks how well one track follows another, as a score of up to 5 points for energy, 3 for tempo
 * and 2 for key. The first tests give the scoring function plain facts; later ones put records in
 * the fixture's library, or pass them as a list, and look at which paths come back, in what order
 * and when the scan stops. An answer maps a score to its paths, several under one score, so order
 * is compared after flattening. The last test holds the library's collection answer against a
 * plain scan of the same records while these change.
 */
#include "dbase/track_matching.h"
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace dj::dbase {
namespace {

struct Facts
{
    float bpm;
    int key;
    int energy;
};

// Sets the analysed mark, without which an unforced score is 0 whatever the tempo, key and energy
// are.
TrackRecord::MatchFacts analysedFacts(const Facts &f)
{
    TrackRecord::MatchFacts facts;
    facts.analysed = true;
    facts.bpm = f.bpm;
    facts.key = f.key;
    facts.energy = f.energy;
    return facts;
}

class TrackMatching : public test::LibraryTest
{
protected:
    // A track of the library with what an analysis leaves: tempo, key, energy, grid and waveform.
    TrackPtr analysed(const char *path, const char *bpm, const char *key, const char *energy)
    {
        // The path has to be set before the track goes into the cache, since it is also the cache
        // key. One beat and four bytes of waveform are enough to count as analysed: the scores
        // look at whether they are there, not at what they hold.
        const TrackPtr t = TrackPtr::create(true);
        t->setValue(TrackField::absolutepath, QLatin1String(path));
        t->setValue(TrackField::bpm, QLatin1String(bpm));
        t->setValue(TrackField::key, QLatin1String(key));
        t->setValue(TrackField::energy, QLatin1String(energy));
        t->setBeatGrid({0.5});
        t->setWaveform(QByteArray(4, 'w'));
        library()->addTrackToCache(t->absolutePath(), t);
        return t;
    }
    // The answer's paths in the order the assistant reads them: best score
    // first, the matcher's order within one score.
    static QStringList ranked(const QMap<int, QString> &scores)
    {
        // QMap returns the values of one key with the latest inserted first, so each group is
        // walked backwards to get the order in which the matcher added them. Scores outside 0 to
        // 10 would be dropped here.
        QStringList paths;
        for (int score = 10; score >= 0; --score) {
            const QStringList same = scores.values(score);
            for (auto it = same.crbegin(); it != same.crend(); ++it)
                paths.append(*it);
        }
        return paths;
    }
};

TEST(MatchScore, TempoCountsWithinItsRatiosAndNeverAtDoubleOrHalfTempo)
{
    // The term depends on the ratio to 128 in both directions. 160 is exactly 1.25 times the
    // reference and still earns 1, while 161 is past it and earns 0. Half and double tempo, 64 and
    // 256, earn nothing.
    const struct
    {
        float bpm;
        int tempoTerm;
    } cases[] = {{128, 3}, {131, 3}, {124.5f, 3}, {140, 2}, {116.5f, 2}, {160, 1}, {102.5f, 1},
                 {161, 0}, {64, 0},  {256, 0}};
    // Keys far apart and the energy left out: the score is 5 plus the tempo term.
    const TrackRecord::MatchFacts reference = analysedFacts({128, 0, 3});
    for (const auto &c : cases)
        EXPECT_EQ(matchScore(reference, 3, analysedFacts({c.bpm, 10, 3}), false, false), 5 + c.tempoTerm) << c.bpm;
}

TEST(MatchScore, KeysCountWhenEqualOrNeighboursByIndex)
{
    // Keys are compared as plain numbers: a difference of 1 earns one point. There is no wrap from
    // 23 back to 0, and -1, which a record without a key reads as, is treated like the others, so
    // -1 and 0 count as neighbours.
    const struct
    {
        int key, otherKey, keyTerm;
    } cases[] = {{5, 5, 2}, {5, 6, 1}, {6, 5, 1}, {11, 12, 1}, {0, 23, 0}, {0, 2, 0}, {-1, 0, 1}, {-1, -1, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(matchScore(analysedFacts({120, c.key, 3}), 3, analysedFacts({120, c.otherKey, 3}), false, true),
                  5 + 3 + c.keyTerm)
            << c.key << " " << c.otherKey;
}

TEST(MatchScore, EnergyCountsItsDistanceToTheTarget)
{
    // The term is 5 less the distance between target and candidate energy, for example 5 - |3 - 6|
    // = 2, and 0 at a distance of 5. The reference's own energy stays 3 throughout, so the row
    // with target 6 and energy 3 would give 5 instead of 2 if that were used. With useEnergy off
    // the full 5 points are given.
    const struct
    {
        int target, energy;
        bool useEnergy;
        int energyTerm;
    } cases[] = {{3, 3, true, 5},  {3, 6, true, 2},  {6, 3, true, 2},  {1, 5, true, 1},
                 {1, 6, true, 0},  {6, 1, true, 0},  {1, 6, false, 5}, {3, 0, true, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(matchScore(analysedFacts({120, 5, 3}), c.target, analysedFacts({120, 5, c.energy}), c.useEnergy,
                             false),
                  c.energyTerm + 3 + 2)
            << c.target << " " << c.energy;
}

TEST(MatchScore, UnanalysedTracksScoreNothingUnlessForcedAndThenNoEnergy)
{
    // Either side being unanalysed is enough for 0. Forcing brings tempo and key back, 3 + 2, but
    // the energy term stays 0 unless energy is switched off, when its 5 points are granted as
    // usual.
    const TrackRecord::MatchFacts reference = analysedFacts({120, 5, 3});
    TrackRecord::MatchFacts unanalysed = analysedFacts({120, 5, 3});
    unanalysed.analysed = false;
    EXPECT_EQ(matchScore(reference, 3, unanalysed, true, false), 0);
    EXPECT_EQ(matchScore(unanalysed, 3, reference, true, false), 0);
    EXPECT_EQ(matchScore(reference, 3, unanalysed, true, true), 0 + 3 + 2);
    EXPECT_EQ(matchScore(reference, 3, unanalysed, false, true), 5 + 3 + 2);
}

TEST_F(TrackMatching, RecordsScoreAsTheirTextsRead)
{
    // The same rules reached through records: energy 6 against target 3 gives 2, tempo 131 against
    // 128 gives 3, and keys 5 and 6 give 1. A null track scores 0 even when forced.
    const TrackPtr reference = analysed("/ref.mp3", "128", "5", "3");
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, analysed("/a.mp3", "131", "6", "6"), true, false), 2 + 3 + 1);
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, TrackPtr(), true, true), 0);
    // Without waveform and grid a track is not analysed.
    const TrackPtr bare = TrackPtr::create(true);
    bare->setValue(TrackField::bpm, QStringLiteral("128"));
    EXPECT_EQ(VPlaylistDatabase::matchScore(reference, 3, bare, true, false), 0);
}

TEST_F(TrackMatching, TheCurrentListRanksItsTracksBestFirstInTheirOrder)
{
    const TrackPtr reference = analysed("/ref.mp3", "128", "5", "3");
    const TrackList list{analysed("/six.mp3", "140", "6", "3"),    // 5 + 2 + 1 = 8
                         analysed("/ten-a.mp3", "128", "5", "3"),  // 10
                         reference,
                         analysed("/seven.mp3", "160", "5", "2"),  // 4 + 1 + 2 = 7
                         analysed("/ten-b.mp3", "129", "5", "3"),  // 10
                         analysed("/eight.mp3", "140", "6", "3")}; // 8
    // The fourth argument of getMatchingTracks chooses the source: 1 is the current list, 0 the
    // collection and 3 the related tracks passed in. An energy of -1 means the reference's own.
    // The reference is in the list itself and must not appear in the answer.
    library()->setCurrentTracks(list, 0);
    const QMap<int, QString> scores = library()->getMatchingTracks("/ref.mp3", -1, 5, 1, true, false, {});
    EXPECT_EQ(ranked(scores), (QStringList{"/ten-a.mp3", "/ten-b.mp3", "/six.mp3", "/eight.mp3", "/seven.mp3"}));
    EXPECT_EQ(scores.values(10), (QStringList{"/ten-b.mp3", "/ten-a.mp3"})) << "newest first among equal scores";
}

TEST_F(TrackMatching, TheEnergyTargetReplacesTheReferencesOwnEnergy)
{
    // The two candidates differ in energy alone. Against the reference's 3 the calm one scores 10
    // and the wild one 2 + 3 + 2 = 7; with target 6 the two scores change places.
    analysed("/ref.mp3", "128", "5", "3");
    analysed("/calm.mp3", "128", "5", "3");
    analysed("/wild.mp3", "128", "5", "6");
    EXPECT_EQ(ranked(library()->getMatchingTracks("/ref.mp3", -1, 5, 0, true, false, {})).first(), "/calm.mp3");
    EXPECT_EQ(ranked(library()->getMatchingTracks("/ref.mp3", 6, 5, 0, true, false, {})).first(), "/wild.mp3");
}

TEST_F(TrackMatching, SamplesUnkeyedUnanalysedAndPlayedTracksTakeNoPart)
{
    analysed("/ref.mp3", "128", "5", "3");
    analysed("/kept.mp3", "128", "5", "3");
    analysed("/sample.mp3", "128", "5", "3")->setSample(true);
    analysed("/played.mp3", "128", "5", "3")->setPlayedMark(true);
    // Lacking an analysis does not by itself keep a track out, but lacking a key does. This one
    // stays in the answer and the next, with a tempo and no key, is dropped.
    const TrackPtr keyed = TrackPtr::create(true); // not analysed, but its key is known
    keyed->setValue(TrackField::absolutepath, QStringLiteral("/keyed.mp3"));
    keyed->setValue(TrackField::key, QStringLiteral("5"));
    library()->addTrackToCache(keyed->absolutePath(), keyed);
    const TrackPtr unkeyed = TrackPtr::create(true);
    unkeyed->setValue(TrackField::absolutepath, QStringLiteral("/unkeyed.mp3"));
    unkeyed->setValue(TrackField::bpm, QStringLiteral("128"));
    library()->addTrackToCache(unkeyed->absolutePath(), unkeyed);

    // Only membership is compared, so the scores are discarded and the paths sorted. In the second
    // call, showing played tracks brings back the marked one but neither the sample nor the
    // unkeyed track.
    QStringList found = library()->getMatchingTracks("/ref.mp3", -1, 5, 0, true, false, {}).values();
    found.sort();
    EXPECT_EQ(found, (QStringList{"/kept.mp3", "/keyed.mp3"}));
    found = library()->getMatchingTracks("/ref.mp3", -1, 5, 0, true, true, {}).values();
    found.sort();
    EXPECT_EQ(found, (QStringList{"/kept.mp3", "/keyed.mp3", "/played.mp3"}));
}

TEST_F(TrackMatching, TheAutomixQueueLeavesOutTracksStartedAsOftenAsTheReference)
{
    // Under the SessionPlays rule a candidate is dropped when its count reaches the reference's,
    // here 1. The played mark is not consulted: the marked track has a count of 0 and stays.
    const TrackPtr reference = analysed("/ref.mp3", "128", "5", "3");
    reference->setSessionPlayCount(1);
    const TrackPtr never = analysed("/never.mp3", "128", "5", "3");
    const TrackPtr once = analysed("/once.mp3", "128", "5", "3");
    once->setSessionPlayCount(1);
    const TrackPtr marked = analysed("/marked.mp3", "128", "5", "3");
    marked->setPlayedMark(true);
    const QMap<int, QString> scores =
        scoreCandidates(reference, 3, {never, once, marked}, 5, PlayedRule::SessionPlays, true, false);
    EXPECT_EQ(ranked(scores), (QStringList{"/never.mp3", "/marked.mp3"}));
}

TEST_F(TrackMatching, EnoughPerfectMatchesEndTheScan)
{
    analysed("/ref.mp3", "128", "5", "3");
    // With a count of 2 the scan ends at the second score of 10, so the last track is never
    // reached. The poor match lies between the two perfect ones and is kept with 3 points, all
    // from energy: 5 - |3 - 1|.
    const TrackList list{analysed("/a.mp3", "128", "5", "3"), analysed("/weak.mp3", "200", "9", "1"),
                         analysed("/b.mp3", "128", "5", "3"), analysed("/c.mp3", "128", "5", "3")};
    library()->setCurrentTracks(list, 0);
    EXPECT_EQ(ranked(library()->getMatchingTracks("/ref.mp3", -1, 2, 1, true, false, {})),
              (QStringList{"/a.mp3", "/b.mp3", "/weak.mp3"}));
}

TEST_F(TrackMatching, AnUnknownReferenceFindsNothingAndRelatedTracksAreAskedFor)
{
    analysed("/a.mp3", "128", "5", "3");
    EXPECT_TRUE(library()->getMatchingTracks("/missing.mp3", -1, 5, 0, true, false, {}).isEmpty());
    QStringList asked;
    // A connection to a lambda without a context object is direct, so the list is already filled
    // when getMatchingTracks returns.
    QObject::connect(library(), &VPlaylistDatabase::getSCRelated, [&asked](const QString &id) { asked << id; });
    EXPECT_TRUE(library()->getMatchingTracks("SOUNDCLOUD://7", -1, 5, 3, true, false, {}).isEmpty());
    EXPECT_EQ(asked, QStringList{"SOUNDCLOUD://7"});
    // Once the reference is known and related tracks are handed in, they are scored at once and no
    // second request goes out.
    const TrackPtr reference = analysed("SOUNDCLOUD://7", "128", "5", "3");
    const TrackList related{analysed("SOUNDCLOUD://8", "128", "5", "3")};
    EXPECT_EQ(library()->getMatchingTracks("SOUNDCLOUD://7", -1, 5, 3, true, false, related).values(10),
              QStringList{"SOUNDCLOUD://8"});
    EXPECT_EQ(asked.size(), 1);
}

// The entire collection is scored from the library's table of facts: it gives
// what the plain scan of the cached records gives, before and after records
// change, and as tracks come and go.
TEST_F(TrackMatching, TheCollectionsTableAnswersAsThePlainScanOfItsRecords)
{
    // The fixed seed makes a failure repeatable. Taking remainders instead of using a standard
    // distribution keeps the sequence the same on each standard library.
    std::mt19937 random(77);
    const auto pick = [&random](std::initializer_list<const char *> texts) {
        return QLatin1String(texts.begin()[random() % texts.size()]);
    };
    // Gives a track a random mix of usable, zero and empty texts. A grid or waveform is only ever
    // added, in two of three cases, so a track varied again keeps the one it had.
    const auto vary = [&](const TrackPtr &track) {
        track->setValue(TrackField::bpm, pick({"128", "131", "140", "64", "0", "", "99.5", "160"}));
        track->setValue(TrackField::key, pick({"5", "6", "0", "23", "", "11"}));
        track->setValue(TrackField::energy, pick({"0", "1", "3", "5", "6"}));
        track->setPlayedMark(random() % 7 == 0);
        track->setSample(random() % 11 == 0);
        if (random() % 3)
            track->setBeatGrid({0.5});
        if (random() % 3)
            track->setWaveform(QByteArray(4, char('a' + random() % 20)));
    };
    TrackList tracks;
    for (int n = 0; n < 3000; ++n) {
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, QStringLiteral("/music/%1.mp3").arg(n));
        vary(track);
        library()->addTrackToCache(track->absolutePath(), track);
        tracks.append(track);
    }
    const TrackPtr reference = analysed("/ref.mp3", "128", "5", "3");
    const auto expectSameAnswers = [&](const char *when) {
        // The cached list is held in a variable so that both iterators belong to the same
        // container. The vector shares the records, so the plain scan sees their current state, in
        // the cache's order.
        const std::vector<TrackPtr> all = [this] {
            const TrackList cached = library()->allTracks();
            return std::vector<TrackPtr>(cached.cbegin(), cached.cend());
        }();
        const struct
        {
            int energy, count;
            bool useEnergy, showPlayed;
        } cases[] = {{-1, 0, true, false}, {6, 0, true, true}, {3, 0, false, false}, {-1, 4, true, false},
                     {1, 40, false, true}};
        for (const auto &c : cases) {
            const QMap<int, QString> fast =
                library()->getMatchingTracks("/ref.mp3", c.energy, c.count, 0, c.useEnergy, c.showPlayed, {});
            // Repeats the rule for a negative energy, because scoreCandidates takes the target as
            // given. Comparing the maps also compares the order within one score.
            const int energy = c.energy < 0 ? reference->energy() : c.energy;
            EXPECT_EQ(fast, scoreCandidates(reference, energy, all, c.count, PlayedRule::Marked, c.useEnergy,
                                            c.showPlayed))
                << when << ": energy " << c.energy << ", count " << c.count;
            // Two empty maps would be equal as well, so a least size is required.
            EXPECT_GT(fast.size(), c.count == 0 ? 1000 : 10) << when;
        }
    };
    expectSameAnswers("as loaded");
    for (int n = 0; n < 3000; n += 5)
        vary(tracks.at(n));
    expectSameAnswers("after changes");
    // Played marks change alone here: they do not set a record's modified flag, yet the table has
    // to notice them.
    for (int n = 0; n < 3000; n += 3)
        tracks.at(n)->setPlayedMark(!tracks.at(n)->playedMark());
    expectSameAnswers("after played marks changed");
    for (int n = 1; n < 3000; n += 9)
        library()->removeFromCache(tracks.at(n)->absolutePath());
    for (int n = 0; n < 50; ++n)
        analysed(qPrintable(QStringLiteral("/new/%1.mp3").arg(n)), "128", "5", "3");
    // Some of these tracks were just removed, number 28 for one, being both 1 + 3 * 9 and 2 + 2 *
    // 13. The test's own list keeps them alive, and changing them must not bring them back into an
    // answer.
    for (int n = 2; n < 3000; n += 13)
        vary(tracks.at(n));
    // The reference changes too, so facts of it kept from an earlier call would now give wrong
    // tempo terms.
    reference->setValue(TrackField::bpm, QStringLiteral("140"));
    expectSameAnswers("after tracks came and went");
}

} // namespace
} // namespace dj::dbase
