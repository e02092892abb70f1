/*
 * These tests drive the engine singleton through its settings, its decks and the reports it sends
 * out. Most of them store settings in a temporary home, build the engine, change it in its own
 * thread through onEngine, and then let the test thread process events until EngineListener has
 * collected the queued reports. Settings must be stored before the engine is built, because it
 * reads them then. Reports wait for a monitor tick, so a test that expects none has to run one
 * first. The rules for effect banks, the song end alert and tracks on air are plain functions,
 * tested without an engine.
 */
#include "audio/engine/bass_control.h"

#include "audio/outputs/audio_device.h"
#include "audio/outputs/audio_element.h"
#include "audio/deck/bass_stream.h"
#include "audio/engine/tempo_clock.h"
#include "common/app_settings.h"
#include "common/constant_tables.h"
#include "common/settings_manager.h"
#include "dbase/vplaylist_database.h"
#include "online/store/beatport_manager.h"
#include "platform/audio/bass.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_settings_page.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace dj::audio {
namespace {

// What the value holds depends on the code. Errors use the same record, with their DJErrorEnum
// number cast into the code field.
struct Report
{
    AUDIOEnum code;
    int channel;
    QVariant value;
};

// Everything the engine sends out, as the GUI thread receives it.
class EngineListener : public QObject
{
public:
    // The listener is the context object of the connections and lives in the test's thread, so
    // signals emitted in the engine thread are queued. The handlers run only while the test
    // processes events, which is why the members need no lock. The connections end with the
    // listener, before TearDown takes the engine down.
    explicit EngineListener(BassControl *engine) : m_engine(engine)
    {
        connect(engine, &BassControl::send_audio_property_changed_fps_rate, this,
                [this](AUDIOEnum code, int channel, QVariant value) { flushed.append({code, channel, value}); });
        connect(engine, &BassControl::send_audio_position_changed, this,
                [this](AUDIOEnum, int, QVariant) { ++ticks; });
        connect(engine, &BassControl::send_audio_visuals_changed, this, [this](AUDIOEnum code, int channel, QVariant value) {
            lastVisuals = {code, channel, value};
        });
        // The cast only stores the number; to check it, cast back to int and compare with a
        // DJErrorEnum.
        connect(engine, &BassControl::send_error, this, [this](DJErrorEnum code, int channel, QVariant value) {
            errors.append({AUDIOEnum(int(code)), channel, value});
        });
    }

    // Keeps the order of arrival, which several tests compare.
    QVector<Report> of(AUDIOEnum code) const
    {
        QVector<Report> found;
        for (const Report &report : flushed) {
            if (report.code == code)
                found.append(report);
        }
        return found;
    }

    // Waits for at least count reports since flushed was last cleared. Surplus reports do not fail
    // here, so a test that needs an exact number checks the size afterwards.
    bool waitForCode(AUDIOEnum code, int count = 1)
    {
        return test::waitFor([&] { return of(code).size() >= count; });
    }

    // Runs a monitor tick in the engine thread and takes what it sent, so
    // reports made before are flushed.
    void settle()
    {
        // The call returns after the tick has run, so the signals it sent are already queued here
        // when the events are processed.
        test::runInThreadOf(m_engine, [this] { m_engine->onMonitorTimer(); });
        QCoreApplication::processEvents();
    }

    QVector<Report> flushed;
    QVector<Report> errors;
    Report lastVisuals{AUDIOEnum(0), 0, {}};
    int ticks = 0;

private:
    BassControl *m_engine;
};

// The names of the process's threads, sorted.
QStringList processThreadNames()
{
    QStringList names;
    // Linux lists a process's threads here, one directory each, with the name in its comm file.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        // A thread may end between the listing and the read. It then counts with an empty name, so
        // the size still matches the listing.
        names.append(comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString());
    }
    names.sort();
    return names;
}

int processThreadCount()
{
    return processThreadNames().size();
}

// The thread count once it stays the same for 200 ms (5 s at the most):
// threads still starting or ending are given their time.
int settledThreadCount()
{
    QElapsedTimer total;
    total.start();
    // This timer starts again at each change, while the other one bounds the whole wait. If the
    // count never settles, the last one read is returned.
    QElapsedTimer unchanged;
    unchanged.start();
    int count = processThreadCount();
    while (unchanged.elapsed() < 200 && total.elapsed() < 5000) {
        QThread::msleep(10);
        // Events are delivered during the wait, so a thread whose end depends on this thread's
        // event loop can finish.
        QCoreApplication::processEvents();
        const int now = processThreadCount();
        if (now != count) {
            count = now;
            unchanged.restart();
        }
    }
    return count;
}

// Runs fn in the engine thread and returns when it is done.
void onEngine(BassControl *engine, const std::function<void()> &fn)
{
    test::runInThreadOf(engine, fn);
}

class BassControlTest : public ::testing::Test
{
protected:
    // Device 0 is the library's no-sound device, so the tests need no sound card. BASS_Init fails
    // if the device is already initialised in this process; it is then only selected for this
    // thread.
    static void SetUpTestSuite()
    {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void TearDown() override
    {
        // The engine goes first because its destructor writes settings, which the store must still
        // be open to take. The order also holds for a test that has already deleted its engine.
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    void set(SettingsCategory_enum category, const char *key, const QString &value)
    {
        settings_manager::instance()->set_value(category, QLatin1String(key), value);
    }

    // Builds an engine on the stored settings, checks it and takes it down again.
    void withEngine(const std::function<void(BassControl *)> &check)
    {
        // The engine's destructor saves its settings, and they stay in the same home for the next
        // round. A case that needs a missing key must therefore come first in its table.
        check(BassControl::instance());
        BassControl::deleteInstance();
        settings_manager::save_and_close();
    }

    QString get(SettingsCategory_enum category, const QString &key)
    {
        return settings_manager::instance()->get_value(category, key);
    }

    // One home per test. As a member it outlives TearDown, so what is saved there still goes into
    // the temporary folder.
    test::TempHome home;
};

// Text that is no number gives the default of 1, but "0" is a number and stays 0, so silence can
// be stored. The row with the missing key comes first, before an engine has saved the volumes.
TEST_F(BassControlTest, VolumesTakeTheirStoredNumbersAndDefaultOtherwise)
{
    const struct
    {
        const char *stored; // nullptr: key missing
        double expected;
    } cases[] = {{nullptr, 1.0}, {"", 1.0}, {"abc", 1.0}, {"0.25", 0.25}, {"0", 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored) {
            set(SETTINGS_AUDIO, "headphone-volume", QLatin1String(c.stored));
            set(SETTINGS_AUDIO, "master-volume", QLatin1String(c.stored));
        }
        withEngine([&](BassControl *engine) {
            EXPECT_DOUBLE_EQ(engine->getHeadphoneVolume(), c.expected);
            EXPECT_DOUBLE_EQ(engine->getMasterVolume(), c.expected);
            // The same volume is also held as an atomic float, which must already agree once the
            // engine is built.
            EXPECT_FLOAT_EQ(engine->masterVolumeFactor()->load(), float(c.expected));
        });
    }
}

// Without a sound device the decks play on the no-sound device, and the
// status bar's alert says so in words; so it does when the routing opens on
// the no-sound device alone, as it does on a computer without a card.
TEST_F(BassControlTest, OutputsThatCannotOpenSayThatTheProgramPlaysWithoutSound)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    AudioElement gone;
    gone.device.reset(new AudioDevice(QStringLiteral("Gone Card"), QStringLiteral("Gone Card"), QString(),
                                      DeviceFamilyBass, -1, false));
    // The fallback element of an empty routing: nothing set up at all.
    AudioElement none;
    // This element has neither a device nor a channel, unlike the other two, which name a device
    // with the number -1.
    none.channel = -1;
    AudioElement silent;
    silent.device.reset(new AudioDevice(QStringLiteral("No sound"), QStringLiteral("No sound"), QString(),
                                        DeviceFamilyBass, -1, false));
    const std::vector<std::vector<AudioElement>> routings = {{gone}, {none}, {silent}};
    for (const std::vector<AudioElement> &routing : routings) {
        // Without this the message of the routing before would end the wait at once.
        listener.errors.clear();
        onEngine(engine, [engine, routing] { engine->applyOutputsSettings(routing); });
        ASSERT_TRUE(test::waitFor([&] {
            return std::any_of(listener.errors.cbegin(), listener.errors.cend(), [](const Report &report) {
                return report.value.value<UIDJError>().text.contains(QStringLiteral("plays without sound"));
            });
        }));
    }
}

// 0 and 120 are both accepted. A value outside, such as 121 or -1, gives the default of 30 and is
// not moved to the nearer bound.
TEST_F(BassControlTest, SongEndAlertLeadTimeAcceptsZeroToOneHundredTwenty)
{
    const struct
    {
        const char *stored;
        int expected;
    } cases[] = {{nullptr, 30}, {"", 30}, {"0", 0}, {"120", 120}, {"121", 30}, {"-1", 30}, {"soon", 30}, {"45", 45}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored)
            set(SETTINGS_GENERAL, "song-end-alert", QLatin1String(c.stored));
        withEngine([&](BassControl *engine) { EXPECT_EQ(engine->songEndAlertSeconds(), c.expected); });
    }
}

// A stored 0 is a value of its own and reaches the decks as 0; a missing, empty or unreadable
// entry gives 1.
TEST_F(BassControlTest, SnapSizeIsGivenToEveryDeckAndReported)
{
    const struct
    {
        const char *stored;
        double expected;
    } cases[] = {{nullptr, 1.0}, {"", 1.0}, {"0.5", 0.5}, {"half", 1.0}, {"0", 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        if (c.stored)
            set(SETTINGS_GENERAL, "snap-size", QLatin1String(c.stored));
        withEngine([&](BassControl *engine) {
            for (int deck = 1; deck <= 4; ++deck)
                EXPECT_DOUBLE_EQ(engine->getDeck(deck)->snapSize(), c.expected);
        });
    }
}

// The list must have exactly four items, or it is ignored as a whole. Within a good list an
// unreadable item only leaves its own deck alone: in "1,0,x,1" deck 3 stays on the left, where it
// starts. The last row follows one that took all decks off the left, so it also shows that a new
// engine starts from the defaults.
TEST_F(BassControlTest, CrossfaderRoutingReadsFourItemsAndKeepsUnparsedDecks)
{
    const struct
    {
        const char *left;
        std::array<bool, 4> expectedLeft;
    } cases[] = {
        {nullptr, {true, false, true, false}},
        {"0,1,0", {true, false, true, false}},      // not four items: ignored
        {"1,0,x,1", {true, false, true, true}},     // deck 3 keeps its side
        {"0,0,0,0", {false, false, false, false}},
        {"1,1,1,1,1", {true, false, true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.left ? c.left : "(missing)");
        if (c.left)
            set(SETTINGS_MIXER, "crossfader-routing-left", QLatin1String(c.left));
        withEngine([&](BassControl *engine) {
            for (int deck = 1; deck <= 4; ++deck) {
                EXPECT_EQ(engine->getDeck(deck)->isRoutedToCrossfaderSide(0), c.expectedLeft[size_t(deck - 1)])
                    << "deck " << deck;
                // Side 1 is the right, which has a key of its own. That key is not set here, so
                // decks 2 and 4 stay there whatever the left list says.
                EXPECT_EQ(engine->getDeck(deck)->isRoutedToCrossfaderSide(1), deck == 2 || deck == 4)
                    << "deck " << deck;
            }
        });
    }
}

// With nothing stored, the odd decks use bank 0 and the even ones bank 1, and bank 1 is not on for
// all decks. The keys count the banks from 1, the calls from 0.
TEST_F(BassControlTest, EffectBankAssignmentsFollowTheirKeys)
{
    BassControl *engine = BassControl::instance();
    for (int deck = 1; deck <= 4; ++deck) {
        const bool odd = deck % 2 == 1;
        EXPECT_EQ(engine->getDeck(deck)->isEffectBankActive(0, false), odd) << deck;
        EXPECT_EQ(engine->getDeck(deck)->isEffectBankActive(1, false), !odd) << deck;
        EXPECT_FALSE(engine->getDeck(deck)->isEffectBankActive(1, true)) << deck;
    }
    // The assignments are read while an engine is built, so the new lists need a new engine.
    BassControl::deleteInstance();

    set(SETTINGS_AUDIO, "fx-deck-assigments-bank-1", QStringLiteral("0,1,x,1"));
    set(SETTINGS_AUDIO, "fx-deck-assigments-bank-2", QStringLiteral("0,0,0,0,1"));
    engine = BassControl::instance();
    for (int deck = 1; deck <= 4; ++deck) {
        // The list "0,1,x,1" turns on decks 2 and 4. Deck 3 is on by default, yet its unreadable
        // item reads as off, unlike an unreadable item in the crossfader routing.
        EXPECT_EQ(engine->getDeck(deck)->isEffectBankActive(0, false), deck == 2 || deck == 4) << deck;
        EXPECT_FALSE(engine->getDeck(deck)->isEffectBankActive(1, false)) << deck;
        // The fifth item of "0,0,0,0,1" is the switch for all decks. It is kept apart from the
        // decks' own switches, which are off here.
        EXPECT_TRUE(engine->getDeck(deck)->isEffectBankActive(1, true)) << deck;
    }
}

TEST(BankRestore, StoredBanksGiveOrderLimitsAndParameters)
{
    // An entry holds the effect's index, the lower and upper limit, and then the parameters. The
    // number in its key is the slot.
    const QMap<QString, QString> stored{
        {QStringLiteral("effect0"), QStringLiteral("2 100 200 0.1 0.2")},
        {QStringLiteral("effect1"), QStringLiteral("9")},
        {QStringLiteral("effect3"), QStringLiteral("7 5 6 0.5")},
        {QStringLiteral("effect4"), QStringLiteral("1")},
    };
    // With five effects the indexes end at 4. The 9 becomes 4, and the 7 finds 4 taken and becomes
    // 3.
    const BankRestore restore = restoreBankOrder(stored, 5, false);
    // effect2 is missing; 9 and 7 lie beyond the five effects: 4, then 3.
    EXPECT_EQ(restore.order, (QVector<int>{2, 4, 3, 1}));
    // The entry in slot 3 has limits too, 5 and 6, but slots that far down take none, so only slot
    // 0's are returned.
    ASSERT_EQ(restore.limits.size(), 1);
    EXPECT_EQ(restore.limits[0].slot, 0);
    EXPECT_DOUBLE_EQ(restore.limits[0].lower, 100);
    EXPECT_DOUBLE_EQ(restore.limits[0].upper, 200);
    ASSERT_EQ(restore.parameters.size(), 3);
    EXPECT_EQ(restore.parameters[0].slot, 0);
    EXPECT_EQ(restore.parameters[1].index, 1);
    EXPECT_FLOAT_EQ(restore.parameters[1].value, 0.2f);
    // The slot comes from the key, not from the place in the order: effect3 stands third in the
    // order because effect2 is missing, yet its parameter belongs to slot 3.
    EXPECT_EQ(restore.parameters[2].slot, 3);
    EXPECT_FLOAT_EQ(restore.parameters[2].value, 0.5f);

    // A reset ignores the stored entries and an empty map has none, so both give the effects in
    // their natural order with nothing to restore.
    for (const bool reset : {true, false}) {
        const QMap<QString, QString> source = reset ? stored : QMap<QString, QString>();
        const BankRestore identity = restoreBankOrder(source, 4, reset);
        EXPECT_EQ(identity.order, (QVector<int>{0, 1, 2, 3}));
        EXPECT_TRUE(identity.limits.isEmpty());
        EXPECT_TRUE(identity.parameters.isEmpty());
    }
}

TEST(BankRestore, GarbageEntriesAreSkippedAndLimitsKeptOnTheScale)
{
    const QMap<QString, QString> stored{
        {QStringLiteral("effect0"), QStringLiteral("x 1 2")},             // no index: skipped
        {QStringLiteral("effect1"), QStringLiteral("-3 1 2")},            // no effect has it: skipped
        {QStringLiteral("effect2"), QStringLiteral("2 abc 5 nan 0.25")},  // limits unreadable, one parameter
        {QStringLiteral("effect3"), QStringLiteral("1 -50 99999 inf")},   // beyond the limited slots
        {QStringLiteral("effect4"), QStringLiteral("")},
    };
    const BankRestore restore = restoreBankOrder(stored, 5, false);
    // Only effect2 and effect3 name a usable effect. An empty entry or one with a bad index takes
    // no place in the order.
    EXPECT_EQ(restore.order, (QVector<int>{2, 1}));
    EXPECT_TRUE(restore.limits.isEmpty());
    ASSERT_EQ(restore.parameters.size(), 1);
    EXPECT_EQ(restore.parameters[0].slot, 2);
    // The parameter keeps its position in the entry: nan was number 0 and is dropped, and 0.25
    // remains number 1. The inf of effect3 is dropped in the same way.
    EXPECT_EQ(restore.parameters[0].index, 1);
    EXPECT_FLOAT_EQ(restore.parameters[0].value, 0.25f);

    // Readable limits off the scale are clamped, not dropped: -50 becomes 0 and 99999 the scale's
    // maximum. Slot 1 is used because it does take limits, unlike slot 3 above.
    const BankRestore clamped = restoreBankOrder({{QStringLiteral("effect1"), QStringLiteral("0 -50 99999")}}, 3, false);
    ASSERT_EQ(clamped.limits.size(), 1);
    EXPECT_DOUBLE_EQ(clamped.limits[0].lower, 0.0);
    EXPECT_DOUBLE_EQ(clamped.limits[0].upper, double(common::controlScaleMaximum));
}

TEST_F(BassControlTest, ConstructionOrderLeavesTheEngineReadyInItsThread)
{
    BassControl *engine = BassControl::instance();
    EXPECT_EQ(engine->objectName(), QStringLiteral("Main audio controller"));
    EXPECT_TRUE(engine->isRunning());
    // The engine is a thread object that lives in its own thread, so calls queued to it run there
    // and not in the thread that made it.
    EXPECT_EQ(engine->thread(), engine);
    EXPECT_TRUE(engine->isAutoMaster());
    // No deck is master yet, so the clock runs on its starting tempo of 90.
    EXPECT_EQ(engine->masterDeckIndex(), -1);
    EXPECT_DOUBLE_EQ(engine->tempoClock()->currentBPM(), 90.0);
    for (int deck = 1; deck <= 4; ++deck) {
        BassStream *stream = engine->getDeck(deck);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->parent(), engine);
        EXPECT_EQ(stream->thread(), engine);
        // Decks 3 and 4 start in mode 1, decks 1 and 2 in mode 0.
        EXPECT_EQ(stream->deckMode(), deck >= 3 ? 1 : 0);
        EXPECT_FLOAT_EQ(stream->effectBankWetness(0), 1.0f);
        EXPECT_FLOAT_EQ(stream->effectBankWetness(1), 1.0f);
        EXPECT_DOUBLE_EQ(stream->GetLoopLengthBeats(), 4.0);
    }
    // Decks count from 1 to 4, and numbers outside give a null pointer. The sampler cells below
    // are asked for by an index that starts at 0.
    EXPECT_EQ(engine->getDeck(0), nullptr);
    EXPECT_EQ(engine->getDeck(5), nullptr);
    EXPECT_EQ(engine->currentSamplerCell(0), 1);
    EXPECT_EQ(engine->currentSamplerCell(1), 1);
}

TEST_F(BassControlTest, HandshakeRunsEachStageInTheEngineThreadBeforeReturning)
{
    BassControl *engine = BassControl::instance();
    QVector<EffectConfig *> shownConfigs;
    // Direct: the engine object lives in its own thread, the offer is made in this one.
    QObject::connect(engine, &BassControl::effectConfigChanged,
                     [&shownConfigs](EffectConfig *config) { shownConfigs.append(config); });
    QVector<QThread *> syncThreads;
    // The connections are direct, so the lambda runs in whichever thread emits and records where
    // the stage's work was done.
    for (int deck = 3; deck <= 4; ++deck) {
        QObject::connect(engine->getDeck(deck), &BassStream::stream_property_changed, engine,
                         [&syncThreads](AUDIOEnum code, int, QVariant value) {
                             if (code == AUDIO_SYNC && value.toBool())
                                 syncThreads.append(QThread::currentThread());
                         },
                         Qt::DirectConnection);
    }

    engine->performRealInit(0);
    EXPECT_EQ(shownConfigs, (QVector<EffectConfig *>{engine->effectConfig()}));
    // Stage 0 leaves the decks stopped; stage 1 starts decks 3 and 4.
    EXPECT_FALSE(engine->getDeck(3)->isRunning());

    // Made after stage 0, so that the four sampler reports counted below are those of stage 1.
    EngineListener listener(engine);
    engine->performRealInit(1);
    // The wake came after the stage's work, which ran in the engine thread.
    EXPECT_EQ(syncThreads, (QVector<QThread *>{engine, engine}));
    ASSERT_TRUE(listener.waitForCode(AUDIO_DECK_SAMPLERS, 4));
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_EQ(listener.of(AUDIO_DECK_SAMPLERS)[deck - 1].channel, deck);
    EXPECT_FALSE(engine->getDeck(1)->isRunning());
    EXPECT_FALSE(engine->getDeck(2)->isRunning());
    EXPECT_TRUE(engine->getDeck(3)->isRunning());
    EXPECT_TRUE(engine->getDeck(4)->isRunning());
    EXPECT_EQ(engine->currentSamplerCell(0), 1);
    EXPECT_EQ(engine->currentSamplerCell(1), 1);

    // Any further stage only answers.
    engine->performRealInit(7);

    // The mixer page is offered the configuration after every stage, and
    // nothing once the engine goes.
    EXPECT_EQ(shownConfigs.size(), 3);
    EXPECT_EQ(shownConfigs.last(), engine->effectConfig());
    BassControl::deleteInstance();
    // The engine withdraws its configuration with a null pointer as it goes, so a page that shows
    // it can let go of it in time.
    EXPECT_EQ(shownConfigs.last(), nullptr);
}

TEST_F(BassControlTest, ARequestedStageRunsWhileTheCallerGoesOnAndTheNextHandshakeWaitsForIt)
{
    BassControl *engine = BassControl::instance();
    std::mutex lock;
    QVector<QString> done; // under lock
    // The thread is noted along with the stage, so one comparison at the end proves both the order
    // and the place of the work. The lock is needed since the stage runs while this thread goes
    // on.
    auto note = [&](const QString &what) {
        const std::lock_guard<std::mutex> locker(lock);
        done.append(what + (QThread::currentThread() == engine ? QStringLiteral(" in the engine") : QString()));
    };
    // No outputs are set up in this home, so stage 0 ends in an output error, which serves as its
    // mark. Stage 1 is marked by deck 3 reporting its sync as on.
    QObject::connect(engine, &BassControl::send_error, engine,
                     [&](DJErrorEnum code, int, QVariant) {
                         if (code == DJ_ERROR_OUTPUT_SETUP)
                             note(QStringLiteral("outputs"));
                     },
                     Qt::DirectConnection);
    QObject::connect(engine->getDeck(3), &BassStream::stream_property_changed, engine,
                     [&](AUDIOEnum code, int, QVariant value) {
                         if (code == AUDIO_SYNC && value.toBool())
                             note(QStringLiteral("decks"));
                     },
                     Qt::DirectConnection);
    int shownConfigs = 0;
    QObject::connect(engine, &BassControl::effectConfigChanged, [&shownConfigs](EffectConfig *) { ++shownConfigs; });

    engine->requestRealInit(0);
    EXPECT_EQ(shownConfigs, 0) << "offered only by a handshake that waited";
    // Stage 0 may still be running here. The handshake for stage 1 returns only when both are
    // done, in the order in which they were asked for.
    engine->performRealInit(1);
    EXPECT_EQ(done, (QVector<QString>{QStringLiteral("outputs in the engine"), QStringLiteral("decks in the engine")}));
    EXPECT_EQ(shownConfigs, 1);
    // Deleted here and not left to TearDown, because the direct connections write to locals of
    // this test that are gone by then.
    BassControl::deleteInstance();
}

// The effects as a deck holds them: per bank the order, the count and whether
// the bank is on for the deck and for all decks; then the filter effects.
QString deckEffects(const BassStream *deck)
{
    // The state is written out as text, so that it can still be compared when the deck it came
    // from is gone.
    QStringList state;
    for (int bank = 0; bank < BassStream::kEffectBanks; ++bank) {
        QStringList order;
        for (int index : deck->effectOrder(bank))
            order << QString::number(index);
        state << QStringLiteral("bank %1: order %2 of %3, on %4, on for all %5")
                     .arg(bank)
                     .arg(order.join(QLatin1Char(',')))
                     .arg(deck->effectCount(bank))
                     .arg(deck->isEffectBankActive(bank, false))
                     .arg(deck->isEffectBankActive(bank, true));
    }
    return state.join(QStringLiteral("; ")) + QStringLiteral("; filters %1").arg(deck->filterEffectCount());
}

// The same settings go through both ways of building the effects, and each deck must end up with
// the same text. Stored assignments and a stored order are used so that restoring is compared too,
// not just the defaults.
TEST_F(BassControlTest, EffectsMadeInTheEngineThreadEndAsThoseMadeInTheConstructor)
{
    set(SETTINGS_AUDIO, "fx-deck-assigments-bank-1", QStringLiteral("0,1,x,1"));
    settings_manager::instance()->set_value_map(SETTINGS_AUDIO, effectBankKey("FX-effect", 1),
                                                {{QStringLiteral("effect0"), QStringLiteral("2 10 90")},
                                                 {QStringLiteral("effect1"), QStringLiteral("0")}});
    // Filled before the first engine is deleted, since there is only one engine at a time.
    std::array<QString, BassControl::kDeckCount> made;
    BassControl *engine = BassControl::instance();
    for (int deck = 1; deck <= BassControl::kDeckCount; ++deck)
        made[size_t(deck - 1)] = deckEffects(engine->getDeck(deck));
    BassControl::deleteInstance();

    engine = BassControl::create(BassControl::EffectsSetUp::OnEngineThread);
    // This way of building leaves the effects to stage 0, so they can be read only after the
    // handshake.
    engine->performRealInit(0);
    for (int deck = 1; deck <= BassControl::kDeckCount; ++deck) {
        EXPECT_EQ(deckEffects(engine->getDeck(deck)), made[size_t(deck - 1)]) << "deck " << deck;
        // Two decks without effects would give equal texts as well, so the count is checked on its
        // own.
        EXPECT_GT(engine->getDeck(deck)->effectCount(0), 0) << "deck " << deck;
    }
    EffectConfig *config = engine->effectConfig();
    ASSERT_NE(config, nullptr);
    ASSERT_NE(config->getEffect(0), nullptr);
    // The configuration is this thread's, as when it is made here.
    EXPECT_EQ(config->thread(), QThread::currentThread());
    EXPECT_EQ(config->getEffect(0)->thread(), QThread::currentThread());
}

TEST_F(BassControlTest, WithoutDeveloperModeTheEngineMakesNoEffectsPage)
{
    // The mode is read from the program's arguments and cannot be switched off for one test.
    if (QCoreApplication::arguments().contains(QStringLiteral("-debug")))
        GTEST_SKIP() << "the developer's engine makes the page";
    bool made = false;
    BassControl::setEffectsPageFactory([&made](EffectConfig *) -> settings_panel * {
        made = true;
        return nullptr;
    });
    BassControl::instance();
    BassControl::deleteInstance();
    // The registered factory outlives the engine and refers to a local of this test, so it is
    // taken away before the test ends.
    BassControl::setEffectsPageFactory({});
    EXPECT_FALSE(made);
    EXPECT_EQ(settings_manager::instance()->get_panel(SETTINGS_EFFECTS), nullptr);
}

// Child side of EffectsPageComesOnlyFromTheRegisteredFactory: runs only when
// -debug is among the program's arguments.
TEST_F(BassControlTest, DeveloperModeEngineInstallsTheRegisteredEffectsPage)
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("-debug")))
        GTEST_SKIP() << "run by EffectsPageComesOnlyFromTheRegisteredFactory";
    settings_manager *store = settings_manager::instance();
    BassControl::instance();
    // Developer mode alone brings no page: without a registered factory the place in the settings
    // stays empty.
    EXPECT_EQ(store->get_panel(SETTINGS_EFFECTS), nullptr) << "a page without a factory";
    BassControl::deleteInstance();

    EffectConfig *madeFor = nullptr;
    settings_panel *made = nullptr;
    // The factory notes which configuration it was given, so the test can tell that the page
    // belongs to the engine just built.
    BassControl::setEffectsPageFactory([&](EffectConfig *config) {
        madeFor = config;
        made = new test::RecordingSettingsPage(SETTINGS_EFFECTS, QStringLiteral("effects"),
                                               std::make_shared<QStringList>());
        return made;
    });
    BassControl *engine = BassControl::instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(madeFor, engine->effectConfig());
    EXPECT_EQ(store->get_panel(SETTINGS_EFFECTS), made);
    BassControl::deleteInstance();

    // Effects made in the engine thread: the page comes with the first handshake.
    made = nullptr;
    engine = BassControl::create(BassControl::EffectsSetUp::OnEngineThread);
    // The engine keeps the factory it was created with. Taking it away here does not stop the page
    // from being made in stage 0, and it removes the references to this test's locals.
    BassControl::setEffectsPageFactory({});
    EXPECT_EQ(made, nullptr);
    engine->performRealInit(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(madeFor, engine->effectConfig());
    EXPECT_EQ(store->get_panel(SETTINGS_EFFECTS), made);
}

TEST(BassControlDeveloperMode, EffectsPageComesOnlyFromTheRegisteredFactory)
{
    // The program's arguments are fixed once it runs, so developer mode needs a second process.
    // The test program starts itself with the argument and a filter for the one test.
    QProcess child;
    // Errors and normal output come in one stream, which the checks below print when they fail.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=BassControlTest.DeveloperModeEngineInstallsTheRegisteredEffectsPage"),
                 QStringLiteral("-debug")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // An exit code of 0 is not enough: a skipped test, or a filter that matches nothing, also ends
    // with 0. Only this line shows that the test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.constData();
}

// Ten reports go in and eight come out. The second gain of channel 1 replaces the first one in its
// place, so 2.0 comes before "first" although it was sent later. Limits are merged per slot, so
// 300 takes the place of 100 while slot 1 keeps its 200. Media information and BPM results are
// never merged here.
TEST_F(BassControlTest, RepeatedReportsKeepTheNewestValueAtTheFirstPlace)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    BassStream *deck1 = engine->getDeck(1);
    AUDIOEffectLimitInfo slot0{0, 1, 100, 0};
    AUDIOEffectLimitInfo slot1{0, 1, 200, 1};
    AUDIOEffectLimitInfo slot0Again{0, 1, 300, 0};
    // All are emitted in one call to the engine thread, so no tick can flush a part of them in
    // between.
    onEngine(engine, [&] {
        emit deck1->stream_property_changed(AUDIO_GAIN, 1, 1.0);
        emit deck1->stream_property_changed(AUDIO_MEDIA_INFO, 1, QStringLiteral("first"));
        emit deck1->stream_property_changed(AUDIO_GAIN, 2, 5.0);
        emit deck1->stream_property_changed(AUDIO_MEDIA_INFO, 1, QStringLiteral("second"));
        emit deck1->stream_property_changed(AUDIO_GAIN, 1, 2.0);
        emit deck1->stream_property_changed(AUDIO_EFFECT_LIMIT, 0, QVariant::fromValue(slot0));
        emit deck1->stream_property_changed(AUDIO_EFFECT_LIMIT, 0, QVariant::fromValue(slot1));
        emit deck1->stream_property_changed(AUDIO_EFFECT_LIMIT, 0, QVariant::fromValue(slot0Again));
        emit deck1->stream_property_changed(AUDIO_BPM_RESULTS, 1, 1);
        emit deck1->stream_property_changed(AUDIO_BPM_RESULTS, 1, 2);
    });
    // These two are emitted last, so once both are here the earlier ones have arrived as well.
    ASSERT_TRUE(listener.waitForCode(AUDIO_BPM_RESULTS, 2));

    QVector<Report> ours;
    for (const Report &report : listener.flushed) {
        // The start-up's slot selections report their limits on channels 1 and 2.
        if (report.code == AUDIO_GAIN || report.code == AUDIO_MEDIA_INFO
            || (report.code == AUDIO_EFFECT_LIMIT && report.channel == 0) || report.code == AUDIO_BPM_RESULTS)
            ours.append(report);
    }
    ASSERT_EQ(ours.size(), 8);
    EXPECT_EQ(ours[0].code, AUDIO_GAIN);
    EXPECT_EQ(ours[0].channel, 1);
    EXPECT_DOUBLE_EQ(ours[0].value.toDouble(), 2.0);
    EXPECT_EQ(ours[1].value.toString(), QStringLiteral("first"));
    EXPECT_EQ(ours[2].channel, 2);
    EXPECT_EQ(ours[3].value.toString(), QStringLiteral("second"));
    EXPECT_EQ(ours[4].value.value<AUDIOEffectLimitInfo>().limit, 300);
    EXPECT_EQ(ours[5].value.value<AUDIOEffectLimitInfo>().limit, 200);
    EXPECT_EQ(ours[6].value.toInt(), 1);
    EXPECT_EQ(ours[7].value.toInt(), 2);
}

TEST_F(BassControlTest, ALoadThatFailsWithinOneTickEndsWithTheDeckClosed)
{
    // The load closes the deck first, reports its opening, fails and closes it again.
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    BassStream *deck1 = engine->getDeck(1);
    const QString path = QStringLiteral("/music/not audio.mp3");
    // If the second closing were merged into the first one's place, the opening would come last
    // and the deck would look as if it were still loading.
    onEngine(engine, [&] {
        emit deck1->stream_property_changed(AUDIO_DECK_CLOSED, 1, 1);
        emit deck1->stream_property_changed(AUDIO_TRACK_OPENING, 1, path);
        emit deck1->stream_property_changed(AUDIO_DECK_CLOSED, 1, 1);
    });
    ASSERT_TRUE(listener.waitForCode(AUDIO_TRACK_OPENING));
    // One more tick, so that a report too many would be seen as well.
    listener.settle();

    QVector<int> changes;
    for (const Report &report : listener.flushed) {
        if (report.channel == 1
            && (report.code == AUDIO_TRACK_OPENING || report.code == AUDIO_TRACK_OPENED || report.code == AUDIO_DECK_CLOSED))
            changes.append(report.code);
    }
    EXPECT_EQ(changes, (QVector<int>{AUDIO_DECK_CLOSED, AUDIO_TRACK_OPENING, AUDIO_DECK_CLOSED}));
}

// The key report is passed on as it is and is emitted last, so its arrival shows that the others
// have been dealt with. The tick after it gives unwanted reports their chance to show up.
TEST_F(BassControlTest, RoadRulesSwallowOrTranslateSomeCodes)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    BassStream *deck1 = engine->getDeck(1);
    onEngine(engine, [&] {
        emit deck1->stream_property_changed(AUDIO_PITCH, 1, 0.5);
        emit deck1->stream_property_changed(AUDIO_SAMPLE_PLAY_STATE, 1001, 1);
        emit deck1->stream_property_changed(AUDIO_AUTOMIX_OUT_POINT, 1, 1);
        emit deck1->stream_property_changed(AUDIO_END_STOP, 1, 1);
        emit deck1->stream_property_changed(AUDIO_END_STOP, 1, 7);
        emit deck1->stream_property_changed(AUDIO_KEY, 1, 3);
    });
    ASSERT_TRUE(listener.waitForCode(AUDIO_KEY));
    listener.settle();

    // The deck's own value of 0.5 does not go out. In its place comes one overview on channel 0.
    const QVector<Report> pitch = listener.of(AUDIO_PITCH);
    ASSERT_EQ(pitch.size(), 1);
    EXPECT_EQ(pitch[0].channel, 0);
    EXPECT_EQ(pitch[0].value.userType(), qMetaTypeId<FullPitchInfo>());
    EXPECT_TRUE(listener.of(AUDIO_SAMPLE_PLAY_STATE).isEmpty());
    // A sample's play state makes every deck report its sampler slots with its current cell.
    const QVector<Report> samplers = listener.of(AUDIO_DECK_SAMPLERS);
    ASSERT_EQ(samplers.size(), 4);
    for (int deck = 1; deck <= 4; ++deck) {
        EXPECT_EQ(samplers[deck - 1].channel, deck);
        EXPECT_EQ(samplers[deck - 1].value.value<AUDIODeckSamplersInfo>().changedSlot,
                  engine->currentSamplerCell(deck - 1));
    }
    // This code is swallowed without a replacement.
    EXPECT_TRUE(listener.of(AUDIO_AUTOMIX_OUT_POINT).isEmpty());
    EXPECT_TRUE(listener.of(AUDIO_END_STOP).isEmpty());
    // The end stop of an existing deck becomes the end of a track on channel 0, while its own code
    // stays inside the engine.
    const QVector<Report> ended = listener.of(AUDIO_TRACK_ENDED);
    ASSERT_EQ(ended.size(), 1); // deck 7 does not exist
    EXPECT_EQ(ended[0].channel, 0);
}

// A view that hears of the pause must already know that the master is gone, so the order of the
// two reports counts and not just their presence.
TEST_F(BassControlTest, PausingTheMasterDeckDropsTheMasterBeforeThePauseReport)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    BassStream *deck2 = engine->getDeck(2);
    onEngine(engine, [&] { engine->tempoClock()->setMasterSource(deck2); });
    ASSERT_TRUE(listener.waitForCode(AUDIO_MASTER_DECK));
    EXPECT_EQ(engine->masterDeckIndex(), 1);
    // Drops the report of deck 2 becoming master, so that only what the pause causes is counted.
    listener.flushed.clear();

    onEngine(engine, [&] { emit deck2->stream_property_changed(AUDIO_PLAY_STATE, 2, 1); });
    ASSERT_TRUE(listener.waitForCode(AUDIO_PLAY_STATE));
    ASSERT_GE(listener.flushed.size(), 2);
    const QVector<Report> master = listener.of(AUDIO_MASTER_DECK);
    ASSERT_EQ(master.size(), 1);
    EXPECT_EQ(master[0].channel, 0);
    // The report says 0 for no master, where masterDeckIndex() says -1.
    EXPECT_EQ(master[0].value.toInt(), 0);
    int masterAt = -1, playAt = -1;
    for (int i = 0; i < listener.flushed.size(); ++i) {
        if (listener.flushed[i].code == AUDIO_MASTER_DECK)
            masterAt = i;
        if (listener.flushed[i].code == AUDIO_PLAY_STATE)
            playAt = i;
    }
    EXPECT_LT(masterAt, playAt);
    EXPECT_EQ(engine->masterDeckIndex(), -1);
}

TEST_F(BassControlTest, ANewMasterDeckReappliesTheHeadphoneMix)
{
    set(SETTINGS_AUDIO, "headphone-volume", QStringLiteral("0.25"));
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    // Nothing sets a headphone volume here. The stored 0.25 must reach all four decks through the
    // change of master alone.
    onEngine(engine, [&] { engine->tempoClock()->setMasterSource(engine->getDeck(2)); });
    ASSERT_TRUE(listener.waitForCode(AUDIO_MASTER_DECK));
    onEngine(engine, [&] {
        for (int deck = 1; deck <= 4; ++deck)
            EXPECT_FLOAT_EQ(engine->getDeck(deck)->headphoneVolumeTarget(), 0.25f) << deck;
    });
}

TEST_F(BassControlTest, LinkPeersReadMinusOneWhileLinkIsOff)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    ASSERT_FALSE(engine->tempoClock()->isLinkEnabled());
    // A real number of peers and a -1 must read the same, because with the link off the number
    // passed in does not count.
    for (const int value : {3, -1}) {
        SCOPED_TRACE(value);
        // Cleared so that the second round cannot pass on the report of the first.
        listener.flushed.clear();
        onEngine(engine, [&] { engine->reportLinkPeers(value); });
        ASSERT_TRUE(listener.waitForCode(AUDIO_LINK_PEERS));
        EXPECT_EQ(listener.of(AUDIO_LINK_PEERS).constFirst().value.toInt(), -1);
    }
}

// The master output's audio thread reads the decks' tempo, volume and track
// state every block while the engine thread changes them.
TEST_F(BassControlTest, DeckValuesChangeWhileTheMasterOutputReadsThem)
{
    BassControl *engine = BassControl::instance();
    // The test keeps a share of the device so that it can count its callbacks while the output
    // runs.
    const QSharedPointer<AudioDevice> noSound(
        new AudioDevice(QStringLiteral("No sound"), QStringLiteral("No sound"), QString(), DeviceFamilyBass, -1, false));
    AudioElement master;
    master.type = ElementMaster;
    master.device = noSound;
    onEngine(engine, [&] { engine->applyOutputsSettings({master}); });
    // A few callbacks show that the audio thread is running, without which the loop below would
    // change values that nobody reads.
    ASSERT_TRUE(test::waitFor([&] { return noSound->callbackCount() > 5; }));
    BassStream *deck1 = engine->getDeck(1);
    // With a master deck the clock's block readers ask that deck too.
    onEngine(engine, [&] { engine->tempoClock()->setMasterSource(deck1); });

    const int from = noSound->callbackCount();
    int step = 0;
    // The changes go on for 20 more callbacks, so that both threads work at the same time. The
    // limit on the steps ends the test if the output stalls.
    while (noSound->callbackCount() < from + 20 && step < 100000) {
        ++step;
        onEngine(engine, [&] {
            // The values follow from the step, so they change each time and the last one can be
            // worked out afterwards: step 205 gives volume 3 and tempo 105.
            deck1->setVolume(float(step % 101));
            deck1->setBPM(100.0 + step % 40);
        });
    }
    onEngine(engine, [&] {
        EXPECT_FLOAT_EQ(deck1->getVolume(), float(step % 101));
        // Without a track the deck has no tempo of its own.
        EXPECT_DOUBLE_EQ(deck1->getBPM(), 0.0);
        EXPECT_DOUBLE_EQ(deck1->currentBPM(), 0.0);
        engine->CloseMixers();
    });
}

// The moments the monitor tick sent the positions, taken in the engine thread
// as each tick runs: the GUI thread may get to the queued reports late under load.
class TickTimes
{
public:
    using Clock = std::chrono::steady_clock;

    // Connected in the engine thread, which keeps the connection while the engine lives.
    explicit TickTimes(BassControl *engine)
    {
        // The lambda holds its own share of the list, and the connection is direct, so the time is
        // taken in the thread that sends the report. That thread writes while the test reads,
        // hence the lock in each access.
        onEngine(engine, [engine, times = m_times] {
            QObject::connect(
                engine, &BassControl::send_audio_position_changed, engine,
                [times](AUDIOEnum, int, QVariant) {
                    const std::lock_guard lock(times->mutex);
                    times->moments.push_back(Clock::now());
                },
                Qt::DirectConnection);
        });
    }

    size_t count() const
    {
        const std::lock_guard lock(m_times->mutex);
        return m_times->moments.size();
    }

    // The time between two ticks that half of the intervals reach, in milliseconds.
    double medianIntervalMs() const
    {
        // Fewer than two ticks give no interval, and the result is 0. A caller should first wait
        // until count() is at least 2.
        const std::lock_guard lock(m_times->mutex);
        std::vector<Clock::duration> intervals;
        for (size_t i = 1; i < m_times->moments.size(); ++i)
            intervals.push_back(m_times->moments[i] - m_times->moments[i - 1]);
        if (intervals.empty())
            return {};
        // Only the middle element is put in its place, as no full sort is needed. With an even
        // number this is the upper of the two in the middle.
        std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
        return std::chrono::duration<double, std::milli>(intervals[intervals.size() / 2]).count();
    }

private:
    // Shared with the connection, which outlives the test's object.
    struct Moments
    {
        std::mutex mutex;
        std::vector<Clock::time_point> moments;
    };
    std::shared_ptr<Moments> m_times = std::make_shared<Moments>();
};

TEST_F(BassControlTest, MonitorTickRunsEverySixteenMillisecondsWhileBusyAndSlowsWhenNothingMoves)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    int interval = 0;
    // The interval belongs to the engine thread, so it is read there. Reading it must not count as
    // an action, or the wait below would keep the engine busy.
    const auto readInterval = [&] { onEngine(engine, [&] { interval = engine->monitorIntervalMs(); }); };
    readInterval();
    EXPECT_EQ(interval, BassControl::kMonitorIntervalMs);
    // The levels are reported at once; without outputs the load is unknown.
    ASSERT_TRUE(test::waitFor([&] { return listener.lastVisuals.code == AUDIO_VISUALS; }));
    EXPECT_EQ(listener.lastVisuals.channel, 1);
    EXPECT_FLOAT_EQ(listener.lastVisuals.value.value<VisualsSource>().load, -1.0f);

    // Nothing moves: after a quiet second the tick slows down, and unchanged
    // positions still go out once a second for views that come up later.
    ASSERT_TRUE(test::waitFor([&] {
        readInterval();
        return interval == BassControl::kQuietMonitorIntervalMs;
    }));
    // The no-sound device then renders a tenth of a second per wake.
    EXPECT_GE(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 100u);
    TickTimes sent(engine);
    ASSERT_TRUE(test::waitFor([&] { return sent.count() >= 2; }));
    // A little under the expected second, to leave room for late wake-ups.
    EXPECT_GE(sent.medianIntervalMs(), 900.0);

    // An action brings the full pace back at once.
    onEngine(engine, [&] { engine->received_ui_action(UI_CROSSFADER, 0, {}); });
    readInterval();
    EXPECT_EQ(interval, BassControl::kMonitorIntervalMs);
    // The library's update period returns together with the tick's pace, so decks do not go on
    // being rendered in long blocks.
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), DWORD(kUpdatePeriodMs));
}

// The result is 1 to start the alert, -1 to end it and 0 to leave it. With a length of 200.4 and a
// lead of 30 the alert starts at 200 - 30 = 170, so 169.9 is too early. A jump back to 100 ends
// it. A lead of 0 waits for the full length, so 200.3 gives nothing and 200.4 starts it. A
// position of -1 changes nothing in either state.
TEST(SongEndAlert, RunsFromTheLeadTimeBeforeTheWholeSecondsToTheEnd)
{
    const struct
    {
        int lead;
        double length, position;
        bool alerted;
        int change;
    } cases[] = {
        {30, 200.4, 169.9, false, 0},
        {30, 200.4, 170.0, false, 1},
        {30, 200.4, 180.0, true, 0},
        {30, 200.4, 100.0, true, -1},
        {0, 200.4, 200.3, false, 0},
        {0, 200.4, 200.4, false, 1},
        {30, 200.4, -1.0, false, 0},
        {30, 200.4, -1.0, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lead << " " << c.length << " " << c.position << " " << c.alerted);
        EXPECT_EQ(songEndAlertChange(c.lead, c.length, c.position, c.alerted), c.change);
    }
}

TEST_F(BassControlTest, SongEndAlertFollowsTheBlockPositions)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    EngineBlockSnapshot snapshot;
    engine->publishBlockSnapshot(snapshot); // no deck has a track: positions -1
    // The alert is judged in a monitor tick, so one is run before the test says that none came.
    listener.settle();
    EXPECT_TRUE(listener.of(AUDIO_SONG_END_ALERT).isEmpty());

    // A deck at the end of its (empty) decoded length.
    snapshot.songPos.deckPositions[0] = 0.0;
    // The array counts from 0, so this is deck 1. Its length is 0, and position 0 is already past
    // the start of the alert, which lies before the track begins.
    engine->publishBlockSnapshot(snapshot);
    ASSERT_TRUE(listener.waitForCode(AUDIO_SONG_END_ALERT));
    listener.settle();
    const QVector<Report> alerts = listener.of(AUDIO_SONG_END_ALERT);
    // The second tick sees the same position with the alert already on and must not report it
    // again.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].channel, 1);
    EXPECT_TRUE(alerts[0].value.toBool());
}

TEST_F(BassControlTest, PositionsThatDifferOnlyInTheirPaddingAreNotSentAgain)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    // The audio thread builds each snapshot on its stack: the same positions
    // over different garbage.
    alignas(EngineBlockSnapshot) unsigned char stacks[2][sizeof(EngineBlockSnapshot)];
    // The two fill patterns end up in the padding between the members, so comparing the snapshots
    // byte by byte would always find a difference.
    std::memset(stacks[0], 0x11, sizeof stacks[0]);
    std::memset(stacks[1], 0x22, sizeof stacks[1]);
    // Written without parentheses, so that only the members are set. With them the memory might be
    // zeroed first, and the pattern would be lost.
    engine->publishBlockSnapshot(*new (stacks[0]) EngineBlockSnapshot);
    listener.settle();
    const int sent = listener.ticks;
    // Ten ticks take less than the second after which unchanged positions go out again.
    for (int round = 1; round <= 10; ++round) {
        // Each round uses the other buffer than the round before, so the padding differs every
        // time while the positions stay the same.
        engine->publishBlockSnapshot(*new (stacks[round % 2]) EngineBlockSnapshot);
        listener.settle();
    }
    // One report is allowed, because the second may run out during the loop.
    EXPECT_LE(listener.ticks - sent, 1);
}

// 0 is a size like the others and must not be taken for an unset one, or views would go on showing
// the old size.
TEST_F(BassControlTest, SnapSizeZeroIsStillReported)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    onEngine(engine, [&] { engine->setSnapSize(0.0); });
    ASSERT_TRUE(listener.waitForCode(AUDIO_SNAP));
    // The newest report is read, as the engine may have reported its starting size before.
    EXPECT_DOUBLE_EQ(listener.of(AUDIO_SNAP).constLast().value.toDouble(), 0.0);
    EXPECT_EQ(listener.of(AUDIO_SNAP).constLast().channel, 0);
    for (int deck = 1; deck <= 4; ++deck)
        EXPECT_DOUBLE_EQ(engine->getDeck(deck)->snapSize(), 0.0);
}

// The macro is switched off while it is already off. Each deck still reports its bank's wetness
// once, in the order of the decks, but the list of effects is sent only when it has changed.
TEST_F(BassControlTest, MacroEffectsOffReportEveryDeckBankAndNoEffectListWhenNothingChanged)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    onEngine(engine, [&] { engine->setMacroEffects(false, 1); });
    ASSERT_TRUE(listener.waitForCode(AUDIO_EFFECT_BANK_WETNESS, 4));
    listener.settle();
    QVector<int> channels;
    for (const Report &report : listener.of(AUDIO_EFFECT_BANK_WETNESS))
        channels.append(report.channel);
    EXPECT_EQ(channels, (QVector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(listener.of(AUDIO_EFFECTS).isEmpty());
}

TEST_F(BassControlTest, LockerFailureLeavesAsStreamingError)
{
    BassControl *engine = BassControl::instance();
    EngineListener listener(engine);
    // The signal comes from another object and in this thread. The engine turns it into an error
    // of its own, of which only the text is taken from the arguments: neither 5 nor 17 shows up in
    // the fields checked below.
    emit BeatportManager::instance()->addOfflinefailed(5, 17, QStringLiteral("Locker full"));
    ASSERT_TRUE(test::waitFor([&] { return !listener.errors.isEmpty(); }));
    const Report &error = listener.errors.constFirst();
    EXPECT_EQ(int(error.code), int(DJ_ERROR_STREAMING));
    EXPECT_EQ(error.channel, 0);
    const UIDJError record = error.value.value<UIDJError>();
    EXPECT_EQ(record.code, 12);
    EXPECT_EQ(record.text, QStringLiteral("Locker full"));
    EXPECT_EQ(record.priority, 95);
    EXPECT_EQ(record.channel, 0);
}

// The first three arguments are multiplied: 100 * 0.005 * 1.0 is 0.5 and too quiet, while 100 is
// enough. One factor of 0 silences the track whatever the others are, and playback is needed as
// well.
TEST(TrackEvents, OnAirNeedsAnAudibleProductAndPlayback)
{
    EXPECT_FALSE(isTrackOnAir(100, 0.005, 1.0, true)); // product 0.5
    EXPECT_TRUE(isTrackOnAir(100, 1.0, 1.0, true));
    EXPECT_FALSE(isTrackOnAir(100, 1.0, 1.0, false));
    EXPECT_FALSE(isTrackOnAir(100, 1.0, 0.0, true));
}

// Twelve major keys are followed by twelve minor ones in the same order of roots, so the minor key
// of a root lies 12 places after its major. Natural notes have an extra space where the others
// have the sharp, which keeps the names equally long.
TEST(KeyNames, MajorKeysFromAThenMinorKeys)
{
    EXPECT_STREQ(common::keyNames[0], "A  Maj");
    EXPECT_STREQ(common::keyNames[1], "A# Maj");
    EXPECT_STREQ(common::keyNames[11], "G# Maj");
    EXPECT_STREQ(common::keyNames[12], "a  min");
    EXPECT_STREQ(common::keyNames[23], "g# min");
}

TEST_F(BassControlTest, DestructionSavesItsSettingsAndStopsItsThread)
{
    // Threads that live as long as the process (the session bus, for one) start with the first engine;
    // the library's folder lister with the library, which an engine may open from its own thread.
    dbase::VPlaylistDatabase::instance();
    BassControl::instance();
    BassControl::deleteInstance();
    // Counted after one engine has come and gone, so that the threads which stay for good are
    // already part of the number.
    const int threadsBefore = settledThreadCount();

    set(SETTINGS_AUDIO, "master-volume", QStringLiteral("0.8"));
    set(SETTINGS_MIXER, "crossfader-routing-right", QStringLiteral("1,1,0,1"));
    set(SETTINGS_GENERAL, "auto-master", QStringLiteral("false"));
    set(SETTINGS_GENERAL, "zoom_level1", QStringLiteral("9"));
    // A last-track file for deck 1, as an earlier run could have left it. No track is loaded in
    // this test, so it must be gone at the end.
    QFile song(home.dataFolder() + QStringLiteral("/song1.xml"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write("<song path=\"/gone.mp3\"/>");
    song.close();

    BassControl *engine = BassControl::instance();
    EXPECT_GT(processThreadCount(), threadsBefore);
    // These pointers turn null when their object is destroyed, so the decks can be checked after
    // the engine is gone.
    QVector<QPointer<QObject>> decks;
    for (int deck = 1; deck <= 4; ++deck)
        decks.append(engine->getDeck(deck));
    BassControl::deleteInstance();

    // The count must return to exactly the earlier number. The names are printed on failure, to
    // show which thread was left over.
    EXPECT_EQ(settledThreadCount(), threadsBefore) << processThreadNames().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(BassControl::hasInstance());
    for (const QPointer<QObject> &deck : decks)
        EXPECT_TRUE(deck.isNull());
    // Stored values the engine took over come back unchanged, and those never stored are written
    // with their defaults, such as the headphone volume of 1 and the left routing 1,0,1,0.
    EXPECT_EQ(get(SETTINGS_AUDIO, QStringLiteral("master-volume")), QStringLiteral("0.8"));
    EXPECT_EQ(get(SETTINGS_AUDIO, QStringLiteral("headphone-volume")), QStringLiteral("1"));
    // The engine saves its running state over what was stored. Automatic master is on in a new
    // engine, so the "false" from above is replaced.
    EXPECT_EQ(get(SETTINGS_GENERAL, QStringLiteral("auto-master")), QStringLiteral("true"));
    EXPECT_EQ(get(SETTINGS_MIXER, QStringLiteral("crossfader-routing-left")), QStringLiteral("1,0,1,0"));
    EXPECT_EQ(get(SETTINGS_MIXER, QStringLiteral("crossfader-routing-right")), QStringLiteral("1,1,0,1"));
    EXPECT_EQ(get(SETTINGS_GENERAL, QStringLiteral("zoom_level1")), QStringLiteral("9"));
    for (int deck = 1; deck <= 4; ++deck) {
        const QString number = QString::number(deck);
        EXPECT_EQ(get(SETTINGS_AUDIO, QStringLiteral("gain-deck") + number), QStringLiteral("0")) << deck;
        // Only deck 1 had a zoom level stored, so for the other decks the check is just that some
        // value was written.
        EXPECT_FALSE(get(SETTINGS_GENERAL, QStringLiteral("zoom_level") + number).isEmpty()) << deck;
    }
    // A track deck without a track leaves no last-track file.
    EXPECT_FALSE(QFile::exists(song.fileName()));
}

} // namespace
} // namespace dj::audio
