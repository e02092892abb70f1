#include "platform/heap_pages.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <malloc.h>

#include <cstdlib>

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

// Once a large block was freed, a block of 256 KiB still gets pages of its
// own, which go back to the system when it is freed.
TEST(HugePageHeap, LargeBlocksKeepPagesOfTheirOwn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring allocators of their own";
#endif
    keepLargeBlocksApart();
    const auto touched = [](size_t size) {
        auto *block = static_cast<volatile char *>(std::malloc(size));
        block[0] = 1;
        block[size - 1] = 1;
        return block;
    };
    std::free(const_cast<char *>(touched(4 << 20)));
    const size_t apartBefore = mallinfo2().hblks;
    volatile char *block = touched(256 << 10);
    EXPECT_EQ(mallinfo2().hblks, apartBefore + 1);
    std::free(const_cast<char *>(block));
    EXPECT_EQ(mallinfo2().hblks, apartBefore);
}

} // namespace
} // namespace dj::platform
