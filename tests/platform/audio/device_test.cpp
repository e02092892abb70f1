// Devices: enumeration, per-thread current device, configuration, playing on
// the no-sound device's clock and on a (fake) sound card that vanishes, and
// recording from a fake input.

#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/kernels/sample_kernels.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/fake_devices.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/thread_wakes.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using dj::audiolayer::DeviceDescription;
using dj::audiolayer::FakeDeviceBackend;
using dj::test::installFakeDevices;
using dj::test::ProcSource;
using dj::test::peakAfter;
using dj::test::toneFrequency;

namespace {

// Default rate and latency are the same for every device made here. Tests read them back: 48000 as
// `freq` of a device opened at its default rate, 0.01 s as a `minbuf` of 10 ms.
DeviceDescription fakeDevice(const char *name, const char *identifier, bool isDefault, int channels)
{
    DeviceDescription device;
    device.name = name;
    // Two strings in one: "ALSA", a NUL, then the identifier. Starting from a std::string matters,
    // since adding a char to a plain literal would only move a pointer. With "PCH,0" the result is
    // 4 + 1 + 5 = 10 characters long, and a C reader sees just "ALSA" until it steps over the NUL.
    device.driver = std::string("ALSA") + '\0' + identifier;
    device.isDefault = isDefault;
    device.channels = channels;
    device.defaultRate = 48000;
    device.lowLatency = 0.01;
    return device;
}

// Each test starts with the no-sound device initialised and may open fake devices as it likes.
// TearDown closes what was left open, so a test that returns early from a failed ASSERT does not
// leak its devices into the next one.
class Devices : public ::testing::Test
{
protected:
    void SetUp() override { dj::test::initNoSound(); }

    void TearDown() override
    {
        // Selecting a device succeeds only when it is initialised, so the call is both the check
        // and the selection BASS_Free needs, which works on the thread's current device. The count
        // starts at 1 to leave the no-sound device running.
        for (DWORD device = 1; device <= 4; ++device) {
            if (BASS_SetDevice(device))
                BASS_Free();
        }
        // Recording devices count from 0, with no no-sound entry in front, so this loop must
        // include 0.
        for (DWORD device = 0; device <= 4; ++device) {
            if (BASS_RecordSetDevice(device))
                BASS_RecordFree();
        }
        // This comes after both loops because the devices they close were opened through the
        // backend being replaced.
        dj::audiolayer::setDeviceBackendForTests(nullptr);
        // The loops and the test may have left another device current on this thread. Going back
        // to 0 gives the next test, which runs on the same thread, the no-sound device.
        BASS_SetDevice(0);
    }
};

TEST_F(Devices, ZeroDevicesListOnlyTheNoSoundDevice)
{
    installFakeDevices({}, {});
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
    EXPECT_FALSE(info.flags & BASS_DEVICE_DEFAULT);

    EXPECT_FALSE(BASS_GetDeviceInfo(1, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // An explicit number past the end and -1, the default device, fail alike. The no-sound device
    // is not taken as a default when there is no card.
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    // The recording list has no built-in entry, so with no inputs even number 0 is past its end.
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_RecordInit(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_RecordSetDevice(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

// Whatever this machine has, listing PortAudio's devices prints nothing.
TEST_F(Devices, PortAudioEnumerationIsQuiet)
{
    // The capture has to be in place before the first call that touches the device list. Results
    // are kept in locals and checked after `finish`, so the test's own checks stay out of the
    // captured stretch.
    dj::test::StderrCapture capture;
    ASSERT_TRUE(capture.ok());

    BASS_DEVICEINFO info{};
    DWORD outputs = 0;
    while (BASS_GetDeviceInfo(outputs, &info))
        ++outputs;
    DWORD inputs = 0;
    while (BASS_RecordGetDeviceInfo(inputs, &info))
        ++inputs;
    // The loop stopped at the first number that was refused, so `outputs` is one past the last
    // device. With two cards it would be 3: numbers 0, 1 and 2 exist.
    const BOOL pastTheEnd = BASS_Init(int(outputs), 44100, 0, nullptr, nullptr);
    // Read at once, since a later BASS call on this thread would replace the code.
    const int error = BASS_ErrorGetCode();

    const long printed = capture.finish();
    // The no-sound device is listed on any machine, hence at least one output; inputs may well be
    // zero.
    EXPECT_GE(outputs, 1u);
    EXPECT_FALSE(pastTheEnd);
    EXPECT_EQ(error, BASS_ERROR_DEVICE);
    EXPECT_EQ(printed, 0);
}

TEST_F(Devices, OutputDevicesOpenOncePerThreadCurrent)
{
    // A card's number is its place in this list plus one, as 0 is the no-sound device: card A is
    // 1, card B is 2.
    installFakeDevices({fakeDevice("Card A", "PCH,0", false, 2), fakeDevice("Card B", "USB,0", true, 4)}, {});
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_STREQ(info.name, "Card B");
    EXPECT_STREQ(info.driver, "ALSA");
    // The step over the first string and its NUL reaches the identifier that `fakeDevice` put
    // behind it.
    EXPECT_STREQ(info.driver + std::strlen(info.driver) + 1, "USB,0");
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT));
    EXPECT_FALSE(BASS_GetDeviceInfo(3, &info));

    // A device that is listed but not initialised gives BASS_ERROR_INIT. One that is not listed at
    // all gives BASS_ERROR_DEVICE, as number 5 does at the end.
    EXPECT_FALSE(BASS_SetDevice(1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_Init(-1, 0, BASS_DEVICE_LATENCY, nullptr, nullptr)); // the default: card B
    // A successful BASS_Init also makes the device current for the calling thread, here 2 although
    // -1 was passed.
    EXPECT_EQ(BASS_GetDevice(), 2u);
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);

    BASS_INFO output{};
    ASSERT_TRUE(BASS_GetInfo(&output));
    EXPECT_EQ(output.speakers, 4u);
    // A rate of 0 was asked, so the card runs at its default rate. Card A, opened with 44100,
    // reports 44100 further down despite the same default.
    EXPECT_EQ(output.freq, 48000u);
    EXPECT_EQ(output.minbuf, 10u);

    // A plain variable is enough: the join puts the thread's write before the read below.
    DWORD otherThreadDevice = 0;
    std::thread([&] {
        BASS_SetDevice(1);
        otherThreadDevice = BASS_GetDevice();
    }).join();
    EXPECT_EQ(otherThreadDevice, 1u);
    // The other thread's choice of card A has not moved this thread off card B.
    EXPECT_EQ(BASS_GetDevice(), 2u);
    ASSERT_TRUE(BASS_SetDevice(1));
    ASSERT_TRUE(BASS_GetInfo(&output));
    EXPECT_EQ(output.speakers, 2u);
    EXPECT_EQ(output.freq, 44100u);

    // Volume is a float, so failure shows as -1 and not as FALSE; the error code tells why.
    EXPECT_EQ(BASS_GetVolume(), -1.0f);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_SetVolume(0.5f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    // The current device is card A since the BASS_SetDevice above, so this closes card A alone.
    // Card B stays open until TearDown.
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_SetDevice(1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_SetDevice(5));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

TEST_F(Devices, Configuration)
{
    // The rows run in order and build on each other. The refused update period of 0 must read back
    // as 10, the value the row before it set.
    struct Case
    {
        DWORD option;
        DWORD value;
        bool accepted;
        // What BASS_GetConfig must give afterwards, which differs from `value` when the setting
        // was refused or adjusted: a buffer of 1 is accepted but reads back as 10.
        DWORD readBack;
        int error;
    };
    const Case cases[] = {
        {BASS_CONFIG_UPDATEPERIOD, 10, true, 10, BASS_OK},
        {BASS_CONFIG_UPDATEPERIOD, 0, false, 10, BASS_ERROR_ILLPARAM},
        {BASS_CONFIG_UPDATEPERIOD, 5, true, 5, BASS_OK},
        {BASS_CONFIG_BUFFER, 45, true, 45, BASS_OK},
        {BASS_CONFIG_BUFFER, 1, true, 10, BASS_OK},
        {BASS_CONFIG_BUFFER, 500, true, 500, BASS_OK},
        // Device names are UTF-8 (the families' names too), whatever is asked.
        {BASS_CONFIG_UNICODE, 0, false, 1, BASS_ERROR_NOTAVAIL},
        {BASS_CONFIG_UNICODE, 1, true, 1, BASS_OK},
    };
    // Checked before the loop touches the option, so this is its value without any setting.
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UNICODE), 1u);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " value " << c.value);
        EXPECT_EQ(bool(BASS_SetConfig(c.option, c.value)), c.accepted);
        // Checked before BASS_GetConfig, which may set a code of its own. Accepted rows expect
        // BASS_OK, so success also has to clear the error of the refused row before.
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        EXPECT_EQ(BASS_GetConfig(c.option), c.readBack);
    }
    EXPECT_FALSE(BASS_SetConfig(999, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // The failure value is all bits set, as 0 could be a real setting; the error code settles it.
    EXPECT_EQ(BASS_GetConfig(999), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// Records when each STREAMPROC call happened and how many frames the stream
// had produced once it returned.
struct TimedSource
{
    // Makes the samples and counts the frames; `proc` only wraps it with the bookkeeping.
    ProcSource source;
    std::mutex mutex;
    // Each pair holds the time a call began and the total of frames produced when it ended. The
    // calls come from the device's clock thread while the test reads them, so both sides take
    // `mutex`.
    std::vector<std::pair<std::chrono::steady_clock::time_point, long long>> calls;

    static DWORD proc(HSTREAM handle, void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<TimedSource *>(user);
        // Taken before the samples are made, so the time spent making them does not shift the
        // tick's time.
        const auto now = std::chrono::steady_clock::now();
        const DWORD written = ProcSource::proc(handle, buffer, length, &self->source);
        // Locked only for the append: the source runs outside the lock, so a test reading `calls`
        // does not hold up the sample making.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.emplace_back(now, self->source.produced.load());
        return written;
    }
};

TEST_F(Devices, NoSoundDevicePlaysInRealTime)
{
    // The stream keeps a pointer to this object, so the stream must be freed before it goes out of
    // scope.
    TimedSource timed;
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &TimedSource::proc, &timed);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
    // Profiles and the idle measurement tell the clock by its name.
    EXPECT_EQ(dj::test::threadsNamed("no-sound clock").size(), 1u);

    // Each clock tick pulls what it owes since playing started, so the frames
    // produced by two ticks differ by the rate times the time between them,
    // however late a tick runs.
    ASSERT_TRUE(dj::test::waitFor([&] {
        std::lock_guard<std::mutex> lock(timed.mutex);
        // The measurement starts at the second call, leaving the first pull out of the rate. More
        // than two calls are needed so that `calls[1]` and the last one are different entries.
        return timed.calls.size() > 2 && timed.calls.back().first - timed.calls[1].first > std::chrono::seconds(1);
    }));
    ASSERT_TRUE(BASS_ChannelPause(stream));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PAUSED));
    {
        std::lock_guard<std::mutex> lock(timed.mutex);
        const auto &first = timed.calls[1];
        const auto &last = timed.calls.back();
        const double seconds = std::chrono::duration<double>(last.first - first.first).count();
        // Frames between the two ticks over the time between them: 50715 frames in 1.15 s give
        // 44100. The tolerance of 441 is one percent.
        const double rate = double(last.second - first.second) / seconds;
        EXPECT_NEAR(rate, 44100.0, 441.0);
    }
    // Taken after the pause, so an equal count after the stop shows that neither the paused stream
    // nor the stop pulled more.
    const long long paused = timed.source.produced.load();
    ASSERT_TRUE(BASS_ChannelStop(stream));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(timed.source.produced.load(), paused);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

TEST_F(Devices, PlayRules)
{
    ProcSource source;
    // The source ends after 2000 frames, about 45 ms at 44.1 kHz, so the played stream reaches its
    // end by itself.
    source.limit = 2000;
    const HSTREAM decoding = source.create();
    // A decoding stream is pulled by its owner and has no device to play on. Being refused, it
    // takes nothing from the source it shares with `played`, which keeps the counts below exact.
    EXPECT_FALSE(BASS_ChannelPlay(decoding, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    EXPECT_FALSE(BASS_ChannelPlay(12345, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    // A played stream that ends stops; a restart plays it from the start.
    const HSTREAM played = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_TRUE(BASS_ChannelPlay(played, FALSE));
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(played) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(source.produced.load(), 2000);
    // With the counter back at 0, the next check counts the second pass alone: 2000 again, not
    // 4000.
    source.produced = 0;
    ASSERT_TRUE(BASS_ChannelPlay(played, TRUE));
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(played) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(source.produced.load(), 2000);

    // An empty push stream stalls.
    const HSTREAM push = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(push, FALSE));
    // Stalled and not stopped: a push stream without data has not ended, as more can still be
    // pushed.
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(push) == BASS_ACTIVE_STALLED; }));
    EXPECT_TRUE(BASS_StreamFree(push));
    EXPECT_TRUE(BASS_StreamFree(played));
    EXPECT_TRUE(BASS_StreamFree(decoding));
}

TEST_F(Devices, VanishingDeviceStopsItsStreams)
{
    FakeDeviceBackend &backend = installFakeDevices({fakeDevice("Card A", "PCH,0", true, 2)}, {});
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    ProcSource source;
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_NE(stream, 0u);
    BASS_SetDevice(0); // the stream stays on the device it was created on
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // 10000 frames are about 0.23 s of sound, enough to show that the card is pulling the stream
    // before it is made to fail.
    ASSERT_TRUE(dj::test::waitFor([&] { return source.produced.load() > 10000; }));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));

    backend.failAll();
    // The failure reaches the stream on the device's side, not within `failAll`, so the state is
    // waited for.
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED; }));
    // The handle outlives the card's failure; playing fails with BASS_ERROR_START, not with a
    // handle error.
    EXPECT_FALSE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
    // The no-sound device is current, so without this BASS_Free would close that one and leave the
    // failed card open.
    ASSERT_TRUE(BASS_SetDevice(1));
    EXPECT_TRUE(BASS_Free());
    // A stopped stream and a freed handle both read as stopped. Only the error code tells them
    // apart.
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE); // freed with its device
}

// A change of a playing stream's volume is spread over the device's next
// block: the sound never jumps by more than one ramp step.
TEST_F(Devices, StreamVolumeChangeIsRampedNotStepped)
{
    FakeDeviceBackend &backend = installFakeDevices({fakeDevice("Card A", "PCH,0", true, 2)}, {});
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    ProcSource source;
    // With constant samples, a difference between neighbouring frames can come only from the gain.
    source.kind = ProcSource::Kind::Constant; // 0.1 left, 0.2 right
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // The volume may change only after some sound was rendered at full volume, or there would be
    // no ramp to look at.
    ASSERT_TRUE(dj::test::waitFor([&] { return !backend.firstSound().empty(); }));

    ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0.0f));
    ASSERT_TRUE(dj::test::waitFor([&] {
        const std::vector<float> block = backend.lastRendered();
        // The check for empty comes first because `all_of` holds for an empty block and would end
        // the wait too early.
        return !block.empty() && std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
    }));
    const std::vector<float> sound = backend.firstSound();
    ASSERT_FALSE(sound.empty());
    // The kept sound must end in silence, or the ramp lies partly outside it and the step check
    // below would pass without having seen the change.
    ASSERT_EQ(sound.back(), 0.0f) << "the change came after the first sound was kept";
    // Samples are interleaved, so index 1 is the right channel of the first frame.
    EXPECT_EQ(sound[1], 0.2f) << "the first block plays at the volume, without a fade-in";
    // The right channel falls furthest, from 0.2 to 0, so it has the largest steps. The ramp lasts
    // as long as the shorter of the block and the kernel's ramp: over 400 frames a step would be
    // 0.0005. The factor 1.001 below allows for float rounding.
    const float rampStep = 0.2f / float(std::min(FakeDeviceBackend::kBlockFrames, dj::kernels::kGainRampFrames));
    EXPECT_LE(dj::test::largestFrameStep(sound, 2), rampStep * 1.001f);
    EXPECT_TRUE(BASS_StreamFree(stream));
}

// A 44.1 kHz stream on a 48 kHz device is resampled: its 1 kHz sine comes
// out at 1 kHz, and the stream is pulled at its own rate.
TEST_F(Devices, StreamAtAnotherRateIsResampledToTheDevice)
{
    FakeDeviceBackend &backend = installFakeDevices({fakeDevice("Card A", "PCH,0", true, 2)}, {});
    ASSERT_TRUE(BASS_Init(1, 48000, 0, nullptr, nullptr));
    ProcSource source; // 1 kHz at 44.1 kHz
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // The tone is measured over the whole kept sound, two samples to a frame, so wait until it is
    // full.
    ASSERT_TRUE(dj::test::waitFor(
        [&] { return backend.firstSound().size() == size_t(FakeDeviceBackend::kSoundFrames) * 2; }));
    // The device goes on pulling while this is read, so the count may run ahead of the kept sound.
    // That is why only a lower bound is checked.
    const long long produced = source.produced.load();

    const std::vector<float> sound = backend.firstSound();
    const int skip = 256; // the resampler's run-in
    EXPECT_NEAR(toneFrequency(sound, 2, 48000, skip), 1000.0, 2.0);
    EXPECT_NEAR(peakAfter(sound, 2, skip), source.amplitude, 0.01f);

    // The stream is owed 44100 frames for every 48000 the device renders.
    EXPECT_GE(produced, (FakeDeviceBackend::kSoundFrames - 64) * 44100LL / 48000);

    // A restart goes on at the device's rate from the stream's start.
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_StreamFree(stream)); // before its source goes
}

// A card that cannot run at the program's rate opens at its own, tells it,
// and plays a stream of the program's rate through the resampler.
TEST_F(Devices, CardWithoutTheAskedRateRunsAtItsOwn)
{
    FakeDeviceBackend &backend = installFakeDevices({fakeDevice("Card A", "PCH,0", true, 2)}, {});
    // Must come before BASS_Init, which opens the card and meets the refusal of 44100.
    backend.setOutputsAtDefaultRateOnly(true);
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    BASS_INFO info{};
    ASSERT_TRUE(BASS_GetInfo(&info));
    // The call succeeds although the rate differs from the one asked, so a caller has to read the
    // real rate here.
    EXPECT_EQ(info.freq, 48000u);

    ProcSource source;
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(dj::test::waitFor([&] { return source.produced.load() > 10000; }));
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
    BASS_StreamFree(stream);
}

// Devices keep their numbers while unplugged (listed without ENABLED) and
// when they come back, also at another place in the backend's list.
TEST_F(Devices, UnpluggedDevicesKeepTheirNumbers)
{
    // The output and the microphone carry the same identifier, as parts of one USB device. They
    // are numbered in separate lists, so the output is 2 and the microphone is recording device 0.
    FakeDeviceBackend &backend = installFakeDevices(
        {fakeDevice("Card A", "PCH,0", true, 2), fakeDevice("USB Audio", "Device,0,vid_0d8c&pid_0014", false, 2)},
        {fakeDevice("USB Mic", "Device,0,vid_0d8c&pid_0014", true, 1)});
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_STREQ(info.name, "USB Audio");
    // Must stop the test on null, since the next line takes its length.
    ASSERT_NE(info.driver, nullptr);
    EXPECT_STREQ(info.driver + std::strlen(info.driver) + 1, "Device,0,vid_0d8c&pid_0014");
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT));

    backend.setOutputs({fakeDevice("Card A", "PCH,0", true, 2)});
    backend.setInputs({});
    // Nothing is reinitialised between the change and this call; asking for a device's details is
    // enough to notice the new list.
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_STREQ(info.name, "USB Audio");
    // No flag is left at all: the entry keeps its name and number but is neither enabled nor
    // default.
    EXPECT_EQ(info.flags, 0u);
    EXPECT_FALSE(BASS_Init(2, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(info.flags, 0u);
    // The only input is unplugged, so its remembered entry does not serve as the default either.
    EXPECT_FALSE(BASS_RecordInit(-1));
    EXPECT_FALSE(BASS_GetDeviceInfo(3, &info));

    // Back, listed first this time, and a new card after it.
    backend.setOutputs({fakeDevice("USB Audio", "Device,0,vid_0d8c&pid_0014", false, 2),
                        fakeDevice("Card A", "PCH,0", true, 2), fakeDevice("HDMI", "NVidia,3", false, 2)});
    // By place in the new list the USB card would now be 1. It is recognised as the earlier device
    // and stays 2, while the card not seen before gets the next free number, 3.
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED));
    ASSERT_TRUE(BASS_GetDeviceInfo(3, &info));
    EXPECT_STREQ(info.name, "HDMI");
    ASSERT_TRUE(BASS_Init(2, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    ASSERT_TRUE(BASS_GetDeviceInfo(2, &info));
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_INIT));
}

struct Recorder
{
    // `proc` counts the block it has just stored, so with 5 it returns TRUE for blocks one to four
    // and FALSE at the fifth, which is still kept.
    int stopAfter = 0; // blocks; 0: never
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> blocks;

    static BOOL proc(HSTREAM, const void *buffer, DWORD length, void *user)
    {
        auto *self = static_cast<Recorder *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        const auto *bytes = static_cast<const unsigned char *>(buffer);
        // Copied, because the buffer belongs to the recording and is valid only during the call.
        self->blocks.emplace_back(bytes, bytes + length);
        return self->stopAfter == 0 || int(self->blocks.size()) < self->stopAfter;
    }

    size_t count()
    {
        // Blocks arrive on another thread, so even the size is read under the lock.
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }

    // The blocks of a float recording as one run of samples; each block must
    // hold `blockBytes`.
    std::vector<float> samples(size_t blockBytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<float> all;
        for (const auto &block : blocks) {
            // EXPECT and not ASSERT: a fatal check returns without a value, which this function
            // cannot do.
            EXPECT_EQ(block.size(), blockBytes);
            // Holds only for recordings started with BASS_SAMPLE_FLOAT; 16-bit blocks must be read
            // from `blocks` directly.
            const auto *values = reinterpret_cast<const float *>(block.data());
            all.insert(all.end(), values, values + block.size() / sizeof(float));
        }
        return all;
    }
};

// The fake input's frames count up by one, equal on every channel.
void expectCountingUp(const std::vector<float> &samples, int chans)
{
    // Guards against an empty recording, for which the loop below would check nothing and pass. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GT(samples.size(), size_t(chans));
    for (size_t i = 1; i < samples.size() / size_t(chans); ++i) {
        // Only the step between frames is checked, not the first value, as a recording may start
        // when the input has already counted on. Exact comparison works because a float holds
        // every whole number up to 16777216, over five minutes at 48 kHz.
        ASSERT_EQ(samples[i * size_t(chans)], samples[(i - 1) * size_t(chans)] + 1.0f) << i;
        for (int c = 1; c < chans; ++c)
            ASSERT_EQ(samples[i * size_t(chans) + size_t(c)], samples[i * size_t(chans)]) << i;
    }
}

TEST_F(Devices, RecordDevices)
{
    installFakeDevices({}, {fakeDevice("Mic", "USB,0", true, 2), fakeDevice("Line", "PCH,1", false, 1)});
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(1, &info));
    EXPECT_STREQ(info.name, "Line");
    EXPECT_STREQ(info.driver + std::strlen(info.driver) + 1, "PCH,1");
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(2, &info));

    EXPECT_EQ(BASS_RecordGetInput(-1, nullptr), DWORD(-1));
    // Before any BASS_RecordInit the thread has no recording device. The same call fails with
    // BASS_ERROR_NOTAVAIL once there is one.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_RecordInit(0));
    EXPECT_FALSE(BASS_RecordInit(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    // Two inputs may be open at once. The later one becomes current for this thread, as the check
    // after the other thread's switch to 0 shows.
    ASSERT_TRUE(BASS_RecordInit(1));
    DWORD otherThreadDevice = 0;
    std::thread([&] {
        BASS_RecordSetDevice(0);
        otherThreadDevice = BASS_RecordGetDevice();
    }).join();
    EXPECT_EQ(otherThreadDevice, 0u);
    EXPECT_EQ(BASS_RecordGetDevice(), 1u);

    BASS_RECORDINFO record{};
    ASSERT_TRUE(BASS_RecordGetInfo(&record));
    // The top byte of `formats` is the channel count: 1 for "Line", the current device.
    EXPECT_EQ(record.formats >> 24, 1u);
    EXPECT_EQ(record.freq, 48000u);
    float volume = 0.0f;
    EXPECT_EQ(BASS_RecordGetInput(-1, &volume), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_RecordSetInput(0, 0, 0.5f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    // Frees the current device 1 only; device 0 is left to TearDown.
    EXPECT_TRUE(BASS_RecordFree());
    EXPECT_FALSE(BASS_RecordSetDevice(1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

TEST_F(Devices, RecordingStartsPausedAndDeliversBlocks)
{
    installFakeDevices({}, {fakeDevice("Mic", "USB,0", true, 2)});
    ASSERT_TRUE(BASS_RecordInit(0));
    struct Case
    {
        DWORD flags;
        int sampleBytes;
    };
    // Flags of 0 mean 16-bit samples, hence 2 bytes each instead of 4.
    for (const Case &c : {Case{BASS_SAMPLE_FLOAT, 4}, Case{0, 2}}) {
        SCOPED_TRACE(c.sampleBytes);
        Recorder recorder;
        recorder.stopAfter = 5;
        // The low word carries the flags and the high word the block length in milliseconds, here
        // 10.
        const HSTREAM recording =
            BASS_RecordStart(44100, 2, MAKELONG(c.flags | BASS_RECORD_PAUSE, 10), &Recorder::proc, &recorder);
        ASSERT_NE(recording, 0u);
        EXPECT_EQ(BASS_ChannelIsActive(recording), DWORD(BASS_ACTIVE_PAUSED));
        // A fixed sleep, since there is no event to wait for: 50 ms would have brought about five
        // blocks had the recording been running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(recorder.count(), 0u);

        ASSERT_TRUE(BASS_ChannelPlay(recording, FALSE));
        EXPECT_EQ(BASS_ChannelIsActive(recording), DWORD(BASS_ACTIVE_PLAYING));
        // The recording ends by itself when the recorder returns FALSE at its fifth block.
        ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(recording) == BASS_ACTIVE_STOPPED; }));
        ASSERT_EQ(recorder.count(), 5u);
        // 10 ms blocks whose frames count up without a gap, equal on both channels.
        if (c.sampleBytes == 4) {
            // A block is 10 ms at 44.1 kHz: 441 frames of 2 channels and 4 bytes make 3528 bytes.
            // The 16-bit case has half of that, 1764.
            expectCountingUp(recorder.samples(441 * 2 * 4), 2);
        } else {
            for (const auto &block : recorder.blocks)
                ASSERT_EQ(block.size(), 441u * 2 * 2);
        }
        // A recording ended by its RECORDPROC keeps its handle until it is stopped. This call
        // succeeds and frees it, so the next query reports a handle error.
        EXPECT_TRUE(BASS_ChannelStop(recording));
        EXPECT_EQ(BASS_ChannelIsActive(recording), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

// A RECORDPROC may stop its own recording but not free it; a vanishing input
// ends the recording.
TEST_F(Devices, RecordingEndsFromItsProcOrAFailingDevice)
{
    FakeDeviceBackend &backend = installFakeDevices({}, {fakeDevice("Mic", "USB,0", true, 1)});
    ASSERT_TRUE(BASS_RecordInit(0));
    struct SelfStop
    {
        // Atomic, as the recording's thread writes and the test reads. `freed` and `stopped` start
        // at the opposite of what is expected, so a RECORDPROC that never ran cannot pass.
        std::atomic<int> calls{0};
        std::atomic<BOOL> freed{TRUE};
        std::atomic<int> freeError{0};
        std::atomic<BOOL> stopped{FALSE};

        static BOOL proc(HSTREAM handle, const void *, DWORD, void *user)
        {
            auto *self = static_cast<SelfStop *>(user);
            // Only the first call acts. The count goes on, so exactly 1 at the end shows that no
            // block came after the stop.
            if (self->calls.fetch_add(1) == 0) {
                self->freed = BASS_StreamFree(handle);
                // BASS keeps error codes per thread, so this has to be read here, and before
                // BASS_ChannelStop can replace it.
                self->freeError = BASS_ErrorGetCode();
                self->stopped = BASS_ChannelStop(handle);
            }
            // Asks for more blocks, so the recording's end can be due only to BASS_ChannelStop.
            return TRUE;
        }
    } selfStop;
    const HSTREAM stopping = BASS_RecordStart(44100, 1, MAKELONG(BASS_SAMPLE_FLOAT, 5), &SelfStop::proc, &selfStop);
    ASSERT_NE(stopping, 0u);
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(stopping) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(selfStop.calls.load(), 1);
    EXPECT_FALSE(selfStop.freed.load());
    EXPECT_EQ(selfStop.freeError.load(), BASS_ERROR_NOTAVAIL);
    EXPECT_TRUE(selfStop.stopped.load());
    // Stopping from inside the RECORDPROC left the handle valid, so this second stop still
    // succeeds.
    EXPECT_TRUE(BASS_ChannelStop(stopping));

    Recorder recorder;
    const HSTREAM recording = BASS_RecordStart(44100, 1, MAKELONG(BASS_SAMPLE_FLOAT, 5), &Recorder::proc, &recorder);
    ASSERT_NE(recording, 0u);
    ASSERT_TRUE(dj::test::waitFor([&] { return recorder.count() > 2; }));
    backend.failAll();
    ASSERT_TRUE(dj::test::waitFor([&] { return BASS_ChannelIsActive(recording) == BASS_ACTIVE_STOPPED; }));
    // The lost recording still has its handle but cannot be resumed: BASS_ERROR_ENDED, where a
    // failed output gives BASS_ERROR_START.
    EXPECT_FALSE(BASS_ChannelPlay(recording, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE(BASS_RecordFree());
    EXPECT_EQ(BASS_ChannelIsActive(recording), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Recordings on one device share its capture, each with its own handle,
// RECORDPROC, format and paused state; freeing one leaves the others running,
// and the device closes with the last one.
TEST_F(Devices, RecordingsShareTheirDevice)
{
    installFakeDevices({}, {fakeDevice("Interface", "USB,0", true, 2)});
    ASSERT_TRUE(BASS_RecordInit(0));
    Recorder stereo;
    Recorder mono;
    const HSTREAM first = BASS_RecordStart(48000, 2, MAKELONG(BASS_SAMPLE_FLOAT, 10), &Recorder::proc, &stereo);
    const HSTREAM second =
        BASS_RecordStart(48000, 1, MAKELONG(BASS_SAMPLE_FLOAT | BASS_RECORD_PAUSE, 5), &Recorder::proc, &mono);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    // The input has two channels, so three are refused; the two running recordings are not
    // disturbed.
    EXPECT_FALSE(BASS_RecordStart(48000, 3, 0, &Recorder::proc, &mono));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);

    ASSERT_TRUE(dj::test::waitFor([&] { return stereo.count() > 3; }));
    // The first recording proves that the shared capture is running, so the paused one gets
    // nothing because of its own state.
    EXPECT_EQ(mono.count(), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(second), DWORD(BASS_ACTIVE_PAUSED));

    ASSERT_TRUE(BASS_ChannelPause(first));
    ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(first), DWORD(BASS_ACTIVE_PAUSED));
    EXPECT_EQ(BASS_ChannelIsActive(second), DWORD(BASS_ACTIVE_PLAYING));
    // The shared capture keeps delivering to the second recording while the first is paused.
    ASSERT_TRUE(dj::test::waitFor([&] { return mono.count() > 3; }));

    ASSERT_TRUE(BASS_ChannelStop(first));
    EXPECT_EQ(BASS_ChannelIsActive(first), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Counted after the first handle is gone, so the blocks waited for next come without it.
    const size_t before = mono.count();
    ASSERT_TRUE(dj::test::waitFor([&] { return mono.count() > before + 3; }));
    EXPECT_EQ(BASS_ChannelIsActive(second), DWORD(BASS_ACTIVE_PLAYING));
    // Whole blocks of each recording's own format, without a gap.
    expectCountingUp(stereo.samples(480 * 2 * 4), 2);
    // The mono recording has 5 ms blocks: 240 frames of 4 bytes, 960 bytes. It was started late,
    // so its count begins well above that of the stereo one.
    expectCountingUp(mono.samples(240 * 4), 1);

    // The device closed with the last recording: the next one opens it at its
    // own rate, so its frames come unresampled.
    ASSERT_TRUE(BASS_ChannelStop(second));
    Recorder later;
    // If the device were still running at 48000, resampling to 44100 would make neighbouring
    // frames differ by about 1.088, and the counting check would fail.
    const HSTREAM third = BASS_RecordStart(44100, 1, MAKELONG(BASS_SAMPLE_FLOAT, 10), &Recorder::proc, &later);
    ASSERT_NE(third, 0u);
    Recorder paused;
    const HSTREAM fourth = BASS_RecordStart(44100, 2, BASS_RECORD_PAUSE, &Recorder::proc, &paused);
    ASSERT_NE(fourth, 0u);
    ASSERT_TRUE(dj::test::waitFor([&] { return later.count() > 2; }));
    expectCountingUp(later.samples(441 * 4), 1);

    // BASS_RecordFree ends every recording of the device.
    ASSERT_TRUE(BASS_RecordFree());
    // The running and the paused recording must both be gone.
    for (const HSTREAM recording : {third, fourth}) {
        EXPECT_EQ(BASS_ChannelIsActive(recording), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
}

// An input that runs only at its own 48 kHz records at 44.1 kHz through the
// resampler: a 1 kHz tone arrives at 1 kHz in 44.1 kHz blocks, next to a
// recording at the input's own rate.
TEST_F(Devices, RecordingAtARateTheInputCannotRunIsResampled)
{
    FakeDeviceBackend &backend = installFakeDevices({}, {fakeDevice("Mic", "USB,0", true, 2)});
    // Set before the first BASS_RecordStart, so the input refuses 44100 when it is opened.
    backend.setInputsAtDefaultRateOnly(true);
    backend.setInputTone(1000.0);
    ASSERT_TRUE(BASS_RecordInit(0));
    Recorder resampled;
    Recorder native;
    const HSTREAM converted =
        BASS_RecordStart(44100, 2, MAKELONG(BASS_SAMPLE_FLOAT, 20), &Recorder::proc, &resampled);
    ASSERT_NE(converted, 0u) << BASS_ErrorGetCode();
    const HSTREAM own = BASS_RecordStart(48000, 1, MAKELONG(BASS_SAMPLE_FLOAT, 20), &Recorder::proc, &native);
    ASSERT_NE(own, 0u) << BASS_ErrorGetCode();
    // Twenty blocks of 20 ms are 0.4 s for each recording, long enough to measure the tone to
    // within 2 Hz.
    ASSERT_TRUE(dj::test::waitFor([&] { return resampled.count() >= 20 && native.count() >= 20; }));
    // Ends both recordings before their blocks are read and before the recorders they point to go
    // out of scope.
    ASSERT_TRUE(BASS_RecordFree());

    const int skip = 256; // the resampler's run-in
    // 20 ms at 44.1 kHz are 882 frames; with 2 channels of 4 bytes that is 7056 bytes a block, so
    // the recording has the asked rate and not the input's.
    const std::vector<float> converted44 = resampled.samples(882 * 2 * 4);
    EXPECT_NEAR(toneFrequency(converted44, 2, 44100, skip), 1000.0, 2.0);
    EXPECT_NEAR(peakAfter(converted44, 2, skip), 0.5f, 0.01f);
    const std::vector<float> own48 = native.samples(960 * 4);
    // Nothing is skipped here, as a recording at the input's own rate does not pass through the
    // resampler.
    EXPECT_NEAR(toneFrequency(own48, 1, 48000, 0), 1000.0, 2.0);
}

// Needs neither a device nor the fixture: the function turns a device name into an identifier,
// given a directory laid out like /proc/asound.
TEST(DeviceIdentifiers, AlsaNamesGiveCardIdAndDevice)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("card1")));
    QFile id(proc.filePath(QStringLiteral("card1/id")));
    ASSERT_TRUE(id.open(QIODevice::WriteOnly));
    // The file ends in a newline, as the kernel's does, so the expected "PCH" also checks that it
    // is trimmed.
    id.write("PCH\n");
    id.close();
    const std::string root = proc.path().toStdString();
    const struct
    {
        const char *name;
        const char *identifier;
    } cases[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:1,0)", "PCH,0"},
        {"HDA Intel PCH: HDMI 0 (hw:1,3)", "PCH,3"},
        {"USB Audio CODEC: - (hw:2,0)", "2,0"}, // no id file: the card number
        {"default", "default"},
        {"dmix", "dmix"},
        {"odd (hw:1,0) name", "odd (hw:1,0) name"},
        {"", ""},
    };
    // For a name ending in "(hw:1,3)" card 1 is looked up in card1/id, giving "PCH,3". The id
    // stays the same when the card's number changes. Without an id file the number stands, as in
    // "2,0". A name without that ending, even with "(hw:1,0)" in its middle, comes back whole.
    for (const auto &c : cases)
        EXPECT_EQ(dj::audiolayer::alsaDeviceIdentifier(c.name, root), c.identifier) << c.name;
}

} // namespace
