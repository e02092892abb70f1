/*
 * Clicks the pads of the four performance pages and of the preparation strip, and checks the
 * actions they send, the menus they build and what they show of the engine's reports. Pads exist
 * only once their page has been shown, so shownPage and padsOf bring the page to the front as a
 * side effect before returning its grid or pads. Reports go in through the harness's property
 * call, and an ActionRecorder catches what a pad sends. The later tests turn pad states into text
 * to compare panels, and check that a page is laid out as soon as it shows.
 */
#include "tests/view/button_test_support.h"
#include "view/catalogue/button_elements.h"
#include "view/catalogue/textzone_elements.h"
#include "view/deck/dj_deck.h"
#include "view/deck/hot_cue_button.h"
#include "view/deck/jump_beat_button.h"
#include "view/deck/prepare.h"
#include "view/window/dj_widget.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using dj::test::ActionRecorder;
using dj::test::sendMouse;
using dj::view::button_view;
using dj::view::DJDeck;

namespace {

// The index in this table is the tab number that set_performance_tab takes, so the order must
// match the panel's pages.
const char *const kPageNames[] = {"hHCPerformanceModes", "hLRPerformanceModes", "hSPerformanceModes",
                                   "hBJPerformanceModes"};

// The grid of a performance page, shown (and so made) as a press on its selector shows it.
QGridLayout *shownPage(DJDeck &panel, const char *page)
{
    // Turns the name into its tab number. A name outside the table would leave the current page in
    // front, and the lookup below relies on the page being found.
    for (int tab = 0; tab < 4; ++tab) {
        if (qstrcmp(kPageNames[tab], page) == 0)
            panel.set_performance_tab(tab);
    }
    return qobject_cast<QGridLayout *>(panel.findChild<QWidget *>(QLatin1String(page))->layout());
}

// The pads of a performance page in their grid order, the selectors left out.
QList<button_view *> padsOf(DJDeck &panel, const char *page)
{
    QGridLayout *grid = shownPage(panel, page);
    QList<button_view *> pads;
    // Row 0 holds the selectors. Rows 1 and 2 give pads 0 to 3 and 4 to 7, so index 5 is row 2,
    // column 1.
    for (int row = 1; row <= 2; ++row)
        for (int column = 0; column < 4; ++column)
            pads << qobject_cast<button_view *>(grid->itemAtPosition(row, column)->widget());
    return pads;
}

// What one click on a button sends first.
dj::test::SentAction clickOf(button_view &button)
{
    // The recorder must exist before the press, since a temporary pad sends once on the press and
    // again on the release. The first entry is therefore the press.
    ActionRecorder recorder(button);
    sendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(recorder.sent.empty()) << button.objectName().toStdString();
    // A button that sent nothing gives an action and channel that no caller expects, so the checks
    // fail without reading the front of an empty list.
    return recorder.sent.empty() ? dj::test::SentAction{dj::UI_NOTHING, -1, {}} : recorder.sent.front();
}

// Like the harness, the panel lives as long as the test, and the harness comes first so that it is
// destroyed last. The connection to the hub is what lets reports sent through the harness reach
// the pads.
struct Panel
{
    explicit Panel(int deck)
        : panel(nullptr, deck)
    {
        panel.resize(518, 282);
        panel.show();
        dj::view::connectSkinViews(&panel, &harness.hub);
    }
    dj::test::SkinHarness harness;
    DJDeck panel;
};

// A button without a label gives an empty text.
QString labelOf(button_view *button)
{
    return button->label() ? button->label()->currentText() : QString();
}

} // namespace

TEST(PerformancePads, EachPageSendsItsActionTable)
{
    Panel built(2);
    DJDeck &panel = built.panel;
    const char *const loopRolls[] = {"1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8"};
    const double rollValues[] = {0.0625, 0.125, 0.25, 0.5, 1, 2, 4, 8};
    // Backward and forward jumps alternate: even indexes go back, odd ones forward, and the
    // distance doubles with each pair.
    const double jumps[] = {-1, 1, -2, 2, -4, 4, -8, 8};
    // Each padsOf call brings another page to the front, but the pads of the earlier pages stay
    // alive, so all four lists can be used together in the loop.
    const QList<button_view *> hotCues = padsOf(panel, "hHCPerformanceModes");
    const QList<button_view *> rolls = padsOf(panel, "hLRPerformanceModes");
    const QList<button_view *> slices = padsOf(panel, "hSPerformanceModes");
    const QList<button_view *> beatJumps = padsOf(panel, "hBJPerformanceModes");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto hotCue = clickOf(*hotCues[i]);
        EXPECT_EQ(hotCue.action, dj::UI_HOT_CUE);
        EXPECT_EQ(hotCue.channel, 2);
        // Cues and slices count from 1, while the pad index counts from 0.
        EXPECT_EQ(hotCue.value.value, i + 1);
        EXPECT_TRUE(hotCue.value.temporary);
        EXPECT_EQ(labelOf(hotCues[i]), QString::number(i + 1));

        const auto roll = clickOf(*rolls[i]);
        EXPECT_EQ(roll.action, dj::UI_LOOP_ROLL);
        EXPECT_EQ(roll.channel, 2);
        EXPECT_DOUBLE_EQ(roll.value.value, rollValues[i]);
        EXPECT_TRUE(roll.value.temporary);
        EXPECT_EQ(labelOf(rolls[i]), QLatin1String(loopRolls[i]));

        const auto slice = clickOf(*slices[i]);
        EXPECT_EQ(slice.action, dj::UI_LOOP_SLICE);
        EXPECT_EQ(slice.value.value, i + 1);
        // Unlike hot cues and loop rolls, a slice is not sent as a temporary action.
        EXPECT_FALSE(slice.value.temporary);

        auto *jumpPad = qobject_cast<dj::view::JumpBeatButton *>(beatJumps[i]);
        ASSERT_NE(jumpPad, nullptr);
        const auto jump = clickOf(*jumpPad);
        EXPECT_EQ(jump.action, dj::UI_SKIP_BEAT);
        EXPECT_EQ(jump.channel, 2);
        // A backward jump is sent as a positive amount with the kind CV_DECREMENT. Pad 2 sends 2
        // that way, which becomes -2 here and matches the table.
        const double sent = jump.value.kind == dj::CV_DECREMENT ? -jump.value.value : jump.value.value;
        EXPECT_DOUBLE_EQ(sent, jumps[i]);
        // The label shows the distance without its sign; the arrow carries the direction.
        EXPECT_EQ(labelOf(jumpPad), QString::number(std::abs(int(jumps[i]))));
        // Forward pads show the right arrow, backward pads the left one.
        EXPECT_EQ(jumpPad->right_arrow()->isVisibleTo(jumpPad), i % 2 == 1);
        EXPECT_EQ(jumpPad->left_arrow()->isVisibleTo(jumpPad), i % 2 == 0);
    }
}

TEST(PerformancePads, EveryPageCarriesTheFourPageSelectors)
{
    Panel built(4);
    const char *const labels[] = {"HOT CUE", "LOOP ROLL", "SLICER", "BEAT JUMP"};
    // Every page has its own four selectors in row 0, so the same checks run on 16 different
    // buttons.
    for (const char *page : kPageNames) {
        QGridLayout *grid = shownPage(built.panel, page);
        for (int i = 0; i < 4; ++i) {
            auto *selector = qobject_cast<button_view *>(grid->itemAtPosition(0, i)->widget());
            ASSERT_NE(selector, nullptr);
            EXPECT_EQ(labelOf(selector), QLatin1String(labels[i]));
            const auto sent = clickOf(*selector);
            EXPECT_EQ(sent.action, dj::UI_SHOW_TRACK_TAB);
            EXPECT_EQ(sent.channel, 4);
            // The value is the tab number, which is also the selector's column.
            EXPECT_EQ(sent.value.value, i);
        }
    }
}

// A pad's own jump arrow is drawn pressed while the pad is held.
TEST(PerformancePads, TheJumpArrowMirrorsThePad)
{
    dj::test::SkinHarness harness;
    QWidget parent;
    dj::view::JumpBeatButton pad(&parent, QStringLiteral("#212121#333333#282828#373737#141414;1;skip_beat;-4;4;#ffffff;"
                                                         "Open Sans,-1,18,5,50,0,0,0,0,0;53;10;0;0;center"),
                                 false);
    pad.resize(82, 49);
    parent.show();
    ActionRecorder recorder(pad);
    sendMouse(pad, QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_FALSE(recorder.sent.empty());
    EXPECT_EQ(recorder.sent.front().action, dj::UI_SKIP_BEAT);
    // The -4 in the definition is split into the amount 4 and the kind CV_DECREMENT.
    EXPECT_EQ(recorder.sent.front().value.value, 4);
    EXPECT_EQ(recorder.sent.front().value.kind, dj::CV_DECREMENT);
    EXPECT_FALSE(pad.right_arrow()->isVisibleTo(&pad));
    sendMouse(pad, QEvent::MouseButtonRelease, Qt::LeftButton);
}

TEST(HotCuePad, TheMenuOffersWhatTheCueCarries)
{
    Panel built(1);
    const QList<button_view *> pads = padsOf(built.panel, "hHCPerformanceModes");
    // Index 3 is cue number 4, and the next two pads are cues 5 and 6.
    auto *pad4 = qobject_cast<dj::view::HotCueButton *>(pads[3]);
    auto *pad5 = qobject_cast<dj::view::HotCueButton *>(pads[4]);
    auto *pad6 = qobject_cast<dj::view::HotCueButton *>(pads[5]);
    // The caller owns the menu that build_menu returns, so this copies the texts and then deletes
    // it. It must not be given null.
    const auto entries = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        delete menu;
        return texts;
    };
    // No cue: no menu.
    EXPECT_EQ(pad4->build_menu(), nullptr);

    // One cue object is sent three times with changed fields: cues 4 and 5 carry a loop, cue 6
    // does not. The armed loop is number 4, so pad 4 offers to remove it, pad 5 to set its own,
    // and pad 6 has no loop entry.
    dj::AudioCue cue;
    cue.number = 4;
    cue.loopLength = 4.0f;
    built.harness.property(dj::AUDIO_CUE, 1, cue);
    cue.number = 5;
    built.harness.property(dj::AUDIO_CUE, 1, cue);
    cue.number = 6;
    cue.loopLength = 0.0f;
    built.harness.property(dj::AUDIO_CUE, 1, cue);
    dj::AUDIOLoop loop;
    loop.armedSavedLoop = 4;
    built.harness.property(dj::AUDIO_ARMED_SAVED_LOOP, 1, loop);

    EXPECT_EQ(entries(pad4->build_menu()), (QStringList{"Remove Saved Loop", "Hotcue Name", "Pad Color"}));
    EXPECT_EQ(entries(pad5->build_menu()), (QStringList{"Set Saved Loop", "Hotcue Name", "Pad Color"}));
    EXPECT_EQ(entries(pad6->build_menu()), (QStringList{"Hotcue Name", "Pad Color"}));
    // The delete button shows only on a pad that has a cue; pad 1, which got none, keeps it
    // hidden.
    EXPECT_TRUE(pad6->delete_button()->isVisibleTo(pad6));
    EXPECT_FALSE(padsOf(built.panel, "hHCPerformanceModes")[0]
                     ->findChild<dj::view::hot_cue_delete *>()
                     ->isVisibleTo(pads[0]));

    // The saved loop entry and a colour send on the pad's own cue number.
    ActionRecorder recorder(*pad5);
    // The earlier menu of this pad was deleted by entries, so a new one is built. Its first entry
    // is the saved loop and its last opens the colours.
    QMenu *menu = pad5->build_menu();
    menu->actions().front()->trigger();
    QMenu *colours = menu->actions().back()->menu();
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->actions().size(), 9);
    // Raises the submenu's signal directly, without opening a menu. The entry at index 3 must
    // arrive as 3 in the action's extra value, next to the cue number 5.
    emit colours->triggered(colours->actions().at(3));
    delete menu;
    ASSERT_EQ(recorder.sent.size(), 2u);
    EXPECT_EQ(recorder.sent[0].action, dj::UI_TOGGLE_SAVED_LOOP);
    EXPECT_EQ(recorder.sent[0].value.value, 5);
    EXPECT_EQ(recorder.sent[1].action, dj::UI_SET_CUE_COLOR);
    EXPECT_EQ(recorder.sent[1].value.value, 5);
    EXPECT_EQ(recorder.sent[1].value.extra.toInt(), 3);
}

TEST(HotCuePad, RenamingSendsTheEditorsText)
{
    Panel built(3);
    auto *pad = qobject_cast<dj::view::HotCueButton *>(padsOf(built.panel, "hHCPerformanceModes")[1]);
    ActionRecorder recorder(*pad);
    // Stands in for a finished edit, without making an editor. Index 1 is the pad of cue 2.
    emit pad->name_zone()->sendEditFinished(QStringLiteral("Drop"));
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].action, dj::UI_SET_CUE_NAME);
    EXPECT_EQ(recorder.sent[0].channel, 3);
    EXPECT_EQ(recorder.sent[0].value.value, 2);
    EXPECT_EQ(recorder.sent[0].value.text, QStringLiteral("Drop"));
    // Renaming only sends the action; the zone keeps its placeholder text and is not overwritten
    // with the typed name.
    EXPECT_EQ(pad->name_zone()->currentText(), QStringLiteral("%namecue2"));
}

// A pad's name shows as text; the editor is made when renaming starts, in the
// pad's transparent look, and goes when the name is entered.
TEST(HotCuePad, TheNameEditorComesWithRenamingInThePadsLook)
{
    Panel built(2);
    built.panel.set_performance_tab(0);
    auto *pad = qobject_cast<dj::view::HotCueButton *>(padsOf(built.panel, "hHCPerformanceModes")[0]);
    dj::view::textzone_view *name = pad->name_zone();
    // The editor must not exist before renaming starts.
    EXPECT_EQ(name->findChild<QLineEdit *>(), nullptr);
    name->set_editing(true);
    QLineEdit *editor = name->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->styleSheet().contains(QLatin1String("background-color: transparent")));
    EXPECT_EQ(editor->maxLength(), 30);
    QTest::keyClick(editor, Qt::Key_Return);
    // The pointer is read again after Return, so the editor may be hidden during the key press but
    // must not be deleted within it.
    EXPECT_FALSE(editor->isVisible());
}

// The preparation strip's pads: the same cue numbers, smaller, in its own grid.
TEST(HotCuePad, DeckOnesStripHasItsOwnEightPads)
{
    Panel built(1);
    built.panel.set_prepare_mode(true);
    // Searching from the strip leaves out any hot cue pads of the performance page, which share
    // the class.
    QList<dj::view::HotCueButton *> strip = built.panel.prepare_view()->findChildren<dj::view::HotCueButton *>();
    ASSERT_EQ(strip.size(), 8);
    for (dj::view::HotCueButton *pad : strip) {
        EXPECT_EQ(pad->height(), 32);
        EXPECT_EQ(pad->label()->currentFont().pixelSize(), 15);
    }
    // findChildren lists siblings in their child order, so the first pad made must be cue 1.
    EXPECT_EQ(strip.front()->cue_number(), 1);
}

// A hot cue preview or a loop roll ends when the pointer leaves the held pad
// or the window loses focus, as when the button is let go.
TEST(PerformancePads, TemporaryPadsAreReleasedWhenThePointerOrTheWindowGoes)
{
    Panel built(1);
    built.panel.set_performance_tab(1);
    // Index 2 is the 1/4 roll. Fetching the hot cue pad next brings its page to the front, but the
    // events go straight to each pad, whichever page shows.
    button_view *roll = padsOf(built.panel, "hLRPerformanceModes")[2];
    button_view *hotCue = padsOf(built.panel, "hHCPerformanceModes")[0];
    const QEvent::Type endings[] = {QEvent::Leave, QEvent::WindowDeactivate};
    for (button_view *pad : {roll, hotCue}) {
        for (QEvent::Type ending : endings) {
            // A new recorder for each ending starts the count at zero, so the two entries are just
            // this press and its release.
            ActionRecorder recorder(*pad);
            // No mouse release follows: the pad stays held, and only the Leave or WindowDeactivate
            // event can end it.
            sendMouse(*pad, QEvent::MouseButtonPress, Qt::LeftButton);
            QEvent event(ending);
            QApplication::sendEvent(pad, &event);
            // The entries are read by index below, so a wrong count has to stop the test.
            ASSERT_EQ(recorder.sent.size(), 2u) << int(ending);
            EXPECT_TRUE(recorder.sent[0].value.pressed);
            EXPECT_FALSE(recorder.sent[1].value.pressed);
            EXPECT_EQ(recorder.sent[1].action, recorder.sent[0].action);
        }
    }
}

namespace {

// What a pad shows of the engine's state.
QString padState(button_view *pad)
{
    QString state = QStringLiteral("lit %1 loop %2 saved %3").arg(pad->selected()).arg(pad->cue_has_loop()).arg(pad->saved_loop());
    if (auto *cue = qobject_cast<dj::view::HotCueButton *>(pad)) {
        state += QStringLiteral(" delete %1 name %2")
                     .arg(cue->delete_button()->isVisibleTo(cue))
                     .arg(cue->name_zone()->drawnText().trimmed());
    }
    return state;
}

// Brings the page up to date before reading it: the tick and the waiting events pass on the
// reports, and grab paints the panel so that the drawn names are current. Row 0 is included, so
// the list covers four selectors and eight pads.
QStringList pageStates(DJDeck &panel, const char *page, dj::test::SkinHarness &harness)
{
    QGridLayout *grid = shownPage(panel, page);
    harness.tick();
    QCoreApplication::processEvents();
    panel.grab();
    QStringList states;
    for (int row = 0; row <= 2; ++row)
        for (int column = 0; column < 4; ++column)
            states << padState(qobject_cast<button_view *>(grid->itemAtPosition(row, column)->widget()));
    return states;
}

} // namespace

// Pads made when their page first shows, after the engine reported, show what
// pads made before the reports show: cues with their names and loops, the
// saved loop, the running loop roll and the selected page; and so does the
// preparation strip made afterwards.
TEST(PerformancePads, PadsMadeLateShowWhatTheEngineReportedBefore)
{
    dj::test::SkinHarness harness;
    // Both panels are deck 1 on the same hub and get the same reports; they differ only in when
    // their pads are made.
    DJDeck early(nullptr, 1);
    DJDeck late(nullptr, 1);
    for (DJDeck *panel : {&early, &late}) {
        // Large enough for the preparation strip: the same size in and out of it.
        panel->resize(1000, 420);
        panel->show();
        dj::view::connectSkinViews(panel, &harness.hub);
    }
    // Visiting every page, then entering and leaving preparation mode, makes all of the early
    // panel's pads before any report.
    for (const char *page : kPageNames)
        shownPage(early, page);
    early.set_prepare_mode(true);
    early.set_prepare_mode(false);
    // If the late panel already had hot cue pads, the comparison would prove nothing.
    ASSERT_EQ(late.findChildren<dj::view::HotCueButton *>().size(), 0);

    harness.property(dj::AUDIO_TRACK_OPENED, 1, QStringLiteral("/music/a.wav"));
    dj::AudioCue cue;
    cue.name = QStringLiteral("Intro");
    // Only cue 3 carries a loop. Cue 5 is reported and then removed, so a late pad must not bring
    // it back.
    for (int number : {1, 3, 5}) {
        cue.number = number;
        cue.loopLength = number == 3 ? 4.0f : 0.0f;
        harness.property(dj::AUDIO_CUE, 1, cue);
    }
    harness.property(dj::AUDIO_CUE_REMOVED, 1, 5);
    cue.number = 2;
    // This cue belongs to deck 2 and must not light pad 2 of the two deck 1 panels.
    harness.property(dj::AUDIO_CUE, 2, cue);
    dj::AUDIOLoop loop;
    loop.armedSavedLoop = 3;
    harness.property(dj::AUDIO_ARMED_SAVED_LOOP, 1, loop);
    // The loop object still carries the armed loop 3 from above. A length of 0.25 beats is the 1/4
    // roll, the pad at index 2.
    loop.beats = 0.25;
    loop.length = 1.0;
    harness.property(dj::AUDIO_LOOP, 1, loop);
    // Reports tab 1, so the second selector should be lit on every page.
    harness.property(dj::AUDIO_TRACK_TAB, 1, 1);

    // The late panel makes the pads of each page here, inside pageStates, after all the reports.
    for (const char *page : kPageNames) {
        SCOPED_TRACE(page);
        EXPECT_EQ(pageStates(late, page, harness), pageStates(early, page, harness));
    }
    // Two panels that are wrong in the same way would still compare equal, so the expected states
    // are also checked one by one.
    const QList<button_view *> hotCues = padsOf(late, "hHCPerformanceModes");
    EXPECT_TRUE(hotCues[0]->selected());
    EXPECT_FALSE(hotCues[1]->selected());
    EXPECT_TRUE(hotCues[2]->cue_has_loop());
    EXPECT_EQ(hotCues[2]->saved_loop(), 3);
    EXPECT_FALSE(hotCues[4]->selected());
    EXPECT_TRUE(padsOf(late, "hLRPerformanceModes")[2]->selected());
    // The slicer page is in front, yet the loop roll selector is lit: selectors follow the tab the
    // engine reported, not the page being shown.
    auto *selector = qobject_cast<button_view *>(shownPage(late, "hSPerformanceModes")->itemAtPosition(0, 1)->widget());
    EXPECT_TRUE(selector->selected());

    // Here the late panel makes its strip for the first time, while the early one only shows the
    // strip it already has.
    late.set_prepare_mode(true);
    early.set_prepare_mode(true);
    const QList<dj::view::HotCueButton *> lateStrip = late.prepare_view()->findChildren<dj::view::HotCueButton *>();
    const QList<dj::view::HotCueButton *> earlyStrip = early.prepare_view()->findChildren<dj::view::HotCueButton *>();
    ASSERT_EQ(lateStrip.size(), 8);
    harness.tick();
    QCoreApplication::processEvents();
    // Painting both panels brings the drawn names up to date before they are compared.
    early.grab();
    late.grab();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(padState(lateStrip[i]), padState(earlyStrip[i])) << i;
    EXPECT_TRUE(lateStrip[0]->selected());
    // Compared in lower case, so the casing in which the name is drawn does not matter.
    EXPECT_EQ(lateStrip[0]->name_zone()->drawnText().trimmed().toLower(), QStringLiteral("intro"));
}

namespace {

// The direct pads and selectors of a page: shown, styled, and where they stay
// once the events waiting after the show are handled.
void expectInPlaceAtOnce(QWidget *page)
{
    // Only direct children count: four selectors and eight pads make 12, and buttons nested deeper
    // are left out.
    const QList<button_view *> pads = page->findChildren<button_view *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(pads.size(), 12);
    QList<QRect> first;
    for (button_view *pad : pads) {
        EXPECT_TRUE(pad->isVisible());
        // Qt sets this attribute once the style has been applied to the widget.
        EXPECT_TRUE(pad->testAttribute(Qt::WA_WState_Polished));
        // The positions are taken before any waiting event runs. A layout still pending would move
        // the pads during processEvents, and the comparison below would show it.
        first << pad->geometry();
    }
    QCoreApplication::processEvents();
    for (int i = 0; i < pads.size(); ++i)
        EXPECT_EQ(pads[i]->geometry(), first[i]) << i;
}

} // namespace

// A page made as it first shows, with the panel or on its own, is styled and
// laid out at once: no frame shows its pads unstyled or out of place.
TEST(PerformancePads, APageMadeAsItShowsIsInPlaceBeforeItsFirstFrame)
{
    dj::test::SkinHarness harness;
    DJDeck panel(nullptr, 1);
    panel.resize(518, 282);
    panel.show();
    {
        SCOPED_TRACE("with the panel");
        // Page 3 is in front from the start, so its pads are made along with the panel.
        expectInPlaceAtOnce(panel.findChild<QWidget *>(QLatin1String(kPageNames[3])));
    }
    for (int tab : {0, 1, 2}) {
        SCOPED_TRACE(tab);
        // No events may be processed between this call and the check, or a late layout would be
        // finished before it could be noticed.
        panel.set_performance_tab(tab);
        expectInPlaceAtOnce(panel.findChild<QWidget *>(QLatin1String(kPageNames[tab])));
    }
}
