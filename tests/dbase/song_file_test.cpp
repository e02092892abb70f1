/*
 * Checks the reading and writing of small XML files that name songs, the reading of demo lists,
 * and the table of supported file suffixes. Song files go through a temporary folder, while most
 * demo lists are handed to the parser as text. Demo lists come in two forms, items directly below
 * the root and a catalogue of entries with addresses, and both fill the same list of items. Broken
 * or too deeply nested input has to be refused without leaving anything in the output.
 */
#include "dbase/demo_pack.h"
#include "dbase/song_file.h"
#include "dbase/supported_suffixes.h"
#include "tests/support/nested_xml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Reports a short write as a failure too. The file is closed when the function returns, so its
// content is complete before a test reads it.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

TEST(SongFile, WrittenPathIsReadBackAndAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song1.xml"));
    // The ampersand is special in XML, so the path survives only if it is escaped on writing and
    // unescaped on reading.
    ASSERT_TRUE(dj::writeSongFile(path, QStringLiteral("/music/a & b.mp3")));
    // The reader appends to the string it is given, so a caller that wants the path alone must
    // pass an empty one.
    QString read = QStringLiteral("prefix:");
    ASSERT_TRUE(dj::readSongFile(path, read));
    EXPECT_EQ(read, QStringLiteral("prefix:/music/a & b.mp3"));
    // Nothing to write: no file.
    EXPECT_FALSE(dj::writeSongFile(dir.filePath(QStringLiteral("song2.xml")), QString()));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("song2.xml"))));
}

TEST(SongFile, UnreadableFilesAreRefusedAndChangeNothing)
{
    QTemporaryDir dir;
    // The deep documents are built from the name "song", so that their depth is tested and not a
    // wrong root. At 100000 levels, a reader that called itself once per level could exhaust the
    // stack.
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"broken.xml", "<song path="},
        {"other-root.xml", "<track path=\"/x.mp3\"/>"},
        {"empty.xml", ""},
        {"a-level-too-deep.xml", dj::test::nestedXml("song", 65)},
        {"100000-levels-deep.xml", dj::test::nestedXml("song", 100000)},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        // If the file could not be written, the reader would refuse it for the wrong reason and
        // the case would pass without testing its content.
        ASSERT_TRUE(writeText(path, c.content));
        QString read;
        EXPECT_FALSE(dj::readSongFile(path, read)) << c.name;
        EXPECT_TRUE(read.isEmpty()) << c.name;
    }
    QString read;
    EXPECT_FALSE(dj::readSongFile(dir.filePath(QStringLiteral("missing.xml")), read));
    // A song without a path is read, as an empty path.
    ASSERT_TRUE(writeText(dir.filePath(QStringLiteral("nopath.xml")), "<song/>"));
    EXPECT_TRUE(dj::readSongFile(dir.filePath(QStringLiteral("nopath.xml")), read));
    EXPECT_TRUE(read.isEmpty());
}

TEST(DemoPack, ItemsCarryTheirDeckAndPathInDocumentOrder)
{
    QList<dj::DemoItem> items;
    // With an empty file name the text in the third argument is parsed. Only demoItem elements
    // directly below the root count, so the element named other and the item inside the group are
    // left out and two of the four paths remain.
    ASSERT_TRUE(dj::getDemoFromXML(QString(), items,
                                   "<list><demoItem channel=\"2\" path=\"b.mp3\" title=\"B\" artist=\"A\" album=\"L\" "
                                   "genre=\"G\" year=\"2020\" bpm=\"124.5\" key=\"7\" length=\"61.5\" bitrate=\"320\" "
                                   "beatpos=\"0.25\"/><other path=\"skipped.mp3\"/>"
                                   "<group><demoItem path=\"nested.mp3\"/></group>"
                                   "<demoItem path=\"a.mp3\" channel=\"x\" key=\"D\" beatpos=\"soon\" bpm=\"nan\"/></list>"));
    ASSERT_EQ(items.size(), 2);
    const dj::DemoItem &first = items[0];
    EXPECT_EQ(first.channel, 2);
    EXPECT_EQ(first.path, QStringLiteral("b.mp3"));
    EXPECT_EQ(first.title, QStringLiteral("B"));
    EXPECT_EQ(first.artist, QStringLiteral("A"));
    EXPECT_EQ(first.album, QStringLiteral("L"));
    EXPECT_EQ(first.genre, QStringLiteral("G"));
    EXPECT_EQ(first.year, QStringLiteral("2020"));
    EXPECT_FLOAT_EQ(first.bpm, 124.5f);
    EXPECT_EQ(first.key, 7);
    EXPECT_DOUBLE_EQ(first.length, 61.5);
    EXPECT_DOUBLE_EQ(first.bitrate, 320.0);
    EXPECT_DOUBLE_EQ(first.beatPosition, 0.25);
    // Numbers that do not read keep their defaults; the item still loads.
    const dj::DemoItem &second = items[1];
    EXPECT_EQ(second.path, QStringLiteral("a.mp3"));
    EXPECT_EQ(second.channel, 0);
    // An unreadable key becomes -1 and not 0, so it cannot be confused with a key numbered 0.
    EXPECT_EQ(second.key, -1);
    EXPECT_EQ(second.beatPosition, 0.0);
    // The text "nan" must not come through as a NaN, which would fail this check because it is
    // unequal even to itself.
    EXPECT_EQ(second.bpm, 0.0f);
    // Without a text argument the file itself is read, and a missing one is a failure.
    EXPECT_FALSE(dj::getDemoFromXML(QStringLiteral("/nowhere/demo.xml"), items));
}

TEST(DemoPack, TheShapeAndTheEmptyLists)
{
    // A root without children is refused, while one holding only unrelated elements is read
    // successfully and gives no items. Callers therefore cannot take success to mean that the list
    // has entries.
    const struct
    {
        const char *what;
        const char *xml;
        bool read;
        int items;
    } cases[] = {
        {"demo items beside a nested demo: the catalogue", "<r><demoItem path=\"a.mp3\"/><x><demo><i name=\"N\">"
                                                            "<url>music/demo/track01.mp3</url></i></demo></x></r>",
         true, 1},
        {"an empty root", "<r/>", false, 0},
        {"only unrelated elements", "<r><note/><other a=\"1\"/></r>", true, 0},
        {"not XML", "<r><demoItem", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<dj::DemoItem> items;
        EXPECT_EQ(dj::getDemoFromXML(QString(), items, c.xml), c.read);
        EXPECT_EQ(items.size(), c.items);
    }
    QList<dj::DemoItem> items;
    // The file name is the part of the address after the last slash: "track01.mp3" for the first
    // entry and nothing for "music/demo/", which is still kept as an item.
    ASSERT_TRUE(dj::getDemoFromXML(QString(), items, "<r><demo><i><url>music/demo/track01.mp3</url></i>"
                                                     "<i><url>music/demo/</url></i></demo></r>"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].fileName, QStringLiteral("track01.mp3"));
    EXPECT_EQ(items[0].path, QStringLiteral("music/demo/track01.mp3"));
    EXPECT_TRUE(items[1].fileName.isEmpty());
}

TEST(DemoPack, TheCatalogueListsTheDemosWithTheirDownloadAddress)
{
    QList<dj::DemoItem> items;
    // The entry without an address is skipped, so three entries give two items. An unreadable
    // tempo does not cost an entry its place; it is kept with a tempo of 0.
    ASSERT_TRUE(dj::getDemoFromXML(QString(), items,
                                   "<catalogue><demo>"
                                   "<item name=\"N\" artist=\"A\" album=\"B\" id=\"240101x\" bpm=\"128.5\">"
                                   "<url>https://example.invalid/p/n.mp3</url></item>"
                                   "<item name=\"no address\"/>"
                                   "<item name=\"M\" bpm=\"fast\"><url>https://example.invalid/m.mp3</url></item>"
                                   "</demo></catalogue>"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, QStringLiteral("N"));
    EXPECT_EQ(items[0].artist, QStringLiteral("A"));
    EXPECT_EQ(items[0].album, QStringLiteral("B"));
    EXPECT_EQ(items[0].id, QStringLiteral("240101x"));
    EXPECT_FLOAT_EQ(items[0].bpm, 128.5f);
    EXPECT_EQ(items[0].path, QStringLiteral("https://example.invalid/p/n.mp3"));
    EXPECT_EQ(items[0].fileName, QStringLiteral("n.mp3"));
    EXPECT_EQ(items[1].bpm, 0.0f);
    // The list is emptied first, so that the check below shows the refused text added nothing.
    items.clear();
    EXPECT_FALSE(dj::getDemoFromXML(QString(), items, "<catalogue><demo>"));
    EXPECT_TRUE(items.isEmpty());
}

TEST(DemoPack, ADeeplyNestedPackIsRefused)
{
    // Both depths must give the same refusal, and the depth is printed when one of them does not.
    for (const int depth : {65, 100000}) {
        QList<dj::DemoItem> items;
        EXPECT_FALSE(dj::getDemoFromXML(QString(), items, dj::test::nestedXml("demo", depth))) << depth;
        EXPECT_TRUE(items.isEmpty()) << depth;
    }
}

TEST(SupportedSuffixes, AreMatchedWithoutCase)
{
    // The size and the positions of djs and djz are fixed here, so adding, removing or reordering
    // suffixes means changing these numbers as well.
    EXPECT_EQ(dj::dbase::supportedSuffixes().size(), 12);
    EXPECT_EQ(dj::dbase::supportedSuffixes().at(9), QStringLiteral("djs"));
    EXPECT_EQ(dj::dbase::supportedSuffixes().at(10), QStringLiteral("djz"));
    // Suffixes are given without their dot, and an empty one, as a file without a suffix has, is
    // not supported.
    EXPECT_TRUE(dj::dbase::isSupportedSuffix(QStringLiteral("FLAC")));
    EXPECT_FALSE(dj::dbase::isSupportedSuffix(QStringLiteral("txt")));
    EXPECT_FALSE(dj::dbase::isSupportedSuffix(QString()));
}
