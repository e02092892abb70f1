/*
 * Widens the byte range down to a page start and faults it in through madvise.
 */
#include "platform/memory_population.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dj::platform {

bool populateForWriting(const void *address, std::size_t bytes)
{
    if (!address || bytes == 0)
        return false;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start: with 4096-byte pages, 0x12345 rounds down to 0x12000.
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(address) + bytes;
    return madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE) == 0;
}

} // namespace dj::platform
