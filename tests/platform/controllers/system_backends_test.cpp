/*
 * Runs the real MIDI and HID backends on a machine without controllers, where starting succeeds,
 * device lists are empty and opening fails with a plain error. The MIDI backend is one shared
 * object reached through midiBackend(), so the first test ends each round with terminate and
 * leaves it stopped for the tests after it.
 */
#include "platform/controllers/controller_devices.h"

#include <gtest/gtest.h>

namespace dj::platform {
namespace {

// This machine has no ALSA sequencer and no hidraw devices: the real backends
// must still start, list nothing and refuse politely.
TEST(SystemMidiBackend, StartsWithoutASequencerAndListsNoDevices)
{
    MidiBackend &midi = midiBackend();
    // The second round shows that the backend can be initialised again after a terminate.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(midi.initialize(), MidiNoError);
        EXPECT_TRUE(midi.devices().isEmpty());
        EXPECT_FALSE(midi.deviceListChanged());
        int error = 0;
        // With an empty list even device 0 is out of range, and so is the negative number below;
        // both must give the same error.
        EXPECT_FALSE(midi.openInput(0, 1024, &error));
        EXPECT_EQ(error, MidiInvalidDeviceId);
        EXPECT_FALSE(midi.openOutput(-1, 0, 0, &error));
        EXPECT_EQ(error, MidiInvalidDeviceId);
        EXPECT_GE(midi.time(), 0);
        EXPECT_EQ(midi.terminate(), MidiNoError);
    }
    int error = 0;
    EXPECT_FALSE(midi.openInput(0, 1024, &error, true)) << "nothing opens once terminated";
    EXPECT_EQ(error, MidiInvalidDeviceId);
}

TEST(SystemMidiBackend, GivesPortMidisErrorTexts)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {MidiNoError, ""},
        {MidiInvalidDeviceId, "PortMidi: `Invalid device ID'"},
        {MidiInsufficientMemory, "PortMidi: `Insufficient memory'"},
        {MidiBadData, "PortMidi: `Invalid MIDI message Data'"},
        {MidiBufferOverflow, "PortMidi: `Buffer overflow'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(midiBackend().errorText(c.code), QString(c.text)) << c.code;
    }
    EXPECT_FALSE(midiBackend().errorText(12345).isEmpty()) << "a code PortMidi does not know still gets a text";
    // The text for a host error depends on a pending error and not on the code alone, so it is
    // empty here, unlike the text for an unknown code.
    EXPECT_TRUE(midiBackend().errorText(MidiHostError).isEmpty()) << "no host error is pending";
}

TEST(SystemHidBackend, FindsNoDevice)
{
    EXPECT_FALSE(hidBackend().open(0x1234, 0x5678, {}));
    EXPECT_FALSE(hidBackend().open(0x1234, 0x5678, QStringLiteral("SN-1")));
}

} // namespace
} // namespace dj::platform
