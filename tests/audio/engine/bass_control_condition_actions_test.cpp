// The controllers' shared conditions as the engine's condition actions set them.

#include "audio/engine/bass_control.h"

#include "midi/controller_conditions.h"
#include "platform/audio/bass.h"
#include "tests/audio/support/engine_actions_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_home.h"

#include <mutex>

#include <gtest/gtest.h>

namespace dj::audio {
namespace {

using test::buttonValue;
using test::dispatch;

// Sends the condition actions through the engine's dispatcher and reads back the four shared
// slots, where -1 stands for no condition. The slots are globals that outlive the engine, so the
// fixture clears them before and after a test, and its helpers touch them under their mutex. The
// cases run in order on one engine, and each expected array includes what the earlier rows left
// behind.
class ConditionActions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // BASS_Init fails if the process has already initialised the no-sound device 0; selecting
        // that device then serves as well.
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
            BASS_SetDevice(0);
    }

    void SetUp() override
    {
        setStates({-1, -1, -1, -1});
        engine = BassControl::instance();
    }

    void TearDown() override
    {
        BassControl::deleteInstance();
        settings_manager::save_and_close();
        setStates({-1, -1, -1, -1});
    }

    static void setStates(const std::array<int, 4> &states)
    {
        std::lock_guard<std::mutex> locker(midi::conditionLock);
        midi::conditionStates = states;
    }

    static std::array<int, 4> states()
    {
        std::lock_guard<std::mutex> locker(midi::conditionLock);
        return midi::conditionStates;
    }

    dj::test::TempHome home;
    BassControl *engine = nullptr;
};

TEST_F(ConditionActions, ConditionsOneToFourSetTheirSlotAndLogIt)
{
    // A number sent to a slot that already holds it clears the slot: 2 on an empty slot gives 2,
    // and 2 again gives -1. A released button does the same for condition two, and a reset sent
    // with 0 switches between 1 and -1.
    const struct
    {
        UIActionEnum action;
        control_value value;
        std::array<int, 4> after;
        const char *logged;
    } cases[] = {
        {UI_CONDITION_ONE, buttonValue(true, 2), {2, -1, -1, -1}, "Condition 1: 2"},
        {UI_CONDITION_ONE, buttonValue(true, 2), {-1, -1, -1, -1}, "Condition 1: -1"},
        {UI_CONDITION_FOUR, buttonValue(true, 0, CV_RESET), {-1, -1, -1, 1}, "Condition 4: 1"},
        {UI_CONDITION_FOUR, buttonValue(true, 0, CV_RESET), {-1, -1, -1, -1}, "Condition 4: -1"},
        {UI_CONDITION_TWO, buttonValue(true, 3), {-1, 3, -1, -1}, "Condition 2: 3"},
        {UI_CONDITION_TWO, buttonValue(false, 3), {-1, -1, -1, -1}, "Condition 2: -1"},
        {UI_CONDITION_THREE, buttonValue(true, 5), {-1, -1, 5, -1}, "Condition 3: 5"},
        // Conditions five to eight have no slot.
        {UI_CONDITION_FIVE, buttonValue(true, 5), {-1, -1, 5, -1}, nullptr},
        {UI_CONDITION_EIGHT, buttonValue(true, 5), {-1, -1, 5, -1}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(common::uiActionKeyword(c.action).toStdString());
        // A fresh capture per case keeps the lines of earlier rows out of the comparison.
        dj::test::LogCapture log;
        dispatch(engine, c.action, 0, c.value);
        EXPECT_EQ(states(), c.after);
        const QStringList lines = log.linesStartingWith(QStringLiteral("Condition"));
        if (c.logged) {
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.logged)});
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
    }
}

} // namespace
} // namespace dj::audio
