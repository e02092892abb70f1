#pragma once

#include <cstddef>
#include <memory>

namespace dj::fxpack {

// Zeroed memory for a long delay line. The kernel hands it out as untouched
// pages that cost nothing until written, so a unit built for a menu or a deck
// whose effect never runs holds no memory. commit() maps every page ahead of
// the first run, so that the audio thread never faults a fresh page; it may run
// while another thread processes the line, since it changes no content.
class LineMemory
{
public:
    // Throws std::bad_alloc.
    explicit LineMemory(size_t floats);

    float *data() const { return m_data.get(); }
    size_t size() const { return m_data.get_deleter().floats; }
    void commit() const;

private:
    struct Unmap
    {
        size_t floats = 0;
        void operator()(float *data) const;
    };
    std::unique_ptr<float[], Unmap> m_data;
};

} // namespace dj::fxpack
