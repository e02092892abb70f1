// Sound devices of the three families over the audio layer's fake device
// backend, their pull with drift compensation, and a real-time run of the
// output graph on the no-sound device.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_device_notifier.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/outputs/bass_mic_stream.h"
#include "audio/outputs/splitter_manager.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "platform/audio/bassasio.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/fake_devices.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace dj::audio {
namespace {

using dj::audiolayer::DeviceDescription;
using dj::audiolayer::DeviceFamily;
using dj::audiolayer::FakeDeviceBackend;
using test::GeneratedSource;

// Family device numbers stay for the whole run: every test names its own.
std::string uniqueId()
{
    static int next = 0;
    return "outputs-" + std::to_string(++next);
}

using dj::test::alsaDevice;
using dj::test::jackServer;

QString nameOf(const DeviceDescription &device)
{
    return QString::fromStdString(device.name);
}

class DeviceFamilies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
        dj::audiolayer::setDeviceWatchIntervalForTests(2);
        auto fake = std::make_unique<FakeDeviceBackend>(std::vector<DeviceDescription>{},
                                                        std::vector<DeviceDescription>{});
        m_fake = fake.get();
        dj::audiolayer::setDeviceBackendForTests(std::move(fake));
        // Every test meets its fake devices for the first time.
        AudioDevice::releaseKnownDevices();
    }

    void TearDown() override
    {
        m_mixers.clear();
        m_devices.clear();
        m_notifier.reset();
        dj::test::releaseFakeDevices();
    }

    QSharedPointer<AudioDevice> device(const QString &name, int type, bool input = false)
    {
        m_devices.push_back(QSharedPointer<AudioDevice>(new AudioDevice(name, name, QString(), type, -1, input)));
        return m_devices.back();
    }

    AudioMixer *openMixer(const QSharedPointer<AudioDevice> &dev, int type = ElementMaster, int channel = 0,
                          bool mono = false, int monoType = MonoLeft)
    {
        return test::openOutputMixer(m_mixers, test::outputElement(type, dev, channel, mono, monoType), &m_volume);
    }

    FakeDeviceBackend *m_fake = nullptr;
    std::atomic<float> m_volume{1.0f};
    std::unique_ptr<AudioDeviceNotifier> m_notifier;
    std::vector<std::unique_ptr<AudioMixer>> m_mixers;
    std::vector<QSharedPointer<AudioDevice>> m_devices;
};

// Each family's callback pulls the device mixer: what a source plays into an
// output mixer reaches the endpoint.
TEST_F(DeviceFamilies, EveryFamilyPullsItsDeviceMixer)
{
    const DeviceDescription card = alsaDevice(uniqueId(), 2);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card});
    m_fake->setFamilyDevices(DeviceFamily::Jack, {jackServer(2, 2)});
    GeneratedSource constant(GeneratedSource::Constant, 0.5f);

    for (const auto &[name, type] : {std::pair<QString, int>{nameOf(card), DeviceFamilyWasapi},
                                     std::pair<QString, int>{QStringLiteral("system"), DeviceFamilyAsio}}) {
        QSharedPointer<AudioDevice> dev = device(name, type);
        EXPECT_EQ(dev->outputChannels(), 2) << type;
        AudioMixer *mixer = openMixer(dev);
        ASSERT_TRUE(mixer) << type;
        EXPECT_GE(dev->index(), 0);
        EXPECT_EQ(dev->sampleRate(), 44100);
        EXPECT_TRUE(dev->isDevicePresent()) << type;
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer->stream(), constant.stream(), BASS_MIXER_CHAN_NORAMPIN));
        EXPECT_TRUE(dj::test::waitFor([&] {
            const std::vector<float> block = m_fake->lastRendered();
            return dev->callbackCount() > 10 && !block.empty()
                   && std::all_of(block.begin(), block.end(), [](float v) { return v == 0.5f; });
        })) << type;
        EXPECT_EQ(dev->underrunCount(), 0);
        BASS_Mixer_ChannelRemove(constant.stream());
        m_mixers.clear();
        EXPECT_EQ(dev->index(), -1);
        EXPECT_EQ(dev->callbackCount(), 0);
    }
}

TEST_F(DeviceFamilies, ChannelMatrixTable)
{
    struct Case
    {
        int deviceChannels;
        bool mono;
        int monoType;
        int channel;
        int mixerChannels;
        int usedChannel;
        std::vector<float> matrix; // rows of (left, right)
    };
    const std::vector<Case> cases = {
        {2, false, MonoLeft, 0, 2, 0, {1, 0, 0, 1}},
        {2, false, MonoLeft, 2, 2, 0, {1, 0, 0, 1}}, // beyond the device: channel 0
        {2, false, MonoLeft, 1, 2, 1, {0, 0, 0, 0}}, // no pair left: silent
        {4, false, MonoLeft, 3, 4, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
        {4, true, MonoMix, 2, 4, 2, {0, 0, 0, 0, 0.5f, 0.5f, 0, 0}},
        {4, true, MonoLeft, 1, 4, 1, {0, 0, 1, 0, 0, 0, 0, 0}},
        {4, true, MonoRight, 3, 4, 3, {0, 0, 0, 0, 0, 0, 0, 1}},
        {6, false, MonoLeft, 4, 6, 4, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
        {10, false, MonoLeft, 0, 8, 0, {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, false, MonoLeft, 0, 2, 0, {1, 0, 0, 1}},
    };
    std::vector<DeviceDescription> cards;
    for (const Case &c : cases)
        cards.push_back(alsaDevice(uniqueId(), c.deviceChannels));
    m_fake->setFamilyDevices(DeviceFamily::Alsa, cards);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        dj::test::LogCapture log;
        AudioMixer *mixer = openMixer(device(nameOf(cards[i]), DeviceFamilyWasapi), ElementMaster, c.channel, c.mono,
                                      c.monoType);
        ASSERT_TRUE(mixer) << i;
        ASSERT_EQ(mixer->channelCount(), c.mixerChannels) << i;
        EXPECT_EQ(mixer->element().channel, c.usedChannel) << i;
        EXPECT_EQ(!log.linesStartingWith(QStringLiteral("Invalid config: channel")).isEmpty(),
                  c.channel != c.usedChannel)
            << i;
        const std::vector<float> matrix(mixer->channelMatrix(), mixer->channelMatrix() + 2 * c.mixerChannels);
        EXPECT_EQ(matrix, c.matrix) << i;
        m_mixers.clear();
    }
}

// A device that disappears is freed when the family reports it, its mixer no
// longer opens, and the other devices keep playing.
TEST_F(DeviceFamilies, DisappearingDevice)
{
    const DeviceDescription gone = alsaDevice(uniqueId(), 2);
    const DeviceDescription stays = alsaDevice(uniqueId(), 2);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {gone, stays});
    m_notifier = std::make_unique<AudioDeviceNotifier>();
    ASSERT_TRUE(m_notifier->isInstalled());
    QSharedPointer<AudioDevice> lost = device(nameOf(gone), DeviceFamilyWasapi);
    QSharedPointer<AudioDevice> kept = device(nameOf(stays), DeviceFamilyWasapi);
    ASSERT_TRUE(openMixer(lost));
    ASSERT_TRUE(openMixer(kept));
    ASSERT_TRUE(dj::test::waitFor([&] { return lost->callbackCount() > 10 && kept->callbackCount() > 10; }));

    // A removal of another endpoint and an arrival change nothing.
    emit m_notifier->deviceStateChanged(DEVICE_TYPE_WASAPI, DWORD(lost->index() + 7), DEVICE_STATE_REMOVED);
    emit m_notifier->deviceStateChanged(DEVICE_TYPE_WASAPI, DWORD(lost->index()), DEVICE_STATE_ENABLED);
    QCoreApplication::processEvents();
    ASSERT_TRUE(BASS_WASAPI_SetDevice(DWORD(lost->index())));
    EXPECT_TRUE(BASS_WASAPI_IsStarted());

    m_fake->setFamilyDevices(DeviceFamily::Alsa, {stays});
    ASSERT_TRUE(dj::test::waitFor([&] { return !BASS_WASAPI_SetDevice(DWORD(lost->index())); }));
    EXPECT_FALSE(lost->isDevicePresent());
    EXPECT_TRUE(kept->isDevicePresent());
    const int silentAt = lost->callbackCount();
    const int keptAt = kept->callbackCount();
    ASSERT_TRUE(dj::test::waitFor([&] { return kept->callbackCount() > keptAt + 50; }));
    EXPECT_EQ(lost->callbackCount(), silentAt);

    // Opening its outputs again fails with the user message.
    AudioElement e;
    e.device = lost;
    AudioMixer again(e);
    QSignalSpy spy(&again, &AudioMixer::mixer_property_changed);
    lost->close();
    EXPECT_FALSE(again.init(44100, 0, &m_volume, false));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(DeviceFamilies, WasapiInputSplitsAndGains)
{
    const DeviceDescription mono = alsaDevice(uniqueId(), 0, 1);
    const DeviceDescription three = alsaDevice(uniqueId(), 0, 3);
    const DeviceDescription four = alsaDevice(uniqueId(), 0, 4);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {mono, three, four});
    struct Case
    {
        DeviceDescription card;
        std::vector<int> keys;
    };
    for (const Case &c : {Case{mono, {0}}, Case{three, {0, 2}}, Case{four, {0, 2}}}) {
        QSharedPointer<AudioDevice> input = device(nameOf(c.card), DeviceFamilyWasapi, true);
        ASSERT_TRUE(input->init(44100, input->name(), QString(), DeviceFamilyWasapi, true, false));
        EXPECT_NE(input->inputPushStream(), 0u);
        for (int key = 0; key < 6; ++key) {
            const bool listed = std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
            // The pair at 2 of a 3-channel endpoint names a channel it lacks.
            const bool made = listed && !(c.card.inputChannels == 3 && key == 2);
            EXPECT_EQ(input->inputSplitStream(key) != 0, made) << c.card.inputChannels << " " << key;
        }
        input->close();
        EXPECT_EQ(input->inputPushStream(), 0u);
        EXPECT_EQ(input->inputSplitStream(0), 0u);
    }

    // Channels start muted; a gain opens one channel of the pair.
    QSharedPointer<AudioDevice> input = device(nameOf(four), DeviceFamilyWasapi, true);
    ASSERT_TRUE(input->init(44100, input->name(), QString(), DeviceFamilyWasapi, true, false));
    EXPECT_EQ(input->inputChannelGain(0), 0.0f);
    input->setInputChannelGain(8, 1.0f);
    input->setInputChannelGain(0, 1.5f);
    input->setInputChannelGain(-1, 1.0f);
    EXPECT_EQ(input->inputChannelGain(0), 0.0f);
    EXPECT_EQ(input->inputChannelGain(8), 0.0f);
    ASSERT_TRUE(BASS_WASAPI_SetDevice(DWORD(input->index())));
    ASSERT_TRUE(BASS_WASAPI_Start());

    // Reads one whole block of the first pair as it arrives.
    const HSTREAM pair = input->inputSplitStream(0);
    std::vector<float> block(2 * 256);
    auto readBlock = [&] {
        DWORD got = 0;
        return dj::test::waitFor([&] {
            const DWORD n = BASS_ChannelGetData(pair, reinterpret_cast<char *>(block.data()) + got,
                                                DWORD(block.size() * 4) - got);
            got += n == DWORD(-1) ? 0 : n;
            return got == block.size() * 4;
        });
    };
    ASSERT_TRUE(readBlock());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));

    input->setInputChannelGain(0, 1.0f);
    ASSERT_TRUE(dj::test::waitFor([&] { return readBlock() && block[2 * 255] > 0.0f; }));
    EXPECT_EQ(block[2 * 255 + 1], 0.0f);
}

// An input of the WASAPI-like family is muted until it is started; a mono
// input takes its own channel of the pair onto the sides its type names.
TEST_F(DeviceFamilies, WasapiInputIsHeardOnceStarted)
{
    const DeviceDescription card = alsaDevice(uniqueId(), 0, 2);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card});
    struct Case
    {
        bool mono;
        int monoType;
        int channel;
        float left, right; // share of the input on each side
    };
    for (const Case &c : {Case{false, MonoLeft, 0, 1.0f, 1.0f}, Case{true, MonoRight, 1, 0.0f, 1.0f},
                          Case{true, MonoLeft, 1, 1.0f, 0.0f}, Case{true, MonoMix, 0, 0.5f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.mono << " " << c.monoType << " " << c.channel);
        QSharedPointer<AudioDevice> dev = device(nameOf(card), DeviceFamilyWasapi, true);
        BassMicStream input(test::outputElement(ElementDeck1, dev, c.channel, c.mono, c.monoType));
        ASSERT_TRUE(input.open(44100));
        ASSERT_TRUE(input.startDevice());
        std::vector<float> block(2 * 256);
        auto read = [&] {
            return BASS_ChannelGetData(input.inputMixer(), block.data(), DWORD(block.size() * 4))
                   == block.size() * 4;
        };
        auto heard = [&] { return std::any_of(block.begin(), block.end(), [](float v) { return v != 0.0f; }); };
        // Some 60 ms of input pass muted.
        int reads = 0;
        bool heardMuted = false;
        dj::test::waitFor([&] {
            heardMuted = (read() && heard()) || heardMuted;
            return ++reads >= 30;
        });
        EXPECT_FALSE(heardMuted);

        ASSERT_TRUE(input.start());
        EXPECT_TRUE(input.isRunning());
        // The input counts its frames up; a block holds what has arrived so far.
        float left = 0.0f;
        float right = 0.0f;
        ASSERT_TRUE(dj::test::waitFor([&] {
            if (left + right > 100.0f || !read())
                return left + right > 100.0f;
            for (size_t f = 0; f < block.size() / 2; ++f) {
                if (block[2 * f] + block[2 * f + 1] > left + right) {
                    left = block[2 * f];
                    right = block[2 * f + 1];
                }
            }
            return left + right > 100.0f;
        }));
        const float level = std::max(left, right) / std::max(c.left, c.right);
        EXPECT_FLOAT_EQ(left, c.left * level);
        EXPECT_FLOAT_EQ(right, c.right * level);

        ASSERT_TRUE(input.stop());
        EXPECT_FALSE(input.isRunning());
        EXPECT_EQ(dev->inputChannelGain(c.channel), 0.0f);
        input.close();
        EXPECT_EQ(dev->index(), -1);
    }
}

TEST_F(DeviceFamilies, CloseVolumeAndRepeatedClose)
{
    const DeviceDescription card = alsaDevice(uniqueId(), 2);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card});
    QSharedPointer<AudioDevice> dev = device(nameOf(card), DeviceFamilyWasapi);
    EXPECT_EQ(dev->getDeviceVolume(), 0.0f);
    EXPECT_FALSE(dev->setDeviceVolume(0.5f));
    ASSERT_TRUE(openMixer(dev));
    EXPECT_TRUE(dev->setDeviceVolume(0.5f));
    EXPECT_FLOAT_EQ(dev->getDeviceVolume(), 0.5f);
    EXPECT_TRUE(dev->setDeviceVolume(1.7f));
    EXPECT_FLOAT_EQ(dev->getDeviceVolume(), 1.0f);
    EXPECT_EQ(dev->getDeviceSampleRate(), 44100);
    EXPECT_TRUE(dev->isSampleRateSupported(96000));

    dj::test::LogCapture log;
    dev->close();
    dev->close();
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("Close device")).size(), 1);
    EXPECT_EQ(dev->getDeviceVolume(), 0.0f);
    EXPECT_EQ(dev->deviceMixer(), 0u);
}

// A change of the device's volume while it plays is spread over the next
// block: the sound never jumps by more than one ramp step.
TEST_F(DeviceFamilies, VolumeChangeIsRampedNotStepped)
{
    const DeviceDescription card = alsaDevice(uniqueId(), 2);
    m_fake->setFamilyDevices(DeviceFamily::Alsa, {card});
    QSharedPointer<AudioDevice> dev = device(nameOf(card), DeviceFamilyWasapi);
    AudioMixer *mixer = openMixer(dev);
    ASSERT_TRUE(mixer);
    GeneratedSource constant(GeneratedSource::Constant, 0.5f);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mixer->stream(), constant.stream(), BASS_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(dj::test::waitFor([&] { return !m_fake->firstSound().empty(); }));

    ASSERT_TRUE(dev->setDeviceVolume(0.0f));
    ASSERT_TRUE(dj::test::waitFor([&] {
        const std::vector<float> block = m_fake->lastRendered();
        return !block.empty() && std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; });
    }));
    const std::vector<float> sound = m_fake->firstSound();
    ASSERT_FALSE(sound.empty());
    ASSERT_EQ(sound.back(), 0.0f) << "the change came after the first sound was kept";
    EXPECT_TRUE(std::find(sound.begin(), sound.end(), 0.5f) != sound.end());
    // At most one block (64 frames here) takes the whole change.
    const float rampStep = 0.5f / float(std::min(FakeDeviceBackend::kBlockFrames, dj::kernels::kGainRampFrames));
    EXPECT_LE(dj::test::largestFrameStep(sound, 2), rampStep * 1.001f);
    BASS_Mixer_ChannelRemove(constant.stream());
}

// Capabilities are read once per endpoint and process: a second object for
// the same driver takes them from the first.
TEST_F(DeviceFamilies, CapabilitiesReadOncePerEndpoint)
{
    m_fake->setFamilyDevices(DeviceFamily::Jack, {jackServer(2, 2)});
    QSharedPointer<AudioDevice> first = device(QStringLiteral("system"), DeviceFamilyAsio);
    EXPECT_EQ(first->outputChannels(), 2);
    EXPECT_EQ(first->inputChannels(), 2);
    EXPECT_EQ(first->latency(), 10);
    m_fake->setFamilyDevices(DeviceFamily::Jack, {jackServer(6, 4)});
    QSharedPointer<AudioDevice> second = device(QStringLiteral("system"), DeviceFamilyAsio);
    EXPECT_EQ(second->outputChannels(), 2);
    EXPECT_EQ(second->inputChannels(), 2);
    // The input side of the driver is an endpoint of its own.
    QSharedPointer<AudioDevice> input = device(QStringLiteral("system"), DeviceFamilyAsio, true);
    EXPECT_EQ(input->outputChannels(), 6);
    EXPECT_EQ(input->inputChannels(), 4);
    // Once the known devices are released the endpoint is asked again.
    AudioDevice::releaseKnownDevices();
    QSharedPointer<AudioDevice> third = device(QStringLiteral("system"), DeviceFamilyAsio);
    EXPECT_EQ(third->outputChannels(), 6);
    EXPECT_EQ(third->inputChannels(), 4);
}

// The presence test of an ASIO-like driver looks for a connected USB device of
// the maker (by its vendor id) whose product or interface text matches.
TEST(MakerUsbDevice, PresenceFromUsbTree)
{
    QTemporaryDir usb;
    auto write = [&](const QString &path, const QByteArray &text) {
        QDir().mkpath(QFileInfo(usb.filePath(path)).path());
        QFile file(usb.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "\n");
    };
    write(QStringLiteral("1-1/idVendor"), "1a2b");
    write(QStringLiteral("1-1/product"), "Mixer X1");
    write(QStringLiteral("1-1/1-1:1.0/interface"), "X1 Audio");
    write(QStringLiteral("2-1/idVendor"), "ffff");
    write(QStringLiteral("2-1/product"), "Other Card");

    struct Case
    {
        const char *name;
        const char *ids;
        bool present;
    };
    for (const Case c : {Case{"Mixer X1 ASIO", "1A2B:0001;FFFF:0002", true}, Case{"X1", "1a2b:0001", true},
                         Case{"X1 Audio driver", "1A2B:0001", true}, Case{"Other Card", "1A2B:0001", false},
                         Case{"Mixer X1 ASIO", "FFFF:0002;1A2B:0001", false}, Case{"Mixer X1 ASIO", "", false},
                         Case{"Mixer X1 ASIO", "1A2:0001", false}}) {
        EXPECT_EQ(AudioDevice::isMakerUsbDevicePresent(QString::fromLatin1(c.name), QString::fromLatin1(c.ids),
                                                       usb.path()),
                  c.present)
            << c.name << " " << c.ids;
    }
}

using DevicePull = test::NoSoundOutputs;

// The pull finds how full the splits feeding the device mixer are: a split
// whose other reader runs ahead makes it read faster.
TEST_F(DevicePull, SplitsAheadSpeedThePullUp)
{
    AudioMixer *master = openMixer(element(ElementMaster));
    ASSERT_TRUE(master);
    // The counter's samples tell the read speed; the master limiter would bend them.
    ASSERT_TRUE(master->limiter());
    master->limiter()->SetChannel(0);
    stopPull();
    GeneratedSource source(GeneratedSource::Counter);
    BASS_SetDevice(0);
    const HSTREAM here = BASS_Split_StreamCreate(source.stream(), BASS_STREAM_DECODE, nullptr);
    const HSTREAM elsewhere = BASS_Split_StreamCreate(source.stream(), BASS_STREAM_DECODE, nullptr);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(master->stream(), here, BASS_MIXER_CHAN_NORAMPIN));
    std::vector<float> other(1024 * 2);

    // In step with the other reader: the device mixer's data as it is.
    for (int block = 0; block < 3; ++block) {
        pullDevice(1024);
        BASS_ChannelGetData(elsewhere, other.data(), DWORD(other.size() * 4));
    }
    EXPECT_EQ(m_device->pullRatio(), 1.0);
    EXPECT_FALSE(m_device->isResampling());

    // The other reader runs ahead: this device's split fills.
    BASS_ChannelGetData(elsewhere, other.data(), DWORD(other.size() * 4));
    BASS_ChannelGetData(elsewhere, other.data(), DWORD(other.size() * 4));
    const std::vector<float> out = pullDevice(1024);
    EXPECT_EQ(m_device->pullRatio(), DriftCompensatedPull::fastRatio);
    EXPECT_TRUE(m_device->isResampling());
    EXPECT_NEAR((out[2 * 1000] - out[2 * 10]) / 990.0, DriftCompensatedPull::fastRatio, 1e-3);

    BASS_StreamFree(here);
    BASS_StreamFree(elsewhere);
}

TEST_F(DevicePull, CallbackGuards)
{
    std::vector<float> block(64);
    AudioDevice closed;
    EXPECT_EQ(AudioDevice::outputStreamProc(0, block.data(), DWORD(block.size() * 4), &closed), 0u);
    EXPECT_EQ(AudioDevice::wasapiOutputProc(block.data(), DWORD(block.size() * 4), &closed), 0u);
    EXPECT_EQ(AudioDevice::asioOutputProc(TRUE, 0, block.data(), DWORD(block.size() * 4), m_device.data()), 0u);
    EXPECT_EQ(closed.callbackCount(), 0);

    // A device mixer without sources gives silence at normal speed.
    ASSERT_TRUE(openMixer(element(ElementHeadphones)));
    stopPull();
    const std::vector<float> out = pullDevice(512);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(m_device->pullRatio(), 1.0);

    // Blocks longer than one pull part come out whole.
    const std::vector<float> longBlock = pullDevice(3 * AudioDevice::pullChunkFrames + 5);
    EXPECT_EQ(longBlock.size(), size_t(2 * (3 * AudioDevice::pullChunkFrames + 5)));
}

// A callback without its device is a bug: fatal in the tests.
TEST(DeviceCallbackDeathTest, ACallbackWithoutItsDeviceIsABug)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    float block[64] = {};
    const DWORD bytes = sizeof(block);
    EXPECT_DEATH(AudioDevice::outputStreamProc(0, block, bytes, nullptr), "Assertion failed: user");
    EXPECT_DEATH(AudioDevice::wasapiOutputProc(block, bytes, nullptr), "Assertion failed: user");
    EXPECT_DEATH(AudioDevice::asioOutputProc(FALSE, 0, block, bytes, nullptr), "Assertion failed: user");
    EXPECT_DEATH(WasapiInProc(block, bytes, nullptr), "Assertion failed: device");
    AudioDevice closed;
    EXPECT_DEATH(closed.pullDeviceMixer(nullptr, bytes), "Assertion failed: out");
}

// Four decks into the master, headphones and deck outputs, pulled in real
// time by the no-sound device's clock.
TEST_F(DevicePull, ARealTimeRunCarriesEveryDeckToItsOutputs)
{
    std::vector<AudioMixer *> outputs;
    for (int type : {ElementMaster, ElementHeadphones, ElementDeck1, ElementDeck2, ElementDeck3, ElementDeck4})
        outputs.push_back(openMixer(element(type)));
    ASSERT_TRUE(std::all_of(outputs.begin(), outputs.end(), [](AudioMixer *m) { return m != nullptr; }));
    std::vector<std::unique_ptr<GeneratedSource>> sources;
    std::vector<std::unique_ptr<SplitterManager>> decks;
    for (int deck = 1; deck <= 4; ++deck) {
        sources.push_back(std::make_unique<GeneratedSource>(GeneratedSource::Sine, 0.5f, 44100, true));
        decks.push_back(std::make_unique<SplitterManager>());
        decks.back()->CreateSplitters(sources.back()->stream(), sources.back()->stream(), outputs, deck + 1);
        ASSERT_EQ(decks.back()->splitters().size(), 3u);
        EXPECT_TRUE(decks.back()->SetVolumeSplitters(1.0f, false));
        EXPECT_TRUE(decks.back()->PlaySplitters());
    }
    const int start = m_device->callbackCount();
    // Two seconds of the clock's 5 ms blocks.
    ASSERT_TRUE(dj::test::waitFor([&] { return m_device->callbackCount() >= start + 400; }));
    const float load = m_device->callbackLoad();
    EXPECT_GT(load, 0.0f);
    // Keeping pace (no underrun, no resampling) is a wall-clock matter that a
    // busy machine or the thread checker upsets; it is measured by the
    // output-side benchmark, not asked here.
    std::printf("callback load of the output graph: %.4f\n", double(load));
    for (const auto &deck : decks) {
        float left = 0;
        float right = 0;
        deck->getPeakLevels(&left, &right);
        EXPECT_GT(left, 0.3f);
        EXPECT_GT(right, 0.3f);
    }
    float left = 0;
    outputs[0]->getPeakLevels(&left, nullptr);
    EXPECT_GT(left, 0.05f); // the decks reach the master (their phases differ)
    decks.clear();
}

} // namespace
} // namespace dj::audio
