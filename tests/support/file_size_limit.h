#pragma once

#include <sys/resource.h>

namespace dj::test {

// While an object lives, no file of the process can grow: every write to a
// file fails as on a full disk (the signal the system sends for it is ignored).
class FileSizeLimit
{
public:
    FileSizeLimit();
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

} // namespace dj::test
