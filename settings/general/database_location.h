#pragma once

#include <QString>

namespace dj {

// The browser settings' database location, read when the settings load: the
// setting "database-path", or data folder + "/QUAVEX.db" (then stored) when
// it is empty or names no existing file. Hands the path to the library and
// opens the library's database with it. Returns the path. GUI thread.
QString openConfiguredDatabase();

} // namespace dj
