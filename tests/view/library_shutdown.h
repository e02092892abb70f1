#pragma once

#include "dbase/vplaylist_database.h"

namespace dj::test {

// Ends the library that a test's main window or browser panel made (their
// track lists and tree open it) while the test's home still exists, so that
// the next test makes its own.
struct LibraryShutdown
{
    LibraryShutdown() = default;
    LibraryShutdown(const LibraryShutdown &) = delete;
    LibraryShutdown &operator=(const LibraryShutdown &) = delete;
    ~LibraryShutdown()
    {
        if (dbase::VPlaylistDatabase *library = dbase::VPlaylistDatabase::existingInstance())
            library->shutdown(nullptr, nullptr);
    }
};

} // namespace dj::test
