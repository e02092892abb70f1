/*
 * Hands the aubio library's name and a binder for the listed calls to the shared lazy loader.
 */
#include "platform/analysis/aubio_calls.h"

namespace dj::analysis {

const AubioCalls *aubioCalls()
{
    return platform::boundCalls<AubioCalls>(QUAVEX_AUBIO_SONAME, [](const platform::LazyLibrary &library, AubioCalls &calls) {
        bool all = true;
        QUAVEX_AUBIO_CALLS(QUAVEX_LAZY_BIND)
        return all;
    });
}

} // namespace dj::analysis
