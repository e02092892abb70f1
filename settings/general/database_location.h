#pragma once

#include <QString>

namespace dj {

// The browser settings' database file: the setting "database-path" made
// absolute, or data folder + "/QUAVEX.db" (then stored) when it is empty or
// names no existing file. Hands the path to the library as its configured
// file and returns it. GUI thread.
QString configuredDatabaseFile();

// Opens the library's database at configuredDatabaseFile() (making the
// library when there is none yet). Returns the path. GUI thread.
QString openConfiguredDatabase();

} // namespace dj
