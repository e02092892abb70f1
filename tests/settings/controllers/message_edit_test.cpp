// The MIDI and HID message editors: what they show of a control, the order
// of the MIDI editor's checks, and the control each builds from its form.

#include "settings/controllers/message_edit.h"
#include "tests/support/message_box_answerer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace dj {
namespace {

using midi::MidiControl;

// The lookup goes by widget class and object name through all descendants, so a form widget that
// is renamed or changes its class is reported here by name. EXPECT is used because ASSERT cannot
// return from a function that gives back a value.
template<class Widget>
Widget *child(QDialog &dialog, const char *name)
{
    auto *widget = dialog.findChild<Widget *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void setText(QDialog &dialog, const char *name, const char *text)
{
    child<QLineEdit>(dialog, name)->setText(QLatin1String(text));
}

void check(QDialog &dialog, const char *name, bool on = true)
{
    // A QGroupBox is not a QAbstractButton, so it is looked for first; a name that is no group box
    // falls through to child(), which reports it if it is missing. setChecked() also works on a
    // disabled widget, where click() would do nothing.
    if (auto *group = dialog.findChild<QGroupBox *>(QLatin1String(name)))
        group->setChecked(on);
    else
        child<QAbstractButton>(dialog, name)->setChecked(on);
}

void setNumber(QDialog &dialog, const char *name, int value)
{
    // A QSpinBox clamps the value to its own range, so a number outside the form's limits would
    // arrive changed. Double spin boxes are a different class and are set directly in the cases.
    child<QSpinBox>(dialog, name)->setValue(value);
}

midi::ControlOutput output(const char *text, bool note)
{
    midi::ControlOutput out;
    out.midi.parse(QLatin1String(text));
    out.note = note;
    return out;
}

// Accepts the editor with its form as the case set it: the error shown, or none.
QString acceptedError(midi_message_edit &editor)
{
    // The answerer must exist before accept() runs, because a modal message box would hold that
    // call until something closes it. With several boxes only the first text is returned.
    test::MessageBoxAnswerer answerer;
    editor.accept();
    const auto seen = answerer.seen();
    return seen.isEmpty() ? QString() : seen.first().text;
}

TEST(MidiMessageEditor, ChecksRunInOrderAndTheFirstFailureWins)
{
    struct Case
    {
        const char *what;
        std::function<void(QDialog &)> form;
        const char *error;
    };
    // Each case fills one fresh form. Where a case tests a later check, the fields before it are
    // valid, so the expected text can come from one check only.
    const std::vector<Case> cases = {
        {"no name",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "");
             check(d, "_inputGroupBox");
             // The input is bad as well, so getting the name error shows that the name is checked
             // before the messages.
             setText(d, "_inputLineEdit", "zz");
         },
         "MIDI control must have a non empty unique name"},
        {"nothing checked", [](QDialog &d) { setText(d, "_controlNameLineEdit", "c"); },
         "MIDI control must have at least one input or output"},
        {"only output 2",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "c");
             check(d, "_output2GroupBox");
             // The message itself is good; the case fails because output 2 does not count as an
             // output while output 1 is unchecked.
             setText(d, "_output2LineEdit", "90 10 7F");
         },
         "MIDI control must have at least one input or output"},
        {"empty input beside an output",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "c");
             check(d, "_inputGroupBox");
             check(d, "_output1GroupBox");
             // A valid output gets the form past the check for at least one input or output, which
             // leaves the empty input line as the reason for the refusal.
             setText(d, "_output1LineEdit", "90 10 7F");
         },
         "Input Message is not valid!"},
        {"bad LSBit",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "c");
             check(d, "_inputGroupBox");
             setText(d, "_inputLineEdit", "B0 01 {value}");
             check(d, "_lsbitGroupBox");
             // This error has a small m in "message" where the plain input's has a capital M. The
             // comparison is exact, so it tells the two checks apart.
             setText(d, "_lsbitLineEdit", "xyz");
         },
         "Input message is not valid!"},
        {"bad output",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "c");
             check(d, "_output1GroupBox");
             setText(d, "_output1LineEdit", "not a message");
         },
         "Output message is not valid!"},
        {"bad output 2",
         [](QDialog &d) {
             setText(d, "_controlNameLineEdit", "c");
             check(d, "_output1GroupBox");
             // Output 1 is valid here; the same error text as in the case before can therefore
             // only be about output 2.
             setText(d, "_output1LineEdit", "90 10 7F");
             check(d, "_output2GroupBox");
             setText(d, "_output2LineEdit", "q");
         },
         "Output message is not valid!"},
    };
    for (const Case &c : cases) {
        MidiControl original;
        // No case types this name, so a control() that was overwritten before the checks had
        // passed would differ from the original.
        original.name = QStringLiteral("kept");
        midi_message_edit editor(original);
        c.form(editor);
        EXPECT_EQ(acceptedError(editor), QLatin1String(c.error)) << c.what;
        EXPECT_NE(editor.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(editor.control(), original) << c.what;
    }
}

TEST(MidiMessageEditor, ASliderInputIgnoresTheRepeaterAndAnIncrementalOneTheOnOffBoxes)
{
    midi_message_edit editor{MidiControl()};
    setText(editor, "_controlNameLineEdit", "knob");
    check(editor, "_inputGroupBox");
    setText(editor, "_inputLineEdit", "B0 10 {value}");
    // A real click is needed, not setChecked(), so that whatever the form does on a clicked type
    // takes place.
    child<QRadioButton>(editor, "_typeSliderRadioButton")->click();
    // The repeater is ticked and set to 200 on purpose: the slider must still come out with a
    // repeatInterval of 0.
    check(editor, "_inputRepeaterCheckBox");
    setNumber(editor, "_intervalSpinBox", 200);
    check(editor, "_inputIncrementalCheckBox");
    child<QDoubleSpinBox>(editor, "_ratioSpinBox")->setValue(24);
    // 100 and 5 are chosen to differ from the results expected below. If the on and off boxes were
    // used, they would show up in the ranges.
    setNumber(editor, "_inputOnSpinBox", 100);
    setNumber(editor, "_inputOffSpinBox", 5);
    EXPECT_EQ(acceptedError(editor), QString());
    ASSERT_EQ(editor.result(), QDialog::Accepted);
    const MidiControl &control = editor.control();
    EXPECT_EQ(control.name, QStringLiteral("knob"));
    ASSERT_EQ(control.inputs.size(), 1);
    const midi::ControlInput &input = control.inputs.first();
    EXPECT_EQ(input.type, midi::CT_INTERVAL);
    EXPECT_EQ(input.repeatInterval, 0);
    EXPECT_TRUE(input.incremental);
    EXPECT_EQ(input.stepsPerTurn, 24);
    EXPECT_EQ(input.min, 0);
    EXPECT_EQ(input.max, 127);
    // An incremental input takes its ranges from min and max: 0 and 127 give 127 down to 64 for
    // one direction and 1 up to 63 for the other, so downFirst is 127 and upLast 63.
    EXPECT_EQ(input.downFirst, 127);
    EXPECT_EQ(input.upLast, 63);
    EXPECT_TRUE(control.outputs.isEmpty());
    EXPECT_TRUE(control.lsbInputs.isEmpty());
}

TEST(MidiMessageEditor, AButtonKeepsItsRepeatIntervalAndUncheckedFlagsOfADisabledBox)
{
    midi_message_edit editor{MidiControl()};
    setText(editor, "_controlNameLineEdit", "play");
    check(editor, "_inputGroupBox");
    // Without inputs every flag box is enabled until a type is clicked.
    EXPECT_TRUE(child<QCheckBox>(editor, "_inputInvertedCheckBox")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(editor, "_inputVelocityCheckBox")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(editor, "_inputIncrementalCheckBox")->isEnabled());
    setText(editor, "_inputLineEdit", "90 0B {value}");
    // The tick is set while the box is still enabled, and the type is clicked afterwards. The
    // expected false shows that a tick left in a box the button type disables does not reach the
    // control.
    check(editor, "_inputInvertedCheckBox");
    child<QRadioButton>(editor, "_typeButtonRadioButton")->click();
    check(editor, "_inputRepeaterCheckBox");
    setNumber(editor, "_intervalSpinBox", 250);
    EXPECT_EQ(acceptedError(editor), QString());
    const midi::ControlInput &input = editor.control().inputs.first();
    EXPECT_EQ(input.type, midi::CT_TOGGLE);
    EXPECT_EQ(input.repeatInterval, 250);
    EXPECT_FALSE(input.inverted);
    EXPECT_EQ(input.max, 127);
    // A plain button's range runs upward from 0 to 127, unlike the 127 to 64 an incremental input
    // would get.
    EXPECT_EQ(input.downFirst, 0);
    EXPECT_EQ(input.downLast, 127);
}

TEST(MidiMessageEditor, ShowsEachOutputsOwnNoteFlagAndKeepsBothOutputs)
{
    MidiControl control;
    control.name = QStringLiteral("pad");
    // The two flags differ, so an editor that showed one flag for both outputs, or swapped them,
    // would fail.
    control.outputs = {output("90 24 {value}", true), output("91 24 {value}", false)};
    midi_message_edit editor(control);
    EXPECT_TRUE(child<QCheckBox>(editor, "_output1NoteCheckbox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(editor, "_output2NoteCheckbox")->isChecked());
    EXPECT_TRUE(child<QGroupBox>(editor, "_output2GroupBox")->isChecked());
    EXPECT_EQ(acceptedError(editor), QString());
    EXPECT_EQ(editor.control().outputs.size(), 2);
    EXPECT_TRUE(editor.control().inputs.isEmpty());
}

TEST(HidMessageEditor, AnIncrementalInputGetsItsRangesFromMinAndMax)
{
    struct Case
    {
        int minimum, maximum;
        int downFirst, downLast, upFirst, upLast;
    };
    // The range is split at its middle, rounded down. For 10 and 20 the middle is 15: up runs from
    // 11 to 15 and down from 20 to 16. The minimum itself belongs to neither direction.
    for (const Case &c : {Case{0, 127, 127, 64, 1, 63}, Case{10, 20, 20, 16, 11, 15}}) {
        hid_message_edit editor{MidiControl()};
        check(editor, "_inputGroupBox");
        check(editor, "_inputIncrementalCheckBox");
        setNumber(editor, "_inputMinSpinBox", c.minimum);
        setNumber(editor, "_inputMaxSpinBox", c.maximum);
        // No name was set and no answerer is waiting: this editor accepts an unnamed control,
        // where the MIDI one refuses it.
        editor.accept();
        ASSERT_EQ(editor.control().inputs.size(), 1);
        const midi::ControlInput &input = editor.control().inputs.first();
        EXPECT_EQ(input.downFirst, c.downFirst) << c.minimum;
        EXPECT_EQ(input.downLast, c.downLast) << c.minimum;
        EXPECT_EQ(input.upFirst, c.upFirst) << c.minimum;
        EXPECT_EQ(input.upLast, c.upLast) << c.minimum;
    }
}

TEST(HidMessageEditor, KeepsWhatItDoesNotShowAndReplacesTheFirstOutputWhole)
{
    MidiControl control;
    control.name = QStringLiteral("jog");
    midi::ControlInput input;
    input.hidField.setReportId(1);
    input.hidField.setBitOffset(8);
    input.hidField.setMessageLength(8);
    control.inputs.append(input);
    midi::ControlMessage low;
    // The form has no field for this; the odd value 3 makes it visible if the list were rebuilt
    // instead of carried over.
    low.min = 3;
    control.lsbInputs.append(low);
    midi::ControlOutput first = output("90 10 {value}", true);
    // The first output gets a name and a MIDI text so that their absence afterwards proves it was
    // built anew from the form, not patched.
    first.name = QStringLiteral("light");
    control.outputs = {first, output("91 10 {value}", false)};

    hid_message_edit editor(control);
    EXPECT_EQ(child<QSpinBox>(editor, "_inputBitOffsetSpinBox")->value(), 8);
    setText(editor, "_controlNameLineEdit", "");
    check(editor, "_outputGroupBox");
    setNumber(editor, "_outputReportLengthSpinBox", 12);
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    const MidiControl &edited = editor.control();
    EXPECT_TRUE(edited.name.isEmpty());
    EXPECT_EQ(edited.lsbInputs, control.lsbInputs);
    ASSERT_EQ(edited.outputs.size(), 2);
    // Only the first output is replaced; the second must come through equal in every compared
    // field.
    EXPECT_EQ(edited.outputs.at(1), control.outputs.at(1));
    EXPECT_TRUE(edited.outputs.first().name.isEmpty());
    EXPECT_TRUE(edited.outputs.first().midi.text().isEmpty());
    EXPECT_EQ(edited.outputs.first().hidField.reportLength(), 12);
}

} // namespace
} // namespace dj
