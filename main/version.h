#pragma once

#include <QString>

namespace dj::main {

// The build identifier: the short commit the program was built from, or "local".
const char *buildId();

// The program's version number, for example "0.1.0".
inline QString versionNumber()
{
    return QStringLiteral(QUAVEX_VERSION);
}

// The version number, the word "build" and the build identifier.
inline QString versionText()
{
    return QStringLiteral(QUAVEX_VERSION " build ") + QLatin1String(buildId());
}

} // namespace dj::main
