#pragma once

#include <string>

namespace dj::test {

// Redirects the process's standard error into a temporary file while it
// lives, so a test can check what native libraries print.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    bool ok() const { return m_capture >= 0; }
    // Restores standard error and returns how many bytes were printed.
    long finish();

private:
    std::string m_path;
    int m_capture = -1;
    int m_saved = -1;
    long m_printed = -1;
};

} // namespace dj::test
