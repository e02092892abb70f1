// The engine's output side allocates nothing on the audio thread once warmed
// up: the master DSP (tempo clock advance, block snapshot), the level meters,
// the output mixers' volume ramp, meter and limiter, and the device's output
// callbacks with their drift-compensating pull. Nor do the deck's audio-thread
// paths: the sync jump and the aligned start the master block makes, the
// slicer's loop hand-over, the crossfader's gains reaching the decks, the
// copy and mix stages of the effect units, and a playing deck with effects
// on while its filter knob and magic fader move.

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_mixer.h"
#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/crossfader_curves.h"
#include "audio/engine/tempo_clock.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassmix.h"
#include "tests/audio/support/audio_outputs_support.h"
#include "tests/audio/support/bass_stream_cues_fixture.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/audio/support/master_capture_support.h"
#include "tests/audio/support/transport_deck_support.h"
#include "tests/support/allocation_checker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/audio/engine/sync_support.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dj::audio {
namespace {

using dj::test::AllocationCount;
using dj::test::CountAllocationsHere;
using test::GeneratedSource;
using test::kNoSound;
using test::onEngine;

// Counts on the thread that plays a device's output stream, which the test
// does not own: a DSP on the stream applies the switch once per block.
class CountedOutputStream
{
public:
    explicit CountedOutputStream(HSTREAM output)
        : m_output(output), m_dsp(BASS_ChannelSetDSP(output, &CountedOutputStream::dsp, &m_switch, -100000))
    {
    }
    ~CountedOutputStream()
    {
        m_switch.set(false);
        m_switch.waitUntilApplied();
        BASS_ChannelRemoveDSP(m_output, m_dsp);
    }
    CountedOutputStream(const CountedOutputStream &) = delete;
    CountedOutputStream &operator=(const CountedOutputStream &) = delete;

    bool installed() const { return m_dsp != 0; }
    // Counts every allocation of that thread while `run` runs.
    bool countWhile(const std::function<void()> &run)
    {
        m_switch.set(true);
        if (!m_switch.waitUntilApplied())
            return false;
        run();
        m_switch.set(false);
        return m_switch.waitUntilApplied();
    }

private:
    static void dsp(HDSP, DWORD, void *, DWORD, void *user) { static_cast<dj::test::CountingSwitch *>(user)->apply(); }

    dj::test::CountingSwitch m_switch;
    const HSTREAM m_output;
    const HDSP m_dsp;
};

// The engine on the no-sound device, whose clock thread runs the whole graph;
// closed with the sources the test played into its decks.
struct NoSoundEngine
{
    NoSoundEngine() = default;
    ~NoSoundEngine()
    {
        run([this] { engine->CloseMixers(); });
        sources.clear();
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }
    NoSoundEngine(const NoSoundEngine &) = delete;
    NoSoundEngine &operator=(const NoSoundEngine &) = delete;

    void run(const std::function<void()> &fn) { dj::test::runInThreadOf(engine, fn); }
    // A sine source of level mixed into the deck.
    bool playSine(int deck, float level)
    {
        sources.push_back(std::make_unique<GeneratedSource>(GeneratedSource::Sine, level, 44100, true));
        return BASS_Mixer_StreamAddChannel(engine->getDeck(deck)->deckMixer(), sources.back()->stream(), 0);
    }

    // The audio layer is up before anything else is made.
    const bool bassReady = BASS_Init(0, 44100, 0, nullptr, nullptr) || BASS_SetDevice(0);
    dj::test::TempHome home;
    BassControl *const engine = BassControl::instance();
    const QSharedPointer<AudioDevice> noSound{
        new AudioDevice(kNoSound, kNoSound, QString(), DeviceFamilyBass, -1, false)};
    std::vector<std::unique_ptr<GeneratedSource>> sources;
};

// The engine with four decks playing into six output mixers on the no-sound
// device, whose clock thread runs the whole graph: the device's output
// callback and pull, the outputs' ramps, meters and limiters, the master DSP
// with the tempo clock and the block snapshot, and the decks' meters.
TEST(EngineRealtimeAllocation, OutputSideAllocatesNothingOnTheClockThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    NoSoundEngine setup;
    BassControl *engine = setup.engine;
    const auto onEngine = [&setup](const std::function<void()> &fn) { setup.run(fn); };
    const QSharedPointer<AudioDevice> &noSound = setup.noSound;
    onEngine([&] {
        engine->applyOutputsSettings({test::outputElement(ElementMaster, noSound),
                                      test::outputElement(ElementHeadphones, noSound, 0, true, MonoLeft),
                                      test::outputElement(ElementDeck1, noSound, 0, true, MonoRight),
                                      test::outputElement(ElementDeck2, noSound, 0, true, MonoMix),
                                      test::outputElement(ElementDeck3, noSound, 1, true, MonoLeft),
                                      test::outputElement(ElementDeck4, noSound, 1, true, MonoRight)});
        engine->tempoClock()->setTempo(128.0);
    });
    onEngine([&] {
        ASSERT_EQ(engine->outputMixers()->size(), 6u);
        EXPECT_TRUE(engine->hasMasterDsp());
        for (int deck = 1; deck <= 4; ++deck)
            ASSERT_TRUE(setup.playSine(deck, 0.5f));
    });
    {
        CountedOutputStream clockThread(noSound->outputStream());
        ASSERT_TRUE(clockThread.installed());
        const int warm = noSound->callbackCount() + 50;
        ASSERT_TRUE(dj::test::waitFor([&] { return noSound->callbackCount() >= warm; }));

        const AllocationCount count;
        int counted = 0;
        ASSERT_TRUE(clockThread.countWhile([&] {
            const int start = noSound->callbackCount();
            // A master volume change on the way: the ramps run too.
            onEngine([&] { engine->setMasterVolume(0.5f); });
            EXPECT_TRUE(dj::test::waitFor([&] { return noSound->callbackCount() >= start + 200; }));
            counted = noSound->callbackCount() - start;
        }));
        EXPECT_EQ(count.total(), 0) << "over " << counted << " blocks";
    }

    // What ran while counting: the decks reached their meters and the master.
    onEngine([&] {
        for (int deck = 1; deck <= 4; ++deck) {
            float left = 0.0f;
            engine->getDeck(deck)->getPeakLevels(&left, nullptr);
            EXPECT_GT(left, 0.3f) << deck;
        }
        float master = 0.0f;
        engine->outputMixers()->front()->getPeakLevels(&master, nullptr);
        EXPECT_GT(master, 0.05f);
        // The master DSP kept the idle clock one sample before a bar line at the new tempo.
        const TempoClock *clock = engine->tempoClock();
        EXPECT_EQ(clock->sampleCounter(), std::uint64_t(clock->samplesPerBeat() * 32 - 1));
    });
}

// Decks that rest, wake and ring out, as loaded decks do between plays: two
// decks whose sources pause and play (one with its effects on, whose tails
// ring out after each pause) and two empty ones, through the decks' resting
// gain and volume stages, meters and outputs on the clock thread.
TEST(EngineRealtimeAllocation, DecksRestingWakingAndRingingOutAllocateNothingOnTheClockThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    NoSoundEngine setup;
    BassControl *const engine = setup.engine;
    BassStream *const withEffects = engine->getDeck(1);
    setup.run([&] {
        engine->applyOutputsSettings({test::outputElement(ElementMaster, setup.noSound),
                                      test::outputElement(ElementHeadphones, setup.noSound, 0, true, MonoLeft)});
        for (int deck = 1; deck <= 2; ++deck)
            ASSERT_TRUE(setup.playSine(deck, 0.5f));
        for (int unit = 0; unit < BassStream::kEffectBanks; ++unit) {
            withEffects->setEffectBankActive(unit, true, false);
            withEffects->setEffectBankWetness(unit, 0.5f);
            withEffects->setCurrentEffectIndex(unit);
            EXPECT_TRUE(withEffects->setEffectEnabled(0, true, unit));
        }
    });
    const auto play = [&](bool on) {
        setup.run([&] {
            for (const auto &source : setup.sources)
                BASS_Mixer_ChannelFlags(source->stream(), on ? 0 : BASS_MIXER_CHAN_PAUSE, BASS_MIXER_CHAN_PAUSE);
        });
    };
    const auto blocksPass = [&](int blocks) {
        const int start = setup.noSound->callbackCount();
        return dj::test::waitFor([&] { return setup.noSound->callbackCount() >= start + blocks; });
    };
    play(false);
    float heard[2] = {};
    {
        CountedOutputStream clockThread(setup.noSound->outputStream());
        ASSERT_TRUE(clockThread.installed());
        ASSERT_TRUE(blocksPass(50));
        const AllocationCount count;
        ASSERT_TRUE(clockThread.countWhile([&] {
            for (float &level : heard) {
                EXPECT_TRUE(blocksPass(20));
                play(true);
                EXPECT_TRUE(blocksPass(20));
                setup.run([&] { withEffects->getPeakLevels(&level, nullptr); });
                play(false);
                EXPECT_TRUE(blocksPass(60));
            }
        }));
        EXPECT_EQ(count.total(), 0);
    }
    for (const float level : heard)
        EXPECT_GT(level, 0.01f);
}

// The clock's advance and its audio-thread readers, in each of its states.
TEST(TempoClockRealtimeAllocation, AdvanceAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    dj::test::TempHome home;
    const struct
    {
        const char *name;
        bool audible;
        bool deckIsMaster;
        bool linkTempoRequests;
    } cases[] = {
        {"idle", false, false, false},
        {"audible", true, false, false},
        {"following a deck", true, true, false},
        {"a Link tempo request every block", true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        TempoClock clock;
        BassStream deck(1, nullptr, &clock, nullptr, &owner);
        clock.setTempo(120.0);
        if (c.deckIsMaster)
            clock.setMasterSource(&deck);
        double sum = 0.0;
        const auto block = [&] {
            clock.setAudible(c.audible);
            clock.advance(256);
            sum += clock.audioBPM() + clock.audioBeatPhase() + clock.audioBarPhase();
        };
        for (int i = 0; i < 20; ++i)
            block();
        const AllocationCount count;
        double lastRequest = 0.0;
        for (int i = 0; i < 400; ++i) {
            if (c.linkTempoRequests) {
                lastRequest = 100.0 + i % 40;
                clock.requestLinkTempo(lastRequest);
            }
            const CountAllocationsHere counting;
            block();
        }
        EXPECT_EQ(count.total(), 0);
        EXPECT_TRUE(std::isfinite(sum));
        if (c.linkTempoRequests) {
            // The requests did reach the session, which reports back to the clock's thread.
            EXPECT_TRUE(dj::test::waitFor([&] { return std::abs(clock.tempo() - lastRequest) < 1e-6; }));
        }
        clock.setMasterSource(nullptr);
    }
    settings_manager::save_and_close();
}

// The start-watch completes a deck's synchronised start on the audio
// thread: play(true, true) reads the phases, waits again or jumps in phase,
// starts the renderer and hands its reports to the engine thread.
TEST(DeckRealtimeAllocation, ASynchronisedStartOnTheAudioThreadAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    dj::test::TempHome home;
    auto clock = std::make_unique<TempoClock>();
    clock->setSampleRate(44100);
    clock->setTempo(120.0);
    {
        test::TrackDeck<> t(1, clock.get());
        // A grid at 120 BPM from 0 s: at 0.5 s the deck stands at phase 0.
        AUDIOTrackInfo info;
        info.beats.bpm = 120.0;
        info.beats.beats = {BeatRecord{0.0, 120.0, 0.0f}, BeatRecord{0.5, 120.0, 0.0f}};
        ASSERT_TRUE(t.load(test::markedTrack(44100), info));
        BassStream &deck = *t.deck;
        deck.setSyncMaster(true);
        const struct
        {
            const char *name;
            double masterPhase; // the deck stands at phase 0
            bool masterRuns;
        } cases[] = {
            {"the master ahead: a jump", 0.2, true},
            {"the deck ahead of a running master: it waits", 0.8, true},
            {"the deck ahead of a master at rest: a jump back", 0.8, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            clock->setAudible(true);
            clock->beatArrivedFromSource();
            clock->advance(int(c.masterPhase * 22050));
            clock->setAudible(c.masterRuns);
            const auto start = [&] {
                EXPECT_EQ(deck.play(true, true), 1);
                deck.pause();
            };
            start();
            const AllocationCount count;
            for (int i = 0; i < 200; ++i) {
                deck.setPositionSeconds(0.5, false, true);
                const CountAllocationsHere counting;
                EXPECT_EQ(deck.play(true, true), 1);
            }
            EXPECT_EQ(count.total(), 0);
            EXPECT_EQ(deck.isPlaying(), c.masterPhase < 0.5 || !c.masterRuns);
            deck.pause();
        }
    }
    clock.reset();
    settings_manager::save_and_close();
}

// With Link on, each block takes the session's state from Link, applies a
// tempo request and commits it, while a peer shares the session. Link runs
// only in a network namespace of its own with nothing but the loopback.
TEST(TempoClockRealtimeAllocation, AdvanceWithLinkOnAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    QUAVEX_RUN_ON_LOOPBACK_ONLY();
    dj::test::TempHome home;
    TempoClock clock;
    TempoClock peer;
    ASSERT_TRUE(dj::test::joinLinkSession(clock, peer)) << "no Link peer found on this machine";
    double sum = 0.0;
    const auto block = [&] {
        clock.advance(256);
        sum += clock.audioBPM() + clock.audioBeatPhase() + clock.audioBarPhase();
    };
    for (int i = 0; i < 20; ++i)
        block();
    const AllocationCount count;
    for (int i = 0; i < 400; ++i) {
        clock.requestLinkTempo(100.0 + i % 40);
        const CountAllocationsHere counting;
        block();
    }
    EXPECT_EQ(count.total(), 0);
    EXPECT_TRUE(std::isfinite(sum));
    // The last request reached the peer.
    EXPECT_TRUE(dj::test::waitFor([&] { return std::abs(peer.tempo() - 139.0) < 1e-3; })) << peer.tempo();
    peer.enableLink(false);
    clock.enableLink(false);
    settings_manager::save_and_close();
}

// Each family's output callback, called on the test's thread as that family's
// audio thread would: the device's pull, in step and compensating drift, and
// three output mixers with their ramps, meters and a limiter.
class OutputCallbacks : public test::NoSoundOutputs
{
protected:
    using Callback = std::function<DWORD(float *, DWORD)>;

    void SetUp() override
    {
        NoSoundOutputs::SetUp();
        QFile file(m_home.path(QStringLiteral("limiter.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<effects><effect name=\"PostFiltering\"><filter name=\"Dynamics\"/></effect></effects>");
        file.close();
        m_master = openMixer(element(ElementMaster));
        ASSERT_TRUE(m_master);
        ASSERT_TRUE(m_master->loadLimiter(file.fileName()));
        ASSERT_TRUE(openMixer(element(ElementHeadphones)));
        ASSERT_TRUE(openMixer(element(ElementDeck1)));
        stopPull();
        // The source reaches the master through one split; the other split is
        // a reader elsewhere, which the test may run ahead to make the pull speed up.
        m_source.emplace(GeneratedSource::Sine, 0.5f);
        BASS_SetDevice(0);
        m_here = BASS_Split_StreamCreate(m_source->stream(), BASS_STREAM_DECODE, nullptr);
        m_elsewhere = BASS_Split_StreamCreate(m_source->stream(), BASS_STREAM_DECODE, nullptr);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m_master->stream(), m_here, BASS_MIXER_CHAN_NORAMPIN));
    }

    void TearDown() override
    {
        BASS_StreamFree(m_here);
        BASS_StreamFree(m_elsewhere);
        m_source.reset();
        NoSoundOutputs::TearDown();
    }

    // One device block through `callback`, then the other reader's block and
    // `extraReads` more; the master volume changes every few blocks.
    void runBlock(const Callback &callback, int index, int extraReads, bool counted)
    {
        m_volume.store(index % 8 < 4 ? 0.5f : 1.0f);
        {
            std::optional<CountAllocationsHere> counting;
            if (counted)
                counting.emplace();
            m_pulled = callback(m_block.data(), DWORD(m_block.size() * sizeof(float)));
        }
        for (int i = 0; i <= extraReads; ++i)
            BASS_ChannelGetData(m_elsewhere, m_other.data(), DWORD(m_other.size() * sizeof(float)));
    }

    std::optional<GeneratedSource> m_source;
    AudioMixer *m_master = nullptr;
    HSTREAM m_here = 0;
    HSTREAM m_elsewhere = 0;
    std::vector<float> m_block = std::vector<float>(512 * 2);
    std::vector<float> m_other = std::vector<float>(512 * 2);
    DWORD m_pulled = 0;
};

TEST_F(OutputCallbacks, AllocateNothingOnceWarmedUp)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    AudioDevice *device = m_device.data();
    const HSTREAM output = device->outputStream();
    const struct
    {
        const char *name;
        Callback callback;
    } callbacks[] = {
        {"output stream",
         [=](float *buffer, DWORD length) { return AudioDevice::outputStreamProc(output, buffer, length, device); }},
        {"WASAPI-like", [=](float *buffer, DWORD length) { return AudioDevice::wasapiOutputProc(buffer, length, device); }},
        {"ASIO-like",
         [=](float *buffer, DWORD length) { return AudioDevice::asioOutputProc(FALSE, 0, buffer, length, device); }},
    };
    // The pull speeds up once the splits hold 0.6 of the largest block it was
    // ever asked for. The device's clock may have asked for up to 2048 frames
    // before the test stopped it (a late tick catching up), so the test asks
    // for that much once itself and then runs the other reader three blocks ahead.
    std::vector<float> largest(2048 * 2);
    for (const auto &c : callbacks) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 20; ++i)
            runBlock(c.callback, i, 0, false);
        c.callback(largest.data(), DWORD(largest.size() * sizeof(float)));
        for (int i = 0; i < 4; ++i)
            BASS_ChannelGetData(m_elsewhere, m_other.data(), DWORD(m_other.size() * sizeof(float)));
        const long long limiterBlocks = m_master->limiter()->processedBlocks();
        const AllocationCount count;
        bool spedUp = false;
        // In step; once the other reader is ahead the pull reads faster
        // through its resampler until the split has drained, then goes on
        // through the resampler at normal speed.
        for (int i = 0; i < 800; ++i) {
            runBlock(c.callback, i, i == 100 ? 3 : 0, true);
            ASSERT_EQ(m_pulled, DWORD(m_block.size() * sizeof(float))) << i;
            spedUp = spedUp || device->pullRatio() > 1.0;
        }
        EXPECT_EQ(count.total(), 0);
        EXPECT_TRUE(spedUp);
        EXPECT_EQ(device->pullRatio(), 1.0);
        EXPECT_TRUE(device->isResampling());
        EXPECT_GT(m_master->limiter()->processedBlocks(), limiterBlocks);
        float left = 0.0f;
        m_master->getPeakLevels(&left, nullptr);
        EXPECT_GT(left, 0.1f);
    }
}

// Two click-track decks playing through the engine on the no-sound device,
// whose clock thread pulls the master mix and with it the decks.
class DeckJumpAllocation : public test::MasterCaptureEngine
{
protected:

    bool loadClicks(int deck, double bpm, double firstBeat)
    {
        const QString name = QStringLiteral("jump-clicks-%1.wav").arg(deck);
        const QString path = writeTrack(name, dj::test::makeClicks(bpm, firstBeat, 20.0, kRate),
                                        test::BeatGrid{bpm, firstBeat});
        return load(deck, path, 5 * kRate);
    }

    double position(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getPlayPosition(); });
    }

    // Runs `read` in the engine thread while the output renders no block, so
    // that what it reads of the decks and the clock is of one moment.
    void readBetweenBlocks(const std::function<void()> &read)
    {
        const HSTREAM output = masterDevice()->outputStream();
        ASSERT_TRUE(BASS_ChannelLock(output, TRUE));
        onEngine(engine, read);
        BASS_ChannelLock(output, FALSE);
    }

    // Waits while the clock thread renders some 50 ms more of deck 1.
    bool renderOn()
    {
        const double from = position(1);
        return dj::test::waitFor([&] { return position(1) > from + 0.05; });
    }
};

// A sync press, a seek of the master and a load beside a playing partner
// leave the jump to the master block: performSyncStarts moves the synced
// deck into phase and
// performAlignedStart starts the deck at its partner's place; the renders
// after each jump restart the stretcher from the new place.
TEST_F(DeckJumpAllocation, TheMasterBlocksSyncJumpAndAlignedStartAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    ASSERT_TRUE(loadClicks(1, 128.0, 0.0));
    ASSERT_TRUE(loadClicks(2, 124.0, 0.2));
    onEngine(engine, [&] {
        engine->getDeck(1)->play(false);
        engine->getDeck(2)->play(false);
    });
    ASSERT_TRUE(dj::test::waitFor([&] { return position(2) > 1.0; }));
    CountedOutputStream clockThread(engine->outputMixers()->front()->stream());
    ASSERT_TRUE(clockThread.installed());

    // Deck 2 out of phase by a seek, then synced back by the master block.
    const auto syncJump = [&](double away) {
        onEngine(engine, [&] {
            BassStream *deck = engine->getDeck(2);
            deck->setPositionSeconds(deck->getPlayPosition() + away, false, true);
            engine->SyncDeck(deck, true);
        });
        EXPECT_TRUE(dj::test::waitFor([&] { return !ask(2, [](BassStream &d) { return d.hasPendingSyncStart(); }); }));
        EXPECT_TRUE(renderOn());
    };
    const auto alignedStart = [&] {
        onEngine(engine, [&] {
            // Out of sync: the start lands at the partner's place, not on its beat.
            engine->getDeck(2)->setSyncMaster(false);
            engine->getDeck(2)->pause();
            engine->armAlignedStart(engine->getDeck(1), engine->getDeck(2));
        });
        EXPECT_TRUE(dj::test::waitFor([&] { return ask(2, [](BassStream &d) { return d.isPlaying(); }); }));
        EXPECT_TRUE(renderOn());
    };
    syncJump(0.11);
    alignedStart();

    const AllocationCount count;
    ASSERT_TRUE(clockThread.countWhile([&] {
        for (const double away : {0.13, -0.21, 0.07})
            syncJump(away);
        // In phase after the last jump (0.07 s away before it).
        double offset = 1.0;
        readBetweenBlocks([&] { offset = std::fabs(engine->getBeatOffsetFromMaster(engine->getDeck(2))); });
        EXPECT_LT(offset, 0.011);
        // A seek of the master: the synced deck 2 follows it into phase.
        onEngine(engine, [&] {
            BassStream *master = engine->getDeck(1);
            master->setPositionSeconds(master->getPlayPosition() + 0.17, false, true);
        });
        EXPECT_TRUE(renderOn());
        EXPECT_TRUE(renderOn());
        readBetweenBlocks([&] { offset = std::fabs(engine->getBeatOffsetFromMaster(engine->getDeck(2))); });
        EXPECT_LT(offset, 0.011);
        for (int i = 0; i < 3; ++i)
            alignedStart();
    }));
    EXPECT_EQ(count.total(), 0);
    // The last aligned start put deck 2 where deck 1 plays, give or take what
    // the two tempi drifted apart since.
    double first = 0.0, second = 0.0;
    readBetweenBlocks([&] {
        first = engine->getDeck(1)->getPlayPosition();
        second = engine->getDeck(2)->getPlayPosition();
    });
    EXPECT_NEAR(second, first, 0.05);
}

using SlicerAllocation = test_cues::CueDeckTest;

// The fixed slicer loops its window; each held slice hands a new loop to the
// renderer, which takes it over between the blocks it plays.
TEST_F(SlicerAllocation, TheSliceLoopHandOverWhileRenderingAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    using test_cues::frameOf;
    using test_cues::kRate;
    loadTrack();
    deck->setSnapSize(1.0);
    renderer().seekTo(1.5 * kRate, false);
    // Four beats of 0.5 s from 1.5 s: slices of 0.25 s.
    ASSERT_TRUE(deck->toggleSlicer(4.0, true));
    startPlaying();
    std::vector<float> block(512 * 2);
    const auto pull = [&] {
        const DWORD bytes = DWORD(block.size() * sizeof(float));
        return BASS_ChannelGetData(deck->deckChannel(), block.data(), bytes) == bytes;
    };
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(pull());

    const AllocationCount count;
    int held = 0;
    for (int i = 0; i < 400; ++i) {
        if (i % 25 == 0) {
            // The control path: hold the next slice, let go of the last.
            const int slice = i / 25 % 8 + 1;
            ASSERT_TRUE(deck->toggleSlice(true, slice));
            if (held > 0)
                deck->toggleSlice(false, held);
            held = slice;
        }
        const CountAllocationsHere counting;
        ASSERT_TRUE(pull());
    }
    EXPECT_EQ(count.total(), 0);
    // The last hand-over took: the last block plays within the held slice
    // (or the crossfade just past its end).
    const qint64 start = qint64((1.5 + 0.25 * (held - 1)) * kRate);
    const qint64 end = start + kRate / 4;
    for (size_t i = 0; i < block.size(); i += 2) {
        EXPECT_GE(frameOf(block[i]), start) << i;
        EXPECT_LT(frameOf(block[i]), end + 400) << i;
    }
}

// The crossfader's gains reach the decks' fades, which the clock thread
// ramps in each block: new curve slopes and moves end to end while a deck on
// each side plays.
TEST(CrossfaderRealtimeAllocation, CrossfaderMovesAllocateNothingOnTheClockThread)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    NoSoundEngine mix;
    BassControl *const engine = mix.engine;
    // Deck 1 loud on the left side, deck 2 quiet on the right.
    mix.run([&] {
        engine->applyOutputsSettings({test::outputElement(ElementMaster, mix.noSound)});
        const float levels[] = {0.5f, 0.1f};
        for (int side = 0; side < 2; ++side) {
            BassStream *deck = engine->getDeck(side + 1);
            deck->setCrossfaderRouting(side, true);
            deck->setCrossfaderRouting(1 - side, false);
            ASSERT_TRUE(mix.playSine(side + 1, levels[side]));
        }
    });
    const auto blocksPass = [&](int blocks) {
        const int start = mix.noSound->callbackCount();
        return dj::test::waitFor([&] { return mix.noSound->callbackCount() >= start + blocks; });
    };
    // The master's peak over a few blocks once the fade's ramp is over (a
    // first read clears what the meter held).
    const auto settledPeak = [&] {
        float left = 0.0f;
        EXPECT_TRUE(blocksPass(40));
        mix.run([&] { engine->outputMixers()->front()->getPeakLevels(&left, nullptr); });
        EXPECT_TRUE(blocksPass(10));
        mix.run([&] { engine->outputMixers()->front()->getPeakLevels(&left, nullptr); });
        return left;
    };
    {
        CountedOutputStream clockThread(mix.noSound->outputStream());
        ASSERT_TRUE(clockThread.installed());
        ASSERT_TRUE(blocksPass(50));
        float atLeft = 0.0f, atRight = 0.0f;
        const AllocationCount count;
        ASSERT_TRUE(clockThread.countWhile([&] {
            for (const float slope : {0.2f, 0.8f, 0.5f}) {
                mix.run([&] { publishCrossfaderSlope(slope); });
                for (const float position : {0.0f, 30.0f, 50.0f, 80.0f, 100.0f, 50.0f}) {
                    mix.run([&] { engine->setCrossfader(position); });
                    EXPECT_TRUE(blocksPass(5));
                }
            }
            mix.run([&] { engine->setCrossfader(0.0f); });
            atLeft = settledPeak();
            mix.run([&] { engine->setCrossfader(100.0f); });
            atRight = settledPeak();
        }));
        EXPECT_EQ(count.total(), 0);
        // The gains took: the loud deck is heard at its end, and the mix is
        // quieter at the other end, where the quiet deck's side is open.
        EXPECT_GT(atLeft, 0.3f);
        EXPECT_LT(atRight, atLeft - 0.05f);
    }
}

// The copy and mix stages of an effect unit, called as the deck mixer calls
// them: the copy keeps the block, the unit's effects change it, the mix
// blends both by the wetness.
TEST(EffectUnitRealtimeAllocation, TheCopyAndMixStagesAllocateNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    dj::test::TempHome home;
    {
        QObject owner;
        BassStream deck(1, nullptr, nullptr, nullptr, &owner);
        deck.setEffectBankWetness(0, 0.25f);
        void *mix = const_cast<BassStream::EffectUnitMix *>(&deck.effectUnitMix(0));
        std::vector<float> block(256 * 2);
        const DWORD bytes = DWORD(block.size() * sizeof(float));
        const auto run = [&](int i) {
            for (size_t s = 0; s < block.size(); ++s)
                block[s] = float(std::sin(0.01 * double(s + size_t(i) * block.size())));
            BassStream::captureDryDSP(0, 0, block.data(), bytes, mix);
            // The unit's effects: the processed signal is twice the dry one.
            for (float &sample : block)
                sample *= 2.0f;
            BassStream::wetDryMixDSP(0, 0, block.data(), bytes, mix);
        };
        run(0);
        const AllocationCount count;
        {
            const CountAllocationsHere counting;
            for (int i = 1; i <= 400; ++i)
                run(i);
        }
        EXPECT_EQ(count.total(), 0);
        // What ran: three quarters dry, one quarter processed, 1.25 times the dry block.
        for (size_t s = 0; s < block.size(); s += 97)
            EXPECT_NEAR(block[s], 1.25f * float(std::sin(0.01 * double(s + 400 * block.size()))), 1e-5f) << s;
    }
    settings_manager::save_and_close();
}

// A deck playing through both effect units (one effect on in each, half wet),
// its filter knob's filter on and moving, and the magic fader following the
// crossfader, on the no-sound device's clock thread.
TEST(DeckEffectsRealtimeAllocation, APlayingDeckWithEffectsKnobAndMagicFaderAllocatesNothing)
{
    QUAVEX_SKIP_WITHOUT_ALLOCATION_COUNTING();
    NoSoundEngine setup;
    BassControl *const engine = setup.engine;
    BassStream *deck = engine->getDeck(1);
    const auto knob = [](double position) {
        control_value value;
        value.kind = CV_SET;
        value.value = position;
        value.hasValue = true;
        return value;
    };
    setup.run([&] {
        engine->applyOutputsSettings({test::outputElement(ElementMaster, setup.noSound)});
        ASSERT_TRUE(setup.playSine(1, 0.5f));
        for (int unit = 0; unit < BassStream::kEffectBanks; ++unit) {
            ASSERT_GT(deck->effectCount(unit), unit);
            deck->setEffectBankActive(unit, true, false);
            deck->setEffectBankWetness(unit, 0.5f);
            // A different effect in each unit.
            deck->setCurrentEffectIndex(unit);
            EXPECT_TRUE(deck->setEffectEnabled(0, true, unit));
        }
        deck->setFilterAmount(knob(8000.0));
        deck->enableFilterEffect(1);
        deck->toggleMagicFade();
        EXPECT_TRUE(deck->isFilterEffectOn());
        EXPECT_TRUE(deck->isMagicFadeOn());
    });
    const auto blocksPass = [&](int blocks) {
        const int start = setup.noSound->callbackCount();
        return dj::test::waitFor([&] { return setup.noSound->callbackCount() >= start + blocks; });
    };
    {
        CountedOutputStream clockThread(setup.noSound->outputStream());
        ASSERT_TRUE(clockThread.installed());
        ASSERT_TRUE(blocksPass(50));
        const AllocationCount count;
        ASSERT_TRUE(clockThread.countWhile([&] {
            for (const double position : {2000.0, 12000.0, 16383.0, 24000.0, 32766.0, 8000.0}) {
                setup.run([&] {
                    deck->setFilterAmount(knob(position));
                    engine->setCrossfader(float(position / 327.66));
                });
                EXPECT_TRUE(blocksPass(5));
            }
        }));
        EXPECT_EQ(count.total(), 0);
    }
    // The deck was heard through all of it.
    float left = 0.0f;
    setup.run([&] { engine->getDeck(1)->getPeakLevels(&left, nullptr); });
    EXPECT_GT(left, 0.01f);
}

} // namespace
} // namespace dj::audio
