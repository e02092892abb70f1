/*
 * Exercises the reading and writing of sample pack XML: the attributes of the root element, the
 * samplers and cells beneath it, colour names and saving. The reading tests write small files into
 * a temporary directory of their own, run a reader on them and compare what comes back. Root
 * attributes go through readPack, which hands the reader old values first, so that a reset value
 * can be told from one left alone. Cells come from a separate call that fills a vector of vectors,
 * and the round trip test feeds one saved file to both readers. Refused reads are also judged by
 * the log lines they leave.
 */
#include "dbase/sample_pack_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace {

// What a read leaves in the caller's values; the reader keeps bpm and the
// default play mode when their texts are no numbers.
struct PackValues
{
    // The order of the fields matters: the case table and readPack fill this struct by position,
    // so two swapped texts would still compile.
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString year;
    // Comes back as -1 when the attribute is missing or is no whole number, as with "C#m" or
    // "1.5".
    int key = 0;
    float bpm = 0.0f;
    QString cover;
    // Comes back as -1 when the attribute is missing or is no finite number.
    float quant = 0.0f;
    // A readable flag decides alone and is on above zero: 2 gives true, -1 gives false. Without
    // one, quant decides by the same test: 0.5 gives true, while 0 and the fallback -1 give false.
    bool quantEnabled = false;
    int defaultType = 0;
};

// No pack in the attribute table stores these two numbers, so finding them after a read shows that
// the reader left the caller's value as it was.
constexpr float kPreviousBpm = 99.0f;
constexpr int kPreviousType = 4;

// Returns false when the reader refuses the file, and then leaves values and canonicalPath as they
// were. A null canonicalPath means the caller does not need the path.
bool readPack(const QString &path, PackValues &values, QString *canonicalPath = nullptr)
{
    dj::AudioMediaInfo info;
    // Stale values that a successful read has to replace even if the pack has no attributes: title
    // and cover become empty, key 7 and quant 3 become -1, and the flag turns false.
    info.title = QStringLiteral("previous title");
    info.comment = QStringLiteral("previous comment");
    info.bpm = kPreviousBpm;
    info.keyResults.key = 7;
    QString cover = QStringLiteral("previous.jpg");
    float quant = 3.0f;
    bool quantEnabled = true;
    int defaultType = kPreviousType;
    if (!dj::getDJSFromXML(path, info, cover, quant, quantEnabled, defaultType))
        return false;
    // The comment is not among the values a pack read fills, so it has to survive. This catches a
    // reader that replaces the whole info object.
    EXPECT_EQ(info.comment, QStringLiteral("previous comment"));
    values = {info.title, info.artist, info.album, info.genre, info.year, info.keyResults.key, info.bpm,
              cover, quant, quantEnabled, defaultType};
    if (canonicalPath)
        *canonicalPath = info.path;
    return true;
}

} // namespace

// Missing and unreadable texts are treated alike, and a number must be readable as a whole:
// "120,5" keeps the previous bpm instead of giving 120. In the row with children, the nested
// sample's title, bpm and key must not leak into the pack, so bpm stays 90 and key -1.
TEST(SamplePackFile, AttributesAndTheirFallbacks)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        // Raw bytes as they go into the file. In the UTF-8 row the two bytes c3 a9 have to come
        // back as the one character U+00E9.
        const char *xml;
        PackValues expected;
    } cases[] = {
        {"all attributes",
         "<pack title=\"Drums &amp; Bass\" artist=\"DJ\" album=\"Al\" genre=\"Gen\" year=\"2024\" bpm=\"128.5\" "
         "quant=\"0.5\" quant-enabled=\"0\" key=\"23\" defaultSampleType=\"3\" cover-image=\"cover.jpg\"/>",
         {"Drums & Bass", "DJ", "Al", "Gen", "2024", 23, 128.5f, "cover.jpg", 0.5f, false, 3}},
        {"no attributes", "<pack/>", {"", "", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
        {"quant without its flag", "<pack quant=\"0.5\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", 0.5f, true, kPreviousType}},
        {"zero quant without its flag", "<pack quant=\"0\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", 0.0f, false, kPreviousType}},
        {"flag overrides quant", "<pack quant=\"0\" quant-enabled=\"2\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", 0.0f, true, kPreviousType}},
        {"negative flag", "<pack quant=\"4\" quant-enabled=\"-1\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", 4.0f, false, kPreviousType}},
        {"texts that are no numbers",
         "<pack bpm=\"fast\" quant=\"half\" quant-enabled=\"yes\" key=\"C#m\" defaultSampleType=\"gate\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
        {"unreadable flag falls back to quant", "<pack quant=\"2\" quant-enabled=\"on\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", 2.0f, true, kPreviousType}},
        {"comma decimal separator", "<pack bpm=\"120,5\" quant=\"0,5\" key=\"1.5\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
        {"non-finite numbers", "<pack bpm=\"nan\" quant=\"inf\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
        {"empty texts", "<pack title=\"\" bpm=\"\" key=\"\" cover-image=\"\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
        {"children, comments and a declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- pack -->\n<pack title=\"K\" bpm=\"90\">\n"
         "  <sampler idx=\"0\"><sample idx=\"0\" title=\"x\" bpm=\"1\" key=\"5\"/></sampler>\n  <!-- c -->\n</pack>\n",
         {"K", "", "", "", "", -1, 90.0f, "", -1.0f, false, kPreviousType}},
        {"cover text as stored", "<pack cover-image=\"../art/Cover Image.png\"/>",
         {"", "", "", "", "", -1, kPreviousBpm, "../art/Cover Image.png", -1.0f, false, kPreviousType}},
        {"UTF-8 texts", "<pack title=\"Caf\xc3\xa9 \xe6\x97\xa5\" artist=\"\xc3\x85sa\"/>",
         {"Caf\u00e9 \u65e5", "\u00c5sa", "", "", "", -1, kPreviousBpm, "", -1.0f, false, kPreviousType}},
    };
    // Numbers the files, so each row reads a file of its own.
    int n = 0;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("pack%1.djs").arg(n++));
        ASSERT_TRUE(dj::test::writeFile(path, c.xml)) << c.name;
        PackValues read;
        ASSERT_TRUE(readPack(path, read)) << c.name;
        EXPECT_EQ(read.title, c.expected.title) << c.name;
        EXPECT_EQ(read.artist, c.expected.artist) << c.name;
        EXPECT_EQ(read.album, c.expected.album) << c.name;
        EXPECT_EQ(read.genre, c.expected.genre) << c.name;
        EXPECT_EQ(read.year, c.expected.year) << c.name;
        EXPECT_EQ(read.key, c.expected.key) << c.name;
        // NaN equals nothing, so a "nan" text that got past the reader would fail here too.
        EXPECT_FLOAT_EQ(read.bpm, c.expected.bpm) << c.name;
        EXPECT_EQ(read.cover, c.expected.cover) << c.name;
        EXPECT_FLOAT_EQ(read.quant, c.expected.quant) << c.name;
        EXPECT_EQ(read.quantEnabled, c.expected.quantEnabled) << c.name;
        EXPECT_EQ(read.defaultType, c.expected.defaultType) << c.name;
    }
}

// Reaches one file through a symbolic link and through a path with a parent step; both must report
// the same canonical path.
TEST(SamplePackFile, PathIsTheCanonicalOne)
{
    QTemporaryDir dir;
    // The sub directory has to exist, because the path packs/sub/../default.djs used below passes
    // through it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("packs/sub")));
    const QString real = dir.filePath(QStringLiteral("packs/default.djs"));
    ASSERT_TRUE(dj::test::writeFile(real, "<pack title=\"T\"/>"));
    const QString link = dir.filePath(QStringLiteral("link.djs"));
    ASSERT_TRUE(QFile::link(real, link));
    // Asked of Qt instead of using real directly, since the temporary directory may itself lie
    // behind a link. The file must already exist, as canonicalFilePath is empty for a missing one.
    const QString canonical = QFileInfo(real).canonicalFilePath();
    for (const QString &path : {link, dir.filePath(QStringLiteral("packs/sub/../default.djs"))}) {
        PackValues read;
        QString readPath;
        ASSERT_TRUE(readPack(path, read, &readPath)) << qPrintable(path);
        EXPECT_EQ(readPath, canonical) << qPrintable(path);
        EXPECT_EQ(read.title, QStringLiteral("T"));
    }
}

// There are two kinds of refusal. Well-formed XML with another root is turned down silently, and
// the name is compared by case, so Pack is not pack. XML that does not parse leaves one log line.
TEST(SamplePackFile, UnreadableFilesAreRefused)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        // A byte array, because the "not XML" row contains zero bytes at which a plain C string
        // would end.
        QByteArray content;
        bool logged; // a parse error
    } cases[] = {
        {"other root", "<Pack title=\"T\"/>", false},
        {"song file", "<song path=\"/x.mp3\"/>", false},
        {"empty file", "", true},
        {"not XML", QByteArray("ID3\x04\0\0\0\0\0\0garbage\xff\xfe", 18), true},
        {"unclosed root", "<pack title=\"T\"><sampler idx=\"0\">", true},
        {"two roots", "<pack title=\"T\"/><pack/>", true},
        {"broken attribute", "<pack title=\"T/>", true},
    };
    for (const auto &c : cases) {
        // The case name becomes the file name, so names have to be unique and valid as file names.
        const QString path = dir.filePath(QStringLiteral("%1.djs").arg(QLatin1String(c.name)));
        ASSERT_TRUE(dj::test::writeFile(path, c.content)) << c.name;
        // Created anew for each case, so that lines from an earlier read are not counted.
        dj::test::LogCapture log;
        PackValues read;
        EXPECT_FALSE(readPack(path, read)) << c.name;
        const QStringList lines = log.linesStartingWith(QStringLiteral("Failed to load sample pack XML"));
        if (!c.logged) {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
            continue;
        }
        // Has to stop the test on failure, because first() below needs a line to return.
        ASSERT_EQ(lines.size(), 1) << c.name;
        // The path is escaped since its dots would otherwise match any character. Line and column
        // must be numbers, and the error text after them must not be blank.
        const QRegularExpression words(QStringLiteral("^Failed to load sample pack XML dj::getDJSFromXML %1 "
                                                      "line \\d+ column \\d+ error: \\S.*$")
                                           .arg(QRegularExpression::escape(QFileInfo(path).canonicalFilePath())));
        EXPECT_TRUE(words.match(lines.first()).hasMatch()) << qPrintable(lines.first());
        // The message has to come at debug level, with no other debug line beside it.
        EXPECT_EQ(log.lines(QtDebugMsg), lines) << c.name;
    }

    // A missing file, a directory and an empty path are refused without a log line, unlike a file
    // that opens but does not parse.
    dj::test::LogCapture log;
    PackValues read;
    EXPECT_FALSE(readPack(dir.filePath(QStringLiteral("missing.djs")), read));
    EXPECT_FALSE(readPack(dir.path(), read));
    EXPECT_FALSE(readPack(QString(), read));
    EXPECT_TRUE(log.lines().isEmpty());
}

// The closing tag on the third line does not match the open sampler, so the parser has to stop
// there and not at the start or end of the file. The column is left unchecked.
TEST(SamplePackFile, ParseErrorNamesItsLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.djs"));
    ASSERT_TRUE(dj::test::writeFile(path, "<pack title=\"T\">\n  <sampler idx=\"0\">\n  </sample>\n</pack>\n"));
    dj::test::LogCapture log;
    PackValues read;
    EXPECT_FALSE(readPack(path, read));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral(" line 3 column "))) << qPrintable(log.lines().first());
}

TEST(SamplePackFile, SamplersAndTheirCells)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.djs"));
    const struct
    {
        const char *name;
        const char *xml;
        bool read;
        // The count follows the pack's child elements, not the highest index. An unknown child
        // counts too: extra plus one sampler make 2, which is what gives the sampler with idx 1 a
        // place.
        int samplers; // entries of the outer vector
        // Left null for files that are refused, as there are no cells to look at.
        std::function<void(const QVector<QVector<dj::PackSample>> &)> check;
    } cases[] = {
        {"two samplers, texts from the pack",
         "<pack title=\"P\" artist=\"A\" bpm=\"124\" year=\"2020\">"
         "<sampler idx=\"1\" color=\"purple\"><sample idx=\"2\" title=\"Kick\" file=\"kick.wav\" type=\"3\" length=\"1.5\"/>"
         "<sample idx=\"0\" title=\"Hat\" file=\"/abs/hat.wav\" bpm=\"90\" key=\"5\" color=\"red\"/></sampler>"
         "<sampler idx=\"0\"/></pack>",
         true, 2,
         [](const QVector<QVector<dj::PackSample>> &s) {
             // A sampler that was read has four cells even if the file names fewer; here only
             // cells 2 and 0 are filled. The assertion also guards the at() calls below.
             ASSERT_EQ(s.at(1).size(), 4);
             const dj::PackSample &kick = s.at(1).at(2);
             EXPECT_EQ(kick.title, QStringLiteral("Kick"));
             EXPECT_EQ(kick.file, QStringLiteral("kick.wav"));
             EXPECT_EQ(kick.type, 3);
             // The sample has no bpm of its own, so it takes the pack's 124; artist and year come
             // down the same way.
             EXPECT_FLOAT_EQ(kick.bpm, 124.0f);
             EXPECT_FLOAT_EQ(kick.length, 1.5f);
             // A missing key is the text "none" here, not the -1 that the pack's own key falls
             // back to.
             EXPECT_EQ(kick.key, QStringLiteral("none"));
             EXPECT_EQ(kick.color, QStringLiteral("fuchsia")); // the sampler's colour, normalised
             EXPECT_EQ(kick.artist, QStringLiteral("A"));
             EXPECT_EQ(kick.year, QStringLiteral("2020"));
             // Stored second in the file but placed by its idx 0. Its own bpm and colour win over
             // those of the pack and the sampler.
             const dj::PackSample &hat = s.at(1).at(0);
             EXPECT_FLOAT_EQ(hat.bpm, 90.0f);
             EXPECT_EQ(hat.key, QStringLiteral("5"));
             EXPECT_EQ(hat.color, QStringLiteral("red"));
             EXPECT_TRUE(s.at(1).at(1).title.isEmpty());
             // An empty sampler element still gets its four cells, unlike a place that no sampler
             // claims, which stays an empty vector.
             EXPECT_EQ(s.at(0).size(), 4);
         }},
        {"a sampler index past the children: the others load",
         "<pack><sampler idx=\"3\"><sample title=\"Lost\"/></sampler>"
         "<sampler idx=\"1\"><sample idx=\"1\" title=\"Kept\"/></sampler></pack>",
         true, 2,
         [](const QVector<QVector<dj::PackSample>> &s) {
             // Two children make two places, 0 and 1, so idx 3 is dropped with its sample and
             // nothing fills place 0.
             EXPECT_TRUE(s.at(0).isEmpty());
             EXPECT_EQ(s.at(1).at(1).title, QStringLiteral("Kept"));
         }},
        {"a negative sampler index", "<pack><sampler idx=\"-1\"><sample title=\"Lost\"/></sampler></pack>", true, 1,
         [](const QVector<QVector<dj::PackSample>> &s) { EXPECT_TRUE(s.at(0).isEmpty()); }},
        {"cells past three or below zero: the valid cells load",
         "<pack><sampler idx=\"0\"><sample idx=\"4\" title=\"Lost\"/><sample idx=\"3\" title=\"Kept\"/>"
         "<sample idx=\"-2\" title=\"Lost\"/><sample idx=\"x\" title=\"First\"/></sampler></pack>",
         true, 1,
         [](const QVector<QVector<dj::PackSample>> &s) {
             // Valid cells are 0 to 3: idx 4 and -2 are dropped without shifting or stopping the
             // samples around them.
             ASSERT_EQ(s.at(0).size(), 4);
             EXPECT_EQ(s.at(0).at(3).title, QStringLiteral("Kept"));
             EXPECT_EQ(s.at(0).at(0).title, QStringLiteral("First")); // an index that is no number is cell 0
             EXPECT_TRUE(s.at(0).at(1).title.isEmpty());
             EXPECT_TRUE(s.at(0).at(2).title.isEmpty());
         }},
        {"unknown elements and attributes are passed over",
         "<pack><extra a=\"1\"/><sampler idx=\"1\" mood=\"x\"><loop/><sample idx=\"1\" title=\"Kept\" "
         "shade=\"9\"/></sampler></pack>",
         true, 2,
         [](const QVector<QVector<dj::PackSample>> &s) { EXPECT_EQ(s.at(1).at(1).title, QStringLiteral("Kept")); }},
        {"another root", "<samples><sampler idx=\"0\"/></samples>", false, 0, nullptr},
        {"not XML", "<pack><sampler", false, 0, nullptr},
    };
    for (const auto &c : cases) {
        // Puts the case name on failures inside the check functions too, which do not know which
        // row they belong to.
        SCOPED_TRACE(c.name);
        QFile file(path);
        // The rows share one path, so the text of the row before has to be cut off.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.xml);
        file.close();
        QVector<QVector<dj::PackSample>> samples;
        EXPECT_EQ(dj::getSamplerFromXML(path, samples), c.read);
        EXPECT_EQ(samples.size(), c.samplers);
        if (c.check)
            c.check(samples);
    }
    QVector<QVector<dj::PackSample>> none;
    EXPECT_FALSE(dj::getSamplerFromXML(dir.filePath(QStringLiteral("missing.djs")), none));
}

// An empty text stays empty, a known name is kept or mapped to its normalised name, and other text
// is folded into a colour. Names match by case: "red" stays red in the packs above, while "Red" is
// folded to green.
TEST(SamplePackFile, ColourNames)
{
    const struct
    {
        QString text;
        QString colour;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("orange"), QStringLiteral("orange")},
        {QStringLiteral("purple"), QStringLiteral("fuchsia")},
        {QString(QChar(0xe9)), QStringLiteral("yellow")},
        // R ^ e ^ d = 0x52 ^ 0x65 ^ 0x64 = 0x53 = 83, 83 mod 9 = 2
        {QStringLiteral("Red"), QStringLiteral("green")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dj::dbase::sampleColorName(c.text), c.colour) << c.text.toStdString();
}

// A cell that takes a file gets its colour from the title and the artist;
// an artist equal to the title is not folded in twice.
TEST(SamplePackFile, ACellsColourIsPickedFromTitleAndArtist)
{
    // Folded as in the table above, Kick gives 0x4b ^ 0x69 ^ 0x63 ^ 0x6b = 0x2a = 42, and 42 mod 9
    // = 6, white. Folding in the equal artist as well would cancel this to 0, which is blue.
    EXPECT_EQ(dj::dbase::sampleColorFromNames(QStringLiteral("Kick"), QStringLiteral("Kick")), QStringLiteral("white"));
    // DJ folds to 0x44 ^ 0x4a = 0x0e, and 0x2a ^ 0x0e = 0x24 = 36; 36 mod 9 = 0, blue.
    EXPECT_EQ(dj::dbase::sampleColorFromNames(QStringLiteral("Kick"), QStringLiteral("DJ")), QStringLiteral("blue"));
    // With nothing to fold the value stays 0, so two empty names still give a colour, unlike the
    // empty text in the table above.
    EXPECT_EQ(dj::dbase::sampleColorFromNames(QString(), QString()), QStringLiteral("blue"));
}

// Saves a pack with gaps between its filled cells and reads it back through both readers, so that
// a cell that moved or a lost attribute shows up.
TEST(SamplePackFile, WrittenPacksReadBackInTheirPlaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.djs"));
    dj::AudioMediaInfo info;
    info.title = QStringLiteral("Drums");
    info.artist = QStringLiteral("Band");
    info.bpm = 124.5f;
    info.keyResults.key = 7;
    QVector<QVector<dj::PackSample>> samples(4);
    samples[0].resize(4);
    // Filled by position. The four empty texts after the title include the artist, which is why
    // this cell reads back with the pack's artist, Band.
    samples[0][0] = {QStringLiteral("Kick"), {}, {}, {}, {}, QStringLiteral("kick.wav"), QStringLiteral("purple"),
                     QStringLiteral("3"), 120.0f, 1.5f, 4};
    // The ampersand and the quotes would break the attribute unless they are escaped on writing.
    // Cell 1 is left empty so that idx has to keep this one in place 2.
    samples[0][2] = {QStringLiteral("Snare & \"hat\""), {}, {}, {}, {}, QStringLiteral("/abs/snare.wav"),
                     QStringLiteral("red"), QStringLiteral("none"), 90.0f, 0.25f, 1};

    // A successful save returns the size of the written file in bytes; a refused or failed one
    // returns 0.
    const int size = dj::saveDJSToXML(path, info, samples, QString(), 0.5f, true, 3);
    EXPECT_EQ(size, dj::test::readFile(path).size());
    EXPECT_TRUE(dj::test::readFile(path).startsWith("<pack title=\"Drums\""));
    // The empty cover text passed above leaves the attribute out instead of writing it empty.
    EXPECT_FALSE(dj::test::readFile(path).contains("cover-image"));

    QVector<QVector<dj::PackSample>> read;
    ASSERT_TRUE(dj::getSamplerFromXML(path, read));
    // The reader makes one place per child element, so getting four back means that the empty
    // samplers were written too.
    ASSERT_EQ(read.size(), 4);
    ASSERT_EQ(read.at(0).size(), 4);
    const dj::PackSample &kick = read.at(0).at(0);
    EXPECT_EQ(kick.title, QStringLiteral("Kick"));
    EXPECT_EQ(kick.file, QStringLiteral("kick.wav"));
    // Saved as purple: the round trip yields the normalised name, not the stored text.
    EXPECT_EQ(kick.color, QStringLiteral("fuchsia"));
    EXPECT_EQ(kick.key, QStringLiteral("3"));
    EXPECT_FLOAT_EQ(kick.bpm, 120.0f);
    EXPECT_FLOAT_EQ(kick.length, 1.5f);
    EXPECT_EQ(kick.type, 4);
    EXPECT_EQ(kick.artist, QStringLiteral("Band"));
    EXPECT_EQ(read.at(0).at(2).title, QStringLiteral("Snare & \"hat\""));
    EXPECT_EQ(read.at(0).at(2).color, QStringLiteral("red"));
    EXPECT_TRUE(read.at(0).at(1).title.isEmpty());
    // value() is used because it gives a default sample when a sampler has no cells, where at()
    // would need one to exist.
    for (int sampler = 1; sampler < 4; ++sampler)
        EXPECT_TRUE(read.at(sampler).value(0).title.isEmpty());

    PackValues values;
    ASSERT_TRUE(readPack(path, values));
    EXPECT_EQ(values.title, QStringLiteral("Drums"));
    EXPECT_EQ(values.key, 7);
    EXPECT_FLOAT_EQ(values.bpm, 124.5f);
    EXPECT_FLOAT_EQ(values.quant, 0.5f);
    EXPECT_TRUE(values.quantEnabled);
    EXPECT_EQ(values.defaultType, 3);
}

// A pack without a title, or a write that fails, leaves the file that was there.
TEST(SamplePackFile, AnUnwrittenPackKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples3.xml"));
    ASSERT_TRUE(dj::test::writeFile(path, "<pack title=\"Old\"/>"));
    const QVector<QVector<dj::PackSample>> samples(4);
    // Has no title yet, which is what makes the first save return 0.
    dj::AudioMediaInfo info;
    EXPECT_EQ(dj::saveDJSToXML(path, info, samples, QString(), 1.0f, true, 0), 0);
    EXPECT_EQ(dj::test::readFile(path), QByteArray("<pack title=\"Old\"/>"));

    // With a title the second save gets as far as writing, so its failure comes from the size
    // limit.
    info.title = QStringLiteral("New");
    {
        // The block ends this object's life before the checks below, so the limit covers the save
        // alone.
        const dj::test::FileSizeLimit full(8);
        EXPECT_EQ(dj::saveDJSToXML(path, info, samples, QString(), 1.0f, true, 0), 0);
    }
    EXPECT_EQ(dj::test::readFile(path), QByteArray("<pack title=\"Old\"/>"));
    // Nothing may be left beside the old file after the failed write; hidden files are listed to
    // catch a leftover temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("samples3.xml")});
}
