// Microphone and line inputs on recording devices of the audio layer's fake
// backend: a master input heard in the master output, the mono and stereo
// routing of the device's channels, start and stop with their reports, and a
// device that cannot be opened.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/outputs/bass_mic_stream.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/fake_devices.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dj::audio {
namespace {

using test::lineInputDevice;
using test::outputElement;

constexpr double kTone = 1000.0;

class MicInputs : public test::NoSoundOutputs
{
protected:
    void TearDown() override
    {
        NoSoundOutputs::TearDown();
        dj::test::freeRecordDevices();
        dj::test::releaseFakeDevices();
    }

    // A fake line input of `channels` channels, each delivering the tone
    // at its own level.
    audiolayer::DeviceDescription installLine(const std::string &id, int channels, std::vector<float> levels = {})
    {
        const audiolayer::DeviceDescription line = dj::test::lineInput(id, channels);
        audiolayer::FakeDeviceBackend &backend = dj::test::installFakeDevices({}, {line});
        backend.setInputTone(kTone);
        backend.setInputChannelLevels(std::move(levels));
        return line;
    }

    // Waits until the input's push stream holds `frames` frames.
    static bool waitForQueued(const BassMicStream &input, int frames, int channels)
    {
        return dj::test::waitFor([&] {
            const DWORD queued = BASS_StreamPutData(input.pushStream(), nullptr, 0);
            return queued != DWORD(-1) && queued >= DWORD(frames * channels) * sizeof(float);
        });
    }
};

std::vector<float> channelOf(const std::vector<float> &frames, int channel)
{
    std::vector<float> out;
    for (size_t i = size_t(channel); i < frames.size(); i += 2)
        out.push_back(frames[i]);
    return out;
}

// The tone of a master line input reaches the master output mixer once the
// input is started, at its own level and pitch on both sides.
TEST_F(MicInputs, MasterLineInputIsHeardInTheMasterMix)
{
    const audiolayer::DeviceDescription line = installLine("mic-master", 2);
    AudioMixer *master = openMixer(element(ElementMaster));
    ASSERT_TRUE(master);
    std::vector<AudioMixer *> outputs = {master};
    BassMicStream input(outputElement(ElementMaster, lineInputDevice(line)));
    input.setOutputs(&outputs);
    ASSERT_TRUE(input.open(44100));
    ASSERT_EQ(input.splitters().size(), 1u);
    EXPECT_EQ(input.splitters()[0].output, master);
    ASSERT_TRUE(input.startDevice());
    EXPECT_FALSE(input.isRunning()); // a recording device starts paused
    ASSERT_TRUE(input.start());
    EXPECT_TRUE(input.isRunning());

    stopPull();
    constexpr int kFrames = 8192;
    ASSERT_TRUE(waitForQueued(input, kFrames + 1024, 2));
    const std::vector<float> mix = pullDevice(kFrames);
    ASSERT_EQ(mix.size(), size_t(kFrames) * 2);
    const int skip = 1024; // what the mixers held from before the pull
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const std::vector<float> samples = channelOf(mix, side);
        EXPECT_NEAR(dj::test::toneFrequency(samples, 1, 44100, skip), kTone, 2.0);
        EXPECT_NEAR(dj::test::peakAfter(samples, 1, skip), 0.5f, 0.01f);
    }
}

// A mono input takes its one device channel onto the sides its type names
// (both at half level for type 2); a stereo input takes its channel and the
// next. The push stream has the input's own width, and the tone keeps its
// pitch: each block is pushed as whole frames of that width.
TEST_F(MicInputs, DeviceChannelsReachTheInputMixerByTheMonoMatrix)
{
    // The four channels carry the tone at peaks 0.05, 0.15, 0.35 and 0.5.
    const audiolayer::DeviceDescription line = installLine("mic-matrix", 4, {0.1f, 0.3f, 0.7f, 1.0f});
    struct Case
    {
        bool mono;
        int monoType;
        int channel;
        float left, right;
    };
    for (const Case &c : {Case{true, MonoLeft, 3, 0.5f, 0.0f}, Case{true, MonoRight, 3, 0.0f, 0.5f},
                          Case{true, MonoMix, 3, 0.25f, 0.25f}, Case{true, MonoMix, 1, 0.075f, 0.075f},
                          Case{false, MonoLeft, 2, 0.35f, 0.5f}, Case{false, MonoLeft, 0, 0.05f, 0.15f}}) {
        SCOPED_TRACE(testing::Message() << c.mono << " " << c.monoType << " " << c.channel);
        // A deck input without a deck: the test reads its input mixer.
        BassMicStream input(outputElement(ElementDeck1, lineInputDevice(line), c.channel, c.mono, c.monoType));
        ASSERT_TRUE(input.open(44100));
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(input.pushStream(), &info));
        EXPECT_EQ(info.chans, c.mono ? 1u : 2u);
        ASSERT_TRUE(input.startDevice());
        ASSERT_TRUE(input.start());
        constexpr int kFrames = 8192;
        ASSERT_TRUE(waitForQueued(input, kFrames, int(info.chans)));
        std::vector<float> frames(size_t(kFrames) * 2);
        ASSERT_EQ(BASS_ChannelGetData(input.inputMixer(), frames.data(), DWORD(frames.size() * sizeof(float))),
                  DWORD(frames.size() * sizeof(float)));
        const std::vector<float> left = channelOf(frames, 0);
        const std::vector<float> right = channelOf(frames, 1);
        EXPECT_NEAR(dj::test::peakAfter(left, 1, 0), c.left, 0.005f);
        EXPECT_NEAR(dj::test::peakAfter(right, 1, 0), c.right, 0.005f);
        EXPECT_NEAR(dj::test::toneFrequency(c.left > 0.0f ? left : right, 1, 44100, 0), kTone, 2.0);
    }
}

// Start and stop of a recording-device input report only a change: stopping
// an input that does not play sends nothing and succeeds.
TEST_F(MicInputs, StartAndStopReportOnlyAChange)
{
    const audiolayer::DeviceDescription line = installLine("mic-switch", 2);
    BassMicStream input(outputElement(ElementDeck1, lineInputDevice(line)));
    QVector<bool> reports;
    QObject::connect(&input, &BassMicStream::mic_property_changed, [&](AUDIOEnum property, int channel, QVariant value) {
        EXPECT_EQ(property, AUDIO_MIC_ACTIVE);
        EXPECT_EQ(channel, 0);
        reports.append(value.toBool());
    });
    EXPECT_TRUE(input.stop()); // nothing recording yet
    ASSERT_TRUE(input.open(44100));
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_TRUE(input.startDevice());
    EXPECT_EQ(reports, QVector<bool>{false});

    const struct
    {
        bool start;
        QVector<bool> reported; // by this step
        bool running;
    } steps[] = {
        {false, {}, false},
        {true, {true}, true},
        {true, {}, true},
        {false, {false}, false},
        {false, {}, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(testing::Message() << step.start << " " << step.running);
        reports.clear();
        EXPECT_TRUE(step.start ? input.start() : input.stop());
        EXPECT_EQ(reports, step.reported);
        EXPECT_EQ(input.isRunning(), step.running);
    }
}

// A device that cannot be opened is reported with its name at priority 10.
TEST_F(MicInputs, DeviceThatCannotOpenIsReported)
{
    installLine("mic-present", 2);
    const int before = BassMicStream::instanceCount();
    QVector<UIDJError> errors;
    {
        audiolayer::DeviceDescription gone = dj::test::lineInput("mic-gone");
        BassMicStream input(outputElement(ElementMaster, lineInputDevice(gone)));
        EXPECT_EQ(BassMicStream::instanceCount(), before + 1);
        QObject::connect(&input, &BassMicStream::mic_error, [&](DJErrorEnum property, int channel, QVariant value) {
            EXPECT_EQ(property, DJ_ERROR_OUTPUT_SETUP);
            EXPECT_EQ(channel, 0);
            errors.append(value.value<UIDJError>());
        });
        EXPECT_FALSE(input.open(44100));
        EXPECT_EQ(input.inputMixer(), 0u);
    }
    EXPECT_EQ(BassMicStream::instanceCount(), before);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].code, 0);
    EXPECT_EQ(errors[0].text, QStringLiteral("Cannot init device: Line mic-gone"));
    EXPECT_EQ(errors[0].priority, 10);
}

} // namespace
} // namespace dj::audio
