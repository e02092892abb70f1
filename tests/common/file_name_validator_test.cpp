/*
 * Runs a table of typed texts and cursor positions through the file name validator, which rewrites
 * both in place, and compares the state, the kept text and the cursor afterwards.
 */
#include "common/file_name_validator.h"

#include <gtest/gtest.h>

namespace dj {
namespace {

TEST(FileNameValidator, KeepsNameCharactersCutsLongNamesAndRefusesALeadingSpace)
{
    // 190 letters plus 10 other allowed characters make 200, so only the length limit of 128 can
    // shorten this text.
    const QString allowed200 = QString(190, QLatin1Char('a')) + QStringLiteral("Z9._- b0cd");
    const struct
    {
        QString typed;
        int cursor;
        QValidator::State state;
        QString kept;
        int cursorAfter;
    } cases[] = {
        {QStringLiteral("My:Pack?1"), 9, QValidator::Acceptable, QStringLiteral("MyPack1"), 7},
        {QStringLiteral("My/Set: 2024*.m3u"), 3, QValidator::Acceptable, QStringLiteral("MySet 2024.m3u"), 3},
        {allowed200, 200, QValidator::Acceptable, allowed200.left(128), 128},
        // Letters beyond ASCII are not file-name characters here.
        {QStringLiteral("Caf\u00e9 \u00dcber"), 9, QValidator::Acceptable, QStringLiteral("Caf ber"), 7},
        {QStringLiteral(" Pack"), 0, QValidator::Acceptable, QStringLiteral(" Pack"), 0},
        {QStringLiteral(" Pack"), 1, QValidator::Invalid, QStringLiteral(" Pack"), 1},
        {QStringLiteral("?? Pack"), 3, QValidator::Invalid, QStringLiteral(" Pack"), 3},
        {QString(), 0, QValidator::Acceptable, QString(), 0},
    };
    const QFNameValidator validator;
    for (const auto &c : cases) {
        QString text = c.typed;
        int cursor = c.cursor;
        EXPECT_EQ(validator.validate(text, cursor), c.state) << c.typed.toStdString();
        EXPECT_EQ(text, c.kept) << c.typed.toStdString();
        EXPECT_EQ(cursor, c.cursorAfter) << c.typed.toStdString();
    }
}

} // namespace
} // namespace dj
