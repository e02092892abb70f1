#include "main/crash_reporting.h"

#include "main/version.h"
#include "common/app_folders.h"
#include "platform/crash_handler.h"
#include "platform/crash_reporter.h"

#include <QDebug>

namespace dj::main {

namespace {

// The crash log is written by the reporter itself; nothing more to add here.
bool crashCallback(unsigned int, void *, void *)
{
    return false;
}

} // namespace

std::unique_ptr<platform::MiniDmpSender> createCrashReporter()
{
    const std::wstring version = (versionText() + QStringLiteral(" 64bit PC")).toStdWString();
    auto reporter = std::make_unique<platform::MiniDmpSender>(QStringLiteral("QUAVEX_PC_MAC"),
                                                              QStringLiteral("QUAVEX"), version, nullptr, 0x2010);
    reporter->setGuardByteBufferSize(0x1400000);
    reporter->setDefaultUserName(std::wstring());
    reporter->setDefaultUserEmail(std::wstring());
    reporter->setDefaultUserDescription(L"This is the default user crash description.");
    reporter->setCallback(&crashCallback);
    return reporter;
}

void catchCrashes()
{
    const QString folder = common::getAppDataPath() + QStringLiteral("/crashes");
    if (!platform::installCrashHandler(folder))
        qWarning() << "Crashes are not reported: cannot create" << folder;
}

} // namespace dj::main
