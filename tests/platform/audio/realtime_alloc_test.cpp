// The pull path allocates nothing once warmed up.

#include "platform/audio/bass_fx.h"
#include "platform/audio/bassdsp.h"
#include "platform/audio/bassmix.h"
#include "platform/audio/basswasapi.h"
#include "platform/audio/engine/device_backend.h"
#include "platform/audio/engine/output_device.h"
#include "tests/platform/audio/graph_helpers.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using dj::test::AllocationCount;
using dj::test::CountAllocationsHere;
using dj::test::makeMixer;
using dj::test::ProcSource;
using dj::test::TailDsp;

void gainDsp(HDSP, DWORD, void *buffer, DWORD length, void *user)
{
    auto *data = static_cast<float *>(buffer);
    const float gain = *static_cast<float *>(user);
    for (DWORD i = 0; i < length / sizeof(float); ++i)
        data[i] *= gain;
}

DWORD shortSine(HSTREAM, void *buffer, DWORD length, void *user)
{
    auto *phase = static_cast<int *>(user);
    auto *out = static_cast<int16_t *>(buffer);
    for (DWORD i = 0; i < length / 2; ++i)
        out[i] = int16_t(8000.0 * std::sin(++*phase * 0.05));
    return length & ~3u;
}

// A busy graph like the program's: streams of several kinds and rates into a
// deck mixer with DSPs and effects, split to three output mixers.
class BusyGraph
{
public:
    BusyGraph()
    {
        dj::test::initNoSound();
        m_sine.rate = 48000; // resampled
        m_ramp.kind = ProcSource::Kind::Ramp;
        m_ramp.chans = 1;
        m_ramp.maxBytesPerCall = 800;
        m_push = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        m_short = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, &shortSine, &m_phase);
        m_deck = makeMixer();
        for (HSTREAM s : {m_sine.create(), m_ramp.create(), m_push, m_short}) {
            m_handles.push_back(s);
            BASS_Mixer_StreamAddChannel(m_deck, s, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX);
        }
        const float matrix[2][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}};
        BASS_Mixer_ChannelSetMatrix(m_push, matrix);
        for (int i = 0; i < 4; ++i)
            BASS_ChannelSetDSP(m_deck, &gainDsp, &m_gain, i * 100 - 200);
        const HFX hpf = BASS_ChannelSetFX(m_deck, BASS_FX_BFX_BQF, 1000);
        BASS_BFX_BQF bqf{BASS_BFX_BQF_HIGHPASS, 120.0f, 0.0f, 0.0f, 0.1f, 0.0f, BASS_BFX_CHANALL};
        BASS_FXSetParameters(hpf, &bqf);
        const HFX eq = BASS_ChannelSetFX(m_deck, BASS_FX_BFX_PEAKEQ, 1000);
        BASS_BFX_PEAKEQ peak{0, 1.0f, 0.0f, 500.0f, -15.0f, BASS_BFX_CHANALL};
        BASS_FXSetParameters(eq, &peak);
        for (int i = 0; i < 3; ++i) {
            const HSTREAM split = BASS_Split_StreamCreate(m_deck, BASS_STREAM_DECODE, nullptr);
            // A float stereo, a 16-bit stereo and a float mono output.
            m_outputs[i] = i == 1 ? BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_MIXER_NONSTOP)
                                  : makeMixer(44100, i == 2 ? 1 : 2);
            BASS_Mixer_StreamAddChannel(m_outputs[i], split, BASS_MIXER_CHAN_MATRIX | BASS_MIXER_CHAN_DOWNMIX);
            BASS_ChannelSetDSP(m_outputs[i], &gainDsp, &m_gain, -1000);
            m_handles.push_back(split);
        }
        m_block.assign(512 * 2, 0.1f);
    }

    ~BusyGraph()
    {
        for (HSTREAM h : m_handles)
            BASS_StreamFree(h);
        for (HSTREAM h : m_outputs)
            BASS_StreamFree(h);
        BASS_StreamFree(m_deck);
    }

    // One block as the devices would run it, plus the monitor's put.
    bool runBlock()
    {
        bool ok = BASS_StreamPutData(m_push, m_block.data(), DWORD(m_block.size() * sizeof(float))) != DWORD(-1);
        for (int i = 0; i < 3; ++i) {
            const DWORD asked = i == 0 ? 512 * 2 * 4 : i == 1 ? 512 * 2 * 2 : (512 * 4) | BASS_DATA_FLOAT;
            ok = ok && BASS_ChannelGetData(m_outputs[i], m_out, asked) != DWORD(-1);
        }
        return ok;
    }

    // A control-path change: a DSP added and removed again.
    void rewire()
    {
        BASS_ChannelRemoveDSP(m_deck, BASS_ChannelSetDSP(m_deck, &gainDsp, &m_gain, 0));
    }

private:
    ProcSource m_sine, m_ramp;
    int m_phase = 0;
    float m_gain = 0.9f;
    HSTREAM m_push, m_short, m_deck;
    HSTREAM m_outputs[3];
    std::vector<HSTREAM> m_handles;
    std::vector<float> m_block;
    float m_out[512 * 2];
};

TEST(RealtimeAllocation, PullingABusyGraphAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    BusyGraph graph;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(graph.runBlock());
    const AllocationCount pulls;
    bool ok = true;
    {
        const CountAllocationsHere counting;
        for (int i = 0; i < 400; ++i)
            ok = graph.runBlock() && ok;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(pulls.total(), 0);

    // The count works: the control path does allocate.
    const AllocationCount rewiring;
    {
        const CountAllocationsHere counting;
        graph.rewire();
    }
    EXPECT_GT(rewiring.total(), 0);
}

// A deck that rests and wakes, as a loaded deck does between plays: silent
// sources left out of the mix, DSPs that rest on silence skipped, the filter
// and equaliser resting once their tails have rung out, an effect's tail
// passing through a resting stage, the deck split to an output.
class RestingDeck
{
public:
    RestingDeck()
    {
        dj::test::initNoSound();
        m_voice.rate = 48000; // resampled
        m_mono.chans = 1;
        m_mono.frequency = 300.0;
        m_quiet.amplitude = 0.0f;
        m_quiet.saysSilence = true;
        // A paused deck at another rate says its silence through the resampler.
        m_paused.rate = 48000;
        m_paused.saysSilence = true;
        m_deck = makeMixer();
        for (ProcSource *source : {&m_voice, &m_mono, &m_quiet, &m_paused}) {
            m_handles.push_back(source->create());
            BASS_Mixer_StreamAddChannel(m_deck, m_handles.back(), BASS_MIXER_CHAN_MATRIX);
        }
        const float toBoth[2][1] = {{1.0f}, {0.5f}};
        BASS_Mixer_ChannelSetMatrix(m_handles[1], toBoth);
        // The gain sees the mixer's silence mark, the equaliser and the volume
        // look at the block after a stage that may change it.
        BASS_ChannelSetDSPEx(m_deck, &TailDsp::proc, &m_gain, 5, BASS_DSP_RESTS);
        BASS_ChannelSetDSPEx(m_deck, &TailDsp::proc, &m_meter, 4, BASS_DSP_READONLY);
        const HFX lowpass = BASS_ChannelSetFX(m_deck, BASS_FX_BFX_BQF, 3);
        const BASS_BFX_BQF bqf{BASS_BFX_BQF_LOWPASS, 2000.0f, 0.0f, 0.0f, 0.7f, 0.0f, BASS_BFX_CHANALL};
        BASS_FXSetParameters(lowpass, &bqf);
        BASS_ChannelSetDSP(m_deck, &TailDsp::proc, &m_effect, 2);
        const HFX eq = BASS_ChannelSetFX(m_deck, BASS_FX_BFX_PEAKEQ, 1);
        const BASS_BFX_PEAKEQ peak{0, 1.0f, 0.0f, 500.0f, 6.0f, BASS_BFX_CHANALL};
        BASS_FXSetParameters(eq, &peak);
        BASS_ChannelSetDSPEx(m_deck, &TailDsp::proc, &m_volume, 0, BASS_DSP_RESTS);
        m_split = BASS_Split_StreamCreate(m_deck, BASS_STREAM_DECODE, nullptr);
        m_output = makeMixer();
        BASS_Mixer_StreamAddChannel(m_output, m_split, 0);
        BASS_ChannelSetDSPEx(m_output, &TailDsp::proc, &m_outputMeter, 0, BASS_DSP_READONLY);
        sound(false);
    }

    ~RestingDeck()
    {
        for (HSTREAM h : {m_output, m_split, m_deck})
            BASS_StreamFree(h);
        for (HSTREAM h : m_handles)
            BASS_StreamFree(h);
    }

    void sound(bool on) { m_voice.amplitude = m_mono.amplitude = m_paused.amplitude = on ? 0.5f : 0.0f; }

    // Pulls `count` blocks from the output; false when a pull failed.
    bool run(int count)
    {
        bool ok = true;
        for (int i = 0; i < count; ++i)
            ok = BASS_ChannelGetData(m_output, m_out, DWORD(sizeof(m_out)) | BASS_DATA_FLOAT) == sizeof(m_out) && ok;
        return ok;
    }

    bool lastBlockSilent() const
    {
        return std::all_of(std::begin(m_out), std::end(m_out), [](float s) { return s == 0.0f; });
    }

    // The blocks the resting stages ran on and rested through, and those
    // the reading stages saw.
    struct Counts
    {
        int gainBlocks, gainRests, volumeBlocks, volumeRests, meterBlocks, outputBlocks;
    };
    Counts counts() const
    {
        return {m_gain.blocks, m_gain.rests, m_volume.blocks, m_volume.rests, m_meter.blocks, m_outputMeter.blocks};
    }

private:
    ProcSource m_voice, m_mono, m_quiet, m_paused;
    TailDsp m_gain, m_meter, m_effect{3}, m_volume, m_outputMeter;
    HSTREAM m_deck = 0, m_split = 0, m_output = 0;
    std::vector<HSTREAM> m_handles;
    float m_out[512 * 2] = {};
};

TEST(RealtimeAllocation, ADeckRestingWakingAndRingingOutAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    RestingDeck deck;
    ASSERT_TRUE(deck.run(20));
    constexpr int kRounds = 3;
    constexpr int kRest = 40, kSound = 30, kRingOut = 300;
    RestingDeck::Counts before[kRounds], rested[kRounds], sounded[kRounds], rang[kRounds];
    bool silentAtRest[kRounds] = {}, soundingBlock[kRounds] = {}, silentAfterTail[kRounds] = {};
    bool ok = true;
    const AllocationCount count;
    {
        const CountAllocationsHere counting;
        for (int r = 0; r < kRounds; ++r) {
            before[r] = deck.counts();
            ok = deck.run(kRest) && ok;
            rested[r] = deck.counts();
            silentAtRest[r] = deck.lastBlockSilent();
            deck.sound(true);
            ok = deck.run(kSound) && ok;
            sounded[r] = deck.counts();
            soundingBlock[r] = !deck.lastBlockSilent();
            deck.sound(false);
            ok = deck.run(kRingOut) && ok;
            rang[r] = deck.counts();
            silentAfterTail[r] = deck.lastBlockSilent();
        }
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(count.total(), 0);
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        // At rest the resting stages are only told of the silent blocks.
        EXPECT_EQ(rested[r].gainBlocks, before[r].gainBlocks);
        EXPECT_EQ(rested[r].gainRests - before[r].gainRests, kRest);
        EXPECT_EQ(rested[r].volumeBlocks, before[r].volumeBlocks);
        EXPECT_TRUE(silentAtRest[r]);
        // Sound wakes them in its first block.
        EXPECT_EQ(sounded[r].gainBlocks - rested[r].gainBlocks, kSound);
        EXPECT_EQ(sounded[r].volumeBlocks - rested[r].volumeBlocks, kSound);
        EXPECT_TRUE(soundingBlock[r]);
        // The tails ring out through the volume, which then rests again.
        EXPECT_GT(rang[r].volumeBlocks - sounded[r].volumeBlocks, 3);
        EXPECT_GT(rang[r].volumeRests - sounded[r].volumeRests, 0);
        EXPECT_TRUE(silentAfterTail[r]);
        EXPECT_EQ(rang[r].meterBlocks - before[r].meterBlocks, kRest + kSound + kRingOut);
        EXPECT_EQ(rang[r].outputBlocks - before[r].outputBlocks, kRest + kSound + kRingOut);
    }
}

// A sound card's render of a stream at another rate: the resampler is made
// when the stream starts playing, not while the device pulls it.
TEST(RealtimeAllocation, RenderingAResampledStreamAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    dj::test::initNoSound();
    ProcSource source; // 44.1 kHz
    const HSTREAM stream = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &ProcSource::proc, &source);
    ASSERT_NE(stream, 0u);
    dj::audiolayer::OutputDevice device(1, 48000, 2);
    int error = BASS_OK;
    ASSERT_TRUE(device.play(stream, FALSE, &error));
    std::vector<float> block(512 * 2);
    for (int i = 0; i < 20; ++i)
        device.render(block.data(), 512);
    const AllocationCount renders;
    {
        const CountAllocationsHere counting;
        for (int i = 0; i < 400; ++i)
            device.render(block.data(), 512);
    }
    EXPECT_EQ(renders.total(), 0);
    EXPECT_EQ(device.activity(stream), BASS_ACTIVE_PLAYING);
    EXPECT_NEAR(double(source.produced.load()), 420.0 * 512 * 44100 / 48000, 512.0);
    device.forget(stream);
    BASS_StreamFree(stream);
}

// An input procedure pushing into a stream that nothing reads (a microphone
// routed nowhere): the queue stops at its size and the device's thread
// neither allocates nor fails, while a push from the control path still grows.
struct InputFeed
{
    HSTREAM push = 0;
    std::atomic<int> calls{0};
    std::atomic<DWORD> largestQueue{0};
    std::atomic<bool> refused{false};
};

DWORD feedPushStream(void *buffer, DWORD length, void *user)
{
    auto *feed = static_cast<InputFeed *>(user);
    DWORD queued;
    {
        const CountAllocationsHere counting;
        queued = BASS_StreamPutData(feed->push, buffer, length);
    }
    if (queued == DWORD(-1))
        feed->refused.store(true);
    else if (queued > feed->largestQueue.load())
        feed->largestQueue.store(queued);
    return feed->calls.fetch_add(1) + 1 < 300 ? 1 : 0;
}

TEST(RealtimeAllocation, InputPushingIntoAnUnreadStreamStaysBounded)
{
    using namespace dj::audiolayer;
    dj::test::initNoSound();
    DeviceDescription mic;
    mic.name = "Card mic";
    mic.driver = std::string("ALSA") + '\0' + "mic,0";
    mic.inputChannels = 2;
    mic.defaultRate = 44100;
    mic.lowLatency = 0.01;
    auto fake = std::make_unique<FakeDeviceBackend>(std::vector<DeviceDescription>{},
                                                    std::vector<DeviceDescription>{});
    fake->setFamilyDevices(DeviceFamily::Alsa, {mic});
    setDeviceBackendForTests(std::move(fake));

    // A slow stream, so that 300 device blocks overfill its queue many times.
    InputFeed feed;
    feed.push = BASS_StreamCreate(1000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(feed.push, 0u);
    const DWORD initialQueue = DWORD(4096 * 2 * sizeof(float)); // four seconds, to a power of two
    const AllocationCount puts; // stays 0 under the sanitizers, where nothing is counted
    ASSERT_TRUE(BASS_WASAPI_Init(0, 0, 0, 0, 1.0f, 0.1f, &feedPushStream, &feed));
    ASSERT_TRUE(BASS_WASAPI_Start());
    ASSERT_TRUE(dj::test::waitFor([] { return !BASS_WASAPI_IsStarted(); }));
    EXPECT_FALSE(feed.refused.load());
    EXPECT_EQ(feed.largestQueue.load(), initialQueue);
    EXPECT_EQ(puts.total(), 0);

    // What was kept is the oldest input, in order (the fake counts frames).
    float first[4] = {};
    ASSERT_EQ(BASS_ChannelGetData(feed.push, first, sizeof(first)), DWORD(sizeof(first)));
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[2], 1.0f);

    const std::vector<float> more(8192 * 2, 0.5f);
    EXPECT_GT(BASS_StreamPutData(feed.push, more.data(), DWORD(more.size() * sizeof(float))), initialQueue);

    BASS_WASAPI_Free();
    BASS_StreamFree(feed.push);
    setDeviceBackendForTests(nullptr);
}

// An input whose capture callback the test runs on its own thread, so that
// the capture path's allocations are counted. It runs at 48 kHz only.
class ManualInput : public dj::audiolayer::DeviceBackend
{
public:
    struct Stream : dj::audiolayer::DeviceStream
    {
        double latency() const override { return 0.0; }
    };

    std::vector<dj::audiolayer::DeviceDescription> outputs() override { return {}; }
    std::vector<dj::audiolayer::DeviceDescription> inputs() override
    {
        dj::audiolayer::DeviceDescription mic;
        mic.name = "Manual mic";
        mic.driver = std::string("ALSA") + '\0' + "manual,0";
        mic.isDefault = true;
        mic.channels = 2;
        mic.defaultRate = 48000;
        return {mic};
    }
    std::vector<dj::audiolayer::DeviceDescription> familyDevices(dj::audiolayer::DeviceFamily) override
    {
        return {};
    }
    std::unique_ptr<dj::audiolayer::DeviceStream> openFamilyDevice(dj::audiolayer::DeviceFamily, int, int,
                                                                   dj::audiolayer::OutputSink *,
                                                                   dj::audiolayer::InputSink *, int *error) override
    {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    std::unique_ptr<dj::audiolayer::DeviceStream> openOutput(int, int, int, dj::audiolayer::OutputSink *,
                                                             int *error) override
    {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    std::unique_ptr<dj::audiolayer::DeviceStream> openInput(int, int rate, int channels,
                                                            dj::audiolayer::InputSink *sink, int *error) override
    {
        if (rate != 48000 || channels != 2) {
            *error = BASS_ERROR_FORMAT;
            return nullptr;
        }
        sink_.store(sink);
        return std::make_unique<Stream>();
    }

    std::atomic<dj::audiolayer::InputSink *> sink_{nullptr};
};

// Counts the allocations of a recording's delivery thread from its second
// block on, until asked to stop.
struct CountedRecording
{
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> stopped{false};

    static BOOL proc(HSTREAM, const void *, DWORD, void *user)
    {
        auto *self = static_cast<CountedRecording *>(user);
        dj::test::setCountingOnThisThread(!self->stop.load());
        if (self->stop.load())
            self->stopped.store(true);
        self->blocks.fetch_add(1);
        return TRUE;
    }
};

// Two recordings on one input, one resampled from the input's 48 kHz and one
// at that rate in 16-bit: neither the capture callback nor the deliveries
// allocate once started.
TEST(RealtimeAllocation, CapturingIntoRecordingsAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    auto backend = std::make_unique<ManualInput>();
    ManualInput &input = *backend;
    dj::audiolayer::setDeviceBackendForTests(std::move(backend));
    ASSERT_TRUE(BASS_RecordInit(0));
    CountedRecording resampled, native;
    ASSERT_NE(BASS_RecordStart(44100, 2, MAKELONG(BASS_SAMPLE_FLOAT, 5), &CountedRecording::proc, &resampled), 0u);
    ASSERT_NE(BASS_RecordStart(48000, 1, MAKELONG(0, 5), &CountedRecording::proc, &native), 0u);
    dj::audiolayer::InputSink *sink = input.sink_.load();
    ASSERT_NE(sink, nullptr);

    std::vector<float> block(256 * 2, 0.25f);
    const AllocationCount captures;
    // Feeds the input at about real time until `done`.
    const auto feedUntil = [&](const std::function<bool()> &done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            {
                const CountAllocationsHere counting;
                sink->captured(block.data(), 256);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    feedUntil([&] { return resampled.blocks.load() > 40 && native.blocks.load() > 40; });
    resampled.stop.store(true);
    native.stop.store(true);
    feedUntil([&] { return resampled.stopped.load() && native.stopped.load(); });
    EXPECT_TRUE(resampled.stopped.load() && native.stopped.load());
    EXPECT_EQ(captures.total(), 0);

    EXPECT_TRUE(BASS_RecordFree());
    dj::audiolayer::setDeviceBackendForTests(nullptr);
}

} // namespace
