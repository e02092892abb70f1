/*
 * Works the controls of an effect unit's panel and checks the action, channel, number and extra
 * value that each sends, then feeds effect lists in and checks what the slots show. A Panel holds
 * the harness, the widget under test and a recorder connected to its buttons and sliders. Elements
 * are looked up by object name, worked through the recorder, and the result is reduced to one Sent
 * that can be compared whole. The last test measures the assignment switches against their image
 * files.
 */
#include "common/engine_types.h"
#include "tests/view/mixer/panel_actions.h"
#include "view/mixer/effects_widget.h"
#include "view/popups/button_view_combo_box.h"
#include "view/popups/super_box.h"
#include "view/skin/skin_definition.h"
#include "view/textzones/textzone_view.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <QSvgRenderer>

namespace {

using dj::test::SentAction;
using dj::view::button_view;
using dj::view::EffectsWidget;
using dj::view::slider_view;

// Searches the whole tree below the panel. A missing name is recorded as a failure with that name
// and null is returned, which slotPart tests before it searches further.
template<class T>
T *part(QWidget &panel, const QString &name)
{
    T *found = panel.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The slot's own element of that name.
template<class T>
T *slotPart(QWidget &panel, int slot, const char *name)
{
    // The three slots use the same element names, so the search starts at the slot's own widget;
    // from the panel it could return another slot's element.
    auto *slotWidget = part<QWidget>(panel, QStringLiteral("_effect%1").arg(slot));
    return slotWidget ? part<T>(*slotWidget, QLatin1String(name)) : nullptr;
}

// The member order matters: the recorder connects to the buttons and sliders it finds when it is
// built, so the panel has to be complete before it. Destruction runs the other way, and the
// harness outlives the panel connected to its hub.
struct Panel
{
    explicit Panel(int unit)
        : panel(nullptr, unit)
    {
        panel.resize(870, 72);
        dj::view::connectSkinViews(&panel, &harness.hub);
        panel.show();
    }
    dj::test::SkinHarness harness;
    EffectsWidget panel;
    dj::test::PanelActions actions{panel};
};

// What a one-action send carried: action, channel, number and extra.
struct Sent
{
    dj::UIActionEnum action;
    int channel;
    double number;
    QVariant extra;
    bool operator==(const Sent &o) const
    {
        return action == o.action && channel == o.channel && number == o.number && extra == o.extra;
    }
};

// GoogleTest picks this up to print both sides of a failed comparison; without it a Sent would
// appear as raw bytes.
std::ostream &operator<<(std::ostream &out, const Sent &s)
{
    return out << "action " << s.action << " channel " << s.channel << " number " << s.number << " extra "
               << s.extra.toString().toStdString();
}

// Reduces a recording to its single action. Any other count is a failure, and an empty one returns
// values that no test expects, so the caller's comparisons fail too instead of reading the front
// of an empty vector.
Sent only(const std::vector<SentAction> &sent)
{
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty())
        return {dj::UI_NOTHING, -99, 0, {}};
    return {sent.front().action, sent.front().channel, sent.front().value.value, sent.front().value.extra};
}

TEST(EffectUnitPanel, TheAssignmentSwitchesSendTheirDeckWithTheUnit)
{
    for (int unit : {1, 2}) {
        Panel p(unit);
        // The channel carries the deck, with 0 for the master switch, and the number carries the
        // unit. Deck 3's switch on unit 2 therefore sends channel 3, number 2 and no extra value.
        const std::vector<std::pair<const char *, int>> switches = {{"_fx_switch_button1", 1},
                                                                    {"_fx_switch_button2", 2},
                                                                    {"_fx_switch_button3", 3},
                                                                    {"_fx_switch_button4", 4},
                                                                    {"_fx_switch_buttonM", 0}};
        for (const auto &[name, deck] : switches) {
            EXPECT_EQ(only(p.actions.click(part<button_view>(p.panel, QLatin1String(name)))),
                      (Sent{dj::UI_TOGGLE_EFFECT_BANK, deck, double(unit), {}}))
                << "unit " << unit << " " << name;
        }
    }
}

TEST(EffectUnitPanel, UnitControlsSendOnTheUnitChannel)
{
    Panel p(2);
    EXPECT_EQ(only(p.actions.move(part<slider_view>(p.panel, "widget_4"))).action, dj::UI_BANK_WETNESS);
    // Both moves use the recorder's default value of 20000, so this also needs the slider to send
    // when it is given the same value again.
    EXPECT_EQ(only(p.actions.move(part<slider_view>(p.panel, "widget_4"))).channel, 2);
    const Sent macro = only(p.actions.move(part<slider_view>(p.panel, "widget_3")));
    EXPECT_EQ(macro.action, dj::UI_SET_MACRO_FX_AMOUNT);
    EXPECT_EQ(macro.channel, 2);
    const Sent macroOn = only(p.actions.click(part<button_view>(p.panel, "_toggleMacroFXButton")));
    EXPECT_EQ(macroOn.action, dj::UI_TOGGLE_MACRO_FX_PANEL);
    EXPECT_EQ(macroOn.channel, 2);
    // Both parts of the "MACRO FX" button show or hide the ranges.
    for (const char *name : {"_showDoubleSliderText", "_showDoubleSlider"}) {
        const Sent range = only(p.actions.click(part<button_view>(p.panel, QLatin1String(name))));
        EXPECT_EQ(range.action, dj::UI_SHOW_MACROFX_RANGE) << name;
        EXPECT_EQ(range.channel, 2) << name;
    }
    EXPECT_EQ(p.panel.objectName(), QStringLiteral("hEffectsRack"));
}

TEST(EffectUnitPanel, EachSlotSendsItsNumber)
{
    Panel p(2);
    for (int slot = 1; slot <= 3; ++slot) {
        const Sent onOff = only(p.actions.click(slotPart<button_view>(p.panel, slot, "_toggleButton")));
        // The extra value is compared with itself, which leaves it open: only action, unit and
        // slot are fixed here.
        EXPECT_EQ(onOff, (Sent{dj::UI_TOGGLE_EFFECT, 2, double(slot), onOff.extra})) << slot;
        // Parameter 1 and its range carry the slot as the extra value.
        const Sent knob = only(p.actions.move(slotPart<slider_view>(p.panel, slot, "_effectPot")));
        EXPECT_EQ(knob.action, dj::UI_SET_EFFECT_PARAM1) << slot;
        EXPECT_EQ(knob.channel, 2) << slot;
        EXPECT_EQ(knob.extra.toInt(), slot) << slot;
        const Sent range = only(p.actions.move(slotPart<slider_view>(p.panel, slot, "_doubleSlider")));
        EXPECT_EQ(range.action, dj::UI_SET_LIMITS_PARAM1) << slot;
        EXPECT_EQ(range.channel, 2) << slot;
        // Only the magnitude has to name the slot; the sign is left open.
        EXPECT_EQ(std::abs(range.extra.toInt()), slot) << slot;
    }
}

// The slot's name shows the effect in that slot of the unit's list, and its
// value text the first parameter's text; another unit's list leaves it.
TEST(EffectUnitPanel, SlotsShowTheirEffectAndItsParameter)
{
    Panel p(2);
    dj::AUDIOEffects effects;
    const QStringList names = {"Echo", "Flanger", "Reverb"};
    for (int i = 0; i < names.size(); ++i) {
        dj::AUDIOEffectInfo effect;
        effect.id = i;
        effect.name = names[i];
        effect.texts[0] = QStringLiteral("%1 beats").arg(i + 1);
        effects.effects.append(effect);
    }
    // Entry i holds the effect index for slot i + 1. Slot 1 gets index 2, so it shows "Reverb"
    // with the text "3 beats", and slot 2 gets index 0, "Echo" with "1 beats". The mixed order
    // keeps a slot number from passing for an effect index.
    effects.slotEffects = {2, 0, 1};
    p.harness.property(dj::AUDIO_EFFECTS, 2, effects);
    p.harness.tick();
    QCoreApplication::processEvents();

    const QStringList shown = {"Reverb", "Echo", "Flanger"};
    const QStringList texts = {"3 beats", "1 beats", "2 beats"};
    for (int slot = 1; slot <= 3; ++slot) {
        auto *name = slotPart<button_view>(p.panel, slot, "_fxTitleAndSelect");
        // Fatal, because the next line goes through the picker.
        ASSERT_NE(name->picker(), nullptr);
        EXPECT_EQ(name->picker()->box()->currentText(), shown[slot - 1]) << slot;
        auto *value = slotPart<dj::view::textzone_view>(p.panel, slot, "_effect_value");
        // The zone shows its text in capitals.
        EXPECT_EQ(value->drawnText(), texts[slot - 1].toUpper()) << slot;
    }

    // Choosing another effect in slot 2's list sends the choice with the effect's index.
    auto *second = slotPart<button_view>(p.panel, 2, "_fxTitleAndSelect");
    // Slot 2 shows "Echo" until now, so this is a real change of choice.
    second->picker()->box()->setCurrentIndex(second->picker()->box()->findText(QStringLiteral("Reverb")));
    // The choice is made on the box directly, so it is collected with sentBy. Nothing was
    // collected before, so a single action also shows that filling the list sent none from this
    // button.
    const Sent chosen = only(p.actions.sentBy(second));
    EXPECT_EQ(chosen.action, dj::UI_EFFECT_SELECT);
    EXPECT_EQ(chosen.channel, 2);
    // The number is the slot and the extra value the effect's index; both happen to be 2 here.
    EXPECT_EQ(chosen.number, 2.0);
    EXPECT_EQ(chosen.extra.toInt(), 2);

    // Had the panel taken unit 1's list, slot 1 would now show effect 1's text, "2 BEATS", instead
    // of keeping "3 BEATS".
    effects.slotEffects = {1, 1, 1};
    p.harness.property(dj::AUDIO_EFFECTS, 1, effects);
    p.harness.tick();
    QCoreApplication::processEvents();
    EXPECT_EQ(slotPart<dj::view::textzone_view>(p.panel, 1, "_effect_value")->drawnText(), QStringLiteral("3 BEATS"));
}

// The unit's assignment switches are as large as their pictures: the master
// switch under the four deck switches spans both their columns.
TEST(EffectUnitPanel, TheAssignmentSwitchesShowTheirWholePictures)
{
    Panel p(2);
    const auto pictureSize = [](const char *image) {
        return QSvgRenderer(dj::view::vectorImagePath(QLatin1String(image))).defaultSize();
    };
    auto *deck1 = part<button_view>(p.panel, "_fx_switch_button1");
    auto *master = part<button_view>(p.panel, "_fx_switch_buttonM");
    EXPECT_EQ(deck1->size(), pictureSize("fx/deck_1small"));
    EXPECT_EQ(master->size(), pictureSize("fx/deck_Msmall"));
    // Inside the panel, below the deck switches.
    EXPECT_TRUE(p.panel.rect().contains(QRect(master->mapTo(&p.panel, QPoint(0, 0)), master->size())));
    EXPECT_GT(master->mapTo(&p.panel, QPoint(0, 0)).y(), deck1->mapTo(&p.panel, QPoint(0, 0)).y());
}

} // namespace
