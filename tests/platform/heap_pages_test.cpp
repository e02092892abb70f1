#include "platform/heap_pages.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace dj::platform {
namespace {

// The started program finds the caller's tunables under the marker and
// hands them back, so that its own children start as the caller would.
TEST(HugePageHeap, TheStartedProgramRestoresTheCallersTunables)
{
    struct Case {
        const char *marker;
        bool set;
        const char *restored;
    };
    for (const Case &c : {Case{"=glibc.malloc.tcache_count=7", true, "glibc.malloc.tcache_count=7"},
                          Case{"=", true, ""}, Case{"", false, ""}}) {
        qputenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
        qputenv("QUAVEX_CALLER_TUNABLES", c.marker);
        restoreCallerTunables();
        EXPECT_FALSE(qEnvironmentVariableIsSet("QUAVEX_CALLER_TUNABLES")) << c.marker;
        EXPECT_EQ(qEnvironmentVariableIsSet("GLIBC_TUNABLES"), c.set) << c.marker;
        EXPECT_EQ(qgetenv("GLIBC_TUNABLES"), QByteArray(c.restored)) << c.marker;
    }
    qunsetenv("GLIBC_TUNABLES");
}

} // namespace
} // namespace dj::platform
