#pragma once

// The deck settings record as a tuple, for comparing whole records in tests.

#include "common/app_settings.h"

#include <tuple>

namespace dj::test {

inline auto deckSettingsFields(const deck_settings &s)
{
    return std::make_tuple(s.pitch_bend_sensitivity, s.scratch_sensitivity, s.cue_sensitivity, s.brake_start_ms,
                           s.brake_stop_ms, s.use_auto_pitch_range, s.lock_cue_on_scratch, s.lock_playing_deck,
                           s.deactivate_sync_on_load, s.go_to_first_cue_on_load, s.stop_and_rewind);
}

} // namespace dj::test
