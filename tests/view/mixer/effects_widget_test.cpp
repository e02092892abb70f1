#include "tests/view/skin_harness.h"
#include "common/ui_actions.h"
#include "view/buttons/button_view.h"
#include "view/mixer/effects_widget.h"
#include "view/skin/skin_definition.h"

#include <gtest/gtest.h>

#include <QSvgRenderer>

// The unit's assignment switches are as large as their pictures: the master
// switch under the four deck switches spans both their columns.
TEST(EffectUnitPanel, TheAssignmentSwitchesShowTheirWholePictures)
{
    dj::test::SkinHarness harness;
    dj::view::EffectsWidget unit(nullptr, 2);
    unit.resize(870, 72);
    unit.show();
    const auto pictureSize = [](const char *image) {
        return QSvgRenderer(dj::view::vectorImagePath(QLatin1String(image))).defaultSize();
    };
    // In the order they are made: decks 1 to 4, then the master.
    QList<dj::view::button_view *> switches;
    for (dj::view::button_view *button : unit.findChildren<dj::view::button_view *>()) {
        if (button->action() == dj::UI_TOGGLE_EFFECT_BANK)
            switches.append(button);
    }
    ASSERT_EQ(switches.size(), 5);
    const dj::view::button_view *deck1 = switches.front();
    const dj::view::button_view *master = switches.back();
    EXPECT_EQ(deck1->size(), pictureSize("fx/deck_1small"));
    EXPECT_EQ(master->size(), pictureSize("fx/deck_Msmall"));
    // Inside the panel, below the deck switches.
    EXPECT_TRUE(unit.rect().contains(QRect(master->mapTo(&unit, QPoint(0, 0)), master->size())));
    EXPECT_GT(master->mapTo(&unit, QPoint(0, 0)).y(), deck1->mapTo(&unit, QPoint(0, 0)).y());
}
