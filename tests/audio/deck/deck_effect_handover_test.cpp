// Custom effects added while a deck lives in another thread: the deck's copies
// are made while the template lives, so a template added and deleted before
// the deck's thread gets to the addition never reaches the deck, and the
// copies the deck does install live in its thread and follow the template's pane.

#include "audio/deck/bass_stream.h"

#include "audio/zpeffects/caudio_double_effect.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "audio/zpeffects/zpfilter_parameq.h"
#include "tests/audio/deck/deck_master_support.h"
#include "tests/audio/zpeffects/effect_files_support.h"
#include "tests/support/run_in_thread.h"

#include <QComboBox>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace dj::audio {
namespace {

// The slot numbers and counts the tests expect come from this XML. "One" takes slot 0 of each
// unit, so the first custom effect lands in slot 1, and FILTER is the one double effect present
// from the start.
const QByteArray kEffectsXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<effects>
  <effect name="One" priority="0" always="0" hidden="0" on-transition-time="2" off-transition-time="2"/>
  <double-effect name="FILTER">
    <effect name="Left Filter" priority="0" always="0" hidden="0" on-transition-time="20" off-transition-time="20"/>
    <effect name="Right Filter" priority="0" always="0" hidden="0" on-transition-time="20" off-transition-time="20"/>
  </double-effect>
</effects>
)";

// Keeps a thread's event loop busy until released, so that the calls queued
// to it meanwhile wait. Captures nothing: the queued call carries no data.
struct Gate
{
    // The state is static because the queued lambda captures nothing. It is therefore shared by
    // every use, and only one thread can be held at a time.
    static std::mutex mutex;
    static std::condition_variable changed;
    static bool holding;
    static bool closed;

    // Returns only once the target's thread is inside the queued call, so whatever is queued to it
    // afterwards waits for release(). Call it from another thread: in the target's own thread the
    // call would run directly and block the caller.
    static void holdThreadOf(QObject *target)
    {
        {
            const std::lock_guard<std::mutex> locker(mutex);
            // An earlier use leaves this flag true. Unless it is cleared before queuing, the wait
            // below could return before the thread is held.
            holding = false;
            closed = true;
        }
        QMetaObject::invokeMethod(target, [] {
            std::unique_lock<std::mutex> locker(mutex);
            holding = true;
            changed.notify_all();
            // Waiting gives up the mutex, which lets the caller see the flag and lets release()
            // take the lock. The condition is checked again on each wake-up, since both sides
            // share one condition variable.
            changed.wait(locker, [] { return !closed; });
        });
        std::unique_lock<std::mutex> locker(mutex);
        changed.wait(locker, [] { return holding; });
    }
    // Does not wait for the held thread to move on; the tests follow it with a call run in that
    // thread to get behind the queued work.
    static void release()
    {
        const std::lock_guard<std::mutex> locker(mutex);
        closed = false;
        changed.notify_all();
    }
};
std::mutex Gate::mutex;
std::condition_variable Gate::changed;
bool Gate::holding = false;
bool Gate::closed = false;

class DeckEffectHandOver : public test::DeckOnMaster
{
protected:
    void SetUp() override
    {
        DeckOnMaster::SetUp();
        dj::test::EffectFiles::writeUserFile(m_home, QStringLiteral("fx.xml"), kEffectsXml);
        dj::test::EffectFiles::setModes(true, true);
        // The modes are switched on only while the configuration is constructed, then set back.
        m_config = std::make_unique<EffectConfig>();
        dj::test::EffectFiles::setModes(false, false);
        m_deck = std::make_unique<BassStream>(1, nullptr, nullptr, nullptr, &m_owner);
        m_deck->connectEffectConfig(m_config.get());
        // Qt refuses to move an object that has a parent to another thread, so the deck leaves its
        // owner first.
        m_deck->setParent(nullptr);
        m_thread.start();
        m_deck->moveToThread(&m_thread);
        // The deck's thread takes the deck over from here.
        dj::test::runInThreadOf(m_deck.get(), [] {});
    }

    void TearDown() override
    {
        // Taken here because inside the lambda the current thread is the deck's.
        QThread *home = QThread::currentThread();
        // A QObject can only be pushed away from the thread it lives in, so the deck's thread
        // hands it back while its event loop still runs. Only then can the thread quit and the
        // deck be destroyed here, before the configuration it is connected to.
        dj::test::runInThreadOf(m_deck.get(), [this, home] { m_deck->moveToThread(home); });
        m_thread.quit();
        m_thread.wait();
        m_deck.reset();
        m_config.reset();
        DeckOnMaster::TearDown();
    }

    IAudioEffect *addChainEffect(const QString &name)
    {
        auto *effect = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
        effect->setName(name);
        m_config->addCustomEffect(effect);
        return effect;
    }

    void removeAndDelete(IAudioEffect *effect)
    {
        // A failed assertion leaves this helper before the delete, so a template still registered
        // is not destroyed.
        ASSERT_TRUE(m_config->removeCustomEffect(effect));
        delete effect;
    }

    QThread m_thread;
    std::unique_ptr<EffectConfig> m_config;
};

TEST_F(DeckEffectHandOver, ATemplateGoneBeforeTheDecksThreadRunsNeverReachesTheDeck)
{
    Gate::holdThreadOf(m_deck.get());
    removeAndDelete(addChainEffect(QStringLiteral("Gone")));
    auto *doubleEffect = new CAudioDoubleEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    doubleEffect->setName(QStringLiteral("GONE"));
    m_config->addCustomEffect(doubleEffect);
    removeAndDelete(doubleEffect);
    IAudioEffect *stays = addChainEffect(QStringLiteral("Stays"));
    const int staysId = stays->getUniqueId();
    Gate::release();

    // Filled in the deck's thread and checked in the test's thread after that call has finished.
    struct Seen
    {
        QString names[2];
        int filterEffects = 0;
        bool ownedInItsThread = true;
        int id = 0;
    } seen;
    dj::test::runInThreadOf(m_deck.get(), [this, &seen] {
        for (int unit = 0; unit < 2; ++unit) {
            for (int i = 0; i < m_deck->effectCount(unit); ++i) {
                const BassStream::DeckEffectSlot *slot = m_deck->effectSlot(unit, i);
                seen.names[unit] += slot->info.name + QLatin1Char(' ');
                // Once one slot fails the check the flag stays false, so a single stray copy in
                // either unit is enough to fail the test.
                seen.ownedInItsThread = seen.ownedInItsThread && slot->effect->parent() == m_deck.get() &&
                                        slot->effect->thread() == QThread::currentThread();
            }
        }
        // A deck's copy carries the unique id of its template, which ties slot 1 to "Stays" by
        // more than its name.
        seen.id = m_deck->effectSlot(0, 1)->effect->getUniqueId();
        seen.filterEffects = m_deck->filterEffectCount();
    });
    for (const QString &names : seen.names)
        EXPECT_EQ(names, QStringLiteral("One Stays "));
    // FILTER alone; "GONE" would have raised the count to 2.
    EXPECT_EQ(seen.filterEffects, 1);
    EXPECT_TRUE(seen.ownedInItsThread);
    EXPECT_EQ(seen.id, staysId);
}

TEST_F(DeckEffectHandOver, TheDecksCopiesFollowTheTemplatesPaneAcrossThreads)
{
    auto *effect = new CAudioEffectZPEffect(EffectConfig::kPriorityLevel0, EffectConfig::kPriorityLevel1);
    effect->setName(QStringLiteral("Sweep"));
    // The cast is unchecked: type 4 has to yield a ZPFilterPramEQ.
    auto *filter = static_cast<ZPFilterPramEQ *>(ZPFilterBase::CreateFilterInstance(4, 44100.0f, 2));
    QWidget *pane = filter->CreateSettingsPane(nullptr);
    // The filter goes in before the effect is handed over, so that the copies have one to follow
    // the pane with.
    ASSERT_TRUE(effect->addFilter(filter));
    Gate::holdThreadOf(m_deck.get());
    m_config->addCustomEffect(effect);
    // An edit between the hand-over and the installation reaches the copies too.
    pane->findChild<QComboBox *>(QStringLiteral("_eqTypeComboBox"))->setCurrentIndex(ZPFilterPramEQ::EqPeak2);
    Gate::release();

    int types[2] = {-1, -1};
    dj::test::runInThreadOf(m_deck.get(), [this, &types] {
        for (int unit = 0; unit < 2; ++unit) {
            auto *copy = static_cast<CAudioEffectZPEffect *>(m_deck->effectSlot(unit, 1)->effect);
            types[unit] = static_cast<ZPFilterPramEQ *>(copy->getFilters().value(0))->eqType();
        }
    });
    EXPECT_EQ(types[0], ZPFilterPramEQ::EqPeak2);
    EXPECT_EQ(types[1], ZPFilterPramEQ::EqPeak2);
    // The pane belongs to the template's filter, so the edit must show there as well as in both
    // copies.
    EXPECT_EQ(filter->eqType(), ZPFilterPramEQ::EqPeak2);

    // The copies go before the template and its pane do: Qt's own locks order
    // the two ends of their connections, which ThreadSanitizer cannot see.
    ASSERT_TRUE(m_config->removeCustomEffect(effect));
    int count = 0;
    // Runs behind the removal in the deck's thread. Back at 1, unit 0 holds just "One", and the
    // template can be deleted.
    dj::test::runInThreadOf(m_deck.get(), [this, &count] { count = m_deck->effectCount(0); });
    EXPECT_EQ(count, 1);
    delete effect;
}

} // namespace
} // namespace dj::audio
