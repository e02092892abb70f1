#pragma once

// The program calls the audio layer's functions through forwarders that find
// the real function in its loadable module on first use. Each forwarder
// resolves once; when its symbol cannot be found it logs one warning and from
// then on returns the function's failure value (0, FALSE, -1 as documented for
// the function) without setting the layer's error code. Install the resolver
// before the first call into the layer.

#include <QtGlobal>

#include <functional>

namespace dj::audiolayer {

// Module file name (e.g. "bassmix.dll") and symbol -> function address, null
// when not found.
using ModuleResolver = std::function<QFunctionPointer(const char *module, const char *symbol)>;

void setModuleResolver(ModuleResolver resolver);

// Used by the forwarders.
QFunctionPointer resolveModuleSymbol(const char *module, const char *symbol);

} // namespace dj::audiolayer
