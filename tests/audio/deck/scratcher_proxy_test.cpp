/*
 * Checks how a ScratcherProxy passes a deck's calls to one of two scratcher and ring pairs, the
 * track's and the recording's. The first fixture wires both pairs to a proxy by hand, with a clock
 * the tests set, and pulls blocks out of the active renderer on the test's own thread. A track
 * must be decoded and its stretcher initialised before anything is rendered, which is what open()
 * sees to. The later fixture builds real BassStream decks instead, to check that the deck mode
 * picks the pair and that destroying a deck ends its ring threads.
 */
#include "audio/deck/scratcher_proxy.h"

#include "audio/deck/bass_circular_buffer.h"
#include "audio/deck/bass_stream.h"
#include "audio/deck/recording_circular_buffer.h"
#include "audio/deck/scratcher.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace dj::audio {
namespace {

constexpr int kRate = 44100;
// Frames per render request. The position checks after rendering also use it as their tolerance,
// one or two blocks wide.
constexpr int kBlock = 512;

// Device 0 is BASS's "no sound" device, so the tests need no audio hardware. BASS_Init fails once
// an earlier test in the process has initialised the device; selecting it for the calling thread
// is then enough.
void initNoSoundDevice()
{
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr))
        BASS_SetDevice(0);
}

// One render pipeline as a deck holds it.
struct Pipeline
{
    // Declared before the scratcher, which is constructed with it and so must be destroyed first.
    RenderState state;
    BassCircularBuffer ring;
    Scratcher scratcher{state};
};

class ScratcherProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initNoSoundDevice();
        // Index 0 is the track pair and index 1 the recording pair, the same numbers
        // setActiveSet() takes.
        proxy.setTrackSet(&sets[0].scratcher, &sets[0].ring);
        proxy.setRecordingSet(&sets[1].scratcher, &sets[1].ring);
    }

    // Opens a track on a pipeline, waits until it is decoded whole and readies
    // the renderer as the deck does.
    void open(Pipeline &set, const test::AudioBuffer &buffer, const QString &name)
    {
        const QString path = home.path(name);
        ASSERT_TRUE(test::writeWav(path, buffer, test::WavFormat::Float32));
        ASSERT_TRUE(set.ring.open(path, false)) << set.ring.errorText().toStdString();
        // Decoding runs on after open() returns. The wait can only end for a track that the ring
        // holds whole, so test tracks must be short.
        ASSERT_TRUE(test::waitFor([&] { return set.ring.framesBufferedAhead() >= buffer.frames(); }));
        set.scratcher.resetForTrack();
        set.scratcher.setSampleRate(buffer.sampleRate);
        ASSERT_TRUE(set.scratcher.initStretcher(2, buffer.sampleRate));
    }

    // Renders frames through the active pipeline as the deck's stream
    // procedure does: process is asked again until each block is full.
    std::vector<float> render(qint64 frames)
    {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        for (qint64 done = 0; done < frames;) {
            // A frame is 8 bytes, two channels of 4-byte floats. For 20000 frames, 39 full blocks
            // cover 19968 and the last request is for 32 frames, 256 bytes.
            const uint32_t bytes = uint32_t(std::min<qint64>(kBlock, frames - done)) * 8;
            const qint64 written = proxy.renderer()->process(*proxy.ring(), out.data() + 2 * done, bytes);
            // Without output, done would never advance and the loop would not end. The frames not
            // reached stay zero.
            if (written <= 0) {
                ADD_FAILURE() << "the renderer gave nothing";
                break;
            }
            // Advances by what was written, not by what was asked for, so a short answer leaves no
            // gap in the output.
            done += written / 8;
        }
        return out;
    }

    // Declared first, so it is destroyed last, after the rings that read files from it.
    test::TempHome home;
    std::array<Pipeline, 2> sets;
    // The proxy's clock in milliseconds. It moves only when a test changes it, so play times can
    // be compared exactly.
    qint64 nowMs = 1000;
    ScratcherProxy proxy{nullptr, [this] { return nowMs; }};
};

TEST_F(ScratcherProxyTest, WithoutAStreamTheSourceHasNoLengthAndNothingBuffered)
{
    EXPECT_FALSE(proxy.isTrackLoaded());
    EXPECT_EQ(proxy.lengthInFrames(), 0);
    EXPECT_EQ(proxy.lengthInSeconds(), 0.0f);
    EXPECT_EQ(proxy.bufferedSeconds(), 0.0);
    EXPECT_TRUE(proxy.trackPath().isEmpty());

    // The rate differs from kRate on purpose: 144000 frames are 3.0 s at 48000, but would be about
    // 3.27 s at 44100.
    open(sets[0], test::makeSine(440.0, 3.0, 48000), QStringLiteral("a.wav"));
    EXPECT_TRUE(proxy.isTrackLoaded());
    EXPECT_EQ(proxy.lengthInFrames(), 3 * 48000);
    EXPECT_FLOAT_EQ(proxy.lengthInSeconds(), 3.0f);
    EXPECT_DOUBLE_EQ(proxy.bufferedSeconds(), 3.0);

    // Closing the ring alone is enough to unload the track; the scratcher is left as it was.
    sets[0].ring.close();
    EXPECT_FALSE(proxy.isTrackLoaded());
    EXPECT_EQ(proxy.lengthInSeconds(), 0.0f);
    EXPECT_EQ(proxy.bufferedSeconds(), 0.0);
}

TEST(ScratcherProxyAloneTest, WithoutRenderersEveryAnswerIsNeutral)
{
    // No pair is ever set, so the calls below must cope with null renderers and rings.
    ScratcherProxy proxy;
    proxy.startRenderer();
    proxy.setRateFactor(1.5);
    proxy.setPosition(1000, true);
    EXPECT_EQ(proxy.renderer(), nullptr);
    EXPECT_EQ(proxy.ring(), nullptr);
    EXPECT_FALSE(proxy.isTrackLoaded());
    EXPECT_FALSE(proxy.isRendererRunning());
    EXPECT_FALSE(proxy.isStoppedAtStart());
    EXPECT_FALSE(proxy.getScratchFlag());
    EXPECT_FALSE(proxy.isReverse());
    // The 1.5 asked for above has no renderer to go to, so the speed stays at the neutral 1.0.
    EXPECT_EQ(proxy.speedFactor(), 1.0);
    EXPECT_EQ(proxy.lengthInSeconds(), 0.0f);
    EXPECT_EQ(proxy.framesToSeconds(44100), 0.0);
    EXPECT_FALSE(proxy.requestCueBlock(0, 0));
}

TEST_F(ScratcherProxyTest, FactorsReachBothRenderersAndTheRateStaysWithinTwo)
{
    const struct
    {
        // The limit is symmetric and keeps the sign: 3.0 becomes 2.0 and -3.0 becomes -2.0, while
        // values inside the range pass unchanged.
        double asked, rate;
    } cases[] = {{3.0, 2.0}, {-3.0, -2.0}, {1.5, 1.5}, {-0.5, -0.5}};
    proxy.setStretchFactor(1.25);
    proxy.setPitchFactor(0.75);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        proxy.setRateFactor(c.asked);
        // Both pairs are checked although only one is active, so switching sets does not change
        // the sound's speed or key.
        for (const Pipeline &set : sets) {
            EXPECT_EQ(set.scratcher.rate(), c.rate);
            EXPECT_EQ(set.scratcher.tempo(), 1.25);
            EXPECT_EQ(set.scratcher.keyFactor(), 0.75);
        }
        // Speed is rate times tempo, and the pitch factor has no part in it: 3.0 is held to 2.0,
        // and 2.0 * 1.25 gives 2.5.
        EXPECT_DOUBLE_EQ(proxy.speedFactor(), c.rate * 1.25);
    }
}

TEST_F(ScratcherProxyTest, PlayTimeCountsTheRunningSpellsOnly)
{
    proxy.pauseRenderer(); // no start time: nothing to add
    proxy.startRenderer();
    EXPECT_TRUE(proxy.isRendererRunning());
    nowMs += 500;
    proxy.pauseRenderer();
    EXPECT_FALSE(proxy.isRendererRunning());
    EXPECT_EQ(proxy.playedMilliseconds(), 500);

    nowMs += 10000; // paused: not counted, and a second pause adds nothing
    proxy.pauseRenderer();
    EXPECT_EQ(proxy.playedMilliseconds(), 500);

    proxy.startRenderer();
    nowMs += 250;
    proxy.pauseRenderer();
    // The spells add up, 500 + 250, without the 10000 ms spent paused.
    EXPECT_EQ(proxy.playedMilliseconds(), 750);

    // Clearing the flag hides the count but does not erase it; resetPlayTime() below erases it.
    proxy.clearStarted();
    EXPECT_EQ(proxy.playedMilliseconds(), 0);
    proxy.startRenderer(); // the count was kept under the cleared flag
    EXPECT_EQ(proxy.playedMilliseconds(), 750);

    // Called while running, so the 300 ms that follow belong to no spell and the next pause adds
    // nothing.
    proxy.resetPlayTime();
    nowMs += 300;
    proxy.pauseRenderer(); // the reset dropped the start time
    EXPECT_EQ(proxy.playedMilliseconds(), 0);
    proxy.startRenderer();
    nowMs += 40;
    proxy.pauseRenderer();
    EXPECT_EQ(proxy.playedMilliseconds(), 40);
}

// Every call but the factors goes to the active set only.
TEST_F(ScratcherProxyTest, TheActiveSetTakesTheCalls)
{
    open(sets[0], test::makeSine(440.0, 2.0, 44100), QStringLiteral("track.wav"));
    // Mono, and unlike the track in rate and length, so an answer taken from the wrong pair shows.
    // The stretcher still gets two channels; channels() reports the file's one.
    open(sets[1], test::makeSine(440.0, 1.0, 48000, 1), QStringLiteral("recording.wav"));
    const struct
    {
        int set;
        const char *file;
        int rate, channels;
        qint64 length;
    } cases[] = {{1, "recording.wav", 48000, 1, 48000}, {0, "track.wav", 44100, 2, 88200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        proxy.setActiveSet(c.set);
        Pipeline &active = sets[size_t(c.set)];
        const Pipeline &other = sets[size_t(1 - c.set)];
        EXPECT_EQ(proxy.renderer(), &active.scratcher);
        EXPECT_EQ(proxy.ring(), &active.ring);
        EXPECT_TRUE(proxy.trackPath().endsWith(QLatin1String(c.file)));
        EXPECT_EQ(proxy.sampleRate(), c.rate);
        EXPECT_EQ(proxy.channels(), c.channels);
        EXPECT_EQ(proxy.lengthInFrames(), c.length);
        // Half the rate's worth of frames is half a second: 24000 at 48000, 22050 at 44100.
        EXPECT_DOUBLE_EQ(proxy.framesToSeconds(c.rate / 2), 0.5);
        EXPECT_DOUBLE_EQ(proxy.secondsToFrames(2.0), 2.0 * c.rate);

        proxy.setReverse(1);
        proxy.startRenderer();
        proxy.setPosition(1234, false);
        // The state keeps a pointer to this local, so clearLoop() must run before the iteration
        // ends.
        LoopRegion loop;
        proxy.setLoop(&loop);
        EXPECT_TRUE(active.scratcher.isReverse());
        EXPECT_EQ(active.scratcher.runTarget(), 1.0);
        EXPECT_EQ(active.state.pendingSeek.load(), 1234.0);
        EXPECT_EQ(active.state.loop.load(), &loop);
        // Nothing is rendered in this test, so the seek is still pending, and the position already
        // answers with its target.
        EXPECT_EQ(proxy.positionFrames(), 1234);
        EXPECT_FALSE(other.scratcher.isReverse());
        EXPECT_EQ(other.scratcher.runTarget(), 0.0);
        EXPECT_EQ(other.state.loop.load(), nullptr);

        // Undoes the calls on this pair, because the next pass expects it to be idle as the other
        // one.
        proxy.setReverse(0);
        proxy.pauseRenderer();
        proxy.clearLoop();
        EXPECT_FALSE(active.scratcher.isReverse());
        EXPECT_EQ(active.state.loop.load(), nullptr);
    }
}

TEST_F(ScratcherProxyTest, SetPositionMovesTheRenderedAudio)
{
    const test::AudioBuffer sine = test::makeSine(440.0, 5.0);
    open(sets[0], sine, QStringLiteral("track.wav"));
    EXPECT_TRUE(proxy.isStoppedAtStart());
    proxy.setPosition(30000, true);
    EXPECT_FALSE(proxy.isStoppedAtStart());
    proxy.startRenderer();
    render(20000);
    // 30000 plus the 20000 frames rendered, to within a block.
    EXPECT_NEAR(double(proxy.positionFrames()), 50000.0, kBlock);

    // Not a multiple of the block size, so a seek rounded to whole blocks would fail the sample
    // comparison below.
    proxy.setPosition(120011, false);
    EXPECT_EQ(proxy.positionFrames(), 120011);
    const std::vector<float> after = render(4000);
    // Once the seek's short crossfade is over, the output is the target's audio.
    for (qint64 k = 200; k < 4000; ++k)
        ASSERT_NEAR(after[size_t(2 * k)], sine.samples[int(2 * (120011 + k))], 1e-6f) << k;
    EXPECT_NEAR(double(proxy.positionFrames()), 124011.0, kBlock);
}

TEST_F(ScratcherProxyTest, ASecondStartReturnsToTheSlipTimelineInSlipMode)
{
    const test::AudioBuffer sine = test::makeSine(440.0, 5.0);
    open(sets[0], sine, QStringLiteral("track.wav"));
    std::atomic<bool> slipMode{true};
    sets[0].scratcher.setSlipModeFlag(&slipMode);
    // The true argument moves the slip timeline along with the audio, so it starts from 10000.
    proxy.setPosition(10000, true);
    proxy.startRenderer();
    render(20000);
    // A jump that keeps the timeline where it was: the audio leaves it.
    proxy.setPosition(150000, false);
    render(10000);
    // The audio is at 150000 + 10000, while the timeline has reached only 10000 + 20000 + 10000 =
    // 40000.
    EXPECT_NEAR(double(proxy.positionFrames()), 160000.0, kBlock);

    // The timeline went on from 10000 through the 30000 frames played.
    proxy.startRenderer();
    render(10000);
    // The second start, made while already running, went back to 40000, and 10000 more frames were
    // played from there.
    EXPECT_NEAR(double(proxy.positionFrames()), 40000.0 + 10000.0, 2 * kBlock);
}

TEST_F(ScratcherProxyTest, WhileScratchingAtRestThePositionFoldsIntoTheLoop)
{
    open(sets[0], test::makeSine(440.0, 5.0), QStringLiteral("track.wav"));
    proxy.startRenderer();
    render(70000);
    Scratcher &renderer = *proxy.renderer();
    renderer.beginScratch();
    render(kBlock); // the scratch takes over at the audible position and holds it
    ASSERT_TRUE(proxy.getScratchFlag());
    const double held = renderer.renderState().renderPosition.load();
    // Makes sure the held position lies well past the loop's end at 30000; otherwise there would
    // be nothing to fold.
    ASSERT_GT(held, 50000.0);

    LoopRegion loop;
    loop.update([](LoopBounds &bounds) {
        bounds.active = true;
        bounds.kind = Scratcher::kPlainLoop;
        bounds.start = 10000;
        bounds.end = 30000;
    });
    proxy.setLoop(&loop);
    // The distance past the end is wrapped by the loop's length of 20000. A position held at 70500
    // is 40500 past the end, which leaves 500 and gives 10500.
    const qint64 folded = 10000 + (qint64(held) - 30000) % 20000;
    EXPECT_EQ(proxy.positionFrames(), folded);
    // The seconds the scratch follows stay unfolded.
    EXPECT_DOUBLE_EQ(renderer.scratchPositionSeconds(), held / kRate);

    proxy.clearLoop();
    // No block was rendered under the loop, so only the reported position was folded, and it reads
    // as before once the loop is gone.
    EXPECT_EQ(proxy.positionFrames(), qint64(held));
}

// The deck --------------------------------------------------------------------------

class DeckRenderSetsTest : public ::testing::Test
{
protected:
    void SetUp() override { initNoSoundDevice(); }
    // Runs before the fixture's members are destroyed, so the settings are saved and closed while
    // the temporary home still exists. The output rate goes back first because the settings
    // instance is shared by the whole process.
    void TearDown() override
    {
        app_settings::instance().outputSampleRate = 44100;
        settings_manager::save_and_close();
    }

    test::TempHome home;
    QObject owner;
};

TEST_F(DeckRenderSetsTest, TheDeckModeChoosesTheSet)
{
    BassStream deck(1, nullptr, nullptr, nullptr, &owner);
    ScratcherProxy &proxy = deck.scratcherProxy();
    EXPECT_EQ(proxy.activeSet(), ScratcherProxy::kTrackSet);
    Scratcher *const trackRenderer = proxy.renderer();
    BassCircularBuffer *const trackRing = proxy.ring();
    ASSERT_NE(trackRenderer, nullptr);
    ASSERT_NE(trackRing, nullptr);
    EXPECT_EQ(trackRenderer->parent(), &deck);

    const struct
    {
        // Mode 2 selects the recording pair, modes 0 and 1 the track pair. The order makes each
        // step change the set.
        int mode, set;
    } cases[] = {{2, ScratcherProxy::kRecordingSet}, {1, ScratcherProxy::kTrackSet}, {2, ScratcherProxy::kRecordingSet},
                 {0, ScratcherProxy::kTrackSet}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        deck.setDeckMode(c.mode);
        EXPECT_EQ(proxy.activeSet(), c.set);
        // Compares two truth values, so the renderer must be the track's on the track set and a
        // different one on the recording set.
        EXPECT_EQ(proxy.renderer() == trackRenderer, c.set == ScratcherProxy::kTrackSet);
        EXPECT_EQ(proxy.ring() == trackRing, c.set == ScratcherProxy::kTrackSet);
    }
}

// The threads of this process, as the system lists them.
int threadCount()
{
    // Linux keeps one directory per thread here, named by its id.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

TEST_F(DeckRenderSetsTest, DestroyingTheDeckEndsBothRingThreads)
{
    // Created before the threads are counted and before the deck, so it outlives the ring that
    // reads from it and does not disturb the count.
    RecordingCircularBuffer recorder(QStringLiteral("CircularRecordingDeck1"), nullptr, nullptr);
    const QString path = home.path(QStringLiteral("track.wav"));
    ASSERT_TRUE(test::writeWav(path, test::makeSine(440.0, 2.0), test::WavFormat::Float32));
    // Counted before the deck, but after a first one started the process's
    // shared threads (the network's): the deck's own threads, its track
    // downloader's as well as the rings', end with it.
    std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &owner).reset();
    const int before = threadCount();
    auto deck = std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &owner);
    ScratcherProxy &proxy = deck->scratcherProxy();
    ASSERT_TRUE(proxy.ring()->open(path, false));
    // Switches the proxy to the recording ring, so the next open goes there and the track ring
    // keeps its file.
    deck->setDeckMode(2);
    proxy.ring()->openRecording(QStringLiteral("CircularRecordingDeck1"), &recorder, kRate);
    for (const int set : {ScratcherProxy::kTrackSet, ScratcherProxy::kRecordingSet}) {
        // Selects the set directly, past the deck mode, to look at both rings while both are open.
        proxy.setActiveSet(set);
        EXPECT_TRUE(proxy.isTrackLoaded());
        EXPECT_TRUE(proxy.ring()->isRunning());
    }
    // At least one thread for each of the two rings.
    EXPECT_GE(threadCount(), before + 2);

    // Ends the life of the proxy reference too, so only the thread count is used from here on.
    deck.reset();
    // At most as many: a thread of the first deck may still be ending when counted.
    EXPECT_TRUE(test::waitFor([&] { return threadCount() <= before; })) << threadCount() << " threads, " << before
                                                                         << " before";
}

} // namespace
} // namespace dj::audio
