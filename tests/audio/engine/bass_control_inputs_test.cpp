// The engine's microphone and line inputs on fake recording devices: a master
// input heard in the master mix, the inputs mask of the deck inputs, a deck
// input that runs only while its deck is an external source, and an input
// whose device cannot be opened.

#include "audio/engine/bass_control.h"
#include "audio/outputs/audio_device.h"
#include "audio/outputs/bass_mic_stream.h"
#include "audio/deck/bass_stream.h"
#include "platform/audio/bass.h"
#include "platform/audio/engine/device_backend.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/audio/support/no_sound_clock.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/fake_devices.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dj::audio {
namespace {

using test::EngineRecorder;
using test::NoSoundClock;
using test::onEngine;

constexpr double kTone = 1000.0;

class EngineInputs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        m_line = dj::test::lineInput("engine-line", 2);
        dj::test::installFakeDevices({}, {m_line}).setInputTone(kTone);
        engine = BassControl::instance();
        recorder = std::make_unique<EngineRecorder>(engine);
    }

    void TearDown() override
    {
        if (clock)
            clock->release();
        onEngine(engine, [&] { engine->CloseMixers(); });
        clock.reset();
        recorder.reset();
        BassControl::deleteInstance();
        settings_manager::save_and_close();
        dj::test::freeRecordDevices();
        dj::test::releaseFakeDevices();
    }

    // Opens the outputs: the master on the no-sound device, and inputs of
    // these element types on the fake line input.
    void openWithInputs(const std::vector<int> &types)
    {
        std::vector<AudioElement> inputs;
        for (int type : types)
            inputs.push_back(test::outputElement(type, test::lineInputDevice(m_line)));
        clock = std::make_unique<NoSoundClock>(engine, inputs);
        ASSERT_TRUE(clock->running());
    }

    QVector<int> reportedMasks() const
    {
        QVector<int> masks;
        for (const test::EngineReport &report : recorder->of(AUDIO_INPUTS_MASK))
            masks.append(report.value.toInt());
        return masks;
    }

    bool inputRunning(size_t index)
    {
        bool running = false;
        onEngine(engine, [&] { running = engine->inputs().at(index)->isRunning(); });
        return running;
    }

    dj::test::TempHome home;
    BassControl *engine = nullptr;
    std::unique_ptr<EngineRecorder> recorder;
    std::unique_ptr<NoSoundClock> clock;

private:
    audiolayer::DeviceDescription m_line;
};

// A master input plays from the opening of the outputs on: its tone is in
// the master mix, at its level and pitch, and the refresh reports it running.
TEST_F(EngineInputs, MasterLineInputIsHeardInTheMasterMix)
{
    openWithInputs({ElementMaster});
    EXPECT_EQ(reportedMasks(), QVector<int>{0});
    HSTREAM push = 0;
    onEngine(engine, [&] {
        ASSERT_EQ(engine->inputs().size(), 1u);
        push = engine->inputs().front()->pushStream();
    });
    EXPECT_TRUE(inputRunning(0));
    recorder->clear();
    test::dispatch(engine, UI_REFRESH_UI, 0);
    ASSERT_FALSE(recorder->of(AUDIO_MIC_ACTIVE).isEmpty());
    EXPECT_TRUE(recorder->of(AUDIO_MIC_ACTIVE).last().value.toBool());

    // The held clock leaves the input's blocks queued until the test pulls them.
    clock->hold();
    constexpr int kFrames = 8192;
    ASSERT_TRUE(dj::test::waitFor([&] {
        const DWORD queued = BASS_StreamPutData(push, nullptr, 0);
        return queued != DWORD(-1) && queued >= DWORD(kFrames + 1024) * 2 * sizeof(float);
    }));
    const std::vector<float> mix = clock->pull(kFrames);
    const int skip = 1024; // what the mixers held from before the hold
    EXPECT_NEAR(dj::test::toneFrequency(mix, 2, 44100, skip), kTone, 2.0);
    EXPECT_NEAR(dj::test::peakAfter(mix, 2, skip), 0.5f, 0.01f);
}

// Each deck input sets its deck's bit of the inputs mask; a master input none.
TEST_F(EngineInputs, InputsMaskHasABitPerDeckWithAnInput)
{
    const struct
    {
        std::vector<int> types;
        int mask;
    } cases[] = {
        {{ElementDeck1}, 1},
        {{ElementDeck2}, 2},
        {{ElementMaster}, 0},
        {{ElementDeck4, ElementMaster, ElementDeck2}, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mask);
        recorder->clear();
        if (clock)
            clock->release();
        openWithInputs(c.types);
        EXPECT_EQ(reportedMasks(), QVector<int>{c.mask});
        onEngine(engine, [&] { EXPECT_EQ(engine->inputs().size(), c.types.size()); });
    }
}

// A deck input is plugged into its deck's input mixer and plays only while
// the deck is in the external-source mode.
TEST_F(EngineInputs, DeckInputRunsWhileItsDeckIsAnExternalSource)
{
    openWithInputs({ElementDeck2});
    onEngine(engine, [&] {
        ASSERT_EQ(engine->inputs().size(), 1u);
        EXPECT_EQ(BASS_Mixer_ChannelGetMixer(engine->inputs().front()->inputMixer()),
                  engine->getDeck(2)->inputMixer());
    });
    EXPECT_FALSE(inputRunning(0));

    const struct
    {
        int mode;
        bool running;
    } steps[] = {{2, true}, {0, false}, {2, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.mode);
        test::dispatch(engine, UI_SET_DECK_MODE, 2, test::buttonValue(true, step.mode));
        EXPECT_EQ(inputRunning(0), step.running);
    }
}

// An input whose device cannot be opened is reported and left out.
TEST_F(EngineInputs, InputThatCannotOpenIsReportedAndDeleted)
{
    const int before = BassMicStream::instanceCount();
    const QSharedPointer<AudioDevice> gone = test::lineInputDevice(dj::test::lineInput("engine-gone"));
    clock = std::make_unique<NoSoundClock>(engine, std::vector<AudioElement>{test::outputElement(ElementDeck1, gone)});
    ASSERT_TRUE(clock->running());
    onEngine(engine, [&] { EXPECT_TRUE(engine->inputs().empty()); });
    EXPECT_EQ(BassMicStream::instanceCount(), before);
    EXPECT_EQ(reportedMasks(), QVector<int>{0});
    ASSERT_TRUE(dj::test::waitFor([&] {
        for (const test::EngineError &error : recorder->errors()) {
            if (error.record.text == QStringLiteral("Cannot init device: Line engine-gone"))
                return error.record.priority == 10 && error.signalCode == DJ_ERROR_OUTPUT_SETUP;
        }
        return false;
    }));
}

} // namespace
} // namespace dj::audio
