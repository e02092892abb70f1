#include "midi/midi_message.h"

#include <gtest/gtest.h>

TEST(MidiMessage, SwappingTheOuterBytesTwiceGivesTheMessageBack)
{
    EXPECT_EQ(dj::midi::swapMessageBytes(0x11223344u), 0x11443322u);
    EXPECT_EQ(dj::midi::swapMessageBytes(dj::midi::swapMessageBytes(0x00b07f40u)), 0x00b07f40u);
}
