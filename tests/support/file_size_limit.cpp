#include "tests/support/file_size_limit.h"

#include <gtest/gtest.h>

#include <csignal>

namespace dj::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_before);
    rlimit limit = m_before;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_before);
    std::signal(SIGXFSZ, m_signal);
}

} // namespace dj::test
