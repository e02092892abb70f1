// The automix through the dispatcher on the no-sound device: its start with
// nothing playing (first track started, second preloaded), a list of one
// track, queues of files that cannot play, and the energy reports.

#include "audio/engine/bass_control.h"

#include "audio/deck/bass_stream.h"
#include "common/app_settings.h"
#include "dbase/vplaylist_database.h"
#include "tests/audio/support/engine_actions_support.h"

#include <QFile>

#include <atomic>
#include <cmath>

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
        app_settings::instance().current_cfg_mixer.set(mixer);
    }
    dbase::VPlaylistDatabase *library() { return dbase::VPlaylistDatabase::instance(); }
    // A sine track of 20 s (40 beats) in the library, numbered for the list order.
    QString listed(const QString &name, int number, int energy = 3)
    {
        const QString path = track(name);
        const dbase::TrackPtr record = library()->getTrack(path);
        record->setValue(dbase::TrackField::length, QStringLiteral("20"));
        record->setValue(dbase::TrackField::number, QString::number(number));
        record->setEnergy(energy);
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
    onEngine(engine, [&] {
        engine->received_ui_action(UI_AUTOMIX, 0, control_value::auto_value());
        engine->getDeck(1)->close();
    });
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
