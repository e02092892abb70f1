#pragma once

// Readable GoogleTest failure messages for playlist entries (found by
// argument lookup).

#include "dbase/playlist_file.h"
#include "tests/support/qt_printers.h"

#include <ostream>

namespace dj::dbase {

inline void PrintTo(const PlaylistEntry &entry, std::ostream *out)
{
    *out << "{path ";
    ::PrintTo(entry.path, out);
    *out << ", title ";
    ::PrintTo(entry.title, out);
    *out << ", length " << entry.length << '}';
}

} // namespace dj::dbase
