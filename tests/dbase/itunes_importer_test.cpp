/*
 * Exercises the iTunes import at two levels. The ITunesParser tests run an ITunesImporterWorker on
 * generated XML and look into the store it fills; the ITunesImporter tests run the importer with a
 * music folder and dialog answers of their own. Parsed waits for the worker to end, so its store
 * is read without a lock. The importer reports by signals, so its tests turn the event loop before
 * they look at the spies, and they take the library's lock to read the store.
 */
#include "dbase/itunes_importer.h"
#include "dbase/itunes_importer_worker.h"
#include "tests/support/file_bytes.h"
#include "tests/support/itunes_library_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

namespace dj::test {

namespace {

// Runs the parser on the text in the calling thread's view: start, wait.
struct Parsed
{
    // The worker gets a pointer to store and is waited for before it goes out of scope, so the
    // store is complete and no longer written to when the constructor returns.
    explicit Parsed(const QByteArray &text)
    {
        file = folder.path() + QStringLiteral("/iTunes Library.xml");
        writeFile(file, text);
        dbase::ITunesImporterWorker worker(&store, file);
        worker.start();
        worker.wait();
        failed = worker.failed();
    }
    // Gives a null pointer for an id that the store does not hold.
    dbase::TrackPtr track(const char *id) const { return store.tracks.value(QLatin1String(id)); }
    QTemporaryDir folder;
    QString file;
    dbase::ITunesLibrary store;
    bool failed = false;
};

} // namespace

// A library of our own: tracks of each kind, playlists, a folder, a track
// whose file is missing and a URL-encoded location.
TEST(ITunesParser, ReadsTracksAndPlaylists)
{
    QTemporaryDir music;
    const QString present = music.path() + QStringLiteral("/Ü b.mp3");
    ASSERT_TRUE(writeFile(present, "x"));
    // Slashes are left as they are; the rest is encoded as UTF-8, so "Ü b.mp3" becomes
    // "%C3%9C%20b.mp3".
    const QByteArray presentUrl = "file://localhost" + QUrl::toPercentEncoding(present, "/");
    const QByteArray tracks =
        trackDict("1", "<key>Name</key><string>Caf%C3%A9 &amp; Bar</string>\n<key>Artist</key><string>A</string>\n"
                       "<key>BPM</key><integer>128</integer>\n<key>Total Time</key><integer>245999</integer>\n"
                       "<key>Rating</key><integer>100</integer>\n<key>Play Count</key><integer>7</integer>\n"
                       "<key>Date Added</key><date>2020-01-02T03:04:05Z</date>\n"
                       "<key>Location</key><string>" + presentUrl + "</string>\n"
                       "<key>Genre</key><string>House</string>\n") +
        trackDict("2", "<key>Name</key><string>Missing</string>\n<key>BPM</key><integer>39</integer>\n"
                       "<key>Location</key><string>file://localhost/C:/Music/a%20b.mp3</string>\n") +
        trackDict("3", "<key>Location</key><string>http://example.com/stream.mp3</string>\n") +
        trackDict("4", "<key>Location</key><string>file://localhost/Users/x/Movies/clip.m4v</string>\n") +
        trackDict("5", "<key>BPM</key><integer>301</integer>\n"
                       "<key>Location</key><string>file://localhost/Users/x/Music/100%2541.m4a</string>\n");
    const QByteArray playlists =
        playlistDict("<key>Name</key><string>####!####</string>\n<key>Master</key><true/>\n"
                     "<key>Playlist Persistent ID</key><string>00000000000000AA</string>\n",
                     {1, 2, 3}) +
        playlistDict("<key>Name</key><string>Music</string>\n<key>Distinguished Kind</key><integer>4</integer>\n"
                     "<key>Playlist Persistent ID</key><string>00000000000000BB</string>\n",
                     {1}) +
        playlistDict("<key>Name</key><string>Movies</string>\n<key>Distinguished Kind</key><integer>2</integer>\n"
                     "<key>Playlist Persistent ID</key><string>00000000000000CC</string>\n",
                     {4}) +
        playlistDict("<key>Name</key><string>Sets</string>\n<key>Folder</key><true/>\n"
                     "<key>Playlist Persistent ID</key><string>FFFFFFFFFFFFFFF0</string>\n",
                     {}) +
        playlistDict("<key>Name</key><string>Friday</string>\n"
                     "<key>Playlist Persistent ID</key><string>0000000000000DD1</string>\n"
                     "<key>Parent Persistent ID</key><string>FFFFFFFFFFFFFFF0</string>\n",
                     {5, 1, 99});
    const Parsed parsed(library(tracks, playlists));
    EXPECT_FALSE(parsed.failed);

    EXPECT_EQ(parsed.store.tracks.keys().size(), 3); // no stream, no film
    // Of the five tracks, 1, 2 and 5 stay: a missing file is no reason to drop a track, but an
    // http location or an .m4v file is.
    const dbase::TrackPtr one = parsed.track("1");
    ASSERT_TRUE(one);
    // The name is decoded twice: the XML reader resolves the ampersand entity, then the percent
    // codes C3 A9 become "é".
    EXPECT_EQ(one->title(), QStringLiteral("Café & Bar"));
    EXPECT_EQ(one->artist(), QStringLiteral("A"));
    EXPECT_EQ(one->value(dbase::TrackField::bpm), QStringLiteral("128"));
    // The total time is in milliseconds and is cut, not rounded: 245999 gives 245 seconds.
    EXPECT_EQ(one->value(dbase::TrackField::length), QStringLiteral("245"));
    // The library rates from 0 to 100 and the track gets a tenth of it, so 100 becomes 10.
    EXPECT_EQ(one->value(dbase::TrackField::rating), QStringLiteral("10"));
    EXPECT_EQ(one->value(dbase::TrackField::playcount), QStringLiteral("7"));
    EXPECT_EQ(one->absolutePath(), present);
    EXPECT_EQ(one->value(dbase::TrackField::filename), QStringLiteral("Ü b.mp3"));
    EXPECT_EQ(one->value(dbase::TrackField::filetype), QStringLiteral("mp3"));
    // The file date comes from the file on disk, so it is valid here and invalid for track 2,
    // whose file does not exist.
    EXPECT_TRUE(one->date(dbase::TrackField::filedate).isValid());
    EXPECT_EQ(one->firstSeen().toUTC(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));

    const dbase::TrackPtr missing = parsed.track("2");
    ASSERT_TRUE(missing);
    // The slash before a drive letter goes: "/C:/Music" becomes "C:/Music", while the "/Users"
    // path of track 5 keeps its slash.
    EXPECT_EQ(missing->absolutePath(), QStringLiteral("C:/Music/a b.mp3"));
    EXPECT_EQ(missing->value(dbase::TrackField::filepath), QStringLiteral("C:/Music"));
    // A BPM of 39 is not taken over and leaves the field empty, while the 128 of track 1 is kept.
    EXPECT_TRUE(missing->value(dbase::TrackField::bpm).isEmpty());
    EXPECT_EQ(missing->artist(), QStringLiteral("unknown artist"));
    EXPECT_FALSE(missing->date(dbase::TrackField::filedate).isValid());
    // "%25" is one literal "%", decoded once only.
    EXPECT_EQ(parsed.track("5")->absolutePath(), QStringLiteral("/Users/x/Music/100%41.m4a"));

    // The order is that of the file. Movies, of kind 2, is left out, while Music, of kind 4,
    // stays. The ids are read as hexadecimal and kept as signed 64-bit numbers, so
    // FFFFFFFFFFFFFFF0 is stored as -16.
    ASSERT_EQ(parsed.store.playlistOrder, (QVector<qint64>{0xAA, 0xBB, qint64(0xFFFFFFFFFFFFFFF0ull), 0xDD1}));
    // The master playlist is called "iTunes" whatever name the file gives it.
    EXPECT_EQ(parsed.store.playlists.value(0xAA)->name, QStringLiteral("iTunes"));
    // The ids are kept as the file lists them, even without a track behind them: 3 is the stream
    // that was dropped, and the 99 in Friday never existed.
    EXPECT_EQ(parsed.store.playlists.value(0xAA)->trackIds, (QStringList{"1", "2", "3"}));
    const auto folder = parsed.store.playlists.value(qint64(0xFFFFFFFFFFFFFFF0ull));
    EXPECT_TRUE(folder->folder);
    const auto friday = parsed.store.playlists.value(0xDD1);
    EXPECT_EQ(friday->parentId, folder->persistentId);
    EXPECT_FALSE(friday->folder);
    EXPECT_EQ(friday->trackIds, (QStringList{"5", "1", "99"}));
}

// Broken libraries end the walk where the reader stops, with what was
// stored; an entity bomb stops at its first use.
TEST(ITunesParser, BadLibrariesKeepWhatWasRead)
{
    const QByteArray whole = library(trackDict("1", "<key>Location</key><string>/m/a.mp3</string>\n") +
                                         trackDict("2", "<key>Location</key><string>/m/b.mp3</string>\n"),
                                     playlistDict("<key>Name</key><string>P</string>\n", {1, 2}));
    // A step of 11 bytes makes the text end at varied places, inside tags, keys and values; the
    // first cut gives an empty file. Running out of text does not count as a failure.
    for (int cut = 0; cut < whole.size(); cut += 11) {
        const Parsed parsed(whole.left(cut));
        EXPECT_FALSE(parsed.failed);
        EXPECT_LE(parsed.store.tracks.size(), 2);
    }
    QByteArray garbage(1 << 16, '\0');
    // 131 is odd, so the bytes go through all 256 values before they repeat, and they are the same
    // in every run.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) & 0xff);
    EXPECT_TRUE(Parsed(garbage).store.tracks.isEmpty());

    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY l0 \"lol\">\n";
    // Each entity names the one below it ten times, so l9 would expand to 10^9 copies of "lol",
    // about three billion characters.
    for (int i = 1; i <= 9; ++i) {
        bomb += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            bomb += "&l" + QByteArray::number(i - 1) + ';';
        bomb += "\">\n";
    }
    bomb += "]>\n<plist><dict><key>Tracks</key><dict>" +
            trackDict("1", "<key>Location</key><string>/m/a.mp3</string>\n") +
            trackDict("2", "<key>Name</key><string>&l9;</string><key>Location</key><string>/m/b.mp3</string>\n") +
            "</dict></dict></plist>";
    const Parsed exploded(bomb);
    // Track 1 was stored before the reader met l9. Track 2 was still being read at that point, so
    // it is not in the store.
    EXPECT_EQ(exploded.store.tracks.keys(), QStringList{"1"});
}

// Dates read as the ISO parser reads them, whatever their form; a key's text
// in pieces (a comment or a character reference inside) is still the key.
TEST(ITunesParser, DatesAndKeysReadAsWritten)
{
    const char *const dates[] = {"2020-01-02T03:04:05Z", "1969-12-31T23:59:59Z", "2020-02-30T00:00:00Z",
                                 "2020-01-02T24:00:00Z", "2020-01-02T03:04:05", "2020-01-02T03:04:05+02:00",
                                 "2020-1-02T03:04:05Z",  "garbage"};
    for (const char *date : dates) {
        SCOPED_TRACE(date);
        const Parsed parsed(library(trackDict("1", QByteArray("<key>Location</key><string>/m/a.mp3</string>\n"
                                                              "<key>Play Date</key><date>") +
                                                       date + "</date>\n"),
                                    {}));
        const dbase::TrackPtr track = parsed.track("1");
        ASSERT_TRUE(track);
        // Qt's own parser sets the expectation, so a form it rejects, such as 30 February, expects
        // an invalid date. The track itself is stored in either case.
        const QDateTime expected = QDateTime::fromString(QLatin1String(date), Qt::ISODate);
        EXPECT_EQ(track->date(dbase::TrackField::last_played), expected);
        // Comparing two QDateTime values compares the moments, so a time read as local instead of
        // UTC could still be equal on a machine set to UTC; the time spec is compared as well.
        EXPECT_EQ(track->date(dbase::TrackField::last_played).timeSpec(), expected.timeSpec());
    }
    // The comment splits "Artist" into two pieces of text, and character reference 97 is the "a"
    // of "Name".
    const Parsed pieces(library(trackDict("4", "<key>Art<!-- x -->ist</key><string>A</string>\n"
                                               "<key>N&#97;me</key><string>T</string>\n"
                                               "<key>Location</key><string>/m/a.mp3</string>\n"),
                                {}));
    ASSERT_TRUE(pieces.track("4"));
    EXPECT_EQ(pieces.track("4")->artist(), QStringLiteral("A"));
    EXPECT_EQ(pieces.track("4")->title(), QStringLiteral("T"));
}

namespace {

// Replaces the two places where the importer depends on the user's machine, the music folder and
// the file dialog, so that the tests run without either.
class TestImporter : public dbase::ITunesImporter
{
public:
    QString music;
    QStringList answers; // the files the dialog gives, in turn
    int asked = 0;

protected:
    QString musicFolder() const override { return music; }
    QString chooseLibraryFile(const QString &) override
    {
        ++asked;
        // Each answer serves one dialog. With none left, the empty path stands for a cancelled
        // dialog.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// Waits for the end signal through the event loop.
bool waitForEnd(QSignalSpy &succeeded, QSignalSpy &failed)
{
    // A spy waits for its own signal only, so the wait on succeeded is cut into slices of 10 ms,
    // and a failure is noticed after one slice at most. 3000 slices limit the whole to about 30
    // seconds.
    for (int i = 0; i < 3000 && succeeded.isEmpty() && failed.isEmpty(); ++i)
        succeeded.wait(10);
    return !succeeded.isEmpty() || !failed.isEmpty();
}

} // namespace

TEST(ITunesImporter, FindsTheDefaultFileOrFails)
{
    QTemporaryDir music;
    TestImporter importer;
    importer.music = music.path();
    QSignalSpy succeeded(&importer, &dbase::ITunesImporter::importSucceeded);
    QSignalSpy failed(&importer, &dbase::ITunesImporter::importFailed);
    QSignalSpy error(&importer, &dbase::ITunesImporter::importError);
    // The music folder is still empty, so no default file is found. That gives one importFailed
    // and one importError, the latter with an empty text.
    importer.reload();
    ASSERT_TRUE(waitForEnd(succeeded, failed));
    EXPECT_EQ(failed.size(), 1);
    ASSERT_EQ(error.size(), 1);
    EXPECT_EQ(error.at(0).at(0).toString(), QString());

    // Only the second default name exists: it is read.
    ASSERT_TRUE(QDir().mkpath(music.path() + QStringLiteral("/iTunes")));
    ASSERT_TRUE(writeFile(music.path() + QStringLiteral("/iTunes/iTunes Library.xml"),
                          library(trackDict("7", "<key>Location</key><string>/m/a.mp3</string>\n"), {})));
    // The old entry has to go, or waitForEnd would return at once, before the second import has
    // ended.
    failed.clear();
    importer.reload();
    ASSERT_TRUE(waitForEnd(succeeded, failed));
    EXPECT_EQ(succeeded.size(), 1);
    // Declared after the importer and so destroyed before it: the lock is released while the
    // library still exists.
    QMutexLocker locker(&importer.library().lock);
    EXPECT_EQ(importer.library().tracks.keys(), QStringList{"7"});
}

// A reload while one runs starts nothing; a later one adds to the store and
// keeps what the file no longer holds.
TEST(ITunesImporter, ReloadsAddToTheStore)
{
    QTemporaryDir music;
    ASSERT_TRUE(QDir().mkpath(music.path() + QStringLiteral("/iTunes")));
    const QString file = music.path() + QStringLiteral("/iTunes/iTunes Music Library.xml");
    const QByteArray first = playlistDict("<key>Name</key><string>Old</string>\n"
                                          "<key>Playlist Persistent ID</key><string>01</string>\n",
                                          {});
    ASSERT_TRUE(writeFile(file, library({}, first)));
    TestImporter importer;
    importer.music = music.path();
    QSignalSpy succeeded(&importer, &dbase::ITunesImporter::importSucceeded);
    QSignalSpy failed(&importer, &dbase::ITunesImporter::importFailed);
    importer.reload();
    importer.reload();
    ASSERT_TRUE(waitForEnd(succeeded, failed));
    // Delivers what is still queued, so that an end signal from a second run would show up in the
    // count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(succeeded.size(), 1);

    ASSERT_TRUE(writeFile(file, library({}, playlistDict("<key>Name</key><string>New</string>\n"
                                                         "<key>Playlist Persistent ID</key><string>02</string>\n",
                                                         {}))));
    // Clears the first import's entry, which would otherwise end the next waitForEnd before the
    // reload is done.
    succeeded.clear();
    importer.reload();
    ASSERT_TRUE(waitForEnd(succeeded, failed));
    QMutexLocker locker(&importer.library().lock);
    // Old, id 1, is no longer in the file but keeps its place; New, id 2, is added after it.
    EXPECT_EQ(importer.library().playlistOrder, (QVector<qint64>{1, 2}));
}

// A cancelled dialog imports nothing and says nothing; the next reload asks again.
TEST(ITunesImporter, CustomImportAsksEveryTime)
{
    QTemporaryDir music;
    TestImporter importer;
    importer.music = music.path();
    QSignalSpy succeeded(&importer, &dbase::ITunesImporter::importSucceeded);
    QSignalSpy failed(&importer, &dbase::ITunesImporter::importFailed);
    // No answers are set yet, so this dialog counts as cancelled.
    importer.customImport();
    EXPECT_EQ(importer.asked, 1);
    // A signal could still be queued; without this the check for silence would prove little.
    QCoreApplication::processEvents();
    EXPECT_TRUE(succeeded.isEmpty() && failed.isEmpty());

    const QString chosen = music.path() + QStringLiteral("/mine.xml");
    ASSERT_TRUE(writeFile(chosen, library(trackDict("3", "<key>Location</key><string>/m/a.mp3</string>\n"), {})));
    importer.answers = QStringList{chosen};
    // A plain reload, which in the tests above reads a default file, opens the dialog here: the
    // importer stays with the custom choice even though the first dialog was cancelled.
    importer.reload();
    // Checked before the event loop turns: the dialog is asked for inside reload() itself.
    EXPECT_EQ(importer.asked, 2);
    ASSERT_TRUE(waitForEnd(succeeded, failed));
    EXPECT_EQ(succeeded.size(), 1);
}

} // namespace dj::test
