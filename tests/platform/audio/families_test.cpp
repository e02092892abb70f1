// The ASIO-like (JACK) and WASAPI-like (ALSA) device families over a fake
// backend: enumeration, initialisation, channel procedures, the device-list
// watch and failing devices.

#include "platform/audio/bassasio.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/support/fake_devices.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using dj::audiolayer::DeviceDescription;
using dj::audiolayer::DeviceFamily;
using dj::audiolayer::FakeDeviceBackend;

namespace {

// The JACK server of these tests runs at 48 kHz.
DeviceDescription jackServer(int outputs, int inputs)
{
    return dj::test::jackServer(outputs, inputs, 48000);
}

// A stereo ALSA output, or with `input` the stereo capture side.
DeviceDescription alsaDevice(const std::string &identifier, bool input, bool isDefault = false)
{
    // The helper takes the number of outputs first and inputs second, so one of the two is 0 and a
    // device has a single direction.
    DeviceDescription device = dj::test::alsaDevice(identifier, input ? 0 : 2, input ? 2 : 0);
    device.isDefault = isDefault;
    return device;
}

// The number the WASAPI-like family gave a device, -1 if it never saw it.
int wasapiNumber(const std::string &identifier, bool input)
{
    BASS_WASAPI_DEVICEINFO info{};
    // Numbers run without gaps from 0, so the first failing call marks the end of the list.
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i) {
        // The playback and capture sides of a card can share an identifier, as "info,0" does
        // below, so the direction must match too.
        if (info.id == identifier && bool(info.flags & BASS_DEVICE_INPUT) == input)
            return int(i);
    }
    return -1;
}

// Filled by the device's thread and read by the test. Single values are atomic so that they can be
// polled while the device runs; the sample block needs the mutex.
struct Calls
{
    std::atomic<int> count{0};
    std::atomic<DWORD> lastLength{0};
    std::atomic<DWORD> lastChannel{0};
    std::mutex mutex;
    std::vector<float> lastInput;
};

DWORD asioOutput(BOOL, DWORD channel, void *buffer, DWORD length, void *user)
{
    auto *calls = static_cast<Calls *>(user);
    auto *samples = static_cast<float *>(buffer);
    // Half level is exact in binary, and so is its product with a volume of 0.5, so the rendered
    // output can be compared with 0.25f without a tolerance.
    for (DWORD i = 0; i < length / sizeof(float); ++i)
        samples[i] = 0.5f;
    calls->lastChannel.store(channel);
    calls->lastLength.store(length);
    // Counted last, so a test that has seen the count rise also finds the channel and length of
    // that call stored.
    ++calls->count;
    return length;
}

DWORD asioInput(BOOL input, DWORD channel, void *buffer, DWORD length, void *user)
{
    auto *calls = static_cast<Calls *>(user);
    const auto *samples = static_cast<const float *>(buffer);
    std::lock_guard<std::mutex> lock(calls->mutex);
    // Replaces the block before it, so after a stop this holds the last period received.
    calls->lastInput.assign(samples, samples + length / sizeof(float));
    calls->lastChannel.store(channel);
    if (input)
        ++calls->count;
    return 0;
}

DWORD wasapiOutput(void *buffer, DWORD length, void *user)
{
    // A WASAPI procedure has no direction or channel arguments; fixed ones stand in for them, and
    // the user pointer must again be a Calls.
    return asioOutput(FALSE, 0, buffer, length, user);
}

// Returns 0 (stop) after the third block.
DWORD wasapiInput(void *buffer, DWORD length, void *user)
{
    asioInput(TRUE, 0, buffer, length, user);
    // The call above has already counted this block, so the results are 1, 1 and then 0 on the
    // third.
    return static_cast<Calls *>(user)->count.load() < 3 ? 1 : 0;
}

// Collects what the notification procedures report. They are called from another thread than the
// test, so both adding and searching take the mutex.
struct Notifications
{
    std::mutex mutex;
    // Entries are kept for the whole test, so a waiting test also finds an event that arrived
    // before it began to look.
    std::vector<std::pair<DWORD, DWORD>> seen; // (notify, device)

    bool has(DWORD notify, DWORD device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(seen.begin(), seen.end(), std::make_pair(notify, device)) != seen.end();
    }
};

void wasapiNotify(DWORD notify, DWORD device, void *user)
{
    auto *n = static_cast<Notifications *>(user);
    std::lock_guard<std::mutex> lock(n->mutex);
    n->seen.emplace_back(notify, device);
}

void asioNotify(DWORD notify, void *user)
{
    // ASIO notifications carry no device number, so they are stored under 0, and tests look for
    // them with has(..., 0).
    wasapiNotify(notify, 0, user);
}

// Expects every float of the last rendered block to be `value`.
bool rendered(const FakeDeviceBackend &backend, float value)
{
    const std::vector<float> block = backend.lastRendered();
    // The empty check matters: all_of is true for an empty range, so a device that has rendered
    // nothing yet would otherwise match every value.
    return !block.empty() && std::all_of(block.begin(), block.end(), [&](float v) { return v == value; });
}

// Each test installs the fake backend with its own devices, drives the two families through their
// public calls and polls the fake or its procedures' data for the effect.
class Families : public ::testing::Test
{
protected:
    // A short interval lets the watch notice a changed device list well within the time the tests
    // wait for it.
    void SetUp() override { dj::audiolayer::setDeviceWatchIntervalForTests(2); }

    void TearDown() override
    {
        // The notification is removed first, so that releasing the devices below is not reported
        // to a test that has ended.
        BASS_WASAPI_SetNotify(nullptr, nullptr);
        dj::test::releaseFakeDevices();
    }

    FakeDeviceBackend &installFake(std::vector<DeviceDescription> jack, std::vector<DeviceDescription> alsa)
    {
        // The lists replace what the families offered. The returned backend stays in use for
        // changing them while the watch runs, for reading rendered blocks and for making devices
        // fail.
        FakeDeviceBackend &backend = dj::test::installFakeDevices();
        backend.setFamilyDevices(DeviceFamily::Jack, std::move(jack));
        backend.setFamilyDevices(DeviceFamily::Alsa, std::move(alsa));
        return backend;
    }

    // What a device procedure or notification writes to. The fixture keeps it
    // past TearDown, which frees the devices: a device left running when the
    // test body ends (a failed assertion, a test that does not stop it) must
    // not write into the body's finished stack frame.
    template<typename Data>
    Data &procedureData()
    {
        auto data = std::make_shared<Data>();
        // The shared_ptr<void> remembers how to destroy the real type. The data lives on the heap,
        // so references handed out earlier stay valid when the vector grows.
        m_procedureData.push_back(data);
        return *data;
    }

private:
    // Destroyed with the fixture, which GoogleTest does after TearDown has returned.
    std::vector<std::shared_ptr<void>> m_procedureData;
};

TEST_F(Families, ZeroDevicesListNothing)
{
    installFake({}, {});
    BASS_ASIO_DEVICEINFO asio{};
    EXPECT_FALSE(BASS_ASIO_GetDeviceInfo(0, &asio));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_DEVICE);
    // With no successful Init there is no device to start, which is a different error from asking
    // for a device that does not exist.
    EXPECT_FALSE(BASS_ASIO_Start(0, 1));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_INIT);

    // Devices seen by earlier tests stay numbered, but none is enabled.
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        EXPECT_FALSE(info.flags & BASS_DEVICE_ENABLED) << i;
    // Checks the error of the call that ended the loop above, so nothing may be inserted between
    // them.
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_DEVICE);
    // -1 and -2 ask for the default output and the default input, 0 for a fixed number. With an
    // empty list none of them may fall back to something else.
    for (const int device : {-1, -2, 0}) {
        EXPECT_FALSE(BASS_WASAPI_Init(device, 0, 0, 0, 0.4f, 0.05f, nullptr, nullptr)) << device;
        EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_DEVICE) << device;
    }
}

// Whatever this machine has (usually neither a JACK server nor a sound card),
// listing both families prints nothing.
TEST_F(Families, PortAudioEnumerationIsQuiet)
{
    // No fake is installed here, so the listing goes to the real backend. The capture has to begin
    // before the first call, because that is when the audio libraries may print.
    dj::test::StderrCapture capture;
    ASSERT_TRUE(capture.ok());

    BASS_ASIO_DEVICEINFO asio{};
    DWORD jack = 0;
    // The devices themselves do not matter; the loop walks the list to its end so that every entry
    // is really asked for.
    while (BASS_ASIO_GetDeviceInfo(jack, &asio))
        ++jack;
    BASS_WASAPI_DEVICEINFO wasapi{};
    DWORD alsa = 0;
    while (BASS_WASAPI_GetDeviceInfo(alsa, &wasapi))
        ++alsa;

    const long printed = capture.finish();
    EXPECT_EQ(printed, 0);
}

TEST_F(Families, DeviceInfoCarriesIdentityAndFormat)
{
    // A loopback device is a capture device with one more mark, so it is built as an input and
    // must report both flags.
    DeviceDescription loopback = alsaDevice("Loopback,0", true);
    loopback.loopback = true;
    // One identifier is used for an output and an input, which must get separate numbers.
    installFake({jackServer(2, 2)}, {alsaDevice("info,0", false, true), alsaDevice("info,0", true), loopback});
    BASS_ASIO_DEVICEINFO asio{};
    ASSERT_TRUE(BASS_ASIO_GetDeviceInfo(0, &asio));
    EXPECT_STREQ(asio.name, "system");
    EXPECT_STREQ(asio.driver, "system");

    const int output = wasapiNumber("info,0", false);
    const int input = wasapiNumber("info,0", true);
    ASSERT_GE(output, 0);
    ASSERT_GE(input, 0);
    BASS_WASAPI_DEVICEINFO info{};
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(DWORD(output), &info));
    EXPECT_STREQ(info.name, "Card info,0");
    // The flags are compared as a whole, so this also shows that the input and loopback bits are
    // absent.
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT));
    EXPECT_EQ(info.mixfreq, 44100u);
    EXPECT_EQ(info.mixchans, 2u);
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(DWORD(input), &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT));
    // A device that was not found gives -1, which as a DWORD is a huge number; the lookup then
    // fails and the assertion stops the test.
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(DWORD(wasapiNumber("Loopback,0", true)), &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK));
}

// Each family remembers a current device and a last error per thread, and calls without a device
// number act on the current one.
TEST_F(Families, InitTwiceAndCurrentDevicePerThread)
{
    installFake({jackServer(2, 0)}, {alsaDevice("twice,0", false), alsaDevice("twice,1", false)});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    EXPECT_FALSE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_EQ(BASS_ASIO_GetDevice(), 0u);

    const int first = wasapiNumber("twice,0", false);
    const int second = wasapiNumber("twice,1", false);
    ASSERT_TRUE(BASS_WASAPI_Init(first, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr));
    EXPECT_FALSE(BASS_WASAPI_Init(first, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr));
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_WASAPI_Init(second, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr));
    // A successful Init makes its device current, so the second one has replaced the first without
    // the first being freed.
    EXPECT_EQ(BASS_WASAPI_GetDevice(), DWORD(second));

    // Another thread has no current device until it picks one; its errors
    // are its own.
    std::thread other([&] {
        EXPECT_EQ(BASS_ASIO_GetDevice(), DWORD(-1));
        EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_INIT);
        EXPECT_EQ(BASS_WASAPI_GetDevice(), DWORD(-1));
        // The device was initialised by the main thread; selecting it is enough to use it from
        // this one.
        EXPECT_TRUE(BASS_WASAPI_SetDevice(DWORD(first)));
        EXPECT_EQ(BASS_WASAPI_GetDevice(), DWORD(first));
    });
    other.join();
    // The last ASIO call of this thread was a successful GetDevice, so the code is still BASS_OK
    // although the other thread got BASS_ERROR_INIT meanwhile.
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(BASS_WASAPI_GetDevice(), DWORD(second));
}

TEST_F(Families, AsioOutputProcFillsJoinedChannelsWithGain)
{
    FakeDeviceBackend &backend = installFake({jackServer(2, 0)}, {});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    BASS_ASIO_INFO info{};
    ASSERT_TRUE(BASS_ASIO_GetInfo(&info));
    EXPECT_EQ(info.outputs, 2u);
    EXPECT_EQ(info.inputs, 0u);
    EXPECT_EQ(BASS_ASIO_GetRate(), 48000.0);
    // The rate belongs to the running server, so the one rate in use passes and 44100 is refused
    // rather than converted.
    EXPECT_TRUE(BASS_ASIO_CheckRate(48000));
    EXPECT_FALSE(BASS_ASIO_CheckRate(44100));
    EXPECT_FALSE(BASS_ASIO_ChannelSetFormat(FALSE, 0, 16));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_FORMAT);

    Calls &calls = procedureData<Calls>();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, asioOutput, &calls));
    // Joining lets channel 0's procedure serve channel 1 as well: one call receives an interleaved
    // stereo block, which is why the length below counts two floats per frame.
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(FALSE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT));
    ASSERT_TRUE(BASS_ASIO_ChannelSetRate(FALSE, 0, 48000));
    // Channel -1 is the master volume, applied on top of what the procedures deliver.
    ASSERT_TRUE(BASS_ASIO_ChannelSetVolume(FALSE, -1, 0.5f));
    EXPECT_EQ(BASS_ASIO_ChannelGetVolume(FALSE, -1), 0.5f);
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    EXPECT_TRUE(BASS_ASIO_IsStarted());
    // The set of enabled channels is fixed while the device runs; changing it needs a stop first.
    EXPECT_FALSE(BASS_ASIO_ChannelEnable(FALSE, 1, asioOutput, &calls));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_START);

    // The procedure writes 0.5 and the master volume halves it, so a fully processed block holds
    // 0.25.
    ASSERT_TRUE(dj::test::waitFor([&] { return rendered(backend, 0.25f); }));
    EXPECT_EQ(calls.lastChannel.load(), 0u);
    EXPECT_EQ(calls.lastLength.load(), DWORD(FakeDeviceBackend::kBlockFrames * 2 * sizeof(float)));
    // Unlike the channel layout, the volume may change while running and takes effect in a later
    // block.
    ASSERT_TRUE(BASS_ASIO_ChannelSetVolume(FALSE, -1, 1.0f));
    ASSERT_TRUE(dj::test::waitFor([&] { return rendered(backend, 0.5f); }));

    ASSERT_TRUE(BASS_ASIO_Stop());
    EXPECT_FALSE(BASS_ASIO_IsStarted());
    // Taken right after the stop: a procedure still running beyond it would raise the count and
    // fail the comparison below.
    const int afterStop = calls.count.load();
    ASSERT_TRUE(BASS_ASIO_ChannelReset(FALSE, -1, BASS_ASIO_RESET_ENABLE | BASS_ASIO_RESET_JOIN));
    EXPECT_EQ(calls.count.load(), afterStop);
}

// A server with more ports than a device serves: frames keep the server's width.
TEST_F(Families, AsioOutputOfAWideServerKeepsItsFrames)
{
    constexpr int kPorts = 66;
    FakeDeviceBackend &backend = installFake({jackServer(kPorts, 0)}, {});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    Calls &calls = procedureData<Calls>();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, asioOutput, &calls));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    ASSERT_TRUE(dj::test::waitFor([&] { return calls.count.load() > 2; }));
    // Some calls have finished by now, so a rendered block exists; it is a copy, and the running
    // device cannot change it during the check.
    const std::vector<float> block = backend.lastRendered();
    ASSERT_EQ(block.size(), size_t(FakeDeviceBackend::kBlockFrames * kPorts));
    for (int frame = 0; frame < FakeDeviceBackend::kBlockFrames; ++frame) {
        // Sample positions are frame * 66 + port. One channel is enabled, so port 0 holds 0.5 and
        // the rest silence; with a narrower frame width the 0.5 would drift to other ports from
        // the second frame on.
        for (int port = 0; port < kPorts; ++port)
            ASSERT_EQ(block[size_t(frame * kPorts + port)], port == 0 ? 0.5f : 0.0f) << frame << " " << port;
    }
}

TEST_F(Families, AsioInputProcReceivesJoinedInput)
{
    installFake({jackServer(0, 2)}, {});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    Calls &calls = procedureData<Calls>();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(TRUE, 0, asioInput, &calls));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(TRUE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    ASSERT_TRUE(dj::test::waitFor([&] { return calls.count.load() >= 2; }));
    // Stopped before the check, so the last block stays in place while it is examined.
    ASSERT_TRUE(BASS_ASIO_Stop());

    std::lock_guard<std::mutex> lock(calls.mutex);
    ASSERT_EQ(calls.lastInput.size(), size_t(FakeDeviceBackend::kBlockFrames * 2));
    // The fake's frame n holds n in both channels.
    for (size_t i = 1; i < calls.lastInput.size() / 2; ++i) {
        EXPECT_EQ(calls.lastInput[2 * i], calls.lastInput[2 * i - 2] + 1.0f);
        EXPECT_EQ(calls.lastInput[2 * i + 1], calls.lastInput[2 * i]);
    }
}

// Inputs and outputs enabled together run on one thread: each period's input
// block reaches its procedure before the output procedure fills that period,
// so an output can play the input it just received.
struct Duplex
{
    std::atomic<std::thread::id> inputThread{};
    std::atomic<std::thread::id> outputThread{};
    // Starts at a value no input frame has, so an output that ran before the first input would
    // play -1.
    std::atomic<float> lastFrame{-1.0f}; // the last input frame received
    std::atomic<int> inputs{0};
    std::atomic<int> outputs{0};
    std::atomic<int> outOfOrder{0}; // output periods not preceded by an input block

    static DWORD proc(BOOL input, DWORD, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<Duplex *>(user);
        auto *samples = static_cast<float *>(buffer);
        const size_t count = length / sizeof(float);
        if (input) {
            self->inputThread.store(std::this_thread::get_id());
            // The last sample is the right channel of the last frame, and both channels carry the
            // frame number.
            self->lastFrame.store(samples[count - 1]);
            ++self->inputs;
            return 0;
        }
        self->outputThread.store(std::this_thread::get_id());
        // Relies on strict alternation. After one input the counts are 1 and 0, which is in order;
        // a second output without a new input finds 1 and 1 and is counted.
        if (self->outputs.load() >= self->inputs.load())
            ++self->outOfOrder;
        ++self->outputs;
        // Plays the last received frame number in the whole block, which lets the test tell from
        // the rendered output which input block preceded it.
        std::fill(samples, samples + count, self->lastFrame.load());
        return length;
    }
};

TEST_F(Families, AsioInputsAndOutputsShareOneThread)
{
    FakeDeviceBackend &backend = installFake({jackServer(2, 2)}, {});
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    // An initialised device without enabled channels has nothing to run, so starting it is refused
    // with an error of its own.
    EXPECT_FALSE(BASS_ASIO_Start(0, 1));
    EXPECT_EQ(BASS_ASIO_ErrorGetCode(), BASS_ERROR_NOCHAN);
    Duplex &duplex = procedureData<Duplex>();
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(TRUE, 0, &Duplex::proc, &duplex));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(TRUE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, &Duplex::proc, &duplex));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(FALSE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    ASSERT_TRUE(dj::test::waitFor([&] { return duplex.outputs.load() > 20; }));
    ASSERT_TRUE(BASS_ASIO_Stop());

    EXPECT_EQ(duplex.inputThread.load(), duplex.outputThread.load());
    EXPECT_EQ(duplex.outOfOrder.load(), 0);
    // Equal counts mean that the stop did not fall between the input and the output half of a
    // period.
    EXPECT_EQ(duplex.inputs.load(), duplex.outputs.load());
    // The last period played the last frame of the input block just before it.
    const std::vector<float> block = backend.lastRendered();
    ASSERT_FALSE(block.empty());
    // Input frames are numbered from 0 across blocks, so after n blocks the last one is n *
    // kBlockFrames - 1; after 21 blocks it is 21 * kBlockFrames - 1.
    EXPECT_EQ(block.front(), float(duplex.inputs.load() * FakeDeviceBackend::kBlockFrames - 1));
}

TEST_F(Families, WasapiOutputProcAndPushModeReachTheDevice)
{
    FakeDeviceBackend &backend = installFake({}, {alsaDevice("out,0", false), alsaDevice("push,0", false)});
    Calls &calls = procedureData<Calls>();
    const int pulled = wasapiNumber("out,0", false);
    ASSERT_TRUE(BASS_WASAPI_Init(pulled, 44100, 2, BASS_WASAPI_EVENT | BASS_WASAPI_AUTOFORMAT, 0, 0.05f,
                                 wasapiOutput, &calls));
    ASSERT_TRUE(BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_LINEAR, 0.5f));
    EXPECT_EQ(BASS_WASAPI_GetVolume(BASS_WASAPI_CURVE_LINEAR), 0.5f);
    // A value above 1 is rejected and leaves the volume at 0.5, which the rendered 0.25 below
    // confirms.
    EXPECT_FALSE(BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_LINEAR, 1.5f));
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_FALSE(BASS_WASAPI_IsStarted());
    ASSERT_TRUE(BASS_WASAPI_Start());
    EXPECT_TRUE(BASS_WASAPI_IsStarted());
    ASSERT_TRUE(dj::test::waitFor([&] { return rendered(backend, 0.25f); }));
    ASSERT_TRUE(BASS_WASAPI_Stop(TRUE));
    EXPECT_FALSE(BASS_WASAPI_IsStarted());
    ASSERT_TRUE(BASS_WASAPI_Free());

    // With no procedure the device is fed by BASS_WASAPI_PutData instead. This Init also makes it
    // the current device for the calls that follow.
    ASSERT_TRUE(BASS_WASAPI_Init(wasapiNumber("push,0", false), 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f,
                                 nullptr, nullptr));
    const std::vector<float> samples(4096, 0.75f);
    // Queued before the start, so the first blocks already carry data. The 4096 floats are 2048
    // stereo frames, and the call must accept all 16384 bytes.
    EXPECT_EQ(BASS_WASAPI_PutData(const_cast<float *>(samples.data()), DWORD(samples.size() * sizeof(float))),
              DWORD(samples.size() * sizeof(float)));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(dj::test::waitFor([&] { return rendered(backend, 0.75f); }));
    // Once the queue runs dry the device plays silence.
    ASSERT_TRUE(dj::test::waitFor([&] { return rendered(backend, 0.0f); }));
}

TEST_F(Families, WasapiInputProcReceivesInputUntilItStops)
{
    installFake({}, {alsaDevice("in,0", true)});
    const int input = wasapiNumber("in,0", true);
    Calls &calls = procedureData<Calls>();
    ASSERT_TRUE(BASS_WASAPI_Init(input, 0, 0, 0, 1.0f, 0.1f, wasapiInput, &calls));
    ASSERT_TRUE(BASS_WASAPI_Start());
    // Nothing here calls Stop: the procedure's 0 ends the device, and IsStarted has to follow.
    ASSERT_TRUE(dj::test::waitFor([] { return !BASS_WASAPI_IsStarted(); }));
    // Exactly three: after the 0 no further block may be delivered.
    EXPECT_EQ(calls.count.load(), 3);
    std::lock_guard<std::mutex> lock(calls.mutex);
    ASSERT_EQ(calls.lastInput.size(), size_t(FakeDeviceBackend::kBlockFrames * 2));
    // The third block starts after two full ones, so its first frame has the number 2 *
    // kBlockFrames.
    EXPECT_EQ(calls.lastInput[0], float(2 * FakeDeviceBackend::kBlockFrames));
}

// An input without a procedure keeps what it captures for BASS_WASAPI_GetData,
// in whole frames, with its volume applied.
TEST_F(Families, WasapiInputInPushModeIsReadWithGetData)
{
    installFake({}, {alsaDevice("in,0", true), alsaDevice("out,0", false)});
    const int input = wasapiNumber("in,0", true);
    // The user pointer is null although the procedure writes through it, so this output must not
    // be started; it serves for checks that need no running device.
    ASSERT_TRUE(BASS_WASAPI_Init(wasapiNumber("out,0", false), 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f,
                                 wasapiOutput, nullptr));
    float sample = 0.0f;
    // Captured data can be fetched from an input without a procedure, not from an output.
    EXPECT_EQ(BASS_WASAPI_GetData(&sample, sizeof(sample)), DWORD(-1));
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    // Shared mode runs at the mix rate, whatever AUTOFORMAT was asked.
    BASS_WASAPI_INFO info{};
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.initflags, DWORD(BASS_WASAPI_AUTOFORMAT));
    ASSERT_TRUE(BASS_WASAPI_Free());
    // Without AUTOFORMAT a rate other than the mix rate of 44100 is an error. With it, as next,
    // Init succeeds but the device still runs at 44100; exclusive mode gets the requested 48000.
    EXPECT_FALSE(BASS_WASAPI_Init(wasapiNumber("out,0", false), 48000, 0, 0, 0.4f, 0.05f, wasapiOutput, nullptr));
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_FORMAT);
    ASSERT_TRUE(BASS_WASAPI_Init(wasapiNumber("out,0", false), 48000, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f,
                                 wasapiOutput, nullptr));
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    ASSERT_TRUE(BASS_WASAPI_Free());
    ASSERT_TRUE(BASS_WASAPI_Init(wasapiNumber("out,0", false), 48000, 0, BASS_WASAPI_EXCLUSIVE, 0.4f, 0.05f,
                                 wasapiOutput, nullptr));
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
    EXPECT_EQ(info.freq, 48000u);

    // The output above stays initialised, but this Init makes the input current, so the remaining
    // calls concern the input.
    ASSERT_TRUE(BASS_WASAPI_Init(input, 0, 0, 0, 1.0f, 0.1f, nullptr, nullptr));
    ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.format, DWORD(BASS_WASAPI_FORMAT_FLOAT));
    // Init asked for a 1.0 second buffer, which is 44100 * 2 * 4 = 352800 bytes; more is allowed,
    // less is not.
    EXPECT_GE(info.buflen, 44100u * 2 * sizeof(float)); // one second
    EXPECT_EQ(info.initflags, 0u);
    EXPECT_EQ(BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE), 0u);

    ASSERT_TRUE(BASS_WASAPI_SetVolume(BASS_WASAPI_CURVE_LINEAR, 0.5f));
    ASSERT_TRUE(BASS_WASAPI_Start());
    const DWORD wanted = DWORD(3 * FakeDeviceBackend::kBlockFrames * 2 * sizeof(float));
    // Passing no buffer with BASS_DATA_AVAILABLE asks for the amount waiting and takes nothing, so
    // polling leaves the captured data in place.
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE) >= wanted; }));
    // One float more than three stereo blocks, so the request ends in the middle of a frame.
    std::vector<float> data(3 * FakeDeviceBackend::kBlockFrames * 2 + 1);
    // An odd number of floats is cut to whole frames.
    EXPECT_EQ(BASS_WASAPI_GetData(data.data(), DWORD(data.size() * sizeof(float))), wanted);
    // The fake's frame n holds n in both channels.
    for (int frame = 0; frame < 3 * FakeDeviceBackend::kBlockFrames; ++frame) {
        // Nothing has been fetched before, so the data begins at captured frame 0. With the volume
        // of 0.5, frame 3 must read exactly 1.5 in both channels.
        ASSERT_EQ(data[size_t(frame) * 2], 0.5f * float(frame)) << frame;
        ASSERT_EQ(data[size_t(frame) * 2 + 1], 0.5f * float(frame)) << frame;
    }
    ASSERT_TRUE(BASS_WASAPI_Stop(TRUE));
    // Stopping with TRUE also discards what was captured but not yet fetched.
    EXPECT_EQ(BASS_WASAPI_GetData(nullptr, BASS_DATA_AVAILABLE), 0u);
}

TEST_F(Families, WatchReportsDevicesThatGoAndComeBack)
{
    FakeDeviceBackend &backend = installFake({}, {alsaDevice("usb,0", false), alsaDevice("hda,0", false)});
    // The number is looked up while the device is present; the rest of the test relies on it
    // staying attached to that device.
    const int usb = wasapiNumber("usb,0", false);
    ASSERT_GE(usb, 0);
    Notifications &notifications = procedureData<Notifications>();
    ASSERT_TRUE(BASS_WASAPI_SetNotify(wasapiNotify, &notifications));

    backend.setFamilyDevices(DeviceFamily::Alsa, {alsaDevice("hda,0", false)});
    ASSERT_TRUE(dj::test::waitFor([&] { return notifications.has(BASS_WASAPI_NOTIFY_DISABLED, DWORD(usb)); }));
    BASS_WASAPI_DEVICEINFO info{};
    // A device that has gone keeps its entry, so its number is not reused, but it reports itself
    // unplugged and no longer enabled.
    ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(DWORD(usb), &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_UNPLUGGED));
    EXPECT_FALSE(BASS_WASAPI_Init(usb, 0, 0, BASS_WASAPI_AUTOFORMAT, 0.4f, 0.05f, nullptr, nullptr));
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_DEVICE);

    // The device returns in second place instead of first; it must be recognised by its
    // identifier, not by its position in the list.
    backend.setFamilyDevices(DeviceFamily::Alsa, {alsaDevice("hda,0", false), alsaDevice("usb,0", false)});
    ASSERT_TRUE(dj::test::waitFor([&] { return notifications.has(BASS_WASAPI_NOTIFY_ENABLED, DWORD(usb)); }));
    EXPECT_EQ(wasapiNumber("usb,0", false), usb);
}

// Runs one device of each family, makes the backend fail both and checks that each reports it in
// its own way and ends up stopped.
TEST_F(Families, FailingDevicesStopAndReport)
{
    FakeDeviceBackend &backend = installFake({jackServer(2, 0)}, {alsaDevice("fail,0", false)});
    Calls &asioCalls = procedureData<Calls>();
    Notifications &asioNotifications = procedureData<Notifications>();
    ASSERT_TRUE(BASS_ASIO_Init(0, BASS_ASIO_THREAD));
    ASSERT_TRUE(BASS_ASIO_SetNotify(asioNotify, &asioNotifications));
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, asioOutput, &asioCalls));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));

    Calls &wasapiCalls = procedureData<Calls>();
    Notifications &wasapiNotifications = procedureData<Notifications>();
    const int device = wasapiNumber("fail,0", false);
    ASSERT_TRUE(BASS_WASAPI_Init(device, 0, 0, BASS_WASAPI_AUTOFORMAT, 0, 0.05f, wasapiOutput, &wasapiCalls));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(BASS_WASAPI_SetNotify(wasapiNotify, &wasapiNotifications));
    // Both procedures must have been called before the failure, so that it hits devices that are
    // really running.
    ASSERT_TRUE(dj::test::waitFor([&] { return wasapiCalls.count.load() > 0 && asioCalls.count.load() > 0; }));

    backend.failAll();
    // WASAPI names the failed device in its notification, while ASIO asks for a reset without
    // naming one.
    ASSERT_TRUE(dj::test::waitFor([&] { return wasapiNotifications.has(BASS_WASAPI_NOTIFY_FAIL, DWORD(device)); }));
    ASSERT_TRUE(dj::test::waitFor([&] { return asioNotifications.has(BASS_ASIO_NOTIFY_RESET, 0); }));
    EXPECT_FALSE(BASS_WASAPI_IsStarted());
    EXPECT_FALSE(BASS_ASIO_IsStarted());
    // The failure is lasting: the device stays initialised but cannot simply be started again.
    EXPECT_FALSE(BASS_WASAPI_Start());
    EXPECT_EQ(BASS_WASAPI_ErrorGetCode(), BASS_ERROR_DEVICE);
    // Stopping a device that has already failed still succeeds, so clean-up code can stop it
    // without asking first whether it is running.
    EXPECT_TRUE(BASS_WASAPI_Stop(TRUE));
    EXPECT_TRUE(BASS_ASIO_Stop());
}

} // namespace
