// Deck sync through the whole engine on the no-sound device: retiming and the
// alignment a sync arms, the pitch range it widens, the automatic master
// choice, the aligned start of a deck that loads what its partner plays, and
// the tempo Ableton Link hands in.

#include "audio/engine/bass_control.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/settings_manager.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/audio/support/master_capture_support.h"
#include "tests/audio/engine/sync_support.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dj::audio {
namespace {

using test::BeatGrid;
using test::EngineRecorder;
using test::dispatch;
using test::onEngine;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(SyncPitchRange, TheNarrowestRangeHoldingTheTempoChangeStrictlyInside)
{
    const struct
    {
        double percent;
        int index;
    } cases[] = {
        {0.0, 0},    {-2.34, 0}, {5.99, 0}, {6.0, 1},  // 6 is not inside ±6
        {7.0, 1},    {-7.0, 1},  {12.5, 4}, {99.9, 9},
        {100.0, -1}, {-100.0, -1}, {250.0, -1}, {kNaN, -1}, {kInfinity, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(pitchRangeIndexFor(c.percent), c.index);
    }
}

TEST(SyncBeatOffset, EdgeCasesOfTheOffsetFromTheMasterBeat)
{
    const struct
    {
        const char *name;
        double deckPhase, deckTempo, clockPhase, clockTempo, trackTempo, offset;
    } cases[] = {
        {"deck 0.9 and master 0.1 at equal tempi: 0.1 s behind", 0.9, 120, 0.1, 120, 120, -0.1},
        {"deck at double the master: the master's phase doubles", 0.3, 120, 0.7, 60, 120, -0.05},
        {"deck at half the master: the deck's phase doubles, beats halve", 0.3, 60, 0.5, 120, 60, 0.05},
        {"in phase", 0.25, 128, 0.25, 128, 124, 0.0},
        {"half a beat apart stays on the same beat", 0.75, 120, 0.25, 120, 120, 0.25},
        {"master tempo 0", 0.5, 120, 0.1, 0, 120, 0.0},
        {"negative master tempo", 0.5, 120, 0.1, -128, 120, 0.0},
        {"deck tempo 0", 0.5, 0, 0.1, 120, 120, 0.0},
        {"track without tempo", 0.5, 120, 0.1, 120, 0, 0.0},
        {"absurd master tempo", 0.5, 120, 0.1, 1e12, 120, 0.25},
        {"not-a-number tempo", 0.5, kNaN, 0.1, 120, 120, 0.0},
        {"deck without a beat grid", -1.0, 120, 0.1, 120, 120, 0.0},
        {"clock phase not a number", 0.5, 120, kNaN, 120, 120, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double offset = beatOffsetFromMaster(c.deckPhase, c.deckTempo, c.clockPhase, c.clockTempo, c.trackTempo);
        EXPECT_TRUE(std::isfinite(offset));
        EXPECT_NEAR(offset, c.offset, 1e-9);
    }
}

// The engine on the no-sound device with click tracks at known tempi.
class DeckSyncEngine : public test::MasterCaptureEngine
{
protected:
    static constexpr double kTrackSeconds = 6.0;

    void SetUp() override
    {
        MasterCaptureEngine::SetUp();
        recorder = std::make_unique<EngineRecorder>(engine);
        m_savedDeckSettings = app_settings::instance().current_deck_settings.get();
    }

    void TearDown() override
    {
        MasterCaptureEngine::TearDown();
        app_settings::instance().current_deck_settings.set(*m_savedDeckSettings);
    }

    // The deck setting that widens the pitch range when a track opens.
    void setAutoPitchRange(bool on)
    {
        deck_settings settings = *m_savedDeckSettings;
        settings.use_auto_pitch_range = on;
        app_settings::instance().current_deck_settings.set(settings);
    }

    // A click track at bpm whose library record holds its grid; bpm 0 gives
    // a track without tempo.
    // Its clicks peak at 0.9 × level.
    QString clickTrack(double bpm, double firstBeat = 0.0, double seconds = kTrackSeconds, float level = 1.0f)
    {
        const double clicks = bpm > 0.0 ? bpm : 120.0;
        const QString name = QStringLiteral("clicks-%1-%2-%3.wav").arg(bpm).arg(firstBeat).arg(m_tracks++);
        dj::test::AudioBuffer buffer = dj::test::makeClicks(clicks, firstBeat, seconds, kRate);
        for (float &sample : buffer.samples)
            sample *= level;
        return writeTrack(name, buffer, BeatGrid{bpm, firstBeat});
    }

    bool loadClicks(int deck, double bpm, double firstBeat = 0.0)
    {
        return load(deck, clickTrack(bpm, firstBeat), qint64(kTrackSeconds * kRate) - kRate);
    }

    void setClockTempo(double bpm)
    {
        onEngine(engine, [&] { engine->tempoClock()->setTempo(bpm); });
    }

    void setPitchRange(int index)
    {
        onEngine(engine, [&] { engine->setPitchRange(index); });
    }

    int pitchRange()
    {
        int index = -1;
        onEngine(engine, [&] { index = engine->pitchRangeIndex(); });
        return index;
    }

    // The engine's master deck index, checked against the clock's master source.
    int masterDeck()
    {
        int index = -2;
        onEngine(engine, [&] {
            index = engine->masterDeckIndex();
            EXPECT_EQ(engine->tempoClock()->masterDeckIndex(), index);
        });
        return index;
    }

    void closeDecks()
    {
        onEngine(engine, [&] {
            for (int deck = 1; deck <= 4; ++deck)
                engine->getDeck(deck)->close();
        });
    }

    // Outlives the engine.
    std::unique_ptr<EngineRecorder> recorder;

private:
    int m_tracks = 0;
    std::shared_ptr<const deck_settings> m_savedDeckSettings;
};

TEST_F(DeckSyncEngine, SyncRetimesAndArmsTheAlignmentOnlyWhenBothTempiAllowIt)
{
    // Only the sync widens the range here.
    setAutoPitchRange(false);
    holdClock();
    const struct
    {
        const char *name;
        double trackBpm, clockBpm;
        bool deckIsMaster, keep;
        bool aligned;
        int range; // from index 0
    } cases[] = {
        {"retimed within the 6 % range", 128.0, 125.0, false, true, true, 0},
        {"7 % widens the range to 8 %", 100.0, 107.0, false, true, true, 1},
        {"100 % fits no range: it stays and holds the tempo", 100.0, 200.0, false, true, true, 0},
        {"slowing down 21.6 % takes the 25 % range", 125.0, 98.0, false, true, true, 6},
        {"a track at 29.9 BPM only switches sync on", 29.9, 125.0, false, true, false, 0},
        {"a master below 30 BPM only switches sync on", 128.0, 29.0, false, true, false, 0},
        {"the master deck itself, Link off", 128.0, 125.0, true, true, false, 0},
        {"switching sync off", 128.0, 125.0, false, false, false, 0},
        {"an absurd master tempo fits no range", 128.0, 1e9, false, true, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BassStream *deck = engine->getDeck(2);
        onEngine(engine, [&] {
            deck->setSyncMaster(false);
            engine->tempoClock()->setMasterSource(nullptr);
        });
        setClockTempo(c.clockBpm);
        setPitchRange(0);
        ASSERT_TRUE(loadClicks(2, c.trackBpm));
        if (c.deckIsMaster) {
            onEngine(engine, [&] {
                engine->tempoClock()->setMasterSource(deck);
                engine->tempoClock()->setTempo(c.clockBpm);
            });
        }
        recorder->clear();

        double before = 0.0, after = 0.0, master = 0.0;
        bool pending = false, synced = false;
        BassStream::SyncLock lock;
        onEngine(engine, [&] {
            deck->setPendingSyncStart(false);
            // Unlocked from the case before.
            deck->setPitchPercent(deck->pitchPercent(), true);
            before = deck->currentBPM();
            engine->SyncDeck(deck, c.keep);
            after = deck->currentBPM();
            master = engine->tempoClock()->currentBPM();
            pending = deck->hasPendingSyncStart();
            synced = deck->isRunning();
            lock = deck->syncLock();
        });
        EXPECT_EQ(synced, c.keep);
        // A retimed deck is locked to the master it follows: here the clock's own count.
        EXPECT_EQ(lock.locked, c.aligned);
        EXPECT_EQ(lock.master, -1);
        const QVector<test::EngineReport> sync = recorder->of(AUDIO_SYNC);
        ASSERT_FALSE(sync.isEmpty());
        EXPECT_EQ(sync.constFirst().channel, 2);
        EXPECT_EQ(sync.constFirst().value.toBool(), c.keep);
        EXPECT_EQ(pending, c.aligned);
        if (c.aligned && c.clockBpm < 1000.0) {
            // The retime reaches the master's tempo unless the deck's pitch range stops it.
            const double limit = kPitchRanges[size_t(c.range)];
            const double percent = std::clamp((master / c.trackBpm - 1.0) * 100.0, -limit, limit);
            EXPECT_NEAR(after, c.trackBpm * (1.0 + percent / 100.0), 1e-3);
        }
        if (!c.aligned) {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(pitchRange(), c.range);
        // Only a widening reports a range.
        const QVector<test::EngineReport> ranges = recorder->of(AUDIO_PITCH_RANGE);
        EXPECT_EQ(ranges.size(), c.range != 0 ? 1 : 0);
        if (!ranges.isEmpty()) {
            EXPECT_EQ(ranges.constLast().value.toInt(), c.range);
        }

        // The armed alignment is taken by the next block, whatever it finds.
        pullMaster(kBlockFrames);
        onEngine(engine, [&] { EXPECT_FALSE(deck->hasPendingSyncStart()); });
    }
}

TEST_F(DeckSyncEngine, PitchRangeGoesToEveryDeckAndIsStoredAndReported)
{
    for (const int index : {3, 9, 0, 1}) {
        SCOPED_TRACE(index);
        recorder->clear();
        setPitchRange(index);
        const double percent = kPitchRanges[size_t(index)];
        onEngine(engine, [&] {
            for (int deck = 1; deck <= 4; ++deck) {
                const ControlParameter &pitch = engine->getDeck(deck)->parameter(DeckParameter::Pitch);
                EXPECT_EQ(pitch.minimum, -percent) << deck;
                EXPECT_EQ(pitch.maximum, percent) << deck;
            }
        });
        EXPECT_EQ(settings_manager::instance()->get_value(SETTINGS_AUDIO, QStringLiteral("pitch-range")),
                  QString::number(index));
        const QVector<test::EngineReport> reports = recorder->of(AUDIO_PITCH_RANGE);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].channel, 0);
        EXPECT_EQ(reports[0].value.toInt(), index);
    }
}

TEST_F(DeckSyncEngine, OpeningATrackWidensThePitchRangeToTheDecksDistanceFromTheMaster)
{
    const struct
    {
        const char *name;
        double master;  // deck 1 plays a track of this tempo; 0: nothing plays
        double track;   // then deck 2 opens a track of this tempo
        bool setting;
        int range; // from index 2
    } cases[] = {
        // The clock's own tempo is only the one it was left at.
        {"nothing plays: 120 against the clock's 90 keeps the range", 0.0, 120.0, true, 2},
        {"124 against a master at 128: 3.2 % needs 6 %", 128.0, 124.0, true, 0},
        {"120 against a master at 128: 6.7 % needs 8 %", 128.0, 120.0, true, 1},
        {"the master's own tempo takes the narrowest range", 128.0, 128.0, true, 0},
        {"100 against 128: 28 % needs 33 %", 128.0, 100.0, true, 7},
        {"40 against 128 fits no range", 128.0, 40.0, true, 2},
        {"the setting off", 128.0, 100.0, false, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setAutoPitchRange(c.setting);
        closeDecks();
        setClockTempo(90.0);
        if (c.master > 0.0) {
            ASSERT_TRUE(loadClicks(1, c.master));
            onEngine(engine, [&] { engine->getDeck(1)->play(false); });
            ASSERT_EQ(masterDeck(), 0);
        }
        setPitchRange(2);
        ASSERT_TRUE(loadClicks(2, c.track));
        EXPECT_EQ(pitchRange(), c.range);
    }
}

TEST_F(DeckSyncEngine, TheFirstAudibleDeckBecomesMasterWhileTheMasterIsSilent)
{
    ASSERT_TRUE(loadClicks(1, 120.0));
    ASSERT_TRUE(loadClicks(2, 128.0));
    const auto step = [&](int deck, bool play, int master) {
        SCOPED_TRACE(testing::Message() << (play ? "play " : "pause ") << deck);
        recorder->clear();
        onEngine(engine, [&] {
            BassStream *d = engine->getDeck(deck);
            play ? d->play(false) : d->pause();
        });
        EXPECT_EQ(masterDeck(), master);
        const QVector<test::EngineReport> reports = recorder->of(AUDIO_MASTER_DECK);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.constLast().channel, master + 1);
        EXPECT_EQ(reports.constLast().value.toInt(), master + 1);
    };
    step(2, true, 1);
    // An audible master stays master.
    recorder->clear();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    EXPECT_EQ(masterDeck(), 1);
    EXPECT_TRUE(recorder->of(AUDIO_MASTER_DECK).isEmpty());
    step(2, false, 0);
    // A deck with its fader down is not audible.
    setLevels(2, 0.0f, 1.0f);
    onEngine(engine, [&] { engine->getDeck(2)->play(false); });
    step(1, false, -1);
}

TEST_F(DeckSyncEngine, ASyncedDeckIsLockedToTheMasterDeckUntilAPitchReset)
{
    ASSERT_TRUE(loadClicks(1, 128.0));
    ASSERT_TRUE(loadClicks(2, 124.0));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_EQ(masterDeck(), 0);
    const auto lockOf = [&](int deck) { return ask(deck, [](BassStream &d) { return d.syncLock(); }); };
    onEngine(engine, [&] {
        engine->SyncDeck(engine->getDeck(2), true);
        // The master deck keeps its own tempo and no lock.
        engine->SyncDeck(engine->getDeck(1), true);
    });
    EXPECT_TRUE(lockOf(2).locked);
    EXPECT_EQ(lockOf(2).master, 0);
    EXPECT_FALSE(lockOf(1).locked);
    // A tempo move that keeps the sync keeps the lock; the pitch reset ends it.
    onEngine(engine, [&] { engine->getDeck(2)->setPitchPercent(1.0, false); });
    EXPECT_TRUE(lockOf(2).locked);
    onEngine(engine, [&] { engine->getDeck(2)->startPitchReset(); });
    EXPECT_FALSE(lockOf(2).locked);
    EXPECT_EQ(lockOf(2).master, -1);
    onEngine(engine, [&] { engine->getDeck(2)->stopPitchReset(); });
}

TEST_F(DeckSyncEngine, AMasterChoiceArmsTheSamplerDecksToFollowTheNewMaster)
{
    holdClock();
    // Deck 3 plays samplers, the others tracks.
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 4; ++deck) {
            engine->getDeck(deck)->setDeckMode(deck == 3 ? 1 : 0);
            engine->getDeck(deck)->setPendingSyncStart(false);
        }
        engine->getDeck(3)->sendDeckSamplersInfo(1);
    });
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_EQ(engine->getDeck(deck)->hasPendingSyncStart(), deck == 3) << deck;
    });
}

// Decks marked together jump one per block, each onto the master's beat; a
// deck already on it keeps playing as it was.
TEST_F(DeckSyncEngine, DecksMarkedTogetherLineUpOnePerBlock)
{
    ASSERT_TRUE(loadClicks(1, 128.0, 0.0));
    ASSERT_TRUE(loadClicks(2, 128.0, 0.1));
    ASSERT_TRUE(loadClicks(3, 128.0, 0.2));
    holdClock();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_EQ(masterDeck(), 0);
    onEngine(engine, [&] {
        engine->getDeck(2)->play(false);
        engine->getDeck(3)->play(false);
    });
    pullMaster(kRate / 2);
    const auto pending = [&] {
        std::vector<bool> marks;
        onEngine(engine, [&] {
            for (int deck = 1; deck <= 3; ++deck)
                marks.push_back(engine->getDeck(deck)->hasPendingSyncStart());
        });
        return marks;
    };
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 3; ++deck)
            engine->getDeck(deck)->setPendingSyncStart(true);
    });
    // The master deck is on its own beat: its mark goes without a jump.
    pullMaster(kBlockFrames);
    EXPECT_EQ(pending(), (std::vector<bool>{false, false, true}));
    pullMaster(kBlockFrames);
    EXPECT_EQ(pending(), (std::vector<bool>{false, false, false}));
    pullMaster(kBlockFrames);
    onEngine(engine, [&] {
        for (int deck = 2; deck <= 3; ++deck)
            EXPECT_NEAR(engine->getBeatOffsetFromMaster(engine->getDeck(deck)) * kRate, 0.0, 1.0) << deck;
    });
}

TEST_F(DeckSyncEngine, ADeckLoadingTheTrackItsPartnerPlaysStartsAtThePartnersPosition)
{
    // Quiet enough that two clicks add up below full scale.
    const QString path = clickTrack(120.0, 0.0, kTrackSeconds, 0.25f);
    // The test steps the output itself: however long the loads take, the
    // partner plays only what the test pulls.
    holdClock();
    ASSERT_TRUE(load(1, path, 4 * kRate));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    pullMaster(kRate);
    ASSERT_TRUE(load(2, path, 4 * kRate));
    // Blocks of the master output's own size, so that both decks have
    // rendered the same stretch when their places are read.
    pullMaster(kRate / 4);
    double first = 0.0, second = 0.0;
    bool playing = false;
    onEngine(engine, [&] {
        first = engine->getDeck(1)->getPlayPosition();
        second = engine->getDeck(2)->getPlayPosition();
        playing = engine->getDeck(2)->isPlaying();
    });
    EXPECT_TRUE(playing);
    EXPECT_NEAR(first, 1.25, 1.0 / kRate);
    // The master block lines the new deck up with its partner frame for frame.
    EXPECT_NEAR(second, first, 1.0 / kRate);
}

// Onsets of clicks in one channel of an interleaved stereo capture: the
// first frame above half the clicks' height after at least 100 ms of quiet.
std::vector<int> clickOnsets(const std::vector<float> &stereo, int channel, int rate)
{
    std::vector<int> onsets;
    const int frames = int(stereo.size() / 2);
    int quietSince = 0;
    for (int frame = 0; frame < frames; ++frame) {
        if (std::fabs(stereo[size_t(frame) * 2 + size_t(channel)]) < 0.45f)
            continue;
        if (frame - quietSince >= rate / 10 || onsets.empty())
            onsets.push_back(frame);
        quietSince = frame;
    }
    return onsets;
}

// The deck-2 onsets paired with the nearest deck-1 onset: the largest
// distance in frames, and the intervals between deck-2 onsets.
struct OnsetMatch
{
    int worstDistance = std::numeric_limits<int>::max();
    int onsets = 0;
};

OnsetMatch matchOnsets(const std::vector<int> &master, const std::vector<int> &deck)
{
    OnsetMatch match;
    if (master.empty() || deck.empty())
        return match;
    match.worstDistance = 0;
    // The first onsets may be cut by the capture's start.
    for (size_t i = 1; i < deck.size(); ++i) {
        int nearest = std::numeric_limits<int>::max();
        for (int m : master)
            nearest = std::min(nearest, std::abs(m - deck[i]));
        match.worstDistance = std::max(match.worstDistance, nearest);
        ++match.onsets;
    }
    return match;
}

class DeckSyncHeard : public DeckSyncEngine
{
protected:
    // Clicks on one channel only, so the capture tells the decks apart; tone
    // clicks, whose onsets a resampled deck keeps.
    QString sidedClicks(double bpm, double firstBeat, int channel, double seconds = 20.0)
    {
        dj::test::AudioBuffer buffer = dj::test::makeClicks(bpm, firstBeat, seconds, kRate, 2, 1000.0);
        for (int frame = 0; frame < buffer.frames(); ++frame)
            buffer.samples[frame * 2 + (1 - channel)] = 0.0f;
        const QString name = QStringLiteral("sided-%1-%2-%3.wav").arg(bpm).arg(firstBeat).arg(channel);
        return writeTrack(name, buffer, BeatGrid{bpm, firstBeat});
    }

    // Seconds of the master mix with deck 1 on the left and deck 2 on the right.
    OnsetMatch hear(double seconds, int expectedInterval)
    {
        const std::vector<float> capture = pullMaster(int(seconds * kRate));
        const std::vector<int> master = clickOnsets(capture, 0, kRate);
        const std::vector<int> deck = clickOnsets(capture, 1, kRate);
        for (size_t i = 2; i < deck.size(); ++i)
            EXPECT_NEAR(deck[i] - deck[i - 1], expectedInterval, kRate / 1000) << "deck 2 onset " << i;
        return matchOnsets(master, deck);
    }
};

TEST_F(DeckSyncHeard, SyncBringsA124DeckInTempoAndInPhaseWithA128Master)
{
    ASSERT_TRUE(load(1, sidedClicks(128.0, 0.0, 0), 5 * kRate));
    ASSERT_TRUE(load(2, sidedClicks(124.0, 0.2, 1), 5 * kRate));
    holdClock();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_EQ(masterDeck(), 0);
    onEngine(engine, [&] { engine->getDeck(2)->play(false); });
    pullMaster(kRate);
    onEngine(engine, [&] { engine->SyncDeck(engine->getDeck(2), true); });
    // The alignment runs on the next block; the jump's crossfade and the
    // new tempo settle within a quarter second.
    pullMaster(kRate / 4);
    const OnsetMatch match = hear(4.0, int(std::lround(kRate * 60.0 / 128.0)));
    EXPECT_GE(match.onsets, 6);
    EXPECT_LE(match.worstDistance, kRate / 1000);
}

TEST_F(DeckSyncHeard, ASyncedStartLandsOnTheMasterBeat)
{
    ASSERT_TRUE(load(1, sidedClicks(128.0, 0.0, 0), 5 * kRate));
    ASSERT_TRUE(load(2, sidedClicks(128.0, 0.13, 1), 5 * kRate));
    holdClock();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    pullMaster(kRate);
    onEngine(engine, [&] {
        engine->SyncDeck(engine->getDeck(2), true);
        engine->getDeck(2)->play(true);
    });
    // The synced start and its crossfade.
    pullMaster(kRate / 4);
    ASSERT_TRUE(ask(2, [](BassStream &d) { return d.isPlaying(); }));
    const OnsetMatch match = hear(3.0, int(std::lround(kRate * 60.0 / 128.0)));
    EXPECT_GE(match.onsets, 4);
    EXPECT_LE(match.worstDistance, kRate / 1000);
}

// A jump of the master deck moves the master beat; a synced deck lines up
// with it again, whether the master seeks or goes to a hot cue; a quantised
// hot cue, taken on the beat, keeps the phase.
enum class MasterJump { Seek, HotCue, QuantisedHotCue };

class DeckSyncAfterMasterJump : public DeckSyncHeard, public ::testing::WithParamInterface<MasterJump>
{
};

TEST_P(DeckSyncAfterMasterJump, TheSyncedDeckStaysInPhase)
{
    const MasterJump jump = GetParam();
    ASSERT_TRUE(load(1, sidedClicks(128.0, 0.0, 0), 5 * kRate));
    ASSERT_TRUE(load(2, sidedClicks(124.0, 0.2, 1), 5 * kRate));
    holdClock();
    onEngine(engine, [&] {
        engine->getDeck(1)->setQuantize(jump == MasterJump::QuantisedHotCue);
        // A hot cue off the beat (1.49 beats in), to which the master jumps at 3.2 beats.
        engine->getDeck(1)->setCue(1, 0.7, false);
        engine->getDeck(1)->play(false);
    });
    ASSERT_EQ(masterDeck(), 0);
    onEngine(engine, [&] { engine->getDeck(2)->play(false); });
    pullMaster(kRate);
    onEngine(engine, [&] { engine->SyncDeck(engine->getDeck(2), true); });
    pullMaster(kRate / 2);
    onEngine(engine, [&] {
        BassStream *master = engine->getDeck(1);
        if (jump == MasterJump::Seek)
            master->setPositionSeconds(master->getPlayPosition() + 0.3, false, true);
        else
            master->goToCue(1);
    });
    // A quantised jump waits for the master's next beat; then the alignment and its crossfade.
    pullMaster(kRate / 2);
    const OnsetMatch match = hear(3.0, int(std::lround(kRate * 60.0 / 128.0)));
    EXPECT_GE(match.onsets, 4);
    EXPECT_LE(match.worstDistance, kRate / 1000);
}

INSTANTIATE_TEST_SUITE_P(Jumps, DeckSyncAfterMasterJump,
                         ::testing::Values(MasterJump::Seek, MasterJump::HotCue, MasterJump::QuantisedHotCue));

// With the engine started on a stored pitch range.
class StoredPitchRange : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }
    void TearDown() override { settings_manager::save_and_close(); }
    dj::test::TempHome home;
};

TEST_F(StoredPitchRange, TheStoredRangeIsAppliedAtStart)
{
    const struct
    {
        QString stored;
        int index;
    } cases[] = {{QStringLiteral("4"), 4}, {QString(), 0}, {QStringLiteral("12"), 0}, {QStringLiteral("wide"), 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        settings_manager::instance()->set_value(SETTINGS_AUDIO, QStringLiteral("pitch-range"), c.stored);
        BassControl *engine = BassControl::instance();
        onEngine(engine, [&] {
            EXPECT_EQ(engine->pitchRangeIndex(), c.index);
            for (int deck = 1; deck <= 4; ++deck)
                EXPECT_EQ(engine->getDeck(deck)->parameter(DeckParameter::Pitch).maximum,
                          kPitchRanges[size_t(c.index)]);
        });
        BassControl::deleteInstance();
    }
}

// A range picked with the pitch range button is the one the next start of the
// program gives every deck and shows.
TEST_F(StoredPitchRange, ThePickedRangeComesBackAfterARestart)
{
    BassControl *engine = BassControl::instance();
    test::dispatch(engine, UI_PITCH_RANGE, 0, test::buttonValue(true, 7.0));
    BassControl::deleteInstance();
    settings_manager::save_and_close();

    engine = BassControl::instance();
    const auto recorder = std::make_unique<test::EngineRecorder>(engine);
    test::dispatch(engine, UI_REFRESH_UI, 0, control_value::auto_value());
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_EQ(engine->getDeck(deck)->parameter(DeckParameter::Pitch).maximum, 33.0);
    });
    const QVector<test::EngineReport> reports = recorder->of(AUDIO_PITCH_RANGE);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.constLast().value.toInt(), 7);
    BassControl::deleteInstance();
}

// With Link on the session is the master: no deck is chosen automatically,
// and switching Link off chooses again.
TEST_F(DeckSyncEngine, WithLinkOnNoDeckBecomesMasterAutomatically)
{
    QUAVEX_RUN_ON_LOOPBACK_ONLY();
    ASSERT_TRUE(loadClicks(1, 120.0));
    ASSERT_TRUE(loadClicks(2, 128.0));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_EQ(masterDeck(), 0);

    recorder->clear();
    dispatch(engine, UI_TOGGLE_ABLETON_LINK, 0, test::buttonValue(true));
    ASSERT_TRUE(ask(1, [&](BassStream &) { return engine->tempoClock()->isLinkEnabled(); }));
    EXPECT_EQ(masterDeck(), -1);
    QVector<test::EngineReport> reports = recorder->of(AUDIO_MASTER_DECK);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.constLast().value.toInt(), 0);

    // Neither a deck that starts, nor one that stops, nor the auto-master switch makes a master.
    recorder->clear();
    onEngine(engine, [&] {
        engine->getDeck(2)->play(false);
        engine->getDeck(1)->pause();
        engine->chooseMasterDeck();
    });
    dispatch(engine, UI_TOGGLE_AUTO_MASTER, 0, test::buttonValue(true));
    dispatch(engine, UI_TOGGLE_AUTO_MASTER, 0, test::buttonValue(true));
    EXPECT_EQ(masterDeck(), -1);
    EXPECT_TRUE(recorder->of(AUDIO_MASTER_DECK).isEmpty());

    // Link off: the first audible deck is master again.
    dispatch(engine, UI_TOGGLE_ABLETON_LINK, 0, test::buttonValue(true));
    EXPECT_EQ(masterDeck(), 1);
    reports = recorder->of(AUDIO_MASTER_DECK);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.constLast().value.toInt(), 2);
}

// Under Link the deck that was master follows the session tempo and phase
// like any other deck.
TEST_F(DeckSyncEngine, UnderLinkTheMasterDeckIsRetimedToTheSession)
{
    QUAVEX_RUN_ON_LOOPBACK_ONLY();
    setPitchRange(0);
    ASSERT_TRUE(loadClicks(1, 120.0));
    holdClock();
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_EQ(masterDeck(), 0);
    // Straight on the clock, so that the engine keeps its master deck.
    onEngine(engine, [&] {
        engine->tempoClock()->enableLink(true);
        engine->tempoClock()->requestLinkTempo(124.0);
    });
    ASSERT_EQ(masterDeck(), 0);
    // The clock takes the session's tempo in the next block it renders.
    pullMaster(kBlockFrames);
    ASSERT_TRUE(dj::test::waitFor([&] {
        return ask(1, [&](BassStream &) { return std::abs(engine->tempoClock()->currentBPM() - 124.0) < 1e-6; });
    }));

    BassStream::SyncLock lock;
    bool pending = false;
    double tempo = 0.0;
    onEngine(engine, [&] {
        BassStream *deck = engine->getDeck(1);
        deck->setPendingSyncStart(false);
        engine->SyncDeck(deck, true);
        pending = deck->hasPendingSyncStart();
        tempo = deck->currentBPM();
        lock = deck->syncLock();
    });
    EXPECT_TRUE(pending);
    EXPECT_NEAR(tempo, 124.0, 1e-3);
    EXPECT_TRUE(lock.locked);
    // Locked to the session, not to a deck.
    EXPECT_EQ(lock.master, -1);
    pullMaster(kBlockFrames);
    onEngine(engine, [&] {
        EXPECT_FALSE(engine->getDeck(1)->hasPendingSyncStart());
        engine->tempoClock()->enableLink(false);
    });
}

// Link's session tempi lie within 20 .. 999 BPM: a tempo asked for outside
// them arrives held to the bound, on the asking clock from its next block and
// on its peer. The session runs on the loopback interface only.
TEST(SyncLink, TempiOutsideTheSessionsBoundsAreHeldToThem)
{
    QUAVEX_RUN_ON_LOOPBACK_ONLY();
    dj::test::TempHome home;
    {
        TempoClock asking;
        TempoClock peer;
        ASSERT_TRUE(dj::test::joinLinkSession(asking, peer)) << "no Link peer found on this machine";
        const struct
        {
            double requested, held;
        } cases[] = {{1200.0, 999.0}, {10.0, 20.0}, {kInfinity, 999.0}, {140.5, 140.5}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.requested);
            asking.requestLinkTempo(c.requested);
            asking.advance(256);
            EXPECT_EQ(asking.audioBPM(), c.held);
            EXPECT_TRUE(dj::test::waitFor([&] {
                asking.advance(256);
                return std::abs(peer.tempo() - c.held) < 1e-3 && std::abs(asking.tempo() - c.held) < 1e-3;
            })) << peer.tempo() << " " << asking.tempo();
        }
        // Not a tempo: nothing is asked.
        asking.requestLinkTempo(kNaN);
        asking.advance(256);
        EXPECT_NEAR(asking.audioBPM(), 140.5, 1e-6);
        peer.enableLink(false);
        asking.enableLink(false);
    }
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj::audio
