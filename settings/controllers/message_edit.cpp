/*
 * Two dialogs edit a control, one through MIDI message texts and one through HID report fields.
 * Each builds its form with FormBuilder, fills it from the first input and the outputs it can
 * show, and reads the widgets back into m_control when Ok is pressed. The MIDI dialog checks the
 * messages and replaces m_control as a whole only when they all parse. The HID dialog has no such
 * check and updates the first entries of m_control in place. Layouts and parent widgets own what
 * the forms create.
 */
#include "settings/controllers/message_edit.h"

#include "settings/controllers/controller_dialog_style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dj {

namespace {

// The order matters: for rules of equal weight the later one wins, and a pressed button is also
// hovered, so the pressed rule has to follow the hover rule.
constexpr char imageButtonRules[] =
    "QPushButton {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:normal {border-image:url(:/closeDialog/res/btn_normal.png);}"
    "QPushButton:disabled {border-image:url(:/closeDialog/res/btn_disabled.png);}"
    "QPushButton:hover {border-image:url(:/closeDialog/res/btn_hover.png);}"
    "QPushButton:pressed {border-image:url(:/closeDialog/res/btn_pressed.png);}"
    "QPushButton::menu-indicator{background: transparent;}";
constexpr char buttonSizeRule[] = "QPushButton { height:23; width: 75;}";
constexpr char blackDialogRule[] = "QDialog {background:#000000;}";
constexpr char hidSpinBoxStyle[] =
    "QSpinBox {background:qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 #212121, stop:1 "
    "#121212 ); color:white;}QSpinBox:disabled{background:#8C8C8C; color:#BFBFBF; border: 1px solid "
    "#595959;}QSpinBox::down-arrow{color:white;}QSpinBox::up-arrow{color:white;}";

// The pieces both editors build their forms from, named as the forms name them.
class FormBuilder
{
public:
    // The context is kept as a bare pointer and has to outlive the builder; both dialogs pass a
    // literal.
    FormBuilder(QWidget *dialog, const char *context)
        : m_dialog(dialog)
        , m_context(context)
    {
    }

    // Looks the text up at run time under the dialog's context, so a translation is found only if
    // it is stored under that same context and source text.
    QString text(const char *source) const { return QCoreApplication::translate(m_context, source); }

    // Hands the widget back with its own type, so that creating, naming and assigning it fit in
    // one expression.
    template<class Widget>
    Widget *named(Widget *widget, const char *name) const
    {
        widget->setObjectName(QLatin1String(name));
        return widget;
    }

    QLabel *label(const char *caption, QWidget *parent, const char *name = "") const
    {
        return named(new QLabel(text(caption), parent), name);
    }

    QSpinBox *spin(const char *name, int minimum, int maximum, int value, QWidget *parent) const
    {
        // The range has to be set before the value. A new QSpinBox ends at 99 and setValue clamps,
        // so a default of 127 would otherwise become 99.
        auto *box = named(new QSpinBox(parent), name);
        box->setRange(minimum, maximum);
        box->setValue(value);
        return box;
    }

    QCheckBox *check(const char *name, const char *caption, QWidget *parent) const
    {
        return named(new QCheckBox(text(caption), parent), name);
    }

    QRadioButton *radio(const char *name, const char *caption, QWidget *parent) const
    {
        return named(new QRadioButton(text(caption), parent), name);
    }

    QLineEdit *line(const char *name, QWidget *parent) const { return named(new QLineEdit(parent), name); }

    QGroupBox *group(const char *name, const char *title, bool checkable, QWidget *parent) const
    {
        auto *box = named(new QGroupBox(text(title), parent), name);
        box->setStyleSheet(QLatin1String(controllerGroupBoxStyle));
        if (checkable) {
            box->setCheckable(true);
            // setCheckable leaves the box ticked. It is cleared here because an unticked group
            // disables its contents, and the constructors tick the groups for which the control
            // has data.
            box->setChecked(false);
        }
        return box;
    }

    QButtonGroup *exclusive(const char *name, std::initializer_list<QRadioButton *> buttons) const
    {
        // The dialog owns the group. A QButtonGroup is exclusive unless told otherwise, so ticking
        // one of its buttons clears the others.
        auto *group = new QButtonGroup(m_dialog);
        group->setObjectName(QLatin1String(name));
        for (QRadioButton *button : buttons)
            group->addButton(button);
        return group;
    }

    // "Label:" and its widget side by side in a row.
    void pair(QHBoxLayout *row, const char *caption, QWidget *widget, QWidget *parent) const
    {
        // The caption needs the parent passed in, because the row may belong to a group box rather
        // than to the dialog.
        row->addWidget(label(caption, parent));
        row->addWidget(widget);
    }

    // "Ok" and "Cancel" centred at the bottom of the dialog.
    QHBoxLayout *okCancel(QPushButton *&ok, QPushButton *&cancel) const
    {
        auto *row = new QHBoxLayout;
        row->addStretch();
        // The references hand both buttons to the caller, which connects them and may style them.
        ok = named(new QPushButton(text("Ok"), m_dialog), "_OKPushButton");
        cancel = named(new QPushButton(text("Cancel"), m_dialog), "_cancelPushButton");
        row->addWidget(ok);
        row->addWidget(cancel);
        row->addStretch();
        return row;
    }

private:
    QWidget *m_dialog;
    const char *m_context;
};

QFrame *verticalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// An input as the editors make it: the range fields span every byte.
midi::ControlInput newInput()
{
    midi::ControlInput input;
    input.downFirst = 0;
    input.downLast = 127;
    input.upFirst = 0;
    input.upLast = 127;
    return input;
}

void setMidiText(QLineEdit *edit, const midi::MidiMessage &message)
{
    // The text shown here is what parsed() reads back on Ok, so text() and parse() have to agree
    // on one notation.
    edit->setText(message.text());
}

// The template of the text; valid tells whether it compiled.
midi::MidiMessage parsed(const QLineEdit *edit, bool &valid)
{
    // The message is returned even when it did not compile, so callers test valid before they use
    // it.
    midi::MidiMessage message;
    message.parse(edit->text());
    valid = message.isValid();
    return message;
}

} // namespace

midi_message_edit::midi_message_edit(const midi::MidiControl &control, QWidget *parent)
    : QDialog(parent)
    , m_control(control)
{
    buildForm();
    setStyleSheet(QLatin1String(controllerDialogStyle));
    // The check boxes for incremental and repeater start clear, and no toggled signal arrives for
    // a state that does not change. Their dependent fields are therefore hidden by hand before the
    // control is shown.
    m_incrementalGroup->hide();
    m_ratioLabel->hide();
    m_ratio->hide();
    m_intervalLabel->hide();
    m_interval->hide();
    m_name->setText(control.name);

    // Only the first input reaches the form. As accept builds its result from the form alone, that
    // result has at most one input.
    if (!control.inputs.isEmpty())
        showInput(control.inputs.first());
    // Runs after showInput, which picks an output type from the input's type; the control's own
    // output type, set below, takes precedence. A type that is neither interval nor set appears as
    // On/Off.
    if (!control.outputs.isEmpty()) {
        const midi::ControlOutput &output = control.outputs.first();
        m_output1Group->setChecked(true);
        setMidiText(m_output1Midi, output.midi);
        m_output1On->setValue(output.max);
        m_output1Off->setValue(output.min);
        m_output1Name->setText(output.name);
        (output.type == midi::CT_INTERVAL ? m_outputTypeSlider
                                          : output.type == midi::CT_SET ? m_outputTypeSet : m_outputTypeButton)
            ->setChecked(true);
        m_output1Note->setChecked(output.note);
    }
    // The second output has no type widgets; accept gives it CT_TOGGLE.
    if (control.outputs.size() > 1) {
        const midi::ControlOutput &output = control.outputs.at(1);
        m_output2Group->setChecked(true);
        m_output2Name->setText(output.name);
        setMidiText(m_output2Midi, output.midi);
        m_output2On->setValue(output.max);
        m_output2Off->setValue(output.min);
        m_output2Note->setChecked(output.note);
    }
    // Connected once the form is filled, so from here on it is later ticks of the group that lock
    // or unlock the output types. The lock for an existing input was already set by showInput.
    connect(m_inputGroup, &QGroupBox::toggled, this, &midi_message_edit::toggleInputGroupbox);
}

void midi_message_edit::showInput(const midi::ControlInput &input)
{
    m_inputGroup->setChecked(true);
    setMidiText(m_inputMidi, input.midi);
    // Only the fields of the input's own kind are filled. The other kind keeps the defaults from
    // buildForm, which the user sees after switching the Incremental box.
    if (input.incremental) {
        m_downFirst->setValue(input.downFirst);
        m_downLast->setValue(input.downLast);
        m_upFirst->setValue(input.upFirst);
        m_upLast->setValue(input.upLast);
        m_ratio->setValue(input.stepsPerTurn);
    } else {
        // On stands for max and Off for min, here as in accept; the two places have to match or an
        // unchanged Ok would swap the values.
        m_inputOn->setValue(input.max);
        m_inputOff->setValue(input.min);
    }
    m_incremental->setChecked(input.incremental);
    if (input.type == midi::CT_PAD_INTERVAL) {
        m_typePad->setChecked(true);
        // Enabling is more than looks: accept takes Inverted and Velocity only from enabled boxes,
        // so a box left disabled here would lose its flag on Ok.
        m_inverted->setEnabled(true);
        m_velocity->setEnabled(true);
        m_velocity->setChecked(input.velocity);
        m_inverted->setChecked(input.inverted);
    } else if (input.type == midi::CT_INTERVAL) {
        m_typeSlider->setChecked(true);
        m_inverted->setEnabled(true);
        m_velocity->setEnabled(false);
        m_inverted->setChecked(input.inverted);
    } else {
        // Takes toggles and every type not handled above, so such a type comes back from accept as
        // CT_TOGGLE.
        m_typeButton->setChecked(true);
        m_inverted->setEnabled(false);
        m_velocity->setEnabled(false);
        // An interval of 0 means no repeating. For others, ticking the box also makes the interval
        // field visible, through its toggled signal.
        if (input.repeatInterval != 0) {
            m_interval->setValue(input.repeatInterval);
            m_repeater->setChecked(true);
        }
    }
    // Called directly because setChecked above emits nothing when the box already had that state.
    showIncremental(input.incremental);
    // The low part is kept in the control beside the inputs, not in the input passed in. It is
    // read from m_control, which the constructor has set before this call.
    if (!m_control.lsbInputs.isEmpty()) {
        const midi::ControlMessage &low = m_control.lsbInputs.first();
        m_lsbGroup->setChecked(true);
        setMidiText(m_lsbMidi, low.midi);
        m_lsbOn->setValue(low.max);
        m_lsbOff->setValue(low.min);
    }
    (input.type == midi::CT_INTERVAL ? m_outputTypeSlider : m_outputTypeButton)->setChecked(true);
    // While there is an input, its type decides the output type, so the user cannot choose
    // another. Unticking the input group releases the choice.
    setOutputTypesEnabled(false);
}

// Creates the widgets, their layouts and the connections, with the form's defaults for an empty
// control. It has to run first in the constructor, since everything after it uses the member
// pointers set here.
void midi_message_edit::buildForm()
{
    const FormBuilder form(this, "midi_message_edit");
    setObjectName(QStringLiteral("midi_message_edit"));
    setWindowTitle(form.text("MIDI message editor"));
    resize(597, 539);
    auto *layout = new QVBoxLayout(this);

    auto *nameRow = new QHBoxLayout;
    m_name = form.line("_controlNameLineEdit", this);
    form.pair(nameRow, "Name:", m_name, this);
    layout->addLayout(nameRow);

    m_inputGroup = form.group("_inputGroupBox", "Input(what we receive from the console)", true, this);
    auto *input = new QVBoxLayout(m_inputGroup);
    QGroupBox *types = form.group("", "Control type", false, m_inputGroup);
    auto *typeRow = new QHBoxLayout(types);
    m_typeButton = form.radio("_typeButtonRadioButton", "Button", types);
    m_typeSlider = form.radio("_typeSliderRadioButton", "Slider/Knob", types);
    m_typePad = form.radio("_typePadRadioButton", "Pad", types);
    m_typeButton->setChecked(true);
    form.exclusive("inputTypeButtonGroup", {m_typeButton, m_typeSlider, m_typePad});
    typeRow->addWidget(m_typeButton);
    typeRow->addWidget(m_typeSlider);
    typeRow->addWidget(m_typePad);
    input->addWidget(types);

    auto *flags = new QHBoxLayout;
    m_incremental = form.check("_inputIncrementalCheckBox", "Incremental", m_inputGroup);
    m_ratioLabel = form.label("Steps per turn:", m_inputGroup, "_ratioLabel");
    m_ratio = form.named(new QDoubleSpinBox(m_inputGroup), "_ratioSpinBox");
    // The value is a whole number although the box holds a double, so the conversion to int in
    // accept loses nothing.
    m_ratio->setDecimals(0);
    m_ratio->setRange(0, 1024);
    m_ratio->setSingleStep(4);
    m_ratio->setValue(128);
    m_inverted = form.check("_inputInvertedCheckBox", "Inverted", m_inputGroup);
    m_velocity = form.check("_inputVelocityCheckBox", "Velocity", m_inputGroup);
    // The casts give the braced list a single element type; the widgets are of several classes and
    // it could not be deduced otherwise.
    for (QWidget *widget : {static_cast<QWidget *>(m_incremental), static_cast<QWidget *>(m_ratioLabel),
                            static_cast<QWidget *>(m_ratio), static_cast<QWidget *>(m_inverted),
                            static_cast<QWidget *>(m_velocity)})
        flags->addWidget(widget);
    flags->addStretch();
    input->addLayout(flags);

    auto *repeat = new QHBoxLayout;
    m_repeater = form.check("_inputRepeaterCheckBox", "Repeater", m_inputGroup);
    m_intervalLabel = form.label("Nr of millisec:", m_inputGroup, "_intervalLabel");
    m_interval = form.spin("_intervalSpinBox", 0, 10000, 0, m_inputGroup);
    repeat->addWidget(m_repeater);
    repeat->addWidget(m_intervalLabel);
    repeat->addWidget(m_interval);
    repeat->addStretch();
    input->addLayout(repeat);

    auto *midiRow = new QHBoxLayout;
    m_inputMidi = form.line("_inputLineEdit", m_inputGroup);
    form.pair(midiRow, "Midi:", m_inputMidi, m_inputGroup);
    input->addLayout(midiRow);

    m_incrementalGroup = form.group("_incrementalGroupBox", "", false, m_inputGroup);
    auto *ranges = new QHBoxLayout(m_incrementalGroup);
    // Left turns run downwards from 127 to 64 and right turns upwards from 1 to 63, so the two
    // ranges do not meet and 0 belongs to neither. The first left value is thus the larger one.
    // The limit of 127 is the largest MIDI data byte.
    m_downFirst = form.spin("_minIntervalMinSpinBox", 0, 127, 127, m_incrementalGroup);
    m_downLast = form.spin("_minIntervalMaxSpinBox", 0, 127, 64, m_incrementalGroup);
    m_upFirst = form.spin("_maxIntervalMinSpinBox", 0, 127, 1, m_incrementalGroup);
    m_upLast = form.spin("_maxIntervalMaxSpinBox", 0, 127, 63, m_incrementalGroup);
    form.pair(ranges, "Left min:", m_downFirst, m_incrementalGroup);
    form.pair(ranges, "Max:", m_downLast, m_incrementalGroup);
    form.pair(ranges, "Right min:", m_upFirst, m_incrementalGroup);
    form.pair(ranges, "Max:", m_upLast, m_incrementalGroup);
    input->addWidget(m_incrementalGroup);

    // A widget of its own around the On and Off fields lets showIncremental hide them together
    // with their captions in one call.
    m_nonIncremental = form.named(new QWidget(m_inputGroup), "_nonIncrementalWidget");
    auto *onOff = new QHBoxLayout(m_nonIncremental);
    onOff->setContentsMargins(0, 0, 0, 0);
    m_inputOn = form.spin("_inputOnSpinBox", 0, 127, 127, m_nonIncremental);
    m_inputOff = form.spin("_inputOffSpinBox", 0, 127, 0, m_nonIncremental);
    form.pair(onOff, "On:", m_inputOn, m_nonIncremental);
    form.pair(onOff, "Off:", m_inputOff, m_nonIncremental);
    onOff->addStretch();
    input->addWidget(m_nonIncremental);

    // Lies inside the input group, so unticking the input disables it too; accept likewise looks
    // at it only when the input is ticked.
    m_lsbGroup = form.group("_lsbitGroupBox", "LSBit", true, m_inputGroup);
    auto *lsb = new QHBoxLayout(m_lsbGroup);
    m_lsbMidi = form.line("_lsbitLineEdit", m_lsbGroup);
    m_lsbOn = form.spin("_lsbitOnSpinBox", 0, 127, 127, m_lsbGroup);
    m_lsbOff = form.spin("_lsbitOffSpinBox", 0, 127, 0, m_lsbGroup);
    form.pair(lsb, "Midi", m_lsbMidi, m_lsbGroup);
    form.pair(lsb, "On:", m_lsbOn, m_lsbGroup);
    form.pair(lsb, "Off:", m_lsbOff, m_lsbGroup);
    input->addWidget(m_lsbGroup);
    layout->addWidget(m_inputGroup);

    m_output1Group = form.group("_output1GroupBox", "Output(what we send to the console)", true, this);
    auto *output = new QVBoxLayout(m_output1Group);
    auto *outputTypes = new QHBoxLayout;
    outputTypes->addWidget(form.label("Output type:", m_output1Group));
    m_outputTypeButton = form.radio("_outputTypeButtonRadioButton", "On/Off", m_output1Group);
    m_outputTypeSlider = form.radio("_outputTypeSliderRadioButton", "Interval", m_output1Group);
    m_outputTypeSet = form.radio("_typeLEDOutRadioButton", "Set", m_output1Group);
    m_outputTypeButton->setChecked(true);
    form.exclusive("outputTypeButtonGroup", {m_outputTypeButton, m_outputTypeSlider, m_outputTypeSet});
    outputTypes->addWidget(m_outputTypeButton);
    outputTypes->addWidget(m_outputTypeSlider);
    outputTypes->addWidget(m_outputTypeSet);
    outputTypes->addStretch();
    output->addLayout(outputTypes);

    // One output's widgets: "Name:", then "Midi", "Note On/Off", a line, "On:" and "Off:".
    const auto outputRows = [&form](QWidget *group, QVBoxLayout *rows, const char *names[6], QLineEdit *&name,
                                    QLineEdit *&midi, QCheckBox *&note, QSpinBox *&on, QSpinBox *&off) {
        // The pointer parameters are references to the dialog's members, so the same code fills
        // the fields of either output. Both start with 127 for On and 0 for Off.
        auto *nameRow = new QHBoxLayout;
        name = form.line(names[0], group);
        form.pair(nameRow, "Name:", name, group);
        rows->addLayout(nameRow);
        auto *midiRow = new QHBoxLayout;
        midi = form.line(names[1], group);
        form.pair(midiRow, "Midi", midi, group);
        note = form.check(names[2], "Note On/Off", group);
        midiRow->addWidget(note);
        midiRow->addWidget(verticalLine(group));
        on = form.spin(names[3], 0, 127, 127, group);
        off = form.spin(names[4], 0, 127, 0, group);
        form.pair(midiRow, "On:", on, group);
        form.pair(midiRow, "Off:", off, group);
        rows->addLayout(midiRow);
    };
    // outputRows picks the names by position: name, message, note, On, Off.
    const char *output1Names[6] = {"_output1NameLineEdit", "_output1LineEdit", "_output1NoteCheckbox",
                                   "_output1OnSpinBox",    "_output1OffSpinBox", ""};
    outputRows(m_output1Group, output, output1Names, m_output1Name, m_output1Midi, m_output1Note, m_output1On,
               m_output1Off);
    // The parent is the first output's group, so a second output can be edited only while the
    // first is ticked. accept keeps the same rule.
    m_output2Group = form.group("_output2GroupBox", "Output2(what we send to the console)", true, m_output1Group);
    auto *output2 = new QVBoxLayout(m_output2Group);
    const char *output2Names[6] = {"_output2NameLineEdit", "_output2LineEdit", "_output2NoteCheckbox",
                                   "_output2OnSpinBox",    "_output2OffSpinBox", ""};
    outputRows(m_output2Group, output2, output2Names, m_output2Name, m_output2Midi, m_output2Note, m_output2On,
               m_output2Off);
    output->addWidget(m_output2Group);
    layout->addWidget(m_output1Group);
    layout->addStretch();

    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    layout->addLayout(form.okCancel(ok, cancel));
    connect(ok, &QPushButton::clicked, this, &midi_message_edit::accept);
    connect(cancel, &QPushButton::clicked, this, &midi_message_edit::reject);

    // The check boxes use toggled, which also fires for setChecked in code, so filling the form
    // updates what is visible. The radio buttons use clicked, which only the user's action causes.
    // With toggled, filling the form would run the type handlers and overwrite the output type.
    connect(m_incremental, &QCheckBox::toggled, this, &midi_message_edit::on__inputIncrementalCheckBox_toggled);
    connect(m_repeater, &QCheckBox::toggled, this, &midi_message_edit::on__inputRepeaterCheckBox_toggled);
    connect(m_typePad, &QRadioButton::clicked, this, &midi_message_edit::on__typePadRadioButton_clicked);
    connect(m_typeSlider, &QRadioButton::clicked, this, &midi_message_edit::on__typeSliderRadioButton_clicked);
    connect(m_typeButton, &QRadioButton::clicked, this, &midi_message_edit::on__typeButtonRadioButton_clicked);
}

// Swaps the range fields and steps per turn for the On and Off fields, so that only the values
// accept will read are visible. The hidden ones keep their contents.
void midi_message_edit::showIncremental(bool incremental)
{
    m_incrementalGroup->setVisible(incremental);
    m_ratioLabel->setVisible(incremental);
    m_ratio->setVisible(incremental);
    m_nonIncremental->setVisible(!incremental);
}

// Disabling blocks the user only; setChecked still works on the locked buttons, and the handlers
// of the input types rely on that.
void midi_message_edit::setOutputTypesEnabled(bool enabled)
{
    m_outputTypeButton->setEnabled(enabled);
    m_outputTypeSlider->setEnabled(enabled);
    m_outputTypeSet->setEnabled(enabled);
}

void midi_message_edit::on__inputIncrementalCheckBox_toggled(bool on)
{
    showIncremental(on);
}

// Shows or hides the interval only. Its value stays when the box is cleared, and accept then
// stores 0 instead of it.
void midi_message_edit::on__inputRepeaterCheckBox_toggled(bool on)
{
    m_intervalLabel->setVisible(on);
    m_interval->setVisible(on);
}

// Inverted and Velocity are disabled but keep their ticks, so they return if the user goes back to
// Pad. The output type follows to On/Off even while its buttons are locked.
void midi_message_edit::on__typeButtonRadioButton_clicked()
{
    m_incremental->setEnabled(true);
    m_inverted->setEnabled(false);
    m_velocity->setEnabled(false);
    m_outputTypeButton->setChecked(true);
}

// A slider can be inverted but has no velocity, and its output becomes an interval to match.
void midi_message_edit::on__typeSliderRadioButton_clicked()
{
    m_incremental->setEnabled(true);
    m_inverted->setEnabled(true);
    m_velocity->setEnabled(false);
    m_outputTypeSlider->setChecked(true);
}

void midi_message_edit::on__typePadRadioButton_clicked()
{
    m_incremental->setEnabled(false);
    m_inverted->setEnabled(true);
    m_velocity->setEnabled(true);
    // A pad's output is On/Off, unlike the slider's, although both are interval types on the input
    // side.
    m_outputTypeButton->setChecked(true);
}

// With an input the output type follows the input's type; an output on its own leaves the choice
// to the user.
void midi_message_edit::toggleInputGroupbox(bool checked)
{
    setOutputTypesEnabled(!checked);
}

bool midi_message_edit::refuse(const QString &message)
{
    // The nearest ancestor with a native window becomes the message box's parent. A dialog without
    // a parent has none, and then the dialog itself serves.
    QWidget *window = nativeParentWidget();
    QMessageBox box(QMessageBox::Critical, tr("Error"), message, QMessageBox::Ok, window ? window : this);
    box.setStyleSheet(QLatin1String(blackDialogRule) + QLatin1String(imageButtonRules)
                      + QStringLiteral("QLabel{font-weight: bold;color:white;}") + QLatin1String(buttonSizeRule));
    // Fixed only after the style sheet is set, because the button size and the bold text change
    // the size hint.
    box.setFixedSize(box.sizeHint());
    // Blocks until the message is closed. The callers in accept then return without closing the
    // dialog, so the user's entries stay for correction.
    box.exec();
    return false;
}

// Reads one output's widgets and appends the result. An invalid message returns false before
// anything is appended, and the message to the user is left to accept.
bool midi_message_edit::appendOutput(midi::MidiControl &control, int type, const QLineEdit *midi, const QSpinBox *on,
                                     const QSpinBox *off, const QLineEdit *name, const QCheckBox *note)
{
    midi::ControlOutput output;
    bool valid = false;
    output.midi = parsed(midi, valid);
    if (!valid)
        return false;
    output.type = type;
    // The reverse of the constructor's mapping: Off is min and On is max.
    output.min = off->value();
    output.max = on->value();
    output.name = name->text();
    output.note = note->isChecked();
    control.outputs.append(output);
    return true;
}

// Checks the name first, then that something is there to edit, then each message in form order,
// and stops at the first failure. The dialog closes only when nothing was refused.
void midi_message_edit::accept()
{
    if (m_name->text().isEmpty()) {
        refuse(tr("MIDI control must have a non empty unique name"));
        return;
    }
    // A ticked group counts here only with some text. The blocks below go by the tick alone, so a
    // ticked group with an empty message still passes through parsed() when the other one has
    // text.
    const bool hasInput = m_inputGroup->isChecked() && !m_inputMidi->text().isEmpty();
    const bool hasOutput = m_output1Group->isChecked() && !m_output1Midi->text().isEmpty();
    if (!hasInput && !hasOutput) {
        refuse(tr("MIDI control must have at least one input or output"));
        return;
    }
    // Everything is collected in a new control, so a refusal halfway leaves m_control as it was.
    // What the form does not show starts from the defaults of MidiControl.
    midi::MidiControl control;
    control.name = m_name->text();
    bool valid = false;
    if (m_inputGroup->isChecked()) {
        midi::ControlInput input = newInput();
        input.midi = parsed(m_inputMidi, valid);
        if (!valid) {
            refuse(tr("Input Message is not valid!"));
            return;
        }
        input.type = m_typePad->isChecked() ? midi::CT_PAD_INTERVAL
                   : m_typeSlider->isChecked() ? midi::CT_INTERVAL
                                               : midi::CT_TOGGLE;
        input.incremental = m_incremental->isChecked();
        // Only one kind of value is stored. An incremental input gets the four ranges, whose spin
        // boxes end at 127 and so fit a quint8; another input gets On and Off, while its ranges
        // stay 0 to 127 from newInput.
        if (input.incremental) {
            input.stepsPerTurn = int(m_ratio->value());
            input.downFirst = quint8(m_downFirst->value());
            input.downLast = quint8(m_downLast->value());
            input.upFirst = quint8(m_upFirst->value());
            input.upLast = quint8(m_upLast->value());
        } else {
            input.max = m_inputOn->value();
            input.min = m_inputOff->value();
        }
        // The ticks outlive a change of type, so the enabled state is tested too. Velocity ticked
        // for a pad and then switched to Button gives false.
        input.inverted = m_inverted->isEnabled() && m_inverted->isChecked();
        input.velocity = m_velocity->isEnabled() && m_velocity->isChecked();
        // The repeater box stays usable for each type, but only a button repeats. For a slider or
        // pad, or without the tick, the interval is stored as 0, which showInput reads as no
        // repeating.
        input.repeatInterval =
            input.type == midi::CT_TOGGLE && m_repeater->isChecked() ? m_interval->value() : 0;
        control.inputs.append(input);
        if (m_lsbGroup->isChecked()) {
            midi::ControlMessage low;
            low.midi = parsed(m_lsbMidi, valid);
            if (!valid) {
                refuse(tr("Input message is not valid!"));
                return;
            }
            low.min = m_lsbOff->value();
            low.max = m_lsbOn->value();
            control.lsbInputs.append(low);
        }
    }
    if (m_output1Group->isChecked()) {
        const int type = m_outputTypeSlider->isChecked() ? midi::CT_INTERVAL
                       : m_outputTypeSet->isChecked()    ? midi::CT_SET
                                                         : midi::CT_TOGGLE;
        // The first output is appended before the second is parsed, which gives the order the
        // constructor expects: index 0 for the first group and 1 for the second. If the second
        // fails, the first goes away with the local control.
        if (!appendOutput(control, type, m_output1Midi, m_output1On, m_output1Off, m_output1Name, m_output1Note)
            || (m_output2Group->isChecked()
                && !appendOutput(control, midi::CT_TOGGLE, m_output2Midi, m_output2On, m_output2Off, m_output2Name,
                                 m_output2Note))) {
            refuse(tr("Output message is not valid!"));
            return;
        }
    }
    // Set before QDialog::accept, which emits accepted, so a slot on that signal already finds the
    // edited control.
    m_control = control;
    QDialog::accept();
}

// Works on a copy in m_control. The first input and the first output are shown; later entries are
// not shown, and accept keeps them.
hid_message_edit::hid_message_edit(const midi::MidiControl &control, QWidget *parent)
    : QDialog(parent)
    , m_control(control)
{
    buildForm();
    m_name->setText(control.name);
    if (!control.inputs.isEmpty()) {
        const midi::ControlInput &input = control.inputs.first();
        m_inputGroup->setChecked(true);
        // A type other than these three leaves the Button choice from buildForm ticked, and accept
        // then stores CT_TOGGLE.
        if (input.type == midi::CT_TOGGLE)
            m_typeButton->setChecked(true);
        else if (input.type == midi::CT_INTERVAL)
            m_typeSlider->setChecked(true);
        else if (input.type == midi::CT_PAD_INTERVAL)
            m_typePad->setChecked(true);
        // The spin boxes clamp what they are given, and Ok stores the clamped number: a bit length
        // of 0 appears as 1 and is written back as 1.
        m_stepsPerTurn->setValue(input.stepsPerTurn);
        m_inverted->setChecked(input.inverted);
        m_velocity->setChecked(input.velocity);
        m_incremental->setChecked(input.incremental);
        m_inputReportId->setValue(input.hidField.reportId());
        m_inputBitOffset->setValue(input.hidField.bitOffset());
        m_inputBitLength->setValue(input.hidField.messageLength());
        m_inputMin->setValue(input.min);
        m_inputMax->setValue(input.max);
    }
    if (!control.outputs.isEmpty()) {
        const midi::ControlOutput &output = control.outputs.first();
        m_outputGroup->setChecked(true);
        m_outputReportId->setValue(output.hidField.reportId());
        m_outputReportLength->setValue(output.hidField.reportLength());
        m_outputBitOffset->setValue(output.hidField.bitOffset());
        m_outputBitLength->setValue(output.hidField.messageLength());
        m_outputMin->setValue(output.min);
        m_outputMax->setValue(output.max);
    }
}

// Needs no handlers between its widgets, unlike the MIDI form: each field stays visible whatever
// the type or flags. Only the two buttons are connected.
void hid_message_edit::buildForm()
{
    const FormBuilder form(this, "hid_message_edit");
    setObjectName(QStringLiteral("hid_message_edit"));
    setWindowTitle(form.text("Form"));
    resize(631, 663);
    setStyleSheet(QLatin1String(blackDialogRule));
    auto *layout = new QVBoxLayout(this);

    auto *nameRow = new QHBoxLayout;
    m_name = form.line("_controlNameLineEdit", this);
    form.pair(nameRow, "Name:", m_name, this);
    layout->addLayout(nameRow);

    // Rows of "Label:" and spin box in a grid.
    const auto field = [&form](QGridLayout *grid, const char *caption, QSpinBox *box, QWidget *parent) {
        // Read before anything is added, so caption and box land in the same row. The input grid
        // has rows 0 to 2 in use and its first field goes to row 3. A new grid already counts one
        // row, so the output fields start at row 1.
        const int row = grid->rowCount();
        grid->addWidget(form.label(caption, parent), row, 0);
        grid->addWidget(box, row, 1);
    };

    m_inputGroup = form.group("_inputGroupBox", "Input(what we receive from the console)", true, this);
    auto *input = new QGridLayout(m_inputGroup);
    QGroupBox *types = form.group("", "Control type", false, m_inputGroup);
    auto *typeRow = new QHBoxLayout(types);
    m_typeButton = form.radio("_typeButtonRadioButton", "Button", types);
    m_typeSlider = form.radio("_typeSliderRadioButton", "Slider/Knob", types);
    m_typePad = form.radio("_typePadRadioButton", "Pad", types);
    // The three buttons share one parent, and Qt makes such radio buttons exclude each other, so
    // no button group is needed here.
    m_typeButton->setChecked(true);
    typeRow->addWidget(m_typeButton);
    typeRow->addWidget(m_typeSlider);
    typeRow->addWidget(m_typePad);
    input->addWidget(types, 0, 0, 1, 2);
    m_stepsPerTurn = form.spin("_stepsPerTurnSpinBox", 0, 9999999, 0, m_inputGroup);
    input->addWidget(form.label("Steps per turn:", m_inputGroup, "_stepsPerTurnLabel"), 1, 0);
    input->addWidget(m_stepsPerTurn, 1, 1);
    auto *flags = new QHBoxLayout;
    m_inverted = form.check("_inputInvertedCheckBox", "Inverted", m_inputGroup);
    m_velocity = form.check("_inputVelocityCheckBox", "Velocity", m_inputGroup);
    m_incremental = form.check("_inputIncrementalCheckBox", "Incremental", m_inputGroup);
    flags->addWidget(m_inverted);
    flags->addWidget(m_velocity);
    flags->addWidget(m_incremental);
    flags->addStretch();
    input->addLayout(flags, 2, 0, 1, 2);
    m_inputReportId = form.spin("_inputReportIDSpinBox", 0, 255, 0, m_inputGroup);
    // The largest value is one below the top of a 32 bit int. With 0 as the lowest, the difference
    // of two such fields cannot overflow, which the middle computed in accept relies on.
    m_inputBitOffset = form.spin("_inputBitOffsetSpinBox", 0, 2147483646, 0, m_inputGroup);
    m_inputBitLength = form.spin("_inputBitLengthSpinBox", 1, 512, 1, m_inputGroup);
    m_inputMin = form.spin("_inputMinSpinBox", 0, 2147483646, 0, m_inputGroup);
    m_inputMax = form.spin("_inputMaxSpinBox", 0, 2147483646, 1, m_inputGroup);
    field(input, "Report ID:", m_inputReportId, m_inputGroup);
    field(input, "Bit offset:", m_inputBitOffset, m_inputGroup);
    field(input, "Bit length:", m_inputBitLength, m_inputGroup);
    field(input, "Range min:", m_inputMin, m_inputGroup);
    field(input, "Range max:", m_inputMax, m_inputGroup);
    layout->addWidget(m_inputGroup);

    m_outputGroup = form.group("_outputGroupBox", "Output(what we send to the console)", true, this);
    auto *output = new QGridLayout(m_outputGroup);
    m_outputReportId = form.spin("_outputReportIDSpinBox", 0, 127, 0, m_outputGroup);
    m_outputReportLength = form.spin("_outputReportLengthSpinBox", 0, 2147483646, 0, m_outputGroup);
    m_outputBitOffset = form.spin("_outputBitOffsetSpinBox", 0, 2147483646, 0, m_outputGroup);
    m_outputBitLength = form.spin("_outputBitLengthSpinBox", 1, 512, 1, m_outputGroup);
    m_outputMin = form.spin("_outputMinSpinBox", 0, 2147483646, 0, m_outputGroup);
    m_outputMax = form.spin("_outputMaxSpinBox", 0, 2147483646, 1, m_outputGroup);
    field(output, "Report ID:", m_outputReportId, m_outputGroup);
    field(output, "Report length:", m_outputReportLength, m_outputGroup);
    field(output, "Bit offset:", m_outputBitOffset, m_outputGroup);
    field(output, "Bit length:", m_outputBitLength, m_outputGroup);
    field(output, "Range min:", m_outputMin, m_outputGroup);
    field(output, "Range max:", m_outputMax, m_outputGroup);
    layout->addWidget(m_outputGroup);
    layout->addStretch();

    // The search goes down through the group boxes but finds only existing children, so it has to
    // follow the creation of the last spin box.
    for (QSpinBox *box : findChildren<QSpinBox *>())
        box->setStyleSheet(QLatin1String(hidSpinBoxStyle));
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    layout->addLayout(form.okCancel(ok, cancel));
    // The dialog's own sheet sets just the background, so the button rules are given to the two
    // buttons directly.
    const QString buttonStyle = QLatin1String(imageButtonRules) + QLatin1String(buttonSizeRule);
    ok->setStyleSheet(buttonStyle);
    cancel->setStyleSheet(buttonStyle);
    // Pressing Enter in the name field then acts as Ok.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &hid_message_edit::accept);
    connect(cancel, &QPushButton::clicked, this, &hid_message_edit::reject);
}

// Stores the form without refusing anything, an empty name included; the limits of the spin boxes
// are the only bounds on the numbers. An unticked group leaves its part of m_control as it was.
void hid_message_edit::accept()
{
    QDialog::accept();
    m_control.name = m_name->text();
    if (m_inputGroup->isChecked()) {
        // Starts from a new input, so fields without a widget in this form take the defaults and
        // do not carry over from the input being replaced.
        midi::ControlInput input = newInput();
        input.type = m_typePad->isChecked() ? midi::CT_PAD_INTERVAL
                   : m_typeSlider->isChecked() ? midi::CT_INTERVAL
                                               : midi::CT_TOGGLE;
        input.stepsPerTurn = m_stepsPerTurn->value();
        input.inverted = m_inverted->isChecked();
        input.velocity = m_velocity->isChecked();
        input.incremental = m_incremental->isChecked();
        input.hidField.setReportId(m_inputReportId->value());
        input.hidField.setBitOffset(m_inputBitOffset->value());
        input.hidField.setMessageLength(m_inputBitLength->value());
        input.min = m_inputMin->value();
        input.max = m_inputMax->value();
        if (input.incremental) {
            // Splits the value range in two for the turning directions. Min 0 and max 127 give the
            // middle 63, so left runs from 127 to 64 and right from 1 to 63, the same as the MIDI
            // form's defaults. Half the difference is added to min because min + max could exceed
            // the int range.
            const qint32 middle = input.min + (input.max - input.min) / 2;
            input.downFirst = quint8(input.max);
            input.downLast = quint8(middle + 1);
            input.upFirst = quint8(input.min + 1);
            input.upLast = quint8(middle);
        }
        // Replaces the first entry or creates it, so inputs after the first keep their place.
        if (m_control.inputs.isEmpty())
            m_control.inputs.append(input);
        else
            m_control.inputs.first() = input;
    }
    if (m_outputGroup->isChecked()) {
        midi::ControlOutput output;
        output.hidField.setReportId(m_outputReportId->value());
        output.hidField.setReportLength(m_outputReportLength->value());
        output.hidField.setBitOffset(m_outputBitOffset->value());
        output.hidField.setMessageLength(m_outputBitLength->value());
        output.min = m_outputMin->value();
        output.max = m_outputMax->value();
        // As with the inputs, only the first output is replaced and the later ones stay.
        if (m_control.outputs.isEmpty())
            m_control.outputs.append(output);
        else
            m_control.outputs.first() = output;
    }
}

} // namespace dj
