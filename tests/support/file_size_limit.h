#pragma once

#include <sys/resource.h>

namespace dj::test {

// While an object lives, no file of the process can grow beyond `bytes`
// (none at all by default): a write past it fails as on a full disk (the
// signal the system sends for it is ignored), while what lies below it can
// still be rewritten.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes = 0);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

} // namespace dj::test
