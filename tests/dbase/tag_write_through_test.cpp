/*
 * Checks when saving a track also writes its tags into the music file, and what the library keeps
 * afterwards. A recording function stands in as the registered tag writer: it stamps the file with
 * a fixed time, probes the library's write lock and appends its arguments to a shared list. A
 * typical test stores a track with a first save, changes or analyses it, saves again, then drains
 * the list and compares it, often together with the row in the library file. The list and the
 * registered writer outlive a single test, so the fixture resets both around each one.
 */
#include "tests/dbase/saving_fixture.h"
#include "tests/support/file_bytes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <vector>

namespace dj::dbase {
namespace {

// One call of the registered tag writer.
struct TagWriteCall
{
    QString path;
    QVector<QString> fields;
    QByteArray waveform;
    float bpm;
    int key;
    QMap<int, AudioCue> cues;
    double firstBeat;
    float gain;
    float danceability;
    bool writeLockFree; // another connection could have written the library meanwhile
};

// Guards s_calls, which the recorder appends to and takeCalls() empties.
std::mutex s_callsLock;
std::vector<TagWriteCall> s_calls;
// A fixed time in whole seconds: a file date equal to it can come only from the recorder, and its
// ISO text in the row loses no fraction.
const QDateTime TagWriteTime(QDate(2023, 6, 7), QTime(8, 9, 10));
// Set by SetUp(), because the recorder is a free function and cannot ask the fixture for the path.
QString s_libraryFile;

// Whether a connection of the test's own takes the library's write lock at once.
bool libraryWriteLockFree()
{
    test::RawDatabase probe(s_libraryFile);
    // With no busy timeout a held lock makes BEGIN IMMEDIATE fail at once instead of waiting for
    // the holder.
    probe.tryRun(QStringLiteral("PRAGMA busy_timeout = 0"));
    if (!probe.tryRun(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // Gives the lock straight back, since the library still has to store the new file date after
    // the tag write.
    probe.tryRun(QStringLiteral("ROLLBACK"));
    return true;
}

// Records the call and gives the file a new modification time, as a real tag write does.
bool recordTagWrite(const QString &path, const QVector<QString> &fields, const QByteArray &waveform, float bpm, int key,
                    const QMap<int, AudioCue> &cues, double firstBeat, float gain, float danceability)
{
    // The file has to be open for setFileTime() to work; ReadWrite leaves its content as it is.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(TagWriteTime, QFileDevice::FileModificationTime);
    // Probed while the database is still inside its call to the writer, so the result tells
    // whether the save holds a write transaction at that moment.
    const bool writeLockFree = libraryWriteLockFree();
    const std::lock_guard<std::mutex> lock(s_callsLock);
    s_calls.push_back({path, fields, waveform, bpm, key, cues, firstBeat, gain, danceability, writeLockFree});
    return true;
}

// A tag write that grows the file, as one that adds a frame does.
bool growingTagWrite(const QString &path, const QVector<QString> &, const QByteArray &, float, int,
                     const QMap<int, AudioCue> &, double, float, float)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(QByteArray(4096, '\0')) == 4096;
}

// Hands over the recorded calls and leaves the list empty, so each check sees only what was
// written since the previous one.
std::vector<TagWriteCall> takeCalls()
{
    const std::lock_guard<std::mutex> lock(s_callsLock);
    return std::exchange(s_calls, {});
}

class TagWriteThrough : public test::SavingTest
{
protected:
    void SetUp() override
    {
        test::SavingTest::SetUp();
        s_libraryFile = mainFile();
        // Drops calls left over from an earlier test, as the list is static.
        takeCalls();
        VPlaylistDatabase::setTagWriter(&recordTagWrite);
    }
    void TearDown() override
    {
        // The registration is static too; clearing it also covers tests that registered another
        // writer.
        VPlaylistDatabase::setTagWriter(nullptr);
        test::SavingTest::TearDown();
    }
    // A track of the music folder, stored by a first save (an insert, which writes no tags).
    TrackPtr storedTrack(const QString &name)
    {
        const TrackPtr track = musicTrack(name);
        db()->saveTrack(track);
        EXPECT_TRUE(track->isStoredInDatabase());
        // Besides checking the insert, this leaves the list empty, so later calls belong to the
        // saves of the test itself.
        EXPECT_TRUE(takeCalls().empty()) << "an insert writes no tags";
        return track;
    }
    // Gives the track everything an analysis gives it.
    static void analyse(const TrackPtr &track)
    {
        track->setValue(TrackField::bpm, QStringLiteral("127.5"));
        track->setValue(TrackField::key, QStringLiteral("7"));
        track->setBeatGrid({0.375, 0.845});
        track->setWaveform(QByteArray(8192, '\3'));
        track->setEnergy(4);
        // Cleared last, so that a following save has the analysis, not a pending change, as its
        // reason to write tags.
        track->modified = false;
    }
};

TEST_F(TagWriteThrough, AnAnalysedTracksSaveWritesItsValuesIntoItsFile)
{
    const TrackPtr track = storedTrack(QStringLiteral("analysed.mp3"));
    const struct
    {
        TrackField field;
        const char *text;
    } texts[] = {
        {TrackField::title, "Title"},    {TrackField::artist, "Artist"},   {TrackField::genre, "Genre"},
        {TrackField::album, "Album"},    {TrackField::comment, "Comment"}, {TrackField::composer, "Composer"},
        {TrackField::albumartist, "AA"}, {TrackField::tracknumber, "4"},   {TrackField::rating, "3"},
        {TrackField::year, "1999"},      {TrackField::length, "300"},      {TrackField::playcount, "9"},
    };
    for (const auto &t : texts)
        track->setValue(t.field, QLatin1String(t.text));
    analyse(track);
    track->setCue(1, test::cueAt(1, 10.0, QStringLiteral("Drop")));
    track->maxValGain = -6.5f;
    track->setDanceability(0.625f);
    // Cleared again after the cue, gain and danceability, so the save rests on isAnalysed() alone;
    // the two assertions below confirm that premise.
    track->modified = false;
    ASSERT_TRUE(track->isAnalysed());
    ASSERT_FALSE(track->modified);
    db()->saveTrack(track);

    const std::vector<TagWriteCall> calls = takeCalls();
    // Must stop the test on failure, because front() on an empty vector is undefined. The size
    // check on the fields protects the indexing in the same way.
    ASSERT_EQ(calls.size(), 1u);
    const TagWriteCall &call = calls.front();
    EXPECT_EQ(call.path, track->absolutePath());
    ASSERT_EQ(call.fields.size(), int(TrackFieldCount));
    for (const auto &t : texts) {
        // Length and play count are expected to arrive as empty strings although the record holds
        // 300 and 9.
        const bool passed = t.field != TrackField::length && t.field != TrackField::playcount;
        EXPECT_EQ(call.fields[int(t.field)], passed ? QLatin1String(t.text) : QString()) << t.text;
    }
    EXPECT_EQ(call.fields[int(TrackField::absolutepath)], track->absolutePath());
    EXPECT_EQ(call.fields[int(TrackField::bpm)], QStringLiteral("127.5"));
    EXPECT_EQ(call.fields[int(TrackField::key)], QString()) << "the key goes as a number only";
    EXPECT_EQ(call.bpm, 127.5f);
    EXPECT_EQ(call.key, 7);
    EXPECT_EQ(call.waveform, QByteArray(8192, '\3'));
    ASSERT_EQ(call.cues.size(), 1);
    EXPECT_EQ(call.cues.value(1).name, QStringLiteral("Drop"));
    EXPECT_EQ(call.cues.value(1).position, 10.0);
    EXPECT_EQ(call.firstBeat, 0.375);
    EXPECT_EQ(call.gain, -6.5f);
    EXPECT_EQ(call.danceability, 0.625f);

    // The row carries the time of the tag write.
    EXPECT_EQ(track->date(TrackField::filedate), TagWriteTime);
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filedate FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{TagWriteTime.toString(Qt::ISODate)});
}

// The record and its row keep the size of the file that the tag write left,
// so that the track is still recognised by its size once it has moved.
TEST_F(TagWriteThrough, ATagWriteThatGrowsTheFileKeepsTheRecordsSizeAndTheMovedFileIsRelocated)
{
    const TrackPtr track = storedTrack(QStringLiteral("grown.mp3"));
    // Replaces the recorder for this test, so the file really changes size and no call is listed.
    VPlaylistDatabase::setTagWriter(&growingTagWrite);
    analyse(track);
    db()->saveTrack(track);
    const QString size = QString::number(QFileInfo(track->absolutePath()).size());
    // The stored file holds one byte, and 1 + 4096 gives 4097. The fixed number proves that the
    // append took place; otherwise an unchanged size would satisfy the comparisons below.
    ASSERT_EQ(size, QStringLiteral("4097"));
    EXPECT_EQ(track->value(TrackField::filesize), size);
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filesize FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{size});

    const QString oldPath = track->absolutePath();
    const QString moved = home().path(QStringLiteral("Moved"));
    ASSERT_TRUE(QDir().mkpath(moved));
    // Only the folder changes. The size of 4097 must already be in the library here, since the one
    // byte known at the insert would no longer match the file.
    ASSERT_TRUE(QFile::rename(oldPath, moved + QStringLiteral("/grown.mp3")));
    QStringList missing{oldPath};
    EXPECT_EQ(db()->relocateMissingTracks(missing, moved), 0);
    // Compares the pointers, so the moved file has to lead to the same record and not to a second
    // one for the new path.
    EXPECT_EQ(db()->getTrack(moved + QStringLiteral("/grown.mp3")), track);
}

// A write held back while the file was in use comes later: the record and
// its row take the size and date it left.
TEST_F(TagWriteThrough, AHeldBackTagWriteThatGrowsTheFileKeepsTheRecordsSize)
{
    const TrackPtr track = storedTrack(QStringLiteral("held.mp3"));
    VPlaylistDatabase::setTagWriter(nullptr);
    // Called directly, outside any save, to play the late write; the arguments after the path are
    // ignored by this writer.
    ASSERT_TRUE(growingTagWrite(track->absolutePath(), {}, {}, 0.0f, -1, {}, 0.0, 0.0f, 0.0f));
    // No save follows, so this call alone has to bring both the record and its row up to date.
    VPlaylistDatabase::noteFileRewritten(track->absolutePath());
    const QString size = QString::number(QFileInfo(track->absolutePath()).size());
    EXPECT_EQ(track->value(TrackField::filesize), size);
    // This writer sets no fixed time, so the expected date is read from the file.
    EXPECT_EQ(track->date(TrackField::filedate), QFileInfo(track->absolutePath()).lastModified());
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT filesize FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{size});
}

TEST_F(TagWriteThrough, AModifiedTrackIsWrittenOnEverySaveWithTheBpmAsSixDigitText)
{
    const TrackPtr track = storedTrack(QStringLiteral("modified.wav"));
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    track->setValue(TrackField::bpm, QStringLiteral("123.456789"));
    ASSERT_TRUE(track->modified);
    db()->saveTrack(track);
    // Nothing changes between the two saves, yet the second one is expected to write the tags
    // again.
    db()->saveTrack(track);

    const std::vector<TagWriteCall> calls = takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    for (const TagWriteCall &call : calls) {
        EXPECT_EQ(call.fields[int(TrackField::title)], QStringLiteral("Changed"));
        // Six significant digits, not six decimals: 123.456789 becomes 123.457.
        EXPECT_EQ(call.fields[int(TrackField::bpm)], QStringLiteral("123.457"));
        EXPECT_EQ(call.firstBeat, 0.0) << "no beat grid";
        // The number passed for a track that has no key.
        EXPECT_EQ(call.key, -1);
    }
}

TEST_F(TagWriteThrough, ATrackWithoutATempoWritesNoneIntoItsFile)
{
    const TrackPtr track = storedTrack(QStringLiteral("untimed.mp3"));
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    db()->saveTrack(track);

    const std::vector<TagWriteCall> calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().bpm, 0.0f);
    // A missing tempo is passed as the text 0, not as an empty string.
    EXPECT_EQ(calls.front().fields[int(TrackField::bpm)], QStringLiteral("0"));
}

TEST_F(TagWriteThrough, AFileWhoseAudioCouldNotBeReadIsNotWritten)
{
    const TrackPtr track = storedTrack(QStringLiteral("Broken - Not Audio.mp3"));
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    // The changed title would normally cause a tag write, as in the tests above, so this flag is
    // what holds it back.
    track->audioUnreadable = true;
    db()->saveTrack(track);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT title FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{QStringLiteral("Changed")})
        << "the row still takes the change";
}

TEST_F(TagWriteThrough, TracksWithoutNewValuesOrWithoutAFileAreNotWritten)
{
    const TrackPtr plain = storedTrack(QStringLiteral("plain.mp3"));
    // Removes the one remaining reason to write, as the track was never analysed.
    plain->modified = false;
    db()->saveTrack(plain);
    EXPECT_TRUE(takeCalls().empty()) << "neither analysed nor modified";

    const TrackPtr pack = musicTrack(QStringLiteral("pack.xml"));
    pack->setValue(TrackField::filetype, QStringLiteral("XML"));
    // Marks the record as stored without saving it. Otherwise the save would be an insert, which
    // writes no tags anyway, and the check would prove nothing about the file type.
    pack->setStoredInDatabase(true);
    analyse(pack);
    // analyse() clears the flag, so it is set again afterwards; with both reasons present, only
    // the kind of track can prevent the write.
    pack->modified = true;
    db()->saveTrack(pack);
    EXPECT_TRUE(takeCalls().empty()) << "a sample pack description";

    auto online = TrackPtr::create();
    online->setValue(TrackField::absolutepath, QStringLiteral("SOUNDCLOUD://12345"));
    db()->saveTrack(online);
    ASSERT_TRUE(online->isStoredInDatabase());
    // The test never sets the drive; the first save derives it from the path.
    ASSERT_EQ(online->value(TrackField::drive), QStringLiteral("ONLINE"));
    analyse(online);
    online->modified = true;
    db()->saveTrack(online);
    EXPECT_TRUE(takeCalls().empty()) << "a streamed track";
}

TEST_F(TagWriteThrough, WithoutARegisteredWriterSavesWriteNoTags)
{
    VPlaylistDatabase::setTagWriter(nullptr);
    const TrackPtr track = storedTrack(QStringLiteral("unregistered.mp3"));
    // Taken after the insert and before the change, so it shows whether the second save touched
    // the file.
    const QDateTime before = QFileInfo(track->absolutePath()).lastModified();
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    db()->saveTrack(track);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(QFileInfo(track->absolutePath()).lastModified(), before);
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT title FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{QStringLiteral("Changed")});
}

// Keeps slow file work out of the transaction: a save within a batch may only queue its tag write,
// which runs once the commit has released the lock.
TEST_F(TagWriteThrough, TagsAreWrittenAfterTheCommitWithTheLibrarysWriteLockFree)
{
    const TrackPtr track = storedTrack(QStringLiteral("late.mp3"));
    track->setValue(TrackField::title, QStringLiteral("Changed"));
    db()->beginWriteBatch();
    db()->saveTrack(track);
    // This also drains the list, so the single call found later must come from the commit.
    EXPECT_TRUE(takeCalls().empty()) << "no tag write inside the transaction";
    db()->commitWriteBatch();

    const std::vector<TagWriteCall> calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.front().writeLockFree);
    EXPECT_EQ(calls.front().fields[int(TrackField::title)], QStringLiteral("Changed"));
    // The row was committed before the tags were written, so the new file date has to reach it in
    // a further update. The two columns come back joined by a bar.
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT title, filedate FROM tracks WHERE absolutepath = ?"),
                               {track->absolutePath()}),
              QStringList{QStringLiteral("Changed|") + TagWriteTime.toString(Qt::ISODate)});
}

// Takes one waveform through three saves: not loaded, loaded but unchanged, and replaced. Only the
// last may write the column.
TEST_F(TagWriteThrough, ASaveNeitherReadsBackNorRewritesAWaveformThatDidNotChange)
{
    const QByteArray stored(8192, '\5');
    const QString path = storedTrack(QStringLiteral("wave.mp3"))->absolutePath();
    db()->getTrack(path)->setWaveform(stored);
    db()->saveTrack(db()->getTrack(path));
    // Makes the library load the track afresh, so that its waveform is in the database but not in
    // memory.
    reopen();
    takeCalls();
    test::storedRows(mainFile(), QStringLiteral("CREATE TABLE waveformWrites (path TEXT)"));
    // SQLite fires an UPDATE OF trigger whenever the statement sets that column, even to an equal
    // value, so rewriting the same bytes would be counted as well.
    test::storedRows(mainFile(), QStringLiteral("CREATE TRIGGER noteWaveform AFTER UPDATE OF waveform ON tracks "
                                                "BEGIN INSERT INTO waveformWrites VALUES (NEW.absolutepath); END"));
    const auto waveformWrites = [this] {
        return test::storedRows(mainFile(), QStringLiteral("SELECT count(*) FROM waveformWrites")).value(0).toInt();
    };
    const TrackPtr track = db()->getTrack(path);
    ASSERT_TRUE(track);
    // The premise of the first step: with the waveform already in memory, the save would have
    // nothing to read back.
    ASSERT_FALSE(track->isWaveformResident());
    track->setValue(TrackField::title, QStringLiteral("Changed"));

    db()->saveTrack(track);
    EXPECT_FALSE(track->isWaveformResident()) << "the save read the stored waveform back";
    EXPECT_EQ(waveformWrites(), 0);
    std::vector<TagWriteCall> calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.front().waveform.isEmpty()) << "the file keeps the waveform it holds";

    // Asking for the waveform loads it, which sets up the second step: the file now receives it,
    // while the row's column stays untouched.
    ASSERT_EQ(track->waveform(), stored);
    db()->saveTrack(track);
    EXPECT_EQ(waveformWrites(), 0) << "read, but not changed";
    calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().waveform, stored);

    track->setWaveform(QByteArray(8192, '\6'));
    db()->saveTrack(track);
    EXPECT_EQ(waveformWrites(), 1);
    // SQLite's hex() returns capital letters, hence toUpper() on the expected text.
    EXPECT_EQ(test::storedRows(mainFile(), QStringLiteral("SELECT hex(waveform) FROM tracks WHERE absolutepath = ?"),
                               {path}),
              QStringList{QString::fromLatin1(QByteArray(8192, '\6').toHex().toUpper())});
}

} // namespace
} // namespace dj::dbase
