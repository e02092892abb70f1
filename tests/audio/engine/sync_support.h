#pragma once

// Ableton Link in the tests: a session on the loopback interface only.

#include "audio/engine/tempo_clock.h"
#include "tests/support/private_network.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Link announces itself on every interface that is up, so a test with a
// session runs again in a child process whose network namespace has nothing
// but the loopback: in the test's own process this reports the child's
// result and returns; in the child it checks the namespace and goes on.
#define QUAVEX_RUN_ON_LOOPBACK_ONLY()                                                           \
    if (!::dj::test::inPrivateNetwork()) {                                                      \
        const ::dj::test::PrivateNetworkRun run = ::dj::test::runCurrentTestInPrivateNetwork(); \
        if (!run.started)                                                                       \
            GTEST_SKIP() << "Link stays off the host network: " << run.detail;                  \
        EXPECT_TRUE(run.passed) << run.detail;                                                  \
        return;                                                                                 \
    }                                                                                           \
    ASSERT_TRUE(::dj::test::inOwnNetworkNamespace());                                           \
    ASSERT_EQ(::dj::test::interfacesUp(), std::vector<std::string>{"lo"})

namespace dj::test {

// Switches Link on in both clocks; true once each has found the other.
inline bool joinLinkSession(TempoClock &a, TempoClock &b)
{
    a.enableLink(true);
    b.enableLink(true);
    return a.isLinkEnabled() && b.isLinkEnabled()
           && waitFor([&] { return a.linkPeers() >= 1 && b.linkPeers() >= 1; });
}

} // namespace dj::test
