// The effects page on the running engine's effect configuration: an effect it
// creates, renames, edits and takes out reaches every deck's copies.

#include "audio/deck/bass_stream.h"
#include "audio/engine/bass_control.h"
#include "audio/zpeffects/caudio_effect_zp_effect.h"
#include "common/settings_manager.h"
#include "platform/audio/bass.h"
#include "settings/effects/settings_effects.h"
#include "tests/settings/effects/popup_answers.h"
#include "tests/support/run_in_thread.h"
#include "tests/support/temp_home.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace dj {
namespace {

using audio::BassControl;
using audio::BassStream;
using audio::CAudioEffectZPEffect;
using audio::settings_effects;

// What one deck's first effect unit holds, read in the deck's thread.
struct UnitView
{
    int count = 0;
    // Names the entry at the end of the unit, where a newly created effect is expected.
    QString lastName;
    int lastOffTime = 0;
};

UnitView unitOf(BassStream *deck)
{
    UnitView view;
    // Must finish before it returns, since the lambda writes to a local of the caller.
    test::runInThreadOf(deck, [&] {
        view.count = deck->effectCount(0);
        // Needs at least one effect in the unit: with a count of 0 the index would be -1.
        const BassStream::DeckEffectSlot *last = deck->effectSlot(0, view.count - 1);
        view.lastName = last->info.name;
        // For another kind of effect lastOffTime keeps its 0.
        if (auto *copy = qobject_cast<CAudioEffectZPEffect *>(last->effect))
            view.lastOffTime = copy->getOffTransitionTime();
    });
    return view;
}

TEST(EffectsPageOnTheEngine, TheDecksFollowEveryEdit)
{
    test::TempHome home;
    // Device 0 is BASS's "no sound" device, so no hardware is needed. BASS_Init fails if the
    // device is already initialised, and then it is just selected for this thread.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        BASS_SetDevice(0);
    BassControl *engine = BassControl::instance();
    {
        // Lives in an inner block so that it is gone before deleteInstance() below takes the
        // engine away.
        settings_effects page(engine->effectConfig());
        const auto control = [&page](const char *name) { return page.findChild<QWidget *>(QString::fromLatin1(name)); };
        const int decks[] = {1, 2};
        // Taken from deck 1 and used for both decks, which start with equal counts.
        const int before = unitOf(engine->getDeck(1)).count;

        test::chooseInNextMenu(QStringLiteral("Create effect"));
        static_cast<QPushButton *>(control("_createEffectPushButton"))->click();
        // The created effect is already selected, so the name and the time go to it.
        static_cast<QLineEdit *>(control("_currentEffectName"))->setText(QStringLiteral("Swirl"));
        static_cast<QSpinBox *>(control("_effectOffTransitionTimeSpinBox"))->setValue(333);
        for (int number : decks) {
            SCOPED_TRACE(number);
            const UnitView view = unitOf(engine->getDeck(number));
            EXPECT_EQ(view.count, before + 1);
            EXPECT_EQ(view.lastName, QStringLiteral("Swirl"));
            EXPECT_EQ(view.lastOffTime, 333);
        }

        // Acts on the same selection and takes "Swirl" out again.
        static_cast<QPushButton *>(control("_deleteEffectPushButton"))->click();
        for (int number : decks)
            EXPECT_EQ(unitOf(engine->getDeck(number)).count, before);
    }
    BassControl::deleteInstance();
    settings_manager::save_and_close();
}

} // namespace
} // namespace dj
