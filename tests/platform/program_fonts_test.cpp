#include "platform/program_fonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace dj::platform {
namespace {

const QString systemFont = QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");

bool isApplicationFont(const QString &path)
{
    const QByteArray file = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    FcFontSet *fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *name = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &name) == FcResultMatch
            && file == reinterpret_cast<const char *>(name))
            return true;
    }
    return false;
}

// A copy of a system font is not read again, a font the system does not hold
// becomes an application font, and a file that is no font is reported.
TEST(ProgramFonts, RegistersWhatTheSystemLacksAndReportsBrokenFiles)
{
    if (!QFileInfo::exists(systemFont))
        GTEST_SKIP() << "the system font is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath(QFileInfo(systemFont).fileName());
    const QString own = folder.filePath(QStringLiteral("ProgramOwnFace.ttf"));
    const QString broken = folder.filePath(QStringLiteral("Broken.ttf"));
    ASSERT_TRUE(QFile::copy(systemFont, copy));
    ASSERT_TRUE(QFile::copy(systemFont, own));
    QFile garbage(broken);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    // Not a TrueType name: not looked at.
    ASSERT_TRUE(QFile::copy(systemFont, folder.filePath(QStringLiteral("notes.txt"))));

    EXPECT_EQ(registerProgramFonts(folder.path()), QStringList{QFileInfo(broken).canonicalFilePath()});
    EXPECT_TRUE(isApplicationFont(own));
    EXPECT_FALSE(isApplicationFont(copy));
    EXPECT_FALSE(isApplicationFont(folder.filePath(QStringLiteral("notes.txt"))));
}

TEST(ProgramFonts, AMissingFolderRegistersNothing)
{
    EXPECT_TRUE(registerProgramFonts(QStringLiteral("/nonexistent/font")).isEmpty());
}

} // namespace
} // namespace dj::platform
