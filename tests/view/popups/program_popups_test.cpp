// The popup lists a DJ meets first, worked with quick clicks: the main
// window's layout box and an effect unit's effect picker.

#include "tests/view/effect_unit.h"
#include "tests/view/mixer/panel_actions.h"
#include "tests/view/popups/popup_user.h"
#include "tests/view/window/window_rig.h"
#include "view/browser/browser_view.h"
#include "view/mixer/effects_widget.h"
#include "view/popups/button_view_combo_box.h"
#include "view/window/dj_main_window.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>

namespace {

using dj::test::PopupUser;

// How the list was left alone: each closes it and changes nothing.
enum class Dismissal { Escape, ClickElsewhere, ClickHeader };

// focus is used only for Escape and elsewhere only for a click beside the list, but callers pass
// both. The closing tick is part of the check: a list asked for again appears only on a tick, so
// callers can test isOpen() right after this returns.
void dismiss(PopupUser &user, Dismissal how, QWidget *focus, QWidget *elsewhere, const std::function<void()> &tick)
{
    switch (how) {
    case Dismissal::Escape:
        user.escape(focus);
        break;
    case Dismissal::ClickElsewhere:
        user.quickClickOn(elsewhere);
        break;
    case Dismissal::ClickHeader:
        user.clickHeader();
        break;
    }
    // A list that closed stays closed on the next tick.
    tick();
}

// Counts over everything sent since the list of actions was last cleared, so the number adds up
// across the steps of a test.
long layoutSends(const dj::test::WindowRig &rig)
{
    return std::count_if(rig.actions.sent.cbegin(), rig.actions.sent.cend(),
                         [](const dj::test::HubAction &action) { return action.action == dj::UI_SHOW_LAYOUT_ID; });
}

} // namespace

TEST(ProgramPopups, TheLayoutBoxTakesAQuickClickOnceAndClosesOnEscapeAndClicksElsewhere)
{
    dj::test::WindowRig rig;
    rig.show();
    dj::view::DJMainWindow &window = *rig.window;
    dj::view::SuperBox *box = window.layout_box();
    const auto tick = [&window] { window.update_loop(); };
    PopupUser user(box, tick);
    // The choice below is row 0; it is a real change only if the window starts on another layout.
    ASSERT_EQ(window.layout_index(), 2);
    // Drops what was sent while the window started, so that the later count of 1 is the click's
    // alone.
    rig.actions.sent.clear();

    user.open();
    ASSERT_TRUE(user.isOpen());
    user.quickClick(0);
    // The click came as events; this poll then finds the pointer on the same row with the buttons
    // up and must not take the row again.
    user.poll(user.rowAt(0), Qt::NoButton);
    rig.settle();
    EXPECT_FALSE(user.isOpen());
    EXPECT_EQ(window.layout_index(), 0);
    EXPECT_EQ(box->currentText(), box->itemText(0));
    EXPECT_EQ(layoutSends(rig), 1);

    // Item views receive mouse events on their viewport, so the click elsewhere is aimed there and
    // not at the view.
    QWidget *table = window.browser()->findChild<QAbstractItemView *>()->viewport();
    for (Dismissal how : {Dismissal::Escape, Dismissal::ClickElsewhere, Dismissal::ClickHeader}) {
        SCOPED_TRACE(int(how));
        user.open();
        ASSERT_TRUE(user.isOpen());
        EXPECT_EQ(user.tickedRows(), QList<int>{0});
        dismiss(user, how, &window, table, tick);
        rig.settle();
        EXPECT_FALSE(user.isOpen());
        EXPECT_EQ(window.layout_index(), 0);
        // Still the one send of the quick click: no dismissal may add another.
        EXPECT_EQ(layoutSends(rig), 1);
    }
}

TEST(ProgramPopups, AnEffectPickerTakesAQuickClickOnceAndTicksOnlyTheEffectItNames)
{
    dj::test::SkinHarness harness;
    dj::test::stopDisplayTimer(harness);
    dj::view::EffectsWidget panel(nullptr, 2);
    panel.resize(870, 72);
    dj::view::connectSkinViews(&panel, &harness.hub);
    panel.show();
    dj::test::PanelActions actions(panel);
    // The last list gives each slot's effect as an index into the names: the second slot has 0,
    // Echo, which is what the picker of _effect2 shows first.
    dj::AUDIOEffects effects = dj::test::effectUnit({"Echo", "Flanger", "Reverb"}, {1, 0, 1});
    // The 2 is the number the panel was made with; the answer further down uses it again.
    harness.property(dj::AUDIO_EFFECTS, 2, effects);
    harness.tick();

    auto *slot = panel.findChild<QWidget *>(QStringLiteral("_effect2"));
    auto *name = slot->findChild<dj::view::button_view *>(QStringLiteral("_fxTitleAndSelect"));
    ASSERT_TRUE(name && name->picker());
    dj::view::SuperBox *box = name->picker()->box();
    ASSERT_EQ(box->currentText(), QStringLiteral("Echo"));
    const auto tick = [&harness] { harness.tick(); };
    PopupUser user(box, tick);

    // A tap on Reverb's check box chooses Reverb.
    user.open();
    ASSERT_TRUE(user.isOpen());
    // The third argument aims at the row's left end, where the check box is. A list that merely
    // toggled the box there would show two marks, Echo's and Reverb's, hence the check for one.
    user.quickClick(2, Qt::LeftButton, true);
    EXPECT_EQ(user.tickedRows().size(), 1);
    user.poll(user.rowAt(2), Qt::NoButton);
    EXPECT_FALSE(user.isOpen());
    const std::vector<dj::test::SentAction> chosen = actions.sentBy(name);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].action, dj::UI_EFFECT_SELECT);
    // The action carries the chosen row, 2 for Reverb.
    EXPECT_EQ(chosen[0].value.extra.toInt(), 2);
    // The engine's answer keeps the choice.
    effects.slotEffects = {1, 2, 1};
    // The second slot now has index 2, so the box must go on naming Reverb.
    harness.property(dj::AUDIO_EFFECTS, 2, effects);
    EXPECT_EQ(box->currentText(), QStringLiteral("Reverb"));

    // The unit's picture: a click there does nothing else.
    QWidget *other = &panel;
    for (Dismissal how : {Dismissal::Escape, Dismissal::ClickElsewhere, Dismissal::ClickHeader}) {
        SCOPED_TRACE(int(how));
        user.open();
        ASSERT_TRUE(user.isOpen());
        EXPECT_EQ(user.tickedRows(), QList<int>{2});
        dismiss(user, how, &panel, other, tick);
        EXPECT_FALSE(user.isOpen());
        EXPECT_EQ(box->currentText(), QStringLiteral("Reverb"));
    }
    // The send of the pick was taken by the earlier sentBy() call; anything found here would come
    // from the engine's answer or the dismissals.
    EXPECT_TRUE(actions.sentBy(name).empty());
}
