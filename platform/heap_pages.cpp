/*
 * Replaces the launcher process with the program beside it, after preparing that program's heap
 * through environment variables. The launcher side saves the caller's tunables under a marker,
 * extends them and calls execv, which carries the environment across. The started program then
 * restores the caller's value, so its children do not inherit the setting.
 */
#include "platform/heap_pages.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dj::platform {

namespace {

constexpr char tunables[] = "GLIBC_TUNABLES";
constexpr char hugePageHeap[] = "glibc.malloc.hugetlb=1";
// Set for the started program: the caller's tunables with a leading '=', or
// empty when it had none.
constexpr char callerTunables[] = "QUAVEX_CALLER_TUNABLES";

bool hugePagesOnRequest()
{
    const int file = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[128] = {};
    const ssize_t length = read(file, text, sizeof text - 1);
    close(file);
    // The kernel brackets the active mode, as in "always [madvise] never"; under the other modes
    // nothing is requested.
    return length > 0 && std::strstr(text, "[madvise]");
}

bool underValgrind()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own.
    return true;
#else
    return false;
#endif
}

// Asks for the huge-page heap on top of the caller's tunables, which the
// started program finds under the marker.
void askForHugePages()
{
    const char *current = std::getenv(tunables);
    if ((current && std::strstr(current, "glibc.malloc.hugetlb")) || sanitizerBuild() || underValgrind()
        || !hugePagesOnRequest())
        return;
    char saved[4096];
    char wanted[4096];
    const bool some = current && *current;
    // A caller's a=1 is saved as "=a=1" and extended to "a=1:glibc.malloc.hugetlb=1". If either
    // string would be cut short, the environment stays untouched.
    if (std::snprintf(saved, sizeof saved, "%s%s", current ? "=" : "", current ? current : "") >= int(sizeof saved)
        || std::snprintf(wanted, sizeof wanted, "%s%s%s", some ? current : "", some ? ":" : "", hugePageHeap)
               >= int(sizeof wanted))
        return;
    setenv(callerTunables, saved, 1);
    setenv(tunables, wanted, 1);
}

} // namespace

int startWithHugePageHeap(const char *programFile, char *argv[])
{
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        std::fprintf(stderr, "Cannot find the launcher's own file: %s\n", std::strerror(errno));
        return 127;
    }
    // readlink writes no terminator; the byte held back above leaves room for it.
    program[length] = '\0';
    char *folderEnd = std::strrchr(program, '/');
    if (!folderEnd || std::snprintf(folderEnd + 1, sizeof program - size_t(folderEnd + 1 - program), "%s", programFile)
                          >= int(sizeof program - size_t(folderEnd + 1 - program))) {
        std::fprintf(stderr, "Cannot name the program beside %s\n", program);
        return 127;
    }
    askForHugePages();
    // A successful execv never returns, so what follows runs only on failure.
    execv(program, argv);
    std::fprintf(stderr, "Cannot start %s: %s\n", program, std::strerror(errno));
    return 127;
}

void keepLargeBlocksApart()
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void restoreCallerTunables()
{
    const char *saved = std::getenv(callerTunables);
    // Without the marker the launcher changed nothing, so the tunables stay as they are.
    if (!saved)
        return;
    // Skipping the '=' turns "=a=1" back into a=1, and a lone "=" into a variable that is set but
    // empty.
    if (saved[0] == '=')
        setenv(tunables, saved + 1, 1);
    else
        unsetenv(tunables);
    unsetenv(callerTunables);
}

} // namespace dj::platform
