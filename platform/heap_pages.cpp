#include "platform/heap_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace dj::platform {

namespace {

constexpr char tunables[] = "GLIBC_TUNABLES";
constexpr char hugePageHeap[] = "glibc.malloc.hugetlb=1";
// Set for the started program: the caller's tunables with a leading '=', or
// empty when it had none.
constexpr char callerTunables[] = "QUAVEX_CALLER_TUNABLES";

bool hugePagesOnRequest()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text{std::istreambuf_iterator<char>(mode), std::istreambuf_iterator<char>()};
    return text.find("[madvise]") != std::string::npos;
}

// Valgrind's tools do not follow a program that starts again.
bool underValgrind()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

void restoreCallerTunables(const char *saved)
{
    if (saved[0] == '=')
        setenv(tunables, saved + 1, 1);
    else
        unsetenv(tunables);
    unsetenv(callerTunables);
}

} // namespace

void restartWithHugePageHeap(char *argv[])
{
    if (const char *saved = std::getenv(callerTunables)) {
        restoreCallerTunables(saved);
        return;
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring allocators of their own.
    return;
#endif
    const char *current = std::getenv(tunables);
    if ((current && std::strstr(current, "glibc.malloc.hugetlb")) || !hugePagesOnRequest() || underValgrind())
        return;
    const std::string saved = current ? std::string("=") + current : std::string();
    const std::string wanted = current && *current ? std::string(current) + ':' + hugePageHeap : hugePageHeap;
    // By the file's own path, which names the process as the caller's start did.
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return;
    program[length] = '\0';
    setenv(callerTunables, saved.c_str(), 1);
    setenv(tunables, wanted.c_str(), 1);
    execv(program, argv);
    restoreCallerTunables(saved.c_str());
}

} // namespace dj::platform
