#pragma once

// A shared library opened on first use instead of at launch. It is opened
// RTLD_LOCAL, so neither it nor the libraries it pulls in join the program's
// global symbol scope: FFmpeg and aubio bring a hundred codec libraries that
// would otherwise be mapped and searched at every start.

#include <dlfcn.h>

#include <cstdio>

namespace dj::platform {

class LazyLibrary
{
public:
    explicit LazyLibrary(const char *soname)
    {
        m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            std::fprintf(stderr, "cannot load %s: %s\n", soname, ::dlerror());
    }
    // The handle stays open: its functions may be in use until exit.
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // Binds `function` to `name` from the library or one it depends on;
    // false (and a message) when the library or the symbol is missing.
    template<typename F>
    bool bind(F &function, const char *name) const
    {
        function = m_handle ? reinterpret_cast<F>(::dlsym(m_handle, name)) : nullptr;
        if (m_handle && !function)
            std::fprintf(stderr, "missing symbol %s\n", name);
        return function != nullptr;
    }

private:
    void *m_handle = nullptr;
};

// A table of calls bound from `soname` on the first use: null when the
// library or one of the calls is missing. `bindAll` fills the table, one
// QUAVEX_LAZY_BIND per call. Thread-safe.
template<typename Calls>
const Calls *boundCalls(const char *soname, bool (*bindAll)(const LazyLibrary &, Calls &))
{
    static const LazyLibrary library(soname);
    static Calls calls;
    static const bool bound = bindAll(library, calls);
    return bound ? &calls : nullptr;
}

} // namespace dj::platform

// A table member of the C function `name`, and its binding inside `bindAll`
// (where `library`, `calls` and the flag `all` are in scope).
#define QUAVEX_LAZY_MEMBER(name) decltype(&::name) name = nullptr;
#define QUAVEX_LAZY_BIND(name) all = library.bind(calls.name, #name) && all;
