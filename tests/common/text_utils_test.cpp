/*
 * Checks the text helpers that fold accented letters to ASCII, shorten names, normalise paths,
 * format sizes and durations, and decode URL escapes. Most tests walk a local table of literal
 * inputs and expected outputs, so adding a case means adding a row. The folding tests complement
 * each other: one pins exact replacements, one sweeps whole code ranges, and one checks the
 * characters that must stay as they are. The file size test is the one that changes process-wide
 * state, the default locale, and it puts the old value back at the end.
 */
#include "common/text_utils.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace dj::common {
namespace {

// Several threads fold at once while the table is built on first use (this is
// the first fold of the test program when it runs alone).
TEST(TextUtilsTest, FoldDiacriticsFromSeveralThreads)
{
    const QString text = QString::fromUtf16(u"Ærøskøbing Beyoncé straße Édith");
    const QString expected = QStringLiteral("AEroskobing Beyonce straSe Edith");
    // Holds every thread in a spin loop until all eight exist, so that their first calls overlap.
    // Without it the first thread could finish building the table before the last one is created.
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            // Mismatches go into an atomic counter instead of being asserted here, which gives one
            // result for all 1600 calls.
            for (int n = 0; n < 200; ++n) {
                if (foldDiacritics(text) != expected)
                    ++mismatches;
            }
        });
    }
    go = true;
    // The lambdas capture locals of this test by reference, so all threads must be joined before
    // the counter is read and before those locals go out of scope.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(TextUtilsTest, FoldDiacriticsExamples)
{
    // Rows cover both kinds of folding: one letter to one letter, such as é to e, and one letter
    // to two, such as Æ to AE. Ŋ shows that a letter without a replacement is kept and not
    // dropped.
    const struct
    {
        const char16_t *text;
        const char16_t *folded;
    } cases[] = {
        {u"Beyoncé Knowles", u"Beyonce Knowles"},
        {u"Ærøskøbing", u"AEroskobing"},
        {u"straße", u"straSe"},
        {u"édith", u"edith"},
        {u"Édith", u"Edith"},
        {u"CÔTE", u"COTE"},
        {u"", u""},
        {u"Ŋ", u"Ŋ"},
        {u"ÀÁÂÃÄÅ", u"AAAAAA"},
        {u"ç", u"c"},
        {u"Ǹ", u"N"},
        {u"ǰ", u"j"},
        {u"Ǖ", u"U"}, // Ü with macron: the decomposition is followed down to the letter
        {u"ǻ", u"a"},
        {u"Ș", u"S"},
        {u"Ơ", u"O"},
        {u"plain ASCII 123", u"plain ASCII 123"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(foldDiacritics(text), QString::fromUtf16(c.folded)) << qPrintable(text);
    }
}

TEST(TextUtilsTest, FoldDiacriticsExplicitReplacements)
{
    const struct
    {
        char16_t source;
        const char *text;
    } cases[] = {
        {u'Æ', "AE"}, {u'Ð', "D"},  {u'Ø', "O"},  {u'Þ', "TH"}, {u'ß', "S"},  {u'æ', "ae"},
        {u'ð', "d"},  {u'ø', "o"},  {u'þ', "th"}, {u'Đ', "D"},  {u'đ', "d"},  {u'Ħ', "H"},
        {u'ħ', "h"},  {u'ı', "i"},  {u'Ĳ', "IJ"}, {u'ĳ', "ij"}, {u'ĸ', "k"},  {u'Ŀ', "L"},
        {u'ŀ', "l"},  {u'Ł', "L"},  {u'ł', "l"},  {u'ŉ', "n"},  {u'Œ', "OE"}, {u'œ', "oe"},
        {u'Ŧ', "T"},  {u'ŧ', "t"},  {u'ſ', "s"},  {u'ƀ', "b"},  {u'Ɓ', "B"},  {u'Ƃ', "B"},
        {u'ƃ', "b"},  {u'Ƅ', "b"},  {u'Ɔ', "O"},  {u'Ƈ', "C"},  {u'ƈ', "c"},  {u'Ɖ', "D"},
        {u'Ɗ', "D"},  {u'Ƌ', "D"},  {u'ƌ', "d"},  {u'Ɛ', "E"},  {u'Ƒ', "F"},  {u'ƒ', "f"},
        {u'Ɠ', "G"},  {u'Ɨ', "I"},  {u'Ƙ', "K"},  {u'ƙ', "K"},  {u'ƚ', "L"},  {u'Ɲ', "N"},
        {u'ƞ', "n"},  {u'Ɵ', "O"},  {u'Ƣ', "Q"},  {u'ƣ', "q"},  {u'Ƥ', "P"},  {u'ƥ', "p"},
        {u'ƫ', "t"},  {u'Ƭ', "T"},  {u'ƭ', "t"},  {u'Ʈ', "T"},  {u'Ʋ', "V"},  {u'Ƴ', "Y"},
        {u'ƴ', "y"},  {u'Ƶ', "Z"},  {u'ƶ', "z"},  {u'ǝ', "e"},  {u'Ǣ', "AE"}, {u'ǣ', "ae"},
        {u'Ǥ', "G"},  {u'ǥ', "g"},  {u'Ǽ', "AE"}, {u'ǽ', "ae"}, {u'Ǿ', "O"},  {u'ǿ', "o"},
        {u'ȴ', "L"},  {u'ȵ', "N"},  {u'ȶ', "T"},  {u'Ⱥ', "A"},  {u'Ȼ', "C"},  {u'ȼ', "c"},
        {u'Ƚ', "L"},  {u'Ⱦ', "T"},  {u'ȿ', "s"},  {u'ɀ', "z"},
    };
    // Guards the table itself: a row lost while editing would otherwise just reduce coverage
    // without failing anything.
    EXPECT_EQ(std::size(cases), 82u);
    for (const auto &c : cases) {
        // The source is a single UTF-16 unit, so the whole result is its replacement. The cast to
        // int in the message prints the code point in hex instead of a character.
        EXPECT_EQ(foldDiacritics(QString(QChar(c.source))), QLatin1String(c.text))
            << std::hex << int(c.source);
    }
}

// Every character of the folded runs becomes one or two ASCII letters.
TEST(TextUtilsTest, FoldDiacriticsCoversEveryRun)
{
    // Both ends of a run are included. The gaps matter as much as the runs: U+00D7 and U+00F7 are
    // the signs × and ÷, and U+014A and U+014B are Ŋ and ŋ, which the pass-through test expects
    // unchanged.
    const std::pair<char16_t, char16_t> runs[] = {
        {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x0149}, {0x014C, 0x0184}, {0x0186, 0x018C},
        {0x0190, 0x0193}, {0x0197, 0x019A}, {0x019D, 0x01A5}, {0x01AB, 0x01B0}, {0x01B2, 0x01B6},
        {0x01CD, 0x01ED}, {0x01F0, 0x01F0}, {0x01F4, 0x01F5}, {0x01F8, 0x021B}, {0x0226, 0x0236},
        {0x023A, 0x0240},
    };
    int folded = 0;
    for (const auto &run : runs) {
        for (char16_t c = run.first; c <= run.second; ++c) {
            const QString result = foldDiacritics(QString(QChar(c)));
            // The limit of 0x80 is needed because isLetter() also accepts é. The size is checked
            // separately below because all_of() is true for an empty string, so a character that
            // vanished would otherwise pass.
            const bool asciiLetters = std::all_of(result.cbegin(), result.cend(), [](QChar r) {
                return r.unicode() < 0x80 && r.isLetter();
            });
            EXPECT_TRUE(asciiLetters && (result.size() == 1 || result.size() == 2))
                << std::hex << int(c) << " -> " << qPrintable(result);
            ++folded;
        }
    }
    EXPECT_EQ(folded, 324); // 322 listed characters plus É and Ô
}

TEST(TextUtilsTest, FoldDiacriticsPassesOtherCharactersThrough)
{
    // Several of these sit right beside a folded run, which catches a range that is off by one: ×
    // is U+00D7 between runs ending at U+00D6 and starting at U+00D8, and ǌ is U+01CC just before
    // the run from U+01CD.
    const char16_t passing[] = {
        u'×', u'÷', u'Ŋ', u'ŋ', u'Ǝ', u'Ə', u'Ʃ', u'Ʒ', u'Ǆ', u'ǅ', u'ǆ', u'ǌ', u'Ǳ', u'ǳ',
        u'Ȝ', u'ȥ', u'¿', u'ɐ', u'Ω', u'Я', u'\u0301', u'\u0308', u'\u00BF', u'A', u'z', u'0',
    };
    for (char16_t c : passing)
        EXPECT_EQ(foldDiacritics(QString(QChar(c))), QString(QChar(c))) << std::hex << int(c);

    // Combining marks already in the text are copied; the letter before them is not touched.
    const QString decomposed = QString::fromUtf16(u"e\u0301A\u030A");
    EXPECT_EQ(foldDiacritics(decomposed), decomposed);
    // Surrogate pairs are copied as they stand.
    const QString emoji = QString::fromUtf16(u"\U0001F3B5é");
    // The é after the pair still becomes e, so copying a surrogate pair must not end or shift the
    // folding of the rest.
    EXPECT_EQ(foldDiacritics(emoji), QString::fromUtf16(u"\U0001F3B5e"));
}

TEST(TextUtilsTest, DropVowels)
{
    // Text that fits is returned unchanged. Otherwise all vowels go first and the rest is then cut
    // to the limit: "Master Tempo" has 12 characters, so 12 keeps it, 11 gives "Mstr Tmp" and 3
    // gives "Mst". The letter y is not a vowel here, and a limit of zero or below gives an empty
    // string.
    const struct
    {
        const char *text;
        int maxLength;
        const char *result;
    } cases[] = {
        {"Master Tempo", 8, "Mstr Tmp"},
        {"Master Tempo", 20, "Master Tempo"},
        {"Master Tempo", 12, "Master Tempo"},
        {"Master Tempo", 11, "Mstr Tmp"}, // every vowel goes, even when one would do
        {"Master Tempo", 3, "Mst"},
        {"aeiou", 2, ""},
        {"AEIOUx", 3, "x"},
        {"Crossfader", 0, ""},
        {"Crossfader", -1, ""},
        {"", 0, ""},
        {"yyyyy", 4, "yyyy"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dropVowels(QString::fromLatin1(c.text), c.maxLength), QLatin1String(c.result))
            << c.text << " " << c.maxLength;
    }
}

TEST(TextUtilsTest, NormalizePath)
{
    const struct
    {
        const char *path;
        const char *result;
    } cases[] = {
        {"D:\\Music\\\\Track.mp3", "D:/Music/Track.mp3"},
        {"\\\\server\\share\\a.mp3", "/server/share/a.mp3"},
        {"/home//user///x.mp3", "/home/user//x.mp3"},
        {"a////b", "a//b"},
        {"/music/./../Track.MP3/", "/music/./../Track.MP3/"},
        {"", ""},
        {"SOUNDCLOUD://12345\\a//b", "SOUNDCLOUD://12345\\a//b"},
        {"TIDAL://987//x", "TIDAL://987//x"},
        {"BEATPORT://track\\1", "BEATPORT://track\\1"},
        {"BEATSOURCE://5//6", "BEATSOURCE://5//6"},
        {"QOBUZ~77\\8", "QOBUZ~77\\8"},
        {"tidal://987//x", "tidal:/987/x"},
        {"Tidal:\\\\987", "Tidal:/987"},
        {" TIDAL://1", " TIDAL:/1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizePath(QString::fromLatin1(c.path)), QLatin1String(c.result)) << c.path;
}

TEST(TextUtilsTest, FormatFileSize)
{
    // A unit changes only when the size exceeds the boundary: 1048576 is still "1024.00KB" and one
    // byte more is "1.00MB". 3604 / 1024 = 3.519 is rounded to 3.52. GB is the largest unit, so
    // larger sizes just get a larger number.
    const struct
    {
        std::uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.00KB"},
        {3604, "3.52KB"},
        {1048576, "1024.00KB"},
        {1048577, "1.00MB"},
        {3690988, "3.52MB"},
        {1073741824, "1024.00MB"},
        {1073741825, "1.00GB"},
        {3221225472, "3.00GB"},
        {1099511627776, "1024.00GB"},
    };
    // A default-constructed QLocale copies the current default, so it must be taken before the
    // loop replaces that default. The German locale writes a decimal comma, which proves that the
    // output keeps its point whatever the user's locale is.
    const QLocale previous;
    for (const QLocale &locale : {QLocale(QLocale::C), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto &c : cases)
            EXPECT_EQ(formatFileSize(c.bytes), QLatin1String(c.text)) << c.bytes << " " << qPrintable(locale.name());
    }
    QLocale::setDefault(previous);
}

TEST(TextUtilsTest, FormatSeconds)
{
    // The hours field appears from 3600 on, and only then are minutes padded: 65 is "1:05" but
    // 3725 = 3600 + 2 * 60 + 5 is "1:02:05". Negative input is shown as zero.
    const struct
    {
        int seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"},       {9, "0:09"},      {59, "0:59"},         {60, "1:00"},
        {65, "1:05"},      {600, "10:00"},   {3599, "59:59"},      {3600, "1:00:00"},
        {3725, "1:02:05"}, {36000, "10:00:00"}, {-5, "0:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatSeconds(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(TextUtilsTest, DecodeUrlEscapes)
{
    // The order of replacements is visible in the results: "%2520" first turns into "%20" and then
    // into a blank, so %25 is handled before %20. Matching is case-sensitive, and escapes outside
    // the known set, such as %41, stay as text.
    const struct
    {
        const char *text;
        const char *decoded;
    } cases[] = {
        {"My%20Song%3F.mp3", "My Song?.mp3"},
        {"%2520", " "},
        {"%253F", "%3F"}, // %3F is decoded before %25 produces it
        {"%23%22%27", "#\"'"},
        {"%3f%2a%41", "%3f%2a%41"},
        {"100%", "100%"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeUrlEscapes(QString::fromLatin1(c.text)), QLatin1String(c.decoded)) << c.text;
}

} // namespace
} // namespace dj::common
