#pragma once

// Shared by the source files of dj::audio::AudioDevice only.

#include "audio/engine/engine_helpers.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/basswasapi.h"

#include <QString>

#include <functional>

namespace dj::audio {

// The identifier the core family stores after a device's driver text.
QString identifierAfterDriver(const char *driver);

// Runs `query` with the ASIO-like driver `index` selected: opens the driver
// when no one has, selects it, puts the driver that was current back, and
// frees it again when it was opened for the query. The query does not run
// when the driver cannot be opened or selected.
void withAsioDriver(int index, const std::function<void()> &query);

// Debug lines for the two attached families' last errors.
inline void logAsio(const QString &function, const QString &source, int line)
{
    logBassAsioError(function, source, line, BASS_ASIO_ErrorGetCode());
}

inline void logWasapi(const QString &function, const QString &source, int line)
{
    logBassError(function, source, line, BASS_WASAPI_ErrorGetCode());
}

} // namespace dj::audio
