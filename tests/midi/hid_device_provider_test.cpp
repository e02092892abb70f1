#include "midi/hid_device_provider.h"

#include "tests/support/fake_controllers.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dj::midi {
namespace {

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
    EXPECT_FALSE(provider.closeHIDDevice(id)) << "the other user still holds it";
    EXPECT_EQ(fake.openHandles(device), 1);
    EXPECT_TRUE(provider.closeHIDDevice(id));
    EXPECT_EQ(fake.openHandles(device), 0);
    EXPECT_TRUE(logged(log, "HID device " + id.toString() + " closed!"));

    EXPECT_TRUE(provider.getHIDHandleForDevice(id)) << "a later user opens it afresh";
    EXPECT_EQ(fake.opens(device), 2);
    EXPECT_TRUE(provider.closeHIDDevice(id));
}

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
    EXPECT_EQ(fake.reportsWritten(device).size(), 800);
    EXPECT_TRUE(provider.closeHIDDevice(id));
    EXPECT_EQ(fake.openHandles(device), 0);
}

} // namespace
} // namespace dj::midi
