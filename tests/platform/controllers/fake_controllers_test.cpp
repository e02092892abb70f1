/*
 * Exercises the fake MIDI and HID backends that stand in for real controllers, so that tests built
 * on them can rely on their behaviour. A test plugs a port or device into the fake, opens a stream
 * or handle through the backend's own calls, then injects input or reads back what was written.
 * For MIDI the order matters: ports become numbered devices at initialize, and both that list and
 * the streams opened from it belong to the span up to terminate. HID devices can be opened as soon
 * as they are added.
 */
#include "tests/support/fake_controllers.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>

namespace dj::test {
namespace {

using platform::MidiEvent;

TEST(FakeMidiBackend, RegistersPortsAtInitialiseAndNoticesPlugging)
{
    FakeMidiBackend fake;
    fake.addPort("Deck A", true, true);
    fake.addPort("Pad", false, true);
    // Constructing the fake is enough to make it the backend that midiBackend() returns, so code
    // under test needs no reference to it.
    ASSERT_EQ(&platform::midiBackend(), &fake);
    EXPECT_TRUE(fake.devices().isEmpty());
    fake.initialize();
    const auto devices = fake.devices();
    // A port yields one device per direction, input first: "Deck A" gives devices 0 and 1, and the
    // output-only "Pad" gives device 2.
    ASSERT_EQ(devices.size(), 3);
    EXPECT_TRUE(devices[0].input);
    EXPECT_TRUE(devices[1].output);
    EXPECT_EQ(devices[2].name, "Pad");
    EXPECT_FALSE(fake.deviceListChanged());

    fake.removePort("Pad");
    EXPECT_TRUE(fake.deviceListChanged());
    EXPECT_EQ(fake.devices().size(), 3) << "the registry changes only at the next initialise";
    fake.terminate();
    fake.initialize();
    EXPECT_FALSE(fake.deviceListChanged());
    EXPECT_EQ(fake.devices().size(), 2);
}

// A fake with one port, "Deck A", registered: device 0 its input, device 1 its output.
class FakeMidiPort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The port must exist before initialize, which registers the ports present at that moment;
        // added later, it would have no device number.
        fake.addPort("Deck A");
        fake.initialize();
    }

    FakeMidiBackend fake;
};

TEST_F(FakeMidiPort, InputDropsClockSensingAndSysExUnlessAsked)
{
    // The error starts out nonzero so that a successful open has to overwrite it with MidiNoError.
    int error = 1;
    auto filtered = fake.openInput(0, 64, &error);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(error, platform::MidiNoError);
    fake.push("Deck A", 0xf8);
    fake.pushSysEx("Deck A", QByteArray::fromHex("f07e0006f7"));
    fake.push("Deck A", shortMessage(0x90, 0x40, 0x7f), 12);
    fake.push("Deck A", 0xfe);
    MidiEvent events[8];
    ASSERT_EQ(filtered->poll(), platform::MidiGotData);
    ASSERT_EQ(filtered->read(events, 8), 1);
    // A short message is packed with its status in the lowest byte: 0x90, 0x40, 0x7f becomes
    // 0x7f4090. It is the one event left of the four pushes.
    EXPECT_EQ(events[0].message, 0x7f4090u);
    EXPECT_EQ(events[0].timestamp, 12);
    EXPECT_EQ(filtered->poll(), platform::MidiNoError);
    filtered.reset();

    auto raw = fake.openInput(0, 64, &error, true);
    // The last argument splits the SysEx into three bytes per event, low byte first: f0 7e 00
    // reads as 0x007ef0 and the remaining 06 f7 as 0xf706.
    fake.pushSysEx("Deck A", QByteArray::fromHex("f07e0006f7"), 0, 3);
    ASSERT_EQ(raw->read(events, 8), 2);
    EXPECT_EQ(events[0].message, 0x007ef0u);
    EXPECT_EQ(events[1].message, 0xf706u);
}

TEST_F(FakeMidiPort, OutputRecordsWritesAndAnswersThroughTheResponder)
{
    // The responder plays the device's side: it sees the SysEx written to the port and queues the
    // reply as input. The pending count checked below requires that reply to be there once
    // writeSysEx has returned.
    fake.setSysExResponder("Deck A", [&](const QByteArray &request) {
        if (request == QByteArray::fromHex("f07e7f0601f7")) {
            fake.pushSysEx("Deck A", QByteArray::fromHex("f07e000602f7"));
        }
    });
    int error = 0;
    auto out = fake.openOutput(1, 0, 0, &error);
    ASSERT_TRUE(out);
    EXPECT_EQ(fake.openStreams("Deck A"), 1);
    EXPECT_EQ(out->writeShort(0, shortMessage(0xb0, 1, 2)), platform::MidiNoError);
    EXPECT_EQ(out->writeSysEx(0, QByteArray::fromHex("f07e7f0601f7")), platform::MidiNoError);
    EXPECT_EQ(fake.shortMessages("Deck A"), QList<quint32>{0x0201b0u});
    EXPECT_EQ(fake.sysExMessages("Deck A").size(), 1);
    // The six-byte reply fills two events, and they wait on the port although no input stream is
    // open.
    EXPECT_EQ(fake.pendingInput("Deck A"), 2);
    // In turn: nothing at all, a lone start byte, no f7 at the end, no f0 at the start, and an f7
    // in the middle. A refused message must not be recorded either, so the count stays at one.
    for (const char *bad : {"", "f0", "f07e", "7e01f7", "f001f702f7"}) {
        EXPECT_EQ(out->writeSysEx(0, QByteArray::fromHex(bad)), platform::MidiBadData) << bad;
    }
    EXPECT_EQ(fake.sysExMessages("Deck A").size(), 1);
    out.reset();
    EXPECT_EQ(fake.openStreams("Deck A"), 0);
}

TEST_F(FakeMidiPort, AFullInputBufferLosesEventsAndTheNextReadSaysSo)
{
    int error = 0;
    auto in = fake.openInput(0, 4, &error);
    for (int i = 0; i < 6; ++i) {
        fake.push("Deck A", shortMessage(0x90, i, 1));
    }
    // The buffer holds four events, so of the six pushed the last two are dropped and the oldest
    // are kept. The poll still reports data, the first read returns the overflow instead of
    // events, and the second delivers notes 0 to 3.
    EXPECT_EQ(fake.pendingInput("Deck A"), 4);
    MidiEvent events[8];
    EXPECT_EQ(in->poll(), platform::MidiGotData);
    EXPECT_EQ(in->read(events, 8), platform::MidiBufferOverflow);
    ASSERT_EQ(in->read(events, 8), 4);
    EXPECT_EQ(events[3].message, shortMessage(0x90, 3, 1));
    in.reset();
    for (int i = 0; i < 6; ++i) {
        fake.push("Deck A", shortMessage(0x90, i, 1));
    }
    EXPECT_EQ(fake.pendingInput("Deck A"), 6) << "with no input open nothing is lost";
}

TEST_F(FakeMidiPort, OpeningAndUsingAnUnpluggedPortFails)
{
    int error = 0;
    EXPECT_FALSE(fake.openInput(1, 64, &error)) << "device 1 is the output";
    EXPECT_EQ(error, platform::MidiInvalidDeviceId);
    EXPECT_FALSE(fake.openOutput(7, 0, 0, &error));
    EXPECT_EQ(error, platform::MidiInvalidDeviceId);

    auto in = fake.openInput(0, 64, &error);
    // No initialize follows the unplugging, so device 0 is still registered. That is why opening
    // it again gives a host error rather than an invalid device id.
    fake.removePort("Deck A");
    MidiEvent event;
    EXPECT_EQ(in->poll(), platform::MidiHostError);
    EXPECT_EQ(in->read(&event, 1), platform::MidiHostError);
    EXPECT_FALSE(fake.openInput(0, 64, &error));
    EXPECT_EQ(error, platform::MidiHostError);
}

TEST_F(FakeMidiPort, StreamsOpenedBeforeATerminateFail)
{
    int error = 0;
    auto out = fake.openOutput(1, 0, 0, &error);
    fake.terminate();
    fake.initialize();
    // Device 1 exists again after the second initialize, but the old stream is not carried over to
    // it: the write fails and nothing is recorded.
    EXPECT_EQ(out->writeShort(0, shortMessage(0x90, 1, 1)), platform::MidiBadPointer);
    EXPECT_TRUE(fake.shortMessages("Deck A").isEmpty());
    auto fresh = fake.openOutput(1, 0, 0, &error);
    EXPECT_EQ(fresh->writeShort(0, shortMessage(0x90, 1, 1)), platform::MidiNoError);
}

TEST(FakeHidBackend, OpensBySerialOrTheFirstMatchAndRecordsReports)
{
    FakeHidBackend fake;
    const int first = fake.addDevice(0x1234, 0x0001, "A1");
    const int second = fake.addDevice(0x1234, 0x0001, "B2");
    ASSERT_EQ(&platform::hidBackend(), &fake);
    EXPECT_FALSE(fake.open(0x1234, 0x0002, {}));
    // An empty serial takes the first device with matching ids, here "A1"; naming "B2" skips past
    // it.
    auto any = fake.open(0x1234, 0x0001, {});
    auto chosen = fake.open(0x1234, 0x0001, "B2");
    EXPECT_EQ(fake.opens(first), 1);
    EXPECT_EQ(fake.opens(second), 1);

    const unsigned char report[] = {1, 0x80};
    EXPECT_EQ(chosen->write(report, 2), 2);
    EXPECT_EQ(fake.reportsWritten(second), QList<QByteArray>{QByteArray("\x01\x80", 2)});
    chosen.reset();
    EXPECT_EQ(fake.openHandles(second), 0);

    unsigned char buffer[4] = {};
    // With no report queued the read runs into its 1 ms timeout and returns 0, as distinct from
    // the -1 of a vanished device.
    EXPECT_EQ(any->readTimeout(buffer, sizeof buffer, 1), 0);
    fake.pushReport(first, QByteArray("\x05\x06\x07\x08\x09", 5));
    EXPECT_EQ(any->readTimeout(buffer, sizeof buffer, 1), 4) << "a report longer than the buffer is cut";
    EXPECT_EQ(buffer[3], 0x08);
    fake.setVanished(first, true);
    EXPECT_EQ(any->readTimeout(buffer, sizeof buffer, 1), -1);
    EXPECT_EQ(any->write(report, 2), -1);
    EXPECT_FALSE(fake.open(0x1234, 0x0001, "A1"));
}

TEST(FakeHidBackend, AWaitingReadWakesForAReportFromAnotherThread)
{
    FakeHidBackend fake;
    const int device = fake.addDevice(1, 2);
    auto handle = fake.open(1, 2, {});
    std::thread sender([&] {
        // The pause makes it likely that the main thread is already blocked in readTimeout when
        // the report arrives, which is the case under test.
        QThread::msleep(20);
        fake.pushReport(device, QByteArray("\x2a", 1));
    });
    unsigned char buffer[8] = {};
    const int read = handle->readTimeout(buffer, sizeof buffer, dj::test::patienceMs());
    // The thread uses the fake and the device number by reference, so it has to finish before they
    // go out of scope.
    sender.join();
    EXPECT_EQ(read, 1);
    EXPECT_EQ(buffer[0], 0x2a);
}

} // namespace
} // namespace dj::test
