// Output mixers, the level meter, the deck base and the deck split streams on
// the no-sound device.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/deck/deck.h"
#include "audio/outputs/level_meter.h"
#include "audio/outputs/splitter_manager.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/nested_xml.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace dj::audio {
namespace {

using test::GeneratedSource;
using test::kNoSound;

// These tests run the output classes on real BASS streams and judge them by what comes back:
// samples, volume attributes, stream handles and meter readings. Sound goes from a generated
// source into a mixer stream, either directly or through a split per output, and from there into
// the device mixer. The mixer fixture keeps the mixers it opens in m_mixers, so a test that needs
// them gone earlier pops or clears that list. Tests that compare exact samples first stop the
// device's own pulling and then pull blocks themselves. The level meter's scale factor and the
// application settings are shared by the whole process, so the tests that change them put them
// back. TestDeck supplies the volume and fade storage that the deck base is tested with.
class TestDeck : public Deck
{
public:
    float getVolume() const override { return m_volume; }
    float getFade() const override { return m_fade; }
    void setVolume(float level) override { m_volume = std::clamp(level, 0.0f, 100.0f); }
    void applyFade(float fade) override { m_fade = std::clamp(fade, 0.0f, 1.0f); }

private:
    float m_volume = 100.0f;
    float m_fade = 1.0f;
};

TEST(DeckBase, NewDeckAndCrossfaderSides)
{
    TestDeck deck;
    EXPECT_TRUE(deck.headphoneCue());
    EXPECT_EQ(deck.deckNumber(), -1);
    EXPECT_FALSE(deck.isRoutedToCrossfaderSide(0));
    EXPECT_FALSE(deck.isRoutedToCrossfaderSide(1));
    // With no side routed, the two side gains are ignored and the deck plays at full level.
    EXPECT_FLOAT_EQ(deck.crossfaderGain(0.2f, 0.7f), 1.0f);

    deck.setCrossfaderRouting(0, true);
    EXPECT_TRUE(deck.isRoutedToCrossfaderSide(0));
    // Side 5 counts as the right side, which is not routed yet, so only the left gain of 0.2
    // applies below.
    EXPECT_FALSE(deck.isRoutedToCrossfaderSide(5));
    EXPECT_FLOAT_EQ(deck.crossfaderGain(0.2f, 0.7f), 0.2f);

    // Any nonzero side is the right side; both sides fade like none.
    deck.setCrossfaderRouting(-3, true);
    EXPECT_TRUE(deck.isRoutedToCrossfaderSide(1));
    EXPECT_TRUE(deck.isRoutedToCrossfaderSide(0));
    EXPECT_FLOAT_EQ(deck.crossfaderGain(0.2f, 0.7f), 1.0f);

    // Taking the left side away leaves the right side that -3 switched on, so the gain becomes the
    // right one, 0.7.
    deck.setCrossfaderRouting(0, false);
    EXPECT_FLOAT_EQ(deck.crossfaderGain(0.2f, 0.7f), 0.7f);
}

TEST(AudioElementValue, DefaultAndEquality)
{
    // A default element has a device object with index -1 rather than a null pointer, so its
    // device can be read without a check.
    const AudioElement empty;
    EXPECT_EQ(empty.type, ElementMaster);
    EXPECT_FALSE(empty.mono);
    EXPECT_EQ(empty.channel, 0);
    ASSERT_TRUE(empty.device);
    EXPECT_EQ(empty.device->index(), -1);
    EXPECT_TRUE(empty.device->name().isEmpty());

    QSharedPointer<AudioDevice> card(new AudioDevice());
    // The three devices differ in one argument each: sameCard has another identifier, while
    // cardInput keeps the identifier and turns the fifth argument on.
    card->init(0, QStringLiteral("Card"), QStringLiteral("id-1"), DeviceFamilyWasapi, false, true);
    QSharedPointer<AudioDevice> sameCard(new AudioDevice());
    sameCard->init(0, QStringLiteral("Card"), QStringLiteral("id-2"), DeviceFamilyWasapi, false, true);
    QSharedPointer<AudioDevice> cardInput(new AudioDevice());
    cardInput->init(0, QStringLiteral("Card"), QStringLiteral("id-1"), DeviceFamilyWasapi, true, true);

    AudioElement a;
    a.device = card;
    AudioElement b = a;
    EXPECT_EQ(a, b);
    b.device = sameCard; // the identifier is not compared
    EXPECT_EQ(a, b);
    // The identifier is equal again here, so the input flag alone makes the elements differ.
    b.device = cardInput;
    EXPECT_NE(a, b);
    // Going back to the same device leaves the channel as the only difference.
    b.device = card;
    b.channel = 2;
    EXPECT_NE(a, b);

    AudioElement none1;
    AudioElement none2;
    // Equality has to cope with null devices: two nulls are equal, and a null differs from a real
    // device.
    none1.device.reset();
    none2.device.reset();
    EXPECT_EQ(none1, none2);
    EXPECT_NE(none1, a);

    registerAudioElementMetaTypes();
    // Qt looks these types up by their exact name, so both must be registered with the full
    // namespace, as queued signals would spell them.
    EXPECT_NE(QMetaType::type("dj::audio::AudioElement"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("std::vector<dj::audio::AudioElement>"), QMetaType::UnknownType);
}

TEST(AudioMixerChannels, ChannelCountForDevice)
{
    // The count is rounded down to an even number and capped at 8, while 0 and 1 stay as they are.
    // A 5-channel device gets a 4-channel mixer, and 10 or 32 channels give 8.
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4},
                                                    {6, 6}, {7, 6}, {8, 8}, {10, 8}, {32, 8}};
    for (const auto &[device, mixer] : cases)
        EXPECT_EQ(AudioMixer::channelCountFor(device), mixer) << device;
}

TEST(AudioMixerRamp, MasterVolumeRamp)
{
    std::atomic<float> target{0.5f};
    AudioMixer::VolumeRamp ramp;
    // The ramp keeps a pointer and reads the target when it processes a block, so the target has
    // to outlive it. Being atomic, it can be changed from another thread.
    ramp.target = &target;
    ramp.current.store(1.0f);

    std::vector<float> block(512, 1.0f);
    ramp.process(block.data(), int(block.size()));
    // A change is spread over 100 samples: (0.5 - 1.0) / 100 is -0.005 per sample. The first
    // sample already has one step, so it comes out at 0.995, and the hundredth reaches 0.5.
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(block[size_t(i)], 1.0f - 0.005f * float(i + 1), 1e-5f) << i;
    for (size_t i = 100; i < block.size(); ++i)
        ASSERT_FLOAT_EQ(block[i], 0.5f) << i;
    EXPECT_FLOAT_EQ(ramp.current.load(), 0.5f);

    // A change of 0.001 or less is applied at once.
    target.store(0.5009f);
    // The ramp multiplies in place, so the block has to be refilled with ones for the output to
    // equal the gain.
    std::fill(block.begin(), block.end(), 1.0f);
    ramp.process(block.data(), 8);
    // The change from 0.5 is 0.0009, under the limit, so even the first sample carries the new
    // gain.
    EXPECT_FLOAT_EQ(block[0], 0.5009f);

    // A ramp cut off by the block's end goes on from the gain it reached.
    target.store(1.0f);
    std::fill(block.begin(), block.end(), 1.0f);
    ramp.process(block.data(), 50);
    const float reached = ramp.current.load();
    // Half of the 100 steps were taken: 0.5009 + 50 * 0.004991 is about 0.7505.
    EXPECT_NEAR(reached, 0.5009f + 50 * (1.0f - 0.5009f) / 100, 1e-4f);
    ramp.process(block.data() + 50, 10);
    // The next call plans a fresh 100-sample ramp over the remaining distance. Its step is about
    // 0.2496 / 100 = 0.0025, half of the earlier one, so a gain change cut by block ends takes
    // longer than 100 samples.
    EXPECT_NEAR(block[50], reached + (1.0f - reached) / 100, 1e-5f);
}

// The meter takes a step's peak at once, falls from 90 % to 10 % in 1.5 s
// and reads a constant input as it is.
TEST(LevelMeterEnvelope, StepResponse)
{
    // The fall time is set in seconds, so it has to come out the same at each sample rate.
    for (const int rate : {44100, 48000, 96000}) {
        PeakMeter meter(rate);
        const std::vector<float> ones(size_t(rate) * 2, 1.0f);
        const std::vector<float> zeros(size_t(rate) * 3, 0.0f);
        // One frame is enough to reach the full level, so the attack has no delay.
        EXPECT_FLOAT_EQ(meter.process(ones.data(), 1, 1), 1.0f) << rate;
        meter.process(ones.data(), int(ones.size()), 1);
        EXPECT_NEAR(meter.envelope(), 1.0, 1e-12) << rate;

        // Release from the settled level.
        const double top = meter.envelope();
        // -1 means the level has not been crossed yet, which lets each crossing be recorded only
        // once.
        int fall90 = -1;
        int fall10 = -1;
        int frame = 0;
        for (float sample : zeros) {
            // Feeding one frame at a time lets the envelope be checked after each sample, so the
            // crossings are exact to a frame.
            meter.process(&sample, 1, 1);
            if (fall90 < 0 && meter.envelope() <= 0.9 * top)
                fall90 = frame;
            if (fall10 < 0 && meter.envelope() <= 0.1 * top)
                fall10 = frame;
            ++frame;
        }
        // Frames divided by the rate give seconds. At 48000 Hz the fall takes about 72000 frames,
        // give or take 480.
        EXPECT_NEAR((fall10 - fall90) / double(rate), 1.5, 0.01) << rate;
    }
}

// A reading is the block's peak, wherever in the block it comes and however
// short it is: a single sample over full scale reads over 1.0.
TEST(LevelMeterEnvelope, ReadingIsTheBlocksPeak)
{
    PeakMeter meter(44100);
    std::vector<float> block(256, 0.1f);
    // The peak is negative and above full scale, so the reading must use the magnitude and must
    // not be clipped to 1.0.
    block[200] = -1.25f;
    EXPECT_FLOAT_EQ(meter.process(block.data(), int(block.size()), 1), 1.25f);
    // The next block reads the peak as it falls.
    const float next = meter.process(block.data(), 1, 1);
    // The single sample fed here is 0.1, yet the reading stays just under 1.25 because the
    // envelope has fallen for only one frame.
    EXPECT_LT(next, 1.25f);
    EXPECT_GT(next, 1.24f);
}

// Prepares BASS device 0, the no-sound device, for meters on bare streams without any mixer. The
// scale factor is static in LevelMeter, so a value set by one test would reach the next one if it
// were not reset at the end.
class LevelMeterOnChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // BASS_Init fails when an earlier test in this process already opened the device.
        // Selecting it for this thread is then enough.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }
    void TearDown() override
    {
        settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("vumeter-scale-factor"),
                                                QStringLiteral("1"));
        // Writing the setting alone changes nothing. Constructing a meter is what reads it back
        // into the shared factor.
        LevelMeter reset;
    }
    dj::test::TempHome m_home;
};

TEST_F(LevelMeterOnChannel, MetersTwoChannelsAndScales)
{
    // Left 0.5, right 0.25 on a 4-channel push stream, metered from channel 2.
    const HSTREAM stream = BASS_StreamCreate(44100, 4, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(stream, 0u);
    // Channels 0 and 1 stay silent, so a meter that ignored the offset of 2 would read zero.
    std::vector<float> data(44100 * 4);
    for (size_t f = 0; f < 44100; ++f) {
        data[f * 4 + 2] = 0.5f;
        // The right channel is negative, yet it must read as 0.25.
        data[f * 4 + 3] = -0.25f;
    }
    BASS_StreamPutData(stream, data.data(), DWORD(data.size() * sizeof(float)));

    LevelMeter meter;
    meter.attach(stream, 2, 0);
    ASSERT_TRUE(meter.isAttached());
    // The reading is the latest block's peak.
    std::vector<float> out(data.size());
    // The meter sees data only as the stream is decoded, so the whole second is read through in
    // blocks of 1024 frames. The last block is shorter: 44100 - 43 * 1024 = 68 frames.
    for (size_t at = 0; at < out.size(); at += 1024 * 4)
        BASS_ChannelGetData(stream, out.data() + at, DWORD(std::min<size_t>(1024 * 4, out.size() - at) * sizeof(float)));
    EXPECT_EQ(out, data); // the meter does not change the block
    float left = 0;
    float right = 0;
    meter.getPeakLevels(&left, &right);
    EXPECT_NEAR(left, 0.5f, 1e-6f);
    EXPECT_NEAR(right, 0.25f, 1e-6f);

    // The scale factor is read at the next meter's construction.
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("vumeter-scale-factor"),
                                            QStringLiteral("2"));
    // The second meter is never attached. Its constructor reloads the factor, and the first
    // meter's readings double because the factor is shared.
    LevelMeter reread;
    float scaledLeft = 0;
    // Either side may be left out by passing null.
    meter.getPeakLevels(&scaledLeft, nullptr);
    EXPECT_NEAR(scaledLeft, 2 * left, 1e-5f);
    settings_manager::instance()->set_value(SETTINGS_GENERAL, QStringLiteral("vumeter-scale-factor"),
                                            QStringLiteral("loud"));
    // Text that is not a number leaves the previous factor of 2.0 in place.
    LevelMeter unchanged;
    EXPECT_DOUBLE_EQ(LevelMeter::scaleFactor(), 2.0);

    // The meter is taken off while the stream still exists, because freeing the stream ends the
    // handle it is attached to.
    meter.detach();
    EXPECT_FALSE(meter.isAttached());
    BASS_StreamFree(stream);
}

// Channel offsets from device data are checked: a mono channel is metered
// on both sides, an offset beyond the channels from channel 0.
TEST_F(LevelMeterOnChannel, OffsetsAreChecked)
{
    struct Case
    {
        int channels;
        int offset;
    };
    // The cases are a mono channel, an offset past the last channel and a negative offset. Only
    // channel 0 carries sound, so a fallback to channel 0 shows as a loud left side.
    for (const Case c : {Case{1, 0}, Case{2, 5}, Case{2, -1}}) {
        const HSTREAM stream =
            BASS_StreamCreate(44100, DWORD(c.channels), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        std::vector<float> data(size_t(4410 * c.channels), 0.0f);
        for (size_t f = 0; f < 4410; ++f)
            data[f * size_t(c.channels)] = 1.0f;
        BASS_StreamPutData(stream, data.data(), DWORD(data.size() * sizeof(float)));
        LevelMeter meter;
        meter.attach(stream, c.offset, 0);
        std::vector<float> out(data.size());
        // For stereo, half is 8820 / 2 = 4410 samples or 2205 whole frames, so neither read splits
        // a frame.
        const size_t half = out.size() / 2;
        BASS_ChannelGetData(stream, out.data(), DWORD(half * sizeof(float)));
        BASS_ChannelGetData(stream, out.data() + half, DWORD((out.size() - half) * sizeof(float)));
        float left = 0;
        float right = 0;
        meter.getPeakLevels(&left, &right);
        EXPECT_GT(left, 0.9f) << c.channels << " " << c.offset;
        if (c.channels == 1) {
            EXPECT_FLOAT_EQ(right, left);
        } else {
            // The right side comes from the silent channel 1, which shows that the stereo pair was
            // read from channel 0 and not doubled as in mono.
            EXPECT_LT(right, 1e-12f);
        }
        meter.detach();
        BASS_StreamFree(stream);
    }
}

// The meter is handed blocks of the channel it was attached to; a block of
// another layout is a bug, fatal in the tests.
TEST_F(LevelMeterOnChannel, ABlockOfAnotherLayoutIsABug)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(stream, 0u);
    LevelMeter meter;
    meter.attach(stream, 0, 0);
    // The block is big enough for 16 frames of 6 channels, so both the matching and the mismatched
    // call stay inside it.
    std::vector<float> block(16 * 6, 0.5f);
    meter.process(block.data(), 16, 2);
    // The death test runs the call in a child process, so the meter in this process stays attached
    // and usable afterwards.
    EXPECT_DEATH(meter.process(block.data(), 16, 6), "Assertion failed: channels == m_channelCount");
    meter.detach();
    meter.process(block.data(), 16, 6); // a detached meter measures nothing
    BASS_StreamFree(stream);
}

using OutputMixers = test::NoSoundOutputs;

// The headphones mixer gets neither volume ramp nor level meter, while the master and deck mixers
// get both. The ramp's DSP handle and the meter's attachment must agree with that in each case.
TEST_F(OutputMixers, PerElementType)
{
    struct Case
    {
        int type;
        bool rampAndMeter;
    };
    for (const Case c : {Case{ElementMaster, true}, Case{ElementHeadphones, false}, Case{ElementDeck1, true},
                         Case{ElementDeck4, true}}) {
        AudioMixer *mixer = openMixer(element(c.type));
        ASSERT_TRUE(mixer) << c.type;
        EXPECT_NE(mixer->stream(), 0u);
        EXPECT_FALSE(mixer->isSharedStream());
        EXPECT_EQ(mixer->channelCount(), 2);
        EXPECT_EQ(mixer->hasLevelMeter(), c.rampAndMeter) << c.type;
        EXPECT_EQ(mixer->volumeDsp() != 0, c.rampAndMeter) << c.type;
        EXPECT_EQ(mixer->levelMeter().isAttached(), c.rampAndMeter) << c.type;
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(mixer->stream(), &info));
        EXPECT_EQ(info.chans, 2u);
        EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
        EXPECT_TRUE(info.flags & BASS_STREAM_DECODE);
        // Opening a mixer also plugs its stream into the device's mixer, which is how it gets
        // pulled.
        EXPECT_EQ(BASS_Mixer_ChannelGetMixer(mixer->stream()), m_device->deviceMixer());
    }
    // The fixture still holds the mixers from the loop, so four instances are alive.
    EXPECT_EQ(AudioMixer::instanceCount(), 4);
}

// The mixed master passes the ramp (at the master volume) before the meter.
TEST_F(OutputMixers, MasterLevelAfterTheVolume)
{
    AudioMixer *master = openMixer(element(ElementMaster));
    ASSERT_TRUE(master);
    // From here only the test pulls the device, so the number of blocks and the moment the volume
    // changes are fixed.
    stopPull();
    GeneratedSource source(GeneratedSource::Constant, 0.8f);
    // Without this flag BASSmix would fade the source in, and the first samples would not be at
    // the constant level.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(master->stream(), source.stream(), BASS_MIXER_CHAN_NORAMPIN));
    m_volume.store(0.5f);
    // About 0.93 s of sound lets the volume ramp finish and the meter fall from any louder start
    // before the levels are read.
    for (int i = 0; i < 40; ++i)
        pullDevice(1024);
    const std::vector<float> out = pullDevice(256);
    ASSERT_EQ(out.size(), 512u);
    EXPECT_NEAR(out.back(), 0.4f, 1e-5f);
    float left = 0;
    float right = 0;
    master->getPeakLevels(&left, &right);
    // The source is 0.8 and the volume 0.5, giving 0.4. A meter placed ahead of the ramp would
    // read 0.8 instead.
    EXPECT_NEAR(left, 0.4f, 1e-5f);
    EXPECT_NEAR(right, 0.4f, 1e-5f);
}

TEST_F(OutputMixers, SharedStreamForTheSameDevice)
{
    AudioMixer *first = openMixer(element(ElementMaster));
    ASSERT_TRUE(first);
    // Handing in another mixer's stream makes this one a sharer: it creates no stream of its own
    // and puts no ramp on the shared one.
    AudioMixer *second = openMixer(element(ElementDeck2), first->stream());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stream(), first->stream());
    EXPECT_TRUE(second->isSharedStream());
    // hasLevelMeter follows the element type, so it stays true for a sharer although its meter is
    // not attached and its levels read zero.
    EXPECT_TRUE(second->hasLevelMeter());
    EXPECT_FALSE(second->levelMeter().isAttached());
    EXPECT_EQ(second->volumeDsp(), 0u);
    // Starting at -1 shows that the zeros are really written and not left over.
    float left = -1;
    float right = -1;
    second->getPeakLevels(&left, &right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);

    // The sharer leaves the stream to its owner.
    const HSTREAM stream = first->stream();
    // The sharer was opened last, so this destroys it and leaves the owner alive.
    m_mixers.pop_back();
    BASS_CHANNELINFO info{};
    EXPECT_TRUE(BASS_ChannelGetInfo(stream, &info));
}

TEST_F(OutputMixers, SecondInitReplacesRampAndStream)
{
    AudioMixer *mixer = openMixer(element(ElementMaster));
    ASSERT_TRUE(mixer);
    const HSTREAM before = mixer->stream();
    ASSERT_TRUE(mixer->init(44100, 0, &m_volume, true));
    EXPECT_NE(mixer->stream(), before);
    BASS_CHANNELINFO info{};
    // The lookup fails because the second init freed the old stream. A handle saved before a
    // second init must not be used after it.
    EXPECT_FALSE(BASS_ChannelGetInfo(before, &info));
    EXPECT_NE(mixer->volumeDsp(), 0u);
    EXPECT_TRUE(mixer->levelMeter().isAttached());
}

TEST_F(OutputMixers, UnknownDeviceFails)
{
    AudioElement e = element(ElementMaster);
    e.device.reset(new AudioDevice(QStringLiteral("Gone Card"), QStringLiteral("Gone Card"), QString(),
                                   DeviceFamilyBass, -1, false));
    AudioMixer mixer(e);
    QSignalSpy spy(&mixer, &AudioMixer::mixer_property_changed);
    // With the last argument true the failure is only returned; with false it is also announced by
    // the signal. The mixer is left without a stream.
    EXPECT_FALSE(mixer.init(44100, 0, &m_volume, true));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(mixer.stream(), 0u);

    EXPECT_FALSE(mixer.init(44100, 0, &m_volume, false));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<DJErrorEnum>(), DJ_ERROR_OUTPUT_SETUP);
    const UIDJError error = spy.at(0).at(2).value<UIDJError>();
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.priority, 10);
    EXPECT_EQ(error.text, QStringLiteral("Cannot init device: Gone Card"));
}

TEST_F(OutputMixers, MasterLimiterFromItsFile)
{
    const QString good = m_home.path(QStringLiteral("limiter.xml"));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // PostFiltering comes second in the file, so the loader has to pick the effect by name and not
    // take the first one.
    file.write("<effects><effect name=\"Other\"/><effect name=\"PostFiltering\">"
               "<filter name=\"Dynamics\" mode=\"1\"/></effect></effects>");
    file.close();

    AudioMixer *mixer = openMixer(element(ElementHeadphones));
    ASSERT_TRUE(mixer);
    ASSERT_TRUE(mixer->loadLimiter(good));
    CAudioEffectZPEffect *limiter = mixer->limiter();
    ASSERT_TRUE(limiter);
    EXPECT_EQ(limiter->getName(), QStringLiteral("PostFiltering"));
    EXPECT_EQ(limiter->channel(), mixer->stream());
    EXPECT_NE(limiter->dsp(), 0u);
    // The effect in the file carries no priority attribute, and the limiter ends up at -10002.
    EXPECT_EQ(limiter->priority(), -10002);
    EXPECT_EQ(limiter->priorityValue(1), -10002);

    QDomDocument document;
    // Saving must give back the effect name and the filter's mode as they were loaded.
    const QDomElement saved = limiter->SaveXml(document);
    EXPECT_EQ(saved.attribute(QStringLiteral("name")), QStringLiteral("PostFiltering"));
    const QDomElement filter = saved.firstChildElement(QStringLiteral("filter"));
    EXPECT_EQ(filter.attribute(QStringLiteral("name")), QStringLiteral("Dynamics"));
    EXPECT_EQ(filter.attribute(QStringLiteral("mode")), QStringLiteral("1"));

    // A second init keeps the loaded limiter on the new stream.
    ASSERT_TRUE(mixer->init(44100, 0, &m_volume, true));
    EXPECT_EQ(mixer->limiter(), limiter);
    EXPECT_EQ(limiter->channel(), mixer->stream());

    // The limiter runs on the mixer's blocks.
    stopPull();
    pullDevice(512);
    EXPECT_GT(limiter->processedBlocks(), 0);
}

// The limiter of master-limiter.xml (a Dynamics limiter with its ceiling at
// 0 dB) holds a signal 12 dB over full scale at the ceiling once it has faded in.
TEST_F(OutputMixers, TheMasterLimiterHoldsALoudSignalAtItsCeiling)
{
    const QString path = m_home.path(QStringLiteral("master-limiter.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<effects><effect name=\"PostFiltering\" always=\"1\" priority=\"-5\" hidden=\"0\" "
               "transition-time=\"0\"><filter name=\"Dynamics\" mode=\"1\" enabled=\"1\" channel-link=\"0\">"
               "<param1 value=\"0\" min=\"0\" max=\"-120\"/><param3 value=\"0.001\"/><param4 value=\"0.1\"/>"
               "<param5 value=\"0\"/><param6 value=\"0\"/></filter></effect></effects>");
    file.close();
    AudioMixer *master = openMixer(element(ElementMaster));
    ASSERT_TRUE(master);
    stopPull();
    ASSERT_TRUE(master->loadLimiter(path));
    ASSERT_EQ(master->limiter()->getFilters().size(), 1);
    // A level of 4.0 is 20 * log10(4), about 12 dB over full scale.
    GeneratedSource source(GeneratedSource::Constant, 4.0f);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(master->stream(), source.stream(), BASS_MIXER_CHAN_NORAMPIN));
    // The limiter fades in over its on ramp (1000 ms of samples: half a second of stereo).
    for (int i = 0; i < 60; ++i)
        pullDevice(1024);
    // The 60 pulls are 61440 frames, well past the fade-in. The ceiling only holds at full level,
    // because during the fade part of the loud signal still comes through.
    ASSERT_EQ(master->limiter()->level(), 1.0f);
    const std::vector<float> out = pullDevice(4096);
    ASSERT_EQ(out.size(), 8192u);
    float peak = 0.0f;
    for (const float sample : out)
        peak = std::max(peak, std::fabs(sample));
    // The upper bound is the 0 dB ceiling. The lower one makes sure the signal was held there and
    // not simply muted.
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
}

TEST_F(OutputMixers, MasterLimiterFileProblems)
{
    AudioMixer *mixer = openMixer(element(ElementMaster));
    ASSERT_TRUE(mixer);
    EXPECT_FALSE(mixer->loadLimiter(m_home.path(QStringLiteral("missing.xml"))));

    const QString broken = m_home.path(QStringLiteral("broken.xml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Both elements are left open, so parsing fails. That returns false and writes a log line, and
    // does not throw.
    file.write("<effects><effect name=\"PostFiltering\">");
    file.close();
    dj::test::LogCapture log;
    EXPECT_FALSE(mixer->loadLimiter(broken));
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("could not load the post filtering xml")).isEmpty());

    const QString deep = m_home.path(QStringLiteral("deep.xml"));
    // A document nested 100000 levels deep is turned down in the same way as a broken one.
    ASSERT_TRUE(dj::test::writeFile(deep, dj::test::nestedXml("effects", 100000)));
    // The earlier message has to go first, or it would satisfy the next check.
    log.clear();
    EXPECT_FALSE(mixer->loadLimiter(deep));
    EXPECT_FALSE(log.linesStartingWith(QStringLiteral("could not load the post filtering xml")).isEmpty());

    const QString without = m_home.path(QStringLiteral("without.xml"));
    QFile other(without);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // This file is well formed but has no PostFiltering effect. Loading fails without replacing
    // the limiter in use.
    other.write("<effects><effect name=\"Echo\"/></effects>");
    other.close();
    // The limiter the mixer read from the built-in file at opening stays.
    CAudioEffectZPEffect *const opened = mixer->limiter();
    EXPECT_FALSE(mixer->loadLimiter(without));
    EXPECT_EQ(mixer->limiter(), opened);
}

TEST_F(OutputMixers, LimiterPathInLoadFromFileMode)
{
    app_settings &settings = app_settings::instance();
    EXPECT_EQ(AudioMixer::masterLimiterPath(), QStringLiteral(":/config/master-limiter.xml"));
    settings.developerMode.store(true);
    settings.loadConfigFromFiles.store(true);
    const QString user = QDir(m_home.dataFolder()).filePath(QStringLiteral("master-limiter.xml"));
    // Both switches are on, but the user's file does not exist yet, so the built-in resource is
    // still chosen.
    EXPECT_EQ(AudioMixer::masterLimiterPath(), QStringLiteral(":/config/master-limiter.xml"));
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<effects><effect name=\"PostFiltering\"/></effects>");
    file.close();
    EXPECT_EQ(AudioMixer::masterLimiterPath(), user);

    AudioMixer *mixer = openMixer(element(ElementMaster));
    ASSERT_TRUE(mixer);
    // The effect in the user's file has no filters, and the mixer still opens with a limiter.
    EXPECT_TRUE(mixer->limiter());
    // The settings object is shared by the process, so later tests would otherwise still look for
    // a user file.
    settings.developerMode.store(false);
    settings.loadConfigFromFiles.store(false);
}


using SplitStreams = test::NoSoundOutputs;

// The first sample a split gives tells its source: the main source holds 1.0,
// the cue source 0.25.
float firstSample(HSTREAM split)
{
    // One stereo frame is read straight from the split. If the read fails the zeros remain, and
    // neither source gives that value.
    float frame[2] = {0.0f, 0.0f};
    BASS_ChannelGetData(split, frame, sizeof(frame));
    return frame[0];
}

TEST_F(SplitStreams, SplitsPerOutputList)
{
    // The numbers are element types: 0 master, 1 headphones, 2 deck 1 and 3 deck 2. dedicatedType
    // is the only deck output that gets a split, so outputs {0, 1, 2, 3} with 3 lead to {0, 1, 3}.
    // Master and headphones outputs get theirs whatever it is, and repeated ones get one each.
    struct Case
    {
        const char *name;
        std::vector<int> outputs;
        int dedicatedType;
        std::vector<int> splitTypes;
    };
    const std::vector<Case> cases = {
        {"deck 2 with master, headphones, deck 1, deck 2", {0, 1, 2, 3}, 3, {0, 1, 3}},
        {"input with master, headphones, deck 1", {0, 1, 2}, 0, {0, 1}},
        {"two headphones", {1, 1}, 2, {1, 1}},
        {"two masters", {0, 0}, 2, {0, 0}},
        {"no outputs", {}, 2, {}},
    };
    GeneratedSource source(GeneratedSource::Constant, 1.0f);
    GeneratedSource cue(GeneratedSource::Constant, 0.25f);
    for (const Case &c : cases) {
        // The mixers of the previous case are dropped first; its splits were already removed at
        // the end of that round.
        m_mixers.clear();
        std::vector<AudioMixer *> outputs;
        for (int type : c.outputs)
            outputs.push_back(openMixer(element(type)));
        SplitterManager splits;
        splits.CreateSplitters(source.stream(), cue.stream(), outputs, c.dedicatedType);
        ASSERT_EQ(splits.splitters().size(), c.splitTypes.size()) << c.name;
        for (size_t i = 0; i < c.splitTypes.size(); ++i) {
            const SplitterEntry &entry = splits.splitters()[i];
            EXPECT_EQ(entry.output->element().type, c.splitTypes[i]) << c.name;
            EXPECT_EQ(BASS_Mixer_ChannelGetMixer(entry.split), entry.output->stream()) << c.name;
            // New splits wait paused in their mixers.
            EXPECT_TRUE(BASS_Mixer_ChannelFlags(entry.split, 0, 0) & BASS_MIXER_CHAN_PAUSE) << c.name;
            // Headphones outputs are fed from the cue source, the others from the main one.
            EXPECT_FLOAT_EQ(firstSample(entry.split), c.splitTypes[i] == ElementHeadphones ? 0.25f : 1.0f) << c.name;
        }
        EXPECT_EQ(splits.source(), source.stream());
        // The meter sits on the main source and not on a split, so it is attached even when there
        // are no outputs.
        EXPECT_TRUE(splits.levelMeter().isAttached()) << c.name;
        EXPECT_EQ(splits.levelMeter().channel(), source.stream());
        splits.RemoveSplitters();
        EXPECT_TRUE(splits.splitters().empty());
        EXPECT_FALSE(splits.levelMeter().isAttached());
    }
}

TEST_F(SplitStreams, RecreatingFreesTheOldSet)
{
    GeneratedSource source(GeneratedSource::Constant, 1.0f);
    std::vector<AudioMixer *> outputs = {openMixer(element(ElementMaster)), openMixer(element(ElementHeadphones))};
    SplitterManager splits;
    splits.CreateSplitters(source.stream(), source.stream(), outputs, 2);
    // The handles are copied because the second call replaces the list they come from.
    std::vector<HSTREAM> first;
    for (const SplitterEntry &entry : splits.splitters())
        first.push_back(entry.split);
    ASSERT_EQ(first.size(), 2u);
    splits.CreateSplitters(source.stream(), source.stream(), outputs, 2);
    ASSERT_EQ(splits.splitters().size(), 2u);
    for (HSTREAM old : first) {
        BASS_CHANNELINFO info{};
        EXPECT_FALSE(BASS_ChannelGetInfo(old, &info));
        for (const SplitterEntry &entry : splits.splitters())
            EXPECT_NE(entry.split, old);
    }
}

TEST_F(SplitStreams, VolumesAndPrelisten)
{
    GeneratedSource source(GeneratedSource::Constant, 1.0f);
    GeneratedSource prelisten(GeneratedSource::Constant, 0.5f);
    SplitterManager deckOnly;
    deckOnly.CreateSplitters(source.stream(), source.stream(), {openMixer(element(ElementMaster))}, 2);
    // Nothing to set on a deck without a headphones output, and no prelisten stream.
    EXPECT_TRUE(deckOnly.SetVolumeSplitters(0.0f, true));
    EXPECT_TRUE(deckOnly.SetCueVolume(0.3f));
    deckOnly.RemoveSplitters();

    std::vector<AudioMixer *> outputs = {openMixer(element(ElementMaster)), openMixer(element(ElementHeadphones)),
                                         openMixer(element(ElementDeck1))};
    SplitterManager splits;
    splits.CreateSplitters(source.stream(), source.stream(), outputs, ElementDeck1);
    ASSERT_EQ(splits.splitters().size(), 3u);
    // The flag picks the group: false sets the splits that do not go to headphones, true sets the
    // headphones splits. Each call must leave the other group's volume alone.
    EXPECT_TRUE(splits.SetVolumeSplitters(0.7f, false));
    EXPECT_TRUE(splits.SetVolumeSplitters(0.2f, true));
    for (const SplitterEntry &entry : splits.splitters()) {
        float volume = 0;
        ASSERT_TRUE(BASS_ChannelGetAttribute(entry.split, BASS_ATTRIB_VOL, &volume));
        EXPECT_FLOAT_EQ(volume, entry.outputType == ElementHeadphones ? 0.2f : 0.7f);
    }

    splits.setPrelistenStream(prelisten.stream());
    splits.AddPrelistenToHeadphones();
    // The prelisten stream is plugged straight into the headphones mixer, without a split, and
    // SetCueVolume then sets its own volume attribute.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(prelisten.stream()), outputs[1]->stream());
    EXPECT_TRUE(splits.SetCueVolume(0.3f));
    float volume = 0;
    BASS_ChannelGetAttribute(prelisten.stream(), BASS_ATTRIB_VOL, &volume);
    EXPECT_FLOAT_EQ(volume, 0.3f);
    EXPECT_TRUE(splits.RemoveFromMixer(prelisten.stream()));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(prelisten.stream()), 0u);
    splits.setPrelistenStream(0);

    // A freed split makes the call fail after the others were set.
    BASS_StreamFree(splits.splitters()[0].split);
    {
        dj::test::LogCapture log;
        EXPECT_FALSE(splits.SetVolumeSplitters(0.4f, false));
    }
    float deckVolume = 0;
    // The loop does not stop at the freed first split: the third one still gets 0.4, and only the
    // returned value tells of the failure.
    BASS_ChannelGetAttribute(splits.splitters()[2].split, BASS_ATTRIB_VOL, &deckVolume);
    EXPECT_FLOAT_EQ(deckVolume, 0.4f);
}

TEST_F(SplitStreams, PlayStartsEverySplitInOnePeriod)
{
    // With no splits there is nothing to start, which counts as success.
    SplitterManager none;
    EXPECT_TRUE(none.PlaySplitters());

    // Two device objects on the no-sound device: two device mixers that its
    // clock pulls one after the other.
    QSharedPointer<AudioDevice> second(new AudioDevice(kNoSound, kNoSound, QString(), DeviceFamilyBass, -1, false));
    AudioElement deckElement = element(ElementDeck1);
    deckElement.device = second;
    std::vector<AudioMixer *> outputs = {openMixer(element(ElementMaster)), openMixer(element(ElementHeadphones)),
                                         openMixer(deckElement)};
    ASSERT_TRUE(outputs[2]);
    // The check below depends on this: with a shared device mixer, all outputs would be pulled
    // together anyway.
    ASSERT_NE(second->deviceMixer(), m_device->deviceMixer());

    // Each output notes the pull count of both devices at its first sound.
    struct FirstSound
    {
        const AudioDevice *a;
        const AudioDevice *b;
        // The DSP callback writes this on the audio thread while the test polls it. -1 means no
        // sound so far.
        std::atomic<int> at{-1};
        static void dsp(HDSP, DWORD, void *buffer, DWORD length, void *user)
        {
            auto *self = static_cast<FirstSound *>(user);
            const auto *samples = static_cast<const float *>(buffer);
            if (self->at.load() >= 0)
                return;
            // BASS gives the length in bytes, and a float sample takes 4.
            for (DWORD i = 0; i < length / 4; ++i) {
                if (samples[i] != 0.0f) {
                    // The two counts are added so that one number orders events across both
                    // devices; a full clock period raises it by 2.
                    self->at.store(self->a->callbackCount() + self->b->callbackCount());
                    return;
                }
            }
        }
    };
    std::vector<std::unique_ptr<FirstSound>> sounds;
    for (AudioMixer *output : outputs) {
        // BASS keeps the raw address as the callback's user pointer. The vector may move its
        // unique_ptrs as it grows, but the objects stay where they are.
        sounds.push_back(std::make_unique<FirstSound>());
        sounds.back()->a = m_device.data();
        sounds.back()->b = second.data();
        BASS_ChannelSetDSP(output->stream(), &FirstSound::dsp, sounds.back().get(), 1000);
    }
    GeneratedSource source(GeneratedSource::Counter);
    SplitterManager splits;
    splits.CreateSplitters(source.stream(), source.stream(), outputs, ElementDeck1);
    ASSERT_EQ(splits.splitters().size(), 3u);
    // Both devices must already be running with the splits paused, so that the start happens
    // between live pulls.
    ASSERT_TRUE(dj::test::waitFor([&] { return m_device->callbackCount() > 20 && second->callbackCount() > 20; }));
    EXPECT_TRUE(splits.PlaySplitters());
    ASSERT_TRUE(dj::test::waitFor([&] {
        return std::all_of(sounds.begin(), sounds.end(), [](const auto &s) { return s->at.load() >= 0; });
    }));
    // The earliest and latest first sounds may be at most 2 counts apart; a split started a period
    // late would exceed that.
    const auto [low, high] = std::minmax_element(sounds.begin(), sounds.end(),
                                                 [](const auto &x, const auto &y) { return x->at < y->at; });
    // Within one clock period each device is pulled once.
    EXPECT_LE((*high)->at.load() - (*low)->at.load(), 2);
    splits.RemoveSplitters();
    // The mixers are cleared while sounds still exists. Otherwise it would be destroyed first, and
    // a later pull would call the DSP with a dangling pointer.
    m_mixers.clear();
}

} // namespace
} // namespace dj::audio
