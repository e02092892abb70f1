#include "platform/heap_pages.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace dj::platform {
namespace {

// The program started again finds the caller's tunables under the marker and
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
        char program[] = "quavex";
        char *argv[] = {program, nullptr};
        restartWithHugePageHeap(argv);
        EXPECT_FALSE(qEnvironmentVariableIsSet("QUAVEX_CALLER_TUNABLES")) << c.marker;
        EXPECT_EQ(qEnvironmentVariableIsSet("GLIBC_TUNABLES"), c.set) << c.marker;
        EXPECT_EQ(qgetenv("GLIBC_TUNABLES"), QByteArray(c.restored)) << c.marker;
    }
    qunsetenv("GLIBC_TUNABLES");
}

// A caller that names the allocator's huge pages itself, on or off, is left as it is.
TEST(HugePageHeap, ACallerWhoChoseItselfIsLeftAlone)
{
    for (const char *choice : {"glibc.malloc.hugetlb=0", "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1"}) {
        qputenv("GLIBC_TUNABLES", choice);
        char program[] = "quavex";
        char *argv[] = {program, nullptr};
        restartWithHugePageHeap(argv);
        EXPECT_EQ(qgetenv("GLIBC_TUNABLES"), QByteArray(choice));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QUAVEX_CALLER_TUNABLES"));
    }
    qunsetenv("GLIBC_TUNABLES");
}

} // namespace
} // namespace dj::platform
