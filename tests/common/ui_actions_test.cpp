/*
 * Checks the table of UI actions and the parsers for action keywords and deck fields. The table is
 * indexed by action id, so the tests tie together the enum values, the row order, the keywords,
 * the categories and some descriptions. Fixed texts pin the edge cases of both parsers; a random
 * test then compares them with two simple reference parsers written here. Both parsers answer bad
 * text with a default, UI_NOTHING or deck 0, and report no error.
 */
#include "common/ui_actions.h"
#include "tests/support/test_seed.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

using dj::common::deckFieldToString;
using dj::common::parseDeckField;
using dj::common::parseUIAction;
using dj::common::uiActionKeyword;
using dj::common::uiActions;

// Pins ids from the start, middle and end of the enum at compile time. Inserting or removing an
// enumerator shifts the ones after it and stops the build here, before the numeric tables below
// could be read against the wrong actions.
static_assert(dj::UI_PLAY == 10 && dj::UI_RESETBPM == 125 && dj::UI_BROWSER_FOLDER_FILES == 131
                  && dj::UI_UPDATE_ALL_TRACKS_TABLES == 160 && dj::UI_BPM_TAP == 183
                  && dj::UI_ROUND_BMP == 234 && dj::UI_TOGGLE_SAVED_LOOP == 243
                  && dj::UI_ACTION_COUNT == 244);

namespace {

// Drops blanks and double quotes anywhere in the text, not just at the ends, so `p l"a"y` becomes
// "play". isSpace() also covers Unicode blanks such as U+00A0.
QString stripped(const QString &text)
{
    QString result;
    for (const QChar ch : text) {
        if (!ch.isSpace() && ch != QLatin1Char('"'))
            result += ch;
    }
    return result;
}

// Linear scan in table order, as the keyword parser is defined.
dj::UIActionEnum referenceParseUIAction(const QString &text)
{
    const QString key = stripped(text);
    // Only the input is stripped, never the keyword, so a keyword that contains blanks cannot
    // match. The whole text has to match, and an empty one falls through to UI_NOTHING.
    for (const dj::UIActionInfo &row : uiActions) {
        if (key.compare(QLatin1String(row.keyword), Qt::CaseInsensitive) == 0)
            return dj::UIActionEnum(row.id);
    }
    return dj::UI_NOTHING;
}

qint32 referenceParseDeckField(const QString &text)
{
    const QString key = stripped(text);
    if (key.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0)
        return -1;
    bool ok = false;
    // toInt() rejects the whole text on a stray character or on overflow, so "3a" and "2147483648"
    // give 0 and not a partial or clamped number. The result 0 therefore means either a real zero
    // or unreadable text.
    const int value = key.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

TEST(UIActionTable, RowsAreInIdOrderAndKeywordsParseBack)
{
    for (int id = 0; id < dj::UI_ACTION_COUNT; ++id) {
        // Indexing by id is only right while each row sits at its own id, which is why the id is
        // compared first.
        const dj::UIActionInfo &row = uiActions[id];
        SCOPED_TRACE(row.keyword);
        EXPECT_EQ(row.id, id);
        ASSERT_NE(row.description, nullptr);
        EXPECT_STRNE(row.description, "");
        EXPECT_EQ(uiActionKeyword(id), QLatin1String(row.keyword));
        // The only keyword with blanks can never be read back.
        const int expected = id == dj::UI_UPDATE_ALL_TRACKS_TABLES ? dj::UI_NOTHING : id;
        EXPECT_EQ(parseUIAction(QLatin1String(row.keyword)), expected);
    }
    // Ids just below, just above and far beyond the table must give an empty keyword and not read
    // outside the array.
    for (int outside : {-1, int(dj::UI_ACTION_COUNT), std::numeric_limits<int>::max()})
        EXPECT_TRUE(uiActionKeyword(outside).isEmpty()) << outside;
}

TEST(UIActionTable, CategoriesFollowTheGroups)
{
    using Ranges = std::vector<std::pair<int, int>>;
    // Each pair is a first and last id, both included, so {0, 0} is a single action. A new action
    // has to be added to exactly one group.
    const std::vector<std::pair<dj::ActionCategory, Ranges>> groups = {
        {dj::ACTION_CATEGORY_INTERNAL,
         {{0, 0},     {19, 21},   {49, 49},   {64, 64},   {70, 70},   {75, 75},   {77, 77},
          {101, 101}, {122, 123}, {127, 127}, {149, 149}, {152, 152}, {158, 158}, {160, 161},
          {164, 164}, {166, 166}, {176, 178}, {185, 186}, {188, 192}, {211, 212}, {224, 224}}},
        {dj::ACTION_CATEGORY_WINDOW, {{1, 5}, {50, 50}, {214, 220}, {229, 229}}},
        {dj::ACTION_CATEGORY_BROWSER,
         {{6, 9},
          {97, 97},
          {102, 102},
          {116, 116},
          {129, 132},
          {162, 162},
          {179, 181},
          {187, 187},
          {195, 196},
          {230, 233}}},
        {dj::ACTION_CATEGORY_TRANSPORT,
         {{10, 16}, {65, 69}, {71, 72}, {114, 115}, {194, 194}, {206, 206}}},
        {dj::ACTION_CATEGORY_BEAT_GRID,
         {{73, 73}, {125, 126}, {135, 137}, {159, 159}, {182, 183}, {228, 228}}},
        {dj::ACTION_CATEGORY_CUES, {{17, 18}, {61, 63}, {103, 105}}},
        {dj::ACTION_CATEGORY_MIXER,
         {{22, 29},
          {34, 48},
          {98, 99},
          {117, 121},
          {165, 165},
          {171, 172},
          {193, 193},
          {198, 198},
          {226, 227},
          {235, 240}}},
        {dj::ACTION_CATEGORY_PITCH_AND_KEY, {{30, 33}, {100, 100}, {175, 175}, {234, 234}}},
        {dj::ACTION_CATEGORY_LOOPS,
         {{52, 60},
          {133, 134},
          {150, 150},
          {173, 174},
          {184, 184},
          {205, 205},
          {207, 207},
          {225, 225},
          {241, 243}}},
        {dj::ACTION_CATEGORY_EFFECTS,
         {{51, 51}, {78, 82}, {106, 113}, {153, 157}, {163, 163}, {167, 170}, {213, 213}}},
        {dj::ACTION_CATEGORY_SAMPLER,
         {{83, 96}, {124, 124}, {197, 197}, {199, 204}, {208, 210}, {221, 223}}},
        {dj::ACTION_CATEGORY_NAVIGATION, {{151, 151}}},
        {dj::ACTION_CATEGORY_AUTOMATION, {{74, 74}, {76, 76}, {128, 128}, {141, 148}}},
        {dj::ACTION_CATEGORY_TRACK_SYNC, {{138, 140}}},
    };
    // Starting at -1 finds both kinds of mistake: an id already set when it is reached again was
    // listed twice, and an id still at -1 at the end was not listed and fails the comparison with
    // the table.
    std::vector<int> expected(dj::UI_ACTION_COUNT, -1);
    for (const auto &[category, ranges] : groups) {
        for (const auto &[first, last] : ranges) {
            for (int id = first; id <= last; ++id) {
                ASSERT_EQ(expected[id], -1) << "id " << id << " listed twice";
                expected[id] = category;
            }
        }
    }
    for (int id = 0; id < dj::UI_ACTION_COUNT; ++id)
        EXPECT_EQ(uiActions[id].category, expected[id]) << uiActions[id].keyword;
}

TEST(UIActionTable, FixedDescriptions)
{
    // Descriptions are compared character by character, markup included, so changing a text in the
    // table means changing it here too.
    std::vector<std::pair<int, const char *>> cases = {
        {0, "<b>NOTHING</b><br>Useful to make a zone react to the mouse with no action"},
        {101, "Syncronize UI with the audio state"},
        {149, "Makes something light on the ui when a midi signal is received"},
        {151, "Moves curent position in Sequencer if Up/Down arrows are pressed"},
        {152, "Track changed"},
        {217, "Show layout with selected ID"},
        {234, "Round BPM"},
    };
    const char *conditions[] = {"Toggle condition 1", "Toggle condition 2", "Toggle condition 3",
                                "Toggle condition 4", "Toggle condition 5", "Toggle condition 6",
                                "Toggle condition 7", "Toggle condition 8"};
    // Ids 141 to 148 belong to conditions 1 to 8 in order, so the array index is both the offset
    // from 141 and one less than the number in the text.
    for (int i = 0; i < 8; ++i)
        cases.emplace_back(141 + i, conditions[i]);
    // These five ids share one description, so they are added by a loop instead of five rows.
    for (int id = 188; id <= 192; ++id)
        cases.emplace_back(id, "Not for mapping");
    for (const auto &[id, description] : cases)
        EXPECT_STREQ(uiActions[id].description, description) << id;
}

TEST(ParseUIAction, KeywordTexts)
{
    // Near misses matter as much as hits: "pla" and "playy" both give 0, so neither a prefix nor a
    // longer text is accepted. Keywords are matched exactly as the table spells them.
    // "updatealltrackstables" fails as well, because blanks are taken out of the input but not out
    // of the keyword.
    const std::vector<std::pair<QString, int>> cases = {
        {QStringLiteral("play"), 10},
        {QStringLiteral("PLAY"), 10},
        {QStringLiteral("  play\t\n"), 10},
        {QStringLiteral("\"play\""), 10},
        {QStringLiteral("p l\"a\"y"), 10},
        {QStringLiteral("play\u00a0"), 10},
        {QStringLiteral("pla"), 0},
        {QStringLiteral("playy"), 0},
        {QString(), 0},
        {QStringLiteral("  \"\" "), 0},
        {QStringLiteral("nothing"), 0},
        {QStringLiteral("browser_folder/files"), 131},
        {QStringLiteral("browser_folder_files"), 0},
        {QStringLiteral("resetbpm"), 125},
        {QStringLiteral("RESETBPM"), 125},
        {QStringLiteral("movegrid"), 126},
        {QStringLiteral("bpm_TAP"), 183},
        {QStringLiteral("Bpm_Tap_Listen_Toggle"), 182},
        {QStringLiteral("BROWSER_DISPLAYTRACKS_NUMBER_DURATION"), 158},
        {QStringLiteral("set_wetness_lmits"), 166},
        {QStringLiteral("set_wetness_limits"), 0},
        {QStringLiteral("round_bmp"), 234},
        {QStringLiteral("round_bpm"), 0},
        {QStringLiteral("update all tracks tables"), 0},
        {QStringLiteral("updatealltrackstables"), 0},
        {QStringLiteral("update_all_tracks_tables"), 0},
        {QStringLiteral("toggle_saved_loop"), 243},
        {QStringLiteral("toggle_saved_looptoggle_saved_looptoggle_saved_loop"), 0},
        // Letters are compared as QString's case-insensitive comparison does.
        {QStringLiteral("\u212aey"), 98},
        {QStringLiteral("pl\u0430y"), 0},
        {QStringLiteral("play\xd83c\xdfb5"), 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseUIAction(text), expected) << qPrintable(text);
}

TEST(DeckField, ParseTexts)
{
    // "default" gives 0 simply because it is no number, just like "abc". Inner blanks vanish
    // before conversion, so "1 0 0 0 0 3" is 100003. Reading is strictly decimal: "007" is 7 and
    // "0x10" is 0. The limits of qint32 are accepted, and one step past either of them gives 0.
    const std::vector<std::pair<QString, qint32>> cases = {
        {QStringLiteral("active"), -1},
        {QStringLiteral("Active"), -1},
        {QStringLiteral("\"ACTIVE\""), -1},
        {QStringLiteral("act ive"), -1},
        {QStringLiteral("activ"), 0},
        {QStringLiteral("actives"), 0},
        {QStringLiteral("default"), 0},
        {QStringLiteral("DEFAULT"), 0},
        {QStringLiteral(" 3 "), 3},
        {QStringLiteral("\"2\""), 2},
        {QStringLiteral("-1"), -1},
        {QStringLiteral("+4"), 4},
        {QStringLiteral("1001"), 1001},
        {QStringLiteral("1 0 0 0 0 3"), 100003},
        {QStringLiteral("007"), 7},
        {QStringLiteral("abc"), 0},
        {QString(), 0},
        {QStringLiteral("-"), 0},
        {QStringLiteral("--1"), 0},
        {QStringLiteral("1-"), 0},
        {QStringLiteral("1.5"), 0},
        {QStringLiteral("0x10"), 0},
        {QStringLiteral("3a"), 0},
        {QStringLiteral("\u0663"), 0},
        {QStringLiteral("2147483647"), std::numeric_limits<qint32>::max()},
        {QStringLiteral("-2147483648"), std::numeric_limits<qint32>::min()},
        {QStringLiteral("2147483648"), 0},
        {QStringLiteral("-2147483649"), 0},
        {QStringLiteral("99999999999999999999999"), 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(parseDeckField(text), expected) << qPrintable(text);
}

TEST(DeckField, WriteAndRoundTrip)
{
    // Only -1 and 0 have words; other values, negative ones included, are written as plain
    // numbers.
    const std::vector<std::pair<qint32, QString>> written = {
        {-1, QStringLiteral("active")},
        {0, QStringLiteral("default")},
        {2, QStringLiteral("2")},
        {1001, QStringLiteral("1001")},
        {-5, QStringLiteral("-5")},
    };
    for (const auto &[channel, text] : written)
        EXPECT_EQ(deckFieldToString(channel), text) << channel;
    // "default" is not recognised as a word but reads back as 0 through the fallback, so a change
    // to that fallback would break this round trip.
    for (qint32 channel : {-1, 0, 1, 2, 3, 4, 1001, 4999, 100003})
        EXPECT_EQ(parseDeckField(deckFieldToString(channel)), channel) << channel;
}

// Random texts and damaged keywords: both parsers stay in range and agree with
// the straightforward readings above.
TEST(ActionTexts, RandomInputsMatchReference)
{
    // All random choices come from this one generator, so the seed alone determines the texts.
    // Adding or moving a draw changes every text after it.
    std::mt19937 random(dj::test::testSeed(20240611));
    // Returns 0 to n - 1. n must be above zero because it is the divisor, which is why callers
    // working on a text that may be empty pass its size plus one.
    const auto below = [&random](int n) { return int(random() % unsigned(n)); };
    // Picks characters on which the parsers could differ from the reference: blanks and quotes
    // that are stripped, signs and digits for the number parser, letters with unusual case rules
    // such as the Kelvin sign U+212A, and a digit outside ASCII. Single UTF-16 units are drawn, so
    // halves of a surrogate pair also turn up alone.
    const QString extraChars = QStringLiteral(" \t\n\r\"\"--++0123456789/_\u00a0\u212a\u017f\u0130"
                                              "\u0430\u0663\u2028\xd83c\xdfb5\xd800");
    const auto randomChar = [&]() -> QChar {
        switch (below(3)) {
        case 0:
            // Covers 0x20 to 0x7e, the printable ASCII characters; the next case covers the
            // control characters below them, including zero.
            return QChar(char16_t(0x20 + below(0x5f)));
        case 1:
            return QChar(char16_t(below(0x20)));
        default:
            return extraChars.at(below(extraChars.size()));
        }
    };
    const QStringList channelWords = {QStringLiteral("active"), QStringLiteral("default"),
                                      QStringLiteral("-1"), QStringLiteral("2147483647"),
                                      QStringLiteral("1003"), QStringLiteral("100004")};
    const auto mutated = [&](QString text) {
        // Zero to three edits, so about a quarter of the texts stay intact and have to parse as
        // they are.
        const int edits = below(4);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which is valid for inserting and appends there.
            // Removing and replacing need an existing character, so those cases test the position
            // first and otherwise do nothing.
            const int at = below(text.size() + 1);
            switch (below(6)) {
            case 0:
                text.insert(at, randomChar());
                break;
            case 1:
                if (at < text.size())
                    text.remove(at, 1);
                break;
            case 2:
                if (at < text.size())
                    text[at] = randomChar();
                break;
            case 3:
                text.insert(at, QLatin1Char(below(2) ? ' ' : '"'));
                break;
            case 4:
                text = below(2) ? text.toUpper() : text.toLower();
                break;
            default:
                // Repeats the tail from the chosen position: "play" at 2 becomes "playay", a text
                // that starts like a keyword but is too long. At the end of the text the tail is
                // empty and nothing changes.
                text += text.mid(at);
                break;
            }
        }
        return text;
    };

    // Of the 2000 rounds that start from a keyword, about a quarter get no edit, and many edited
    // ones still parse because added blanks, quotes or changed case do not matter. That is where
    // the lower limit of 500 gets its margin.
    int keywordHits = 0;
    for (int i = 0; i < 6000; ++i) {
        QString text;
        // The three sources take turns, 2000 rounds each: pure noise of up to 47 characters,
        // damaged keywords and damaged deck fields. Every text goes to both parsers, whatever it
        // was made for.
        switch (i % 3) {
        case 0:
            for (int n = below(48); n > 0; --n)
                text += randomChar();
            break;
        case 1:
            text = mutated(QLatin1String(uiActions[below(dj::UI_ACTION_COUNT)].keyword));
            break;
        default:
            text = mutated(channelWords.at(below(channelWords.size())));
            break;
        }
        const dj::UIActionEnum action = parseUIAction(text);
        // The range is asserted before the comparison, since an action outside it could not be
        // used as an index into the table; a failure stops the test and prints the text.
        ASSERT_GE(action, 0) << qPrintable(text);
        ASSERT_LT(action, dj::UI_ACTION_COUNT) << qPrintable(text);
        EXPECT_EQ(action, referenceParseUIAction(text)) << qPrintable(text);
        EXPECT_EQ(parseDeckField(text), referenceParseDeckField(text)) << qPrintable(text);
        // Adds 1 for a match and 0 for UI_NOTHING, so a text that correctly parses to UI_NOTHING
        // is not counted as a hit.
        keywordHits += action != dj::UI_NOTHING;
    }
    // The damaged keywords must reach the lookup's match path, not only misses.
    EXPECT_GT(keywordHits, 500);
}
