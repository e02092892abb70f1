/*
 * Checks what the library holds in memory after reading its database files, and what it writes
 * back to them while loading. Most tests take the same path: createLibraryFiles() makes the files,
 * a RawDatabase puts rows straight into the tables, openLibrary() runs the load, and getTrack()
 * returns the record to compare. Rows therefore have to be in place before openLibrary(), and a
 * test that changes them later shuts the library down and opens it again. The later tests turn to
 * large tables, lookups from other threads, rows still in the write-ahead log, the repair of
 * backslashes, and the import of another library with loadAllTracks().
 */
#include "dbase/vplaylist_database.h"
#include "common/text_utils.h"
#include "tests/dbase/library_rows.h"
#include "tests/support/log_capture.h"
#include "tests/support/queued_signal_count.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <QThread>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dj::dbase {
namespace {

class LibraryLoader : public test::VolumeLibraryTest
{
protected:
    // Records the percentages the loader reports.
    static bool recordProgress(int percent, void *owner)
    {
        // init() hands the owner back as an untyped pointer, so it has to be the address of a
        // QList<int> that lives until the call returns.
        static_cast<QList<int> *>(owner)->append(percent);
        return true;
    }
    // The fill character lets a test tell whose waveform it got back.
    static QByteArray waveformBytes(char fill) { return QByteArray(8192, fill); }
    // Library files whose main one holds the tracks /s/1.mp3 to /s/<rows>.mp3,
    // titled "Title 00001" on.
    void createTitledTracks(int rows)
    {
        createLibraryFiles();
        // The titles are padded to five digits so that their text order is their number order:
        // "Title 00002" sorts before "Title 00010". The recursion emits its first row before
        // testing the limit, so even a count of 0 makes one track.
        test::RawDatabase(mainFile())
            .run({QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO tracks (absolutepath, title) SELECT '/s/' || i || '.mp3', "
                                 "printf('Title %05d', i) FROM n")
                      .arg(rows)});
    }
};

TEST_F(LibraryLoader, RowsBecomeRecordsColumnByColumn)
{
    createLibraryFiles();
    const QString main = mainFile();
    {
        test::RawDatabase rows(main);
        // Some values are stored in a form the load has to change: the folder "\music" is expected
        // as "/music", the cover's double slash as one, and the store text as properties, which
        // leaves the stores field itself empty. The two play dates try the other text form of a
        // date and a text that is no date.
        rows.insert(QStringLiteral("tracks"),
                    {{"absolutepath", "/music/full.mp3"}, {"drive", "/"}, {"filepath", "\\music"},
                     {"filename", "full.mp3"}, {"coverimage", "/music//cover.jpg"}, {"album", "Alb"},
                     {"albumartist", "AA"}, {"artist", "Art"}, {"samplerate", 44100},
                     {"stores", "Big Store http://a.example Shop https://b.example"}, {"bitrate", 320},
                     {"bpm", 128.5}, {"comment", "Com"}, {"composer", "Comp"}, {"title", "Tit"},
                     {"tracknumber", 7}, {"filetype", "mp3"}, {"key", 5}, {"genre", "House"}, {"filesize", 1234},
                     {"length", 245.5}, {"rating", 3}, {"filedate", "2021-03-04T05:06:07"}, {"year", 1999},
                     {"playcount", 4}, {"first_played", "Thu Mar 4 05:06:07 2021"}, {"last_played", "not a date"},
                     {"first_seen", "2020-01-02T03:04:05"}, {"tags_read", 1}, {"waveform", waveformBytes('w')},
                     {"danceability", 1.2}});
        // A row with only a path and a waveform of no bytes: the empty value has to count as no
        // waveform, and NULL columns have to read as empty texts.
        rows.insert(QStringLiteral("tracks"), {{"absolutepath", "/music/bare.mp3"}, {"waveform", QByteArray()}});
    }
    openLibrary();

    const TrackPtr full = library()->getTrack(QStringLiteral("/music/full.mp3"));
    ASSERT_TRUE(full);
    const struct
    {
        TrackField field;
        const char *text;
    } texts[] = {{TrackField::absolutepath, "/music/full.mp3"}, {TrackField::drive, "/"},
                 {TrackField::filepath, "/music"}, {TrackField::filename, "full.mp3"},
                 {TrackField::coverimage, "/music/cover.jpg"}, {TrackField::album, "Alb"},
                 {TrackField::albumartist, "AA"}, {TrackField::artist, "Art"}, {TrackField::samplerate, "44100"},
                 {TrackField::bitrate, "320"}, {TrackField::bpm, "128.5"}, {TrackField::comment, "Com"},
                 {TrackField::composer, "Comp"}, {TrackField::title, "Tit"}, {TrackField::tracknumber, "7"},
                 {TrackField::filetype, "mp3"}, {TrackField::key, "5"}, {TrackField::genre, "House"},
                 {TrackField::filesize, "1234"}, {TrackField::length, "245.5"}, {TrackField::rating, "3"},
                 {TrackField::year, "1999"}, {TrackField::playcount, "4"}, {TrackField::stores, ""},
                 {TrackField::energy, "3"}};
    for (const auto &t : texts)
        EXPECT_EQ(full->value(t.field), QLatin1String(t.text)) << int(t.field);

    EXPECT_EQ(full->date(TrackField::filedate), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(full->date(TrackField::first_played), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    EXPECT_FALSE(full->date(TrackField::last_played).isValid());
    EXPECT_EQ(full->firstSeen(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(full->properties(), (QMap<QString, QVariant>{{QStringLiteral("Big Store"), "http://a.example"},
                                                          {QStringLiteral("Shop"), "https://b.example"}}));
    EXPECT_TRUE(full->tagsRead);
    // The row leaves this column out, so the record starts with 0.
    EXPECT_FLOAT_EQ(full->maxValGain, 0.0f);
    EXPECT_FLOAT_EQ(full->danceability(), 1.2f);
    EXPECT_TRUE(full->isStoredInDatabase());
    EXPECT_TRUE(full->modified);

    // The waveform stays in the file until it is asked for.
    EXPECT_FALSE(full->isWaveformResident());
    // The order of these checks matters: loadWaveform() reads the bytes by path, while waveform()
    // also keeps them in the record, so the record has to be found without them before that call.
    EXPECT_EQ(VPlaylistDatabase::loadWaveform(QStringLiteral("/music/full.mp3")), waveformBytes('w'));
    EXPECT_EQ(full->waveform(), waveformBytes('w'));
    EXPECT_TRUE(full->isWaveformResident());
    const TrackPtr bare = library()->getTrack(QStringLiteral("/music/bare.mp3"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasWaveform());
    EXPECT_EQ(bare->value(TrackField::artist), QString());
}

TEST_F(LibraryLoader, StoredDatesReadAsLocalTimeAlsoOnDaysTheClockChanges)
{
    // A zone with summer time; the process's zone is restored at the end.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // tzset() makes the C library read TZ again. It runs before the load, because the stored texts
    // carry no zone and are taken as local time.
    tzset();
    createLibraryFiles();
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2021, month, day), QTime(hour, minute), Qt::UTC);
    };
    // Berlin is one hour ahead of UTC in winter and two in summer, so 12:00 is 11:00 UTC in
    // January and 10:00 in July. On 28 March 2021 the clock jumps from 02:00 to 03:00, and on 31
    // October it goes back from 03:00 to 02:00. The hour that occurs twice that night is not among
    // the cases. A text ending in Z is already UTC, and impossible days or hours give an invalid
    // date.
    const struct
    {
        const char *text;
        QDateTime expected;
    } cases[] = {
        {"2021-01-15T12:00:00", utc(1, 15, 11, 0)},
        {"2021-07-15T12:00:00", utc(7, 15, 10, 0)},
        {"2021-03-27T23:59:59", QDateTime(QDate(2021, 3, 27), QTime(22, 59, 59), Qt::UTC)},
        {"2021-03-28T01:59:00", utc(3, 28, 0, 59)},
        {"2021-03-28T03:00:00", utc(3, 28, 1, 0)},
        // The hour the clock skips reads an hour later.
        {"2021-03-28T02:30:00", utc(3, 28, 1, 30)},
        {"2021-03-29T00:30:00", utc(3, 28, 22, 30)},
        {"2021-10-31T01:30:00", utc(10, 30, 23, 30)},
        {"2021-10-31T03:30:00", utc(10, 31, 2, 30)},
        {"2021-11-01T00:00:00", utc(10, 31, 23, 0)},
        {"2021-07-15T12:00:00.5", QDateTime(QDate(2021, 7, 15), QTime(10, 0, 0, 500), Qt::UTC)},
        {"2021-07-15T12:00:00Z", utc(7, 15, 12, 0)},
        {"Thu Jul 15 12:00:00 2021", utc(7, 15, 10, 0)},
        {"2021-02-30T12:00:00", QDateTime()},
        {"2021-07-15T25:00:00", QDateTime()},
    };
    {
        test::RawDatabase rows(mainFile());
        int n = 0;
        for (const auto &c : cases)
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", QStringLiteral("/d%1.mp3").arg(n++)},
                                                   {"first_seen", c.text}});
    }
    openLibrary();
    // The paths are numbered by position, so this loop has to go through the cases in the same
    // order as the one that wrote them.
    int n = 0;
    for (const auto &c : cases) {
        const TrackPtr track = library()->getTrack(QStringLiteral("/d%1.mp3").arg(n++));
        ASSERT_TRUE(track) << c.text;
        EXPECT_EQ(track->firstSeen(), c.expected) << c.text;
        EXPECT_EQ(track->firstSeen().isValid(), c.expected.isValid()) << c.text;
        // The same moment as the general parser sees it where the wall time is unambiguous.
        const QDateTime parsed = QDateTime::fromString(QLatin1String(c.text), Qt::ISODate);
        // The skipped hour is left out because a parser may settle a time that does not exist in
        // another way. Texts that are not ISO dates drop out through isValid().
        if (parsed.isValid() && !QByteArray(c.text).contains("T02:30")) {
            EXPECT_EQ(track->firstSeen(), parsed) << c.text;
        }
    }
    // qgetenv() returns a null array for an unset variable. Writing that back would define an
    // empty TZ, which is not the same as having none.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

TEST_F(LibraryLoader, TrackIconsFollowTheSourceOrTheSamplePackType)
{
    createLibraryFiles();
    // The path and the file type of each row point to the same kind of track, so a change that
    // makes only one of them decide would still pass here.
    const struct
    {
        const char *path;
        const char *type;
        const char *icon;
    } cases[] = {{"SOUNDCLOUD://1", "SoundCloud", "9"}, {"TIDAL://2", "TIDAL", "10"},
                 {"BEATPORT://3", "Beatport", "2"},    {"BEATSOURCE://4", "Beatsource", "4"},
                 {"QOBUZ~5", "Qobuz", "6"},            {"/music/kit.djz", "DJZ", "7"},
                 {"/music/plain.mp3", "mp3", "1"}};
    {
        test::RawDatabase rows(mainFile());
        for (const auto &c : cases)
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", c.path}, {"filetype", c.type}});
    }
    openLibrary();
    for (const auto &c : cases) {
        const TrackPtr track = library()->getTrack(QLatin1String(c.path));
        ASSERT_TRUE(track) << c.path;
        EXPECT_EQ(track->value(TrackField::trackicon), QLatin1String(c.icon)) << c.path;
    }
}

TEST_F(LibraryLoader, BuiltInSoundRowsAreSkippedWithoutAProgressStep)
{
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        for (const char *path : {":/help/res/help/right.wav", "/a.mp3", "/b.mp3", "/c.mp3"})
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", path}});
    }
    openLibrary();
    QList<int> reported;
    // openLibrary() has already loaded once without a callback, and this second init() reads the
    // tables again to report its progress. The count of 3 also shows that a repeated load does not
    // add the tracks twice.
    library()->init(&LibraryLoader::recordProgress, &reported);
    EXPECT_EQ(library()->trackCount(), 3);
    EXPECT_EQ(reported, (QList<int>{25, 50}));
}

TEST_F(LibraryLoader, VolumeRowsAreJoinedToTheRootAndRowsLeavingItAreSkipped)
{
    // The volume is mounted before the files are made, because the rows below go into the tables
    // of its own file.
    const QString root = mountVolume(QStringLiteral("USB"));
    createLibraryFiles();
    {
        test::RawDatabase rows(fileOf(root));
        // In a volume's file a leading # stands for the root: with the root /h/USB/,
        // "#Music/a.mp3" becomes /h/USB/Music/a.mp3. The ids of beats and cues are joined the same
        // way, or they would not find their track.
        rows.insert(QStringLiteral("tracks"),
                    {{"absolutepath", "#Music/a.mp3"}, {"drive", "#"}, {"filepath", "#Music"}, {"filename", "a.mp3"},
                     {"coverimage", ""}, {"bpm", 120}, {"waveform", waveformBytes('v')}});
        // Joined to the root, the ".." would climb out of the volume, so this row must not become
        // a track.
        rows.insert(QStringLiteral("tracks"), {{"absolutepath", "#../escape.mp3"}, {"filepath", "#.."}});
        rows.insert(QStringLiteral("tracks"),
                    {{"absolutepath", "#Music/b.mp3"}, {"coverimage", "#Music/cover.jpg"}, {"filepath", "/elsewhere"}});
        rows.insert(QStringLiteral("trackBeats"), {{"trackId", "#Music/a.mp3"}, {"beatpos", 0.25}, {"timesignature", 4}});
        rows.insert(QStringLiteral("trackCues"), {{"trackId", "#Music/a.mp3"}, {"cuename", "Drop"}, {"cuenumber", 2},
                                                  {"cuepos", 31.5}, {"loopLength", 0}, {"cueColor", 3}});
    }
    // The capture has to exist before the load, which is when the skipped row is logged.
    test::LogCapture log;
    openLibrary();

    const TrackPtr a = library()->getTrack(root + QStringLiteral("Music/a.mp3"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(TrackField::absolutepath), root + QStringLiteral("Music/a.mp3"));
    EXPECT_EQ(a->value(TrackField::drive), root);
    EXPECT_EQ(a->value(TrackField::filepath), root + QStringLiteral("Music"));
    EXPECT_EQ(a->value(TrackField::filename), QStringLiteral("a.mp3"));
    // An empty cover stays empty and does not turn into the bare root.
    EXPECT_EQ(a->value(TrackField::coverimage), QString());
    EXPECT_EQ(a->beatGrid(), QVector<double>{0.25});
    EXPECT_EQ(a->cues().value(2).name, QStringLiteral("Drop"));
    EXPECT_EQ(VPlaylistDatabase::loadWaveform(root + QStringLiteral("Music/a.mp3")), waveformBytes('v'));

    const TrackPtr b = library()->getTrack(root + QStringLiteral("Music/b.mp3"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->value(TrackField::coverimage), root + QStringLiteral("Music/cover.jpg"));
    // A path without the # is not relative to the volume and is kept as stored.
    EXPECT_EQ(b->value(TrackField::filepath), QStringLiteral("/elsewhere"));

    EXPECT_EQ(library()->trackCount(), 2);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Track row leaves its volume, skipped:")).size(), 1);
}

TEST_F(LibraryLoader, ATrackInTwoDatabasesIsCachedOnceFromTheOneLoadedLast)
{
    const QString root = mountVolume(QStringLiteral("USB"));
    createLibraryFiles();
    // The full path in the main file and "#x.mp3" on the volume name the same track. The volume's
    // title is expected, so the main file is read first and the volume's row replaces its record.
    test::RawDatabase(mainFile()).insert(QStringLiteral("tracks"),
                                         {{"absolutepath", root + QStringLiteral("x.mp3")}, {"title", "Main"}});
    test::RawDatabase(fileOf(root)).insert(QStringLiteral("tracks"), {{"absolutepath", "#x.mp3"}, {"title", "Volume"}});
    openLibrary();
    EXPECT_EQ(library()->trackCount(), 1);
    EXPECT_EQ(library()->getTrack(root + QStringLiteral("x.mp3"))->title(), QStringLiteral("Volume"));
}

TEST_F(LibraryLoader, ATempoWithoutStoredBeatsGetsAnEvenGridFromZero)
{
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        rows.insert(QStringLiteral("tracks"), {{"absolutepath", "/even.mp3"}, {"bpm", 120}, {"length", 2}});
        rows.insert(QStringLiteral("tracks"), {{"absolutepath", "/stored.mp3"}, {"bpm", 120}, {"length", 2}});
        rows.insert(QStringLiteral("trackBeats"), {{"trackId", "/stored.mp3"}, {"beatpos", 0.1}, {"timesignature", 4}});
    }
    openLibrary();
    // At 120 beats a minute a beat lasts 60 / 120 = 0.5 seconds, so a track of 2 seconds gets
    // beats at 0, 0.5, 1 and 1.5, and none at its very end. A single stored beat is enough to keep
    // the even grid from being laid out.
    EXPECT_EQ(library()->getTrack(QStringLiteral("/even.mp3"))->beatGrid(), (QVector<double>{0.0, 0.5, 1.0, 1.5}));
    EXPECT_EQ(library()->getTrack(QStringLiteral("/stored.mp3"))->beatGrid(), QVector<double>{0.1});
}

// No tempo reads as none. Older libraries stored 90 for a track without a
// tempo: in a file written before, a 90 on a row without the waveform every
// analysis stores becomes none once, and lays out no grid; a 90 stored later
// is a tempo the track has.
TEST_F(LibraryLoader, TheNinetyOlderLibrariesStoredForNoTempoBecomesNoneOnce)
{
    // Both rows with a tempo of 90 have the same length and differ only in the waveform, which
    // decides whether the 90 is kept. The waveform does not save a stored 0, which reads as no
    // tempo either way.
    const struct
    {
        const char *path;
        QVariant bpm;
        QByteArray waveform;
        const char *tempo;
        bool grid;
    } cases[] = {
        {"/null.mp3", QVariant(QVariant::Double), {}, "", false},
        {"/zero.mp3", 0, waveformBytes('w'), "", false},
        {"/old-default.mp3", 90, {}, "", false},
        {"/measured-90.mp3", 90, waveformBytes('w'), "90", true},
        {"/from-tags.mp3", 128.5, {}, "128.5", true},
    };
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        // The version number in the file is what makes the load treat its rows as old ones, so it
        // is set back before opening.
        rows.run({QStringLiteral("PRAGMA user_version = 0")}); // as every file written before
        for (const auto &c : cases)
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", c.path},
                                                   {"bpm", c.bpm},
                                                   {"length", 2},
                                                   {"waveform", c.waveform}});
    }
    openLibrary();
    for (const auto &c : cases) {
        const TrackPtr track = library()->getTrack(QLatin1String(c.path));
        ASSERT_TRUE(track) << c.path;
        EXPECT_EQ(track->value(TrackField::bpm), QLatin1String(c.tempo)) << c.path;
        EXPECT_EQ(!track->beatGrid().isEmpty(), c.grid) << c.path;
    }
    // The change has to reach the file as well as the record, since the conversion does not run
    // again on the next load.
    EXPECT_EQ(test::RawDatabase(mainFile()).value(QStringLiteral("SELECT bpm IS NULL FROM tracks WHERE absolutepath "
                                                                 "= '/old-default.mp3'")).toInt(), 1);

    // This row looks just like the old default, 90 without a waveform, but it arrives after the
    // file was converted. The second load must therefore leave it alone.
    test::RawDatabase(mainFile()).insert(QStringLiteral("tracks"), {{"absolutepath", "/later-90.mp3"}, {"bpm", 90}});
    shutdownLibrary();
    openLibrary();
    EXPECT_EQ(library()->getTrack(QStringLiteral("/later-90.mp3"))->value(TrackField::bpm), QStringLiteral("90"));
}

TEST_F(LibraryLoader, StoreLinksNeedANameBeforeThem)
{
    // The words before a link are its name. A link with no words before it is dropped, as are
    // words after the last link, and an ftp address does not count as a link.
    const struct
    {
        const char *stores;
        QMap<QString, QVariant> expected;
    } cases[] = {
        {"Big Store http://a.example Shop https://b.example",
         {{QStringLiteral("Big Store"), "http://a.example"}, {QStringLiteral("Shop"), "https://b.example"}}},
        {"http://a.example Shop", {}},
        {"Shop  https://b.example  Trailing name", {{QStringLiteral("Shop"), "https://b.example"}}},
        {"Shop ftp://c.example", {}},
        {"", {}},
    };
    const TrackPtr track = TrackPtr::create(true);
    for (const auto &c : cases) {
        // The same track is used for every case, so parseStores() has to replace the properties:
        // if it added to them, the second case would still hold the two stores of the first.
        library()->parseStores(QString::fromLatin1(c.stores), track);
        EXPECT_EQ(track->properties(), c.expected) << c.stores;
    }
}

TEST_F(LibraryLoader, TheRegistersMarkSamplesAndRecordings)
{
    const QString root = mountVolume(QStringLiteral("USB"));
    createLibraryFiles();
    const QString onVolume = root + QStringLiteral("loop.wav");
    {
        test::RawDatabase rows(mainFile());
        for (const char *path : {"/s/kick.wav", "/r/set.wav"})
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", path}});
        // One id is stored twice, one is an XML file, one has no track row, and one belongs to a
        // track in the volume's file although the register is in the main one.
        for (const QString &id : {QStringLiteral("/s/kick.wav"), QStringLiteral("/s/pack.XML"),
                                  QStringLiteral("/s/kick.wav"), QStringLiteral("/s/loose.wav"), onVolume})
            rows.insert(QStringLiteral("samples"), {{"sampleId", id}});
        for (const char *id : {"/r/set.wav", "/r/set.wav"})
            rows.insert(QStringLiteral("recordings"), {{"recordId", id}});
    }
    test::RawDatabase(fileOf(root)).insert(QStringLiteral("tracks"), {{"absolutepath", "#loop.wav"}});
    openLibrary();

    // The sample list drops the XML file and the repeated id but keeps the path without a track.
    // The recording list below keeps its repeated entry.
    EXPECT_EQ(library()->samplePaths(), (QStringList{"/s/kick.wav", "/s/loose.wav", onVolume}));
    EXPECT_EQ(library()->recordingPaths(), (QStringList{"/r/set.wav", "/r/set.wav"}));
    const struct
    {
        QString path;
        bool sample, recording;
    } marks[] = {{QStringLiteral("/s/kick.wav"), true, false},
                 {onVolume, true, false},
                 {QStringLiteral("/r/set.wav"), false, true}};
    for (const auto &m : marks) {
        const TrackPtr track = library()->getTrack(m.path);
        ASSERT_TRUE(track) << qPrintable(m.path);
        EXPECT_EQ(track->isSample, m.sample) << qPrintable(m.path);
        EXPECT_EQ(track->isRecording, m.recording) << qPrintable(m.path);
    }
}

TEST_F(LibraryLoader, AMissingSamplesTableIsLogged)
{
    createLibraryFiles();
    test::RawDatabase(mainFile()).exec(QStringLiteral("DROP TABLE samples"));
    test::LogCapture log;
    openLibrary();
    // A table that cannot be read is logged and leaves an empty list; the load itself goes on.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Unable to fetch sample table rows")));
    EXPECT_TRUE(library()->samplePaths().isEmpty());
}

TEST_F(LibraryLoader, ColumnsReadAsTheSqlDriverReadsThem)
{
    // Stored values of every kind, odd texts among them: numbers, byte
    // arrays, NULL, a byte order mark, broken and overlong UTF-8, surrogates
    // and noncharacters written as bytes, a NUL inside a text.
    const char *const values[] = {
        "320", "0.1 + 0.2", "1e20", "100.0", "-0.0", "'Plain'", "'Ünïcödé ✓ 𝄞'", "''", "NULL",
        "CAST(X'EFBBBF426F6D' AS TEXT)", "CAST(X'C3' AS TEXT)", "CAST(X'C328' AS TEXT)", "CAST(X'EDA080' AS TEXT)",
        "CAST(X'EFBFBE' AS TEXT)", "CAST(X'F4908080' AS TEXT)", "CAST(X'C0AF' AS TEXT)", "X'616263'", "X'610062'",
        "'a' || char(0) || 'b'", "'1.5'", "'false'", "'TRUE'", "' 2 '"};
    // The order of these columns has to match the indexes given to row.value() below.
    const char *const columns = "genre, title, filepath, filesize, max_val_gain, tags_read, danceability";
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        int n = 0;
        // arg() replaces every occurrence of a marker, so the one value goes into all seven
        // columns and is converted by the type of each.
        for (const char *value : values)
            rows.run({QStringLiteral("INSERT INTO tracks (absolutepath, %1) VALUES ('/v%2.mp3', %3, %3, %3, %3, %3, %3, "
                                     "%3)")
                          .arg(QLatin1String(columns))
                          .arg(n++)
                          .arg(QString::fromUtf8(value))});
    }
    // The expected values are not written out by hand: a second connection reads the same rows
    // through Qt's SQL driver, and the record has to agree with it.
    test::RawDatabase driver(mainFile());
    openLibrary();
    for (int n = 0; n < int(std::size(values)); ++n) {
        const TrackPtr track = library()->getTrack(QStringLiteral("/v%1.mp3").arg(n));
        ASSERT_TRUE(track) << values[n];
        QSqlQuery row(QSqlDatabase::database(driver.connectionName()));
        ASSERT_TRUE(row.exec(QStringLiteral("SELECT %1 FROM tracks WHERE absolutepath = '/v%2.mp3'")
                                 .arg(QLatin1String(columns))
                                 .arg(n)));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(track->genre(), row.value(0).toString()) << values[n];
        EXPECT_EQ(track->title(), row.value(1).toString()) << values[n];
        // The load normalises folders, so the driver's text goes through the same function before
        // it is compared.
        EXPECT_EQ(track->value(TrackField::filepath), common::normalizePath(row.value(2).toString())) << values[n];
        EXPECT_EQ(track->value(TrackField::filesize), row.value(3).toString()) << values[n];
        EXPECT_EQ(track->maxValGain.load(), row.value(4).toFloat()) << values[n];
        EXPECT_EQ(track->tagsRead.load(), row.value(5).toBool()) << values[n];
        EXPECT_EQ(track->danceability(), row.value(6).toFloat()) << values[n];
    }
}

TEST_F(LibraryLoader, ManyRowsKeepTheirOwnTextsWhetherShortOrLong)
{
    // Enough rows that texts repeating (genre, folder, year, tempo) and texts
    // of one row each (album, length) are both told apart.
    constexpr int Rows = 3000;
    const auto albumOf = [](int n) { return QStringLiteral("Album %1 Ümlaut").arg(n); };
    // Ten rows in a row share a folder, so 3000 rows make 300 folders, while the album and the
    // length are different in every row.
    const auto folderOf = [](int n) { return QStringLiteral("/music/folder %1").arg(n / 10); };
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        // One transaction for all the inserts; without it SQLite would commit each of the 3000
        // rows on its own, which is far slower.
        rows.run({QStringLiteral("BEGIN")});
        for (int n = 0; n < Rows; ++n)
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", folderOf(n) + QStringLiteral("/%1.mp3").arg(n)},
                                                   {"filepath", folderOf(n)},
                                                   {"genre", n % 4 ? "House" : "Techno"},
                                                   {"album", albumOf(n)},
                                                   {"year", 1990 + n % 30},
                                                   {"bpm", 120.5 + n % 7},
                                                   {"length", 100.25 + n}});
        rows.run({QStringLiteral("COMMIT")});
    }
    openLibrary();
    ASSERT_EQ(library()->trackCount(), Rows);
    for (int n = 0; n < Rows; ++n) {
        const TrackPtr track = library()->getTrack(folderOf(n) + QStringLiteral("/%1.mp3").arg(n));
        ASSERT_TRUE(track) << n;
        EXPECT_EQ(track->value(TrackField::filepath), folderOf(n)) << n;
        EXPECT_EQ(track->genre(), QLatin1String(n % 4 ? "House" : "Techno")) << n;
        EXPECT_EQ(track->album(), albumOf(n)) << n;
        EXPECT_EQ(track->year(), QString::number(1990 + n % 30)) << n;
        EXPECT_EQ(track->value(TrackField::bpm), QString::number(120.5 + n % 7)) << n;
        // QString::number() keeps six significant digits. The largest length, 100.25 + 2999 =
        // 3099.25, just fits; with lengths of 10000 and more the expected text would be rounded.
        EXPECT_EQ(track->value(TrackField::length), QString::number(100.25 + n)) << n;
    }
}

TEST_F(LibraryLoader, ATextRowsShareIsChangedOnTheEditedTrackAlone)
{
    // Tempos of many values and albums of few repeating through a table read
    // in parts of thousands of rows: the records share the texts of equal rows.
    const auto pathOf = [](int n) { return QStringLiteral("/s/%1.mp3").arg(n); };
    createLibraryFiles();
    test::RawDatabase(mainFile())
        .run({QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 11999) "
                             "INSERT INTO tracks (absolutepath, album, bpm) SELECT '/s/' || i || '.mp3', "
                             "'Album ' || (i % 100), 70.0 + (i % 1100) / 10.0 FROM n")});
    openLibrary();
    const TrackPtr edited = library()->getTrack(pathOf(2500));
    // Both rows get equal texts: 2500 and 1400 leave 300 when divided by 1100, a tempo of 70 + 30
    // = 100, and both leave 0 when divided by 100, so both have "Album 0".
    const TrackPtr other = library()->getTrack(pathOf(2500 - 1100));
    ASSERT_TRUE(edited && other);
    for (const TrackField field : {TrackField::album, TrackField::bpm}) {
        const QString before = other->value(field);
        ASSERT_EQ(edited->value(field), before);
        // Comparing the data pointers shows that the two records share one buffer, which equal
        // texts alone would not prove. Without this check the edit below would say nothing about
        // sharing.
        EXPECT_EQ(edited->value(field).constData(), before.constData()) << int(field);
        edited->setValue(field, QStringLiteral("99"));
        EXPECT_EQ(edited->value(field), QStringLiteral("99")) << int(field);
        EXPECT_EQ(other->value(field), before) << int(field);
    }
}

TEST_F(LibraryLoader, ALargeLibraryIsReadInPartsEveryRowOnceTheLaterOfTwoPathsWinning)
{
    // Enough rows that the tables are read, and their beats and cues given to
    // the records, in parts: rows missing from the middle of the table (a
    // whole part's worth), waveforms stored before the columns read after
    // them, and two rows far apart whose paths are one path once normalised.
    constexpr int Rows = 12000;
    const auto pathOf = [](int n) { return QStringLiteral("/p/%1.mp3").arg(n); };
    // Ids 2800 to 6400 are deleted and rows 10 and 11990 are moved to another path, so none of
    // their usual paths may be found.
    const auto missing = [](int n) { return (n >= 2800 && n <= 6400) || n == 10 || n == 11990; };
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        // Beats and cues are written for all 12000 tracks before the deletes and renames, so their
        // ids also cover paths that no longer have a track.
        rows.run({QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO tracks (id, absolutepath, title, genre, samplerate, danceability, "
                                 "first_seen, waveform) SELECT i, '/p/' || i || '.mp3', 'Title ' || i, 'Genre ' || "
                                 "(i % 7), 44100 + i, i / 1000.0, '2020-01-02T03:04:05', CASE WHEN i % 50 = 0 THEN "
                                 "zeroblob(8192) END FROM n")
                      .arg(Rows),
                  "INSERT INTO trackBeats (trackId, beatpos, timesignature) SELECT absolutepath, id / 10000.0, "
                  "3 + id % 2 FROM tracks",
                  "INSERT INTO trackCues (trackId, cuename, cuenumber, cuepos, loopLength, cueColor) SELECT "
                  "absolutepath, 'Cue ' || id, 1 + id % 2, id, 0, 2 FROM tracks",
                  "DELETE FROM tracks WHERE id BETWEEN 2800 AND 6400",
                  "UPDATE tracks SET absolutepath = '/dup//a.mp3' WHERE id = 10",
                  "UPDATE tracks SET absolutepath = '/dup/a.mp3' WHERE id = 11990"});
    }
    openLibrary();
    QList<int> reported;
    library()->init(&LibraryLoader::recordProgress, &reported);

    // Starts at 1 for the one track that the two renamed rows share. The loop adds the others:
    // 12000 - 3601 - 2 = 8397, which makes 8398 in all.
    int expected = 1;
    for (int n = 1; n <= Rows; ++n) {
        const TrackPtr track = library()->getTrack(pathOf(n));
        ASSERT_EQ(bool(track), !missing(n)) << n;
        if (!track)
            continue;
        ++expected;
        EXPECT_EQ(track->title(), QStringLiteral("Title %1").arg(n));
        EXPECT_EQ(track->genre(), QStringLiteral("Genre %1").arg(n % 7));
        EXPECT_EQ(track->value(TrackField::samplerate), QString::number(44100 + n));
        EXPECT_FLOAT_EQ(track->danceability(), float(n / 1000.0));
        EXPECT_EQ(track->firstSeen(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
        EXPECT_EQ(track->hasWaveform(), n % 50 == 0) << n;
        // Exactly one beat is expected, so a beat row read twice or given to a neighbour would
        // show here.
        EXPECT_EQ(track->beatGrid(), QVector<double>{n / 10000.0}) << n;
        EXPECT_EQ(track->timeSignature, 3 + n % 2) << n;
        EXPECT_EQ(track->cues().keys(), QList<int>{1 + n % 2}) << n;
        EXPECT_EQ(track->cues().value(1 + n % 2).name, QStringLiteral("Cue %1").arg(n)) << n;
    }
    const TrackPtr twice = library()->getTrack(QStringLiteral("/dup/a.mp3"));
    ASSERT_TRUE(twice);
    // "/dup//a.mp3" and "/dup/a.mp3" are one path once normalised. The row with id 11990 has to
    // win over id 10 even if the part holding it is finished first.
    EXPECT_EQ(twice->title(), QStringLiteral("Title 11990"));
    EXPECT_EQ(library()->trackCount(), expected);
    ASSERT_FALSE(reported.isEmpty());
    for (int i = 0; i < reported.size(); ++i) {
        // Each percentage has to be larger than the one before, and the first larger than 0, so a
        // repeated value fails as well.
        EXPECT_GT(reported[i], i ? reported[i - 1] : 0) << "the percentages only grow";
        EXPECT_LE(reported[i], 100);
    }
}

TEST_F(LibraryLoader, LookupsMadeWhileTheTracksLoadBehindGetTheLoadedLibrarysAnswers)
{
    // Lookups of other threads made as soon as the load began: each waits for
    // the tracks, then the end of the load is announced.
    constexpr int Rows = 20000;
    createTitledTracks(Rows);
    VPlaylistDatabase *db = openLibrary();
    const QString last = QStringLiteral("/s/%1.mp3").arg(Rows);
    // Each lookup is true only for an answer taken from the complete library. With 20000 rows, one
    // that did not wait would most likely find too few tracks or miss the last one.
    const struct
    {
        const char *name;
        std::function<bool()> holds;
    } lookups[] = {
        {"trackCount", [db] { return db->trackCount() == Rows; }},
        {"getTrack", [db, last] { return bool(db->getTrack(last)); }},
        {"containsTrack", [db, last] { return db->containsTrack(last); }},
        {"getAllSongs",
         [db] {
             TrackList list;
             int seconds = 0;
             return db->getAllSongs(list, seconds) == Rows;
         }},
        {"searchTracks",
         [db] {
             TrackList found;
             db->searchTracks(found, QStringLiteral("Title 19999"), 0x7ff);
             return found.size() == 1;
         }},
    };
    // Connected before the load starts, so that the signal cannot be missed.
    test::QueuedSignalCount loaded(db, &VPlaylistDatabase::libraryLoaded);
    db->initInBackground();
    EXPECT_FALSE(db->isLoaded());
    // A vector of char and not of bool: the elements of vector<bool> share bytes, so threads
    // setting neighbouring entries would race. With char, each thread writes memory of its own.
    std::vector<char> held(std::size(lookups), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(lookups); ++i)
        threads.emplace_back([&, i] { held[i] = lookups[i].holds(); });
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < std::size(lookups); ++i)
        EXPECT_TRUE(held[i]) << lookups[i].name;
    EXPECT_TRUE(loaded.wait());
    EXPECT_TRUE(db->isLoaded());
}

TEST_F(LibraryLoader, AllSongsIsMadeBehindTheLoadFromTheTracksAsTheyAreWhenAsked)
{
    // Titles changed while the load and the build behind it run (by another
    // thread), and after it, are listed and ordered by their latest texts.
    constexpr int Rows = 3000;
    createTitledTracks(Rows);
    const QString duringPath = QStringLiteral("/s/%1.mp3").arg(Rows / 2);
    // The instance is fetched before the thread starts, so the writer uses this pointer while
    // openLibrary() runs in the test's thread.
    VPlaylistDatabase *const db = library();
    std::atomic<bool> loaded{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        // From the moment the track is cached until the load returned.
        const auto write = [&] {
            // Until the load has cached the track the lookup returns null and nothing is counted.
            // The number in the title is the count before it is raised, so the last title ends in
            // writes - 1.
            if (const TrackPtr track = db->getTrack(duringPath)) {
                track->setValue(TrackField::title, QStringLiteral("Aardvark %1").arg(writes.load()));
                ++writes;
            }
        };
        while (!loaded)
            write();
        // The load may end before the writer ever found the track. This makes sure of at least one
        // change, as the track is cached by then.
        if (writes == 0)
            write();
    });
    openLibrary();
    loaded = true;
    writer.join();
    // The list is made on another thread, so the test polls for it, at most 3000 times 10 ms, or
    // about 30 seconds.
    for (int wait = 0; !library()->allSongsMade() && wait < 3000; ++wait)
        QThread::msleep(10);
    EXPECT_TRUE(library()->allSongsMade()) << "made behind the load, before anyone asked";

    // Changed after the list was made: a list returned as it stood would still have this track
    // among the other titles and not at the end.
    library()->getTrack(QStringLiteral("/s/7.mp3"))->setValue(TrackField::title, QStringLiteral("Zebra"));
    TrackList songs;
    int seconds = 0;
    ASSERT_EQ(library()->getAllSongs(songs, seconds), Rows);
    EXPECT_EQ(songs.first()->absolutePath(), duringPath);
    EXPECT_EQ(songs.first()->title(), QStringLiteral("Aardvark %1").arg(writes - 1));
    EXPECT_EQ(songs.last()->title(), QStringLiteral("Zebra"));
    // Starts with the second and third songs, since the first is the changed title checked above.
    // The padded titles differ, so each has to be strictly smaller than the next.
    for (int i = 2; i < songs.size(); ++i)
        ASSERT_LT(songs[i - 1]->title(), songs[i]->title()) << i;
}

TEST_F(LibraryLoader, RowidsFarApartAreAllRead)
{
    constexpr qint64 Far = qint64(1) << 62;
    // Each row once, its beat row too.
    const std::vector<qint64> cases[] = {
        {1, Far + 5},
        {1, 2, Far, Far + 1},
        {-4, 1, qint64(1) << 40},
        {-Far, Far},
        {1, std::numeric_limits<qint64>::max()},
    };
    createLibraryFiles();
    for (const std::vector<qint64> &ids : cases) {
        {
            test::RawDatabase rows(mainFile());
            rows.run({QStringLiteral("DELETE FROM tracks"), QStringLiteral("DELETE FROM trackBeats")});
            for (const qint64 id : ids) {
                const QString path = QStringLiteral("/id/%1.mp3").arg(id);
                // The id is given explicitly so that the rows lie exactly as far apart as the case
                // asks.
                rows.insert(QStringLiteral("tracks"), {{"id", id}, {"absolutepath", path}});
                rows.insert(QStringLiteral("trackBeats"), {{"id", id}, {"trackId", path}, {"beatpos", 0.5}});
            }
        }
        openLibrary();
        for (const qint64 id : ids) {
            const TrackPtr track = library()->getTrack(QStringLiteral("/id/%1.mp3").arg(id));
            ASSERT_TRUE(track) << id;
            EXPECT_EQ(track->beatGrid(), QVector<double>{0.5}) << id << ": each row read once";
        }
        EXPECT_EQ(library()->trackCount(), int(ids.size())) << ids.front() << " to " << ids.back();
        // Closes the library before the next case empties the tables; the next openLibrary() then
        // starts without the tracks of this one.
        shutdownLibrary();
    }
}

// The descriptors the process holds open on the file.
int openDescriptors(const QString &file)
{
    // The links in /proc/self/fd hold resolved paths, so the file's own path is resolved before
    // comparing. The file has to exist: canonicalFilePath() is empty otherwise, just like the
    // result for an unreadable link.
    const std::string target = QFileInfo(file).canonicalFilePath().toStdString();
    std::error_code error;
    int count = 0;
    // With an error code, a folder that cannot be opened gives an empty listing and no exception,
    // so where /proc is absent the count is 0.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable; // the listing's own descriptor is gone by now
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == target)
            ++count;
    }
    return count;
}

TEST_F(LibraryLoader, TheLoadsOwnReadConnectionsAreAllClosed)
{
    // Rowids far apart make each table be read in parts, on connections of
    // its own; the tracks' also makes the load probe the beat and cue rows
    // for backslashes on another.
    const struct
    {
        const char *what;
        qint64 lastTrack;
        qint64 lastBeatAndCue;
    } cases[] = {{"tracks read in parts", 5000, 2}, {"beats and cues read in parts", 2, 5000}};
    createLibraryFiles();
    // Asked once: asking makes a library, which opens the file.
    const QString file = mainFile();
    for (const auto &test : cases) {
        SCOPED_TRACE(test.what);
        {
            test::RawDatabase rows(file);
            rows.run({QStringLiteral("DELETE FROM tracks"), QStringLiteral("DELETE FROM trackBeats"),
                      QStringLiteral("DELETE FROM trackCues")});
            for (const qint64 id : {qint64(1), test.lastTrack})
                rows.insert(QStringLiteral("tracks"), {{"id", id}, {"absolutepath", QStringLiteral("/c/%1.mp3").arg(id)}});
            for (const qint64 id : {qint64(1), test.lastBeatAndCue}) {
                // The second row belongs to the track with the larger id, whatever its own id is:
                // in the first case beat 2 belongs to /c/5000.mp3, in the second beat 5000 belongs
                // to /c/2.mp3.
                const QString path = QStringLiteral("/c/%1.mp3").arg(id == 1 ? 1 : test.lastTrack);
                rows.insert(QStringLiteral("trackBeats"), {{"id", id}, {"trackId", path}, {"beatpos", 0.5}});
                rows.insert(QStringLiteral("trackCues"), {{"id", id}, {"trackId", path}, {"cuenumber", 1}});
            }
        }
        openLibrary();
        EXPECT_EQ(library()->trackCount(), 2);
        EXPECT_EQ(library()->getTrack(QStringLiteral("/c/1.mp3"))->beatGrid(), QVector<double>{0.5});
        shutdownLibrary();
        // The library's own connections are closed by now, so a descriptor still open on the file
        // would be one that the load left behind.
        EXPECT_EQ(openDescriptors(file), 0);
    }
}

TEST_F(LibraryLoader, RowsStillInTheWriteAheadLogAreReadAsWritten)
{
    // Rows with waveforms in the file, then changes that another connection
    // keeps in its log: the load reads the rows as they are now.
    constexpr int Rows = 60;
    const auto pathOf = [](int n) { return QStringLiteral("/w/%1.mp3").arg(n); };
    createLibraryFiles();
    // This connection stays open to the end of the test. When the last connection to a file
    // closes, SQLite moves the log into the file, and there would be nothing left in the log to
    // read.
    test::RawDatabase writer(mainFile());
    // Turning the automatic checkpoint off keeps the later changes in the log, however many pages
    // they fill.
    writer.run({QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA wal_autocheckpoint=0")});
    for (int n = 0; n < Rows; ++n)
        writer.insert(QStringLiteral("tracks"), {{"absolutepath", pathOf(n)},
                                                 {"title", QStringLiteral("Old %1").arg(n)},
                                                 {"waveform", waveformBytes(char('a' + n % 20))},
                                                 {"samplerate", 44100}});
    // The checkpoint moves the first 60 rows into the file and empties the log. The changes after
    // it exist in the log only, so a reader of the bare file would see old titles and the deleted
    // track.
    writer.run({QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"),
                QStringLiteral("UPDATE tracks SET title = 'New ' || rowid, samplerate = 48000 WHERE rowid % 2 = 0"),
                QStringLiteral("DELETE FROM tracks WHERE absolutepath = '/w/1.mp3'")});
    for (int n = Rows; n < 2 * Rows; ++n)
        writer.insert(QStringLiteral("tracks"), {{"absolutepath", pathOf(n)},
                                                 {"title", QStringLiteral("Added %1").arg(n)},
                                                 {"waveform", waveformBytes('z')},
                                                 {"samplerate", 96000}});
    const QStringList expected = writer.rows(QStringLiteral("SELECT absolutepath, title, samplerate FROM tracks"));
    // Makes sure the changes really are in the log; otherwise the test would pass without trying
    // anything.
    ASSERT_GT(QFileInfo(mainFile() + QStringLiteral("-wal")).size(), 0);

    openLibrary();
    // 60 rows in the file and 60 added make 120, less the one deleted.
    EXPECT_EQ(library()->trackCount(), 2 * Rows - 1);
    EXPECT_FALSE(library()->getTrack(pathOf(1)));
    QStringList loaded;
    for (const QString &row : expected) {
        const TrackPtr track = library()->getTrack(row.section(QLatin1Char('|'), 0, 0));
        ASSERT_TRUE(track) << row.toStdString();
        // Built in the same form as the expected rows, with | between the columns, so that the two
        // lists can be compared whole.
        loaded.append(track->absolutePath() + QLatin1Char('|') + track->title() + QLatin1Char('|')
                      + track->value(TrackField::samplerate));
        EXPECT_TRUE(track->hasWaveform()) << row.toStdString();
    }
    EXPECT_EQ(loaded, expected);
}

TEST_F(LibraryLoader, BackslashesAreRepairedBeforeTheBeatsAreRead)
{
    // Rows written with the other separator: a track whose beats were stored
    // twice, under both forms, keeps the beat stored under the repaired one.
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        // The first track has beat 1 under the backslash form and beat 2 under the slash form.
        // Beat 3 has only the backslash form, while its track already uses slashes.
        rows.run({"INSERT INTO tracks (absolutepath, filepath) VALUES ('D:\\m\\a.mp3', 'D:\\m')",
                  "INSERT INTO tracks (absolutepath) VALUES ('D:/m/b.mp3')",
                  "INSERT INTO trackBeats (trackId, beatpos) VALUES ('D:\\m\\a.mp3', 1), ('D:/m/a.mp3', 2), "
                  "('D:\\m\\b.mp3', 3)"});
    }
    openLibrary();
    EXPECT_EQ(library()->getTrack(QStringLiteral("D:/m/a.mp3"))->beatGrid(), QVector<double>{2});
    EXPECT_EQ(library()->getTrack(QStringLiteral("D:/m/b.mp3"))->beatGrid(), QVector<double>{3});
    // Read from the file, because the repair has to be stored there and not just applied to the
    // records. Two beat rows remain of the three.
    test::RawDatabase file(mainFile());
    EXPECT_EQ(file.names("SELECT absolutepath || ' ' || ifnull(filepath, '') FROM tracks ORDER BY absolutepath"),
              QStringList({"D:/m/a.mp3 D:/m", "D:/m/b.mp3 "}));
    EXPECT_EQ(file.names("SELECT trackId FROM trackBeats ORDER BY trackId"),
              QStringList({"D:/m/a.mp3", "D:/m/b.mp3"}));
}

TEST_F(LibraryLoader, BackslashesOnlyInBeatAndCueRowsAreRepairedToo)
{
    createLibraryFiles();
    {
        test::RawDatabase rows(mainFile());
        // The track row has no backslash, so looking at the tracks alone would not reveal that the
        // other two tables need the repair.
        rows.run({"INSERT INTO tracks (absolutepath) VALUES ('D:/m/b.mp3')",
                  "INSERT INTO trackBeats (trackId, beatpos) VALUES ('D:\\m\\b.mp3', 3)",
                  "INSERT INTO trackCues (trackId, cuenumber) VALUES ('D:\\m\\b.mp3', 1)"});
    }
    openLibrary();
    EXPECT_EQ(library()->getTrack(QStringLiteral("D:/m/b.mp3"))->beatGrid(), QVector<double>{3});
    test::RawDatabase file(mainFile());
    EXPECT_EQ(file.names("SELECT trackId FROM trackBeats UNION ALL SELECT trackId FROM trackCues"),
              QStringList({"D:/m/b.mp3", "D:/m/b.mp3"}));
}

// Builds small library files and imports them into the open library. The tests call openLibrary()
// first, since the import compares the paths with the tracks already cached.
class LibraryImport : public LibraryLoader
{
protected:
    // Another library's file holding these paths.
    QString otherLibrary(const QStringList &paths)
    {
        // The counter gives every file of a test its own name, so a second call does not add to
        // the first file.
        const QString file = home().path(QStringLiteral("other-%1.db").arg(++m_files));
        test::RawDatabase rows(file);
        // The library's own statement is used so that the table has the columns the import reads.
        // No other table is made.
        rows.exec(library()->tracksCreateStatement());
        rows.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        for (const QString &path : paths)
            rows.insert(QStringLiteral("tracks"), {{"absolutepath", path}, {"artist", "Imported " + path}});
        return file;
    }
    // The progress messages of one import; stopAfter asks to stop once that
    // many tracks were announced.
    QStringList importMessages(const QString &file, int &result, int stopAfter = -1)
    {
        QStringList messages;
        const QMetaObject::Connection connection = QObject::connect(
            library(), &VPlaylistDatabase::update_analize_progresbar, [&](const QString &status, int) {
                messages.append(status);
                EXPECT_TRUE(library()->isBusy());
                // The default of -1 never equals a list size, so such an import runs to its end.
                // The stop is requested from within the signal, while the import is still at that
                // track.
                if (messages.size() == stopAfter)
                    library()->requestStop();
            });
        result = library()->loadAllTracks(file);
        // The lambda refers to local variables of this call, so it has to be disconnected before
        // they go out of scope.
        QObject::disconnect(connection);
        EXPECT_FALSE(library()->isBusy());
        return messages;
    }

private:
    int m_files = 0;
};

TEST_F(LibraryImport, TracksNewToTheLibraryAreCachedAndSaved)
{
    createLibraryFiles();
    test::RawDatabase(mainFile()).insert(QStringLiteral("tracks"), {{"absolutepath", "/music/known.mp3"}});
    openLibrary();
    // The save writes tracks whose files exist.
    const QString newTrack = dataFolder() + QStringLiteral("/new.mp3");
    ASSERT_TRUE(QFile(newTrack).open(QIODevice::WriteOnly));
    const QString file = otherLibrary({QStringLiteral("/music/known.mp3"), newTrack});
    // The bytes are compared before and after because an import must not change the other library,
    // and merely opening a database in WAL mode for writing can do so.
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();

    int imported = 0;
    // The texts are compared exactly as the library sends them, spelling included.
    EXPECT_EQ(importMessages(file, imported),
              (QStringList{"File allready in database : /music/known.mp3", "Importing file : " + newTrack}));
    EXPECT_EQ(imported, 1);
    const TrackPtr track = library()->getTrack(newTrack);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->artist(), "Imported " + newTrack);
    EXPECT_FALSE(track->hasWaveform());
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // Qt keeps a connection in its list until it is removed, even when closed, so this shows that
    // none is left under the file's name.
    EXPECT_TRUE(QSqlDatabase::connectionNames().filter(file).isEmpty());

    const QString main = mainFile();
    shutdownLibrary();
    // Shutting down writes the queued tracks, so the count is taken afterwards: the known track
    // and the imported one.
    EXPECT_EQ(test::RawDatabase(main).value(QStringLiteral("SELECT count(*) FROM tracks")).toInt(), 2);
}

TEST_F(LibraryImport, AVolumeDatabaseIsRefusedAndLeavesNothingBehind)
{
    openLibrary();
    int imported = 0;
    // A path with # has no meaning without its volume's root. It comes second here, so the empty
    // cache shows that the row before it was not kept either; -1 marks the refusal, unlike the 0
    // of a file with nothing to read.
    importMessages(otherLibrary({QStringLiteral("/music/first.mp3"), QStringLiteral("#x.mp3")}), imported);
    EXPECT_EQ(imported, -1);
    EXPECT_EQ(library()->trackCount(), 0);
}

TEST_F(LibraryImport, AStopEndsTheImportAfterTheCurrentTrack)
{
    openLibrary();
    int imported = 0;
    // The stop is asked for while the first track is announced. That track is still finished and
    // counted, and the other two are not started.
    importMessages(otherLibrary({QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3"), QStringLiteral("/c.mp3")}),
                   imported, 1);
    EXPECT_EQ(imported, 1);
    EXPECT_EQ(library()->cachedPaths(), QStringList{QStringLiteral("/a.mp3")});
}

TEST_F(LibraryImport, AFileThatIsNoLibraryImportsNothing)
{
    openLibrary();
    const QString garbage = home().path(QStringLiteral("garbage.db"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    for (const QString &path : {garbage, home().path(QStringLiteral("missing.db"))}) {
        // Starts at a value the import is not expected to return, so a result that was never set
        // cannot pass for 0.
        int imported = -2;
        EXPECT_TRUE(importMessages(path, imported).isEmpty());
        EXPECT_EQ(imported, 0) << qPrintable(path);
    }
    // SQLite creates a missing file when it opens it for writing, so the import has to leave none
    // behind.
    EXPECT_FALSE(QFile::exists(home().path(QStringLiteral("missing.db"))));
    EXPECT_EQ(library()->trackCount(), 0);
}

} // namespace
} // namespace dj::dbase
