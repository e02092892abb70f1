// The track-event log of a recording: which tracks it lists with which
// intervals, the events file it writes, and several files read end to end.

#include "audio/recording/record_events_log.h"
#include "tests/support/nested_xml.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace dj::audio {
namespace {

// The log's clock in the tests: seconds set by the test.
double g_now = 0;
// The log takes its clock as a plain function, so time moves only when a test sets g_now. Nothing
// has to wait, and interval bounds can be compared as exact numbers.
double testClock()
{
    return g_now;
}

// One interval of a track, flattened for comparison. It is filled by position in readBack and in
// the case tables, so the order of the fields must not change without changing those too.
struct Interval
{
    QString artist;
    QString title;
    double start;
    double end;
    QString bpm;
    QString tonality;
};

// The events of a written file as a fresh log reads them: tracks in file
// order, each with its intervals.
QVector<Interval> readBack(const QString &recordingPath)
{
    // This log is never started: readFile works without start().
    RecordEventsLog log(testClock);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    // After a failed read the caller's size check stops the test.
    EXPECT_TRUE(log.readFile(recordingPath));
    QVector<Interval> intervals;
    for (const RecordTrackEvent &event : log.events())
        intervals.append({event.artist, event.title, event.start, event.end, event.bpm, event.tonality});
    return intervals;
}

// Gives each test a folder of its own and a log already running from second 0. The members are
// public because the lambdas in the case tables call them from outside the class.
class RecordEventsLogTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // g_now outlives a test, so it is set again before start(), which takes it as the zero
        // point. Starting at 1000 instead of 0 makes a time written without subtracting the start
        // show up at once.
        g_now = 1000;
        m_log.start();
    }
    QString recording(const QString &name) const { return m_dir.filePath(name); }
    // Takes seconds since the start of the log: at(10) puts the clock at 1010, which a log started
    // at 1000 writes as 10.
    void at(double seconds) { g_now = 1000 + seconds; }
    void audible(int deck, double seconds, const QString &artist, const QString &title,
                 const QString &bpm = QStringLiteral("128"), const QString &tonality = QStringLiteral("A  Maj"))
    {
        at(seconds);
        // deckAudible wants the title before the artist, the reverse of this helper's own order.
        m_log.deckAudible(deck, title, artist, QStringLiteral("Album"), bpm, tonality);
    }
    void silent(int deck, double seconds)
    {
        at(seconds);
        // The two strings stay empty, yet the cases below still expect the BPM and key given to
        // deckAudible.
        m_log.deckSilent(deck, QString(), QString());
    }

    QTemporaryDir m_dir;
    RecordEventsLog m_log{testClock};
};

// One scenario: marks drives the decks, the clock then moves to writtenAt, and the file written
// there must read back as expected, in the same order.
struct TrackCase
{
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    const char *name;
    std::function<void(RecordEventsLogTest &)> marks;
    // Seconds since the start. A deck still audible at this time gets it as the end of its
    // interval.
    double writtenAt;
    QVector<Interval> expected;
};

// Adds the parameter to the shared fixture in a class of its own, so the plain TEST_F tests can go
// on using the base without one.
class RecordEventsTracks : public RecordEventsLogTest, public ::testing::WithParamInterface<TrackCase>
{
};

// "Artist A" sorts before "Zed" and "One" before "Two"; the expected order in the cases rests on
// this.
const QString A = QStringLiteral("Artist A");
const QString Z = QStringLiteral("Zed");
const QString T1 = QStringLiteral("One");
const QString T2 = QStringLiteral("Two");

TEST_P(RecordEventsTracks, ListsEachTrackOnceWithItsIntervals)
{
    GetParam().marks(*this);
    at(GetParam().writtenAt);
    ASSERT_TRUE(m_log.writeFile(recording(QStringLiteral("mix.wav"))));
    const QVector<Interval> read = readBack(recording(QStringLiteral("mix.wav")));
    const QVector<Interval> &expected = GetParam().expected;
    // Must be fatal, since the loop below indexes both lists with the same i.
    ASSERT_EQ(read.size(), expected.size());
    for (int i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].artist, expected[i].artist);
        EXPECT_EQ(read[i].title, expected[i].title);
        EXPECT_DOUBLE_EQ(read[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ(read[i].end, expected[i].end);
        EXPECT_EQ(read[i].bpm, expected[i].bpm);
        EXPECT_EQ(read[i].tonality, expected[i].tonality);
    }
}

using T = RecordEventsLogTest;
// These repeat the default arguments of audible(), so a case that names neither BPM nor key
// expects these two.
const QString Bpm = QStringLiteral("128");
const QString Key = QStringLiteral("A  Maj");

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordEventsTracks,
    ::testing::Values(
        TrackCase{"TwoDecksOverlapping",
                  [](T &t) {
                      // Deck 0 plays the track from 0 to 10 and deck 1 from 5 to 20. The overlap
                      // makes them one interval, 0 to 20, not one per deck.
                      t.audible(0, 0, A, T1);
                      t.audible(1, 5, A, T1);
                      t.silent(0, 10);
                      t.silent(1, 20);
                  },
                  30,
                  {{A, T1, 0, 20, Bpm, Key}}},
        TrackCase{"FadedInAgainWithinASecond",
                  [](T &t) {
                      // The gap from 10 to 10.9 is shorter than a second, so the interval is
                      // carried on and ends at 20.
                      t.audible(0, 2, A, T1);
                      t.silent(0, 10);
                      t.audible(0, 10.9, A, T1);
                      t.silent(0, 20);
                  },
                  30,
                  {{A, T1, 2, 20, Bpm, Key}}},
        TrackCase{"BackAfterASecondOrMore",
                  [](T &t) {
                      // The gap from 10 to 11 is exactly one second, which already counts as a new
                      // interval. Together with the case above this fixes the limit as "less than
                      // one second".
                      t.audible(0, 2, A, T1);
                      t.silent(0, 10);
                      t.audible(0, 11, A, T1);
                      t.silent(0, 20);
                  },
                  30,
                  {{A, T1, 2, 10, Bpm, Key}, {A, T1, 11, 20, Bpm, Key}}},
        TrackCase{"SameTrackOtherBpmAndKeyKeepsTheFirst",
                  [](T &t) {
                      // Artist and title alone make it the same track. The second play, on another
                      // deck with 130 and "g# min", adds an interval but leaves the first BPM and
                      // key in place.
                      t.audible(0, 0, A, T1, QStringLiteral("127.5"), QStringLiteral("a  min"));
                      t.silent(0, 5);
                      t.audible(1, 30, A, T1, QStringLiteral("130"), QStringLiteral("g# min"));
                      t.silent(1, 40);
                  },
                  50,
                  {{A, T1, 0, 5, QStringLiteral("127.5"), QStringLiteral("a  min")},
                   {A, T1, 30, 40, QStringLiteral("127.5"), QStringLiteral("a  min")}}},
        TrackCase{"OrderedByArtistThenTitleNotByPlay",
                  [](T &t) {
                      // Played as Zed/One, A/Two, A/One, and expected back as A/One, A/Two,
                      // Zed/One.
                      t.audible(0, 0, Z, T1);
                      t.silent(0, 5);
                      t.audible(1, 6, A, T2);
                      t.silent(1, 8);
                      t.audible(2, 9, A, T1);
                      t.silent(2, 12);
                  },
                  20,
                  {{A, T1, 9, 12, Bpm, Key}, {A, T2, 6, 8, Bpm, Key}, {Z, T1, 0, 5, Bpm, Key}}},
        TrackCase{"OpenDeckEndsAtTheWrite",
                  [](T &t) {
                      // Deck 3 is never silenced. The second mark at 6 neither ends the first
                      // track nor lists Zed, and the write at 25 closes the interval.
                      t.audible(3, 4, A, T1);
                      t.audible(3, 6, Z, T2); // an open deck keeps its track
                  },
                  25,
                  {{A, T1, 4, 25, Bpm, Key}}}),
    [](const ::testing::TestParamInfo<TrackCase> &info) { return std::string(info.param.name); });

// A successful write empties the log but leaves it active, and moves its zero point to the time of
// the write. Marks at 13 and 15 after a write at 10 therefore land at 3 and 5 in the second file.
TEST_F(RecordEventsLogTest, SplitStartsTheNextFileOverOnItsOwnClock)
{
    audible(0, 2, A, T1);
    at(10);
    ASSERT_TRUE(m_log.writeFile(recording(QStringLiteral("part0.wav"))));
    EXPECT_TRUE(m_log.events().isEmpty());
    EXPECT_TRUE(m_log.isActive());
    silent(0, 12); // the deck's interval ended with the first file
    EXPECT_TRUE(m_log.events().isEmpty());
    audible(0, 13, A, T1); // the engine marks the decks again
    silent(0, 15);
    at(16);
    ASSERT_TRUE(m_log.writeFile(recording(QStringLiteral("part1.wav"))));

    const QVector<Interval> first = readBack(recording(QStringLiteral("part0.wav")));
    ASSERT_EQ(first.size(), 1);
    EXPECT_DOUBLE_EQ(first[0].start, 2);
    EXPECT_DOUBLE_EQ(first[0].end, 10);
    const QVector<Interval> second = readBack(recording(QStringLiteral("part1.wav")));
    ASSERT_EQ(second.size(), 1);
    EXPECT_DOUBLE_EQ(second[0].start, 3);
    EXPECT_DOUBLE_EQ(second[0].end, 5);
}

// With no track marked, writeFile returns false and creates no events file, even though the log is
// running and 30 seconds have passed.
TEST_F(RecordEventsLogTest, NothingHeardWritesNoFile)
{
    at(30);
    EXPECT_FALSE(m_log.writeFile(recording(QStringLiteral("mix.wav"))));
    EXPECT_FALSE(QFile::exists(RecordEventsLog::eventsFilePath(recording(QStringLiteral("mix.wav")))));
}

// Events are dropped only once they are on disk, so a caller can try again with another path after
// a failure.
TEST_F(RecordEventsLogTest, FailedWriteKeepsTheEvents)
{
    audible(0, 1, A, T1);
    silent(0, 3);
    EXPECT_FALSE(m_log.writeFile(QString()));
    // The folder does not exist, and writeFile is expected to fail rather than create it.
    EXPECT_FALSE(m_log.writeFile(m_dir.filePath(QStringLiteral("missing/mix.wav"))));
    ASSERT_EQ(m_log.events().size(), 1);
    ASSERT_TRUE(m_log.writeFile(recording(QStringLiteral("mix.wav"))));
    EXPECT_EQ(readBack(recording(QStringLiteral("mix.wav"))).size(), 1);
}

TEST_F(RecordEventsLogTest, WriteReplacesAnExistingFileWithoutLeftovers)
{
    const QString path = recording(QStringLiteral("mix.wav"));
    for (const QString &title : {T1, T2}) {
        audible(0, 1, A, title);
        silent(0, 3);
        ASSERT_TRUE(m_log.writeFile(path));
    }
    const QVector<Interval> read = readBack(path);
    ASSERT_EQ(read.size(), 1);
    // Only the second title is left, so the old content was replaced and not added to.
    EXPECT_EQ(read[0].title, T2);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // fail this.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("mix.wav.xml")});
}

struct ReadCase
{
    const char *name;
    // Null and empty differ here: a null array means that no file is created, while an empty one
    // would create an empty file.
    QByteArray content; // null: no events file
    // True means that the file could be read as XML, not that it held any events.
    bool result;
};

class RecordEventsReading : public RecordEventsLogTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(RecordEventsReading, AddsNothingFromAFileWithoutEvents)
{
    const QString path = recording(QStringLiteral("mix.wav"));
    if (!GetParam().content.isNull()) {
        // The file object ends with this block, which closes it and flushes the bytes before
        // readFile opens the same path.
        QFile file(RecordEventsLog::eventsFilePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    EXPECT_EQ(m_log.readFile(path), GetParam().result);
    EXPECT_TRUE(m_log.events().isEmpty());
}

// Another root element or unusable intervals still give true with nothing added: "x" is no number,
// and the second interval has no end. Broken XML and nesting of 65 levels or more give false.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordEventsReading,
    ::testing::Values(ReadCase{"Missing", QByteArray(), false}, ReadCase{"Malformed", "<recordEvents length=\"3\"><tr", false},
                      ReadCase{"OtherRoot",
                               "<events length=\"3\"><track artist=\"a\" song=\"b\"><interval start=\"1\" end=\"2\"/>"
                               "</track></events>",
                               true},
                      ReadCase{"IntervalsNotNumbers",
                               "<recordEvents length=\"3\"><track artist=\"a\" song=\"b\">"
                               "<interval start=\"x\" end=\"2\"/><interval start=\"1\"/></track></recordEvents>",
                               true},
                      ReadCase{"NestedALevelTooDeep", test::nestedXml("recordEvents", 65), false},
                      ReadCase{"Nested100000LevelsDeep", test::nestedXml("recordEvents", 100000), false}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// Each file is written on its own clock, and reading shifts its times by the lengths of the files
// read before it. The lengths are 100, 50 and 10 seconds, so the second file starts at 100 and the
// last at 150.
TEST_F(RecordEventsLogTest, FilesReadInARowLieEndToEnd)
{
    const QString first = recording(QStringLiteral("part0.wav"));
    const QString second = recording(QStringLiteral("part1.wav"));
    const QString third = recording(QStringLiteral("part2.wav")); // has no events file
    const QString fourth = recording(QStringLiteral("part3.wav"));
    audible(0, 10, A, T1);
    silent(0, 20);
    at(100);
    ASSERT_TRUE(m_log.writeFile(first));
    audible(1, 105, Z, T2); // 5 s into the second file
    at(150);
    ASSERT_TRUE(m_log.writeFile(second));
    // The write at 150 closed the deck's interval, so the deck has to be marked again to be heard
    // in the next file.
    audible(1, 151, Z, T2);
    silent(1, 152);
    at(160);
    ASSERT_TRUE(m_log.writeFile(fourth));

    RecordEventsLog merged(testClock);
    for (const QString &path : {first, second})
        EXPECT_TRUE(merged.readFile(path));
    // A missing events file fails the read and adds no length, so the fourth file follows directly
    // on the second.
    EXPECT_FALSE(merged.readFile(third));
    EXPECT_TRUE(merged.readFile(fourth));
    const QVector<RecordTrackEvent> events = merged.events();
    ASSERT_EQ(events.size(), 3);
    EXPECT_DOUBLE_EQ(events[0].start, 10);
    EXPECT_DOUBLE_EQ(events[0].end, 20);
    // Stored as 5 to 50 in the second file, plus the 100 seconds of the first. The end comes from
    // the write at 150, as the deck was still open.
    EXPECT_DOUBLE_EQ(events[1].start, 105);
    EXPECT_DOUBLE_EQ(events[1].end, 150);
    EXPECT_DOUBLE_EQ(events[2].start, 151);
    EXPECT_DOUBLE_EQ(events[2].end, 152);

    const QString ogg = recording(QStringLiteral("mix.ogg"));
    ASSERT_TRUE(merged.writeFile(ogg));
    QFile file(RecordEventsLog::eventsFilePath(ogg));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    // 100 + 50 + 10. The merged log was never started and the test clock stands at 1160, so the
    // length comes from the files read.
    EXPECT_DOUBLE_EQ(document.documentElement().attribute(QStringLiteral("length")).toDouble(), 160);
}

TEST_F(RecordEventsLogTest, EventsFileForm)
{
    // 1.5, 12.25 and 62.75 are exact in binary, also after 1000 is added and taken away again, so
    // the attributes can be compared as text.
    at(1.5);
    // The ampersand checks that the writer escapes text, and the empty album that its attribute is
    // left out.
    m_log.deckAudible(0, QStringLiteral("Song & Dance"), QStringLiteral("Band"), QString(),
                      QStringLiteral("127.5"), RecordEventsLog::tonalityName(18));
    at(12.25);
    // An empty artist is still written, as an empty attribute, while empty BPM and tonality are
    // left out.
    m_log.deckAudible(1, QStringLiteral("Quiet"), QString(), QStringLiteral("LP"), QString(), QString());
    silent(1, 20);
    at(62.75);
    const QString path = recording(QStringLiteral("mix.wav"));
    ASSERT_TRUE(m_log.writeFile(path));

    EXPECT_EQ(RecordEventsLog::eventsFilePath(path), path + QStringLiteral(".xml"));
    QFile file(RecordEventsLog::eventsFilePath(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // No declaration, two blanks of indent per level.
    EXPECT_TRUE(bytes.startsWith("<recordEvents "));
    EXPECT_TRUE(bytes.contains("\n  <track "));
    EXPECT_TRUE(bytes.contains("\n    <interval "));

    QDomDocument document;
    ASSERT_TRUE(document.setContent(bytes));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("recordEvents"));
    EXPECT_EQ(root.attributes().count(), 1);
    EXPECT_EQ(root.attribute(QStringLiteral("length")), QStringLiteral("62.75"));
    using Attributes = QMap<QString, QString>;
    // Collects the attributes in a map, so their order in the file does not matter but a missing
    // or extra one fails the comparison.
    const auto attributesOf = [](const QDomElement &element) {
        Attributes attributes;
        const QDomNamedNodeMap map = element.attributes();
        for (int i = 0; i < map.count(); ++i)
            attributes.insert(map.item(i).nodeName(), map.item(i).nodeValue());
        return attributes;
    };
    // The track with an artist is expected first, although an empty artist would come before
    // "Band" in a plain string comparison.
    const QDomElement band = root.firstChildElement();
    EXPECT_EQ(attributesOf(band), (Attributes{{QStringLiteral("artist"), QStringLiteral("Band")},
                                              {QStringLiteral("song"), QStringLiteral("Song & Dance")},
                                              {QStringLiteral("bpm"), QStringLiteral("127.5")},
                                              {QStringLiteral("tonality"), QStringLiteral("d# min")}}));
    EXPECT_EQ(attributesOf(band.firstChildElement()),
              (Attributes{{QStringLiteral("start"), QStringLiteral("1.5")}, {QStringLiteral("end"), QStringLiteral("62.75")}}));
    const QDomElement quiet = band.nextSiblingElement();
    EXPECT_EQ(attributesOf(quiet), (Attributes{{QStringLiteral("artist"), QString()},
                                               {QStringLiteral("song"), QStringLiteral("Quiet")},
                                               {QStringLiteral("album"), QStringLiteral("LP")}}));
    // A whole number of seconds is written without a decimal point.
    EXPECT_EQ(attributesOf(quiet.firstChildElement()),
              (Attributes{{QStringLiteral("start"), QStringLiteral("12.25")}, {QStringLiteral("end"), QStringLiteral("20")}}));
    EXPECT_TRUE(quiet.nextSiblingElement().isNull());
    for (const QDomElement &track : {band, quiet}) {
        EXPECT_EQ(track.tagName(), QStringLiteral("track"));
        EXPECT_EQ(track.firstChildElement().tagName(), QStringLiteral("interval"));
        EXPECT_TRUE(track.firstChildElement().nextSiblingElement().isNull());
    }
}

// Indexes 0 to 11 are the major keys and 12 to 23 the minor ones, each rising by semitones from A.
// Index 18 is 12 + 6, "d# min". Notes without a sharp are padded with a second blank, and minor
// notes are in lower case.
TEST(RecordEventsTonality, NamesOfTheKeyIndexes)
{
    const QStringList names = {QStringLiteral("A  Maj"), QStringLiteral("A# Maj"), QStringLiteral("B  Maj"),
                               QStringLiteral("C  Maj"), QStringLiteral("C# Maj"), QStringLiteral("D  Maj"),
                               QStringLiteral("D# Maj"), QStringLiteral("E  Maj"), QStringLiteral("F  Maj"),
                               QStringLiteral("F# Maj"), QStringLiteral("G  Maj"), QStringLiteral("G# Maj"),
                               QStringLiteral("a  min"), QStringLiteral("a# min"), QStringLiteral("b  min"),
                               QStringLiteral("c  min"), QStringLiteral("c# min"), QStringLiteral("d  min"),
                               QStringLiteral("d# min"), QStringLiteral("e  min"), QStringLiteral("f  min"),
                               QStringLiteral("f# min"), QStringLiteral("g  min"), QStringLiteral("g# min")};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(RecordEventsLog::tonalityName(i), names[i]) << i;
    // -1 and 24 are the nearest indexes outside the range on either side; both give an empty name.
    EXPECT_TRUE(RecordEventsLog::tonalityName(-1).isEmpty());
    EXPECT_TRUE(RecordEventsLog::tonalityName(24).isEmpty());
}

} // namespace
} // namespace dj::audio
