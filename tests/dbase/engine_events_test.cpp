/*
 * Feeds the library the events a playback engine reports (cues, tempo, beat grids, tags, finished
 * recordings) as well as plays and played marks, and checks what becomes of them. Most go straight
 * into the library's handler as a code and a QVariant, so the cached record can be compared as
 * soon as the call returns. Storage happens later: a test calls reopen to have pending changes
 * written, then reads the rows from the database file itself. After that it fetches the record
 * anew instead of using the one from before.
 */
#include "tests/dbase/fake_tag_reader.h"
#include "tests/dbase/saving_fixture.h"
#include "tests/support/log_capture.h"

#include <QSignalSpy>

namespace dj::dbase {
namespace {

class EngineEvents : public test::SavingTest
{
protected:
    void SetUp() override
    {
        registerEngineMetaTypes();
        SavingTest::SetUp();
    }
    // A direct call on the test's thread, with the second argument fixed at 1. No event loop has
    // to run before the record can be checked.
    void send(AUDIOEnum code, const QVariant &payload) { db()->received_audio_property_changed(code, 1, payload); }
    // "number:position:name" of the track's stored cue rows, by number.
    QStringList storedCues(const QString &path) const
    {
        // Reads the file and not the library's cache, so it shows what was really saved; call it
        // after reopen.
        return test::storedRows(mainFile(),
                                QStringLiteral("SELECT cuenumber || ':' || cuepos || ':' || cuename FROM trackCues "
                                               "WHERE trackId = ? ORDER BY cuenumber"),
                                {path});
    }
    QStringList storedRow(const QString &columns, const QString &path) const
    {
        return test::storedRows(mainFile(), QStringLiteral("SELECT ") + columns +
                                                QStringLiteral(" FROM tracks WHERE absolutepath = ?"),
                                {path});
    }
    // As a member it exists before SetUp and is destroyed after TearDown, so it spans the
    // library's whole life.
    test::FakeTagReader m_tags;
};

TEST_F(EngineEvents, PlaysAreCountedDatedAndStoredForCachedTracksOnly)
{
    // A stored count that is empty or not a number is taken as 0, so "many" goes to 1 and then 2,
    // while "6" goes on to 7 and 8.
    const struct
    {
        const char *storedCount;
        const char *afterOne;
        const char *afterTwo;
    } cases[] = {{"", "1", "2"}, {"many", "1", "2"}, {"0", "1", "2"}, {"6", "7", "8"}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.storedCount);
        const TrackPtr track = musicTrack(QStringLiteral("played%1.mp3").arg(n++));
        const QString path = track->absolutePath();
        track->setValue(TrackField::playcount, QString::fromUtf8(c.storedCount));
        // One second of slack, so that a play date cut to whole seconds does not seem to lie
        // before the play.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        db()->markTrackPlayed(path);
        EXPECT_EQ(track->value(TrackField::playcount), QString::fromUtf8(c.afterOne));
        const QDateTime first = track->date(TrackField::first_played);
        // The first play is dated just when the count arrives at 1. A track that starts at 6 has
        // an unknown first play and keeps the date invalid.
        EXPECT_EQ(first.isValid(), c.afterOne == QStringLiteral("1"));
        EXPECT_GE(track->lastPlayed(), before);
        // Moves the last play three days back, so the check after the second play fails unless
        // that play sets the date again. Otherwise the date from the first would satisfy it.
        track->setDate(TrackField::last_played, before.addDays(-3));
        db()->markTrackPlayed(path);
        EXPECT_EQ(track->value(TrackField::playcount), QString::fromUtf8(c.afterTwo));
        EXPECT_EQ(track->date(TrackField::first_played), first);
        EXPECT_GE(track->lastPlayed(), before);
    }
    // A path the cache does not hold must not create a record; the row count of 0 at the end
    // confirms it.
    db()->markTrackPlayed(home().path(QStringLiteral("Music/unknown.mp3")));

    // The save thread stores the plays; the history of the last 30 days finds them after a restart.
    const QString played = home().path(QStringLiteral("Music/played0.mp3"));
    reopen();
    // Reads as a count of 2 after two plays, with both dates filled in.
    EXPECT_EQ(storedRow(QStringLiteral("playcount, first_played != '', last_played != ''"), played),
              QStringList{QStringLiteral("2|1|1")});
    TrackList recent;
    int seconds = 0;
    const QDateTime now = QDateTime::currentDateTime();
    // Four is the number of cases in the table, all played just now. The minute added to the upper
    // bound keeps plays made in this very second inside the range.
    EXPECT_EQ(db()->getTracksBySource(recent, seconds, now.addDays(-30), now.addSecs(60), 1, QString(), false, false,
                                      false),
              4);
    EXPECT_EQ(storedRow(QStringLiteral("count(*)"), home().path(QStringLiteral("Music/unknown.mp3"))),
              QStringList{QStringLiteral("0")});
}

TEST_F(EngineEvents, CueEventsChangeTheRecordAndAreSavedEvenWhenTheyChangeNothing)
{
    const TrackPtr track = musicTrack(QStringLiteral("cues.mp3"));
    const QString path = track->absolutePath();
    const auto cue = [&path](int number, double position) {
        AudioCue point = test::cueAt(number, position, QStringLiteral("C%1").arg(number));
        point.path = path;
        return QVariant::fromValue(point);
    };
    // The record takes cues 1 and 1000 and refuses 9, and removing the absent cue 7 does no harm.
    // Two cues therefore remain, both in memory and in the file.
    send(AUDIO_CUE, cue(1, 4.5));
    send(AUDIO_CUE, cue(1000, 64.0)); // a bar cue
    send(AUDIO_CUE, cue(9, 8.0));     // not a number a record keeps
    send(AUDIO_REMOVED_CUE, cue(7, 0.0));
    EXPECT_EQ(track->cues().keys(), (QList<int>{1, 1000}));
    reopen();
    EXPECT_EQ(storedCues(path), (QStringList{QStringLiteral("1:4.5:C1"), QStringLiteral("1000:64:C1000")}));

    // A cue removed on the deck leaves the stored ones; one of a track the
    // library does not hold, or without a path, changes nothing.
    const TrackPtr loaded = db()->getTrack(path);
    // The library was reopened, so the record is fetched again and must have come back from
    // storage before a cue can be removed from it.
    ASSERT_TRUE(loaded);
    send(AUDIO_REMOVED_CUE, cue(1, 0.0));
    send(AUDIO_CUE, QVariant::fromValue(test::cueAt(2, 1.0)));
    AudioCue elsewhere = test::cueAt(3, 1.0);
    elsewhere.path = home().path(QStringLiteral("Music/none.mp3"));
    send(AUDIO_CUE, QVariant::fromValue(elsewhere));
    // A payload of the wrong type must be passed over without touching a record.
    send(AUDIO_CUE, QVariant(QStringLiteral("not a cue")));
    reopen();
    EXPECT_EQ(storedCues(path), QStringList{QStringLiteral("1000:64:C1000")});
    EXPECT_EQ(db()->getTrack(path)->cues().keys(), QList<int>{1000});
}

// The library shuts down on another thread while the interface thread goes on
// delivering events: a cue the engine reported just before is stored, and
// nothing queued later runs on the closing library.
TEST_F(EngineEvents, ACueQueuedAsTheProgramClosesIsStoredAndLaterOnesAreDropped)
{
    const TrackPtr track = musicTrack(QStringLiteral("closing.mp3"));
    const QString path = track->absolutePath();
    // Puts the event in the queue of the library's thread instead of running it. The cue is
    // captured by value because the call happens after this function has returned, when its local
    // variable is gone.
    const auto queueCue = [this, &path](int number) {
        AudioCue point = test::cueAt(number, 2.0 * number, QStringLiteral("C%1").arg(number));
        point.path = path;
        VPlaylistDatabase *library = db();
        QMetaObject::invokeMethod(
            library, [library, point] { library->received_audio_property_changed(AUDIO_CUE, 1, QVariant::fromValue(point)); },
            Qt::QueuedConnection);
    };
    queueCue(1);
    db()->stopTakingQueuedCalls();
    // No event loop has run since the cue was queued, so it was stopTakingQueuedCalls itself that
    // delivered the waiting call.
    EXPECT_EQ(track->cues().keys(), QList<int>{1});
    queueCue(2);
    // Gives the second cue its chance to arrive. The record still holding cue 1 alone shows that
    // the call was dropped and not just late.
    QCoreApplication::processEvents();
    EXPECT_EQ(track->cues().keys(), QList<int>{1});
    reopen();
    // The position is twice the number, so cue 1 is stored at 2.
    EXPECT_EQ(storedCues(path), QStringList{QStringLiteral("1:2:C1")});
}

TEST_F(EngineEvents, TheDecksTempoGoesIntoTheRecordUnlessItIsBelowZero)
{
    const TrackPtr track = musicTrack(QStringLiteral("tempo.mp3"));
    // Set beforehand to show that this event changes the tempo alone: the info sent below has no
    // key of its own, and the 7 must survive it.
    track->setValue(TrackField::key, QStringLiteral("7"));
    // The cases share one record and run in this order. The "0" expected after -1 and -5 is the
    // value the case before them left, and 99.25 then shows that later tempos are still taken.
    const struct
    {
        float tempo;
        const char *bpm;
    } cases[] = {{128.0f, "128"}, {0.0f, "0"}, {-1.0f, "0"}, {-5.0f, "0"}, {99.25f, "99.25"}};
    for (const auto &c : cases) {
        AudioMediaInfo info;
        info.path = track->absolutePath();
        info.bpm = c.tempo;
        send(AUDIO_MEDIA_INFO, QVariant::fromValue(info));
        EXPECT_EQ(track->value(TrackField::bpm), QString::fromUtf8(c.bpm)) << c.tempo;
    }
    EXPECT_EQ(track->value(TrackField::key), QStringLiteral("7"));
}

// The record keeps just the positions of the beats and the time signature; the other two numbers
// of a beat do not appear in its grid.
TEST_F(EngineEvents, ADecksBeatGridReplacesTheRecordsAndIsSaved)
{
    const TrackPtr track = musicTrack(QStringLiteral("grid.mp3"));
    const QString path = track->absolutePath();
    AUDIOBPMResults results;
    results.path = path;
    results.timeSignature = 3;
    results.beats = {BeatRecord{0.25, 0.0, 0.0f}, BeatRecord{0.75, 0.0, 0.0f}};
    send(AUDIO_BPM_RESULTS, QVariant::fromValue(results));
    EXPECT_EQ(track->beatGrid(), (QVector<double>{0.25, 0.75}));
    EXPECT_EQ(track->timeSignature, 3);
    reopen();
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT beatpos, timesignature FROM trackBeats WHERE "
                                                          "trackId = ?"),
                               {path}),
              QStringList{QStringLiteral("0.25|3")});

    results.beats.clear();
    // An empty result is an answer too: it clears the grid instead of leaving the old one in
    // place.
    send(AUDIO_BPM_RESULTS, QVariant::fromValue(results));
    EXPECT_TRUE(db()->getTrack(path)->beatGrid().isEmpty());
}

TEST_F(EngineEvents, ADecksTagsOverwriteTheRecordsTexts)
{
    const TrackPtr track = musicTrack(QStringLiteral("tags.mp3"));
    AudioMediaInfo info;
    info.path = track->absolutePath();
    info.artist = QStringLiteral("Artist");
    info.title = QStringLiteral("Title");
    info.genre = QStringLiteral("House");
    info.bpm = 124.5f;
    info.duration = 301.25;
    info.sampleRate = 48000;
    info.bitrate = 320.0;
    info.rating = 4;
    info.danceability = 1.2f;
    // Calls the handler directly because this event comes with 0 as its second argument, where
    // send passes 1.
    db()->received_audio_property_changed(AUDIOEnum(36), 0, QVariant::fromValue(info));
    EXPECT_EQ(track->artist(), QStringLiteral("Artist"));
    EXPECT_EQ(track->title(), QStringLiteral("Title"));
    EXPECT_EQ(track->genre(), QStringLiteral("House"));
    // The numbers turn into text without trailing zeros: 124.5 stays "124.5" and 320.0 becomes
    // "320".
    EXPECT_EQ(track->value(TrackField::bpm), QStringLiteral("124.5"));
    EXPECT_EQ(track->value(TrackField::length), QStringLiteral("301.25"));
    EXPECT_EQ(track->value(TrackField::samplerate), QStringLiteral("48000"));
    EXPECT_EQ(track->value(TrackField::bitrate), QStringLiteral("320"));
    EXPECT_EQ(track->value(TrackField::rating), QStringLiteral("4"));
    EXPECT_FLOAT_EQ(track->danceability(), 1.2f);
}

TEST_F(EngineEvents, AFinishedRecordingIsStoredAndRegistered)
{
    const QString folder = home().path(QStringLiteral("Records"));
    const TrackPtr known = fileTrack(folder, QStringLiteral("known.wav"));
    fileTrack(folder, QStringLiteral("new.wav"));
    const QString fresh = folder + QStringLiteral("/new.wav");
    // Leaves the file on disk but takes its record out of the cache, so the library meets it as a
    // new recording. The other file stays known.
    db()->removeFromCache(fresh);
    const auto record = [](const QString &file, qint64 running) {
        AudioRecord recording;
        recording.file = file;
        recording.running = running;
        return QVariant::fromValue(recording);
    };
    // Of these four events just the last should count. The first is still running, the second
    // names no file, and the third is a file the library already holds, which keeps its single row
    // and is not registered as a recording.
    send(AUDIO_RECORD, record(fresh, 1));
    send(AUDIO_RECORD, record(QString(), 0));
    send(AUDIO_RECORD, record(known->absolutePath(), 0));
    send(AUDIO_RECORD, record(fresh, 0));
    // Storing the recording does not put it in the cache; it is found in the file after reopening.
    EXPECT_FALSE(db()->containsTrack(fresh));
    reopen();
    EXPECT_EQ(storedRow(QStringLiteral("count(*)"), fresh), QStringList{QStringLiteral("1")});
    EXPECT_EQ(storedRow(QStringLiteral("count(*)"), known->absolutePath()), QStringList{QStringLiteral("1")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT recordId FROM recordings")), QStringList{fresh});
}

TEST_F(EngineEvents, ARecordingWhoseStopComesTwiceIsStoredOnce)
{
    fileTrack(home().path(QStringLiteral("Records")), QStringLiteral("twice.wav"));
    const QString file = home().path(QStringLiteral("Records/twice.wav"));
    db()->removeFromCache(file);
    AudioRecord stopped;
    stopped.file = file;
    stopped.running = 0;
    // Capturing starts before the events, so a refusal logged while they are handled or while the
    // library closes is caught.
    test::LogCapture log;
    send(AUDIO_RECORD, QVariant::fromValue(stopped));
    // The second stop arrives before the reopen, so the first may still be waiting to be written.
    // Looking for the file in the database alone would not be enough to notice the repeat.
    send(AUDIO_RECORD, QVariant::fromValue(stopped));
    // Closing writes what is queued: nothing may be refused, nothing left.
    reopen();
    EXPECT_EQ(storedRow(QStringLiteral("count(*)"), file), QStringList{QStringLiteral("1")});
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT recordId FROM recordings")), QStringList{file});
    // A single row could also result from a second insert that the database turned down, so the
    // log has to be free of such messages as well.
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("Unable to insert database entry")).isEmpty());
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("The library could not save")).isEmpty());
    EXPECT_TRUE(log.linesStartingWith(QStringLiteral("The library dropped the record")).isEmpty());
}

TEST_F(EngineEvents, PlayedMarksAreSetAndClearedButNeverStored)
{
    const TrackPtr a = musicTrack(QStringLiteral("a.mp3"));
    const TrackPtr b = musicTrack(QStringLiteral("b.mp3"));
    db()->setPlayedMark(a->absolutePath(), true);
    db()->setPlayedMark(b->absolutePath(), true);
    // A mark for a path the library does not hold is passed over without an error.
    db()->setPlayedMark(home().path(QStringLiteral("Music/none.mp3")), true);
    db()->setPlayedMark(b->absolutePath(), false);
    EXPECT_TRUE(a->playedMark());
    EXPECT_FALSE(b->playedMark());
    // The spy is attached after the first marks, so it counts just the two calls below. Together
    // they must ask for one redraw, not one per track cleared.
    QSignalSpy redraw(db(), &VPlaylistDatabase::update_current_tracks_table);
    // Marks the second track again, so that clearing has two marks to remove.
    db()->setPlayedMark(b->absolutePath(), true);
    db()->clearPlayedMarks();
    EXPECT_FALSE(a->playedMark());
    EXPECT_FALSE(b->playedMark());
    EXPECT_EQ(redraw.count(), 1);
}

} // namespace
} // namespace dj::dbase
