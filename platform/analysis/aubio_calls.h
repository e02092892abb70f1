#pragma once

// The aubio calls of the tempo tracker, bound when the first tracker is made
// rather than linked: aubio pulls in FFmpeg and its codec libraries, which
// would otherwise load at every start of the program.

#include "platform/lazy_library.h"

#include <aubio/aubio.h>

namespace dj::analysis {

// clang-format off
#define QUAVEX_AUBIO_CALLS(X) \
    X(new_aubio_tempo) \
    X(del_aubio_tempo) \
    X(aubio_tempo_do) \
    X(aubio_tempo_get_last) \
    X(new_fvec) \
    X(del_fvec)
// clang-format on

struct AubioCalls
{
    QUAVEX_AUBIO_CALLS(QUAVEX_LAZY_MEMBER)
};

// The bound calls, null when aubio cannot be loaded or lacks one of them.
// Thread-safe; the first call loads the library.
const AubioCalls *aubioCalls();

} // namespace dj::analysis
