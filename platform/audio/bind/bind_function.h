#pragma once

// One forwarder per layer function: the real function is looked up in its
// module on the first call (thread-safe static initialisation) and called
// directly afterwards. "failure" is the parenthesised or braced initialiser of
// the value returned when the function cannot be found.

#include "platform/audio/bind/module_resolver.h"

#define QUAVEX_BIND_LOOKUP(module, name)                                                            \
    using Function = decltype(&name);                                                               \
    static const Function function =                                                                \
        reinterpret_cast<Function>(dj::audiolayer::resolveModuleSymbol(#module ".dll", #name));

#define QUAVEX_BIND(module, type, name, params, arguments, failure)                                 \
    extern "C" type name params                                                                     \
    {                                                                                               \
        QUAVEX_BIND_LOOKUP(module, name)                                                            \
        using Result = type;                                                                        \
        return function ? function arguments : Result failure;                                      \
    }

#define QUAVEX_BIND_VOID(module, name, params, arguments)                                           \
    extern "C" void name params                                                                     \
    {                                                                                               \
        QUAVEX_BIND_LOOKUP(module, name)                                                            \
        if (function)                                                                               \
            function arguments;                                                                     \
    }
