/*
 * Builds whole DJDeck panels and checks, through child widgets looked up by object name, which
 * parts show, which tab page is in front and what the buttons send. Most tests make a Built, drive
 * its panel through setters or mouse events, and read the result back with part, shownIn and
 * currentPage. The panel makes some children only when they first show, so the order of the setter
 * calls decides what can be found. Only the last test connects the panel to the harness's hub,
 * feeds it a report and ticks it.
 */
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"
#include "view/catalogue/button_elements.h"
#include "view/deck/dj_deck.h"
#include "view/deck/hot_cue_button.h"
#include "view/deck/prepare.h"
#include "view/textzones/textzone_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QTabWidget>

using dj::view::DJDeck;

namespace {

// Searches the whole child tree, not just direct children, and gives null when no child has both
// the name and the type T. The default QWidget matches a widget of any class.
template<class T = QWidget>
T *part(const DJDeck &panel, const char *name)
{
    return panel.findChild<T *>(QLatin1String(name));
}

// isVisibleTo also counts hidden parents below the panel, so a widget on a tab page that is not in
// front reads as not shown. A name that is not found gives false too, so only a true answer proves
// that the widget exists.
bool shownIn(const DJDeck &panel, const char *name)
{
    const QWidget *widget = part(panel, name);
    return widget && widget->isVisibleTo(&panel);
}

// The result of part is used unchecked, so the name must belong to an existing QTabWidget.
int currentPage(const DJDeck &panel, const char *tabs)
{
    return part<QTabWidget>(panel, tabs)->currentIndex();
}

// Sends only the release, straight to the widget that holds both times. sendEvent delivers it
// before returning, so callers can check the result on the next line.
void clickTimes(DJDeck &panel)
{
    QWidget *times = part(panel, "remainingWidget");
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(times, &release);
}

// The harness is declared before the panel, so it is constructed first and destroyed last, and the
// panel never outlives it. The panel has no parent and belongs to this struct.
struct Built
{
    explicit Built(int deck)
        : panel(nullptr, deck)
    {
        panel.resize(518, 282);
        panel.show();
    }
    dj::test::SkinHarness harness;
    DJDeck panel;
};

} // namespace

// Every deck builds its panel in each mode and arrangement the window asks for,
// with the names the help overlay looks for and the pads its decks need.
TEST(DeckPanel, BuildsForEveryDeckInEveryModeAndArrangement)
{
    const char *const helpNames[] = {"hDeckSelection", "hGlobalWaveform", "hVirtualJog", "hHCPerformanceModes",
                                     "hLRPerformanceModes", "hSPerformanceModes", "hBJPerformanceModes", "hGridMode",
                                     "hSetFirstBeat", "hMultilayerSampler", "hNavigation", "hDeckHeading",
                                     "hMusicalKey", "hSynchronizationArea", "hLoops", "hTransport",
                                     "hKeylockSlipQuantize", "hTempoFader", "hMoveBeatgridLeft", "hMoveBeatgridRight",
                                     "hReanalyzeUndo", "hShrinkExpandBeatgrid", "hTapBpmHalfDouble"};
    for (int deck = 1; deck <= 4; ++deck) {
        Built built(deck);
        DJDeck &panel = built.panel;
        SCOPED_TRACE(deck);
        // EXPECT rather than ASSERT, so one run reports every missing name instead of stopping at
        // the first.
        for (const char *name : helpNames)
            EXPECT_NE(part(panel, name), nullptr) << name;
        EXPECT_EQ(part(panel, "_change_deck_mode_button"), nullptr);
        // Pads and the preparation strip are made when they first show.
        EXPECT_EQ(panel.findChildren<dj::view::HotCueButton *>().size(), 0);
        EXPECT_EQ(panel.prepare_view(), nullptr);
        EXPECT_EQ(panel.channel(), deck);
        // The form's starting pages, the remaining time and no navigation.
        EXPECT_EQ(currentPage(panel, "_deckTabWidget"), 0);
        // Page 3 is the beat jump page, which has no hot cue pads; that is why none were found
        // above.
        EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 3);
        EXPECT_TRUE(shownIn(panel, "_remaining_time_text"));
        EXPECT_FALSE(shownIn(panel, "elapsedTimeText"));
        EXPECT_FALSE(shownIn(panel, "hNavigation"));
        EXPECT_FALSE(shownIn(panel, "bpmText"));

        // The panel starts in mode 0, so this order makes each call a real change. It also ends in
        // mode 0, which the grid editor below needs in order to show.
        for (int mode : {1, 2, 0}) {
            panel.set_deck_mode(mode);
            EXPECT_EQ(currentPage(panel, "_deckTabWidget"), mode);
            EXPECT_EQ(panel.deck_mode, mode);
            EXPECT_EQ(shownIn(panel, "_topBarRightWidget"), mode != 2) << mode;
            // The remaining time is left only in mode 0, while the right part of the top bar
            // disappears only in mode 2.
            EXPECT_EQ(shownIn(panel, "_remaining_time_text"), mode != 1 && mode != 2) << mode;
        }
        panel.show_grid_edit(true);
        // Pages 0 to 3 are the performance pages; the grid editor is one more page behind them.
        EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 4);
        // Compact swaps each big button for its small twin, so exactly one of the pair shows in
        // either arrangement.
        panel.set_compact(true);
        EXPECT_TRUE(shownIn(panel, "_masterButtonSmall"));
        EXPECT_FALSE(shownIn(panel, "_masterButtonBig"));
        EXPECT_TRUE(shownIn(panel, "_syncButtonSmall"));
        EXPECT_FALSE(shownIn(panel, "_syncButtonBig"));
        panel.set_compact(false);
        EXPECT_TRUE(shownIn(panel, "_masterButtonBig"));
        EXPECT_FALSE(shownIn(panel, "_syncButtonSmall"));
        panel.show_grid_edit(false);
        // Showing page 0 for the first time makes its eight hot cue pads.
        panel.set_performance_tab(0);
        EXPECT_EQ(panel.findChildren<dj::view::HotCueButton *>().size(), 8);
        panel.set_prepare_mode(true);
        // Only deck 1 has a preparation strip. Its eight pads add to the eight of page 0 and make
        // 16; on the other decks the call makes nothing and the count stays at 8.
        EXPECT_EQ(panel.prepare_view() != nullptr, deck == 1);
        EXPECT_EQ(panel.findChildren<dj::view::HotCueButton *>().size(), deck == 1 ? 16 : 8);
        if (deck == 1) {
            EXPECT_TRUE(panel.prepare_view()->isVisibleTo(&panel));
            EXPECT_FALSE(shownIn(panel, "_deckTabWidget"));
            panel.set_prepare_mode(false);
            // Leaving the mode hides the strip but keeps it, so prepare_view still returns a
            // widget here.
            EXPECT_FALSE(panel.prepare_view()->isVisibleTo(&panel));
        }
    }
}

// Every element sends on the panel's deck, but the pitch range and the samplers
// per page, which are global, and the sampler slots' elements, which send on
// their slot's channel.
TEST(DeckPanel, ElementsSendOnThePanelsDeck)
{
    Built built(3);
    const QWidget *samplerDeck = part(built.panel, "_backgroundSampler");
    for (const dj::view::button_view *button : built.panel.findChildren<dj::view::button_view *>()) {
        const dj::view::ButtonAction &action = button->button_action(dj::view::button_view::DefinitionAction);
        if (action.action == dj::UI_NOTHING)
            continue;
        // A sampler slot's channel is the deck times 1000 plus the slot. On deck 3 the slots are
        // 3001 to 3004, so the division gives 3 and the remainder 1 to 4.
        if (samplerDeck->isAncestorOf(button)) {
            EXPECT_EQ(action.channel / 1000, 3) << button->objectName().toStdString();
            EXPECT_GE(action.channel % 1000, 1);
            EXPECT_LE(action.channel % 1000, 4);
            continue;
        }
        // These two are recognised by object name and must send on channel 0 instead of the
        // deck's; another global button would have to be added here.
        const bool global = button->objectName() == QLatin1String("_pitchRangeButton")
                            || button->objectName() == QLatin1String("_selectNumberOfVisibleSamples");
        EXPECT_EQ(action.channel, global ? 0 : 3) << button->objectName().toStdString();
    }
}

TEST(DeckPanel, GridEditOverlaysThePerformancePageOnlyForTheTrackPlayer)
{
    Built built(2);
    DJDeck &panel = built.panel;
    panel.set_performance_tab(1);
    // Outside mode 0 the request for the grid editor must leave the performance page where it was,
    // here page 1.
    panel.set_deck_mode(1);
    panel.show_grid_edit(true);
    EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 1);
    panel.set_deck_mode(0);
    panel.set_performance_tab(2);
    panel.show_grid_edit(true);
    EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 4);
    // performance_tab keeps the chosen page while the editor covers it; closing the editor goes
    // back to that value.
    EXPECT_EQ(panel.performance_tab, 2);
    panel.show_grid_edit(false);
    EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 2);
    // A new page leaves the grid editor at once.
    panel.show_grid_edit(true);
    panel.set_performance_tab(0);
    EXPECT_EQ(currentPage(panel, "_trackTabWidget"), 0);
}

TEST(DeckPanel, AClickOnTheTimeSwapsRemainingAndElapsed)
{
    Built built(1);
    DJDeck &panel = built.panel;
    clickTimes(panel);
    EXPECT_FALSE(panel.showing_remaining());
    EXPECT_TRUE(shownIn(panel, "elapsedTimeText"));
    EXPECT_FALSE(shownIn(panel, "_remaining_time_text"));
    // A mode report shows the remaining time again without touching the flag;
    // the next click then keeps it shown.
    panel.set_deck_mode(0);
    EXPECT_TRUE(shownIn(panel, "_remaining_time_text"));
    EXPECT_FALSE(shownIn(panel, "elapsedTimeText"));
    clickTimes(panel);
    EXPECT_TRUE(panel.showing_remaining());
    EXPECT_TRUE(shownIn(panel, "_remaining_time_text"));
    EXPECT_FALSE(shownIn(panel, "elapsedTimeText"));
}

TEST(DeckPanel, SamplerPageControlsFollowThePageCount)
{
    struct Case
    {
        int pages;
        bool row, column, page3, page4, lockTop, lockBottom;
    };
    // One page uses the vertical buttons, more pages the horizontal ones. The buttons for pages 3
    // and 4 appear once there are that many pages, and with four the keylock button moves from top
    // to bottom.
    const Case cases[] = {{1, false, true, false, false, true, false},
                          {2, true, false, false, false, true, false},
                          {3, true, false, true, false, true, false},
                          {4, true, false, true, true, false, true}};
    Built built(4);
    DJDeck &panel = built.panel;
    // The sampler controls can only count as shown while their tab page is in front.
    panel.set_deck_mode(1);
    // The same panel goes through all the cases, so each one also checks that the settings of the
    // case before are undone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pages);
        panel.set_sampler_pages(0, c.pages);
        EXPECT_EQ(panel.sampler_page_count(), c.pages);
        EXPECT_EQ(shownIn(panel, "_horizontalButtons"), c.row);
        EXPECT_EQ(shownIn(panel, "_verticalButtons"), c.column);
        EXPECT_EQ(shownIn(panel, "_showPage3Button"), c.page3);
        EXPECT_EQ(shownIn(panel, "_showPage4Button"), c.page4);
        EXPECT_EQ(shownIn(panel, "_samplerKeylockButtonTop"), c.lockTop);
        EXPECT_EQ(shownIn(panel, "_samplerKeylockButtonBottom"), c.lockBottom);
    }
}

TEST(DeckPanel, PreparationModeReordersTheHeadingAndBack)
{
    Built built(1);
    DJDeck &panel = built.panel;
    QLayout *right = part(panel, "_topBarRightWidget")->layout();
    // Reads the names from the layout on each call. It expects every item to be a widget; a spacer
    // or nested layout would give a null widget here.
    const auto order = [right] {
        QStringList names;
        for (int i = 0; i < right->count(); ++i)
            names << right->itemAt(i)->widget()->objectName();
        return names;
    };
    const QStringList normal{"albumCover", "hMusicalKey", "hSynchronizationArea"};
    EXPECT_EQ(order(), normal);
    panel.set_prepare_mode(true);
    EXPECT_EQ(order(), (QStringList{"hMusicalKey", "hSynchronizationArea", "albumCover"}));
    EXPECT_TRUE(shownIn(panel, "hNavigation"));
    EXPECT_TRUE(shownIn(panel, "bpmText"));
    EXPECT_FALSE(shownIn(panel, "hDeckSelection"));
    // The area is hidden but keeps its place in the layout, which is why order() still lists it.
    EXPECT_FALSE(shownIn(panel, "hSynchronizationArea"));
    EXPECT_EQ(part<dj::view::textzone_view>(panel, "bpm")->currentColor(), QColor(Qt::white));
    panel.set_prepare_mode(false);
    EXPECT_EQ(order(), normal);
    EXPECT_FALSE(shownIn(panel, "hNavigation"));
    EXPECT_EQ(part<dj::view::textzone_view>(panel, "bpm")->currentColor(), QColor(QStringLiteral("#808080")));
}

TEST(DeckPanel, LoopButtonsFollowTheAutoLoopReport)
{
    Built built(2);
    DJDeck &panel = built.panel;
    panel.show_alternate_part(true);
    EXPECT_TRUE(shownIn(panel, "_autoLoop"));
    EXPECT_FALSE(shownIn(panel, "_manualLoop"));
    panel.show_alternate_part(false);
    EXPECT_FALSE(shownIn(panel, "_autoLoop"));
    EXPECT_TRUE(shownIn(panel, "_manualLoop"));
}

TEST(DeckPanel, TheHeadingsNavigationButtonsAreThePanelsSignals)
{
    Built built(1);
    int previous = 0;
    int next = 0;
    QObject::connect(&built.panel, &DJDeck::previousClicked, [&] { ++previous; });
    QObject::connect(&built.panel, &DJDeck::nextClicked, [&] { ++next; });
    // The navigation buttons show only in preparation mode.
    built.panel.set_prepare_mode(true);
    for (const char *name : {"PreviousButton", "NextButton"}) {
        QWidget *button = part(built.panel, name);
        ASSERT_NE(button, nullptr);
        // The centre keeps both the press and the release inside the button.
        const QPoint at = button->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    }
    // Checking both counters catches crossed wiring: if both buttons raised the same signal, the
    // counts would be 2 and 0.
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(next, 1);
}

// A track without title, tempo or key: an empty title, the tempo's dashes and
// the key's dash, in the heading and on the jog wheel.
TEST(DeckPanel, ATrackWithoutTagsShowsTheEmptyTexts)
{
    Built built(1);
    // Without this connection the media report below would not reach the panel's text zones.
    dj::view::connectSkinViews(&built.panel, &built.harness.hub);
    // Only the owner, path and duration are filled in; title, tempo and key keep their defaults
    // and stand for the missing tags.
    dj::AudioMediaInfo media;
    media.owner = 1;
    media.path = QStringLiteral("/music/untitled.wav");
    media.duration = 60.0;
    built.harness.property(dj::AUDIO_MEDIA_INFO, 1, media);
    for (int tick = 0; tick < 3; ++tick) {
        built.harness.tick();
        QCoreApplication::processEvents();
    }
    // Reads the text as drawn, since currentText can still hold a placeholder such as %namecue2.
    const auto shown = [&](const char *zone) { return part<dj::view::textzone_view>(built.panel, zone)->drawnText(); };
    EXPECT_EQ(shown("song_title_deck1").trimmed(), QString());
    EXPECT_EQ(shown("bpm"), QStringLiteral("--.--"));
    EXPECT_EQ(shown("bpm_text_deck1"), QStringLiteral("--"));
    EXPECT_EQ(shown("key_val_text_deck1").trimmed(), QStringLiteral("-"));
}
