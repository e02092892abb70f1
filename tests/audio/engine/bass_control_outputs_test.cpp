// The engine's outputs on the no-sound device: output mixers from the routing
// list, failed devices and the queued rebuild, the master DSP with its block
// snapshot, and the whole output graph of four decks in real time.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/engine/bass_control.h"
#include "audio/outputs/bass_mic_stream.h"
#include "audio/recording/bass_record_stream.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/settings_manager.h"
#include "common/time_profile.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/fake_devices.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace dj::audio {
namespace {

using test::GeneratedSource;
using test::kNoSound;

void onEngine(BassControl *engine, const std::function<void()> &fn)
{
    dj::test::runInThreadOf(engine, fn);
}

struct OutputView
{
    int type;
    HSTREAM stream;
    bool shared;
};

class EngineOutputs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        m_engine = BassControl::instance();
        QObject::connect(m_engine, &BassControl::send_error, &m_receiver,
                         [this](DJErrorEnum, int, QVariant value) { m_errors.append(value.value<UIDJError>()); });
        QObject::connect(m_engine, &BassControl::send_audio_position_changed, &m_receiver,
                         [this](AUDIOEnum code, int, QVariant value) {
                             if (code == AUDIO_SONG_POSITIONS)
                                 m_songPos = value.value<AudioSongPos>();
                         });
    }

    void TearDown() override
    {
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    QSharedPointer<AudioDevice> device(const QString &name, int type = DeviceFamilyBass)
    {
        return QSharedPointer<AudioDevice>(new AudioDevice(name, name, QString(), type, -1, false));
    }

    void apply(const std::vector<AudioElement> &elements)
    {
        onEngine(m_engine, [&] { m_engine->applyOutputsSettings(elements); });
    }

    std::vector<OutputView> outputs()
    {
        std::vector<OutputView> views;
        onEngine(m_engine, [&] {
            for (const AudioMixer *mixer : *m_engine->outputMixers())
                views.push_back({mixer->element().type, mixer->stream(), mixer->isSharedStream()});
        });
        return views;
    }

    // Errors of the code, and of the text when one is given.
    int errorsWithCode(int code, const std::optional<QString> &text = std::nullopt)
    {
        int count = 0;
        for (const UIDJError &error : m_errors)
            count += error.code == code && (!text || error.text == *text) ? 1 : 0;
        return count;
    }

    // Each opening of the outputs reports once: ready (code 9) when a card
    // plays, or that the program plays without sound when only the no-sound
    // device does.
    int openings()
    {
        return errorsWithCode(9) +
               errorsWithCode(0, QStringLiteral("No sound device could be opened: QUAVEX plays without sound. "
                                                "Check the audio settings."));
    }

    dj::test::TempHome m_home;
    BassControl *m_engine = nullptr;
    QObject m_receiver;
    QVector<UIDJError> m_errors;
    AudioSongPos m_songPos;
};

TEST(EngineSync, DeckInSyncNeedsAWholeTempoRatioAndASmallOffset)
{
    const struct
    {
        float deck, clock;
        double offset;
        bool inSync;
    } cases[] = {
        {64, 128, 0.03, true},   // ratio 2
        {64, 128, 0.06, false},  // too far off
        {128, 64, -0.03, true},  // the larger over the smaller
        {120, 128, 0.0, false},  // ratio 1.067
        {128, 128, 0.049, true},
        {1, 1, 0.0, false},      // tempi of 1 or less never count
        {0, 128, 0.0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.deck << " " << c.clock << " " << c.offset);
        EXPECT_EQ(isDeckInSync(c.deck, c.clock, c.offset), c.inSync);
    }
}

TEST(EngineSync, BeatOffsetInSecondsOfTrackTime)
{
    const struct
    {
        double deckPhase, deckTempo, clockPhase, clockTempo, trackTempo, expected;
    } cases[] = {
        {0.25, 120, 0.0, 120, 120, 0.125},     // a quarter beat ahead at 0.5 s per beat
        {0.9, 120, 0.1, 120, 120, -0.1},       // across the beat line: behind
        {0.3, 60, 0.5, 120, 60, 0.05},         // half tempo: the deck's phase counts double
        {0.1, 120, 0.0, 0, 120, 0.0},          // no clock tempo
        {0.1, 120, 0.0, 120, 0, 0.0},          // no track tempo
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.deckPhase << " " << c.clockPhase << " " << c.deckTempo);
        EXPECT_NEAR(beatOffsetFromMaster(c.deckPhase, c.deckTempo, c.clockPhase, c.clockTempo, c.trackTempo),
                    c.expected, 1e-9);
    }
}

TEST_F(EngineOutputs, RoutingListsGiveTheirOutputMixers)
{
    const QString noMaster =
        QStringLiteral("No master channel present in audio settings. Master recording will not be available.");
    const QSharedPointer<AudioDevice> noSound = device(kNoSound);
    const struct
    {
        const char *name;
        std::vector<AudioElement> elements;
        std::vector<int> types;
        std::vector<bool> shared;
        bool recorderHasMaster;
        int noMasterErrors;
    } cases[] = {
        {"master", {test::outputElement(ElementMaster, noSound)}, {ElementMaster}, {false}, true, 0},
        {"headphones only", {test::outputElement(ElementHeadphones, noSound)}, {ElementHeadphones}, {false}, false, 1},
        {"same device and channels share",
         {test::outputElement(ElementMaster, noSound), test::outputElement(ElementDeck1, noSound)},
         {ElementMaster, ElementDeck1},
         {false, true},
         true,
         0},
        {"other channels do not",
         {test::outputElement(ElementMaster, noSound), test::outputElement(ElementHeadphones, noSound, 1, true)},
         {ElementMaster, ElementHeadphones},
         {false, false},
         true,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        apply(c.elements);
        const std::vector<OutputView> views = outputs();
        ASSERT_EQ(views.size(), c.types.size());
        for (size_t i = 0; i < views.size(); ++i) {
            EXPECT_EQ(views[i].type, c.types[i]);
            EXPECT_EQ(views[i].shared, c.shared[i]);
            if (c.shared[i]) {
                EXPECT_EQ(views[i].stream, views[0].stream);
            }
        }
        onEngine(m_engine, [&] {
            EXPECT_TRUE(m_engine->hasMasterDsp());
            EXPECT_TRUE(m_engine->areOutputsReady());
            EXPECT_EQ(m_engine->recorder()->masterMixer() != nullptr, c.recorderHasMaster);
            for (int deck = 1; deck <= 4; ++deck) {
                EXPECT_NE(m_engine->getDeck(deck)->deckMixer(), 0u);
                EXPECT_TRUE(m_engine->getDeck(deck)->areOutputsReady());
            }
        });
        ASSERT_TRUE(dj::test::waitFor([&] { return openings() == 1; }));
        EXPECT_EQ(errorsWithCode(0, noMaster), c.noMasterErrors);
    }

    // Nothing configured: the fallback element opens nothing, the decks still get their mixers,
    // and the user is told that the program plays without sound.
    m_errors.clear();
    AudioElement fallback;
    fallback.channel = -1;
    apply({fallback});
    EXPECT_TRUE(outputs().empty());
    const QString nothingSetUp = QStringLiteral("No sound output is set up: QUAVEX plays without sound. "
                                                "Choose a device in the audio settings.");
    ASSERT_TRUE(dj::test::waitFor([&] { return errorsWithCode(0, nothingSetUp) == 1; }));
    EXPECT_EQ(m_errors.front().priority, 0);
    EXPECT_EQ(errorsWithCode(9), 0);
    onEngine(m_engine, [&] {
        EXPECT_FALSE(m_engine->hasMasterDsp());
        EXPECT_NE(m_engine->getDeck(1)->deckMixer(), 0u);
    });
}

TEST_F(EngineOutputs, FailedDeviceIsListedAndTheQueuedRebuildLeavesItOut)
{
    const QString ghost = QStringLiteral("Ghost card");
    const QString cannotInit = QStringLiteral("Cannot init device: %1").arg(ghost);
    apply({test::outputElement(ElementMaster, device(ghost)),
           test::outputElement(ElementHeadphones, device(kNoSound))});
    onEngine(m_engine, [&] {
        EXPECT_EQ(m_engine->failedDevices(), QStringList{ghost});
        // The next element carries the master DSP.
        ASSERT_EQ(m_engine->outputMixers()->size(), 1u);
        EXPECT_EQ(m_engine->outputMixers()->front()->element().type, ElementHeadphones);
        EXPECT_TRUE(m_engine->hasMasterDsp());
    });
    // The rebuild comes queued after the slot: a second opening, without a new device error.
    ASSERT_TRUE(dj::test::waitFor([&] { return openings() == 2; }));
    EXPECT_EQ(errorsWithCode(0, cannotInit), 1);
    EXPECT_EQ(m_engine->failedDevices(), QStringList{ghost});
    EXPECT_EQ(outputs().size(), 1u);

    // The settings page's trial of a failed device answers at once.
    EXPECT_EQ(m_engine->tryCreateOutputMixer(44100, test::outputElement(ElementMaster, device(ghost))), nullptr);
    std::unique_ptr<AudioMixer> trial(
        m_engine->tryCreateOutputMixer(44100, test::outputElement(ElementMaster, device(kNoSound), 1, true)));
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(outputs().size(), 1u);
}

// A rebuild gives a deck new splits: those towards the master take the fade
// the deck had, those towards the headphones the full level.
TEST_F(EngineOutputs, CrossfaderFadeReachesTheSplitsAndSurvivesARebuild)
{
    const QSharedPointer<AudioDevice> noSound = device(kNoSound);
    const std::vector<AudioElement> routing{test::outputElement(ElementMaster, noSound),
                                            test::outputElement(ElementHeadphones, noSound, 0, true)};
    const auto expectSplitVolumes = [&](float faded) {
        const std::vector<SplitterEntry> &splits = m_engine->getDeck(1)->splitters();
        ASSERT_EQ(splits.size(), 2u);
        for (const SplitterEntry &entry : splits) {
            float volume = 0.0f;
            ASSERT_TRUE(BASS_ChannelGetAttribute(entry.split, BASS_ATTRIB_VOL, &volume));
            EXPECT_FLOAT_EQ(volume, entry.outputType == ElementHeadphones ? 1.0f : faded) << entry.outputType;
        }
    };
    apply(routing);
    onEngine(m_engine, [&] {
        m_engine->getDeck(1)->applyFade(0.25f);
        expectSplitVolumes(0.25f);
        m_engine->getDeck(1)->applyFade(1.5f);
        expectSplitVolumes(1.0f);
        m_engine->getDeck(1)->applyFade(0.25f);
    });
    apply(routing);
    onEngine(m_engine, [&] {
        expectSplitVolumes(0.25f);
        m_engine->CloseMixers();
    });
}

TEST_F(EngineOutputs, MasterDspAdvancesTheClockAndWritesTheSnapshotPerBlock)
{
    const QSharedPointer<AudioDevice> noSound = device(kNoSound);
    TempoClock *clock = m_engine->tempoClock();
    onEngine(m_engine, [&] { clock->setTempo(120.0); });
    apply({test::outputElement(ElementMaster, noSound)});
    // Blocks counted from the end of the build, which may have run many of its
    // own: its master choice armed the sampler decks' synchronised starts.
    const int built = noSound->callbackCount();
    ASSERT_TRUE(dj::test::waitFor([&] { return noSound->callbackCount() > built + 20; }));
    // With nothing audible the clock waits one sample before a bar line of its 32-beat cycle.
    EXPECT_EQ(clock->sampleRate(), 44100);
    EXPECT_FALSE(clock->isAudible());
    EXPECT_EQ(clock->sampleCounter(), std::uint64_t(clock->samplesPerBeat() * 32 - 1));

    // The tick shows what the blocks wrote: no track, no running clock, no sampler sample.
    ASSERT_TRUE(dj::test::waitFor([&] { return m_songPos.samplerPositions[0] == -1; }));
    EXPECT_EQ(m_songPos.masterBarPhase, -1.0);
    EXPECT_EQ(m_songPos.masterDeck, -1);
    for (int deck = 0; deck < 4; ++deck) {
        SCOPED_TRACE(deck);
        EXPECT_EQ(m_songPos.deckPositions[deck], -1.0);
        EXPECT_EQ(m_songPos.tempoRatios[deck], 0.0);
        EXPECT_EQ(m_songPos.deckOffsets[deck], 0.0);
    }
    for (int slot = 0; slot < AudioSongPos::kSamplerSlots; ++slot)
        EXPECT_EQ(m_songPos.samplerProgress[slot], -1.0);
    // Every deck's pending synchronised start was taken by a block.
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_FALSE(m_engine->getDeck(deck)->hasPendingSyncStart());

    // Closing takes the DSP off before the mixers go.
    onEngine(m_engine, [&] {
        m_engine->CloseMixers();
        EXPECT_FALSE(m_engine->hasMasterDsp());
        EXPECT_TRUE(m_engine->outputMixers()->empty());
        EXPECT_EQ(m_engine->recorder()->masterMixer(), nullptr);
    });
}

TEST_F(EngineOutputs, FourDecksPlayInRealTimeThroughEveryOutput)
{
    const QSharedPointer<AudioDevice> noSound = device(kNoSound);
    // Distinct channel layouts, so each element gets a mixer of its own.
    apply({test::outputElement(ElementMaster, noSound),
           test::outputElement(ElementHeadphones, noSound, 0, true, MonoLeft),
           test::outputElement(ElementDeck1, noSound, 0, true, MonoRight),
           test::outputElement(ElementDeck2, noSound, 0, true, MonoMix),
           test::outputElement(ElementDeck3, noSound, 1, true, MonoLeft),
           test::outputElement(ElementDeck4, noSound, 1, true, MonoRight)});
    ASSERT_EQ(outputs().size(), 6u);
    std::vector<std::unique_ptr<GeneratedSource>> sources;
    onEngine(m_engine, [&] {
        for (int deck = 1; deck <= 4; ++deck) {
            BassStream *stream = m_engine->getDeck(deck);
            EXPECT_EQ(stream->splitters().size(), 3u);
            sources.push_back(std::make_unique<GeneratedSource>(GeneratedSource::Sine, 0.5f, 44100, true));
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(stream->deckMixer(), sources.back()->stream(), 0));
        }
    });
    const int start = noSound->callbackCount();
    // Two seconds of the clock's 5 ms blocks.
    ASSERT_TRUE(dj::test::waitFor([&] { return noSound->callbackCount() >= start + 400; }));
    const float load = noSound->callbackLoad();
    EXPECT_GT(load, 0.0f);
#if !defined(__SANITIZE_THREAD__)
    // As for the device's own graph: under ThreadSanitizer the run checks the
    // threads, keeping pace is only asked of a normal build (the load figure
    // is wall-clock time, whose target lives in the output-side benchmark).
    EXPECT_EQ(noSound->underrunCount(), 0);
#endif
    EXPECT_GT(common::LoadMeter::instance().entry(common::ProfileMaster).entries, 0);
    std::printf("callback load of the engine's output graph: %.4f\n", double(load));
    onEngine(m_engine, [&] {
        for (int deck = 1; deck <= 4; ++deck) {
            float left = 0;
            float right = 0;
            m_engine->getDeck(deck)->getPeakLevels(&left, &right);
            EXPECT_GT(left, 0.3f) << deck;
        }
        float left = 0;
        m_engine->outputMixers()->front()->getPeakLevels(&left, nullptr);
        EXPECT_GT(left, 0.05f);
        m_engine->CloseMixers();
    });
}

// Outputs on a card of the fake device backend next to the no-sound device.
class VanishingCard : public EngineOutputs
{
protected:
    void SetUp() override
    {
        dj::audiolayer::setDeviceWatchIntervalForTests(2);
        auto fake = std::make_unique<dj::audiolayer::FakeDeviceBackend>(
            std::vector<dj::audiolayer::DeviceDescription>{}, std::vector<dj::audiolayer::DeviceDescription>{});
        m_backend = fake.get();
        dj::audiolayer::setDeviceBackendForTests(std::move(fake));
        m_card = dj::test::alsaDevice("engine-outputs", 2);
        m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, {m_card});
        EngineOutputs::SetUp();
    }

    void TearDown() override
    {
        EngineOutputs::TearDown();
        dj::test::releaseFakeDevices();
    }

    // A two-channel microphone card next to the output card, as an input device not opened yet.
    QSharedPointer<AudioDevice> addMicrophone()
    {
        dj::audiolayer::DeviceDescription mic = m_card;
        mic.name = "Mic engine-outputs";
        mic.driver = std::string("ALSA") + '\0' + "engine-outputs-mic";
        mic.channels = 0;
        mic.inputChannels = 2;
        m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, {m_card, mic});
        const QString micName = QString::fromStdString(mic.name);
        EXPECT_TRUE(dj::test::waitFor([&] { return AudioDevice::findWasapiInput(micName) >= 0; }));
        return QSharedPointer<AudioDevice>(new AudioDevice(micName, micName, QString(), DeviceFamilyWasapi, -1, true));
    }

    dj::audiolayer::FakeDeviceBackend *m_backend = nullptr;
    dj::audiolayer::DeviceDescription m_card;
};

TEST_F(VanishingCard, DeckInputRunsOnlyInExternalSourceMode)
{
    QVector<int> masks;
    QObject::connect(m_engine, &BassControl::send_audio_property_changed_fps_rate, &m_receiver,
                     [&](AUDIOEnum code, int, QVariant value) {
                         if (code == AUDIO_INPUTS_MASK)
                             masks.append(value.toInt());
                     });
    const QSharedPointer<AudioDevice> input = addMicrophone();
    apply({test::outputElement(ElementMaster, device(kNoSound)), test::outputElement(ElementDeck2, input)});
    ASSERT_TRUE(dj::test::waitFor([&] { return !masks.isEmpty(); }));
    EXPECT_EQ(masks.last(), 2);
    onEngine(m_engine, [&] {
        ASSERT_EQ(m_engine->inputs().size(), 1u);
        BassMicStream *stream = m_engine->inputs().front();
        EXPECT_NE(stream->inputMixer(), 0u);
        EXPECT_EQ(BASS_Mixer_ChannelGetMixer(stream->inputMixer()), m_engine->getDeck(2)->inputMixer());
        EXPECT_FALSE(stream->isRunning()); // deck 2 plays tracks
        EXPECT_EQ(input->inputChannelGain(0), 0.0f);
        m_engine->setDeckInputsActive(1, true);
        EXPECT_TRUE(stream->isRunning());
        // The endpoint runs on; the input's two channels are heard.
        EXPECT_EQ(input->inputChannelGain(0), 1.0f);
        EXPECT_EQ(input->inputChannelGain(1), 1.0f);
        m_engine->setDeckInputsActive(0, false); // another deck's inputs
        EXPECT_TRUE(stream->isRunning());
        m_engine->setDeckInputsActive(1, false);
        EXPECT_FALSE(stream->isRunning());
        EXPECT_EQ(input->inputChannelGain(0), 0.0f);
        m_engine->CloseMixers();
        EXPECT_TRUE(m_engine->inputs().empty());
    });
    EXPECT_EQ(BassMicStream::instanceCount(), 0);
}

// The microphone volume is the input device's own volume. A device that
// takes none leaves the volume as it was and nothing is reported.
TEST_F(VanishingCard, TheMicrophoneVolumeIsTheInputDevicesVolume)
{
    QVector<double> reported;
    bool marked = false;
    QObject::connect(m_engine, &BassControl::send_audio_property_changed_fps_rate, &m_receiver,
                     [&](AUDIOEnum code, int, QVariant value) {
                         if (code == AUDIO_MIC_VOLUME)
                             reported.append(value.value<AudioProp>().value);
                         marked = marked || code == AUDIO_MASTER_VOLUME;
                     });
    const QSharedPointer<AudioDevice> input = addMicrophone();
    apply({test::outputElement(ElementMaster, device(kNoSound)), test::outputElement(ElementDeck2, input)});
    onEngine(m_engine, [&] {
        ASSERT_EQ(m_engine->inputs().size(), 1u);
        EXPECT_TRUE(m_engine->setMicVolume(1.5f));
        EXPECT_FLOAT_EQ(input->getDeviceVolume(), 1.0f);
        EXPECT_TRUE(m_engine->setMicVolume(0.25f));
        EXPECT_FLOAT_EQ(input->getDeviceVolume(), 0.25f);
        EXPECT_FLOAT_EQ(m_engine->getMicVolume(), 0.25f);
    });
    ASSERT_TRUE(dj::test::waitFor([&] { return !reported.isEmpty() && reported.last() == 0.25; }));
    marked = false;
    onEngine(m_engine, [&] {
        input->close();
        EXPECT_FALSE(m_engine->setMicVolume(0.75f));
        // A report after it, on the same road.
        m_engine->setMasterVolume(0.5f);
        m_engine->CloseMixers();
        // Without inputs there is no device to read.
        EXPECT_EQ(m_engine->getMicVolume(), 0.0f);
    });
    ASSERT_TRUE(dj::test::waitFor([&] { return marked; }));
    EXPECT_EQ(reported.last(), 0.25);
}

TEST_F(VanishingCard, VanishedDeviceIsSkippedWhileTheOthersPlay)
{
    const QSharedPointer<AudioDevice> noSound = device(kNoSound);
    const QSharedPointer<AudioDevice> external = device(QString::fromStdString(m_card.name), DeviceFamilyWasapi);
    const std::vector<AudioElement> routing{test::outputElement(ElementMaster, noSound),
                                            test::outputElement(ElementDeck1, external)};
    apply(routing);
    ASSERT_EQ(outputs().size(), 2u);
    ASSERT_TRUE(dj::test::waitFor([&] { return external->callbackCount() > 10; }));

    // Unplugged: the settings page applies its routing again, as after a device change.
    m_backend->setFamilyDevices(dj::audiolayer::DeviceFamily::Alsa, {});
    ASSERT_TRUE(dj::test::waitFor([&] { return !external->isDevicePresent(); }));
    apply(routing);
    ASSERT_TRUE(dj::test::waitFor([&] { return openings() == 3; }));
    EXPECT_EQ(m_engine->failedDevices(), QStringList{external->name()});
    const std::vector<OutputView> views = outputs();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].type, ElementMaster);
    const int playing = noSound->callbackCount();
    EXPECT_TRUE(dj::test::waitFor([&] { return noSound->callbackCount() > playing + 50; }));
    onEngine(m_engine, [&] {
        EXPECT_EQ(m_engine->getDeck(1)->splitters().size(), 1u); // the master only
        m_engine->CloseMixers();
    });
}

} // namespace
} // namespace dj::audio
