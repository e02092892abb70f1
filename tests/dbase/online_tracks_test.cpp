/*
 * Checks how tracks of online services become library records. buildOnlineTrack() hands back a
 * record without caching it, addOnlineTrack() caches and saves one, and trackFromQobuz() keeps its
 * records in a bounded table beside the cache. A record already cached under the locator wins over
 * both ways of building one. Most tests compare shared pointers, because the point is whether the
 * same record comes back, not just an equal one. Related tracks depend on order: the request made
 * by getMatchingTracks() comes before the results handed to storeRelatedTracks().
 */
#include "dbase/vplaylist_database.h"
#include "tests/dbase/library_fixture.h"
#include "tests/dbase/raw_database.h"

#include <QFile>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

// Supplies sample values for the services and a shortcut into the cache. Only the test that looks
// into the saved file calls openLibrary(); the others work on library() as the fixture gives it.
class OnlineTracks : public test::LibraryTest
{
protected:
    // The numbers have fractions where the text form matters: 124.5 must come out as "124.5" and
    // 320.0 as "320". No beat grid is set, yet the built track is expected to have one.
    static AudioMediaInfo media(const QString &path, const QString &title)
    {
        AudioMediaInfo info;
        info.path = path;
        info.title = title;
        info.artist = QStringLiteral("Artist");
        info.album = QStringLiteral("Album");
        info.genre = QStringLiteral("House");
        info.year = QStringLiteral("2021");
        info.comment = QStringLiteral("Label");
        info.bpm = 124.5f;
        info.duration = 200.25;
        info.bitrate = 320.0;
        info.sampleRate = 44100;
        info.keyResults.key = 7;
        info.coverPath = QStringLiteral("/covers/c.png");
        info.danceability = 1.3f;
        AudioCue cue;
        cue.number = 1;
        cue.position = 10.0;
        info.cues.insert(1, cue);
        return info;
    }
    // Duration and tempo are floats here, and the record writes them with six decimals, so 245.5
    // becomes "245.500000", unlike the "200.25" of a track built from media information.
    static QOBUZTrack qobuz(const QString &id, const QString &title)
    {
        QOBUZTrack value;
        value.setId(id);
        value.setTitle(title);
        value.setArtist(QStringLiteral("Qobuz artist"));
        value.setAlbum(QStringLiteral("Qobuz album"));
        value.setGenre(QStringLiteral("Jazz"));
        value.setDuration(245.5f);
        value.setBpm(98.0f);
        value.setLabel(QStringLiteral("Blue"));
        value.setDanceability(1.6f);
        return value;
    }
    // Puts a record straight into the cache and returns the same pointer, so a test can tell
    // whether a later call gives back this record or another.
    TrackPtr cached(const QString &locator, const QString &title)
    {
        const TrackPtr track = TrackPtr::create(true);
        track->setValue(TrackField::absolutepath, locator);
        track->setValue(TrackField::title, title);
        library()->addTrackToCache(locator, track);
        return track;
    }
};

TEST_F(OnlineTracks, BuildOnlineTrackFillsANewRecordAndLeavesACachedOneAlone)
{
    const QString locator = QStringLiteral("SOUNDCLOUD://321");
    const TrackPtr built = library()->buildOnlineTrack(locator, media(locator, QStringLiteral("Song")));
    ASSERT_TRUE(built);
    EXPECT_FALSE(library()->containsTrack(locator)); // the caller caches it
    const struct
    {
        TrackField field;
        const char *text;
    } fields[] = {{TrackField::drive, "ONLINE"},         {TrackField::filepath, "ONLINE"},
                  {TrackField::absolutepath, "SOUNDCLOUD://321"},
                  {TrackField::title, "Song"},           {TrackField::artist, "Artist"},
                  {TrackField::album, "Album"},          {TrackField::genre, "House"},
                  {TrackField::year, "2021"},            {TrackField::bpm, "124.5"},
                  {TrackField::length, "200.25"},        {TrackField::key, "7"},
                  {TrackField::samplerate, "44100"},     {TrackField::bitrate, "320"},
                  {TrackField::coverimage, "/covers/c.png"}, {TrackField::comment, "Label"},
                  {TrackField::energy, "4"}};
    // The field's number is printed on failure, as the loop would otherwise not tell which row
    // went wrong.
    for (const auto &f : fields)
        EXPECT_EQ(built->value(f.field), QLatin1String(f.text)) << int(f.field);
    EXPECT_TRUE(built->tagsRead);
    EXPECT_FALSE(built->isSample);
    // A built track still has to be inserted by a save, unlike a Qobuz record, which counts as
    // stored from the start.
    EXPECT_FALSE(built->isStoredInDatabase());
    EXPECT_TRUE(built->date(TrackField::filedate).isValid());
    EXPECT_TRUE(built->firstSeen().isValid());
    EXPECT_EQ(built->cues().keys(), QList<int>{1});
    EXPECT_FALSE(built->beatGrid().isEmpty());

    // Another media information for a cached locator changes nothing.
    const TrackPtr mine = cached(locator, QStringLiteral("Mine"));
    // The media information carries another title and a cue; the cached record must come back with
    // neither, which shows that it was not filled a second time.
    const TrackPtr again = library()->buildOnlineTrack(locator, media(locator, QStringLiteral("Other")));
    EXPECT_EQ(again, mine);
    EXPECT_EQ(mine->value(TrackField::title), QStringLiteral("Mine"));
    EXPECT_TRUE(mine->cues().isEmpty());

    // Without a title the locator names the track.
    const QString untitled = QStringLiteral("TIDAL://tracks/9");
    EXPECT_EQ(library()->buildOnlineTrack(untitled, media(untitled, QString()))->value(TrackField::title), untitled);
}

TEST_F(OnlineTracks, AStoreTrackEntersTheCacheAndIsSaved)
{
    // The library is opened because this test follows the record into the database file.
    openLibrary();
    BPTrackInfo info;
    info.title = QStringLiteral("Store song");
    info.artists = QStringLiteral("A, B");
    info.release = QStringLiteral("Release");
    info.genre = QStringLiteral("Techno");
    info.bpm = 130;
    info.key = 14;
    info.lengthMs = 245000; // four minutes and five seconds
    const QString locator = QStringLiteral("BEATPORT://77");
    library()->addOnlineTrack(locator, info);
    const TrackPtr track = library()->getTrack(locator);
    ASSERT_TRUE(track);
    // Milliseconds become whole seconds: 245000 / 1000 gives "245".
    EXPECT_EQ(track->value(TrackField::length), QStringLiteral("245"));
    EXPECT_EQ(track->value(TrackField::title), QStringLiteral("Store song"));
    EXPECT_EQ(track->value(TrackField::artist), QStringLiteral("A, B"));
    EXPECT_EQ(track->value(TrackField::album), QStringLiteral("Release"));
    EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("130"));
    EXPECT_EQ(track->value(TrackField::key), QStringLiteral("14"));

    // The file is read through a connection of its own after the shutdown, so the row must come
    // from the save and not from the cache.
    shutdownLibrary();
    test::RawDatabase raw(mainFile());
    EXPECT_EQ(raw.value(QStringLiteral("SELECT title FROM tracks WHERE absolutepath = 'BEATPORT://77'")).toString(),
              QStringLiteral("Store song"));
}

TEST_F(OnlineTracks, AQobuzRowKeepsItsRecordUntilADeckCachesTheTrack)
{
    const TrackPtr first = library()->trackFromQobuz(qobuz(QStringLiteral("555"), QStringLiteral("Row")));
    ASSERT_TRUE(first);
    // The second value has the same id and another title. The first record is returned as it is,
    // and the table below still expects the title "Row".
    EXPECT_EQ(library()->trackFromQobuz(qobuz(QStringLiteral("555"), QStringLiteral("Changed"))), first);
    EXPECT_FALSE(library()->containsTrack(QStringLiteral("QOBUZ~555")));
    EXPECT_TRUE(first->isStoredInDatabase()); // a later save only updates
    const struct
    {
        TrackField field;
        QString text;
    } fields[] = {{TrackField::absolutepath, QStringLiteral("QOBUZ~555")},
                  {TrackField::drive, QStringLiteral("ONLINE")},
                  {TrackField::filename, QStringLiteral("QOBUZ_FILE")},
                  {TrackField::filetype, QStringLiteral("QOBUZ")},
                  {TrackField::trackicon, QStringLiteral("6")},
                  {TrackField::title, QStringLiteral("Row")},
                  {TrackField::length, QStringLiteral("245.500000")},
                  {TrackField::bpm, QStringLiteral("98.000000")},
                  {TrackField::comment, QStringLiteral("Blue")},
                  {TrackField::coverimage, coverCacheFolder() + QStringLiteral("COVER_QOBUZ~555.png")},
                  {TrackField::energy, QStringLiteral("5")}};
    for (const auto &f : fields)
        EXPECT_EQ(first->value(f.field), f.text) << int(f.field);

    // A cached record takes over from the one in the table: the next call returns it and drops the
    // table's entry, leaving the table empty. The pointer in first stays valid, since it shares
    // the record.
    const TrackPtr deck = cached(QStringLiteral("QOBUZ~555"), QStringLiteral("Deck"));
    EXPECT_EQ(library()->trackFromQobuz(qobuz(QStringLiteral("555"), QStringLiteral("Row"))), deck);
    EXPECT_EQ(library()->qobuzTableSize(), 0);
}

TEST_F(OnlineTracks, TheQobuzTableLetsGoOfItsOldestRecords)
{
    const TrackPtr oldest = library()->trackFromQobuz(qobuz(QStringLiteral("0"), QStringLiteral("Oldest")));
    // Starting at 1 fills the table exactly to its limit, as id 0 is already in it.
    for (int n = 1; n < VPlaylistDatabase::kQobuzTableLimit; ++n)
        library()->trackFromQobuz(qobuz(QString::number(n), QString()));
    EXPECT_EQ(library()->qobuzTableSize(), VPlaylistDatabase::kQobuzTableLimit);
    // At the limit nothing has been dropped yet. Being asked for does not make a record newer
    // either: "new" below still pushes out id 0.
    EXPECT_EQ(library()->trackFromQobuz(qobuz(QStringLiteral("0"), QString())), oldest);
    library()->trackFromQobuz(qobuz(QStringLiteral("new"), QString()));
    EXPECT_EQ(library()->qobuzTableSize(), VPlaylistDatabase::kQobuzTableLimit);
    // This call builds a fresh record for id 0. The variable oldest keeps the first one alive, so
    // the new record cannot get the same address and the comparison is sound.
    EXPECT_NE(library()->trackFromQobuz(qobuz(QStringLiteral("0"), QString())), oldest);
}

TEST_F(OnlineTracks, AQobuzRecordGivesItsValueBackWithTheStoredCover)
{
    const TrackPtr track = library()->trackFromQobuz(qobuz(QStringLiteral("8080"), QStringLiteral("Back")));
    QOBUZTrack value = library()->qobuzTrackFromTrack(track);
    EXPECT_EQ(value.id(), QStringLiteral("8080"));
    EXPECT_EQ(value.title(), QStringLiteral("Back"));
    EXPECT_EQ(value.artist(), QStringLiteral("Qobuz artist"));
    EXPECT_EQ(value.album(), QStringLiteral("Qobuz album"));
    EXPECT_EQ(value.genre(), QStringLiteral("Jazz"));
    EXPECT_FLOAT_EQ(value.duration(), 245.5f);
    EXPECT_FLOAT_EQ(value.bpm(), 98.0f);
    // The exact 1.6 comes back, although the energy field holds just the level 5.
    EXPECT_FLOAT_EQ(value.danceability(), 1.6f);
    // The label is not given back, although the record keeps it as its comment.
    EXPECT_TRUE(value.label().isEmpty());
    EXPECT_TRUE(value.cover().isNull());

    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::red);
    // The value taken before had no cover because no file existed at this path. The call below
    // looks again and finds the picture.
    ASSERT_TRUE(cover.save(qobuzCoverPath(QStringLiteral("8080")), "PNG"));
    value = library()->qobuzTrackFromTrack(track);
    EXPECT_EQ(value.cover().size(), QSize(8, 8));
}

TEST_F(OnlineTracks, RelatedTracksAreFiledAndScoredForTheLastRequest)
{
    QVector<QMap<int, QString>> matched;
    QObject::connect(library(), &VPlaylistDatabase::setRelatedMatchList,
                     [&matched](const QMap<int, QString> &scores) { matched.append(scores); });
    // An empty result without a request before it must not send a score list.
    library()->storeRelatedTracks({});
    EXPECT_TRUE(matched.isEmpty());

    const TrackPtr reference = cached(QStringLiteral("SOUNDCLOUD://1"), QStringLiteral("Reference"));
    reference->setValue(TrackField::bpm, QStringLiteral("128"));
    reference->setValue(TrackField::key, QStringLiteral("5"));
    reference->setValue(TrackField::energy, QStringLiteral("3"));
    const TrackPtr freeCached = cached(QStringLiteral("SOUNDCLOUD://free/2"), QStringLiteral("Free"));
    // Sets what the received tracks are scored against. Key 5 and energy 3 are the reference's own
    // values.
    library()->getMatchingTracks(QStringLiteral("SOUNDCLOUD://1"), -1, 5, 3, false, true, {});

    // Analysed as the matching needs them.
    const auto received = [](const char *locator) {
        const TrackPtr t = TrackPtr::create(false);
        t->setValue(TrackField::absolutepath, QLatin1String(locator));
        t->setValue(TrackField::bpm, QStringLiteral("128"));
        t->setValue(TrackField::key, QStringLiteral("5"));
        t->setValue(TrackField::energy, QStringLiteral("3"));
        t->setBeatGrid({0.5});
        t->setWaveform(QByteArray(4, 'w'));
        return t;
    };
    const TrackPtr paid = received("SOUNDCLOUD://2");
    const TrackPtr fresh = received("SOUNDCLOUD://3");
    library()->storeRelatedTracks({paid, fresh});

    // The free form of track 2 is cached already, so the received one is not filed beside it,
    // while track 3 has no counterpart and enters the cache. Both still appear among the matches.
    EXPECT_FALSE(library()->containsTrack(QStringLiteral("SOUNDCLOUD://2")));
    EXPECT_EQ(library()->getTrack(QStringLiteral("SOUNDCLOUD://free/2")), freeCached);
    EXPECT_EQ(library()->getTrack(QStringLiteral("SOUNDCLOUD://3")), fresh);
    ASSERT_EQ(matched.size(), 1);
    // The locators are the values of the map, not its keys.
    const QStringList paths = matched.at(0).values();
    EXPECT_TRUE(paths.contains(QStringLiteral("SOUNDCLOUD://3")));
    EXPECT_TRUE(paths.contains(QStringLiteral("SOUNDCLOUD://2")));
}

TEST(QobuzTrackValue, EnergyLevelsAndCopies)
{
    QOBUZTrack value;
    EXPECT_TRUE(value.cover().isNull());
    EXPECT_EQ(value.energyLevel(), 0);
    EXPECT_EQ(value.formatId(), 0);
    // The steps include their lower bound, so 0.95 gives 1 and 1.0 gives 2. High values stay at 6,
    // a negative one gives 1, and exactly zero gives 0, as for a value that was never set.
    const struct
    {
        float danceability;
        int level;
    } levels[] = {{0.95f, 1}, {1.0f, 2}, {1.7859912f, 6}, {5.0f, 6}, {-0.5f, 1}, {0.0f, 0}};
    for (const auto &l : levels) {
        value.setDanceability(l.danceability);
        EXPECT_EQ(value.energyLevel(), l.level) << l.danceability;
    }

    // Declared before source, so it is destroyed after it. In the other order the parent would
    // delete a child that lives on the stack.
    QObject parent;
    QOBUZTrack source;
    source.setParent(&parent);
    source.setObjectName(QStringLiteral("named"));
    source.fromLibrary = true;
    source.setId(QStringLiteral("42"));
    source.setFormatId(27);
    // The track's own data is copied, but the parent and the object name belong to the one QObject
    // and stay behind.
    const QOBUZTrack copy(source);
    EXPECT_TRUE(copy.fromLibrary);
    EXPECT_EQ(copy.id(), QStringLiteral("42"));
    EXPECT_EQ(copy.formatId(), 27);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_TRUE(copy.objectName().isEmpty());
    // Declared and assigned in two steps, since an initialisation with = would run the copy
    // constructor again and not the assignment.
    QOBUZTrack assigned;
    assigned = source;
    EXPECT_TRUE(assigned.fromLibrary);
    EXPECT_EQ(assigned.parent(), nullptr);
}

} // namespace
} // namespace dj::dbase
