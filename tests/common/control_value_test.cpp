/*
 * Checks the text form of control_value in both directions: fromString turns text into a kind, a
 * number, a range and a temporary flag, and toString writes them back. One table fixes the parsing
 * rules and another the written form, and round trips join the two for values that survive the
 * written precision. Random text then checks that parsing yields a real kind and finite numbers.
 * The locale test changes the process-wide default and must put it back for tests that run later.
 */
#include "common/control_value.h"
#include "tests/support/test_seed.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using dj::control_value;
using dj::ControlValueKind;

namespace {

// textLeft is what remains in text after the temporary marker, the range prefix and a leading sign
// are taken off. The sign goes even when no number follows, so +abc leaves abc.
struct ParseCase
{
    const char *text;
    ControlValueKind kind;
    double value;
    bool temporary;
    const char *textLeft;
    double rangeMin;
    double rangeMax;
};

// Words are matched by case, so Reset is plain text. A number after the first colon becomes the
// value and later fields are ignored: boost:2:9 gives 2, while auto:x gives 0. Numbers must be
// finite, so inf and 1e400 fall back to CV_STRING. The sign chooses the kind before the number is
// read, which makes +-5 an increment by -5.
const ParseCase parseCases[] = {
    {"", dj::CV_SET, 0, false, "", 0, 0},
    {"temporary", dj::CV_SET, 0, true, "", 0, 0},
    {"reset", dj::CV_RESET, 0, false, "reset", 0, 0},
    {"reset:3", dj::CV_RESET, 3, false, "reset:3", 0, 0},
    {"auto", dj::CV_AUTO, 0, false, "auto", 0, 0},
    {"auto:x", dj::CV_AUTO, 0, false, "auto:x", 0, 0},
    {"cut", dj::CV_CUT, 0, false, "cut", 0, 0},
    {"boost:2:9", dj::CV_BOOST, 2, false, "boost:2:9", 0, 0},
    {"Reset", dj::CV_STRING, 0, false, "Reset", 0, 0},
    {"+5", dj::CV_INCREMENT, 5, false, "5", 0, 0},
    {"-5", dj::CV_DECREMENT, 5, false, "5", 0, 0},
    {"+-5", dj::CV_INCREMENT, -5, false, "-5", 0, 0},
    {"-", dj::CV_STRING, 0, false, "", 0, 0},
    {"+abc", dj::CV_STRING, 0, false, "abc", 0, 0},
    {"2048", dj::CV_SET, 2048, false, "2048", 0, 0},
    {"0.25", dj::CV_SET, 0.25, false, "0.25", 0, 0},
    {"1e+06", dj::CV_SET, 1e6, false, "1e+06", 0, 0},
    {"1,5", dj::CV_STRING, 0, false, "1,5", 0, 0},
    {"1,000", dj::CV_STRING, 0, false, "1,000", 0, 0},
    {"abc", dj::CV_STRING, 0, false, "abc", 0, 0},
    {"inf", dj::CV_STRING, 0, false, "inf", 0, 0},
    {"-nan", dj::CV_STRING, 0, false, "nan", 0, 0},
    {"1e400", dj::CV_STRING, 0, false, "1e400", 0, 0},
    {"range:10-20", dj::CV_RANGE, 0, false, "10-20", 10, 20},
    {"range:0.5-2 temporary", dj::CV_RANGE, 0, true, "0.5-2", 0.5, 2},
    {"+range:1-2", dj::CV_RANGE, 0, false, "1-2", 1, 2},
    {"range:1-2-3", dj::CV_STRING, 0, false, "1-2-3", 0, 0},
    {"range:-1-2", dj::CV_STRING, 0, false, "-1-2", 0, 0},
    {"range:a-b", dj::CV_STRING, 0, false, "a-b", 0, 0},
    {"4096_temporary", dj::CV_SET, 4096, true, "4096", 0, 0},
    {"temporary_4096", dj::CV_SET, 4096, true, "4096", 0, 0},
    {"temporary 4096", dj::CV_SET, 4096, true, "4096", 0, 0},
    {"4096 temporary", dj::CV_SET, 4096, true, "4096", 0, 0},
    {"4096 Temporary", dj::CV_STRING, 0, false, "4096 Temporary", 0, 0},
    {"reset temporary", dj::CV_RESET, 0, true, "reset", 0, 0},
    {"+2_temporary", dj::CV_INCREMENT, 2, true, "2", 0, 0},
    {"temporary_temporary", dj::CV_STRING, 0, true, "temporary", 0, 0},
    {"a_temporary b_temporary", dj::CV_STRING, 0, true, "a b", 0, 0},
};

// A range is two numbers around a single dash, so 1-2-3 and -1-2 end up as text, with the prefix
// already gone. Empty text counts as CV_SET with 0, and so does the marker on its own, since
// nothing is left after it.
class ControlValueParse : public ::testing::TestWithParam<ParseCase>
{
};

// Marker removal is not repeated on its own result: temporary_temporary loses _temporary and keeps
// temporary as text. Several markers in one text all go, so a_temporary b_temporary leaves a b.
TEST_P(ControlValueParse, GivesKindValueFlagAndRemainingText)
{
    const ParseCase &c = GetParam();
    const control_value v = control_value::fromString(QString::fromUtf8(c.text));
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_DOUBLE_EQ(v.value, c.value);
    EXPECT_EQ(v.temporary, c.temporary);
    // Text counts as carrying a value even when it is empty or falls back to CV_STRING. No row
    // sets pressed, takeover or extra.
    EXPECT_TRUE(v.hasValue);
    EXPECT_EQ(v.text, QString::fromUtf8(c.textLeft));
    EXPECT_DOUBLE_EQ(v.rangeMin, c.rangeMin);
    EXPECT_DOUBLE_EQ(v.rangeMax, c.rangeMax);
    EXPECT_FALSE(v.pressed);
    EXPECT_FALSE(v.takeover);
    EXPECT_FALSE(v.extra.isValid());
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlValueParse, ::testing::ValuesIn(parseCases));

// text matters for CV_STRING and the bounds for CV_RANGE; the defaults let rows of other kinds
// leave them out.
control_value makeValue(ControlValueKind kind, double value, bool temporary = false,
                        const QString &text = {}, double rangeMin = 0, double rangeMax = 0)
{
    control_value v;
    v.kind = kind;
    v.value = value;
    v.temporary = temporary;
    v.text = text;
    v.rangeMin = rangeMin;
    v.rangeMax = rangeMax;
    return v;
}

// Numbers are written with up to six significant digits and range bounds with three, so 1234567
// becomes 1.23457e+06 and 1234 becomes 1.23e+03. The value of CV_RESET is dropped, 3 giving just
// reset. CV_TEMPORARY has no text of its own, so with the flag set only the marker and its leading
// space appear.
TEST(ControlValueWrite, WritesTokensNumbersAndMarker)
{
    const struct
    {
        control_value value;
        const char *expected;
    } cases[] = {
        {makeValue(dj::CV_RESET, 3), "reset"},
        {makeValue(dj::CV_AUTO, 0), "auto"},
        {makeValue(dj::CV_CUT, 0), "cut"},
        {makeValue(dj::CV_BOOST, 0, true), "boost temporary"},
        {makeValue(dj::CV_INCREMENT, 2), "+2"},
        {makeValue(dj::CV_DECREMENT, 5), "-5"},
        {makeValue(dj::CV_DECREMENT, 0.5), "-0.5"},
        {makeValue(dj::CV_SET, 4096), "4096"},
        {makeValue(dj::CV_SET, 4096, true), "4096 temporary"},
        {makeValue(dj::CV_SET, 0.5, true), "0.5 temporary"},
        {makeValue(dj::CV_SET, 1e6), "1e+06"},
        {makeValue(dj::CV_SET, 1234567), "1.23457e+06"},
        {makeValue(dj::CV_STRING, 7, false, QStringLiteral("deck A")), "deck A"},
        {makeValue(dj::CV_RANGE, 0, false, {}, 0.5, 2), "range:0.5-2"},
        {makeValue(dj::CV_RANGE, 0, false, {}, 1234, 5678), "range:1.23e+03-5.68e+03"},
        {makeValue(dj::CV_TEMPORARY, 4), ""},
        {makeValue(dj::CV_TEMPORARY, 4, true), " temporary"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value.toString(), QString::fromUtf8(c.expected)) << c.expected;
}

// The values fit the written precision: 0.125 needs three digits and 4096 four, whereas 1234567
// would come back as 1234570.
TEST(ControlValueWrite, WrittenTextParsesBack)
{
    const control_value values[] = {
        makeValue(dj::CV_RESET, 0),
        makeValue(dj::CV_AUTO, 0),
        makeValue(dj::CV_CUT, 0),
        makeValue(dj::CV_BOOST, 0),
        makeValue(dj::CV_INCREMENT, 2.5),
        makeValue(dj::CV_DECREMENT, 0.5),
        makeValue(dj::CV_SET, 4096),
        makeValue(dj::CV_SET, 0.125),
        makeValue(dj::CV_STRING, 0, false, QStringLiteral("deck A")),
        makeValue(dj::CV_RANGE, 0, false, {}, 0.5, 2),
    };
    // Copied, not referenced, because the flag is changed on each pass while the array is const.
    for (control_value original : values) {
        for (bool temporary : {false, true}) {
            original.temporary = temporary;
            const QString written = original.toString();
            const control_value parsed = control_value::fromString(written);
            SCOPED_TRACE(written.toStdString());
            EXPECT_EQ(parsed.kind, original.kind);
            EXPECT_DOUBLE_EQ(parsed.value, original.value);
            EXPECT_EQ(parsed.temporary, temporary);
            EXPECT_DOUBLE_EQ(parsed.rangeMin, original.rangeMin);
            EXPECT_DOUBLE_EQ(parsed.rangeMax, original.rangeMax);
            // Other kinds are left out because parsing fills text for them too: 4096 comes back
            // with the text 4096 although the original had none.
            if (original.kind == dj::CV_STRING) {
                EXPECT_EQ(parsed.text, original.text);
            }
        }
    }
}

// Both locales use a comma as decimal separator, so code that followed the default locale would
// misread 0.25 or write it as 0,25.
TEST(ControlValueLocale, NumbersUseADotWhateverTheDefaultLocale)
{
    // A default-constructed QLocale is the current default, kept here for the restore at the end.
    const QLocale saved;
    for (const QLocale &locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());

        const control_value parsed = control_value::fromString(QStringLiteral("0.25"));
        EXPECT_EQ(parsed.kind, dj::CV_SET);
        EXPECT_DOUBLE_EQ(parsed.value, 0.25);
        EXPECT_EQ(control_value::fromString(QStringLiteral("0,25")).kind, dj::CV_STRING);

        const control_value range = control_value::fromString(QStringLiteral("range:0.5-1.5"));
        EXPECT_EQ(range.kind, dj::CV_RANGE);
        EXPECT_DOUBLE_EQ(range.rangeMax, 1.5);

        EXPECT_EQ(makeValue(dj::CV_SET, 0.25).toString(), QStringLiteral("0.25"));
        EXPECT_EQ(makeValue(dj::CV_RANGE, 0, false, {}, 0.5, 1.5).toString(),
                  QStringLiteral("range:0.5-1.5"));
    }
    // The checks above are EXPECT and not ASSERT, so a failed one does not return early and skip
    // this restore.
    QLocale::setDefault(saved);
}

// A text is built from up to 15 draws. One draw in four adds a whole piece, the others a single
// character, so known words meet signs, digits and separators in odd places.
TEST(ControlValueParseFuzz, AnyTextGivesAValidUnderstoodValue)
{
    static const QString pieces[] = {
        QStringLiteral("temporary"), QStringLiteral("_temporary"), QStringLiteral("range:"),
        QStringLiteral("reset"),     QStringLiteral("auto"),       QStringLiteral("boost"),
        QStringLiteral("e+"),        QStringLiteral("inf"),        QStringLiteral("nan"),
        QStringLiteral("\u00e9"),    QStringLiteral("\U0001F3B5"),
    };
    static const QString letters = QStringLiteral("+-:_ .,0123456789eE\tx");
    std::mt19937 random(dj::test::testSeed(20240613));
    const int rounds = dj::test::fuzzCases(5000);
    for (int round = 0; round < rounds; ++round) {
        QString text;
        const int length = int(random() % 16);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0)
                text += pieces[random() % std::size(pieces)];
            else
                text += letters.at(int(random() % letters.size()));
        }
        // Set before parsing so that a failure shows the text that caused it.
        SCOPED_TRACE(text.toStdString());
        const control_value v = control_value::fromString(text);
        EXPECT_TRUE(v.hasValue);
        // A parsed kind has to lie from CV_RESET to CV_RANGE in enum order. CV_TEMPORARY is no
        // result of parsing, since the marker sets the temporary flag instead.
        EXPECT_GE(v.kind, dj::CV_RESET);
        EXPECT_LE(v.kind, dj::CV_RANGE);
        EXPECT_NE(v.kind, dj::CV_TEMPORARY);
        EXPECT_TRUE(std::isfinite(v.value));
        EXPECT_TRUE(std::isfinite(v.rangeMin) && std::isfinite(v.rangeMax));
        // Only hasValue is checked the second time because writing can lose digits: a bound of
        // 1234 is written as 1.23e+03.
        const control_value again = control_value::fromString(v.toString());
        EXPECT_TRUE(again.hasValue);
    }
}

// Rows must stand in enum order because the table is indexed directly by kind, as the last two
// checks do. A row out of place would give a kind another kind's token.
TEST(ControlValueKinds, TableRowsFollowKindOrder)
{
    for (size_t i = 0; i < dj::controlValueKinds.size(); ++i) {
        EXPECT_EQ(size_t(dj::controlValueKinds[i].kind), i);
        EXPECT_NE(dj::controlValueKinds[i].name, nullptr);
        EXPECT_NE(dj::controlValueKinds[i].description, nullptr);
    }
    // These two have no fixed word: CV_SET is written as its number and CV_STRING as its text.
    EXPECT_EQ(dj::controlValueKinds[dj::CV_SET].token, nullptr);
    EXPECT_EQ(dj::controlValueKinds[dj::CV_STRING].token, nullptr);
}

} // namespace
