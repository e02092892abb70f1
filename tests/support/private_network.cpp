/*
 * Runs the current GoogleTest test a second time in a forked child that first moves into a new
 * network namespace and sets up lo. The parent prepares the arguments, environment and route
 * before the fork, then learns from a pipe whether the child reached exec and from waitpid how the
 * test ended. An environment variable carries the parent's namespace into the child, where it
 * marks the second run and lets the test confirm that the namespaces differ.
 */
#include "tests/support/private_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace dj::test {

namespace {

// Names the parent's network namespace; set only in the child.
constexpr char parentNetworkVariable[] = "QUAVEX_TEST_PARENT_NETNS";

// Returns an empty string when the link cannot be read; a target longer than 256 bytes is cut.
std::string readLink(const char *path)
{
    char buffer[256];
    const ssize_t length = readlink(path, buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// The link text holds the namespace's inode number, as in "net:[4026531840]", so two processes
// share a namespace when their texts are equal.
std::string networkNamespace()
{
    return readLink("/proc/self/ns/net");
}

// What the child reports through the pipe when it cannot reach exec.
struct ChildFailure
{
    enum Step : int { Namespace, Loopback, Exec } step;
    int error;
};

// Leaves by _exit, so neither the exit handlers nor the stdio buffers copied from the parent run
// or flush a second time. The parent goes by the record in the pipe, not by the code 127.
[[noreturn]] void failChild(int reportFd, ChildFailure::Step step, int error)
{
    const ChildFailure failure{step, error};
    [[maybe_unused]] const ssize_t written = write(reportFd, &failure, sizeof failure);
    _exit(127);
}

// The route that sends multicast (224.0.0.0/4) through lo.
struct MulticastRoute
{
    MulticastRoute()
    {
        setAddress(entry.rt_dst, "224.0.0.0");
        setAddress(entry.rt_genmask, "240.0.0.0");
        // The entry points into this object, which is why copying is forbidden: a copy would still
        // point to the first object's name.
        entry.rt_dev = device;
        entry.rt_flags = RTF_UP;
    }
    MulticastRoute(const MulticastRoute &) = delete;
    MulticastRoute &operator=(const MulticastRoute &) = delete;

    static void setAddress(sockaddr &target, const char *address)
    {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        // On Linux sockaddr_in and sockaddr have the same size, so the copy fills the target
        // exactly.
        std::memcpy(&target, &in, sizeof in);
    }

    char device[3] = "lo";
    rtentry entry{};
};

// In the child, between fork and exec, so system calls only. Brings lo up
// with multicast and adds the route; returns 0 or the error.
int prepareLoopback(MulticastRoute &route)
{
    // The socket carries no traffic; it is only the handle that the interface and route requests
    // need.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    ifreq interface{};
    std::memcpy(interface.ifr_name, route.device, sizeof route.device);
    // Holds the first error, and each later step is skipped once it is set. It is saved before
    // close, which may change errno.
    int error = 0;
    if (ioctl(fd, SIOCGIFFLAGS, &interface) != 0)
        error = errno;
    // Added to the flags just read, so the others stay set. The interface has to be up before a
    // route through it is accepted.
    interface.ifr_flags |= IFF_UP | IFF_MULTICAST;
    if (!error && ioctl(fd, SIOCSIFFLAGS, &interface) != 0)
        error = errno;
    if (!error && ioctl(fd, SIOCADDRT, &route.entry) != 0)
        error = errno;
    close(fd);
    return error;
}

std::string describe(const ChildFailure &failure)
{
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
    case ChildFailure::Namespace:
        return "no network namespace can be made here, neither as this user nor in a user namespace: " + reason;
    case ChildFailure::Loopback:
        return "lo cannot be brought up with a multicast route in the private network: " + reason;
    case ChildFailure::Exec:
        break;
    }
    return "the test program cannot be started again: " + reason;
}

} // namespace

// Tests only that the variable is there; inOwnNetworkNamespace compares its value.
bool inPrivateNetwork()
{
    return std::getenv(parentNetworkVariable) != nullptr;
}

PrivateNetworkRun runCurrentTestInPrivateNetwork()
{
    PrivateNetworkRun run;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string program = readLink("/proc/self/exe");
    const std::string parentNetwork = networkNamespace();
    // Outside a running test there is no test info, and without a namespace name the child could
    // not compare its own with it.
    if (!test || program.empty() || parentNetwork.empty()) {
        run.detail = "this program, its test or its network namespace cannot be named";
        return run;
    }

    // Everything the child needs is made here: it may only make system calls.
    std::vector<std::string> arguments{program,
                                       std::string("--gtest_filter=") + test->test_suite_name() + '.' + test->name()};
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(parentNetworkVariable) + '=' + parentNetwork);
    // The lists point into the strings' own buffers, so arguments and environment must stay alive
    // and unchanged until execve. The null at the end is the terminator execve expects.
    const auto pointers = [](std::vector<std::string> &texts) {
        std::vector<char *> list;
        for (std::string &text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    const std::vector<char *> argv = pointers(arguments);
    const std::vector<char *> envp = pointers(environment);
    MulticastRoute route;

    int report[2];
    // Close-on-exec makes a successful exec close the child's writing end, so the parent reads end
    // of file; a failure before that arrives as a full ChildFailure.
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.detail = std::string("no pipe to the child: ") + std::strerror(errno);
        return run;
    }
    // Writes out what is buffered so far, so that it comes before the child's output.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        run.detail = std::string("no child process: ") + std::strerror(errno);
        return run;
    }
    if (child == 0) {
        close(report[0]);
        // A test run that is stopped takes the child with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Without the right to make a network namespace, a user namespace of our own gives it.
        if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            failChild(report[1], ChildFailure::Namespace, errno);
        if (const int error = prepareLoopback(route))
            failChild(report[1], ChildFailure::Loopback, error);
        // Returns only on failure, so the next line needs no condition.
        execve(argv[0], argv.data(), envp.data());
        failChild(report[1], ChildFailure::Exec, errno);
    }

    // While the parent held its own writing end open, the read below would never see end of file.
    close(report[1]);
    ChildFailure failure{};
    ssize_t got;
    // Blocks until the child has either reached exec or reported a failure; a signal that
    // interrupts the read only repeats it.
    do
        got = read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t waited;
    // Reaps the child on the failure path too, so no zombie is left behind.
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);

    // A full record means the test never ran; zero bytes means that exec took place.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        run.detail = describe(failure);
        // A namespace that was made but cannot run the test is a fault, not a missing feature.
        run.started = failure.step != ChildFailure::Namespace;
        return run;
    }
    // From here the exit status belongs to the test program itself, where GoogleTest gives a
    // nonzero code for a failed test.
    run.started = true;
    if (waited != child)
        run.detail = std::string("the child was lost: ") + std::strerror(errno);
    else if (WIFSIGNALED(status))
        run.detail = "the child was killed by signal " + std::to_string(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        run.detail = "the child failed with exit code " + std::to_string(WEXITSTATUS(status));
    else
        run.passed = true;
    return run;
}

// False as well when the variable is unset or the namespace cannot be read, so an unknown state
// does not pass for isolation.
bool inOwnNetworkNamespace()
{
    const char *parentNetwork = std::getenv(parentNetworkVariable);
    const std::string network = networkNamespace();
    return parentNetwork && !network.empty() && network != parentNetwork;
}

std::vector<std::string> interfacesUp()
{
    std::vector<std::string> names;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives an entry for each address, so lo can come up several times, for
        // instance with IPv4 and IPv6; the search keeps one name.
        if ((entry->ifa_flags & IFF_UP) && std::find(names.begin(), names.end(), entry->ifa_name) == names.end())
            names.emplace_back(entry->ifa_name);
    }
    freeifaddrs(list);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace dj::test
