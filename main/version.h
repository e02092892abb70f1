#pragma once

#include <QString>

namespace dj::main {

// The program's version number, for example "0.1.0".
inline QString versionNumber()
{
    return QStringLiteral(QUAVEX_VERSION);
}

// The version number, the word "build" and the build identifier.
inline QString versionText()
{
    return QStringLiteral(QUAVEX_VERSION " build " QUAVEX_BUILD_ID);
}

} // namespace dj::main
