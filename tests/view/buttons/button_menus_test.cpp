// The menus and dialogs a press opens before the button sends its action,
// answered from a timer as a user would.
#include "tests/support/temp_home.h"
#include "tests/view/button_test_support.h"
#include "tests/view/skin_harness.h"
#include "view/buttons/button_view.h"

#include <QFileDialog>
#include <QMenu>
#include <QTest>

using dj::test::ButtonTest;
using dj::view::button_view;

namespace {

// What a menu offered: each entry's text and whether it carried a check mark.
struct MenuSeen
{
    // One element per menu entry in menu order, so texts[i] and checked[i] describe the same row.
    QStringList texts;
    QList<bool> checked;
    // Set once a menu was really found, which tells a missing menu apart from one without entries.
    bool shown = false;
};

// Presses the button with mouse and answers the menu it opens: picks the
// entry whose text is pick, or dismisses the menu when pick is empty.
MenuSeen pressAndAnswer(button_view &button, const QString &pick, Qt::MouseButton mouse = Qt::LeftButton)
{
    MenuSeen seen;
    // The answer must be armed before the click below. It runs from the event loop that spins
    // while the press has its menu open, and seen is returned as soon as the click comes back.
    // With the button as context object, the callback is dropped if the button dies first.
    QTimer::singleShot(0, &button, [&seen, pick] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // With no menu on screen, seen keeps its empty lists and shown stays false, so a caller's
        // comparison fails.
        if (!menu)
            return;
        seen.shown = true;
        // The loop goes on past the match, so the record covers the whole menu and not just the
        // entries up to pick.
        for (QAction *entry : menu->actions()) {
            seen.texts << entry->text();
            seen.checked << entry->isChecked();
            if (entry->text() == pick)
                menu->setActiveAction(entry);
        }
        // Making an entry active only highlights it. The Return key is what triggers it and closes
        // the menu, while closing without a key press chooses nothing.
        if (pick.isEmpty())
            menu->close();
        else
            QTest::keyClick(menu, Qt::Key_Return);
    });
    dj::test::click(button, mouse);
    return seen;
}

// Builds the check marks a menu of count entries should show, with true at the given zero-based
// rows. For example, checkedAt(7, {2}) gives seven values with true at the third alone.
QList<bool> checkedAt(int count, std::initializer_list<int> rows)
{
    QList<bool> marks;
    for (int i = 0; i < count; ++i)
        marks << (std::find(rows.begin(), rows.end(), i) != rows.end());
    return marks;
}

using Wired = dj::test::WiredButton;

// The one action a menu choice sent, or none when expected is false.
void expectSent(const dj::test::ActionRecorder &recorder, bool expected, dj::UIActionEnum action, int channel,
                double number)
{
    // A failed ASSERT leaves this helper but not the test that called it. A caller that reads
    // sent[0] afterwards has to check the size again itself.
    ASSERT_EQ(recorder.sent.size(), expected ? 1u : 0u);
    if (!expected)
        return;
    EXPECT_EQ(recorder.sent[0].action, action);
    EXPECT_EQ(recorder.sent[0].channel, channel);
    EXPECT_EQ(recorder.sent[0].value.value, number);
}

} // namespace

// The menu is checked at the length held by the button's own value, and closing it without a
// choice still sends that value.
TEST_F(ButtonTest, LoopLengthMenuChecksTheCurrentLengthAndSendsEvenWhenDismissed)
{
    const QStringList lengths = {QStringLiteral("1/32"), QStringLiteral("1/16"), QStringLiteral("1/8"),
                                 QStringLiteral("1/4"),  QStringLiteral("1/2"),  QStringLiteral("1"),
                                 QStringLiteral("2"),    QStringLiteral("4"),    QStringLiteral("8"),
                                 QStringLiteral("16"),   QStringLiteral("32"),   QStringLiteral("64")};
    struct Case
    {
        QString pick;
        double sent; // in 1/32 beats
    };
    // Values count 1/32 beats: "1/4" is 32 / 4 = 8, "64" is 64 * 32 = 2048, and a dismissed menu
    // sends the 32 from the definition, which is one beat.
    const Case cases[] = {{QStringLiteral("1/4"), 8}, {QStringLiteral("64"), 2048}, {QString(), 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pick.toStdString());
        Wired w(QStringLiteral("#000000;1;loop_select;32;;;;;;;;"));
        const MenuSeen seen = pressAndAnswer(*w.button, c.pick);
        EXPECT_EQ(seen.texts, lengths);
        // Row 5 is "1", the one-beat entry that matches the value 32.
        EXPECT_EQ(seen.checked, checkedAt(12, {5}));
        expectSent(w.recorder, true, dj::UI_LOOP_SELECT, 1, c.sent);
        ASSERT_FALSE(w.recorder.sent.empty());
        EXPECT_EQ(w.recorder.sent[0].value.kind, dj::CV_SET);
    }
}

// Here a dismissed menu sends nothing, unlike the loop length menu. The number sent is the
// fraction itself, 0.125 for "1/ 8", and 0 stands for "disabled".
TEST_F(ButtonTest, SnapMenuChecksTheReportedSizeAndSendsTheChoiceGlobally)
{
    const QStringList sizes = {QStringLiteral("1"),    QStringLiteral("1/ 2"),  QStringLiteral("1/ 4"),
                               QStringLiteral("1/ 8"), QStringLiteral("1/ 16"), QStringLiteral("1/ 32"),
                               QStringLiteral("disabled")};
    struct Case
    {
        double reported;
        int checkedRow;
        QString pick;
        bool sends;
        double sent;
    };
    const Case cases[] = {
        {0.0, 6, QStringLiteral("1/ 8"), true, 0.125},
        {0.25, 2, QStringLiteral("disabled"), true, 0},
        {0.25, 2, QString(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pick.toStdString());
        Wired w(QStringLiteral("#000000;1;snap_size;0;;;;;;;;"));
        // The report comes on channel 2 while the button is defined with channel 1, and the menu
        // follows it all the same. A reported 0.25 checks row 2, "1/ 4", and 0 checks row 6,
        // "disabled".
        w.report(dj::AUDIO_SNAP, 2, c.reported);
        const MenuSeen seen = pressAndAnswer(*w.button, c.pick);
        EXPECT_EQ(seen.texts, sizes);
        EXPECT_EQ(seen.checked, checkedAt(7, {c.checkedRow}));
        // The choice goes out on channel 0 and not on the button's own channel 1.
        expectSent(w.recorder, c.sends, dj::UI_SNAP_SIZE, 0, c.sent);
    }
}

TEST_F(ButtonTest, RightClickLoopModeMenuFollowsTheDeckAndSendsTheChoice)
{
    struct Case
    {
        bool autoLoop; // as reported; a button starts in automatic mode
        QString pick;
        bool sends;
        double sent;
    };
    const Case cases[] = {
        {true, QStringLiteral("MANUAL LOOP"), true, 0},
        {false, QStringLiteral("AUTO LOOP"), true, 1},
        {false, QString(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pick.toStdString());
        // The deck panel gives its loop buttons this right-press action.
        Wired w(QStringLiteral("deck/loop_on_off;1;loop;0;;;;;;;;"));
        // This is a copy of the button's record. Changing just the action keeps its other fields,
        // and nothing takes effect until the record is set again on the next lines.
        dj::view::ButtonAction menu = w.button->button_action(button_view::RightPressAction);
        menu.action = dj::UI_AUTOLOOP;
        w.button->set_button_action(button_view::RightPressAction, menu);
        // Deck 2 is told the opposite mode, so the two decks differ and the check mark has to
        // agree with deck 1, the button's own.
        w.report(dj::AUDIO_AUTO_LOOP, 2, !c.autoLoop);
        w.report(dj::AUDIO_AUTO_LOOP, 1, c.autoLoop);
        const MenuSeen seen = pressAndAnswer(*w.button, c.pick, Qt::RightButton);
        EXPECT_EQ(seen.texts, (QStringList{QStringLiteral("AUTO LOOP"), QStringLiteral("MANUAL LOOP")}));
        EXPECT_EQ(seen.checked, (QList<bool>{c.autoLoop, !c.autoLoop}));
        expectSent(w.recorder, c.sends, dj::UI_AUTOLOOP, 1, c.sent);
    }
}

// The same button first has no slots to offer, then two. The count of sent actions runs on through
// the whole test.
TEST_F(ButtonTest, SamplerSlotMenuListsTheSlotsAndSendsOnlyAChoice)
{
    Wired w(QStringLiteral("#000000;2001;sample_select;0;;;;;;;;"));
    // Without a sampler report there is nothing to choose: the press sends at once.
    dj::test::click(*w.button);
    ASSERT_EQ(w.recorder.sent.size(), 1u);

    dj::AUDIODeckSamplersInfo info;
    for (int slot = 1; slot <= 2; ++slot) {
        dj::SamplerSlotInfo entry;
        entry.slot = slot;
        entry.cellNames = QStringList{QStringLiteral("kick%1").arg(slot)};
        // The playing slot is the one the menu checks, so the marks below are false for slot 1 and
        // true for slot 2.
        entry.playing = slot == 2;
        info.samplerSlots.append(entry);
    }
    w.report(dj::AUDIO_DECK_SAMPLERS, 2, QVariant::fromValue(info));
    MenuSeen seen = pressAndAnswer(*w.button, QStringLiteral("2: kick2"));
    EXPECT_EQ(seen.texts, (QStringList{QStringLiteral("1: kick1"), QStringLiteral("2: kick2")}));
    EXPECT_EQ(seen.checked, (QList<bool>{false, true}));
    // One action came from the press before the report and one from this choice, whose value is
    // the slot number, 2.
    ASSERT_EQ(w.recorder.sent.size(), 2u);
    EXPECT_EQ(w.recorder.sent[1].value.kind, dj::CV_SET);
    EXPECT_EQ(w.recorder.sent[1].value.value, 2);
    // Dismissing leaves the count at two. The shown flag proves that a menu did open, so the
    // silence is not that of a press without a menu.
    seen = pressAndAnswer(*w.button, QString());
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(w.recorder.sent.size(), 2u);
}

TEST_F(ButtonTest, SampleFileDialogSendsTheChosenFileAndNothingWhenCancelled)
{
    dj::test::TempHome home;
    const QString sample = home.path(QStringLiteral("kick.wav"));
    // The file needs no content. It has to exist so that the dialog can select and accept it.
    QFile file(sample);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Wired w(QStringLiteral("#000000;1001;sample_load;1;;;;;;;;"));
    // Cancelling comes first and both rounds share one recorder, so the single action expected
    // after the loop must come from the accepted round.
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        QString caption;
        // Runs while the dialog is modal. If no file dialog is found, caption stays empty and the
        // comparison after the click fails.
        QTimer::singleShot(0, w.button, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            caption = dialog->windowTitle();
            if (!accept) {
                dialog->reject();
                return;
            }
            dialog->selectFile(sample);
            // QFileDialog declares accept() protected, while QDialog has it as a public virtual
            // slot. Going through the base class gives access and still runs the file dialog's own
            // version.
            static_cast<QDialog *>(dialog)->accept();
        });
        dj::test::click(*w.button);
        EXPECT_EQ(caption, QStringLiteral("Load sample"));
    }
    ASSERT_EQ(w.recorder.sent.size(), 1u);
    EXPECT_EQ(w.recorder.sent[0].action, dj::UI_SAMPLE_LOAD);
    // The path travels in the extra part of the value, not in its number.
    EXPECT_EQ(w.recorder.sent[0].value.extra.toString(), sample);
}

TEST_F(ButtonTest, AButtonDeletedWhileItsMenuIsOpenSendsNothing)
{
    Wired w(QStringLiteral("#000000;1;loop_select;32;;;;;;;;"));
    // This runs inside the menu's event loop, so the button disappears while its own press is
    // still being handled.
    QTimer::singleShot(0, [&w] { delete w.button; });
    // Only a press is delivered, because the button no longer exists afterwards to receive a
    // release.
    dj::test::sendMouse(*w.button, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(w.recorder.sent.empty());
}
