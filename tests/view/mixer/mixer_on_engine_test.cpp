// A mixer strip wired to the whole engine, the master mix read from the
// no-sound device: the strip's channel fader and low equaliser knob change
// what the deck renders, and an effect chosen in a unit's slot changes the
// master mix with the unit's wetness.

#include "tests/audio/support/master_capture_support.h"
#include "tests/view/mixer/panel_actions.h"
#include "view/mixer/effects_widget.h"
#include "view/mixer/mixer_unit.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/super_box.h"
#include "view/window/gui_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using dj::audio::BassStream;
using dj::view::slider_view;

double rms(const std::vector<float> &samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

class StripOnEngine : public dj::audio::test::MasterCaptureEngine
{
protected:
    void SetUp() override
    {
        MasterCaptureEngine::SetUp();
        dj::registerEngineMetaTypes();
        hub.hide();
        // As the main window hands the views' actions to the engine.
        QObject::connect(&hub, &dj::view::GUIView::send_ui_action, engine, &dj::audio::BassControl::received_ui_action);
    }

    // Moves a control of the strip and waits until the deck took the move.
    template<typename Read>
    void turn(slider_view *control, int value, Read read)
    {
        const float before = ask(1, read);
        control->receive_value_changed(value);
        ASSERT_TRUE(dj::test::waitFor([&] { return ask(1, read) != before; }));
    }

    // The master mix's level once the change has settled.
    double settledLevel()
    {
        pullMaster(kRate / 4);
        return rms(pullMaster(kRate / 4));
    }

    // Loads a tone into deck 1, holds the device's clock and plays the tone
    // at full level: it plays only what the test pulls.
    void playTone(const QString &name, double frequency)
    {
        const QString path = writeTrack(name, dj::test::makeSine(frequency, 6.0, kRate));
        ASSERT_TRUE(load(1, path, 5 * kRate));
        setLevels(1, 100.0f, 1.0f);
        holdClock();
        dj::audio::test::dispatch(engine, dj::UI_PLAY, 1, dj::audio::test::buttonValue(true));
        ASSERT_TRUE(dj::test::waitFor([&] { return ask(1, [](BassStream &d) { return d.isPlaying(); }); }));
    }

    dj::view::GUIView hub;
    dj::test::PanelActions *actions = nullptr;
};

TEST_F(StripOnEngine, TheChannelFaderAndTheLowKnobChangeTheDecksLevel)
{
    dj::view::MixerUnit strip(nullptr, 1);
    dj::view::connectSkinViews(&strip, &hub);
    auto *fader = strip.findChild<slider_view *>(QStringLiteral("_deck_volume_fader"));
    auto *low = strip.findChild<slider_view *>(QStringLiteral("deck1_low"));
    ASSERT_TRUE(fader && low);

    playTone(QStringLiteral("low-tone.wav"), 80.0);

    const double full = settledLevel();
    ASSERT_GT(full, 0.05);

    const auto volume = [](BassStream &d) { return d.getVolume(); };
    turn(fader, 32766 / 4, volume);
    const double quarter = settledLevel();
    EXPECT_LT(quarter, full * 0.5);
    EXPECT_GT(quarter, 0.0);
    turn(fader, 32766, volume);
    EXPECT_NEAR(settledLevel(), full, full * 0.05);

    // The low band down to its end takes most of an 80 Hz tone away.
    turn(low, 0, [](BassStream &d) { return d.getBass(); });
    EXPECT_LT(settledLevel(), full * 0.5);
}

TEST_F(StripOnEngine, AnEffectChosenInASlotChangesTheMasterWithTheUnitsWetness)
{
    dj::view::EffectsWidget unit(nullptr, 1);
    unit.resize(870, 72);
    unit.show();
    dj::view::connectSkinViews(&unit, &hub);
    QObject::connect(engine, &dj::audio::BassControl::send_audio_property_changed_fps_rate, &hub,
                     &dj::view::GUIView::received_audio_property_changed);
    dj::test::PanelActions panel(unit);
    auto *slot = unit.findChild<QWidget *>(QStringLiteral("_effect1"));
    auto *name = slot->findChild<dj::view::button_view *>(QStringLiteral("_fxTitleAndSelect"));
    auto *onOff = slot->findChild<dj::view::button_view *>(QStringLiteral("_toggleButton"));
    auto *parameter = slot->findChild<slider_view *>(QStringLiteral("_effectPot"));
    auto *wetness = unit.findChild<slider_view *>(QStringLiteral("widget_4"));
    ASSERT_TRUE(name && name->picker() && onOff && parameter && wetness);

    playTone(QStringLiteral("high-tone.wav"), 6000.0);
    const double dry = settledLevel();
    ASSERT_GT(dry, 0.05);

    // The slot's switch makes the engine report the unit's effects, which fill the slot's list.
    panel.click(onOff);
    dj::view::SuperBox *list = name->picker()->box();
    ASSERT_TRUE(dj::test::waitFor([&] { return list->count() > 0; }));
    const int lowPass = list->findText(QStringLiteral("LPFilter"));
    ASSERT_GE(lowPass, 0);
    list->setCurrentIndex(lowPass);
    ASSERT_TRUE(dj::test::waitFor([&] { return ask(1, [](BassStream &d) { return d.effectOrder(0).value(0); }) == lowPass; }));
    const auto enabled = [lowPass](BassStream &d) {
        const BassStream::DeckEffectSlot *entry = d.effectSlot(0, lowPass);
        return entry && entry->info.enabled;
    };
    if (!ask(1, enabled))
        panel.click(onOff);
    ASSERT_TRUE(dj::test::waitFor([&] { return ask(1, enabled); }));
    // The unit assigned to deck 1, unless it is already.
    const auto assigned = [](BassStream &d) { return d.isEffectBankActive(0, false); };
    if (!ask(1, assigned))
        panel.click(unit.findChild<dj::view::button_view *>(QStringLiteral("_fx_switch_button1")));
    ASSERT_TRUE(dj::test::waitFor([&] { return ask(1, assigned); }));
    // The cut-off at its lowest, at the knob's upper end.
    panel.move(parameter, 32766);

    panel.move(wetness, 0);
    const double withoutEffect = settledLevel();
    panel.move(wetness, 32766);
    const double wet = settledLevel();
    EXPECT_NEAR(withoutEffect, dry, dry * 0.1);
    EXPECT_LT(wet, dry * 0.5);
}

} // namespace
