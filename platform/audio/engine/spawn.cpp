/*
 * Launches a program from a command line and feeds it through a pipe. The words from
 * splitCommandLine() serve as the argument list for spawnWithInputPipe(), which hands back the
 * process id and the pipe's write end. The caller sends data with writeFully(), closes that
 * descriptor to signal end of input, and then collects the result with waitForExit(). No state is
 * kept between calls.
 */
#include "platform/audio/engine/spawn.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace dj::audiolayer {

bool splitCommandLine(const std::string &line, std::vector<std::string> *words)
{
    words->clear();
    std::string word;
    // Kept apart from word being empty so that quotes can make an empty argument: a "" b gives
    // three words.
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words->push_back(std::move(word));
            // The moved-from string has an unspecified value, so it is cleared before reuse.
            word.clear();
            inWord = false;
        } else if (c == '"') {
            inWord = true;
            // The loop stops with i on the closing quote, which the outer ++i then skips. Text
            // right after it joins the same word: "a b"c gives a bc.
            for (++i;; ++i) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"')
                    break;
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word += line[i];
            }
        } else if (c == '\'') {
            inWord = true;
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            word.append(line, i + 1, end - i - 1);
            i = end;
        } else if (c == '\\' && i + 1 < line.size()) {
            inWord = true;
            word += line[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord)
        words->push_back(std::move(word));
    return !words->empty();
}

bool spawnWithInputPipe(const std::vector<std::string> &args, ChildProgram *child, int *error)
{
    *error = EINVAL;
    if (args.empty() || args.front().empty())
        return false;
    int fds[2];
    // Close-on-exec keeps the write end out of the child; if the child held a copy, it would not
    // see end of input when the parent closes its own.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = errno;
        return false;
    }
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with default signal handling whatever ours is.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    // Blocked and ignored signals are inherited across exec. The flags make the two settings take
    // effect: an empty mask, and the default action for SIGPIPE alone.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // With the parent's read end open, the pipe would still have a reader after the child exits,
    // and writes would not fail with EPIPE.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        *error = rc;
        return false;
    }
    child->pid = pid;
    child->stdinFd = fds[1];
    *error = 0;
    return true;
}

// A child that reads to end of input exits only after its stdinFd is closed, so close that first.
// Death by a signal counts as failure.
bool waitForExit(pid_t pid)
{
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeFully(int fd, const void *data, size_t size)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigset_t pending;
    sigpending(&pending);
    // Pending SIGPIPEs do not queue, so one that was already waiting must not be consumed below as
    // if this write had raised it.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const auto *bytes = static_cast<const char *>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            if (errno == EPIPE && !wasPending) {
                // The zero timeout returns at once if no signal is pending, for example when the
                // process ignores SIGPIPE.
                const timespec zero{0, 0};
                while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

} // namespace dj::audiolayer
