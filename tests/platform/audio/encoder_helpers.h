#pragma once

// Checks shared by the encoder tests.

#include "platform/audio/bassenc.h"

#include <gtest/gtest.h>

namespace dj::test {

// An encoder ended by a failed write: its counts and its stop fail with
// BASS_ERROR_ENDED (the handle goes with the stop).
inline void expectEncoderEnded(HENCODE encoder)
{
    EXPECT_EQ(BASS_Encode_IsActive(encoder), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_EQ(BASS_Encode_GetCount(encoder, BASS_ENCODE_COUNT_IN), QWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_FALSE(BASS_Encode_Stop(encoder));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
}

} // namespace dj::test
