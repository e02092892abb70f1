/*
 * Checks the M3U, PLS and XSPF classes from both sides: what they write and read back, and what
 * they make of files written elsewhere or damaged. The parameterised tests send the same tracks
 * through each suffix: createPlaylistFile() picks the writer by type number, savePlaylist() writes
 * the file, and the format's own reader turns it into PlaylistEntries for comparison. The
 * remaining tests cover one format's details, mostly from literal text or bytes. An entry is a
 * path, a title and whole seconds, with -1 for an unknown length.
 */
#include "dbase/m3u_playlist.h"
#include "dbase/pls_playlist.h"
#include "dbase/supported_suffixes.h"
#include "dbase/xspf_playlist.h"
#include "tests/dbase/playlist_printers.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace dj::test {

namespace {

using dbase::PlaylistEntries;
using dbase::PlaylistEntry;

// The length is passed as text, the way a record holds it, so the writers have to cope with forms
// such as "245.9" or an empty text.
dbase::TrackPtr trackAt(const QString &path, const QString &title, const QString &length)
{
    const dbase::TrackPtr track = dbase::TrackPtr::create();
    track->setValue(dbase::TrackField::absolutepath, path);
    track->setValue(dbase::TrackField::title, title);
    track->setValue(dbase::TrackField::length, length);
    return track;
}

// Ties a suffix to the type number for createPlaylistFile() and to a reader. The function gives
// the three classes one signature, so a test need not know which one it is using.
struct Format
{
    const char *suffix;
    int type;
    std::function<PlaylistEntries(const QFileInfo &)> read;
};

// The suffixes m3u and m3u8 share type 0 and one reader; the file name is the only difference
// between them. The order counts too: the printer test expects "pls" at index 2.
const Format kFormats[] = {
    {"m3u", 0, [](const QFileInfo &f) { return dbase::M3UPlaylist(f).readEntries(); }},
    {"m3u8", 0, [](const QFileInfo &f) { return dbase::M3UPlaylist(f).readEntries(); }},
    {"pls", 1, [](const QFileInfo &f) { return dbase::PLSPlaylist(f).readEntries(); }},
    {"xspf", 2, [](const QFileInfo &f) { return dbase::XSPFPlaylist(f).readEntries(); }},
};

// A failing case names its format.
void PrintTo(const Format &format, std::ostream *out)
{
    *out << format.suffix;
}

class PlaylistFiles : public ::testing::TestWithParam<Format>
{
protected:
    QString path(const QString &name) const { return folder.path() + QLatin1Char('/') + name; }
    // Builds a new QFileInfo on each call. A kept one could go on reporting the size or kind of a
    // file that a test has since replaced.
    QFileInfo playlistFile() const { return QFileInfo(path(QStringLiteral("list.") + GetParam().suffix)); }
    QTemporaryDir folder;
};

} // namespace

// Write then read: titles, whole seconds, spaces, letters of other scripts,
// a track inside the playlist's folder and one elsewhere, a stream.
TEST_P(PlaylistFiles, WhatIsWrittenIsReadBack)
{
    // The folder has to exist for nothing but the path in it; the track files themselves are never
    // made, so missing files must stay in the list.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("sub dir"))));
    // Seconds are cut, not rounded: "245.9" gives 245, and an empty length gives 0. The signs =
    // and # are in the third case because PLS splits its lines at the one, while M3U comments and
    // URL fragments begin with the other.
    const struct
    {
        QString path, title, length;
        int seconds;
    } cases[] = {
        {path(QStringLiteral("sub dir/One track.mp3")), QStringLiteral("One, two"), QStringLiteral("245.9"), 245},
        {QStringLiteral("/music/Ünïcødé ünd 東京 – Ωμέγα.flac"), QStringLiteral("Ωμέγα 東京"), QStringLiteral("61"), 61},
        {QStringLiteral("/music/a=b #1.wav"), QStringLiteral("Title=with = signs"), QStringLiteral(""), 0},
        {QStringLiteral("http://radio.example/stream?x=1"), QStringLiteral("Radio"), QStringLiteral("0"), 0},
    };
    dbase::TrackList tracks;
    PlaylistEntries expected;
    for (const auto &c : cases) {
        tracks.append(trackAt(c.path, c.title, c.length));
        expected.append({c.path, c.title, c.seconds});
    }
    const std::unique_ptr<dbase::PlaylistFile> playlist = dbase::createPlaylistFile(GetParam().type, tracks);
    ASSERT_TRUE(playlist->savePlaylist(playlistFile()));
    PlaylistEntries read = GetParam().read(playlistFile());
    // XSPF leaves out a zero duration: it reads as unknown.
    for (PlaylistEntry &entry : read) {
        // No case expects -1, so treating it as 0 hides no difference in the expected lengths. The
        // step runs for all formats but is needed for XSPF.
        if (entry.length == -1)
            entry.length = 0;
    }
    EXPECT_EQ(read, expected);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be seen.
    // The folder "sub dir" does not show up, as only files are asked for.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{playlistFile().fileName()}); // no temporary file left
}

// A link at the target is replaced by the new file, never written through.
TEST_P(PlaylistFiles, ALinkAtTheTargetIsReplacedNotFollowed)
{
    const QString other = path(QStringLiteral("other.txt"));
    ASSERT_TRUE(writeFile(other, "keep"));
    // The playlist's own name becomes a link to other.txt. Writing through it would overwrite the
    // word "keep" there.
    ASSERT_TRUE(QFile::link(other, playlistFile().filePath()));
    const auto playlist = dbase::createPlaylistFile(GetParam().type, {trackAt("/m/a.mp3", "A", "1")});
    ASSERT_TRUE(playlist->savePlaylist(playlistFile()));
    EXPECT_EQ(readFile(other), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo(playlistFile().filePath()).isSymLink());
    EXPECT_EQ(GetParam().read(playlistFile()).value(0).path, QStringLiteral("/m/a.mp3"));
}

// Truncated files give the entries before the cut; garbage, a pipe or a
// missing file give none; entries at devices, pipes and folders are left out.
TEST_P(PlaylistFiles, BadInputGivesTheValidEntriesOrNone)
{
    // Five tracks are written, but two are expected back: /dev/null, the folder and the pipe are
    // dropped, while the two missing .mp3 files stay.
    const auto playlist = dbase::createPlaylistFile(
        GetParam().type, {trackAt("/m/a.mp3", "A", "1"), trackAt("/m/b.mp3", "B", "2"), trackAt("/dev/null", "N", "1"),
                          trackAt(folder.path(), "D", "1"), trackAt(path("fifo"), "F", "1")});
    // The pipe must exist before the list is read. A path with nothing behind it would count as a
    // missing file and be kept.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(playlist->savePlaylist(playlistFile()));
    const QByteArray whole = readFile(playlistFile().filePath());
    const PlaylistEntries all = GetParam().read(playlistFile());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(1).path, QStringLiteral("/m/b.mp3"));

    // A cut path is another path, kept as a missing file may be.
    const QStringList written = {"/m/a.mp3", "/m/b.mp3", "/dev/null", folder.path(), path("fifo")};
    // Each cut may end inside a path. "/dev/nul" is no device but a missing file, so it is kept,
    // and up to five entries are allowed here where the whole file gives two. What must hold is
    // that each path begins like one that was written. Steps of 7 bytes land at varied places in
    // the lines without reading the file once per byte.
    for (int cut = 0; cut < whole.size(); cut += 7) {
        ASSERT_TRUE(writeFile(playlistFile().filePath(), whole.left(cut)));
        const PlaylistEntries read = GetParam().read(playlistFile());
        ASSERT_LE(read.size(), written.size());
        for (const PlaylistEntry &entry : read) {
            EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                                    [&](const QString &w) { return w.startsWith(entry.path); }))
                << qPrintable(entry.path);
        }
    }
    QByteArray garbage(4096, '\0');
    // The factor 7919 is odd, so each run of 256 bytes holds every byte value once, in mixed
    // order. The line feed is replaced by zero, which leaves the 4096 bytes without any line feed.
    // The largest product, 4095 * 7919, fits an int.
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 256 == '\n' ? 0 : (i * 7919 + 13) % 256);
    ASSERT_TRUE(writeFile(playlistFile().filePath(), garbage));
    EXPECT_TRUE(GetParam().read(playlistFile()).isEmpty());

    // The same name is used for two more cases: first nothing is there, then a pipe.
    ASSERT_TRUE(QFile::remove(playlistFile().filePath()));
    EXPECT_TRUE(GetParam().read(playlistFile()).isEmpty());
    // An ordinary open of a pipe for reading blocks until someone opens it for writing. Nobody
    // does here, so a reader that does not look at the kind of file first would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(playlistFile().filePath()).constData(), 0600), 0);
    EXPECT_TRUE(GetParam().read(playlistFile()).isEmpty()); // and no wait for a writer
}

// The suffix becomes the last part of each test's name, as in .../WhatIsWrittenIsReadBack/m3u8.
// Such names must be unique and made of letters, digits or underscores, which also binds suffixes
// added to the table.
INSTANTIATE_TEST_SUITE_P(EachFormat, PlaylistFiles, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.suffix); });

// A failure shows entries and formats as texts, not as bytes.
TEST(PlaylistPrinters, EntriesAndFormatsPrintAsText)
{
    // The accented letter shows that text is printed as UTF-8 and not as a list of character
    // codes.
    const PlaylistEntries entries{{QStringLiteral("/music/Caf\u00e9.mp3"), QStringLiteral("Caf\u00e9"), 10}};
    EXPECT_EQ(::testing::PrintToString(entries),
              "{ {path \"/music/Caf\u00e9.mp3\", title \"Caf\u00e9\", length 10} }");
    EXPECT_EQ(::testing::PrintToString(kFormats[2]), "pls");
}

// A 100 MB line stands for no entry; the lines around it are read.
TEST(PlaylistLines, AHugeLineIsLeftOut)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/huge.m3u");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#EXTM3U\n/m/first.mp3\n");
    // One block is 1 MiB, and a hundred of them without a line feed make a single line of
    // 104857600 bytes. Writing in blocks keeps the test itself from holding the whole line.
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out.write(block), block.size());
    // The leading line feed ends the huge line, so the last path stands on its own.
    out.write("\n/m/last.mp3\n");
    // Closed before reading, since buffered bytes might not be in the file yet.
    out.close();
    const QStringList paths = dbase::M3UPlaylist(QFileInfo(file)).paths();
    QFile::remove(file);
    // The count is asserted first: if the huge line came back as an entry, the comparison below
    // would print it in full.
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/m/first.mp3"), QStringLiteral("/m/last.mp3")}));
}

// An extended M3U as other programs write it: CRLF, a byte-order mark,
// attributes in #EXTINF, Windows and URL paths, relative entries.
TEST(M3UFiles, ReadsExtendedM3UOfOtherPrograms)
{
    // Splitting at the line feed leaves the carriage return at the end of the CRLF lines, so
    // loadM3u() has to remove it itself.
    const QStringList lines = QString::fromUtf8("\xef\xbb\xbf#EXTM3U\r\n"
                                                "#EXTINF:200 tvg-id=\"x\",Artist - Track\r\n"
                                                "sub\\One.mp3\r\n"
                                                "\r\n"
                                                "#EXTINF:-1,Live radio\n"
                                                "http://radio.example/live\n"
                                                "# a comment\n"
                                                "file:///music/Three%20x.mp3\n"
                                                "file://localhost/D:/Music/a%20b.mp3\n"
                                                "D:\\Music\\c.mp3\n"
                                                "../Four.mp3")
                                  .split(QLatin1Char('\n'));
    // Relative paths are resolved against this folder, which need not exist: sub\One.mp3 becomes
    // /lists/sub/One.mp3, and ../Four.mp3 becomes /Four.mp3.
    const PlaylistEntries entries = dbase::M3UPlaylist::loadM3u(lines, QDir(QStringLiteral("/lists")));
    // An #EXTINF line counts for the next path only. The title starts after the comma, so the
    // tvg-id attribute is not part of it, and the entries after the radio stream have no title and
    // the length -1.
    const PlaylistEntries expected = {
        {QStringLiteral("/lists/sub/One.mp3"), QStringLiteral("Artist - Track"), 200},
        {QStringLiteral("http://radio.example/live"), QStringLiteral("Live radio"), -1},
        {QStringLiteral("/music/Three x.mp3"), QString(), -1},
        {QStringLiteral("D:/Music/a b.mp3"), QString(), -1},
        {QStringLiteral("D:/Music/c.mp3"), QString(), -1},
        {QStringLiteral("/Four.mp3"), QString(), -1},
    };
    EXPECT_EQ(entries, expected);
}

// An M3U in the 8-bit text of its system reads as such; an M3U8 is UTF-8.
TEST(M3UFiles, EightBitTextIsRecognised)
{
    QTemporaryDir folder;
    const QString latin = folder.path() + QStringLiteral("/old.m3u");
    // In Windows-1252 the é is the single byte E9. Followed by a full stop it is not valid UTF-8,
    // which is what gives the encoding away.
    ASSERT_TRUE(writeFile(latin, QTextCodec::codecForName("Windows-1252")->fromUnicode(QStringLiteral("/m/Café.mp3\n"))));
    const QString utf8 = folder.path() + QStringLiteral("/new.m3u");
    ASSERT_TRUE(writeFile(utf8, QStringLiteral("/m/Café.mp3\n").toUtf8()));
    // Both files end in .m3u, so the suffix cannot decide here; the bytes have to.
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(latin)).paths(), QStringList{QStringLiteral("/m/Café.mp3")});
    EXPECT_EQ(dbase::M3UPlaylist(QFileInfo(utf8)).paths(), QStringList{QStringLiteral("/m/Café.mp3")});
}

// A PLS version 2 as other programs write it.
TEST(PLSFiles, ReadsVersionTwoOfOtherPrograms)
{
    // NumberOfEntries comes after the entries it limits, so a reader cannot apply it while it goes
    // through the lines once. File0 and File9 lie outside 1 to 4 and are skipped, and File4 is
    // simply absent, which leaves three entries.
    const QStringList lines = QString::fromUtf8("[playlist]\n"
                                                "File1=music/a.mp3\n"
                                                "Title1=First\n"
                                                "Length1=245\n"
                                                "File2 = http://radio.example/live\n"
                                                "Title2=Radio\n"
                                                "Length2=-1\n"
                                                "File3=/abs/c=d.mp3\n"
                                                "File9=/skipped/beyond.mp3\n"
                                                "File0=/skipped/zero.mp3\n"
                                                "NumberOfEntries=4\n"
                                                "Version=2\n")
                                  .split(QLatin1Char('\n'));
    // The spaces around the = of File2 are trimmed, and the path of File3 keeps its second =, so a
    // line is split at the first one. A missing title reads as empty and a missing length as -1.
    const PlaylistEntries expected = {
        {QStringLiteral("/lists/music/a.mp3"), QStringLiteral("First"), 245},
        {QStringLiteral("http://radio.example/live"), QStringLiteral("Radio"), -1},
        {QStringLiteral("/abs/c=d.mp3"), QString(), -1},
    };
    EXPECT_EQ(dbase::PLSPlaylist::loadPls(lines, QDir(QStringLiteral("/lists"))), expected);
}

// PLS tracks are read once, into records after the creation tracks.
TEST(PLSFiles, TracksReadTheFileOnce)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/x.pls");
    ASSERT_TRUE(writeFile(file, "[playlist]\nFile1=a.mp3\nTitle1=A\nLength1=3\nNumberOfEntries=1\nVersion=2\n"));
    dbase::PLSPlaylist playlist{QFileInfo(file)};
    // The first call reads the file and makes the records, with a.mp3 resolved against the
    // playlist's own folder.
    const dbase::TrackList tracks = playlist.tracks();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks.at(0)->absolutePath(), folder.path() + QStringLiteral("/a.mp3"));
    EXPECT_EQ(tracks.at(0)->title(), QStringLiteral("A"));
    EXPECT_EQ(tracks.at(0)->value(dbase::TrackField::length), QStringLiteral("3"));
    // With the file gone, the second call can answer only from the records kept by the first.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(playlist.tracks().size(), 1);
    EXPECT_EQ(playlist.name(), QStringLiteral("x.pls"));
}

// An XSPF 1 file as other programs write it: file URIs, relative URIs,
// milliseconds, a namespace and elements this program does not use.
TEST(XSPFFiles, ReadsVersionOneOfOtherPrograms)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/x.xspf");
    // The duration is in milliseconds, so 245900 gives 245 seconds, and %C3%A9 is the UTF-8 form
    // of é. The second track has a creator but no title; its entry's title stays empty and is not
    // filled from the creator.
    ASSERT_TRUE(writeFile(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <title>Night &amp; Day</title>
  <annotation>Set</annotation>
  <trackList>
    <track><location>file:///music/A%20b%C3%A9.mp3</location><title>Be</title><duration>245900</duration>
      <extension application="http://example.org/"><x/></extension></track>
    <!-- a comment -->
    <track><location>sub/c%20d.ogg</location><creator>Someone</creator></track>
    <track><location>https://radio.example/live</location></track>
  </trackList>
</playlist>)"));
    dbase::XSPFPlaylist playlist{QFileInfo(file)};
    const PlaylistEntries expected = {
        {QStringLiteral("/music/A bé.mp3"), QStringLiteral("Be"), 245},
        {folder.path() + QStringLiteral("/sub/c d.ogg"), QString(), -1},
        {QStringLiteral("https://radio.example/live"), QString(), -1},
    };
    // The entries come straight from the file. The name, the description and the full track list
    // are checked after loadXSPF() has been given the bytes.
    EXPECT_EQ(playlist.readEntries(), expected);
    ASSERT_TRUE(playlist.loadXSPF(readFile(file)));
    EXPECT_EQ(playlist.name(), QStringLiteral("Night & Day"));
    EXPECT_EQ(playlist.description(), QStringLiteral("Set"));
    const QList<dbase::XSPFTrack> described = playlist.trackList();
    // Three tracks and the comment between them make four: the comment takes up index 1 as an
    // empty track, so the track with the creator is at index 2.
    ASSERT_EQ(described.size(), 4);
    EXPECT_TRUE(described.at(1).location.isEmpty()); // the comment
    EXPECT_EQ(described.at(2).creator, QStringLiteral("Someone"));
}

// Entities that expand into gigabytes are refused at once.
TEST(XSPFFiles, BillionLaughsIsRefused)
{
    // Each level names the one below it ten times, so l9 stands for 10^9 copies of the three
    // letters in l0, about 3 GB from a text of less than a kilobyte.
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            text += "&l" + QByteArray::number(i - 1) + ';';
        text += "\">\n";
    }
    text += "]>\n<playlist><trackList><track><location>&l9;</location></track></trackList></playlist>";
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/laughs.xspf");
    ASSERT_TRUE(writeFile(file, text));
    // Refusal shows as an empty result; the track is not kept with a shortened location.
    EXPECT_TRUE(dbase::XSPFPlaylist(QFileInfo(file)).readEntries().isEmpty());
}

// The written document: declaration, root with version and namespace, the
// title before the track list, children in their order, empty ones left out.
TEST(XSPFFiles, WrittenDocumentHoldsTheFormatsElements)
{
    QTemporaryDir folder;
    const dbase::TrackPtr track = trackAt(QStringLiteral("/m/a b.mp3"), QStringLiteral("A"), QStringLiteral("245.9"));
    track->setValue(dbase::TrackField::tracknumber, QStringLiteral("3"));
    // The second track has neither title nor length, to show which elements are left out.
    dbase::XSPFPlaylist playlist({track, trackAt(QStringLiteral("/m/c.mp3"), QString(), QStringLiteral("0"))});
    playlist.setName(QStringLiteral("Warm up"));
    const QString file = folder.path() + QStringLiteral("/w.xspf");
    ASSERT_TRUE(playlist.savePlaylist(QFileInfo(file)));
    const QString text = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist")));
    EXPECT_TRUE(text.contains(QStringLiteral("xmlns=\"http://xspf.org/ns/0/\""))) << qPrintable(text);
    // The search is for the whole element with the playlist's name, so the track titles further
    // down cannot be mistaken for it.
    EXPECT_LT(text.indexOf(QStringLiteral("<title>Warm up</title>")), text.indexOf(QStringLiteral("<trackList>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<location>file:///m/a%20b.mp3</location>")));
    // The fraction is dropped before the conversion: "245.9" becomes 245 seconds and then 245000
    // milliseconds, not 245900. The line break and the six spaces are part of the check, so a
    // change of indentation fails here.
    EXPECT_TRUE(text.contains(QStringLiteral("<trackNum>3</trackNum>\n      <duration>245000</duration>")));
    // Only the first track has a duration element, as a length of "0" is not written.
    EXPECT_EQ(text.count(QStringLiteral("<duration>")), 1);
    EXPECT_EQ(playlist.name(), QStringLiteral("Warm up"));
    // Without an annotation the description is the format's name; in the reading test above it is
    // the annotation "Set".
    EXPECT_EQ(dbase::XSPFPlaylist(dbase::TrackList{}).description(), QStringLiteral("xspf"));
}

// The playlist's own elements, set twice (the second value replaces the
// first), saved and read back; they go before the track list, which still reads.
TEST(XSPFFiles, PlaylistElementsAreWrittenAndReadBack)
{
    using dbase::XSPFPlaylist;
    // Each row pairs a setter with its getter through plain text, so one loop serves all the
    // elements. The small functions convert where a playlist takes a date or a file instead of a
    // string. The values hold characters that need escaping in XML or in a URI: &, <, spaces, #
    // and letters of other scripts.
    const struct
    {
        const char *element;
        std::function<void(XSPFPlaylist &, const QString &)> set;
        std::function<QString(XSPFPlaylist &)> get;
        QString value;
    } cases[] = {
        {"annotation", &XSPFPlaylist::setAnnotation, &XSPFPlaylist::annotation, QStringLiteral("Late & <loud>")},
        {"creator", &XSPFPlaylist::setCreator, &XSPFPlaylist::creator, QStringLiteral("DJ Ωμέγα")},
        {"identifier", &XSPFPlaylist::setIdentifier, &XSPFPlaylist::identifier, QStringLiteral("urn:x:7")},
        {"date", [](XSPFPlaylist &p, const QString &v) { p.setDate(QDateTime::fromString(v, Qt::ISODate)); },
         [](XSPFPlaylist &p) { return p.date().toString(Qt::ISODate); }, QStringLiteral("2026-12-19T17:05:09")},
        {"image", [](XSPFPlaylist &p, const QString &v) { p.setImage(QFileInfo(v)); },
         [](XSPFPlaylist &p) { return p.image().filePath(); }, QStringLiteral("/covers/a b 東京.jpg")},
        {"info", [](XSPFPlaylist &p, const QString &v) { p.setInfo(QFileInfo(v)); },
         [](XSPFPlaylist &p) { return p.info().filePath(); }, QStringLiteral("/notes/info.txt")},
        {"license", [](XSPFPlaylist &p, const QString &v) { p.setLicense(QFileInfo(v)); },
         [](XSPFPlaylist &p) { return p.license().filePath(); }, QStringLiteral("/notes/license #1.txt")},
        {"link", [](XSPFPlaylist &p, const QString &v) { p.setLink(QFileInfo(v)); },
         [](XSPFPlaylist &p) { return p.link().filePath(); }, QStringLiteral("/notes/link.html")},
        {"location", [](XSPFPlaylist &p, const QString &v) { p.setLocation(QFileInfo(v)); },
         [](XSPFPlaylist &p) { return p.location().filePath(); }, QStringLiteral("/lists/set.xspf")},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        // A new playlist for each element, so that one case cannot leave its value in the next
        // one's file.
        XSPFPlaylist playlist({trackAt(QStringLiteral("/m/a.mp3"), QStringLiteral("A"), QStringLiteral("1"))});
        // For the date this text is no ISO date and gives an invalid QDateTime, which the second
        // call then has to replace.
        c.set(playlist, QStringLiteral("/first/value"));
        c.set(playlist, c.value);
        const QString file = folder.path() + QLatin1Char('/') + QLatin1String(c.element) + QStringLiteral(".xspf");
        ASSERT_TRUE(playlist.savePlaylist(QFileInfo(file)));
        // Read through a second object, so the value must come from the file and not from what the
        // first one was told.
        XSPFPlaylist reread{QFileInfo(file)};
        EXPECT_EQ(reread.readEntries().size(), 1) << c.element;
        ASSERT_TRUE(reread.loadXSPF(readFile(file))) << c.element;
        EXPECT_EQ(c.get(reread), c.value) << c.element;
        const QString text = QString::fromUtf8(readFile(file));
        // For "location" the track has an element of the same name, but inside the track list. The
        // first match is before the list only if the playlist's own one is written there.
        EXPECT_LT(text.indexOf(QLatin1Char('<') + QLatin1String(c.element)), text.indexOf(QStringLiteral("<trackList>")))
            << c.element;
    }
}

// Attribution: appended locations go first, a plain set leaves only its own.
TEST(XSPFFiles, AttributionKeepsTheNewestFirstOrOnlyTheSetOne)
{
    // With no tracks, every location element in the file belongs to the attribution, which the
    // count further down relies on.
    dbase::XSPFPlaylist playlist(dbase::TrackList{});
    playlist.setAttribution(QFileInfo(QStringLiteral("/lists/old.xspf")), true);
    playlist.setAttribution(QFileInfo(QStringLiteral("/lists/new.xspf")), true);
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/a.xspf");
    ASSERT_TRUE(playlist.savePlaylist(QFileInfo(file)));
    QString text = QString::fromUtf8(readFile(file));
    // new.xspf was added last and must come first in the file.
    EXPECT_LT(text.indexOf(QStringLiteral("file:///lists/new.xspf")), text.indexOf(QStringLiteral("file:///lists/old.xspf")));
    EXPECT_LT(text.indexOf(QStringLiteral("<attribution>")), text.indexOf(QStringLiteral("<trackList")));
    // With false both earlier locations go, and the same file is written over with the one that
    // remains.
    playlist.setAttribution(QFileInfo(QStringLiteral("/lists/only.xspf")), false);
    ASSERT_TRUE(playlist.savePlaylist(QFileInfo(file)));
    text = QString::fromUtf8(readFile(file));
    EXPECT_EQ(text.count(QStringLiteral("<location>")), 1) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("<attribution>\n    <location>file:///lists/only.xspf</location>")))
        << qPrintable(text);
}

// The entries a playlist keeps for its user.
TEST(PlaylistFileEntries, AreKeptAsSet)
{
    dbase::M3UPlaylist playlist{QFileInfo(QStringLiteral("/l/a.m3u"))};
    // These are the paths handed to setEntries(), not what the file holds, so the list is empty at
    // first and a second call replaces the first one's paths.
    EXPECT_TRUE(playlist.entries().isEmpty());
    playlist.setEntries({QStringLiteral("/m/a.mp3"), QStringLiteral("http://radio.example/")});
    playlist.setEntries({QStringLiteral("/m/b.mp3")});
    EXPECT_EQ(playlist.entries(), QStringList{QStringLiteral("/m/b.mp3")});
}

// Follows the list through calls with positions inside and outside its range, and checks that
// trackList() and tracks() still agree at the end.
TEST(XSPFFiles, InsertAndRemoveKeepTheTrackListInStep)
{
    dbase::XSPFPlaylist playlist({trackAt("/m/1.mp3", "1", "1"), trackAt("/m/2.mp3", "2", "1")});
    // A position of -1 or beyond the end appends. From 1, 2 the list becomes 1, 2, 3, then 1, 2,
    // 3, 4, and with the insertion at 0 it is 0, 1, 2, 3, 4.
    playlist.insertTrack(trackAt("/m/3.mp3", "3", "1"), -1);
    playlist.insertTrack(trackAt("/m/4.mp3", "4", "1"), 99);
    playlist.insertTrack(trackAt("/m/0.mp3", "0", "1"), 0);
    // The five tracks have the indexes 0 to 4, so 5 removes nothing. Index 2 then takes out the
    // track titled "2", which leaves 0, 1, 3, 4.
    playlist.removeTrack(5);
    playlist.removeTrack(2);
    QStringList titles;
    for (const dbase::XSPFTrack &track : playlist.trackList())
        titles.append(track.title);
    EXPECT_EQ(titles, (QStringList{"0", "1", "3", "4"}));
    EXPECT_EQ(playlist.tracks().size(), 4);
}

// Playlists as other programs write them, from bytes: byte-order marks, 8-bit
// and UTF-16 text, stream entries, relative, climbing and drive paths.
TEST(PlaylistFilesOfOtherPrograms, ReadAsTheirWritersMeantThem)
{
    const auto utf16 = [](const char *codec, const QString &text) {
        return QTextCodec::codecForName(codec)->fromUnicode(text); // with its byte-order mark
    };
    // Both UTF-16 cases use this text and expect the same entries, so they differ only in the byte
    // order.
    const QString lines = QStringLiteral("#EXTM3U\r\n#EXTINF:61,Café\r\nsub\\Été.mp3\r\nhttp://radio.example/x.mp3\r\n");
    // In the first case the byte E9 is the last one on its line, where valid UTF-8 would need two
    // more bytes of the same letter. The climbing path has more ".." steps than any folder of this
    // test needs and stops at the root. <dir> stands for the temporary folder, whose name is not
    // known until the test runs.
    const struct
    {
        const char *name;
        const char *file;
        QByteArray bytes;
        PlaylistEntries expected;
    } cases[] = {
        {"8-bit title and path ending in a letter", "old.m3u", "#EXTINF:10,Caf\xe9\n/m/caf\xe9\n",
         {{QStringLiteral("/m/café"), QStringLiteral("Café"), 10}}},
        {"8-bit PLS title", "old.pls", "[playlist]\nFile1=/m/a.mp3\nTitle1=Caf\xe9\nNumberOfEntries=1\n",
         {{QStringLiteral("/m/a.mp3"), QStringLiteral("Café"), -1}}},
        {"UTF-8 with its mark", "mark.m3u", "\xef\xbb\xbf/m/\xc3\xa9.mp3\n", {{QStringLiteral("/m/é.mp3"), {}, -1}}},
        {"UTF-16 little-endian with its mark", "le.m3u", utf16("UTF-16LE", QChar(0xfeff) + lines),
         {{QStringLiteral("<dir>/sub/Été.mp3"), QStringLiteral("Café"), 61},
          {QStringLiteral("http://radio.example/x.mp3"), {}, -1}}},
        {"UTF-16 big-endian with its mark", "be.m3u8", utf16("UTF-16BE", QChar(0xfeff) + lines),
         {{QStringLiteral("<dir>/sub/Été.mp3"), QStringLiteral("Café"), 61},
          {QStringLiteral("http://radio.example/x.mp3"), {}, -1}}},
        {"a relative path above the root", "up.m3u", "../../../../../../../../etc/passwd\n",
         {{QStringLiteral("/etc/passwd"), {}, -1}}},
        {"drive and UNC paths", "win.pls",
         "[playlist]\r\nFile1=C:\\Music\\a.mp3\r\nFile2=file:///D:/b%20c.mp3\r\nNumberOfEntries=2\r\n",
         {{QStringLiteral("C:/Music/a.mp3"), {}, -1}, {QStringLiteral("D:/b c.mp3"), {}, -1}}},
        {"a stream in XSPF", "s.xspf",
         "<playlist><trackList><track><location>http://radio.example/live?a=1&amp;b=2</location>"
         "<title>R&amp;B <![CDATA[<live>]]></title></track></trackList></playlist>",
         {{QStringLiteral("http://radio.example/live?a=1&b=2"), QStringLiteral("R&B <live>"), -1}}},
    };
    QTemporaryDir folder;
    for (const auto &c : cases) {
        const QString file = folder.path() + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(writeFile(file, c.bytes));
        PlaylistEntries expected = c.expected;
        for (PlaylistEntry &entry : expected)
            entry.path.replace(QStringLiteral("<dir>"), folder.path());
        // The class is chosen from the file alone here, and its plain paths are checked first; the
        // full entries follow below.
        const auto playlist = dbase::openPlaylist(QFileInfo(file));
        ASSERT_TRUE(playlist) << c.name;
        QStringList paths;
        for (const PlaylistEntry &entry : expected)
            paths.append(entry.path);
        EXPECT_EQ(playlist->paths(), paths) << c.name;
        // The numbers are those createPlaylistFile() takes: 0 for M3U, 1 for PLS, and in this
        // table whatever is left is XSPF.
        const int type = dbase::playlistTypeOfFile(QFileInfo(file));
        const PlaylistEntries read = type == 0   ? dbase::M3UPlaylist(QFileInfo(file)).readEntries()
                                     : type == 1 ? dbase::PLSPlaylist(QFileInfo(file)).readEntries()
                                                 : dbase::XSPFPlaylist(QFileInfo(file)).readEntries();
        EXPECT_EQ(read, expected) << c.name;
    }
}

// The class for a file on disk follows its last suffix; other files have none.
TEST(PlaylistFilesOfOtherPrograms, TheClassFollowsTheLastSuffix)
{
    // What follows the last dot decides: "set.2024.m3u" is an M3U, while "a.m3u.txt" below has no
    // class and gives null. None of these files exists, so the choice rests on the name.
    EXPECT_EQ(dbase::openPlaylist(QFileInfo(QStringLiteral("/l/set.2024.m3u")))->description(), QStringLiteral("m3u"));
    EXPECT_EQ(dbase::openPlaylist(QFileInfo(QStringLiteral("/l/a.m3u8")))->description(), QStringLiteral("m3u"));
    EXPECT_EQ(dbase::openPlaylist(QFileInfo(QStringLiteral("/l/a.pls")))->description(), QStringLiteral("pls"));
    EXPECT_EQ(dbase::openPlaylist(QFileInfo(QStringLiteral("/l/a.xspf")))->description(), QStringLiteral("xspf"));
    EXPECT_EQ(dbase::openPlaylist(QFileInfo(QStringLiteral("/l/a.m3u.txt"))), nullptr);
}

// A small file of deeply nested elements is refused, not a crash, and no
// entry before the refusal is kept; nesting within the limit still reads.
TEST(XSPFFiles, DeepNestingIsRefusedWhole)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/deep.xspf");
    // Starts with one complete track, which a reader that kept entries as it went along would
    // still return.
    QByteArray text = "<playlist><trackList><track><location>/m/a.mp3</location></track>";
    for (int i = 0; i < 25000; ++i)
        text += "<track>";
    ASSERT_TRUE(writeFile(file, text + "</trackList></playlist>"));
    dbase::XSPFPlaylist playlist{QFileInfo(file)};
    EXPECT_TRUE(playlist.readEntries().isEmpty());
    // The same nesting given as bytes, without the closing tags, is refused by the other way in as
    // well.
    EXPECT_FALSE(playlist.loadXSPF(text));

    QByteArray nested = "<playlist><trackList><track><location>/m/a.mp3</location><extension>";
    // Fifty levels inside an element the reader does not use: they must be passed over without
    // costing the track its location.
    for (int i = 0; i < 50; ++i)
        nested += "<x>";
    for (int i = 0; i < 50; ++i)
        nested += "</x>";
    ASSERT_TRUE(writeFile(file, nested + "</extension></track></trackList></playlist>"));
    // The same object that refused the earlier content reads the new file, so a refusal is not
    // remembered.
    EXPECT_EQ(playlist.paths(), QStringList{QStringLiteral("/m/a.mp3")});
}

// The names of the classes and what naming changes.
TEST(PlaylistFileNames, NamesFollowTheFormats)
{
    dbase::M3UPlaylist m3u{QFileInfo(QStringLiteral("/l/a.m3u"))};
    dbase::PLSPlaylist pls{QFileInfo(QStringLiteral("/l/b.pls"))};
    // Naming takes a whole path: name() gives its last part and filePath() all of it.
    m3u.setName(QStringLiteral("/other/c.m3u"));
    pls.setName(QStringLiteral("/other/d.pls"));
    EXPECT_EQ(m3u.name(), QStringLiteral("c.m3u"));
    EXPECT_EQ(m3u.filePath(), QStringLiteral("/other/c.m3u"));
    // The display name keeps the file the object was made with, even after setName().
    EXPECT_EQ(pls.displayName(), QStringLiteral("b.pls"));
    EXPECT_EQ(m3u.description(), QStringLiteral("m3u"));
    EXPECT_EQ(pls.description(), QStringLiteral("pls"));
    // A playlist that comes from a file has no id, which is given as -1.
    EXPECT_EQ(m3u.playlistId(), -1);
    // Types 0 to 2 have a class; any caller passing another number has to expect null.
    EXPECT_EQ(dbase::createPlaylistFile(3, {}), nullptr);
}

} // namespace dj::test
