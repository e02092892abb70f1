/*
 * Checks which deck a mixer strip's controls send for and which of its parts are visible. One
 * table pairs each control's name with its action; sentChannels works them all and returns a map
 * of channels, which is compared with the map allOn builds from the same table, so one wrong
 * control shows up by name. Further tests move the volume part to another deck, switch link
 * buttons and sections on and off, and follow a deck number down a widget tree.
 */
#include "tests/view/mixer/panel_actions.h"
#include "view/catalogue/textzone_elements.h"
#include "view/mixer/mixer_unit.h"
#include "view/mixer/set_deck_recursive.h"
#include "view/textzones/textzone_view.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using dj::view::button_view;
using dj::view::MixerUnit;
using dj::view::slider_view;

// The default type suits tests that need only visibility or position, such as those of the link
// buttons.
template<class T = QWidget>
T *part(QWidget &strip, const char *name)
{
    T *found = strip.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The action each control of a strip sends (the filter-effect selector opens
// its list instead and is left out).
const std::map<std::string, dj::UIActionEnum> stripActions = {
    {"button_link_left", dj::UI_LINK_MIXERS},   {"button_link_right", dj::UI_LINK_MIXERS},
    {"_autogainButton", dj::UI_TOGGLE_AUTOGAIN}, {"deck1_kill_high", dj::UI_KILL_HIGH},
    {"deck1_kill_mid_7", dj::UI_KILL_MEDIUM},    {"deck1_kill_low", dj::UI_KILL_BASS},
    {"deck1_filter_button", dj::UI_TOGGLE_PASS_FILTER}, {"pfl_deck1_2", dj::UI_PFL_SELECT},
    {"_gainSlider", dj::UI_GAIN},                {"deck1_high", dj::UI_HIGH},
    {"deck1_mid_3", dj::UI_MEDIUM},              {"deck1_low", dj::UI_BASS},
    {"deck1_filter", dj::UI_SET_PASS_FILTER_AMOUNT}, {"_deck_volume_fader", dj::UI_LEVEL},
};

// The channel each named control sent its own action with; -99 when it sent
// nothing or something else.
std::map<std::string, int> sentChannels(MixerUnit &strip, dj::test::PanelActions &actions)
{
    std::map<std::string, int> channels;
    for (const auto &[name, action] : stripActions) {
        std::vector<dj::test::SentAction> sent;
        if (auto *button = strip.findChild<button_view *>(QString::fromStdString(name)))
            sent = actions.click(button);
        else if (auto *slider = strip.findChild<slider_view *>(QString::fromStdString(name)))
            sent = actions.move(slider);
        // Needs exactly one action, and the one from the table. A control that is not found leaves
        // the list empty and so also ends as -99, which no deck uses.
        channels[name] = sent.size() == 1 && sent.front().action == action ? sent.front().channel : -99;
    }
    return channels;
}

std::map<std::string, int> allOn(int channel)
{
    std::map<std::string, int> channels;
    for (const auto &entry : stripActions)
        channels[entry.first] = channel;
    return channels;
}

TEST(MixerStrip, StripThreeShowsAndSendsDeckThree)
{
    dj::test::SkinHarness harness;
    MixerUnit strip(nullptr, 3);
    strip.show_link_buttons(true);
    strip.show();
    dj::test::PanelActions actions(strip);

    EXPECT_EQ(part<dj::view::textzone_view>(strip, "_deckNumberTitle")->currentText(), QStringLiteral("3"));
    // The names say "deck1" in every strip; the channel has to come from the strip's own deck, 3.
    // Both link buttons are expected to send, although strip 3 shows only the right one.
    EXPECT_EQ(sentChannels(strip, actions), allOn(3));
    EXPECT_EQ(strip.width(), 48);
}

TEST(MixerStrip, TheVolumePartFollowsAnotherDeckAndTheRestStays)
{
    dj::test::SkinHarness harness;
    MixerUnit strip(nullptr, 3);
    strip.show();
    dj::test::PanelActions actions(strip);

    strip.set_volume_deck(1);

    std::map<std::string, int> expected = allOn(3);
    // Only the fader and the "pfl_deck1_2" button move to deck 1; the other entries must still be
    // 3.
    expected["_deck_volume_fader"] = 1;
    expected["pfl_deck1_2"] = 1;
    EXPECT_EQ(sentChannels(strip, actions), expected);
    EXPECT_EQ(part<dj::view::textzone_view>(strip, "_deckNumberTitle")->currentText(), QStringLiteral("3"));
}

// Each strip shows the link button that faces its partner across the pairs
// 3-1 and 2-4; hiding them keeps the deck number where it was.
TEST(MixerStrip, LinkButtonsFaceThePartnerStrip)
{
    dj::test::SkinHarness harness;
    // Each pair is left, then right. Strip 1 stands to the right of its partner 3, so it shows the
    // left button; strip 3 shows the right one.
    const std::map<int, std::pair<bool, bool>> shown = {
        {1, {true, false}}, {2, {false, true}}, {3, {false, true}}, {4, {true, false}}};
    for (const auto &[deck, leftRight] : shown) {
        MixerUnit strip(nullptr, deck);
        // isVisible is true only when the parents are visible as well, so without this the checks
        // for a shown button would fail.
        strip.show();
        auto *left = part(strip, "button_link_left");
        auto *right = part(strip, "button_link_right");
        auto *number = part(strip, "_deckNumberTitle");
        EXPECT_FALSE(left->isVisible()) << deck;
        EXPECT_FALSE(right->isVisible()) << deck;
        // Taken while both buttons are hidden and compared after they were shown and hidden again,
        // so a layout that keeps the shift would fail.
        const QPoint numberAt = number->mapTo(&strip, QPoint(0, 0));

        strip.show_link_buttons(true);
        EXPECT_EQ(left->isVisible(), leftRight.first) << deck;
        EXPECT_EQ(right->isVisible(), leftRight.second) << deck;

        strip.show_link_buttons(false);
        EXPECT_FALSE(left->isVisible()) << deck;
        EXPECT_FALSE(right->isVisible()) << deck;
        EXPECT_EQ(number->mapTo(&strip, QPoint(0, 0)), numberAt) << deck;
    }
}

TEST(MixerStrip, TheVolumePartAloneKeepsTheStripWidth)
{
    dj::test::SkinHarness harness;
    MixerUnit strip(nullptr, 2);
    strip.resize(48, 441);
    strip.show();

    strip.show_band_pass(false);
    strip.show_volume(true);

    EXPECT_EQ(strip.width(), 48);
    QStringList visible;
    // A view inside a hidden section counts as not visible, so the list holds what the strip
    // really shows.
    for (dj::view::DJWidget *element : strip.findChildren<dj::view::DJWidget *>()) {
        if (element->isVisible())
            visible << element->objectName();
    }
    // The search returns the views in tree order; sorting makes the result independent of how the
    // strip nests them.
    visible.sort();
    EXPECT_EQ(visible, QStringList({"_deck_volume_fader", "_deck_vumeter", "pfl_deck1_2"}));
}

// A skin view that remembers the deck it was given.
class DeckRecorder : public dj::view::DJWidget
{
public:
    using DJWidget::DJWidget;
    // The test connects no hub, so there is nothing to do here.
    void connect_to_view(QObject *) override {}
    void set_deck(int channel) override { deck = channel; }
    // Starts at 0, which neither call below passes, so a view that was not reached fails the
    // check.
    int deck = 0;
};

TEST(MixerStrip, SetDeckRecursiveReachesNestedViewsAndTheObjectItself)
{
    QWidget top;
    // Two plain widgets lie between the top and the recorder: the walk has to pass through objects
    // that take no deck themselves. The top widget owns them and deletes them with itself.
    auto *inner = new QWidget(new QWidget(&top));
    auto *deep = new DeckRecorder(inner);
    dj::view::set_deck_recursive(&top, 4);
    EXPECT_EQ(deep->deck, 4);

    DeckRecorder view(nullptr);
    auto *child = new DeckRecorder(&view);
    // Here the starting object is itself a skin view, so it has to take the deck along with its
    // child.
    dj::view::set_deck_recursive(&view, 2);
    EXPECT_EQ(view.deck, 2);
    EXPECT_EQ(child->deck, 2);
}

} // namespace
