/*
 * Checks how controllers share HID handles, against a fake HID backend that counts opens, open
 * handles, writes, failed calls and overlapping calls. Each request for a handle adds a hold on
 * the device of that id, and each close gives one back; the device itself closes with the last
 * hold. The tests follow that count through plain use, failed opens and several threads. The last
 * one moves a stepped clock by hand to follow a device that vanishes and returns under a handle
 * still in use.
 */
#include "midi/hid_device_provider.h"

#include "midi/midi_utils.h"

#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace dj::midi {
namespace {

// The vendor is fixed to the one the fake devices are added with, so the product id and the serial
// alone decide whether a device matches. An empty serial accepts any device of that product.
console_id hidController(const QString &name, quint16 productId, const QString &serial = {})
{
    console_id id;
    id.names = QStringList{name};
    id.hid = true;
    id.vendorId = 0x1234;
    id.productId = productId;
    id.extraText1 = serial;
    return id;
}

// Exactly one line must hold the words: a message logged twice fails the check just as a missing
// one does.
bool logged(const test::LogCapture &log, const QString &words)
{
    return log.lines().filter(words).size() == 1;
}

TEST(HIDDeviceProvider, TwoUsersShareOneHandleClosedByTheLast)
{
    test::FakeHidBackend fake;
    const int device = fake.addDevice(0x1234, 0x0042);
    HIDDeviceProvider provider;
    const console_id id = hidController("Pro HID", 0x0042);

    platform::HidDevice *input = provider.getHIDHandleForDevice(id);
    platform::HidDevice *output = provider.getHIDHandleForDevice(id);
    ASSERT_TRUE(input);
    EXPECT_EQ(input, output);
    EXPECT_EQ(fake.opens(device), 1);
    EXPECT_TRUE(fake.nonblocking(device));

    test::LogCapture log;
    // False here means that a hold remains, not that the call failed; only the close that drops
    // the last hold returns true.
    EXPECT_FALSE(provider.closeHIDDevice(id)) << "the other user still holds it";
    EXPECT_EQ(fake.openHandles(device), 1);
    EXPECT_TRUE(provider.closeHIDDevice(id));
    EXPECT_EQ(fake.openHandles(device), 0);
    EXPECT_TRUE(logged(log, "HID device " + id.toString() + " closed!"));

    EXPECT_TRUE(provider.getHIDHandleForDevice(id)) << "a later user opens it afresh";
    EXPECT_EQ(fake.opens(device), 2);
    EXPECT_TRUE(provider.closeHIDDevice(id));
}

// The result is false, as it is when another user still holds the device, so the log line is what
// tells the two apart.
TEST(HIDDeviceProvider, ClosingWhatWasNeverOpenedIsLoggedAndRefused)
{
    test::FakeHidBackend fake;
    HIDDeviceProvider provider;
    test::LogCapture log;
    const console_id ghost = hidController("Ghost", 7);
    EXPECT_FALSE(provider.closeHIDDevice(ghost));
    EXPECT_TRUE(logged(log, "dj::midi::HIDDeviceProvider::closeHIDDevice HID device " + ghost.toString() +
                                " not yet opened!"));
}

TEST(HIDDeviceProvider, OpensByTheSerialOrTheFirstDeviceWithoutOne)
{
    test::FakeHidBackend fake;
    // Both devices have the same vendor and product ids, so only the serial can tell them apart.
    const int first = fake.addDevice(0x1234, 0x0042, "AAA");
    const int second = fake.addDevice(0x1234, 0x0042, "BBB");
    HIDDeviceProvider provider;

    const console_id any = hidController("Any", 0x0042);
    ASSERT_TRUE(provider.getHIDHandleForDevice(any));
    EXPECT_EQ(fake.opens(first), 1);
    // Equal ids are one controller to the provider: release it before asking by serial.
    EXPECT_TRUE(provider.closeHIDDevice(any));
    ASSERT_TRUE(provider.getHIDHandleForDevice(hidController("Second", 0x0042, "BBB")));
    EXPECT_EQ(fake.opens(second), 1);
    // Still 1 from the request without a serial: asking for BBB did not open AAA on the way.
    EXPECT_EQ(fake.opens(first), 1);
}

TEST(HIDDeviceProvider, GivesNullForADeviceThatWillNotOpenOrIsNotHid)
{
    test::FakeHidBackend fake;
    fake.addDevice(0x1234, 0x0042, "AAA");
    HIDDeviceProvider provider;
    test::LogCapture log;

    const console_id absent = hidController("Absent", 0x0099);
    const console_id otherSerial = hidController("Other serial", 0x0042, "ZZZ");
    EXPECT_FALSE(provider.getHIDHandleForDevice(absent));
    EXPECT_FALSE(provider.getHIDHandleForDevice(otherSerial));
    EXPECT_TRUE(logged(log, "dj::midi::HIDDeviceProvider::getHIDHandleForDevice HID device " + absent.toString() +
                                " failed to open!"));
    EXPECT_TRUE(logged(log, "HID device " + otherSerial.toString() + " failed to open!"));

    // The product id matches the device added above, so the null comes from the hid flag alone.
    // The log is cleared first because this refusal must be silent, unlike the failed opens before
    // it.
    console_id midi = hidController("MIDI only", 0x0042);
    midi.hid = false;
    log.clear();
    EXPECT_FALSE(provider.getHIDHandleForDevice(midi));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(provider.closeHIDDevice(hidController("Absent", 0x0099))) << "a failed open holds nothing";
}

TEST(HIDDeviceProvider, ThreadsTakingAndGivingBackKeepTheCountRight)
{
    test::FakeHidBackend fake;
    const int device = fake.addDevice(0x1234, 0x0042);
    HIDDeviceProvider provider;
    const console_id id = hidController("Busy", 0x0042);
    // This hold keeps the count at one or more while the threads run. Without it a close could
    // drop the last hold, and the next request would open the device a second time.
    ASSERT_TRUE(provider.getHIDHandleForDevice(id));

    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const unsigned char report[] = {1, 2};
                provider.getHIDHandleForDevice(id)->write(report, sizeof report);
                provider.closeHIDDevice(id);
            }
        });
    }
    for (auto &user : users) {
        user.join();
    }
    EXPECT_EQ(fake.opens(device), 1) << "the first hold kept it open throughout";
    // 4 threads with 200 writes each.
    EXPECT_EQ(fake.reportsWritten(device).size(), 800);
    // True only if the threads gave back exactly as many holds as they took, leaving the one from
    // the start.
    EXPECT_TRUE(provider.closeHIDDevice(id));
    EXPECT_EQ(fake.openHandles(device), 0);
}

// The controllers' clock, moved by the test.
struct SteppedClock
{
    SteppedClock() { MidiClock::install([this] { return now.load(); }, [](int) {}); }
    // The installed function reads this object's time, so it is taken out again before the object
    // goes.
    ~SteppedClock() { MidiClock::install({}, {}); }
    std::atomic<double> now{0.0};
};

TEST(HIDDeviceProvider, ReadsAndWritesFromTwoThreadsNeverMeetOnTheHandle)
{
    test::FakeHidBackend fake;
    const int device = fake.addDevice(0x1234, 0x0042);
    HIDDeviceProvider provider;
    const console_id id = hidController("Shared", 0x0042);
    platform::HidDevice *input = provider.getHIDHandleForDevice(id);
    // A second hold on the same handle, which is why the test closes twice at its end.
    platform::HidDevice *output = provider.getHIDHandleForDevice(id);
    ASSERT_TRUE(input && output);

    // An input thread waiting in its reads while the interface thread writes lights.
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        unsigned char report[64];
        while (writing) {
            input->readTimeout(report, sizeof report, 5);
            ++reads;
        }
    });
    constexpr int kWrites = 200;
    // Write i waits until i / 10 reads have finished, so write 150 needs 15 of them. This keeps
    // the reader running alongside to the end instead of letting the writes race ahead of it.
    for (int i = 0; i < kWrites; ++i) {
        // Writes paced a little, so that they fall while a read waits.
        while (reads < i / 10)
            std::this_thread::yield();
        const unsigned char report[] = {1, quint8(i)};
        EXPECT_EQ(output->write(report, sizeof report), 2);
        // Ten reports in all, so that some reads can end with data and others by their timeout.
        if (i % 20 == 0)
            fake.pushReport(device, QByteArray::fromHex("0101"));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writing = false;
    // The reader must be done with the handle before the closes below take it away.
    reader.join();
    EXPECT_EQ(fake.overlappingCalls(device), 0);
    EXPECT_EQ(fake.reportsWritten(device).size(), kWrites);
    provider.closeHIDDevice(id);
    provider.closeHIDDevice(id);
}

TEST(HIDDeviceProvider, AVanishedDeviceIsLeftAloneAndLookedForOnceASecondUntilItIsBack)
{
    // Declared first and so destroyed last: the stepped time stays installed until the provider is
    // gone.
    SteppedClock clock;
    test::FakeHidBackend fake;
    const int device = fake.addDevice(0x1234, 0x0042);
    HIDDeviceProvider provider;
    const console_id id = hidController("Unplugged", 0x0042);
    platform::HidDevice *handle = provider.getHIDHandleForDevice(id);
    ASSERT_TRUE(handle);
    unsigned char report[8];
    const unsigned char light[] = {1, 1};

    fake.setVanished(device, true);
    EXPECT_EQ(handle->readTimeout(report, sizeof report, 5), -1);
    // The clock stands at 0 throughout, so no new look for the device falls due and all 200 calls
    // fail without reaching it.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(handle->readTimeout(report, sizeof report, 5), -1);
        EXPECT_EQ(handle->write(light, sizeof light), -1);
    }
    EXPECT_EQ(fake.failedCalls(device), 1) << "only the first call reached the vanished device";
    EXPECT_EQ(fake.openHandles(device), 0) << "the dead handle is closed";

    // One second after the failure at 0 a look is due. It finds nothing and puts the next one off
    // to 2.0, so the write at 1.9 still fails although the device is already back.
    clock.now = 1.0;
    EXPECT_EQ(handle->write(light, sizeof light), -1) << "still away: looked for, not found";
    fake.setVanished(device, false);
    clock.now = 1.9;
    EXPECT_EQ(handle->write(light, sizeof light), -1) << "the next look is a second later";
    EXPECT_EQ(fake.opens(device), 1);

    clock.now = 2.0;
    test::LogCapture log;
    // The write that finds the device again also goes through itself, giving its 2 bytes instead
    // of one more -1.
    EXPECT_EQ(handle->write(light, sizeof light), 2);
    EXPECT_EQ(fake.opens(device), 2);
    // The device was opened anew, so the non-blocking mode had to be set again.
    EXPECT_TRUE(fake.nonblocking(device));
    EXPECT_TRUE(logged(log, "HID device " + id.toString() + " is back"));
    fake.pushReport(device, QByteArray::fromHex("0107"));
    EXPECT_EQ(handle->readTimeout(report, sizeof report, 5), 2);
    // This request also takes a hold, so two closes follow and only the second returns true.
    EXPECT_EQ(provider.getHIDHandleForDevice(id), handle) << "its users keep the handle they hold";
    provider.closeHIDDevice(id);
    EXPECT_TRUE(provider.closeHIDDevice(id));
    EXPECT_EQ(fake.openHandles(device), 0);
}

} // namespace
} // namespace dj::midi
