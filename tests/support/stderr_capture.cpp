/*
 * Counts what the process writes to its standard error descriptor by pointing it at a temporary
 * file until finish() puts the saved one back.
 */
#include "tests/support/stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dj::test {

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/quavex_stderr_XXXXXX";
    m_capture = mkstemp(path);
    if (m_capture < 0)
        return;
    m_path = path;
    std::fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    dup2(m_capture, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    finish();
}

long StderrCapture::finish()
{
    // m_capture is -1 after a failed mkstemp or an earlier finish(), so the destructor's call then
    // changes nothing.
    if (m_capture < 0)
        return m_printed;
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_printed = long(lseek(m_capture, 0, SEEK_END));
    close(m_capture);
    unlink(m_path.c_str());
    m_capture = -1;
    return m_printed;
}

} // namespace dj::test
