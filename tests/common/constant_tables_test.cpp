/*
 * Pins the contents and order of the constant tables for BPM ranges, track columns, sample
 * colours, interface languages and search fields. Entries are found by position, so the tests tie
 * chosen positions to their values and check rules that hold across a whole table. Names, codes
 * and keys are also collected in sets, where a duplicate would make the set smaller than the
 * table. Adding, removing or moving an entry therefore usually means changing the expected numbers
 * here as well.
 */
#include "common/constant_tables.h"

#include <QColor>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>

namespace dj::common {
namespace {

TEST(ConstantTablesTest, BpmRanges)
{
    // The size is asserted because the lines below index fixed positions.
    ASSERT_EQ(bpmRanges.size(), 8u);
    EXPECT_STREQ(bpmRanges[0].label, "none (OFF)");
    // The "off" entry has -1 for both limits, so it fits neither the doubling rule nor the label
    // format, and the loop leaves it after the index check.
    EXPECT_EQ(bpmRanges[0].minBpm, -1.0);
    EXPECT_EQ(bpmRanges[0].maxBpm, -1.0);
    for (size_t i = 0; i < bpmRanges.size(); ++i) {
        const BpmRange &range = bpmRanges[i];
        EXPECT_EQ(range.index, int(i));
        if (i == 0)
            continue;
        // The upper limit is twice the lower one, but one less in rows 5 and 7. Row 1 runs from 48
        // to 96, and row 7 from 128 to 2 * 128 - 1 = 255.
        const double expectedMax = (i == 5 || i == 7) ? 2 * range.minBpm - 1 : 2 * range.minBpm;
        EXPECT_EQ(range.maxBpm, expectedMax) << range.label;
        // The label is rebuilt from the limits, for example "48-96", so text and numbers cannot
        // drift apart.
        EXPECT_EQ(QString::fromLatin1(range.label),
                  QStringLiteral("%1-%2").arg(range.minBpm).arg(range.maxBpm));
    }
    EXPECT_EQ(bpmRanges[1].minBpm, 48.0);
    EXPECT_EQ(bpmRanges[7].maxBpm, 255.0);
}

TEST(ConstantTablesTest, TrackColumns)
{
    // The three column arrays are parallel and share one index, so a length mismatch already stops
    // the build.
    static_assert(trackColumnNames.size() == 36);
    static_assert(trackColumnVisibleByDefault.size() == trackColumnNames.size());
    static_assert(trackColumnWidths.size() == trackColumnNames.size());
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_TITLE], "Title");
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_ABSOLUTE_PATH], "Absolute Path");
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_FILE_DATE], "File date");
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_PLAY_COUNT], "Play count");
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_POSITION], "#");
    EXPECT_STREQ(trackColumnNames[TRACK_FIELD_STORES], "Stores");

    QSet<QString> names;
    for (const char *name : trackColumnNames)
        names.insert(QString::fromLatin1(name));
    EXPECT_EQ(names.size(), trackFieldCount);

    // Column indexes, not names. Visibility and width are independent: column 0 is visible and
    // resizable, while column 29 is hidden and fixed.
    const QSet<int> visible{0, 1, 2, 3, 4, 5, 6, 10, 25, 26, 30, 31};
    const QSet<int> fixedWidth{2, 3, 5, 10, 26, 29, 30, 31, 32, 33, 34, 35};
    for (int i = 0; i < trackFieldCount; ++i) {
        EXPECT_EQ(trackColumnVisibleByDefault[i], visible.contains(i)) << trackColumnNames[i];
        const ColumnWidth &width = trackColumnWidths[i];
        EXPECT_EQ(width.resizable, !fixedWidth.contains(i)) << trackColumnNames[i];
        // A resizable column carries no width and no sample text. A fixed one needs a positive
        // width, but its sample may be empty, as the energy column shows with 60 and "".
        if (width.resizable) {
            EXPECT_EQ(width.width, 0) << trackColumnNames[i];
            EXPECT_STREQ(width.sample, "") << trackColumnNames[i];
        } else {
            EXPECT_GT(width.width, 0) << trackColumnNames[i];
        }
    }
    EXPECT_EQ(trackColumnWidths[TRACK_FIELD_BPM].width, 67);
    EXPECT_STREQ(trackColumnWidths[TRACK_FIELD_BPM].sample, "xxx.xx");
    EXPECT_EQ(trackColumnWidths[TRACK_FIELD_COVERIMAGE].width, 100);
    EXPECT_EQ(std::strlen(trackColumnWidths[TRACK_FIELD_COVERIMAGE].sample), 10u);
    EXPECT_EQ(trackColumnWidths[TRACK_FIELD_ENERGY].width, 60);
    EXPECT_STREQ(trackColumnWidths[TRACK_FIELD_ENERGY].sample, "");
    EXPECT_EQ(trackColumnWidths[TRACK_FIELD_POSITION].width, 45);
}

TEST(ConstantTablesTest, SampleColorsAreSvgNames)
{
    ASSERT_EQ(sampleColorNames.size(), 9u);
    for (const char *name : sampleColorNames)
        EXPECT_TRUE(QColor::isValidColor(QString::fromLatin1(name))) << name;
    // In SVG naming, "green" is the darker 008000 and "lime" is 00ff00, so swapping entries 2 and
    // 3 would fail here.
    EXPECT_EQ(QColor(QString::fromLatin1(sampleColorNames[2])), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(QColor(QString::fromLatin1(sampleColorNames[3])), QColor(0x00, 0xff, 0x00));
    EXPECT_STREQ(sampleColorNames[0], "blue");
    EXPECT_STREQ(sampleColorNames[8], "yellow");
}

TEST(ConstantTablesTest, InterfaceLanguages)
{
    ASSERT_EQ(interfaceLanguages.size(), 14u);
    QSet<QString> codes;
    for (const Language &language : interfaceLanguages) {
        // Codes have two letters, and the checks after the loop also rule out an upper-case "EN".
        EXPECT_EQ(std::strlen(language.code), 2u) << language.code;
        codes.insert(QString::fromLatin1(language.code));
    }
    EXPECT_EQ(codes.size(), 14);
    EXPECT_FALSE(codes.contains(QStringLiteral("sv")));
    EXPECT_FALSE(codes.contains(QStringLiteral("")));
    EXPECT_FALSE(codes.contains(QStringLiteral("EN")));

    EXPECT_STREQ(interfaceLanguages[0].code, "en");
    EXPECT_STREQ(interfaceLanguages[13].code, "ja");
    // The names are stored as UTF-8. Reading them as Latin-1 would split the c with cedilla into
    // two characters.
    EXPECT_EQ(QString::fromUtf8(interfaceLanguages[1].name), QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(QString::fromUtf8(interfaceLanguages[8].name),
              QStringLiteral("\u0440\u0443\u0441\u0441\u043a\u0438\u0439"));
    EXPECT_EQ(QString::fromUtf8(interfaceLanguages[10].name), QStringLiteral("\u4e2d\u6587"));
}

TEST(ConstantTablesTest, SearchFieldKeys)
{
    ASSERT_EQ(searchFieldKeys.size(), 11u);
    EXPECT_STREQ(searchFieldKeys[0], "SEARCHBY_TITLE");
    EXPECT_STREQ(searchFieldKeys[2], "SEARCHBY_FILE_NAME");
    EXPECT_STREQ(searchFieldKeys[10], "SEARCHBY_KEY");
    // The prefix check and the set together require each key to be well formed and different from
    // the others.
    QSet<QString> keys;
    for (const char *key : searchFieldKeys) {
        EXPECT_TRUE(QString::fromLatin1(key).startsWith(QStringLiteral("SEARCHBY_"))) << key;
        keys.insert(QString::fromLatin1(key));
    }
    EXPECT_EQ(keys.size(), 11);
}

} // namespace
} // namespace dj::common
