#pragma once

#include <string>
#include <vector>

namespace dj::test {

// Network tests send nothing beyond this machine: the test runs again in a
// child process inside a network namespace of its own, where the loopback
// interface is the only one, and the parent reports the child's result.
//
//   if (!test::inPrivateNetwork()) {
//       const test::PrivateNetworkRun run = test::runCurrentTestInPrivateNetwork();
//       if (!run.started)
//           GTEST_SKIP() << run.detail;
//       EXPECT_TRUE(run.passed) << run.detail;
//       return;
//   }
//   ASSERT_TRUE(test::inOwnNetworkNamespace());
//   ASSERT_EQ(test::interfacesUp(), std::vector<std::string>{"lo"});
//   ... the network part of the test

struct PrivateNetworkRun
{
    bool started = false; // false: no namespace could be made, `detail` says why
    bool passed = false;
    std::string detail;
};

// True in the child process started by runCurrentTestInPrivateNetwork.
bool inPrivateNetwork();

// Runs the current test in a child process (this program, filtered to the
// test) in a new network namespace, made as this user or else in a user
// namespace of its own, with lo up, multicast on and routed through it. Waits
// for the child, whose output goes to this process's output.
PrivateNetworkRun runCurrentTestInPrivateNetwork();

// In the child: true when its network namespace is not its parent's.
bool inOwnNetworkNamespace();

// The interfaces that are up (the ones a network library can use), sorted.
std::vector<std::string> interfacesUp();

} // namespace dj::test
