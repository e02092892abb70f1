#include "main/crash_reporting.h"
#include "main/version.h"
#include "platform/crash_reporter.h"

#include <gtest/gtest.h>

TEST(CrashReporting, TheReporterIsConfiguredForThisProgramAndVersion)
{
    const auto reporter = dj::main::createCrashReporter();
    ASSERT_NE(reporter, nullptr);
    EXPECT_EQ(reporter->database(), QStringLiteral("QUAVEX_PC_MAC"));
    EXPECT_EQ(reporter->application(), QStringLiteral("QUAVEX"));
    EXPECT_EQ(reporter->version(), (dj::main::versionText() + QStringLiteral(" 64bit PC")).toStdWString());
    EXPECT_EQ(reporter->flags(), 0x2010u);
    EXPECT_EQ(reporter->guardByteBufferSize(), 20 * 1024 * 1024);
    EXPECT_EQ(reporter->defaultUserDescription(), std::wstring(L"This is the default user crash description."));
    EXPECT_NE(reporter->callback(), nullptr);
}
