// The deck's mixer and processing chain: the headphones monitor mix, the
// gain and volume smoothing, the start-watch's frame count, the sampler step
// clock, the high-pass and low-pass filters, the recording set, the prelisten
// channel and the mixer's life across an output rebuild.

#include "tests/dbase/cached_track.h"
#include "audio/deck/bass_stream.h"

#include "audio/engine/bass_control.h"
#include "audio/deck/deck_chain.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "audio/tags/tags_management.h"
#include "audio/engine/tempo_clock.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "common/time_profile.h"
#include "dbase/vplaylist_database.h"
#include "platform/audio/bass.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/wait_for.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dj::audio {
namespace {

using test::GeneratedSource;

constexpr int kRate = 44100;

// The 5 ms smoothing: e^-1 of a jump is left after this many frames at 44.1 kHz.
constexpr double kTimeConstantFrames = kRate * 0.005;

// The frames of a master output block, for master outputs of every width.
TEST(DeckChainPieces, MasterBlocksCountTheirRealFrames)
{
    const struct
    {
        int channels;
        DWORD bytes;
        qint64 frames;
    } cases[] = {
        {1, 256 * 4, 256},     // mono: twice the stereo bytes of its frames
        {2, 256 * 8, 256},
        {4, 256 * 16, 256},    // four channels: half their stereo bytes
        {6, 512 * 24, 512},
        {8, 100 * 32, 100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(masterBlockFrames(c.bytes, c.channels), c.frames) << c.channels << " channels";
}

TEST(DeckChainPieces, DelayedStartCountsMasterFramesDown)
{
    const struct
    {
        const char *name;
        qint64 counter;
        int startsOnBlock; // of 256 frames; 0: never within ten blocks
    } cases[] = {
        {"idle", -1, 0},
        {"zero frames: the next block", 0, 1},
        {"within the first block", 100, 1},
        {"exactly one block", 256, 1},
        {"one frame more", 257, 2},
        {"four blocks less a bit", 1000, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<qint64> counter{c.counter};
        int started = 0;
        for (int block = 1; block <= 10 && started == 0; ++block) {
            if (countDownDelayedStart(counter, 256))
                started = block;
        }
        EXPECT_EQ(started, c.startsOnBlock);
        if (c.startsOnBlock != 0) {
            EXPECT_EQ(counter.load(), -1) << "a started deck waits no more";
        }
    }
}

// The gain and volume DSP follows a jump of its factor with a 5 ms time
// constant, frame by frame, and holds a steady factor exactly.
TEST(DeckChainPieces, SmoothedFactorFollowsWithAFiveMillisecondTimeConstant)
{
    std::atomic<float> target{1.0f};
    SmoothedFactor factor{&target};
    factor.reset(1.0f, chainSmoothingCoefficient(kRate));
    std::vector<float> block(2 * 2048, 1.0f);
    gainVolumeDSP(0, 0, block.data(), DWORD(block.size() * sizeof(float)), &factor);
    EXPECT_EQ(block.front(), 1.0f);
    EXPECT_EQ(block.back(), 1.0f);

    target = 0.0f;
    std::fill(block.begin(), block.end(), 1.0f);
    gainVolumeDSP(0, 0, block.data(), DWORD(block.size() * sizeof(float)), &factor);
    const auto frame = [&](int f) { return block[size_t(2 * f)]; };
    EXPECT_GT(frame(0), 0.99f) << "no step";
    EXPECT_EQ(frame(0), block[1]) << "both channels alike";
    EXPECT_NEAR(frame(int(kTimeConstantFrames)), std::exp(-1.0), 0.01);
    EXPECT_NEAR(frame(int(3 * kTimeConstantFrames)), std::exp(-3.0), 0.01);
    EXPECT_LT(frame(2047), 1e-3f);
}

// Resting on silence (no buffer), the factor follows its target as it would
// over a block: the first block of sound after the rest is the same.
TEST(DeckChainPieces, ASmoothedFactorFollowsWhileItsDspRests)
{
    std::atomic<float> target{0.0f};
    SmoothedFactor resting{&target}, running{&target};
    for (SmoothedFactor *factor : {&resting, &running})
        factor->reset(1.0f, chainSmoothingCoefficient(kRate));
    std::vector<float> silence(2 * 64, 0.0f);
    gainVolumeDSP(0, 0, nullptr, DWORD(silence.size() * sizeof(float)), &resting);
    gainVolumeDSP(0, 0, silence.data(), DWORD(silence.size() * sizeof(float)), &running);
    EXPECT_EQ(resting.follower.value, running.follower.value);
    EXPECT_LT(resting.follower.value, 1.0f);
}

// A block of a synced sampler deck at 120 BPM whose tempo clock runs.
SamplerStepClock::Block runningSamplerDeck()
{
    SamplerStepClock::Block block;
    block.samplerDeck = true;
    block.bpm = 120.0;
    block.sampleRate = kRate;
    block.clockRuns = true;
    block.sync = true;
    return block;
}

TEST(DeckChainPieces, SamplerStepClock)
{
    const qint64 sixteenth = SamplerStepClock::sixteenthBytes(kRate, 120.0);
    EXPECT_EQ(sixteenth, 44100) << "a quarter of a beat of stereo float at 120 BPM";
    EXPECT_EQ(SamplerStepClock::sixteenthBytes(kRate, 0.0), 0);

    SamplerStepClock::Block running = runningSamplerDeck();

    SamplerStepClock clock;
    EXPECT_TRUE(clock.realignmentPending());
    clock.setRealignmentPending(false);

    // Running, it counts the block's bytes and steps at each sixteenth.
    running.bytes = sixteenth / 2;
    clock.advance(running);
    EXPECT_EQ(clock.step(), 0);
    EXPECT_EQ(clock.byteOffset(), sixteenth / 2);
    EXPECT_NEAR(clock.beatPhase(), 0.125, 1e-12) << "half the first sixteenth";
    clock.advance(running);
    EXPECT_EQ(clock.step(), 1);
    EXPECT_EQ(clock.byteOffset(), 0);
    EXPECT_NEAR(clock.beatPhase(), 0.25, 1e-12);

    // Without sync (or a running clock) it waits a sixteenth before a bar
    // line, 8 bytes short of 128 more sixteenths, which it then works off
    // one sixteenth a block.
    SamplerStepClock::Block waiting = running;
    waiting.sync = false;
    clock.advance(waiting);
    EXPECT_EQ(clock.step(), 127);
    EXPECT_EQ(clock.byteOffset(), 128 * sixteenth - 8);
    EXPECT_NEAR(clock.beatPhase(), 0.75 - 2.0 / double(sixteenth), 1e-12);
    running.bytes = 8;
    clock.advance(running);
    EXPECT_EQ(clock.step(), 128);
    EXPECT_EQ(clock.byteOffset(), 127 * sixteenth);
    EXPECT_NEAR(clock.beatPhase(), 0.75, 1e-12);
    EXPECT_FALSE(clock.realignmentPending());

    // A deck that is no sampler deck asks for a realignment and keeps the count.
    running.samplerDeck = false;
    clock.advance(running);
    EXPECT_TRUE(clock.realignmentPending());
    EXPECT_EQ(clock.step(), 128);
}

TEST(DeckChainPieces, SamplerStepClockRealignsToTheMastersBeat)
{
    const qint64 sixteenth = SamplerStepClock::sixteenthBytes(kRate, 120.0);
    SamplerStepClock::Block running = runningSamplerDeck();
    running.bytes = sixteenth * 5 + 100;
    SamplerStepClock clock;
    clock.setRealignmentPending(false);
    clock.advance(running);
    clock.advance(running);
    ASSERT_EQ(clock.step(), 2);
    ASSERT_TRUE(clock.isCounting());
    EXPECT_FALSE(clock.realignToMaster(0.6, kRate, 120.0)) << "no realignment asked for";

    // Master phase 0.6: the step's whole beat, two sixteenths and 0.4 of the third.
    clock.setRealignmentPending(true);
    EXPECT_FALSE(clock.realignToMaster(-1.0, kRate, 120.0)) << "without a master clock";
    EXPECT_FALSE(clock.realignToMaster(0.6, kRate, 0.0)) << "without a tempo";
    for (int block = 0; block < 3; ++block)
        clock.advance(running);
    ASSERT_EQ(clock.step(), 5);
    EXPECT_TRUE(clock.realignToMaster(0.6, kRate, 120.0));
    EXPECT_EQ(clock.step(), 4 + 2);
    EXPECT_NEAR(double(clock.byteOffset()), 0.4 * double(sixteenth), 1.0);
    EXPECT_NEAR(clock.beatPhase(), 0.6, 1e-4);
    EXPECT_FALSE(clock.realignmentPending());

    // A clock held at its reset waits until it counts.
    SamplerStepClock::Block waiting = running;
    waiting.sync = false;
    clock.advance(waiting);
    clock.setRealignmentPending(true);
    EXPECT_FALSE(clock.isCounting());
    EXPECT_FALSE(clock.realignToMaster(0.6, kRate, 120.0));
    EXPECT_TRUE(clock.realignmentPending());
}

// A deck on outputs of the no-sound device whose pulls the test makes: the
// master on the device's left channel and, when asked, the headphones on its
// right, each taking the deck's left channel.
class DeckChain : public test::NoSoundOutputs
{
protected:
    void TearDown() override
    {
        m_deck.reset();
        m_sources.clear();
        NoSoundOutputs::TearDown();
        app_settings::instance().recordSettings.set(RecordSettings());
        settings_manager::save_and_close();
    }

    using RecordSettings = audio::RecordSettings;

    void openOutputs(bool headphones, bool deckOutput = false)
    {
        ASSERT_TRUE(openMixer(test::outputElement(ElementMaster, m_device, 0, true, MonoLeft)));
        if (headphones) {
            ASSERT_TRUE(openMixer(test::outputElement(ElementHeadphones, m_device, 1, true, MonoLeft)));
        }
        if (deckOutput) {
            ASSERT_TRUE(openMixer(test::outputElement(ElementDeck1, m_device, 1, true, MonoRight)));
        }
        for (const auto &mixer : m_mixers)
            m_outputs.push_back(mixer.get());
    }

    void makeDeck(TempoClock *clock = nullptr)
    {
        m_deck = std::make_unique<BassStream>(1, nullptr, clock, nullptr, &m_owner);
        QObject::connect(m_deck.get(), &BassStream::stream_property_changed, &m_owner,
                         [this](AUDIOEnum property, int channel, QVariant value) {
                             m_reports.push_back({property, channel, value});
                         });
        m_deck->setOutputMixers(&m_outputs);
        m_deck->openDeckMixer(kRate);
    }

    // Switches the deck to the external source, records a few blocks of its input and plays the replay.
    void playRecordedInput()
    {
        m_deck->setDeckMode(2);
        m_deck->setOutputsReady(true);
        m_deck->recordingRing()->setRecording(true);
        stopPull();
        pull(8192);
        ASSERT_EQ(m_deck->play(false), 1);
    }

    // Pulls the master block by block, no faster than a sound card would,
    // until the replay of the recorded input reaches the level: the recorder's
    // thread stores what is recorded every few milliseconds, and a replay
    // pulled faster than that would run past the recording.
    bool replayReaches(float level)
    {
        using Clock = std::chrono::steady_clock;
        const auto blockTime = std::chrono::microseconds(1024 * 1000000LL / kRate);
        Clock::time_point last = Clock::now() - blockTime;
        bool reached = false;
        return dj::test::waitFor([&] {
            if (reached || Clock::now() - last < blockTime)
                return reached;
            last = Clock::now();
            reached = std::fabs(pull(1024).master.back() - level) < 1e-4f;
            return reached;
        });
    }

    // Opens a track in the deck and waits for the answer.
    bool openTrack(const QString &path)
    {
        std::optional<bool> answer;
        m_deck->OpenStream(path, [&answer](bool success) { answer = success; }, false, false, true);
        return dj::test::waitFor([&] { return answer.has_value(); }) && *answer;
    }

    // A stereo sine track of a few seconds, known to the library with a beat grid at 120 BPM.
    QString sineTrack()
    {
        const QString path = m_home.path(QStringLiteral("sine.wav"));
        EXPECT_TRUE(dj::test::writeWav(path, dj::test::makeSine(440.0, 4.0, kRate), dj::test::WavFormat::Float32));
        AUDIOTrackInfo info;
        info.media.path = path;
        info.media.fileName = QStringLiteral("sine.wav");
        info.media.sampleRate = kRate;
        info.beats.bpm = 120.0;
        info.beats.firstBeat = 0.0;
        for (double t = 0.0; t < 4.0; t += 0.5)
            info.beats.beats.append(BeatRecord{t, 120.0, 0.0f});
        info.analysed = true;
        info.loudness = -10.0f; // no auto gain
        dj::test::cacheLibraryTrack(info);
        return path;
    }

    // A source in the deck mixer, as the deck's track channel would be.
    GeneratedSource &addSource(GeneratedSource::Kind kind, float value, HSTREAM mixer = 0)
    {
        m_sources.push_back(std::make_unique<GeneratedSource>(kind, value, kRate));
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mixer ? mixer : m_deck->deckMixer(), m_sources.back()->stream(),
                                                BASS_MIXER_CHAN_NORAMPIN));
        return *m_sources.back();
    }

    // Left: the master, right: the headphones, frame by frame.
    struct Sides
    {
        std::vector<float> master, headphones;
    };
    Sides pull(int frames)
    {
        const std::vector<float> both = pullDevice(frames);
        Sides sides;
        for (size_t i = 0; i + 1 < both.size(); i += 2) {
            sides.master.push_back(both[i]);
            sides.headphones.push_back(both[i + 1]);
        }
        return sides;
    }

    struct Report
    {
        AUDIOEnum property;
        int channel;
        QVariant value;
    };

    QObject m_owner;
    std::vector<AudioMixer *> m_outputs;
    std::vector<std::unique_ptr<GeneratedSource>> m_sources;
    std::unique_ptr<BassStream> m_deck;
    std::vector<Report> m_reports;
};

TEST_F(DeckChain, HeadphonesHearTheCueAndTheDeckByTheMix)
{
    openOutputs(true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.8f);
    stopPull();
    const struct
    {
        float mix;
        bool cue;
        float volume;
        float headphones;
    } cases[] = {
        {1.0f, true, 1.0f, 0.4f},  // the deck after its fader, times the fade
        {1.0f, false, 1.0f, 0.4f}, // whether cued or not
        {0.0f, true, 1.0f, 0.8f},  // the cue signal alone, before the fade
        {0.0f, false, 1.0f, 0.0f}, // nothing when the deck is not cued
        {0.5f, true, 0.5f, 0.3f},  // half of each, at half volume
    };
    m_deck->applyFade(0.5f);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " cue " << c.cue << " volume " << c.volume);
        m_deck->setHeadphonesMonitorTargets(c.volume, c.mix);
        m_deck->setHeadphoneCue(c.cue);
        pull(8192); // settled
        const Sides sides = pull(1024);
        ASSERT_EQ(sides.headphones.size(), 1024u);
        EXPECT_NEAR(sides.headphones.back(), c.headphones, 1e-4);
        EXPECT_NEAR(sides.headphones.front(), c.headphones, 1e-4);
        EXPECT_NEAR(sides.master.back(), 0.4f, 1e-4) << "the master hears the deck times the fade";
    }
}

TEST_F(DeckChain, HeadphoneMixChangesWithAFiveMillisecondTimeConstant)
{
    openOutputs(true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.8f);
    m_deck->setHeadphoneCue(false);
    m_deck->setHeadphonesMonitorTargets(1.0f, 0.0f);
    stopPull();
    pull(8192);
    ASSERT_EQ(pull(1024).headphones.back(), 0.0f);

    m_deck->setHeadphonesMonitorTargets(1.0f, 1.0f);
    const std::vector<float> heard = pull(4096).headphones;
    const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0.0f; });
    ASSERT_NE(first, heard.end());
    const size_t start = size_t(first - heard.begin());
    ASSERT_LT(start + 3 * size_t(kTimeConstantFrames), heard.size());
    EXPECT_LT(heard[start], 0.8f * 0.01f) << "no step";
    EXPECT_NEAR(heard[start + size_t(kTimeConstantFrames)], 0.8 * (1.0 - std::exp(-1.0)), 0.01);
    EXPECT_NEAR(heard[start + size_t(3 * kTimeConstantFrames)], 0.8 * (1.0 - std::exp(-3.0)), 0.01);
    EXPECT_NEAR(heard.back(), 0.8f, 1e-4);
}

// A block longer than the cue tap's copy (half a second) does not overflow
// it: its first part carries the cue, the rest the deck's own share.
TEST_F(DeckChain, ABlockLongerThanTheCueCopyKeepsItsLength)
{
    openOutputs(true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.8f);
    m_deck->setHeadphonesMonitorTargets(1.0f, 0.5f);
    stopPull();
    pull(8192);
    const HSTREAM monitor = m_deck->headphonesMonitorStream();
    std::vector<float> drain(8192);
    // What the earlier pulls left in the monitor stream.
    for (DWORD got = 1; got != 0 && got != DWORD(-1);)
        got = BASS_ChannelGetData(monitor, drain.data(), DWORD(drain.size() * sizeof(float)));
    const int capacityFrames = m_deck->monitorBufferCapacity() / 2;
    const int frames = capacityFrames + 1000;
    const DWORD bytes = DWORD(frames) * 2 * sizeof(float);
    std::vector<float> block(size_t(frames) * 2);
    // Taken off the deck mixer directly: the splits do not see this block.
    ASSERT_EQ(BASS_ChannelGetData(m_deck->deckMixer(), block.data(), bytes), bytes);
    std::vector<float> heard(block.size() + 64);
    ASSERT_EQ(BASS_ChannelGetData(monitor, heard.data(), DWORD(heard.size() * sizeof(float))), bytes)
        << "the whole block reached the monitor";
    const auto left = [&](int frame) { return heard[size_t(frame) * 2]; };
    const float cued = 0.5f * 0.8f + 0.5f * 0.8f;
    const float uncued = 0.5f * 0.8f;
    EXPECT_NEAR(left(0), cued, 1e-4);
    EXPECT_NEAR(left(capacityFrames - 1), cued, 1e-4);
    EXPECT_NEAR(left(capacityFrames), uncued, 1e-4);
    EXPECT_NEAR(left(frames - 1), uncued, 1e-4);
}

TEST_F(DeckChain, WithoutHeadphonesThereIsNoMonitorButTheSplitsCarryTheDeck)
{
    openOutputs(false, true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.6f);
    EXPECT_EQ(m_deck->headphonesMonitorStream(), 0u);
    ASSERT_EQ(m_deck->splitters().size(), 2u);
    stopPull();
    pull(4096);
    const std::vector<float> both = pullDevice(512);
    EXPECT_NEAR(both[both.size() - 2], 0.6f, 1e-4) << "master";
    EXPECT_NEAR(both.back(), 0.6f, 1e-4) << "deck output";
}

TEST_F(DeckChain, FilterFrequencies)
{
    openOutputs(false);
    makeDeck();
    const struct
    {
        const char *name;
        bool lowPass;
        float asked;
        float used;
    } cases[] = {
        {"low-pass below half the track's rate", true, 30000.0f, 22049.0f},
        {"low-pass within", true, 800.0f, 800.0f},
        {"high-pass", false, 30000.0f, 30000.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.lowPass ? m_deck->SetLPF(c.asked, true) : m_deck->SetHPF(c.asked, true));
        const HFX effect = c.lowPass ? m_deck->lowPassFilter() : m_deck->highPassFilter();
        BASS_BFX_BQF parameters{};
        ASSERT_TRUE(BASS_FXGetParameters(effect, &parameters));
        EXPECT_EQ(parameters.lFilter, c.lowPass ? BASS_BFX_BQF_LOWPASS : BASS_BFX_BQF_HIGHPASS);
        EXPECT_EQ(parameters.fCenter, c.used);
        EXPECT_EQ(parameters.lChannel, BASS_BFX_CHANALL);
    }
    EXPECT_TRUE(m_deck->SetLPF(800.0f, false));
    EXPECT_EQ(m_deck->lowPassFilter(), 0u);
    EXPECT_TRUE(m_deck->SetLPF(800.0f, false)) << "nothing to remove";
}

double rms(const std::vector<float> &samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
}

// The engine rebuilds the outputs: the deck's mixer is made again, and a
// filter that was on filters the new mixer too.
TEST_F(DeckChain, AnOutputRebuildKeepsTheFilters)
{
    openOutputs(false);
    makeDeck();
    ASSERT_TRUE(m_deck->SetLPF(300.0f, true));
    m_deck->openDeckMixer(kRate);
    EXPECT_NE(m_deck->lowPassFilter(), 0u);
    addSource(GeneratedSource::Sine, 0.5f); // 440 Hz
    stopPull();
    pull(8192);
    const double filtered = rms(pull(8192).master);

    ASSERT_TRUE(m_deck->SetLPF(300.0f, false));
    pull(8192);
    const double open = rms(pull(8192).master);
    EXPECT_NEAR(open, 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(filtered, 0.6 * open);
}

TEST_F(DeckChain, TheRecordingSetIsBuiltOnlyInDirectRecordMode)
{
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct mode" : "no direct mode");
        RecordSettings settings;
        settings.directMode = direct;
        settings.bufferSize = 3;
        app_settings::instance().recordSettings.set(settings);
        m_reports.clear();
        openOutputs(false);
        makeDeck();
        EXPECT_NE(m_deck->inputMixer(), 0u);
        EXPECT_EQ(BASS_Mixer_ChannelGetMixer(m_deck->inputMixer()), m_deck->deckMixer());
        RecordingCircularBuffer *ring = m_deck->recordingRing();
        EXPECT_EQ(ring != nullptr, direct);
        if (ring) {
            EXPECT_EQ(ring->capacityMiB(), 3);
            EXPECT_TRUE(ring->filePath().endsWith(QStringLiteral("/tmp/CircularRecordingDeck1.tmp")));
        }
        const auto reported = [&](AUDIOEnum property, int channel) -> std::optional<QVariant> {
            for (const Report &report : m_reports) {
                if (report.property == property && report.channel == channel)
                    return report.value;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(reported(AUDIO_DECK_RECORDING, 1));
        EXPECT_FALSE(reported(AUDIO_DECK_RECORDING, 1)->toBool());
        ASSERT_TRUE(reported(AUDIO_TRACK_OPENED, 100000));
        EXPECT_TRUE(reported(AUDIO_TRACK_OPENED, 100000)->toString().isEmpty());
        m_deck.reset();
        m_mixers.clear();
        m_outputs.clear();
    }
}

// The live input reaches the deck mixer only through the replay of the
// deck's recording: the capture hands it to the ring while it records and
// silences it in the input mixer.
TEST_F(DeckChain, TheInputCaptureFeedsTheRingAndSilencesTheInput)
{
    openOutputs(false);
    makeDeck();
    ASSERT_TRUE(m_deck->recordingRing());
    addSource(GeneratedSource::Constant, 0.7f, m_deck->inputMixer());
    stopPull();
    pull(4096);
    EXPECT_EQ(rms(pull(4096).master), 0.0);
    EXPECT_EQ(m_deck->recordingRing()->writtenBytes(), 0);

    m_deck->recordingRing()->setRecording(true);
    pull(4096);
    EXPECT_EQ(rms(pull(4096).master), 0.0);
    EXPECT_TRUE(dj::test::waitFor([&] { return m_deck->recordingRing()->writtenBytes() >= 8192 * 8; }));
}

TEST_F(DeckChain, RecordingRingReports)
{
    openOutputs(false);
    makeDeck();
    const struct
    {
        double level;
        bool lengthReset;
    } cases[] = {{0.0, true}, {0.25, false}, {1.0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        m_reports.clear();
        m_deck->receiveRecordingBufferLevel(c.level);
        ASSERT_EQ(m_reports.size(), c.lengthReset ? 2u : 1u);
        if (c.lengthReset) {
            EXPECT_EQ(m_reports.front().property, AUDIO_LENGTH);
            EXPECT_EQ(m_reports.front().channel, 100000);
            const auto length = m_reports.front().value.value<AUDIOLength>();
            EXPECT_EQ(length.length, 1.0);
            EXPECT_EQ(length.fromSampler, 0);
            EXPECT_TRUE(length.name.isEmpty());
        }
        EXPECT_EQ(m_reports.back().property, AUDIO_DECK_RECORD_BUFFER);
        EXPECT_EQ(m_reports.back().channel, 1);
        EXPECT_EQ(m_reports.back().value.value<AUDIOCircularBufferStatus>().fill, c.level);
        EXPECT_EQ(m_deck->recordingBufferLevel(), c.level);
    }
    m_reports.clear();
    m_deck->recordingRing()->setRecording(true);
    m_deck->receiveRecordingCanceled();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports.front().property, AUDIO_DECK_RECORDING);
    EXPECT_TRUE(m_reports.front().value.toBool());
}

TEST_F(DeckChain, ClosingTheMixerSavesTheDecksAudioSettingsAndReports)
{
    openOutputs(true);
    makeDeck();
    m_deck->setHeadphoneCue(false);
    m_reports.clear();
    m_deck->closeDeckMixer();
    EXPECT_EQ(m_deck->deckMixer(), 0u);
    EXPECT_EQ(m_deck->headphonesMonitorStream(), 0u);
    EXPECT_EQ(m_deck->inputMixer(), 0u);
    EXPECT_EQ(m_deck->recordingRing(), nullptr);
    EXPECT_TRUE(m_deck->splitters().empty());
    settings_manager *settings = settings_manager::instance();
    EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("pfl-deck-1")), QStringLiteral("0"));
    EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("gain-deck-toggled1")), QStringLiteral("1"));
    EXPECT_EQ(settings->get_value(SETTINGS_AUDIO, QStringLiteral("gain-deck1")), QStringLiteral("0"));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports.front().property, AUDIO_DECK_CLOSED);
    EXPECT_EQ(m_reports.front().channel, 100000);
    EXPECT_EQ(m_reports.front().value.toInt(), 100000);
}

TEST_F(DeckChain, PrelistenPlaysTheStartOfATrackOnTheHeadphones)
{
    BrowserSettings browser;
    browser.preListenTime = 2;
    app_settings::instance().browserSettings.set(browser);
    const QString stereo = m_home.path(QStringLiteral("stereo.wav"));
    const QString mono = m_home.path(QStringLiteral("mono.wav"));
    const QString surround = m_home.path(QStringLiteral("surround.wav"));
    ASSERT_TRUE(dj::test::writeWav(stereo, dj::test::makeSine(440.0, 3.0, kRate, 2)));
    ASSERT_TRUE(dj::test::writeWav(mono, dj::test::makeSine(440.0, 1.0, 22050, 1)));
    ASSERT_TRUE(dj::test::writeWav(surround, dj::test::makeSine(440.0, 1.0, kRate, 6)));
    openOutputs(true);
    makeDeck();
    // Held: a pull of the headphones would take the start of what the test counts.
    stopPull();
    const AudioMixer *headphones = m_outputs[1];
    const struct
    {
        const char *name;
        QString path;
        bool made;
        DWORD channels;
        double seconds;
    } cases[] = {
        {"stereo, cut at the prelisten time", stereo, true, 2, 2.0},
        {"mono, the whole file", mono, true, 1, 1.0},
        {"six channels", surround, false, 0, 0.0},
        {"missing", m_home.path(QStringLiteral("missing.wav")), false, 0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_deck->PrelistenTrack(c.path), c.made);
        EXPECT_FALSE(TagsManagement::instance()->isFileInUse(c.path)) << "played from memory, the file is free";
        const HSTREAM channel = m_deck->prelistenStream();
        EXPECT_EQ(channel != 0, c.made);
        if (!channel)
            continue;
        EXPECT_EQ(BASS_Mixer_ChannelGetMixer(channel), headphones->stream());
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(channel, &info));
        EXPECT_EQ(info.chans, c.channels);
        // Everything queued, taken out of the mixer to count it.
        ASSERT_TRUE(BASS_Mixer_ChannelRemove(channel));
        std::vector<float> all(size_t(info.freq * info.chans * 4));
        const DWORD bytes = BASS_ChannelGetData(channel, all.data(), DWORD(all.size() * sizeof(float)));
        EXPECT_NEAR(double(bytes) / (4.0 * info.chans * info.freq), c.seconds, 0.001);
    }
}

// The gain works before the cue tap, the volume after it: the cue signal
// does not follow the channel fader, the master and the post-fader mix do.
TEST_F(DeckChain, GainComesBeforeTheCueTapAndVolumeAfterIt)
{
    openOutputs(true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.8f);
    m_deck->setGain(-6.0206f);
    m_deck->setVolume(50.0f);
    stopPull();
    const struct
    {
        float mix;
        float headphones;
    } cases[] = {{0.0f, 0.4f}, {1.0f, 0.2f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mix);
        m_deck->setHeadphonesMonitorTargets(1.0f, c.mix);
        pull(8192);
        const Sides sides = pull(512);
        EXPECT_NEAR(sides.headphones.back(), c.headphones, 1e-4);
        EXPECT_NEAR(sides.master.back(), 0.2f, 1e-4);
    }
}

// The first mixer of a deck takes the gain stored in the settings; closing
// a mixer stores the gain for the next.
TEST_F(DeckChain, TheFirstMixerTakesTheStoredGain)
{
    const struct
    {
        const char *stored;
        float gain;
    } cases[] = {{"-6", -6.0f}, {"4.5", 4.5f}, {"loud", 0.0f}, {"", 0.0f}};
    openOutputs(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("gain-deck1"),
                                                QString::fromLatin1(c.stored));
        makeDeck();
        EXPECT_EQ(m_deck->getGain(), c.gain);
        m_deck->setGain(-3.0f);
        m_deck->openDeckMixer(kRate);
        EXPECT_EQ(m_deck->getGain(), -3.0f) << "kept across a rebuild";
        m_deck.reset();
    }
}

// A track opened while the deck has no mixer joins the mixer once it is
// built, leaves it when the mixer closes, and plays in the next one.
TEST_F(DeckChain, TheDeckChannelJoinsEachNewMixer)
{
    openOutputs(false);
    m_deck = std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &m_owner);
    m_deck->setOutputMixers(&m_outputs);
    ASSERT_TRUE(openTrack(sineTrack()));
    const HSTREAM channel = m_deck->deckChannel();
    ASSERT_NE(channel, 0u);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(channel), 0u);

    m_deck->openDeckMixer(kRate);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(channel), m_deck->deckMixer());
    m_deck->closeDeckMixer();
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(channel), 0u);
    m_deck->openDeckMixer(kRate);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(channel), m_deck->deckMixer());

    m_deck->setOutputsReady(true);
    ASSERT_EQ(m_deck->play(false), 1);
    stopPull();
    EXPECT_TRUE(dj::test::waitFor([&] { return rms(pull(4096).master) > 0.3; }))
        << "the sine plays on the master";
}

// The start-watch on the master output counts a synchronised start's frames
// down as the master plays them and starts the deck when they are done. The
// deck stands at beat phase 0; the master's phase decides how long it waits.
class StartWatch : public DeckChain
{
protected:
    void startWith(double masterPhase, qint64 waits)
    {
        TempoClock clock;
        clock.setTempo(120.0);
        // A clock that counts while a deck is heard; then idle, it keeps its phase.
        clock.setAudible(true);
        clock.advance(int(double(clock.samplesPerBeat()) * masterPhase));
        clock.setAudible(false);
        openOutputs(false);
        makeDeck(&clock);
        ASSERT_TRUE(openTrack(sineTrack()));
        m_deck->setSyncMaster(true);
        m_deck->setOutputsReady(true);
        stopPull();
        ASSERT_EQ(m_deck->play(true), 1);
        const qint64 armed = m_deck->delayedStartFrames();
        ASSERT_NEAR(double(armed), double(waits), 1.0);
        EXPECT_FALSE(m_deck->scratcherProxy().isRendererRunning());

        for (qint64 left = armed; left > 1000; left -= 1000) {
            pullDevice(1000);
            ASSERT_EQ(m_deck->delayedStartFrames(), left - 1000) << "the master's frames, counted";
            EXPECT_FALSE(m_deck->scratcherProxy().isRendererRunning());
        }
        pullDevice(1000);
        EXPECT_EQ(m_deck->delayedStartFrames(), -1);
        EXPECT_TRUE(m_deck->scratcherProxy().isRendererRunning());
        m_deck.reset();
    }
};

TEST_F(StartWatch, ADelayOfZeroFramesStartsOnTheNextMasterBlock)
{
    startWith(0.25, 0);
}

TEST_F(StartWatch, AQuarterBeatBehindWaitsItsFrames)
{
    startWith(0.75, qint64(kRate * 0.5 * 0.25));
}

// The external source: the live input, recorded by the deck, comes back
// through the replay of its recording.
TEST_F(DeckChain, TheExternalSourcePlaysTheRecordedInputBack)
{
    openOutputs(false);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.7f, m_deck->inputMixer());
    ASSERT_NE(m_deck->replayStream(), 0u);
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(m_deck->replayStream()), m_deck->deckMixer());
    // A deck that never replays owns no stretcher for it.
    const Scratcher *replay = m_deck->scratcherProxy().renderer(ScratcherProxy::kRecordingSet);
    EXPECT_FALSE(replay->hasStretcher());
    playRecordedInput();
    // Built away from this thread, unless a spare was at hand.
    EXPECT_TRUE(dj::test::waitFor([&] { return replay->hasStretcher(); }));
    EXPECT_TRUE(replayReaches(0.7f));

    // Outputs rebuilt while the deck replays: the new recording set replays at once, with the old set's stretcher.
    m_deck->closeDeckMixer();
    m_deck->openDeckMixer(kRate);
    addSource(GeneratedSource::Constant, 0.4f, m_deck->inputMixer());
    EXPECT_TRUE(replay->hasStretcher());
    m_deck->recordingRing()->setRecording(true);
    ASSERT_EQ(m_deck->play(false), 1);
    EXPECT_TRUE(replayReaches(0.4f));
}

// An effect on the deck mixer runs in the effect chain's profiling scope,
// which the load meter counts as the audio load's effect share.
TEST_F(DeckChain, TheDecksEffectsRunInTheEffectChainsProfilingScope)
{
    openOutputs(false);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.5f);
    // Held before the effect goes on: every block it counts is one of the test's pulls.
    stopPull();
    CAudioEffectZPEffect effect(12000, 100);
    effect.SetChannel(m_deck->deckMixer());
    // The output's master limiter is a chain effect as well and counts in the same scope.
    const CAudioEffectZPEffect *limiter = m_outputs[0]->limiter();
    ASSERT_TRUE(limiter);
    const long long limiterBefore = limiter->processedBlocks();
    common::resetProfiling();
    pull(4096);
    EXPECT_GT(effect.processedBlocks(), 0);
    EXPECT_EQ(common::profileCounters(common::ProfileEffectChain).entries.load(),
              effect.processedBlocks() + limiter->processedBlocks() - limiterBefore);
    EXPECT_GT(common::profileCounters(common::ProfileEffectChain).accumulated.load(), 0.0);
    effect.SetChannel(0);
}

// The engine on the no-sound device with four decks playing tracks: the audio
// load it reports counts their processing.
TEST(DeckChainLoad, FourPlayingDecksShowInTheEnginesAudioLoad)
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    dj::test::TempHome home;
    common::resetProfiling();
    BassControl *engine = BassControl::instance();
    const auto onEngine = [engine](const std::function<void()> &fn) { dj::test::runInThreadOf(engine, fn); };
    QObject receiver;
    float reportedLoad = -1.0f;
    QObject::connect(engine, &BassControl::send_audio_visuals_changed, &receiver,
                     [&](AUDIOEnum, int, QVariant value) { reportedLoad = value.value<VisualsSource>().load; });
    const QSharedPointer<AudioDevice> noSound(
        new AudioDevice(test::kNoSound, test::kNoSound, QString(), DeviceFamilyBass, -1, false));
    QStringList tracks;
    for (int deck = 1; deck <= 4; ++deck) {
        tracks.append(home.path(QStringLiteral("deck%1.wav").arg(deck)));
        ASSERT_TRUE(dj::test::writeWav(tracks.last(), dj::test::makeSine(220.0 * deck, 20.0, kRate)));
    }
    int opened = 0;
    onEngine([&] {
        engine->applyOutputsSettings({test::outputElement(ElementMaster, noSound),
                                      test::outputElement(ElementHeadphones, noSound, 0, true, MonoLeft)});
        for (int deck = 1; deck <= 4; ++deck)
            engine->getDeck(deck)->OpenStream(tracks[deck - 1], [&opened](bool ok) { opened += ok ? 1 : 0; }, false,
                                              false, true);
    });
    ASSERT_TRUE(dj::test::waitFor([&] {
        int done = 0;
        onEngine([&] { done = opened; });
        return done == 4;
    }));
    onEngine([&] {
        for (int deck = 1; deck <= 4; ++deck)
            ASSERT_EQ(engine->getDeck(deck)->play(false), 1) << deck;
    });
    EXPECT_TRUE(dj::test::waitFor([&] { return reportedLoad > 0.0f; })) << reportedLoad;
    const common::LoadEntry decks = common::LoadMeter::instance().entry(common::ProfileDeckStream);
    EXPECT_GT(decks.maximum, 0.0f) << "the decks' streams take their share";
    onEngine([&] {
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_TRUE(engine->getDeck(deck)->isPlaying()) << deck;
        engine->CloseMixers();
    });
    BassControl::deleteInstance();
    settings_manager::save_and_close();
}

// Every DSP of the chain, on the thread that pulls the outputs: the gain,
// volume and filters, the cue tap and the headphones monitor mix, the beat
// clock of a synced sampler deck, the input capture into a recording ring and
// the start-watch on the master.
TEST_F(DeckChain, TheChainAllocatesNothingOnTheAudioThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    TempoClock clock;
    clock.setAudible(true);
    openOutputs(true);
    makeDeck(&clock);
    m_deck->setDeckMode(1);
    m_deck->setSyncMaster(true);
    addSource(GeneratedSource::Sine, 0.5f);
    addSource(GeneratedSource::Constant, 0.3f, m_deck->inputMixer());
    ASSERT_TRUE(m_deck->SetLPF(3000.0f, true));
    ASSERT_TRUE(m_deck->SetHPF(60.0f, true));
    m_deck->recordingRing()->setRecording(true);
    stopPull();
    std::vector<float> block(512 * 2);
    const auto run = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            m_deck->setHeadphonesMonitorTargets(i % 8 < 4 ? 1.0f : 0.5f, i % 16 < 8 ? 0.2f : 0.9f);
            m_deck->applyFade(i % 4 < 2 ? 1.0f : 0.6f);
            m_device->pullDeviceMixer(block.data(), DWORD(block.size() * sizeof(float)));
        }
    };
    run(50);
    const qint64 offset = m_deck->samplerStepClock().byteOffset();
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        run(400);
    }
    EXPECT_EQ(count.total(), 0);
    EXPECT_GT(m_deck->samplerStepClock().byteOffset(), offset) << "the beat clock ran";
    EXPECT_TRUE(dj::test::waitFor([&] { return m_deck->recordingRing()->writtenBytes() > 400 * 512 * 8; }));
    EXPECT_GT(rms(std::vector<float>(block.begin(), block.end())), 0.01) << "the outputs heard the deck";
}

// The replay of the deck's recording playing as the external source, and an
// armed start that the start-watch completes.
TEST_F(DeckChain, TheReplayAndTheArmedStartAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    openOutputs(true);
    makeDeck();
    addSource(GeneratedSource::Constant, 0.7f, m_deck->inputMixer());
    playRecordedInput();
    ASSERT_TRUE(replayReaches(0.7f));
    ASSERT_EQ(m_deck->pause(), 1);
    // Longer than all that was recorded: it starts on the next master block.
    m_deck->playWhenAudioBufferGetsFilled(100000.0f);
    ASSERT_FALSE(m_deck->scratcherProxy().isRendererRunning());
    std::vector<float> block(512 * 2);
    const dj::test::AllocationCount count;
    {
        const dj::test::CountAllocationsHere counting;
        for (int i = 0; i < 400; ++i)
            m_device->pullDeviceMixer(block.data(), DWORD(block.size() * sizeof(float)));
    }
    EXPECT_EQ(count.total(), 0);
    EXPECT_TRUE(m_deck->scratcherProxy().isRendererRunning()) << "the armed start completed";
    EXPECT_NEAR(block[block.size() - 2], 0.7f, 1e-4) << "the master heard the replay";
}

} // namespace
} // namespace dj::audio
