#pragma once

#include <QString>
#include <QStringList>

namespace dj::platform {

// Makes the TrueType files in folder known to the font configuration the
// interface draws with, as application fonts, before the application's font
// database is first read: registered through Qt's own call, each file would be
// read twice, once when added and again when the database is first filled.
// A file the system configuration already holds (one of the same name and
// size: the program carries copies of Debian's fonts) is not read again.
// Returns the files that could not be read as fonts.
QStringList registerProgramFonts(const QString &folder);

} // namespace dj::platform
