#pragma once

#include "common/engine_types.h"
#include "platform/triple_buffer.h"

#include <array>
#include <type_traits>

namespace dj::audio {

// What the master output's audio thread records once per block for the
// engine's monitor tick.
struct EngineBlockSnapshot
{
    AudioSongPos songPos;                 // deck positions in seconds, -1 without track
    std::array<bool, 4> inSync{};         // deck tempo and phase follow the master
};

// The master output's audio thread publishes it, so its copy may not allocate.
static_assert(std::is_trivially_copyable<EngineBlockSnapshot>::value, "copied by the audio thread");

using platform::TripleBuffer;

} // namespace dj::audio
