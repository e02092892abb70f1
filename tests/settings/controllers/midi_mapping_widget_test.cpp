// The in-window learn editor: what it guesses from a controller's bytes, the
// screen control's action taken into the row, the action panel's channel
// rules, the output lines and the table's painted texts, the row buttons.

#include "common/app_settings.h"
#include "common/meta_types.h"
#include "midi/mapping_actions.h"
#include "midi/midi_controller.h"
#include "settings/controllers/midi_mapping_output.h"
#include "settings/controllers/midi_mapping_widget.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace dj {
namespace {

// The default name is that of the mapping's device in the fixture; any other name stands for a
// foreign controller.
console_id controller(const QString &name = QStringLiteral("Ctl"))
{
    console_id id;
    id.names = QStringList{name};
    return id;
}

// Packs the status into the lowest byte, then data1 and data2: 0xB0, 0x10, 0x40 becomes 0x4010B0.
qint32 shortMessage(int status, int data1, int data2)
{
    return qint32(status | (data1 << 8) | (data2 << 16));
}

// The editor works on the fixture's mapping through a pointer, so the tests act on signals and
// child widgets and then read the result straight from the mapping.
class LearnEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        common::registerCommonMetaTypes();
        midi::registerMappingMetaTypes();
        // The catalogue of actions is global to the process. It is loaded by whichever test runs
        // first, so each test also works when run alone.
        if (mappingActions.isEmpty())
            midi::loadMappingActions();
        mapping.device = controller();
        editor.setMappingData(&mapping);
    }

    // Plays a controller's message through the signal of the shared settings object. Every editor
    // alive and connected to it hears the message, not just the one a test is looking at.
    void learn(int status, int data1, int data2, qint32 timeStamp, const console_id &from = controller())
    {
        emit app_settings::instance().midi_control_learned(from, shortMessage(status, data1, data2), timeStamp);
    }

    template<class T>
    T *child(const char *name)
    {
        // Finds a widget by its object name at any depth. An unknown name or a wrong type gives
        // null, which the callers dereference unchecked.
        return editor.findChild<T *>(QString::fromLatin1(name));
    }

    // The row must exist and have an input. The reference points into the mapping's list, so fetch
    // it again after anything that may change the rows.
    const midi::ControlInput &input(int row) const { return mapping.mappings.at(row).control.inputs.first(); }

    // A row bound to action on a control of the given kind.
    void addRow(int action, int channel, bool knob)
    {
        // The data byte grows with the number of rows, so each call makes a new control. The value
        // picks the guess: 0x20 gives a fader, 0x7F a button. A fresh stamp keeps the message from
        // being paired with the one before as a fourteen-bit control.
        learn(0xB0, 0x20 + mapping.mappings.size(), knob ? 0x20 : 0x7F, ++stamp);
        midi::ControlMapping &row = mapping.mappings.last();
        row.action = action;
        row.channel = channel;
        // The learned row is already selected, and the action and channel were written behind the
        // editor's back. Clearing the selection first makes selectRow() a real change, on which
        // the panel can read the row again.
        editor.table()->clearSelection();
        editor.table()->selectRow(mapping.mappings.size() - 1);
    }

    // Declared before the editor so that it is destroyed after it, since the editor holds its
    // address.
    MappingData mapping;
    midi_mapping_widget editor;
    qint32 stamp = 100;
};

TEST_F(LearnEditor, AFirstMessageBecomesARowGuessedFromItsValue)
{
    // Encoder and fader share CT_INTERVAL and differ in the incremental flag. A first value of
    // 0x40 or 0x01 is taken for an encoder, 0x7F or 0x00 for a button, and 0x20 for a fader.
    const struct
    {
        int data1, value;
        int type;
        bool incremental;
        const char *shownType;
    } cases[] = {
        {0x10, 0x40, midi::CT_INTERVAL, true, "Encoder"},
        {0x11, 0x7F, midi::CT_TOGGLE, false, "Button"},
        {0x11, 0x00, midi::CT_TOGGLE, false, "Button"},
        {0x12, 0x20, midi::CT_INTERVAL, false, "Fader"},
        {0x13, 0x01, midi::CT_INTERVAL, true, "Encoder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // A new mapping and editor for each case keep its message a first one; control 0x11 occurs
        // twice and would otherwise find its row already there.
        MappingData fresh;
        fresh.device = controller();
        midi_mapping_widget learning;
        learning.setMappingData(&fresh);
        emit app_settings::instance().midi_control_learned(controller(), shortMessage(0xB0, c.data1, c.value), 7);
        ASSERT_EQ(fresh.mappings.size(), 1);
        const midi::MidiControl &control = fresh.mappings.first().control;
        // The name is made of the three bytes of the first message, such as "b0 10 40", so it
        // includes the value the control had when it was learned.
        EXPECT_EQ(control.name, QStringLiteral("b0 %1 %2").arg(c.data1, 2, 16, QLatin1Char('0'))
                                    .arg(c.value, 2, 16, QLatin1Char('0')));
        EXPECT_EQ(control.inputs.first().type, c.type);
        EXPECT_EQ(control.inputs.first().incremental, c.incremental);
        EXPECT_EQ(control.inputs.first().min, 0);
        EXPECT_EQ(control.inputs.first().max, 127);
        EXPECT_TRUE(fresh.controls.contains(control.name));
        EXPECT_EQ(learning.findChild<QComboBox *>(QStringLiteral("_controlTypeComboBox"))->currentText(),
                  QString::fromLatin1(c.shownType));
        EXPECT_EQ(learning.selectedRow(), 0);
    }
}

TEST_F(LearnEditor, AnEncoderTurnsTheWayItsFirstValueTells)
{
    learn(0xB0, 0x10, 0x40, 1);
    // A first value of 0x40 sets the downward range from 0x7F to 0x40 and the upward one from 0x01
    // to 0x3F. The type list shows the same two ranges as text.
    const midi::ControlInput &encoder = input(0);
    EXPECT_EQ(encoder.downFirst, 0x7F);
    EXPECT_EQ(encoder.downLast, 0x40);
    EXPECT_EQ(encoder.upFirst, 0x01);
    EXPECT_EQ(encoder.upLast, 0x3F);
    EXPECT_EQ(encoder.stepsPerTurn, 128);
    EXPECT_EQ(child<QComboBox>("_commandTypeComboBox")->currentText(), QStringLiteral("7fh->40h 01h->3Fh"));
    // The same control moved again only refines its row.
    learn(0xB0, 0x10, 0x3F, 2);
    EXPECT_EQ(mapping.mappings.size(), 1);
    // An encoder that sends 0 is a fader after all.
    learn(0xB0, 0x10, 0x00, 3);
    EXPECT_FALSE(input(0).incremental);
    EXPECT_EQ(input(0).type, midi::CT_INTERVAL);
    EXPECT_EQ(child<QComboBox>("_controlTypeComboBox")->currentText(), QStringLiteral("Fader"));
}

TEST_F(LearnEditor, ALaterValueTurnsAButtonIntoAFaderAndSelectsItsRow)
{
    learn(0xB0, 0x11, 0x7F, 1);
    learn(0xB0, 0x12, 0x20, 2);
    ASSERT_EQ(editor.selectedRow(), 1);
    // 0x00 fits a button as well as 0x7F does, so the type stays and the row is merely selected.
    // The 0x20 that follows is neither end of the range and makes the control a fader.
    learn(0xB0, 0x11, 0x00, 3);
    EXPECT_EQ(editor.selectedRow(), 0);
    EXPECT_EQ(input(0).type, midi::CT_TOGGLE);
    learn(0xB0, 0x11, 0x20, 4);
    EXPECT_EQ(mapping.mappings.size(), 2);
    EXPECT_EQ(input(0).type, midi::CT_INTERVAL);
    // The mapping keeps each control twice, in its row and by name in controls. A change of type
    // must reach both.
    EXPECT_EQ(mapping.controls.value(mapping.mappings.first().control.name).inputs.first().type, midi::CT_INTERVAL);
}

TEST_F(LearnEditor, TwoMessagesOfOneMomentAreOneFourteenBitControl)
{
    // Controller 0x27 is 0x07 plus 32, the number MIDI reserves for the low seven bits of 0x07.
    // With the same timestamp, the second message joins the first row as its lsbInputs entry.
    learn(0xB0, 0x07, 0x40, 50);
    learn(0xB0, 0x27, 0x12, 50);
    ASSERT_EQ(mapping.mappings.size(), 1);
    const midi::MidiControl &control = mapping.mappings.first().control;
    EXPECT_EQ(control.inputs.size(), 1);
    ASSERT_EQ(control.lsbInputs.size(), 1);
    EXPECT_EQ(mapping.controls.value(control.name).lsbInputs.size(), 1);
    editor.table()->clearSelection();
    learn(0xB0, 0x27, 0x30, 51);
    EXPECT_EQ(mapping.mappings.size(), 1);
    // The low half arriving alone, at another moment, is recognised as part of the known control:
    // it adds no row and does not select the existing one either.
    EXPECT_EQ(editor.selectedRow(), -1);
}

TEST_F(LearnEditor, AnotherControllersMessagesChangeNothing)
{
    learn(0xB0, 0x10, 0x40, 1, controller(QStringLiteral("Other")));
    EXPECT_TRUE(mapping.mappings.isEmpty());
    EXPECT_EQ(editor.table()->rowCount(), 0);
}

TEST_F(LearnEditor, EncoderLearningCountsOneTurnOfTheWheel)
{
    const struct
    {
        int value;
        // 0x01 is a step up and 0x7F a step down. Both directions are counted, so 24 messages give
        // 24 steps either way.
        int expected;
    } cases[] = {{0x01, 24}, {0x7F, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        learn(0xB0, 0x10, 0x40, ++stamp);
        editor.table()->selectRow(0);
        // The click below does not return until the modal dialog is closed. The timer is set
        // beforehand so that its messages are played from the dialog's own event loop, and the
        // closing call at the end lets the click return.
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 24; ++i)
                learn(0xB0, 0x10, c.value, ++stamp);
            learn(0xB0, 0x11, 0x01, ++stamp); // another control
            learn(0xB0, 0x10, 0x00, ++stamp); // outside both ranges
            QApplication::activeModalWidget()->close();
        });
        child<QPushButton>("_learnPushButton")->click();
        EXPECT_EQ(input(0).stepsPerTurn, c.expected);
        EXPECT_EQ(mapping.controls.value(mapping.mappings.first().control.name).inputs.first().stepsPerTurn,
                  c.expected);
        // The message from control 0x11 was neither counted nor turned into a row of its own.
        EXPECT_EQ(mapping.mappings.size(), 1);
    }
}

TEST_F(LearnEditor, AScreenControlGivesTheSelectedRowItsAction)
{
    // Learning selects the new row, which is what makes it the target of the screen control. A
    // button is used because the catalogue accepts play for it.
    learn(0xB0, 0x11, 0x7F, 1);
    control_value pressed;
    pressed.kind = CV_SET;
    pressed.value = 1;
    emit app_settings::instance().control_learned(UI_PLAY, 2, pressed);
    const midi::ControlMapping &row = mapping.mappings.first();
    EXPECT_EQ(row.action, UI_PLAY);
    EXPECT_EQ(row.channel, 2);
    EXPECT_EQ(child<QComboBox>("_deckComboBox")->currentText(), QStringLiteral("2"));
}

TEST_F(LearnEditor, AScreenActionTheCatalogueDoesNotOfferForTheControlIsRefused)
{
    // Must exist before the signals are emitted, as it answers the message boxes they raise.
    test::MessageBoxAnswerer answerer;
    // No row exists yet, so the first refusal asks for a selection. The second comes from the
    // catalogue, with an encoder selected.
    emit app_settings::instance().control_learned(UI_PLAY, 1, control_value());
    learn(0xB0, 0x10, 0x40, 1);
    emit app_settings::instance().control_learned(UI_PLAY, 1, control_value());
    ASSERT_TRUE(test::waitFor([&] { return answerer.seen().size() == 2; }));
    EXPECT_EQ(answerer.seen().at(0).title, QStringLiteral("Mapping error"));
    EXPECT_EQ(answerer.seen().at(0).text, QStringLiteral("Please select an action to assign to it"));
    EXPECT_EQ(answerer.seen().at(1).text, QStringLiteral("Action \"play\" can not be mapped on \"encoder\" controls."));
    EXPECT_EQ(mapping.mappings.first().action, UI_NOTHING);
}

TEST_F(LearnEditor, SamplerActionsComposeTheirChannelFromDeckAndCell)
{
    addRow(UI_PLAY, 2, false);
    auto *category = child<QComboBox>("_categoryComboBox");
    category->setCurrentIndex(ACTION_CATEGORY_SAMPLER);
    // A sampler channel is the deck times 1000 plus the cell, so 1001 is cell 1 of deck 1.
    // Changing the category starts from deck 1 again: the row's deck 2 is not carried over, and
    // going back to transport gives plain 1.
    EXPECT_EQ(mapping.mappings.first().channel, 1001);
    category->setCurrentIndex(ACTION_CATEGORY_TRANSPORT);
    EXPECT_EQ(mapping.mappings.first().channel, 1);

    mapping.mappings.first().channel = 2;
    category->setCurrentIndex(ACTION_CATEGORY_SAMPLER);
    // Changing the category has just reset the channel, so deck 2 is written once more before the
    // action is chosen.
    mapping.mappings.first().channel = 2;
    auto *actions = child<QListWidget>("_actionListWidget");
    const QList<QListWidgetItem *> found = actions->findItems(QStringLiteral("Sample loop (Sample)"), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    actions->setCurrentItem(found.first());
    EXPECT_EQ(mapping.mappings.first().action, UI_SAMPLE_LOOP);
    // Deck 2 is kept and the cell part is 0 because none has been chosen, which the parameter list
    // shows as index -1.
    EXPECT_EQ(mapping.mappings.first().channel, 2000);
    auto *parameter = child<QComboBox>("_parameter1ComboBox");
    EXPECT_EQ(parameter->currentIndex(), -1);
    parameter->setCurrentIndex(2);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the test
    // emits it itself. Index 2 is cell 3, hence 2003.
    emit parameter->activated(2);
    EXPECT_EQ(mapping.mappings.first().channel, 2003);
    child<QComboBox>("_deckComboBox")->setCurrentIndex(5);
    // Changing the deck replaces the thousands and leaves the cell: 2003 becomes 4003.
    EXPECT_EQ(mapping.mappings.first().channel, 4003);
}

TEST_F(LearnEditor, TheTypeChosenByHandResetsTheInput)
{
    learn(0xB0, 0x12, 0x20, 1);
    auto *type = child<QComboBox>("_controlTypeComboBox");
    type->setCurrentIndex(2);
    EXPECT_TRUE(input(0).incremental);
    // The encoder set by hand counts the other way round from the one learned with 0x40: down
    // starts at 0x01 and up at 0x7F.
    EXPECT_EQ(input(0).downFirst, 0x01);
    EXPECT_EQ(input(0).upFirst, 0x7F);
    type->setCurrentIndex(0);
    EXPECT_EQ(input(0).type, midi::CT_TOGGLE);
    EXPECT_FALSE(input(0).incremental);
    EXPECT_EQ(input(0).max, 127);
}

TEST_F(LearnEditor, OutputLinesAreTakenIntoTheRowWhenTheSelectionMoves)
{
    learn(0xB0, 0x11, 0x7F, 1);
    learn(0xB0, 0x12, 0x7F, 2);
    editor.table()->setCurrentCell(0, 1);
    child<QPushButton>("_outputCreatePushButton")->click();
    auto *line = editor.findChild<midi_maping_output_widget *>();
    ASSERT_NE(line, nullptr);
    // The index of the type is the high half of the status byte, so 11 gives b0.
    line->typeList()->setCurrentIndex(11);
    line->invertBox()->setChecked(true);
    // Leaving the row is what commits its output lines; until then they exist as widgets.
    // Inverting swaps the limits, so max becomes 0.
    editor.table()->setCurrentCell(1, 1);
    const midi::MidiControl &control = mapping.mappings.first().control;
    ASSERT_EQ(control.outputs.size(), 1);
    EXPECT_EQ(control.outputs.first().midi.text(), QStringLiteral("b0 00 {value}"));
    EXPECT_EQ(control.outputs.first().max, 0);
    EXPECT_EQ(mapping.controls.value(control.name).outputs, control.outputs);
    // Back on the first row its line shows again and "X" removes it at the next commit.
    editor.table()->setCurrentCell(0, 1);
    // Looked up anew, because the lines are shown afresh when the row is selected again and the
    // earlier pointer may no longer be valid.
    line = editor.findChild<midi_maping_output_widget *>();
    ASSERT_NE(line, nullptr);
    line->findChild<QPushButton *>(QStringLiteral("_deleteMessagePushButton"))->click();
    editor.table()->setCurrentCell(1, 1);
    EXPECT_TRUE(mapping.mappings.first().control.outputs.isEmpty());
}

TEST_F(LearnEditor, UndoBringsBackTheRowOfTheSnapshotAtItsPosition)
{
    for (int n = 0; n < 3; ++n)
        learn(0xB0, 0x30 + n, 0x7F, n + 1);
    mapping.mappings[0].action = UI_PLAY;
    // A separate copy, so that the second editor's removals do not touch the fixture's mapping.
    MappingData three = mapping;
    midi_mapping_widget undoing;
    undoing.resize(700, 400);
    undoing.setMappingData(&three);
    // isVisible() is false for children of a window that is not shown, so the button checks need a
    // real, shown editor.
    undoing.show();
    QList<QPushButton *> buttons = undoing.table()->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 2);
    QPushButton *remove = buttons.at(0)->text() == QStringLiteral("X") ? buttons.at(0) : buttons.at(1);
    QPushButton *undo = remove == buttons.at(0) ? buttons.at(1) : buttons.at(0);
    // Stands in for the mouse entering row 0, which brings the row buttons there. Undo stays
    // hidden while nothing has been changed.
    emit undoing.table()->cellEntered(0, 1);
    EXPECT_TRUE(remove->isVisible());
    EXPECT_FALSE(undo->isVisible());
    remove->click();
    ASSERT_EQ(three.mappings.size(), 2);
    EXPECT_EQ(undoing.table()->rowCount(), 2);
    emit undoing.table()->cellEntered(0, 1);
    ASSERT_TRUE(undo->isVisible());
    undo->click();
    // Undo puts the snapshot's row 0 in place of the row now at that position; it does not insert
    // it. The play row is back at the top and the count stays at 2.
    EXPECT_EQ(three.mappings.first().action, UI_PLAY);
    EXPECT_EQ(three.mappings.size(), 2);
}

TEST_F(LearnEditor, OkTakesTheOutputsAndCancelKeepsTheEdits)
{
    QSignalSpy finished(&editor, &midi_mapping_widget::mappingFinished);
    learn(0xB0, 0x11, 0x7F, 1);
    child<QPushButton>("_outputCreatePushButton")->click();
    // Cancel reports false and leaves the output line uncommitted, but the line itself survives,
    // so the Ok that follows can still take it. The learned row stays in both cases.
    child<QPushButton>("_cancelPushButton")->click();
    EXPECT_TRUE(mapping.mappings.first().control.outputs.isEmpty());
    child<QPushButton>("_okPushButton")->click();
    EXPECT_EQ(mapping.mappings.first().control.outputs.size(), 1);
    ASSERT_EQ(finished.size(), 2);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(finished.at(1).at(0).toBool());
    EXPECT_EQ(mapping.mappings.size(), 1);
}

TEST_F(LearnEditor, OutputOnlyRowsAndTheAdvancedPanel)
{
    auto *toggle = child<QPushButton>("_toggleSimpleAdvancedPushButton");
    EXPECT_EQ(toggle->text(), QStringLiteral("Advanced"));
    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Simple"));
    // The fixture's editor is not shown, so isVisible() would be false throughout. isHidden()
    // tells whether the widget itself was hidden.
    EXPECT_FALSE(child<QPushButton>("_createOutputPushButton")->isHidden());
    child<QPushButton>("_createOutputPushButton")->click();
    ASSERT_EQ(mapping.mappings.size(), 1);
    EXPECT_EQ(controlKind(mapping.mappings.first().control), MAPPING_OUTPUT);
    toggle->click();
    EXPECT_TRUE(child<QWidget>("_advancedGroupBox")->isHidden());
}

TEST_F(LearnEditor, AnUnpluggedControllerEndsTheLearnUnfinished)
{
    QSignalSpy finished(&editor, &midi_mapping_widget::mappingFinished);
    // No port of the mapping's controller is detected any more.
    emit midi::MidiController::instance()->midi_device_changed();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().at(0).toBool());
    // The shared controller object would otherwise outlive this test.
    midi::MidiController::deleteInstance();
}

TEST(LearnOutputLine, RebuildsItsMessageFromTheLists)
{
    midi::ControlOutput output;
    output.midi.parse(QStringLiteral("b0 10 {value}"));
    midi_maping_output_widget line(output);
    EXPECT_EQ(line.channelList()->currentText(), QStringLiteral("Channel 1"));
    EXPECT_EQ(line.typeList()->currentText(), QStringLiteral("Control"));
    // The value list is decimal, so the byte 10 of the message reads 16. The channel names are
    // hexadecimal and start at 1, which makes index 9 "Channel a" and index 15 "Channel 10".
    EXPECT_EQ(line.valueList()->currentText(), QStringLiteral("16"));
    EXPECT_FALSE(line.invertBox()->isChecked());
    EXPECT_EQ(line.currentOutput().midi.text(), QStringLiteral("b0 10 {value}"));
    EXPECT_EQ(line.channelList()->itemText(9), QStringLiteral("Channel a"));
    EXPECT_EQ(line.channelList()->itemText(15), QStringLiteral("Channel 10"));

    line.typeList()->setCurrentIndex(9);
    line.channelList()->setCurrentIndex(1);
    // Type 9 and channel index 1 make the status byte 91.
    EXPECT_EQ(line.currentOutput().midi.text(), QStringLiteral("91 10 {value}"));
    line.valueList()->setCurrentIndex(5);
    // Choosing a value writes it as the second byte, and a fixed 00 takes the place of the
    // placeholder.
    EXPECT_EQ(line.currentOutput().midi.text(), QStringLiteral("91 05 00"));

    line.invertBox()->setChecked(true);
    EXPECT_EQ(line.currentOutput().min, 127);
    EXPECT_EQ(line.currentOutput().max, 0);
    line.invertBox()->setChecked(false);
    EXPECT_EQ(line.currentOutput().max, 127);
}

TEST(LearnOutputLine, AChannelPlaceholderOpensOnItsStatusChannel)
{
    midi::ControlOutput output;
    output.midi.parse(QStringLiteral("9{channel}3C{value}"));
    midi_maping_output_widget line(output);
    EXPECT_EQ(line.channelList()->currentIndex(), 0);
    // The line has no entry for a placeholder channel: it opens on the first one, and the rebuilt
    // message carries that fixed channel, 90.
    EXPECT_EQ(line.currentOutput().midi.text(), QStringLiteral("90 3c {value}"));
}

TEST(LearnTableTexts, ColumnsReadFromTheBinding)
{
    if (mappingActions.isEmpty())
        midi::loadMappingActions();
    MappingData mapping;
    // A row without any input, to show what the columns fall back on; channel -1 reads as
    // "active".
    midi::ControlMapping bare;
    bare.action = UI_PLAY;
    bare.channel = -1;
    mapping.mappings.append(bare);
    midi::ControlMapping button;
    midi::ControlInput note;
    // Here the status is the highest byte, the reverse of what shortMessage() packs: 90 is the
    // status, 3C the note, 7F the value.
    note.midi.fromReceived(0x903C7F);
    button.control.inputs.append(note);
    button.action = UI_PLAY;
    button.value = control_value::fromString(QStringLiteral("0"));
    button.channel = 4001;
    mapping.mappings.append(button);
    const MIDIMappingItemDelegate delegate(&mapping);
    EXPECT_EQ(delegate.cellText(0, 1), QStringLiteral("Chan 1 0 0"));
    EXPECT_EQ(delegate.cellText(0, 3), QStringLiteral("active"));
    EXPECT_EQ(delegate.cellText(0, 4), QStringLiteral("play"));
    EXPECT_EQ(delegate.cellText(1, 1), QStringLiteral("Chan 1 Note 3c"));
    EXPECT_EQ(delegate.cellText(1, 2), QStringLiteral("Turntable"));
    // 4001 is split the way the sampler composes it: deck 4, sample 1.
    EXPECT_EQ(delegate.cellText(1, 3), QStringLiteral("4 (sample 1)"));
    EXPECT_EQ(delegate.cellText(1, 4), QStringLiteral("Play"));
    for (const auto &[channel, text] : {std::pair{0, "default"}, std::pair{3, "3"}, std::pair{2003, "2 (sample 3)"}}) {
        // The delegate reads the mapping through its pointer at each call, so a changed channel
        // shows without a new delegate.
        mapping.mappings[0].channel = channel;
        EXPECT_EQ(delegate.cellText(0, 3), QString::fromLatin1(text));
    }
}

} // namespace
} // namespace dj
