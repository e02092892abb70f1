#include "platform/crash_handler.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

// Everything the handler runs is async-signal-safe: system calls on static
// buffers, no allocation, no stdio, no locks.
namespace dj::platform {
namespace {

constexpr std::array<int, 5> fatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int maxFrames = 64;
constexpr size_t modulePathBytes = 512;
constexpr size_t altStackBytes = 256 * 1024;

// The folder the reports go to: one of the two buffers, published whole
// (null until the data folder is known, and then no report is written).
char folderBuffers[2][PATH_MAX];
std::atomic<const char *> crashFolder{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free, "the handler reads the folder without a lock");
std::atomic<bool> installed{false};
std::atomic<bool> crashing{false};

struct Frame
{
    unsigned long address = 0;
    unsigned long offset = 0;
    char module[modulePathBytes] = {};
};
Frame frames[maxFrames];
char readBuffer[4096];
char lineBuffer[1024];

// Writes to one descriptor and remembers whether every write went through.
struct Out
{
    int fd;
    bool ok = true;

    void bytes(const char *data, size_t size)
    {
        while (ok && size > 0) {
            const ssize_t done = write(fd, data, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                ok = false;
                return;
            }
            data += done;
            size -= size_t(done);
        }
    }
    void text(const char *data) { bytes(data, strlen(data)); }
    void number(unsigned long value, unsigned base = 10)
    {
        char digits[24];
        size_t at = sizeof digits;
        do {
            digits[--at] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        if (base == 16)
            text("0x");
        bytes(digits + at, sizeof digits - at);
    }
};

// Calls the visitor with each line of the file (without its line break;
// longer lines are cut to the line buffer).
template<typename Visit>
void forEachLine(const char *path, Visit visit)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t length = 0;
    for (;;) {
        const ssize_t got = read(fd, readBuffer, sizeof readBuffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (readBuffer[i] == '\n') {
                lineBuffer[length] = 0;
                visit(lineBuffer);
                length = 0;
            } else if (length + 1 < sizeof lineBuffer) {
                lineBuffer[length++] = readBuffer[i];
            }
        }
    }
    if (length > 0) {
        lineBuffer[length] = 0;
        visit(lineBuffer);
    }
    close(fd);
}

unsigned long parseHex(const char *&at)
{
    unsigned long value = 0;
    for (;; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + unsigned(c - 'a' + 10);
        else
            return value;
    }
}

// Steps over the blanks and the field after them; then over the blanks before the next.
void skipField(const char *&at)
{
    while (*at == ' ')
        ++at;
    while (*at && *at != ' ')
        ++at;
    while (*at == ' ')
        ++at;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void resolveModules(const char *line, int count)
{
    const char *at = line;
    const unsigned long start = parseHex(at);
    ++at;
    const unsigned long end = parseHex(at);
    skipField(at);
    const unsigned long offset = parseHex(at);
    skipField(at);
    skipField(at);
    for (int i = 0; i < count; ++i) {
        if (frames[i].address < start || frames[i].address >= end)
            continue;
        frames[i].offset = frames[i].address - start + offset;
        const size_t length = std::min(strlen(at), modulePathBytes - 1);
        memcpy(frames[i].module, at, length);
        frames[i].module[length] = 0;
    }
}

bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The lines of a /proc file that start with one of the prefixes, each after the label.
void copyLines(Out &out, const char *label, const char *path, std::initializer_list<const char *> prefixes)
{
    forEachLine(path, [&](const char *line) {
        for (const char *prefix : prefixes) {
            if (startsWith(line, prefix)) {
                out.text(label);
                out.text(line);
                out.text("\n");
            }
        }
    });
}

int collectFrames(void *context)
{
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, static_cast<unw_context_t *>(context), UNW_INIT_SIGNAL_FRAME) < 0)
        return 0;
    int count = 0;
    do {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        frames[count].address = ip;
        frames[count].offset = 0;
        frames[count].module[0] = 0;
        ++count;
    } while (count < maxFrames && unw_step(&cursor) > 0);
    return count;
}

// Builds "<folder>/crash-<seconds>-<pid><suffix>" into the buffer.
void reportPath(const char *folder, char *path, size_t size, unsigned long seconds, const char *suffix)
{
    path[0] = 0;
    char number[24];
    auto append = [&](const char *text) { strncat(path, text, size - strlen(path) - 1); };
    auto appendNumber = [&](unsigned long value) {
        size_t at = sizeof number - 1;
        number[at] = 0;
        do {
            number[--at] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        append(number + at);
    };
    append(folder);
    append("/crash-");
    appendNumber(seconds);
    append("-");
    appendNumber(unsigned(getpid()));
    append(suffix);
}

void writeReport(int signal, const siginfo_t *info, void *context)
{
    const char *folder = crashFolder.load(std::memory_order_acquire);
    if (!folder)
        return;
    const int count = collectFrames(context);
    forEachLine("/proc/self/maps", [count](const char *line) { resolveModules(line, count); });

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    static char partial[PATH_MAX + 64];
    static char finished[PATH_MAX + 64];
    reportPath(folder, partial, sizeof partial, now.tv_sec, ".partial");
    reportPath(folder, finished, sizeof finished, now.tv_sec, ".crash");
    const int fd = open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Out out{fd};
    out.text("QUAVEX crash report 1\nsignal ");
    out.number(unsigned(signal));
    out.text("\ncode ");
    if (info->si_code < 0)
        out.text("-");
    out.number(unsigned(info->si_code < 0 ? -info->si_code : info->si_code));
    out.text("\naddress ");
    out.number(reinterpret_cast<unsigned long>(info->si_addr), 16);
    out.text("\ntime ");
    out.number(now.tv_sec);
    char name[17] = {};
    prctl(PR_GET_NAME, name);
    out.text("\nthread ");
    out.text(name);
    out.text("\npagesize ");
    out.number(unsigned(sysconf(_SC_PAGESIZE)));
    out.text("\n");
    forEachLine("/proc/self/statm", [&out](const char *line) {
        out.text("statm ");
        out.text(line);
        out.text("\n");
    });
    copyLines(out, "status ", "/proc/self/status", {"VmPeak:", "VmSize:", "VmHWM:", "VmRSS:"});
    copyLines(out, "meminfo ", "/proc/meminfo",
              {"MemTotal:", "MemAvailable:", "SwapTotal:", "SwapFree:", "CommitLimit:", "Committed_AS:"});
    for (int i = 0; i < count; ++i) {
        out.text("frame ");
        out.number(frames[i].address, 16);
        out.text(" ");
        out.number(frames[i].offset, 16);
        out.text(" ");
        out.text(frames[i].module[0] ? frames[i].module : "?");
        out.text("\n");
    }
    out.text("end\n");
    const bool written = out.ok && fsync(fd) == 0;
    close(fd);
    // A report that did not go through whole is not left behind.
    if (!written || rename(partial, finished) != 0)
        unlink(partial);
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    // The first crashing thread writes the report and ends the process; any other waits for that.
    if (crashing.exchange(true)) {
        for (;;)
            pause();
    }
    writeReport(signal, info, context);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Delivered when the handler returns, now with the default action.
    raise(signal);
}

// An alternate signal stack for the calling thread, so that a stack overflow
// is still reported; given up when the thread ends.
class AltStack
{
public:
    AltStack()
    {
        void *memory = mmap(nullptr, altStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = altStackBytes;
        if (sigaltstack(&stack, nullptr) == 0)
            m_memory = memory;
        else
            munmap(memory, altStackBytes);
    }
    ~AltStack()
    {
        if (!m_memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_memory, altStackBytes);
    }
    AltStack(const AltStack &) = delete;
    AltStack &operator=(const AltStack &) = delete;

private:
    void *m_memory = nullptr;
};

// The main thread's stack lives as long as the process.
AltStack *mainThreadStack = nullptr;

struct ThreadStart
{
    void *(*routine)(void *);
    void *argument;
};

void *startGuarded(void *start)
{
    const ThreadStart copy = *static_cast<ThreadStart *>(start);
    delete static_cast<ThreadStart *>(start);
    const AltStack stack;
    return copy.routine(copy.argument);
}

// Runs the unwinder once, so that its lazy set-up does not happen in the handler.
void warmUpUnwinder()
{
    unw_context_t context;
    unw_getcontext(&context);
    unw_cursor_t cursor;
    if (unw_init_local(&cursor, &context) == 0) {
        while (unw_step(&cursor) > 0) {
        }
    }
}

} // namespace

void installCrashHandler()
{
    warmUpUnwinder();
    if (!mainThreadStack)
        mainThreadStack = new AltStack;
    struct sigaction action{};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    installed = true;
}

bool setCrashReportFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    if (!QDir().mkpath(folder) || size_t(path.size()) >= PATH_MAX)
        return false;
    // The buffer not published now is filled, then published.
    const char *published = crashFolder.load(std::memory_order_acquire);
    char *next = published == folderBuffers[0] ? folderBuffers[1] : folderBuffers[0];
    memcpy(next, path.constData(), size_t(path.size()) + 1);
    crashFolder.store(next, std::memory_order_release);
    return true;
}

bool installCrashHandler(const QString &folder)
{
    installCrashHandler();
    return setCrashReportFolder(folder);
}

} // namespace dj::platform

// Every thread the process starts gets its alternate signal stack here, Qt's
// and the libraries' threads among them, once the handler is installed.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*routine)(void *),
                              void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!dj::platform::installed)
        return create(thread, attributes, routine, argument);
    auto *start = new dj::platform::ThreadStart{routine, argument};
    const int result = create(thread, attributes, &dj::platform::startGuarded, start);
    if (result != 0)
        delete start;
    return result;
}
