#include "tests/dbase/fake_analysis_thread.h"
#include "tests/dbase/saving_fixture.h"
#include "tests/support/wait_for.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dj::dbase {
namespace {

using test::FakeAnalysisThread;

// The WAV acid-chunk reader the tests register: it answers `tempo` and notes the paths it read.
struct AcidReader
{
    // The reader is registered by its address with no object beside it, so its answer and its log
    // have to be static. They outlive a test, which is why SetUp resets both.
    static float tempo;
    static QStringList read;
    static float answer(const QString &path)
    {
        read.append(path);
        return tempo;
    }
};
float AcidReader::tempo = 0.0f;
QStringList AcidReader::read;

class DeckTrackInfo : public test::SavingTest
{
protected:
    // The fake thread and the reader go in before the base fixture's SetUp, so whatever that
    // starts already meets them. TearDown runs in the opposite order for the same reason.
    void SetUp() override
    {
        FakeAnalysisThread::install();
        AcidReader::tempo = 0.0f;
        AcidReader::read.clear();
        VPlaylistDatabase::setWavTempoReader(&AcidReader::answer);
        test::SavingTest::SetUp();
    }
    // The base fixture ends first, while the reader and the fake thread still stand; taking them
    // away earlier would expose a running library to the change.
    void TearDown() override
    {
        test::SavingTest::TearDown();
        VPlaylistDatabase::setWavTempoReader(nullptr);
        FakeAnalysisThread::uninstall();
    }

    // A track that lacks no analysis: tempo, key, gain, waveform, energy and a cue.
    TrackPtr completeTrack(const QString &name)
    {
        const TrackPtr track = musicTrack(name);
        fillAnalysis(*track);
        // Without this mark a request would be parked in the record's pendingAnalysis and would
        // not reach the fake thread that lastRequest reads.
        track->tagsRead = true;
        return track;
    }
    // Gives the record a usable value for the kinds that the table of the first test takes away
    // one at a time. No beat grid is set: its absence causes no request, but isAnalysed needs one,
    // as the acid chunk test shows.
    static void fillAnalysis(TrackRecord &track)
    {
        track.setValue(TrackField::bpm, QStringLiteral("128"));
        track.setValue(TrackField::key, QStringLiteral("5"));
        track.maxValGain = -6.0f;
        track.setWaveform(QByteArray(8192, '\x03'));
        track.setDanceability(1.2f);
        track.setCue(1, test::cueAt(1, 2.0));
    }
    // Looks at the first thread made and its newest request. With nothing queued it returns a
    // default request instead of stopping the test, because an ASSERT cannot be used in a function
    // that returns a value; the caller's path comparison then fails.
    static AnalyzeRequest lastRequest()
    {
        EXPECT_FALSE(FakeAnalysisThread::made().empty());
        if (FakeAnalysisThread::made().empty() || FakeAnalysisThread::made().front()->enqueued.isEmpty())
            return {};
        return FakeAnalysisThread::made().front()->enqueued.last();
    }
    // Only the path texts of an answer are set.
    static void expectOnlyPathTexts(const AUDIOTrackInfo &info, const QString &path, const QString &fileName)
    {
        EXPECT_EQ(info.media.path, path);
        EXPECT_EQ(info.media.fileName, fileName);
        EXPECT_TRUE(info.media.title.isEmpty());
        EXPECT_TRUE(info.media.trackNumber.isEmpty());
        EXPECT_FLOAT_EQ(info.media.bpm, 0.0f);
        // -1 stands for no key, as 0 would be a possible key number; -9999 plays the same part for
        // the gain below.
        EXPECT_EQ(info.media.keyResults.key, -1);
        EXPECT_DOUBLE_EQ(info.beats.bpm, 0.0) << "no tempo is made up";
        EXPECT_TRUE(info.beats.beats.isEmpty());
        EXPECT_TRUE(info.beats.path.isEmpty());
        EXPECT_FALSE(info.analysed);
        EXPECT_FLOAT_EQ(info.loudness, -9999.0f);
    }
};

// Each case starts from a complete track and changes at most one thing, so the kinds asked for can
// be traced to that change. Kinds passed by the caller replace the search for gaps: the second
// case lacks nothing and still asks for key and gain.
TEST_F(DeckTrackInfo, AnAnalysisAsksForWhatTheTrackLacksOrForTheGivenKinds)
{
    const struct
    {
        const char *name;
        std::function<void(TrackRecord &)> change;
        QSet<int> given;
        QSet<int> asked;
    } cases[] = {
        {"nothing lacking", [](TrackRecord &) {}, {}, {}},
        {"given kinds", [](TrackRecord &) {}, {ANALYZE_KEY, ANALYZE_GAIN}, {ANALYZE_KEY, ANALYZE_GAIN}},
        {"no tempo", [](TrackRecord &t) { t.setValue(TrackField::bpm, QString()); }, {}, {ANALYZE_BPM}},
        {"a tempo of 0", [](TrackRecord &t) { t.setValue(TrackField::bpm, QStringLiteral("0")); }, {}, {ANALYZE_BPM}},
        {"no key", [](TrackRecord &t) { t.setValue(TrackField::key, QString()); }, {}, {ANALYZE_KEY}},
        {"key -1", [](TrackRecord &t) { t.setValue(TrackField::key, QStringLiteral("-1")); }, {}, {ANALYZE_KEY}},
        {"no gain", [](TrackRecord &t) { t.maxValGain = -9999.0f; }, {}, {ANALYZE_GAIN}},
        {"no waveform", [](TrackRecord &t) { t.setWaveform({}); }, {}, {ANALYZE_WAVEFORM}},
        {"no energy", [](TrackRecord &t) { t.setDanceability(0.0f); }, {}, {ANALYZE_ENERGY}},
        {"no cues", [](TrackRecord &t) { t.removeCue(1); }, {}, {ANALYZE_BARS}},
    };
    // The fake keeps the requests of earlier cases, so a fresh file name per case (t1.wav, t2.wav
    // and so on) lets the path check tell a new request from the previous one.
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TrackPtr track = completeTrack(QStringLiteral("t%1.wav").arg(++number));
        c.change(*track);
        const QString path = track->absolutePath();
        const AUDIOTrackInfo info = db()->getTrackInfo(path, true, 3, 1, c.given);

        const AnalyzeRequest request = lastRequest();
        EXPECT_EQ(request.path, path);
        // For the complete track the set is empty, yet the request is still queued, as the path
        // check before this proves.
        EXPECT_EQ(request.kinds, c.asked);
        EXPECT_EQ(request.id, 3);
        EXPECT_EQ(request.priority, 1);
        // A track without a tempo gives the analysis no hint.
        EXPECT_FLOAT_EQ(request.tempoHint, track->value(TrackField::bpm).toFloat());
        // A call that asks for an analysis answers with the path alone, even though the cached
        // record is full of values. The file name stays empty here, whereas an unknown file gets
        // one.
        expectOnlyPathTexts(info, path, QString());
    }
}

// The record already has a tempo of 128 and lacks nothing, so the request for the tempo comes from
// the track being streamed and not from a gap.
TEST_F(DeckTrackInfo, AStreamedTrackAlwaysAsksForItsTempoAndReadsNoFile)
{
    const QString locator = QStringLiteral("TIDAL://4711");
    const TrackPtr track(new TrackRecord);
    track->setTidal(locator);
    fillAnalysis(*track);
    // The record is cached under the locator itself, the same text the deck passes in. The test
    // sets no tagsRead mark, and still expects the request to go out at once.
    db()->addTrackToCache(locator, track);

    db()->getTrackInfo(locator, true, 1, 0, {});
    EXPECT_EQ(lastRequest().path, locator);
    EXPECT_EQ(lastRequest().kinds, QSet<int>{ANALYZE_BPM});
    // A locator names no file on disk, so the acid chunk reader must not be called with it.
    EXPECT_TRUE(AcidReader::read.isEmpty());
}

// The first call asks for no analysis and shows that asking alone puts the file in the cache. The
// later ones do ask, and must leave a note in the record instead of a request.
TEST_F(DeckTrackInfo, AnUnknownFileIsCachedAndItsAnalysisWaitsForItsTags)
{
    const QString path = home().path(QStringLiteral("Music/new.wav"));
    const AUDIOTrackInfo info = db()->getTrackInfo(path, false, -1, 0, {});
    expectOnlyPathTexts(info, path, QStringLiteral("new.wav"));
    ASSERT_TRUE(db()->containsTrack(path));

    // The note is the priority plus one: 0 becomes 1 and 1 becomes 2. Priority 0 thus still leaves
    // a nonzero mark.
    const struct
    {
        int priority;
        int pending;
    } cases[] = {{0, 1}, {1, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.priority);
        const QString other = home().path(QStringLiteral("Music/new%1.wav").arg(c.priority));
        expectOnlyPathTexts(db()->getTrackInfo(other, true, 2, c.priority, {}), other, QStringLiteral("new%1.wav").arg(c.priority));
        const TrackPtr track = db()->getTrack(other);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->pendingAnalysis, c.pending);
    }
    // Nothing is analysed before the tags are read.
    EXPECT_TRUE(FakeAnalysisThread::made().empty());
}

TEST_F(DeckTrackInfo, AnUnknownStreamedTrackKeepsItsLocatorAsItsPath)
{
    // The last locator uses a tilde where the others have "://", so recognising streamed tracks by
    // that separator alone would fail here.
    for (const QString &locator : {QStringLiteral("TIDAL://77"), QStringLiteral("SOUNDCLOUD://free/78"),
                                   QStringLiteral("BEATPORT://79"), QStringLiteral("QOBUZ~80")}) {
        SCOPED_TRACE(locator.toStdString());
        EXPECT_EQ(db()->getTrackInfo(locator, false, -1, 0, {}).media.path, locator);
        const TrackPtr track = db()->getTrack(locator);
        ASSERT_TRUE(track);
        // Treated as a relative file name, the locator would come back with a folder in front of
        // it and no longer match.
        EXPECT_EQ(track->absolutePath(), locator);
    }
}

// The record keeps its fields as text while the answer has typed members, so this also covers the
// conversions: "44100" becomes the integer 44100 and "2" a duration of 2.0 seconds.
TEST_F(DeckTrackInfo, ACachedTrackIsHandedOverWithEveryValue)
{
    const TrackPtr track = musicTrack(QStringLiteral("full.wav"));
    const struct
    {
        TrackField field;
        const char *text;
    } fields[] = {
        {TrackField::title, "Title"},        {TrackField::artist, "Artist"},     {TrackField::album, "Album"},
        {TrackField::genre, "House"},        {TrackField::year, "1999"},         {TrackField::comment, "note"},
        {TrackField::tracknumber, "12"},     {TrackField::composer, "Writer"},  {TrackField::albumartist, "Band"},
        {TrackField::bpm, "120"},            {TrackField::length, "2"},          {TrackField::bitrate, "320"},
        {TrackField::samplerate, "44100"},   {TrackField::coverimage, "/c.jpg"}, {TrackField::key, "7"},
        {TrackField::rating, "4"},
    };
    for (const auto &f : fields)
        track->setValue(f.field, QString::fromLatin1(f.text));
    track->maxValGain = -5.5f;
    track->setDanceability(1.4f);
    track->setWaveform(QByteArray(8192, '\x02'));
    track->setCue(2, test::cueAt(2, 1.5, QStringLiteral("drop")));
    track->timeSignature = 4;
    // No beat grid is set, which leads to the laid-out grid checked at the end. SetUp left the
    // acid reader answering 0, meaning no loop tempo, so the 120 survives.
    track->tagsRead = true;

    const AUDIOTrackInfo info = db()->getTrackInfo(track->absolutePath(), false, -1, 0, {});
    const AudioMediaInfo &media = info.media;
    EXPECT_EQ(media.path, track->absolutePath());
    EXPECT_EQ(media.fileName, QStringLiteral("full.wav"));
    EXPECT_EQ((QStringList{media.title, media.artist, media.album, media.genre, media.year, media.comment,
                           media.trackNumber, media.composer, media.albumArtist, media.coverPath}),
              (QStringList{"Title", "Artist", "Album", "House", "1999", "note", "12", "Writer", "Band", "/c.jpg"}));
    EXPECT_FLOAT_EQ(media.bpm, 120.0f);
    EXPECT_DOUBLE_EQ(media.duration, 2.0);
    EXPECT_DOUBLE_EQ(media.bitrate, 320.0);
    EXPECT_EQ(media.sampleRate, 44100);
    EXPECT_EQ(media.keyResults.key, 7);
    EXPECT_EQ(media.rating, 4);
    EXPECT_FLOAT_EQ(media.loudness, -5.5f);
    EXPECT_FLOAT_EQ(media.danceability, 1.4f);
    EXPECT_EQ(media.waveform, QByteArray(8192, '\x02'));
    EXPECT_EQ(media.cues.keys(), QList<int>{2});
    EXPECT_EQ(media.cues.value(2).name, QStringLiteral("drop"));
    EXPECT_FLOAT_EQ(info.loudness, -5.5f);
    EXPECT_EQ(info.analysed, track->isAnalysed());

    // Without a grid, one is laid from the tempo over the length, starting at 0.
    EXPECT_DOUBLE_EQ(media.firstBeat, 0.0);
    EXPECT_DOUBLE_EQ(info.beats.bpm, 120.0);
    EXPECT_DOUBLE_EQ(info.beats.firstBeat, 0.0);
    EXPECT_EQ(info.beats.timeSignature, 4);
    EXPECT_EQ(info.beats.path, track->absolutePath());
    // At 120 beats a minute the beats are 60 / 120 = 0.5 seconds apart, so a length of 2 seconds
    // holds those at 0, 0.5, 1.0 and 1.5. Whether one falls on the very end is left open.
    ASSERT_GE(info.beats.beats.size(), 4);
    for (int i = 0; i < info.beats.beats.size(); ++i) {
        EXPECT_DOUBLE_EQ(info.beats.beats[i].position, 0.5 * i) << i;
        // The second position of a laid beat carries the tempo, not a time.
        EXPECT_DOUBLE_EQ(info.beats.beats[i].position2, 120.0) << i;
        EXPECT_FLOAT_EQ(info.beats.beats[i].value, 0.0f) << i;
    }
    // Without analyse nothing is requested.
    EXPECT_TRUE(FakeAnalysisThread::made().empty());
}

// Covers when the chunk is read and what happens to its answer. 123.5 is written to the record as
// "123.5", 0 leaves the tempo empty instead of writing "0", and an analysed track keeps its 128
// because the reader is not called.
TEST_F(DeckTrackInfo, ATrackNotYetAnalysedTakesTheTempoOfItsWavAcidChunk)
{
    const struct
    {
        const char *name;
        bool analysed;
        float acid;
        bool read;
        QString bpm; // after
    } cases[] = {
        {"a loop tempo", false, 123.5f, true, "123.5"},
        {"no loop tempo", false, 0.0f, true, ""},
        {"an analysed track", true, 123.5f, false, "128"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AcidReader::read.clear();
        AcidReader::tempo = c.acid;
        const TrackPtr track = musicTrack(QStringLiteral("loop%1.wav").arg(++number));
        track->tagsRead = true;
        if (c.analysed) {
            fillAnalysis(*track);
            // The values from fillAnalysis are not enough for isAnalysed; the grid completes them.
            // The assertion guards the case, which would otherwise test an unanalysed track.
            track->setBeatGrid({0.1});
            ASSERT_TRUE(track->isAnalysed());
        }
        const AUDIOTrackInfo info = db()->getTrackInfo(track->absolutePath(), false, -1, 0, {});
        // Comparing the whole list also catches a second read of the same file within one call.
        EXPECT_EQ(AcidReader::read, c.read ? QStringList{track->absolutePath()} : QStringList());
        EXPECT_EQ(track->value(TrackField::bpm), c.bpm);
        // The tempo just read is already in the answer of the same call, not just in the record
        // for the next one.
        EXPECT_FLOAT_EQ(info.media.bpm, track->value(TrackField::bpm).toFloat());
    }
}

// A track never analysed reaches the deck without a tempo and without a grid
// laid out from one it does not have.
TEST_F(DeckTrackInfo, ATrackWithoutATempoReachesTheDeckWithoutOneOrAGrid)
{
    const TrackPtr track = musicTrack(QStringLiteral("untimed.wav"));
    // A length is given so that the missing grid can be put down to the missing tempo and not to a
    // track of no length.
    track->setValue(TrackField::length, QStringLiteral("30"));
    track->tagsRead = true;

    const AUDIOTrackInfo info = db()->getTrackInfo(track->absolutePath(), false, -1, 0, {});
    EXPECT_FLOAT_EQ(info.media.bpm, 0.0f);
    EXPECT_DOUBLE_EQ(info.beats.bpm, 0.0);
    EXPECT_TRUE(info.beats.beats.isEmpty());
    // The record is checked as well as the answer: a tempo or grid made up for the deck must not
    // slip into the library either.
    EXPECT_TRUE(track->beatGrid().isEmpty());
    EXPECT_EQ(track->value(TrackField::bpm), QString());
}

// Analysis is asked for on purpose, since that path must also stop at an empty name: no record is
// added and no analysis thread is made.
TEST_F(DeckTrackInfo, AnEmptyPathGivesTheDefaultsAndChangesNothing)
{
    const int tracks = db()->trackCount();
    const AUDIOTrackInfo info = db()->getTrackInfo(QString(), true, 1, 1, {});
    expectOnlyPathTexts(info, QString(), QString());
    EXPECT_EQ(db()->trackCount(), tracks);
    EXPECT_TRUE(FakeAnalysisThread::made().empty());
}

// A waveform read that waits until it is let go (five seconds at most).
struct HeldWaveformRead
{
    // The flags are atomic because the deck's thread runs the load while the test's thread watches
    // one flag and sets the other.
    static std::atomic<bool> entered;
    static std::atomic<bool> released;
    static QByteArray load(const QString &path)
    {
        // Raised before the wait, so the test knows the read is under way and not merely about to
        // start.
        entered = true;
        for (int i = 0; i < 500 && !released; ++i)
            QThread::msleep(10);
        // The real loader finishes the job, so the bytes compared at the end are the ones that
        // were stored.
        return VPlaylistDatabase::loadWaveform(path);
    }
};
std::atomic<bool> HeldWaveformRead::entered{false};
std::atomic<bool> HeldWaveformRead::released{false};

TEST_F(DeckTrackInfo, ADeckReadingAStoredWaveformHoldsNoOtherDeckUp)
{
    // Paths are kept instead of records, because the library is closed and reopened before the
    // decks ask.
    const QString slow = completeTrack(QStringLiteral("slow.mp3"))->absolutePath();
    const QString quick = completeTrack(QStringLiteral("quick.mp3"))->absolutePath();
    db()->saveTrack(db()->getTrack(slow));
    db()->saveTrack(db()->getTrack(quick));
    // Reopening leaves the waveform in storage and out of memory, which the next assertion
    // confirms; a resident one would never reach the held loader.
    reopen();
    ASSERT_FALSE(db()->getTrack(slow)->isWaveformResident());
    // Brings this waveform into memory beforehand. Otherwise the second deck would call the held
    // loader itself and wait there, whatever the library's locking does.
    db()->getTrack(quick)->waveform();
    HeldWaveformRead::entered = false;
    HeldWaveformRead::released = false;
    TrackRecord::setWaveformLoader(&HeldWaveformRead::load);

    AUDIOTrackInfo first;
    std::thread firstDeck([&] { first = db()->getTrackInfo(slow, false, 0, 0, {}); });
    // The second deck may start only once the first is inside its read; starting earlier could let
    // it finish first and prove nothing.
    EXPECT_TRUE(test::waitFor([] { return bool(HeldWaveformRead::entered); }));
    // The async policy forces a thread of its own. A deferred call would not run until get, and
    // wait_for would never report it ready.
    auto second = std::async(std::launch::async, [&] { return db()->getTrackInfo(quick, false, 1, 0, {}); });
    // The first deck's read stays held until the answer came or the patience ran out.
    const bool answered =
        test::waitFor([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // The release comes before the join, which would otherwise sit out the rest of the held read.
    // The first answer is looked at only after the join, as the other thread writes it.
    HeldWaveformRead::released = true;
    firstDeck.join();
    // The loader is static and would stay in place for later tests.
    TrackRecord::setWaveformLoader(&VPlaylistDatabase::loadWaveform);

    EXPECT_TRUE(answered) << "the second deck waited for the first one's waveform read";
    EXPECT_EQ(second.get().media.waveform, QByteArray(8192, '\x03'));
    EXPECT_EQ(first.media.waveform, QByteArray(8192, '\x03'));
}

} // namespace
} // namespace dj::dbase
