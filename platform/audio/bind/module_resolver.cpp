/*
 * Keeps one process-wide resolver behind a mutex, and every lookup runs through it and logs a
 * warning when it yields null.
 */
#include "platform/audio/bind/module_resolver.h"

#include <QDebug>

#include <mutex>

namespace dj::audiolayer {

namespace {

std::mutex resolverMutex;
ModuleResolver installedResolver;

} // namespace

void setModuleResolver(ModuleResolver resolver)
{
    std::lock_guard<std::mutex> lock(resolverMutex);
    installedResolver = std::move(resolver);
}

QFunctionPointer resolveModuleSymbol(const char *module, const char *symbol)
{
    QFunctionPointer function = nullptr;
    {
        std::lock_guard<std::mutex> lock(resolverMutex);
        // Runs with the mutex held, so a resolver must not call either function here.
        if (installedResolver)
            function = installedResolver(module, symbol);
    }
    if (!function)
        qWarning().nospace() << "audio function " << symbol << " not found in " << module;
    return function;
}

} // namespace dj::audiolayer
