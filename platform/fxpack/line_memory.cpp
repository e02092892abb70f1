#include "platform/fxpack/line_memory.h"

#include <sys/mman.h>

#include <new>

// Linux 5.14 and later; older kernels refuse it and the pages fault in as written.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace dj::fxpack {

namespace {

float *mapZeroed(size_t floats)
{
    if (floats == 0)
        throw std::bad_alloc();
    void *data = mmap(nullptr, floats * sizeof(float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<float *>(data);
}

} // namespace

LineMemory::LineMemory(size_t floats) : m_data(mapZeroed(floats), Unmap{floats}) {}

void LineMemory::commit() const
{
    madvise(m_data.get(), size() * sizeof(float), MADV_POPULATE_WRITE);
}

void LineMemory::Unmap::operator()(float *data) const
{
    munmap(data, floats * sizeof(float));
}

} // namespace dj::fxpack
