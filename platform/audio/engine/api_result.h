#pragma once

// Shared by the family sources: every API call records its outcome in the
// calling thread's error code. The core, mixer, effects and encoder families
// share the core's (fail, succeed, lastError); the ASIO and WASAPI families
// each keep their own (OwnErrorCode).

#include "platform/audio/engine/channel.h"

#include <cstddef>

namespace dj::audiolayer {

constexpr DWORD kMaxChannels = 32;
constexpr DWORD kMaxRate = 768000;
constexpr QWORD kFailQword = QWORD(-1);
constexpr DWORD kFailDword = DWORD(-1);

template<typename T>
T fail(int code, T result)
{
    setError(code);
    return result;
}

template<typename T>
T succeed(T result)
{
    setError(BASS_OK);
    return result;
}

// The error code of a family that keeps its own, one per thread.
template<typename Family>
class OwnErrorCode
{
public:
    template<typename T>
    static T fail(int code, T result)
    {
        t_code = code;
        return result;
    }

    template<typename T>
    static T succeed(T result)
    {
        return fail(BASS_OK, result);
    }

    static int last() { return t_code; }

private:
    static inline thread_local int t_code = BASS_OK;
};

// Runs an operation that reports its error code and records that code.
template<typename Operation>
BOOL recordResult(Operation operation)
{
    int error = BASS_OK;
    const bool ok = operation(&error);
    setError(error);
    return ok;
}

inline size_t nextPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace dj::audiolayer
