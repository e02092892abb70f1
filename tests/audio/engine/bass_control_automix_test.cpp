// The automix through the dispatcher on the no-sound device: its start with
// nothing playing (first track started, second preloaded), a list of one
// track, queues of files that cannot play, and the energy reports.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/engine_actions_support.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <vector>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::dispatch;

// The crossfade's clock, moved by the tests.
std::atomic<qint64> g_crossfadeNow{0};
qint64 crossfadeNow()
{
    return g_crossfadeNow.load();
}
using test::onEngine;

class Automix : public test::EngineWithTracks
{
protected:
    void SetUp() override
    {
        test::EngineWithTracks::SetUp();
        cfg_mixer mixer = *app_settings::instance().current_cfg_mixer.get();
        mixer.automix_fader_duration = 4;
        mixer.magic_fade_pitch_reset = false;
        app_settings::instance().current_cfg_mixer.set(mixer);
    }
    dbase::VPlaylistDatabase *library() { return dbase::VPlaylistDatabase::instance(); }
    // A sine track (20 s: 40 beats) in the library, numbered for the list order.
    QString listed(const QString &name, int number, double seconds = 20.0, double frequency = 440.0,
                   double bpm = kBpm)
    {
        const QString path = track(name, seconds, frequency, bpm);
        const dbase::TrackPtr record = library()->getTrack(path);
        record->setValue(dbase::TrackField::length, QString::number(seconds));
        record->setValue(dbase::TrackField::number, QString::number(number));
        record->setEnergy(3);
        return path;
    }
    // A file the library lists as a 20 s track at 120 BPM, whatever it holds.
    QString recordOnly(const QString &name, const QByteArray &bytes, int number)
    {
        const QString path = home.dataFolder() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        const dbase::TrackPtr record(new dbase::TrackRecord(QFileInfo(path), false, false));
        record->setValue(dbase::TrackField::bpm, QStringLiteral("120"));
        record->setValue(dbase::TrackField::length, bytes.isEmpty() ? QString() : QStringLiteral("20"));
        record->setValue(dbase::TrackField::number, QString::number(number));
        library()->addTrackToCache(path, record);
        return path;
    }
    void publish(const QStringList &paths)
    {
        dbase::TrackList list;
        for (const QString &path : paths)
            list.append(library()->getTrack(path));
        library()->setCurrentTracks(list, 0);
        library()->setCurrentPlaylist(QStringLiteral("#/Party"), true);
    }
    QString pathOn(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.getTrackPath(); });
    }
    bool loaded(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isTrackLoaded(); });
    }
    bool armedOrPlaying(int deck)
    {
        return ask(deck, [](BassStream &d) { return d.isPlayingOrArmed(); });
    }
    // Keeps the automix worker busy until the returned promise is kept.
    std::promise<void> holdWorker()
    {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> holding{false};
        BassControl::automixWorker().order(nullptr, [released, &holding]() -> common::ErrandThread::Answer {
            holding = true;
            released.wait();
            return {};
        });
        EXPECT_TRUE(dj::test::waitFor([&] { return holding.load(); }));
        return release;
    }
    // Returns once the automix worker has done what it was given.
    void waitForWorker()
    {
        std::atomic<bool> passed{false};
        BassControl::automixWorker().order(nullptr, [&passed]() -> common::ErrandThread::Answer {
            passed = true;
            return {};
        });
        ASSERT_TRUE(dj::test::waitFor([&] { return passed.load(); }));
    }
    // Presses the automix switch and runs `then` on the engine thread right
    // after the start's answer, before anything that the answer set off can
    // answer itself.
    void switchAutomixThen(const std::function<void()> &then)
    {
        std::promise<void> worker = holdWorker();
        dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        QMetaObject::invokeMethod(engine, [opened] { opened.wait(); }, Qt::QueuedConnection);
        worker.set_value();
        waitForWorker(); // the answer waits in the engine's queue
        QMetaObject::invokeMethod(engine, then, Qt::QueuedConnection);
        gate.set_value();
        onEngine(engine, [] {});
    }
    bool errorSaid(const QString &text) const
    {
        for (const test::EngineError &error : recorder->errors()) {
            if (error.record.text == text)
                return true;
        }
        return false;
    }
};

TEST_F(Automix, StartsTheFirstTrackAndPreloadsTheSecondOnThePartner)
{
    holdClock();
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    const QString c = listed(QStringLiteral("c.wav"), 3);
    publish({c, a, b});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    // The first track starts once its buffer holds audio.
    ASSERT_TRUE(dj::test::waitFor(
        [&] { return pathOn(1) == a && pathOn(2) == b && armedOrPlaying(1) && loaded(2); }));
    EXPECT_FALSE(armedOrPlaying(2));
    EXPECT_TRUE(engineAsk([&] { return engine->isAutomixRunning(); }));
    ASSERT_FALSE(recorder->of(AUDIO_AUTOMIX_STATE).isEmpty());
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).last().value.toInt(), 1);
    const AutomixData data = recorder->of(AUDIO_AUTOMIX_DATA).last().value.value<AutomixData>();
    EXPECT_EQ(data.position, 1);
    EXPECT_EQ(data.queueSize, 3);
    EXPECT_FALSE(data.smartMix);
    EXPECT_EQ(library()->automixPlayedCount(), 2) << "the preloaded track counts";

    // The automix button again stops it.
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    EXPECT_FALSE(engineAsk([&] { return engine->isAutomixRunning(); }));
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_DATA).last().value.value<AutomixData>().queueSize, 0);
}

// The start runs on the automix worker: the engine thread answers the switch
// at once, and the decks take their tracks when the worker's result comes
// back; a second press while it is on its way drops it.
TEST_F(Automix, TheStartRunsOnTheWorkerAndTheDecksFollowItsResult)
{
    holdClock();
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    publish({a, b});
    for (const bool pressedAgain : {true, false}) {
        SCOPED_TRACE(pressedAgain ? "pressed again" : "pressed once");
        std::promise<void> worker = holdWorker();
        dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
        EXPECT_FALSE(engineAsk([&] { return engine->isAutomixRunning(); }));
        EXPECT_TRUE(pathOn(1).isEmpty());
        if (pressedAgain)
            dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
        worker.set_value();
        if (pressedAgain) {
            // The worker's result comes back to a stopped automix.
            waitForWorker();
            onEngine(engine, [] {});
            EXPECT_FALSE(engineAsk([&] { return engine->isAutomixRunning(); }));
            EXPECT_TRUE(pathOn(1).isEmpty());
            EXPECT_TRUE(pathOn(2).isEmpty());
            continue;
        }
        ASSERT_TRUE(dj::test::waitFor(
            [&] { return pathOn(1) == a && pathOn(2) == b && armedOrPlaying(1) && loaded(2); }));
        EXPECT_TRUE(engineAsk([&] { return engine->isAutomixRunning(); }));
    }
}

TEST_F(Automix, TheTransitionPointCrossfadesInPhaseToTheNextDeckAndPreparesTheOutgoingOne)
{
    holdClock();
    onEngine(engine, [&] {
        engine->receive_settings_changed(SETTINGS_MIXER); // a transition of 4 beats: 2 s at 120 BPM
        engine->setCrossfadeClock(&crossfadeNow);
    });
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    const QString c = listed(QStringLiteral("c.wav"), 3);
    publish({a, b, c});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return pathOn(2) == b && loaded(2) && isPlaying(1);
    }));
    playOn(1.1);
    const float start = engineAsk([&] { return engine->getCrossfader(); });

    // Deck 1 reaches its transition point: deck 2 starts, in phase with it.
    onEngine(engine, [&] { engine->recieved_audio_property_changed(AUDIO_AUTOMIX_OUT_POINT, 1, QVariant()); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(2);
    }));
    playOn(0.2);
    const double offset = engineAsk([&] {
        return engine->getDeck(1)->getPlayPosition() - engine->getDeck(2)->getPlayPosition();
    });
    const double phase = std::remainder(offset, kBeat);
    EXPECT_LT(std::abs(phase), 0.005) << "deck 1 at +" << offset << " s";

    // Half the transition: the crossfader half way over.
    g_crossfadeNow += 1000;
    ASSERT_TRUE(dj::test::waitFor([&] {
        const float now = engineAsk([&] { return engine->getCrossfader(); });
        return std::abs(now - (start + 100.0f) / 2.0f) < 5.0f || std::abs(now - start / 2.0f) < 5.0f;
    }));
    // The end: deck 1 stops and takes the third track, deck 2 plays on alone.
    g_crossfadeNow += 1500;
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(1) == c && loaded(1); }));
    EXPECT_TRUE(isPlaying(2));
    EXPECT_FALSE(isPlaying(1));
    EXPECT_NE(engineAsk([&] { return engine->getCrossfader(); }), start);
    onEngine(engine, [&] { engine->setCrossfadeClock(&QDateTime::currentMSecsSinceEpoch); });
}

// The amplitude of a tone (a multiple of 100 Hz) in the first channel of
// interleaved stereo frames from `first` on: the median over `count` pieces
// of 10 ms, each a whole number of the tone's periods, so that a click where
// a deck starts or jumps into phase does not count.
double toneLevel(const std::vector<float> &frames, size_t first, size_t count, double frequency)
{
    constexpr size_t kPiece = 441;
    std::vector<double> levels;
    for (size_t piece = 0; piece < count; ++piece) {
        double sine = 0.0;
        double cosine = 0.0;
        for (size_t i = 0; i < kPiece; ++i) {
            const double phase = 2.0 * M_PI * frequency * double(i) / 44100.0;
            const double x = frames[(first + piece * kPiece + i) * 2];
            sine += x * std::sin(phase);
            cosine += x * std::cos(phase);
        }
        levels.push_back(2.0 * std::hypot(sine, cosine) / double(kPiece));
    }
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

TEST_F(Automix, ThreeTracksPlayInOrderHandingOverAtTheirTransitionBeatsAndTheLastPlaysOut)
{
    holdClock();
    g_crossfadeNow = 0;
    onEngine(engine, [&] {
        engine->receive_settings_changed(SETTINGS_MIXER); // a transition of 4 beats: 2 s at 120 BPM
        engine->setCrossfadeClock(&crossfadeNow);
    });
    // Tracks of 8 s (16 beats), each its own tone: the transition starts 2 s before each end.
    constexpr double kLength = 8.0;
    constexpr double kTransition = 4 * kBeat;
    const std::array<double, 3> tones{{400.0, 600.0, 800.0}};
    const QString a = listed(QStringLiteral("a.wav"), 1, kLength, tones[0]);
    const QString b = listed(QStringLiteral("b.wav"), 2, kLength, tones[1]);
    const QString c = listed(QStringLiteral("c.wav"), 3, kLength, tones[2]);
    publish({a, b, c});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(1) == a && loaded(1) && pathOn(2) == b && loaded(2); }));
    const float firstSide = engineAsk([&] { return engine->getCrossfader(); });

    // The whole mix is pulled in steps of 50 ms of audio, the crossfade's
    // clock moving with it; during a crossfade each step waits for the
    // crossfade to take the new time before the next.
    struct Handover
    {
        int incoming;
        size_t frame; // of the master mix, at the end of the step the deck started in
        double offset; // the outgoing deck's position less the incoming one's
    };
    std::vector<Handover> handovers;
    std::vector<float> master;
    constexpr int kStep = 2205;
    std::array<bool, 2> wasPlaying{{false, false}};
    bool firstStarted = false;
    int fading = 0; // the incoming deck of a crossfade under way
    while (master.size() < size_t(23 * 44100 * 2)) {
        const int ticks = recorder->of(AUDIO_CROSSFADER).size();
        const std::vector<float> step = pullMaster(kStep);
        master.insert(master.end(), step.begin(), step.end());
        g_crossfadeNow = qint64(master.size() / 2 * 1000 / 44100);
        const std::array<bool, 2> playing{{isPlaying(1), isPlaying(2)}};
        firstStarted = firstStarted || playing[0];
        for (int deck = 1; deck <= 2; ++deck) {
            const bool started = playing[size_t(deck - 1)] && !wasPlaying[size_t(deck - 1)];
            if (started && wasPlaying[size_t(2 - deck)]) {
                handovers.push_back({deck, master.size() / 2, position(3 - deck) - position(deck)});
                fading = deck;
            }
        }
        wasPlaying = playing;
        if (fading != 0) {
            const float end = fading == 1 ? firstSide : 100.0f - firstSide;
            dj::test::waitFor([&] {
                return recorder->of(AUDIO_CROSSFADER).size() >= ticks + 2
                       || engineAsk([&] { return engine->getCrossfader(); }) == end;
            });
            if (engineAsk([&] { return engine->getCrossfader(); }) == end) {
                // Pulled faster than it plays, the mix waits for the outgoing deck's next track.
                const int outgoing = 3 - fading;
                if (handovers.size() == 1) {
                    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(outgoing) == c && loaded(outgoing); }));
                }
                fading = 0;
            }
        }
    }
    onEngine(engine, [&] { engine->setCrossfadeClock(&QDateTime::currentMSecsSinceEpoch); });

    ASSERT_TRUE(firstStarted);
    EXPECT_EQ(engineAsk([&] { return engine->tempoClock()->currentBPM(); }), kBpm) << "the first track set the tempo";
    ASSERT_EQ(handovers.size(), 2u);
    EXPECT_EQ(handovers[0].incoming, 2);
    EXPECT_EQ(handovers[1].incoming, 1);
    constexpr size_t kWindow = 4410; // 0.1 s
    const auto level = [&](size_t frame, int track) { return toneLevel(master, frame, 10, tones[size_t(track)]); };
    for (size_t i = 0; i < handovers.size(); ++i) {
        SCOPED_TRACE(i);
        const Handover &h = handovers[i];
        // Started in phase with the playing deck, at its transition point.
        EXPECT_LT(std::abs(std::remainder(h.offset, kBeat)), 0.005) << "offset " << h.offset << " s";
        EXPECT_NEAR(h.offset, kLength - kTransition, 0.06);
        // The outgoing level falls and the incoming one rises across the crossfade.
        const int outgoing = int(i);
        const int incoming = int(i) + 1;
        const size_t from = h.frame - kStep;
        const double alone = level(from - 3 * kWindow, outgoing);
        EXPECT_GT(alone, 0.2);
        EXPECT_LT(level(from - 3 * kWindow, incoming), 0.01);
        double lastOut = alone;
        double lastIn = 0.0;
        for (size_t f = from; f + kWindow <= from + size_t(kTransition * 44100); f += kWindow) {
            const double out = level(f, outgoing);
            const double in = level(f, incoming);
            EXPECT_LE(out, lastOut + 0.03) << (f - from) / kWindow;
            EXPECT_GE(in, lastIn - 0.03) << (f - from) / kWindow;
            lastOut = out;
            lastIn = in;
        }
        const size_t after = from + size_t((kTransition + 0.3) * 44100);
        EXPECT_LT(level(after, outgoing), 0.01);
        EXPECT_NEAR(level(after, incoming), alone, 0.05);
    }
    // The third track plays to its end (at its own tempo) and stops; the
    // list's end left the other deck empty.
    const size_t silence = handovers[1].frame + size_t((kLength + 0.2) * 44100);
    ASSERT_LT(silence + kWindow, master.size() / 2);
    for (int track = 0; track < 3; ++track)
        EXPECT_LT(level(silence, track), 0.001) << track;
    EXPECT_FALSE(isPlaying(1));
    EXPECT_FALSE(isPlaying(2));
    EXPECT_TRUE(pathOn(2).isEmpty());
    ASSERT_FALSE(recorder->of(AUDIO_TRACK_ENDED).isEmpty());
    EXPECT_EQ(recorder->of(AUDIO_TRACK_ENDED).last().value.toString(), c);
    EXPECT_TRUE(recorder->errors().isEmpty());
}

// After a manual mix at 126 BPM the automix mixes in a 110 BPM track: it
// fades in at the playing tempo (beyond the pitch range the decks had), and
// after the fade its tempo glides back to its own in steps no listener
// hears, the next track, synced, gliding with it.
TEST_F(Automix, TheIncomingTrackFadesInAtThePlayingTempoAndGlidesBackToItsOwn)
{
    holdClock();
    g_crossfadeNow = 0;
    cfg_mixer mixer = *app_settings::instance().current_cfg_mixer.get();
    mixer.magic_fade_pitch_reset = true;
    app_settings::instance().current_cfg_mixer.set(mixer);
    onEngine(engine, [&] {
        engine->receive_settings_changed(SETTINGS_MIXER);
        engine->setCrossfadeClock(&crossfadeNow);
    });
    ASSERT_TRUE(load(1, track(QStringLiteral("manual.wav"), 20.0, 440.0, 126.0)));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(1);
    }));
    const QString b = listed(QStringLiteral("b.wav"), 1, 20.0, 600.0, 110.0);
    const QString c = listed(QStringLiteral("c.wav"), 2, 20.0, 800.0, 120.0);
    publish({b, c});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(2) == b && loaded(2); }));
    const auto tempo = [&](int deck) { return ask(deck, [](BassStream &d) { return d.currentBPM(); }); };
    EXPECT_NEAR(tempo(2), 126.0, 0.01) << "the waiting track at the playing tempo";

    onEngine(engine, [&] { engine->recieved_audio_property_changed(AUDIO_AUTOMIX_OUT_POINT, 1, QVariant()); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(2);
    }));
    EXPECT_NEAR(tempo(2), tempo(1), 0.01) << "through the fade";
    EXPECT_NEAR(tempo(1), 126.0, 0.01);

    // The fade's end: deck 1 stops and takes the next track, deck 2 glides back.
    g_crossfadeNow += 3000;
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return pathOn(1) == c && loaded(1) && ask(2, [](BassStream &d) { return d.isPitchResetRunning(); });
    }));
    // The glide's ticks, stepped here one after the other.
    std::vector<double> glide;
    double following = 0.0;
    onEngine(engine, [&] {
        BassStream *deck = engine->getDeck(2);
        glide.push_back(deck->currentBPM());
        for (int tick = 0; deck->isPitchResetRunning() && tick < 100000; ++tick) {
            deck->onTimer_pitch_reset();
            glide.push_back(deck->currentBPM());
        }
        following = engine->getDeck(1)->currentBPM();
    });
    ASSERT_GE(glide.size(), 2u);
    EXPECT_GT(glide.front(), 120.0);
    EXPECT_NEAR(glide.back(), 110.0, 0.01);
    double largestStep = 0.0;
    for (size_t i = 1; i < glide.size(); ++i)
        largestStep = std::max(largestStep, std::abs(glide[i] / glide[i - 1] - 1.0));
    EXPECT_LE(largestStep, 0.0003) << "a step of the tempo";
    EXPECT_NEAR(following, 110.0, 0.01) << "the synced next track";
    onEngine(engine, [&] { engine->setCrossfadeClock(&QDateTime::currentMSecsSinceEpoch); });
}

TEST_F(Automix, AMixOnTheFreeDeckCrossfadesOverFromThePlayingOne)
{
    holdClock();
    onEngine(engine, [&] {
        engine->receive_settings_changed(SETTINGS_MIXER);
        engine->setCrossfadeClock(&crossfadeNow);
    });
    ASSERT_TRUE(load(1, track(QStringLiteral("a.wav"))));
    onEngine(engine, [&] { engine->getDeck(1)->play(false); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(1);
    }));
    const QString b = track(QStringLiteral("b.wav"));
    dispatch(engine, UI_MIX, 0, control_value::text_value(b));
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(2) == b && isPlaying(2); }));
    playOn(0.1);
    const float onDeck1 = engineAsk([&] { return engine->getCrossfader(); });
    g_crossfadeNow += 2500;
    ASSERT_TRUE(dj::test::waitFor([&] { return !isPlaying(1); })) << "the outgoing deck stops at the end";
    EXPECT_EQ(engineAsk([&] { return engine->getCrossfader(); }), 100.0f - onDeck1);
    EXPECT_TRUE(isPlaying(2));
    onEngine(engine, [&] { engine->setCrossfadeClock(&QDateTime::currentMSecsSinceEpoch); });
}

TEST_F(Automix, APreparedTrackThatDoesNotOpenStopsTheAutomix)
{
    holdClock();
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    publish({a, b});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] { return loaded(2) && armedOrPlaying(1); }));
    const QString garbage = recordOnly(QStringLiteral("garbage.wav"), QByteArray(4096, 'x'), 3);
    dispatch(engine, UI_AUTOMIX_PREPARE_NEXT, 0, control_value::text_value(garbage));
    ASSERT_TRUE(dj::test::waitFor([&] { return !engineAsk([&] { return engine->isAutomixRunning(); }); }));
    EXPECT_FALSE(loaded(2));
    EXPECT_EQ(recorder->of(AUDIO_AUTOMIX_STATE).last().value.toInt(), 0);
}

TEST_F(Automix, AListOfOneTrackLeavesThePartnerEmpty)
{
    holdClock();
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString old = track(QStringLiteral("old.wav"));
    ASSERT_TRUE(load(2, old));
    publish({a});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(1) == a; }));
    EXPECT_TRUE(pathOn(2).isEmpty());
}

TEST_F(Automix, QueueOfUnplayableFilesEndsWithTheMessageAndLeavesTheDecksUsable)
{
    holdClock();
    const QString gone = listed(QStringLiteral("gone.wav"), 1);
    QFile::remove(gone);
    const QString empty = recordOnly(QStringLiteral("empty.wav"), QByteArray(), 2);
    const QString text = recordOnly(QStringLiteral("notes.txt"), QByteArray("not audio"), 3);
    publish({gone, empty, text});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    ASSERT_TRUE(dj::test::waitFor([&] { return errorSaid(QStringLiteral("Playlist items are not found!")); }));
    EXPECT_FALSE(engineAsk([&] { return engine->isAutomixRunning(); }));
    EXPECT_TRUE(load(1, track(QStringLiteral("good.wav"))));
}

TEST_F(Automix, UnplayableTracksLaterInTheListAreSkippedToItsEndWithTheMessage)
{
    holdClock();
    g_crossfadeNow = 0;
    onEngine(engine, [&] {
        engine->receive_settings_changed(SETTINGS_MIXER);
        engine->setCrossfadeClock(&crossfadeNow);
    });
    // Each passes the queue's test: a file deleted once the automix runs, an
    // empty file and one that is no audio, both listed as 20 s tracks.
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    const QString gone = listed(QStringLiteral("gone.wav"), 3);
    const QString empty = recordOnly(QStringLiteral("empty.wav"), QByteArray(), 4);
    library()->getTrack(empty)->setValue(dbase::TrackField::length, QStringLiteral("20"));
    const QString junk = recordOnly(QStringLiteral("junk.wav"), QByteArray(4096, 'x'), 5);
    publish({a, b, gone, empty, junk});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    waitForWorker(); // the start builds the queue on the automix worker
    ASSERT_EQ(library()->automixQueueSize(), 5);
    QFile::remove(gone);
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return pathOn(2) == b && loaded(2) && isPlaying(1);
    }));

    // Deck 1's transition to b; at its end deck 1 tries the rest of the list.
    onEngine(engine, [&] { engine->recieved_audio_property_changed(AUDIO_AUTOMIX_OUT_POINT, 1, QVariant()); });
    ASSERT_TRUE(dj::test::waitFor([&] {
        playOn(0.02);
        return isPlaying(2);
    }));
    g_crossfadeNow += 2500;
    ASSERT_TRUE(dj::test::waitFor([&] { return errorSaid(QStringLiteral("Playlist items are not found!")); }));
    onEngine(engine, [&] { engine->setCrossfadeClock(&QDateTime::currentMSecsSinceEpoch); });
    EXPECT_FALSE(engineAsk([&] { return engine->isAutomixRunning(); }));
    EXPECT_EQ(library()->automixQueue(), (QStringList{a, b})) << "each was taken out";
    // None of the rest opened: deck 1 keeps its stopped track, opened once.
    EXPECT_EQ(pathOn(1), a);
    EXPECT_FALSE(isPlaying(1));
    int openedA = 0;
    for (const test::EngineReport &report : recorder->of(AUDIO_TRACK_OPENED))
        openedA += report.channel == 1 && report.value.toString() == a ? 1 : 0;
    EXPECT_EQ(openedA, 1) << "the list did not start again";
    EXPECT_TRUE(isPlaying(2)) << "the last good track plays on";
    EXPECT_TRUE(load(1, track(QStringLiteral("good.wav"))));
}

TEST_F(Automix, ATrackThatDoesNotOpenIsSkipped)
{
    holdClock();
    const QString garbage = recordOnly(QStringLiteral("garbage.wav"), QByteArray(4096, 'x'), 1);
    const QString a = listed(QStringLiteral("a.wav"), 2);
    const QString b = listed(QStringLiteral("b.wav"), 3);
    publish({garbage, a, b});
    dispatch(engine, UI_AUTOMIX, 0, control_value::auto_value());
    // Deck 1 takes the next track once the first failed; deck 2 holds the preloaded one.
    ASSERT_TRUE(dj::test::waitFor([&] { return pathOn(1) == b && pathOn(2) == a && armedOrPlaying(1); }));
    EXPECT_EQ(library()->automixQueueSize(), 2);
    EXPECT_TRUE(engineAsk([&] { return engine->isAutomixRunning(); }));
}

TEST_F(Automix, ALoadCompletingAfterTheDeckWasUnloadedDoesNothing)
{
    holdClock();
    const QString a = listed(QStringLiteral("a.wav"), 1);
    const QString b = listed(QStringLiteral("b.wav"), 2);
    publish({a, b});
    // Deck 1 is unloaded while its automix track is still opening.
    switchAutomixThen([&] { engine->getDeck(1)->close(); });
    ASSERT_TRUE(dj::test::waitFor([&] { return loaded(2); }));
    playOn(0.1);
    EXPECT_FALSE(loaded(1));
    EXPECT_FALSE(armedOrPlaying(1));
    EXPECT_TRUE(load(1, a)) << "the deck takes a track again";
}

TEST_F(Automix, EnergyActionsReportTheMasterTrackOrTheTarget)
{
    library()->setAutomixEnergy(-1);
    dispatch(engine, UI_SEND_ENERGY, 0, control_value::auto_value());
    dispatch(engine, UI_SEND_ENERGY_TARGET, 0, control_value::auto_value());
    ASSERT_EQ(recorder->of(AUDIO_MASTER_ENERGY).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_MASTER_ENERGY).last().channel, 0) << "no master deck";
    EXPECT_EQ(recorder->of(AUDIO_MASTER_ENERGY).last().value.toInt(), 0);
    EXPECT_TRUE(recorder->of(AUDIO_ENERGY_TARGET).isEmpty());

    library()->setAutomixEnergy(4);
    dispatch(engine, UI_SEND_ENERGY, 0, control_value::auto_value());
    dispatch(engine, UI_SEND_ENERGY_TARGET, 0, control_value::auto_value());
    EXPECT_EQ(recorder->of(AUDIO_MASTER_ENERGY).size(), 1) << "a target is set";
    ASSERT_EQ(recorder->of(AUDIO_ENERGY_TARGET).size(), 1);
    EXPECT_EQ(recorder->of(AUDIO_ENERGY_TARGET).last().value.toInt(), 4);
    library()->setAutomixEnergy(-1);
}

} // namespace
} // namespace dj::audio
